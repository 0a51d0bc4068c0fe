// Character-set conversion on tables the build makes from the build machine's iconv
// (tools/charset/generate-gb18030-tables): the same bytes on every platform, no iconv and
// no code page of the system at run time. The invalid-input rules are those of a
// conversion through iconv that skips one byte at each place iconv refuses.

#include "text/charset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brelloq::charset {
namespace {

struct FourByteRun {
    std::uint32_t first;  // linear index (decoding) or code point (encoding)
    std::uint32_t to;     // the first one's code point (decoding) or linear index (encoding)
    std::uint32_t count;
};

struct SupplementaryTwoByte {
    char32_t codePoint;
    std::uint16_t code;
};

#include "text/gb18030_tables.inc"  // generated in the build folder

constexpr std::uint32_t kBmpFourByteCodes = 39420;          // 0x81308130 to 0x8431A439
constexpr std::uint32_t kSupplementaryFirstIndex = 189000;  // 0x90308130, U+10000
constexpr char32_t kNone = 0xFFFFFFFF;

// Where `key` falls among runs sorted by `first`: the mapped value, or kNone.
template <std::size_t N>
char32_t InRuns(const FourByteRun (&runs)[N], std::uint32_t key) {
    const auto after =
        std::upper_bound(std::begin(runs), std::end(runs), key,
                         [](std::uint32_t k, const FourByteRun& r) { return k < r.first; });
    if (after == std::begin(runs)) {
        return kNone;
    }
    const FourByteRun& run = *(after - 1);
    return key - run.first < run.count ? run.to + (key - run.first) : kNone;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The scalar value a valid UTF-8 sequence at the start of `in` encodes, and its length;
// length 0 when the bytes there are not one (cut off, overlong, a surrogate, past U+10FFFF).
struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Decoded DecodeUtf8(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (in.size() < 2 || !IsContinuation(p[1])) {
            return {};
        }
        return {static_cast<char32_t>((lead & 0x1F) << 6 | (p[1] & 0x3F)), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
        if (in.size() < 3 || p[1] < low || p[1] > high || !IsContinuation(p[2])) {
            return {};
        }
        return {static_cast<char32_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
        if (in.size() < 4 || p[1] < low || p[1] > high || !IsContinuation(p[2]) ||
            !IsContinuation(p[3])) {
            return {};
        }
        return {static_cast<char32_t>((lead & 0x07) << 18 | (p[1] & 0x3F) << 12 |
                                      (p[2] & 0x3F) << 6 | (p[3] & 0x3F)),
                4};
    }
    return {};
}

// The Append functions write at `out` and return the end of what they wrote; the callers
// make room for the longest form first.
char* AppendUtf8(char32_t codePoint, char* out) {
    char* bytes = out;
    std::size_t n = 0;
    if (codePoint < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | codePoint >> 6);
    } else {
        if (codePoint < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | codePoint >> 12);
        } else {
            bytes[n++] = static_cast<char>(0xF0 | codePoint >> 18);
            bytes[n++] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        }
        bytes[n++] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    }
    bytes[n++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return out + n;
}

char* AppendTwoBytes(std::uint16_t code, char* out) {
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    return out + 2;
}

char* AppendFourBytes(std::uint32_t index, char* out) {
    out[0] = static_cast<char>(0x81 + index / 12600);
    out[1] = static_cast<char>(0x30 + index / 1260 % 10);
    out[2] = static_cast<char>(0x81 + index / 10 % 126);
    out[3] = static_cast<char>(0x30 + index % 10);
    return out + 4;
}

// The length of the run of ASCII bytes at the start of `in`.
std::size_t AsciiRun(std::string_view in) {
    std::size_t n = 0;
    while (n + 8 <= in.size()) {
        std::uint64_t word;
        std::memcpy(&word, in.data() + n, 8);
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
        n += 8;
    }
    while (n < in.size() && static_cast<unsigned char>(in[n]) < 0x80) {
        ++n;
    }
    return n;
}

// The GB18030 form of a scalar value above U+007F; nullptr, writing nothing, when it has
// none.
char* AppendGb18030(char32_t codePoint, char* out) {
    if (codePoint <= 0xFFFF) {
        if (const std::uint16_t code = kBmpEncode[codePoint]; code != 0) {
            return AppendTwoBytes(code, out);
        }
        const char32_t index = InRuns(kFourByteEncode, codePoint);
        return index == kNone ? nullptr : AppendFourBytes(index, out);
    }
    const auto special = std::lower_bound(
        std::begin(kSupplementaryTwoByte), std::end(kSupplementaryTwoByte), codePoint,
        [](const SupplementaryTwoByte& s, char32_t c) { return s.codePoint < c; });
    if (special != std::end(kSupplementaryTwoByte) && special->codePoint == codePoint) {
        return AppendTwoBytes(special->code, out);
    }
    return AppendFourBytes(kSupplementaryFirstIndex + (codePoint - 0x10000), out);
}

// The code point of the non-ASCII GB18030 character at the start of `in`, and its length;
// length 0 when the bytes there are not a valid character.
Decoded DecodeGb18030(std::string_view in) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x81 || lead > 0xFE || in.size() < 2) {
        return {};
    }
    const unsigned char second = byte(1);
    if (second >= 0x30 && second <= 0x39) {
        if (in.size() < 4 || byte(2) < 0x81 || byte(2) > 0xFE || byte(3) < 0x30 || byte(3) > 0x39) {
            return {};
        }
        const std::uint32_t index =
            (((lead - 0x81u) * 10 + (second - 0x30u)) * 126 + (byte(2) - 0x81u)) * 10 +
            (byte(3) - 0x30u);
        char32_t codePoint = kNone;
        if (index < kBmpFourByteCodes) {
            codePoint = InRuns(kFourByteDecode, index);
        } else if (index >= kSupplementaryFirstIndex &&
                   index - kSupplementaryFirstIndex < 0x100000) {
            codePoint = 0x10000 + (index - kSupplementaryFirstIndex);
        }
        return codePoint == kNone ? Decoded{} : Decoded{codePoint, 4};
    }
    if (second < 0x40 || second == 0x7F || second == 0xFF) {
        return {};
    }
    const char32_t codePoint =
        kTwoByteDecode[(lead - 0x81) * 190 + second - 0x40 - (second > 0x7F)];
    return codePoint == 0 ? Decoded{} : Decoded{codePoint, 2};
}

}  // namespace

