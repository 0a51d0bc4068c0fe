// The anchor for the window's start-up and memory: the least a Qt 6 Widgets program with a
// media player does. A window of the same size with a QMediaPlayer and its audio output,
// on the same media backend, and one line of Chinese text (any window that shows text
// loads the font configuration and a font; one in Chinese, a CJK font), shown; then
// nothing.

#include <QApplication>
#include <QAudioOutput>
#include <QLabel>
#include <QMediaPlayer>
#include <QWidget>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(292, 472);
    QLabel text(QStringLiteral("点击获取下载地址"), &window);
    text.move(8, 8);
    QMediaPlayer player(&window);
    QAudioOutput audio(&window);
    player.setAudioOutput(&audio);
    window.show();
    return application.exec();
}
