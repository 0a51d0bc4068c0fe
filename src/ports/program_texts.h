#pragma once

// The program's fixed texts, as GB18030: what the status label shows, the fetch button's
// captions, the greeting, the two format words of the list, and the saving's texts.

#include <optional>
#include <string_view>

#include "ports/platform_ports.h"
#include "text/text.h"

namespace brelloq::texts {

// Status label.
const Text& AddressWrong();       // 输入的网址错误
const Text& NoSuchUser();         // 没有该用户
const Text& RightClickHint();     // 右键即可复制信息
const Text& ListIncomplete();     // 列表可能不完整 (some song-list pages failed)
const Text& NameCopied();         // 歌名复制成功
const Text& NameCopyFailed();     // 歌名复制失败
const Text& AddressCopied();      // 地址复制成功
const Text& AddressCopyFailed();  // 地址复制失败
const Text& VideoUnsupported();   // 暂时不支持视频 (also the preview's notice box)
const Text& ForumName();          // Quennor论坛
const Text& ForumHost();          // quennor.example (also the greeting box's title)

// Saving recordings from the window.
Text SaveRowsCommand(int selected);  // 下载这首…, or 下载所选 N 首… for N >= 2 rows selected
Text SavingProgress(int finished, int total);  // 下载中 N/M
const Text& SavingRefused();                   // 正在下载，请稍候 (a saving runs already)
// 已保存 N 首，已存在 K 首，跳过视频 V 首，失败 F 首
Text SavingSummary(int saved, int present, int videos, int failed);
// 其中 N 首不是能写入标签的 MP3 音频，按原样保存 (a line after the summary's first)
Text SavedUntagged(int untagged);
const Text& ProgramName();  // Brelloq (the summary box's title)
// 无法写入所选的文件夹：WHY, then the folder on a line of its own (a saving that cannot begin)
Text FolderUnwritable(const Text& why, const Text& folder);
const Text& NoPermission();  // 没有写入的权限
const Text& ReadOnly();      // 磁盘或文件系统是只读的
const Text& DiskFull();      // 磁盘已满
// Why a file was not saved, as the summary's second line says it after the file's name.
const Text& NoOwnWorkId();          // 歌曲列表中它的记录没有自己的作品号
const Text& NoAudioAddress();       // 找不到它的音频地址
const Text& NotOnService();         // 它的音频地址不在唱吧上
Text ServiceBusy(long status);      // 唱吧繁忙（HTTP N）
Text ServerError(long status);      // 服务器回答 HTTP N
const Text& NoAnswer();             // 网络连接中断或超时
const Text& NotFollowed();          // 无法跟随服务器的转向
const Text& NotWhole();             // 收到的文件不完整
const Text& InUse();                // 另一个下载正在写入这个文件
const Text& SomethingInTheWay();    // 文件名处已有别的东西，未动它
Text CannotWrite(const Text& why);  // 无法写入：WHY
Text NotTried(const Text& why);     // 未尝试：WHY

// The saving's folder chooser: the name's forms and the tags' box, UTF-8 for the choosers.
const char* NameFormLabel(NameForm form);  // 歌名, 歌手 - 歌名, 歌名 - 歌手, 序号. 歌名
const char* NameFormTemplate(NameForm form);  // {title}, {singer} - {title}, ...
// How settings keep a form ("title", "singer-title", ...), and the form a kept word names.
const char* NameFormKey(NameForm form);
std::optional<NameForm> NameFormOfKey(std::string_view key);
const char* NameFormCaption();  // 文件名：
const char* TagsChoice();       // 在文件中写入歌名和歌手（标签）

// Fetch button captions.
const Text& ButtonBusy();   // 请稍等，正在获取数据。
const Text& ButtonReady();  // 点击获取下载地址

// The greeting box.
const Text& Greeting();  // Quennor论坛欢迎您！

// Format words, as the list's third column shows them.
const Text& VideoWord();  // 视频
const Text& AudioWord();  // 音乐

}  // namespace brelloq::texts
