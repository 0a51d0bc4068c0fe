#pragma once

// A pop-up menu: a top item, never shown, whose commands, with separators between them,
// pop up at a point. A chosen command reaches the owner window as WM_COMMAND with the
// command's id. Window's thread only; captions are UTF-16.

#include <string_view>
#include <windows.h>

namespace brelloq::win32 {

class PopupMenu {
  public:
    explicit PopupMenu(std::wstring_view topItem);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    void AddCommand(int id, std::wstring_view caption);
    void AddSeparator();
    // The caption of the command `id` from now on.
    void SetCaption(int id, std::wstring_view caption);
    // Pops the commands up at `screenPoint` and returns once the menu is closed.
    void PopUp(HWND owner, POINT screenPoint) const;
    // The same below `screenRect`, at its left edge, or above it where there is no room
    // below: the menu never covers it.
    void PopUpBeside(HWND owner, const RECT& screenRect) const;

  private:
    void Track(HWND owner, POINT screenPoint, UINT flags, TPMPARAMS* exclude) const;

    HMENU top_;       // holds the hidden top item
    HMENU commands_;  // the top item's pop-up
};

}  // namespace brelloq::win32
