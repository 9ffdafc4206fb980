#pragma once
#include <QFrame>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/ui/Controls.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;

namespace vantory {

class RecordingDragHandle;

// The card of the last saved take: poster frame, file name (renamable in place), detail line and
// its actions. It performs no file operation itself: every request goes to a callback, and the
// owner decides (and hides the card). Main thread only; created hidden by its window.
class RecordingCardView final : public QFrame {
    Q_OBJECT
public:
    explicit RecordingCardView(QWidget* parent = nullptr);

    void show(const QString& path, const QString& detail);
    void hide();
    void beginRenaming();
    void finishRenaming(bool commit);
    // A poster frame loaded for `generation`; dropped unless that is still the card's.
    void applyPosterFrame(qint64 generation, const QImage& image);

    bool isRenaming() const { return renaming_; }
    const QString& url() const { return url_; }
    qint64 generation() const { return generation_; }
    QString displayedName() const;
    QString detailText() const;
    // The detail line as drawn: cut in the middle when the card is narrow.
    QString detailShownText() const;
    // Play, Rename (or Done), Show in Files, Discard & Retake, then "×" for the close button.
    QStringList buttonTitles() const;

    QPushButton* playButton() const { return play_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* finderButton() const { return finder_; }
    QPushButton* discardButton() const { return discard_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }
    QLineEdit* nameEditor() const { return nameEdit_; }
    RecordingDragHandle* thumbnail() const { return thumbnail_; }
    bool escapeClosesCard() const;

    std::function<void()> onPlay;
    // The typed base name, trimmed; gives the file's new path, or nothing when it was refused.
    std::function<std::optional<QString>(const QString&)> onRename;
    std::function<void()> onShowInFinder;
    std::function<void()> onDiscard;
    std::function<void()> onDismiss;
    // Asked for the first frame of `path`; the answer goes to applyPosterFrame.
    std::function<void(const QString& path, qint64 generation)> onPosterWanted;

    // As wide as its buttons and its name and detail need, the text between 150 and 280. On the
    // stage it stands centred, 16 above the bottom, at most the stage's width less 32 (the
    // detail line gives way first).
    QSize sizeHint() const override;

    static constexpr int kThumbnailWidth = 76;
    static constexpr int kThumbnailHeight = 44;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyShortcutRule();
    void refit();
    void showNameAsLabel();
    void placeholder();
    static QString baseName(const QString& path);
    static QString fileName(const QString& path);

    RecordingDragHandle* thumbnail_;
    QLabel* nameLabel_;
    QLineEdit* nameEdit_;
    ElidingLabel* detailLabel_;
    QPushButton* play_;
    QPushButton* rename_;
    QPushButton* finder_;
    QPushButton* discard_;
    QPushButton* close_;
    QShortcut* escape_;
    QString url_;
    QString shownName_;
    bool renaming_ = false;
    qint64 generation_ = 0;
};

}  // namespace vantory
