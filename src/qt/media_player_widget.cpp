/*
 * Builds a transport bar over a QMediaPlayer and its QAudioOutput. The player's position, duration
 * and playback-state signals drive the slider, the time label and the play/pause icon, while the
 * buttons and sliders drive the player. MakePlayer is the one place a player is made: it carries
 * the volume over from the old output, deletes the old player and rewires every signal, so the
 * constructor must call it before touching audio_. An error or an invalid-media status sets
 * failed_, and the next play click or SetMediaAddress then builds a fresh player instead of
 * reusing the failed one.
 */
#include "qt/media_player_widget.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSlider>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

namespace brelloq {
namespace {

// Formats a span as minutes and seconds, adding the hour only from one hour (3,600,000 ms) up:
// 75,000 ms gives 01:15, and 3,725,000 ms gives 1:02:05.
QString Clock(qint64 milliseconds) {
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(milliseconds));
    return time.toString(milliseconds >= 3'600'000 ? "h:mm:ss" : "mm:ss");
}

enum class Glyph { Play, Pause, Stop };

// The transport controls' icons, drawn here: the style's media icons come from the icon
// theme, whose lookup costs the window a third of its start-up.
QIcon GlyphIcon(Glyph glyph, const QColor& color) {
    // A 16-pixel square with a few pixels of margin on each side; the play triangle's tip sits at
    // the vertical centre, y 8.
    constexpr int kSize = 16;
    QPixmap pixmap(kSize, kSize);
    // A transparent fill, so only the shape shows on the button's background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Filled shapes with no outline, in the caller's colour, so the icons match the palette's
    // button text.
    painter.setBrush(color);
    switch (glyph) {
        case Glyph::Play: {
            QPainterPath triangle;
            triangle.moveTo(4, 3);
            triangle.lineTo(13, 8);
            triangle.lineTo(4, 13);
            triangle.closeSubpath();
            painter.drawPath(triangle);
            break;
        }
        case Glyph::Pause:
            // Two bars, each 3 pixels wide, with a 2-pixel gap between x 7 and x 9.
            painter.drawRect(QRectF(4, 3, 3, 10));
            painter.drawRect(QRectF(9, 3, 3, 10));
            break;
        case Glyph::Stop:
            painter.drawRect(QRectF(4, 4, 8, 8));
            break;
    }
    return QIcon(pixmap);
}

QUrl UrlOf(const QString& address) {
    if (address.isEmpty()) {
        return {};
    }
    const QUrl url(address);
    if (url.scheme().isEmpty() || QFileInfo(address).isAbsolute()) {
        return QUrl::fromLocalFile(address);
    }
    return url;
}

}  // namespace

MediaPlayerWidget::MediaPlayerWidget(QWidget* parent)
    : QWidget(parent),
      player_(nullptr),
      audio_(nullptr),
      playPause_(new QToolButton(this)),
      stop_(new QToolButton(this)),
      position_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)),
      volume_(new QSlider(Qt::Horizontal, this)) {
    // Must come first: audio_ has to exist before setVolume below. With audio_ still null,
    // MakePlayer starts the output at 0.8.
    MakePlayer();
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    // The icons are drawn once, in the palette's button-text colour at construction.
    const QColor ink = palette().color(QPalette::ButtonText);
    playIcon_ = GlyphIcon(Glyph::Play, ink);
    pauseIcon_ = GlyphIcon(Glyph::Pause, ink);
    playPause_->setIcon(playIcon_);
    stop_->setIcon(GlyphIcon(Glyph::Stop, ink));
    // The slider's 0..100 maps to the output's 0.0..1.0; 80 matches the 0.8 given to audio_ below.
    volume_->setRange(0, 100);
    volume_->setValue(80);
    volume_->setMaximumWidth(60);
    // What a screen reader speaks for each control, and its tool tip.
    for (const auto& [control, name] :
         {std::pair<QWidget*, QString>{playPause_, QStringLiteral("播放/暂停")},
          {stop_, QStringLiteral("停止")},
          {position_, QStringLiteral("进度")},
          {volume_, QStringLiteral("音量")}}) {
        control->setAccessibleName(name);
        control->setToolTip(name);
    }
    audio_->setVolume(0.8f);
    time_->setText(Clock(0) + " / " + Clock(0));

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(playPause_);
    controls->addWidget(stop_);
    // Stretch 1 gives the time label all the spare width, so the buttons and the volume slider
    // keep their size.
    controls->addWidget(time_, 1);
    controls->addWidget(volume_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(position_);
    layout->addLayout(controls);

    // Pauses when playing; otherwise plays, whether the player was paused, stopped or holding a
    // failed source.
    connect(playPause_, &QToolButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState) {
            player_->pause();
            return;
        }
        if (failed_) {  // try the same source again, on a fresh player
            // Read before MakePlayer deletes the player that holds it.
            const QUrl source = player_->source();
            MakePlayer();
            player_->setSource(source);
        }
        player_->play();
    });
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (!failed_) {
            player_->stop();  // a failed player has nothing to stop, and would wait a second
        }
    });
    // sliderMoved fires only on the user's drags, not on ShowPosition's setValue, so playback and
    // the slider don't feed each other. Values are milliseconds, because ShowDuration sets the
    // range in them.
    connect(position_, &QSlider::sliderMoved, this,
            [this](int position) { player_->setPosition(position); });
    // valueChanged also covers keyboard and wheel changes; 55 becomes 0.55. audio_ is read at each
    // call, so it is always the output of the latest player.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { audio_->setVolume(static_cast<float>(value) / 100.0f); });
}

