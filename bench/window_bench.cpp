// The whole fetch through the real window against the same fetch headless, for a singer
// of 100 pages of 20 works (2,000 rows): how much the window adds, and the longest the
// window's event loop went without running (the largest gap between ticks of a 5 ms
// timer). Runs offscreen; alternates the two kinds of run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "gap_meter.h"
#include "qt/main_window.h"
#include "qt/program.h"
#include "sample_service.h"
#include "shell/core.h"
#include "support/recording_window.h"
#include "text/charset.h"

namespace {

using namespace brelloq;

constexpr char kSinger[] = "http://changba.com/u/20000004";
constexpr int kRows = 2000;
// With 7 rounds, Median takes index 3, the fourth smallest value.
constexpr int kRounds = 7;

// Discards every message, so nothing waits on a user during the offscreen runs.
class NoGreeting final : public MessageBoxPort {
  public:
    void Show(const Text&, const Text&) override {}
};

// The client's hosts are mapped to the local service, and its CA list holds only the service's
// file.
CurlHttpClient::Options ClientOptions(const sample::SampleService& service) {
    CurlHttpClient::Options options;
    options.connectTo = service.ConnectTo();
    options.caFiles = {service.CaFile()};
    return options;
}

// The window records into a log instead of drawing, and Core gets a FakeClock. A row count other
// than kRows ends the process, so no wrong run reaches the medians.
double HeadlessRun(const sample::SampleService& service) {
    testing::EventLog log;
    testing::RecordingWindow window(log, Gb(kSinger));
    testing::FakeClock clock(log);
    Core core(window, ClientOptions(service), &clock);
    const auto start = std::chrono::steady_clock::now();
    OnFetchClicked(core.Pipeline());
    if (!core.Pipeline().gate.WaitUntilIdle(std::chrono::minutes(5))) {
        std::fprintf(stderr, "the fetch did not end within 5 minutes\n");
        std::exit(1);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (window.Rows().size() != kRows) {
        std::fprintf(stderr, "headless run listed %zu rows\n", window.Rows().size());
        std::exit(1);
    }
    return ms;
}

struct WindowRun {
    double ms;
    double largestGapMs;
};

// Each run builds a whole ProgramWindow. It is shown and events are processed once before the
// clock starts, so showing the window is not timed.
WindowRun WindowedRun(const sample::SampleService& service) {
    NoGreeting greeting;
    ProgramOptions options = DefaultProgramOptions();
    options.http = ClientOptions(service);
    options.homepageAddress = kSinger;
    options.recordingAddress.clear();  // nothing playing: the run measures the list alone
    options.messages = &greeting;
    ProgramWindow program(options);
    program.Show();
    QCoreApplication::processEvents();

    // The pointers are used without a check, so these object names must match the window's
    // widgets.
    auto* list = program.Window().findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    auto* button = program.Window().findChild<QPushButton*>(QStringLiteral("按钮1"));

    GapMeter meter;

    QEventLoop loop;
    QTimer done;
    // Polled every 1 ms. The run ends only when all 2000 items exist, the button is enabled again,
    // the last row's column 2 is filled and the gate is inactive, so the time covers the last
    // column written.
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (list->topLevelItemCount() == kRows && button->isEnabled() &&
            !list->topLevelItem(kRows - 1)->text(2).isEmpty() &&
            !program.GetCore().Pipeline().gate.Active()) {
            loop.quit();
        }
    });

    const auto start = std::chrono::steady_clock::now();
    meter.Start();
    done.start(1);
    button->click();
    // exec returns only when the timer's check calls quit.
    loop.exec();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The gap above counts from tick to tick; a 5 ms timer's own period is not a stall.
    return {ms, meter.LargestGap()};
}

