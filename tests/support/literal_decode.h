#pragma once

// A deliberately literal transcription of the escape decoder's definition, step by step,
// with the standard library alone (the platform's codec converts the one code unit, see
// reference_codec.h) and no shortcuts: none of the program's own text operations, so a
// fault in one of them cannot hide in both.
// Slow on purpose: it is the reference the real decoder is checked and measured against.

#include <cstdint>

#include "text/text.h"

namespace brelloq::reference {

Text CodePointToTextLiterally(std::uint32_t codeUnit);
Text DecodeUnicodeEscapesLiterally(const Text& input);

}  // namespace brelloq::reference
