/*
 * Sets up and runs the program on its window's thread: default options, options from the command
 * line, then the window, the platform services and the Shell wired between them. RunProgram sets
 * up the thread's OLE and common controls before the window, builds the Win32 services around the
 * window's port, connects each window handler to a Shell method, and runs the message loop until
 * WM_QUIT, after which the shell is shut down. Locals are destroyed in reverse order, so the OLE
 * setup outlives the window and the services.
 */
#include "app/win32/program.h"

#include <string_view>
// clang-format off
#include <windows.h>  // first: the other Windows headers need it
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include "app/win32/main_window.h"
#include "app/win32/save_folders.h"
#include "app/win32/wide_text.h"
#include "app/win32/win32_platform.h"
#include "app/win32/win32_window_port.h"

namespace brelloq::win32 {
namespace {

std::filesystem::path ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the buffer's size when the path did not fit, so the buffer
    // doubles (260, 520, ...) until a shorter length shows the whole path came back; a failure
    // returns 0 and leaves an empty path.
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
    // OleUninitialize is called later only when OleInitialize succeeded; InitCommonControlsEx
    // registers the standard and list-view classes before any control is made.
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

void RunMessageLoop(HWND window) {
    MSG message;
    // GetMessageW returns 0 on WM_QUIT, which WM_DESTROY posts, and -1 on error; either ends the
    // loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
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
    // The sample recording is used only when it is a regular file next to the program; the
    // error_code form keeps a failed check from throwing.
    const std::filesystem::path recording = ProgramFolder() / kSampleRecordingFile;
    std::error_code error;
    if (std::filesystem::is_regular_file(recording, error)) {
        options.recordingAddress = FromWide(recording.wstring());
    }
    return options;
}

// Each option is taken as name=value or as a name followed by its value in the next argument,
// which is then skipped: "--cacert" then "ca.pem" sets value to ca.pem and moves index past it. A
// name with nothing after it gets an empty value, unknown names are ignored, and --connect-to and
// --cacert may repeat.
void ReadCommandLine(const std::vector<std::string>& arguments, ProgramOptions& options) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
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
    // The program ends with 1 when the window was not made.
    if (!window.Created()) {
        return 1;
    }
    std::unique_ptr<BrowserPort> browser;
    // An empty browser log opens addresses in the real browser; a path records them in that file
    // instead.
    if (options.browserLog.empty()) {
        browser = std::make_unique<Win32Browser>();
    } else {
        browser = std::make_unique<RecordingBrowser>(options.browserLog);
    }
    Win32MessageBox messages;
    Win32Clipboard clipboard(window.Port(), window.Handle());
    Win32Player player(window.Port(), window.Player());
    Win32SaveFolders folders(window.Handle());
    Shell shell(ShellPorts{.window = window.Port(),
                           .clipboard = clipboard,
                           .player = player,
                           .messages = messages,
                           .browser = *browser,
                           .folders = folders},
                ShellOptions{.http = options.http,
                             .recordingAddress = options.recordingAddress,
                             .forumAddress = options.forumAddress});
    // Each handler holds shell by reference; shell lives until RunProgram returns, which is after
    // the message loop that calls the handlers has ended.
    window.SetHandlers({
        // The greeting waits until the window is on the screen.
        .firstPainted = [&shell] { shell.OnWindowCreated(); },
        .fetchClicked = [&shell] { shell.OnFetchClicked(); },
        .statusLabelClicked = [&shell] { shell.OnStatusLabelClicked(); },
        .listDoubleClicked = [&shell] { shell.OnListDoubleClicked(); },
        .copyNameChosen = [&shell] { shell.OnCopyNameChosen(); },
        .copyAddressChosen = [&shell] { shell.OnCopyAddressChosen(); },
        .saveOneChosen = [&shell] { shell.OnSaveOneChosen(); },
        .saveAllChosen = [&shell] { shell.OnSaveAllChosen(); },
    });
    window.Show();
    RunMessageLoop(window.Handle());
    // Shutdown runs after the loop ends, while the window object and the services still exist.
    shell.Shutdown();
    return 0;
}

}  // namespace brelloq::win32
