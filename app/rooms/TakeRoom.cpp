/*
 * Runs a take from the press of Record to the saved file. A press passes the gates, then beginTake
 * picks a file, counts down if asked, and takeStartStep starts the recorder; startCompletion then
 * starts the clock and the teleprompter. Every ending goes through beginStopping, which fills
 * pendingStop_, and stopCompletion, which empties it. The takeStarting and takeStopping flags are
 * shared with the rest of the shell and hold off other actions in between. Delayed and recorder
 * callbacks check a weak reference to life_ before they touch the room.
 */
#include "app/rooms/TakeRoom.h"

#include <cerrno>
#include <ctime>

#include "app/logic/SoundLossTexts.h"
#include "app/rooms/RecordingCardRoom.h"
#include "engine/RecorderError.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {
double now() { return HostClock::shared().now(); }

// Compares the code alone, so the wording of the message doesn't matter.
bool isNoTakeToStop(const Error& e) { return e.code == RecorderError::noTakeToStop().error().code; }
}  // namespace

TakeRoom::TakeRoom(TakeRecorder& recorder, TakeView& view, TakeEnvironment& environment, TakeTeleprompter& teleprompter,
                   RecordingsFolder& folder, RecordingCardRoom& card, ShellState& flags)
    : recorder_(recorder), view_(view), env_(environment), prompter_(teleprompter), folder_(folder), card_(card),
      flags_(flags) {
    timestamp = [] { return takeTimestamp(std::time(nullptr)); };
    statusItem_.onAction = [this](StatusMenuItem::Action action) {
        switch (action) {
            case StatusMenuItem::Action::togglePause: togglePause(); break;
            case StatusMenuItem::Action::toggleRecording: toggleRecording(); break;
            case StatusMenuItem::Action::showMainWindow: env_.showMainWindow(); break;
            case StatusMenuItem::Action::separator: break;
        }
    };
    // The model is rebuilt as the menu opens, so its items match the recorder at that moment and
    // not at the last clock tick.
    statusItem_.onMenuAboutToShow = [this] { updateStatusItem(); };
}

TakeRoom::~TakeRoom() = default;

TakeGateInput TakeRoom::gateInput(bool recording, bool finishing) const {
    TakeGateInput in;
    in.qualityCheckRunning = flags_.qualityCheckRunning;
    in.takeStopping = flags_.takeStopping;
    in.recorderFinishing = finishing;
    in.recording = recording;
    in.takeStarting = flags_.takeStarting;
    in.microphoneDisabled = env_.microphoneDisabled();
    in.microphone = env_.microphoneAuthorization();
    in.selectedMicrophonePresent = env_.selectedMicrophonePresent();
    in.teleprompterVisible = prompter_.isVisible();
    in.needsSpeechPermission = prompter_.needsSpeechPermission();
    return in;
}

void TakeRoom::toggleRecording() {
    requireMainThread("TakeRoom::toggleRecording");
    const bool recording = recorder_.isRecording();
    // Asked only when nothing is recording, which spares a second synchronous call onto the
    // capture queue.
    const bool finishing = !recording && recorder_.isFinishingTake();
    const TakeGateDecision decision = decideRecordPress(gateInput(recording, finishing));
    switch (decision.action) {
        case TakeGateAction::ignore: return;
        case TakeGateAction::stop: stopTake(); return;
        case TakeGateAction::refuse: view_.setStatusText(decision.statusText); return;
        case TakeGateAction::requestMicrophone:
            view_.setStatusText(decision.statusText);
            env_.requestMicrophoneAccess();
            return;
        case TakeGateAction::askSpeech: {
            // Marks a start in progress while the question is open, so that the gates see it if
            // Record is pressed again.
            flags_.takeStarting = true;
            view_.setRecordButtonEnabled(false);
            view_.setStatusText(decision.statusText);
            std::weak_ptr<int> alive = life_;
            prompter_.requestSpeechPermission([this, alive] {
                // The answer may come back synchronously, as NoTeleprompter's does; queueing it
                // lets this press finish before the next pass begins.
                MainQueue::shared()->async([this, alive] {
                    if (!alive.lock()) return;
                    // Cleared before the second pass, or the gates would take this very press for
                    // a start already under way. That pass runs all the gates again, since devices
                    // and permissions may have changed meanwhile.
                    flags_.takeStarting = false;
                    view_.setRecordButtonEnabled(true);
                    toggleRecording();
                });
            });
            return;
        }
        case TakeGateAction::start: beginTake(decision); return;
    }
}

