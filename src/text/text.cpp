/*
 * Implements text.h on byte strings. Find and ReplaceAll both search through FindFrom, which turns
 * away an empty sought and sends exact searches to FindBytes and case-ignoring ones to a
 * Boyer-Moore-Horspool searcher whose hash and equality fold alike. SplitLines builds on Split,
 * and IntegerValue parses with saturation.
 */
#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace brelloq::text {
namespace {

bool EqualIgnoringCase(char a, char b) {
    return FoldCase(a) == FoldCase(b);
}

// The searcher's skip table needs a hash that agrees with the comparison.
std::size_t HashIgnoringCase(char c) {
    return std::hash<char>()(FoldCase(c));
}

// 0-based offset of the first occurrence at or after `from`, or npos.
std::size_t FindFrom(std::string_view text, std::string_view sought, std::size_t from,
                     bool ignoreCase) {
    // An empty sought or an offset at or past the end gives npos, so Find never reports an empty
    // match, though FindBytes would find one at `from`.
    if (sought.empty() || from >= text.size()) {
        return std::string_view::npos;
    }
    if (!ignoreCase) {
        return FindBytes(text, sought, from);
    }
    auto hit = std::search(text.begin() + from, text.end(),
                           std::boyer_moore_horspool_searcher(sought.begin(), sought.end(),
                                                              HashIgnoringCase, EqualIgnoringCase));
    return hit == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(hit - text.begin());
}

}  // namespace

std::size_t FindBytes(std::string_view text, std::string_view sought, std::size_t from) {
#if defined(__GLIBC__)
    // Without this, text.size() - from would wrap for a `from` past the end; a `from` equal to the
    // size still lets an empty sought match there.
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const void* hit = memmem(text.data() + from, text.size() - from, sought.data(), sought.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
    return text.find(sought, from);
#endif
}

std::int64_t Find(std::string_view text, std::string_view sought, std::int64_t start,
                  bool ignoreCase) {
    // A start of 0 or below clamps to offset 0; start 3 becomes offset 2, and a hit at offset 2 is
    // returned as 3.
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    const std::size_t at = FindFrom(text, sought, from, ignoreCase);
    return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at) + 1;
}

Text Left(std::string_view text, std::int64_t n) {
    if (n < 1) {
        return {};
    }
    return Text(text.substr(0, static_cast<std::size_t>(n)));
}

Text Right(std::string_view text, std::int64_t n) {
    if (n < 1) {
        return {};
    }
    const auto count = std::min(text.size(), static_cast<std::size_t>(n));
    return Text(text.substr(text.size() - count));
}

Text Middle(std::string_view text, std::int64_t start, std::int64_t n) {
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    // The check keeps substr from throwing, which it does for an offset beyond the size.
    if (n < 1 || from >= text.size()) {
        return {};
    }
    return Text(text.substr(from, static_cast<std::size_t>(n)));
}

Text ReplaceAll(std::string_view text, std::string_view old, std::string_view replacement,
                bool caseSensitive) {
    Text result;
    std::size_t done = 0;
    // Each search resumes after the last replaced occurrence, so occurrences don't overlap and
    // replacement text isn't rescanned: ReplaceAll("aaa", "aa", "b") gives "ba".
    for (std::size_t at = FindFrom(text, old, 0, !caseSensitive); at != std::string_view::npos;
         at = FindFrom(text, old, done, !caseSensitive)) {
        if (result.empty()) {
            result.reserve(text.size());
        }
        result.append(text.substr(done, at - done)).append(replacement);
        done = at + old.size();
    }
    result.append(text.substr(done));
    return result;
}

std::vector<Text> Split(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t from = 0;
    // Example: Split("a,,b,", ",") gives "a", "", "b" and a final "".
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, from)) {
        pieces.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

std::vector<Text> SplitLines(std::string_view text, std::string_view separator) {
    std::vector<Text> lines = Split(text, separator);
    // Split always returns at least one piece, so back() is safe; "x\n" split on "\n" gives "x"
    // and "", leaving "x".
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

Text Join(const std::vector<Text>& pieces) {
    std::size_t size = 0;
    for (const Text& piece : pieces) {
        size += piece.size();
    }
    Text joined;
    joined.reserve(size);
    for (const Text& piece : pieces) {
        joined += piece;
    }
    return joined;
}

Text DecimalText(std::uint64_t value) {
    return std::to_string(value);
}

std::uint64_t IntegerValue(std::string_view text) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    // Stops at the first non-digit: "42ab" gives 42, "-5" gives 0.
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit exceeds the maximum exactly when value is above (max - digit) / 10,
        // checked before multiplying so nothing wraps.
        if (value > (kMax - digit) / 10) {
            return kMax;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace brelloq::text
