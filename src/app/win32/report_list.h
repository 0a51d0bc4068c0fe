#pragma once

// A report-style list view (the song list): columns with titles, widths (at 96 DPI, scaled
// to the list's DPI) and alignments, rows of texts, one selected row at most, the whole row
// selected. Its parent hears of a change of selection (LVN_ITEMCHANGED), a primary-button
// double-click (NM_DBLCLK) and a right-click (NM_RCLICK) by WM_NOTIFY. Window's thread
// only; texts are UTF-16.

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "app/win32/child_window.h"

namespace brelloq::win32 {

class ReportList {
  public:
    struct Column {
        std::wstring_view title;
        int width;
        int format;  // LVCFMT_LEFT or LVCFMT_RIGHT
    };
    using Row = std::vector<std::wstring>;  // a text per column, from the first

    // False when the control cannot be made. `bounds` is already scaled to `dpi`.
    bool Create(HWND parent, int id, const Bounds& bounds, std::span<const Column> columns,
                UINT dpi);
    // The columns' widths for `dpi`.
    void SetDpi(UINT dpi);

    HWND Handle() const { return window_; }
    int RowCount() const;
    // Adds `rows` after the last one, drawn once when all of them are in.
    void AppendRows(std::span<const Row> rows);
    void DeleteAllRows();
    // A cell of a row the list has.
    void SetCell(int row, int column, std::wstring_view text);
    // The selected row, or -1.
    int SelectedRow() const;
    // Scrolls the list until `row` is in view; its rectangle (all columns) on the screen.
    RECT ShowRow(int row) const;

  private:
    HWND window_ = nullptr;
    std::vector<int> widths_;  // at 96 DPI
};

}  // namespace brelloq::win32