void TakeRoom::beginTake(const TakeGateDecision& decision) {
    card_.clearForNewTake();
    const std::string stamp = timestamp();
    // Chosen before any flag or lock is set, so a folder that can't be used leaves nothing to
    // undo.
    auto destination = folder_.nextDestination(stamp);
    if (!destination) {
        view_.setStatusText("Can't save to " + folder_.displayPath() + ": " + destination.error().message +
                            " \u00b7 choose another folder from the record menu");
        return;
    }
    // Held until the take stops or fails to start, so the finished recording is presented with the
    // folder it was written to, even if another is chosen during the take.
    activeTakeFolder_ = destination->folder;
    flags_.takeStarting = true;
    view_.setRecordButtonEnabled(false);
    prompter_.commitEditing();
    prompter_.setRecordingLocked(true);
    view_.setStatusText(decision.statusText);
    const std::string url = destination->url;
    if (decision.countdown) {
        std::weak_ptr<int> alive = life_;
        countingDown_ = true;
        runCountdown(TakeSentences::countdownStart, [this, alive, url, stamp] {
            if (!alive.lock()) return;
            countingDown_ = false;
            takeStartStep(url, stamp, 1);
        });
    } else {
        view_.hideCountdown();
        takeStartStep(url, stamp, 1);
    }
}

// Shows the count and calls itself a second later with one less. From 3 it shows 3, 2 and 1, then
// hides the countdown and calls the completion after three seconds; a count below 1 completes at
// once.
void TakeRoom::runCountdown(int count, std::function<void()> completion) {
    if (count < 1) {
        view_.hideCountdown();
        completion();
        return;
    }
    view_.showCountdown(count);
    std::weak_ptr<int> alive = life_;
    MainQueue::shared()->asyncAfter(1.0, [this, alive, count, completion = std::move(completion)]() mutable {
        if (alive.lock()) runCountdown(count - 1, std::move(completion));
    });
}

void TakeRoom::takeStartStep(const std::string& url, const std::string& stamp, int attempt) {
    view_.hideCountdown();
    std::weak_ptr<int> alive = life_;
    recorder_.startRecording(url, [this, alive, stamp, attempt](Status status) {
        // `attempt` starts at 1, so with kNameAttempts at 10 the tenth clash is reported as a
        // failure. If the folder offers no further name, the first clash is reported too.
        if (!alive.lock()) return;
        // The name was free when it was chosen, but another take started in the same second (another
        // window or copy of the application) has made the file since, during the countdown or
        // before the recorder got to it: the next free name is taken instead of failing the take.
        if (!status && status.error().code == EEXIST && attempt < kNameAttempts) {
            if (auto next = folder_.nextDestination(stamp)) {
                activeTakeFolder_ = next->folder;
                takeStartStep(next->url, stamp, attempt + 1);
                return;
            }
        }
        startCompletion(status);
    });
}

void TakeRoom::startCompletion(const Status& status) {
    // Cleared on success and failure alike, before the controls are brought up to date, so they
    // don't still see a start in progress.
    flags_.takeStarting = false;
    if (!status) {
        // Undoes what beginTake set up: the folder is let go and the teleprompter unlocked.
        activeTakeFolder_.reset();
        prompter_.setRecordingLocked(false);
        env_.updateConfigurationAvailability();
        updateRecordAvailability();
        view_.setStatusText("Recording failed: " + status.error().message);
        return;
    }
    env_.updateConfigurationAvailability();
    view_.setRecordingAppearance(true);
    view_.setRecordButtonEnabled(true);
    prompter_.startScrolling();
    beginRecordingClock();
    updatePauseAffordances();
}

