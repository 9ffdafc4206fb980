#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "platform/core/Fatal.h"

namespace vantory {

QtMainQueue::QtMainQueue() = default;

// Work posted after the application object is gone (a background answer arriving while the
// program quits) has no main thread left to run on, so it is dropped.
void QtMainQueue::async(Work work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [w = std::move(work)] { w(); }, Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(double delaySeconds, Work work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    int ms = static_cast<int>(std::max(0.0, delaySeconds) * 1000.0 + 0.5);
    // QTimer::singleShot must be armed on the thread that owns the receiver's event loop.
    QMetaObject::invokeMethod(
        app, [app, ms, w = std::move(work)]() mutable { QTimer::singleShot(ms, app, std::move(w)); },
        Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace vantory
