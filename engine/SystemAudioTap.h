#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/AudioFormat.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

class PulseConnection;
class PulseRecordStream;

// Captures what the computer plays (the default output's monitor) as 48 kHz stereo float
// buffers stamped on the host clock, for the audio mixer.
class SystemAudioTap {
public:
    // `serverAddress` empty means the default sound server.
    explicit SystemAudioTap(std::string serverAddress = "");
    // Stops a running capture: the stream's handlers point at this object.
    ~SystemAudioTap();
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // Receives every captured buffer, on `queue`.
    std::function<void(SampleBufferRef)> onAudioSample;
    // Told on the main thread why a start failed (the sound server's status).
    std::function<void(int32_t)> onStartFailure;
    // Told on the main thread when a running capture is taken away (the sound server went away),
    // with the reason, and with nothing once it delivers again. Until then, or until stop(), the
    // capture is started again every `kRestartSeconds`.
    std::function<void(const std::optional<Error>&)> onInterruption;

    void start();
    void stop();

    // A capture that delivers nothing this long after its start counts as a failed start (the
    // sound server's time-out), so the mixer never waits for it. An idle output still sends
    // silence; a suspended one sends nothing.
    static constexpr double kFirstDeliveryLimitSeconds = 2.0;
    static constexpr double kRestartSeconds = 0.5;

    SerialQueue& queue() { return queue_; }
    // Read on `queue` (tests use queue().syncResult). The identifiers are the sound server's
    // indices plus one, so that 0 means none: `tapID` our record stream on the monitor,
    // `aggregateID` our connection to the server.
    uint32_t tapID() const { return tapID_; }
    uint32_t aggregateID() const { return aggregateID_; }
    bool hasIOProc() const { return ioProcID_ != nullptr; }
    const std::string& aggregateUID() const { return aggregateUID_; }
    bool isRunning() const { return isRunning_; }
    int bytesPerFrame() const { return bytesPerFrame_; }
    const std::optional<AudioFormat>& formatDescription() const { return formatDescription_; }

    static constexpr const char* kAggregateName = "Vantory System Audio";
    static constexpr const char* kAggregateUIDPrefix = "com.vantory.system-audio.";

private:
    int32_t startOnQueue();
    void stopOnQueue();
    void deliver(std::vector<uint8_t> bytes, int64_t hostTimeNanos);
    void checkDelivery(uint64_t generation);
    void reportFailure(int32_t status);
    void interrupted(const Error& error);
    void scheduleRestart();
    void restart(uint64_t token);
    void reportInterruption(std::optional<Error> error);

    std::string serverAddress_;
    std::shared_ptr<PulseConnection> connection_;
    uint32_t tapID_ = 0;
    uint32_t aggregateID_ = 0;
    std::unique_ptr<PulseRecordStream> ioProcID_;
    std::optional<AudioFormat> formatDescription_;
    int bytesPerFrame_ = 0;
    bool isRunning_ = false;
    std::string aggregateUID_;
    uint64_t generation_ = 0;
    uint64_t deliveredInGeneration_ = 0;
    bool wanted_ = false;       // between start() and stop()
    bool interrupted_ = false;  // taken away, not yet delivering again
    uint64_t restartToken_ = 0;
    // Last member: destroyed first, so work it still runs finds every other member alive.
    SerialQueue queue_{"vantory.system-audio-tap"};
};

}  // namespace vantory
