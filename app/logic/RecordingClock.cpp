/*
 * Works out how long a take has recorded from three stored values: its start, the sum of finished
 * pauses and the start of a pause still running. The time is passed into the calls, so within one
 * take they must read the same clock.
 */
#include "app/logic/RecordingClock.h"

#include <cmath>
#include <cstdio>

namespace vantory {

void RecordingClock::begin(double now) {
    startedAt_ = now;
    pausedAccumulated_ = 0;
    pauseBeganAt_.reset();
}

void RecordingClock::end() {
    startedAt_.reset();
    pausedAccumulated_ = 0;
    pauseBeganAt_.reset();
}

void RecordingClock::pause(double now) {
    if (!pauseBeganAt_) pauseBeganAt_ = now;
}

void RecordingClock::resume(double now) {
    if (pauseBeganAt_) pausedAccumulated_ += now - *pauseBeganAt_;
    pauseBeganAt_.reset();
}

int RecordingClock::recordedSeconds(double now) const {
    if (!startedAt_) return 0;
    double paused = pausedAccumulated_ + (pauseBeganAt_ ? now - *pauseBeganAt_ : 0.0);
    // Begin at 100, pause at 105, ask at 109.5: 9.5 less the running pause of 4.5 gives 5, and it
    // stays 5 until resume.
    double elapsed = std::trunc(now - *startedAt_ - paused);
    return elapsed < 0 ? 0 : static_cast<int>(elapsed);
}

std::string RecordingClock::clockText(int s) {
    char buf[32];
    if (s < 3600) std::snprintf(buf, sizeof buf, "%02d:%02d", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

}  // namespace vantory
