#pragma once

// The platform services on Win32: clipboard, player, message box, browser, and the
// browser's stand-in for tests. Texts are GB18030, as the ports take them.

#include <filesystem>
#include <windows.h>

#include "ports/platform_ports.h"
#include "shell/queued_window_port.h"

namespace brelloq::win32 {

class PlayerHost;

// A modal box with an OK button and no icon, with no owner (so it opens centred on the
// screen), disabling the thread's windows while it is open. A box without a title is
// titled with the program's name.
class Win32MessageBox final : public MessageBoxPort {
  public:
    // `window`: the program's window, which takes the keyboard back once a box is closed
    // (boxes have no owner, so Windows may leave the activation anywhere).
    explicit Win32MessageBox(HWND window) : window_(window) {}
    void Show(const Text& text, const Text& title) override;

  private:
    HWND window_;
};

// The default browser, through ShellExecuteW.
class Win32Browser final : public BrowserPort {
  public:
    void Open(const std::string& address) override;
};

// For tests: appends each address to a file, a line each (UTF-8), instead of opening it.
class RecordingBrowser final : public BrowserPort {
  public:
    explicit RecordingBrowser(std::filesystem::path log) : log_(std::move(log)) {}
    void Open(const std::string& address) override;

  private:
    std::filesystem::path log_;
};

// What the clipboard and the player get, as updates on the window's queue (QueuedClipboard,
// QueuedPlayer): the clipboard's text (CF_UNICODETEXT), opened by `owner`; the player host's
// media address.
QueuedWindowPort::Update ClipboardUpdate(HWND owner, const Text& text);
QueuedWindowPort::Update PlayerUpdate(PlayerHost& player, const Text& address);

}  // namespace brelloq::win32
