#include "engine/TouchUpSettings.h"

#include <algorithm>

#include "platform/core/UserDefaults.h"

namespace vantory {

namespace {
constexpr const char* kEnabled = "touchUp.enabled";
constexpr const char* kLight = "touchUp.light";
constexpr const char* kWarmth = "touchUp.warmth";
constexpr const char* kSmooth = "touchUp.smooth";

// Missing: the default. Stored: the number clamped to the range; anything that is not a number
// (NaN included) reads as the lower bound.
double amount(const UserDefaults& d, const char* key, double fallback, double lower, double upper) {
    if (!d.hasObject(key)) return fallback;
    auto n = d.number(key);
    if (!n || std::isnan(*n)) return lower;
    return std::max(lower, std::min(upper, *n));
}
}  // namespace

TouchUpSettings TouchUpSettings::stored(const UserDefaults& defaults) {
    TouchUpSettings s;
    s.enabled = defaults.boolean(kEnabled);
    s.light = amount(defaults, kLight, kDefaultLight, 0, 1);
    s.warmth = amount(defaults, kWarmth, kDefaultWarmth, -1, 1);
    s.smooth = amount(defaults, kSmooth, kDefaultSmooth, 0, 1);
    return s;
}

void TouchUpSettings::store(UserDefaults& defaults) const {
    defaults.setBool(kEnabled, enabled);
    defaults.setReal(kLight, light);
    defaults.setReal(kWarmth, warmth);
    defaults.setReal(kSmooth, smooth);
}

}  // namespace vantory
