#pragma once

// The platform's own character-set conversions, the tests' reference for the program's
// tables: glibc's iconv on Linux, the system's code pages on Windows. Neither shares code
// or data with the program's conversion.

#include <string>
#include <string_view>

namespace brelloq::reference {

// The bytes of one UTF-16 code unit in code page 936, as the platform converts it; empty
// when the code page has no character for it (no best fit, no default character). On
// Windows the private use area, which only Windows maps, has none.
std::string Cp936(char16_t unit);

#ifndef _WIN32
// `input` converted by iconv from `from` to `to`; at each place iconv refuses (an invalid
// or cut-off sequence, or a character the target has no form for) one byte becomes
// `substitute` and the conversion goes on after it.
std::string Iconv(const char* to, const char* from, std::string_view input,
                  std::string_view substitute);
#endif

}  // namespace brelloq::reference
