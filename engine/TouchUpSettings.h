#pragma once
#include <cmath>

namespace vantory {

class UserDefaults;

// Live touch-up of the camera picture. Stored under "touchUp.enabled", "touchUp.light",
// "touchUp.warmth" and "touchUp.smooth".
struct TouchUpSettings {
    bool enabled = false;
    double light = 0;   // 0...1
    double warmth = 0;  // -1...1
    double smooth = 0;  // 0...1

    static constexpr double kDefaultLight = 0.35;
    static constexpr double kDefaultWarmth = 0.2;
    static constexpr double kDefaultSmooth = 0.4;

    // Where a person starts: switched off, at the default amounts.
    static TouchUpSettings initial() { return {false, kDefaultLight, kDefaultWarmth, kDefaultSmooth}; }

    // Enabled and some amount above 0.005 in magnitude (exactly 0.005 counts as zero).
    bool isActive() const { return enabled && (light > 0.005 || std::fabs(warmth) > 0.005 || smooth > 0.005); }
    bool operator==(const TouchUpSettings&) const = default;

    static TouchUpSettings stored(const UserDefaults& defaults);
    void store(UserDefaults& defaults) const;
};

}  // namespace vantory
