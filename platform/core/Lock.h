#pragma once
#include <mutex>

namespace vantory {

// A mutex for small shared state. The design takes no lock while another is held; with
// VANTORY_LOCK_CHECKS a nested lock stops the process at once instead of deadlocking one day.
class Lock {
public:
    explicit Lock(const char* name = "lock") : name_(name) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();
    const char* name() const { return name_; }

    template <class F>
    auto withLock(F&& f) -> decltype(f()) {
        std::lock_guard<Lock> g(*this);
        return f();
    }

private:
    std::mutex mutex_;
    const char* name_;
};

}  // namespace vantory
