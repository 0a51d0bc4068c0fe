#pragma once

// What the parts of the window driver share: how long a message sent to the program may
// take, how long a text read from it may be, a window's class and text, and a block of the
// program's memory for the structures the list's and header's messages point to.

#include <cstddef>
#include <cwchar>
#include <string>

#include "remote/window_driver_win.h"

namespace brelloq::remote {

inline constexpr UINT kSendLimitMs = 5000;
inline constexpr std::size_t kTextCapacity = 1024;

// A block of the program's memory, for the structures LVM_ messages point to.
class RemoteMemory {
  public:
    RemoteMemory(HANDLE process, std::size_t size)
        : process_(process),
          base_(static_cast<char*>(
              VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~RemoteMemory() {
        if (base_ != nullptr) {
            VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        }
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    char* At(std::size_t offset) const { return base_ + offset; }
    void Write(std::size_t offset, const void* data, std::size_t size) const {
        WriteProcessMemory(process_, base_ + offset, data, size, nullptr);
    }
    void Read(std::size_t offset, void* data, std::size_t size) const {
        ReadProcessMemory(process_, base_ + offset, data, size, nullptr);
    }
    std::wstring ReadText(std::size_t offset) const {
        std::wstring text(kTextCapacity, L'\0');
        Read(offset, text.data(), text.size() * sizeof(wchar_t));
        text.resize(wcsnlen(text.c_str(), text.size()));
        return text;
    }

  private:
    HANDLE process_;
    char* base_;
};

inline std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

inline std::wstring TextOf(HWND window) {
    wchar_t text[kTextCapacity] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, kTextCapacity, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, kSendLimitMs, &length);
    return std::wstring(text, length);
}

}  // namespace brelloq::remote
