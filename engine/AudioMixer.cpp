/*
 * Combines microphone and system sound into 48 kHz stereo float buffers and hands them to
 * onMixedBuffer. With both sources active, system samples go into a ring addressed by frame
 * number, while microphone buffers queue until the ring covers them or they have waited too long.
 * With one source, buffers skip ring and queue and only get their gain. The methods take no lock
 * over the ring, the queue or the frame marks, so calls must come one at a time.
 */
#include "engine/AudioMixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/core/HostClock.h"
#include "platform/media/AudioConverter.h"

namespace vantory {

namespace {
constexpr int64_t kReanchorFrames = 480;  // 10 ms

bool isCanonical(const AudioFormat& f) {
    return f.sampleRate == 48000.0 && f.channels == 2 && f.sampleFormat == SampleFormat::float32 && f.interleaved;
}
}  // namespace

AudioMixer::AudioMixer() : ring_(static_cast<size_t>(2 * ringFrames), 0.0f) {}
AudioMixer::~AudioMixer() = default;

// Puts both sources on one timeline of 48 kHz frames: half a second is frame 24000 whatever the
// time's own scale.
int64_t AudioMixer::frameNumber(MediaTime time) { return time.convertScale(48000).value; }

// Levels up to 0.85 pass unchanged; louder ones bend smoothly toward 1.0 instead of being cut off.
// An input of 1.2 gives 0.85 + 0.15 * tanh(2.33), about 0.997, and the sign is kept.
float AudioMixer::softClip(float x) {
    const float threshold = 0.85f;
    const float knee = 1.0f - threshold;  // 0.14999998 in single precision
    float a = std::fabs(x);
    if (a <= threshold) return x;
    float y = threshold + knee * std::tanh((a - threshold) / knee);
    return x < 0 ? -y : y;
}

std::pair<float, float> AudioMixer::ringSlot(int64_t frame) const {
    // The remainder of a negative number is negative in C++, hence the second step: with a ring of
    // 100 frames, frame -1 maps to slot 99.
    size_t slot = static_cast<size_t>(((frame % ringFrames) + ringFrames) % ringFrames);
    return {ring_[2 * slot], ring_[2 * slot + 1]};
}

void AudioMixer::setSystemAudioEnabled(bool enabled) {
    if (enabled == systemAudioEnabled_) return;
    if (!enabled) {
        // Must run before the marks and the ring are reset, because the queued microphone buffers
        // are still mixed with the system sound held there.
        flushPending(true);
        // Zero means no position yet, so the next system buffer starts at its own timestamp.
        systemNextFrame_ = 0;
        systemHighWater_ = 0;
        // Old system sound must not reach a later take.
        std::fill(ring_.begin(), ring_.end(), 0.0f);
    }
    systemAudioEnabled_ = enabled;
}

void AudioMixer::addMicrophone(const SampleBufferRef& buffer) {
    if (!buffer) return;
    MediaTime pts = buffer->presentationTime();
    if (!pts.isValid()) {
        if (onMixedBuffer) onMixedBuffer(buffer);
        return;
    }
    // A buffer that cannot be converted is dropped: the writer takes only the canonical format.
    auto samples = convertToCanonical(buffer, microphoneConverter_);
    if (!samples) return;
    if (!systemAudioEnabled_) {
        emit(scaled(std::move(*samples), microphoneGain_), pts);
        return;
    }
    // Flushed right away, since the ring may already cover this buffer.
    pending_.push_back(PendingMicrophoneBuffer{pts, std::move(*samples)});
    flushPending(false);
}

void AudioMixer::addSystemAudio(const SampleBufferRef& buffer) {
    if (!systemAudioEnabled_ || !buffer) return;
    MediaTime pts = buffer->presentationTime();
    if (!pts.isValid()) return;
    auto samples = convertToCanonical(buffer, systemConverter_);
    if (!samples) return;
    if (!microphonePresent_) {
        emit(scaled(std::move(*samples), systemGain_), pts);
        return;
    }
    const int64_t s = frameNumber(pts);
    // Differences of up to 480 frames count as timestamp jitter, and the samples continue where
    // the last ones ended. With the next frame at 96000, a buffer stamped 96200 is written at
    // 96000, while one stamped 97000 moves the position and silences frames 96000 to 96999.
    if (systemNextFrame_ == 0 || std::llabs(s - systemNextFrame_) > kReanchorFrames) {
        if (systemNextFrame_ != 0 && s > systemNextFrame_) {
            // Skipped slots would otherwise replay system sound from the last lap.
            const int64_t end = std::min(s, systemNextFrame_ + ringFrames);
            // One lap clears every slot, so a longer gap needs no more work.
            for (int64_t f = systemNextFrame_; f < end; ++f) {
                size_t slot = static_cast<size_t>(f % ringFrames);
                ring_[2 * slot] = 0.0f;
                ring_[2 * slot + 1] = 0.0f;
            }
        }
        systemNextFrame_ = s;
    }
    const int64_t frames = static_cast<int64_t>(samples->size() / 2);
    for (int64_t i = 0; i < frames; ++i) {
        size_t slot = static_cast<size_t>(((systemNextFrame_ + i) % ringFrames + ringFrames) % ringFrames);
        ring_[2 * slot] = (*samples)[static_cast<size_t>(2 * i)];
        ring_[2 * slot + 1] = (*samples)[static_cast<size_t>(2 * i + 1)];
    }
    systemNextFrame_ += frames;
    // Taking the maximum keeps the mark from falling when a timestamp jumps backward.
    systemHighWater_ = std::max(systemHighWater_, systemNextFrame_);
    flushPending(false);
}

// Sends queued buffers in arrival order and stops at the first that should still wait. A buffer at
// frame 48000 with 480 frames goes out once system sound reaches frame 48480, or once the host
// clock is more than jitterBudget past its start; force skips the wait. Presentation times must
// therefore be on the host clock.
void AudioMixer::flushPending(bool force) {
    const double now = HostClock::shared().now();
    while (!pending_.empty()) {
        PendingMicrophoneBuffer& p = pending_.front();
        const int64_t start = frameNumber(p.presentationTime);
        const int64_t end = start + static_cast<int64_t>(p.samples.size() / 2);
        if (!force && systemHighWater_ < end && now - p.presentationTime.seconds() <= jitterBudget) return;
        // Moved out before the pop, which destroys the queue entry that p refers to.
        PendingMicrophoneBuffer taken = std::move(p);
        pending_.pop_front();
        emit(mixed(std::move(taken.samples), start), taken.presentationTime);
    }
}

std::vector<float> AudioMixer::mixed(std::vector<float> samples, int64_t startFrame) const {
    const int64_t windowStart = systemHighWater_ - ringFrames;
    if (samples.size() < 2) return samples;
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t f = startFrame + i;
        float sl = 0.0f, sr = 0.0f;
        // Older frames have been overwritten by a later lap and newer ones have not arrived, so
        // both are mixed as silence.
        if (f >= windowStart && f < systemHighWater_) std::tie(sl, sr) = ringSlot(f);
        float& l = samples[static_cast<size_t>(2 * i)];
        float& r = samples[static_cast<size_t>(2 * i + 1)];
        // The sum is clipped after both gains: 0.6 plus 0.5 at unit gain is 1.1 and comes out near
        // 0.99.
        l = softClip(l * microphoneGain_ + sl * systemGain_);
        r = softClip(r * microphoneGain_ + sr * systemGain_);
    }
    return samples;
}