// The take's clock, folder and teleprompter let go as the take starts saving.
void TakeRoom::beginStopping() {
    // The clock text must be read before endRecordingClock ends the clock; the completion shows
    // this saved length. The folder moves along with it, leaving activeTakeFolder_ free for the
    // next take.
    pendingStop_ = PendingStop{recordedClockText(), std::move(activeTakeFolder_)};
    activeTakeFolder_.reset();
    endRecordingClock();
    prompter_.stopScrolling();
    prompter_.setRecordingLocked(false);
    flags_.takeStopping = true;
}

void TakeRoom::stopTake() {
    view_.setRecordButtonEnabled(false);
    // pendingStop_ is filled before the recorder is asked, so whichever report comes first, the
    // stop's or the take's own ending, finds it and completes the take.
    beginStopping();
    std::weak_ptr<int> alive = life_;
    recorder_.stopRecording([this, alive](Result<RecordingOutcome> outcome) {
        if (!alive.lock()) return;
        // The take ended by itself meanwhile: its own report completes it.
        if (!outcome && isNoTakeToStop(outcome.error())) return;
        stopCompletion(outcome);
    });
}

void TakeRoom::takeEndedByItself(const Result<RecordingOutcome>& outcome) {
    requireMainThread("TakeRoom::takeEndedByItself");
    // Only startCompletion starts the clock, so a quality check's recording has neither a pending
    // stop nor a running clock and is ignored here.
    if (!pendingStop_ && !clock_.isRunning()) return;  // not a take of ours
    if (!pendingStop_) {
        // Nobody pressed Stop: do what the press would have done.
        beginStopping();
    }
    stopCompletion(outcome);
}

void TakeRoom::stopCompletion(const Result<RecordingOutcome>& outcome) {
    // pendingStop_ works as a one-time ticket: the first report takes it, and a second one for the
    // same take returns here without presenting the card twice.
    if (!pendingStop_) return;  // already completed
    PendingStop stop = std::move(*pendingStop_);
    pendingStop_.reset();
    // Cleared before the availability updates below, which would otherwise still find a stop in
    // progress.
    flags_.takeStopping = false;
    view_.setRecordingAppearance(false);
    env_.updateConfigurationAvailability();
    updateRecordAvailability();
    updatePauseAffordances();
    if (!outcome) {
        // A stop before the first frame is no failure: its sentence stands alone.
        const bool nothingRecorded = RecorderError::stoppedBeforeFirstFrame().matches(outcome.error());
        view_.setStatusText(nothingRecorded ? outcome.error().message : "Recording failed: " + outcome.error().message);
        return;
    }
    SavedTake saved;
    saved.hasAudio = outcome->hasAudio;
    saved.displayPath = RecordingsFolder::displayPath(outcome->url);
    saved.writerWarning = outcome->warning;
    // Coverage is optional; without it the saved sentence carries no coverage text.
    if (const auto& c = outcome->soundCoverage) {
        saved.soundCoverage = soundCoverageText(c->takeSeconds, c->microphoneSeconds, c->systemSeconds);
    }
    saved.unavailableFolderName = folder_.takeUnavailableFolderName();
    view_.setStatusText(savedStatusText(saved, env_.microphoneDisabled(), env_.systemAudioOn()));
    // Falls back to the current folder when the take held no folder reference of its own.
    card_.presentRecordingCard(outcome->url, stop.clockText, stop.folder ? stop.folder : folder_.current());
}

void TakeRoom::togglePause() {
    requireMainThread("TakeRoom::togglePause");
    if (!pauseAllowed(flags_.qualityCheckRunning, recorder_.isRecording())) return;
    if (recorder_.isPaused()) {
        recorder_.resumeRecording();
        // The clock pauses and resumes along with the recorder, so the time shown leaves out the
        // pauses.
        clock_.resume(now());
        prompter_.startScrolling();
    } else {
        recorder_.pauseRecording();
        clock_.pause(now());
        prompter_.stopScrolling();
    }
    updatePauseAffordances();
    // Redrawn now, as the next tick may be up to a second away.
    updateRecordingClock();
}

