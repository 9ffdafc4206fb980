#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logic/RecordingClock.h"
#include "app/rooms/TakeEnvironment.h"
#include "app/rooms/TakeRecorder.h"
#include "app/rooms/TakeView.h"
#include "app/services/StatusItem.h"
#include "engine/RecordingsFolder.h"

namespace vantory {

class RecordingCardRoom;

// Record, pause and stop: the gates a start passes, the countdown, the recording clock on the
// monotonic clock, the status line and status item while recording, and the completion of a take
// however it ends (Stop, by itself, or on quitting). Created, run and destroyed on the main thread.
class TakeRoom {
public:
    TakeRoom(TakeRecorder& recorder, TakeView& view, TakeEnvironment& environment, TakeTeleprompter& teleprompter,
             RecordingsFolder& folder, RecordingCardRoom& card, ShellState& flags);
    ~TakeRoom();

    void toggleRecording();
    void togglePause();
    // The recorder's report of a take that ended by itself (a full disk, a write error).
    void takeEndedByItself(const Result<RecordingOutcome>& outcome);

    void updateRecordAvailability();
    void updatePauseAffordances();
    void updateRecordingClock();
    void updateStatusItem();

    // Quitting: a running take is stopped and the movie finished, waiting at most `timeoutSeconds`
    // with `pump` running the main queue; true when nothing is left unfinished.
    bool finishTakeBeforeQuit(double timeoutSeconds,
                              const std::function<bool(const std::function<bool()>& done, double timeout)>& pump);

    std::string recordedClockText() const;
    bool isCountingDown() const { return countingDown_; }
    const ShellState& flags() const { return flags_; }
    StatusItem& statusItem() { return statusItem_; }
    // The timestamp a take's file is named by; replaceable in tests.
    std::function<std::string()> timestamp;

private:
    void beginTake(const TakeGateDecision& decision);
    void runCountdown(int count, std::function<void()> completion);
    // `attempt` counts the names tried for this take; `stamp` names it.
    void takeStartStep(const std::string& url, const std::string& stamp, int attempt);
    static constexpr int kNameAttempts = 10;
    void startCompletion(const Status& status);
    void beginStopping();
    void stopTake();
    void stopCompletion(const Result<RecordingOutcome>& outcome);
    void beginRecordingClock();
    void endRecordingClock();
    void scheduleClockTick(uint64_t generation);
    TakeGateInput gateInput(bool recording, bool finishing) const;

    TakeRecorder& recorder_;
    TakeView& view_;
    TakeEnvironment& env_;
    TakeTeleprompter& prompter_;
    RecordingsFolder& folder_;
    RecordingCardRoom& card_;
    ShellState& flags_;
    StatusItem statusItem_;

    RecordingClock clock_;
    uint64_t clockGeneration_ = 0;
    bool countingDown_ = false;
    RecordingsFolder::AccessRef activeTakeFolder_;
    // What Stop took at its press, for the completion.
    struct PendingStop {
        std::string clockText;
        RecordingsFolder::AccessRef folder;
    };
    std::optional<PendingStop> pendingStop_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
