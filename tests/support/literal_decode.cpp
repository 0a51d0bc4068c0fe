#include "support/literal_decode.h"

#include <iconv.h>

#include "textdecode/convert_radix.h"

namespace brelloq::reference {

Text CodePointToTextLiterally(std::uint32_t codeUnit) {
    // A buffer of two spaces receives the converted bytes.
    Text buffer = "  ";
    // The integer as four bytes, least significant first; the first two are the unit.
    const char unit[2] = {static_cast<char>(codeUnit & 0xFF),
                          static_cast<char>((codeUnit >> 8) & 0xFF)};
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    char* in = const_cast<char*>(unit);
    std::size_t inLeft = 2;
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const bool converted = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    const std::size_t written = sizeof out - outLeft;
    if (!converted || written == 0 || written > 2) {
        buffer[0] = '\0';  // the default character, an empty text: a NUL byte
    } else {
        buffer.replace(0, written, out, written);
    }
    // The text ends at a NUL byte.
    buffer.resize(buffer.find('\0') == Text::npos ? buffer.size() : buffer.find('\0'));
    while (!buffer.empty() && buffer.back() == ' ') {
        buffer.pop_back();
    }
    return buffer;
}

Text DecodeUnicodeEscapesLiterally(const Text& input) {
    Text work = input;
    std::int64_t searchPosition = 0;
    while (true) {
        const std::int64_t p = text::Find(input, "\\u", searchPosition, /*ignoreCase=*/true);
        if (p == -1) {
            break;
        }
        const Text escape = text::Middle(input, p, 6);
        Text digits = text::Right(escape, 4);
        const Text decimal = ConvertRadix(digits, 16, 10);
        const Text character =
            CodePointToTextLiterally(static_cast<std::uint32_t>(text::IntegerValue(decimal)));
        work = text::ReplaceAll(work, escape, character, /*caseSensitive=*/false);
        searchPosition = p + 1;
    }
    return work;
}

}  // namespace brelloq::reference
