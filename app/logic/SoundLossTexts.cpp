/*
 * Builds the status texts for a sound source that stops or comes back, outside a take, during one
 * and after it. The results depend on the arguments alone, and the coverage text borrows the clock
 * format of RecordingClock.
 */
#include "app/logic/SoundLossTexts.h"

#include <algorithm>
#include <cmath>

#include "app/logic/RecordingClock.h"

namespace vantory {

namespace {
const char* kDot = " \u00b7 ";

// Rounds to the nearest second, where recordedSeconds truncates: 6.6 gives 00:07. A negative
// length counts as 0.
std::string clock(double seconds) { return RecordingClock::clockText(static_cast<int>(std::lround(std::max(0.0, seconds)))); }
}  // namespace

std::string soundStoppedStatusText(SoundSource source, const std::string& reason) {
    return reason + kDot +
           (source == SoundSource::microphone ? "The microphone comes back by itself" : "System sound comes back by itself");
}

std::string soundBackStatusText(SoundSource source) {
    return source == SoundSource::microphone ? "The microphone is back" : "System sound is back";
}

std::string recordingSoundLossText(bool microphoneMissing, bool systemSoundMissing) {
    if (!microphoneMissing && !systemSoundMissing) return {};
    // Short: it follows the clock and the pause hint, and must show at the window's usual width.
    const char* what = microphoneMissing && systemSoundMissing ? "Sound stopped"
                       : microphoneMissing                     ? "Microphone stopped"
                                                               : "System sound stopped";
    // The separator is part of the result, so the empty text returned above leaves no stray dot at
    // the end of the line.
    return std::string(kDot) + what;
}

std::string soundCoverageText(double takeSeconds, std::optional<double> microphoneSeconds,
                              std::optional<double> systemSeconds) {
    // Short: the line is cut in its middle when long, and this begins it.
    auto part = [&](const char* source, double seconds) {
        // The rendered texts are compared, not the numbers: 10.8 of 11.2 seconds both read 00:11,
        // so the sentence says "stopped for a moment" instead of "only for 00:11 of 00:11".
        const std::string length = clock(takeSeconds), reached = clock(seconds);
        return std::string(source) + (reached == length ? " stopped for a moment" : " only for " + reached + " of " + length);
    };
    std::string text;
    if (microphoneSeconds) text = part("Microphone sound", *microphoneSeconds);
    // As the second half of a sentence the source is written in lower case after a comma.
    if (systemSeconds) text += (text.empty() ? part("System sound", *systemSeconds) : ", " + part("system sound", *systemSeconds));
    return text;
}

}  // namespace vantory
