/*
 * Builds one flat round button per preset and keeps buttons and colours in two parallel vectors,
 * so an index means the same preset in both and in what `onSelected` receives. A click only
 * reports its index: the ring stays where it is until the owner calls markSelected.
 */
#include "app/ui/StageBackdropDots.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vantory {

StageBackdropDots::StageBackdropDots(const std::vector<Dot>& dots, int selected, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    for (size_t i = 0; i < dots.size(); ++i) {
        auto* b = new QPushButton;
        b->setFlat(true);
        b->setFixedSize(10, 10);
        b->setToolTip(dots[i].tooltip);
        b->setAccessibleName(dots[i].tooltip);
        b->setCursor(Qt::PointingHandCursor);
        column->addWidget(b, 0, Qt::AlignHCenter);
        buttons_.push_back(b);
        colors_.push_back(dots[i].color);
        connect(b, &QPushButton::clicked, this, [this, i] {
            if (onSelected) onSelected(static_cast<int>(i));
        });
    }
    markSelected(selected);
}

void StageBackdropDots::markSelected(int index) {
    selected_ = index;
    const QColor accent = palette().color(QPalette::Highlight);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const bool on = static_cast<int>(i) == index;
        // The radius of 5 is half the fixed side of 10, which turns the square button into a
        // circle. An index outside the list leaves each dot with the thin ring.
        buttons_[i]->setStyleSheet(QString("QPushButton { background: %1; border-radius: 5px; border: %2px solid %3; }")
                                       .arg(colors_[i].name(), on ? "2" : "1",
                                            on ? accent.name() : QStringLiteral("rgba(255,255,255,89)")));
        buttons_[i]->setProperty("selectedDot", on);
    }
}

}  // namespace vantory