// Twenty copies of an address at once, beside a preview and a fetch, against a service
// that answers every request 30 ms late: the largest event-loop gap until every worker
// has ended.
double LoadRun(sample::SampleService& service) {
    NoGreeting greeting;
    ProgramOptions options = DefaultProgramOptions();
    options.http = ClientOptions(service);
    options.homepageAddress = "http://changba.com/u/48151623";
    options.recordingAddress = BRELLOQ_SAMPLE_RECORDING;
    options.messages = &greeting;
    ProgramWindow program(options);
    program.Show();
    auto* list = program.Window().findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    auto* address = program.Window().findChild<QLineEdit*>(QStringLiteral("编辑框1"));
    auto* button = program.Window().findChild<QPushButton*>(QStringLiteral("按钮1"));
    button->click();
    // The first list must be in, with at least 7 items and the gate idle, before the 30 ms delay
    // is set, so the setup is not slowed.
    while (list->topLevelItemCount() < 7 || program.GetCore().Pipeline().gate.Active()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    list->setCurrentItem(list->topLevelItem(0));
    service.SetDelay("/", std::chrono::milliseconds(30));

    GapMeter meter;
    // The meter starts before the burst, so the synchronous triggers and events that follow count
    // toward the gap.
    meter.Start();

    auto* copy = program.Window().findChild<QAction*>(QStringLiteral("复制地址"));
    // The 20 triggers run back to back, with no events processed between them.
    for (int i = 0; i < 20; ++i) {
        copy->trigger();
    }
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the double-click synchronously to the list's viewport.
    QCoreApplication::sendEvent(list->viewport(), &doubleClick);
    address->setText("http://changba.com/u/20000003");
    // The new fetch starts while the copies and the preview are still running.
    button->click();

    std::atomic<bool> done{false};
    // WaitUntilIdle blocks, so it runs on its own thread while the GUI thread spins its event loop
    // for the meter. done is atomic because this thread writes it and the timer slot reads it.
    std::thread waiter([&] {
        if (!program.GetCore().GetWorkers().WaitUntilIdle(std::chrono::minutes(5))) {
            std::fprintf(stderr, "the fetch did not end within 5 minutes\n");
            std::exit(1);
        }
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
    waiter.join();
    service.ClearFaults();
    return meter.LargestGap();
}

// The vector is taken by value, so the caller's order is kept. For an even size the upper middle
// is taken: 4 values give index 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the window run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);

    sample::SampleService::Options serviceOptions;
    serviceOptions.mediaBaseUrl =
        "http://127.0.0.1:" + std::string(sample::kHttpPortPlaceholder) + "/media/";
    sample::SampleService service(serviceOptions);
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();

    // One run of each kind is discarded as warm-up. The rounds then alternate headless and
    // windowed, so drift over time reaches both.
    HeadlessRun(service);  // warm-up
    WindowedRun(service);
    std::vector<double> headless, windowed, gaps;
    for (int round = 0; round < kRounds; ++round) {
        headless.push_back(HeadlessRun(service));
        const WindowRun run = WindowedRun(service);
        windowed.push_back(run.ms);
        gaps.push_back(run.largestGapMs);
    }
    // This is a ratio of medians: 1200 ms windowed over 1000 ms headless gives 1.20, the target's
    // limit.
    const double ratio = Median(windowed) / Median(headless);
    const double worstGap = *std::max_element(gaps.begin(), gaps.end());
    std::printf("rounds: %d, singer of %d rows\n", kRounds, kRows);
    std::printf("headless run:  median %.1f ms, min %.1f ms\n", Median(headless),
                *std::min_element(headless.begin(), headless.end()));
    std::printf("window run:    median %.1f ms, min %.1f ms\n", Median(windowed),
                *std::min_element(windowed.begin(), windowed.end()));
    std::printf("ratio window / headless (medians): %.2f (target at most 1.20)\n", ratio);
    std::printf("largest event-loop gap: median %.1f ms, worst %.1f ms (target under 50 ms)\n",
                Median(gaps), worstGap);

    std::vector<double> loadGaps;
    // Each of the 3 load rounds builds its own ProgramWindow, and only the worst gap is reported.
    for (int round = 0; round < 3; ++round) {
        loadGaps.push_back(LoadRun(service));
    }
    std::printf(
        "20 copies + a preview + a fetch, service 30 ms late: largest event-loop gap "
        "%.1f ms worst of 3 (target under 50 ms)\n",
        *std::max_element(loadGaps.begin(), loadGaps.end()));
    return 0;
}
