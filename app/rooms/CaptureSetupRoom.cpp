/*
 * Chooses the camera and microphone, obtains access to them, starts the preview session and works
 * out the canvas the recorder uses. Access answers come back through the main queue and run the
 * authorization step again, which ends in configureCapture() once the camera is authorised. The
 * session's completion then reaches sessionStarted(), which opens the controls and writes the
 * status line. A generation number drops completions of superseded configurations, and a weak
 * token drops callbacks that arrive after the room is gone.
 */
#include "app/rooms/CaptureSetupRoom.h"

#include "app/logic/CanvasLimit.h"
#include "app/logic/CaptureStatusText.h"
#include "app/logic/DeviceChoice.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/MainThread.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "engine/Recorder.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {
std::vector<DeviceEntry> entries(const std::vector<CaptureDeviceRef>& devices) {
    std::vector<DeviceEntry> out;
    for (const auto& d : devices) out.push_back({d->uniqueID(), d->localizedName()});
    return out;
}
// Gives null both for no id and for an id that is not in the list, so callers treat "nothing
// chosen" and "unplugged" alike unless they check the id themselves.
CaptureDeviceRef find(const std::vector<CaptureDeviceRef>& devices, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    for (const auto& d : devices) {
        if (d->uniqueID() == *id) return d;
    }
    return nullptr;
}
}  // namespace

CaptureSetupRoom::CaptureSetupRoom(Dependencies deps)
    : d_(std::move(deps)), appliedCanvas_(CanvasOptions::preset(0, 1)) {}

void CaptureSetupRoom::setSelectedCameraID(std::optional<std::string> id) {
    requireMainThread("CaptureSetupRoom::setSelectedCameraID");
    selectedCameraID_ = std::move(id);
}

void CaptureSetupRoom::setSelectedMicrophoneID(std::optional<std::string> id) {
    requireMainThread("CaptureSetupRoom::setSelectedMicrophoneID");
    selectedMicrophoneID_ = std::move(id);
    if (auto m = find(audioDevices_, selectedMicrophoneID_)) selectedMicrophoneName_ = m->localizedName();
}

bool CaptureSetupRoom::selectedMicrophonePresent() const {
    requireMainThread("CaptureSetupRoom::selectedMicrophonePresent");
    return find(audioDevices_, selectedMicrophoneID_) != nullptr;
}

AuthorizationStatus CaptureSetupRoom::authorization(CaptureMediaKind kind) const {
    requireMainThread("CaptureSetupRoom::authorization");
    return d_.authorization->status(kind);
}

// Without preservingSelection the choosers get no current id and pick afresh. Both lists are
// replaced before choosing, because the choice is made among the devices present now.
void CaptureSetupRoom::reloadDevices(bool preservingSelection) {
    requireMainThread("CaptureSetupRoom::reloadDevices");
    std::optional<std::string> camera = preservingSelection ? selectedCameraID_ : std::nullopt;
    std::optional<std::string> microphone = preservingSelection ? selectedMicrophoneID_ : std::nullopt;
    devices_ = d_.discoverVideoDevices ? d_.discoverVideoDevices() : std::vector<CaptureDeviceRef>{};
    audioDevices_ = d_.discoverAudioDevices ? d_.discoverAudioDevices() : std::vector<CaptureDeviceRef>{};
    selectedCameraID_ = chooseCamera(entries(devices_), camera, d_.preferredCameraID ? d_.preferredCameraID() : std::nullopt);
    // Laptops here have no brand name to prefer; the sound server's default comes first.
    auto chosen = chooseMicrophone(entries(audioDevices_), microphone, "");
    // A remembered microphone that went away stays selected, so the status line can name it.
    if (preservingSelection && microphone && !chosen) chosen = microphone;
    selectedMicrophoneID_ = chosen;
    // The name is updated only while the device is found. When a remembered microphone disappears,
    // its last known name therefore stays available for the status line.
    if (auto m = find(audioDevices_, selectedMicrophoneID_)) selectedMicrophoneName_ = m->localizedName();
}

