/*
 * Wraps a report-style list view whose rows each carry a number in lParam, given in append order
 * from nextNumber_ and restarted at 0 when all rows are deleted. Callers name rows by that number,
 * while positions change with sorting; NumberAt and PositionOf convert between the two. Sorting
 * goes through order_: HeaderClicked asks it to change the order, and ShowOrder re-sorts by the
 * name and format cells and marks the header. Column widths are kept unscaled and scaled for the
 * dpi in Create and SetDpi.
 */
#include "win32/report_list.h"

#include <commctrl.h>

namespace brelloq::win32 {
namespace {

// The cells ShowOrder reads its keys from: the name text, and the format text compared with
// videoWord_.
constexpr int kNameColumn = 0;
constexpr int kFormatColumn = 2;

// What a sort compares by, indexed by row number.
struct SortKeys {
    // Both vectors are indexed by row number, so they only fit when every number lies in
    // 0..count-1, which ShowOrder checks before sorting.
    const ListOrder* order;
    std::vector<std::wstring> names;
    std::vector<bool> videos;
};

// LVM_SORTITEMS's comparison: the items' lParams are their numbers.
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM keysParam) {
    // Gives -1, 1 or 0 from two Before questions: a before b, else b before a, else neither, so
    // rows that tie both ways compare equal.
    const auto& keys = *reinterpret_cast<const SortKeys*>(keysParam);
    const auto a = static_cast<std::size_t>(first);
    const auto b = static_cast<std::size_t>(second);
    const auto compareNames = [&keys](int x, int y) {
        // The singers' names are Chinese whatever the user's language: pinyin order always.
        const int result = CompareStringEx(
            L"zh-CN", 0, keys.names[static_cast<std::size_t>(x)].c_str(), -1,
            keys.names[static_cast<std::size_t>(y)].c_str(), -1, nullptr, nullptr, 0);
        // A failed CompareStringEx returns 0, which counts the two names as equal.
        return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
    };
    const ListOrder::Row rowA{static_cast<int>(a), keys.videos[a]};
    const ListOrder::Row rowB{static_cast<int>(b), keys.videos[b]};
    if (keys.order->Before(rowA, rowB, compareNames)) {
        return -1;
    }
    return keys.order->Before(rowB, rowA, compareNames) ? 1 : 0;
}

}  // namespace

bool ReportList::Create(HWND parent, int id, const Bounds& bounds, std::span<const Column> columns,
                        UINT dpi, std::wstring_view videoWord) {
    window_ = CreateChild(WC_LISTVIEWW, L"",
                          WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SHOWSELALWAYS,
                          WS_EX_CLIENTEDGE, parent, id, bounds);
    if (window_ == nullptr) {
        return false;
    }
    // Each column's width is kept unscaled in widths_, in column order, for SetDpi; the title is
    // copied because LVCOLUMNW takes a writable pointer.
    videoWord_ = videoWord;
    ListView_SetExtendedListViewStyle(window_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (std::size_t index = 0; index < columns.size(); ++index) {
        std::wstring title(columns[index].title);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[index].format;
        column.cx = Scaled(columns[index].width, dpi);
        column.pszText = title.data();
        column.iSubItem = static_cast<int>(index);
        ListView_InsertColumn(window_, static_cast<int>(index), &column);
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
    // Redraw is off around the inserts and the list is invalidated once afterwards, so a batch
    // repaints once. Appended rows go at the end and are not re-sorted here.
    SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
    int next = RowCount();
    for (const Row& row : rows) {
        // The first cell is the item's own text and the rest are sub-items; a row with no cells is
        // inserted with empty text.
        std::wstring first = row.empty() ? std::wstring() : row[0];
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = next;
        item.pszText = first.data();
        // Numbers keep counting across calls: with rows 0, 1 and 2 already in, the next batch
        // starts at 3.
        item.lParam = nextNumber_++;
        const int inserted = ListView_InsertItem(window_, &item);
        for (std::size_t column = 1; inserted >= 0 && column < row.size(); ++column) {
            std::wstring text = row[column];
            ListView_SetItemText(window_, inserted, static_cast<int>(column), text.data());
        }
        ++next;
    }
    SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window_, nullptr, TRUE);
}

void ReportList::DeleteAllRows() {
    // ShowOrder with no rows only clears the header's sort arrows, after order_ is reset.
    ListView_DeleteAllItems(window_);
    nextNumber_ = 0;
    order_.Reset();
    ShowOrder();
}

int ReportList::NumberAt(int position) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = position;
    // -1 for a negative position or one the control holds no item at.
    return position >= 0 && ListView_GetItem(window_, &item) ? static_cast<int>(item.lParam) : -1;
}

// While the list shows the order rows were appended in, a row's place is its number.
int ReportList::PositionOf(int number) const {
    // Unsorted rows sit at their number, e.g. number 5 at position 5; otherwise a search by
    // lParam, which gives -1 when no row carries the number.
    if (NumberAt(number) == number) {
        return number;
    }
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = number;
    return ListView_FindItem(window_, -1, &find);
}

