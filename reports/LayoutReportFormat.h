#pragma once
#include <QRect>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace vantory::LayoutReportFormat {

// "940.0", "0.5", "1.6": shortest round-trip form with at least one digit after the point.
std::string number(double value);
// Whole points, truncated toward zero.
std::string wholePoints(double value);
std::string boolean(bool value);
// "(940.0, 780.0)" and "(0.0, 0.0, 940.0, 780.0)".
std::string size(double width, double height);
std::string rect(double x, double y, double width, double height);
// ["a", "b"]
std::string textList(const std::vector<std::string>& items);
std::string quoted(const std::string& text);
// A button's or menu item's title as shown: "&&" is an ampersand, a lone "&" marks a mnemonic.
std::string shownTitle(const QString& title);

// A rectangle in Qt's top-left logical pixels inside a parent `parentHeight` high, given in the
// report's coordinates: bottom-left origin, window points at device pixel ratio 1.
QRectF bottomLeft(const QRectF& topLeft, double parentHeight);
// The widget's frame in its parent's report coordinates (its own rectangle without a parent).
QRectF frame(const QWidget& widget);
// A widget's rectangle mapped into `ancestor`, in the ancestor's report coordinates.
QRectF frameIn(const QWidget& widget, const QWidget& ancestor);
// `outer` inset by `inset` on every side contains `inner`.
bool insetContains(const QRectF& outer, double inset, const QRectF& inner);

// A shortcut the Linux way: Ctrl for Command, Alt for Option, Meta for Control, Shift also when
// the key is a capital letter given without Shift; the key in upper case. Empty without key
// and modifiers.
struct KeyEquivalent {
    QString key;  // as typed: "r", "Z", "."
    bool command = false, option = false, control = false, shift = false;
};
std::string shortcutText(const KeyEquivalent& equivalent);
// The same for a menu action's first shortcut.
std::string shortcutText(const QAction& action);

// The main picture's companions: the path less its last extension, then ".touchup.png" and the
// like; a path without extension keeps all of itself.
std::string sidePicturePath(const std::string& outputPath, const std::string& extension);

// Whether two visible widgets that one layout places side by side overlap anywhere in the
// subtree: what an under-determined layout shows on screen. Overlays placed by hand over a
// layout's widgets are not the layout's and do not count.
bool hasAmbiguousLayout(const QWidget& root);

}  // namespace vantory::LayoutReportFormat
