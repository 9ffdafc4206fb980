/*
 * Paints the two rounded plates of the preview area. SurfaceView works out its fill and border
 * from style and palette in updateAppearance, and paintEvent only uses the stored pair.
 * PausedBadge lays out a symbol beside two labels and places itself through fit(), which its own
 * events and its parent's resizes set off.
 */
#include "app/ui/SurfaceView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/Controls.h"
#include "app/ui/Icons.h"

namespace vantory {

SurfaceView::SurfaceView(Style style, QWidget* parent) : QWidget(parent), style_(style) { updateAppearance(); }

// `customBackground` is read here and only for the preview stage, so after assigning it the owner
// has to call this for the colour to show. The controls style follows the palette instead, which
// is why changeEvent comes back here.
void SurfaceView::updateAppearance() {
    const QPalette pal = palette();
    if (style_ == Style::controls) {
        background_ = pal.color(QPalette::Base);
        background_.setAlphaF(0.72);
        border_ = pal.color(QPalette::Mid);
        border_.setAlphaF(0.55);
    } else {
        background_ = customBackground.value_or(QColor::fromRgbF(0.055, 0.055, 0.055));
        border_ = QColor(255, 255, 255, qRound(0.08 * 255));
    }
    update();
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the centre of the 1 px border on pixel centres, so the line stays
    // sharp and its outer half is not cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(), cornerRadius());
    p.fillPath(path, background_);
    p.setPen(QPen(border_, 1));
    p.drawPath(path);
}

void SurfaceView::enterEvent(QEnterEvent*) { Q_EMIT hoverChanged(true); }
void SurfaceView::leaveEvent(QEvent*) { Q_EMIT hoverChanged(false); }
void SurfaceView::resizeEvent(QResizeEvent*) { Q_EMIT resized(); }

void SurfaceView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) updateAppearance();
    QWidget::changeEvent(e);
}

PausedBadge::PausedBadge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName("Recording paused. Press Space or Ctrl+Alt+P to resume.");
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::symbol("pause.circle.fill").pixmap(30, 30));
    title_ = new QLabel("Paused", this);
    QFont tf = title_->font();
    tf.setPointSizeF(26 * 0.75);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    title_->setStyleSheet("color: white;");
    detail_ = new QLabel("Not recording \u00B7 Space or Ctrl+Alt+P to resume", this);
    QFont df = detail_->font();
    df.setPointSizeF(13 * 0.75);
    df.setWeight(QFont::Medium);
    detail_->setFont(df);
    detail_->setStyleSheet("color: rgba(255, 255, 255, 199);");
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setContentsMargins(20, 14, 22, 14);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addLayout(texts);
}

QString PausedBadge::reportText() const { return title_->text() + " | " + detail_->text(); }

bool PausedBadge::event(QEvent* e) {
    // The texts' fonts can arrive or change after the stage was laid out: the plate follows.
    if (followParent(this, e) || e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) fit();
    return QWidget::event(e);
}

bool PausedBadge::eventFilter(QObject* watched, QEvent* e) {
    // Only watches the parent: its resize moves the badge, and the event still goes on to the
    // parent.
    if (watched == parentWidget() && e->type() == QEvent::Resize) fit();
    return QWidget::eventFilter(watched, e);
}

void PausedBadge::fit() {
    QWidget* stage = parentWidget();
    if (!stage) return;
    // The 32 leaves 16 px free on either side: on a stage 400 wide the badge gets at most 368 and
    // starts at x = 16. The max with 0 keeps a stage narrower than 32 from giving a negative
    // width.
    const QSize size = sizeHint().boundedTo(QSize(std::max(0, stage->width() - 32), stage->height()));
    setGeometry((stage->width() - size.width()) / 2, (stage->height() - size.height()) / 2, size.width(), size.height());
}

void PausedBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, QColor(0, 0, 0, qRound(0.62 * 255)));
}

}  // namespace vantory
