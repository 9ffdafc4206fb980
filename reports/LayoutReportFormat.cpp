/*
 * Formats values for the layout report and answers geometry questions about live widgets. The
 * composite texts are built from number and quoted, so a change to either shows up in sizes,
 * rectangles and lists alike. Widget rectangles pass through bottomLeft, which turns Qt's downward
 * y into the report's upward one. Both shortcutText overloads end in compose, so a described
 * shortcut and a real action's shortcut come out in the same spelling and can be compared as
 * strings. No state is kept between calls.
 */
#include "reports/LayoutReportFormat.h"

#include <QAction>
#include <QKeySequence>
#include <QLayout>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace vantory::LayoutReportFormat {

std::string number(double value) {
    // Non-finite values leave early; further down, "inf" has no point and would become "inf.0".
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    if (value == 0) value = 0;  // no "-0.0"
    // Fixed notation can be long: the largest double has 309 digits and the smallest ones need
    // over 320 places. 400 characters hold either with a sign, so the result's error code is not
    // looked at.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string wholePoints(double value) {
    // Casting NaN or infinity to an integer is undefined, so they become "0". Finite values lose
    // their fraction: -2.7 gives "-2" and -0.5 gives "0".
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string size(double width, double height) { return "(" + number(width) + ", " + number(height) + ")"; }

std::string rect(double x, double y, double width, double height) {
    return "(" + number(x) + ", " + number(y) + ", " + number(width) + ", " + number(height) + ")";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string shownTitle(const QString& title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // "R&&D &Log&" becomes "R&D Log": the step forward makes the append below take the
        // character after the ampersand, and a final "&" has none and is dropped.
        if (title[i] == u'&' && i + 1 < title.size()) ++i;  // "&&" keeps one, "&x" keeps x
        else if (title[i] == u'&') continue;
        shown += title[i];
    }
    return shown.toStdString();
}

std::string textList(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + quoted(items[i]);
    return s + "]";
}

QRectF bottomLeft(const QRectF& r, double parentHeight) {
    // With y 10 and height 30 in a parent 100 high, the new y is 60, the gap under the rectangle.
    // Applying the flip twice gives the first rectangle back.
    return QRectF(r.x(), parentHeight - r.y() - r.height(), r.width(), r.height());
}

QRectF frame(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    // A window's geometry is in screen coordinates even when it has a parent, so flipping it
    // against the parent's height would mean nothing.
    if (!parent || w.isWindow()) return QRectF(0, 0, w.width(), w.height());
    return bottomLeft(QRectF(w.geometry()), parent->height());
}

QRectF frameIn(const QWidget& w, const QWidget& ancestor) {
    // mapTo requires `ancestor` to be a real ancestor of `w`.
    const QPoint topLeft = w.mapTo(&ancestor, QPoint(0, 0));
    return bottomLeft(QRectF(topLeft, QSizeF(w.size())), ancestor.height());
}

bool insetContains(const QRectF& outer, double inset, const QRectF& inner) {
    const QRectF in = outer.adjusted(inset, inset, -inset, -inset);
    // An inset over half a side turns the rectangle inside out: 12 on a height of 20 leaves -4,
    // which can hold nothing. Touching edges count as contained.
    if (in.width() < 0 || in.height() < 0) return false;
    return inner.left() >= in.left() && inner.top() >= in.top() && inner.right() <= in.right() &&
           inner.bottom() <= in.bottom();
}

namespace {

// Shift comes before control here, while KeyEquivalent declares control first. With four bools in
// a row, a swapped argument would still compile.
std::string compose(bool command, bool option, bool shift, bool control, const QString& key) {
    std::string s;
    if (command) s += "Ctrl+";
    if (option) s += "Alt+";
    if (shift) s += "Shift+";
    if (control) s += "Meta+";
    if (key.isEmpty() && !s.empty()) s.pop_back();  // modifiers alone: no trailing "+"
    return s + key.toStdString();
}

}  // namespace

std::string shortcutText(const KeyEquivalent& e) {
    if (e.key.isEmpty() && !e.command && !e.option && !e.control && !e.shift) return {};
    // A capital letter is typed with Shift even when the mask does not say so.
    const bool shift = e.shift || e.key != e.key.toLower();
    // Shift is worked out before this upper-casing removes the evidence: with command, "Z" gives
    // "Ctrl+Shift+Z" and "z" gives "Ctrl+Z".
    return compose(e.command, e.option, shift, e.control, e.key.toUpper());
}

std::string shortcutText(const QAction& action) {
    const QKeySequence seq = action.shortcut();
    if (seq.isEmpty()) return {};
    const QKeyCombination combo = seq[0];
    const Qt::KeyboardModifiers m = combo.keyboardModifiers();
    // Qt's keys carry no case ("R", "Space", "F1"): Shift is in the modifiers or not at all.
    return compose(m & Qt::ControlModifier, m & Qt::AltModifier, m & Qt::ShiftModifier, m & Qt::MetaModifier,
                   QKeySequence(combo.key()).toString(QKeySequence::PortableText));
}

std::string sidePicturePath(const std::string& outputPath, const std::string& extension) {
    std::filesystem::path p(outputPath);
    // "out/report.v2.png" with "touchup.png" gives "out/report.v2.touchup.png".
    if (p.has_extension()) p.replace_extension();
    return p.string() + "." + extension;
}

namespace {

// Collects the widgets of a layout and its nested layouts. These share one parent widget, so their
// geometries are in the same coordinates and can be compared directly. A widget's own inner layout
// is not entered; hasAmbiguousLayout reaches it through the children.
void layoutWidgets(const QLayout& layout, std::vector<const QWidget*>& out) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (!item) continue;
        if (QWidget* w = item->widget()) {
            if (!w->isHidden() && w->width() > 0 && w->height() > 0) out.push_back(w);
        } else if (const QLayout* inner = item->layout()) {
            layoutWidgets(*inner, out);
        }
    }
}

}  // namespace

bool hasAmbiguousLayout(const QWidget& root) {
    // A hidden view is not laid out and shows nothing.
    if (root.isHidden()) return false;
    if (const QLayout* layout = root.layout()) {
        std::vector<const QWidget*> placed;
        layoutWidgets(*layout, placed);
        // Each pair is tested once, and starting at i + 1 keeps a widget from being compared with
        // itself. Neighbours that merely touch do not intersect: x 0 to 49 beside x 50 to 99
        // shares no pixel.
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = i + 1; j < placed.size(); ++j)
                if (placed[i]->geometry().intersects(placed[j]->geometry())) return true;
    }
    for (const QObject* child : root.children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        // Children also include layouts and actions, which the cast turns into null. Child windows
        // are skipped because they lie outside this widget's area.
        if (w && !w->isWindow() && !w->isHidden() && hasAmbiguousLayout(*w)) return true;
    }
    return false;
}

}  // namespace vantory::LayoutReportFormat
