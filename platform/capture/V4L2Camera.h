#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/V4L2FrameDecoder.h"
#include "platform/capture/V4L2Syscalls.h"
#include "platform/core/MediaTime.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"

struct v4l2_buffer;

namespace vantory {

// Frame durations a format supports, between the shortest and the longest; a fixed rate has
// both equal. A stepwise range moves in `step` (invalid when any duration in between works).
struct V4L2FrameDurationRange {
    MediaTime shortest;
    MediaTime longest;
    MediaTime step;
    bool operator==(const V4L2FrameDurationRange&) const = default;
};

// One native format: a pixel format (a V4L2 fourcc), a size and its frame durations.
struct V4L2Format {
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    std::vector<V4L2FrameDurationRange> durations;
    bool operator==(const V4L2Format&) const = default;
};

// What discovery learnt about one capture node.
struct V4L2CameraInfo {
    std::string path;       // "/dev/video0"
    std::string uniqueID;   // the /dev/v4l/by-id name; else the node path
    std::string name;       // the driver's card name
    bool builtIn = false;   // the USB port says the camera is fixed in the computer
    bool accessDenied = false;  // the node refused us (EACCES, EPERM): nothing else is known
    std::vector<V4L2Format> formats;   // decodable formats, in the device's order
    std::optional<V4L2Format> current; // the format the device was set to, when listed
    MediaTime currentFrameDuration;    // invalid when the driver does not say
};

// A camera on a V4L2 capture node: format choice, and mmap streaming that hands out BGRA frames
// stamped on the host clock. The newest frame always wins: a slow frame handler makes the camera
// drop older frames, never queue them.
class V4L2Camera {
public:
    using FrameHandler = std::function<void(SampleBufferRef)>;
    // The stream ended without stop(): the camera went away or failed.
    using InterruptionHandler = std::function<void(const Error&)>;

    static constexpr int kBufferCount = 4;

    // Capture nodes that stream a format we can decode, in node order. Nodes that refuse us are
    // listed (as access denied) when they are the first node of their device.
    static std::vector<V4L2CameraInfo> discover(V4L2Syscalls& syscalls);

    V4L2Camera(std::shared_ptr<V4L2Syscalls> syscalls, V4L2CameraInfo info);
    ~V4L2Camera();
    V4L2Camera(const V4L2Camera&) = delete;
    V4L2Camera& operator=(const V4L2Camera&) = delete;

    V4L2CameraInfo info() const;
    std::vector<V4L2Format> formats() const;
    // Takes a newer discovery of the same camera (its node may have moved); kept while streaming.
    void update(V4L2CameraInfo info);

    // The format streaming runs in (or will run in), and its frame duration (invalid: the
    // driver's own).
    std::optional<V4L2Format> activeFormat() const;
    MediaTime activeFrameDuration() const;

    // Opens the node once. EACCES or EPERM give an error with that code: camera access denied.
    Status checkAccess();

    // Sets a format and, when valid, the supported frame duration nearest `frameDuration`.
    // While streaming this restarts the stream; with nothing to change nothing is touched.
    Status apply(const V4L2Format& format, MediaTime frameDuration);

    // Handlers run on the camera's delivery thread.
    Status start(FrameHandler onFrame, InterruptionHandler onInterrupted = {});
    // Waits until the handlers are no longer called. Not from inside a handler.
    void stop();
    bool isStreaming() const;
    bool isConnected() const { return connected_.load(); }
    // Discovery no longer finds the camera.
    void markDisconnected() { connected_.store(false); }

    void setMirrored(bool mirrored) { mirrored_.store(mirrored); }
    bool isMirrored() const { return mirrored_.load(); }

    uint64_t framesDelivered() const { return delivered_.load(); }
    uint64_t framesDropped() const { return dropped_.load(); }

    // The frame duration `apply` picks for a wanted one: the supported duration closest in rate.
    static MediaTime nearestDuration(const V4L2Format& format, MediaTime wanted);

private:
    struct Buffer {
        void* address = nullptr;
        size_t length = 0;
    };
    struct Dequeued {
        uint32_t index = 0;
        uint32_t bytesUsed = 0;
        MediaTime presentationTime;
    };

    Error failure(const std::string& what, int error) const;
    // Opens the device node; a refusal is camera access denied, a missing node a camera gone.
    Result<int> openNode();
    Status openDevice();
    Status setFormat();
    Status setFrameDuration();
    Status mapBuffers();
    void unmapBuffers();
    Status queueAll();
    Status streamOn();
    void streamOff();
    void closeDevice();
    Status beginStreaming();  // after the device is open
    void startThreads();
    void stopThreads();
    void captureLoop();
    void deliveryLoop();
    void requeue(uint32_t index);
    MediaTime stampOf(const ::v4l2_buffer& buffer);
    void interrupt(const Error& error);
    void refuseOnDeliveryThread(const char* what) const;

    const std::shared_ptr<V4L2Syscalls> sys_;

    mutable std::mutex mutex_;  // the fields below, except the stream's own
    V4L2CameraInfo info_;
    std::optional<V4L2Format> active_;
    MediaTime activeDuration_;

    // Control of the stream (start, stop, apply), one caller at a time.
    std::mutex controlMutex_;
    int fd_ = -1;
    int wakeFd_ = -1;
    std::vector<Buffer> buffers_;
    uint32_t negotiatedFormat_ = 0;
    int negotiatedWidth_ = 0;
    int negotiatedHeight_ = 0;
    size_t negotiatedBytesPerLine_ = 0;
    MediaTime negotiatedDuration_;
    bool buffersRequested_ = false;
    V4L2FrameDecoder decoder_;
    FrameHandler onFrame_;
    InterruptionHandler onInterrupted_;
    std::thread captureThread_;
    std::thread deliveryThread_;
    std::atomic<std::thread::id> deliveryThreadID_{};

    // Hand-over from the capture thread to the delivery thread: at most one waiting buffer.
    std::mutex slotMutex_;
    std::condition_variable slotReady_;
    std::optional<Dequeued> slot_;
    std::optional<Error> interruption_;
    bool stopThreads_ = false;

    std::atomic<bool> streaming_{false};
    std::atomic<bool> connected_{true};
    std::atomic<bool> mirrored_{false};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace vantory
