#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vantory {

// The sentence a take's owner shows when the disk stopped taking the movie (errno `err`).
std::string writeFailureSentence(int err);
// The same when not even the movie's start reached the disk.
std::string nothingWrittenSentence(int err);

// The movie's file descriptor as FFmpeg's output: remembers the first failed write's errno.
class FileSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    int fd() const { return fd_; }
    // The errno of the first write that failed, 0 while none has.
    int failure() const { return failure_; }
    void noteFailure(int err) {
        if (!failure_) failure_ = err;
    }
    int64_t written() const { return written_; }
    // Where the next write goes; cuts the file back to `size`.
    int64_t position() const;
    void truncate(int64_t size);
    // Forces the file's data to the disk: the errno of a failed force (0 when none).
    int sync();
    void close();

    // FFmpeg's write and seek callbacks; `opaque` is the sink.
    static int write(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

private:
    int fd_;
    int failure_ = 0;
    int64_t written_ = 0;  // bytes
};

// Forces what was written to the disk on a thread of its own, so that a power loss keeps the
// written fragments too while a slow disk holds back only this thread, never the encoder.
class DiskSyncer {
public:
    explicit DiskSyncer(int fd);
    ~DiskSyncer();
    DiskSyncer(const DiskSyncer&) = delete;
    DiskSyncer& operator=(const DiskSyncer&) = delete;

    // The errno of the first forced write that failed, 0 while none has.
    int failure() const { return failure_.load(); }
    void request();

private:
    void run();

    const int fd_;
    std::atomic<int> failure_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantory
