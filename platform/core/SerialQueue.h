#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace vantory {

// A serial dispatch queue: one named thread runs the work items in order. Items given to
// `asyncAfter` run once their time (on the host clock) has come, in time order.
class SerialQueue {
public:
    using Work = std::function<void()>;

    explicit SerialQueue(std::string label);
    // Runs every item that is already due, then stops the thread. Items still waiting for their
    // time are dropped.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(Work work);
    void asyncAfter(double delaySeconds, Work work);
    // Runs `work` on the queue and waits for it. Calling it from the queue itself is a fatal error.
    void sync(const Work& work);
    template <class F>
    auto syncResult(F&& f) -> decltype(f()) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            R result{};
            sync([&] { result = f(); });
            return result;
        }
    }
    bool isCurrent() const;
    // Label of the queue running the calling thread, or "" outside every queue.
    static std::string currentLabel();

private:
    struct Item {
        double due;
        uint64_t seq;
        Work work;
        bool operator>(const Item& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items_;
    uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantory
