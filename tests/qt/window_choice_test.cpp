// Choosing rows in the window, driven as a user drives it through the window (offscreen, and
// under a window manager): several rows selected, the menu on a selection, the list sorted
// by its header in the user's language, typing to find a row, and every action staying with
// the row the user sees. Runs in a Chinese locale (LANG and LC_ALL zh_CN.UTF-8), as the
// program's users mostly do; the sorting test runs in an English one too, where names sort
// in pinyin all the same.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include "qt/qt_window_port.h"
#include "window_test_base.h"

using namespace brelloq;
using brelloq::testing::kSampleHomepage;

class WindowChoiceTest : public testing::WindowTestBase {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void severalRowsAreSelected();
    void theMenuKeepsASelectionRightClickedInside();
    void aMenuWhoseRowsAreGoneCloses();
    void theHeaderSortsInTheUsersLanguage();
    void actionsFollowTheRowTheUserSees();
    void theHeaderDoesNothingDuringAFetch();
    void typingFindsARow_data();
    void typingFindsARow();
    void qtSpeaksTheUsersLanguage();

  private:
    // Places in the window, as the pointer reaches them.
    QWindow* Window() { return program_->Window().windowHandle(); }
    QPoint RowCenter(int shown);
    void ClickRow(int shown, Qt::KeyboardModifiers modifiers = {},
                  Qt::MouseButton button = Qt::LeftButton);
    void ClickHeader(int column);
    // The names in the order the list shows them.
    QStringList Shown();
    // The selected rows as the actions see them (the window port), by their names.
    QStringList Selected();
    QString Acted();  // the name of the row the actions act on
    QMenu* Menu() { return program_->Window().findChild<QMenu*>(QStringLiteral("复制地址1")); }
    QStringList MenuCaptions();
};

namespace {

const QString kMixedSinger = QStringLiteral("http://changba.com/u/20000011");
// The mixed singer's names in the service's order (tests/fixtures/singers/README.md).
const QStringList kMixedNames = {QStringLiteral("晴天"),     QStringLiteral("Yesterday"),
                                 QStringLiteral("爱情转移"), QStringLiteral("apple"),
                                 QStringLiteral("稻香"),     QStringLiteral("Banana"),
                                 QStringLiteral("七里香"),   QStringLiteral("阿刁")};
const QStringList kSampleNames = {QStringLiteral("晴天"),        QStringLiteral("稻香"),
                                  QStringLiteral("夜曲 (Live)"), QStringLiteral("青花瓷"),
                                  QStringLiteral("七里香"),      QStringLiteral("告白气球"),
                                  QStringLiteral("说好不哭")};

QStringList Reversed(QStringList names) {
    std::reverse(names.begin(), names.end());
    return names;
}

}  // namespace

void WindowChoiceTest::initTestCase() {
    StartService();
}

void WindowChoiceTest::cleanupTestCase() {
    StopService();
}

void WindowChoiceTest::init() {
    OpenProgram();
    QVERIFY(QTest::qWaitForWindowExposed(Window()));
}

void WindowChoiceTest::cleanup() {
    if (QMenu* menu = Menu(); menu != nullptr) {
        menu->hide();
    }
    CloseProgram();
}

QPoint WindowChoiceTest::RowCenter(int shown) {
    QTreeWidget* list = List();
    const QRect row = list->visualItemRect(list->topLevelItem(shown));
    return list->viewport()->mapTo(&program_->Window(), row.center());
}

void WindowChoiceTest::ClickRow(int shown, Qt::KeyboardModifiers modifiers,
                                Qt::MouseButton button) {
    QTest::mouseClick(Window(), button, modifiers, RowCenter(shown));
}

void WindowChoiceTest::ClickHeader(int column) {
    QHeaderView* header = List()->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(Window(), Qt::LeftButton, {},
                      header->viewport()->mapTo(&program_->Window(), at));
}

