#include "platform/media/MovieFileSink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace vantory {

// Short, with the cause first and what became of the take right after it: the status line
// cuts a long one in the middle.
std::string writeFailureSentence(int err) {
    const std::string kept = ": the take was kept up to that point.";
    if (err == ENOSPC) return "The disk is full" + kept;
    if (err == EFBIG) return "The movie reached the largest file size allowed" + kept;
    return std::string("Writing the movie failed (") + std::strerror(err) + ")" + kept;
}

std::string nothingWrittenSentence(int err) {
    const std::string nothing = ": nothing was recorded.";
    if (err == ENOSPC) return "The disk is full" + nothing;
    if (err == EFBIG) return "The largest file size allowed is too small for the movie" + nothing;
    return std::string("Writing the movie failed (") + std::strerror(err) + ")" + nothing;
}

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

int FileSink::sync() {
    if (fd_ < 0) return 0;
    if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

void FileSink::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t FileSink::position() const { return lseek(fd_, 0, SEEK_CUR); }

void FileSink::truncate(int64_t size) {
    if (ftruncate(fd_, size) == 0) lseek(fd_, size, SEEK_SET);
}

int FileSink::write(void* opaque, uint8_t* buf, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(sink->fd_, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            sink->noteFailure(errno);
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    sink->written_ += size;
    return size;
}

int64_t FileSink::seek(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(sink->fd_, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    off_t r = lseek(sink->fd_, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
}

DiskSyncer::DiskSyncer(int fd) : fd_(fd), thread_([this] { run(); }) {}

DiskSyncer::~DiskSyncer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

void DiskSyncer::request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    cv_.notify_one();
}

void DiskSyncer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return pending_ || stopping_; });
        if (stopping_) return;  // the file's closing syncs it a last time
        pending_ = false;
        lock.unlock();
        // A network share or a pulled disk may take the writes and fail only here, and the
        // kernel reports that once: keep it for the writer.
        if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
            int none = 0;
            failure_.compare_exchange_strong(none, errno);
        }
        lock.lock();
    }
}

}  // namespace vantory
