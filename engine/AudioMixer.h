#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/AudioFormat.h"
#include "platform/core/MediaTime.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

class AudioConverter;

// Mixes the microphone and the system sound into one stream of 48 kHz stereo interleaved float
// buffers on the host-clock time line. The output keeps the microphone's timing and buffer
// sizes; each microphone buffer waits at most `jitterBudget` for the system sound of its span.
// Confined to the capture queue; `onMixedBuffer` runs synchronously inside the calls.
class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    std::function<void(const SampleBufferRef&)> onMixedBuffer;

    bool systemAudioEnabled() const { return systemAudioEnabled_; }
    // Switching off emits every waiting microphone buffer, forgets the system-sound position and
    // clears the ring.
    void setSystemAudioEnabled(bool enabled);
    bool microphonePresent() const { return microphonePresent_; }
    void setMicrophonePresent(bool present) { microphonePresent_ = present; }

    void addMicrophone(const SampleBufferRef& buffer);
    void addSystemAudio(const SampleBufferRef& buffer);
    // Emits every waiting microphone buffer now (a take is stopping).
    void flushPendingMicrophoneAudio() { flushPending(true); }

    static AudioFormat canonicalFormat() { return AudioFormat::float32(48000, 2); }
    static constexpr int64_t ringFrames = 192000;
    static constexpr double jitterBudget = 0.25;
    // Frame number of a host-clock time at 48 kHz, halves away from zero.
    static int64_t frameNumber(MediaTime time);
    static float softClip(float x);

    size_t pendingCount() const { return pending_.size(); }
    // Ring slot contents (left, right) and the ring's position, for tests.
    std::pair<float, float> ringSlot(int64_t frame) const;
    int64_t systemNextFrame() const { return systemNextFrame_; }
    int64_t systemHighWater() const { return systemHighWater_; }

private:
    struct PendingMicrophoneBuffer {
        MediaTime presentationTime;
        std::vector<float> samples;
    };
    void flushPending(bool force);
    std::optional<std::vector<float>> convertToCanonical(const SampleBufferRef& buffer, std::unique_ptr<AudioConverter>& converter);
    void emit(std::vector<float> samples, MediaTime time);
    std::vector<float> mixed(std::vector<float> samples, int64_t startFrame) const;
    std::vector<float> scaled(std::vector<float> samples, float gain) const;

    bool systemAudioEnabled_ = false;
    bool microphonePresent_ = true;
    float microphoneGain_ = 1.0f;
    float systemGain_ = 1.0f;
    std::unique_ptr<AudioConverter> microphoneConverter_;
    std::unique_ptr<AudioConverter> systemConverter_;
    std::vector<float> ring_;
    int64_t systemNextFrame_ = 0;
    int64_t systemHighWater_ = 0;
    std::deque<PendingMicrophoneBuffer> pending_;
};

}  // namespace vantory