void TakeRoom::updateRecordAvailability() {
    requireMainThread("TakeRoom::updateRecordAvailability");
    env_.updateRecordAvailability();
}

void TakeRoom::updatePauseAffordances() {
    requireMainThread("TakeRoom::updatePauseAffordances");
    const bool recording = recorder_.isRecording();
    // The paused state counts only during a recording, so an idle recorder can't leave the badge
    // showing.
    const bool paused = recording && recorder_.isPaused();
    view_.setPauseButton(recording, pauseButtonTitle(paused), pauseButtonToolTip(paused, env_.pauseHotKeyRegistered()));
    view_.setPausedBadgeVisible(paused);
    view_.setPausedAppearance(paused);
    env_.updateConfigurationAvailability();
    updateStatusItem();
}

void TakeRoom::updateRecordingClock() {
    requireMainThread("TakeRoom::updateRecordingClock");
    // With no take on the clock the status line belongs to other sentences, which must not be
    // overwritten.
    if (!clock_.isRunning()) return;
    std::vector<StatusRun> runs = recordingStatusRuns(recorder_.isPaused(), recordedClockText());
    const MissingSound missing = recorder_.missingSound();
    // The note follows the clock as an extra run and is left out when no sound source is missing.
    if (std::string note = recordingSoundLossText(missing.microphone, missing.systemSound); !note.empty()) {
        runs.push_back({std::move(note), StatusRun::Color::label, 1, StatusRun::Weight::medium});
    }
    view_.setStatusRuns(runs);
    updateStatusItem();
}

void TakeRoom::updateStatusItem() {
    requireMainThread("TakeRoom::updateStatusItem");
    const bool recording = recorder_.isRecording();
    const bool paused = recording && recorder_.isPaused();
    statusItem_.update(statusItemModel(recording, paused, recordedClockText(), flags_.qualityCheckRunning));
}

std::string TakeRoom::recordedClockText() const { return clock_.text(now()); }

void TakeRoom::beginRecordingClock() {
    clock_.begin(now());
    // Each begin and end raises the generation. The first take ticks with 1, its end makes it 2
    // and the next take gets 3, so a tick still queued from the first take finds a mismatch and
    // stops.
    const uint64_t generation = ++clockGeneration_;
    scheduleClockTick(generation);
    updateRecordingClock();
}

// One tick a second, each queueing the next; the chain ends by itself when the room is gone or the
// generation has moved on.
void TakeRoom::scheduleClockTick(uint64_t generation) {
    std::weak_ptr<int> alive = life_;
    MainQueue::shared()->asyncAfter(1.0, [this, alive, generation] {
        if (!alive.lock() || generation != clockGeneration_) return;
        updateRecordingClock();
        scheduleClockTick(generation);
    });
}

void TakeRoom::endRecordingClock() {
    ++clockGeneration_;
    clock_.end();
}

bool TakeRoom::finishTakeBeforeQuit(double timeoutSeconds,
                                    const std::function<bool(const std::function<bool()>&, double)>& pump) {
    requireMainThread("TakeRoom::finishTakeBeforeQuit");
    if (recorder_.isRecording() && !flags_.takeStopping) {
        // A quality check has no pending stop or clock here, so its recording is stopped directly.
        // stopTake would treat it as a take and present a card for it.
        if (flags_.qualityCheckRunning) {
            recorder_.stopRecording({});
        } else {
            stopTake();
        }
    }
    // A stop already under way is only waited for. takeStopping is cleared by a completion on the
    // main thread, so `pump` has to keep the main queue running or the condition can't come true.
    return pump([this] { return !flags_.takeStopping && !recorder_.isRecording() && !recorder_.isFinishingTake(); },
                timeoutSeconds);
}

}  // namespace vantory
