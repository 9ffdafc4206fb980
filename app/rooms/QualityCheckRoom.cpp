/*
 * Runs a short diagnostic take as a chain of asynchronous steps: captureQualityCheck() starts it,
 * startCompletion() sets the stop timer, and stopCompletion() ends the check and has the
 * diagnostics written. The shared flag qualityCheckRunning and the number check_ decide whether a
 * callback still counts, because the take can also end early through takeEndedByItself().
 * Callbacks hold life_ weakly and do nothing once the room is gone.
 */
#include "app/rooms/QualityCheckRoom.h"

#include "app/logic/TakeGates.h"
#include "engine/RecorderError.h"
#include "platform/core/Files.h"
#include "platform/core/MainQueue.h"

namespace vantory {

QualityCheckRoom::QualityCheckRoom(TakeRecorder& recorder, TakeView& view, TakeEnvironment& environment, ShellState& flags)
    : recorder_(recorder), view_(view), env_(environment), flags_(flags) {
    diagnosticsFolder = [] { return applicationSupportFolder() + "/Diagnostics"; };
}

QualityCheckRoom::~QualityCheckRoom() = default;

void QualityCheckRoom::captureQualityCheck() {
    requireMainThread("QualityCheckRoom::captureQualityCheck");
    QualityCheckInput in;
    in.qualityCheckRunning = flags_.qualityCheckRunning;
    in.cameraSessionReady = env_.cameraSessionReady();
    const bool recording = recorder_.isRecording();
    in.canConfigureOutput = !flags_.qualityCheckRunning && !recording;
    in.cameraOnly = env_.cameraOnlyMode();
    in.takeStarting = flags_.takeStarting || (isTakeBusy && isTakeBusy());
    in.takeStopping = flags_.takeStopping;
    // Finishing counts separately only when no take is recording; a running take already blocks
    // the check through canConfigureOutput.
    in.recorderFinishing = !recording && recorder_.isFinishingTake();
    if (!qualityCheckAllowed(in)) {
        view_.setStatusText(TakeSentences::qualityCheckRefused);
        return;
    }
    const std::string folder = diagnosticsFolder() + "/" + makeUuidString();
    // Created before any flag is set, so a failure here leaves nothing to undo.
    auto diagnostics = CameraFrameDiagnostics::create(folder);
    if (!diagnostics) {
        view_.setStatusText("Quality check failed: " + diagnostics.error().message);
        return;
    }
    folder_ = folder;
    diagnostics_ = *diagnostics;
    // The flag and the new number must be in place before startRecording(), because
    // startCompletion() drops a report that does not match them.
    flags_.qualityCheckRunning = true;
    const uint64_t check = ++check_;
    // Attached before the start, so the diagnostics are there when the take begins.
    recorder_.setFrameDiagnostics(diagnostics_);
    view_.setRecordButtonEnabled(false);
    std::weak_ptr<int> alive = life_;
    recorder_.startRecording(folder + "/recording.mov", [this, alive, check](Status status) {
        if (alive.lock()) startCompletion(status, check);
    });
}

void QualityCheckRoom::startCompletion(const Status& status, uint64_t check) {
    if (check != check_ || !flags_.qualityCheckRunning) return;
    if (!status) {
        // Undoes what captureQualityCheck() set up. The flag goes first, so
        // updateRecordAvailability already sees the check as over when it decides about the
        // button.
        flags_.qualityCheckRunning = false;
        recorder_.setFrameDiagnostics(nullptr);
        diagnostics_.reset();
        view_.setStatusText("Quality check failed: " + status.error().message);
        if (updateRecordAvailability) updateRecordAvailability();
        return;
    }
    env_.updateConfigurationAvailability();
    view_.setRecordingAppearance(true);
    view_.setStatusText("Checking camera quality \u00b7 capturing 8 seconds locally\u2026");
    std::weak_ptr<int> alive = life_;
    // The eight seconds count from the reported start, not from the request.
    MainQueue::shared()->asyncAfter(kSeconds, [this, alive, check] {
        // If check 1 ends by itself after 3 seconds and check 2 starts at second 5, the timer of
        // check 1 fires at second 8, finds check_ at 2 and leaves the new take alone.
        if (!alive.lock() || check != check_ || !flags_.qualityCheckRunning) return;
        recorder_.stopRecording([this, alive, check](Result<RecordingOutcome> outcome) {
            if (!alive.lock()) return;
            // The check's take ended by itself meanwhile: its own report completes the check.
            if (!outcome && outcome.error().code == RecorderError::noTakeToStop().error().code) return;
            stopCompletion(outcome, check);
        });
    });
}

bool QualityCheckRoom::takeEndedByItself(const Result<RecordingOutcome>& outcome) {
    requireMainThread("QualityCheckRoom::takeEndedByItself");
    if (!flags_.qualityCheckRunning) return false;
    // The recorder's report carries no number, so it is taken to belong to the current check.
    stopCompletion(outcome, check_);
    return true;
}

void QualityCheckRoom::stopCompletion(const Result<RecordingOutcome>& outcome, uint64_t check) {
    if (check != check_ || !flags_.qualityCheckRunning) return;  // already completed
    // Cleared before the callbacks below, so a second report of the same take stops at the guard
    // above.
    flags_.qualityCheckRunning = false;
    recorder_.setFrameDiagnostics(nullptr);
    // Held here, not by its own completion, so it is never destroyed on its own queue.
    finishing_ = std::move(diagnostics_);
    view_.setRecordingAppearance(false);
    env_.updateConfigurationAvailability();
    if (updateRecordAvailability) updateRecordAvailability();
    if (!outcome) {
        view_.setStatusText("Quality check failed: " + outcome.error().message);
        return;
    }
    std::weak_ptr<int> alive = life_;
    // Copied because a new check may replace folder_ before the writing is done, and the message
    // must name the folder of this one.
    const std::string folder = folder_;
    finishing_->finish([this, alive, folder](Result<int> written) {
        // The view and finishing_ belong to the main thread, so the result is brought there before
        // either is touched.
        MainQueue::shared()->async([this, alive, folder, written] {
            if (!alive.lock()) return;
            finishing_.reset();
            if (written) view_.setStatusText("Quality check saved: " + folder);
            else view_.setStatusText("Quality check failed: " + written.error().message);
        });
    });
}

}  // namespace vantory
