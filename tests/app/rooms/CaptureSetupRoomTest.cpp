/*
 * Drives device discovery, authorisation, session start and canvas sizing through the real
 * recorder, with synthetic devices in place of hardware. A test changes the rig's device lists,
 * authorisation or shell state, calls the set-up room, then pumps the main queue so that pending
 * completions arrive. Results are read from the status line, the controls and the recorder.
 * Because completions wait for the pump, a test can place a second request between a start and its
 * answer. The test clock and queue are installed globally, so the rig's construction and teardown
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "engine/Recorder.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

// The capture set-up over the real recorder and the hand-paced synthetic devices, with the
// test clock and the hand-pumped main queue. Every status line is kept in order.
struct Rig {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0);
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<SyntheticCamera> camera = SyntheticCamera::create();
    std::shared_ptr<SyntheticMicrophone> mic = SyntheticMicrophone::create();
    // The discovery callbacks read these two lists at the time of the call. Clearing one and
    // reloading therefore plays the part of unplugging the device.
    std::vector<CaptureDeviceRef> cameras{camera};
    std::vector<CaptureDeviceRef> mics{mic};
    std::unique_ptr<MainWindowControls> controls;
    ShellState state;
    std::unique_ptr<StatusLineRoom> status;
    FixedCaptureAuthorization auth;
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<AvailabilityRoom> availability;
    std::unique_ptr<CaptureSetupRoom> setup;
    std::vector<std::string> lines;

    Rig() {
        // Qt needs an application object before the first widget is built, so this comes ahead of
        // the controls.
        test::ensureQApplication();
        // The clock and queue go in before the recorder is created, so that nothing built below
        // starts out on other ones.
        HostClock::installForTesting(clock);
        MainQueue::install(main);
        camera->setManualPacing(true);
        mic->setManualPacing(true);
        controls = std::make_unique<MainWindowControls>();
        status = std::make_unique<StatusLineRoom>(*controls->statusLabel);
        // The observer is attached before the set-up room exists, so lines written while it is
        // being built are kept too.
        status->addObserver([this](const std::string& s) { lines.push_back(s); });
        recorder = Recorder::create(true);
        AvailabilityRoom::Sources sources;
        sources.readTake = [this] { return TakeSnapshot{recorder->isRecording(), recorder->isPaused()}; };
        sources.microphone = [this](AvailabilityInputs& in) {
            in.microphoneAuthorized = auth.status(CaptureMediaKind::audio) == AuthorizationStatus::authorized;
            // This callback is handed over before the set-up room is created further down. Without
            // the null test, an availability update in that gap, or after the destructor has reset
            // the room, would go through an empty pointer.
            in.selectedMicrophonePresent = setup && setup->selectedMicrophonePresent();
        };
        availability = std::make_unique<AvailabilityRoom>(*controls, state, std::move(sources));
        CaptureSetupRoom::Dependencies d;
        d.recorder = recorder;
        d.controls = controls.get();
        d.state = &state;
        d.status = status.get();
        d.availability = availability.get();
        d.authorization = &auth;
        d.discoverVideoDevices = [this] { return cameras; };
        d.discoverAudioDevices = [this] { return mics; };
        setup = std::make_unique<CaptureSetupRoom>(std::move(d));
    }
    ~Rig() {
        // Pending work is drained while the objects it may refer to are still alive. The room goes
        // before the rig's hold on the recorder, and the global clock and queue are removed last,
        // once neither needs them.
        settle();
        setup.reset();
        recorder.reset();
        HostClock::installForTesting(nullptr);
        MainQueue::install(nullptr);
    }
    void settle() {
        if (recorder) recorder->isRecording();
        main->runUntilIdle();
    }
    // Pumps until the session-start completions have come back.
    void waitForSessions() {
        // The result of the wait is not checked, so a test whose session does not run still
        // reaches its own expectations. The further rounds let work that was queued by earlier
        // work run as well.
        main->runUntil([&] { return recorder->session().isRunning(); }, 10);
        for (int i = 0; i < 20; ++i) settle();
    }
    int count(const std::string& prefix) const {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a starts-with test. Callers can count a message without spelling out its variable
        // ending.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// Used as a prefix: the full status line goes on with the microphone's state.
const std::string kActive = "Preview active \u00B7 Vantory Test Camera";

TEST(CaptureSetupRoom, OnlyTheLatestOfTwoConfigurationsCounts) {
    Rig rig;
    rig.setup->reloadDevices(false);
    // Nothing is pumped between the two calls, so the first start is still unanswered when the
    // second one replaces it.
    rig.setup->configureCapture(true);
    rig.state.microphoneDisabled = true;  // the second configuration runs without the microphone
    rig.setup->configureCapture(true);
    EXPECT_EQ(rig.setup->configurationGeneration(), 2);
    rig.waitForSessions();
    // Two starts but one line: the completion of generation 1 arrives when the generation is
    // already 2, and it must not report. The ending checked below, microphone off, shows that the
    // surviving line came from the second call.
    EXPECT_EQ(rig.count(kActive), 1) << ::testing::PrintToString(rig.lines);
    EXPECT_EQ(rig.status->text().rfind(kActive, 0), 0u);
    EXPECT_NE(rig.status->text().find(" \u00B7 microphone off"), std::string::npos) << rig.status->text();
    EXPECT_TRUE(rig.state.cameraSessionReady);
    EXPECT_TRUE(rig.controls->zoomSlider->isEnabled());
    EXPECT_TRUE(rig.controls->modeControl->isEnabled());
    EXPECT_TRUE(rig.controls->recordButton->isEnabled());
}

TEST(CaptureSetupRoom, AnEmptyDeviceListNeverCallsTheRecorder) {
    Rig rig;
    rig.cameras.clear();
    rig.setup->reloadDevices(false);
    EXPECT_FALSE(rig.setup->selectedCameraID());
    rig.setup->configureCapture(true);
    // Settling is enough here. No session is going to start, so waiting for one would merely use
    // up the time limit.
    rig.settle();
    EXPECT_EQ(rig.status->text(), "No camera found. Connect a camera, then choose Refresh Devices in the record menu.");
    EXPECT_FALSE(rig.recorder->hasVideoInput());
    EXPECT_FALSE(rig.recorder->session().isRunning());
    EXPECT_FALSE(rig.state.cameraSessionReady);
    EXPECT_FALSE(rig.controls->zoomSlider->isEnabled());
    EXPECT_FALSE(rig.controls->recordButton->isEnabled());
}

TEST(CaptureSetupRoom, NoCameraFoundDropsAStartStillPending) {
    Rig rig;
    rig.setup->reloadDevices(false);
    rig.setup->configureCapture(true);  // its completion is still on its way
    rig.cameras.clear();
    rig.setup->reloadDevices(true);
    // Even a configuration that finds no camera must outdate the earlier start. Otherwise the late
    // completion would overwrite the message with an active preview and mark the camera session
    // ready.
    rig.setup->configureCapture(true);
    rig.waitForSessions();
    EXPECT_EQ(rig.count(kActive), 0) << ::testing::PrintToString(rig.lines);
    EXPECT_EQ(rig.status->text().rfind("No camera found.", 0), 0u);
    EXPECT_FALSE(rig.state.cameraSessionReady);
}

TEST(CaptureSetupRoom, AMicrophoneThatWentAwayIsNamedAsMissing) {
    Rig rig;
    rig.setup->reloadDevices(false);
    EXPECT_EQ(rig.setup->selectedMicrophoneID(), SyntheticMicrophone::kUniqueID);
    rig.mics.clear();
    // The list is empty now, yet the status below still gives the microphone's name, so the name
    // has to outlive the device's entry in the list.
    rig.setup->reloadDevices(true);
    rig.setup->configureCapture(true);
    rig.waitForSessions();
    EXPECT_FALSE(rig.recorder->hasAudioInput());
    EXPECT_NE(rig.status->text().find("microphone \u201CVantory Test Microphone\u201D is missing"), std::string::npos)
        << rig.status->text();
    EXPECT_EQ(rig.status->text().find("permission"), std::string::npos);
    // The camera alone does not make recording available while the chosen microphone is missing.
    // Compare the first test, where the microphone is switched off on purpose and the button is
    // enabled.
    EXPECT_FALSE(rig.controls->recordButton->isEnabled());

    // Not authorised: the permission ending, even with a microphone selected.
    Rig denied;
    // Building this second rig replaced the global clock and queue with its own, so the checks on
    // the first rig have to be finished before this point.
    denied.auth.microphone = AuthorizationStatus::denied;
    denied.setup->reloadDevices(false);
    denied.setup->refreshAuthorizationAndConfigure(false);
    denied.waitForSessions();
    EXPECT_NE(denied.status->text().find("microphone permission required before recording"), std::string::npos);
}

TEST(CaptureSetupRoom, CameraAuthorisationDecidesBeforeAnythingIsConfigured) {
    struct Case {
        AuthorizationStatus camera;
        const char* line;
    };
    const Case cases[] = {
        {AuthorizationStatus::denied,
         "Camera access is off. Add your user to the video group, then choose Refresh Devices in the record menu."},
        {AuthorizationStatus::restricted, "Camera access is restricted on this computer."},
        {AuthorizationStatus::notDetermined,
         "Camera access is not granted yet. Open the record menu \u2192 Privacy Settings\u2026"},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case keeps a status line or a request count from carrying over into
        // the next.
        Rig rig;
        rig.auth.camera = c.camera;
        rig.setup->reloadDevices(false);
        rig.setup->refreshAuthorizationAndConfigure(false);
        rig.settle();
        EXPECT_EQ(rig.status->text(), c.line);
        EXPECT_FALSE(rig.recorder->hasVideoInput());
        EXPECT_FALSE(rig.controls->modeControl->isEnabled());
        // The argument false means that no prompt may be raised, so the count stays 0 even where
        // access has not been decided.
        EXPECT_EQ(rig.auth.requests, 0);
    }
}

TEST(CaptureSetupRoom, AnsweredPromptsChainCameraThenMicrophoneThenConfigure) {
    Rig rig;
    rig.auth.camera = AuthorizationStatus::notDetermined;
    rig.auth.microphone = AuthorizationStatus::notDetermined;
    // Both requests get this answer, which lets the chain run to its end without a user.
    rig.auth.answerOnRequest = AuthorizationStatus::authorized;
    rig.setup->reloadDevices(false);
    rig.setup->refreshAuthorizationAndConfigure(true);
    // Read before the queue is pumped: the prompt has been announced, but the chain has not yet
    // moved on to the microphone.
    EXPECT_EQ(rig.status->text(), "Camera permission is required to start the preview\u2026");
    rig.waitForSessions();
    EXPECT_EQ(rig.auth.requests, 2);
    EXPECT_EQ(rig.count("Camera allowed. Requesting optional microphone permission"), 1);
    EXPECT_EQ(rig.status->text().rfind(kActive, 0), 0u);
    EXPECT_NE(rig.status->text().find("Vantory Test Microphone"), std::string::npos);
    EXPECT_TRUE(rig.recorder->hasAudioInput());
}

TEST(CaptureSetupRoom, CameraOnlyCanvasFollowsTheCameraAndZoom) {
    Rig rig;
    // The camera delivers less than the 1920 × 1080 canvas. In camera-only mode the canvas shrinks
    // to 1280 × 720 and the label names the camera as the limit; with the screen in the picture it
    // returns to full size.
    rig.setup->setCameraCaptureState(CameraCaptureState{1280, 720});
    rig.setup->applyCanvasOptions(true);
    EXPECT_EQ(rig.setup->appliedCanvas().width, 1280);
    EXPECT_EQ(rig.recorder->canvas().width, 1280);
    EXPECT_EQ(rig.controls->outputSizeLabel->text().toStdString(), "1280 \u00D7 720 \u00B7 camera limit");
    EXPECT_EQ(rig.status->text(), "Canvas set to 16:9 Landscape  1280 \u00D7 720");
    rig.state.currentCaptureMode = CaptureMode::screenAndCamera;
    rig.setup->applyCanvasOptions(false);
    EXPECT_EQ(rig.recorder->canvas().width, 1920);
    EXPECT_EQ(rig.controls->outputSizeLabel->text().toStdString(), "1920 \u00D7 1080");
    // Nothing changes during a take's quality check.
    rig.state.qualityCheckRunning = true;
    // Without the running check this switch would bring the width back to 1280. It stays at 1920
    // because the canvas is held.
    rig.state.currentCaptureMode = CaptureMode::cameraOnly;
    rig.setup->applyCanvasOptions(false);
    EXPECT_EQ(rig.recorder->canvas().width, 1920);
}

}  // namespace
}  // namespace vantory
