#pragma once

#include <cstdint>

#include "text/text.h"

namespace brelloq {

// One UTF-16 code unit (the low 16 bits of `codeUnit`) as code page 936 text: one or two
// bytes, or the empty text for U+0000, U+0020 and every unit the code page cannot show
// (surrogate halves included).
Text CodePointToText(std::uint32_t codeUnit);

// Replaces the \uXXXX escapes of a page (JSON text taken as bytes) by their code page 936
// characters. The escapes are found in the unchanged input, left to right ("\U" counts
// too); each found escape text (the six bytes from its backslash, fewer at the end) is
// then replaced everywhere in the result, ignoring letter case, by its character. An
// escape whose last four bytes are not hexadecimal digits decodes to nothing and so is
// removed with all its bytes; so are escaped spaces, U+0000 and surrogate halves.
// Thread-safe; keeps no state.
Text DecodeUnicodeEscapes(std::string_view input);

// The same into `out`, whose room is reused: for a walk that decodes page after page.
void DecodeUnicodeEscapes(std::string_view input, Text& out);

}  // namespace brelloq
