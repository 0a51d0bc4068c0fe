/*
 * Wraps a standard BUTTON child with a tab stop; SetEnabled moves the focus away before disabling
 * it, and SetCaption sets its window text.
 */
#include "win32/push_button.h"

namespace brelloq::win32 {

bool PushButton::Create(HWND parent, int id, const Bounds& bounds, std::wstring_view caption) {
    window_ = CreateChild(L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, 0, parent, id, bounds);
    return window_ != nullptr;
}

void PushButton::SetEnabled(bool enabled) {
    // The focus moves before EnableWindow, while the button still counts in the Tab order;
    // GetNextDlgTabItem with FALSE gives the control after it.
    if (!enabled && GetFocus() == window_) {
        SetFocus(GetNextDlgTabItem(GetParent(window_), window_, FALSE));
    }
    EnableWindow(window_, enabled ? TRUE : FALSE);
}

void PushButton::SetCaption(std::wstring_view caption) {
    SetWindowTextW(window_, std::wstring(caption).c_str());
}

}  // namespace brelloq::win32
