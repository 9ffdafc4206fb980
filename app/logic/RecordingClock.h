#pragma once
#include <optional>
#include <string>

namespace vantory {

// The on-screen clock of a take, on the monotonic clock (seconds as HostClock gives them), so a
// change of the wall clock never moves it. Paused spans are left out.
class RecordingClock {
public:
    void begin(double now);
    void end();
    void pause(double now);   // a pause already running is kept
    void resume(double now);  // adds the finished pause
    bool isRunning() const { return startedAt_.has_value(); }
    bool isPaused() const { return pauseBeganAt_.has_value(); }

    // Whole seconds recorded: truncated, never below 0; 0 without a take.
    int recordedSeconds(double now) const;
    std::string text(double now) const { return clockText(recordedSeconds(now)); }

    // "00:59", "59:59", then "1:00:00".
    static std::string clockText(int seconds);

private:
    std::optional<double> startedAt_;
    double pausedAccumulated_ = 0;
    std::optional<double> pauseBeganAt_;
};

}  // namespace vantory
