/*
 * Plain value types for pixel geometry and colour, compared member by member. A rectangle stores
 * its lower-left corner and size; its other edges and centre are computed on demand, so nothing
 * can fall out of step.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantory {

// Geometry in pixels with the origin at the bottom left and y growing upwards.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect infinite() {
        // Large but finite, so edges stay ordinary numbers: maxX() is -5e14 + 1e15 = 5e14, where
        // real infinities would give NaN.
        constexpr double big = 1e15;
        return {-big / 2, -big / 2, big, big};
    }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    // Negated comparisons make a NaN or negative size count as empty too.
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // One huge side is enough; the limit sits below 1e15.
    bool isInfinite() const { return width >= 1e14 || height >= 1e14; }
    // Half-open: with x = 0 and width = 10, 0 is inside and 10 is not.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Negative amounts grow the rectangle; insetting width 10 by 6 leaves -2, which isEmpty()
    // reports.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    // Empty rectangles intersect to the zero rectangle.
    Rect intersection(const Rect& o) const {
        double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rectangles that only share an edge also end here.
        if (!(x1 > x0) || !(y1 > y0)) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool operator==(const Rect&) const = default;
};

// A colour with straight (not premultiplied) components, each 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color&) const = default;
};

}  // namespace vantory
