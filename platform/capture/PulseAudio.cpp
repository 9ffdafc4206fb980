/*
 * Records float sound from a PulseAudio server and gives each buffer a start time on the host
 * clock. A connection runs the library's main loop on its own thread; callers take the loop lock,
 * issue a request and sleep until a callback on that thread signals them. A record stream takes
 * fragments in its read callback, smooths their measured times through a timeline and passes them
 * to a data handler while still on the loop thread. The microphone stream owns a connection and a
 * record stream, and wraps each fragment in a sample buffer. Streams share ownership of the
 * connection, so its loop outlives them.
 */
#include "platform/capture/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/HostClock.h"

namespace vantory {

namespace {

// Holds the main-loop lock for a scope (not usable from the main-loop thread itself).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_); }
private:
    pa_threaded_mainloop* m_;
};

// The server's reason goes between the caller's words and a full stop, and the numeric code is
// kept beside the text.
Error pulseError(const std::string& what, int code) {
    return Error(what + ": " + pa_strerror(code) + ".", code);
}

// Runs an operation to its end while holding the loop lock.
bool waitFor(pa_threaded_mainloop* m, pa_operation* op) {
    // A null operation means the request was never sent. True says only that the operation ended,
    // perhaps by being cancelled, so callers still have to check what the callback collected. The
    // wait gives up the loop lock while it sleeps, which is what lets the callback run.
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m);
    pa_operation_unref(op);
    return true;
}

// Lives on the caller's stack while the loop thread fills it, so the caller must not return before
// waitFor() has. The other query structs follow the same rule.
struct SourceQuery {
    pa_threaded_mainloop* loop;
    std::vector<PulseSourceInfo> sources;
};

struct ServerQuery {
    pa_threaded_mainloop* loop;
    std::string defaultSource;
    std::string defaultSink;
};

struct SinkQuery {
    pa_threaded_mainloop* loop;
    std::string monitor;
};

}  // namespace

// MARK: connection

Result<std::shared_ptr<PulseConnection>> PulseConnection::connect(const std::string& server, const std::string& clientName) {
    // Owned from the start, so an early return lets the destructor free whatever has been created
    // so far.
    std::shared_ptr<PulseConnection> c(new PulseConnection());
    c->mainloop_ = pa_threaded_mainloop_new();
    if (!c->mainloop_) return Error("Unable to create the sound server connection.", PA_ERR_INTERNAL);
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->mainloop_), clientName.c_str());
    if (!c->context_) return Error("Unable to create the sound server connection.", PA_ERR_INTERNAL);
    // Set before the thread starts, so that every state change wakes the wait loop below.
    pa_context_set_state_callback(
        c->context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        c->mainloop_);
    if (pa_threaded_mainloop_start(c->mainloop_) < 0) return Error("Unable to start the sound server thread.", PA_ERR_INTERNAL);

    // Declared after `c`, so a failing return releases the lock before the destructor runs;
    // stopping the loop with the lock held would deadlock.
    LoopLock lock(c->mainloop_);
    // An empty server name becomes null, which selects the library's default server. NOAUTOSPAWN
    // makes a missing daemon an error rather than starting one.
    if (pa_context_connect(c->context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return pulseError("Unable to connect to the sound server", pa_context_errno(c->context_));
    }
    // The state is read under the lock before each wait, so a change that came earlier is not
    // missed.
    for (;;) {
        pa_context_state_t st = pa_context_get_state(c->context_);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st)) {
            int code = pa_context_errno(c->context_);
            // A context can end without an error code; zero would read as success, so it is
            // reported as a refused connection.
            return pulseError("Unable to connect to the sound server", code ? code : PA_ERR_CONNECTIONREFUSED);
        }
        pa_threaded_mainloop_wait(c->mainloop_);
    }
    return c;
}

