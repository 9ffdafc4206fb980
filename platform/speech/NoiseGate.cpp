#include "platform/speech/NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantory {

bool NoiseGate::suppress(const int16_t* frame) {
    double e = 0, p = 0;
    for (int i = 0; i < frameLength; ++i) {
        const double x = frame[i];
        e += x * x;
        const double d = x - 0.97 * previous_;
        p += d * d;
        previous_ = frame[i];
    }
    // One unit more than digital silence keeps the ratios finite.
    energies_[next_] = e / frameLength + 1.0;
    emphasised_[next_] = p / frameLength + 1.0;
    next_ = (next_ + 1) % window;
    filled_ = std::min(filled_ + 1, window);
    if (filled_ >= 100 && ++sinceLook_ >= 10) {
        sinceLook_ = 0;
        look();
    }
    return noisy_ && steady_;
}

void NoiseGate::look() {
    const size_t oldest = filled_ < window ? 0 : next_;
    auto at = [&](const std::array<double, window>& ring, size_t k) { return ring[(oldest + k) % window]; };
    std::vector<double> sorted(filled_);
    for (size_t k = 0; k < filled_; ++k) sorted[k] = at(energies_, k);
    std::sort(sorted.begin(), sorted.end());
    const double quiet = sorted[sorted.size() / 10], loud = sorted[sorted.size() * 95 / 100];
    snr_ = 10 * std::log10(loud / quiet);
    noisy_ = noisy_ ? snr_ < cleanAbove : snr_ < noisyBelow;

    // The quietest frame of each tenth of the window: steady noise gives nearly the same floor in
    // every part, speech pauses included; babble's floor follows its voices.
    constexpr size_t parts = 10;
    const size_t length = filled_ / parts;
    std::array<double, parts> floors{};
    for (size_t b = 0; b < parts; ++b) {
        double least = at(emphasised_, b * length);
        for (size_t k = b * length + 1; k < (b + 1) * length; ++k) least = std::min(least, at(emphasised_, k));
        floors[b] = least;
    }
    std::sort(floors.begin(), floors.end());
    spread_ = 10 * std::log10(floors[7] / floors[0]);
    // A babble floor can line up by chance for a moment; steady noise stays put.
    steadyRun_ = spread_ < steadyBelow ? steadyRun_ + 1 : 0;
    steady_ = steady_ ? spread_ <= varyingAbove : steadyRun_ >= steadyLooks;
}

}  // namespace vantory
