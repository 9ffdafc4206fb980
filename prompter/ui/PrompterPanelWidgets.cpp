/*
 * Draws and handles input for the teleprompter's floating panel: the window, its plate, the
 * placeholder, the slider, the script's text view and the bar's icons. The widgets know nothing of
 * their owner and report through std::function members, each checked before it is called. The
 * plate and the text view each keep a buffer sized in device pixels and rebuild it when that size
 * changes, so a repaint while scrolling touches only the dirty area. The text view's buffer exists
 * because fading must act on the text alone, not on what lies beneath it.
 */
#include "prompter/ui/PrompterPanelWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>

namespace vantory {

TeleprompterOverlayWindow::TeleprompterOverlayWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    // Without this the corners outside the rounded plate would show as an opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the panel leaves the keyboard with the window that has it; an edit has to activate
    // the panel explicitly.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle("Teleprompter");
}

bool TeleprompterOverlayWindow::event(QEvent* e) {
    // The callback runs before Qt's own handling, and the event is passed on either way.
    if (e->type() == QEvent::WindowDeactivate && onResignKey) onResignKey();
    return QWidget::event(e);
}

TeleprompterContainerView::TeleprompterContainerView(QWidget* parent) : QWidget(parent) {}

void TeleprompterContainerView::setColors(const QColor& background, const QColor& border) {
    background_ = background;
    border_ = border;
    update();
}

void TeleprompterContainerView::paintEvent(QPaintEvent* e) {
    // The plate is drawn once per size and colour: a scrolling text repaints part of it 60
    // times a second.
    const qreal dpr = devicePixelRatioF();
    // The sizes are compared in device pixels, so a move to a screen with another ratio rebuilds
    // the plate too. The first paint gets here because a null pixmap has size 0 x 0.
    if (plate_.size() != size() * dpr || plateBackground_ != background_ || plateBorder_ != border_) {
        plate_ = QPixmap(size() * dpr);
        plate_.setDevicePixelRatio(dpr);
        plate_.fill(Qt::transparent);
        QPainter p(&plate_);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen is centred on its path, so the half-unit inset keeps the whole stroke
        // inside the widget instead of cutting it in half at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border_, 1));
        p.setBrush(background_);
        p.drawRoundedRect(r, 12, 12);
        plateBackground_ = background_;
        plateBorder_ = border_;
    }
    QPainter p(this);
    const QRect r = e->rect();
    // The target is in logical units but the source in device pixels: at ratio 2 a dirty area of
    // 100 x 30 at (10, 20) reads 200 x 60 at (20, 40).
    p.drawPixmap(r, plate_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect());
}

// A press on the plate neither moves the window nor reaches the window behind it.
void TeleprompterContainerView::mousePressEvent(QMouseEvent* e) { e->accept(); }

PlaceholderLabel::PlaceholderLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

PrompterSlider::PrompterSlider(double minimum, double maximum, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // QSlider holds integers, so values are kept in thousandths: a range of 0.5 to 2 becomes 500
    // to 2000, and steps finer than 0.001 are lost.
    setRange(static_cast<int>(std::lround(minimum * scale)), static_cast<int>(std::lround(maximum * scale)));
    setFixedHeight(20);
    setTracking(true);
    // Dragging the slider does not take the focus from a text being edited.
    setFocusPolicy(Qt::NoFocus);
}

void PrompterSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const double knob = 12;
    const double trackHeight = 3;
    const QRectF track(0, (height() - trackHeight) / 2, width(), trackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, int(0.32 * 255)));
    p.drawRoundedRect(track, 1.5, 1.5);
    const double span = maximum() - minimum();
    // An empty range puts the knob at the left end instead of dividing by zero.
    const double f = span > 0 ? double(value() - minimum()) / span : 0;
    // The knob's centre runs from 6 to width - 6, so the knob is never cut off at the ends. With a
    // width of 100 and f = 0.5 it is 6 + 0.5 * 88 = 50.
    const double centre = knob / 2 + f * (width() - knob);
    const double filled = std::clamp(centre - track.left(), 0.0, track.width());
    p.setBrush(palette().color(QPalette::Highlight));
    p.drawRoundedRect(QRectF(track.left(), track.top(), filled, trackHeight), 1.5, 1.5);
    p.setBrush(QColor(245, 245, 245));
    p.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    p.drawEllipse(QPointF(centre, height() / 2.0), knob / 2, knob / 2);
}

