// The window under a real window manager (see under-window-manager): its outer geometry
// with the manager's frame, and a window that keeps answering when a recording fails.

#include <memory>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "qt/main_window.h"
#include "qt/media_player_widget.h"
#include "qt/program.h"
#include "sample_service.h"
#include "window_fakes.h"

using namespace brelloq;

namespace {

// The longest time the event loop went without running a timer of 2 ms, while it runs.
class GapMeter {
  public:
    GapMeter() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 Longest() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outerGeometryIncludesTheFrame();
    void aRecordingThatFailsLeavesTheWindowAnswering();
    void closingAfterAFailedPreviewIsPrompt();

  private:
    void FetchAndPreviewARecordingThatFails();
    void DoubleClickRow(int row);

    std::unique_ptr<sample::SampleService> service_;
    testing::FakeMessageBox messages_;
    testing::FakeBrowser browser_;
    std::unique_ptr<ProgramWindow> program_;
};

void WindowManagerTest::initTestCase() {
    sample::SampleService::Options options;
    options.mediaBaseUrl =
        "http://127.0.0.1:" + std::string(sample::kHttpPortPlaceholder) + "/media/";
    service_ = std::make_unique<sample::SampleService>(options);
    service_->LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service_->Start();
    // The first recording's play page names an address that answers with text, not audio.
    const std::string bad =
        "http://127.0.0.1:" + std::to_string(service_->HttpPort()) + "/bad/900010001.mp3";
    service_->SetAnswer("/s/900010001", [bad](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{200, {}, "<script>var a=\"" + bad + "\";</script>"};
    });
    service_->SetAnswer("/bad/", [](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{
            200, {{"Content-Type", "audio/mpeg"}}, std::string(5000, 'x')};
    });
}

void WindowManagerTest::init() {
    messages_ = {};
    ProgramOptions options = DefaultProgramOptions();
    options.http.connectTo = service_->ConnectTo();
    options.http.caFiles = {service_->CaFile()};
    options.recordingAddress = QStringLiteral(BRELLOQ_SAMPLE_RECORDING);
    options.messages = &messages_;
    options.browser = &browser_;
    program_ = std::make_unique<ProgramWindow>(options);
    program_->Show();
    QTRY_COMPARE(messages_.shown.size(), std::size_t{1});  // the greeting
}

void WindowManagerTest::cleanup() {
    program_.reset();
}

void WindowManagerTest::outerGeometryIncludesTheFrame() {
    MainWindow& window = program_->Window();
    QTRY_VERIFY(window.geometry().size() != window.frameGeometry().size());  // framed
    QTRY_COMPARE(window.frameGeometry(), QRect(50, 50, 292, 472));
}

void WindowManagerTest::DoubleClickRow(int row) {
    auto* list = program_->Window().findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    list->setCurrentItem(list->topLevelItem(row));
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void WindowManagerTest::FetchAndPreviewARecordingThatFails() {
    MainWindow& window = program_->Window();
    window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))
        ->setText(QStringLiteral("http://changba.com/u/48151623"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    QTRY_COMPARE(list->topLevelItemCount(), 7);
    QTRY_VERIFY(!list->topLevelItem(1)->text(1).isEmpty());
    DoubleClickRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        window.Player().Source().path() == QStringLiteral("/bad/900010001.mp3"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.Player().Failed(), 10000);
}

// A player that holds up the window stalls it for seconds; a loaded machine (a sanitizer
// build beside another build) delays an event by tens of milliseconds. The bound tells the
// two apart; how quickly the window answers is measured in bench/window_bench.
constexpr qint64 kStall = 250;

void WindowManagerTest::aRecordingThatFailsLeavesTheWindowAnswering() {
    FetchAndPreviewARecordingThatFails();
    MediaPlayerWidget& player = program_->Window().Player();
    {
        GapMeter meter;
        DoubleClickRow(1);  // a recording that loads, after the one that failed
        QTRY_COMPARE(player.Source().path(), QStringLiteral("/media/900010002.mp3"));
        QTest::qWait(500);  // the new player loads and plays meanwhile
        QVERIFY2(
            meter.Longest() < kStall,
            qPrintable(
                QStringLiteral("the window went %1 ms without answering").arg(meter.Longest())));
    }
    {
        GapMeter meter;
        DoubleClickRow(3);  // one that loads after one that loaded
        QTRY_COMPARE(player.Source().path(), QStringLiteral("/media/900010004.mp3"));
        QTest::qWait(500);
        QVERIFY2(
            meter.Longest() < kStall,
            qPrintable(
                QStringLiteral("the window went %1 ms without answering").arg(meter.Longest())));
    }
}

void WindowManagerTest::closingAfterAFailedPreviewIsPrompt() {
    FetchAndPreviewARecordingThatFails();
    QElapsedTimer closing;
    closing.start();
    program_->Window().close();
    program_.reset();  // the shutdown, the player and the window go
    QVERIFY2(closing.elapsed() < 1000,
             qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
}

QTEST_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
