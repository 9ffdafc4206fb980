/*
 * Holds the process's main queue and the hand-pumped version of it. Posting only appends an item
 * under the queue's mutex; the work runs later on the thread that pumps, one item at a time and
 * with the mutex released, so it may post more work itself. Items leave by due time, then by
 * posting order.
 */
#include "platform/core/MainQueue.h"

#include <algorithm>
#include <chrono>

#include "platform/core/Fatal.h"
#include "platform/core/HostClock.h"

namespace vantory {

namespace {
// Never destroyed: capture and device threads may still reach the main queue while the
// process exits and static objects go.
std::mutex& mainMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<MainQueue>& installedMain() {
    static auto* queue = new std::shared_ptr<MainQueue>;
    return *queue;
}
}  // namespace

std::shared_ptr<MainQueue> MainQueue::shared() {
    std::lock_guard<std::mutex> g(mainMutex());
    std::shared_ptr<MainQueue>& main = installedMain();
    if (!main) main = std::make_shared<ManualMainQueue>();
    return main;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::lock_guard<std::mutex> g(mainMutex());
    installedMain() = std::move(queue);
}

void requireMainThread(const char* what) {
    if (!MainQueue::shared()->isMainThread()) fatalError(std::string(what) + " must run on the main thread");
}

ManualMainQueue::ManualMainQueue() : owner_(std::this_thread::get_id()) {}

void ManualMainQueue::bindToCurrentThread() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = std::this_thread::get_id();
}

void ManualMainQueue::async(Work work) {
    std::lock_guard<std::mutex> g(mutex_);
    // -1e300 lies far below real clock readings, so this item is due at once and goes ahead of
    // delayed items, even overdue ones.
    items_.push_back(Item{-1e300, seq_++, std::move(work)});
}

void ManualMainQueue::asyncAfter(double delaySeconds, Work work) {
    // The due time is fixed at posting. With the clock at 1000.0, a delay of 2.5 gives 1002.5 and
    // a negative one gives 1000.0.
    double due = HostClock::shared().now() + std::max(0.0, delaySeconds);
    std::lock_guard<std::mutex> g(mutex_);
    items_.push_back(Item{due, seq_++, std::move(work)});
}

bool ManualMainQueue::isMainThread() const {
    std::lock_guard<std::mutex> g(mutex_);
    return std::this_thread::get_id() == owner_;
}

bool ManualMainQueue::popDue(Work& out) {
    std::lock_guard<std::mutex> g(mutex_);
    double now = HostClock::shared().now();
    auto best = items_.end();
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->due > now) continue;
        if (best == items_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == items_.end()) return false;
    out = std::move(best->work);
    items_.erase(best);
    return true;
}

int ManualMainQueue::runUntilIdle() {
    int n = 0;
    Work w;
    while (popDue(w)) {
        w();
        // Destroys the captures now, outside the mutex. Left in w, they would be destroyed by the
        // assignment in popDue while it holds the mutex, and a destructor that posts work would
        // deadlock.
        w = nullptr;
        ++n;
    }
    return n;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    // Real time, not HostClock, so a TestClock that stands still cannot keep the timeout from
    // passing. It is checked only between pumps.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t ManualMainQueue::pendingCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return items_.size();
}

}  // namespace vantory
