// The driver's mouse and keys: mouse messages and keys posted to the program's controls as
// the mouse and the keyboard send them, a chord typed as a user types it (SendInput), and
// the control that has the keyboard's focus.

#include <iterator>

#include "remote/window_driver_win.h"

namespace brelloq::remote {

void RunningWindow::PostMouse(std::wstring_view name, UINT message, POINT at, WPARAM keys) const {
    PostMessageW(Control(name), message, keys, MAKELPARAM(at.x, at.y));
}

void RunningWindow::PostKey(WORD key) const {
    HWND target = Focused() != nullptr ? Focused() : main_;
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

bool RunningWindow::Type(std::initializer_list<WORD> chord) const {
    SetForegroundWindow(main_);
    if (!WaitFor([&] { return GetForegroundWindow() == main_; }, 2s)) {
        return false;
    }
    std::vector<INPUT> inputs;
    for (WORD key : chord) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

HWND RunningWindow::Focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

}  // namespace brelloq::remote
