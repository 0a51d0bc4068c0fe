#include "remote/window_driver_win.h"

#include <cstring>
#include <thread>
// clang-format off
#include <initguid.h>  // first: the accessibility GUIDs defined here
#include <oleacc.h>
// clang-format on

#include "win32/control_ids.h"

namespace brelloq::remote {
namespace {

constexpr UINT kSendLimitMs = 5000;
constexpr std::size_t kTextCapacity = 1024;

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

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[kTextCapacity] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, kTextCapacity, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, kSendLimitMs, &length);
    return std::wstring(text, length);
}

std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct Search {
    DWORD process;
    const wchar_t* windowClass;
    std::wstring_view title;  // empty: any
    HWND found;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<Search*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.process && IsWindowVisible(window) &&
        ClassOf(window) == search.windowClass &&
        (search.title.empty() || TextOf(window) == search.title)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::wstring Wide(std::string_view utf8) {
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view utf16) {
    const int length = static_cast<int>(utf16.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

namespace {

// The program may hold the clipboard for a moment: a few tries.
bool OpenClipboardSoon() {
    return WaitFor([] { return OpenClipboard(nullptr) != FALSE; }, 2s);
}

}  // namespace

std::optional<std::wstring> ClipboardText() {
    if (!OpenClipboardSoon()) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboardSoon()) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

std::unique_ptr<RunningWindow> RunningWindow::Start(const std::wstring& program,
                                                    const std::vector<std::wstring>& arguments,
                                                    std::chrono::milliseconds limit) {
    // Physical pixels, whatever the DPI: without this Windows would scale the program's
    // places down to 96 DPI for this process. Once; a second call fails and changes nothing.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    std::wstring commandLine = Quoted(program);
    for (const auto& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    std::unique_ptr<RunningWindow> window(new RunningWindow);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &window->process_)) {
        return nullptr;
    }
    const bool shown = WaitFor(
        [&] {
            window->main_ = window->FindOwnWindow(L"BrelloqWindow");
            return window->main_ != nullptr;
        },
        limit);
    return shown ? std::move(window) : nullptr;
}

RunningWindow::~RunningWindow() {
    if (Running()) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool RunningWindow::Running() const {
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

LRESULT RunningWindow::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs, &result);
    return static_cast<LRESULT>(result);
}

HWND RunningWindow::Control(std::wstring_view name) const {
    return GetDlgItem(main_, win32::IdOf(name));
}

std::wstring RunningWindow::Text(std::wstring_view name) const {
    return TextOf(Control(name));
}

void RunningWindow::SetText(std::wstring_view name, const std::wstring& text) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, kSendLimitMs, &result);
}

void RunningWindow::Click(std::wstring_view name) const {
    PostMessageW(Control(name), BM_CLICK, 0, 0);
}

bool RunningWindow::Enabled(std::wstring_view name) const {
    return IsWindowEnabled(Control(name)) != FALSE;
}

void RunningWindow::Command(std::wstring_view name) const {
    PostMessageW(main_, WM_COMMAND, MAKEWPARAM(win32::IdOf(name), 0), 0);
}

RECT RunningWindow::Place(std::wstring_view name) const {
    RECT place{};
    GetWindowRect(Control(name), &place);
    MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

int RunningWindow::RowCount() const {
    return static_cast<int>(Send(Control(L"超级列表框1"), LVM_GETITEMCOUNT, 0, 0));
}

std::wstring RunningWindow::Cell(int row, int column) const {
    return ItemText(Control(L"超级列表框1"), row, column);
}

std::wstring RunningWindow::ItemText(HWND list, int row, int column) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVITEMW) + kTextCapacity * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof(LVITEMW)));
    item.cchTextMax = static_cast<int>(kTextCapacity);
    memory.Write(0, &item, sizeof item);
    Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory.At(0)));
    return memory.ReadText(sizeof(LVITEMW));
}

std::vector<std::wstring> RunningWindow::ListTexts(HWND list) const {
    std::vector<std::wstring> texts;
    const auto count = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        texts.push_back(ItemText(list, row, 0));
    }
    return texts;
}

void RunningWindow::Select(int row) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVITEMW));
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    memory.Write(0, &item, sizeof item);
    Send(Control(L"超级列表框1"), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
         reinterpret_cast<LPARAM>(memory.At(0)));
}

RECT RunningWindow::RowRect(int row) const {
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    memory.Write(0, &rect, sizeof rect);
    Send(Control(L"超级列表框1"), LVM_GETITEMRECT, static_cast<WPARAM>(row),
         reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &rect, sizeof rect);
    return rect;
}

RunningWindow::ColumnInfo RunningWindow::Column(int column) const {
    RemoteMemory memory(process_.hProcess, sizeof(LVCOLUMNW) + kTextCapacity * sizeof(wchar_t));
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof(LVCOLUMNW)));
    info.cchTextMax = static_cast<int>(kTextCapacity);
    memory.Write(0, &info, sizeof info);
    Send(Control(L"超级列表框1"), LVM_GETCOLUMNW, static_cast<WPARAM>(column),
         reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &info, sizeof info);
    return {memory.ReadText(sizeof(LVCOLUMNW)), info.cx, info.fmt};
}

std::vector<int> RunningWindow::SelectedPositions() const {
    HWND list = Control(L"超级列表框1");
    std::vector<int> positions;
    for (auto position =
             static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         position >= 0; position = static_cast<int>(Send(
                            list, LVM_GETNEXTITEM, static_cast<WPARAM>(position), LVNI_SELECTED))) {
        positions.push_back(position);
    }
    return positions;
}

