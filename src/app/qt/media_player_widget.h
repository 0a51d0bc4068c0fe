#pragma once

// The media player control: a small widget on Qt Multimedia with the controls such a
// control shows by default: play/pause, stop, a position slider, elapsed and total time,
// and volume. The program only sets its media address; setting one starts playback, and
// the empty address stops it.

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace brelloq {

class MediaPlayerWidget final : public QWidget {
  public:
    explicit MediaPlayerWidget(QWidget* parent = nullptr);
    ~MediaPlayerWidget() override;

    // An http(s) address, or a local file's path or file:// address. Window's thread.
    void SetMediaAddress(const QString& address);
    QUrl Source() const;

  private:
    void ShowPosition(qint64 position);
    void ShowDuration(qint64 duration);
    void ShowState();

    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QToolButton* playPause_;
    QToolButton* stop_;
    QSlider* position_;
    QLabel* time_;
    QSlider* volume_;
};

}  // namespace brelloq
