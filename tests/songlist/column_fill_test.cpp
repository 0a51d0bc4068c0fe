/*
 * Checks how the song list's columns are pulled out of fetched page text by regular expressions.
 * The first test runs the three column fills into a recording window and compares its rows, joined
 * as name|work id|format; the second checks that a GB18030 name survives byte-wise matching. Two
 * randomized tests compare faster paths against a reference. PatternCaptures is checked against
 * RE2 consuming the whole text, and ColumnLines fed page by page is checked against
 * FillColumnBuffer over the joined, rewritten buffer. Fixed seeds make each generated text repeat
 * from run to run.
 */
#include "songlist/column_fill.h"

#include <random>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "service/song_walk.h"
#include "service/work_buffers.h"
#include "support/recording_window.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// Runs the three fills over a page buffer, as the last three stages do.
std::vector<std::string> FillAll(const std::string& pageBufferUtf8) {
    testing::EventLog log;
    testing::RecordingWindow window(log);
    FillValues fill;
    service::WorkBuffers buffers;
    // The cases are written in UTF-8; Gb turns them into the GB18030 text the fills read, and
    // RowsUtf8 turns the rows back.
    buffers.pages = Gb(pageBufferUtf8);
    // The name fill runs first and is the only one passed true. The cases show that rows come from
    // names alone, while work ids and formats fill columns 1 and 2 by match position.
    FillListColumn(window, fill, buffers.pages, kSongNamePattern, buffers.names, 0, true);
    FillListColumn(window, fill, buffers.pages, kWorkIdPattern, buffers.workIds, 1, false);
    FillListColumn(window, fill, buffers.pages, kFormatPattern, buffers.formats, 2, false);
    return window.RowsUtf8();
}

// Builds one work record with work id, song name and a display style holding the format word, in
// that order.
std::string Work(const std::string& id, const std::string& name, const std::string& format) {
    return R"({"workid":")" + id + R"(","songname":")" + name + R"(","ismv":"style='display:)" +
           format + R"('"})";
}

// Each case gives page text ending in \r\n and the expected rows. Because columns fill
// independently, a missing or extra value shifts only its own column, as in the missing-id case,
// where the second id lands on row one.
TEST(FillListColumn, Cases) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string pages;
        V rows;
    };
    const Case cases[] = {
        {"one row per work, columns aligned",
         "[" + Work("1", "晴天", "音乐") + "," + Work("2", "稻香", "视频") + "]\r\n",
         {"晴天|1|音乐", "稻香|2|视频"}},
        {"works of several pages, in order",
         "[" + Work("1", "a", "音乐") + "]\r\n[" + Work("2", "b", "音乐") + "]\r\n",
         {"a|1|音乐", "b|2|音乐"}},
        {"an empty buffer lists nothing", "", {}},
        {"pages without works list nothing", "\r\n\r\n<html>error</html>\r\n", {}},
        {"a missing work id moves later ids up",
         R"([{"songname":"a","ismv":"style='display:音乐'"},)" + Work("2", "b", "音乐") + "]\r\n",
         {"a|2|音乐", "b||音乐"}},
        {"extra work ids add no row",
         R"([{"workid":"0"},)" + Work("1", "a", "音乐") + "]\r\n",
         {"a|0|音乐"}},
        {"an escaped quote cuts the name after its backslash",
         "[" + Work("1", R"(a\"b)", "音乐") + "]\r\n",
         {R"(a\|1|音乐)"}},
        {"an empty name keeps its row",
         "[" + Work("1", "", "音乐") + "," + Work("2", "b", "视频") + "]\r\n",
         {"|1|音乐", "b|2|视频"}},
        {"other display values pass unchanged",
         "[" + Work("1", "a", "block") + "]\r\n",
         {"a|1|block"}},
        {"other escapes stay as they are",
         "[" + Work("1", R"(x\/y\n)", "音乐") + "]\r\n",
         {R"(x\/y\n|1|音乐)"}},
        {"a value never spans a line break",
         R"([{"songname":"a)"
         "\r\n"
         R"(b","workid":"1"}])"
         "\r\n",
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FillAll(c.pages), c.rows) << c.name;
    }
}

// The expected row is the name converted back to UTF-8 unchanged, four-byte sequence included.
TEST(FillListColumn, PatternsMatchBytesOfGb18030Text) {
    // The second byte of many GB18030 characters is an ASCII letter or digit; byte-wise
    // matching must neither choke on them nor end a capture early.
    const std::string name = "乗乗乗 表 \xF0\x9F\x8E\xA4";  // includes a four-byte character
    EXPECT_EQ(FillAll("[" + Work("7", name, "音乐") + "]\r\n"),
              std::vector<std::string>{name + "|7|音乐"});
}

