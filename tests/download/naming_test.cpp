// How saved files are named: the template's fields and errors, values made safe, fields
// without a value, and the names that come out within the file systems' limits.

#include <gtest/gtest.h>

#include "download/file_names.h"
#include "download/name_template.h"

namespace brelloq::download {
namespace {

const NameFields kFields{.title = "晴天", .singer = "周杰伦", .id = "900000124", .index = "7"};

std::string Rendered(const std::string& pattern, const NameFields& fields = kFields) {
    std::string error;
    const std::optional<NameTemplate> parsed = NameTemplate::Parse(pattern, error);
    EXPECT_TRUE(parsed) << pattern << ": " << error;
    return parsed ? parsed->Render(fields) : std::string();
}

TEST(NameTemplate, EveryFieldAndBrace) {
    struct Case {
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {"{title}", "晴天"},
        {"{singer} - {title}", "周杰伦 - 晴天"},
        {"{title} - {singer}", "晴天 - 周杰伦"},
        {"{index}. {title}", "7. 晴天"},
        {"{title} ({id})", "晴天 (900000124)"},
        {"{{{title}}}", "{晴天}"},
        {"live {{x}} {title}", "live {x} 晴天"},
        {"{title}{title}", "晴天晴天"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rendered(c.pattern), c.name) << c.pattern;
    }
    EXPECT_TRUE(NameTemplate().IsDefault());
    EXPECT_EQ(NameTemplate().Render(kFields), "晴天");
}

TEST(NameTemplate, ErrorsSayWhatIsWrong) {
    struct Case {
        const char* pattern;
        const char* said;
    };
    const Case cases[] = {
        {"{artist} - {title}", "no field {artist}"},
        {"{Title}", "no field {Title}"},
        {"{}", "no field {}"},
        {"{title", "is not closed"},
        {"{title} {", "is not closed"},
        {"title}", "closes no field"},
        {"{title}}", "closes no field"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(NameTemplate::Parse(c.pattern, error)) << c.pattern;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.pattern << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

// A field without a value takes with it what joins it to the name, never leaving a
// separator at either end.
TEST(NameTemplate, FieldsWithoutAValueLeaveNoStraySeparator) {
    NameFields noSinger = kFields;
    noSinger.singer.clear();
    struct Case {
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {"{singer} - {title}", "晴天"},
        {"{title} - {singer}", "晴天"},
        {"{title} ({singer})", "晴天"},
        {"{title}【{singer}】", "晴天"},
        {"{singer}_{title}_{id}", "晴天_900000124"},
        {"{title} - {singer} - {id}", "晴天 - 900000124"},
        {"{singer}，{title}", "晴天"},
        {"{index}. {singer} - {title}", "7. 晴天"},
        {"{singer}", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rendered(c.pattern, noSinger), c.name) << c.pattern;
    }
}

// A value never brings a folder, a device or a line break into a name: each is made safe
// as a song's name is, and the whole name then as names always are.
TEST(NameTemplate, ValuesThatTripFileSystemsAreMadeSafe) {
    const NameFields tricky{
        .title = "a/b\\c:d*e?f\"g<h>i|j", .singer = "..\n", .id = "../../x", .index = "1"};
    EXPECT_EQ(Rendered("{singer} - {title}", tricky), ".._ - a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(Rendered("{id}", tricky), ".._.._x");
    const std::vector<std::string> names = PlanFileNames({{Rendered("{id}", tricky), "1"},
                                                          {Rendered("{title}/{singer}", {}), "2"},
                                                          {"CON", "3"},
                                                          {"trailing. . ", "4"}});
    EXPECT_EQ(names,
              (std::vector<std::string>{".._.._x.mp3", "_.mp3", "CON_.mp3", "trailing.mp3"}));
}

// Long Chinese names stay within the name limit, cut between characters, and every name
// planned is one a record may hold.
TEST(NameTemplate, LongChineseNamesStayWithinTheLimit) {
    std::string longTitle;
    for (int i = 0; i < 200; ++i) {
        longTitle += "晴";  // 3 bytes each: 600 bytes
    }
    const NameFields fields{.title = longTitle, .singer = "周杰伦", .id = "9", .index = "1"};
    const std::vector<std::string> names =
        PlanFileNames({{Rendered("{singer} - {title}", fields), "9"},
                       {Rendered("{singer} - {title}", fields), "10"}});
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with(".mp3"));
        EXPECT_TRUE(IsSafeFileName(name)) << name;
    }
    EXPECT_TRUE(names[1].ends_with(" (10).mp3")) << "the id survives the cut";
    EXPECT_NE(names[0], names[1]);
}

// A name the folder already gives a recording stays its own; the others plan around it.
TEST(FileNames, KeptAndClaimedNames) {
    const std::vector<std::string> names = PlanFileNames(
        {{"晴天", "1", "晴天.mp3"}, {"晴天", "2"}, {"稻香", "3"}, {"夜曲", "4", "old name.mp3"}},
        {"稻香.mp3"});
    EXPECT_EQ(names, (std::vector<std::string>{"晴天.mp3", "晴天 (2).mp3", "稻香 (3).mp3",
                                               "old name.mp3"}));
}

TEST(FileNames, SafeNamesForARecord) {
    for (const char* name : {"晴天.mp3", "a b.mp3", ".hidden.mp3", "晴天 (9).mp3"}) {
        EXPECT_TRUE(IsSafeFileName(name)) << name;
    }
    for (const char* name : {"", ".mp3", "a/b.mp3", "..\\x.mp3", "x.txt", "CON.mp3", "x .mp3",
                             "x..mp3", "a\tb.mp3", "x.mp3.part"}) {
        EXPECT_FALSE(IsSafeFileName(name)) << name;
    }
    EXPECT_FALSE(IsSafeFileName(std::string(252, 'x') + ".mp3"));
}

}  // namespace
}  // namespace brelloq::download
