/*
 * Draws a set of custom widgets and decides how they take the keyboard focus. The buttons keep
 * their colours in fields that their state setters fill and paintEvent() reads. Several controls
 * publish their corner radius in the "focusRingRadius" property, which FocusRing reads when it
 * draws round them. FocusRing listens to the whole application: FocusIn and key or mouse presses
 * tell it how the focus came, then focusChanged makes it pick a target and place itself. Setters
 * called from code emit no signal; activated and colorChanged come from clicks.
 */
#include "app/ui/Controls.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace vantory {

namespace {
const QColor kSystemRed(255, 59, 48);
const QColor kPulseDark = QColor::fromRgbF(0.42, 0.04, 0.08);
}  // namespace

// The conversion escapes markup and keeps spaces and line breaks. Empty text is returned as it is,
// because converting it would still give paragraph tags and so a tooltip that is no longer empty.
QString plainToolTip(const QString& text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

bool followParent(QWidget* view, QEvent* event) {
    QWidget* parent = view->parentWidget();
    // ParentAboutToChange comes while parentWidget() is still the old parent, so the filter is
    // taken off here; by ParentChange it is the new one, or null, and then nothing is installed.
    // The view has to pass its own events in for both steps to happen.
    if (event->type() == QEvent::ParentAboutToChange && parent) parent->removeEventFilter(view);
    if (event->type() != QEvent::ParentChange) return false;
    if (parent) parent->installEventFilter(view);
    return true;
}

QFont uiFont(double pixels, QFont::Weight weight, bool monospacedDigits) {
    QFont f;
    // A font's pixel size must be above zero: 0.3 rounds to 0 and is raised to 1.
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(weight);
    // The desktop's sans fonts draw digits of one width already; nothing more to ask for.
    (void)monospacedDigits;
    return f;
}

PrimaryRecordButton::PrimaryRecordButton(QWidget* parent) : QPushButton(parent), background_(kSystemRed) {
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus, so a later Space never presses it again
    setProperty("focusRingRadius", 19);
    setFont(uiFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    pulse_.setStartValue(kSystemRed);
    // Red at both ends with the dark tone halfway, so the endless loop has no jump where it
    // restarts.
    pulse_.setKeyValueAt(0.5, kPulseDark);
    pulse_.setEndValue(kSystemRed);
    pulse_.setDuration(1600);  // 0.8 s each way
    pulse_.setLoopCount(-1);
    pulse_.setEasingCurve(QEasingCurve::InOutSine);
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        background_ = v.value<QColor>();
        update();
    });
    refreshTitle();
    updateAppearance();
}

// shortcutIsGlobal is a plain field, so whoever changes it must call this for the tooltip to
// follow.
void PrimaryRecordButton::refreshTitle() {
    setText(recording_ ? QString::fromUtf8("\u25A0  Stop") : QString::fromUtf8("\u25CF  Record"));
    QString tip = recording_ ? "Stop recording" : "Start recording";
    tip += shortcutIsGlobal ? " (Ctrl+Alt+R, from any app)" : " (Ctrl+Alt+R)";
    setToolTip(tip);
}

void PrimaryRecordButton::updateAppearance() { update(); }

void PrimaryRecordButton::setRecordingAppearance(bool recording) {
    recording_ = recording;
    paused_ = false;
    refreshTitle();
    // The pulse has to stop before the colour is reset, or its next tick would overwrite it.
    // Starting again after the stop plays from full red, also when a take was already pulsing.
    pulse_.stop();
    background_ = kSystemRed;
    if (recording) pulse_.start();
    update();
}

void PrimaryRecordButton::setPausedAppearance(bool paused) {
    // Pausing means nothing outside a take. Resuming goes through setRecordingAppearance(), which
    // clears paused_ and restarts the pulse.
    if (!recording_) return;
    if (paused) {
        pulse_.stop();
        paused_ = true;
        background_ = kSystemRed;
        background_.setAlphaF(0.55);
        update();
    } else {
        setRecordingAppearance(true);
    }
}

void PrimaryRecordButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 19, 19);
    p.fillPath(path, background_);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void PrimaryRecordButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) updateAppearance();
    QPushButton::changeEvent(e);
}

