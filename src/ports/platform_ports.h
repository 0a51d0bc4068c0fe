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

// How a window's saving names its files: the forms its folder chooser offers, in the
// order it offers them (program_texts.h words them and gives each its template).
enum class NameForm { Title, SingerTitle, TitleSinger, IndexTitle };
inline constexpr int kNameForms = 4;

// What the user chose for a saving: the folder, the files' names, and whether they get tags.
struct SaveChoice {
    std::filesystem::path folder;
    NameForm names = NameForm::Title;
    bool tags = true;

    bool operator==(const SaveChoice&) const = default;
};

// Where recordings are saved: the platform's own folder chooser, with the name's form and
// the tags beside it, and the choice the user made last, remembered per user.
class SaveFolderPort {
  public:
    virtual ~SaveFolderPort() = default;
    // Window's thread only. Asks for a folder, opening in `start.folder` with its name's form
    // and tags chosen; returns once the chooser is closed, with nothing when it was
    // cancelled.
    virtual std::optional<SaveChoice> Choose(const SaveChoice& start) = 0;
    // The choice made last time; the first time, the user's Music folder, songs named by
    // their names alone, with tags.
    virtual SaveChoice LastChoice() = 0;
    virtual void Remember(const SaveChoice& choice) = 0;
};

class BrowserPort {
  public:
    virtual ~BrowserPort() = default;
    // Opens a web address in the default browser; the outcome is not reported.
    virtual void Open(const std::string& address) = 0;
};

}  // namespace brelloq
