#pragma once
// A Qt application object for tests of services, and a way to run its event loop until
// something happened.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace vantory::testing {

inline void ensureCoreApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app_services";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// A member declared first in a fixture, so the application object exists before its sockets.
struct CoreApplicationFirst {
    CoreApplicationFirst() { ensureCoreApplication(); }
};

// Serves events until `done` holds or `seconds` pass; true when `done` held.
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

inline void runEventsFor(double seconds) {
    runEventsUntil([] { return false; }, seconds);
}

}  // namespace vantory::testing
