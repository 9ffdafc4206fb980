#pragma once
#include <string>

#include "platform/core/Fatal.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

// A method's thread rule, checked at its door: a call from the wrong thread stops the process in
// every build but a plain Release (which trusts its callers and skips the check).
inline void requireQueue(const SerialQueue& queue, const char* what) {
#if VANTORY_LOCK_CHECKS
    if (!queue.isCurrent()) fatalError(std::string(what) + " must run on its serial queue");
#else
    (void)queue;
    (void)what;
#endif
}

inline void requireMain(const char* what) {
#if VANTORY_LOCK_CHECKS
    requireMainThread(what);
#else
    (void)what;
#endif
}

}  // namespace vantory
