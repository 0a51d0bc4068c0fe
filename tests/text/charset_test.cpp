// The conversion on every platform: known GB18030 forms and the rules for damaged input.
// charset_iconv_test.cpp (Linux) and charset_win_test.cpp (Windows) check it against the
// platform's own codecs.

#include "text/charset.h"

#include <gtest/gtest.h>

namespace brelloq::charset {
namespace {

// Utf8ToGb18030 leaves ASCII as it is, maps empty to empty and writes one '?' for each byte it
// cannot read as UTF-8.
TEST(Charset, Utf8ToGb18030) {
    EXPECT_EQ(Utf8ToGb18030("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");  // 中文
    EXPECT_EQ(Utf8ToGb18030("KTV"), "KTV");
    EXPECT_EQ(Utf8ToGb18030(""), "");
    // A character outside code page 936 still has its four-byte GB18030 form.
    EXPECT_EQ(Utf8ToGb18030("\xF0\x9F\x8E\xA4").size(), 4u);  // 🎤
    // The literal is split because "\xFFb" would be one hex escape: 'b' is a hex digit and would
    // be absorbed into it.
    EXPECT_EQ(Utf8ToGb18030("a\xFF"
                            "b"),
              "a?b")
        << "invalid bytes become '?'";
    // Two bytes of a three-byte sequence with nothing after them give two '?', one per byte, not
    // one for the whole sequence.
    EXPECT_EQ(Utf8ToGb18030("a\xE4\xB8"), "a??") << "a cut-off sequence too";
}

TEST(Charset, Gb18030ToUtf8RoundTrip) {
    const std::string utf8 = "个人主页- 唱吧，最时尚的手机KTV";
    EXPECT_EQ(Gb18030ToUtf8(Utf8ToGb18030(utf8)), utf8);
    // Every non-ASCII character here has a two-byte form: 12 Chinese characters and one full-width
    // comma are 13 × 2 = 26 bytes, and "- " plus "KTV" add 5, giving 31.
    EXPECT_EQ(Utf8ToGb18030(utf8).size(), 31u);
    // Decoding marks damage with U+FFFD, written as the three UTF-8 bytes EF BF BD, where encoding
    // uses '?'. The two directions use different markers.
    EXPECT_EQ(Gb18030ToUtf8("a\xFF"), "a\xEF\xBF\xBD");
}

// Forms the GB18030 standard fixes (its two-byte table and its four-byte arithmetic), both
// ways.
TEST(Charset, StandardForms) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gb18030;
    };
    const Case cases[] = {
        {"an ideograph", "中", "\xD6\xD0"},
        {"the ideographic space", "\xE3\x80\x80", "\xA1\xA1"},
        {"the euro sign", "€", "\xA2\xE3"},
        {"the first four-byte code, U+0080", "\xC2\x80", "\x81\x30\x81\x30"},
        {"the yen sign, U+00A5", "\xC2\xA5", "\x81\x30\x84\x36"},
        {"U+1E3F, moved to two bytes in 2005", "\xE1\xB8\xBF", "\xA8\xBC"},
        {"U+E7C7, moved to four bytes in 2005", "\xEE\x9F\x87", "\x81\x35\xF4\x37"},
        {"U+FFFF, the last four-byte code of the BMP", "\xEF\xBF\xBF", "\x84\x31\xA4\x39"},
        {"U+10000, the first supplementary code", "\xF0\x90\x80\x80", "\x90\x30\x81\x30"},
        {"the microphone, U+1F3A4", "\xF0\x9F\x8E\xA4", "\x94\x39\xC0\x32"},
        {"U+10FFFF, the last code", "\xF4\x8F\xBF\xBF", "\xE3\x32\x9A\x35"},
    };
    // Each case is checked both ways, so the encoder and the decoder must agree on the very same
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToGb18030(c.utf8), c.gb18030) << c.name;
        EXPECT_EQ(Gb18030ToUtf8(c.gb18030), c.utf8) << c.name;
    }
}

TEST(Charset, DamagedUtf8BecomesOneQuestionMarkPerByte) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gb18030;
    };
    // Overlong forms, encoded surrogates and values past U+10FFFF are rejected byte by byte.
    // Literals are split where a hex digit such as 'A' would otherwise extend the escape before
    // it.
    const Case cases[] = {
        {"a stray continuation byte", "a\x80z", "a?z"},
        {"bytes that begin nothing", "\xC0\xC1\xF5\xFF", "????"},
        {"an overlong slash", "\xC0\xAF", "??"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "???"},
        {"an encoded surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"a sequence broken by a letter",
         "\xE4\xB8"
         "A",
         "??A"},
        {"cut off at the end", "\xF0\x9F\x8E", "???"},
        {"a good character after damage", "\xFF\xE4\xB8\xAD", "?\xD6\xD0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToGb18030(c.utf8), c.gb18030) << c.name;
    }
}

TEST(Charset, DamagedGb18030BecomesOneReplacementPerByte) {
    // One U+FFFD in UTF-8, repeated once for each damaged byte in the expected results.
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string gb18030;
        std::string utf8;
    };
    // A bad lead byte uses up only itself, and the bytes after it are read again. For
    // "\x81\x30\x81" the first byte gives r, 0x30 is then read as the ASCII digit "0", and the
    // last lead byte gives r.
    const Case cases[] = {
        {"0x80 and 0xFF are no character", "\x80\xFF", r + r},
        {"a lead byte at the end", "a\x81", "a" + r},
        {"a lead byte before a space", "\x81 ", r + " "},
        {"0x7F is no trail byte", "\x81\x7F", r + "\x7F"},
        {"a four-byte code cut off", "\x81\x30\x81", r + "0" + r},
        {"a four-byte code with a bad third byte", "\x81\x30\x20\x30", r + "0 0"},
        {"past the BMP's four-byte codes", "\x84\x31\xA5\x30", r + "1" + r + "0"},
        {"past U+10FFFF", "\xE3\x32\x9A\x36", r + "2" + r + "6"},
        {"a good character after damage", "\xFF\xD6\xD0", r + "中"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gb18030ToUtf8(c.gb18030), c.utf8) << c.name;
    }
}

// CodeUnitToCp936 takes one UTF-16 code unit and gives its code page 936 bytes. It gives an empty
// string when there are none.
TEST(Charset, CodeUnitToCp936) {
    EXPECT_EQ(CodeUnitToCp936(u'A'), "A");
    EXPECT_EQ(CodeUnitToCp936(u'中'), "\xD6\xD0");
    // U+0000 gives no bytes at all, not a NUL byte.
    EXPECT_EQ(CodeUnitToCp936(0x0000), "");
    EXPECT_EQ(CodeUnitToCp936(0xD83D), "") << "a surrogate half";
    EXPECT_EQ(CodeUnitToCp936(0xDC00), "");
    EXPECT_EQ(CodeUnitToCp936(0x3000), "\xA1\xA1") << "the ideographic space";
    // Code page 936 writes the euro sign as the single byte 0x80, while GB18030 writes it as A2 E3
    // (see StandardForms).
    EXPECT_EQ(CodeUnitToCp936(0x20AC), "\x80") << "the euro sign, one byte in code page 936";
    EXPECT_EQ(CodeUnitToCp936(0x0080), "") << "a four-byte character in GB18030";
}

}  // namespace
}  // namespace brelloq::charset
