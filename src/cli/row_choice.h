#pragma once

// Which rows of a singer's list brelloq-cli works on: --items, positions as `list` prints
// the rows (the first line is 1: "5", "2-7", "1,3,8-10"), and --match, the rows whose name
// holds a text, letter case and Unicode normalisation ignored as file names compare them
// (text::CaselessKey). Together they choose the rows both choose. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "songlist/recording.h"

namespace brelloq::cli {

// Positions first to last, both included, counted from 1. A position too large to count is
// the largest count: past the end of any list.
struct ItemRange {
    std::uint64_t first;
    std::uint64_t last;
};

// An --items text as ranges, in the order written; or, when it is none, why (English, one
// line, control characters of the text shown as \xNN, for a usage error), with no ranges. Items are
// separated by commas; spaces around an item or its dash are allowed.
struct ParsedItems {
    std::vector<ItemRange> ranges;
    std::string error;  // empty when the text is good
};
ParsedItems ParseItems(std::string_view text);

// The rows chosen among `rows`: at a position of `items` (when given), with a name that
// holds `match` (UTF-8, when given). Indices into `rows`, each once, in the list's order;
// positions past the end choose nothing.
std::vector<std::size_t> ChooseRows(const std::vector<Recording>& rows,
                                    const std::optional<std::vector<ItemRange>>& items,
                                    const std::optional<std::string>& match);

}  // namespace brelloq::cli
