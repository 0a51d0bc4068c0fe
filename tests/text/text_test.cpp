/*
 * Checks the byte-string helpers with small cases covering searching, cutting, replacing,
 * splitting and reading numbers. Positions are 1-based, and Find answers -1 when there is no
 * match. Counts and starts outside the text are clamped rather than treated as errors, and empty
 * input has a defined result in every helper.
 */
#include "text/text.h"

#include <gtest/gtest.h>

namespace brelloq::text {
namespace {

// start is a 1-based byte position. expected is the 1-based position of the hit, or -1 when there
// is none.
struct FindCase {
    const char* name;
    std::string_view text;
    std::string_view sought;
    std::int64_t start;
    bool ignoreCase;
    std::int64_t expected;
};

TEST(TextFind, Cases) {
    const FindCase cases[] = {
        {"first occurrence", "abcabc", "bc", 1, false, 2},
        {"from a later start", "abcabc", "bc", 3, false, 5},
        {"start exactly at the hit", "abcabc", "bc", 5, false, 5},
        {"start below 1 counts as 1", "abcabc", "a", -7, false, 1},
        {"start zero counts as 1", "abcabc", "a", 0, false, 1},
        {"absent", "abcabc", "x", 1, false, -1},
        {"start past the end", "abc", "c", 4, false, -1},
        {"case matters by default", "ABC", "b", 1, false, -1},
        {"ASCII case folding", "xABC", "bc", 1, true, 3},
        {"folding on every byte", "x\\U4E2D", "\\u4e2d", 1, true, 2},
        {"folding leaves other bytes", "\xC4\xE3", "\xE4\xE3", 1, true, -1},
        {"empty sought", "abc", "", 1, false, -1},
        {"sought longer than text", "ab", "abc", 1, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(c.text, c.sought, c.start, c.ignoreCase), c.expected) << c.name;
    }
}

// Left and Right clip the count to the text's length, and a count of zero or below gives "".
// Middle starts at a 1-based position and raises a start below 1 to 1, so (-1, 2) gives "ab". A
// start past the end gives "".
TEST(TextParts, LeftRightMiddle) {
    EXPECT_EQ(Left("abcdef", 2), "ab");
    EXPECT_EQ(Left("abcdef", 0), "");
    EXPECT_EQ(Left("abcdef", -2), "");
    EXPECT_EQ(Left("abc", 10), "abc");
    EXPECT_EQ(Right("abcdef", 2), "ef");
    EXPECT_EQ(Right("abcdef", 0), "");
    EXPECT_EQ(Right("abc", 10), "abc");
    EXPECT_EQ(Middle("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Middle("abcdef", 5, 10), "ef");
    EXPECT_EQ(Middle("abcdef", 2, 0), "");
    EXPECT_EQ(Middle("abcdef", 2, -3), "");
    EXPECT_EQ(Middle("abcdef", 7, 1), "");
    EXPECT_EQ(Middle("abcdef", -1, 2), "ab");
}

// Matching resumes after each replacement, so inserted text is never matched again. Passing false
// as the fourth argument makes matching ignore case, and an empty sought string leaves the text
// unchanged.
TEST(TextReplaceAll, Cases) {
    EXPECT_EQ(ReplaceAll("http://a http://b", "http://", "https://"), "https://a https://b");
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb") << "no overlaps, left to right";
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa") << "output is not scanned again";
    EXPECT_EQ(ReplaceAll("Inline inline", "inline", "X"), "Inline X") << "case-sensitive";
    EXPECT_EQ(ReplaceAll("Inline inline", "inline", "X", false), "X X");
    EXPECT_EQ(ReplaceAll("abc", "", "X"), "abc");
    EXPECT_EQ(ReplaceAll("", "a", "X"), "");
    EXPECT_EQ(ReplaceAll("abc", "abc", ""), "");
}

// Split keeps the empty piece after a final separator, and empty input gives one empty piece.
// SplitLines drops only that final empty piece, so empty input gives no lines.
TEST(TextSplit, PiecesAndLines) {
    using V = std::vector<Text>;
    EXPECT_EQ(Split("a\r\nb\r\n", "\r\n"), (V{"a", "b", ""}));
    EXPECT_EQ(Split("", "\r\n"), (V{""}));
    EXPECT_EQ(Split("a\r\n\r\nb", "\r\n"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitLines("a\r\nb\r\n", "\r\n"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n", "\r\n"), (V{"a", ""})) << "an empty line stays a line";
    EXPECT_EQ(SplitLines("", "\r\n"), V{}) << "an empty buffer has no lines";
    EXPECT_EQ(SplitLines("a\r\nb", "\r\n"), (V{"a", "b"}));
    EXPECT_EQ(Join({"a", "", "bc"}), "abc");
}

// IntegerValue reads the leading decimal digits and stops at the first other byte. It gives 0 when
// there are no digits or there is a sign, and it saturates at UINT64_MAX.
TEST(TextNumbers, DecimalAndValue) {
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(99), "99");
    EXPECT_EQ(IntegerValue("255"), 255u);
    EXPECT_EQ(IntegerValue("31abc"), 31u);
    EXPECT_EQ(IntegerValue("007"), 7u);
    EXPECT_EQ(IntegerValue("abc"), 0u);
    EXPECT_EQ(IntegerValue(""), 0u);
    EXPECT_EQ(IntegerValue("-5"), 0u);
    EXPECT_EQ(IntegerValue("99999999999999999999999"), UINT64_MAX);
}

}  // namespace
}  // namespace brelloq::text