// Deleting a player, failed or playing, returns at once; its children go with it. Stopping
// one that failed would not.
MediaPlayerWidget::~MediaPlayerWidget() = default;

void MediaPlayerWidget::MakePlayer() {
    // Read before the delete below takes the old output with its player.
    const float volume = audio_ != nullptr ? audio_->volume() : 0.8f;
    delete player_;  // its audio output is its child
    // Owned by the widget, so it goes with the widget when it is destroyed.
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(player_);
    audio_->setVolume(volume);
    player_->setAudioOutput(audio_);
    // Signals from the deleted player went with it and cannot set this again.
    failed_ = false;
    connect(player_, &QMediaPlayer::positionChanged, this, &MediaPlayerWidget::ShowPosition);
    connect(player_, &QMediaPlayer::durationChanged, this, &MediaPlayerWidget::ShowDuration);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &MediaPlayerWidget::ShowState);
    // Either path marks a failure: an error signal, or a media status of InvalidMedia.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] { failed_ = true; });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    failed_ = true;
                }
            });
    // Resets the slider, the label and the icon to match the new, empty player.
    ShowPosition(0);
    ShowDuration(0);
    ShowState();
}

void MediaPlayerWidget::SetMediaAddress(const QString& address) {
    // Replaces a failed player first, so setSource never goes to one that failed.
    if (failed_) {
        MakePlayer();
    }
    // A new source stops the old one; no stop() first, which is where a backend waits.
    player_->setSource(UrlOf(address));
    // The empty address only clears the source, which leaves the player with no media; any other
    // address starts playing at once.
    if (!address.isEmpty()) {
        player_->play();
    }
}

QUrl MediaPlayerWidget::Source() const {
    return player_->source();
}

void MediaPlayerWidget::ShowPosition(qint64 position) {
    // Leaves the slider alone while the user holds it, so playback does not pull a drag back; the
    // label still updates.
    if (!position_->isSliderDown()) {
        position_->setValue(static_cast<int>(position));
    }
    // With position 65,000 and duration 200,000 this gives "01:05 / 03:20".
    time_->setText(Clock(position) + " / " + Clock(player_->duration()));
}

void MediaPlayerWidget::ShowDuration(qint64 duration) {
    // The range is in milliseconds, so positions map straight onto it; a zero duration gives the
    // empty range 0..0.
    position_->setRange(0, static_cast<int>(duration));
    time_->setText(Clock(player_->position()) + " / " + Clock(duration));
}

void MediaPlayerWidget::ShowState() {
    // Paused and stopped both show the play icon.
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    playPause_->setIcon(playing ? pauseIcon_ : playIcon_);
}

}  // namespace brelloq
