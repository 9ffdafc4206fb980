#pragma once
#include <cstdint>

#include "platform/core/PixelBuffer.h"

namespace vantory {

enum class MovieVideoCodec { h264, proRes422 };

// What the video track of a movie is written with.
struct MovieVideoSettings {
    MovieVideoCodec codec = MovieVideoCodec::h264;
    int width = 0;
    int height = 0;
    ColorAttachments color = ColorAttachments::bt709();
    // H.264 only: the average bit rate (bit/s) and the frame rate the source is expected to have.
    int64_t averageBitRate = 0;
    double expectedFrameRate = 30.0;
};

// What the audio track of a movie is written with (AAC).
struct MovieAudioSettings {
    int sampleRate = 48000;
    int channels = 2;
    int bitRate = 192000;
};

}  // namespace vantory
