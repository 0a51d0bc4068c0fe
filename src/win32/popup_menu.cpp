/*
 * Builds a menu bar holding one pop-up item and only ever tracks that pop-up. Track makes the
 * owner foreground, runs TrackPopupMenuEx, which returns once the menu closes, and posts WM_NULL
 * afterwards. Destroying top_ destroys the attached pop-up too, so commands_ is never destroyed on
 * its own.
 */
#include "win32/popup_menu.h"

#include <string>

namespace brelloq::win32 {

PopupMenu::PopupMenu(std::wstring_view topItem) : top_(CreateMenu()), commands_(CreatePopupMenu()) {
    AppendMenuW(top_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(commands_),
                std::wstring(topItem).c_str());
}

PopupMenu::~PopupMenu() {
    DestroyMenu(top_);  // and the pop-up with it
}

void PopupMenu::AddCommand(int id, std::wstring_view caption) {
    AppendMenuW(commands_, MF_STRING, static_cast<UINT_PTR>(id), std::wstring(caption).c_str());
}

void PopupMenu::SetCaption(int id, std::wstring_view caption) {
    ModifyMenuW(commands_, static_cast<UINT>(id), MF_BYCOMMAND | MF_STRING,
                static_cast<UINT_PTR>(id), std::wstring(caption).c_str());
}

void PopupMenu::AddSeparator() {
    AppendMenuW(commands_, MF_SEPARATOR, 0, nullptr);
}

void PopupMenu::PopUp(HWND owner, POINT screenPoint) const {
    Track(owner, screenPoint, 0, nullptr);
}

void PopupMenu::PopUpBeside(HWND owner, const RECT& screenRect) const {
    // The rectangle in TPMPARAMS is the area the menu must not cover; TPM_VERTICAL keeps the
    // point's x and moves the menu above the rectangle when there is no room below.
    TPMPARAMS exclude{sizeof exclude, screenRect};
    Track(owner, POINT{screenRect.left, screenRect.bottom}, TPM_VERTICAL, &exclude);
}

void PopupMenu::Track(HWND owner, POINT screenPoint, UINT flags, TPMPARAMS* exclude) const {
    // The owner must be the foreground window, or the menu would not close when the user
    // clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenuEx(commands_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | flags,
                     screenPoint.x, screenPoint.y, owner, exclude);
    // The posted WM_NULL wakes the owner's queue after tracking ends, the usual companion to
    // SetForegroundWindow before a pop-up menu.
    PostMessageW(owner, WM_NULL, 0, 0);
}

}  // namespace brelloq::win32
