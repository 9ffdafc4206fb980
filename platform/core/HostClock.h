#pragma once
#include <atomic>
#include <memory>

#include "platform/core/MediaTime.h"

namespace vantory {

// The one monotonic clock of the process (CLOCK_MONOTONIC), which V4L2 buffer stamps and the
// sound server's clock also use. Tests install a TestClock to drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary start (boot).
    virtual double now() const = 0;
    MediaTime nowTime() const { return MediaTime::fromSeconds(now(), 1'000'000'000); }
};

class HostClock final : public Clock {
public:
    double now() const override;
    static int64_t nanoseconds();
    // The process-wide clock: the host clock unless a test installed another.
    static const Clock& shared();
    static void installForTesting(std::shared_ptr<Clock> clock);  // nullptr restores the host clock
};

class TestClock final : public Clock {
public:
    explicit TestClock(double start = 1000.0) : t_(start) {}
    double now() const override { return t_.load(); }
    void set(double t) { t_.store(t); }
    void advance(double dt) { t_.store(t_.load() + dt); }
private:
    std::atomic<double> t_;
};

}  // namespace vantory