void ReportList::SetCell(int number, int column, std::wstring_view text) {
    const int position = PositionOf(number);
    // A number that no row carries changes nothing.
    if (position >= 0) {
        std::wstring shown(text);
        ListView_SetItemText(window_, position, column, shown.data());
    }
}

std::wstring ReportList::Text(int position, int column) const {
    // The buffer holds 1024 characters, so at most 1023 come back; the text is cut to the length
    // the message reports.
    std::wstring text(1024, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = SendMessageW(window_, LVM_GETITEMTEXTW, static_cast<WPARAM>(position),
                                     reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int ReportList::CurrentPosition() const {
    // Prefers the focused row when it is also selected; otherwise the first selected row, or -1
    // when none is.
    const int focused = ListView_GetNextItem(window_, -1, LVNI_FOCUSED);
    if (focused >= 0 && ListView_GetItemState(window_, focused, LVIS_SELECTED) != 0) {
        return focused;
    }
    return ListView_GetNextItem(window_, -1, LVNI_SELECTED);
}

int ReportList::CurrentRow() const {
    // -1 when no row is selected, since NumberAt(-1) is -1.
    return NumberAt(CurrentPosition());
}

std::vector<int> ReportList::SelectedRows() const {
    // Numbers in position order, top to bottom as shown.
    std::vector<int> numbers;
    for (int position = ListView_GetNextItem(window_, -1, LVNI_SELECTED); position >= 0;
         position = ListView_GetNextItem(window_, position, LVNI_SELECTED)) {
        numbers.push_back(NumberAt(position));
    }
    return numbers;
}

void ReportList::RightClicked(int position) {
    // A right click outside the selection replaces it with that row alone; inside it, the
    // selection stays, so a command can act on every selected row. Either way the row takes the
    // focus and becomes the selection mark, the anchor of a later Shift range.
    if (ListView_GetItemState(window_, position, LVIS_SELECTED) == 0) {
        ListView_SetItemState(window_, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(window_, position, LVIS_SELECTED, LVIS_SELECTED);
    }
    ListView_SetItemState(window_, position, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_SetSelectionMark(window_, position);
}

void ReportList::SelectAll() {
    // Position -1 applies the state to every item.
    ListView_SetItemState(window_, -1, LVIS_SELECTED, LVIS_SELECTED);
}

RECT ReportList::ShowRow(int position) const {
    // The row is scrolled into view first, so its rectangle is on screen; its two corners are then
    // mapped from the list's client coordinates to screen coordinates.
    ListView_EnsureVisible(window_, position, FALSE);
    RECT rect{};
    ListView_GetItemRect(window_, position, &rect, LVIR_BOUNDS);
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ReportList::HeaderClicked(int column) {
    // Ignored while not sortable; re-sorts only when order_.Click reports a change.
    if (sortable_ && order_.Click(column)) {
        ShowOrder();
    }
}

// The header's buttons do nothing while the list is not sortable (LVS_NOSORTHEADER, which
// the control passes on to its header as the lack of HDS_BUTTONS).
void ReportList::SetSortable(bool sortable) {
    sortable_ = sortable;
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE,
                      sortable ? style & ~LONG_PTR{LVS_NOSORTHEADER} : style | LVS_NOSORTHEADER);
    // The header's own style is set as well, so its buttons match the list's style.
    HWND header = ListView_GetHeader(window_);
    const LONG_PTR headerStyle = GetWindowLongPtrW(header, GWL_STYLE);
    SetWindowLongPtrW(header, GWL_STYLE,
                      sortable ? headerStyle | HDS_BUTTONS : headerStyle & ~LONG_PTR{HDS_BUTTONS});
}

void ReportList::ShowOrder() {
    const int count = RowCount();
    // With fewer than two rows nothing is sorted. Keys are stored by number, not position, because
    // CompareRows receives the items' lParams; one number outside 0..count-1 stops the sort.
    if (count > 1) {
        SortKeys keys{&order_, std::vector<std::wstring>(static_cast<std::size_t>(count)),
                      std::vector<bool>(static_cast<std::size_t>(count))};
        bool numbered = true;
        for (int position = 0; position < count; ++position) {
            const int number = NumberAt(position);
            if (number < 0 || number >= count) {
                numbered = false;  // not a row this list numbered: no sort
                break;
            }
            const auto at = static_cast<std::size_t>(number);
            keys.names[at] = Text(position, kNameColumn);
            // A row counts as a video only when its format cell equals videoWord_ exactly.
            keys.videos[at] = Text(position, kFormatColumn) == videoWord_;
        }
        if (numbered) {
            ListView_SortItems(window_, &CompareRows, reinterpret_cast<LPARAM>(&keys));
        }
    }
    // The header is updated whether or not a sort ran: every column's arrow flags are cleared, and
    // only the column order_ marks gets one, down when descending, up otherwise; a marked column
    // that matches none leaves every column unmarked.
    HWND header = ListView_GetHeader(window_);
    const int marked = order_.MarkedColumn();
    for (int column = 0; column < Header_GetItemCount(header); ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, column, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == marked) {
            item.fmt |= order_.Descending() ? HDF_SORTDOWN : HDF_SORTUP;
        }
        Header_SetItem(header, column, &item);
    }
}

}  // namespace brelloq::win32
