/*
 * Does exact arithmetic on value/timescale pairs. Sums and differences bring both operands to a
 * common scale first, which may round, while comparisons cross-multiply and never round.
 */
#include "platform/core/MediaTime.h"

#include <cmath>
#include <numeric>

namespace vantory {

namespace {
// a*b/c without overflowing for the magnitudes media times use.
int64_t rescale(int64_t v, int64_t from, int64_t to) {
    __int128 n = static_cast<__int128>(v) * to;
    // Division truncates toward zero and the remainder takes the sign of n. Converting -1 from
    // scale 2 to 1 gives q = 0 and r = -1, so the rounding step must read the sign from n, not q,
    // to reach -1.
    __int128 q = n / from, r = n % from;
    // round half away from zero
    if (2 * (r < 0 ? -r : r) >= from) q += (n < 0 ? -1 : 1);
    return static_cast<int64_t>(q);
}
int32_t commonScale(int32_t a, int32_t b) {
    // The multiple is computed in 64 bits because it can exceed int32_t. Scales 600 and 1001 give
    // 600600, which is exact; 30 and 1'000'000'000 give 3'000'000'000, so the larger scale is used
    // and 1/30 becomes 33'333'333 ticks.
    int64_t l = std::lcm<int64_t>(a, b);
    return l <= 1'000'000'000 ? static_cast<int32_t>(l) : std::max(a, b);
}
}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return MediaTime();
    return MediaTime(static_cast<int64_t>(std::llround(seconds * timescale)), timescale);
}

double MediaTime::seconds() const {
    if (!valid) return std::nan("");
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(int32_t newScale) const {
    if (!valid || newScale <= 0) return MediaTime();
    if (newScale == timescale) return *this;
    return MediaTime(rescale(value, timescale, newScale), newScale);
}

MediaTime MediaTime::operator+(const MediaTime& o) const {
    if (!valid || !o.valid) return MediaTime();
    int32_t s = commonScale(timescale, o.timescale);
    return MediaTime(convertScale(s).value + o.convertScale(s).value, s);
}

MediaTime MediaTime::operator-(const MediaTime& o) const {
    if (!valid || !o.valid) return MediaTime();
    int32_t s = commonScale(timescale, o.timescale);
    return MediaTime(convertScale(s).value - o.convertScale(s).value, s);
}

bool MediaTime::operator==(const MediaTime& o) const {
    if (valid != o.valid) return false;
    if (!valid) return true;
    // 1/2 equals 30/60 because 1*60 == 30*2. A 64-bit value times a 32-bit scale fits in 128 bits.
    return static_cast<__int128>(value) * o.timescale == static_cast<__int128>(o.value) * timescale;
}

std::strong_ordering MediaTime::operator<=>(const MediaTime& o) const {
    // false orders before true, and two invalid times come out equal, in agreement with
    // operator==.
    if (!valid || !o.valid) return valid <=> o.valid;
    __int128 a = static_cast<__int128>(value) * o.timescale;
    __int128 b = static_cast<__int128>(o.value) * timescale;
    return a < b ? std::strong_ordering::less : (a > b ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string MediaTime::description() const {
    if (!valid) return "invalid";
    return std::to_string(value) + "/" + std::to_string(timescale);
}

}  // namespace vantory