PrompterTextView::PrompterTextView(QWidget* parent) : QTextEdit(parent) {
    // The member is read when the signal fires, so the callback may be set or replaced after
    // construction.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (onTextChanged) onTextChanged();
    });
}

void PrompterTextView::insertFromMimeData(const QMimeData* source) {
    if (maxBytes >= 0 && source && source->hasText()) {
        // The selection is subtracted because the insertion replaces it. With a limit of 100 bytes
        // and 90 bytes of text, 20 of them selected within one paragraph, 70 are kept: 30 more
        // bytes fit and 31 are refused.
        const qint64 kept = toPlainText().toUtf8().size() - textCursor().selectedText().toUtf8().size();
        if (kept + source->text().toUtf8().size() > maxBytes) {
            if (onInsertionRefused) onInsertionRefused();
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void PrompterTextView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && onCancel) {
        onCancel();
        e->accept();
        return;
    }
    // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it acts like
    // Return. With Shift, Ctrl or another modifier the key goes on to QTextEdit.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !isReadOnly() &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Qt answers Return in an empty block that carries a paragraph style by dropping the
        // style instead of adding a line: a blank line, the script's breathing room, could not
        // be typed. The new block takes the current paragraph and character style.
        QTextCursor c = textCursor();
        // insertBlock also removes a selection, as typing over it would.
        c.insertBlock(c.blockFormat(), c.charFormat());
        // c is a copy of the view's cursor, so it is handed back before the view scrolls to the
        // caret.
        setTextCursor(c);
        ensureCursorVisible();
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void PrompterTextView::paintEvent(QPaintEvent* e) {
    if (!fades) {
        QTextEdit::paintEvent(e);
        return;
    }
    QWidget* vp = viewport();
    const QRect r = e->rect() & vp->rect();
    if (r.isEmpty()) return;

    const int dx = horizontalScrollBar()->value(), dy = verticalScrollBar()->value();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // -1 means no caret; a position is set below only while the editable view has the focus.
    context.cursorPosition = -1;
    // The dimming of read text arrives as extra selections. QTextEdit's own painting would add
    // them; drawing the layout directly has to copy them or the dimming would not show.
    for (const auto& s : extraSelections()) context.selections.append({s.cursor, s.format});
    if (!isReadOnly()) {
        // Editing: the caret (steady) and the selection.
        const QTextCursor cursor = textCursor();
        if (hasFocus()) context.cursorPosition = cursor.position();
        if (cursor.hasSelection()) {
            QTextCharFormat selected;
            selected.setBackground(palette().brush(QPalette::Highlight));
            selected.setForeground(palette().brush(QPalette::HighlightedText));
            context.selections.append({cursor, selected});
        }
    }
    // The painter's clip is in viewport coordinates, the context's in document coordinates.
    // Scrolled down by 500, a strip from 0 to 36 asks the layout for 500 to 536, which lets it
    // pass over blocks outside.
    auto drawText = [&](QPainter& painter, const QRect& area) {
        painter.setClipRect(area);
        painter.translate(-dx, -dy);
        context.clip = QRectF(area.translated(dx, dy));
        document()->documentLayout()->draw(&painter, context);
        painter.resetTransform();
        painter.setClipping(false);
    };

    // The middle three fifths are drawn straight; only the outer fifths go through the mask.
    const int h = vp->height();
    // Rounding outwards keeps partly faded rows out of the middle, and the three bands meet
    // without gap or overlap: a height of 182 gives 37, 108 and 37.
    const int topEnd = static_cast<int>(std::ceil(h * 0.2));
    const int bottomStart = static_cast<int>(std::floor(h * 0.8));
    const QRect top = QRect(0, 0, vp->width(), topEnd) & r;
    const QRect middle = QRect(0, topEnd, vp->width(), bottomStart - topEnd) & r;
    const QRect bottom = QRect(0, bottomStart, vp->width(), h - bottomStart) & r;

    const qreal dpr = vp->devicePixelRatioF();
    const QSize pixels = vp->size() * dpr;
    if (layer_.size() != pixels) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(dpr);
    }
    // The gradient spans the whole viewport, not the strip, so a row gets the same opacity however
    // small the repainted part is. At a height of 200, row 20 is half opaque.
    QLinearGradient fade(0, 0, 0, h);
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(0.2, Qt::black);
    fade.setColorAt(0.8, Qt::black);
    fade.setColorAt(1, Qt::transparent);
    QPainter p(vp);
    if (!middle.isEmpty()) drawText(p, middle);
    for (const QRect& strip : {top, bottom}) {
        if (strip.isEmpty()) continue;
        {
            // The enclosing scope ends this painter before layer_ is drawn to the viewport.
            QPainter layer(&layer_);
            // Source mode overwrites the strip with clear pixels; blending transparent over it
            // would leave the previous frame, or the uninitialised pixels of a new image.
            layer.setCompositionMode(QPainter::CompositionMode_Source);
            layer.fillRect(strip, Qt::transparent);
            layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
            drawText(layer, strip);
            // DestinationIn multiplies the drawn text by the gradient's alpha and ignores its
            // colour. Done directly on the viewport, it would fade the background as well.
            layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            layer.fillRect(strip, fade);
        }
        p.drawImage(QRectF(strip), layer_, QRectF(QPointF(strip.topLeft()) * dpr, QSizeF(strip.size()) * dpr));
    }
}

// Shapes are laid out as fractions of `side`, in logical units, on a pixmap scaled for the screen:
// side 14 at ratio 2 gives 28 x 28 pixels. A name that matches no branch gives a fully transparent
// icon.
QIcon prompterSymbol(const QString& name, const QColor& color, int side) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double s = side;
    if (name == "play.fill") {
        QPainterPath path;
        path.moveTo(s * 0.25, s * 0.15);
        path.lineTo(s * 0.85, s * 0.5);
        path.lineTo(s * 0.25, s * 0.85);
        path.closeSubpath();
        p.drawPath(path);
    } else if (name == "pause.fill") {
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.15, s * 0.2, s * 0.7), 1, 1);
        p.drawRoundedRect(QRectF(s * 0.58, s * 0.15, s * 0.2, s * 0.7), 1, 1);
    } else if (name == "arrow.up.to.line") {
        p.drawRect(QRectF(s * 0.15, s * 0.1, s * 0.7, s * 0.1));
        QPainterPath head;
        head.moveTo(s * 0.5, s * 0.28);
        head.lineTo(s * 0.82, s * 0.6);
        head.lineTo(s * 0.18, s * 0.6);
        head.closeSubpath();
        p.drawPath(head);
        // The stem starts above the base of the head, at 0.55 against 0.6, so no seam shows
        // between them.
        p.drawRect(QRectF(s * 0.42, s * 0.55, s * 0.16, s * 0.35));
    } else if (name == "tortoise.fill" || name == "hare.fill") {
        // One chevron for slower, two for faster.
        const int count = name == "hare.fill" ? 2 : 1;
        QPen pen(color, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double width = s * 0.28;
        // Centres the group including its gap. For side 14 and two chevrons: (14 - 7.84 - 1.68) /
        // 2 = 2.24, and the second one ends at 11.76, as far from the right edge.
        const double start = (s - width * count - s * 0.12 * (count - 1)) / 2;
        for (int i = 0; i < count; ++i) {
            const double x = start + i * (width + s * 0.12);
            QPainterPath c;
            c.moveTo(x, s * 0.22);
            c.lineTo(x + width, s * 0.5);
            c.lineTo(x, s * 0.78);
            p.drawPath(c);
        }
    } else if (name == "waveform") {
        // Five rounded bars of different heights.
        const double heights[] = {0.35, 0.7, 1.0, 0.6, 0.3};
        const double bar = s / 9.0;
        for (int i = 0; i < 5; ++i) {
            const double h = s * heights[i];
            // A step of 1.6 bar widths leaves a gap of 0.6, and each bar is centred vertically.
            p.drawRoundedRect(QRectF(bar * (1 + 1.6 * i), (s - h) / 2, bar, h), bar / 2, bar / 2);
        }
    } else if (name.startsWith("textformat.size")) {
        QFont f = QApplication::font();
        // The smaller letter takes three fifths of the side but at least 6 pixels: 14 gives 8,
        // while 8 would give 4 and is raised to 6.
        f.setPixelSize(name.endsWith("larger") ? side : std::max(6, side * 3 / 5));
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignHCenter | Qt::AlignBottom, "A");
    }
    return QIcon(pixmap);
}

}  // namespace vantory
