#pragma once

// The platform services on Qt: clipboard, player, message box, browser, the folder to
// save in.

#include "ports/platform_ports.h"

class QWidget;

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

// QFileDialog's folder chooser over the window; the last folder in QSettings (per user).
class QtSaveFolders final : public SaveFolderPort {
  public:
    explicit QtSaveFolders(QWidget* window) : window_(window) {}
    std::optional<std::filesystem::path> ChooseFolder(const std::filesystem::path& start) override;
    std::filesystem::path LastFolder() override;
    void RememberFolder(const std::filesystem::path& folder) override;

  private:
    QWidget* window_;
};

class QtBrowser final : public BrowserPort {
  public:
    void Open(const std::string& address) override;
};

}  // namespace brelloq
