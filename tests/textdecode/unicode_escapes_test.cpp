#include "textdecode/unicode_escapes.h"

#include <random>

#include <gtest/gtest.h>

#include "support/literal_decode.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// Only the low 16 bits of the code point count. Space, NUL, surrogate halves and code units
// without bytes in code page 936 give "". For example, 0x1F3A4 becomes 0xF3A4, a private-use unit
// with no bytes, and 0x10041 becomes 0x41, which gives "A".
TEST(CodePointToText, Table) {
    struct Case {
        std::uint32_t unit;
        const char* expected;
    };
    const Case cases[] = {
        {0x0041, "A"},
        {0x4E2D, "\xD6\xD0"},
        {0x0020, ""},
        {0x0000, ""},
        {0xD83C, ""},
        {0xDFA4, ""},
        {0x1F3A4, ""},         // only the low 16 bits count:
                               // U+F3A4, a private-use unit
        {0x10041, "A"},        // low 16 bits: U+0041
        {0x3000, "\xA1\xA1"},  // the ideographic space is not trimmed
        {0x005C, "\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePointToText(c.unit), c.expected) << std::hex << c.unit;
        EXPECT_EQ(CodePointToText(c.unit), reference::CodePointToTextLiterally(c.unit))
            << std::hex << c.unit;
    }
}

// Against data that shares no code with the program or with iconv: Python's GBK codec,
// with the euro sign code page 936 adds (see generate-cp936-samples).
TEST(CodePointToText, MatchesAnIndependentCodec) {
    struct Sample {
        std::uint32_t unit;
        const char* bytes;
    };
    static constexpr Sample kSamples[] = {
#include "cp936_samples.inc"
    };
    int checked = 0;
    for (const auto& sample : kSamples) {
        // U+0000 and U+0020 are in the code page, but the conversion gives them trimmed.
        const std::string expected =
            sample.unit == 0x0000 || sample.unit == 0x0020 ? "" : sample.bytes;
        ASSERT_EQ(CodePointToText(sample.unit), expected) << std::hex << sample.unit;
        ++checked;
    }
    // The lower bound catches an empty or cut-short generated sample file, which would otherwise
    // pass without checking anything.
    EXPECT_GT(checked, 1400);
}

TEST(DecodeUnicodeEscapes, Cases) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"no escape", "plain [\"text\"]", "plain [\"text\"]"},
        {"two characters", "\\u4e2d\\u6587", "\xD6\xD0\xCE\xC4"},
        {"digit case and capital U", "\\u4E2D\\U4e2d", "\xD6\xD0\xD6\xD0"},
        {"repeated escape", "a\\u0041b\\u0041", "aAbA"},
        {"escaped space and NUL vanish", "a\\u0020b\\u0000c", "abc"},
        {"cut-off escape at the end", "ab\\u41", "ab"},
        {"a bare \\u at the end", "ab\\u", "ab"},
        {"malformed escape eats the next start", "\\u\\u0041", "41"},
        {"malformed digits", "x\\u12G4y", "xy"},
        {"decoded backslash is not decoded again", "\\u005cu0041", "\\u0041"},
        {"unless the same escape comes later", "\\u005cu0041 \\u0041", "A A"},
        {"an escaped backslash gives no protection", "\\\\u0041", "\\A"},
        {"surrogate pair vanishes", "<\\ud83c\\udfa4>", "<>"},
        {"escaped slash stays", "http:\\/\\/x", "http:\\/\\/x"},
        {"trail byte 0x5C starts a later escape", "\\u4e57u0041|\\u0041",
         "\x81"
         "A|A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUnicodeEscapes(c.input), c.expected) << c.name;
        EXPECT_EQ(reference::DecodeUnicodeEscapesLiterally(c.input), c.expected) << c.name;
    }
}

// Random mixes of the pieces that make escapes interact, decoded by both implementations.
TEST(DecodeUnicodeEscapes, AgreesWithLiteralTranscription) {
    const std::vector<std::string> pieces = {
        "\\u4e2d",  "\\U4E2D", "\\u4E2d", "\\u6587", "\\u0041", "\\u0061", "\\u0075",  "\\u0055",
        "\\u005c",  "\\u005C", "\\u0020", "\\u0000", "\\ud83c", "\\udfa4", "\\u4e57",  "\\u2010",
        "\\u12G4",  "\\u",     "\\u0",    "\\u00",   "\\u004",  "\\\\",    "\\",       "u",
        "U",        "0041",    "00",      "41",      "\"",      "\\/",     "songname", " ",
        "\xD6\xD0", "\x81\\",  "\xFF",    "[]",      "\r\n",
    };
    // The fixed seed makes every round the same on each run, so a failure can be reproduced.
    // hexDigit indexes all 22 characters of the hex string, upper and lower case.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> hexDigit(0, 21);
    const char* hex = "0123456789abcdefABCDEF";
    for (int round = 0; round < 5000; ++round) {
        std::string input;
        for (int i = length(random); i > 0; --i) {
            // Roughly one pick in five becomes a random escape instead of a fixed piece.
            if (pick(random) % 5 == 0) {  // a random escape with mixed-case digits
                input += (pick(random) % 2) ? "\\u" : "\\U";
                for (int d = 0; d < 4; ++d) {
                    input += hex[hexDigit(random)];
                }
            } else {
                input += pieces[pick(random)];
            }
        }
        // ASSERT stops at the first disagreement and prints that input, quoted.
        ASSERT_EQ(DecodeUnicodeEscapes(input), reference::DecodeUnicodeEscapesLiterally(input))
            << "input: " << ::testing::PrintToString(input);
    }
}

}  // namespace
}  // namespace brelloq
