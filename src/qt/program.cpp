/*
 * Puts the Qt program together: the options, the main window, the Qt platform services and the
 * toolkit-free Shell. ProgramWindow fills any missing message-box or browser port with a Qt one it
 * owns. It wraps the clipboard and the player in queued ports whose updates run on the window's
 * thread, hands every port to the Shell, and gives the Shell's handlers to the window. RunProgram
 * chooses the media backend before the QApplication exists, loads Qt's translations, falls back to
 * the sample recording, runs the event loop and then shuts the shell down.
 */
#include "qt/program.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "qt/main_window.h"
#include "qt/media_player_widget.h"
#include "qt/qt_platform.h"
#include "qt/qt_text.h"
#include "qt/qt_window_port.h"
#include "shell/queued_ports.h"
#include "text/charset.h"

namespace brelloq {

QString SampleRecordingAddress() {
    // Beside the program in a build tree; in share/brelloq/ beside bin/ when installed.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + "/" + kSampleRecordingFile;
    // cleanPath removes the bin/.. step from the path.
    const QString installed = QDir::cleanPath(folder + "/../share/brelloq/" + kSampleRecordingFile);
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

ProgramOptions DefaultProgramOptions() {
    ProgramOptions options;
    options.homepageAddress = ToQString(SampleHomepageAddress());
    options.forumAddress = kForumAddress;
    return options;
}

// options_ is filled first. The owned ports below replace its null pointers, so every port the
// Shell dereferences exists.
ProgramWindow::ProgramWindow(ProgramOptions options) : options_(std::move(options)) {
    window_ = std::make_unique<MainWindow>(options_.homepageAddress);
    if (options_.messages == nullptr) {
        ownMessages_ = std::make_unique<QtMessageBox>();
        options_.messages = ownMessages_.get();
    }
    if (options_.browser == nullptr) {
        ownBrowser_ = std::make_unique<QtBrowser>();
        options_.browser = ownBrowser_.get();
    }
    clipboard_ = std::make_unique<QueuedClipboard>(window_->Port(), &ClipboardUpdate);
    player_ = std::make_unique<QueuedPlayer>(
        window_->Port(),
        [&player = window_->Player(), mapped = options_.playerAddress](const Text& address) {
            return PlayerUpdate(player, mapped && !address.empty() ? mapped(address) : address);
        });
    folders_ = std::make_unique<QtSaveFolders>(window_.get());
    shell_ = std::make_unique<Shell>(
        ShellPorts{.window = window_->Port(),
                   .clipboard = *clipboard_,
                   .player = *player_,
                   .messages = *options_.messages,
                   .browser = *options_.browser,
                   .folders = *folders_},
        ShellOptions{.http = options_.http,
                     .recordingAddress = Gb(options_.recordingAddress.toStdString()),
                     .forumAddress = options_.forumAddress,
                     .clock = options_.clock});

    // Set last, once the Shell that the handlers call into is built.
    window_->SetHandlers(HandlersOf(*shell_));
}

ProgramWindow::~ProgramWindow() {
    // Runs before any member is destroyed, so the workers stop while the window and the ports they
    // use still exist.
    Shutdown();
}

void ProgramWindow::Show() {
    window_->show();
}

void ProgramWindow::Shutdown() {
    shell_->Shutdown();
}

void LoadQtTranslations() {
    // Parented to the application, so it lives as long as the application does. It is deleted at
    // once when no translation file for the system locale is found in Qt's translations folder.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

int RunProgram(int argc, char** argv, ProgramOptions options) {
    // Qt 6.4's FFmpeg media backend crashes on machines without an audio device.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication application(argc, argv);
    LoadQtTranslations();
    if (options.recordingAddress.isEmpty()) {
        options.recordingAddress = SampleRecordingAddress();
    }
    ProgramWindow program(std::move(options));
    program.Show();
    // exec's result is not used, and the program returns 0. Shutdown runs after the window closes,
    // while the application object still exists.
    application.exec();
    program.Shutdown();
    return 0;
}

}  // namespace brelloq
