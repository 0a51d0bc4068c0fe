#pragma once

// The events of the main window that the shell acts on, one handler each. A window calls
// them on its thread; an empty handler does nothing.

#include <functional>

namespace brelloq {

class Shell;

struct WindowHandlers {
    // Once, after the window is first painted: the window is on the screen.
    std::function<void()> firstPainted;
    std::function<void()> fetchClicked;
    std::function<void()> statusLabelClicked;
    std::function<void()> listDoubleClicked;
    std::function<void()> copyNameChosen;
    std::function<void()> copyAddressChosen;
    std::function<void()> saveOneChosen;  // 下载这首…, 下载所选 N 首…
    std::function<void()> saveAllChosen;  // 全部下载…
};

// The shell's handlers for the window's events. `shell` must outlive the window's use of
// them.
WindowHandlers HandlersOf(Shell& shell);

}  // namespace brelloq
