// brelloq.exe started and ended, its controls found by name, read, set and clicked, its
// commands sent, its places and the characters' in its address box read, its boxes found,
// read and closed; bounded waits, and texts between UTF-8 and UTF-16.

#include "remote/window_driver_win.h"

#include <thread>

#include "remote/window_messages_win.h"
#include "win32/control_ids.h"

namespace brelloq::remote {
namespace {

// Quotes an argument so that the C runtime's command-line splitting gives it back whole. A
// non-empty argument with no space, tab or quote is kept as it is. Anything else, the empty
// argument included, is wrapped in quotes.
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
        // A run of backslashes before a quote becomes 2n+1 backslashes: a\"b goes out as a, three
        // backslashes, the quote, then b. Elsewhere the run is kept as it is.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Passed through EnumWindows' lParam; `found` stays null when no window matches.
struct Search {
    DWORD process;
    const wchar_t* windowClass;
    std::wstring_view title;  // empty: any
    HWND found;
};

// Returning FALSE stops the enumeration at the first visible top-level window of the process with
// this class and, when given, this exact title.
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

// The condition is checked at least once, even with a zero limit, and then again every 10 ms. A
// wait can run past `limit` by one sleep and one check.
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

// The first call measures and the second fills. Empty input gives 0 and so an empty string.
std::wstring Wide(std::string_view utf8) {
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

// Same two passes as Wide, in the other direction.
std::string Utf8(std::wstring_view utf16) {
    const int length = static_cast<int>(utf16.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::unique_ptr<RunningWindow> RunningWindow::Start(const std::wstring& program,
                                                    const std::vector<std::wstring>& arguments,
                                                    std::chrono::milliseconds limit) {
    // Physical pixels, whatever the DPI: without this Windows would scale the program's
    // places down to 96 DPI for this process. Once; a second call fails and changes nothing.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // CreateProcessW may write into its command line, so it gets a mutable buffer through
    // commandLine.data().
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
    // The main window appears only once the program has started up, so the search is repeated
    // until it shows or `limit` passes. On a timeout, dropping `window` runs the destructor, which
    // ends the started process.
    const bool shown = WaitFor(
        [&] {
            window->main_ = window->FindOwnWindow(L"BrelloqWindow");
            return window->main_ != nullptr;
        },
        limit);
    return shown ? std::move(window) : nullptr;
}

// Exit code 99 marks a forced end; the wait for it is at most 5 seconds.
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

// SMTO_ABORTIFHUNG with kSendLimitMs keeps a hung program from stalling the test. A failed or
// timed-out send returns 0, which callers cannot tell from a real 0.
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

// The system copies WM_SETTEXT's string across processes, so a local pointer works here. The list
// view messages instead need RemoteMemory.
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

// Sent as a menu would send it: a notification code of 0 and no control in lParam.
void RunningWindow::Command(std::wstring_view name) const {
    PostMessageW(main_, WM_COMMAND, MAKEWPARAM(win32::IdOf(name), 0), 0);
}

// GetWindowRect gives screen coordinates; both corners are mapped into the main window's client
// area by passing the RECT as two POINTs.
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

// The caret is first put at the end of the text, then each character's client x is read. The low
// word is cast to short, so a scrolled-off position such as 0xFFF6 reads as -10.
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

// WM_DPICHANGED's lParam points to the suggested rectangle, so it must be in the program's memory;
// both words of wParam carry the same DPI.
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

// Visible buttons are only counted. Other visible children with non-empty text are collected in
// z-order, and hidden children are skipped.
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

// Returns nullopt when the process has not exited within `limit`; it is then left running until
// the destructor ends it.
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
