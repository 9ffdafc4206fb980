#pragma once
#include <optional>
#include <string>

namespace vantory {

// What the status line says when capture loses a sound source in the middle of things (the
// sound server went away, a microphone was unplugged) and when the source is back.
enum class SoundSource { microphone, systemSound };

// Outside a take, when a source stops: the reason, and that it comes back by itself.
std::string soundStoppedStatusText(SoundSource source, const std::string& reason);
// Outside a take, when it is back.
std::string soundBackStatusText(SoundSource source);
// The run the recording status line ends with while sources are missing (the take goes on);
// empty when none is.
std::string recordingSoundLossText(bool microphoneMissing, bool systemSoundMissing);
// The sentence a saved take's line begins with when a source stopped: how much of the take each
// stopped source reached, in whole seconds as the clock shows them ("Microphone sound only for
// 00:07 of 00:11"); empty when none stopped.
std::string soundCoverageText(double takeSeconds, std::optional<double> microphoneSeconds,
                              std::optional<double> systemSeconds);

}  // namespace vantory
