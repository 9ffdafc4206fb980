/*
 * Replaces the take's surroundings with objects a test can set and read. The recorder keeps the
 * callbacks it is given until the test answers them through completeStart() or completeStop(),
 * which makes the time between a request and its answer something a test can stop in and inspect.
 * The view, teleprompter and file fakes store what the rooms last asked for. The environment ties
 * them together: it reads the recorder and the shared flags, applies the availability rules and
 * writes the result to the view.
 */
#pragma once
// Stand-ins for the recorder, the window's controls and the rest of the shell, so the take's
// rooms run on a test clock and a hand-pumped main queue.
#include <QApplication>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/rooms/RecordingCardRoom.h"
#include "app/rooms/TakeEnvironment.h"
#include "app/rooms/TakeRecorder.h"
#include "app/rooms/TakeView.h"
#include "platform/core/HostClock.h"
#include "engine/RecorderError.h"
#include "platform/core/MainQueue.h"
#include "tests/app/rooms/RoomTestSupport.h"

namespace vantory::testing {

// Moves through idle, start pending, recording and stop pending as the test directs. A start does
// not count as recording until completeStart() gets a success, while a stop ends `recording` at
// once and sets `finishing` until completeStop().
class FakeTakeRecorder final : public TakeRecorder {
public:
    bool recording = false, paused = false, finishing = false;
    // Requests in the order they came, including those that are refused or fail later.
    std::vector<std::string> calls;
    std::string startedURL;
    // Holds the completion of a start not yet answered; empty means that no start is waiting.
    std::function<void(Status)> pendingStart;
    std::function<void(Result<RecordingOutcome>)> pendingStop;
    std::shared_ptr<CameraFrameDiagnostics> diagnostics;
    // When true, outcome() leaves a real file behind, so that code measuring, renaming or looking
    // for the movie finds one.
    bool writesFileOnStop = true;

    bool isRecording() override { return recording; }
    bool isPaused() override { return paused; }
    bool isFinishingTake() override { return finishing; }
    void startRecording(const std::string& url, std::function<void(Status)> completion) override {
        calls.push_back("start");
        startedURL = url;
        pendingStart = std::move(completion);
    }
    void pauseRecording() override { calls.push_back("pause"); paused = true; }
    void resumeRecording() override { calls.push_back("resume"); paused = false; }
    void stopRecording(std::function<void(Result<RecordingOutcome>)> completion) override {
        calls.push_back("stop");
        if (!recording) {
            // With nothing recording the answer is an error, delivered through the main queue and
            // not from within the call. The test has to pump the queue to see it, and `finishing`
            // stays as it was.
            MainQueue::shared()->async([completion] {
                if (completion) completion(RecorderError::noTakeToStop().error());
            });
            return;
        }
        recording = false;
        paused = false;
        finishing = true;
        pendingStop = std::move(completion);
    }
    void setFrameDiagnostics(std::shared_ptr<CameraFrameDiagnostics> d) override { diagnostics = std::move(d); }
    MissingSound missing;
    MissingSound missingSound() override { return missing; }

    // The recorder's answers.
    void completeStart(Status status = Status::success()) {
        // A Status is true on success, so a failed start leaves the recorder idle.
        if (status) recording = true;
        // Taken out of the member before it is called, because the callback may lead to another
        // start that stores a new completion there. Calling this with no start pending would
        // invoke an empty function, which throws.
        auto c = std::move(pendingStart);
        c(status);
    }
    RecordingOutcome outcome(bool hasAudio = true, std::optional<std::string> warning = {}) {
        // 12,300 bytes is the size the card later shows as "12 KB".
        if (writesFileOnStop) std::ofstream(startedURL) << std::string(12'300, 'x');
        return RecordingOutcome{startedURL, hasAudio, std::move(warning)};
    }
    void completeStop(Result<RecordingOutcome> outcome) {
        // Cleared before the callback, so code asking from inside it no longer sees a take being
        // finished.
        finishing = false;
        auto c = std::move(pendingStop);
        // May be empty: a stop can be requested without a completion, and a test can drop the
        // stored one.
        if (c) c(std::move(outcome));
    }
    // The writer gave up: the take is over and its report goes to the shell.
    Result<RecordingOutcome> endByItself(std::optional<std::string> warning) {
        // Only changes the recorder's state and builds the report. The test hands the returned
        // value to takeEndedByItself(), playing the part of the shell; a pending stop is left
        // unanswered.
        recording = paused = false;
        return outcome(true, std::move(warning));
    }
};

// Remembers the last value given to each control, and for the countdown the whole sequence, so
// that a repeated or skipped number shows.
class FakeTakeView final : public TakeView {
public:
    bool recordEnabled = true, recordingLook = false, pausedLook = false, pauseShown = false, badge = false;
    bool meterInput = false;
    std::string pauseTitle, pauseTip, status;
    std::vector<StatusRun> runs;
    std::vector<int> countdowns;  // every count shown
    bool countdownVisible = false;

