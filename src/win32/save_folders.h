#pragma once

// Where recordings are saved, on Win32: Windows' own folder chooser (the common item
// dialog, IFileOpenDialog with FOS_PICKFOLDERS), owned by the main window, with the name's
// form (a combo box under the caption 文件名：) and the tags' check box added to it
// (IFileDialogCustomize); and the choice made last, remembered per user in
// HKCU\Software\Brelloq: SaveFolder (REG_SZ), SaveNameForm (REG_SZ, the form's settings
// word, program_texts.h) and SaveTags (REG_DWORD, 0 or 1). The first time, and when the
// remembered folder is gone, the user's Music folder.
//
// Window's thread only, on a thread where COM is initialised as a single-threaded
// apartment (OleInitialize does it). Paths are the file system's own, wide on Windows.

#include <optional>
#include <windows.h>

#include "ports/platform_ports.h"

namespace brelloq::win32 {

class Win32SaveFolders final : public SaveFolderPort {
  public:
    explicit Win32SaveFolders(HWND owner) : owner_(owner) {}

    // Opens the chooser in `start.folder` (where Windows can show it), with its form and
    // tags chosen, and returns once it is closed: what was chosen, or nothing when it was
    // cancelled or could not be shown. A path typed in its box and Enter, pressed twice at
    // most, chooses that folder.
    std::optional<SaveChoice> Choose(const SaveChoice& start) override;
    // The remembered folder while it exists, otherwise the Music folder (the profile's
    // folder where there is none, the empty path where there is neither); the remembered
    // form and tags, or Title and tags where none or an unknown one is remembered.
    SaveChoice LastChoice() override;
    void Remember(const SaveChoice& choice) override;

  private:
    HWND owner_;
};

}  // namespace brelloq::win32
