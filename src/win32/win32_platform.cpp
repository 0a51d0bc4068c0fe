/*
 * Implements the clipboard, player, message box and browser services on Win32, converting the
 * ports' GB18030 text to UTF-16 at the point of the call. The clipboard and player updates convert
 * when they are created and run later on the window's queue.
 */
#include "win32/win32_platform.h"

#include <cstring>
#include <fstream>
#include <shellapi.h>
#include <string>

#include "win32/player_host.h"
#include "win32/wide_text.h"

namespace brelloq::win32 {
namespace {

constexpr wchar_t kProgramName[] = L"Brelloq";

// Another program may hold the clipboard for a moment (a clipboard viewer, a test reading
// it): a few tries, a few milliseconds apart.
bool OpenClipboardSoon(HWND owner) {
    // At most 20 tries 5 ms apart, about 100 ms, before giving up without a report.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) {
            return true;
        }
        Sleep(5);
    }
    return false;
}

void PutOnClipboard(HWND owner, const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return;
    }
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboardSoon(owner)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // Once SetClipboardData succeeds the system owns the memory, so it is freed only on failure.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);  // still ours
    }
    CloseClipboard();
}

}  // namespace

QueuedWindowPort::Update ClipboardUpdate(HWND owner, const Text& text) {
    // The text is converted now and captured by value; the clipboard is touched only when the
    // queue runs the update.
    return [owner, shown = Wide(text)] { PutOnClipboard(owner, shown); };
}

QueuedWindowPort::Update PlayerUpdate(PlayerHost& player, const Text& address) {
    // The player is captured by reference and must outlive the queued update.
    return [&player, shown = Wide(address)] { player.SetAddress(shown); };
}

void Win32MessageBox::Show(const Text& text, const Text& title) {
    const std::wstring caption = title.empty() ? std::wstring(kProgramName) : Wide(title);
    MessageBoxW(nullptr, Wide(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
    // IsWindow covers a main window destroyed while the box was open.
    if (window_ != nullptr && IsWindow(window_)) {
        SetForegroundWindow(window_);
    }
}

void Win32Browser::Open(const std::string& address) {
    ShellExecuteW(nullptr, L"open", WideFromUtf8(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void RecordingBrowser::Open(const std::string& address) {
    // Opened and closed on each call; binary mode keeps each line ending a single LF.
    std::ofstream(log_, std::ios::binary | std::ios::app) << address << '\n';
}

}  // namespace brelloq::win32
