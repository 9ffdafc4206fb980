#pragma once
#include <string>

namespace vantory::VoiceFollowProbe {

// "--voice-follow-probe": espeak-ng reads each aligner fixture aloud into the real transcriber
// at twice real time; reports whether the aligner reached the script's end. Ends the process
// itself (0 all passed, 1 any failed, 2 skipped); the caller keeps the main loop running.
void run(bool requestPermission);

// "--speech-report": authorisation and, per recogniser language, what is installed. Always 0.
int speechReport();

// The position a fixture must reach: tokens − max(tokens / 20, endTolerance).
int passMark(int tokens, int endTolerance);

// The last `count` characters of a text (all of it when shorter), whole UTF-8 sequences only.
std::string tail(const std::string& text, size_t count);

}  // namespace vantory::VoiceFollowProbe
