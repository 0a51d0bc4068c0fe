#pragma once

// The program without its toolkit: the core, the row actions and the window's own
// handlers, wired to the ports a front end gives it. A front end (Qt, Win32) builds its
// window and its ports, makes a Shell, and binds the window's events to these handlers.

#include <memory>
#include <string>

#include "ports/platform_ports.h"
#include "shell/core.h"
#include "shell/window_saving.h"
#include "songlist/row_actions.h"

namespace brelloq {

// The sample singer whose homepage the address box first shows, and the places the window
// greets with and links to.
inline constexpr char kSampleSingerId[] = "48151623";
inline constexpr char kForumAddress[] = "https://quennor.example/";
// The recording the player opens once the greeting is closed, installed beside the program.
inline constexpr char kSampleRecordingFile[] = "sample.mp3";

// "http://changba.com/u/48151623": the address box's first text.
Text SampleHomepageAddress();

struct ShellPorts {
    WindowPort& window;
    ClipboardPort& clipboard;
    PlayerPort& player;
    MessageBoxPort& messages;
    BrowserPort& browser;
    SaveFolderPort& folders;
};

struct ShellOptions {
    CurlHttpClient::Options http;
    Text recordingAddress;  // what the player gets once the greeting is closed
    std::string forumAddress = kForumAddress;
    Clock* clock = nullptr;  // a replacement for tests; it must outlive the shell
};

class Shell {
  public:
    Shell(const ShellPorts& ports, ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The window's handlers, on the window's thread.
    void OnWindowCreated();       // the greeting box; once it is closed, the sample recording
    void OnStatusLabelClicked();  // the forum's page in the browser
    void OnFetchClicked();
    void OnListDoubleClicked();
    void OnCopyNameChosen();
    void OnCopyAddressChosen();
    void OnSaveOneChosen();  // 下载这首…, or 下载所选 N 首… with N rows selected
    void OnSaveAllChosen();  // 全部下载…

    // Stops a saving (its .part files stay), cancels requests, interrupts waits, waits for
    // the workers and releases the shared state. Safe to call twice; the destructor calls it.
    void Shutdown();

    Core& GetCore() { return *core_; }

  private:
    ShellPorts ports_;
    ShellOptions options_;
    std::unique_ptr<Core> core_;
    std::unique_ptr<RowActions> actions_;
    std::unique_ptr<WindowSaving> saving_;
};

}  // namespace brelloq
