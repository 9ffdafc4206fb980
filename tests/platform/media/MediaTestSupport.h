#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/SampleBuffer.h"

namespace vantory::testing {

// A fresh folder under the temporary folder, removed with everything in it at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

// ffprobe's fields of one stream ("v:0", "a:0") as key -> value; empty when there is no such stream.
std::map<std::string, std::string> probeStream(const std::string& movie, const std::string& stream);
// The colour fields of the first decoded video frame, read from the bitstream.
std::map<std::string, std::string> probeFirstFrame(const std::string& movie);
// What FFmpeg says while decoding every track of the movie: empty when all of it decodes.
std::string decodeErrors(const std::string& movie);
// The top-level boxes of a movie file, as type and size.
std::vector<std::pair<std::string, uint64_t>> topLevelBoxes(const std::string& movie);
// Their types, with a space between each two ("ftyp mdat moov").
std::string topLevelTypes(const std::string& movie);
// The video frames GStreamer decodes from the movie (its first video track), -1 when it fails.
int gstreamerVideoFrames(const std::string& movie);
// What GStreamer's discoverer says of the movie: its duration (seconds, -1 when it says none)
// and whether it has sound.
struct GstreamerDiscovery {
    double seconds = -1;
    bool hasAudio = false;
};
GstreamerDiscovery gstreamerDiscovery(const std::string& movie);
// The output of a shell command.
std::string commandOutput(const std::string& command);

// A BGRA frame of one colour.
SampleBufferRef solidFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b, MediaTime pts);
// 48 kHz stereo float: a 1 kHz sine of `amplitude` from `startFrame` on, stamped at its frame.
SampleBufferRef sineBuffer(int64_t startFrame, int frames, float amplitude, MediaTime pts);

}  // namespace vantory::testing