PulseConnection::~PulseConnection() {
    // Disconnecting touches the context, so the loop must be locked. The lock has to be released
    // before the stop below, which joins a thread that may need it. The context is released before
    // the loop it was built on is freed.
    if (mainloop_ && context_) {
        pa_threaded_mainloop_lock(mainloop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_threaded_mainloop_unlock(mainloop_);
    }
    if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
    if (context_) pa_context_unref(context_);
    if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

int PulseConnection::lastError() const { return pa_context_errno(context_); }

uint32_t PulseConnection::clientIndex() const {
    LoopLock lock(mainloop_);
    return pa_context_get_index(context_);
}

Result<std::vector<PulseSourceInfo>> PulseConnection::sources() {
    // Asked first as a separate round trip, because the source list itself doesn't say which entry
    // is the default.
    auto defaultName = defaultSourceName();
    if (!defaultName) return defaultName.error();
    SourceQuery q{mainloop_, {}};
    LoopLock lock(mainloop_);
    pa_operation* op = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* q = static_cast<SourceQuery*>(data);
            // The callback runs once per source and a last time with `eol` set and no source; only
            // that last call wakes the waiter.
            if (eol || !i) {
                pa_threaded_mainloop_signal(q->loop, 0);
                return;
            }
            PulseSourceInfo s;
            s.index = i->index;
            s.name = i->name ? i->name : "";
            s.description = i->description ? i->description : s.name;
            // A monitor source records what a sink plays; real inputs have no sink index here.
            s.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
            q->sources.push_back(std::move(s));
        },
        &q);
    if (!waitFor(mainloop_, op)) return pulseError("Unable to list sound sources", pa_context_errno(context_));
    for (auto& s : q.sources) s.isDefault = s.name == *defaultName;
    return q.sources;
}

Result<std::vector<PulseSourceInfo>> PulseConnection::microphones() {
    auto all = sources();
    if (!all) return all.error();
    std::vector<PulseSourceInfo> mics;
    for (auto& s : *all)
        if (!s.isMonitor) mics.push_back(s);
    // Moves the default to the front and keeps the server's order otherwise: A, B (default), C
    // becomes B, A, C. If the default source is a monitor, it was filtered out above and the order
    // stays unchanged.
    std::stable_partition(mics.begin(), mics.end(), [](const PulseSourceInfo& s) { return s.isDefault; });
    return mics;
}

Result<std::string> PulseConnection::defaultSourceName() {
    ServerQuery q{mainloop_, {}, {}};
    LoopLock lock(mainloop_);
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* data) {
            auto* q = static_cast<ServerQuery*>(data);
            // A failed request arrives with no info and leaves the names empty, so an empty result
            // can mean that nothing is known.
            if (i) {
                q->defaultSource = i->default_source_name ? i->default_source_name : "";
                q->defaultSink = i->default_sink_name ? i->default_sink_name : "";
            }
            pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!waitFor(mainloop_, op)) return pulseError("Unable to read the sound server's settings", pa_context_errno(context_));
    return q.defaultSource;
}

