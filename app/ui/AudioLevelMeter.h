#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/logic/LevelMeterModel.h"

namespace vantory {

// The record bar's microphone level: a microphone symbol and 13 segments with a peak hold,
// animated at 30 ticks a second only while there is something to show.
class AudioLevelMeter final : public QWidget {
    Q_OBJECT
public:
    explicit AudioLevelMeter(QWidget* parent = nullptr);

    bool inputAvailable() const { return inputAvailable_; }
    void setInputAvailable(bool available);
    // A level of 0...1 from the owner; then startDecayTimerIfNeeded().
    void setTargetLevel(double level) { model_.push(level); }
    void startDecayTimerIfNeeded();
    void step();
    bool isAnimating() const { return timer_.isActive(); }
    const LevelMeterModel& model() const { return model_; }
    QString iconSymbol() const { return inputAvailable_ ? "mic.fill" : "mic.slash.fill"; }

    // Media-time seconds for the peak hold; tests give a clock of their own.
    std::function<double()> clock;

    struct DrawnSegment {
        QRectF rect;
        QColor color;
    };
    // What draw paints: empty when the meter is too narrow.
    std::vector<DrawnSegment> segments() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void updateIcon();
    bool inputAvailable_ = false;
    QLabel* icon_;
    LevelMeterModel model_;
    QTimer timer_;
};

}  // namespace vantory
