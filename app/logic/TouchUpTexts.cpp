/*
 * Turns touch-up settings into the words shown for them, and holds two small rules for the values:
 * the warmth slider's catch at zero and what a reset keeps. The settings are read, never changed
 * in place.
 */
#include "app/logic/TouchUpTexts.h"

#include <cmath>

namespace vantory::TouchUpTexts {

std::string signedPercent(double value) {
    // The sign is chosen after rounding: 0.004 gives "0", 0.25 gives "+25", and a negative number
    // brings its own minus.
    const long n = std::lround(value * 100);
    return n >= 1 ? "+" + std::to_string(n) : std::to_string(n);
}

std::string percent(double value) {
    const long n = std::lround(value * 100);
    return std::to_string(n == 0 ? 0 : n);
}

std::string summary(const TouchUpSettings& s) {
    return "light " + percent(s.light) + " · warmth " + signedPercent(s.warmth) + " · smooth " + percent(s.smooth);
}

std::string statusText(const TouchUpSettings& s, bool available) {
    if (!available) return "Touch-up is unavailable on this computer";
    // The off switch is tested before isActive, so a disabled touch-up reads as off and not as
    // sliders at zero.
    if (!s.enabled) return "Touch-up off · the camera as it comes in";
    if (!s.isActive()) return "Touch-up on · every slider at zero, nothing applied";
    return "Touch-up on · " + summary(s) + " · camera only, preview and recording both";
}

bool buttonShowsOn(const TouchUpSettings& s, bool available) { return available && s.isActive(); }

std::string buttonTooltip(const TouchUpSettings& s, bool available) {
    if (buttonShowsOn(s, available)) return "Touch-up on · " + summary(s) + " · camera only";
    return "Touch-up · gentle light, warmth and skin smoothing for the camera, applied live to preview and recording";
}

// Makes exact zero easy to hit: 0.03 and -0.03 become 0, while 0.05 stays as it is.
double snappedWarmth(double value) { return std::fabs(value) < 0.04 ? 0.0 : value; }

TouchUpSettings reset(const TouchUpSettings& s) {
    TouchUpSettings r = TouchUpSettings::initial();
    // Only the sliders go back to their initial values; the on/off switch stays as the user left
    // it.
    r.enabled = s.enabled;
    return r;
}

}  // namespace vantory::TouchUpTexts
