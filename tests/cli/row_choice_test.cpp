// The rows brelloq-cli's --items and --match choose.

#include "cli/row_choice.h"

#include <limits>

#include <gtest/gtest.h>

#include "text/charset.h"

namespace brelloq::cli {
namespace {

// The largest uint64_t, which `Shown` writes as "max"; the case "2-99999999999999999999999"
// expects an upper bound too big for 64 bits to land on this value.
constexpr std::uint64_t kPastAnyList = std::numeric_limits<std::uint64_t>::max();

// Writes each range as "first-last", joined by commas, so a single item 3 shows as "3-3". An empty
// vector gives "", which is what every refused case expects.
std::string Shown(const std::vector<ItemRange>& ranges) {
    std::string shown;
    for (const ItemRange& range : ranges) {
        shown += (shown.empty() ? "" : ",") + std::to_string(range.first) + "-" +
                 (range.last == kPastAnyList ? "max" : std::to_string(range.last));
    }
    return shown;
}

TEST(RowChoice, ItemsAreParsed) {
    const struct {
        const char* text;
        const char* ranges;  // as Shown writes them; empty: refused
    } cases[] = {
        {"5", "5-5"},
        {"2-7", "2-7"},
        {"1,3,8-10", "1-1,3-3,8-10"},
        {" 4 , 2 - 3 ", "4-4,2-3"},
        {"3,3,1-3", "3-3,3-3,1-3"},
        {"007", "7-7"},
        {"2-99999999999999999999999", "2-max"},
        {"", ""},
        {"  ", ""},
        {"0", ""},
        {"0-3", ""},
        {"7-2", ""},
        {"1,,3", ""},
        {"1,3,", ""},
        {",1", ""},
        {"-3", ""},
        {"3-", ""},
        {"1-2-3", ""},
        {"+5", ""},
        {"五", ""},
        {"1;3", ""},
        {"2,\r7\x1b", ""},
    };
    for (const auto& c : cases) {
        const ParsedItems parsed = ParseItems(c.text);
        EXPECT_EQ(Shown(parsed.ranges), c.ranges) << '"' << c.text << '"';
        // A refused input must carry an error, and an accepted one must not.
        EXPECT_EQ(parsed.error.empty(), *c.ranges != '\0')
            << '"' << c.text << "\": " << parsed.error;
        if (!parsed.error.empty()) {
            EXPECT_TRUE(parsed.error.starts_with("--items: ")) << parsed.error;
            // Every error character must be at least 0x20, so control bytes from the input, such
            // as the "\r" and "\x1b" case, never reach the terminal raw.
            for (const char c : parsed.error) {
                EXPECT_GE(static_cast<unsigned char>(c), 0x20) << parsed.error;
            }
        }
    }
}

TEST(RowChoice, RowsAreChosenOnceInTheListsOrder) {
    std::vector<Recording> rows;
    for (const char* name : {"晴天", "Love Story", "CAFÉ", "cafe\xCC\x81 au lait", "稻香"}) {
        rows.push_back({Gb(name), "9", false});
    }
    using Indices = std::vector<std::size_t>;
    const auto items = [](const char* text) { return ParseItems(text).ranges; };
    EXPECT_EQ(ChooseRows(rows, std::nullopt, std::nullopt), (Indices{0, 1, 2, 3, 4}));
    // Items count from 1, so 5 picks index 4. Duplicates are dropped and the result follows the
    // list's order, not the text's.
    EXPECT_EQ(ChooseRows(rows, items("5,1,1-2,2"), std::nullopt), (Indices{0, 1, 4}));
    // A range wholly past the five rows is not an error; it just chooses nothing.
    EXPECT_EQ(ChooseRows(rows, items("6-1000"), std::nullopt), Indices{});
    // Letter case and Unicode normalisation ignored, as file names compare them: É composed
    // matches e and a combining acute accent.
    EXPECT_EQ(ChooseRows(rows, std::nullopt, std::string("café")), (Indices{2, 3}));
    EXPECT_EQ(ChooseRows(rows, std::nullopt, std::string("STORY")), Indices{1});
    // Both filters must hold: 天 matches only index 0, which "2-5" leaves out.
    EXPECT_EQ(ChooseRows(rows, items("2-5"), std::string("天")), Indices{});
    // Items 1-4 are indices 0-3. Of these, only the two café rows contain "a", since "Love Story"
    // has none.
    EXPECT_EQ(ChooseRows(rows, items("1-4"), std::string("a")), (Indices{2, 3}));
}

}  // namespace
}  // namespace brelloq::cli
