#pragma once
#include <array>
#include <optional>

namespace vantory {

// The microphone's level in dBFS as the meter's 0...1: -56 dB and below give 0, 0 dB and above
// give 1. Not-a-number gives 0 and infinities clamp to their end.
double meterLevel(double dBFS);

// The level meter's animation, one step per 1/30 s tick, on times the caller passes in.
class LevelMeterModel {
public:
    static constexpr int kSegments = 13;
    static constexpr double kTickSeconds = 1.0 / 30;
    static constexpr double kPeakHoldSeconds = 1.1;

    double targetLevel = 0;
    double displayedLevel = 0;
    double peakLevel = 0;
    double peakSetAt = 0;

    // Sets the target; a non-finite value counts as silence.
    void push(double level);
    // One tick at `now`; false once everything has decayed (the timer then stops).
    bool step(double now);
    // Zeroes every level (the microphone went away).
    void reset();

    int litCount() const;
    std::optional<int> peakIndex() const;

    enum class SegmentColor { green, yellow, red };
    static SegmentColor colorOf(int index);

    struct Geometry {
        double barX = 21;
        double segmentWidth = 0;  // not positive: nothing is drawn
        double x(int i) const { return barX + i * (segmentWidth + 2); }
    };
    static Geometry geometry(double width);
};

}  // namespace vantory
