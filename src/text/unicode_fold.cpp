/*
 * Builds caseless keys for UTF-8 names. Decode turns bytes into code points, carrying each invalid
 * byte as a value above U+10FFFF. Nfd decomposes by table lookup or Hangul arithmetic and then
 * sorts runs of combining marks by class. CaselessKey runs Nfd, case folding and Nfd again, and
 * Encode writes the result back, restoring raw bytes as they were.
 */
#include "text/unicode_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace brelloq::text {
namespace {

struct Mapping {
    char32_t code;
    std::uint16_t offset;  // into kPool
    std::uint8_t length;
};

// An inclusive range of code points with one combining class; code points in no range have class
// 0.
struct CombiningRange {
    char32_t first;
    char32_t last;
    std::uint8_t combiningClass;
};

#include "text/unicode_fold_tables.inc"

// A byte that is not part of valid UTF-8 is carried as this plus the byte, outside Unicode,
// and written back as the byte.
constexpr char32_t kRawByte = 0x110000;

// Hangul syllables decompose by arithmetic, not by table.
constexpr char32_t kHangulFirst = 0xAC00;
// 19 leads times 21 vowels times 28 trail values (0 meaning none) give 11172.
constexpr char32_t kHangulCount = 11172;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailFirst = 0x11A7;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;

std::vector<char32_t> Decode(std::string_view utf8) {
    std::vector<char32_t> codes;
    codes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead fixes the length; 0xC0, 0xC1 and 0xF5 upward get 0 because they could only
        // start overlong or out-of-range forms, as does a stray continuation byte.
        const int length = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= utf8.size();
        for (int i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
                !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        if (!valid) {
            // Only the lead byte is given up and decoding resumes at the next byte, so in "\xE2("
            // the '(' still decodes as itself.
            codes.push_back(kRawByte + lead);
            ++at;
            continue;
        }
        codes.push_back(code);
        at += static_cast<std::size_t>(length);
    }
    return codes;
}

void Encode(char32_t code, std::string& out) {
    // A raw byte is written back alone, so invalid input survives Decode and Encode unchanged.
    if (code >= kRawByte) {
        out += static_cast<char>(code - kRawByte);
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

template <std::size_t N>
const Mapping* Find(const Mapping (&table)[N], char32_t code) {
    // Binary search, so the table must be sorted by code; the result is null unless the code is
    // present exactly.
    const auto found = std::lower_bound(std::begin(table), std::end(table), code,
                                        [](const Mapping& m, char32_t c) { return m.code < c; });
    return found != std::end(table) && found->code == code ? found : nullptr;
}

std::uint8_t CombiningClass(char32_t code) {
    // Finds the first range starting after code; only the range just before it can hold code, and
    // only if it ends at or after code.
    const auto found =
        std::upper_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), code,
                         [](char32_t c, const CombiningRange& range) { return c < range.first; });
    if (found == std::begin(kCombiningClasses)) {
        return 0;
    }
    const CombiningRange& range = *std::prev(found);
    return code <= range.last ? range.combiningClass : 0;
}

void AppendMapped(const Mapping* mapping, char32_t code, std::vector<char32_t>& out) {
    if (mapping == nullptr) {
        out.push_back(code);
    } else {
        out.insert(out.end(), kPool + mapping->offset, kPool + mapping->offset + mapping->length);
    }
}

// Canonical decomposition followed by canonical ordering.
std::vector<char32_t> Nfd(const std::vector<char32_t>& codes) {
    std::vector<char32_t> out;
    out.reserve(codes.size() + codes.size() / 4);
    for (char32_t code : codes) {
        // Example: U+AC01 is index 1, giving lead U+1100, vowel U+1161 (1 % 588 / 28 is 0) and
        // trail U+11A8; U+AC00 is index 0, whose trail value 0 means no trail.
        if (code >= kHangulFirst && code < kHangulFirst + kHangulCount) {
            const char32_t index = code - kHangulFirst;
            out.push_back(kLeadFirst + index / (kVowelCount * kTrailCount));
            out.push_back(kVowelFirst + (index % (kVowelCount * kTrailCount)) / kTrailCount);
            if (index % kTrailCount != 0) {
                out.push_back(kTrailFirst + index % kTrailCount);
            }
        } else if (code < kRawByte) {
            AppendMapped(Find(kDecompositions, code), code, out);
        } else {
            out.push_back(code);
        }
    }
    // Runs of combining marks in the order of their classes; the sort is stable, so marks
    // of one class keep their order.
    for (std::size_t start = 0; start < out.size();) {
        // Raw bytes and class-0 code points end a run and never move.
        if (out[start] >= kRawByte || CombiningClass(out[start]) == 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < out.size() && out[end] < kRawByte && CombiningClass(out[end]) != 0) {
            ++end;
        }
        // Marks of classes 230 then 220 after a letter come out as 220 then 230.
        std::stable_sort(
            out.begin() + static_cast<std::ptrdiff_t>(start),
            out.begin() + static_cast<std::ptrdiff_t>(end),
            [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
        start = end;
    }
    return out;
}

}  // namespace

void AppendUtf8(char32_t code, std::string& out) {
    // Besides rejecting surrogates, the upper bound keeps Encode's raw-byte branch unreachable
    // here, since those values start at 0x110000.
    if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        Encode(code, out);
    }
}

std::string CaselessKey(std::string_view utf8) {
    const std::vector<char32_t> decomposed = Nfd(Decode(utf8));
    std::vector<char32_t> folded;
    folded.reserve(decomposed.size());
    for (char32_t code : decomposed) {
        AppendMapped(code < kRawByte ? Find(kFoldings, code) : nullptr, code, folded);
    }
    std::string key;
    key.reserve(utf8.size());
    // Folding can produce code points that decompose further or marks out of class order, so the
    // folded sequence is normalised again.
    for (char32_t code : Nfd(folded)) {
        Encode(code, key);
    }
    return key;
}

}  // namespace brelloq::text
