/*
 * Remembers for each of the two sound sources whether it is missing, and from the change between
 * reports chooses what to say. The flags are kept up to date during a take as well, so a
 * microphone lost while recording and back after the take is still announced as back.
 */
#include "app/rooms/SoundLossRoom.h"

#include "app/rooms/MainThread.h"

namespace vantory {

void SoundLossRoom::sourceInterrupted(SoundSource source, const std::optional<Error>& error, TakeSnapshot take) {
    requireMainThread("SoundLossRoom::sourceInterrupted");
    // A reference, so the assignment below changes the member itself; the old value must be read
    // before that.
    bool& missing = source == SoundSource::microphone ? microphoneMissing_ : systemSoundMissing_;
    const bool wasMissing = missing;
    missing = error.has_value();
    if (take.recording) {
        if (links_.updateRecordingClock) links_.updateRecordingClock();
        return;
    }
    // A loss is told each time it is reported, a return only if the source was missing before.
    // Without the systemAudioOn hook, system sound counts as switched on.
    if (error) {
        links_.status(soundStoppedStatusText(source, error->message));
    } else if (wasMissing && (source == SoundSource::microphone || !links_.systemAudioOn || links_.systemAudioOn())) {
        // System sound switched off while it was gone is no return worth a sentence.
        links_.status(soundBackStatusText(source));
    }
}

}  // namespace vantory
