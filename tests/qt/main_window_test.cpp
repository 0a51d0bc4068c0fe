// The window, driven as a user drives it: offscreen, against the sample service.

#include "qt/main_window.h"

#include <memory>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "qt/media_player_widget.h"
#include "qt/program.h"
#include "window_test_base.h"

using namespace brelloq;
using brelloq::testing::kSampleHomepage;

// Drives the main window through its widgets as a user would, against the sample service: the
// service runs once for all tests, and each test opens and closes a fresh program, so no test sees
// another's list, status or player.
class MainWindowTest : public testing::WindowTestBase {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void description();
    void greetingComesBeforeTheSampleRecording();
    void statusLabelOpensTheForumWhateverItShows();
    void rightClickOnARowShowsTheCommands();
    void fetchFillsTheList();
    void addressRefused();
    void noSuchUser();
    void previewPlaysTheSelectedRow();
    void previewOfAVideoShowsTheNoticeFirst();
    void copyName_data();
    void copyName();
    void copyAddress_data();
    void copyAddress();
};

namespace {

// Homepage whose list has six works with videos among them, as fetchFillsTheList checks.
const QString kVideoSinger = QStringLiteral("http://changba.com/u/20000005");
// Homepage whose list has 11 rows, row 5 with an empty name, as copyName_data uses.
const QString kTrapSinger = QStringLiteral("http://changba.com/u/20000006");

}  // namespace

void MainWindowTest::initTestCase() {
    StartService();
}

void MainWindowTest::cleanupTestCase() {
    StopService();
}

void MainWindowTest::init() {
    OpenProgram();
}

void MainWindowTest::cleanup() {
    CloseProgram();
}

void MainWindowTest::description() {
    MainWindow& window = program_->Window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Brelloq"));
    QCOMPARE(window.pos(), QPoint(50, 50));
    // frameGeometry includes the window frame, so this is the outer size.
    QCOMPARE(window.frameGeometry().size(), QSize(292, 472));
    QVERIFY(window.findChildren<QMenuBar*>().isEmpty());

    struct Control {
        const char* name;
        QRect geometry;
        const char* spoken;  // the name a screen reader speaks
    };
    // Each control is found by its object name and checked for its place and for the name a screen
    // reader speaks.
    const Control controls[] = {
        {"编辑框1", {8, 8, 264, 24}, "歌手主页地址"},
        {"按钮1", {8, 34, 144, 24}, "点击获取下载地址"},
        {"透明标签1", {153, 34, 128, 24}, "quennor.example"},
        {"超级列表框1", {8, 61, 268, 326}, "歌曲列表"},
        {"播放器1", {8, 374, 268, 64}, "播放器"},
    };
    for (const auto& control : controls) {
        auto* widget = Find<QWidget>(control.name);
        QCOMPARE(widget->geometry(), control.geometry);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(control.spoken));
    }
    // The player's own buttons and sliders, by the names a screen reader speaks.
    QStringList playerNames;
    // Only buttons and sliders are collected, and sorted afterwards so the check does not depend
    // on the order of the player's children.
    for (QWidget* control : Player()->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(control) != nullptr ||
            qobject_cast<QAbstractSlider*>(control) != nullptr) {
            playerNames << QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        }
    }
    playerNames.sort();
    QCOMPARE(playerNames, (QStringList{QStringLiteral("停止"), QStringLiteral("播放/暂停"),
                                       QStringLiteral("进度"), QStringLiteral("音量")}));
    QCOMPARE(Find<QLineEdit>("编辑框1")->text(), kSampleHomepage);
    QCOMPARE(Button()->text(), QStringLiteral("点击获取下载地址"));
    QVERIFY(Button()->isEnabled());
    QCOMPARE(Status()->text(), QStringLiteral("quennor.example"));
    QCOMPARE(Status()->font().family(), QStringLiteral("新宋体"));
    QCOMPARE(Status()->font().pixelSize(), 16);
    QCOMPARE(Status()->focusPolicy(), Qt::NoFocus);
    QVERIFY(!Status()->autoFillBackground());

    QTreeWidget* list = List();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("歌名（双击试听,右键选项）"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("地址"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("格式"));
    QCOMPARE(list->columnWidth(0), 190);
    // The address column has width 0: hidden, yet its text holds each row's address.
    QCOMPARE(list->columnWidth(1), 0);
    QCOMPARE(list->columnWidth(2), 60);
}