QStringList WindowChoiceTest::Shown() {
    QStringList names;
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
        names << List()->topLevelItem(row)->text(0);
    }
    return names;
}

QStringList WindowChoiceTest::Selected() {
    QtWindowPort& port = program_->Window().Port();
    QStringList names;
    for (const int row : port.SelectedRows()) {
        names << QString::fromStdString(Utf8(port.Cell(row, 0)));
    }
    return names;
}

QString WindowChoiceTest::Acted() {
    QtWindowPort& port = program_->Window().Port();
    return QString::fromStdString(Utf8(port.Cell(port.SelectedRow(), 0)));
}

QStringList WindowChoiceTest::MenuCaptions() {
    QStringList captions;
    for (QAction* action : Menu()->actions()) {
        captions << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return captions;
}

void WindowChoiceTest::severalRowsAreSelected() {
    Fetch(kSampleHomepage, 7);
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList selected;
        QString acted;
    };
    const auto key = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        return [this, key, modifiers] { QTest::keyClick(List(), key, modifiers); };
    };
    const QStringList& n = kSampleNames;
    const Step steps[] = {
        {"a plain click selects one row", [this] { ClickRow(1); }, {n[1]}, n[1]},
        {"Shift+click selects a range",
         [this] { ClickRow(3, Qt::ShiftModifier); },
         {n[1], n[2], n[3]},
         n[3]},
        {"Ctrl+click adds a row",
         [this] { ClickRow(5, Qt::ControlModifier); },
         {n[1], n[2], n[3], n[5]},
         n[5]},
        {"Ctrl+click takes one away",
         [this] { ClickRow(2, Qt::ControlModifier); },
         {n[1], n[3], n[5]},
         n[1]},
        {"Ctrl+A selects every row", key(Qt::Key_A, Qt::ControlModifier), n, n[2]},
        {"a plain click selects one row again", [this] { ClickRow(4); }, {n[4]}, n[4]},
        {"Shift+Down extends", key(Qt::Key_Down, Qt::ShiftModifier), {n[4], n[5]}, n[5]},
        {"and again", key(Qt::Key_Down, Qt::ShiftModifier), {n[4], n[5], n[6]}, n[6]},
        {"Shift+Up takes the last back", key(Qt::Key_Up, Qt::ShiftModifier), {n[4], n[5]}, n[5]},
    };
    for (const Step& step : steps) {
        step.act();
        QTRY_COMPARE_WITH_TIMEOUT(Selected(), step.selected, 5000);
        QVERIFY2(Acted() == step.acted, qPrintable(QString::fromUtf8(step.what) + ": " + Acted()));
        QCOMPARE(List()->selectedItems().size(), step.selected.size());
    }
}

// A fetch empties the list while the menu is open on a selection: the menu, whose commands
// named rows that are gone, closes rather than offer a command that would do nothing.
void WindowChoiceTest::aMenuWhoseRowsAreGoneCloses() {
    Fetch(kSampleHomepage, 7);
    ClickRow(1);
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(Selected().size(), 7);
    ClickRow(3, {}, Qt::RightButton);
    QTRY_VERIFY(Menu()->isVisible());
    QCOMPARE(MenuCaptions()[3], QStringLiteral("下载所选 7 首…"));
    Button()->click();  // a fetch begins while the menu is open (as one begun before it would)
    QTRY_VERIFY(!Menu()->isVisible());
    QTRY_VERIFY(Button()->isEnabled());
}

