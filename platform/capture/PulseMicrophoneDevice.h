#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/PulseAudio.h"

namespace vantory {

// A sound-server source that is not a monitor, as a microphone. The server's default source is
// the system's preferred microphone and is typed as the built-in one.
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
    bool isStreaming() const override;

    const std::string& sourceName() const { return source_.name; }
    void update(const PulseSourceInfo& source, bool connected);

private:
    mutable std::mutex mutex_;
    PulseSourceInfo source_;
    std::string server_;
    std::atomic<bool> connected_{true};
    std::unique_ptr<PulseMicrophoneStream> stream_;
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
