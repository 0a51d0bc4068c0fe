// The program's conversion tables against glibc's iconv, which the build made them from:
// every code point both ways, every one- and two-byte GB18030 sequence, the four-byte
// codes, damaged UTF-8 of every shape, and every code unit of code page 936. Cases are
// joined into one text with a separator that no form contains, and split again only when
// the two conversions disagree, so that a failure names its case.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference_codec.h"
#include "text/charset.h"

namespace brelloq::charset {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string Utf8(char32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out += "0123456789ABCDEF"[c >> 4];
        out += "0123456789ABCDEF"[c & 15];
        out += ' ';
    }
    return out;
}

using Conversion = std::function<std::string(const std::string&)>;

// Converts all cases at once, each followed by "\n" (a byte no form of either encoding
// contains, and which ends any damaged sequence); on a difference, finds the cases.
void ExpectSame(const std::vector<std::string>& cases, const Conversion& program,
                const Conversion& reference, const char* what) {
    std::string joined;
    for (const auto& c : cases) {
        joined += c + "\n";
    }
    if (program(joined) == reference(joined)) {
        return;
    }
    int reported = 0;
    for (const auto& c : cases) {
        if (program(c) != reference(c) && reported++ < 10) {
            ADD_FAILURE() << what << " of " << Hex(c) << ": the program gives " << Hex(program(c))
                          << ", iconv " << Hex(reference(c));
        }
    }
    EXPECT_GT(reported, 0) << what << ": the joined texts differ, but no case alone";
}

std::string ToGbByIconv(const std::string& utf8) {
    return reference::Iconv("GB18030", "UTF-8", utf8, "?");
}

std::string ToUtf8ByIconv(const std::string& gb18030) {
    return reference::Iconv("UTF-8", "GB18030", gb18030, kReplacement);
}

const Conversion kProgramToGb = [](const std::string& s) { return Utf8ToGb18030(s); };
const Conversion kProgramToUtf8 = [](const std::string& s) { return Gb18030ToUtf8(s); };

TEST(CharsetAgainstIconv, EveryCodePointToGb18030AndBack) {
    std::vector<std::string> utf8;
    std::vector<std::string> gb18030;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            utf8.push_back(Utf8(c));
        }
    }
    ExpectSame(utf8, kProgramToGb, ToGbByIconv, "UTF-8 to GB18030");
    for (const auto& character : utf8) {
        gb18030.push_back(Utf8ToGb18030(character));
    }
    ExpectSame(gb18030, kProgramToUtf8, ToUtf8ByIconv, "GB18030 to UTF-8");
}

TEST(CharsetAgainstIconv, EveryOneAndTwoByteSequenceToUtf8) {
    std::vector<std::string> cases;
    for (int first = 0; first < 256; ++first) {
        cases.push_back(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            cases.push_back({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    ExpectSame(cases, kProgramToUtf8, ToUtf8ByIconv, "GB18030 to UTF-8");
}

TEST(CharsetAgainstIconv, FourByteCodesToUtf8) {
    // Every code with the BMP's leads, and a spread of the rest (the supplementary planes,
    // the unassigned codes between them, and beyond).
    std::vector<std::string> cases;
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
        const int step = b1 <= 0x84 ? 1 : 7;
        for (int b2 = 0x30; b2 <= 0x39; ++b2) {
            for (int b3 = 0x81; b3 <= 0xFE; b3 += step) {
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    cases.push_back({static_cast<char>(b1), static_cast<char>(b2),
                                     static_cast<char>(b3), static_cast<char>(b4)});
                }
            }
        }
    }
    ExpectSame(cases, kProgramToUtf8, ToUtf8ByIconv, "GB18030 to UTF-8");
}

TEST(CharsetAgainstIconv, DamagedUtf8OfEveryShape) {
    // Every lead byte, every second byte, and third and fourth bytes from each class:
    // ASCII, the edges of the continuation range, and bytes that begin something.
    const unsigned char later[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xE4, 0xFF};
    std::vector<std::string> cases;
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int second = 0; second < 0x100; ++second) {
            const std::string two = {static_cast<char>(lead), static_cast<char>(second)};
            cases.push_back(std::string(1, static_cast<char>(lead)));
            cases.push_back(two);
            for (unsigned char third : later) {
                cases.push_back(two + static_cast<char>(third));
                for (unsigned char fourth : later) {
                    cases.push_back(two + static_cast<char>(third) + static_cast<char>(fourth));
                }
            }
        }
    }
    ExpectSame(cases, kProgramToGb, ToGbByIconv, "UTF-8 to GB18030");
}

TEST(CharsetAgainstIconv, RandomBytesBothWays) {
    std::mt19937 random(18030);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 12);
    std::vector<std::string> cases;
    for (int i = 0; i < 50000; ++i) {
        std::string c;
        for (int n = length(random); n > 0; --n) {
            c += static_cast<char>(byte(random));
        }
        cases.push_back(c);
    }
    ExpectSame(cases, kProgramToGb, ToGbByIconv, "UTF-8 to GB18030");
    ExpectSame(cases, kProgramToUtf8, ToUtf8ByIconv, "GB18030 to UTF-8");
}

TEST(CharsetAgainstIconv, EveryCodeUnitInCodePage936) {
    int differences = 0;
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const auto u = static_cast<char16_t>(unit);
        if (CodeUnitToCp936(u) != reference::Cp936(u) && differences++ < 10) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(unit)
                          << ": the program gives " << Hex(CodeUnitToCp936(u)) << ", iconv "
                          << Hex(reference::Cp936(u));
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace brelloq::charset
