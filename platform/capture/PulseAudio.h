#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AudioFormat.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace vantory {

struct PulseSourceInfo {
    uint32_t index = 0;
    std::string name;
    std::string description;
    bool isMonitor = false;   // the monitor of a sink: system sound, not a microphone
    bool isDefault = false;   // the system's preferred source
};

// One connection to the sound server, served by its own threaded main loop. Errors carry the
// server's status code (PA_ERR_*).
class PulseConnection {
public:
    // `server` empty means the default server ($PULSE_SERVER or the user's).
    static Result<std::shared_ptr<PulseConnection>> connect(const std::string& server = "",
                                                             const std::string& clientName = "Vantory");
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    Result<std::vector<PulseSourceInfo>> sources();
    // Microphones only: every source that is not a sink monitor, the default one first.
    Result<std::vector<PulseSourceInfo>> microphones();
    Result<std::string> defaultSourceName();
    Result<std::string> defaultSinkMonitorName();

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    int lastError() const;
    // This client's index on the server.
    uint32_t clientIndex() const;

private:
    PulseConnection() = default;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Stamps capture buffers on the host clock. Each buffer's start is predicted from the frames
// delivered since an anchor; the server's latency estimate (now - latency) pulls the anchor
// slowly so device clock drift never accumulates, and a large disagreement (an overrun, a gap)
// re-anchors at once.
class CaptureTimeline {
public:
    explicit CaptureTimeline(double sampleRate) : rate_(sampleRate) {}
    // Returns the stamp to use. `measuredStartNanos` is the host time the server's timing gives
    // for this buffer's first
    // frame; `latestStartNanos` the latest start possible (the buffer had ended when it came).
    int64_t stamp(int64_t measuredStartNanos, int64_t frames, int64_t latestStartNanos = INT64_MAX);
    static constexpr int64_t kReanchorNanos = 20'000'000;
    static constexpr int kPullDivisor = 64;
    static constexpr int64_t kFutureToleranceNanos = 10'000'000;

private:
    double rate_;
    bool anchored_ = false;
    int64_t anchorNanos_ = 0;
    int64_t framesSinceAnchor_ = 0;
};

struct PulseStreamOptions {
    std::string streamName = "Vantory capture";
    std::map<std::string, std::string> properties;  // extra stream properties
};

// A record stream of float32 interleaved samples from one source. The handler runs on the
// connection's main-loop thread with the samples, the frame count and the host time (CLOCK_MONOTONIC
// nanoseconds) of the first frame; it must return quickly.
class PulseRecordStream {
public:
    using DataHandler = std::function<void(const float* samples, int64_t frames, int64_t hostStartNanos)>;
    using FailureHandler = std::function<void(const Error&)>;

    using Options = PulseStreamOptions;
    static Result<std::unique_ptr<PulseRecordStream>> open(std::shared_ptr<PulseConnection> connection,
                                                            const std::string& sourceName, AudioFormat format,
                                                            DataHandler onData, FailureHandler onFailure = {},
                                                            const Options& options = Options());
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Disconnects; no handler runs after it returns. Must not be called from a handler.
    void stop();
    const AudioFormat& format() const { return format_; }
    // The stream's index on the server (a source output).
    uint32_t serverIndex() const { return serverIndex_; }

private:
    PulseRecordStream() : timeline_(48000) {}
    static void readCallback(pa_stream* s, size_t nbytes, void* self);
    static void stateCallback(pa_stream* s, void* self);
    void readAvailable();

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    AudioFormat format_;
    DataHandler onData_;
    FailureHandler onFailure_;
    CaptureTimeline timeline_;
    bool ready_ = false;
    bool stopped_ = false;
    uint32_t serverIndex_ = 0;
};

// A microphone as a stream of audio sample buffers stamped on the host clock.
class PulseMicrophoneStream {
public:
    using SampleHandler = std::function<void(SampleBufferRef)>;

    // `sourceName` empty means the default source. The handler runs on the sound server's
    // thread and must return quickly.
    static Result<std::unique_ptr<PulseMicrophoneStream>> start(const std::string& sourceName, AudioFormat format,
                                                                 SampleHandler onSample,
                                                                 PulseRecordStream::FailureHandler onFailure = {},
                                                                 const std::string& server = "");
    ~PulseMicrophoneStream();
    void stop();
    const std::string& sourceName() const { return sourceName_; }

private:
    PulseMicrophoneStream() = default;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseRecordStream> stream_;
    std::string sourceName_;
};

}  // namespace vantory