// Asks for one permission at a time, camera first. With both undetermined and requestIfNeeded
// true, the first pass requests the camera and returns; its answer starts a second pass, which
// requests the microphone if the camera was authorised; that answer starts a third pass with
// false, which configures with or without sound. A refused camera stops the sequence, whereas a
// refused microphone only means a silent set-up.
void CaptureSetupRoom::refreshAuthorizationAndConfigure(bool requestIfNeeded) {
    requireMainThread("CaptureSetupRoom::refreshAuthorizationAndConfigure");
    const AuthorizationStatus camera = d_.authorization->status(CaptureMediaKind::video);
    const AuthorizationStatus microphone = d_.authorization->status(CaptureMediaKind::audio);
    if (camera == AuthorizationStatus::notDetermined && requestIfNeeded) {
        d_.status->setText(CaptureStatusText::kRequestingCamera);
        d_.authorization->request(CaptureMediaKind::video, accessRequestCompletion(true));
        return;
    }
    if (camera != AuthorizationStatus::authorized) {
        enterNotReadyState();
        d_.status->setText(CaptureStatusText::cameraNotAuthorized(camera));
        return;
    }
    if (microphone == AuthorizationStatus::notDetermined && requestIfNeeded) {
        d_.status->setText(CaptureStatusText::kRequestingMicrophone);
        // Passing false ends the asking: the next pass goes on to configure even if the
        // microphone's status is still undetermined.
        d_.authorization->request(CaptureMediaKind::audio, accessRequestCompletion(false));
        return;
    }
    configureCapture(microphone == AuthorizationStatus::authorized);
}

std::function<void(bool)> CaptureSetupRoom::accessRequestCompletion(bool requestIfNeeded) {
    requireMainThread("CaptureSetupRoom::accessRequestCompletion");
    // The handler itself may be called on any thread: it only posts to the main queue.
    std::weak_ptr<bool> alive = alive_;
    // The answer itself is ignored, because the next pass reads the status from the service again.
    return [this, alive, requestIfNeeded](bool) {
        MainQueue::shared()->async([this, alive, requestIfNeeded] {
            // Checked inside the posted block, since the room may be destroyed between the answer
            // and the block's turn on the main queue.
            if (!alive.lock()) return;
            reloadDevices(true);
            refreshAuthorizationAndConfigure(requestIfNeeded);
        });
    };
}

// The flag is cleared first because the availability updates at the end build their inputs from
// it. The zoom, recenter and mode controls are disabled by hand, as those two updates do not set
// them.
void CaptureSetupRoom::enterNotReadyState() {
    d_.state->cameraSessionReady = false;
    d_.controls->zoomSlider->setEnabled(false);
    d_.controls->recenterButton->setEnabled(false);
    if (d_.setTouchUpEditable) d_.setTouchUpEditable(false);
    d_.controls->modeControl->setEnabled(false);
    d_.availability->updateModeSpecificControls();
    d_.availability->updateRecordAvailability();
}

