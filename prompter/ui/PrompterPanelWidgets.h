#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QTextEdit>
#include <QWidget>
#include <functional>


namespace vantory {

// The panel window: frameless, transient for the main window, able to take the keyboard for
// editing but never the main window.
class TeleprompterOverlayWindow final : public QWidget {
public:
    TeleprompterOverlayWindow();
    bool canBecomeKey() const { return true; }
    bool canBecomeMain() const { return false; }
    std::function<void()> onResignKey;

protected:
    bool event(QEvent* e) override;
};

// The plate: a rounded, translucent rectangle with a thin border.
class TeleprompterContainerView final : public QWidget {
public:
    explicit TeleprompterContainerView(QWidget* parent = nullptr);
    void setColors(const QColor& background, const QColor& border);
    QColor background() const { return background_; }
    QColor border() const { return border_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QColor background_, border_;
    QPixmap plate_;
    QColor plateBackground_, plateBorder_;
};

// Holds the script's text view, which fades its text out over the outer fifth of this
// view's height at the top and the bottom.
class FadingClipView final : public QWidget {
public:
    explicit FadingClipView(QWidget* parent = nullptr) : QWidget(parent) {}
};

// Clicks fall through it to the text beneath.
class PlaceholderLabel final : public QLabel {
public:
    explicit PlaceholderLabel(QWidget* parent = nullptr);
};

// A slider over a real-valued range with the panel's thin track and accent fill.
class PrompterSlider final : public QSlider {
public:
    PrompterSlider(double minimum, double maximum, QWidget* parent = nullptr);
    double doubleValue() const { return value() / scale; }
    void setDoubleValue(double v) { setValue(static_cast<int>(std::lround(v * scale))); }
    double doubleMinimum() const { return minimum() / scale; }
    double doubleMaximum() const { return maximum() / scale; }
    static constexpr double scale = 1000;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The script's text view: Esc reports a cancel, which commits an edit. Its text fades out
// over the outer fifth of the view at the top and at the bottom (colours clear, black, black,
// clear at 0, 0.2, 0.8 and 1 of the height), applied as a mask over the drawn text only. While
// editing the caret is drawn steady. A paste or drop that would make the text longer than
// `maxBytes` (UTF-8) is refused whole and reported, before any of it is laid out.
class PrompterTextView final : public QTextEdit {
public:
    explicit PrompterTextView(QWidget* parent = nullptr);
    std::function<void()> onCancel;
    std::function<void()> onTextChanged;
    std::function<void()> onInsertionRefused;
    bool fades = true;
    qint64 maxBytes = -1;  // no limit

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QImage layer_;
};

// The bar's symbols, drawn in one colour: "play.fill", "pause.fill", "arrow.up.to.line",
// "tortoise.fill", "hare.fill", "textformat.size.smaller", "textformat.size.larger".
QIcon prompterSymbol(const QString& name, const QColor& color, int side = 14);

}  // namespace vantory
