/*
 * Composes the alert's explanation around the status number, which std::to_string writes with its
 * minus sign, as in "error -5".
 */
#include "app/logic/SystemAudioAlertText.h"

namespace vantory {

std::string SystemAudioAlertText::informativeText(int32_t status) {
    return "Recording system audio needs the sound server's monitor stream of your output device (error " +
           std::to_string(status) +
           "). Check that PulseAudio or PipeWire is running and that an output device is chosen in Settings → Sound, "
           "then try again.\n\nThe microphone keeps recording either way.";
}

}  // namespace vantory
