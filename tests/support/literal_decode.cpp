// The decoding rules transcribed step by step, with the standard library alone: no text
// operation of the program is used, so a fault in one cannot hide in both. Slow by design.

#include "support/literal_decode.h"

#include "support/reference_codec.h"

namespace brelloq::reference {
namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// ASCII letters compared without case.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

// The 1-based position of the first "\u" or "\U" that begins at or after `start` (a start
// below 1 counts as 1), or -1.
std::int64_t FindEscape(const Text& text, std::int64_t start) {
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(start, 1) - 1);
         i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && Upper(text[i + 1]) == 'U') {
            return static_cast<std::int64_t>(i) + 1;
        }
    }
    return -1;
}

// The value of hexadecimal digits, as ConvertRadix from 16 to 10 and then the integer the
// decimal text begins with would give it: 0 when any byte is not a hexadecimal digit.
std::uint32_t HexValue(const Text& digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        const char u = Upper(c);
        int digit = -1;
        if (u >= '0' && u <= '9') {
            digit = u - '0';
        } else if (u >= 'A' && u <= 'F') {
            digit = u - 'A' + 10;
        }
        if (digit < 0) {
            return 0;  // the error message begins with no number
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Every occurrence of `old` in `text`, from the first byte, without overlaps and without
// a limit, ignoring ASCII letter case, replaced by `replacement`; what is put in is not
// looked at again.
Text ReplaceAllIgnoringCase(const Text& text, const Text& old, const Text& replacement) {
    if (old.empty()) {
        return text;
    }
    Text out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + old.size() <= text.size() &&
            SameIgnoringCase(std::string_view(text).substr(i, old.size()), old)) {
            out += replacement;
            i += old.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

Text CodePointToTextLiterally(std::uint32_t codeUnit) {
    // A buffer of two spaces receives the converted bytes.
    Text buffer = "  ";
    // The low two bytes of the integer are the code unit; the platform's codec converts it.
    const std::string converted = Cp936(static_cast<char16_t>(codeUnit & 0xFFFF));
    if (converted.empty() || converted.size() > 2) {
        buffer[0] = '\0';  // the default character, an empty text: a NUL byte
    } else {
        buffer.replace(0, converted.size(), converted);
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
        const std::int64_t p = FindEscape(input, searchPosition);
        if (p == -1) {
            break;
        }
        const Text escape = input.substr(static_cast<std::size_t>(p - 1), 6);
        const Text digits = escape.size() > 4 ? escape.substr(escape.size() - 4) : escape;
        const Text character = CodePointToTextLiterally(HexValue(digits));
        work = ReplaceAllIgnoringCase(work, escape, character);
        searchPosition = p + 1;
    }
    return work;
}

}  // namespace brelloq::reference
