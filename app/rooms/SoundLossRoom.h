#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/logic/Availability.h"
#include "app/logic/SoundLossTexts.h"
#include "platform/core/Result.h"

namespace vantory {

// Says on the status line that the microphone or the system sound stopped in the middle of
// capture, and that it is back. During a take the recording line carries it instead (the take
// room reads what is missing from the recorder), so this only redraws that line. Main thread.
class SoundLossRoom {
public:
    struct Links {
        std::function<void(const std::string&)> status;
        std::function<void()> updateRecordingClock;
        std::function<bool()> systemAudioOn;
    };
    explicit SoundLossRoom(Links links) : links_(std::move(links)) {}

    // A source's capture was taken away (with the reason) or is back (with nothing).
    void sourceInterrupted(SoundSource source, const std::optional<Error>& error, TakeSnapshot take);

private:
    Links links_;
    bool microphoneMissing_ = false;
    bool systemSoundMissing_ = false;
};

}  // namespace vantory
