#pragma once
#include <QButtonGroup>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

namespace vantory {

// A tooltip that shows `text` exactly as written. Qt takes a tooltip that looks like markup for
// rich text (a take named "<img src=…>" would load the image): names and paths from outside go
// through here.
QString plainToolTip(const QString& text);

// For a view that places itself on its parent (the stage's badge and card): keeps `view` an
// event filter of its current parent, across reparenting, so it sees the parent's resizes.
// True when `event` gave it a new parent.
bool followParent(QWidget* view, QEvent* event);

// A font of `pixels` high (the sizes the window is drawn with) and a weight.
QFont uiFont(double pixels, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);

// The red Record / Stop button; pulses while a take runs.
class PrimaryRecordButton final : public QPushButton {
    Q_OBJECT
public:
    explicit PrimaryRecordButton(QWidget* parent = nullptr);

    bool isRecordingAppearance() const { return recording_; }
    bool isPausedAppearance() const { return paused_; }
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    // Whether Ctrl+Alt+R is registered for the whole desktop (the tooltip says so).
    bool shortcutIsGlobal = true;

    void setRecordingAppearance(bool recording);
    void setPausedAppearance(bool paused);
    void refreshTitle();
    void updateAppearance();
    QColor currentBackground() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    bool recording_ = false;
    bool paused_ = false;
    QColor background_;
    QVariantAnimation pulse_;
};

// A small pill for one canvas ratio or resolution.
class CanvasPresetButton final : public QPushButton {
    Q_OBJECT
public:
    CanvasPresetButton(int presetIndex, const QString& title, QWidget* parent = nullptr);
    const int presetIndex;
    bool selected = false;
    void updateAppearance();
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }
    QColor backgroundColor() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QColor background_, border_, text_;
};

// A row of exclusive segments (labels or pictures); `activated` fires on a user's choice. For
// the keyboard it is one Tab stop, its chosen segment; the arrow keys choose the next one.
class SegmentedControl final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
    explicit SegmentedControl(const std::vector<QIcon>& icons, const QStringList& accessibleNames,
                              QWidget* parent = nullptr);

    int segmentCount() const { return static_cast<int>(buttons_.size()); }
    int selectedSegment() const;
    // -1 selects none.
    void setSelectedSegment(int index);
    QString label(int index) const;
    void setLabel(int index, const QString& text);
    void setSegmentWidth(int index, int width);
    int segmentWidth(int index) const;
    void setSegmentToolTip(int index, const QString& tip);
    QString segmentToolTip(int index) const;
    void setSegmentIcon(int index, const QIcon& icon);
    QToolButton* segment(int index) const { return buttons_.at(index); }

signals:
    void activated(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void updateTabStop();
    QButtonGroup group_;
    std::vector<QToolButton*> buttons_;
};

// The recorded canvas backdrop's colour.
class ColorWell final : public QToolButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_ = Qt::black;
};

// The keyboard focus drawn as an accent ring round the focused control (button, segment,
// slider, colour well, dot) anywhere inside `host`; it stays away when the focus came with a
// mouse press, or before any key was pressed (the focus a window gives its first control). A control that loses the focus because it is disabled gets it back when it is
// enabled again. A control may ask for the ring's corner radius with the "focusRingRadius"
// property (its own corner radius); the ring keeps 3 points off its edge.
class FocusRing final : public QWidget {
    Q_OBJECT
public:
    explicit FocusRing(QWidget* host);
    QWidget* target() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void follow(QWidget* old, QWidget* focused);
    void place();
    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    bool keyboard_ = false;  // the last press was a key's
    Qt::FocusReason reason_ = Qt::OtherFocusReason;  // how the focus last came
    // The control Qt moved the focus off when it was disabled, and where the focus went then.
    QPointer<QWidget> parked_, standIn_;
};

// A one-line label that cuts its text in the middle when it gets narrow; it gives way first.
class ElidingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QString shownText() const;
    // Runs of their own colour, size and weight drawn one after another (the clock line of a
    // take); the full text stays their concatenation, and setFullText() ends them.
    struct Run {
        QString text;
        bool secondary = false;  // the secondary text colour, else the label's
        double sizeDelta = 0;    // points above the label's font
        QFont::Weight weight = QFont::Normal;
    };
    void setRuns(const std::vector<Run>& runs);
    const std::vector<Run>& runs() const { return runs_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString full_;
    std::vector<Run> runs_;
};

}  // namespace vantory
