#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantory {

// Decides, frame by frame, whether the recogniser's input is worth cleaning of noise. A
// suppressor helps only against noise it can learn: a steady hiss, hum or fan. On clean speech it
// only distorts, and against babble (other voices) it cannot tell the noise from the reader and
// takes pieces of both. So it cleans while the last three seconds are noisy (a low ratio of loud
// to quiet frames) and their noise floor is steady (the quietest frames of each part of the
// window lie close together); a floor that rises and falls is other speech.
class NoiseGate {
public:
    static constexpr int frameLength = 160;  // 10 ms at 16 kHz

    // Takes the next frame of frameLength samples; true while the suppressor should clean.
    bool suppress(const int16_t* frame);

    bool noisy() const { return noisy_; }
    bool steady() const { return steady_; }
    // The last measures, in dB: loud against quiet frames, and the spread of the floor.
    double signalToNoise() const { return snr_; }
    double floorSpread() const { return spread_; }

    // Noisy below this ratio, clean again above the second.
    static constexpr double noisyBelow = 20, cleanAbove = 24;
    // Steady below this spread of the floor, other voices above the second.
    static constexpr double steadyBelow = 3.0, varyingAbove = 5.0;
    // Looks in a row (a tenth of a second apart) that a floor must stay below it to count as steady.
    static constexpr int steadyLooks = 5;

private:
    void look();

    static constexpr size_t window = 300;  // frames: three seconds
    std::array<double, window> energies_{};
    // The same frames' energies after pre-emphasis: a floor of low rumble would otherwise swing
    // with the few slow waves a frame holds.
    std::array<double, window> emphasised_{};
    size_t next_ = 0, filled_ = 0;
    int sinceLook_ = 0;
    int steadyRun_ = 0;
    int16_t previous_ = 0;
    bool noisy_ = false, steady_ = false;
    double snr_ = 0, spread_ = 0;
};

}  // namespace vantory