    void setRecordButtonEnabled(bool e) override { recordEnabled = e; }
    bool isRecordButtonEnabled() const override { return recordEnabled; }
    void setRecordingAppearance(bool r) override { recordingLook = r; }
    void setPausedAppearance(bool p) override { pausedLook = p; }
    void setPauseButton(bool shown, const std::string& title, const std::string& tip) override {
        pauseShown = shown;
        pauseTitle = title;
        pauseTip = tip;
    }
    void setPausedBadgeVisible(bool v) override { badge = v; }
    void showCountdown(int count) override { countdowns.push_back(count); countdownVisible = true; }
    void hideCountdown() override { countdownVisible = false; }
    // Plain text and styled runs replace each other. Setting text clears the runs, while setting
    // runs stores their joined text in `status`, so a test can compare one string whichever way
    // the line was set.
    void setStatusText(const std::string& t) override { status = t; runs.clear(); }
    void setStatusRuns(const std::vector<StatusRun>& r) override {
        runs = r;
        status.clear();
        for (const StatusRun& run : r) status += run.text;
    }
    void setMeterInputAvailable(bool a) override { meterInput = a; }
};

// The availability rules as the shell applies them, on the fake controls.
class FakeEnvironment final : public TakeEnvironment {
public:
    // The three pointers start out null and are dereferenced without a check in
    // updateRecordAvailability(), so a fixture has to set them first. They are borrowed, not
    // owned.
    FakeTakeView* view = nullptr;
    const ShellState* flags = nullptr;
    TakeRecorder* recorder = nullptr;
    bool micDisabled = false, cameraReady = true, cameraOnly = true, systemAudio = false, hotKeys = true;
    MicrophoneAuthorization mic = MicrophoneAuthorization::authorized;
    bool micPresent = true;
    int microphoneRequests = 0, configurationUpdates = 0, mainWindowShown = 0;

    bool microphoneDisabled() const override { return micDisabled; }
    MicrophoneAuthorization microphoneAuthorization() const override { return mic; }
    bool selectedMicrophonePresent() const override { return micPresent; }
    bool cameraSessionReady() const override { return cameraReady; }
    bool cameraOnlyMode() const override { return cameraOnly; }
    bool systemAudioOn() const override { return systemAudio; }
    bool pauseHotKeyRegistered() const override { return hotKeys; }
    void requestMicrophoneAccess() override { ++microphoneRequests; }
    void updateConfigurationAvailability() override { ++configurationUpdates; }
    // Gathers the present state into one input, asks the application's own rule and puts the
    // answer on the view, so the tests exercise the real rule and not a copy of it.
    void updateRecordAvailability() override {
        RecordAvailabilityInput in;
        in.qualityCheckRunning = flags->qualityCheckRunning;
        in.takeStopping = flags->takeStopping;
        in.recording = recorder->isRecording();
        in.cameraSessionReady = cameraReady;
        in.microphoneReady = microphoneReady(micDisabled, mic, micPresent);
        // A take that is starting is not part of the rule's input, so it is applied on top: while
        // `takeStarting` is set the button is off whatever the rule says.
        view->setRecordButtonEnabled(!flags->takeStarting && recordButtonEnabled(in));
        // The meter follows the microphone alone: it has to be switched on, authorised and
        // present. The camera and the recorder's state do not matter to it.
        view->setMeterInputAvailable(!micDisabled && mic == MicrophoneAuthorization::authorized && micPresent);
    }
    void showMainWindow() override { ++mainWindowShown; }
};

class FakeTeleprompter final : public TakeTeleprompter {
public:
    bool visible = false, needsSpeech = false, locked = false, scrolling = false;
    std::function<void()> speechAnswer;
    bool isVisible() const override { return visible; }
    bool needsSpeechPermission() const override { return needsSpeech; }
    // Keeps the continuation, so the take stays waiting until the test calls `speechAnswer`.
    // Changing `needsSpeech` is left to the test as well.
    void requestSpeechPermission(std::function<void()> then) override { speechAnswer = std::move(then); }
    void commitEditing() override {}
    void setRecordingLocked(bool l) override { locked = l; }
    void startScrolling() override { scrolling = true; }
    void stopScrolling() override { scrolling = false; }
};

class FakeFileActions final : public FileActions {
public:
    std::vector<std::string> trashed, revealed;
    std::optional<Error> trashFailure;
    bool revealFails = false;  // no file manager and no launcher
    Status moveToTrash(const std::string& path) override {
        // A failure is returned before the path is noted, so `trashed` holds just what was really
        // moved.
        if (trashFailure) return *trashFailure;
        trashed.push_back(path);
        return Status::success();
    }
    void reveal(const std::string& path, std::function<void()> failed) override {
        // Unlike `trashed`, this notes the request even when it fails. `failed` then runs before
        // reveal() returns.
        revealed.push_back(path);
        if (revealFails && failed) failed();
    }
};

}  // namespace vantory::testing
