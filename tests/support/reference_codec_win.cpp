#include "support/reference_codec.h"

#include <windows.h>

namespace brelloq::reference {

std::string Cp936(char16_t unit) {
    // Windows also gives the private use area to GBK's user-defined codes; glibc's code page
    // 936, and so the program's, leave it without bytes (tests/text/charset_win_test.cpp
    // checks that this is all that differs).
    if (unit >= 0xE000 && unit <= 0xF8FF) {
        return {};
    }
    const wchar_t wide = static_cast<wchar_t>(unit);
    char out[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, out, sizeof out, nullptr,
                                      &usedDefault);
    return n > 0 && !usedDefault ? std::string(out, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace brelloq::reference
