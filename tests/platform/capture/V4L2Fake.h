#pragma once
#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/V4L2Syscalls.h"

namespace vantory::testing {

// One capture node as the kernel would answer for it: the ioctl answers recorded from a device,
// replayed by index like the kernel does, and a little driver state for streaming.
struct V4L2FakeNode {
    std::string name = "video0";
    std::string card = "Fake Camera";
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::string byID;               // a /dev/v4l/by-id link to the node, when not empty
    std::string sysfsIndex = "0";
    std::string removable = "removable";
    int openErrno = 0;
    std::vector<v4l2_fmtdesc> formats;
    std::vector<v4l2_frmsizeenum> sizes;        // every pixel format's, in order
    std::vector<v4l2_frmivalenum> intervals;    // every format and size's, in order; width 0: any size
    v4l2_pix_format current{};
    v4l2_fract currentInterval{1, 30};
    bool timePerFrame = true;
    uint32_t timestampFlags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
};

v4l2_fmtdesc fakeFormat(uint32_t pixelFormat);
v4l2_frmsizeenum fakeSize(uint32_t pixelFormat, uint32_t width, uint32_t height);
v4l2_frmsizeenum fakeStepwiseSize(uint32_t pixelFormat, uint32_t minWidth, uint32_t maxWidth, uint32_t stepWidth,
                                  uint32_t minHeight, uint32_t maxHeight, uint32_t stepHeight);
v4l2_frmivalenum fakeInterval(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t numerator,
                              uint32_t denominator);
// `step` zero: continuous.
v4l2_frmivalenum fakeIntervalRange(uint32_t pixelFormat, uint32_t width, uint32_t height, v4l2_fract shortest,
                                   v4l2_fract longest, v4l2_fract step = {0, 0});

// A UVC-like webcam: YUYV 160x120 (30, 15 fps) and 320x240 (30 fps), MJPEG 320x240 and 640x480
// (30, 15 fps), currently YUYV 160x120 at 30 fps.
V4L2FakeNode fakeWebcam(std::string name = "video0");
// A fixed camera with frame-size ranges: YUYV 320x240 to 1280x720 in steps of 16x8 at any rate
// from 5 to 60 fps, MJPEG 1280x720 at 1/30 to 1/10 s in steps of 1/30 s, and H.264; set to YUYV
// 640x480. No by-id link.
V4L2FakeNode fakeStepwiseCamera(std::string name = "video2");
// A video capture card at 29.97 and 14.985 fps (1001/30000 and 1001/15000 s), YUYV 320x240.
V4L2FakeNode fakeNtscCamera(std::string name = "video3");

// Packed YUYV grey halves: luma `left` on the left, `right` on the right; rows may carry
// `padding` bytes beyond the picture.
std::vector<uint8_t> fakeYuyvFrame(int width, int height, uint8_t left, uint8_t right, int padding = 0);

// 4:2:2 JPEG of a BGRA picture.
std::vector<uint8_t> jpegFromBgra(const std::vector<uint8_t>& bgra, int width, int height, int quality);
// A grey JPEG picture, as a motion-JPEG camera sends.
std::vector<uint8_t> fakeJpegFrame(int width, int height);

class V4L2Fake final : public V4L2Syscalls {
public:
    explicit V4L2Fake(std::vector<V4L2FakeNode> nodes);
    ~V4L2Fake() override;

    std::vector<std::string> listDirectory(const std::string& path) override;
    std::optional<std::string> readLink(const std::string& path) override;
    std::optional<std::string> readFile(const std::string& path) override;
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(size_t length, int fd, off_t offset) override;
    int munmap(void* address, size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override;
    int64_t monotonicNanoseconds() override;

    // The configuration calls made, in order: "S_FMT MJPG 640x480", "S_PARM 1/30", "G_PARM",
    // "REQBUFS 4", "REQBUFS 0", "STREAMON", "STREAMOFF", "open video0", "close video0".
    std::vector<std::string> log() const;
    void clearLog();

    // The camera fills the oldest queued buffer; false when none is queued (the frame is lost).
    bool produceFrame(const std::string& node, const std::vector<uint8_t>& bytes, int64_t stampNanoseconds);
    // Waits until the reader has taken every filled buffer.
    bool waitUntilTaken(const std::string& node);
    // Unplugs the camera: its open files fail with ENODEV, new opens with ENOENT.
    void disconnect(const std::string& node);
    // Plugs a camera in; a node name in use by an unplugged one is taken over.
    void plugIn(V4L2FakeNode node);
    // The next S_FMT fails with `error`.
    void refuseNextFormat(int error);
    void setMonotonicNanoseconds(int64_t ns);
    int openFiles() const;
    int mappedBuffers() const;

private:
    struct Buffer {
        std::vector<uint8_t> memory;
        enum class State { user, queued, done } state = State::user;
        uint32_t bytesUsed = 0;
        int64_t stamp = 0;
        uint32_t sequence = 0;
        bool mapped = false;
    };
    struct Device {
        V4L2FakeNode node;
        bool gone = false;
        bool streaming = false;
        std::vector<Buffer> buffers;
        std::vector<uint32_t> queueOrder;  // queued buffers, oldest first
        std::vector<uint32_t> doneOrder;   // filled buffers, oldest first
        uint32_t sequence = 0;
    };

    Device* deviceOfNode(const std::string& node);
    int control(Device& d, int fd, unsigned long request, void* argument);
    void signal(int fd, uint64_t count);
    void drain(int fd);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Device> devices_;
    std::map<int, size_t> files_;  // fd (an eventfd, so that poll works) -> device
    std::vector<std::string> log_;
    int refuseFormat_ = 0;
    int64_t monotonic_ = -1;
};

}  // namespace vantory::testing