Result<std::string> PulseConnection::defaultSinkMonitorName() {
    SinkQuery q{mainloop_, {}};
    LoopLock lock(mainloop_);
    pa_operation* op = pa_context_get_sink_info_by_name(
        context_, "@DEFAULT_SINK@",
        [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            auto* q = static_cast<SinkQuery*>(data);
            if (i && i->monitor_source_name) q->monitor = i->monitor_source_name;
            // The sink's details come in one call and the end in another, so the name is stored
            // first and the waiter is woken at the end.
            if (eol || !i) pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!waitFor(mainloop_, op)) return pulseError("Unable to find the sound output", pa_context_errno(context_));
    // An unknown sink still ends the operation normally; the empty name is what reveals it.
    if (q.monitor.empty()) return Error("The sound server has no default output.", PA_ERR_NOENTITY);
    return q.monitor;
}

// MARK: timeline

int64_t CaptureTimeline::stamp(int64_t measuredStartNanos, int64_t frames, int64_t latestStartNanos) {
    // The server's estimate may run a little late; a stamp well past the latest possible start
    // is wrong, so start again from that bound.
    const int64_t latestAllowed = latestStartNanos == INT64_MAX ? INT64_MAX : latestStartNanos + kFutureToleranceNanos;
    // INT64_MAX means the caller knows no bound, and skipping the addition above keeps it from
    // overflowing.
    measuredStartNanos = std::min(measuredStartNanos, latestAllowed);
    auto framesToNanos = [&](int64_t n) { return static_cast<int64_t>(std::llround(static_cast<double>(n) * 1e9 / rate_)); };
    if (!anchored_) {
        anchored_ = true;
        anchorNanos_ = measuredStartNanos;
        framesSinceAnchor_ = 0;
    }
    // Frames are counted from the anchor rather than adding up rounded durations, so rounding
    // errors don't build up. At 48000 Hz, an anchor of 1,000,000,000 and 480 frames predict
    // 1,010,000,000.
    int64_t predicted = anchorNanos_ + framesToNanos(framesSinceAnchor_);
    int64_t error = measuredStartNanos - predicted;
    // A large gap either way means lost sound or a clock jump, so the timeline restarts at the
    // measurement. It also restarts when the prediction itself has run past the bound.
    if (error > kReanchorNanos || error < -kReanchorNanos || predicted > latestAllowed) {
        anchorNanos_ = measuredStartNanos;
        framesSinceAnchor_ = 0;
        predicted = measuredStartNanos;
    } else {
        // Small errors are treated as jitter and only a fraction is corrected. With 480 frames
        // predicted at 1,010,000,000 and measured at 1,010,800,000, anchor and stamp both move by
        // 800,000 / kPullDivisor, so the next prediction keeps the correction.
        anchorNanos_ += error / kPullDivisor;
        predicted += error / kPullDivisor;
    }
    // Added after the stamp is computed, so the next prediction is the end of this buffer.
    framesSinceAnchor_ += frames;
    return predicted;
}

// MARK: record stream

Result<std::unique_ptr<PulseRecordStream>> PulseRecordStream::open(std::shared_ptr<PulseConnection> connection,
                                                                    const std::string& sourceName, AudioFormat format,
                                                                    DataHandler onData, FailureHandler onFailure,
                                                                    const Options& options) {
    if (format.sampleFormat != SampleFormat::float32 || !format.interleaved || !format.isValid()) {
        return Error("Sound capture needs interleaved float samples.", PA_ERR_NOTSUPPORTED);
    }
    std::unique_ptr<PulseRecordStream> r(new PulseRecordStream());
    r->connection_ = std::move(connection);
    r->format_ = format;
    r->onData_ = std::move(onData);
    r->onFailure_ = std::move(onFailure);
    r->timeline_ = CaptureTimeline(format.sampleRate);

    pa_threaded_mainloop* loop = r->connection_->mainloop();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(std::lround(format.sampleRate)),
                        static_cast<uint8_t>(format.channels)};
    // Held through the whole setup except while waiting, and released before `r` is destroyed on a
    // failing return.
    LoopLock lock(loop);
    pa_proplist* props = pa_proplist_new();
    for (const auto& [key, value] : options.properties) pa_proplist_sets(props, key.c_str(), value.c_str());
    r->stream_ = pa_stream_new_with_proplist(r->connection_->context(), options.streamName.c_str(), &spec, nullptr, props);
    pa_proplist_free(props);
    if (!r->stream_) return pulseError("Unable to create a sound capture stream", r->connection_->lastError());
    // The callbacks keep a raw pointer to the stream object; it stays valid when the unique_ptr
    // moves, and stop() clears both before the object goes.
    pa_stream_set_read_callback(r->stream_, &PulseRecordStream::readCallback, r.get());
    pa_stream_set_state_callback(r->stream_, &PulseRecordStream::stateCallback, r.get());

    // Fragments of about 10 ms keep the mixer fed evenly.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz with two float channels, 10 ms is 480 frames of 8 bytes, so 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10'000, &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(r->stream_, sourceName.empty() ? nullptr : sourceName.c_str(), &attr, flags) < 0) {
        // Read before the stream is released. Clearing `stream_` then makes the destructor's
        // stop() do nothing.
        int code = r->connection_->lastError();
        pa_stream_unref(r->stream_);
        r->stream_ = nullptr;
        return pulseError("Unable to record from " + (sourceName.empty() ? std::string("the default source") : sourceName), code);
    }
    for (;;) {
        pa_stream_state_t st = pa_stream_get_state(r->stream_);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st)) {
            int code = r->connection_->lastError();
            pa_stream_set_read_callback(r->stream_, nullptr, nullptr);
            pa_stream_set_state_callback(r->stream_, nullptr, nullptr);
            pa_stream_unref(r->stream_);
            r->stream_ = nullptr;
            return pulseError("Unable to record from " + (sourceName.empty() ? std::string("the default source") : sourceName),
                              code ? code : PA_ERR_NOENTITY);
        }
        pa_threaded_mainloop_wait(loop);
    }
    // The first buffer's stamp needs the server's timing, which otherwise comes later.
    waitFor(loop, pa_stream_update_timing_info(
                      r->stream_, [](pa_stream*, int, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
                      loop));
    // From here a broken stream is reported through `onFailure_`; until now it was reported by the
    // return value. Sound may already have reached the data handler during the wait above. If no
    // timing came, readAvailable() estimates the start from the arrival time.
    r->ready_ = true;
    r->serverIndex_ = pa_stream_get_index(r->stream_);
    return r;
}

PulseRecordStream::~PulseRecordStream() { stop(); }

