#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

// Speech from espeak-ng's command line (it is GPL: run, never linked), for diagnostics, tests
// and benchmarks that need a voice reading a text.
struct SynthesizedSpeech {
    double sampleRate = 0;
    std::vector<float> samples;  // mono, in [-1, 1]
    std::string voice;           // the espeak-ng voice that read it; empty for its default
    double seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }
};

// The espeak-ng voice for a locale ("en-us" for en-US, "cmn" for zh-CN), when espeak-ng is
// installed and has it.
std::optional<std::string> synthesizerVoice(const std::string& locale, double timeoutSeconds = 10);

// Reads `text` aloud with the locale's voice (espeak-ng's default voice when it has none). `resampleTo` runs the result through sox at that
// rate. Every step has `timeoutSeconds`; a stalled program is killed and reported.
Result<SynthesizedSpeech> synthesizeSpeech(const std::string& text, const std::string& locale, double timeoutSeconds,
                                           std::optional<int> resampleTo = std::nullopt, double wordsPerMinute = 175);
// The same with a named espeak-ng voice ("en-gb", "en-us+f3"); an empty name is its default.
Result<SynthesizedSpeech> synthesizeSpeechWithVoice(const std::string& text, const std::string& voice, double timeoutSeconds,
                                                    std::optional<int> resampleTo = std::nullopt,
                                                    double wordsPerMinute = 175);

// Runs a program with its arguments (no shell) and gives its standard output; a non-zero exit,
// a signal or the deadline gives an error.
Result<std::string> runProgram(const std::vector<std::string>& arguments, double timeoutSeconds);

// 16-bit PCM WAV file contents as mono float samples (channels averaged).
Result<SynthesizedSpeech> readWaveFile(const std::string& path);

}  // namespace vantory
