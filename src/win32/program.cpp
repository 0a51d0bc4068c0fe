/*
 * Sets up and runs the Win32 program on the calling thread. DefaultProgramOptions and
 * ReadCommandLine fill the options; RunProgram then builds, in order, the thread's OLE and common
 * controls, the main window, the platform services around it, and the shell, and pumps messages
 * until the window closes. The clipboard and player updates go through queued wrappers built on
 * the window's port. Declaration order matters: locals are destroyed in reverse, so the shell goes
 * before the services it refers to, those before the window, and OLE is uninitialised last.
 */
#include "win32/program.h"

#include <string_view>
// clang-format off
#include <windows.h>  // first: the other Windows headers need it
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include "shell/queued_ports.h"
#include "win32/main_window.h"
#include "win32/save_folders.h"
#include "win32/wide_text.h"
#include "win32/win32_platform.h"
#include "win32/win32_window_port.h"

namespace brelloq::win32 {
namespace {

// GetModuleFileNameW returns the buffer's size when the path is cut short, so a smaller length
// means it fit; otherwise the buffer doubles, 260, 520, 1040 and on. A failed call returns 0,
// which ends the loop with an empty path.
std::filesystem::path ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

// The window's thread, its OLE (the player control; COM in a single-threaded apartment, as
// the folder chooser needs it) and its common controls (the list), set up for the
// program's life.
class WindowThread {
  public:
    // ole_ records whether OleInitialize succeeded, so the destructor balances only a successful
    // call; the common controls are registered either way.
    WindowThread() : ole_(SUCCEEDED(OleInitialize(nullptr))) {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
    }
    ~WindowThread() {
        if (ole_) {
            OleUninitialize();
        }
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

  private:
    bool ole_;
};

// Runs `handle` as if no Shift key were held, then gives the keys back as they are.
template <typename Handle>
void WithoutShift(Handle handle) {
    BYTE keys[256];
    // When the keyboard state cannot be read, the handler still runs with Shift as it is.
    if (!GetKeyboardState(keys)) {
        handle();
        return;
    }
    const BYTE held[] = {keys[VK_SHIFT], keys[VK_LSHIFT], keys[VK_RSHIFT]};
    keys[VK_SHIFT] = keys[VK_LSHIFT] = keys[VK_RSHIFT] = 0;
    SetKeyboardState(keys);
    handle();
    // The state is read again after handle(), so only the three Shift bytes are put back and any
    // other key that changed meanwhile is kept.
    if (GetKeyboardState(keys)) {
        keys[VK_SHIFT] = held[0];
        keys[VK_LSHIFT] = held[1];
        keys[VK_RSHIFT] = held[2];
        SetKeyboardState(keys);
    }
}

void RunMessageLoop(HWND window, HWND list) {
    MSG message;
    // The loop stops on WM_QUIT, where GetMessageW returns 0, and also on its error return of -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Finding a row by typing moves to that row alone: the list would take the Shift
        // that types a capital letter for a range from the current row.
        if (message.message == WM_CHAR && message.hwnd == list && message.wParam >= L' ') {
            // Dispatched directly, bypassing IsDialogMessageW and TranslateMessage, since a
            // WM_CHAR is already translated.
            WithoutShift([&] { DispatchMessageW(&message); });
            continue;
        }
        if (!IsDialogMessageW(window, &message)) {  // Tab between the controls
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace

ProgramOptions DefaultProgramOptions() {
    ProgramOptions options;
    options.homepageAddress = SampleHomepageAddress();
    options.forumAddress = kForumAddress;
    const std::filesystem::path recording = ProgramFolder() / kSampleRecordingFile;
    std::error_code error;
    // The error_code overload keeps is_regular_file from throwing; a missing or unreadable sample
    // leaves recordingAddress at its default.
    if (std::filesystem::is_regular_file(recording, error)) {
        options.recordingAddress = FromWide(recording.wstring());
    }
    return options;
}

void ReadCommandLine(const std::vector<std::string>& arguments, ProgramOptions& options) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // With no '=', name is the whole argument. Only the three known names take the next
        // argument as their value, so "--cacert a.pem" and "--cacert=a.pem" both give a.pem, and
        // the consumed argument is skipped. A known name as the last argument is still applied,
        // with the empty value.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        std::string value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size() &&
                   (name == "--connect-to" || name == "--cacert" || name == "--browser-log")) {
            value = arguments[++index];
        }
        if (name == "--connect-to") {
            options.http.connectTo.push_back(value);
        } else if (name == "--cacert") {
            options.http.caFiles.emplace_back(WideFromUtf8(value));
        } else if (name == "--browser-log") {
            options.browserLog = WideFromUtf8(value);
        }
    }
}

int RunProgram(ProgramOptions options) {
    WindowThread thread;
    MainWindow window(Wide(options.homepageAddress));
    if (!window.Created()) {
        return 1;
    }
    // A browser log swaps the real browser for RecordingBrowser, which records addresses to that
    // file.
    std::unique_ptr<BrowserPort> browser;
    if (options.browserLog.empty()) {
        browser = std::make_unique<Win32Browser>();
    } else {
        browser = std::make_unique<RecordingBrowser>(options.browserLog);
    }
    Win32MessageBox messages(window.Handle());
    QueuedClipboard clipboard(window.Port(), [owner = window.Handle()](const Text& text) {
        return ClipboardUpdate(owner, text);
    });
    // The player callback holds the window's PlayerHost by reference; window is declared earlier,
    // so it outlives player.
    QueuedPlayer player(window.Port(), [&host = window.Player()](const Text& address) {
        return PlayerUpdate(host, address);
    });
    Win32SaveFolders folders(window.Handle());
    Shell shell(ShellPorts{.window = window.Port(),
                           .clipboard = clipboard,
                           .player = player,
                           .messages = messages,
                           .browser = *browser,
                           .folders = folders},
                options);
    // The handlers are set only once the shell exists, and before the window is shown.
    window.SetHandlers(HandlersOf(shell));
    window.Show();
    RunMessageLoop(window.Handle(), window.ListHandle());
    // Shutdown runs after the loop ends, while the window and the services still exist.
    shell.Shutdown();
    return 0;
}

}  // namespace brelloq::win32