CanvasPresetButton::CanvasPresetButton(int index, const QString& title, QWidget* parent)
    : QPushButton(title, parent), presetIndex(index) {
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    setProperty("focusRingRadius", 7);
    setFont(uiFont(11, QFont::Medium));
    updateAppearance();
}

// Caches the colours for paintEvent(). `selected` is a public field with no setter, so call this
// after changing it.
void CanvasPresetButton::updateAppearance() {
    const QPalette pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    if (selected) {
        background_ = accent;
        background_.setAlphaF(0.9);
        border_ = accent;
        text_ = Qt::white;
    } else {
        background_ = pal.color(QPalette::Button);
        background_.setAlphaF(0.82);
        border_ = pal.color(QPalette::Mid);
        border_.setAlphaF(0.72);
        text_ = pal.color(QPalette::ButtonText);
    }
    update();
}

void CanvasPresetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    QPainterPath path;
    // A 1 wide pen is centred on its path; the half-pixel inset keeps the whole border inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(path, background_);
    p.setPen(QPen(border_, 1));
    p.drawPath(path);
    p.setPen(text_);
    p.setFont(font());
    p.setClipRect(rect());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CanvasPresetButton::changeEvent(QEvent* e) {
    // The enabled state shows through drawnOpacity(), read at paint time, so a repaint is enough;
    // a new palette makes the cached colours stale.
    if (e->type() == QEvent::EnabledChange) update();
    if (e->type() == QEvent::PaletteChange) updateAppearance();
    QPushButton::changeEvent(e);
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    for (const QString& l : labels) {
        auto* b = new QToolButton(this);
        b->setText(l);
        buttons_.push_back(b);
    }
    build();
}

SegmentedControl::SegmentedControl(const std::vector<QIcon>& icons, const QStringList& names, QWidget* parent)
    : QWidget(parent) {
    for (size_t i = 0; i < icons.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setIcon(icons[i]);
        b->setIconSize(QSize(14, 14));
        if (static_cast<qsizetype>(i) < names.size()) b->setAccessibleName(names[static_cast<qsizetype>(i)]);
        buttons_.push_back(b);
    }
    build();
}

void SegmentedControl::build() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_.setExclusive(true);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        QToolButton* b = buttons_[i];
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setToolButtonStyle(b->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        b->setMinimumHeight(24);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The group id is the index, which is why checkedId() can serve as the selected segment
        // and idClicked as the activated one.
        group_.addButton(b, static_cast<int>(i));
        row->addWidget(b);
    }
    // idClicked comes from clicks, including the click() of the arrow keys, and not from
    // setChecked(). idToggled comes from both, so the Tab stop follows a selection made in code
    // too.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT activated(id); });
    connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool) { updateTabStop(); });
    for (QToolButton* b : buttons_) b->installEventFilter(this);
    updateTabStop();
}

// Only the chosen segment (else the first) is reached by Tab, and a click focuses none, as with
// the window's other tool buttons; a focus inside the control moves along to the chosen one.
void SegmentedControl::updateTabStop() {
    const int stop = std::max(0, selectedSegment());
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(static_cast<int>(i) == stop ? Qt::TabFocus : Qt::NoFocus);
    QWidget* focused = QApplication::focusWidget();
    if (focused != buttons_[static_cast<size_t>(stop)] && std::count(buttons_.begin(), buttons_.end(), focused))
        buttons_[static_cast<size_t>(stop)]->setFocus(Qt::OtherFocusReason);
}

bool SegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto at = std::find(buttons_.begin(), buttons_.end(), watched);
    if (at == buttons_.end()) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : key == Qt::Key_Right || key == Qt::Key_Down ? 1 : 0;
    if (step == 0) return QWidget::eventFilter(watched, event);
    // The next enabled, shown segment that way; at either end nothing changes.
    for (int i = static_cast<int>(at - buttons_.begin()) + step; i >= 0 && i < segmentCount(); i += step) {
        QToolButton* next = buttons_[static_cast<size_t>(i)];
        if (!next->isEnabled() || next->isHidden()) continue;
        // Focus first, then click: the click checks the segment and runs updateTabStop(), which
        // then finds the focus already in place. The Tab reason makes FocusRing treat the move as
        // a keyboard one. With segment 2 disabled, Right on 1 lands on 3.
        next->setFocus(Qt::TabFocusReason);
        next->click();
        break;
    }
    // Arrow keys are consumed even at the ends, so the button's own arrow handling does not move
    // the focus as well.
    return true;
}

