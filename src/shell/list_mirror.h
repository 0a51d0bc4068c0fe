#pragma once

// What workers read of the window, kept by the window's thread: the address box's text, the
// list's cells by row number, the current row and the selection. Workers read it under its
// lock and never wait for the window's thread, not even while the window closes. Any
// thread; the window's thread is the one that writes it.

#include <array>
#include <mutex>
#include <vector>

#include "text/text.h"

namespace brelloq {

class ListMirror {
  public:
    static constexpr int kColumns = 3;

    static bool ValidColumn(int column) { return column >= 0 && column < kColumns; }

    Text Address() const;
    void SetAddress(Text address);

    // The list emptied; a row appended (its cells empty).
    void Clear();
    void AppendRow();
    // A cell of a row the mirror does not have is left alone.
    void SetCell(int row, int column, const Text& text);
    // The empty text for a cell the mirror does not have.
    Text Cell(int row, int column) const;

    // The row the user acts on (-1 without one) and every selected row in the order shown.
    void SetSelection(int current, std::vector<int> selected);
    int Current() const;
    std::vector<int> Selected() const;

  private:
    mutable std::mutex mutex_;
    Text address_;
    std::vector<std::array<Text, kColumns>> cells_;
    int current_ = -1;
    std::vector<int> selected_;
};

}  // namespace brelloq
