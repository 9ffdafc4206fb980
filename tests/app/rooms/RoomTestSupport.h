#pragma once
// The Qt application and the hand-pumped main queue with a test clock, for room tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"

namespace vantory::testing {

inline void ensureApplication() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app_rooms";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// Installs a ManualMainQueue and a TestClock for one test and removes them after.
struct PumpedMainQueue {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    PumpedMainQueue() {
        ensureApplication();
        MainQueue::install(queue);
        HostClock::installForTesting(clock);
    }
    ~PumpedMainQueue() {
        HostClock::installForTesting(nullptr);
        MainQueue::install(std::make_shared<ManualMainQueue>());
    }
    // Moves the clock on and runs what became due.
    void advance(double seconds) {
        clock->advance(seconds);
        queue->runUntilIdle();
    }
};

inline bool runEventsUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > seconds * 1000) loop.quit();
    });
    tick.start(5);
    if (!done()) loop.exec();
    return done();
}

}  // namespace vantory::testing