void PulseRecordStream::stop() {
    // Makes repeated calls harmless, including the one from the destructor.
    if (!stream_) return;
    pa_threaded_mainloop* loop = connection_->mainloop();
    // Callbacks run with this lock held, so none is running once it is taken and none follows
    // afterwards. The data and failure handlers run on the loop thread, so they must not call
    // stop().
    LoopLock lock(loop);
    stopped_ = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseRecordStream::stateCallback(pa_stream* s, void* self) {
    auto* r = static_cast<PulseRecordStream*>(self);
    // Wakes the wait in open(), which looks at the state itself.
    pa_threaded_mainloop_signal(r->connection_->mainloop(), 0);
    pa_stream_state_t st = pa_stream_get_state(s);
    if (r->ready_ && !r->stopped_ && !PA_STREAM_IS_GOOD(st)) {
        // Set before the handler runs, so the failure is reported once and reading ends. The
        // stream object stays until stop() releases it.
        r->stopped_ = true;
        if (r->onFailure_) r->onFailure_(pulseError("Sound capture stopped", r->connection_->lastError()));
    }
}

void PulseRecordStream::readCallback(pa_stream*, size_t, void* self) { static_cast<PulseRecordStream*>(self)->readAvailable(); }

void PulseRecordStream::readAvailable() {
    const size_t bytesPerFrame = static_cast<size_t>(format_.bytesPerFrame());
    while (!stopped_ && pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means the buffer is empty, and there is then nothing to drop.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        int64_t frames = static_cast<int64_t>(bytes / bytesPerFrame);
        // The record latency spans from the first unread frame to now.
        int64_t now = HostClock::nanoseconds();
        pa_usec_t latency = 0;
        int negative = 0;
        int64_t measured;
        if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
            // Latency is in microseconds: 25,000 puts the start 25,000,000 ns before now. A
            // negative latency puts it after now, and stamp() then limits it.
            measured = now + (negative ? 1 : -1) * static_cast<int64_t>(latency) * 1000;
        } else {
            // Without timing, the last frame is taken to have arrived just now, so 480 frames at
            // 48000 Hz start 10 ms ago.
            measured = now - static_cast<int64_t>(static_cast<double>(frames) * 1e9 / format_.sampleRate);
        }
        // A buffer cannot end after it reached us, whatever a stale latency estimate says.
        const int64_t duration = static_cast<int64_t>(static_cast<double>(frames) * 1e9 / format_.sampleRate);
        int64_t start = timeline_.stamp(measured, frames, now - duration);
        // A null pointer with a size is a hole in the recording: it is stamped, so the timeline
        // moves on, but not delivered. The samples are valid only until the drop below, so the
        // handler must copy what it keeps.
        if (data && frames > 0 && onData_) onData_(static_cast<const float*>(data), frames, start);
        pa_stream_drop(stream_);
    }
}

// MARK: microphone

Result<std::unique_ptr<PulseMicrophoneStream>> PulseMicrophoneStream::start(const std::string& sourceName, AudioFormat format,
                                                                             SampleHandler onSample,
                                                                             PulseRecordStream::FailureHandler onFailure,
                                                                             const std::string& server) {
    auto connection = PulseConnection::connect(server);
    if (!connection) return connection.error();
    std::unique_ptr<PulseMicrophoneStream> m(new PulseMicrophoneStream());
    m->connection_ = *connection;
    // The default is resolved to a name here, so `sourceName_` holds the source that was actually
    // asked for.
    if (sourceName.empty()) {
        auto name = m->connection_->defaultSourceName();
        if (!name) return name.error();
        m->sourceName_ = *name;
    } else {
        m->sourceName_ = sourceName;
    }
    AudioFormat f = format;
    // Runs on the loop thread for each fragment. The format is captured by value because the
    // handler outlives this call.
    auto handler = [onSample = std::move(onSample), f](const float* samples, int64_t frames, int64_t hostStart) {
        if (!onSample) return;
        AudioPayload payload;
        payload.format = f;
        payload.frameCount = frames;
        const size_t bytes = static_cast<size_t>(frames) * static_cast<size_t>(f.bytesPerFrame());
        // Interleaved samples need just one plane, which covers all channels.
        payload.planes.emplace_back(reinterpret_cast<const uint8_t*>(samples), reinterpret_cast<const uint8_t*>(samples) + bytes);
        onSample(SampleBuffer::makeAudio(std::move(payload), MediaTime(hostStart, 1'000'000'000)));
    };
    auto stream = PulseRecordStream::open(m->connection_, m->sourceName_, format, handler, std::move(onFailure));
    if (!stream) return stream.error();
    m->stream_ = std::move(*stream);
    return m;
}

PulseMicrophoneStream::~PulseMicrophoneStream() { stop(); }

void PulseMicrophoneStream::stop() {
    // Once this returns no further samples arrive; the reset then destroys the stream, whose own
    // stop() finds nothing left to do.
    if (stream_) stream_->stop();
    stream_.reset();
}

}  // namespace vantory
