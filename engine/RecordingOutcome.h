#pragma once
#include <optional>
#include <string>

namespace vantory {

// A finished take: the movie file's path and whether at least one audio buffer was written to it.
// `warning`, for the status line, says why the kept movie was cut short (a full disk, a write
// error) or left fragmented.
struct RecordingOutcome {
    std::string url;
    bool hasAudio = false;
    std::optional<std::string> warning;
    bool operator==(const RecordingOutcome&) const = default;
};

}  // namespace vantory
