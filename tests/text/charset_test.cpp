#include "text/charset.h"

#include <gtest/gtest.h>

namespace brelloq::charset {
namespace {

TEST(Charset, Utf8ToGb18030) {
    EXPECT_EQ(Utf8ToGb18030("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");  // 中文
    EXPECT_EQ(Utf8ToGb18030("KTV"), "KTV");
    EXPECT_EQ(Utf8ToGb18030(""), "");
    // A character outside code page 936 still has its four-byte GB18030 form.
    EXPECT_EQ(Utf8ToGb18030("\xF0\x9F\x8E\xA4").size(), 4u);  // 🎤
    EXPECT_EQ(Utf8ToGb18030("a\xFF"
                            "b"),
              "a?b")
        << "invalid bytes become '?'";
    EXPECT_EQ(Utf8ToGb18030("a\xE4\xB8"), "a??") << "a cut-off sequence too";
}

TEST(Charset, Gb18030ToUtf8RoundTrip) {
    const std::string utf8 = "个人主页- 唱吧，最时尚的手机KTV";
    EXPECT_EQ(Gb18030ToUtf8(Utf8ToGb18030(utf8)), utf8);
    EXPECT_EQ(Utf8ToGb18030(utf8).size(), 31u);
    EXPECT_EQ(Gb18030ToUtf8("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Charset, CodeUnitToCp936) {
    EXPECT_EQ(CodeUnitToCp936(u'A'), "A");
    EXPECT_EQ(CodeUnitToCp936(u'中'), "\xD6\xD0");
    EXPECT_EQ(CodeUnitToCp936(0x0000), "");
    EXPECT_EQ(CodeUnitToCp936(0xD83D), "") << "a surrogate half";
    EXPECT_EQ(CodeUnitToCp936(0xDC00), "");
    EXPECT_EQ(CodeUnitToCp936(0x3000), "\xA1\xA1") << "the ideographic space";
}

}  // namespace
}  // namespace brelloq::charset
