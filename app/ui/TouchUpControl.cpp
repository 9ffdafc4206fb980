/*
 * Ties a tool button, a popup frame and the settings panel inside it to one copy of the settings.
 * An edit in the panel arrives through its `onChange` in changed(), which stores it, redraws the
 * button and reports it. Settings from outside take the same path once the panel shows them.
 */
#include "app/ui/TouchUpControl.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/TouchUpPanelController.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

namespace {

// A four-pointed sparkle with a small one beside it, in one colour.
QIcon sparkles(const QColor& color) {
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Each side is a quadratic curve with the star's centre as control point, so the sides bend
    // inwards between the four tips. The large star at (12, 15) with radius 10 spans x 2 to 22 and
    // y 5 to 25, inside the 28 px pixmap.
    auto star = [&](QPointF c, double r) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c, QPointF(c.x() + r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + r));
        path.quadTo(c, QPointF(c.x() - r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - r));
        p.fillPath(path, color);
    };
    star({12, 15}, 10);
    star({22, 6}, 5);
    return QIcon(pm);
}

}  // namespace

TouchUpControl::TouchUpControl(const TouchUpSettings& settings, UserDefaults* persistTo, QObject* parent)
    : QObject(parent), settings_(settings), persistTo_(persistTo) {
    button_ = new QToolButton;
    button_->setText("Touch-up");
    button_->setAccessibleName("Touch-up");
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont f = button_->font();
    f.setPixelSize(11);
    button_->setFont(f);
    connect(button_, &QToolButton::clicked, this, [this] { togglePopover(); });

    popup_ = new QFrame(nullptr, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    popup_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new TouchUpPanelController(settings_, popup_);
    layout->addWidget(panel_);
    panel_->onChange = [this](const TouchUpSettings& s) { changed(s); };
    updateButton();
}

TouchUpControl::~TouchUpControl() {
    // The frame was created without a parent, so it has to be deleted here; the panel is its child
    // and goes with it.
    delete popup_;
    // The button belongs to whatever layout holds it; a button never placed goes with us.
    if (button_ && !button_->parent()) delete button_.data();
}

// The settings are stored and the button redrawn before `onChange` runs, so a listener that looks
// at either finds the new state.
void TouchUpControl::changed(const TouchUpSettings& s) {
    settings_ = s;
    if (persistTo_) settings_.store(*persistTo_);
    updateButton();
    if (onChange) onChange(settings_);
}

void TouchUpControl::set(const TouchUpSettings& s) {
    // The panel reports nothing when it is set from code, so changed() is called here and the
    // listener hears of it once.
    panel_->setSettings(s);
    changed(s);
}

void TouchUpControl::setEditable(bool editable) {
    editable_ = editable;
    button_->setEnabled(editable);
    panel_->setEditable(editable);
    if (!editable) popup_->hide();
}

void TouchUpControl::setAvailable(bool available) {
    available_ = available;
    panel_->setAvailable(available);
    updateButton();
}

void TouchUpControl::updateButton() {
    const bool on = buttonShowsOn();
    const QColor color = on ? button_->palette().color(QPalette::Highlight) : button_->palette().color(QPalette::ButtonText);
    button_->setIcon(sparkles(color));
    button_->setToolTip(QString::fromStdString(TouchUpTexts::buttonTooltip(settings_, available_)));
}

bool TouchUpControl::isPopoverShown() const { return popup_->isVisible(); }
QWidget* TouchUpControl::popover() const { return popup_; }

void TouchUpControl::togglePopover() {
    if (popup_->isVisible()) {
        popup_->hide();
        return;
    }
    if (!editable_) return;
    // The position below depends on the popup's height and width, so it must have its final size
    // before it is placed.
    popup_->adjustSize();
    // Above the button, its left edges aligned; below it when the screen has no room above.
    const QPoint top = button_->mapToGlobal(QPoint(0, 0));
    // With the button's top at y = 500 and a popup 200 high this gives 294, a gap of 6. With the
    // top at 100 it gives -106, above a screen that starts at 0, and the popup goes under the
    // button instead.
    QPoint at(top.x(), top.y() - popup_->height() - 6);
    const QScreen* screen = button_->screen();
    if (screen) {
        const QRect avail = screen->availableGeometry();
        if (at.y() < avail.top()) at.setY(top.y() + button_->height() + 6);
        // The inner max matters for a popup wider than the screen: std::clamp needs an upper bound
        // no lower than the lower one, and the popup then starts at the left edge.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - popup_->width())));
    }
    popup_->move(at);
    popup_->show();
}

QImage TouchUpControl::reportSnapshot() {
    popup_->adjustSize();
    const QSize size = panel_->sizeHint().expandedTo(panel_->minimumSizeHint());
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 10, 10);
    p.fillPath(plate, panel_->palette().color(QPalette::Window));
    p.setPen(QPen(panel_->palette().color(QPalette::Mid), 1));
    p.drawPath(plate);
    panel_->resize(size);
    // Drawing the children alone leaves out the panel's own background, so the rounded plate
    // painted above stays visible and the corners outside it stay transparent.
    panel_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace vantory
