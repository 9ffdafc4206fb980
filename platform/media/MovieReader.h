#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/MediaTime.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"

namespace vantory {

struct MovieVideoTrackInfo {
    std::string codecName;  // FFmpeg's name: "h264", "prores"
    std::string codecTag;   // the sample entry: "avc1", "apcn"
    int width = 0;
    int height = 0;
    double durationSeconds = 0;  // first frame's start to the last frame's end
    int64_t frameCount = 0;
    ColorAttachments color;
};

struct MovieAudioTrackInfo {
    std::string codecName;  // "aac"
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
};

struct DecodedFrame {
    PixelBufferRef pixels;  // BGRA, alpha 255
    MediaTime presentationTime;
    MediaTime duration;
};

// Reads a QuickTime movie: its tracks, their durations and frame counts, and the video frames
// decoded to BGRA with BT.709 limited range.
class MovieReader {
public:
    static Result<std::unique_ptr<MovieReader>> open(const std::string& path);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    const std::optional<MovieVideoTrackInfo>& videoTrack() const;
    const std::optional<MovieAudioTrackInfo>& audioTrack() const;
    // The next frame in presentation order; nothing at the end or on a decoding error.
    std::optional<DecodedFrame> nextVideoFrame();
    // The first frame of the movie.
    std::optional<DecodedFrame> posterFrame();

private:
    MovieReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantory
