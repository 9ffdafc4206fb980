/*
 * Converts between slider position and speed, and advances the scroll offset at a steady pace once
 * start has set the clock. tick only computes an offset; the caller scrolls the view and stores
 * what it reads back in lastAppliedScrollY, which the next tick compares with the view.
 */
#include "prompter/PrompterPlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantory {

double prompterSpeedForSliderPosition(double v) {
    if (v <= 0) return 60;
    if (v <= 0.5) return 60 + 140 * v;
    if (v <= 1) return 130 + 1140 * (v - 0.5);
    return 700;
}

double prompterSliderPositionForSpeed(double w) {
    if (w <= 60) return 0;
    if (w > 700) return 1;
    if (w <= 130) return (w - 60) / 70 * 0.5;
    // Inverse of the upper half of the curve: 415 words per minute gives 0.5 + 285 / 570 * 0.5 =
    // 0.75.
    return 0.5 + (w - 130) / 570 * 0.5;
}

std::string prompterSpeedTooltip(double wordsPerMinute) {
    char text[160];
    std::snprintf(text, sizeof text, "Scrolling speed · ≈%.0f Chinese characters or %.0f English words per minute",
                  wordsPerMinute * 1.7, wordsPerMinute);
    return text;
}

void PrompterPlayback::start(double currentOffset, double now) {
    scrollOffset = lastAppliedScrollY = std::max(currentOffset, 0.0);
    scrollStartedAt = now;
    lastTickUptime.reset();
}

void PrompterPlayback::restartRamp(double currentOffset, double now) { start(currentOffset, now); }

double PrompterPlayback::pace(double maxScroll, double wordsPerMinute, int wordCount) {
    // Points per second: 3000 points at 130 words per minute over 650 words is 10. An empty script
    // counts as one word, which avoids dividing by zero.
    return maxScroll * wordsPerMinute / (std::max(wordCount, 1) * 60.0);
}

PrompterPlayback::Tick PrompterPlayback::tick(double now, double y, double maxScroll, double wordsPerMinute,
                                              int wordCount) {
    Tick t;
    if (maxScroll <= 0) return t;
    if (std::abs(y - lastAppliedScrollY) > manualTolerance) scrollOffset = std::max(y, 0.0);
    const double dt = lastTickUptime ? std::min(now - *lastTickUptime, maximumStep) : 0;
    lastTickUptime = now;
    // Without a start time the ramp is 0, so the offset does not advance.
    const double ramp = scrollStartedAt ? std::min((now - *scrollStartedAt) / rampSeconds, 1.0) : 0;
    scrollOffset = std::min(maxScroll, scrollOffset + dt * ramp * pace(maxScroll, wordsPerMinute, wordCount));
    t.scroll = true;
    t.offset = scrollOffset;
    t.reachedEnd = scrollOffset >= maxScroll;
    return t;
}

}  // namespace vantory
