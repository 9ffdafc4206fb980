#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "platform/core/Fatal.h"

namespace vantory {

QtMainQueue::QtMainQueue() = default;

void QtMainQueue::async(Work work) {
    auto* app = QCoreApplication::instance();
    if (!app) fatalError("the Qt main queue needs a QCoreApplication");
    QMetaObject::invokeMethod(app, [w = std::move(work)] { w(); }, Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(double delaySeconds, Work work) {
    auto* app = QCoreApplication::instance();
    if (!app) fatalError("the Qt main queue needs a QCoreApplication");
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
