#pragma once
#include <string>
#include <vector>

namespace vantory {

struct TranscribedWord {
    std::string text;
    double start = 0;     // seconds on the capture clock: the stream's start + the word's offset
    double duration = 0;  // seconds
    bool operator==(const TranscribedWord&) const = default;
};

// One partial or final result of a recognition stream: the stream's whole text so far.
struct TranscriptUpdate {
    int streamID = 0;
    std::string text;
    bool isFinal = false;
    std::vector<TranscribedWord> words;
};

}  // namespace vantory
