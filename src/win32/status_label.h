#pragma once

// The status label: a transparent label, its text drawn over the window's background with
// nothing of its own behind it, in a CJK fixed-pitch font (新宋体, 16 pixels at 96 DPI, or
// an installed CJK face where 新宋体 is missing). It never takes the keyboard focus. A
// left-button press and release over it is a click. Window's thread only; texts are
// UTF-16. Its text is the window text, so WM_GETTEXT reads it from any process; the owner
// hears of every new text, however it was set.

#include <functional>
#include <string>
#include <string_view>
#include <windows.h>

#include "win32/child_window.h"

namespace brelloq::win32 {

class StatusLabel {
  public:
    StatusLabel() = default;
    ~StatusLabel();
    StatusLabel(const StatusLabel&) = delete;
    StatusLabel& operator=(const StatusLabel&) = delete;

    // False when the label cannot be made. `bounds` is already scaled to `dpi`.
    bool Create(HWND parent, int id, const Bounds& bounds, std::wstring_view text, UINT dpi);

    HWND Handle() const { return window_; }
    std::wstring Text() const { return WindowText(window_); }
    void SetText(std::wstring_view text);
    void SetClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }
    void SetTextChanged(std::function<void(std::wstring_view)> changed) {
        textChanged_ = std::move(changed);
    }
    // The font made for `dpi`; the label is drawn again.
    void SetDpi(UINT dpi);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void OnButtonUp(POINT at);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    bool pressed_ = false;
    std::function<void()> clicked_;
    std::function<void(std::wstring_view)> textChanged_;
};

// The label's font at `dpi`: 新宋体 where it is installed, otherwise the first installed of
// a few CJK faces, otherwise whatever GDI maps the request to. The caller deletes it.
HFONT CreateStatusFont(UINT dpi);

}  // namespace brelloq::win32
