/*
 * Tests for PlanFileNames, which turns rows of a name and a work id into file names ending in
 * ".mp3". The tests cover forbidden and control characters, reserved device names, trailing dots
 * and spaces, empty names, and long names cut between UTF-8 characters. When rows share a name
 * once made safe, each of them gets " (work id)". A randomized test checks each planned list
 * against an independent device check and requires distinct CaselessKey values. The last test
 * fixes which pairs of strings CaselessKey treats as one name.
 */
#include "download/file_names.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "text/unicode_fold.h"

namespace brelloq::download {
namespace {

using Names = std::vector<std::string>;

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
        {"COM with the digit 0", "COM0", "COM0_.mp3"},
        {"LPT with the digit 0", "lpt0", "lpt0_.mp3"},
        {"LPT with the digit 9", "LPT9", "LPT9_.mp3"},
        {"COM with a superscript digit", "COM\xC2\xB9", "COM\xC2\xB9_.mp3"},
        {"LPT with superscript 3", "LPT\xC2\xB3", "LPT\xC2\xB3_.mp3"},
        {"the console's input", "CONIN$", "CONIN$_.mp3"},
        {"the console's output", "conout$", "conout$_.mp3"},
        {"the console's output before a dot", "CONOUT$.log", "CONOUT$_.log.mp3"},
        {"COM with a digit and an extension", "COM1.txt", "COM1_.txt.mp3"},
        {"LPT with a digit and the audio extension", "lpt9.mp3", "lpt9_.mp3.mp3"},
        {"a reserved name with two extensions", "Nul.tar.gz", "Nul_.tar.gz.mp3"},
        {"a reserved name with trailing spaces before the dot", "AUX .x", "AUX _.x.mp3"},
        {"not reserved", "CONSOLE", "CONSOLE.mp3"},
        {"COM without a digit", "COM", "COM.mp3"},
        {"an empty name takes the work id", "", "9001.mp3"},
        {"only dots takes the work id", "...", "9001.mp3"},
        {"a name that looks like a script is still audio", "x.sh", "x.sh.mp3"},
    };
    // Each case is planned alone with work id "9001", so no row shares its name and only the empty
    // and all-dot cases show the id.
    for (const auto& c : cases) {
        EXPECT_EQ(PlanFileNames({{c.name, "9001"}}), Names{c.file}) << c.what;
    }
}

TEST(FileNames, LongNamesAreCutBetweenCharacters) {
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name += "晴";  // three bytes each
    }
    // The 100 three-byte characters make a 300-byte name, longer than the limit allows.
    const std::string file = PlanFileNames({{name, "9001"}})[0];
    EXPECT_LE(file.size(), kMaxFileNameBytes);
    // ".mp3" is 4 bytes and every character is 3, so a stem length that is not a multiple of 3
    // means a character was split.
    EXPECT_EQ((file.size() - 4) % 3, 0u) << "no character cut in half";
    EXPECT_TRUE(file.ends_with(".mp3"));
}

TEST(FileNames, RowsSharingANameAllGetTheirWorkId) {
    // "a:b" becomes "a_b", which meets "A_B" when letter case is ignored, so both are suffixed;
    // the first "晴天" is suffixed too, while the unshared "稻香" stays plain.
    EXPECT_EQ(
        PlanFileNames({{"晴天", "1"}, {"稻香", "2"}, {"晴天", "3"}, {"a:b", "4"}, {"A_B", "5"}}),
        (Names{"晴天 (1).mp3", "稻香.mp3", "晴天 (3).mp3", "a_b (4).mp3", "A_B (5).mp3"}));
    std::string longName(200, 'x');
    // The two 200-byte names are identical, so each needs its suffix, and the suffix must be kept
    // while the name part is shortened.
    const auto files = PlanFileNames({{longName, "900000001"}, {longName, "900000002"}});
    EXPECT_TRUE(files[0].ends_with(" (900000001).mp3")) << "the suffix survives the cut";
    EXPECT_LE(files[0].size(), kMaxFileNameBytes);
}

