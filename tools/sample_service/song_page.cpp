#include "song_page.h"

#include <cstdint>
#include <cstdio>

namespace brelloq::sample {
namespace {

// Decodes one UTF-8 sequence at `at`; invalid bytes read as themselves (U+0080-U+00FF).
char32_t NextCodePoint(std::string_view s, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    // Classifies the lead byte by its high bits: 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give 1
    // to 4 bytes. A continuation byte (10xxxxxx) or 0xF8-0xFF gives 0.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    // An invalid lead, or a sequence cut off by the end of the input, consumes one byte and yields
    // that byte's value. The caller therefore always advances and never reads past the end.
    if (length == 0 || at + length > s.size()) {
        ++at;
        return lead;
    }
    // Keeps the payload bits of the lead: mask 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For
    // example, C3 A9 gives 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = U+00E9.
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    }
    at += length;
    return cp;
}

void AppendUnit(std::string& out, unsigned unit) {
    char buffer[16];
    // Four zero-padded lower-case hex digits. Every unit passed here is below 0x10000, so each
    // escape is six characters.
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
}

// Appends one "name":"value" pair, with a comma before all but the first in an object. The value
// goes in as given, so callers escape it first.
void AppendField(std::string& out, std::string_view name, std::string_view value, bool& first) {
    out += first ? "\"" : ",\"";
    first = false;
    out += name;
    out += "\":\"";
    out += value;
    out += '"';
}

}  // namespace

std::string EscapeLikeService(std::string_view utf8) {
    std::string out;
    // Only an estimate; the string still grows as needed. For example, a three-byte character
    // becomes six output bytes.
    out.reserve(utf8.size() * 3);
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, at);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            // '/' is escaped as well, so every URL field reads as http:\/\/... in the page.
            case '/':
                out += "\\/";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0x10000)) {
                    AppendUnit(out, static_cast<unsigned>(cp));
                } else if (cp >= 0x10000) {
                    const char32_t v = cp - 0x10000;
                    AppendUnit(out, 0xD800 + static_cast<unsigned>(v >> 10));
                    AppendUnit(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
                } else {
                    out += static_cast<char>(cp);
                }
        }
    }
    return out;
}

std::string SongListPage(std::span<const Work> works) {
    std::string page = "[";
    for (const Work& work : works) {
        // Only "[" has length 1, so a comma goes before every object but the first.
        if (page.size() > 1) {
            page += ',';
        }
        page += '{';
        bool first = true;
        // A work with hasWorkId false gets no workid field. The id is digits and is written
        // unescaped.
        if (work.hasWorkId) {
            AppendField(page, "workid", work.workId, first);
        }
        AppendField(page, "songname", EscapeLikeService(work.songName), first);
        AppendField(page, "singer", EscapeLikeService(work.singer), first);
        // The page gives a CSS style, not a boolean, for whether the work is a video.
        AppendField(page, "ismv", work.video ? "style='display:inline'" : "style='display:none'",
                    first);
        AppendField(page, "cover",
                    EscapeLikeService("http://img.changba.com/cover/" + work.workId + ".jpg"),
                    first);
        AppendField(page, "title", EscapeLikeService(work.description), first);
        // The service sends many more plain fields than the program reads.
        const std::string number = work.workId.empty() ? "0" : work.workId;
        AppendField(page, "enworkid", "a3f0" + number + "c9e1b27d44f8e0a6b5d3c2f1", first);
        // The second half of the id: for "900000007" (9 digits), substr(4) gives "00007".
        AppendField(page, "songid", number.substr(number.size() / 2), first);
        AppendField(page, "userid", "48151623", first);
        AppendField(page, "nickname", EscapeLikeService("小雨同学"), first);
        // Only the id's length varies this field: 9 digits give listen_7d=1179.
        AppendField(page, "stat",
                    "listen_7d=" + std::to_string(number.size() * 131) +
                        "&flower_7d=3&comment_7d=9&share_7d=1&chorus_7d=0&rank_city=0&rank_all=0"
                        "&recommend=0&quality=hq&bitrate=128&samplerate=44100&channels=2"
                        "&device=android&appver=9.8.2&effect=studio&pitch=0&tempo=0",
                    first);
        AppendField(page, "headphoto",
                    EscapeLikeService("http://aliimg.changba.com/cache/photo/48151623_200_200.jpg"),
                    first);
        AppendField(page, "shareurl",
                    EscapeLikeService("http://changba.com/s/a3f0" + number +
                                      "c9e1b27d44f8e0a6?&code=Kd8fQ2mZ1x&from=pcweb&source=share"),
                    first);
        AppendField(page, "bigcover",
                    EscapeLikeService("http://aliimg.changba.com/cache/photo/cover/" + number +
                                      "_640_640.jpg?x-oss-process=image/resize,w_640/quality,q_80"),
                    first);
        // substr(0, 6) takes fewer characters, without error, when the id is shorter.
        AppendField(page, "accompany",
                    EscapeLikeService("http://changba.com/accompany/" + number.substr(0, 6) +
                                      "/detail?type=0&sort=hot&page=1&pagesize=20"),
                    first);
        // 9 digits give 9 * 3719 % 90000 = 33471.
        AppendField(page, "listennum", std::to_string(number.size() * 3719 % 90000), first);
        AppendField(page, "commentnum", "37", first);
        AppendField(page, "flowernum", "12", first);
        AppendField(page, "sharenum", "5", first);
        AppendField(page, "score", "96", first);
        AppendField(page, "duration", "243", first);
        AppendField(page, "isprivate", "0", first);
        AppendField(page, "ischorus", "0", first);
        AppendField(page, "addtime", "2019-05-06 21:14:09", first);
        page += '}';
    }
    page += ']';
    return page;
}

Work RealisticWork(int index) {
    // Common characters of song names and comments, cycled by index.
    static constexpr std::string_view kWords[] = {
        "晴天",     "稻香", "夜曲", "青花瓷", "七里香",   "告白气球",
        "说好不哭", "演员", "后来", "小幸运", "平凡之路", "光年之外",
        "起风了",   "成都", "消愁", "体面",   "岁月神偷", "匆匆那年",
    };
    // The element count of kWords, 18.
    constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
    Work work;
    work.workId = std::to_string(900000000 + index);
    // Cycles through the names, so index 18 repeats the name of index 0.
    work.songName = std::string(kWords[index % kWordCount]);
    // Every third index, starting at 0, is a live version; indexes 3, 10, 17 and so on are videos.
    if (index % 3 == 0) {
        work.songName += " (Live)";
    }
    work.video = index % 7 == 3;
    // The description repeats the song name, so its length and escape count follow the name.
    work.description = "今天晚上在家里录的，第一次唱" + work.songName +
                       "，希望大家喜欢！感谢每一位来听歌的朋友，你们的鼓励是我坚持唱下去的动力。"
                       "欢迎留言点歌，晚安～";
    return work;
}

}  // namespace brelloq::sample