void WindowChoiceTest::theMenuKeepsASelectionRightClickedInside() {
    Fetch(kSampleHomepage, 7);
    ClickRow(1);
    ClickRow(3, Qt::ControlModifier);
    ClickRow(4, Qt::ControlModifier);
    QTRY_COMPARE(Selected(), (QStringList{kSampleNames[1], kSampleNames[3], kSampleNames[4]}));

    // Inside the selection: it stays; the copy is the row under the pointer's.
    ClickRow(3, {}, Qt::RightButton);
    QTRY_VERIFY(Menu()->isVisible());
    QCOMPARE(MenuCaptions(), (QStringList{QStringLiteral("复制歌名"), QStringLiteral("复制地址"),
                                          QStringLiteral("—"), QStringLiteral("下载所选 3 首…"),
                                          QStringLiteral("全部下载…")}));
    QCOMPARE(Selected(), (QStringList{kSampleNames[1], kSampleNames[3], kSampleNames[4]}));
    TriggerCommand("复制歌名");
    Menu()->hide();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), kSampleNames[3]);

    // Outside it: that row alone.
    ClickRow(0, {}, Qt::RightButton);
    QTRY_VERIFY(Menu()->isVisible());
    QCOMPARE(MenuCaptions()[3], QStringLiteral("下载这首…"));
    QCOMPARE(Selected(), QStringList{kSampleNames[0]});
    TriggerCommand("复制歌名");
    Menu()->hide();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), kSampleNames[0]);
}

void WindowChoiceTest::theHeaderSortsInTheUsersLanguage() {
    Fetch(kMixedSinger, 8);
    QHeaderView* header = List()->header();
    QCOMPARE(Shown(), kMixedNames);
    QVERIFY(!header->isSortIndicatorShown());
    // Pinyin, not code points (七 晴 爱 稻 阿), and the Chinese collation puts the Chinese
    // names before the Latin ones, whose letter case does not count.
    const QStringList byName = {QStringLiteral("阿刁"),   QStringLiteral("爱情转移"),
                                QStringLiteral("稻香"),   QStringLiteral("七里香"),
                                QStringLiteral("晴天"),   QStringLiteral("apple"),
                                QStringLiteral("Banana"), QStringLiteral("Yesterday")};
    // Audio (音乐) first, then video (视频), each in the service's order.
    const QStringList byFormat = {QStringLiteral("晴天"),   QStringLiteral("爱情转移"),
                                  QStringLiteral("apple"),  QStringLiteral("Banana"),
                                  QStringLiteral("七里香"), QStringLiteral("Yesterday"),
                                  QStringLiteral("稻香"),   QStringLiteral("阿刁")};
    struct Step {
        int column;
        QStringList shown;
        int marked;  // -1: no mark
        Qt::SortOrder order;
    };
    const Step steps[] = {
        {0, byName, 0, Qt::AscendingOrder},
        {0, Reversed(byName), 0, Qt::DescendingOrder},
        {0, kMixedNames, -1, Qt::AscendingOrder},
        {2, byFormat, 2, Qt::AscendingOrder},
        {2, Reversed(byFormat), 2, Qt::DescendingOrder},
        {0, byName, 0, Qt::AscendingOrder},
        {2, byFormat, 2, Qt::AscendingOrder},
    };
    for (const Step& step : steps) {
        ClickHeader(step.column);
        QCOMPARE(Shown(), step.shown);
        QCOMPARE(header->isSortIndicatorShown(), step.marked >= 0);
        if (step.marked >= 0) {
            QCOMPARE(header->sortIndicatorSection(), step.marked);
            QCOMPARE(header->sortIndicatorOrder(), step.order);
        }
        QCOMPARE(List()->columnWidth(1), 0);  // the work id stays hidden
    }
}

void WindowChoiceTest::actionsFollowTheRowTheUserSees() {
    Fetch(kMixedSinger, 8);
    ClickRow(3);  // apple, in the service's order
    ClickHeader(0);
    QCOMPARE(Shown()[3], QStringLiteral("七里香"));
    QVERIFY2(Acted() == QStringLiteral("apple"), "the selection went with its row");

    QTest::mouseDClick(Window(), Qt::LeftButton, {}, RowCenter(3));
    QTRY_COMPARE(Player()->Source().path(), QStringLiteral("/media/900030007.mp3"));

    ClickRow(1);                       // 爱情转移
    ClickRow(6, Qt::ControlModifier);  // Banana
    ClickRow(6, {}, Qt::RightButton);
    QTRY_VERIFY(Menu()->isVisible());
    clock_.SetOpen(false);
    TriggerCommand("复制地址");
    Menu()->hide();
    QTRY_COMPARE(Status()->text(), QStringLiteral("地址复制成功"));
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/media/900030006.mp3")));
    clock_.SetOpen(true);
    QCOMPARE(Selected(), (QStringList{QStringLiteral("爱情转移"), QStringLiteral("Banana")}));
}

