// A window that closes itself: starts an action against the given service, closes the
// window after a while, and shuts down as the program does. Prints "closing" just
// before the close, so that a test can time the way from there to the process's end.
//
//   shutdown_probe ACTION CLOSE-AFTER-MS ADDRESS [--connect-to M]... --cacert FILE
//   ACTION: fetch | preview | copy-address

#include <cstdio>
#include <string>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include "qt/main_window.h"
#include "qt/program.h"
#include "window_fakes.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: shutdown_probe ACTION CLOSE-AFTER-MS ADDRESS [options]\n");
        return 64;
    }
    const std::string action = argv[1];
    const int closeAfter = std::stoi(argv[2]);

    brelloq::testing::FakeMessageBox messages;  // the greeting must not wait for a user
    brelloq::ProgramOptions options = brelloq::DefaultProgramOptions();
    options.homepageAddress = QString::fromUtf8(argv[3]);
    options.recordingAddress = QStringLiteral(BRELLOQ_SAMPLE_RECORDING);
    options.messages = &messages;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--connect-to") {
            options.http.connectTo.push_back(argv[i + 1]);
        } else if (std::string(argv[i]) == "--cacert") {
            options.http.caFiles.push_back(argv[i + 1]);
        }
    }

    brelloq::ProgramWindow program(options);
    program.Show();
    brelloq::MainWindow& window = program.Window();
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));

    QTimer::singleShot(0, &window, [&] {
        if (action == "fetch") {
            brelloq::OnFetchClicked(program.GetCore().Pipeline());
            return;
        }
        // The other actions need a row: fetch first, then act on the first row.
        brelloq::OnFetchClicked(program.GetCore().Pipeline());
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
            if (list->topLevelItemCount() == 0 || list->topLevelItem(0)->text(1).isEmpty()) {
                return;
            }
            poll->stop();
            list->setCurrentItem(list->topLevelItem(0));
            if (action == "preview") {
                QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(list->viewport(), &doubleClick);
            } else {
                for (QAction* command : window.findChildren<QAction*>()) {
                    if (command->objectName() == QStringLiteral("复制地址")) {
                        command->trigger();
                    }
                }
            }
        });
        poll->start(5);
    });
    QTimer::singleShot(closeAfter, &window, [&] {
        std::printf("closing\n");
        std::fflush(stdout);
        window.close();
    });

    application.exec();
    program.Shutdown();
    return 0;
}
