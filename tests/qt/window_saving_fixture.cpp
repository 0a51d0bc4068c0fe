// Saving from the window: the test program's start and each test's, a fresh program with
// the sample singer listed and a folder of its own; the folder chooser answered as a user
// answers it, the summary box, the label watched, the files read back.

#include "window_saving_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mount.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>

#include "download/folder_record.h"
#include "download/tags.h"

using namespace brelloq;
using brelloq::testing::kSampleHomepage;
namespace fs = std::filesystem;

namespace {

// The remembered folder, and the folder chooser's own memory of where it went (its
// history, which it watches), in the test's own place (QStandardPaths' test mode).
void ForgetTheFolder() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelloq"),
              QStringLiteral("Brelloq"))
        .clear();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/QtProject.conf"));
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
        auto* form = dialog->findChild<QComboBox*>(QStringLiteral("nameForm"));
        auto* tags = dialog->findChild<QCheckBox*>(QStringLiteral("writeTags"));
        QVERIFY(form != nullptr && tags != nullptr);
        if (!chooser.opened) {
            chooser.opened = true;
            chooser.openedIn = dialog->directory().absolutePath();
            chooser.openedForm = form->currentText();
            chooser.openedTags = tags->isChecked();
            if (chooser.form) {
                form->setCurrentIndex(form->findText(*chooser.form));
            }
            if (chooser.tags) {
                tags->setChecked(*chooser.tags);
            }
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
    return Choose(command, folder, Chooser());
}

WindowSavingTest::Chooser WindowSavingTest::Choose(const char* command, const QString& folder,
                                                   Chooser chooser) {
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
        if (entry.path().filename() == download::kRecordFileName) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(in), {}};
        files[entry.path().filename().string()] = std::string(download::WithoutTag(contents));
    }
    return files;
}

QTEST_MAIN(WindowSavingTest)
