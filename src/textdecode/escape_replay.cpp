#include "textdecode/escape_replay.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/charset.h"
#include "textdecode/unicode_escapes.h"

namespace brelloq::escapes {
namespace {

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

}  // namespace

Text DecodeByReplaying(std::string_view input) {
    const std::vector<std::size_t> escapes = FindEscapes(input);
    Replay replay(input);
    replay.Index(escapes);
    for (std::size_t at : escapes) {
        const std::string_view escape = input.substr(at, kEscapeLength);
        replay.ReplaceAll(escape, EscapeCharacter(escape));
    }
    return replay.Result();
}

}  // namespace brelloq::escapes