int SegmentedControl::selectedSegment() const { return group_.checkedId(); }

void SegmentedControl::setSelectedSegment(int index) {
    if (index < 0 || index >= segmentCount()) {
        // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted while
        // all are cleared. The toggle this causes brings the Tab stop back to the first segment.
        group_.setExclusive(false);
        for (auto* b : buttons_) b->setChecked(false);
        group_.setExclusive(true);
        return;
    }
    buttons_[static_cast<size_t>(index)]->setChecked(true);
}

QString SegmentedControl::label(int index) const { return buttons_.at(static_cast<size_t>(index))->text(); }
void SegmentedControl::setLabel(int index, const QString& text) { buttons_.at(static_cast<size_t>(index))->setText(text); }
void SegmentedControl::setSegmentWidth(int index, int width) { buttons_.at(static_cast<size_t>(index))->setFixedWidth(width); }
int SegmentedControl::segmentWidth(int index) const { return buttons_.at(static_cast<size_t>(index))->width(); }
void SegmentedControl::setSegmentToolTip(int index, const QString& tip) {
    buttons_.at(static_cast<size_t>(index))->setToolTip(tip);
}
QString SegmentedControl::segmentToolTip(int index) const { return buttons_.at(static_cast<size_t>(index))->toolTip(); }
void SegmentedControl::setSegmentIcon(int index, const QIcon& icon) { buttons_.at(static_cast<size_t>(index))->setIcon(icon); }

ColorWell::ColorWell(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setProperty("focusRingRadius", 5);
    connect(this, &QToolButton::clicked, this, [this] {
        // Blocks until the dialog closes and gives an invalid colour on cancel. setColor() runs
        // before the signal so that listeners get the opaque colour kept here.
        const QColor chosen = QColorDialog::getColor(color_, window(), "Canvas backdrop");
        if (!chosen.isValid()) return;
        setColor(chosen);
        Q_EMIT colorChanged(color_);
    });
}

void ColorWell::setColor(const QColor& color) {
    // The movie has no alpha: a translucent backdrop would record darker than it looks here.
    color_ = color.isValid() ? color.toRgb() : QColor(Qt::black);
    color_.setAlpha(255);
    update();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(r.adjusted(4, 4, -4, -4), 3, 3);
}

FocusRing::FocusRing(QWidget* host) : QWidget(host) {
    // The ring lies over the control it marks, so presses must pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // It sees which of keyboard and mouse was pressed last, and the moves of what it rings.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { follow(old, now); });
}

void FocusRing::follow(QWidget* old, QWidget* focused) {
    watched_.clear();
    target_ = nullptr;
    // Qt moves the focus on from a control that is disabled (Record while a take starts or
    // saves), round to whatever takes it next. Nobody chose that one: it gets no ring, and the
    // control takes the focus back once enabled again, unless the focus was moved on meanwhile.
    if (old && !old->isEnabled() && parentWidget()->isAncestorOf(old)) {
        if (old != standIn_) parked_ = old;
        standIn_ = focused;
        hide();
        return;
    }
    // A move to anything but the parked control, or to nothing, ends the parking.
    if (focused != parked_) parked_ = standIn_ = nullptr;
    const bool control = qobject_cast<QAbstractButton*>(focused) || qobject_cast<QAbstractSlider*>(focused);
    // Focus that came with the mouse gets no ring, as desktops draw it for the keyboard: a press
    // gives the focus before filters see it, and its click may move the focus on.
    // Until a key is pressed the focus is only where the window put it, and gets no ring either.
    const bool byTab = reason_ == Qt::TabFocusReason || reason_ == Qt::BacktabFocusReason;
    // After a key press keyboard_ is still true when a click moves the focus, so the mouse button
    // held down is what rules the ring out.
    const bool byKeyboard = byTab || (keyboard_ && QGuiApplication::mouseButtons() == Qt::NoButton);
    if (!focused || !control || !byKeyboard || !parentWidget()->isAncestorOf(focused)) {
        hide();
        return;
    }
    target_ = focused;
    // The target and its ancestors up to the host: a layout that moves any of them moves the ring.
    for (QWidget* w = target_; w && w != parentWidget(); w = w->parentWidget()) watched_.emplace_back(w);
    place();
}