void CaptureSetupRoom::configureCapture(bool audioGranted) {
    requireMainThread("CaptureSetupRoom::configureCapture");
    // The engine keeps its devices for the whole take; a late access answer leaves the running
    // set-up, its controls and the clock line as they are.
    if (d_.recorder->isRecording()) return;
    CaptureDeviceRef camera = find(devices_, selectedCameraID_);
    if (!camera) {
        // A completion still pending from an earlier camera must not report that camera as
        // running once this one is gone: raising the generation drops it.
        ++configurationGeneration_;
        d_.status->setText(CaptureStatusText::kNoCamera);
        enterNotReadyState();
        return;
    }
    CaptureDeviceRef microphone;
    // Null means a configuration without a microphone: access not granted, switched off by choice,
    // or the selected device not present.
    if (audioGranted && !d_.state->microphoneDisabled) microphone = find(audioDevices_, selectedMicrophoneID_);
    // Taken before the engine is touched, so a completion still pending from an earlier attempt is
    // already out of date, even if configure() fails below.
    const int generation = ++configurationGeneration_;
    enterNotReadyState();
    d_.status->setText(CaptureStatusText::startingPreview(camera->localizedName()));
    Status configured = d_.recorder->configure(camera, microphone);
    if (!configured.ok()) {
        d_.status->setText(CaptureStatusText::setupFailed(configured.error().message));
        enterNotReadyState();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The devices are captured by value, so the status line names those this attempt was given,
    // not whatever is selected when the session starts. The completion must arrive on the main
    // thread, which sessionStarted() requires.
    d_.recorder->startSession([this, alive, generation, camera, microphone](bool running) {
        if (!alive.lock()) return;
        sessionStarted(generation, camera, microphone, running);
    });
}

void CaptureSetupRoom::sessionStarted(int generation, const CaptureDeviceRef& camera, const CaptureDeviceRef& microphone,
                                      bool running) {
    requireMainThread("CaptureSetupRoom::sessionStarted");
    // If two configurations take generations 4 and 5, the completion carrying 4 fails this
    // comparison and leaves the controls and the text to the one carrying 5.
    if (generation != configurationGeneration_) return;  // a later configuration superseded this one
    // Set before the availability calls below, whose inputs read it. A session that failed to
    // start passes through the same lines with false, so the controls close again before the
    // failure text.
    d_.state->cameraSessionReady = running;
    d_.controls->zoomSlider->setEnabled(running);
    d_.controls->recenterButton->setEnabled(running);
    d_.controls->modeControl->setEnabled(running);
    if (d_.setTouchUpEditable) d_.setTouchUpEditable(running && d_.availability->canConfigureComposition());
    d_.availability->updateModeSpecificControls();
    d_.availability->updateRecordAvailability();
    if (!running) {
        d_.status->setText(CaptureStatusText::kPreviewFailed);
        return;
    }
    std::optional<std::pair<int, int>> format;
    if (const auto& f = d_.recorder->activeCameraFormat()) format = std::make_pair(f->width, f->height);
    CaptureStatusText::MicrophonePart mic;
    if (microphone) mic.configuredName = microphone->localizedName();
    mic.disabledByChoice = d_.state->microphoneDisabled;
    mic.authorized = d_.authorization->status(CaptureMediaKind::audio) == AuthorizationStatus::authorized;
    // Filled only when an id is selected but its device is not in the list, which
    // reloadDevices(true) can leave behind on purpose.
    if (selectedMicrophoneID_ && !find(audioDevices_, selectedMicrophoneID_)) mic.missingName = selectedMicrophoneName_;
    d_.status->setText(CaptureStatusText::previewActive(camera->localizedName(), format, mic));
}

void CaptureSetupRoom::setAppliedCanvas(const CanvasPreset& canvas) {
    requireMainThread("CaptureSetupRoom::setAppliedCanvas");
    appliedCanvas_ = canvas;
}

// Only stores the state. The canvas limit and the size label take it into account the next time
// applyCanvasOptions() or updateCaptureQualityDescription() runs.
void CaptureSetupRoom::setCameraCaptureState(const CameraCaptureState& state) {
    requireMainThread("CaptureSetupRoom::setCameraCaptureState");
    cameraCaptureState_ = state;
}

double CaptureSetupRoom::zoom() const { return clampZoom(d_.controls->zoomSlider->doubleValue()); }

// Derives the canvas from the chosen ratio and resolution, then limits it by capture mode, camera
// size and zoom. The take is passed on to the availability check; without one that check reads it
// itself. When output may not be configured, nothing changes, the label included.
void CaptureSetupRoom::applyCanvasOptions(bool announce, std::optional<TakeSnapshot> take) {
    requireMainThread("CaptureSetupRoom::applyCanvasOptions");
    if (!d_.availability->canConfigureOutput(take)) return;
    // Both indexes are cast to an unsigned type, so they must never be negative: -1 would turn
    // into a huge index.
    const CanvasPreset preset = CanvasOptions::preset(static_cast<size_t>(selectedRatioIndex),
                                                      static_cast<size_t>(selectedResolutionIndex));
    // Stays empty until a camera state has been reported, so the limit is then worked out without
    // a camera size.
    std::optional<CameraSize> camera;
    if (cameraCaptureState_) camera = CameraSize{cameraCaptureState_->width, cameraCaptureState_->height};
    const CanvasPreset result = limitedCanvas(preset, d_.state->currentCaptureMode, camera, zoom());
    // The recorder is told only about a real change, so repeated calls with the same choices do
    // not set its canvas again. The preview size and the label are refreshed either way.
    if (!(result == appliedCanvas_)) {
        appliedCanvas_ = result;
        d_.recorder->setCanvas(result);
    }
    if (d_.updatePreviewSize) d_.updatePreviewSize(result);
    d_.controls->outputSizeLabel->setText(QString::fromStdString(sizeLabel(result.width, result.height)));
    // Must follow the assignment of appliedCanvas_, which it describes. It replaces the plain size
    // set just above once a camera state is known; until then the plain size stays.
    updateCaptureQualityDescription();
    // Announces the limited result, which may differ from the preset the user picked.
    if (announce) d_.status->setText("Canvas set to " + result.label());
}

void CaptureSetupRoom::updateCaptureQualityDescription() {
    requireMainThread("CaptureSetupRoom::updateCaptureQualityDescription");
    if (!cameraCaptureState_) return;
    const CanvasPreset selected = CanvasOptions::preset(static_cast<size_t>(selectedRatioIndex),
                                                        static_cast<size_t>(selectedResolutionIndex));
    // Read from the control itself and passed beside the current capture mode, so the description
    // receives both the segment shown and the mode in the shell state.
    const bool segmentCameraOnly = d_.controls->modeControl->selectedSegment() == 0;
    const auto d = describeCaptureQuality(appliedCanvas_, selected,
                                          CameraSize{cameraCaptureState_->width, cameraCaptureState_->height},
                                          d_.state->currentCaptureMode, segmentCameraOnly, zoom());
    d_.controls->outputSizeLabel->setText(QString::fromStdString(d.label));
    d_.controls->outputSizeLabel->setToolTip(QString::fromStdString(d.tooltip));
}

void CaptureSetupRoom::showVideoEffects() { requireMainThread("CaptureSetupRoom::showVideoEffects"); }

}  // namespace vantory
