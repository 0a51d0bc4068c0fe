#pragma once

// What every control of the window shares: its place, its creation as a child window with
// a dialog item id, its text, and the font the standard controls are given. Window's
// thread only; texts are UTF-16.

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

// A visible child window of `parent` with item id `id`, or null when it cannot be made.
HWND CreateChild(const wchar_t* windowClass, std::wstring_view text, DWORD style, DWORD exStyle,
                 HWND parent, int id, const Bounds& bounds);

std::wstring WindowText(HWND window);

// The system's message font (what dialogs use), made once and kept for the process.
HFONT MessageFont();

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
