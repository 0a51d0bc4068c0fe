#pragma once

// The program's text: a byte string in GB18030 (code page 936 for single characters).
// Lengths and positions count bytes, positions are 1-based, and a search that finds
// nothing gives -1. Comparison is whole-text byte equality. Every function returns a
// new value; none of them throws for any argument.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelloq {

using Text = std::string;

namespace text {

// Position of the first occurrence of `sought` that begins at or after `start`, or -1.
// A start below 1 counts as 1. `ignoreCase` folds ASCII letters only. An empty `sought`
// is never found.
std::int64_t Find(std::string_view text, std::string_view sought, std::int64_t start = 1,
                  bool ignoreCase = false);

// 0-based offset of the first occurrence of `sought` at or after offset `from`, or npos;
// an empty `sought` is found at `from` (when it lies inside the text, or at its end). The
// same as std::string_view::find, with glibc's memmem where there is one: it skips ahead
// by whole words, where find stops at every byte that equals the first one sought.
std::size_t FindBytes(std::string_view text, std::string_view sought, std::size_t from = 0);

// The first n bytes; empty when n is below 1; the whole text when n exceeds it.
Text Left(std::string_view text, std::int64_t n);

// The last n bytes; empty when n is below 1; the whole text when n exceeds it.
Text Right(std::string_view text, std::int64_t n);

// The n bytes from position `start` (a start below 1 counts as 1), fewer where the text
// ends; empty when n is below 1 or the start lies past the end.
Text Middle(std::string_view text, std::int64_t start, std::int64_t n);

// Every occurrence of `old`, scanning from position 1 without overlaps and without a
// limit, replaced by `replacement`. Replacement output is not scanned again. An empty
// `old` leaves the text unchanged.
Text ReplaceAll(std::string_view text, std::string_view old, std::string_view replacement,
                bool caseSensitive = true);

// The pieces between separators, in order, including an empty piece after a final
// separator; an empty text gives one empty piece.
std::vector<Text> Split(std::string_view text, std::string_view separator);

// The lines of a buffer in which every line ends with `separator`: like Split, but the
// empty text after the final separator is not a line, so an empty buffer has no lines.
std::vector<Text> SplitLines(std::string_view text, std::string_view separator);

Text Join(const std::vector<Text>& pieces);

// Decimal digits of a non-negative number, no sign and no leading zeros ("0" for zero).
Text DecimalText(std::uint64_t value);

// The decimal number that the text begins with; 0 when it begins with no digit.
// Saturates at the largest value rather than overflowing.
std::uint64_t IntegerValue(std::string_view text);

// ASCII-only case folding, the one the searches use.
constexpr char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace text
}  // namespace brelloq
