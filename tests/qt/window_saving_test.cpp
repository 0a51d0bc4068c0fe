// Saving recordings from the window, driven as a user drives it: the row's menu, the real
// folder chooser (a folder typed and Enter pressed), against the sample service.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/mount.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "window_test_base.h"

using namespace brelloq;
using brelloq::testing::kSampleHomepage;
namespace fs = std::filesystem;

class WindowSavingTest : public testing::WindowTestBase {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveAllIntoATypedFolder();
    void saveOneRow();
    void saveSelectedRowsNamedAsTheWholeList();
    void saveOneVideoRowSavesNothing();
    void cancelInTheChooserDoesNothing();
    void anotherSavingIsRefusedWhileOneRuns();
    void closingKeepsThePartsAndTheNextSavingResumesThem();
    void aFolderThatCannotBeWrittenIsInTheSummary();
    void theWindowGoesOnWhileTheSummaryIsOpen();

  private:
    // What a user did with the next folder chooser.
    struct Chooser {
        bool opened = false;
        QString openedIn;  // the folder it showed first
        int enters = 0;    // Enter presses it took to choose
        bool typed = false;
        bool gaveUp = false;  // still open after three; closed by the test, which fails
    };
    // Answers the next folder chooser as a user does, until the timer it returns is deleted:
    // types `folder` and presses Enter until it closes; an empty `folder` cancels it (Escape).
    QTimer* AnswerChooser(const QString& folder, Chooser& chooser);
    // Chooses a menu command and answers the chooser it opens with `folder`.
    Chooser Choose(const char* command, const QString& folder);
    // Waits for the summary box; its text.
    QString Summary();
    // Records every text the status label shows until the summary box.
    void WatchLabel();

    std::map<std::string, std::string> Files() const;
    std::string Media(const std::string& workId) const { return service_->Media(workId); }

    std::unique_ptr<QTemporaryDir> temporary_;
    QString folder_;
    QStringList labelTexts_;
};

namespace {

// The sample singer's audio recordings and the files they are saved as (the videos 夜曲
// (Live) and 告白气球 are skipped).
const std::map<std::string, std::string> kAudio = {{"晴天.mp3", "900010001"},
                                                   {"稻香.mp3", "900010002"},
                                                   {"青花瓷.mp3", "900010004"},
                                                   {"七里香.mp3", "900010005"},
                                                   {"说好不哭.mp3", "900010007"}};

const QString kFirstLabel = QStringLiteral("quennor.example");

// The remembered folder, and the folder chooser's own memory of where it went (its
// history, which it watches), in the test's own place (QStandardPaths' test mode).
void ForgetTheFolder() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelloq"),
              QStringLiteral("Brelloq"))
        .clear();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/QtProject.conf"));
}

QString Progress(int finished) {
    return QStringLiteral("下载中 %1/5").arg(finished);
}

}  // namespace

void WindowSavingTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);   // the remembered folder in a test's own place
    StartService("http://changba.com/media/");  // audio only on the service is saved
}

void WindowSavingTest::cleanupTestCase() {
    StopService();
    ForgetTheFolder();
}

void WindowSavingTest::init() {
    ForgetTheFolder();
    temporary_ = std::make_unique<QTemporaryDir>();
    folder_ = temporary_->path() + QStringLiteral("/歌曲");
    QDir().mkpath(folder_);
    labelTexts_.clear();
    OpenProgram();
    Fetch(kSampleHomepage, 7);
}

void WindowSavingTest::cleanup() {
    CloseProgram();
    umount2(folder_.toUtf8().constData(), MNT_DETACH);  // where a test mounted one
    temporary_.reset();
}