Text Utf8ToGb18030(std::string_view utf8) {
    // A character takes at most twice its UTF-8 bytes (U+0080 takes four for two).
    Text out(utf8.size() * 2, '\0');
    char* end = out.data();
    while (!utf8.empty()) {
        const std::size_t ascii = AsciiRun(utf8);
        end = std::copy_n(utf8.data(), ascii, end);
        utf8.remove_prefix(ascii);
        if (utf8.empty()) {
            break;
        }
        const Decoded character = DecodeUtf8(utf8);
        char* const next =
            character.length != 0 ? AppendGb18030(character.codePoint, end) : nullptr;
        if (next != nullptr) {
            end = next;
            utf8.remove_prefix(character.length);
        } else {
            *end++ = '?';
            utf8.remove_prefix(1);
        }
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::string Gb18030ToUtf8(std::string_view gb18030) {
    // At most three bytes a byte: U+FFFD for an invalid one.
    std::string out(gb18030.size() * 3, '\0');
    char* end = out.data();
    while (!gb18030.empty()) {
        const std::size_t ascii = AsciiRun(gb18030);
        end = std::copy_n(gb18030.data(), ascii, end);
        gb18030.remove_prefix(ascii);
        if (gb18030.empty()) {
            break;
        }
        const Decoded character = DecodeGb18030(gb18030);
        if (character.length != 0) {
            end = AppendUtf8(character.codePoint, end);
            gb18030.remove_prefix(character.length);
        } else {
            end = AppendUtf8(0xFFFD, end);
            gb18030.remove_prefix(1);
        }
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::uint16_t CodeUnitToCp936Code(char16_t unit) {
    return kCp936[unit];
}

Text CodeUnitToCp936(char16_t unit) {
    const std::uint16_t code = kCp936[unit];
    if (code == 0) {
        return {};
    }
    if (code < 0x100) {
        return Text(1, static_cast<char>(code));
    }
    Text out(2, '\0');
    AppendTwoBytes(code, out.data());
    return out;
}

}  // namespace brelloq::charset
