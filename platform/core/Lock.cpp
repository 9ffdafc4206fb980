/*
 * Wraps a std::mutex and records the held Lock per thread, so a checked build can name both locks
 * of a nested pair.
 */
#include "platform/core/Lock.h"

#include <string>

#include "platform/core/Fatal.h"

namespace vantory {

namespace {
thread_local const Lock* tHeld = nullptr;
}

void Lock::lock() {
#if VANTORY_LOCK_CHECKS
    if (tHeld) fatalError(std::string("lock ") + name_ + " taken while " + tHeld->name() + " is held");
#endif
    mutex_.lock();
    tHeld = this;
}

void Lock::unlock() {
    tHeld = nullptr;
    mutex_.unlock();
}

}  // namespace vantory
