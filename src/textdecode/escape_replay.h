#pragma once

// The escape decoder's exact path (unicode_escapes.cpp explains when it is taken): the
// replacements that define the decoding, run in order, on the text held as a linked list of
// bytes with an index of the six-byte windows that start at a backslash, so that a
// replacement costs in proportion to what it replaces.

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace brelloq::escapes {

inline constexpr std::size_t kEscapeLength = 6;  // backslash, u, four hexadecimal digits

// DecodeUnicodeEscapes(input), whatever the escapes do to each other. Thread-safe.
Text DecodeByReplaying(std::string_view input);

}  // namespace brelloq::escapes
