#pragma once

// The platform services on Win32: clipboard, player, message box, browser, and the
// browser's stand-in for tests. Texts are GB18030, as the ports take them.

#include <filesystem>
#include <windows.h>

#include "ports/platform_ports.h"

namespace brelloq::win32 {

class PlayerHost;
class Win32WindowPort;

// Sets the clipboard (CF_UNICODETEXT), through the window's update queue; `owner` is the
// window that opens the clipboard.
class Win32Clipboard final : public ClipboardPort {
  public:
    Win32Clipboard(Win32WindowPort& port, HWND owner) : port_(port), owner_(owner) {}
    void SetText(const Text& text) override;

  private:
    Win32WindowPort& port_;
    HWND owner_;
};

// Hands addresses to the player host, through the window's update queue.
class Win32Player final : public PlayerPort {
  public:
    Win32Player(Win32WindowPort& port, PlayerHost& player) : port_(port), player_(player) {}
    void SetMediaAddress(const Text& address) override;

  private:
    Win32WindowPort& port_;
    PlayerHost& player_;
};

// A modal box with an OK button and no icon, with no owner (so it opens centred on the
// screen), disabling the thread's windows while it is open. A box without a title is
// titled with the program's name.
class Win32MessageBox final : public MessageBoxPort {
  public:
    void Show(const Text& text, const Text& title) override;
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

}  // namespace brelloq::win32
