/*
 * Carries the capture engine's reports to the handlers that rooms have registered. install fills
 * the callback slots of the controller, the tap and the recorder, and each report walks its list
 * in handlers_ when it arrives, so a handler added after install is still reached. Screen and
 * system-audio samples skip the lists and go straight to the recorder on the thread that delivers
 * them. The reports run their handlers on the main thread: some are posted there, others must
 * already arrive there. The token alive_ goes away with the room and silences whatever comes
 * later.
 */
#include "app/rooms/EngineWiringRoom.h"

#include "app/rooms/MainThread.h"
#include "engine/Recorder.h"
#include "engine/ScreenCaptureController.h"
#include "engine/SystemAudioTap.h"
#include "platform/core/MainQueue.h"

namespace vantory {

EngineWiringRoom::EngineWiringRoom(std::shared_ptr<Recorder> recorder, std::shared_ptr<SystemAudioTap> tap)
    : recorder_(std::move(recorder)), tap_(std::move(tap)) {}

EngineWiringRoom::~EngineWiringRoom() = default;

EngineWiringRoom::Handlers& EngineWiringRoom::handlers() {
    requireMainThread("EngineWiringRoom::handlers");
    return handlers_;
}

const std::shared_ptr<ScreenCaptureController>& EngineWiringRoom::screenCaptureController() const {
    requireMainThread("EngineWiringRoom::screenCaptureController");
    return controller_;
}

// isPaused is asked only during a recording, so a snapshot never says paused without recording.
// Without a recorder the default snapshot is returned.
TakeSnapshot EngineWiringRoom::readTake() const {
    requireMainThread("EngineWiringRoom::readTake");
    TakeSnapshot t;
    if (!recorder_) return t;
    t.recording = recorder_->isRecording();
    t.paused = t.recording && recorder_->isPaused();
    return t;
}

// A recorder is required here, while the tap may be null and its callbacks are then skipped.
void EngineWiringRoom::install(std::shared_ptr<ScreenCaptureController> controller,
                               std::function<void(const SampleBufferRef&)> microphoneSampleHandler) {
    requireMainThread("EngineWiringRoom::install");
    controller_ = controller ? std::move(controller) : ScreenCaptureController::create();
    // Weak, so that callbacks stored in the controller and the tap do not keep the recorder alive
    // after its owners let go.
    std::weak_ptr<Recorder> weakRecorder = recorder_;
    std::weak_ptr<bool> alive = alive_;
    // Posts `work` to the main queue; nothing runs once this room is gone.
    auto onMain = [alive](std::function<void()> work) {
        MainQueue::shared()->async([alive, work = std::move(work)] {
            // The token is tested when the block runs, not when it is posted. The room lives on
            // the main thread too, so it cannot vanish between this test and the use of `this`
            // inside `work`.
            if (alive.lock()) work();
        });
    };
    auto mainOnly = [](const char* what) { requireMainThread(what); };

    controller_->onVideoSample = [weakRecorder](SampleBufferRef sample) {
        if (auto r = weakRecorder.lock()) r->handleScreenSampleBuffer(sample);
    };
    if (tap_) {
        tap_->onAudioSample = [weakRecorder](SampleBufferRef sample) {
            if (auto r = weakRecorder.lock()) r->handleAppAudioSampleBuffer(sample);
        };
        tap_->onInterruption = [this, onMain, weakRecorder](const std::optional<Error>& error) {
            // The recorder is told at once on the reporting thread; only the handlers wait for the
            // main queue. An error means the sound is gone (true), an empty value that it is back
            // (false).
            if (auto r = weakRecorder.lock()) r->setSystemAudioInterrupted(error.has_value());
            // The error is captured by copy, since the reference is no longer valid when the block
            // runs.
            onMain([this, error] {
                // Read on the main queue, so handlers see the take as it is when they run, which
                // may differ from the moment of the report.
                const TakeSnapshot take = readTake();
                for (auto& h : handlers_.systemAudioInterruption) h(error, take);
            });
        };
        tap_->onStartFailure = [this, onMain](int32_t status) {
            onMain([this, status] {
                const TakeSnapshot take = readTake();
                for (auto& h : handlers_.systemAudioStartFailure) h(status, take);
            });
        };
    }
    controller_->onSelectionChanged = [this, onMain](bool active, const std::string& message) {
        onMain([this, active, message] {
            const TakeSnapshot take = readTake();
            for (auto& h : handlers_.selectionChanged) h(active, message, take);
        });
    };
    controller_->onPickerDidSelect = [this, onMain] {
        onMain([this] {
            for (auto& h : handlers_.pickerDidSelect) h();
        });
    };
    controller_->onError = [this, onMain](const Error& error) {
        onMain([this, error] {
            for (auto& h : handlers_.screenCaptureError) h(error);
        });
    };
    // The recorder is shared and can outlive this room, hence the test of the token before
    // handlers_ is touched. This report does not hop: it has to arrive on the main thread already,
    // and the same holds for the other recorder reports that call mainOnly.
    recorder_->onScreenPreviewFrame = [this, alive, mainOnly](const SampleBufferRef& frame) {
        mainOnly("Recorder.onScreenPreviewFrame");
        if (!alive.lock()) return;
        for (auto& h : handlers_.screenPreviewFrame) h(frame);
    };
    recorder_->onAudioLevel = [this, alive, mainOnly](float level) {
        mainOnly("Recorder.onAudioLevel");
        if (!alive.lock()) return;
        for (auto& h : handlers_.audioLevel) h(level);
    };
    recorder_->onMicrophoneInterruption = [this, alive, mainOnly](const std::optional<Error>& error) {
        mainOnly("Recorder.onMicrophoneInterruption");
        if (!alive.lock()) return;
        const TakeSnapshot take = readTake();
        for (auto& h : handlers_.microphoneInterruption) h(error, take);
    };
    // Handed over as it is, with neither the main-thread check nor the token test of its
    // neighbours: whatever it captures must look after its own lifetime.
    recorder_->setMicrophoneSampleHandler(std::move(microphoneSampleHandler));
    recorder_->onCaptureStateChange = [this, alive, mainOnly](const CameraCaptureState& state) {
        mainOnly("Recorder.onCaptureStateChange");
        if (!alive.lock()) return;
        const TakeSnapshot take = readTake();
        for (auto& h : handlers_.captureState) h(state, take);
    };
    recorder_->onRecordingCanvasChange = [this, alive, mainOnly](const CanvasPreset& canvas) {
        mainOnly("Recorder.onRecordingCanvasChange");
        if (!alive.lock()) return;
        const TakeSnapshot take = readTake();
        for (auto& h : handlers_.recordingCanvas) h(canvas, take);
    };
    recorder_->onCameraFormatChange = [this, alive, mainOnly](std::optional<CameraFormatCandidate> format) {
        mainOnly("Recorder.onCameraFormatChange");
        if (!alive.lock()) return;
        const TakeSnapshot take = readTake();
        for (auto& h : handlers_.cameraFormat) h(format, take);
    };
    // Unlike the recorder's other reports this one is posted, so it may come from any thread.
    recorder_->onPersonSegmentationFailure = [this, onMain](const Error& error) {
        onMain([this, error] {
            for (auto& h : handlers_.personSegmentationFailure) h(error);
        });
    };
}

}  // namespace vantory
