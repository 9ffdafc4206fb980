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
    // Present when the microphone or the system sound stopped during the take (or was already
    // gone when it began): the take's length and, for each source that stopped, how many of its
    // seconds that source's sound reached.
    struct SoundCoverage {
        double takeSeconds = 0;
        std::optional<double> microphoneSeconds;
        std::optional<double> systemSeconds;
        bool operator==(const SoundCoverage&) const = default;
    };
    std::optional<SoundCoverage> soundCoverage = std::nullopt;
    bool operator==(const RecordingOutcome&) const = default;
};

// The sound sources whose capture was taken away and has not come back.
struct MissingSound {
    bool microphone = false;
    bool systemSound = false;
    bool operator==(const MissingSound&) const = default;
};

}  // namespace vantory
