// The program's conversion tables against the code pages of the Windows it runs on:
// code page 936 (GBK) for every code unit and every two-byte code, and code page 54936
// (GB18030) where the system has it. Wine 8 has no 54936, so under Wine that part is
// skipped and only real Windows checks it (docs/WINDOWS.md).

#include <cstdint>
#include <set>
#include <sstream>
#include <windows.h>

#include <gtest/gtest.h>

#include "text/charset.h"

namespace brelloq::charset {
namespace {

std::string Hex(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        out << std::hex << std::uppercase << (c >> 4) << (c & 15);
    }
    return out.str();
}

std::string Utf8(wchar_t unit) {
    char out[4];
    const int n = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, out, sizeof out, nullptr, nullptr);
    return std::string(out, static_cast<std::size_t>(std::max(n, 0)));
}

// Windows' code page 936 for one code unit: no best fit, no default character.
std::string WindowsCp936(char16_t unit) {
    const wchar_t wide = static_cast<wchar_t>(unit);
    char out[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, out, sizeof out, nullptr,
                                      &usedDefault);
    return n > 0 && !usedDefault ? std::string(out, static_cast<std::size_t>(n)) : std::string();
}

// The code unit a code page gives for one two-byte code; 0 when it has none.
wchar_t Decode(UINT codePage, const std::string& bytes) {
    wchar_t out[2] = {};
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), out, 2);
    return n == 1 ? out[0] : 0;
}

bool IsPrivateUse(std::uint32_t unit) {
    return unit >= 0xE000 && unit <= 0xF8FF;
}

// Windows' code page 936 also gives GBK's user-defined codes to the private use area;
// glibc's, and so the program's, leave those code units without bytes. Nothing else
// differs.
TEST(CharsetAgainstWindows, EveryCodeUnitInCodePage936) {
    int privateUse = 0;
    for (std::uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const std::string ours = CodeUnitToCp936(static_cast<char16_t>(unit));
        const std::string windows = WindowsCp936(static_cast<char16_t>(unit));
        if (ours == windows) {
            continue;
        }
        if (ours.empty() && IsPrivateUse(unit)) {
            ++privateUse;
        } else {
            ADD_FAILURE() << "U+" << std::hex << unit << ": the program gives " << Hex(ours)
                          << ", Windows " << Hex(windows);
        }
    }
    EXPECT_EQ(privateUse, 2150) << "private-use code units only Windows maps";
}

// Where the program's GB18030 form of a BMP character has two bytes, code page 936 gives
// the same two bytes and decodes them to the same character, except for the characters
// GB18030 placed in codes GBK leaves to users: Windows has no code for them in 936 and
// reads those bytes as private use. (The euro sign is the byte 0x80 in 936.)
TEST(CharsetAgainstWindows, TwoByteGb18030IsCodePage936) {
    int twoByte = 0;
    int placedInUserCodes = 0;
    for (std::uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        const std::string ours = Utf8ToGb18030(Utf8(static_cast<wchar_t>(unit)));
        if (ours.size() != 2) {
            continue;
        }
        ++twoByte;
        const std::string windows = WindowsCp936(static_cast<char16_t>(unit));
        const wchar_t back = Decode(936, ours);
        if (ours == windows && back == static_cast<wchar_t>(unit)) {
            continue;
        }
        const bool notInGbk = windows.empty() || (unit == 0x20AC && windows == "\x80");
        if (notInGbk && IsPrivateUse(back)) {
            ++placedInUserCodes;
        } else {
            ADD_FAILURE() << "U+" << std::hex << unit << ": the program gives " << Hex(ours)
                          << ", Windows " << Hex(windows) << ", which it reads as U+"
                          << static_cast<std::uint32_t>(back);
        }
    }
    EXPECT_GT(twoByte, 21000);
    EXPECT_EQ(placedInUserCodes, 100) << "characters in codes GBK leaves to users";
}

TEST(CharsetAgainstWindows, EveryCodePointOfCodePage54936) {
    if (!IsValidCodePage(54936)) {
        GTEST_SKIP() << "code page 54936 (GB18030) is not on this system (Wine 8 has none); "
                        "only real Windows checks it";
    }
    // Windows follows GB18030-2005; the build machine's iconv may already have the
    // 2022 changes, which moved these codes off the private use area.
    const std::set<std::string> changedIn2022 = {"A6D9", "A6DA", "A6DB", "A6DC", "A6DD", "A6DE",
                                                 "A6DF", "A6EC", "A6ED", "A6F3", "FE51", "FE52",
                                                 "FE53", "FE59", "FE61", "FE66", "FE67", "FE6C",
                                                 "FE6D", "FE76", "FE7E", "FE90", "FE91", "FEA0"};
    int differences = 0;
    for (std::uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        const wchar_t wide = static_cast<wchar_t>(unit);
        char out[8];
        BOOL usedDefault = FALSE;
        const int n =
            WideCharToMultiByte(54936, 0, &wide, 1, out, sizeof out, nullptr, &usedDefault);
        const std::string windows = n > 0 ? std::string(out, static_cast<std::size_t>(n)) : "";
        const std::string ours = Utf8ToGb18030(Utf8(wide));
        if (ours != windows && !changedIn2022.contains(Hex(ours)) &&
            !changedIn2022.contains(Hex(windows)) && differences++ < 20) {
            ADD_FAILURE() << "U+" << std::hex << unit << ": " << Hex(ours) << " / " << Hex(windows);
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace brelloq::charset
