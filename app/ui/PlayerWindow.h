#pragma once
#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoWidget;

namespace vantory {

// A small window that plays a saved take: play and pause, a position slider and the time. It
// plays muted where the computer has no sound output. Main thread only.
class PlayerWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PlayerWindow(QWidget* parent = nullptr);
    ~PlayerWindow() override;

    // Shows the window and plays `path` from its start; the same file already open keeps playing.
    void open(const QString& path);
    // Before opening: beside `host` on its screen, else centred on it, never over `keepClear`
    // (global coordinates).
    void placeBeside(const QWidget& host, const QRect& keepClear);
    // The file was renamed: go on from the same place under the new name.
    void followRename(const QString& path);
    // Stops playing and closes the window (before the file goes to the Trash).
    void closeAndRelease();

    const QString& path() const { return path_; }
    bool isPlaying() const;
    bool isMuted() const { return muted_; }
    QString timeText() const;
    QPushButton* playButton() const { return play_; }
    QSlider* positionSlider() const { return slider_; }
    QMediaPlayer* player() const { return player_; }

    // "0:07 / 1:02:03".
    static QString timeText(qint64 positionMs, qint64 durationMs);

private:
    void updateControls();
    static QString titleFor(const QString& path);

    QMediaPlayer* player_;
    QAudioOutput* audio_ = nullptr;
    QVideoWidget* video_;
    QPushButton* play_;
    QSlider* slider_;
    QLabel* time_;
    QString path_;
    bool muted_ = false;
    bool scrubbing_ = false;
};

}  // namespace vantory
