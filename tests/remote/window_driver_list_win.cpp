// The driver's song list: its rows and cells read, rows selected and clicked, its columns
// and header (sort marks, clicks), characters typed into it; and the texts of the
// program's other list views and of its pop-up menus. The list's structures are written
// and read in the program's memory.

#include <iterator>

#include "remote/window_driver_win.h"
#include "remote/window_messages_win.h"

namespace brelloq::remote {

// The list view lives in the program's process, so the LVITEMW and a text buffer share one block
// of the program's memory. The item sits at offset 0 and its pszText points just past it, so the
// list view writes the text where ReadText then reads it. The list view cuts text longer than
// kTextCapacity characters.
std::wstring RunningWindow::ItemText(HWND list, int row, int column) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVITEMW) + kTextCapacity * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof(LVITEMW)));
    item.cchTextMax = static_cast<int>(kTextCapacity);
    memory.Write(0, &item, sizeof item);
    Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory.At(0)));
    return memory.ReadText(sizeof(LVITEMW));
}

// Column 0 of every row of whichever list view is given, with one cross-process read per row. A
// count of 0, including a timed-out send, which Send returns as 0, gives an empty vector.
std::vector<std::wstring> RunningWindow::ListTexts(HWND list) const {
    std::vector<std::wstring> texts;
    const auto count = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        texts.push_back(ItemText(list, row, 0));
    }
    return texts;
}

// Only the bits in stateMask change, so other rows keep their selection; this row becomes both
// selected and focused, as a click would leave it.
void RunningWindow::Select(int row) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVITEMW));
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    memory.Write(0, &item, sizeof item);
    Send(Control(L"超级列表框1"), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
         reinterpret_cast<LPARAM>(memory.At(0)));
}

// LVM_GETITEMRECT takes the kind of rectangle from the left field on input, so LVIR_BOUNDS is
// written before sending. The rectangle comes back in the list's client coordinates, which posted
// mouse messages expect.
RECT RunningWindow::RowRect(int row) const {
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    memory.Write(0, &rect, sizeof rect);
    Send(Control(L"超级列表框1"), LVM_GETITEMRECT, static_cast<WPARAM>(row),
         reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &rect, sizeof rect);
    return rect;
}

// The mask asks for text, width and format; the text lands after the struct, and the struct is
// read back for cx and fmt.
RunningWindow::ColumnInfo RunningWindow::Column(int column) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVCOLUMNW) + kTextCapacity * sizeof(wchar_t));
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof(LVCOLUMNW)));
    info.cchTextMax = static_cast<int>(kTextCapacity);
    memory.Write(0, &info, sizeof info);
    Send(Control(L"超级列表框1"), LVM_GETCOLUMNW, static_cast<WPARAM>(column),
         reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &info, sizeof info);
    return {memory.ReadText(sizeof(LVCOLUMNW)), info.cx, info.fmt};
}

// LVM_GETNEXTITEM with -1 searches from the start, and each later call searches after the last
// hit. With rows 2 and 5 selected, the calls go -1→2, 2→5, 5→-1, and -1 ends the loop.
std::vector<int> RunningWindow::SelectedPositions() const {
    HWND list = Control(L"超级列表框1");
    std::vector<int> positions;
    for (auto position =
             static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         position >= 0; position = static_cast<int>(Send(
                            list, LVM_GETNEXTITEM, static_cast<WPARAM>(position), LVNI_SELECTED))) {
        positions.push_back(position);
    }
    return positions;
}

// -1 when no row has the focus.
int RunningWindow::FocusedPosition() const {
    return static_cast<int>(
        Send(Control(L"超级列表框1"), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

namespace {

// Integer halves, truncated: left 0 and right 5 give x 2.
POINT Middle(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

// The messages are posted, so this returns before the program handles them. `keys` (for instance
// MK_CONTROL) goes with both messages, while MK_LBUTTON goes only with the press, since the button
// is up at release.
void RunningWindow::ClickRow(int position, WPARAM keys) const {
    const POINT at = Middle(RowRect(position));
    PostMouse(L"超级列表框1", WM_LBUTTONDOWN, at, MK_LBUTTON | keys);
    PostMouse(L"超级列表框1", WM_LBUTTONUP, at, keys);
}

void RunningWindow::RightClickRow(int position) const {
    const POINT at = Middle(RowRect(position));
    PostMouse(L"超级列表框1", WM_RBUTTONDOWN, at, MK_RBUTTON);
    PostMouse(L"超级列表框1", WM_RBUTTONUP, at);
}

namespace {

// Gives null when the send fails or times out, since `header` starts at 0.
HWND HeaderOf(HWND list, UINT limitMs) {
    DWORD_PTR header = 0;
    SendMessageTimeoutW(list, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, limitMs, &header);
    return reinterpret_cast<HWND>(header);
}

}  // namespace

// The header has no name of its own, so it is not reached through Control or PostMouse. Its item
// rectangle comes back in the header's coordinates, and the clicks are posted straight to it.
void RunningWindow::ClickHeader(int column) const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
         reinterpret_cast<LPARAM>(memory.At(0)));
    RECT rect{};
    memory.Read(0, &rect, sizeof rect);
    const POINT at = Middle(rect);
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// Only the format is asked for. The result is 0 when the column shows no sort arrow, else the
// HDF_SORTUP or HDF_SORTDOWN bit.
int RunningWindow::SortMark(int column) const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    RemoteMemory memory(process_.hProcess, sizeof(HDITEMW));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    memory.Write(0, &item, sizeof item);
    Send(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &item, sizeof item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

// The style is read straight from the window, with no message to the program; HDS_BUTTONS makes
// the header's items take clicks.
bool RunningWindow::HeaderButtons() const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    return (GetWindowLongPtrW(header, GWL_STYLE) & HDS_BUTTONS) != 0;
}

// The lParam of 1 is a repeat count of one. The character arrives with no key-down or key-up
// around it.
void RunningWindow::PostCharacter(wchar_t character) const {
    PostMessageW(Control(L"超级列表框1"), WM_CHAR, character, 1);
}

// MN_GETHMENU asks a pop-up menu's window for its HMENU; menu handles can be read from this
// process. If the send fails, the menu stays null and the count is -1, giving no captions. Items
// with no text, such as separators, read as an em dash. Captions are cut at 255 characters.
std::vector<std::wstring> RunningWindow::MenuCaptions(HWND menuWindow) const {
    std::vector<std::wstring> captions;
    DWORD_PTR menu = 0;
    SendMessageTimeoutW(menuWindow, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, kSendLimitMs, &menu);
    const int count = GetMenuItemCount(reinterpret_cast<HMENU>(menu));
    for (int item = 0; item < count; ++item) {
        wchar_t caption[256] = {};
        const int length =
            GetMenuStringW(reinterpret_cast<HMENU>(menu), static_cast<UINT>(item), caption,
                           static_cast<int>(std::size(caption)), MF_BYPOSITION);
        captions.push_back(length > 0 ? std::wstring(caption, static_cast<std::size_t>(length))
                                      : std::wstring(L"—"));
    }
    return captions;
}

}  // namespace brelloq::remote
