/*
 * Connects capture devices to the consumers of their samples. Changes to inputs, outputs or the
 * running state are made under opMutex_ and end in reconcileLocked, which compares what is wanted
 * with what is streaming and stops or starts devices to match. Samples flow without opMutex_: a
 * device thread enters Routing::route, which feeds the preview and the outputs of that media type,
 * and each output hops to its own queue before calling its delegate. While a configuration is
 * open, starting and rerouting wait for the commit.
 */
#include "platform/capture/CaptureSession.h"

#include <algorithm>
#include <cmath>

namespace vantory {

// --- inputs -------------------------------------------------------------------------------

Result<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::make(CaptureDeviceRef device) {
    if (!device) return Error("No capture device was given.");
    if (!device->isConnected()) {
        return Error("The device \u201c" + device->localizedName() + "\u201d is no longer connected.");
    }
    // Trying the device here reports a refusal when the input is made, before a session attempts
    // to stream from it.
    Status access = device->checkAccess();
    if (!access) return access.error();
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

// --- connections --------------------------------------------------------------------------

bool CaptureConnection::isVideoMirroringSupported() const {
    std::lock_guard<Lock> g(lock_);
    return type_ == CaptureMediaType::video && device_ && device_->supportsVideoMirroring();
}

void CaptureConnection::setVideoMirrored(bool mirrored) {
    // The flag is kept even when no device is attached; attachDevice passes it on to the next
    // camera that can mirror.
    mirrored_.store(mirrored);
    CaptureDeviceRef d;
    {
        std::lock_guard<Lock> g(lock_);
        d = device_;
    }
    if (d && d->supportsVideoMirroring()) d->setVideoMirrored(mirrored);
}

void CaptureConnection::attachDevice(CaptureDeviceRef device) {
    {
        std::lock_guard<Lock> g(lock_);
        // Reconciling calls this repeatedly, so an unchanged device returns early and keeps its
        // levels. A different device, or none, clears them.
        if (device_ == device) return;
        device_ = device;
        channels_.clear();
    }
    if (device && type_ == CaptureMediaType::video && device->supportsVideoMirroring()) {
        device->setVideoMirrored(mirrored_.load());
    }
}

std::vector<CaptureAudioChannel> CaptureConnection::audioChannels() const {
    std::lock_guard<Lock> g(lock_);
    return channels_;
}

namespace {
float toDecibels(double power) {
    // The negated test also catches not-a-number. Full-scale power 1 gives 0 dB, 0.25 gives about
    // -6 dB, and -160 is the floor.
    if (!(power > 0)) return -160.0f;
    return static_cast<float>(std::max(-160.0, 10.0 * std::log10(power)));
}

// Mean square and peak of channel `c`, whatever the sample layout.
void channelPower(const AudioPayload& a, int c, double& meanSquare, double& peak) {
    meanSquare = 0;
    peak = 0;
    const AudioFormat& f = a.format;
    if (a.frameCount <= 0 || c >= f.channels) return;
    // Interleaved stereo has a single plane, so channel 1 reads indices 1, 3, 5 (offset 1, stride
    // 2). Planar audio has a plane per channel, read with stride 1.
    size_t plane = f.interleaved ? 0 : static_cast<size_t>(c);
    if (plane >= a.planes.size()) return;
    const uint8_t* base = a.planes[plane].data();
    size_t stride = f.interleaved ? static_cast<size_t>(f.channels) : 1;
    size_t offset = f.interleaved ? static_cast<size_t>(c) : 0;
    // Limits the loop to the samples the plane really holds: if frameCount promises more, the loop
    // ends early and the mean covers just those read.
    size_t available = a.planes[plane].size() / static_cast<size_t>(f.bytesPerSample());
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = 0; i < a.frameCount; ++i) {
        size_t k = static_cast<size_t>(i) * stride + offset;
        if (k >= available) break;
        double v;
        // Integers are scaled by their full range, so an int16 of -16384 becomes -0.5. Formats
        // other than float32 and int16 are read as int32.
        switch (f.sampleFormat) {
            case SampleFormat::float32: v = reinterpret_cast<const float*>(base)[k]; break;
            case SampleFormat::int16: v = reinterpret_cast<const int16_t*>(base)[k] / 32768.0; break;
            default: v = reinterpret_cast<const int32_t*>(base)[k] / 2147483648.0; break;
        }
        sum += v * v;
        peak = std::max(peak, std::fabs(v));
        ++n;
    }
    meanSquare = n ? sum / static_cast<double>(n) : 0;
}
}  // namespace

void CaptureConnection::updateLevels(const SampleBuffer& sample) {
    const AudioPayload* a = sample.audio();
    if (!a) return;
    // Levels are gathered in a local list so that lock_ is needed only for the final swap. They
    // describe this one buffer; no peak is carried over from earlier ones.
    std::vector<CaptureAudioChannel> levels(static_cast<size_t>(std::max(a->format.channels, 0)));
    for (int c = 0; c < a->format.channels; ++c) {
        double ms, peak;
        channelPower(*a, c, ms, peak);
        levels[static_cast<size_t>(c)].averagePowerLevel = toDecibels(ms);
        // The peak is an amplitude, squared because toDecibels takes power.
        levels[static_cast<size_t>(c)].peakHoldLevel = toDecibels(peak * peak);
    }
    std::lock_guard<Lock> g(lock_);
    channels_ = std::move(levels);
}

// --- outputs ------------------------------------------------------------------------------

CaptureOutput::CaptureOutput(CaptureMediaType type) : connection_(std::make_shared<CaptureConnection>(type)) {}

void CaptureOutput::setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, SerialQueue* queue) {
    std::lock_guard<Lock> g(lock_);
    delegate_ = std::move(delegate);
    queue_ = queue;
    // Blocks queued for the former delegate carry the old generation and do nothing. The drain
    // flag must be reset too: a stale drain returns before clearing it, and no later frame would
    // schedule another. A delegate call already under way is not waited for.
    ++generation_;
    pending_.reset();
    drainScheduled_ = false;
}

