/*
 * Finds a QIcon for a symbol name, first in the desktop's icon theme and then as a small drawing
 * made here. themeChains() lists the theme names to try; symbol() takes the first one the theme
 * has and otherwise calls drawn(). fromTheme() makes the same search and only reports whether it
 * would succeed. The application icon is separate, built from AppIcon images.
 */
#include "app/ui/Icons.h"

#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>

#include "app/ui/AppIcon.h"

namespace vantory {

namespace Icons {

namespace {

// Theme names to try for each symbol, best first.
const QMap<QString, QStringList>& themeChains() {
    // Built on the first call and kept for the rest of the run.
    static const QMap<QString, QStringList> chains = {
        {"mic.fill", {"audio-input-microphone", "microphone-sensitivity-high"}},
        {"mic.slash.fill", {"microphone-disabled-symbolic", "audio-input-microphone-muted", "microphone-sensitivity-muted"}},
        {"chevron.down", {"pan-down-symbolic", "go-down", "arrow-down"}},
        {"text.alignleft", {"format-justify-left", "format-text-direction-ltr"}},
        {"arrow.counterclockwise", {"edit-undo", "view-refresh"}},
        {"arrow.left.and.right.righttriangle.left.righttriangle.right", {"object-flip-horizontal"}},
        {"arrow.left.arrow.right", {"object-flip-horizontal", "view-sort"}},
        {"stop.circle", {"media-playback-stop"}},
        {"pause.circle.fill", {"media-playback-pause"}},
        {"record.circle.fill", {"media-record"}},
        {"video.fill", {"camera-video", "camera-web"}},
        {"rectangle", {"draw-rectangle"}},
        {"circle", {"draw-circle", "draw-ellipse"}},
        {"person.and.background.striped.horizontal", {"avatar-default"}},
        {"person.slash", {"user-offline"}},
        {"person.crop.rectangle", {"avatar-default"}},
    };
    return chains;
}

QPixmap canvas(int size = 32) {
    QPixmap p(size, size);
    // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
    p.fill(Qt::transparent);
    return p;
}

// Draws on a 32 by 32 canvas, to which the coordinates below belong. A symbol with no branch gives
// a null icon.
QIcon drawn(const QString& symbol) {
    QPixmap pix = canvas();
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(90, 90, 90), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    auto mic = [&] {
        g.setBrush(QColor(90, 90, 90));
        g.drawRoundedRect(QRectF(11, 4, 10, 16), 5, 5);
        g.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: 200 to 340
        // degrees is the bottom curve, the holder under the capsule.
        g.drawArc(QRectF(7, 8, 18, 16), 200 * 16, 140 * 16);
        g.drawLine(QPointF(16, 24), QPointF(16, 28));
    };
    if (symbol == "mic.fill") {
        mic();
    } else if (symbol == "mic.slash.fill") {
        mic();
        g.drawLine(QPointF(6, 4), QPointF(26, 28));
    } else if (symbol == "chevron.down") {
        g.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(16, 20), QPointF(23, 12)}));
    } else if (symbol == "text.alignleft") {
        // Rows at y 8, 14, 20 and 26, long and short in turn (ending at x 26 or 20).
        for (int i = 0; i < 4; ++i) g.drawLine(QPointF(6, 8 + i * 6), QPointF(i % 2 ? 20 : 26, 8 + i * 6));
    } else if (symbol == "arrow.counterclockwise") {
        // Starts just left of the top at 100 degrees and runs 280 degrees anticlockwise, leaving a
        // gap at the upper right.
        g.drawArc(QRectF(7, 7, 18, 18), 100 * 16, 280 * 16);
        g.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(13, 8), QPointF(9, 12)}));
    } else if (symbol.startsWith("arrow.left")) {
        // Both symbols that start with "arrow.left" share this two-headed arrow.
        g.drawLine(QPointF(5, 16), QPointF(27, 16));
        g.drawPolyline(QPolygonF({QPointF(10, 11), QPointF(5, 16), QPointF(10, 21)}));
        g.drawPolyline(QPolygonF({QPointF(22, 11), QPointF(27, 16), QPointF(22, 21)}));
    } else if (symbol == "stop.circle") {
        g.drawEllipse(QRectF(4, 4, 24, 24));
        g.fillRect(QRectF(12, 12, 8, 8), QColor(90, 90, 90));
    } else if (symbol == "pause.circle.fill" || symbol == "record.circle.fill") {
        g.setBrush(symbol.startsWith("pause") ? QColor(90, 90, 90) : QColor(220, 40, 40));
        g.setPen(Qt::NoPen);
        g.drawEllipse(QRectF(3, 3, 26, 26));
        if (symbol.startsWith("pause")) {
            g.fillRect(QRectF(11, 9, 4, 14), Qt::white);
            g.fillRect(QRectF(17, 9, 4, 14), Qt::white);
        }
    } else if (symbol == "video.fill") {
        g.setBrush(QColor(220, 40, 40));
        g.setPen(Qt::NoPen);
        g.drawRoundedRect(QRectF(3, 9, 18, 14), 3, 3);
        g.drawPolygon(QPolygonF({QPointF(22, 16), QPointF(29, 10), QPointF(29, 22)}));
    } else if (symbol == "rectangle") {
        g.drawRoundedRect(QRectF(5, 8, 22, 16), 3, 3);
    } else if (symbol == "circle") {
        g.drawEllipse(QRectF(6, 6, 20, 20));
    } else if (symbol == "person.and.background.striped.horizontal" || symbol == "person.crop.rectangle" ||
               symbol == "person.slash") {
        g.drawEllipse(QRectF(12, 6, 8, 8));
        // From 0 to 180 degrees, the upper half of the ellipse: shoulders under the head.
        g.drawArc(QRectF(8, 16, 16, 14), 0, 180 * 16);
        if (symbol == "person.slash") g.drawLine(QPointF(6, 5), QPointF(26, 27));
        if (symbol == "person.and.background.striped.horizontal") {
            g.setPen(QPen(QColor(90, 90, 90), 1.2));
            // Five stripes, at y 5, 10, 15, 20 and 25.
            for (int y = 5; y < 28; y += 5) g.drawLine(QPointF(2, y), QPointF(6, y));
        }
    } else {
        return QIcon();
    }
    // The painter must be finished with the pixmap before the icon takes it.
    g.end();
    return QIcon(pix);
}

}  // namespace

bool fromTheme(const QString& symbol) {
    // An unknown symbol has an empty list, so the answer is false.
    for (const QString& name : themeChains().value(symbol)) {
        if (QIcon::hasThemeIcon(name)) return true;
    }
    return false;
}

QIcon symbol(const QString& symbol) {
    for (const QString& name : themeChains().value(symbol)) {
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return drawn(symbol);
}

QIcon applicationIcon() {
    QIcon icon;
    // Several sizes let Qt pick a close one instead of stretching a single picture.
    for (int size : {16, 32, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIcon::image(size)));
    return icon;
}

}  // namespace Icons

}  // namespace vantory
