/*
 * Extracts the singer's name from a homepage's title. The title tags are found in the raw GB18030
 * bytes, and only the title between them is converted to UTF-8. The part before "的个人主页" is then
 * read byte by byte: Reference decodes character references, and every control or space run
 * becomes one space. The result is trimmed, then cut to kMaxNameBytes at a UTF-8 character
 * boundary.
 */
#include "service/singer_name.h"

#include <cstdint>

#include "text/charset.h"
#include "text/unicode_fold.h"

namespace brelloq::service {
namespace {

// The limit counts bytes of the UTF-8 result, not characters.
constexpr std::size_t kMaxNameBytes = 200;

// A referenced character as UTF-8; nothing for U+0000 and what no text may hold.
std::string Utf8OfCode(std::uint32_t code) {
    std::string out;
    // Code 0 yields the empty string, so a "&#0;" reference adds nothing to the name.
    if (code != 0) {
        text::AppendUtf8(code, out);
    }
    return out;
}

// The character reference at the start of `text` ("&amp;", "&#26228;", "&#x6674;"): its
// text and its length; a '&' that begins none stands for itself.
std::pair<std::string, std::size_t> Reference(std::string_view text) {
    const std::size_t end = text.find(';');
    // A reference must close with ';' within ten bytes of its '&'; otherwise the '&' is kept as a
    // literal character.
    if (end == std::string_view::npos || end > 10) {
        return {"&", 1};
    }
    const std::string_view name = text.substr(1, end - 1);
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& [known, value] : kNamed) {
        if (name == known) {
            return {std::string(value), end + 1};
        }
    }
    // A numeric reference needs '#' plus at least one more character; "#x" marks hexadecimal.
    if (name.size() < 2 || name[0] != '#') {
        return {"&", 1};
    }
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    for (char d : digits) {
        const int digit = d >= '0' && d <= '9'          ? d - '0'
                          : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                        : -1;
        // The bound is tested before each multiplication, which keeps `value` from wrapping. For
        // example, "&#x6674;" gives 0x6674.
        if (digit < 0 || value > 0x10FFFF) {
            return {"&", 1};
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // An empty digit run, as in "&#;" or "&#x;", stands for a literal '&'.
    return digits.empty() ? std::pair<std::string, std::size_t>{"&", 1}
                          : std::pair<std::string, std::size_t>{Utf8OfCode(value), end + 1};
}

}  // namespace

std::string SingerOfHomepage(const Text& page) {
    // '<' is never part of a GB18030 character, so the tags are found in the bytes as they
    // are; the title between them is searched once it is UTF-8.
    const std::int64_t open = text::Find(page, "<title>", 1, true);
    // The closing tag is searched only from the opening tag on, and only when one was found.
    const std::int64_t close = open > 0 ? text::Find(page, "</title>", open, true) : -1;
    if (close < 0) {
        return {};
    }
    // Seven is the length of "<title>", so the title starts just past it.
    const std::size_t from = static_cast<std::size_t>(open - 1) + 7;
    const std::string title = charset::Gb18030ToUtf8(
        std::string_view(page).substr(from, static_cast<std::size_t>(close - 1) - from));
    const std::size_t mark = title.find("的个人主页");
    if (mark == std::string::npos) {
        return {};
    }
    std::string name;
    const std::string_view raw = std::string_view(title).substr(0, mark);
    for (std::size_t at = 0; at < raw.size();) {
        std::string piece;
        if (raw[at] == '&') {
            auto [text, length] = Reference(raw.substr(at));
            piece = std::move(text);
            at += length;
        } else {
            piece = std::string(1, raw[at]);
            ++at;
        }
        for (char c : piece) {
            const auto byte = static_cast<unsigned char>(c);
            // Control bytes, DEL and space each add at most one space, and none at the start. For
            // example, "\tA  B" becomes "A B".
            const bool space = byte < 0x20 || byte == 0x7F || c == ' ';
            if (!space) {
                name += c;
            } else if (!name.empty() && name.back() != ' ') {
                name += ' ';
            }
        }
    }
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    if (name.size() > kMaxNameBytes) {
        std::size_t end = kMaxNameBytes;
        // The cut steps back over UTF-8 continuation bytes (10xxxxxx) so that it falls at the
        // start of a character. Indexing at kMaxNameBytes stays inside the string, because size is
        // larger.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
            --end;
        }
        name.resize(end);
        // The cut can leave a trailing space, so the trimming is done again.
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
    }
    return name;
}

}  // namespace brelloq::service
