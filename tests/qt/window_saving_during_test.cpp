// Saving from the window while a saving runs or its summary is open: another saving
// refused, a close keeping the parts the next saving resumes, the window going on behind
// the summary box.

#include <cstddef>
#include <map>
#include <string>

#include <QElapsedTimer>

#include "window_saving_fixture.h"

using namespace brelloq;
using brelloq::testing::kSampleHomepage;

void WindowSavingTest::anotherSavingIsRefusedWhileOneRuns() {
    service_->SetDelay("/media/", std::chrono::milliseconds(400));
    QVERIFY(Choose("全部下载…", folder_).opened);
    QTRY_VERIFY(Status()->text().startsWith(QStringLiteral("下载中 ")));

    clock_.SetOpen(false);  // the refusal's 2000 ms last until the test says so
    Select(1);
    QVERIFY2(!Choose("下载这首…", folder_).opened, "refused before any chooser");
    QTRY_COMPARE(Status()->text(), QStringLiteral("正在下载，请稍候"));
    // Progress goes on underneath, and does not overwrite the refusal meanwhile.
    QCOMPARE(Summary(), QStringLiteral("已保存 5 首，已存在 0 首，跳过视频 2 首，失败 0 首"));
    QCOMPARE(Status()->text(), QStringLiteral("正在下载，请稍候"));
    QCOMPARE(clock_.Waits().back(), 2000);
    clock_.SetOpen(true);
    QTRY_COMPARE(Status()->text(), kFirstLabel);
}

void WindowSavingTest::closingKeepsThePartsAndTheNextSavingResumesThem() {
    service_->SetFault("/media/", sample::Fault::Trickle);
    QVERIFY(Choose("全部下载…", folder_).opened);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto& [file, bytes] : Files()) {
                if (file.ends_with(".part") && !bytes.empty()) {
                    return true;
                }
            }
            return false;
        }(),
        10000);

    QElapsedTimer closing;
    closing.start();
    program_.reset();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed()) + " ms"));
    std::map<std::string, std::size_t> parts;
    for (const auto& [file, bytes] : Files()) {
        QVERIFY2(file.ends_with(".part") || file.ends_with(".part.info"), file.c_str());
        if (file.ends_with(".part")) {
            parts[file.substr(0, file.size() - 5)] = bytes.size();
        }
    }
    QVERIFY(!parts.empty());

    OpenProgram();
    Fetch(kSampleHomepage, 7);
    const Chooser chooser = Choose("全部下载…", folder_);
    QCOMPARE(chooser.openedIn, folder_);
    QCOMPARE(Summary(), QStringLiteral("已保存 5 首，已存在 0 首，跳过视频 2 首，失败 0 首"));
    std::map<std::string, std::string> expected;
    for (const auto& [file, workId] : kAudio) {
        expected[file] = Media(workId);
    }
    QVERIFY(Files() == expected);
    // Each part that held bytes was resumed from where it ended, not fetched from its first
    // byte again.
    std::map<std::string, std::string> ranges;
    for (const auto& request : service_->RequestLog()) {
        for (const auto& [file, workId] : kAudio) {
            if (request.target == "/media/" + workId + ".mp3") {
                ranges[file] = request.range;
            }
        }
    }
    for (const auto& [file, size] : parts) {
        if (size > 0) {
            QCOMPARE(ranges[file], "bytes=" + std::to_string(size) + "-");
        }
    }
}

// The summary box waits for the user, as a box does, while the window goes on: a fetch
// begun while it is open fills the list and ends before the box is closed.
void WindowSavingTest::theWindowGoesOnWhileTheSummaryIsOpen() {
    bool listedWhileOpen = false;
    messages_.onShow = [&] {
        if (messages_.shown.size() != 2) {
            return;
        }
        Find<QLineEdit>("编辑框1")->setText(QStringLiteral("http://changba.com/u/20000003"));
        QTest::mouseClick(Button(), Qt::LeftButton);
        // A box's own event loop, until the list is there.
        listedWhileOpen = QTest::qWaitFor(
            [&] {
                return List()->topLevelItemCount() == 60 &&
                       !List()->topLevelItem(59)->text(2).isEmpty() && Button()->isEnabled();
            },
            10000);
    };
    QVERIFY(Choose("全部下载…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 5 首，已存在 0 首，跳过视频 2 首，失败 0 首"));
    messages_.onShow = nullptr;
    QVERIFY2(listedWhileOpen, "the fetch's rows waited behind the summary box");
}
