// Saving from the window while it stays responsive: 全部下载… of a singer of 200 audio
// recordings of 1 MiB each, three transfers at a time at full speed on loopback, through
// the real window (offscreen) with its real folder chooser answered as a user answers it.
// Reports the longest the window's event loop went without running (the largest gap
// between ticks of a 5 ms timer) from the chooser's close to the summary box, and how long
// the saving took, beside `brelloq-cli download --jobs 3` of the same singer as a whole
// process. Rounds alternate the two.
//
//   build/bench/window_saving_bench BUILD/brelloq-cli

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "gap_meter.h"
#include "qt/main_window.h"
#include "qt/program.h"
#include "sample_service.h"
#include "text/charset.h"

namespace {

using namespace brelloq;

constexpr char kSinger[] = "http://changba.com/u/20000010";
constexpr int kRows = 200;
constexpr int kRounds = 3;

// Closes every box at once; notes when the summary came.
class Boxes final : public MessageBoxPort {
  public:
    void Show(const Text&, const Text& title) override {
        if (Utf8(title) == "Brelloq") {
            summaries++;
        }
    }
    int summaries = 0;
};

struct SavingRun {
    double ms;
    double largestGapMs;
};

SavingRun WindowRun(const sample::SampleService& service, const QString& folder) {
    Boxes boxes;
    ProgramOptions options = DefaultProgramOptions();
    options.http.connectTo = service.ConnectTo();
    options.http.caFiles = {service.CaFile()};
    options.homepageAddress = kSinger;
    options.recordingAddress.clear();
    options.messages = &boxes;
    ProgramWindow program(options);
    program.Show();
    auto* list = program.Window().findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    program.Window().findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    while (list->topLevelItemCount() < kRows || program.GetCore().Pipeline().gate.Active()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    list->setCurrentItem(list->topLevelItem(0));

    // The chooser: the folder typed once, then Enter until it closes.
    QTimer answer;
    bool typed = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!typed) {
                name->setText(folder);
                typed = true;
            }
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    answer.start(20);
    program.Window().findChild<QAction*>(QStringLiteral("全部下载…"))->trigger();
    answer.stop();

    GapMeter meter;
    meter.Start();
    QElapsedTimer took;
    took.start();
    while (boxes.summaries == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return {static_cast<double>(took.nsecsElapsed()) / 1e6, meter.LargestGap()};
}

double CliRun(const sample::SampleService& service, const char* cli, const QString& folder) {
    std::string command = std::string(cli) + " download " + kSinger + " --jobs 3 --dir '" +
                          folder.toStdString() + "'";
    for (const auto& mapping : service.ConnectTo()) {
        command += " --connect-to " + mapping;
    }
    command += " --cacert " + service.CaFile() + " > /dev/null";
    QElapsedTimer took;
    took.start();
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "brelloq-cli download failed: %s\n", command.c_str());
        std::exit(1);
    }
    return static_cast<double>(took.nsecsElapsed()) / 1e6;
}

std::size_t FilesIn(const QString& folder) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
        files += entry.path().extension() == ".mp3" ? 1 : 0;
    }
    return files;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    // The chooser's memory of where it went stays the user's, and starts empty.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/QtProject.conf"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_saving_bench BUILD/brelloq-cli\n");
        return 2;
    }

    sample::SampleService service;
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();

    std::vector<double> window, cli, gaps;
    for (int round = 0; round < kRounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            const bool windowFirst = round % 2 == 0;
            QTemporaryDir folder(QDir::currentPath() + "/saving-bench-XXXXXX");
            if ((kind == 0) == windowFirst) {
                const SavingRun run = WindowRun(service, folder.path());
                window.push_back(run.ms);
                gaps.push_back(run.largestGapMs);
            } else {
                cli.push_back(CliRun(service, argv[1], folder.path()));
            }
            if (FilesIn(folder.path()) != kRows) {
                std::fprintf(stderr, "a run saved %zu files of %d\n", FilesIn(folder.path()),
                             kRows);
                return 1;
            }
        }
    }
    std::printf("rounds: %d, %d recordings of 1 MiB, 3 at a time, alternated\n", kRounds, kRows);
    std::printf("window, 全部下载… to the summary: median %.0f ms\n", Median(window));
    std::printf("brelloq-cli download --jobs 3, whole process: median %.0f ms\n", Median(cli));
    std::printf(
        "largest event-loop gap while saving: median %.1f ms, worst %.1f ms "
        "(target at most 16 ms)\n",
        Median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    return 0;
}
