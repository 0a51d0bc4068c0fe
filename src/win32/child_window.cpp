/*
 * Helpers shared by the window's child controls: reading and scaling the DPI, creating and placing
 * children, reading window text, a per-DPI cache of the message font, and one-time class
 * registration. The two newer user32 functions are looked up by name once, each into a
 * function-local static. When a lookup fails, the code falls back to the older system call or to
 * 96 DPI.
 */
#include "win32/child_window.h"

#include <map>

namespace brelloq::win32 {
namespace {

// Windows 10 before version 1607 has neither of these: they are looked up when first
// needed, so the program starts there too, at 96 DPI with the system's font.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

template <typename Function>
Function FromUser32(const char* name) {
    // GetProcAddress gives null for a missing export, so the caller's static keeps null and the
    // fallback is taken on every later call.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

bool MessageFontMetrics(UINT dpi, NONCLIENTMETRICSW& metrics) {
    static const auto forDpi =
        FromUser32<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
    metrics.cbSize = sizeof metrics;
    if (forDpi != nullptr) {
        return forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != FALSE;
    }
    // Without the per-DPI call, the metrics are the system's own, whatever `dpi` was asked for.
    return SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
}

}  // namespace

int Scaled(int pixels, UINT dpi) {
    // MulDiv rounds the product over 96; for example, 24 pixels at 144 DPI gives 24 * 144 / 96 =
    // 36, and at 120 DPI gives 30.
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}

Bounds Scaled(const Bounds& bounds, UINT dpi) {
    return {Scaled(bounds.left, dpi), Scaled(bounds.top, dpi), Scaled(bounds.width, dpi),
            Scaled(bounds.height, dpi)};
}

UINT DpiOf(HWND window) {
    static const auto dpiFor = FromUser32<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = dpiFor != nullptr ? dpiFor(window) : 0;
    // A result of 0, from the missing function or from the call itself, is taken as 96.
    return dpi != 0 ? dpi : kBaseDpi;
}

HWND CreateChild(const wchar_t* windowClass, std::wstring_view text, DWORD style, DWORD exStyle,
                 HWND parent, int id, const Bounds& bounds) {
    const std::wstring caption(text);
    return CreateWindowExW(exStyle, windowClass, caption.c_str(), WS_CHILD | WS_VISIBLE | style,
                           bounds.left, bounds.top, bounds.width, bounds.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

void Place(HWND child, const Bounds& bounds) {
    SetWindowPos(child, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring WindowText(HWND window) {
    // Room for the text and its terminating null; the resize below keeps only what was copied, so
    // a failed read leaves an empty text.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HFONT MessageFont(UINT dpi) {
    static std::map<UINT, HFONT> fonts;
    // A new DPI inserts a null entry here, which is filled below; fonts are never deleted, and the
    // stock fallback is cached like any other font.
    HFONT& font = fonts[dpi];
    if (font == nullptr) {
        NONCLIENTMETRICSW metrics{};
        font = MessageFontMetrics(dpi, metrics)
                   ? CreateFontIndirectW(&metrics.lfMessageFont)
                   : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    return font;
}

bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, HCURSOR cursor,
                         UINT style) {
    WNDCLASSEXW windowClass{};
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A class this module already registered is kept as it is, even when the arguments now differ.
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