void MainWindowTest::greetingComesBeforeTheSampleRecording() {
    // init() has shown the window and waited for the greeting; start again to look inside.
    program_.reset();
    messages_ = {};
    bool silentDuringGreeting = false;
    QUrl sourceAtGreeting;
    // Runs when a message is shown; the player's source at that moment shows whether the recording
    // was loaded before the greeting.
    messages_.onShow = [&] {
        sourceAtGreeting = Player()->Source();
        silentDuringGreeting = true;
    };
    program_ = std::make_unique<ProgramWindow>(Options(/*withSampleRecording=*/true));
    program_->Show();
    QTRY_VERIFY(silentDuringGreeting);
    QVERIFY(sourceAtGreeting.isEmpty());
    QCOMPARE(messages_.shown[0].text, QStringLiteral("Quennor论坛欢迎您！"));
    QCOMPARE(messages_.shown[0].title, QStringLiteral("quennor.example"));
    // The sample recording is loaded only after the greeting, as QTRY waits for it.
    QTRY_COMPARE(Player()->Source(), QUrl::fromLocalFile(QStringLiteral(BRELLOQ_SAMPLE_RECORDING)));
}

void MainWindowTest::statusLabelOpensTheForumWhateverItShows() {
    // Two left clicks open the forum, whatever the label shows; the right click opens nothing, so
    // two addresses are expected, not three.
    QTest::mouseClick(Status(), Qt::LeftButton);
    Status()->setText(QStringLiteral("没有该用户"));
    QTest::mouseClick(Status(), Qt::LeftButton);
    QTest::mouseClick(Status(), Qt::RightButton);
    QCOMPARE(browser_.opened,
             (std::vector<std::string>{"https://quennor.example/", "https://quennor.example/"}));
}

