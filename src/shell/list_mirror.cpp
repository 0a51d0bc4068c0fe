/*
 * Holds a copy of the window's address, cells, current row and selection. Every accessor copies
 * values in or out under one mutex, so a reader never holds a reference into the mirror or waits
 * on the window's thread.
 */
#include "shell/list_mirror.h"

namespace brelloq {

Text ListMirror::Address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void ListMirror::SetAddress(Text address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
}

void ListMirror::Clear() {
    std::lock_guard lock(mutex_);
    cells_.clear();
    // Clearing also drops the current row and the selection, because the row numbers they named no
    // longer exist.
    current_ = -1;
    selected_.clear();
}

void ListMirror::AppendRow() {
    std::lock_guard lock(mutex_);
    cells_.emplace_back();
}

void ListMirror::SetCell(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    // An out-of-range row or column is ignored. A cell update for a row not yet appended, or
    // already cleared, does nothing. For example, row 3 with three rows is dropped.
    if (row < 0 || static_cast<std::size_t>(row) >= cells_.size() || !ValidColumn(column)) {
        return;
    }
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

Text ListMirror::Cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || static_cast<std::size_t>(row) >= cells_.size() || !ValidColumn(column)) {
        return {};
    }
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void ListMirror::SetSelection(int current, std::vector<int> selected) {
    std::lock_guard lock(mutex_);
    current_ = current;
    selected_ = std::move(selected);
}

int ListMirror::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::vector<int> ListMirror::Selected() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

}  // namespace brelloq
