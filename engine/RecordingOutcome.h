#pragma once
#include <string>

namespace vantory {

// A finished take: the movie file's path and whether at least one audio buffer was written to it.
struct RecordingOutcome {
    std::string url;
    bool hasAudio = false;
    bool operator==(const RecordingOutcome&) const = default;
};

}  // namespace vantory