void MainWindowTest::rightClickOnARowShowsTheCommands() {
    Fetch(kSampleHomepage, 7);
    QTreeWidget* list = List();
    const QPoint onRow = list->visualItemRect(list->topLevelItem(1)).center();
    // Sent to the viewport at row 1's centre, as a mouse right-click would be, without a real
    // mouse.
    QContextMenuEvent click(QContextMenuEvent::Mouse, onRow, list->viewport()->mapToGlobal(onRow));
    QCoreApplication::sendEvent(list->viewport(), &click);
    auto* menu = program_->Window().findChild<QMenu*>(QStringLiteral("复制地址1"));
    QVERIFY(menu != nullptr);
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    for (QAction* action : menu->actions()) {
        // Separators are recorded as a dash so their place in the menu can be compared.
        captions << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    // The two copy commands first, then after a separator the two that save.
    QCOMPARE(captions, (QStringList{QStringLiteral("复制歌名"), QStringLiteral("复制地址"),
                                    QStringLiteral("—"), QStringLiteral("下载这首…"),
                                    QStringLiteral("全部下载…")}));
    // Hidden so the popup does not outlive the test.
    menu->hide();
}

void MainWindowTest::fetchFillsTheList() {
    // A 150 ms delay on the list's pages keeps the fetch running long enough to see the button
    // busy.
    service_->SetDelay("/member/personcenter/loadmore.php", std::chrono::milliseconds(150));
    Find<QLineEdit>("编辑框1")->setText(kVideoSinger);
    QTest::mouseClick(Button(), Qt::LeftButton);
    QTRY_VERIFY(!Button()->isEnabled());
    QCOMPARE(Button()->text(), QStringLiteral("请稍等，正在获取数据。"));
    QTRY_COMPARE(List()->topLevelItemCount(), 6);
    QTRY_VERIFY(Button()->isEnabled());
    QTRY_COMPARE(Button()->text(), QStringLiteral("点击获取下载地址"));
    // The format column fills after the rows appear, so this waits for the last row's format
    // before reading them.
    QTRY_VERIFY(!List()->topLevelItem(5)->text(2).isEmpty());
    // The video singer's works: 演员 (video), 后来, 小幸运 (video), 平凡之路 (video), 光年之外,
    // 起风了 (video).
    const QStringList formats = {QStringLiteral("视频"), QStringLiteral("音乐"),
                                 QStringLiteral("视频"), QStringLiteral("视频"),
                                 QStringLiteral("音乐"), QStringLiteral("视频")};
    for (int row = 0; row < 6; ++row) {
        QTreeWidgetItem* item = List()->topLevelItem(row);
        QVERIFY(!item->text(0).isEmpty());
        // Addresses run 900050001 to 900050006: the row number plus one appended to the prefix.
        QCOMPARE(item->text(1), QStringLiteral("90005000%1").arg(row + 1));
        QCOMPARE(item->text(2), formats[row]);
    }
    // Two pages read, and up to three more asked for ahead of the end.
    QCOMPARE(program_->GetCore().Pipeline().state.walk.report.pagesRequested, 2);
    QVERIFY(service_->RequestCount("/member/personcenter/loadmore.php") <= 5);
}

void MainWindowTest::addressRefused() {
    Fetch(kSampleHomepage, 7);
    // Drops waits recorded during the fetch, so only the status wait of this step is counted.
    clock_.ClearWaits();
    clock_.SetOpen(false);
    Find<QLineEdit>("编辑框1")->setText(QStringLiteral("https://changba.com/u/48151623"));
    QTest::mouseClick(Button(), Qt::LeftButton);
    QTRY_COMPARE(Status()->text(), QStringLiteral("输入的网址错误"));
    // A refused address also empties the list left by the earlier fetch.
    QCOMPARE(List()->topLevelItemCount(), 0);
    QVERIFY(Button()->isEnabled());
    clock_.SetOpen(true);
    QTRY_COMPARE(Status()->text(), QStringLiteral("右键即可复制信息"));
    // With the clock closed the error stays on the status; opening it lets the one 1000 ms wait
    // finish and the status change.
    QCOMPARE(clock_.Waits(), std::vector<long long>{1000});
}

void MainWindowTest::noSuchUser() {
    clock_.SetOpen(false);
    Find<QLineEdit>("编辑框1")->setText(QStringLiteral("http://changba.com/u/99999999"));
    QTest::mouseClick(Button(), Qt::LeftButton);
    QTRY_COMPARE(Status()->text(), QStringLiteral("没有该用户"));
    // The button is usable again while the status wait is still pending.
    QTRY_VERIFY(Button()->isEnabled());  // ready again before the wait ends
    QCOMPARE(Button()->text(), QStringLiteral("点击获取下载地址"));
    clock_.SetOpen(true);
    QTRY_COMPARE(Status()->text(), QStringLiteral("右键即可复制信息"));
}

void MainWindowTest::previewPlaysTheSelectedRow() {
    Fetch(kSampleHomepage, 7);
    Select(1);
    QTRY_VERIFY(!List()->selectedItems().isEmpty());
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualItemRect(List()->topLevelItem(1)).center());
    // Double-clicking row 1 plays that row's address, 900010002, without showing any further
    // message.
    QTRY_COMPARE(Player()->Source().path(), QStringLiteral("/media/900010002.mp3"));
    QCOMPARE(messages_.shown.size(), std::size_t{1});  // only the greeting
}

