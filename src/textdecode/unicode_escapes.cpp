#include "textdecode/unicode_escapes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/charset.h"
#include "textdecode/escape_replay.h"

// How the decoder stays exact and fast.
//
// The decoding is defined as a sequence of global replacements: for every "\u" found in
// the input, in order, every occurrence of its escape text in the working copy is
// replaced, ignoring case. Run literally, that is one pass over the whole page per
// escape. Two paths give the same result far quicker:
//
// - Direct path. When the escapes cannot interact, every escape in the input is replaced
//   by its character where it stands, in one pass. They cannot interact when
//   (a) no two escape texts overlap (escapes are at least six bytes apart),
//   (b) no backslash stands right before an escape (so removing or shortening the
//       escape never hands that backslash a new "u" and digits), and
//   (c) no escape decodes to a text holding a backslash (so no output starts an escape).
//   Then each replacement only ever meets escape texts found in the input, so each
//   escape ends up as its own character: its earlier equals (ignoring case) decode alike.
//
// - Replaying path (escape_replay.cpp), for everything else. It runs every replacement in order,
// exactly,
//   on the text held as a linked list of bytes. Only a window of six bytes that starts
//   at a backslash can match, and a replacement changes only the windows that start at
//   most five bytes before it or inside its output; an index from window to positions,
//   updated with those few windows, gives each replacement its occurrences directly. So
//   a replacement costs in proportion to what it replaces, and a page of many different
//   escapes that interact is still decoded in linear time.
//
// The tests check both paths against a literal transcription of the definition.

namespace brelloq {
namespace {

// Where the next "\u" or "\U" starts in [from, end), or nullptr.
const char* NextEscape(const char* from, const char* end) {
    while (from < end) {
        const auto* backslash =
            static_cast<const char*>(std::memchr(from, '\\', static_cast<std::size_t>(end - from)));
        if (backslash == nullptr || end - backslash < 2) {
            return nullptr;
        }
        if ((backslash[1] | 0x20) == 'u') {
            return backslash;
        }
        from = backslash + 1;
    }
    return nullptr;
}

// The value of a hexadecimal digit, -1 for any other byte.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1);
    }
    return table;
}();

// The code unit of the four hexadecimal digits at `digits`, or a negative number when they
// are not all hexadecimal digits.
int HexUnit(const char* digits) {
    const auto digit = [digits](int i) {
        return static_cast<int>(kHexDigits[static_cast<unsigned char>(digits[i])]);
    };
    // A -1 anywhere makes the whole negative.
    return (digit(0) * 4096) | (digit(1) * 256) | (digit(2) * 16) | digit(3);
}

// The direct path, in one pass: each escape replaced by its character where it stands.
// False, with `result` in no particular state, as soon as the escapes may interact.
bool DecodeDirectly(std::string_view input, Text& result) {
    // Every escape is replaced by at most two bytes for its six: the result is never longer
    // than the input, so it is written into room for the input.
    result.resize(input.size());
    char* out = result.data();
    const char* const begin = input.data();
    const char* const end = begin + input.size();
    const char* done = begin;        // input up to here is written
    const char* previous = nullptr;  // the latest escape
    for (const char* at = NextEscape(begin, end); at != nullptr;) {
        if (previous != nullptr &&
            at - previous < static_cast<std::ptrdiff_t>(escapes::kEscapeLength)) {
            return false;  // (a)
        }
        if (at > begin && at[-1] == '\\') {
            return false;  // (b)
        }
        if (at != done) {
            std::memcpy(out, done, static_cast<std::size_t>(at - done));
            out += at - done;
        }
        // This escape and those that follow it directly: each six bytes after the one before,
        // which ends in a digit, so neither (a) nor (b) can hold inside such a run.
        while (true) {
            const int unit = end - at >= static_cast<std::ptrdiff_t>(escapes::kEscapeLength)
                                 ? HexUnit(at + 2)
                                 : -1;
            previous = at;
            if (unit < 0) {
                // Cut off or without four digits: it decodes to nothing, and the next escape
                // may begin inside it.
                done = std::min(end, at + escapes::kEscapeLength);
                at = NextEscape(at + 1, end);
                break;
            }
            // The escape's character as EscapeCharacter gives it, computed without a text:
            // the code page's code, with a lone space (the only character whose bytes end in
            // a space) trimmed to nothing.
            const std::uint16_t code = charset::CodeUnitToCp936Code(static_cast<char16_t>(unit));
            if (code >= 0x100) {
                out[0] = static_cast<char>(code >> 8);
                out[1] = static_cast<char>(code & 0xFF);
                if (out[0] == '\\' || out[1] == '\\') {
                    return false;  // (c)
                }
                out += 2;
            } else if (code != 0 && code != ' ') {
                if (code == '\\') {
                    return false;  // (c)
                }
                *out++ = static_cast<char>(code);
            }
            done = at + escapes::kEscapeLength;
            at = done;
            if (end - at < 2 || at[0] != '\\' || (at[1] | 0x20) != 'u') {
                at = NextEscape(at, end);
                break;
            }
        }
    }
    std::memcpy(out, done, static_cast<std::size_t>(end - done));
    out += end - done;
    result.resize(static_cast<std::size_t>(out - result.data()));
    return true;
}

}  // namespace

Text CodePointToText(std::uint32_t codeUnit) {
    Text converted = charset::CodeUnitToCp936(static_cast<char16_t>(codeUnit & 0xFFFF));
    while (!converted.empty() && converted.back() == ' ') {
        converted.pop_back();
    }
    return converted;
}

void DecodeUnicodeEscapes(std::string_view input, Text& out) {
    if (!DecodeDirectly(input, out)) {
        out = escapes::DecodeByReplaying(input);
    }
}

Text DecodeUnicodeEscapes(std::string_view input) {
    Text result;
    DecodeUnicodeEscapes(input, result);
    return result;
}

}  // namespace brelloq
