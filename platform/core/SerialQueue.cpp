/*
 * Runs work items one at a time on a thread that each queue starts in its constructor. async and
 * asyncAfter push into one heap ordered by due time, then by sequence number; run() pops the front
 * item and calls it with the mutex released, so an item may queue more work. sync is built on
 * async and blocks its caller until the item is done.
 */
#include "platform/core/SerialQueue.h"

#include <pthread.h>

#include "platform/core/Fatal.h"
#include "platform/core/HostClock.h"

namespace vantory {

namespace {
thread_local const SerialQueue* tCurrentQueue = nullptr;
// Set when a work item destroyed its own queue: the running loop must not touch the freed object.
thread_local bool tQueueGone = false;
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the last owner let go from inside a work item
        tQueueGone = true;
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialQueue::async(Work work) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Due time 0.0 sorts ahead of timed items, and the sequence number keeps such items first
        // in, first out.
        items_.push(Item{0.0, nextSeq_++, std::move(work)});
    }
    cv_.notify_one();
}

void SerialQueue::asyncAfter(double delaySeconds, Work work) {
    double due = HostClock::nanoseconds() * 1e-9 + (delaySeconds > 0 ? delaySeconds : 0);
    {
        std::lock_guard<std::mutex> g(mutex_);
        items_.push(Item{due, nextSeq_++, std::move(work)});
    }
    cv_.notify_one();
}

void SerialQueue::sync(const Work& work) {
    if (isCurrent()) fatalError("sync onto the current queue " + label_ + " would deadlock");
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        work();
        std::lock_guard<std::mutex> g(m);
        finished = true;
        // Notified with `m` held, so the waiter cannot return and destroy `done` while this call
        // still uses it.
        done.notify_one();
    });
    std::unique_lock<std::mutex> lk(m);
    done.wait(lk, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == this; }

std::string SerialQueue::currentLabel() { return tCurrentQueue ? tCurrentQueue->label_ : std::string(); }

void SerialQueue::run() {
    tCurrentQueue = this;
    std::string name = label_.substr(0, 15);  // the kernel keeps 15 characters
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (items_.empty()) {
            if (stopping_) break;
            cv_.wait(lk);
            continue;
        }
        double now = HostClock::nanoseconds() * 1e-9;
        const Item& top = items_.top();
        if (top.due > now) {
            // The front item has the earliest time, so the items behind it are not due either and
            // all are dropped.
            if (stopping_) break;
            cv_.wait_for(lk, std::chrono::duration<double>(top.due - now));
            continue;
        }
        // The heap compares just `due` and `seq`, so emptying `work` in place does not disturb the
        // pop.
        Work work = std::move(const_cast<Item&>(top).work);
        items_.pop();
        lk.unlock();
        work();
        work = nullptr;  // release captures outside the lock
        // From here no member may be touched. `lk` is already unlocked, so its destructor leaves
        // the freed mutex alone.
        if (tQueueGone) {
            tQueueGone = false;
            tCurrentQueue = nullptr;
            return;
        }
        lk.lock();
    }
    tCurrentQueue = nullptr;
}

}  // namespace vantory
