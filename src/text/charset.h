#pragma once

// Character-set conversion, the same on every platform: tables the build makes from the
// build machine's iconv (charset.cpp, tools/charset/generate-gb18030-tables), and no
// conversion of the system at run time. All functions are safe to call from any thread at
// the same time.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace brelloq::charset {

// UTF-8 bytes to GB18030 text. Bytes that are not valid UTF-8 become '?', one per byte,
// so a damaged page still converts around the damage; so do the bytes of the few
// characters GB18030 has no form for. Overlong forms, surrogates and code points past
// U+10FFFF are not valid UTF-8. Empty input gives empty output.
Text Utf8ToGb18030(std::string_view utf8);

// GB18030 text to UTF-8 (for display and the clipboard). Bytes that are not valid
// GB18030 become U+FFFD, one per byte.
std::string Gb18030ToUtf8(std::string_view gb18030);

// One UTF-16 code unit in code page 936: one or two bytes, or the empty text when the
// code page has no character for it (every surrogate half included). U+0000 gives the
// empty text too.
Text CodeUnitToCp936(char16_t unit);

// The same as a number, for hot loops: 0 for no character, a single byte below 0x100, or
// two bytes, the lead byte in the high half.
std::uint16_t CodeUnitToCp936Code(char16_t unit);

}  // namespace brelloq::charset

namespace brelloq {

// A fixed text of the program: written in UTF-8 in the source, used as GB18030.
inline Text Gb(std::string_view utf8) {
    return charset::Utf8ToGb18030(utf8);
}

// For display: GB18030 text as UTF-8.
inline std::string Utf8(std::string_view gb18030) {
    return charset::Gb18030ToUtf8(gb18030);
}

}  // namespace brelloq
