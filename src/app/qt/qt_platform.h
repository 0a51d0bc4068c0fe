#pragma once

// The platform services on Qt: clipboard, player, message box, browser.

#include "ports/platform_ports.h"

namespace brelloq {

class MediaPlayerWidget;
class QtWindowPort;

// Sets the system clipboard, through the window's update queue.
class QtClipboard final : public ClipboardPort {
  public:
    explicit QtClipboard(QtWindowPort& port) : port_(port) {}
    void SetText(const Text& text) override;

  private:
    QtWindowPort& port_;
};

// Hands addresses to the player widget, through the window's update queue.
class QtPlayer final : public PlayerPort {
  public:
    QtPlayer(QtWindowPort& port, MediaPlayerWidget& player) : port_(port), player_(player) {}
    void SetMediaAddress(const Text& address) override;

  private:
    QtWindowPort& port_;
    MediaPlayerWidget& player_;
};

// A modal box with an OK button and no icon.
class QtMessageBox final : public MessageBoxPort {
  public:
    void Show(const Text& text, const Text& title) override;
};

class QtBrowser final : public BrowserPort {
  public:
    void Open(const std::string& address) override;
};

}  // namespace brelloq
