#pragma once
#include <cstdint>
#include <compare>
#include <string>

namespace vantory {

// A rational media time: value / timescale seconds. An invalid time compares unequal to every
// valid one and poisons arithmetic.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1;
    bool valid = false;

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t v, int32_t scale) : value(v), timescale(scale > 0 ? scale : 1), valid(scale > 0) {}

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    // Rounds to the nearest tick of `timescale`.
    static MediaTime fromSeconds(double seconds, int32_t timescale = 1'000'000'000);

    double seconds() const;
    bool isValid() const { return valid; }
    // The same instant on another timescale, rounded to the nearest tick.
    MediaTime convertScale(int32_t newScale) const;

    MediaTime operator+(const MediaTime& o) const;
    MediaTime operator-(const MediaTime& o) const;
    MediaTime operator-() const { return valid ? MediaTime(-value, timescale) : MediaTime(); }
    bool operator==(const MediaTime& o) const;
    // Invalid times order before every valid time (only so that containers behave).
    std::strong_ordering operator<=>(const MediaTime& o) const;

    std::string description() const;
};

}  // namespace vantory
