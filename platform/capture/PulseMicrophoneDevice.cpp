/*
 * Keeps one microphone stream running across server failures and lists the server's microphones as
 * long-lived device objects. A stream's end arrives on the connection's thread and moves to a
 * serial queue, where it is torn down, reported and reopened after a delay. One mutex guards the
 * wanted state and two counters, which let late reports and leftover reopens recognise that they
 * are out of date. Handlers run outside that mutex.
 */
#include "platform/capture/PulseMicrophoneDevice.h"

namespace vantory {

PulseMicrophoneDevice::PulseMicrophoneDevice(PulseSourceInfo source, std::string server)
    : source_(std::move(source)), server_(std::move(server)) {}

PulseMicrophoneDevice::~PulseMicrophoneDevice() { stopStreaming(); }

CaptureDeviceType PulseMicrophoneDevice::deviceType() const {
    std::lock_guard<std::mutex> g(mutex_);
    return source_.isDefault ? CaptureDeviceType::microphone : CaptureDeviceType::externalMicrophone;
}

// A stream already open keeps running; the new source is used the next time one is opened.
void PulseMicrophoneDevice::update(const PulseSourceInfo& source, bool connected) {
    std::lock_guard<std::mutex> g(mutex_);
    source_ = source;
    connected_ = connected;
}

// The connection is only a probe and is released on return; streaming opens its own.
Status PulseMicrophoneDevice::checkAccess() {
    auto connection = PulseConnection::connect(server_);
    if (!connection) return connection.error();
    return Status::success();
}

Status PulseMicrophoneDevice::startStreaming(SampleSink sink) {
    std::lock_guard<std::mutex> g(mutex_);
    if (wanted_) return Error("The microphone is already streaming.", 0);
    sink_ = std::move(sink);
    Status opened = openLocked();
    if (!opened) {
        sink_ = nullptr;
        return opened;
    }
    // An end reported while the stream was opening waits on the mutex in `streamEnded`, so it
    // finds this flag set and is not lost.
    wanted_ = true;
    ++start_;
    return Status::success();
}

Status PulseMicrophoneDevice::openLocked() {
    // Taken before the open, so even a failed attempt uses up a number and its late report matches
    // no later stream.
    const uint64_t id = ++stream_;
    // Called on the connection's own thread, which cannot tear its stream down: the reopen queue does.
    auto ended = [this, id](const Error& error) { reopenQueue_.async([this, id, error] { streamEnded(id, error); }); };
    auto stream = PulseMicrophoneStream::start(source_.name, AudioFormat::float32(48000, 1), sink_, ended, server_);
    if (!stream) return stream.error();
    open_ = std::move(*stream);
    return Status::success();
}

void PulseMicrophoneDevice::streamEnded(uint64_t stream, const Error& error) {
    std::unique_ptr<PulseMicrophoneStream> ended;
    InterruptionHandler handler;
    uint64_t start;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Drops a report that comes after a stop or from a stream already replaced, so it cannot
        // close the current one.
        if (!wanted_ || stream != stream_) return;
        ended = std::move(open_);
        handler = onInterruption_;
        start = start_;
    }
    if (ended) ended->stop();
    ended.reset();
    if (handler) handler(error);
    reopenQueue_.asyncAfter(kReopenSeconds, [this, start] { reopen(start); });
}

void PulseMicrophoneDevice::reopen(uint64_t start) {
    InterruptionHandler handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A stop also advances `start_`: a reopen left from start 1 finds 2 after the stop and 3
        // after the next start, and gives up.
        if (!wanted_ || start != start_ || open_) return;
        if (!openLocked()) {
            reopenQueue_.asyncAfter(kReopenSeconds, [this, start] { reopen(start); });
            return;
        }
        handler = onInterruption_;
    }
    // An empty error tells the handler that the interruption is over.
    if (handler) handler(std::nullopt);
}

void PulseMicrophoneDevice::stopStreaming() {
    std::unique_ptr<PulseMicrophoneStream> stream;
    {
        std::lock_guard<std::mutex> g(mutex_);
        wanted_ = false;
        ++start_;
        // Moved out here but stopped after the lock is released.
        stream = std::move(open_);
        sink_ = nullptr;
    }
    if (stream) stream->stop();  // no sample reaches the sink after it returns
    // A report being made right now ends before this returns.
    if (!reopenQueue_.isCurrent()) reopenQueue_.sync([] {});
}

bool PulseMicrophoneDevice::isStreaming() const {
    std::lock_guard<std::mutex> g(mutex_);
    return wanted_;
}

void PulseMicrophoneDevice::setInterruptionHandler(InterruptionHandler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    onInterruption_ = std::move(handler);
}

std::vector<CaptureDeviceRef> PulseMicrophoneProvider::devices(CaptureMediaType type) {
    if (type != CaptureMediaType::audio) return {};
    auto connection = PulseConnection::connect(server_);
    if (!connection) return {};
    auto mics = (*connection)->microphones();
    if (!mics) return {};
    std::lock_guard<std::mutex> g(mutex_);
    // Every known device is first marked disconnected, then those still listed are marked
    // connected again. Unplugged ones keep their name and description but lose the default flag.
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
