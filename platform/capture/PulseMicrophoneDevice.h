#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/PulseAudio.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

// A sound-server source that is not a monitor, as a microphone. The server's default source is
// the system's preferred microphone and is typed as the built-in one.
//
// A stream the server ends (the server went away, the source was unplugged) is reported through
// the interruption handler and opened again every `kReopenSeconds` until it delivers or streaming
// stops; the same sink receives the reopened stream's buffers.
class PulseMicrophoneDevice final : public CaptureDevice {
public:
    PulseMicrophoneDevice(PulseSourceInfo source, std::string server);
    ~PulseMicrophoneDevice() override;

    std::string uniqueID() const override { return "pulse:" + source_.name; }
    std::string localizedName() const override { return source_.description; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::audio; }
    CaptureDeviceType deviceType() const override;
    bool isConnected() const override { return connected_.load(); }
    // The sound server's refusal of a connection is the microphone's access denied.
    Status checkAccess() override;
    // 48 kHz mono float buffers stamped on the host clock, on the sound server's thread.
    Status startStreaming(SampleSink sink) override;
    void stopStreaming() override;
    // True from a successful start until the stop, also while the stream waits to be reopened.
    bool isStreaming() const override;
    void setInterruptionHandler(InterruptionHandler handler) override;

    const std::string& sourceName() const { return source_.name; }
    void update(const PulseSourceInfo& source, bool connected);

    static constexpr double kReopenSeconds = 0.5;

private:
    // With `mutex_` held.
    Status openLocked();
    // On `reopenQueue_`.
    void streamEnded(uint64_t stream, const Error& error);
    void reopen(uint64_t start);

    mutable std::mutex mutex_;
    PulseSourceInfo source_;
    std::string server_;
    std::atomic<bool> connected_{true};
    SampleSink sink_;
    InterruptionHandler onInterruption_;
    bool wanted_ = false;
    uint64_t start_ = 0;   // counts starts: a reopen left from an earlier one does nothing
    uint64_t stream_ = 0;  // counts opened streams: tells whose end is reported
    std::unique_ptr<PulseMicrophoneStream> open_;
    // Last member: destroyed first, so what it still runs finds every other member alive.
    SerialQueue reopenQueue_{"vantory.microphone-reopen"};
};

// Lists the sound server's microphones, the same object for the same source every time.
class PulseMicrophoneProvider final : public CaptureDeviceProvider {
public:
    explicit PulseMicrophoneProvider(std::string server = "") : server_(std::move(server)) {}
    std::vector<CaptureDeviceRef> devices(CaptureMediaType type) override;

private:
    std::mutex mutex_;
    std::string server_;
    std::map<std::string, std::shared_ptr<PulseMicrophoneDevice>> known_;
};

}  // namespace vantory
