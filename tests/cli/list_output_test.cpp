// The list as brelloq-cli writes it, and text from the service made safe to print: no
// control character reaches the output raw, in any format.

#include "cli/list_output.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cli/printable.h"
#include "text/charset.h"

namespace brelloq::cli {
namespace {

// The singer's name is the service's text too: JSON and CSV carry it on every row.
constexpr char kSinger[] = "周,\x1b杰伦";

std::string Written(const std::vector<Recording>& rows, ListFormat format, bool terminal = false) {
    std::ostringstream out;
    WriteList(out, rows, kSinger, format, terminal);
    return out.str();
}

Recording Row(const std::string& utf8Name, bool video = false) {
    return {Gb(utf8Name), Gb("900010001"), video};
}

// Every C1 control, U+0080 to U+009F, is escaped; U+00A0 and above are text.
TEST(ListOutput, JsonEscapesEveryControlCharacter) {
    struct Case {
        const char* what;
        std::string name;     // UTF-8
        std::string written;  // the name as it stands in the JSON text
    };
    const Case cases[] = {
        {"escape (C0)", "a\x1b[2Jb", "a\\u001b[2Jb"},
        {"delete", "a\x7f", "a\\u007f"},
        {"the first C1", "a\xC2\x80", "a\\u0080"},
        {"a C1 in the middle",
         "\xC2\x9B"
         "31m",
         "\\u009b31m"},
        {"the last C1", "\xC2\x9Fz", "\\u009fz"},
        {"no-break space is no control", "\xC2\xA0晴天", "\xC2\xA0晴天"},
        {"Chinese text", "晴天", "晴天"},
    };
    for (const auto& c : cases) {
        const std::string json = Written({Row(c.name)}, ListFormat::Json);
        EXPECT_NE(json.find("\"name\": \"" + c.written + "\""), std::string::npos) << c.what << "\n"
                                                                                   << json;
    }
}

TEST(ListOutput, EveryFormatKeepsControlsFromTheTerminal) {
    const std::vector<Recording> rows = {Row("x\x1b]0;t\x07"), Row("y\xC2\x9F", true)};
    EXPECT_EQ(Written(rows, ListFormat::Tsv),
              "x\\x1b]0;t\\x07\t900010001\t音乐\n"
              "y\\x9f\t900010001\t视频\n");
    EXPECT_EQ(Written(rows, ListFormat::Csv, /*terminal=*/true),
              "\xEF\xBB\xBFname,workid,format,singer\r\n"
              "x\\x1b]0;t\\x07,900010001,音乐,\"周,\\x1b杰伦\"\r\n"
              "y\\x9f,900010001,视频,\"周,\\x1b杰伦\"\r\n");
    EXPECT_EQ(Written(rows, ListFormat::Csv),
              "\xEF\xBB\xBFname,workid,format,singer\r\n"
              "\"x\x1b]0;t\x07\",900010001,音乐,\"周,\x1b杰伦\"\r\n"
              "\"y\xC2\x9F\",900010001,视频,\"周,\x1b杰伦\"\r\n")
        << "in a pipe, kept whole inside quotes";
}

// C1 controls cannot come from a page's escapes (code page 936 has none of them), but a
// terminal must not see them from anywhere.
TEST(Printable, EveryControlCharacterIsShownNotObeyed) {
    EXPECT_EQ(Printable("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(Printable("tab\tkept\x7f"), "tab\tkept\\x7f");
    EXPECT_EQ(Printable("c1 \xC2\x80 \xC2\x9B \xC2\x9F here"), "c1 \\x80 \\x9b \\x9f here");
    EXPECT_EQ(Printable("\xC2\xA0晴天"), "\xC2\xA0晴天") << "U+00A0 is no control";
    EXPECT_EQ(PrintableOnOneLine("a\tb\nc"), "a\\x09b\\x0ac");
}

}  // namespace
}  // namespace brelloq::cli
