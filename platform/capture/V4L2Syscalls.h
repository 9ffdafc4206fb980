#pragma once
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantory {

// Every call the camera code makes to the kernel and the device file system, so that it can run
// against recorded device answers where no camera exists. The call-shaped members behave like
// the system calls they are named after: -1 (or MAP_FAILED) with errno set on failure.
class V4L2Syscalls {
public:
    virtual ~V4L2Syscalls() = default;

    // Entry names of a folder ("video0", ...), unsorted; empty when it cannot be read.
    virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
    // The target of a symbolic link as stored, or nothing.
    virtual std::optional<std::string> readLink(const std::string& path) = 0;
    // A small text file such as a sysfs attribute, or nothing.
    virtual std::optional<std::string> readFile(const std::string& path) = 0;

    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(size_t length, int fd, off_t offset) = 0;  // shared, read and write
    virtual int munmap(void* address, size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
    // CLOCK_MONOTONIC, the clock of monotonic buffer stamps.
    virtual int64_t monotonicNanoseconds() = 0;

    // The real kernel, unless a test installed another layer.
    static std::shared_ptr<V4L2Syscalls> system();
    static void installForTesting(std::shared_ptr<V4L2Syscalls> layer);  // nullptr restores the kernel
};

}  // namespace vantory
