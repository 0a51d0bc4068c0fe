#pragma once

// What every control of the window shares: its place, scaled to the window's DPI, its
// creation as a child window with a dialog item id, its text, and the font the standard
// controls are given. Window's thread only; texts are UTF-16.

#include <string>
#include <string_view>
#include <windows.h>

namespace brelloq::win32 {

// A place in the parent's client area, in pixels.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The DPI at which the window's places and sizes are written: 100 % scale.
inline constexpr UINT kBaseDpi = USER_DEFAULT_SCREEN_DPI;

// `pixels` at 96 DPI, at `dpi`: multiplied by dpi / 96 and rounded (halves away from 0).
int Scaled(int pixels, UINT dpi);
Bounds Scaled(const Bounds& bounds, UINT dpi);

// The DPI of `window` (per-monitor aware: the DPI of its monitor); 96 where Windows cannot
// tell.
UINT DpiOf(HWND window);

// A visible child window of `parent` with item id `id` at `bounds` (already scaled), or
// null when it cannot be made. Its font is for the caller to set.
HWND CreateChild(const wchar_t* windowClass, std::wstring_view text, DWORD style, DWORD exStyle,
                 HWND parent, int id, const Bounds& bounds);

// Moves and sizes a child to `bounds` (already scaled), leaving its Z order alone.
void Place(HWND child, const Bounds& bounds);

std::wstring WindowText(HWND window);

// The system's message font (what dialogs use) at `dpi`, made once per DPI and kept for
// the process.
HFONT MessageFont(UINT dpi);

// Registers a window class of this module once; false when it cannot be registered.
bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, HCURSOR cursor,
                         UINT style = 0);

// For window classes whose procedure belongs to an object: the object given as the
// creation parameter is kept with the window at WM_NCCREATE and found again for every
// later message (null before it).
template <typename Owner>
Owner* OwnerOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace brelloq::win32
