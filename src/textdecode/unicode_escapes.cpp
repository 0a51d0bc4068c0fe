#include "textdecode/unicode_escapes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// - Replaying path, for everything else. It runs every replacement in order, exactly,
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

std::vector<std::size_t> FindEscapes(std::string_view input) {
    std::vector<std::size_t> found;
    for (std::size_t at = FindEscape(input, 0); at != std::string_view::npos;
         at = FindEscape(input, at + 1)) {
        found.push_back(at);
    }
    return found;
}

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
        if (previous != nullptr && at - previous < static_cast<std::ptrdiff_t>(kEscapeLength)) {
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
            const int unit =
                end - at >= static_cast<std::ptrdiff_t>(kEscapeLength) ? HexUnit(at + 2) : -1;
            previous = at;
            if (unit < 0) {
                // Cut off or without four digits: it decodes to nothing, and the next escape
                // may begin inside it.
                done = std::min(end, at + kEscapeLength);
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
            done = at + kEscapeLength;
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

// The replaying path: the replacements run in order, exactly, on the text held as a
// linked list of bytes, with an index of the six-byte windows that start at a backslash.
// A replacement then costs in proportion to the occurrences it replaces, not to the text.
class Replay {
  public:
    explicit Replay(std::string_view input) {
        const std::size_t size = input.size();
        bytes_.resize(size + 1);
        next_.resize(size + 1);
        prev_.resize(size + 1);
        // Node 0 is a head that holds no byte; node i + 1 holds input byte i.
        for (std::size_t i = 0; i <= size; ++i) {
            bytes_[i] = i == 0 ? '\0' : input[i - 1];
            next_[i] = i == size ? kNone : static_cast<Node>(i + 1);
            prev_[i] = i == 0 ? kNone : static_cast<Node>(i - 1);
        }
        seen_.assign(size + 1, 0);
    }

    void Index(const std::vector<std::size_t>& escapes) {
        for (std::size_t at : escapes) {
            const Node node = static_cast<Node>(at + 1);
            windows_[WindowKey(node, kEscapeLength)].push_back(node);
        }
    }

    // Replaces every occurrence of `escape` (ignoring case), left to right without
    // overlaps, by `character`.
    void ReplaceAll(std::string_view escape, std::string_view character) {
        const Key key = KeyOf(escape);
        std::vector<Node> candidates;
        if (escape.size() == kEscapeLength) {
            auto found = windows_.find(key);
            if (found == windows_.end() || found->second.empty()) {
                return;
            }
            candidates.swap(found->second);
        } else {
            // A cut-off escape (the end of the input) matches the start of any window.
            for (Node node = next_[0]; node != kNone; node = next_[node]) {
                if (bytes_[node] == '\\') {
                    candidates.push_back(node);
                }
            }
        }
        ++operation_;
        std::vector<Node> matches;
        for (Node node : candidates) {
            if (alive(node) && seen_[node] != operation_ && WindowKey(node, escape.size()) == key) {
                seen_[node] = operation_;
                matches.push_back(node);
            }
        }
        for (Node node : LeftmostWithoutOverlaps(std::move(matches), escape)) {
            Replace(node, escape.size(), character);
        }
    }

    Text Result() const {
        Text result;
        for (Node node = next_[0]; node != kNone; node = next_[node]) {
            result += bytes_[node];
        }
        return result;
    }

  private:
    using Node = std::int32_t;
    using Key = std::uint64_t;
    static constexpr Node kNone = -1;

    bool alive(Node node) const { return prev_[node] != kNone || node == 0; }

    static Key KeyOf(std::string_view text) {
        Key key = text.size();
        for (std::size_t i = 0; i < text.size(); ++i) {
            key |= static_cast<Key>(static_cast<unsigned char>(text::FoldCase(text[i])))
                   << (8 * (i + 1));
        }
        return key;
    }

    // The folded window of up to `length` bytes that starts at `node`.
    Key WindowKey(Node node, std::size_t length) const {
        char window[kEscapeLength];
        std::size_t size = 0;
        for (; size < length && node != kNone; node = next_[node]) {
            window[size++] = bytes_[node];
        }
        return KeyOf({window, size});
    }

    // Greedy left to right, as a scan of the text would choose. Occurrences can only
    // overlap when the escape text holds a second backslash.
    std::vector<Node> LeftmostWithoutOverlaps(std::vector<Node> matches, std::string_view escape) {
        if (escape.find('\\', 1) == std::string_view::npos) {
            return matches;
        }
        const std::uint64_t mark = ++operation_;
        for (Node node : matches) {
            seen_[node] = mark;
        }
        std::vector<Node> chosen;
        for (Node node : matches) {
            bool head = true;  // no match starts within the bytes before it that could reach it
            Node back = prev_[node];
            for (std::size_t i = 1; i < escape.size() && back > 0; ++i, back = prev_[back]) {
                head = head && seen_[back] != mark;
            }
            if (!head) {
                continue;
            }
            // Walk the chain of overlapping matches from its head, choosing greedily.
            std::size_t reach = 0;  // bytes still covered by the last chosen match
            std::size_t since = 0;  // bytes walked since the last match seen
            for (Node walk = node; walk != kNone && since < escape.size(); walk = next_[walk]) {
                if (seen_[walk] == mark) {
                    since = 0;
                    if (reach == 0) {
                        chosen.push_back(walk);
                        reach = escape.size();
                    }
                }
                ++since;
                if (reach > 0) {
                    --reach;
                }
            }
        }
        return chosen;
    }

    void Replace(Node first, std::size_t length, std::string_view character) {
        const Node before = prev_[first];
        Node after = first;
        for (std::size_t i = 0; i < length; ++i) {
            const Node gone = after;
            after = next_[after];
            prev_[gone] = kNone;
            next_[gone] = kNone;
        }
        Node last = before;
        for (char c : character) {
            const Node added = static_cast<Node>(bytes_.size());
            bytes_.push_back(c);
            prev_.push_back(last);
            next_.push_back(kNone);
            seen_.push_back(0);
            next_[last] = added;
            last = added;
        }
        next_[last] = after;
        if (after != kNone) {
            prev_[after] = last;
        }
        // The windows that changed: those starting up to five bytes before the change,
        // and those starting in its output.
        Node from = before;
        for (std::size_t i = 1; i < kEscapeLength && prev_[from] != kNone; ++i) {
            from = prev_[from];
        }
        for (Node node = from; node != kNone && node != after; node = next_[node]) {
            if (bytes_[node] != '\\' || node == 0) {
                continue;
            }
            const Key window = WindowKey(node, kEscapeLength);
            if (((window >> 16) & 0xFF) == 'u') {  // only "\u" windows can match an escape
                windows_[window].push_back(node);
            }
        }
    }

    std::vector<char> bytes_;
    std::vector<Node> next_;
    std::vector<Node> prev_;
    std::vector<std::uint64_t> seen_;  // per node: the last operation that looked at it
    std::uint64_t operation_ = 0;
    std::unordered_map<Key, std::vector<Node>> windows_;
};

Text DecodeByReplaying(std::string_view input, const std::vector<std::size_t>& escapes) {
    Replay replay(input);
    replay.Index(escapes);
    for (std::size_t at : escapes) {
        const std::string_view escape = input.substr(at, kEscapeLength);
        replay.ReplaceAll(escape, EscapeCharacter(escape));
    }
    return replay.Result();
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
        out = DecodeByReplaying(input, FindEscapes(input));
    }
}

Text DecodeUnicodeEscapes(std::string_view input) {
    Text result;
    DecodeUnicodeEscapes(input, result);
    return result;
}

}  // namespace brelloq
