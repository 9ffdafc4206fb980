#pragma once
#include <cstdint>
#include <string>

namespace vantory {

enum class SampleFormat { float32, int16, int32 };

// Linear PCM layout of an audio buffer.
struct AudioFormat {
    double sampleRate = 48000.0;
    int channels = 2;
    SampleFormat sampleFormat = SampleFormat::float32;
    bool interleaved = true;

    int bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }
    // Bytes of one frame in one plane (all channels when interleaved).
    int bytesPerFrame() const { return bytesPerSample() * (interleaved ? channels : 1); }
    int planeCount() const { return interleaved ? 1 : channels; }
    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat&) const = default;
    std::string description() const;

    static AudioFormat float32(double rate, int channels, bool interleaved = true) {
        return AudioFormat{rate, channels, SampleFormat::float32, interleaved};
    }
    static AudioFormat int16(double rate, int channels) { return AudioFormat{rate, channels, SampleFormat::int16, true}; }
};

}  // namespace vantory
