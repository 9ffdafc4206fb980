#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

// What the synthetic camera and microphone share: access and connection test hooks, and the
// delivering thread or, with hand pacing, one delivery per call.
class SyntheticDevice : public CaptureDevice {
public:
    bool isConnected() const override { return connected_.load(); }
    Status checkAccess() override;
    Status startStreaming(SampleSink sink) override;
    void stopStreaming() override;
    bool isStreaming() const override;

    // Hand pacing: while on, no thread runs and each deliverFrame()/deliverBuffer() sends one.
    void setManualPacing(bool manual);

    // Test hooks: an access refusal for checkAccess(), a device that went away.
    void setAccessError(std::optional<Error> error);
    void setConnected(bool connected) { connected_.store(connected); }

protected:
    // `kind` names the device in sentences: "camera", "microphone".
    SyntheticDevice(const char* kind, const char* name) : kind_(kind), name_(name) {}
    // The delivering thread's loop; returns once stopThread_ is set. Subclasses stop streaming in
    // their destructors, before their own members go.
    virtual void run() = 0;
    // One hand-paced delivery of what `make` gives; false when not streaming by hand or nothing
    // was made.
    bool deliverByHand(const std::function<SampleBufferRef()>& make);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopThread_ = false;
    SampleSink sink_;
    std::mutex sinkMutex_;  // held while a sample is handed to the sink, so stop can wait for it
    std::atomic<uint64_t> delivered_{0};

private:
    const char* kind_;
    const char* name_;
    std::optional<Error> accessError_;
    bool streaming_ = false;
    bool manual_ = false;
    std::thread thread_;
    std::atomic<bool> connected_{true};
};

// A camera without hardware: a photograph of a person with a square sweeping across it, at
// the formats and rates it advertises, stamped on the process clock. Tests can pace it by hand
// (one frame per deliverFrame() at the clock's time) instead of its own thread.
class SyntheticCamera final : public SyntheticDevice {
public:
    static constexpr const char* kUniqueID = "vantory-synthetic-camera";
    static constexpr const char* kName = "Vantory Test Camera";

    // The one instance discovery hands out.
    static std::shared_ptr<SyntheticCamera> shared();
    // A separate instance (tests that change its state).
    static std::shared_ptr<SyntheticCamera> create();
    // The public-domain astronaut photograph that python3-skimage installs. Without it the
    // camera shows a plain gradient.
    static std::string imagePath();

    ~SyntheticCamera() override;

    std::string uniqueID() const override { return kUniqueID; }
    std::string localizedName() const override { return kName; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    // Built-in when synthetic devices are preferred, otherwise an external camera.
    CaptureDeviceType deviceType() const override;

    std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
    CaptureDeviceFormat activeFormat() const override;
    MediaTime activeVideoMinFrameDuration() const override;
    Status lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setActiveFormat(const CaptureDeviceFormat& format) override;
    void setActiveVideoMinFrameDuration(MediaTime duration) override;

    bool supportsVideoMirroring() const override { return true; }
    void setVideoMirrored(bool mirrored) override { mirrored_.store(mirrored); }
    bool isVideoMirrored() const { return mirrored_.load(); }

    // With hand pacing, sends one frame now; false when not streaming by hand or no buffer was free.
    bool deliverFrame();
    uint64_t framesDelivered() const { return delivered_.load(); }
    bool showsPhotograph() const;

private:
    SyntheticCamera();
    void run() override;
    SampleBufferRef makeFrame(MediaTime pts);
    MediaTime frameDuration() const;  // with mutex_ held

    std::vector<CaptureDeviceFormat> formats_;
    CaptureDeviceFormat active_;
    MediaTime minFrameDuration_;
    bool locked_ = false;
    std::atomic<bool> mirrored_{false};

    // Frame making, only on the delivering thread (sinkMutex_ held).
    std::map<std::pair<int, int>, PixelBufferRef> backgrounds_;
    std::unique_ptr<PixelBufferPool> pool_;
    mutable std::once_flag photoOnce_;
    mutable std::shared_ptr<PixelBuffer> photo_;
};

// A microphone without hardware: a sine tone, or a speech file looped, in buffers of 1024
// frames stamped on the process clock. Hand pacing works as for the camera.
class SyntheticMicrophone final : public SyntheticDevice {
public:
    static constexpr const char* kUniqueID = "vantory-synthetic-microphone";
    static constexpr const char* kName = "Vantory Test Microphone";
    static constexpr int kFramesPerBuffer = 1024;

    static std::shared_ptr<SyntheticMicrophone> shared();
    static std::shared_ptr<SyntheticMicrophone> create();
    ~SyntheticMicrophone() override;

    std::string uniqueID() const override { return kUniqueID; }
    std::string localizedName() const override { return kName; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::audio; }
    CaptureDeviceType deviceType() const override;

    // 48 kHz mono float: a tone of `hertz` at linear `amplitude` (0 gives silence).
    void setTone(double hertz, double amplitude);
    // Plays a WAV file (16-bit integer or 32-bit float PCM) in its own rate and channels.
    Status setSpeechFile(const std::string& path);
    AudioFormat format() const;

    bool deliverBuffer();
    uint64_t buffersDelivered() const { return delivered_.load(); }

private:
    SyntheticMicrophone() : SyntheticDevice("microphone", kName) {}
    void run() override;
    SampleBufferRef makeBuffer(MediaTime pts);

    AudioFormat format_ = AudioFormat::float32(48000, 1);
    double toneHertz_ = 440.0;
    double toneAmplitude_ = 0.25;
    std::vector<float> speech_;  // interleaved, empty for the tone
    int64_t position_ = 0;       // frames played so far
};

}  // namespace vantory