void WindowChoiceTest::theHeaderDoesNothingDuringAFetch() {
    Fetch(kMixedSinger, 8);
    ClickHeader(0);
    QVERIFY(List()->header()->isSortIndicatorShown());

    // The next fetch's homepage is held until the test lets it answer (also when it fails
    // early, so that the service's thread is never held for good).
    std::mutex mutex;
    std::condition_variable released;
    bool answer = false;
    const auto letItAnswer = [&] {
        {
            std::lock_guard lock(mutex);
            answer = true;
        }
        released.notify_all();
    };
    const std::unique_ptr<void, std::function<void(void*)>> atTheEnd(&answer,
                                                                     [&](void*) { letItAnswer(); });
    service_->SetAnswer("/u/20000011", [&](const sample::ScriptedRequest&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return answer; });
        return sample::ScriptedAnswer{404, {}, "gone"};
    });
    QTest::mouseClick(Button(), Qt::LeftButton);
    QTRY_COMPARE(List()->topLevelItemCount(), 0);
    QVERIFY2(!List()->header()->isSortIndicatorShown(), "a new fetch shows the service's order");
    QVERIFY(!List()->header()->sectionsClickable());
    ClickHeader(0);
    QVERIFY(!List()->header()->isSortIndicatorShown());
    letItAnswer();
    QTRY_VERIFY(!program_->GetCore().Pipeline().gate.Active());
    QTRY_VERIFY(List()->header()->sectionsClickable());
    service_->ClearFaults();

    Fetch(kMixedSinger, 8);
    QCOMPARE(Shown(), kMixedNames);
    ClickHeader(2);
    QCOMPARE(Shown().first(), QStringLiteral("晴天"));
    QCOMPARE(Shown().last(), QStringLiteral("阿刁"));
}

void WindowChoiceTest::typingFindsARow_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byInputMethod");
    QTest::addColumn<QString>("found");
    QTest::newRow("a Chinese character")
        << QStringLiteral("七") << false << QStringLiteral("七里香");
    QTest::newRow("two, from an input method")
        << QStringLiteral("爱情") << true << QStringLiteral("爱情转移");
    QTest::newRow("letters, case ignored")
        << QStringLiteral("ba") << false << QStringLiteral("Banana");
    QTest::newRow("the next row that begins so, after the current one")
        << QStringLiteral("晴") << false << QStringLiteral("晴天");
}

void WindowChoiceTest::typingFindsARow() {
    QFETCH(QString, typed);
    QFETCH(bool, byInputMethod);
    QFETCH(QString, found);
    Fetch(kMixedSinger, 8);
    ClickRow(1);  // Yesterday, in the format column's half of the row
    List()->setFocus();
    if (byInputMethod) {
        QVERIFY(List()->testAttribute(Qt::WA_InputMethodEnabled));
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QCoreApplication::sendEvent(List(), &commit);
    } else {
        for (const QChar character : typed) {  // as a keyboard sends each character
            QTest::sendKeyEvent(QTest::Click, List(), Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }
    QTRY_COMPARE(Selected(), QStringList{found});
    QCOMPARE(List()->currentItem()->text(0), found);
}

void WindowChoiceTest::qtSpeaksTheUsersLanguage() {
    LoadQtTranslations();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QDialogButtonBox chooserButtons(QDialogButtonBox::Cancel);
    QCOMPARE(chooserButtons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

QTEST_MAIN(WindowChoiceTest)
#include "window_choice_test.moc"