void MainWindowTest::previewOfAVideoShowsTheNoticeFirst() {
    Fetch(kSampleHomepage, 7);
    Select(2);  // 夜曲 (Live), a video
    QUrl sourceDuringNotice;
    messages_.onShow = [&] { sourceDuringNotice = Player()->Source(); };
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualItemRect(List()->topLevelItem(2)).center());
    // The video notice is the second message; the empty source captured when it showed proves it
    // came before the address was resolved.
    QTRY_COMPARE(messages_.shown.size(), std::size_t{2});
    QCOMPARE(messages_.shown[1].text, QStringLiteral("暂时不支持视频"));
    QVERIFY2(sourceDuringNotice.isEmpty(), "the notice comes before the resolution");
    // After the notice the preview still goes on to play the row.
    QTRY_COMPARE(Player()->Source().path(), QStringLiteral("/media/900010003.mp3"));
}

void MainWindowTest::copyName_data() {
    QTest::addColumn<QString>("singer");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("result");
    // Row 0 of the sample list copies its name; row 5 of the 11-row list has an empty name, so the
    // copy fails and the clipboard keeps its earlier text.
    QTest::newRow("a name") << kSampleHomepage << 7 << 0 << QStringLiteral("晴天")
                            << QStringLiteral("歌名复制成功");
    QTest::newRow("an empty name leaves the clipboard alone")
        << kTrapSinger << 11 << 5 << QStringLiteral("what the user had")
        << QStringLiteral("歌名复制失败");
}

void MainWindowTest::copyName() {
    QFETCH(QString, singer);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(QString, clipboard);
    QFETCH(QString, result);
    Fetch(singer, rows);
    Select(row);
    clock_.ClearWaits();
    clock_.SetOpen(false);
    TriggerCommand("复制歌名");
    QTRY_COMPARE(Status()->text(), result);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QVERIFY2(Button()->isEnabled(), "the window stays responsive during the wait");
    clock_.SetOpen(true);
    QTRY_COMPARE(Status()->text(), QStringLiteral("Quennor论坛"));
    // A copy's result stays for one 2000 ms wait before the status changes.
    QCOMPARE(clock_.Waits(), std::vector<long long>{2000});
}

void MainWindowTest::copyAddress_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("playUrlFails");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("final");
    QTest::addColumn<int>("playUrlRequests");
    // Each row gives the row, whether the address request fails, the expected clipboard ending,
    // the status after copying, the status after the wait, and how many address requests are made.
    QTest::newRow("audio") << 0 << false << QStringLiteral("/media/900010001.mp3")
                           << QStringLiteral("地址复制成功") << QStringLiteral("Quennor论坛") << 1;
    QTest::newRow("audio, nothing found")
        << 0 << true << QStringLiteral("what the user had") << QStringLiteral("地址复制失败")
        << QStringLiteral("Quennor论坛") << 1;
    QTest::newRow("video copies nothing")
        << 2 << false << QStringLiteral("what the user had") << QStringLiteral("暂时不支持视频")
        << QStringLiteral("quennor.example") << 0;
}

void MainWindowTest::copyAddress() {
    QFETCH(int, row);
    QFETCH(bool, playUrlFails);
    QFETCH(QString, clipboard);
    QFETCH(QString, result);
    QFETCH(QString, final);
    QFETCH(int, playUrlRequests);
    Fetch(kSampleHomepage, 7);
    if (playUrlFails) {
        // Every address request now answers 500, so the copy reports failure.
        service_->SetFault("/member/personcenter/loadplayurl.php", sample::Fault::Http500);
    }
    Select(row);
    clock_.SetOpen(false);
    TriggerCommand("复制地址");
    QTRY_COMPARE(Status()->text(), result);
    // Only the ending is compared, since the copied address begins with the sample service's own
    // host.
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(clipboard));
    // A video row makes no address request at all: the notice replaces it.
    QCOMPARE(service_->RequestCount("/member/personcenter/loadplayurl.php"), playUrlRequests);
    clock_.SetOpen(true);
    QTRY_COMPARE(Status()->text(), final);
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