// Installed on the application, so it sees the events of other objects too and must return false,
// or it would swallow them.
bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            keyboard_ = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            keyboard_ = false;
            break;
        case QEvent::FocusIn:
            // Sent before focusChanged, so follow() knows how the focus came.
            reason_ = static_cast<QFocusEvent*>(event)->reason();
            break;
        case QEvent::EnabledChange:
            // The focus goes back only if the control is enabled and visible and its window's
            // focus still sits where Qt put it. Both sides of that comparison may be null, when
            // nothing could take the focus.
            if (parked_ && watched == parked_ && parked_->isEnabled() && parked_->isVisibleTo(parentWidget()) &&
                parked_->window()->focusWidget() == standIn_)
                parked_->setFocus(Qt::OtherFocusReason);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            // place() moves and shows the ring itself, but the ring is never in watched_, so those
            // events do not call it again.
            if (std::any_of(watched_.begin(), watched_.end(), [watched](const QPointer<QWidget>& w) { return w == watched; }))
                place();
            break;
        default:
            break;
    }
    return false;
}

void FocusRing::place() {
    if (!target_ || !target_->isVisibleTo(parentWidget()) || !parentWidget()->isAncestorOf(target_)) {
        hide();
        return;
    }
    // In the host's coordinates, whatever the nesting. A 100 by 38 control at (20, 10) gives a
    // ring at (15, 5) of 110 by 48.
    const QRect r(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size());
    setGeometry(r.adjusted(-5, -5, 5, 5));
    show();
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QVariant asked = target_->property("focusRingRadius");
    // The line runs 3 outside the control, so its corner radius grows by 3 to stay concentric: 19
    // gives 22, and a control without the property gets 8.
    const double radius = (asked.isValid() ? asked.toDouble() : 5) + 3;
    QColor accent = palette().color(QPalette::Highlight);
    p.setPen(QPen(accent, 2));
    p.setBrush(Qt::NoBrush);
    // 2 wide, centred 3 points off the control's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), radius, radius);
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
    setTextFormat(Qt::PlainText);  // it carries paths and device names
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    runs_.clear();
    setText(text);
    setToolTip(plainToolTip(text));
    update();
}

QString ElidingLabel::shownText() const { return fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width()); }

QSize ElidingLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }
QSize ElidingLabel::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()); }

void ElidingLabel::setRuns(const std::vector<Run>& runs) {
    QString text;
    for (const Run& r : runs) text += r.text;
    setFullText(text);
    // Has to follow setFullText(), which clears runs_.
    runs_ = runs;
    update();
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!runs_.empty()) {
        const QRect area = contentsRect();
        p.setClipRect(area);
        QFontMetrics base(font());
        // Centres the label font's line in the area: height 20, ascent 12 and descent 4 give a
        // baseline 14 below the top. The runs share it, so different sizes line up.
        const int baseline = area.top() + (area.height() + base.ascent() - base.descent()) / 2;
        int x = area.left();
        for (const Run& r : runs_) {
            QFont f = font();
            if (r.sizeDelta != 0) {
                // sizeDelta is in points; a font set in pixels needs it converted at 96 dpi, where
                // 3 points are 4 pixels. pixelSize() is -1 for a font set in points.
                if (f.pixelSize() > 0) f.setPixelSize(f.pixelSize() + qRound(r.sizeDelta * 96 / 72));
                else f.setPointSizeF(f.pointSizeF() + r.sizeDelta);
            }
            f.setWeight(r.weight);
            p.setFont(f);
            p.setPen(r.secondary ? palette().color(QPalette::PlaceholderText) : palette().color(foregroundRole()));
            p.drawText(x, baseline, r.text);
            x += QFontMetrics(f).horizontalAdvance(r.text);
        }
        return;
    }
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace vantory
