/*
 * Draws the current colour as a swatch on a push button and lets a click replace it through a
 * modal colour dialog. Dialog picks go through choose(), which stores the colour with setColor()
 * before calling the callback.
 */
#include "app/ui/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>

namespace vantory {

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
    setFixedSize(40, 22);
    setAccessibleName("Canvas backdrop colour");
    connect(this, &QPushButton::clicked, this, [this] { openDialog(); });
}

void ColorWell::setColor(const QColor& c) {
    color_ = c.isValid() ? c.toRgb() : QColor(Qt::black);
    color_.setAlpha(255);
    update();
}

void ColorWell::choose(const QColor& c) {
    // An invalid colour is dropped here, whereas setColor() would turn it into black.
    if (!c.isValid()) return;
    setColor(c);
    if (onColorChanged) onColorChanged(color_);
}

void ColorWell::openDialog() {
    QColor picked = QColorDialog::getColor(color_, window(), "Canvas Backdrop");
    if (picked.isValid()) choose(picked);
}

void ColorWell::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a 30 by 14 swatch inside the 40 by 22 button.
    const QRectF swatch = QRectF(rect()).adjusted(5, 4, -5, -4);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(isEnabled() ? color_ : color_.darker(130));
    p.drawRoundedRect(swatch, 3, 3);
}

}  // namespace vantory
