/*
 * Converts between frame durations and rates, and spells sizes, pixel formats and whole camera
 * formats as text for reports.
 */
#include "platform/capture/CaptureDevice.h"

#include "platform/core/ResultLine.h"

#include <cmath>
#include <cstdio>

namespace vantory {

namespace {
// The rate is the inverse of the duration: 1001/30000 s gives about 29.97. Invalid, zero or
// negative durations give 0 instead of dividing.
double rateOf(MediaTime duration) {
    if (!duration.isValid() || duration.value <= 0) return 0;
    return static_cast<double>(duration.timescale) / static_cast<double>(duration.value);
}
}  // namespace

FrameRateRange FrameRateRange::fromDurations(MediaTime shortest, MediaTime longest) {
    // Swapping lets callers pass the durations in either order; the shorter one always yields the
    // maximum rate.
    if (longest < shortest) std::swap(shortest, longest);
    FrameRateRange r;
    r.minFrameDuration = shortest;
    r.maxFrameDuration = longest;
    r.maxFrameRate = rateOf(shortest);
    r.minFrameRate = rateOf(longest);
    return r;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string fourCCText(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // Reads the lowest byte first, matching how fourCC packs it.
        char c = static_cast<char>((code >> (8 * i)) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string CaptureDeviceFormat::description() const {
    std::string s = sizeText(width, height) + " " + fourCCText(pixelFormat);
    double lo = 0, hi = 0;
    for (const auto& r : frameRateRanges) {
        // Zero in lo means that no rate has been seen yet.
        if (lo == 0 || r.minFrameRate < lo) lo = r.minFrameRate;
        hi = std::max(hi, r.maxFrameRate);
    }
    // The C locale's decimal point, whatever the user's.
    if (lo == hi) return s + " " + formatFixed(hi, 2) + " fps";
    return s + " " + formatFixed(lo, 2) + "-" + formatFixed(hi, 2) + " fps";
}

}  // namespace vantory
