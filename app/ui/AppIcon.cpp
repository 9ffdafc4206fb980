/*
 * Keeps the icon as one list of shapes on a 32-unit grid and renders it in two ways: image()
 * paints it at a pixel size and svg() writes it as text. Both walk the list in order, so later
 * shapes lie on top, and a change to the list reaches both.
 */
#include "app/ui/AppIcon.h"

#include <QPainter>
#include <QPolygonF>
#include <array>
#include <charconv>
#include <vector>

namespace vantory {

namespace AppIcon {

namespace {

// A red rounded square with a white camera on it, on a 32-unit grid.
struct Shape {
    QRgb colour;
    QRectF rect;      // a rounded rectangle, unless `points` is given
    double radius = 0;
    std::vector<QPointF> points;  // a polygon
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {qRgb(214, 38, 44), QRectF(1, 1, 30, 30), 7, {}},
        {qRgb(255, 255, 255), QRectF(6, 11, 14, 10), 2, {}},
        {qRgb(255, 255, 255), QRectF(), 0, {QPointF(21, 16), QPointF(26, 12), QPointF(26, 20)}},
    };
    return list;
}

constexpr double kGrid = 32;

// Numbers as SVG wants them, whatever the locale.
std::string number(double v) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : "0";
}

// Two digits for each channel, high half first, with alpha left out: qRgb(214, 38, 44) becomes
// "#d6262c".
std::string hex(QRgb c) {
    static const char* digits = "0123456789abcdef";
    std::string s = "#";
    for (int v : {qRed(c), qGreen(c), qBlue(c)}) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

}  // namespace

QImage image(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are grid units. At size 16 the factor is 0.5, so the 30-unit
    // background covers 15 pixels; kGrid being a double keeps the division from truncating.
    g.scale(size / kGrid, size / kGrid);
    g.setPen(Qt::NoPen);
    for (const Shape& s : shapes()) {
        g.setBrush(QColor(s.colour));
        if (s.points.empty()) {
            g.drawRoundedRect(s.rect, s.radius, s.radius);
        } else {
            g.drawPolygon(QPolygonF(QList<QPointF>(s.points.begin(), s.points.end())));
        }
    }
    // Painting has to be over before the image is handed out.
    g.end();
    return img;
}

std::string svg() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(kGrid) + "\" height=\"" + number(kGrid) + "\" viewBox=\"0 0 " + number(kGrid) + " " +
                      number(kGrid) + "\">\n";
    for (const Shape& s : shapes()) {
        if (s.points.empty()) {
            out += "  <rect x=\"" + number(s.rect.x()) + "\" y=\"" + number(s.rect.y()) + "\" width=\"" +
                   number(s.rect.width()) + "\" height=\"" + number(s.rect.height()) + "\" rx=\"" + number(s.radius) +
                   "\" ry=\"" + number(s.radius) + "\" fill=\"" + hex(s.colour) + "\"/>\n";
        } else {
            std::string points;
            // The separator goes before every point but the first, so the camera's triangle reads
            // "21,16 26,12 26,20".
            for (const QPointF& p : s.points) points += (points.empty() ? "" : " ") + number(p.x()) + "," + number(p.y());
            out += "  <polygon points=\"" + points + "\" fill=\"" + hex(s.colour) + "\"/>\n";
        }
    }
    return out + "</svg>\n";
}

}  // namespace AppIcon

}  // namespace vantory
