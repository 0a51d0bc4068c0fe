/*
 * Wraps a report-style list view: Create makes the control and inserts the columns, keeping their
 * 96-DPI widths so SetDpi can rescale them, and the other methods add, fill, read and show rows by
 * index through the list-view macros.
 */
#include "app/win32/report_list.h"

#include <commctrl.h>

namespace brelloq::win32 {

bool ReportList::Create(HWND parent, int id, const Bounds& bounds, std::span<const Column> columns,
                        UINT dpi) {
    window_ =
        CreateChild(WC_LISTVIEWW, L"",
                    WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                    WS_EX_CLIENTEDGE, parent, id, bounds);
    if (window_ == nullptr) {
        return false;
    }
    ListView_SetExtendedListViewStyle(window_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // The title is copied because pszText needs a writable, null-terminated buffer, which a
        // wstring_view does not promise.
        std::wstring title(columns[index].title);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[index].format;
        column.cx = Scaled(columns[index].width, dpi);
        column.pszText = title.data();
        column.iSubItem = static_cast<int>(index);
        ListView_InsertColumn(window_, static_cast<int>(index), &column);
        // The unscaled width is kept, so SetDpi always scales from the original rather than from
        // an earlier scaled value.
        widths_.push_back(columns[index].width);
    }
    return true;
}

void ReportList::SetDpi(UINT dpi) {
    for (std::size_t index = 0; index < widths_.size(); ++index) {
        ListView_SetColumnWidth(window_, static_cast<int>(index), Scaled(widths_[index], dpi));
    }
}

int ReportList::RowCount() const {
    return ListView_GetItemCount(window_);
}

void ReportList::AppendRows(std::span<const Row> rows) {
    if (rows.empty()) {
        return;
    }
    // Redrawing is off while rows go in, so the list is drawn once; turning it back on does not
    // repaint by itself, hence the InvalidateRect.
    SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
    // Rows go after the last one: with 10 rows and 3 to add, they become items 10, 11 and 12.
    int next = RowCount();
    for (const Row& row : rows) {
        std::wstring first = row.empty() ? std::wstring() : row[0];
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = next;
        item.pszText = first.data();
        const int inserted = ListView_InsertItem(window_, &item);
        // A failed insert (-1) skips that row's other cells; a row shorter than the columns leaves
        // the rest empty.
        for (std::size_t column = 1; inserted >= 0 && column < row.size(); ++column) {
            SetCell(inserted, static_cast<int>(column), row[column]);
        }
        ++next;
    }
    SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window_, nullptr, TRUE);
}

void ReportList::DeleteAllRows() {
    ListView_DeleteAllItems(window_);
}

void ReportList::SetCell(int row, int column, std::wstring_view text) {
    std::wstring shown(text);
    ListView_SetItemText(window_, row, column, shown.data());
}

int ReportList::SelectedRow() const {
    // Searching from -1 returns the first selected item; the list allows one at most.
    return ListView_GetNextItem(window_, -1, LVNI_SELECTED);
}

RECT ReportList::ShowRow(int row) const {
    ListView_EnsureVisible(window_, row, FALSE);
    RECT rect{};
    ListView_GetItemRect(window_, row, &rect, LVIR_BOUNDS);
    // The RECT's two corners are mapped as two POINTs into screen coordinates.
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace brelloq::win32
