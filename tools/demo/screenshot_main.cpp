// brelloq-screenshot FILE.png: the demo window after a fetch, saved as a picture for the
// documentation. Run it on a display (for example under xvfb-run) with a CJK font.

#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/qt/main_window.h"
#include "app/qt/program.h"
#include "sample_service.h"

namespace {

// The greeting would wait for a user; the picture is taken without one.
class NoGreeting final : public brelloq::MessageBoxPort {
  public:
    void Show(const brelloq::Text&, const brelloq::Text&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brelloq-screenshot FILE.png\n");
        return 64;
    }
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);

    brelloq::sample::SampleService::Options serviceOptions;
    serviceOptions.mediaBaseUrl =
        "http://127.0.0.1:" + std::string(brelloq::sample::kHttpPortPlaceholder) + "/media/";
    brelloq::sample::SampleService service(serviceOptions);
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();

    NoGreeting greeting;
    brelloq::ProgramOptions options = brelloq::DefaultProgramOptions();
    options.http.connectTo = service.ConnectTo();
    options.http.caFiles = {service.CaFile()};
    options.recordingAddress = brelloq::SampleRecordingAddress();
    options.messages = &greeting;
    brelloq::ProgramWindow program(options);
    program.Show();

    brelloq::MainWindow& window = program.Window();
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
    QTimer::singleShot(300, &window, [button] { button->click(); });
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        if (list->topLevelItemCount() == 0 || !button->isEnabled() ||
            list->topLevelItem(list->topLevelItemCount() - 1)->text(2).isEmpty()) {
            return;
        }
        poll->stop();
        list->setCurrentItem(list->topLevelItem(1));
        QTimer::singleShot(300, &window, [&] {
            const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
            application.exit(saved ? 0 : 1);
        });
    });
    poll->start(20);
    const int code = application.exec();
    program.Shutdown();
    return code;
}
