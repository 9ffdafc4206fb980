#pragma once

namespace vantory {

// What a running copy answers a newly launched one.
enum class SingleCopyAnswer { activate, quit };

struct SingleCopyRule {
    // Times are seconds since 1970; an unknown time is the distant past (0 or below).
    // The running copy is out of date when it was launched strictly before the new copy's
    // executable was last modified: it quits and the new copy goes on, unless it is recording,
    // which never ends by a hand-over.
    static SingleCopyAnswer answer(double runningLaunchTime, double newExecutableTime, bool runningIsRecording) {
        if (runningLaunchTime < newExecutableTime && !runningIsRecording) return SingleCopyAnswer::quit;
        return SingleCopyAnswer::activate;
    }
    static const char* word(SingleCopyAnswer a) { return a == SingleCopyAnswer::quit ? "quit" : "activate"; }
};

}  // namespace vantory
