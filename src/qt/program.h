#pragma once

// The program on Qt: the window and the Qt platform services around the toolkit-free shell.

#include <functional>
#include <memory>

#include <QString>

#include "shell/shell.h"

namespace brelloq {

class MainWindow;

struct ProgramOptions {
    CurlHttpClient::Options http;
    QString homepageAddress;   // the address box's first text
    QString recordingAddress;  // what the player gets once the greeting is closed
    std::string forumAddress;  // what a click on the status label opens
    // Replacements for tests; null means the real one.
    MessageBoxPort* messages = nullptr;
    BrowserPort* browser = nullptr;
    Clock* clock = nullptr;
    // What the player is handed for an address the program found (the preview's, the
    // sample recording's); null hands it on as it is. The demo serves its audio under the
    // service's name, which only the HTTP client's connect-to mappings reach.
    std::function<Text(const Text&)> playerAddress;
};

// The options of the real program: the service on the internet and the sample singer's
// homepage. RunProgram adds the sample recording installed beside the executable.
ProgramOptions DefaultProgramOptions();

// The sample recording: beside the executable (a build tree), or in share/brelloq/ beside
// the executable's bin/ (installed). Needs the application object.
QString SampleRecordingAddress();

class ProgramWindow {
  public:
    explicit ProgramWindow(ProgramOptions options);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // Shows the window; once it is painted, its creation handler runs from the event loop.
    void Show();

    // Cancels requests, interrupts waits, waits for the workers and releases the shared
    // state. Safe to call twice; the destructor calls it.
    void Shutdown();

    MainWindow& Window() { return *window_; }
    Core& GetCore() { return shell_->GetCore(); }
    Shell& GetShell() { return *shell_; }

  private:
    ProgramOptions options_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MessageBoxPort> ownMessages_;
    std::unique_ptr<BrowserPort> ownBrowser_;
    std::unique_ptr<ClipboardPort> clipboard_;
    std::unique_ptr<PlayerPort> player_;
    std::unique_ptr<SaveFolderPort> folders_;
    std::unique_ptr<Shell> shell_;
};

// Qt's own texts (message boxes' buttons, the folder chooser) in the system's language, from
// Qt's translations (Debian's qt6-translations-l10n); they stay English where there are
// none. Needs the application object; once.
void LoadQtTranslations();

// Creates the shared state, shows the window, runs the event loop until the window is
// closed, stops the workers, releases the state. Returns the exit code, 0.
int RunProgram(int argc, char** argv, ProgramOptions options);

}  // namespace brelloq
