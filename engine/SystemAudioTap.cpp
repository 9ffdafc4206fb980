#include "engine/SystemAudioTap.h"

#include <pulse/def.h>

#include <QUuid>

#include "platform/capture/PulseAudio.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {

int32_t statusOf(const Error& e) { return e.code ? static_cast<int32_t>(e.code) : PA_ERR_UNKNOWN; }

}  // namespace

SystemAudioTap::SystemAudioTap(std::string serverAddress) : serverAddress_(std::move(serverAddress)) {}

SystemAudioTap::~SystemAudioTap() {
    // The stream's handlers point at this object, so a running capture ends with it. The
    // callbacks are cleared on the queue that calls them.
    auto end = [this] {
        // A restart already due still runs while the queue winds down: it must start nothing.
        wanted_ = false;
        ++restartToken_;
        stopOnQueue();
        onAudioSample = nullptr;
        onStartFailure = nullptr;
        onInterruption = nullptr;
    };
    if (queue_.isCurrent()) {
        end();  // the last owner let go on the tap's own queue
    } else {
        queue_.sync(end);
    }
}

void SystemAudioTap::start() {
    queue_.async([this] {
        if (isRunning_ || wanted_) return;  // running, or being started again after a loss
        int32_t status = startOnQueue();
        if (status != 0) {
            stopOnQueue();
            reportFailure(status);
            return;
        }
        wanted_ = true;
    });
}

void SystemAudioTap::stop() {
    queue_.async([this] {
        wanted_ = false;
        ++restartToken_;
        stopOnQueue();
        // Switched off: a loss not yet made good is no longer anybody's concern.
        if (interrupted_) {
            interrupted_ = false;
            reportInterruption(std::nullopt);
        }
    });
}

void SystemAudioTap::interrupted(const Error& error) {
    stopOnQueue();
    if (!interrupted_) {
        interrupted_ = true;
        reportInterruption(error);
    }
    scheduleRestart();
}

void SystemAudioTap::scheduleRestart() {
    const uint64_t token = ++restartToken_;
    queue_.asyncAfter(kRestartSeconds, [this, token] { restart(token); });
}

void SystemAudioTap::restart(uint64_t token) {
    if (token != restartToken_ || !wanted_ || isRunning_) return;
    // Back once it delivers (see the sample handler); a stream that stays silent is tried again.
    if (startOnQueue() != 0) {
        stopOnQueue();
        scheduleRestart();
    }
}

void SystemAudioTap::reportInterruption(std::optional<Error> error) {
    auto callback = onInterruption;
    MainQueue::shared()->async([callback, error = std::move(error)] {
        if (callback) callback(error);
    });
}

void SystemAudioTap::reportFailure(int32_t status) {
    auto callback = onStartFailure;
    MainQueue::shared()->async([callback, status] {
        if (callback) callback(status);
    });
}

int32_t SystemAudioTap::startOnQueue() {
    // A new identity at every start, so the server never confuses it with an earlier one.
    aggregateUID_ = kAggregateUIDPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto connection = PulseConnection::connect(serverAddress_, kAggregateName);
    if (!connection) return statusOf(connection.error());
    connection_ = *connection;
    aggregateID_ = connection_->clientIndex() + 1;

    // What the computer plays is the default output's monitor.
    auto monitor = connection_->defaultSinkMonitorName();
    if (!monitor) return statusOf(monitor.error());

    const AudioFormat format = AudioFormat::float32(48000, 2);
    bytesPerFrame_ = format.bytesPerFrame();
    if (bytesPerFrame_ <= 0) return PA_ERR_INVALID;
    formatDescription_ = format;

    const uint64_t generation = ++generation_;
    deliveredInGeneration_ = 0;
    // The handler runs on the sound server's thread: copy the samples and move on to `queue`.
    auto onData = [this, generation, bytesPerFrame = bytesPerFrame_](const float* samples, int64_t frames, int64_t hostStart) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
        std::vector<uint8_t> copy(bytes, bytes + static_cast<size_t>(frames) * static_cast<size_t>(bytesPerFrame));
        queue_.async([this, generation, copy = std::move(copy), hostStart]() mutable {
            if (generation != generation_ || !isRunning_) return;
            ++deliveredInGeneration_;
            if (interrupted_) {
                interrupted_ = false;
                reportInterruption(std::nullopt);
            }
            deliver(std::move(copy), hostStart);
        });
    };
    auto onFailure = [this, generation](const Error& error) {
        // The server went away mid-capture: tear down, say so, and start again until it is back.
        queue_.async([this, generation, error] {
            if (generation == generation_) interrupted(error);
        });
    };
    PulseRecordStream::Options options;
    options.streamName = kAggregateName;
    options.properties["vantory.uid"] = aggregateUID_;
    auto stream = PulseRecordStream::open(connection_, *monitor, format, onData, onFailure, options);
    if (!stream) return statusOf(stream.error());
    ioProcID_ = std::move(*stream);
    tapID_ = ioProcID_->serverIndex() + 1;
    isRunning_ = true;
    // A stream that never delivers would leave the mixer waiting: call it a failed start.
    queue_.asyncAfter(kFirstDeliveryLimitSeconds, [this, generation] { checkDelivery(generation); });
    return 0;
}

void SystemAudioTap::checkDelivery(uint64_t generation) {
    if (generation != generation_ || !isRunning_ || deliveredInGeneration_ > 0) return;
    stopOnQueue();
    if (interrupted_) {
        scheduleRestart();  // started again after a loss: the loss has been said already
        return;
    }
    wanted_ = false;
    reportFailure(PA_ERR_TIMEOUT);
}

void SystemAudioTap::stopOnQueue() {
    if (ioProcID_) ioProcID_->stop();
    ioProcID_.reset();
    connection_.reset();
    aggregateID_ = 0;
    tapID_ = 0;
    isRunning_ = false;
    ++generation_;
}

void SystemAudioTap::deliver(std::vector<uint8_t> bytes, int64_t hostTimeNanos) {
    if (!formatDescription_ || bytesPerFrame_ <= 0) return;
    if (bytes.empty()) return;
    const int64_t frames = static_cast<int64_t>(bytes.size()) / bytesPerFrame_;
    if (frames == 0) return;
    bytes.resize(static_cast<size_t>(frames * bytesPerFrame_));
    AudioPayload payload;
    payload.format = *formatDescription_;
    payload.frameCount = frames;
    payload.planes.push_back(std::move(bytes));
    auto buffer = SampleBuffer::makeAudio(std::move(payload), MediaTime(hostTimeNanos, 1'000'000'000));
    if (onAudioSample) onAudioSample(buffer);
}

}  // namespace vantory
