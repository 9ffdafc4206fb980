#pragma once
#include <optional>
#include <string>

namespace vantory {

// The speed slider's curve: position 0 to 1 to words per minute (60 at the left, 130 in the
// middle, 700 at the right), and back.
double prompterSpeedForSliderPosition(double v);
double prompterSliderPositionForSpeed(double wordsPerMinute);
// "Scrolling speed · ≈221 Chinese characters or 130 English words per minute".
std::string prompterSpeedTooltip(double wordsPerMinute);

// Scrolling at the set speed: the whole scrollable height passes in the script's estimated
// reading time, after a linear ramp over the first 1.2 s.
struct PrompterPlayback {
    static constexpr double rampSeconds = 1.2;
    static constexpr double maximumStep = 0.25;
    static constexpr double manualTolerance = 1;

    double scrollOffset = 0;
    double lastAppliedScrollY = 0;
    std::optional<double> scrollStartedAt;
    std::optional<double> lastTickUptime;

    // Playing resumes from where the text stands.
    void start(double currentOffset, double now);
    // A fresh ramp from where the text stands (the switch from following to the set speed).
    void restartRamp(double currentOffset, double now);
    void stop() { scrollStartedAt.reset(); }
    void resetToTop() { scrollOffset = lastAppliedScrollY = 0; }

    static double pace(double maxScroll, double wordsPerMinute, int wordCount);

    struct Tick {
        bool scroll = false;     // scroll the view to `offset`, then record what it reads back
        double offset = 0;
        bool reachedEnd = false;  // stop playing
    };
    // One tick at `now` with the view at `currentOffset`; nothing when the text fits.
    Tick tick(double now, double currentOffset, double maxScroll, double wordsPerMinute, int wordCount);
};

}  // namespace vantory
