/*
 * Draws a microphone symbol and a row of level segments from a LevelMeterModel. The owner pushes
 * levels and starts the timer; each tick runs step(), which advances the model and repaints, until
 * the model reports nothing left to animate. segments() works out rectangles and colours, and
 * paintEvent() only fills them.
 */
#include "app/ui/AudioLevelMeter.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/Icons.h"

namespace vantory {

namespace {
// Counts from the first call and is not moved by changes to the system time.
double monotonicSeconds() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}
}  // namespace

AudioLevelMeter::AudioLevelMeter(QWidget* parent) : QWidget(parent), icon_(new QLabel(this)) {
    clock = monotonicSeconds;
    setFixedSize(104, 14);
    icon_->setGeometry(0, 0, 13, 13);
    icon_->move(0, (height() - 13) / 2);
    icon_->setScaledContents(true);
    timer_.setInterval(1000 / 30);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AudioLevelMeter::step);
    updateIcon();
    setToolTip("Microphone input level");
}

void AudioLevelMeter::setInputAvailable(bool available) {
    if (available == inputAvailable_) return;
    inputAvailable_ = available;
    if (!available) model_.reset();
    updateIcon();
    update();
}

void AudioLevelMeter::updateIcon() {
    // Rendered at twice the label's 13 pixels and scaled down by the label, which keeps it sharp
    // on dense screens.
    icon_->setPixmap(Icons::symbol(iconSymbol()).pixmap(26, 26));
    icon_->setAccessibleName(inputAvailable_ ? "Microphone level" : "No microphone");
    icon_->setEnabled(inputAvailable_);
}

void AudioLevelMeter::startDecayTimerIfNeeded() {
    // start() on a running timer begins its interval again, so frequent levels could keep putting
    // off the tick.
    if (timer_.isActive()) return;
    timer_.start();
}

void AudioLevelMeter::step() {
    // The repaint also follows the last step, so the final state reaches the screen.
    if (!model_.step(clock())) timer_.stop();
    update();
}

std::vector<AudioLevelMeter::DrawnSegment> AudioLevelMeter::segments() const {
    std::vector<DrawnSegment> out;
    const auto g = LevelMeterModel::geometry(width());
    // Written as a negation so that a NaN width is turned away too.
    if (!(g.segmentWidth > 0)) return out;
    const double y = height() / 2.0 - 4;
    const int lit = model_.litCount();
    const auto peak = model_.peakIndex();
    auto colorFor = [](int i) {
        switch (LevelMeterModel::colorOf(i)) {
            case LevelMeterModel::SegmentColor::green: return QColor(52, 199, 89);
            case LevelMeterModel::SegmentColor::yellow: return QColor(255, 204, 0);
            case LevelMeterModel::SegmentColor::red: return QColor(255, 59, 48);
        }
        return QColor();
    };
    QColor unlit = palette().color(QPalette::PlaceholderText);
    unlit.setAlphaF(inputAvailable_ ? 0.28 : 0.14);
    for (int i = 0; i < LevelMeterModel::kSegments; ++i) {
        QColor c;
        // Lit wins over peak: with 5 lit and the peak at 8, segments 0 to 4 are solid, 8 is faded
        // and the rest are unlit.
        if (i < lit) {
            c = colorFor(i);
        } else if (peak && *peak == i) {
            c = colorFor(i);
            c.setAlphaF(0.55);
        } else {
            c = unlit;
        }
        out.push_back({QRectF(g.x(i), y, g.segmentWidth, 8), c});
    }
    return out;
}

void AudioLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const auto& s : segments()) {
        QPainterPath path;
        path.addRoundedRect(s.rect, 1.2, 1.2);
        p.fillPath(path, s.color);
    }
}

}  // namespace vantory