uint64_t CaptureOutput::deliveredCount() const {
    std::lock_guard<Lock> g(lock_);
    return delivered_;
}

uint64_t CaptureOutput::discardedCount() const {
    std::lock_guard<Lock> g(lock_);
    return discarded_;
}

void CaptureOutput::deliver(SampleBufferRef sample) {
    // Needs the output to be owned by a shared_ptr. Queued blocks hold it weakly, so they do not
    // keep a discarded output alive.
    std::weak_ptr<CaptureOutput> weak = weak_from_this();
    const bool coalesce = discardsLate_.load();
    SerialQueue* queue;
    uint64_t generation;
    {
        std::lock_guard<Lock> g(lock_);
        if (!queue_ || delegate_.expired()) return;
        queue = queue_;
        generation = generation_;
        // If frames A, B and C arrive before the drain runs, A schedules it and B and C each
        // replace the waiting frame: discarded_ grows by 2 and C is delivered. Without coalescing,
        // every sample gets its own block.
        if (coalesce) {
            if (pending_) ++discarded_;
            pending_ = std::move(sample);
            if (drainScheduled_) return;  // the waiting delivery takes the newest frame
            drainScheduled_ = true;
        }
    }
    if (coalesce) {
        queue->async([weak, generation] {
            if (auto self = weak.lock()) self->drain(generation);
        });
    } else {
        queue->async([weak, sample, generation] {
            if (auto self = weak.lock()) self->handOver(sample, generation);
        });
    }
}

void CaptureOutput::drain(uint64_t generation) {
    SampleBufferRef sample;
    {
        std::lock_guard<Lock> g(lock_);
        if (generation != generation_) return;
        sample = std::move(pending_);
        pending_.reset();
        // Cleared before the hand-over, so a frame arriving while the delegate works can schedule
        // the next drain.
        drainScheduled_ = false;
    }
    if (sample) handOver(sample, generation);
}

