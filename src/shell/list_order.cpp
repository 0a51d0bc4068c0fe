/*
 * Moves the list's sort state on with each header click. Only the name and format columns sort,
 * each cycling through ascending, descending and then back to the service's order.
 */
#include "shell/list_order.h"

namespace brelloq {
namespace {

constexpr int kNameColumn = 0;
constexpr int kFormatColumn = 2;

}  // namespace

bool ListOrder::Click(int column) {
    const Column clicked = column == kNameColumn     ? Column::Name
                           : column == kFormatColumn ? Column::Format
                                                     : Column::None;
    if (clicked == Column::None) {
        return false;
    }
    // A different column starts ascending. Clicking the same column goes from ascending to
    // descending, then back to no sort. For example, clicking Name three times leaves the list
    // unsorted.
    if (clicked != column_) {
        column_ = clicked;
        descending_ = false;
    } else if (!descending_) {
        descending_ = true;
    } else {
        Reset();
    }
    return true;
}

void ListOrder::Reset() {
    column_ = Column::None;
    descending_ = false;
}

int ListOrder::MarkedColumn() const {
    switch (column_) {
        case Column::Name:
            return kNameColumn;
        case Column::Format:
            return kFormatColumn;
        case Column::None:
            break;
    }
    return -1;
}

}  // namespace brelloq
