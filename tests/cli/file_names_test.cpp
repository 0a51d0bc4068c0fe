/*
 * Checks how recording names become file names: Names runs rows through PlanFileStems and then
 * FileNameOf with ".mp3", so each test compares whole file names. The cases cover replaced
 * characters, trimmed endings, reserved device names, the work-id fallback, byte-length cuts,
 * colliding names and ExtensionOf.
 */
#include "cli/file_names.h"

#include <gtest/gtest.h>

namespace brelloq::cli {
namespace {

std::vector<std::string> Names(const std::vector<NamedRow>& rows) {
    std::vector<std::string> names;
    for (const FileStem& stem : PlanFileStems(rows)) {
        names.push_back(FileNameOf(stem, ".mp3"));
    }
    return names;
}

TEST(FileNames, Cases) {
    struct Case {
        const char* what;
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"a plain name", "晴天", "晴天.mp3"},
        {"forbidden characters", R"(a\b/c:d*e?f"g<h>i|j)", "a_b_c_d_e_f_g_h_i_j.mp3"},
        {"control characters",
         "a\tb\x7F"
         "c",
         "a_b_c.mp3"},
        {"trailing dots and spaces", "end. . ", "end.mp3"},
        {"a reserved name", "CON", "CON_.mp3"},
        {"reserved in any case", "nul", "nul_.mp3"},
        {"reserved before a dot", "con.txt", "con_.txt.mp3"},
        {"COM and LPT with a digit", "Com1", "Com1_.mp3"},
        {"not reserved", "CONSOLE", "CONSOLE.mp3"},
        {"COM without a digit", "COM", "COM.mp3"},
        {"an empty name takes the work id", "", "9001.mp3"},
        {"only dots takes the work id", "...", "9001.mp3"},
    };
    for (const auto& c : cases) {
        // Each case is one row with work id "9001", so names left empty after cleaning show that
        // id instead.
        EXPECT_EQ(Names({{c.name, "9001"}}), std::vector<std::string>{c.file}) << c.what;
    }
}

TEST(FileNames, LongNamesAreCutBetweenCharacters) {
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name += "晴";  // three bytes each
    }
    const std::string file = Names({{name, "9001"}})[0];
    EXPECT_LE(file.size(), kMaxFileNameBytes);
    // Each 晴 is three bytes and ".mp3" four, so once the extension is taken off, a remainder of
    // zero means the cut fell between characters.
    EXPECT_EQ((file.size() - 4) % 3, 0u) << "no character cut in half";
    EXPECT_TRUE(file.ends_with(".mp3"));
}

TEST(FileNames, RowsSharingANameAllGetTheirWorkId) {
    // Rows 1 and 3 share a name, so both get their id; "a:b" becomes "a_b", which collides with
    // "A_B" although the case differs.
    EXPECT_EQ(Names({{"晴天", "1"}, {"稻香", "2"}, {"晴天", "3"}, {"a:b", "4"}, {"A_B", "5"}}),
              (std::vector<std::string>{"晴天 (1).mp3", "稻香.mp3", "晴天 (3).mp3", "a_b (4).mp3",
                                        "A_B (5).mp3"}));
    std::string longName(200, 'x');
    // Bytes come off the name so that " (900000001)" and ".mp3" still fit.
    const auto files = Names({{longName, "900000001"}, {longName, "900000002"}});
    EXPECT_TRUE(files[0].ends_with(" (900000001).mp3")) << "the suffix survives the cut";
    EXPECT_LE(files[0].size(), kMaxFileNameBytes);
}

TEST(FileNames, ExtensionComesFromTheAddress) {
    EXPECT_EQ(ExtensionOf("http://x/a/1.mp3"), ".mp3");
    // The query's ".mp3" is ignored; the extension comes from the path.
    EXPECT_EQ(ExtensionOf("http://x/a/1.m4a?x=1.mp3"), ".m4a");
    // With no extension in the path, ".mp3" is used, although the host has a dot.
    EXPECT_EQ(ExtensionOf("http://x.y/a/noext"), ".mp3");
    EXPECT_EQ(ExtensionOf("http://x/a/1.mp3\"; b=\"c.mp3"), ".mp3");
}

}  // namespace
}  // namespace brelloq::cli