int RunningWindow::FocusedPosition() const {
    return static_cast<int>(
        Send(Control(L"超级列表框1"), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

namespace {

POINT Middle(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

void RunningWindow::ClickRow(int position, WPARAM keys) const {
    const POINT at = Middle(RowRect(position));
    PostMouse(L"超级列表框1", WM_LBUTTONDOWN, at, MK_LBUTTON | keys);
    PostMouse(L"超级列表框1", WM_LBUTTONUP, at, keys);
}

void RunningWindow::RightClickRow(int position) const {
    const POINT at = Middle(RowRect(position));
    PostMouse(L"超级列表框1", WM_RBUTTONDOWN, at, MK_RBUTTON);
    PostMouse(L"超级列表框1", WM_RBUTTONUP, at);
}

namespace {

HWND HeaderOf(HWND list, UINT limitMs) {
    DWORD_PTR header = 0;
    SendMessageTimeoutW(list, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, limitMs, &header);
    return reinterpret_cast<HWND>(header);
}

}  // namespace

void RunningWindow::ClickHeader(int column) const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
         reinterpret_cast<LPARAM>(memory.At(0)));
    RECT rect{};
    memory.Read(0, &rect, sizeof rect);
    const POINT at = Middle(rect);
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

int RunningWindow::SortMark(int column) const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    RemoteMemory memory(process_.hProcess, sizeof(HDITEMW));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    memory.Write(0, &item, sizeof item);
    Send(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory.At(0)));
    memory.Read(0, &item, sizeof item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

bool RunningWindow::HeaderButtons() const {
    HWND header = HeaderOf(Control(L"超级列表框1"), kSendLimitMs);
    return (GetWindowLongPtrW(header, GWL_STYLE) & HDS_BUTTONS) != 0;
}

void RunningWindow::PostCharacter(wchar_t character) const {
    PostMessageW(Control(L"超级列表框1"), WM_CHAR, character, 1);
}

std::vector<std::wstring> RunningWindow::MenuCaptions(HWND menuWindow) const {
    std::vector<std::wstring> captions;
    DWORD_PTR menu = 0;
    SendMessageTimeoutW(menuWindow, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, kSendLimitMs, &menu);
    const int count = GetMenuItemCount(reinterpret_cast<HMENU>(menu));
    for (int item = 0; item < count; ++item) {
        wchar_t caption[256] = {};
        const int length =
            GetMenuStringW(reinterpret_cast<HMENU>(menu), static_cast<UINT>(item), caption,
                           static_cast<int>(std::size(caption)), MF_BYPOSITION);
        captions.push_back(length > 0 ? std::wstring(caption, static_cast<std::size_t>(length))
                                      : std::wstring(L"—"));
    }
    return captions;
}

void RunningWindow::PostMouse(std::wstring_view name, UINT message, POINT at, WPARAM keys) const {
    PostMessageW(Control(name), message, keys, MAKELPARAM(at.x, at.y));
}

void RunningWindow::PostKey(WORD key) const {
    HWND target = Focused() != nullptr ? Focused() : main_;
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

bool RunningWindow::Type(std::initializer_list<WORD> chord) const {
    SetForegroundWindow(main_);
    if (!WaitFor([&] { return GetForegroundWindow() == main_; }, 2s)) {
        return false;
    }
    std::vector<INPUT> inputs;
    for (WORD key : chord) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

HWND RunningWindow::Focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

std::vector<int> RunningWindow::CharacterLefts(std::wstring_view name) const {
    HWND box = Control(name);
    const auto length = static_cast<WPARAM>(Text(name).size());
    Send(box, EM_SETSEL, length, static_cast<LPARAM>(length));
    std::vector<int> lefts;
    for (WPARAM index = 0; index < length; ++index) {
        const LRESULT position = Send(box, EM_POSFROMCHAR, index, 0);
        lefts.push_back(static_cast<short>(LOWORD(position)));
    }
    return lefts;
}

bool AnnotatedNamesKept() {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    bool kept = false;
    IAccPropServices* services = nullptr;
    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
        kept = SUCCEEDED(services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT),
                                                  CHILDID_SELF, PROPID_ACC_NAME, L"probe"));
        MSAAPROPID name = PROPID_ACC_NAME;
        services->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
        services->Release();
    }
    if (probe != nullptr) {
        DestroyWindow(probe);
    }
    if (com) {
        CoUninitialize();
    }
    return kept;
}

std::wstring RunningWindow::AccessibleName(std::wstring_view name) const {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::wstring spoken;
    IAccessible* accessible = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(Control(name), static_cast<DWORD>(OBJID_CLIENT),
                                             IID_IAccessible,
                                             reinterpret_cast<void**>(&accessible)))) {
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        if (accessible->get_accName(self, &text) == S_OK && text != nullptr) {
            spoken.assign(text, SysStringLen(text));
        }
        SysFreeString(text);
        accessible->Release();
    }
    if (com) {
        CoUninitialize();
    }
    return spoken;
}

void RunningWindow::SendDpiChanged(UINT dpi, const RECT& suggested) const {
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    memory.Write(0, &suggested, sizeof suggested);
    Send(main_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(memory.At(0)));
}

HWND RunningWindow::FindOwnWindow(const wchar_t* windowClass, std::wstring_view title) const {
    Search search{process_.dwProcessId, windowClass, title, nullptr};
    EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

RunningWindow::Box RunningWindow::ReadBox(HWND box) const {
    Box read;
    read.title = TextOf(box);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) {
            continue;
        }
        if (ClassOf(child) == L"Button") {
            ++read.buttons;
        } else if (const std::wstring text = TextOf(child); !text.empty()) {
            read.texts.push_back(text);
        }
    }
    return read;
}

void RunningWindow::PressOk(HWND box) const {
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

std::optional<DWORD> RunningWindow::CloseAndWait(std::chrono::milliseconds limit) {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

}  // namespace brelloq::remote
