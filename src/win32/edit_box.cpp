/*
 * Creates the address box as a bordered, tab-stop, auto-scrolling, single-line EDIT child, and
 * copies a view into a null-terminated string to set its text.
 */
#include "win32/edit_box.h"

namespace brelloq::win32 {

bool EditBox::Create(HWND parent, int id, const Bounds& bounds, std::wstring_view text) {
    window_ = CreateChild(L"EDIT", text, WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE,
                          parent, id, bounds);
    return window_ != nullptr;
}

void EditBox::SetText(std::wstring_view text) {
    SetWindowTextW(window_, std::wstring(text).c_str());
}

}  // namespace brelloq::win32
