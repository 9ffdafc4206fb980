#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/SampleBuffer.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/FFmpegHandles.h"

namespace vantory {

// Lays the sound on one continuous sample timeline from movie time zero and cuts it into the
// encoder's frames: up to 10 ms of jitter is laid end to end, a longer gap becomes silence, an
// overlap is trimmed, and sound that begins after zero is preceded by silence (every track then
// starts at zero; the muxer would otherwise shift all tracks to the first packet it gets).
class MovieAudioTimeline {
public:
    // One encoder frame, stamped with the encoder's priming added (the fragmented movie starts
    // the track at zero, priming included).
    using FrameSink = std::function<void(AVFrame*)>;

    MovieAudioTimeline(int sampleRate, int channels, int frameSize, int64_t priming);

    bool started() const { return started_; }
    // Converts `payload` to planar float at the timeline's rate and lays it at `position` (its
    // first sample, at that rate). False when it cannot be converted.
    bool append(const AudioPayload& payload, int64_t position, const FrameSink& sink);
    // Hands on what is left, the last frame short.
    void flush(const FrameSink& sink);

private:
    void writeSilence(int64_t count, const FrameSink& sink);
    void emitFrames(bool final, const FrameSink& sink);

    const int sampleRate_;
    const int channels_;
    const int frameSize_;
    const int64_t priming_;
    ffmpeg::AudioFifo fifo_;
    ffmpeg::Frame frame_;
    std::unique_ptr<AudioConverter> converter_;
    bool started_ = false;
    int64_t next_ = 0;       // sample position of the next sample into the FIFO
    int64_t fifoStart_ = 0;  // sample position of the FIFO's first sample
};

}  // namespace vantory
