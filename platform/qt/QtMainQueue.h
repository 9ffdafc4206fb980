#pragma once
#include "platform/core/MainQueue.h"

namespace vantory {

// The main queue over the Qt event loop of QCoreApplication::instance(), which the application
// owns; the headless libraries below know only MainQueue.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    void async(Work work) override;
    void asyncAfter(double delaySeconds, Work work) override;
    bool isMainThread() const override;
};

}  // namespace vantory
