// The singer's name, read from the homepage's title.

#include "service/singer_name.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace brelloq::service {
namespace {

TEST(SingerName, FromTheHomepagesTitle) {
    struct Case {
        const char* what;
        std::string page;  // UTF-8, converted to GB18030 as the program reads pages
        std::string name;
    };
    // The name is whatever lies between the opening title tag and this suffix; cases lacking the
    // suffix expect an empty name.
    const std::string tail = "的个人主页- 唱吧，最时尚的手机KTV</title></head>";
    const Case cases[] = {
        {"plain", "<html><head><title>周杰伦" + tail, "周杰伦"},
        {"letter case of the tag", "<TITLE>Jay" + tail, "Jay"},
        {"references", "<title>A&amp;B &#26228;&#x5929; &lt;3&gt;" + tail, "A&B 晴天 <3>"},
        {"a lone ampersand", "<title>R&B & co" + tail, "R&B & co"},
        {"white space and controls", "<title>\n  周\t\x01杰伦  " + tail, "周 杰伦"},
        {"a reference to nothing", "<title>a&#0;b&#xD800;c&#99999999;" + tail, "abc&#99999999;"},
        {"no name", "<title>" + tail, ""},
        {"another title", "<title>唱吧</title>", ""},
        {"no title", "<html>的个人主页</html>", ""},
        {"title never closed", "<title>周杰伦的个人主页", ""},
        {"empty page", "", ""},
    };
    for (const Case& c : cases) {
        // Pages go in as GB18030, but the expected name is UTF-8, so the result comes back in
        // UTF-8; c.what labels whichever case fails.
        EXPECT_EQ(SingerOfHomepage(Gb(c.page)), c.name) << c.what;
    }
}

TEST(SingerName, ALongNameIsCutBetweenCharacters) {
    std::string name;
    // One hundred copies of a character three bytes long in UTF-8 make a 300-byte name.
    for (int i = 0; i < 100; ++i) {
        name += "晴";
    }
    const std::string read = SingerOfHomepage(Gb("<title>" + name + "的个人主页- 唱吧</title>"));
    // The result may hold at most 200 bytes.
    EXPECT_LE(read.size(), 200u);
    // A length divisible by three means no character was split, e.g. 66 characters give 198 bytes.
    EXPECT_EQ(read.size() % 3, 0u);
    EXPECT_TRUE(name.starts_with(read));
}

}  // namespace
}  // namespace brelloq::service
