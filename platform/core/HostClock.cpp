/*
 * Reads the monotonic clock and hands out the process-wide one, with a mutex guarding which clock
 * is installed.
 */
#include "platform/core/HostClock.h"

#include <ctime>
#include <mutex>

namespace vantory {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock> gInstalled;
HostClock gHost;
}  // namespace

int64_t HostClock::nanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast widens tv_sec before the multiplication, so the product is 64-bit: 2 s and 5 ns
    // give 2'000'000'005.
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double HostClock::now() const { return static_cast<double>(nanoseconds()) * 1e-9; }

const Clock& HostClock::shared() {
    std::lock_guard<std::mutex> g(gClockMutex);
    if (gInstalled) return *gInstalled;
    return gHost;
}

void HostClock::installForTesting(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> g(gClockMutex);
    gInstalled = std::move(clock);
}

}  // namespace vantory