// Each column's captures are found without running RE2 at every match; they must be
// exactly the matches RE2 finds scanning the whole text, on texts made of the pieces that
// trip a matcher: the openings, the closings, escaped quotes, line breaks, and bytes of
// GB18030 characters.
TEST(PatternCaptures, TheSameAsRe2ScanningTheWholeText) {
    // The pieces include each pattern's opening, the closing quote forms, an escaped quote, both
    // line-break bytes, and two-byte pieces whose second byte is ASCII. Random concatenations
    // therefore put look-alike bytes right next to the literals.
    const std::vector<std::string> pieces = {R"("songname":")",
                                             R"("workid":")",
                                             R"("ismv":"style='display:)",
                                             "\"",
                                             "'\"",
                                             "'",
                                             "\"",
                                             R"(\")",
                                             "\n",
                                             "\r",
                                             "a",
                                             " ",
                                             "\x81\x40",
                                             "\xD4\x5C",
                                             "\xA1\x22",
                                             "none"};
    std::mt19937 random(20261214);
    RE2::Options latin1;
    // Latin-1 makes RE2 treat every byte as one character, so GB18030 bytes that are not valid
    // UTF-8 are still matched byte by byte.
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    for (const std::string_view pattern : {kSongNamePattern, kWorkIdPattern, kFormatPattern}) {
        const RE2 expression(re2::StringPiece(pattern.data(), pattern.size()), latin1);
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            // Texts run from 0 to 39 pieces, so the empty text is covered too.
            const std::size_t length = random() % 40;
            for (std::size_t i = 0; i < length; ++i) {
                text += pieces[random() % pieces.size()];
            }
            std::vector<Text> expected;
            re2::StringPiece rest(text);
            std::string capture;
            // FindAndConsume moves past each match, giving the non-overlapping first captures from
            // left to right; that list is the reference.
            while (RE2::FindAndConsume(&rest, expression, &capture)) {
                expected.push_back(capture);
            }
            ASSERT_EQ(PatternCaptures(expression, pattern, text), expected)
                << pattern << " in " << ::testing::PrintToString(text);
        }
    }
}

// The command line's fill, page by page, against the window's over the whole buffer with
// its format words rewritten: the same lines in each column, on pages made of the pieces
// that trip a matcher and the format words inside and around the patterns' literals.
TEST(ColumnLines, TheSameAsTheFillsOverTheWholeBuffer) {
    // Besides the openings, the pieces hold fragments of the literals and runs of the format
    // words, including overlapping ones like inlinone and nonenone, to exercise the rewriting at
    // its edges.
    const std::vector<std::string> pieces = {R"("songname":")",
                                             R"("workid":")",
                                             R"("ismv":"style='display:)",
                                             R"("songname")",
                                             R"("ismv":)",
                                             ":",
                                             "\"",
                                             "'\"",
                                             "'",
                                             R"(\")",
                                             "a",
                                             "n",
                                             "i",
                                             " ",
                                             "\x81\x40",
                                             "\xD4\x5C",
                                             "\xA1\x22",
                                             "\xA3\xBA",
                                             "none",
                                             "inline",
                                             "inlinone",
                                             "nonenone"};
    std::mt19937 random(20261215);
    const std::string_view patterns[] = {kSongNamePattern, kWorkIdPattern, kFormatPattern};
    for (int round = 0; round < 3000; ++round) {
        // Zero to three pages of zero to 29 pieces each; the buffer joins them with \r\n, as a
        // page buffer holds them.
        std::vector<std::string> pages(random() % 4);
        Text buffer;
        ColumnLines columns;
        for (std::string& page : pages) {
            for (std::size_t i = random() % 30; i > 0; --i) {
                page += pieces[random() % pieces.size()];
            }
            buffer += page + "\r\n";
            // ColumnLines sees each page as fetched, with no rewriting, while the buffer is
            // rewritten before the reference runs; both must still give the same lines.
            columns.AddPage(page);
        }
        service::RewriteFormatWords(buffer);
        for (int column = 0; column < 3; ++column) {
            FillValues fill;
            Text columnBuffer;
            // The reference fills a column from the whole rewritten buffer; only fill.lines is
            // compared, and columnBuffer is not checked.
            FillColumnBuffer(fill, buffer, patterns[column], columnBuffer);
            ASSERT_EQ(columns.Lines(column), fill.lines)
                << "column " << column << " of " << ::testing::PrintToString(pages);
        }
    }
}

}  // namespace
}  // namespace brelloq
