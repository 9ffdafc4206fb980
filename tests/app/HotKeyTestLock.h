#pragma once
// Tests that grab global hot keys share one X display: each holds this lock while it grabs and
// presses, so tests run side by side never take each other's keys.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantory::testing {

class HotKeyTestLock {
public:
    HotKeyTestLock() {
        const char* display = std::getenv("DISPLAY");
        std::string name = display ? display : "none";
        for (char& c : name)
            if (c == ':' || c == '/' || c == '.') c = '_';
        fd_ = ::open(("/tmp/vantory-hotkeys" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~HotKeyTestLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

}  // namespace vantory::testing
