#pragma once

// What the window tests share: the sample service, the fakes (message box, browser,
// clock), the program under test, and the steps a user takes (type an address and fetch,
// select a row, choose a menu command).

#include <memory>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "qt/main_window.h"
#include "qt/media_player_widget.h"
#include "qt/program.h"
#include "sample_service.h"
#include "window_fakes.h"

namespace brelloq::testing {

inline const QString kSampleHomepage = QStringLiteral("http://changba.com/u/48151623");

class WindowTestBase : public QObject {
  protected:
    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = program_->Window().findChild<Widget*>(QString::fromUtf8(name));
        if (widget == nullptr) {
            qFatal("no widget named %s", name);
        }
        return widget;
    }
    QTreeWidget* List() { return Find<QTreeWidget>("超级列表框1"); }
    QLabel* Status() { return Find<QLabel>("透明标签1"); }
    QPushButton* Button() { return Find<QPushButton>("按钮1"); }
    MediaPlayerWidget* Player() { return Find<MediaPlayerWidget>("播放器1"); }

    // The sample service; by default its play pages name audio on 127.0.0.1, for a player
    // that knows no connect-to mapping.
    void StartService(std::string mediaBaseUrl = "http://127.0.0.1:" +
                                                 std::string(sample::kHttpPortPlaceholder) +
                                                 "/media/") {
        sample::SampleService::Options options;
        options.mediaBaseUrl = std::move(mediaBaseUrl);
        service_ = std::make_unique<sample::SampleService>(options);
        service_->LoadFixtures(BRELLOQ_FIXTURES_DIR);
        service_->Start();
    }
    void StopService() { service_.reset(); }

    // A fresh program on a fresh service state, once it has greeted.
    void OpenProgram() {
        service_->ClearFaults();
        service_->ResetCounters();
        messages_ = {};
        browser_ = {};
        clock_.SetOpen(true);
        clock_.ClearWaits();
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));

        program_ = std::make_unique<ProgramWindow>(Options());
        program_->Show();
        QTRY_COMPARE(messages_.shown.size(), std::size_t{1});  // the greeting
    }
    void CloseProgram() {
        clock_.SetOpen(true);
        program_.reset();
    }

    // The program's options with the fakes, pointed at the sample service. The sample
    // recording is left out unless a test looks at it: Qt 6.4's GStreamer backend can
    // deadlock when a player is given a source, or goes, while another source is still
    // loading, and a recording loading at every start makes that likelier.
    ProgramOptions Options(bool withSampleRecording = false) {
        ProgramOptions options = DefaultProgramOptions();
        options.http.connectTo = service_->ConnectTo();
        options.http.caFiles = {service_->CaFile()};
        options.recordingAddress =
            withSampleRecording ? QStringLiteral(BRELLOQ_SAMPLE_RECORDING) : QString();
        options.messages = &messages_;
        options.browser = &browser_;
        options.clock = &clock_;
        return options;
    }

    // Fetches and waits until the window shows the whole list: the button is ready before
    // the format column is filled, and a row's format decides what a preview or a copy
    // does. The run's end is not enough: the window applies the run's updates after it,
    // in order, so the last row's format is the last of them to show.
    void Fetch(const QString& address, int rows) {
        Find<QLineEdit>("编辑框1")->setText(address);
        QTest::mouseClick(Button(), Qt::LeftButton);
        QTRY_COMPARE(List()->topLevelItemCount(), rows);
        QTRY_VERIFY(Button()->isEnabled());
        QTRY_VERIFY2(!program_->GetCore().Pipeline().gate.Active(), "the fetch did not end");
        QTRY_VERIFY2(rows == 0 || !List()->topLevelItem(rows - 1)->text(2).isEmpty(),
                     "the last row's format never showed");
    }

    void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }

    void TriggerCommand(const char* name) {
        auto* command = program_->Window().findChild<QAction*>(QString::fromUtf8(name));
        QVERIFY(command != nullptr);
        command->trigger();
    }

    std::unique_ptr<sample::SampleService> service_;
    FakeMessageBox messages_;
    FakeBrowser browser_;
    GatedClock clock_;
    std::unique_ptr<ProgramWindow> program_;
};

}  // namespace brelloq::testing
