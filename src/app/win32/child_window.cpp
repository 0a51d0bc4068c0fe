/*
 * Win32 helpers: create a visible child control in the message font, read a window's text, and
 * register a window class once.
 */
#include "app/win32/child_window.h"

namespace brelloq::win32 {

HWND CreateChild(const wchar_t* windowClass, std::wstring_view text, DWORD style, DWORD exStyle,
                 HWND parent, int id, const Bounds& bounds) {
    // Copied so that the caption passed on ends in a null, which a string_view need not.
    const std::wstring caption(text);
    HWND child = CreateWindowExW(
        exStyle, windowClass, caption.c_str(), WS_CHILD | WS_VISIBLE | style, bounds.left,
        bounds.top, bounds.width, bounds.height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (child != nullptr) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFont()), FALSE);
    }
    return child;
}

std::wstring WindowText(HWND window) {
    // The buffer is one more than the length, for the terminating null, and is then cut to the
    // count copied; for example "OK" gives a buffer of 3, resized to 2.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HFONT MessageFont() {
    // Made on first use and kept for the life of the process; the stock GUI font is used if the
    // metrics cannot be read.
    static const HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            return CreateFontIndirectW(&metrics.lfMessageFont);
        }
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, HCURSOR cursor,
                         UINT style) {
    WNDCLASSEXW windowClass{};
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A class already registered returns true, and the procedure, brush, cursor and style given
    // here are not applied.
    if (GetClassInfoExW(instance, name, &windowClass)) {
        return true;
    }
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace brelloq::win32