void CaptureOutput::handOver(const SampleBufferRef& sample, uint64_t generation) {
    std::shared_ptr<CaptureOutputDelegate> delegate;
    {
        std::lock_guard<Lock> g(lock_);
        // Checked again because the delegate may have been replaced while the block was queued or
        // after drain unlocked.
        if (generation != generation_) return;
        delegate = delegate_.lock();
        if (delegate) ++delivered_;
    }
    if (!delegate) return;
    // Levels come first, so the delegate finds this buffer's levels on the connection. Both calls
    // run without lock_, which lets the delegate call back into the output.
    if (sample->isAudio()) connection_->updateLevels(*sample);
    delegate->captureOutput(*this, sample, *connection_);
}

// --- session ------------------------------------------------------------------------------

// What the device threads read: the outputs to feed and the preview.
struct CaptureSession::Routing {
    // Device callbacks take this lock and not opMutex_, because the session holds opMutex_ while
    // stopStreaming waits for those callbacks to end.
    Lock lock{"capture-routing"};
    std::vector<CaptureOutputRef> outputs;
    std::shared_ptr<CapturePreviewSink> preview;
    InterruptionHandler interruption;

    void interrupted(CaptureMediaType type, const std::optional<Error>& error) {
        InterruptionHandler handler;
        {
            std::lock_guard<Lock> g(lock);
            handler = interruption;
        }
        if (handler) handler(type, error);
    }

    void route(CaptureMediaType type, const SampleBufferRef& sample) {
        if (!sample) return;
        std::vector<CaptureOutputRef> targets;
        {
            std::lock_guard<Lock> g(lock);
            for (const auto& o : outputs) {
                if (o->mediaType() == type) targets.push_back(o);
            }
        }
        // The preview is set once, in the session's constructor before any device can call in, so
        // it is read without the lock.
        if (type == CaptureMediaType::video && preview) preview->put(sample);
        for (const auto& o : targets) o->deliver(sample);
    }
};

CaptureSession::CaptureSession()
    : preview_(std::make_shared<CapturePreviewSink>()), routing_(std::make_shared<Routing>()) {
    routing_->preview = preview_;
}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::setInterruptionHandler(InterruptionHandler handler) {
    std::lock_guard<Lock> g(routing_->lock);
    routing_->interruption = std::move(handler);
}

void CaptureSession::beginConfiguration() {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    ++configDepth_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    // Configurations nest, and only the commit that reaches zero applies the changes. An extra
    // commit leaves the depth at 0 and merely reconciles.
    if (configDepth_ > 0) --configDepth_;
    reconcileLocked();
}

bool CaptureSession::isConfiguring() const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    return configDepth_ > 0;
}

// Takes no lock itself; callers hold opMutex_.
CaptureDeviceInputRef CaptureSession::inputOfType(CaptureMediaType t) const {
    for (const auto& i : inputs_) {
        if (i->mediaType() == t) return i;
    }
    return nullptr;
}

bool CaptureSession::canAddInput(const CaptureDeviceInputRef& input) const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    if (!input || !input->device() || !input->device()->isConnected()) return false;
    // One input per media type: to switch cameras, remove the old input before adding the new one.
    // addInput ignores a refused input without reporting it.
    return inputOfType(input->mediaType()) == nullptr;
}

void CaptureSession::addInput(CaptureDeviceInputRef input) {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    if (!canAddInput(input)) return;
    inputs_.push_back(std::move(input));
    reconcileLocked();
}

void CaptureSession::removeInput(const CaptureDeviceInputRef& input) {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it == inputs_.end()) return;
    inputs_.erase(it);
    reconcileLocked();
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const CaptureOutputRef& output) const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    if (!output) return false;
    for (const auto& o : outputs_) {
        if (o == output || o->mediaType() == output->mediaType()) return false;
    }
    return true;
}

