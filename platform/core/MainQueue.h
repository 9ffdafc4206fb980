#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace vantory {

// The main queue: work that must run on the main thread (interface callbacks, completions).
// The application installs one over its Qt event loop (platform/qt/QtMainQueue.h); engine tests install a
// hand-pumped one.
class MainQueue {
public:
    using Work = std::function<void()>;
    virtual ~MainQueue() = default;
    virtual void async(Work work) = 0;
    virtual void asyncAfter(double delaySeconds, Work work) = 0;
    virtual bool isMainThread() const = 0;

    // The installed queue. Without one, a hand-pumped queue bound to the first caller's thread
    // is created, so that headless code never loses work silently. A share, not a reference:
    // a capture thread posting while the queue is replaced keeps the old one alive meanwhile.
    static std::shared_ptr<MainQueue> shared();
    static void install(std::shared_ptr<MainQueue> queue);
};

// Stops the process unless called on the main thread.
void requireMainThread(const char* what);
inline bool isMainThread() { return MainQueue::shared()->isMainThread(); }

// A main queue that runs nothing until pumped: for tests and headless diagnostics. Delayed
// items are due on the process clock (HostClock::shared()), so a TestClock drives them.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();  // the constructing thread is the main thread
    void async(Work work) override;
    void asyncAfter(double delaySeconds, Work work) override;
    bool isMainThread() const override;
    void bindToCurrentThread();

    // Runs every item that is due now, including ones they add; returns how many ran.
    int runUntilIdle();
    // Pumps until `done` holds or `timeoutSeconds` of real time pass; true when `done` held.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    size_t pendingCount() const;

private:
    struct Item {
        double due;
        uint64_t seq;
        Work work;
    };
    bool popDue(Work& out);

    mutable std::mutex mutex_;
    std::vector<Item> items_;
    uint64_t seq_ = 0;
    std::thread::id owner_;
};

}  // namespace vantory
