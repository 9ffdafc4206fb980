/*
 * Connects a media player to a video area, a play button, a slider and a time label. User actions
 * go to the player, and the player's signals come back to update the controls, so the display
 * follows the player's real state. The slider counts in milliseconds, and scrubbing_ keeps
 * playback from moving the handle during a drag. path_ names the loaded file and is empty when
 * none is open, which decides whether open loads anew and whether followRename acts.
 */
#include "app/ui/PlayerWindow.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "app/logic/PlayerPlacement.h"

namespace vantory {

PlayerWindow::PlayerWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Player");
    resize(640, 420);
    player_ = new QMediaPlayer(this);
    // Decided once, at construction: without an output device audio_ stays null and isMuted()
    // reports true from then on.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    } else {
        muted_ = true;  // no sound output: the picture plays alone
    }
    video_ = new QVideoWidget(this);
    video_->setMinimumSize(320, 180);
    player_->setVideoOutput(video_);

    play_ = new QPushButton("Play", this);
    slider_ = new QSlider(Qt::Horizontal, this);
    // An empty range until the duration is known, so the slider cannot seek before then.
    slider_->setRange(0, 0);
    time_ = new QLabel(timeText(0, 0), this);
    time_->setTextFormat(Qt::PlainText);

    auto* controls = new QHBoxLayout;
    controls->addWidget(play_);
    controls->addWidget(slider_, 1);
    controls->addWidget(time_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(video_, 1);
    column->addLayout(controls);

    connect(play_, &QPushButton::clicked, this, [this] {
        if (isPlaying()) player_->pause();
        else player_->play();
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
        // Slider values are milliseconds, so they pass to setPosition unconverted. An int holds
        // about 24 days of them.
        slider_->setRange(0, static_cast<int>(d));
        updateControls();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
        // During a drag the handle belongs to the user; without this test each position update
        // would pull it back. setValue does not raise sliderMoved or actionTriggered, so following
        // playback never causes a seek.
        if (!scrubbing_) slider_->setValue(static_cast<int>(p));
        updateControls();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { updateControls(); });
    connect(slider_, &QSlider::sliderPressed, this, [this] { scrubbing_ = true; });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        scrubbing_ = false;
        player_->setPosition(slider_->value());
    });
    connect(slider_, &QSlider::sliderMoved, this, [this](int v) { player_->setPosition(v); });
    // Arrow and page keys (and clicks on the groove) step the slider without dragging it: seek too.
    slider_->setSingleStep(5000);
    slider_->setPageStep(30000);
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || scrubbing_) return;
        // The signal comes before value() is updated, so the new place is in sliderPosition(). A
        // single step forward from 10000 gives 15000 here while value() still says 10000.
        player_->setPosition(slider_->sliderPosition());
    });
}

// Stopped while the controls still exist, because the state change can run updateControls(), which
// uses the button and the label.
PlayerWindow::~PlayerWindow() { player_->stop(); }

bool PlayerWindow::isPlaying() const { return player_->playbackState() == QMediaPlayer::PlayingState; }

QString PlayerWindow::timeText(qint64 positionMs, qint64 durationMs) {
    auto text = [](qint64 ms) {
        // Negative times count as zero and part seconds are dropped, so 59999 ms shows as 0:59.
        // From an hour up, hours come first: 3723000 ms is 3723 s, giving 1, then 123 / 60 = 2,
        // then 3, shown as 1:02:03.
        qint64 s = std::max<qint64>(0, ms) / 1000;
        if (s >= 3600) {
            return QString("%1:%2:%3").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
        }
        return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    };
    return text(positionMs) + " / " + text(durationMs);
}

QString PlayerWindow::timeText() const { return time_->text(); }

void PlayerWindow::updateControls() {
    play_->setText(isPlaying() ? "Pause" : "Play");
    time_->setText(timeText(player_->position(), player_->duration()));
}

// "[*]" in a title is Qt's unsaved-changes mark; a file may hold it literally.
QString PlayerWindow::titleFor(const QString& path) {
    return QFileInfo(path).fileName().replace("[*]", "[*][*]");
}

void PlayerWindow::open(const QString& path) {
    // Setting the source again would restart the file, so the same path skips it and a paused take
    // resumes where it was.
    if (path != path_) {
        path_ = path;
        player_->setSource(QUrl::fromLocalFile(path));
    }
    setWindowTitle(titleFor(path));
    QWidget::show();
    raise();
    activateWindow();
    player_->play();
    updateControls();
}

// playerPlacement works with outer frames, while resize() takes the inner size. The frame is
// therefore added to the sizes going in and taken off the result: with a 28 pixel title bar and no
// other border, 640 x 420 goes in as 640 x 448. Without a screen the window stays where it is.
void PlayerWindow::placeBeside(const QWidget& host, const QRect& keepClear) {
    const QScreen* screen = host.screen();
    if (!screen) return;
    auto pixels = [](const QRect& r) { return DesktopRect{r.x(), r.y(), r.width(), r.height()}; };
    // Our own frame is not known before the window shows: the host's stands in for it.
    const QRect hostFrame = host.frameGeometry();
    const QRect hostInside = host.geometry();
    const QMargins frame(hostInside.left() - hostFrame.left(), hostInside.top() - hostFrame.top(),
                         hostFrame.right() - hostInside.right(), hostFrame.bottom() - hostInside.bottom());
    const int frameWidth = frame.left() + frame.right(), frameHeight = frame.top() + frame.bottom();
    const QSize minimum = minimumSizeHint().expandedTo(QSize(360, 260));
    const DesktopRect r = playerPlacement(pixels(hostFrame), pixels(screen->availableGeometry()), width() + frameWidth,
                                          height() + frameHeight, pixels(keepClear), minimum.width() + frameWidth,
                                          minimum.height() + frameHeight);
    resize(r.width - frameWidth, r.height - frameHeight);
    move(r.x, r.y);  // a window's position is its frame's
}

// Does nothing when no file is open or the name is unchanged. Position and playing state are read
// first, because a new source resets both; a paused take is not started.
void PlayerWindow::followRename(const QString& path) {
    if (path_.isEmpty() || path == path_) return;
    const qint64 at = player_->position();
    const bool playing = isPlaying();
    path_ = path;
    player_->setSource(QUrl::fromLocalFile(path));
    player_->setPosition(at);
    if (playing) player_->play();
    setWindowTitle(titleFor(path));
    updateControls();
}

void PlayerWindow::closeAndRelease() {
    player_->stop();
    // The empty source makes the player let go of the file. Clearing path_ as well means that
    // opening the same path later loads it afresh.
    player_->setSource(QUrl());
    path_.clear();
    QWidget::hide();
}

}  // namespace vantory