std::vector<float> AudioMixer::scaled(std::vector<float> samples, float gain) const {
    // Unit gain returns the samples untouched, without soft clipping.
    if (gain == 1.0f) return samples;
    for (float& s : samples) s = softClip(s * gain);
    return samples;
}

// Each source passes its own converter slot, so two different input formats do not keep replacing
// each other's converter. An empty result makes the caller drop the buffer.
std::optional<std::vector<float>> AudioMixer::convertToCanonical(const SampleBufferRef& buffer,
                                                                  std::unique_ptr<AudioConverter>& converter) {
    const AudioPayload* audio = buffer->audio();
    if (!audio || audio->frameCount <= 0 || !audio->format.isValid()) return std::nullopt;
    const AudioFormat& format = audio->format;
    if (isCanonical(format)) {
        const size_t count = static_cast<size_t>(audio->frameCount) * 2;
        // The plane must really hold the announced frames before they are copied out of it.
        if (audio->planes.empty() || audio->planes[0].size() < count * sizeof(float)) return std::nullopt;
        std::vector<float> out(count);
        std::memcpy(out.data(), audio->planes[0].data(), count * sizeof(float));
        return out;
    }
    // Rebuilt only when the source format changes.
    if (!converter || !(converter->sourceFormat() == format)) converter = AudioConverter::create(format, canonicalFormat());
    if (!converter) return std::nullopt;
    auto out = converter->convert(*audio);
    if (!out || out->frameCount <= 0 || out->planes.empty()) return std::nullopt;
    const size_t count = static_cast<size_t>(out->frameCount) * 2;
    std::vector<float> samples(count);
    std::memcpy(samples.data(), out->planes[0].data(), count * sizeof(float));
    return samples;
}

void AudioMixer::emit(std::vector<float> samples, MediaTime time) {
    if (samples.empty()) return;
    AudioPayload payload;
    payload.format = canonicalFormat();
    payload.frameCount = static_cast<int64_t>(samples.size() / 2);
    payload.planes.emplace_back(samples.size() * sizeof(float));
    std::memcpy(payload.planes[0].data(), samples.data(), samples.size() * sizeof(float));
    SampleBufferRef out = SampleBuffer::makeAudio(std::move(payload), time);
    // The timing entry pairs the length of one frame, 1/48000 s, with the buffer's start time.
    out = out->withTiming({SampleTiming{MediaTime(1, 48000), time, MediaTime::invalid()}});
    if (onMixedBuffer) onMixedBuffer(out);
}

}  // namespace vantory
