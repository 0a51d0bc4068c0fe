#pragma once

// The media player control: a small widget on Qt Multimedia with the controls such a
// control shows by default: play/pause, stop, a position slider, elapsed and total time,
// and volume. The program only sets its media address; setting one starts playback, and
// the empty address stops it.
//
// The player never blocks the window's thread: after a source that failed to load, Qt
// 6.4's GStreamer backend waits out a one-second time-out on its next stop or source, so
// a failed player is replaced by a fresh one (deleting it does not wait) instead of being
// reused; and it is never stopped on the way out.

#include <QIcon>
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
    // The current source could not be loaded or played.
    bool Failed() const { return failed_; }

  private:
    void MakePlayer();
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
    QIcon playIcon_;
    QIcon pauseIcon_;
    bool failed_ = false;
};

}  // namespace brelloq
