#pragma once

// The platform services the program uses besides the window's controls, one small
// interface each, so that tests can observe or replace them. Texts are GB18030.

#include <filesystem>
#include <optional>
#include <string>

#include "text/text.h"

namespace brelloq {

class ClipboardPort {
  public:
    virtual ~ClipboardPort() = default;
    // Any thread; the clipboard holds `text` afterwards.
    virtual void SetText(const Text& text) = 0;
};

class PlayerPort {
  public:
    virtual ~PlayerPort() = default;
    // Any thread. Sets the player's media address and plays it; the empty text stops it.
    virtual void SetMediaAddress(const Text& address) = 0;
};

class MessageBoxPort {
  public:
    virtual ~MessageBoxPort() = default;
    // Window's thread only. Shows `text` with an OK button and returns once it is closed.
    virtual void Show(const Text& text, const Text& title) = 0;
};

// Where recordings are saved: the platform's own folder chooser, and the folder the user
// chose last, remembered per user.
class SaveFolderPort {
  public:
    virtual ~SaveFolderPort() = default;
    // Window's thread only. Asks for a folder, opening in `start`; returns once the chooser
    // is closed, with nothing when it was cancelled.
    virtual std::optional<std::filesystem::path> ChooseFolder(
        const std::filesystem::path& start) = 0;
    // The folder chosen last time, or the user's Music folder the first time.
    virtual std::filesystem::path LastFolder() = 0;
    virtual void RememberFolder(const std::filesystem::path& folder) = 0;
};

class BrowserPort {
  public:
    virtual ~BrowserPort() = default;
    // Opens a web address in the default browser; the outcome is not reported.
    virtual void Open(const std::string& address) = 0;
};

}  // namespace brelloq
