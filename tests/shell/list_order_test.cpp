// The order the song list shows its rows in: the header's clicks and the comparison both
// windows sort with.

#include "shell/list_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelloq {
namespace {

using Column = ListOrder::Column;

// Each step clicks a header column, then checks whether Click reported a change and what the order
// became. In the trace, column 0 goes to Name ascending, then Name descending, then back to None.
// Switching to another sortable column starts it ascending. Clicks on columns 1, 7 and -1 return
// false and leave the order as it was.
TEST(ListOrder, ClicksGoSortedReversedThenTheServicesOrder) {
    struct Step {
        int clicked;
        bool changed;
        Column column;
        bool descending;
        int marked;
    };
    const Step steps[] = {
        {0, true, Column::Name, false, 0},    {0, true, Column::Name, true, 0},
        {0, true, Column::None, false, -1},   {2, true, Column::Format, false, 2},
        {0, true, Column::Name, false, 0},    {2, true, Column::Format, false, 2},
        {2, true, Column::Format, true, 2},   {1, false, Column::Format, true, 2},
        {7, false, Column::Format, true, 2},  {2, true, Column::None, false, -1},
        {-1, false, Column::None, false, -1},
    };
    ListOrder order;
    EXPECT_EQ(order.MarkedColumn(), -1);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(order.Click(step.clicked), step.changed) << "step " << i;
        EXPECT_EQ(order.SortedBy(), step.column) << "step " << i;
        EXPECT_EQ(order.Descending(), step.descending) << "step " << i;
        EXPECT_EQ(order.MarkedColumn(), step.marked) << "step " << i;
    }
    // Reset goes back to the service's order even from a sorted state.
    order.Click(0);
    order.Reset();
    EXPECT_EQ(order.SortedBy(), Column::None);
}

// Rows 0-5: names and formats; equal names and equal formats keep the service's order, and
// the reversed order is the exact reverse.
TEST(ListOrder, SortsByNameOrFormatWithTheServicesOrderBetweenEquals) {
    const std::vector<std::string> names = {"b", "a", "c", "a", "b", "d"};
    const std::vector<bool> videos = {true, false, true, false, false, true};
    // Builds rows 0-5, sorts them with Before and returns the row numbers in their new order. The
    // name comparison returns a negative, zero or positive int, like std::string::compare.
    // std::sort is not stable, so these fixed expectations hold only if Before itself orders equal
    // names by row number.
    const auto sorted = [&](const ListOrder& order) {
        std::vector<ListOrder::Row> rows;
        for (int i = 0; i < 6; ++i) {
            rows.push_back({i, videos[static_cast<std::size_t>(i)]});
        }
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return order.Before(a, b, [&](int x, int y) {
                return names[static_cast<std::size_t>(x)].compare(
                    names[static_cast<std::size_t>(y)]);
            });
        });
        std::vector<int> numbers;
        for (const auto& row : rows) {
            numbers.push_back(row.number);
        }
        return numbers;
    };
    ListOrder order;
    EXPECT_EQ(sorted(order), (std::vector<int>{0, 1, 2, 3, 4, 5})) << "the service's order";
    order.Click(0);
    // The names sort a, a, b, b, c, d at rows 1, 3, 0, 4, 2, 5, and the two a's keep 1 before 3.
    EXPECT_EQ(sorted(order), (std::vector<int>{1, 3, 0, 4, 2, 5})) << "by name";
    order.Click(0);
    // Reversing also flips the ties, so 4 comes before 0 and 3 before 1.
    EXPECT_EQ(sorted(order), (std::vector<int>{5, 2, 4, 0, 3, 1})) << "by name, reversed";
    order.Click(2);
    // Column 2 sorts on the video flag: audio rows 1, 3, 4 first, then video rows 0, 2, 5.
    EXPECT_EQ(sorted(order), (std::vector<int>{1, 3, 4, 0, 2, 5})) << "audio first";
    order.Click(2);
    EXPECT_EQ(sorted(order), (std::vector<int>{5, 2, 0, 4, 3, 1})) << "video first, reversed";
}

}  // namespace
}  // namespace brelloq
