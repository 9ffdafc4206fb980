/*
 * Puts the operating system behind an interface the camera code can be given. One class forwards
 * the calls to the kernel and file system, and a process-wide slot can hold another layer that
 * takes its place. Callers receive shared ownership, so installing a layer affects later calls of
 * system() and leaves holders of the earlier one undisturbed.
 */
#include "platform/capture/V4L2Syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <ctime>
#include <fstream>
#include <sstream>

namespace vantory {

namespace {

class SystemV4L2Syscalls final : public V4L2Syscalls {
public:
    std::vector<std::string> listDirectory(const std::string& path) override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return names;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        ::closedir(dir);
        return names;
    }

    std::optional<std::string> readLink(const std::string& path) override {
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the string must be built from the returned length.
        ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<size_t>(n));
    }

    std::optional<std::string> readFile(const std::string& path) override {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int close(int fd) override { return ::close(fd); }

    int ioctl(int fd, unsigned long request, void* argument) override {
        int r;
        // A signal can interrupt a blocking ioctl. Repeating it here keeps that from looking like
        // a device failure; other errors go back to the caller with errno intact.
        do {
            r = ::ioctl(fd, request, argument);
        } while (r == -1 && errno == EINTR);
        return r;
    }

    void* mmap(size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, size_t length) override { return ::munmap(address, length); }
    // Not repeated after a signal, unlike ioctl: the caller sees -1 with EINTR.
    int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override {
        return ::poll(fds, count, timeoutMilliseconds);
    }

    int64_t monotonicNanoseconds() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Widened before multiplying, so the product is computed in 64 bits. 2 s and 5 ns give
        // 2000000005.
        return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
};

}  // namespace

namespace {
std::mutex gInstalledMutex;
// A static inside the function exists from its first use, whatever the order of static
// initialisation. Call it only with gInstalledMutex held, since the reference returned is read and
// replaced by different threads.
std::shared_ptr<V4L2Syscalls>& installed() {
    static std::shared_ptr<V4L2Syscalls> layer;
    return layer;
}
}  // namespace

std::shared_ptr<V4L2Syscalls> V4L2Syscalls::system() {
    static std::shared_ptr<V4L2Syscalls> kernel = std::make_shared<SystemV4L2Syscalls>();
    std::lock_guard<std::mutex> g(gInstalledMutex);
    return installed() ? installed() : kernel;
}

void V4L2Syscalls::installForTesting(std::shared_ptr<V4L2Syscalls> layer) {
    std::lock_guard<std::mutex> g(gInstalledMutex);
    installed() = std::move(layer);
}

}  // namespace vantory
