#pragma once
#include <string>

#include "engine/TouchUpSettings.h"

namespace vantory {

// The touch-up control's words and numbers.
namespace TouchUpTexts {

// The value × 100 rounded half away from zero; 1 or more with a leading "+".
std::string signedPercent(double value);
// The value × 100 rounded half away from zero, as "%.0f".
std::string percent(double value);
// "light 35 · warmth +20 · smooth 40".
std::string summary(const TouchUpSettings& s);
std::string statusText(const TouchUpSettings& s, bool available);
// The button is drawn as on when the kernels exist and the settings are active.
bool buttonShowsOn(const TouchUpSettings& s, bool available);
std::string buttonTooltip(const TouchUpSettings& s, bool available);
// A warmth within 0.04 of the centre snaps to exactly 0.
double snappedWarmth(double value);
// Reset keeps the switch and gives the defaults.
TouchUpSettings reset(const TouchUpSettings& s);

inline constexpr const char* kUnavailableFootnote = "Unavailable: this computer cannot run the touch-up filters.";
inline constexpr const char* kFootnote = "Smoothing follows your face. No reshaping.";

}  // namespace TouchUpTexts
}  // namespace vantory