// Names that are one file only once they are made safe, cut, or compared the way Windows
// and macOS compare them.
TEST(FileNames, NamesThatMeetOnlyAsFilesAreToldApart) {
    // These 136-byte names differ only in their last byte; the expected 111 x's show the cut drops
    // it, so only the suffixes keep them apart.
    const std::string longA = std::string(135, 'x') + "a";
    const std::string longB = std::string(135, 'x') + "b";
    struct Case {
        const char* what;
        std::vector<NamedRow> rows;
        Names files;
    };
    // Where a suffixed name still meets another name, a further " (2)" is added, as the same-id
    // and look-alike cases show.
    const Case cases[] = {
        {"a reserved name and its '_' form",
         {{"CON", "1"}, {"CON_", "2"}},
         {"CON (1).mp3", "CON_ (2).mp3"}},
        {"long names that differ after the cut",
         {{longA, "1"}, {longB, "2"}},
         {std::string(111, 'x') + " (1).mp3", std::string(111, 'x') + " (2).mp3"}},
        {"letter case", {{"Abc", "1"}, {"abc", "2"}}, {"Abc (1).mp3", "abc (2).mp3"}},
        {"composed and decomposed é",
         {{"caf\xC3\xA9", "1"}, {"cafe\xCC\x81", "2"}},
         {"caf\xC3\xA9 (1).mp3", "cafe\xCC\x81 (2).mp3"}},
        {"the same name and work id twice",
         {{"晴天", "7"}, {"晴天", "7"}},
         {"晴天 (7).mp3", "晴天 (7) (2).mp3"}},
        {"a name that looks like another's suffixed form",
         {{"晴天", "1"}, {"晴天", "2"}, {"晴天 (1)", "3"}},
         {"晴天 (1).mp3", "晴天 (2).mp3", "晴天 (1) (2).mp3"}},
        {"duplicates without work ids", {{"a", ""}, {"a", ""}}, {"a.mp3", "a (2).mp3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanFileNames(c.rows), c.files) << c.what;
    }
}

// A 300-digit id cannot fit in any name; whatever the planner does with it, each file must stay
// within the limit and keep its extension.
TEST(FileNames, LongWorkIdsKeepEveryNameInBounds) {
    const std::string id(300, '9');
    const std::string name(200, 'n');
    // "CON" and "con" differ only in case and share one id, so both the reserved-name rule and the
    // repeat rule apply together.
    for (const auto& file :
         PlanFileNames({{name, id}, {name, id + "1"}, {"CON", id}, {"con", id}})) {
        EXPECT_LE(file.size(), kMaxFileNameBytes) << file;
        EXPECT_TRUE(file.ends_with(".mp3")) << file;
    }
}

// Whether Windows keeps `file` for a device, by its own list: what stands before the first
// dot, without trailing spaces and in any letter case, is one of these names.
bool WindowsKeepsForADevice(const std::string& file) {
    // The set is built once per process: the fixed names plus "com" and "lpt" with each digit 0 to
    // 9 and three two-byte superscript forms.
    static const std::set<std::string> kDevices = [] {
        std::set<std::string> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
        for (const std::string port : {"com", "lpt"}) {
            for (const std::string digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                            "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
                devices.insert(port + digit);
            }
        }
        return devices;
    }();
    // With no dot, find returns npos and substr keeps the whole file name.
    std::string head = file.substr(0, file.find('.'));
    // For a head of only spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole head is erased.
    head.erase(head.find_last_not_of(' ') + 1);
    // Only ASCII letters are lowered; bytes of multi-byte characters lie outside 'A'..'Z' and stay
    // as they are.
    for (char& c : head) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return kDevices.contains(head);
}

// Any list of rows: distinct names, none reserved, none too long, none with a character a
// file system forbids, none ending in a dot or a space before the extension.
TEST(FileNames, AnyListGivesNamesEverySystemAccepts) {
    // clang-format off
    const std::vector<std::string> pieces = {
        "a", "A", "晴", "天", "CON", "con", "nul", ".", " ", "_", "/", ":", "\t", "\x1b",
        "caf\xC3\xA9", "cafe\xCC\x81", "\xC3\x9F", "ss", "\xEF\xAC\x81", "fi", std::string(60, 'x'),
        "\xE2\x84\xAB", "\xC3\x85", "\xFF", "COM1", "LPT\xC2\xB2", " (1)", "(2)", "COM9.txt",
        "lpt1.mp3", "Aux ", ".tar"};
    // clang-format on
    std::mt19937 random(20261213);
    // Each round plans 1 to 8 rows of 0 to 5 pieces each, so empty names, repeated names and names
    // that only collide once made safe all come up often.
    for (int round = 0; round < 3000; ++round) {
        std::vector<NamedRow> rows(1 + random() % 8);
        for (auto& row : rows) {
            for (unsigned n = random() % 6; n > 0; --n) {
                row.name += pieces[random() % pieces.size()];
            }
            // A quarter of the rows get no work id and the rest get one of five digits, so rows
            // often share both a name and an id.
            row.workId = random() % 4 == 0 ? std::string() : std::to_string(random() % 5);
            // About one row in 16 gets a 100 to 299 digit id, far too long to fit in a name.
            if (random() % 16 == 0) {
                row.workId = std::string(100 + random() % 200, '7');
            }
        }
        const Names files = PlanFileNames(rows);
        ASSERT_EQ(files.size(), rows.size());
        std::set<std::string> keys;
        for (const auto& file : files) {
            ASSERT_LE(file.size(), kMaxFileNameBytes) << file;
            ASSERT_TRUE(file.ends_with(".mp3")) << file;
            ASSERT_FALSE(WindowsKeepsForADevice(file)) << file;
            ASSERT_EQ(file.find_first_of("\\/:*?\"<>|\t\x1b"), std::string::npos) << file;
            // The stem is the name without its 4-byte ".mp3" and must not be empty or end in a dot
            // or a space.
            const std::string stem = file.substr(0, file.size() - 4);
            ASSERT_FALSE(stem.empty() || stem.ends_with('.') || stem.ends_with(' ')) << file;
            // Keys are compared instead of the raw names, so two names that differ only in case or
            // Unicode form still count as one file.
            ASSERT_TRUE(keys.insert(text::CaselessKey(file)).second) << "two rows share " << file;
        }
    }
}

// Pairs of strings whose keys must be equal, or must differ, covering case, Unicode composition
// and full case folding.
TEST(CaselessKey, EqualExactlyWhenAFileSystemWouldSeeOneName) {
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"ASCII case", "Abc.mp3", "aBC.mp3", true},
        {"composed and decomposed", "caf\xC3\xA9", "cafe\xCC\x81", true},
        {"full folding: sharp s", "straße", "STRASSE", true},
        {"full folding: a ligature", "\xEF\xAC\x81", "FI", true},
        {"the Kelvin sign and k", "\xE2\x84\xAA", "k", true},
        {"the Angstrom sign and A with a ring", "\xE2\x84\xAB", "\xC3\xA5", true},
        {"Greek final sigma", "\xCF\x82", "\xCE\xA3", true},
        {"combining marks in either order", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},
        {"a Hangul syllable and its jamo", "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},
        {"Chinese characters are themselves", "晴天", "晴天", true},
        {"different letters", "a", "b", false},
        {"an accent is not nothing", "cafe", "caf\xC3\xA9", false},
        {"full-width letters are not ASCII", "\xEF\xBC\xA1", "A", false},
        {"a byte that is not UTF-8 stays itself", "\xFF", "\xFE", false},
    };
    for (const auto& c : cases) {
        // Only equality of the two keys is checked, never the key text itself.
        EXPECT_EQ(text::CaselessKey(c.a) == text::CaselessKey(c.b), c.same) << c.what;
    }
}

}  // namespace
}  // namespace brelloq::download
