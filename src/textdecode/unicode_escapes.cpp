#include "textdecode/unicode_escapes.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/charset.h"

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
// - Replaying path, for everything else. It runs the replacements in order, but skips a
//   replacement whose escape text was already replaced everywhere, unless a replacement
//   since then created or changed a six-byte window that spells it. Only windows that
//   start at a backslash can match, and a replacement changes only the windows that
//   start at most five bytes before it or inside its output, so tracking them is cheap.
//
// The tests check both paths against a literal transcription of the definition.

namespace brelloq {
namespace {

constexpr std::size_t kEscapeLength = 6;  // backslash, u, four hexadecimal digits

// Offset of the next "\u" or "\U" at or after `from`, or npos.
std::size_t FindEscape(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('\\', from); at != std::string_view::npos;
         at = text.find('\\', at + 1)) {
        if (at + 1 < text.size() && (text[at + 1] == 'u' || text[at + 1] == 'U')) {
            return at;
        }
    }
    return std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = text::FoldCase(c);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// The character an escape text stands for. Its last four bytes, read as a hexadecimal
// number, give the code unit; when they are not four hexadecimal digits (a malformed or
// cut-off escape) the number reads as 0, whose character is the empty text.
Text EscapeCharacter(std::string_view escape) {
    if (escape.size() != kEscapeLength) {
        return {};
    }
    std::uint32_t unit = 0;
    for (char c : escape.substr(2)) {
        const int digit = HexValue(c);
        if (digit < 0) {
            return {};
        }
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return CodePointToText(unit);
}

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = text::FoldCase(c);
    }
    return folded;
}

bool EqualsFolded(std::string_view text, std::string_view folded) {
    if (text.size() != folded.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text::FoldCase(text[i]) != folded[i]) {
            return false;
        }
    }
    return true;
}

std::vector<std::size_t> FindEscapes(std::string_view input) {
    std::vector<std::size_t> found;
    for (std::size_t at = FindEscape(input, 0); at != std::string_view::npos;
         at = FindEscape(input, at + 1)) {
        found.push_back(at);
    }
    return found;
}

// The direct path, or an empty optional when the escapes may interact.
bool DecodeDirectly(std::string_view input, const std::vector<std::size_t>& escapes, Text& result) {
    std::vector<Text> characters;
    characters.reserve(escapes.size());
    for (std::size_t i = 0; i < escapes.size(); ++i) {
        const std::size_t at = escapes[i];
        if (i > 0 && at - escapes[i - 1] < kEscapeLength) {
            return false;  // (a)
        }
        if (at > 0 && input[at - 1] == '\\') {
            return false;  // (b)
        }
        characters.push_back(EscapeCharacter(input.substr(at, kEscapeLength)));
        if (characters.back().find('\\') != Text::npos) {
            return false;  // (c)
        }
    }
    result.clear();
    result.reserve(input.size());
    std::size_t done = 0;
    for (std::size_t i = 0; i < escapes.size(); ++i) {
        result.append(input.substr(done, escapes[i] - done)).append(characters[i]);
        done = std::min(input.size(), escapes[i] + kEscapeLength);
    }
    result.append(input.substr(done));
    return true;
}

// Replaces every occurrence of `folded` (ignoring case) in `work` by `character`, left to
// right without overlaps, and records in `touched` the folded windows that changed.
void ReplaceEverywhere(Text& work, std::string_view folded, std::string_view character,
                       std::unordered_set<std::string>& touched) {
    Text result;
    std::vector<std::size_t> outputs;  // where each replacement's output starts in `result`
    std::size_t done = 0;
    for (std::size_t at = work.find('\\'); at != Text::npos; at = work.find('\\', at)) {
        if (!EqualsFolded(std::string_view(work).substr(at, folded.size()), folded)) {
            ++at;
            continue;
        }
        if (outputs.empty()) {
            result.reserve(work.size());
        }
        result.append(work, done, at - done);
        outputs.push_back(result.size());
        result.append(character);
        done = at = at + folded.size();
    }
    if (outputs.empty()) {
        return;
    }
    result.append(work, done);
    work = std::move(result);

    const std::string_view view(work);
    for (std::size_t start : outputs) {
        const std::size_t from = start >= kEscapeLength - 1 ? start - (kEscapeLength - 1) : 0;
        for (std::size_t at = view.find('\\', from);
             at != std::string_view::npos && at < start + character.size();
             at = view.find('\\', at + 1)) {
            touched.insert(Folded(view.substr(at, kEscapeLength)));
        }
    }
}

Text DecodeByReplaying(std::string_view input, const std::vector<std::size_t>& escapes) {
    Text work(input);
    std::unordered_set<std::string> replaced;
    std::unordered_set<std::string> touched;
    for (std::size_t at : escapes) {
        const std::string_view escape = input.substr(at, kEscapeLength);
        const std::string folded = Folded(escape);
        // A cut-off escape at the end is shorter than a window and matches window
        // prefixes, which `touched` does not record: never skip it.
        const bool whole = escape.size() == kEscapeLength;
        if (whole && replaced.contains(folded) && !touched.contains(folded)) {
            continue;
        }
        replaced.insert(folded);
        touched.erase(folded);
        ReplaceEverywhere(work, folded, EscapeCharacter(escape), touched);
    }
    return work;
}

}  // namespace

Text CodePointToText(std::uint32_t codeUnit) {
    Text converted = charset::CodeUnitToCp936(static_cast<char16_t>(codeUnit & 0xFFFF));
    while (!converted.empty() && converted.back() == ' ') {
        converted.pop_back();
    }
    return converted;
}

Text DecodeUnicodeEscapes(std::string_view input) {
    const std::vector<std::size_t> escapes = FindEscapes(input);
    Text result;
    if (DecodeDirectly(input, escapes, result)) {
        return result;
    }
    return DecodeByReplaying(input, escapes);
}

}  // namespace brelloq
