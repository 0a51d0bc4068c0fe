/*
 * Draws a transparent status label as its own window class: the text is painted over the parent's
 * background in a CJK font chosen once per process, and a press followed by a release inside it
 * counts as a click. Create registers the class and passes the object as creation data, so
 * Procedure can bind each message to its StatusLabel. Dispatch then handles painting, text
 * changes, font queries and the mouse. pressed_ and mouse capture together track a press until its
 * release, so a release outside the label or a lost capture cancels the click.
 */
#include "win32/status_label.h"

#include <uxtheme.h>

namespace brelloq::win32 {
namespace {

constexpr wchar_t kClassName[] = L"BrelloqTransparentLabel";

// 新宋体 first; then its English name, its proportional sibling and the CJK faces that
// Windows editions without it, and Linux systems under Wine, have.
constexpr const wchar_t* kFaces[] = {L"新宋体",
                                     L"NSimSun",
                                     L"SimSun",
                                     L"Microsoft YaHei",
                                     L"WenQuanYi Micro Hei",
                                     L"Noto Sans CJK SC",
                                     L"Noto Sans Mono CJK SC"};

bool FaceInstalled(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // lstrcpynW cuts a face longer than LF_FACESIZE - 1 characters and always ends it with a null.
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Returning 0 stops the enumeration at the first matching font; one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace

HFONT CreateStatusFont(UINT dpi) {
    // Chosen on the first call and kept for the process, so fonts installed later go unnoticed;
    // when none is found the first name is still asked for and GDI substitutes.
    static const wchar_t* const face = [] {
        for (const wchar_t* candidate : kFaces) {
            if (FaceInstalled(candidate)) {
                return candidate;
            }
        }
        return kFaces[0];
    }();
    // Height -16: a character height of 16 pixels at 96 DPI; GB2312, fixed pitch, modern
    // family.
    return CreateFontW(Scaled(-16, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       FIXED_PITCH | FF_MODERN, face);
}

StatusLabel::~StatusLabel() {
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
}

bool StatusLabel::Create(HWND parent, int id, const Bounds& bounds, std::wstring_view text,
                         UINT dpi) {
    if (!RegisterWindowClass(kClassName, &StatusLabel::Procedure, nullptr,
                             LoadCursorW(nullptr, IDC_HAND))) {
        return false;
    }
    // The font exists before the window, so WM_GETFONT and painting during creation already have
    // it.
    font_ = CreateStatusFont(dpi);
    const std::wstring caption(text);
    // Passing this as the creation data lets Procedure find the object from WM_NCCREATE on.
    window_ = CreateWindowExW(0, kClassName, caption.c_str(), WS_CHILD | WS_VISIBLE, bounds.left,
                              bounds.top, bounds.width, bounds.height, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), this);
    return window_ != nullptr;
}

void StatusLabel::SetText(std::wstring_view text) {
    SetWindowTextW(window_, std::wstring(text).c_str());
}

void StatusLabel::SetDpi(UINT dpi) {
    if (HFONT font = CreateStatusFont(dpi); font != nullptr) {
        // The old font goes only once a new one exists; on failure the label keeps drawing in the
        // old size.
        DeleteObject(font_);
        font_ = font;
    }
    InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK StatusLabel::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StatusLabel* label = OwnerOf<StatusLabel>(window, message, lParam);
    // Messages that arrive before the object is bound go to the default procedure.
    if (label == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCCREATE) {
        // Stored here rather than after CreateWindowExW returns, so messages sent during creation
        // already reach a known window.
        label->window_ = window;
    }
    return label->Dispatch(message, wParam, lParam);
}

LRESULT StatusLabel::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the window's background is drawn with the text, in WM_PAINT
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_SETTEXT: {
            // The default handler stores the text first, so Text() in the callback returns the new
            // one; since SetText goes through this message too, the callback hears of text set by
            // anyone.
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            InvalidateRect(window_, nullptr, FALSE);
            if (textChanged_) {
                textChanged_(Text());
            }
            return result;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_LBUTTONDOWN:
            pressed_ = true;
            SetCapture(window_);  // the release comes here wherever it happens
            return 0;
        case WM_LBUTTONUP:
            // Coordinates are signed 16-bit: under capture, a release left of the label arrives as
            // 65531 and becomes -5, outside the client area.
            OnButtonUp(
                POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to any window cancels a press, so no click follows.
            pressed_ = false;
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void StatusLabel::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT area;
    GetClientRect(window_, &area);
    // What lies under the label is the parent's to draw: the label has no background.
    DrawThemeParentBackground(window_, dc, &area);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // The previous font is put back before EndPaint, leaving the DC as it was lent.
    const HGDIOBJ previous = SelectObject(dc, font_);
    const std::wstring text = Text();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, previous);
    EndPaint(window_, &paint);
}

// A release over the label after a press on it is a click; one that ends elsewhere is not.
void StatusLabel::OnButtonUp(POINT at) {
    // Read before ReleaseCapture, whose WM_CAPTURECHANGED clears the flag.
    const bool wasPressed = pressed_;
    if (GetCapture() == window_) {
        ReleaseCapture();  // clears pressed_ through WM_CAPTURECHANGED
    }
    // Covers a release that arrives without capture, so the flag never outlives one release.
    pressed_ = false;
    RECT area;
    GetClientRect(window_, &area);
    if (wasPressed && PtInRect(&area, at) && clicked_) {
        clicked_();
    }
}

}  // namespace brelloq::win32
