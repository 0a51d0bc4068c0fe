#pragma once

// The status label: a transparent label, its text drawn over the window's background with
// nothing of its own behind it, in a CJK fixed-pitch font (新宋体, 16 pixels, or an
// installed CJK face where 新宋体 is missing). It never takes the keyboard focus. A
// left-button press and release over it is a click. Window's thread only; texts are
// UTF-16. Its text is the window text, so WM_GETTEXT reads it from any process.

#include <functional>
#include <string>
#include <string_view>
#include <windows.h>

#include "app/win32/child_window.h"

namespace brelloq::win32 {

class StatusLabel {
  public:
    StatusLabel() = default;
    ~StatusLabel();
    StatusLabel(const StatusLabel&) = delete;
    StatusLabel& operator=(const StatusLabel&) = delete;

    // False when the label cannot be made.
    bool Create(HWND parent, int id, const Bounds& bounds, std::wstring_view text);

    HWND Handle() const { return window_; }
    std::wstring Text() const { return WindowText(window_); }
    void SetText(std::wstring_view text);
    void SetClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void OnButtonUp(POINT at);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    bool pressed_ = false;
    std::function<void()> clicked_;
};

// The label's font: 新宋体 where it is installed, otherwise the first installed of a few
// CJK faces, otherwise whatever GDI maps the request to. The caller deletes it.
HFONT CreateStatusFont();

}  // namespace brelloq::win32
