#pragma once

// A single-line edit box (the address box). Its parent learns of every change of its text,
// typed or set, by WM_COMMAND with EN_CHANGE. Window's thread only; texts are UTF-16.

#include <string>
#include <string_view>
#include <windows.h>

#include "win32/child_window.h"

namespace brelloq::win32 {

class EditBox {
  public:
    // False when the control cannot be made.
    bool Create(HWND parent, int id, const Bounds& bounds, std::wstring_view text);

    HWND Handle() const { return window_; }
    std::wstring Text() const { return WindowText(window_); }
    void SetText(std::wstring_view text);

  private:
    HWND window_ = nullptr;
};

}  // namespace brelloq::win32
