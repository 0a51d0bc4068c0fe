// Saving recordings from the window, driven as a user drives it: the row's menu, the real
// folder chooser (a folder typed and Enter pressed), against the sample service; what is
// saved, under which names and where, what is skipped, cancelled or fails.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/mount.h>

#include <QHeaderView>

#include "demo_options.h"
#include "download/tags.h"
#include "window_saving_fixture.h"

using namespace brelloq;

namespace fs = std::filesystem;

namespace {

QString Progress(int finished) {
    return QStringLiteral("下载中 %1/5").arg(finished);
}

}  // namespace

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

    // A failure is said in the window's words, not the command line's.
    service_->SetFault("/media/900010001.mp3", sample::Fault::Http500);
    Select(0);  // 晴天
    messages_.shown.resize(1);
    QVERIFY(Choose("下载这首…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 0 首，已存在 0 首，跳过视频 0 首，失败 1 首\n"
                                       "晴天.mp3：服务器回答 HTTP 500"));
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

// A folder that cannot be written is said at once, in the window's words, before anything
// is asked of the service; no saving begins.
void WindowSavingTest::aFolderThatCannotBeWrittenIsSaidAtOnce() {
    // A read-only file system: root, as tests often run, ignores file permissions.
    const QByteArray path = folder_.toUtf8();
    if (mount("tmpfs", path.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a file system here: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    }
    WatchLabel();
    QVERIFY(Choose("全部下载…", folder_).opened);
    const QString said = Summary();
    umount2(path.constData(), MNT_DETACH);
    QCOMPARE(said, QStringLiteral("无法写入所选的文件夹：磁盘或文件系统是只读的\n") + folder_);
    QCOMPARE(service_->RequestCount("/member/personcenter/loadplayurl.php"), 0);
    QCOMPARE(service_->RequestCount("/media/"), 0);
    QVERIFY2(!labelTexts_.join('|').contains(QStringLiteral("下载中")),
             qPrintable(labelTexts_.join(" | ")));
    QCOMPARE(Status()->text(), kFirstLabel);
}

// The third of six records has no work id: the list shows the later work ids one row up, as
// it always has, but every saved file holds its own song's audio, and the damaged row is
// a failure that says why.
void WindowSavingTest::aRecordWithoutAWorkIdPutsNoSongUnderAnotherName() {
    Fetch(QStringLiteral("http://changba.com/u/20000017"), 6);
    QCOMPARE(List()->topLevelItem(2)->text(1), QStringLiteral("900040004"));
    QVERIFY(Choose("全部下载…", folder_).opened);
    const QStringList lines = Summary().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("已保存 4 首，已存在 0 首，跳过视频 1 首，失败 1 首"));
    QCOMPARE(lines[1], QStringLiteral("song0002：歌曲列表中它的记录没有自己的作品号"));
    QVERIFY(Files() == (std::map<std::string, std::string>{{"song0000.mp3", Media("900040001")},
                                                           {"song0001.mp3", Media("900040002")},
                                                           {"song0003.mp3", Media("900040004")},
                                                           {"song0005.mp3", Media("900040006")}}));
}

// The demo's options, as brelloq-demo uses them: every recording under the service's own
// name, so a saving from the demo is whole; the player is handed the same audio on
// loopback, where it can reach it.
void WindowSavingTest::theDemoSavesItsRecordings() {
    CloseProgram();
    messages_ = {};
    sample::SampleService demo(DemoServiceOptions());
    demo.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    demo.Start();
    ProgramOptions options = DemoOptions(demo);
    options.messages = &messages_;
    options.browser = &browser_;
    options.clock = &clock_;
    program_ = std::make_unique<ProgramWindow>(std::move(options));
    program_->Show();
    QTRY_COMPARE(messages_.shown.size(), std::size_t{1});  // the greeting
    Fetch(testing::kSampleHomepage, 7);
    Select(1);  // 稻香
    QVERIFY(Choose("下载这首…", folder_).opened);
    QCOMPARE(Summary(), QStringLiteral("已保存 1 首，已存在 0 首，跳过视频 0 首，失败 0 首"));
    QVERIFY(Files() == (std::map<std::string, std::string>{{"稻香.mp3", demo.Media("900010002")}}));
    CloseProgram();  // before the demo's service goes

    QCOMPARE(DemoPlayerAddress("http://changba.com/media/900010002.mp3", 8080),
             std::string("http://127.0.0.1:8080/media/900010002.mp3"));
    QCOMPARE(DemoPlayerAddress("http://elsewhere.example/x.mp3", 8080),
             std::string("http://elsewhere.example/x.mp3"));
}

// The chooser offers the files' names and the tags below its own fields, and the next
// saving's chooser opens as the user left it.
void WindowSavingTest::theChooserNamesAndTagsAndRemembersIt() {
    Select(1);  // 稻香
    Chooser first;
    first.form = QStringLiteral("歌手 - 歌名");
    first.tags = false;
    first = Choose("下载这首…", folder_, first);
    QCOMPARE(first.openedForm, QStringLiteral("歌名"));
    QVERIFY(first.openedTags);
    QCOMPARE(Summary(), QStringLiteral("已保存 1 首，已存在 0 首，跳过视频 0 首，失败 0 首"));
    const fs::path untagged = fs::path(folder_.toStdString()) / "小雨同学 - 稻香.mp3";
    std::ifstream in(untagged, std::ios::binary);
    QVERIFY(std::string(std::istreambuf_iterator<char>(in), {}) == Media("900010002"));

    Select(0);  // 晴天
    messages_.shown.resize(1);
    Chooser second;
    second.tags = true;
    second = Choose("下载这首…", folder_, second);
    QCOMPARE(second.openedIn, folder_);
    QCOMPARE(second.openedForm, QStringLiteral("歌手 - 歌名"));
    QVERIFY(!second.openedTags);
    QCOMPARE(Summary(), QStringLiteral("已保存 1 首，已存在 0 首，跳过视频 0 首，失败 0 首"));
    const std::optional<download::TagFields> tag =
        download::ReadTag(fs::path(folder_.toStdString()) / "小雨同学 - 晴天.mp3");
    QVERIFY(tag.has_value());
    QCOMPARE(QString::fromStdString(tag->singer), QStringLiteral("小雨同学"));
    QCOMPARE(QString::fromStdString(tag->title), QStringLiteral("晴天"));
}
