/*
 * Checks ConvertRadix, which rewrites a digit string from one radix between 2 and 36 into another
 * and upper-cases its argument in place. It answers with a GB18030 error message instead when a
 * radix or a digit is invalid. That message names the source radix with ChineseNumeral, checked
 * here for every form of numeral it builds.
 */
#include "textdecode/convert_radix.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace brelloq {
namespace {

struct RadixCase {
    const char* input;
    int from;
    int to;
    const char* expected;  // GB18030 for errors is built below
    // What the argument holds after the call: its upper-case form.
    const char* normalised;
};

// Numbers wider than 64 bits convert exactly, for example 16^16 gives 18446744073709551616. With
// equal radices the normalised input comes back as it is, leading zeros included ("00FF"). Empty
// input gives "0" across radices but "" within one radix.
TEST(ConvertRadix, Conversions) {
    const RadixCase cases[] = {
        {"1f", 16, 10, "31", "1F"},
        {"FF", 16, 10, "255", "FF"},
        {"255", 10, 16, "FF", "255"},
        {"Z", 36, 10, "35", "Z"},
        {"36", 10, 36, "10", "36"},
        {"10", 2, 10, "2", "10"},
        {"", 16, 10, "0", ""},
        {"", 16, 16, "", ""},
        {"0000", 16, 10, "0", "0000"},
        {"00ff", 16, 16, "00FF", "00FF"},
        {"7", 16, 10, "7", "7"},
        {"F", 16, 10, "15", "F"},
        {"ff", 16, 10, "255", "FF"},
        {"zz", 36, 2, "10100001111", "ZZ"},
        {"ffffffffffffffff", 16, 10, "18446744073709551615", "FFFFFFFFFFFFFFFF"},
        {"10000000000000000", 16, 10, "18446744073709551616", "10000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffff", 16, 10,
         "1461501637330902918203684832716283019655932542975",
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"0123456789abcdef0123456789abcdef01234567", 16, 10,
         "6495562832581790663061892574634853316331521383",
         "0123456789ABCDEF0123456789ABCDEF01234567"},
    };
    for (const auto& c : cases) {
        Text number = c.input;
        EXPECT_EQ(ConvertRadix(number, c.from, c.to), c.expected) << c.input;
        EXPECT_EQ(number, c.normalised) << c.input;
    }
}

// A radix outside 2–36 on either side is checked before anything else: the argument is not even
// upper-cased, and "ab!" stays lower case.
TEST(ConvertRadix, RadixOutOfRangeLeavesInputAlone) {
    const Text message = Gb("参数错误-进制只能在2-36之间");
    for (auto [from, to] : {std::pair{1, 10}, {16, 1}, {37, 10}, {16, 37}, {0, 0}, {-5, 99}}) {
        Text number = "ab!";
        EXPECT_EQ(ConvertRadix(number, from, to), message) << from << "->" << to;
        EXPECT_EQ(number, "ab!");
    }
}

// The argument is upper-cased before its digits are checked, and the message quotes that
// upper-case form. A minus sign, a digit not below the radix and any non-ASCII byte all count as
// invalid.
TEST(ConvertRadix, InvalidDigitQuotesNormalisedInputAndSourceRadix) {
    struct Case {
        const char* input;
        int from;
        const char* normalised;
        const char* numeral;
    };
    const Case cases[] = {
        {"12g4", 16, "12G4", "十六"},
        {"19", 8, "19", "八"},
        {"-1", 10, "-1", "十"},
        {"\\u", 16, "\\U", "十六"},
        {"2", 2, "2", "二"},
        {"!", 36, "!", "三十六"},
        {"a", 10, "A", "十"},
        {"k", 20, "K", "二十"},
        {"\xD6\xD0", 16, "\xD6\xD0", "十六"},  // 中
        {"\xA3\xB1", 16, "\xA3\xB1", "十六"},  // a full-width digit is not a digit
    };
    for (const auto& c : cases) {
        Text number = c.input;
        // The message mixes GB18030 text with the argument's raw bytes, which are not converted.
        const Text expected =
            Gb("参数错误-") + c.normalised + Gb("不是一个有效的") + Gb(c.numeral) + Gb("进制数！");
        EXPECT_EQ(ConvertRadix(number, c.from, 10), expected) << c.input;
        EXPECT_EQ(number, c.normalised);
    }
}

TEST(ChineseNumeral, AllRadices) {
    EXPECT_EQ(ChineseNumeral(2), Gb("二"));
    EXPECT_EQ(ChineseNumeral(10), Gb("十"));
    EXPECT_EQ(ChineseNumeral(11), Gb("十一"));
    EXPECT_EQ(ChineseNumeral(16), Gb("十六"));
    EXPECT_EQ(ChineseNumeral(20), Gb("二十"));
    EXPECT_EQ(ChineseNumeral(36), Gb("三十六"));
}

}  // namespace
}  // namespace brelloq
