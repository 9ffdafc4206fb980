#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CapturePreviewSink.h"
#include "platform/core/Lock.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

class CaptureOutput;
class CaptureConnection;

// A device attached to a session.
class CaptureDeviceInput {
public:
    // Fails when the device is gone or this process may not use it (camera access denied).
    static Result<std::shared_ptr<CaptureDeviceInput>> make(CaptureDeviceRef device);
    const CaptureDeviceRef& device() const { return device_; }
    CaptureMediaType mediaType() const { return device_->mediaType(); }

private:
    explicit CaptureDeviceInput(CaptureDeviceRef d) : device_(std::move(d)) {}
    CaptureDeviceRef device_;
};
using CaptureDeviceInputRef = std::shared_ptr<CaptureDeviceInput>;

// Receives the samples of a data output on the queue given with it.
class CaptureOutputDelegate {
public:
    virtual ~CaptureOutputDelegate() = default;
    virtual void captureOutput(CaptureOutput& output, const SampleBufferRef& sample, CaptureConnection& connection) = 0;
};

// Per-channel audio level of the latest buffer through a connection, in dBFS.
struct CaptureAudioChannel {
    float averagePowerLevel = -160.0f;
    float peakHoldLevel = -160.0f;
};

// The link from the session's input to one output: mirroring for video, levels for audio.
class CaptureConnection {
public:
    explicit CaptureConnection(CaptureMediaType type) : type_(type) {}
    CaptureMediaType mediaType() const { return type_; }

    // True while the session's camera can mirror in its own decode step.
    bool isVideoMirroringSupported() const;
    bool isVideoMirrored() const { return mirrored_.load(); }
    void setVideoMirrored(bool mirrored);

    std::vector<CaptureAudioChannel> audioChannels() const;

private:
    friend class CaptureSession;
    friend class CaptureOutput;
    void attachDevice(CaptureDeviceRef device);  // the session's input of this type, or nullptr
    void updateLevels(const SampleBuffer& audio);

    CaptureMediaType type_;
    std::atomic<bool> mirrored_{false};
    mutable Lock lock_{"capture-connection"};
    CaptureDeviceRef device_;
    std::vector<CaptureAudioChannel> channels_;
};

// A data output: hands every sample of its media type to a delegate on a serial queue.
// Outputs are made with std::make_shared; the queue holds them only weakly.
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput() = default;
    CaptureMediaType mediaType() const { return connection_->mediaType(); }
    // The delegate is held weakly; `queue` must outlive the output while set. Samples already
    // queued for a replaced delegate are dropped.
    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, SerialQueue* queue);
    CaptureConnection& connection() { return *connection_; }
    // Samples handed to the delegate, and video frames replaced while one was still waiting.
    uint64_t deliveredCount() const;
    uint64_t discardedCount() const;

protected:
    explicit CaptureOutput(CaptureMediaType type);
    std::atomic<bool> discardsLate_{false};

private:
    friend class CaptureSession;
    void deliver(SampleBufferRef sample);  // any thread
    void drain(uint64_t generation);       // on the delegate queue
    void handOver(const SampleBufferRef& sample, uint64_t generation);

    std::shared_ptr<CaptureConnection> connection_;
    mutable Lock lock_{"capture-output"};
    std::weak_ptr<CaptureOutputDelegate> delegate_;
    SerialQueue* queue_ = nullptr;
    uint64_t generation_ = 0;
    SampleBufferRef pending_;
    bool drainScheduled_ = false;
    uint64_t delivered_ = 0;
    uint64_t discarded_ = 0;
};
using CaptureOutputRef = std::shared_ptr<CaptureOutput>;

class CaptureVideoDataOutput final : public CaptureOutput {
public:
    CaptureVideoDataOutput() : CaptureOutput(CaptureMediaType::video) { discardsLate_ = true; }
    // Frames always arrive as 32-bit BGRA; the settings only say so.
    void setVideoSettings(std::map<std::string, std::string> settings) { settings_ = std::move(settings); }
    const std::map<std::string, std::string>& videoSettings() const { return settings_; }
    // While a frame still waits for the delegate, a newer one replaces it.
    void setAlwaysDiscardsLateVideoFrames(bool d) { discardsLate_ = d; }
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }

private:
    std::map<std::string, std::string> settings_{{"PixelFormatType", "BGRA"}};
};

class CaptureAudioDataOutput final : public CaptureOutput {
public:
    CaptureAudioDataOutput() : CaptureOutput(CaptureMediaType::audio) {}
};

// Joins one camera and one microphone to data outputs and a live preview. Changes between
// beginConfiguration() and commitConfiguration() take effect together at the commit; outside a
// configuration each change takes effect at once. A running session keeps running across
// configurations: only devices that left stop, only new ones start.
class CaptureSession {
public:
    CaptureSession();
    ~CaptureSession();  // stops every stream
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;

    // One input per media type; an input whose device is gone cannot be added.
    bool canAddInput(const CaptureDeviceInputRef& input) const;
    void addInput(CaptureDeviceInputRef input);
    void removeInput(const CaptureDeviceInputRef& input);
    std::vector<CaptureDeviceInputRef> inputs() const;

    // One output per media type.
    bool canAddOutput(const CaptureOutputRef& output) const;
    void addOutput(CaptureOutputRef output);
    void removeOutput(const CaptureOutputRef& output);
    std::vector<CaptureOutputRef> outputs() const;

    // Starts every input's stream. The session counts as running unless its camera failed to
    // start; the failure is kept in lastError().
    void startRunning();
    void stopRunning();
    bool isRunning() const;
    std::optional<Error> lastError() const;

    const std::string& sessionPreset() const { return preset_; }
    void setSessionPreset(std::string p) { preset_ = std::move(p); }

    // The live picture of the session's camera.
    CapturePreviewSink& preview() { return *preview_; }

    // Told when a running input's stream is taken away (with the reason) and when it is back
    // (with nothing), on the device's thread. Set before the session starts.
    using InterruptionHandler = std::function<void(CaptureMediaType, const std::optional<Error>&)>;
    void setInterruptionHandler(InterruptionHandler handler);

private:
    struct Routing;
    void reconcileLocked();  // with opMutex_ held, routing lock not held
    CaptureDeviceInputRef inputOfType(CaptureMediaType t) const;

    // Serialises configuration and start/stop, which may wait for device threads. The device
    // threads only take the routing lock, never this mutex.
    mutable std::recursive_mutex opMutex_;
    int configDepth_ = 0;
    bool running_ = false;
    std::optional<Error> lastError_;
    std::vector<CaptureDeviceInputRef> inputs_;
    std::vector<CaptureOutputRef> outputs_;
    std::vector<CaptureDeviceRef> streaming_;
    std::string preset_ = "high";
    std::shared_ptr<CapturePreviewSink> preview_;
    std::shared_ptr<Routing> routing_;
};

}  // namespace vantory
