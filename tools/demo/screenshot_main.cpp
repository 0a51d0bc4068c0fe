// brelloq-screenshot FILE.png [--menu | --summary | --selection | --chooser]: the demo
// window after a fetch, saved as a picture for the documentation; with --menu, the row's
// menu open over it; with --summary, the box that ends a 全部下载… (into a temporary
// folder); with --selection, the list sorted by name, three rows selected and the menu
// open on one of them (下载所选 3 首…); with --chooser, the folder chooser of 全部下载…
// with its name's form (歌手 - 歌名 chosen) and its tags' box. Run it on an X display (for example
// under xvfb-run) with a CJK font, in the locale whose order the list shows.

#include <cstdio>
#include <cstring>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "qt/main_window.h"
#include "qt/program.h"
#include "qt/qt_platform.h"
#include "sample_service.h"
#include "text/charset.h"

namespace {

// The greeting would wait for a user and is left out; the summary box is the real one,
// pictured and then closed.
class Boxes final : public brelloq::MessageBoxPort {
  public:
    explicit Boxes(std::function<void()> whileShown) : whileShown_(std::move(whileShown)) {}
    void Show(const brelloq::Text& text, const brelloq::Text& title) override {
        if (brelloq::Utf8(title) != "Brelloq") {
            return;
        }
        QTimer::singleShot(400, whileShown_);
        brelloq::QtMessageBox().Show(text, title);
    }

  private:
    std::function<void()> whileShown_;
};

// The screen around the window, what is open over it included, and a box beside it.
bool SaveScreenAround(const QWidget& window, const QString& file, const QWidget* box = nullptr) {
    QRect area = window.frameGeometry().adjusted(-20, -20, 120, 60);
    if (box != nullptr) {
        area = area.united(box->frameGeometry().adjusted(-20, -20, 20, 20));
    }
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(file);
}

}  // namespace

int main(int argc, char** argv) {
    const bool selection = argc == 3 && std::strcmp(argv[2], "--selection") == 0;
    const bool menu = selection || (argc == 3 && std::strcmp(argv[2], "--menu") == 0);
    const bool summary = argc == 3 && std::strcmp(argv[2], "--summary") == 0;
    const bool chooser = argc == 3 && std::strcmp(argv[2], "--chooser") == 0;
    if (argc != 2 && !menu && !summary && !chooser) {
        std::fprintf(stderr,
                     "usage: brelloq-screenshot FILE.png [--menu | --summary | "
                     "--selection | --chooser]\n");
        return 64;
    }
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    brelloq::LoadQtTranslations();
    // The remembered folder stays the user's; the chooser opens in the Music folder.
    QStandardPaths::setTestModeEnabled(true);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelloq"),
              QStringLiteral("Brelloq"))
        .clear();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/QtProject.conf"));
    const QString file = QString::fromLocal8Bit(argv[1]);

    brelloq::sample::SampleService::Options serviceOptions;
    serviceOptions.mediaBaseUrl =
        summary
            ? std::string("http://changba.com/media/")
            : "http://127.0.0.1:" + std::string(brelloq::sample::kHttpPortPlaceholder) + "/media/";
    brelloq::sample::SampleService service(serviceOptions);
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();

    brelloq::ProgramWindow* shown = nullptr;
    Boxes boxes([&] {
        QWidget* box = QApplication::activeModalWidget();
        const bool saved = SaveScreenAround(shown->Window(), file, box);
        if (box != nullptr) {
            box->close();
        }
        application.exit(saved ? 0 : 1);
    });
    brelloq::ProgramOptions options = brelloq::DefaultProgramOptions();
    options.http.connectTo = service.ConnectTo();
    options.http.caFiles = {service.CaFile()};
    options.recordingAddress = brelloq::SampleRecordingAddress();
    options.messages = &boxes;
    brelloq::ProgramWindow program(options);
    shown = &program;
    program.Show();

    brelloq::MainWindow& window = program.Window();
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
    QTemporaryDir folder;
    bool typed = false;  // the folder, into the chooser
    QTimer::singleShot(300, &window, [button] { button->click(); });
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        if (list->topLevelItemCount() == 0 || !button->isEnabled() ||
            list->topLevelItem(list->topLevelItemCount() - 1)->text(2).isEmpty() ||
            !list->header()->sectionsClickable()) {  // the fetch has not ended
            return;
        }
        poll->stop();
        list->setCurrentItem(list->topLevelItem(1));
        int pointed = 1;
        if (selection) {
            // The name column's header clicked, then Ctrl+click on two more rows.
            QHeaderView* header = list->header();
            header->sectionClicked(0);
            for (const int row : {3, 4}) {
                list->selectionModel()->setCurrentIndex(
                    list->model()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            pointed = 3;
        }
        if (menu) {
            QCursor::setPos(list->viewport()->mapToGlobal(
                list->visualItemRect(list->topLevelItem(pointed)).center()));
            window.OnListRightClicked();
            QTimer::singleShot(400, &window,
                               [&] { application.exit(SaveScreenAround(window, file) ? 0 : 1); });
            return;
        }
        if (chooser) {
            auto* open = new QTimer(&window);
            QObject::connect(open, &QTimer::timeout, &window, [&, open] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    return;
                }
                open->stop();
                dialog->findChild<QComboBox*>(QStringLiteral("nameForm"))->setCurrentIndex(1);
                QTimer::singleShot(600, dialog, [&, dialog] {
                    const QRect area = dialog->frameGeometry().adjusted(-10, -10, 10, 10);
                    const bool saved =
                        QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .save(file);
                    dialog->reject();
                    application.exit(saved ? 0 : 1);
                });
            });
            open->start(50);
            QTimer::singleShot(0, &window, [&window] {
                window.findChild<QAction*>(QStringLiteral("全部下载…"))->trigger();
            });
            return;
        }
        if (summary) {
            // The folder typed into the chooser, and Enter until it closes.
            auto* answer = new QTimer(&window);
            QObject::connect(answer, &QTimer::timeout, &window, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    return;
                }
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!typed) {
                    name->setText(folder.path());
                    typed = true;
                }
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(name, &press);
                QApplication::sendEvent(name, &release);
            });
            answer->start(50);
            QTimer::singleShot(0, &window, [&window, answer] {
                window.findChild<QAction*>(QStringLiteral("全部下载…"))->trigger();
                answer->stop();
            });
            return;
        }
        QTimer::singleShot(300, &window,
                           [&] { application.exit(window.grab().save(file) ? 0 : 1); });
    });
    poll->start(20);
    const int code = application.exec();
    program.Shutdown();
    return code;
}
