// The driver's clipboard: its text read and set, the program's hold on it waited out.

#include <cstring>

#include "remote/window_driver_win.h"

namespace brelloq::remote {

namespace {

// The program may hold the clipboard for a moment: a few tries.
bool OpenClipboardSoon() {
    return WaitFor([] { return OpenClipboard(nullptr) != FALSE; }, 2s);
}

}  // namespace

std::optional<std::wstring> ClipboardText() {
    if (!OpenClipboardSoon()) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboardSoon()) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

}  // namespace brelloq::remote
