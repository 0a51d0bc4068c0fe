/*
 * Escapes control characters in UTF-8 text as \xNN, one byte at a time: C0 codes (tab only when
 * asked), DEL, and the two-byte C1 sequences C2 80 to C2 9F. Every other byte, including the bytes
 * of other multi-byte characters, passes through unchanged. Both public functions share Escaped
 * and differ only in whether tabs are escaped.
 */
#include "cli/printable.h"

#include <cstdio>

namespace brelloq::cli {
namespace {

std::string Escaped(std::string_view utf8, bool tabs) {
    std::string out;
    out.reserve(utf8.size());
    const auto escape = [&](unsigned code) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", code);
        out += text;
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte < 0x20 && (byte != '\t' || tabs)) || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(utf8[++i]));  // U+0080 to U+009F
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace

std::string Printable(std::string_view utf8) {
    return Escaped(utf8, false);
}

std::string PrintableOnOneLine(std::string_view utf8) {
    return Escaped(utf8, true);
}

}  // namespace brelloq::cli
