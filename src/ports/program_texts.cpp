/*
 * Each fixed text is built once, on its first call, from a UTF-8 literal passed through Gb and
 * kept in a function-local static, so callers get a reference that stays valid until the program
 * ends. Texts that carry a count, a status or a reason are built anew on every call. The name
 * forms' words all come from one table: NameFormOfKey maps a kept word back to its form, and the
 * other three lookups map a form to its words.
 */
#include "ports/program_texts.h"

#include <string>

#include "text/charset.h"

namespace brelloq::texts {

// A function-local static is initialised only once, even when the first calls come from several
// threads at once, so each text is passed through Gb a single time.
#define BRELLOQ_TEXT(name, utf8)                \
    const Text& name() {                        \
        static const Text converted = Gb(utf8); \
        return converted;                       \
    }

BRELLOQ_TEXT(AddressWrong, "输入的网址错误")
BRELLOQ_TEXT(NoSuchUser, "没有该用户")
BRELLOQ_TEXT(RightClickHint, "右键即可复制信息")
BRELLOQ_TEXT(ListIncomplete, "列表可能不完整")
BRELLOQ_TEXT(ButtonBusy, "请稍等，正在获取数据。")
BRELLOQ_TEXT(ButtonReady, "点击获取下载地址")
BRELLOQ_TEXT(NameCopied, "歌名复制成功")
BRELLOQ_TEXT(NameCopyFailed, "歌名复制失败")
BRELLOQ_TEXT(AddressCopied, "地址复制成功")
BRELLOQ_TEXT(AddressCopyFailed, "地址复制失败")
BRELLOQ_TEXT(VideoUnsupported, "暂时不支持视频")
BRELLOQ_TEXT(ForumName, "Quennor论坛")
BRELLOQ_TEXT(ForumHost, "quennor.example")
BRELLOQ_TEXT(Greeting, "Quennor论坛欢迎您！")
BRELLOQ_TEXT(VideoWord, "视频")
BRELLOQ_TEXT(AudioWord, "音乐")
BRELLOQ_TEXT(SavingRefused, "正在下载，请稍候")
BRELLOQ_TEXT(ProgramName, "Brelloq")
BRELLOQ_TEXT(NoPermission, "没有写入的权限")
BRELLOQ_TEXT(ReadOnly, "磁盘或文件系统是只读的")
BRELLOQ_TEXT(DiskFull, "磁盘已满")
BRELLOQ_TEXT(NoOwnWorkId, "歌曲列表中它的记录没有自己的作品号")
BRELLOQ_TEXT(NoAudioAddress, "找不到它的音频地址")
BRELLOQ_TEXT(NotOnService, "它的音频地址不在唱吧上")
BRELLOQ_TEXT(NoAnswer, "网络连接中断或超时")
BRELLOQ_TEXT(NotFollowed, "无法跟随服务器的转向")
BRELLOQ_TEXT(NotWhole, "收到的文件不完整")
BRELLOQ_TEXT(InUse, "另一个下载正在写入这个文件")
BRELLOQ_TEXT(SomethingInTheWay, "文件名处已有别的东西，未动它")

#undef BRELLOQ_TEXT

Text SaveRowsCommand(int selected) {
    // Only two or more rows get the counted caption: 0 and 1 both give the single-song caption,
    // and 3 gives the counted one with "3" in it.
    return Gb(selected >= 2 ? "下载所选 " + std::to_string(selected) + " 首…" : "下载这首…");
}

Text SavingProgress(int finished, int total) {
    return Gb("下载中 " + std::to_string(finished) + "/" + std::to_string(total));
}

Text ServiceBusy(long status) {
    return Gb("唱吧繁忙（HTTP " + std::to_string(status) + "）");
}

Text ServerError(long status) {
    return Gb("服务器回答 HTTP " + std::to_string(status));
}

Text CannotWrite(const Text& why) {
    // `why` is already a Text, so it is appended as it is and not passed through Gb again.
    return Gb("无法写入：") + why;
}

Text NotTried(const Text& why) {
    return Gb("未尝试：") + why;
}

Text FolderUnwritable(const Text& why, const Text& folder) {
    // The "\n" puts the folder on a line of its own, after the reason.
    return Gb("无法写入所选的文件夹：") + why + "\n" + folder;
}

Text SavingSummary(int saved, int present, int videos, int failed) {
    return Gb("已保存 " + std::to_string(saved) + " 首，已存在 " + std::to_string(present) +
              " 首，跳过视频 " + std::to_string(videos) + " 首，失败 " + std::to_string(failed) +
              " 首");
}

Text SavedUntagged(int untagged) {
    return Gb("其中 " + std::to_string(untagged) + " 首不是能写入标签的 MP3 音频，按原样保存");
}

namespace {

// One form's words: its label in the chooser, its file-name template, and the word the settings
// keep for it.
struct FormWords {
    NameForm form;
    const char* label;
    const char* pattern;
    const char* key;
};

// One row per form, in the order the chooser offers them.
constexpr FormWords kForms[kNameForms] = {
    {NameForm::Title, "歌名", "{title}", "title"},
    {NameForm::SingerTitle, "歌手 - 歌名", "{singer} - {title}", "singer-title"},
    {NameForm::TitleSinger, "歌名 - 歌手", "{title} - {singer}", "title-singer"},
    {NameForm::IndexTitle, "序号. 歌名", "{index}. {title}", "index-title"},
};

const FormWords& WordsOf(NameForm form) {
    for (const FormWords& words : kForms) {
        if (words.form == form) {
            return words;
        }
    }
    // A form with no row in the table reads as Title's words.
    return kForms[0];
}

}  // namespace

const char* NameFormLabel(NameForm form) {
    return WordsOf(form).label;
}

const char* NameFormTemplate(NameForm form) {
    return WordsOf(form).pattern;
}

const char* NameFormKey(NameForm form) {
    return WordsOf(form).key;
}

// A key that matches no row gives no form, so the caller decides what an unknown kept word means;
// "index-title" gives IndexTitle.
std::optional<NameForm> NameFormOfKey(std::string_view key) {
    for (const FormWords& words : kForms) {
        if (key == words.key) {
            return words.form;
        }
    }
    return std::nullopt;
}

// This text and TagsChoice are returned as UTF-8 literals without passing through Gb, because the
// choosers take UTF-8.
const char* NameFormCaption() {
    return "文件名：";
}

const char* TagsChoice() {
    return "在文件中写入歌名和歌手（标签）";
}

}  // namespace brelloq::texts
