#pragma once

// A push button (the fetch button). A click reaches the parent as WM_COMMAND with
// BN_CLICKED; a disabled button takes no clicks and never keeps the focus. Window's thread
// only; texts are UTF-16.

#include <string>
#include <string_view>
#include <windows.h>

#include "win32/child_window.h"

namespace brelloq::win32 {

class PushButton {
  public:
    // False when the control cannot be made.
    bool Create(HWND parent, int id, const Bounds& bounds, std::wstring_view caption);

    HWND Handle() const { return window_; }
    bool Enabled() const { return IsWindowEnabled(window_) != FALSE; }
    // A button disabled while it has the focus hands the focus on to the next control in the
    // Tab order, as in a dialog, rather than leaving the window without one.
    void SetEnabled(bool enabled);
    std::wstring Caption() const { return WindowText(window_); }
    void SetCaption(std::wstring_view caption);

  private:
    HWND window_ = nullptr;
};

}  // namespace brelloq::win32
