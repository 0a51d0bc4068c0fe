#pragma once

// A report-style list view (the song list): columns with titles, widths (at 96 DPI, scaled
// to the list's DPI) and alignments, rows of texts, the whole row selected. Each row carries
// its number, the order it was appended in (its item's lParam), so that a sort never moves
// an action to another row. Several rows can be selected: Ctrl+click, Shift+click,
// Shift+Up/Down as the control has them, Ctrl+A through SelectAll; typing a name's first
// letters moves to the next row that begins so, as the control does. While sortable, a click
// on the name or format column's header moves the order on (ListOrder): names by
// CompareStringEx in the user's locale, formats audio first; the header shows the sort mark
// (HDF_SORTUP, HDF_SORTDOWN). Its parent hears of a change of selection (LVN_ITEMCHANGED),
// a key (LVN_KEYDOWN), a header click (LVN_COLUMNCLICK), a primary-button double-click
// (NM_DBLCLK) and a right-click (NM_RCLICK) by WM_NOTIFY. Window's thread only; texts are
// UTF-16.

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "shell/list_order.h"
#include "win32/child_window.h"

namespace brelloq::win32 {

class ReportList {
  public:
    struct Column {
        std::wstring_view title;
        int width;
        int format;  // LVCFMT_LEFT or LVCFMT_RIGHT
    };
    using Row = std::vector<std::wstring>;  // a text per column, from the first

    // False when the control cannot be made. `bounds` is already scaled to `dpi`. A row whose
    // format column holds `videoWord` is a video.
    bool Create(HWND parent, int id, const Bounds& bounds, std::span<const Column> columns,
                UINT dpi, std::wstring_view videoWord);
    // The columns' widths for `dpi`.
    void SetDpi(UINT dpi);

    HWND Handle() const { return window_; }
    int RowCount() const;
    // Adds `rows` after the last one, numbered on from the last, drawn once when all of them
    // are in.
    void AppendRows(std::span<const Row> rows);
    // Every row goes; the numbering and the order start again.
    void DeleteAllRows();
    // A cell of the row numbered `number`, if the list has it.
    void SetCell(int number, int column, std::wstring_view text);

    // Rows by number: the one the user acts on (the focused row when it is selected,
    // otherwise the first selected one as shown; -1 without a selection), and every selected
    // row in the order the list shows them.
    int CurrentRow() const;
    std::vector<int> SelectedRows() const;
    // The place the list shows the row the user acts on at; -1 without a selection.
    int CurrentPosition() const;
    // A right-click on the row shown at `position`: it gets the focus, and is the only row
    // selected unless it is selected already.
    void RightClicked(int position);
    void SelectAll();
    // Scrolls the list until the row at `position` is in view; its rectangle (all columns) on
    // the screen.
    RECT ShowRow(int position) const;

    // A click on column `column`'s header: sorts, while the list is sortable.
    void HeaderClicked(int column);
    void SetSortable(bool sortable);

  private:
    int NumberAt(int position) const;
    int PositionOf(int number) const;
    std::wstring Text(int position, int column) const;
    // Sorts the rows in the order and marks the header.
    void ShowOrder();

    HWND window_ = nullptr;
    std::vector<int> widths_;  // at 96 DPI
    std::wstring videoWord_;
    int nextNumber_ = 0;
    ListOrder order_;
    bool sortable_ = true;
};

}  // namespace brelloq::win32
