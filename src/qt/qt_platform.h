#pragma once

// The platform services on Qt: clipboard, player, message box, browser, the folder to
// save in.

#include "ports/platform_ports.h"
#include "shell/queued_window_port.h"

class QWidget;

namespace brelloq {

class MediaPlayerWidget;

// A modal box with an OK button and no icon.
class QtMessageBox final : public MessageBoxPort {
  public:
    void Show(const Text& text, const Text& title) override;
};

// QFileDialog's folder chooser over the window, with the name's form (`nameForm`) and the
// tags' box (`writeTags`) below its own fields; the last choice in QSettings (per user).
class QtSaveFolders final : public SaveFolderPort {
  public:
    explicit QtSaveFolders(QWidget* window) : window_(window) {}
    std::optional<SaveChoice> Choose(const SaveChoice& start) override;
    SaveChoice LastChoice() override;
    void Remember(const SaveChoice& choice) override;

  private:
    QWidget* window_;
};

class QtBrowser final : public BrowserPort {
  public:
    void Open(const std::string& address) override;
};

// What the clipboard and the player get, as updates on the window's queue (QueuedClipboard,
// QueuedPlayer): the system clipboard's text, the player widget's media address.
QueuedWindowPort::Update ClipboardUpdate(const Text& text);
QueuedWindowPort::Update PlayerUpdate(MediaPlayerWidget& player, const Text& address);

}  // namespace brelloq