QTimer* WindowSavingTest::AnswerChooser(const QString& folder, Chooser& chooser) {
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [folder, &chooser] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        if (!chooser.opened) {
            chooser.opened = true;
            chooser.openedIn = dialog->directory().absolutePath();
        }
        if (folder.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        if (!chooser.typed) {
            name->setText(folder);
            chooser.typed = true;
            return;  // Enter on the next tick, once the name's completion has had its say
        }
        if (QWidget* completions = QApplication::activePopupWidget()) {
            completions->hide();  // the user goes by the path typed, not by a completion
        }
        if (chooser.enters < 3) {
            ++chooser.enters;
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            chooser.gaveUp = true;
            dialog->reject();  // the test fails on gaveUp rather than waiting for ever
        }
    });
    timer->start();
    return timer;
}

WindowSavingTest::Chooser WindowSavingTest::Choose(const char* command, const QString& folder) {
    Chooser chooser;
    QTimer* answering = AnswerChooser(folder, chooser);
    TriggerCommand(command);  // returns once its chooser, if it opened one, is closed
    delete answering;
    if (chooser.gaveUp) {
        QTest::qFail("the chooser was still open after the folder and three Enters", __FILE__,
                     __LINE__);
    }
    return chooser;
}

QString WindowSavingTest::Summary() {
    const bool shown = QTest::qWaitFor([&] { return messages_.shown.size() == 2; }, 20000);
    if (!shown) {
        return QStringLiteral("no summary within 20 s; the label says ") + Status()->text();
    }
    if (messages_.shown[1].title != QStringLiteral("Brelloq")) {
        return QStringLiteral("a box titled ") + messages_.shown[1].title;
    }
    return messages_.shown[1].text;
}

void WindowSavingTest::WatchLabel() {
    auto* timer = new QTimer(this);
    timer->setInterval(2);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (labelTexts_.isEmpty() || labelTexts_.back() != Status()->text()) {
            labelTexts_ << Status()->text();
        }
        if (messages_.shown.size() > 1) {
            timer->deleteLater();
        }
    });
    timer->start();
}

std::map<std::string, std::string> WindowSavingTest::Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(fs::path(folder_.toStdString()))) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

void WindowSavingTest::saveAllIntoATypedFolder() {
    service_->SetDelay("/media/", std::chrono::milliseconds(150));  // progress to be seen
    QString labelAtSummary;
    messages_.onShow = [&] { labelAtSummary = Status()->text(); };
    WatchLabel();
    const Chooser chooser = Choose("全部下载…", folder_);
    QVERIFY(chooser.opened);
    QVERIFY2(chooser.enters <= 2 && !chooser.gaveUp, "a typed folder and Enter, twice at most");
    QCOMPARE(Summary(), QStringLiteral("已保存 5 首，已存在 0 首，跳过视频 2 首，失败 0 首"));
    QCOMPARE(labelAtSummary, Progress(5));

    std::map<std::string, std::string> expected;
    for (const auto& [file, workId] : kAudio) {
        expected[file] = Media(workId);
    }
    QVERIFY(Files() == expected);
    QTRY_COMPARE(Status()->text(), kFirstLabel);

    // 下载中 N/M as files finish, from 下载中 0/5: N never falls.
    QVERIFY2(labelTexts_.size() >= 3, qPrintable(labelTexts_.join(" | ")));
    QCOMPARE(labelTexts_[0], kFirstLabel);
    QCOMPARE(labelTexts_[1], Progress(0));
    int last = 0;
    for (qsizetype i = 2; i < labelTexts_.size() && labelTexts_[i] != kFirstLabel; ++i) {
        QVERIFY2(labelTexts_[i].startsWith(QStringLiteral("下载中 ")), qPrintable(labelTexts_[i]));
        const int finished = labelTexts_[i].mid(4).section('/', 0, 0).toInt();
        QCOMPARE(labelTexts_[i].section('/', 1), QStringLiteral("5"));
        QVERIFY2(finished > last && finished <= 5, qPrintable(labelTexts_.join(" | ")));
        last = finished;
    }
    messages_.onShow = nullptr;

    // The next saving opens in the folder chosen last; the files are there already.
    messages_.shown.resize(1);
    const Chooser again = Choose("全部下载…", folder_);
    QCOMPARE(again.openedIn, folder_);
    QCOMPARE(Summary(), QStringLiteral("已保存 0 首，已存在 5 首，跳过视频 2 首，失败 0 首"));
}

