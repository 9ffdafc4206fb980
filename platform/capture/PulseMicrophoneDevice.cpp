#include "platform/capture/PulseMicrophoneDevice.h"

namespace vantory {

PulseMicrophoneDevice::PulseMicrophoneDevice(PulseSourceInfo source, std::string server)
    : source_(std::move(source)), server_(std::move(server)) {}

PulseMicrophoneDevice::~PulseMicrophoneDevice() { stopStreaming(); }

CaptureDeviceType PulseMicrophoneDevice::deviceType() const {
    std::lock_guard<std::mutex> g(mutex_);
    return source_.isDefault ? CaptureDeviceType::microphone : CaptureDeviceType::externalMicrophone;
}

void PulseMicrophoneDevice::update(const PulseSourceInfo& source, bool connected) {
    std::lock_guard<std::mutex> g(mutex_);
    source_ = source;
    connected_ = connected;
}

Status PulseMicrophoneDevice::checkAccess() {
    auto connection = PulseConnection::connect(server_);
    if (!connection) return connection.error();
    return Status::success();
}

Status PulseMicrophoneDevice::startStreaming(SampleSink sink) {
    std::lock_guard<std::mutex> g(mutex_);
    if (stream_) return Error("The microphone is already streaming.", 0);
    auto stream = PulseMicrophoneStream::start(source_.name, AudioFormat::float32(48000, 1), std::move(sink), {}, server_);
    if (!stream) return stream.error();
    stream_ = std::move(*stream);
    return Status::success();
}

void PulseMicrophoneDevice::stopStreaming() {
    std::unique_ptr<PulseMicrophoneStream> stream;
    {
        std::lock_guard<std::mutex> g(mutex_);
        stream = std::move(stream_);
    }
    if (stream) stream->stop();  // no handler runs after it returns
}

bool PulseMicrophoneDevice::isStreaming() const {
    std::lock_guard<std::mutex> g(mutex_);
    return stream_ != nullptr;
}

std::vector<CaptureDeviceRef> PulseMicrophoneProvider::devices(CaptureMediaType type) {
    if (type != CaptureMediaType::audio) return {};
    auto connection = PulseConnection::connect(server_);
    if (!connection) return {};
    auto mics = (*connection)->microphones();
    if (!mics) return {};
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& [name, device] : known_) device->update(PulseSourceInfo{0, name, device->localizedName()}, false);
    std::vector<CaptureDeviceRef> out;
    for (const auto& source : *mics) {
        auto& device = known_[source.name];
        if (!device) device = std::make_shared<PulseMicrophoneDevice>(source, server_);
        device->update(source, true);
        out.push_back(device);
    }
    return out;
}

}  // namespace vantory
