/*
 * Starts the Qt program: default options, a window wired to the core and the row actions, and the
 * event loop, with the workers stopped once the loop returns.
 */
#include "app/program.h"

#include <QApplication>
#include <QTimer>

#include "app/main_window.h"
#include "app/media_player_widget.h"
#include "app/qt_platform.h"
#include "app/qt_window_port.h"
#include "app/status_texts.h"
#include "service/service_addresses.h"

namespace brelloq {
namespace {

// The sample singer whose homepage the address box first shows.
constexpr char kSampleSingerId[] = "48151623";
constexpr char kForumAddress[] = "https://quennor.example/";
constexpr char kSampleRecordingFile[] = "sample.mp3";

}  // namespace

// The sample recording is looked for beside the executable.
QString SampleRecordingAddress() {
    return QCoreApplication::applicationDirPath() + "/" + kSampleRecordingFile;
}

ProgramOptions DefaultProgramOptions() {
    ProgramOptions options;
    options.homepageAddress =
        QString::fromStdString(service::HomepageAddressMark() + kSampleSingerId);
    options.forumAddress = kForumAddress;
    return options;
}

ProgramWindow::ProgramWindow(ProgramOptions options) : options_(std::move(options)) {
    window_ = std::make_unique<MainWindow>(options_.homepageAddress);
    // A port given in the options is used as it is; otherwise the window makes and owns one.
    if (options_.messages == nullptr) {
        ownMessages_ = std::make_unique<QtMessageBox>();
        options_.messages = ownMessages_.get();
    }
    if (options_.browser == nullptr) {
        ownBrowser_ = std::make_unique<QtBrowser>();
        options_.browser = ownBrowser_.get();
    }
    // The clipboard and the player post through the window's port, so their effects keep their
    // order with the list's updates.
    clipboard_ = std::make_unique<QtClipboard>(window_->Port());
    player_ = std::make_unique<QtPlayer>(window_->Port(), window_->Player());
    core_ = std::make_unique<Core>(window_->Port(), options_.http, options_.clock);
    // Borrows the core's HTTP client, clock and workers, so core_ has to be made first.
    actions_.reset(new RowActions{window_->Port(), core_->Http(), core_->GetClock(),
                                  core_->GetWorkers(), *clipboard_, *player_, *options_.messages});

    window_->SetHandlers({
        .fetchClicked = [this] { OnFetchClicked(core_->Pipeline()); },
        .statusLabelClicked = [this] { OnStatusLabelClicked(); },
        .listDoubleClicked = [this] { OnListDoubleClicked(*actions_); },
        .copyNameChosen = [this] { OnCopyNameChosen(*actions_); },
        .copyAddressChosen = [this] { OnCopyAddressChosen(*actions_); },
    });
}

ProgramWindow::~ProgramWindow() {
    Shutdown();
}

void ProgramWindow::Show() {
    window_->show();
    // A zero timer runs once the event loop starts, so the modal greeting comes after the window
    // is shown.
    QTimer::singleShot(0, window_.get(), [this] { OnWindowCreated(); });
}

void ProgramWindow::Shutdown() {
    core_->Shutdown();
}

void ProgramWindow::OnWindowCreated() {
    options_.messages->Show(texts::Greeting(), texts::ForumHost());
    // Setting the address starts playback of the sample or the given recording.
    window_->Player().SetMediaAddress(options_.recordingAddress);
}

void ProgramWindow::OnStatusLabelClicked() {
    options_.browser->Open(options_.forumAddress);
}

int RunProgram(int argc, char** argv, ProgramOptions options) {
    // Qt 6.4's FFmpeg media backend crashes on machines without an audio device.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication application(argc, argv);
    // An empty recording address falls back to the sample file.
    if (options.recordingAddress.isEmpty()) {
        options.recordingAddress = SampleRecordingAddress();
    }
    ProgramWindow program(std::move(options));
    program.Show();
    application.exec();
    // Stops the workers while the window and the application still exist; the destructor's call
    // then does nothing.
    program.Shutdown();
    return 0;
}

}  // namespace brelloq
