#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/MediaTime.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

enum class CaptureMediaType { video, audio };

// Where a device sits; discovery lists built-in cameras before external ones.
enum class CaptureDeviceType { builtInWideAngleCamera, externalCamera, continuityCamera, microphone, externalMicrophone };

constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
// Pixel formats a camera format can carry. Frames always reach the session as BGRA.
constexpr uint32_t kPixelFormatBGRA = fourCC('B', 'G', 'R', 'A');
constexpr uint32_t kPixelFormatYUYV = fourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t kPixelFormatMJPEG = fourCC('M', 'J', 'P', 'G');

// One supported span of frame rates. A fixed rate has min == max; durations are the inverse
// (minFrameDuration belongs to maxFrameRate).
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    MediaTime minFrameDuration;
    MediaTime maxFrameDuration;

    // A range between two frame durations (rationals, e.g. 1001/30000 s).
    static FrameRateRange fromDurations(MediaTime shortest, MediaTime longest);
    static FrameRateRange fixed(MediaTime duration) { return fromDurations(duration, duration); }
    bool operator==(const FrameRateRange& o) const {
        return minFrameDuration == o.minFrameDuration && maxFrameDuration == o.maxFrameDuration;
    }
};

// A native format of a camera: size, the pixel format the camera delivers, its frame-rate
// ranges, and which system video effects it supports (none on this platform).
struct CaptureDeviceFormat {
    int width = 0;
    int height = 0;
    uint32_t pixelFormat = kPixelFormatBGRA;
    std::vector<FrameRateRange> frameRateRanges;
    bool portraitEffectSupported = false;
    bool studioLightSupported = false;
    bool backgroundReplacementSupported = false;
    bool centerStageSupported = false;

    bool operator==(const CaptureDeviceFormat& o) const {
        return width == o.width && height == o.height && pixelFormat == o.pixelFormat &&
               frameRateRanges == o.frameRateRanges;
    }
    std::string description() const;  // "1280x720 YUYV 5-30 fps"
};

// A camera or a microphone. Discovery hands out one shared object per device, so the state
// set on it (active format, frame duration) is seen by everyone holding it.
//
// Configuration (formats, active format, frame duration) follows the lock-for-configuration
// pattern: callers lock, change, unlock. Streaming is driven by the capture session only.
class CaptureDevice {
public:
    using SampleSink = std::function<void(SampleBufferRef)>;
    virtual ~CaptureDevice() = default;

    virtual std::string uniqueID() const = 0;
    virtual std::string localizedName() const = 0;
    virtual CaptureMediaType mediaType() const = 0;
    virtual CaptureDeviceType deviceType() const = 0;
    bool isContinuityCamera() const { return deviceType() == CaptureDeviceType::continuityCamera; }
    // False once the device has gone away; the session refuses an input for it.
    virtual bool isConnected() const { return true; }

    // Camera formats, in the device's own order. Microphones have none.
    virtual std::vector<CaptureDeviceFormat> formats() const { return {}; }
    virtual CaptureDeviceFormat activeFormat() const { return {}; }
    virtual MediaTime activeVideoMinFrameDuration() const { return MediaTime::invalid(); }

    virtual Status lockForConfiguration() { return Status::success(); }
    virtual void unlockForConfiguration() {}
    // Only while locked. A running stream restarts in the new format.
    virtual void setActiveFormat(const CaptureDeviceFormat&) {}
    virtual void setActiveVideoMinFrameDuration(MediaTime) {}

    // System video effects active on the device; this platform has none.
    virtual bool portraitEffectActive() const { return false; }
    virtual bool studioLightActive() const { return false; }
    virtual bool backgroundReplacementActive() const { return false; }
    virtual bool centerStageActive() const { return false; }

    // Opens the device briefly to see whether this process may use it. A camera whose node
    // refuses us (EACCES, EPERM) gives an error with that code.
    virtual Status checkAccess() = 0;

    // Starts delivering samples to `sink` on the device's own thread: cameras BGRA video frames,
    // microphones audio buffers, each stamped on the host clock. Stopping waits until the sink
    // is no longer called.
    virtual Status startStreaming(SampleSink sink) = 0;
    virtual void stopStreaming() = 0;
    virtual bool isStreaming() const = 0;
    // A running stream the system took away (the sound server went away) and gave back: the
    // handler gets the reason when the stream stops, and nothing once it delivers again. Set
    // before streaming starts; it runs on a thread of the device's own, never after stopping.
    using InterruptionHandler = std::function<void(const std::optional<Error>&)>;
    virtual void setInterruptionHandler(InterruptionHandler) {}
    // Cameras that mirror in their decode step.
    virtual bool supportsVideoMirroring() const { return false; }
    virtual void setVideoMirrored(bool) {}
};

using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

// Names used in errors and reports: "1280x720".
std::string sizeText(int width, int height);
std::string fourCCText(uint32_t code);
// The code as a number whose most significant byte is its first character ("BGRA" is
// 0x42475241), as reports spell FourCCs; `fourCC` keeps the first character lowest, as V4L2 does.
constexpr uint32_t fourCCNumber(uint32_t code) {
    return ((code & 0xffu) << 24) | ((code & 0xff00u) << 8) | ((code >> 8) & 0xff00u) | (code >> 24);
}

}  // namespace vantory
