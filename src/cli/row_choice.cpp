/*
 * Reads --items into ranges and picks rows of the list by position and by a case-folded substring.
 * ParseItems splits the text on commas, then each item on its first dash, and checks each end
 * through Position. ChooseRows walks the rows once, in order, and tests each row against every
 * range and the match. So each index appears at most once, however the ranges overlap.
 */
#include "cli/row_choice.h"

#include <charconv>
#include <limits>

#include "cli/printable.h"
#include "text/charset.h"
#include "text/unicode_fold.h"

namespace brelloq::cli {
namespace {

// A position too large for uint64_t becomes the largest value. So "99999999999999999999" is
// accepted, lies past the end of any list, and chooses nothing.
constexpr std::uint64_t kPastAnyList = std::numeric_limits<std::uint64_t>::max();

// Only spaces are trimmed: a tab or another blank left around the digits makes Position refuse the
// item.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A position: digits only; too large to count is past any list. Nothing for anything else.
std::optional<std::uint64_t> Position(std::string_view text) {
    text = Trimmed(text);
    // Digits are checked before from_chars, so a sign, an inner space or any other character
    // refuses the whole item rather than leaving part of it unread.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return kPastAnyList;
    }
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value)
                                                                    : std::nullopt;
}

ParsedItems Refused(std::string error) {
    return {{}, "--items: " + std::move(error)};
}

}  // namespace

ParsedItems ParseItems(std::string_view text) {
    if (Trimmed(text).empty()) {
        return Refused("no positions given (for example 5, 2-7 or 1,3,8-10)");
    }
    ParsedItems parsed;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The trimmed, escaped item is used to quote it in errors. An empty one, as in "1,,3", a
        // trailing comma or an item of spaces only, is refused.
        const std::string shown = PrintableOnOneLine(Trimmed(item));
        if (shown.empty()) {
            return Refused("an empty item in \"" + PrintableOnOneLine(text) + "\"");
        }
        // The split is at the first dash: in "3-" the last end is empty and is refused, and in
        // "2-3-4" it is "3-4", which is not digits and is refused.
        const std::size_t dash = item.find('-');
        const std::optional<std::uint64_t> first = Position(item.substr(0, dash));
        const std::optional<std::uint64_t> last =
            dash == std::string_view::npos ? first : Position(item.substr(dash + 1));
        if (!first || !last) {
            return Refused("\"" + shown + "\" is not a position or a range such as 2-7");
        }
        if (*first == 0 || *last == 0) {
            return Refused("\"" + shown + "\": positions start at 1, as list prints them");
        }
        if (*last < *first) {
            return Refused("\"" + shown + "\" runs backwards");
        }
        parsed.ranges.push_back({*first, *last});
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return parsed;
}

std::vector<std::size_t> ChooseRows(const std::vector<Recording>& rows,
                                    const std::optional<std::vector<ItemRange>>& items,
                                    const std::optional<std::string>& match) {
    // The match text is folded once; each row's name is folded as it is tested.
    const std::string wanted = match ? text::CaselessKey(*match) : std::string();
    std::vector<std::size_t> chosen;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Positions count from 1: items 2-3 on a list of five rows choose indices 1 and 2.
        const std::uint64_t position = index + 1;
        if (items) {
            bool inItems = false;
            for (const ItemRange& range : *items) {
                inItems = inItems || (range.first <= position && position <= range.last);
            }
            if (!inItems) {
                continue;
            }
        }
        if (match && text::CaselessKey(Utf8(rows[index].name)).find(wanted) == std::string::npos) {
            continue;
        }
        chosen.push_back(index);
    }
    return chosen;
}

}  // namespace brelloq::cli