void WindowSavingTest::saveOneRow() {
    Select(1);  // 稻香
    QVERIFY(Choose("下载这首…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 1 首，已存在 0 首，跳过视频 0 首，失败 0 首"));
    QVERIFY(Files() == (std::map<std::string, std::string>{{"稻香.mp3", Media("900010002")}}));
    QCOMPARE(service_->RequestCount("/media/"), 1);
}

// Several rows chosen in a sorted list: those rows are saved, named as a saving of the whole
// list names them (two songs share each name, so each file carries its work id), with the
// video among them skipped and counted; 全部下载… then finds them present.
void WindowSavingTest::saveSelectedRowsNamedAsTheWholeList() {
    Fetch(QStringLiteral("http://changba.com/u/20000002"), 31);
    QHeaderView* header = List()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    QVERIFY(header->isSortIndicatorShown());
    const QStringList chosen = {QStringLiteral("900020022"), QStringLiteral("900020024"),
                                QStringLiteral("900020016")};  // 晴天, Love Story, nul (a video)
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
        List()->topLevelItem(row)->setSelected(chosen.contains(List()->topLevelItem(row)->text(1)));
    }
    QCOMPARE(List()->selectedItems().size(), 3);
    QVERIFY(Choose("下载这首…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 2 首，已存在 0 首，跳过视频 1 首，失败 0 首"));
    QVERIFY(Files() == (std::map<std::string, std::string>{
                           {"晴天 (900020022).mp3", Media("900020022")},
                           {"Love Story (900020024).mp3", Media("900020024")}}));

    messages_.shown.resize(1);
    QVERIFY(Choose("全部下载…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 27 首，已存在 2 首，跳过视频 2 首，失败 0 首"));
}

void WindowSavingTest::saveOneVideoRowSavesNothing() {
    Select(2);  // 夜曲 (Live), a video
    const Chooser chooser = Choose("下载这首…", folder_);
    QVERIFY2(!chooser.opened, "no folder is asked for");
    QCOMPARE(messages_.shown.size(), std::size_t{2});
    QCOMPARE(messages_.shown[1].text, QStringLiteral("暂时不支持视频"));
    QCOMPARE(messages_.shown[1].title, QString());
    QVERIFY(Files().empty());
    QCOMPARE(service_->RequestCount("/member/personcenter/loadplayurl.php"), 0);
}

void WindowSavingTest::cancelInTheChooserDoesNothing() {
    const Chooser chooser = Choose("全部下载…", QString());
    QVERIFY(chooser.opened);
    QTest::qWait(100);
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QCOMPARE(Status()->text(), kFirstLabel);
    QVERIFY(Files().empty());
    QCOMPARE(service_->RequestCount("/member/personcenter/loadplayurl.php"), 0);
}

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

void WindowSavingTest::aFolderThatCannotBeWrittenIsInTheSummary() {
    // A read-only file system: root, as tests often run, ignores file permissions.
    const QByteArray path = folder_.toUtf8();
    if (mount("tmpfs", path.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a file system here: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    }
    QVERIFY(Choose("全部下载…", folder_).opened);
    const QString summary = Summary();
    umount2(path.constData(), MNT_DETACH);
    const QStringList lines = summary.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("已保存 0 首，已存在 0 首，跳过视频 2 首，失败 5 首"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("晴天.mp3：cannot write")) &&
                 lines[1].endsWith(QStringLiteral("Read-only file system")),
             qPrintable(lines[1]));
    QTRY_COMPARE(Status()->text(), kFirstLabel);
}

QTEST_MAIN(WindowSavingTest)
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

#include "window_saving_test.moc"
