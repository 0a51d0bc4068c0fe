// brelloq-cli's --items and --match on any text: a parse either refuses with a reason of one
// printable line or gives ranges that start at 1 and never run backwards; the rows chosen are
// indices of the list, rising, each once. The input is the --items text, then a line break
// and the --match text.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/row_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string itemsText = input.substr(0, newline);
    const brelloq::cli::ParsedItems parsed = brelloq::cli::ParseItems(itemsText);
    if (parsed.error.empty() == parsed.ranges.empty())
        std::abort();
    for (const char c : parsed.error) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();  // the reason is one printable line, whatever the text held
    }
    for (const auto& range : parsed.ranges) {
        if (range.first == 0 || range.last < range.first)
            std::abort();
    }
    std::vector<brelloq::Recording> rows;
    for (const char* name : {"晴天", "Love Story", "CAFÉ", "", "夜曲 (Live)", "ＡＢＣ", "ß"}) {
        rows.push_back({name, "1", false});
    }
    std::optional<std::string> match;
    if (newline != std::string::npos) {
        match = input.substr(newline + 1);
    }
    std::optional<std::vector<brelloq::cli::ItemRange>> items;
    if (parsed.error.empty()) {
        items = parsed.ranges;
    }
    const std::vector<std::size_t> chosen = brelloq::cli::ChooseRows(rows, items, match);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i] >= rows.size() || (i > 0 && chosen[i] <= chosen[i - 1]))
            std::abort();
    }
    return 0;
}