void CaptureSession::addOutput(CaptureOutputRef output) {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    if (!canAddOutput(output)) return;
    outputs_.push_back(std::move(output));
    reconcileLocked();
}

void CaptureSession::removeOutput(const CaptureOutputRef& output) {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    auto it = std::find(outputs_.begin(), outputs_.end(), output);
    if (it == outputs_.end()) return;
    (*it)->connection().attachDevice(nullptr);
    outputs_.erase(it);
    reconcileLocked();
}

std::vector<CaptureOutputRef> CaptureSession::outputs() const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    return outputs_;
}

void CaptureSession::startRunning() {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    if (running_) return;
    // Inside a configuration this only records the wish, and devices start at the commit.
    // Otherwise reconciling may set running_ back to false if a camera fails, so callers learn the
    // outcome from isRunning and lastError.
    running_ = true;
    lastError_.reset();
    reconcileLocked();
}

void CaptureSession::stopRunning() {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    running_ = false;
    reconcileLocked();
}

bool CaptureSession::isRunning() const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    return running_;
}

std::optional<Error> CaptureSession::lastError() const {
    std::lock_guard<std::recursive_mutex> g(opMutex_);
    return lastError_;
}

// Requires opMutex_. It works by difference: a device that is both wanted and streaming is left
// alone, so removing and re-adding it within one configuration of a running session does not
// interrupt it.
void CaptureSession::reconcileLocked() {
    // Stopping must happen even inside a configuration when the session was stopped.
    if (configDepth_ > 0 && running_) return;
    // When the session is stopped inside an open configuration, only the devices are stopped;
    // connections and routing wait for the commit.
    if (configDepth_ == 0) {
        for (const auto& o : outputs_) {
            auto in = inputOfType(o->mediaType());
            o->connection().attachDevice(in ? in->device() : nullptr);
        }
        // Released at the end of this block, before any stopStreaming: that call waits for the
        // sink, which may itself be waiting for this lock.
        std::lock_guard<Lock> g(routing_->lock);
        routing_->outputs = outputs_;
    }

    std::vector<CaptureDeviceRef> wanted;
    if (running_) {
        for (const auto& i : inputs_) wanted.push_back(i->device());
    }
    // Unwanted devices stop before new ones start.
    std::vector<CaptureDeviceRef> kept;
    for (const auto& d : streaming_) {
        if (std::find(wanted.begin(), wanted.end(), d) == wanted.end()) d->stopStreaming();
        else kept.push_back(d);
    }
    streaming_ = kept;

    bool cameraFailed = false;
    for (const auto& d : wanted) {
        if (std::find(streaming_.begin(), streaming_.end(), d) != streaming_.end()) continue;
        // The callbacks capture Routing weakly and no session pointer, so a device that outlives
        // the session cannot reach a destroyed one.
        std::weak_ptr<Routing> weak = routing_;
        CaptureMediaType type = d->mediaType();
        // Must precede startStreaming, as the device interface demands.
        d->setInterruptionHandler([weak, type](const std::optional<Error>& error) {
            if (auto r = weak.lock()) r->interrupted(type, error);
        });
        Status s = d->startStreaming([weak, type](SampleBufferRef sample) {
            if (auto r = weak.lock()) r->route(type, sample);
        });
        if (s) {
            streaming_.push_back(d);
        } else {
            // A failed microphone leaves the session running without sound. It is not added to
            // streaming_, so the next reconcile tries it again, and the error stays until the next
            // start.
            lastError_ = s.error();
            if (type == CaptureMediaType::video) cameraFailed = true;
        }
    }
    if (cameraFailed) {
        // Without its camera the session does not run at all: microphones that did start are
        // stopped too, and a later startRunning can try afresh.
        running_ = false;
        for (const auto& d : streaming_) d->stopStreaming();
        streaming_.clear();
    }
}

}  // namespace vantory
