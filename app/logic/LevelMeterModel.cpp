/*
 * Animates a segmented level bar with a held peak. A level enters through push, step moves the
 * displayed level towards it and updates the peak, and litCount and peakIndex turn both into
 * segments.
 */
#include "app/logic/LevelMeterModel.h"

#include <algorithm>
#include <cmath>

namespace vantory {

double meterLevel(double dBFS) {
    if (std::isnan(dBFS)) return 0;
    if (dBFS >= 0) return 1;
    return (std::max(dBFS, -56.0) + 56) / 56;
}

void LevelMeterModel::push(double level) {
    // Not-a-number would pass through clamp unchanged and then stay in the displayed level.
    if (!std::isfinite(level)) level = 0;
    targetLevel = std::clamp(level, 0.0, 1.0);
}

bool LevelMeterModel::step(double now) {
    // Rises faster than it falls: from 0 towards 1 the first tick shows 0.55.
    const double rate = displayedLevel < targetLevel ? 0.55 : 0.16;
    displayedLevel += (targetLevel - displayedLevel) * rate;
    // The target fades by itself, so the bar sinks when pushes stop.
    targetLevel *= 0.82;
    if (displayedLevel >= peakLevel) {
        peakLevel = displayedLevel;
        peakSetAt = now;
    } else if (now - peakSetAt > kPeakHoldSeconds) {
        peakLevel = std::max(peakLevel - 0.03, displayedLevel);
    }
    if (displayedLevel < 0.002 && peakLevel < 0.002) {
        reset();
        return false;
    }
    return true;
}

void LevelMeterModel::reset() { displayedLevel = targetLevel = peakLevel = 0; }

int LevelMeterModel::litCount() const {
    return std::clamp(static_cast<int>(std::ceil(displayedLevel * kSegments - 1e-9)), 0, kSegments);
}

std::optional<int> LevelMeterModel::peakIndex() const {
    if (!(peakLevel > 0)) return std::nullopt;
    return std::min(static_cast<int>(std::ceil(peakLevel * kSegments - 1e-9)) - 1, kSegments - 1);
}

LevelMeterModel::SegmentColor LevelMeterModel::colorOf(int index) {
    if (index <= 9) return SegmentColor::green;
    if (index <= 11) return SegmentColor::yellow;
    return SegmentColor::red;
}

LevelMeterModel::Geometry LevelMeterModel::geometry(double width) {
    Geometry g;
    // The 24 is the twelve gaps of 2 between 13 segments, so the last one ends at width.
    g.segmentWidth = (width - g.barX - 24) / kSegments;
    return g;
}

}  // namespace vantory
