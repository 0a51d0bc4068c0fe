#pragma once

// The window's controls and commands by the names of the window's description, and the
// ids they carry: a control's id is its dialog item id (GetDlgItem), a command's id is
// the WM_COMMAND id its menu item sends. Tests find the controls through this table.

#include <string_view>

namespace brelloq::win32 {

enum ControlId : int {
    kAddressBoxId = 101,   // 编辑框1, the address box
    kFetchButtonId = 102,  // 按钮1, the fetch button
    kStatusLabelId = 103,  // 透明标签1, the status label
    kSongListId = 104,     // 超级列表框1, the song list
    kPlayerId = 105,       // 播放器1, the media player's host
};

enum CommandId : int {
    kCopyNameCommand = 201,     // 复制歌名, in the pop-up menu 复制地址1
    kCopyAddressCommand = 202,  // 复制地址, in the same menu
    kSaveOneCommand = 203,      // 下载这首…, in the same menu, after a separator
    kSaveAllCommand = 204,      // 全部下载…, in the same menu
};

struct NamedId {
    std::wstring_view name;
    int id;
};

inline constexpr NamedId kNamedIds[] = {
    {L"编辑框1", kAddressBoxId},
    {L"按钮1", kFetchButtonId},
    {L"透明标签1", kStatusLabelId},
    {L"超级列表框1", kSongListId},
    {L"播放器1", kPlayerId},
    {L"复制歌名", kCopyNameCommand},
    {L"复制地址", kCopyAddressCommand},
    {L"下载这首…", kSaveOneCommand},
    {L"全部下载…", kSaveAllCommand},
};

// The id of a control or command by its name; 0 for a name the window has not.
constexpr int IdOf(std::wstring_view name) {
    for (const NamedId& named : kNamedIds) {
        if (named.name == name) {
            return named.id;
        }
    }
    return 0;
}

}  // namespace brelloq::win32
