/*
 * Builds the application's rooms, connects them to the recorder and forwards the actions of the
 * user interface to them. The constructor makes what can exist without a recorder;
 * applicationDidFinishLaunching then creates the recorder, the preview, the engine wiring, the
 * capture set-up, the take and the composition rooms, and after them the window, at once or once
 * onboarding is over. Engine reports come in through the handlers and change the shared state_ and
 * controls_, from which the availability rules work. Many methods insist on the main thread, and
 * the accessors of rooms made at launch end in a fatal error when called too early.
 */
#include "app/rooms/AppDelegate.h"

#include <thread>

#include "engine/RecordingsFolder.h"

#include <QApplication>
#include <QColor>
#include <QMessageBox>
#include <algorithm>

#include "app/logic/CanvasLimit.h"
#include "app/logic/CaptureStatusText.h"
#include "app/logic/InitialControls.h"
#include "app/logic/LevelMeterModel.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/BackdropRoom.h"
#include "app/rooms/CompositionRoom.h"
#include "app/rooms/CompositionWiring.h"
#include "app/rooms/DeviceChoiceRoom.h"
#include "app/rooms/PreviewDragRoom.h"
#include "app/rooms/RecordingsFolderRoom.h"
#include "app/rooms/SystemAudioRoom.h"
#include "app/rooms/TouchUpRoom.h"
#include "app/services/AlertPresenter.h"
#include "app/services/DesktopServices.h"
#include "app/ui/FolderChooser.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/EngineWiringRoom.h"
#include "app/rooms/MainThread.h"
#include "app/rooms/PreviewRoom.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TakeWiring.h"
#include "app/ui/RecordingCardView.h"
#include "engine/RecordingsFolder.h"
#include "app/rooms/TeleprompterRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/Icons.h"
#include "app/ui/MainWindow.h"
#include "app/ui/TouchUpControl.h"
#include "engine/Recorder.h"
#include "engine/ScreenCaptureController.h"
#include "engine/SystemAudioTap.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/core/Fatal.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "prompter/PrompterVoiceFollow.h"
#include "prompter/ui/TeleprompterController.h"

#ifndef VANTORY_VERSION
#define VANTORY_VERSION ""
#endif

namespace vantory {

namespace {

bool isLayoutReportArguments(const std::vector<std::string>& args) {
    // The flag has to be the first argument after the program name and needs a further argument
    // behind it; "--layout-report" alone is a normal launch.
    return args.size() >= 3 && args[1] == "--layout-report";
}

}  // namespace

// The callbacks given to the availability room capture this and look up the recorder and the
// capture set-up at each call, because neither exists yet at this point.
AppDelegate::AppDelegate(const std::vector<std::string>& arguments, QObject* parent)
    : QObject(parent), controls_(std::make_unique<MainWindowControls>()) {
    requireMainThread("AppDelegate::AppDelegate");
    state_.isLayoutReport = isLayoutReportArguments(arguments);
    selectedRecordingFormat = InitialControls::recordingFormat(UserDefaults::standard().string("recording.videoFormat"));
    controls_->recordingFormatDetail->setText(
        QString::fromStdString(InitialControls::recordingFormatDetail(selectedRecordingFormat)));
    statusLine_ = std::make_unique<StatusLineRoom>(*controls_->statusLabel);
    statusLine_->sayWhenSettingsCannotBeSaved(UserDefaults::standard());
    AvailabilityRoom::Sources sources;
    sources.readTake = [this] { return readTake(); };
    sources.microphone = [this](AvailabilityInputs& in) {
        // Until launch has made the capture set-up, the microphone inputs keep the values they
        // came in with.
        if (!captureSetup_) return;
        in.microphoneAuthorized = captureSetup_->authorization(CaptureMediaKind::audio) == AuthorizationStatus::authorized;
        in.selectedMicrophonePresent = captureSetup_->selectedMicrophonePresent();
    };
    sources.applyCanvasOptions = [this](TakeSnapshot take) {
        if (captureSetup_) captureSetup_->applyCanvasOptions(false, take);
    };
    availability_ = std::make_unique<AvailabilityRoom>(*controls_, state_, std::move(sources));
    systemAudioTap_ = std::make_shared<SystemAudioTap>();
    desktopServices = std::make_shared<SystemDesktopServices>();
    alerts = std::make_shared<MessageBoxAlertPresenter>();
    folderChooser = std::make_shared<FileDialogFolderChooser>();
    // The teleprompter owns the voice follow that the microphone buffers go to.
    const bool capturablePrompter =
        std::find(arguments.begin(), arguments.end(), "--capturable-prompter") != arguments.end();
    teleprompterRoom_ = std::make_unique<TeleprompterRoom>(!state_.isLayoutReport, capturablePrompter);
    voiceFollow_ = teleprompterRoom_->teleprompter().voiceFollow;
    // Created without a parent. Once a window exists the destructor leaves the card to it; without
    // one the destructor deletes the card itself.
    recordingCard_ = new RecordingCardView;
    controls_->recordingCard = recordingCard_;
}

AppDelegate::~AppDelegate() {
    // The recorder's reports and the availability rules name rooms: silence them before the
    // rooms go.
    if (availability_) availability_->clearRules();
    takeWiring_.reset();
    composition_.reset();
    preview_.reset();
    // The capture set-up holds raw pointers to the controls, the state, the status line and the
    // availability room, so it has to go before them.
    captureSetup_.reset();
    engineWiring_.reset();
    // There is no recorder when launch never ran or gave way to an existing instance.
    if (recorder_) {
        recorder_->onScreenPreviewFrame = nullptr;
        recorder_->onAudioLevel = nullptr;
        recorder_->onCaptureStateChange = nullptr;
        recorder_->onRecordingCanvasChange = nullptr;
        recorder_->onCameraFormatChange = nullptr;
        recorder_->onPersonSegmentationFailure = nullptr;
    }
    if (!window_) delete recordingCard_;  // never placed
    // The controls were handed to the window, so their struct is released after it. Without a
    // window this deletes null, which does nothing.
    delete window_.data();
    controls_.reset();
}

// Has an effect on the microphone buffers only before configureScreenCapture, which copies the
// pointer into the buffer callback; a later call leaves the buffers going to the earlier object.
void AppDelegate::setVoiceFollow(std::shared_ptr<PrompterVoiceFollow> follow) {
    requireMainThread("AppDelegate::setVoiceFollow");
    voiceFollow_ = std::move(follow);
}

CaptureSetupRoom& AppDelegate::captureSetup() {
    // The check turns a call made too early into a named fatal error in place of a null
    // dereference; the other room accessors follow the same pattern.
    if (!captureSetup_) fatalError("the capture set-up exists only after launch");
    return *captureSetup_;
}

EngineWiringRoom& AppDelegate::engineWiring() {
    if (!engineWiring_) fatalError("the engine wiring exists only after launch");
    return *engineWiring_;
}

CompositionWiring& AppDelegate::composition() {
    if (!composition_) fatalError("the composition rooms exist only after launch");
    return *composition_;
}

RecordingsFolder& AppDelegate::recordingsFolder() {
    requireMainThread("AppDelegate::recordingsFolder");
    // Made on first use, so unlike the rooms it can be asked for before launch. The main-thread
    // check above keeps two threads from creating it at once.
    if (!recordingsFolder_) recordingsFolder_ = std::make_unique<RecordingsFolder>(UserDefaults::standard(), !isLayoutReport());
    return *recordingsFolder_;
}

TakeWiring& AppDelegate::takeWiring() {
    if (!takeWiring_) fatalError("the take exists only after launch");
    return *takeWiring_;
}

void AppDelegate::toggleRecording() { takeWiring().take().toggleRecording(); }
void AppDelegate::togglePause() { takeWiring().take().togglePause(); }
void AppDelegate::captureQualityCheck() { takeWiring().qualityCheck().captureQualityCheck(); }
RecordingItemsState AppDelegate::recordingMenuState() {
    requireMainThread("AppDelegate::recordingMenuState");
    // A recording state set in state_ takes precedence over the recorder's own, and the menu then
    // shows that one.
    const TakeSnapshot take = state_.reportRecordingState ? *state_.reportRecordingState : readTake();
    RecordingMenuFacts facts;
    facts.recording = take.recording;
    facts.paused = take.paused;
    // Read from the button itself, so the menu item follows whatever the availability rules last
    // did to the button.
    facts.recordButtonEnabled = controls_->recordButton->isEnabled();
    facts.qualityCheckRunning = state_.qualityCheckRunning;
    return recordingItemsState(facts);
}

PreviewRoom& AppDelegate::preview() {
    if (!preview_) fatalError("the preview exists only after launch");
    return *preview_;
}

std::shared_ptr<ScreenCaptureController> AppDelegate::screenCaptureController() const {
    // Null before the engine wiring exists, so callers have to test the result, as
    // applicationWillTerminate does.
    return engineWiring_ ? engineWiring_->screenCaptureController() : nullptr;
}

TeleprompterController& AppDelegate::teleprompter() { return teleprompterRoom_->teleprompter(); }

TakeSnapshot AppDelegate::readTake() const {
    // Without a recorder the answer is a default snapshot, which lets the availability rules run
    // before launch.
    if (!recorder_) return {};
    TakeSnapshot t;
    t.recording = recorder_->isRecording();
    // Paused is reported only together with recording, so a snapshot from here is never paused
    // without a take.
    t.paused = t.recording && recorder_->isPaused();
    return t;
}

// The order matters: the preview and the engine wiring take the recorder, and building the window
// uses the capture set-up and the composition rooms.
void AppDelegate::applicationDidFinishLaunching() {
    requireMainThread("AppDelegate::applicationDidFinishLaunching");
    QApplication::setWindowIcon(Icons::applicationIcon());
    // When another instance was activated, launch stops here with no recorder, rooms or window,
    // which is why the destructor and the termination code test for them. A layout report does not
    // look for another instance.
    if (!state_.isLayoutReport && hooks.activateExistingInstance && hooks.activateExistingInstance()) return;
    if (hooks.buildMainMenu) hooks.buildMainMenu(*this);
    if (!authorization) {
        // The service is a shared object that this class does not own, so the pointer gets a
        // deleter that does nothing. A service set before launch is kept.
        authorization = std::shared_ptr<CaptureAuthorizationService>(&CaptureAuthorizationService::shared(),
                                                                     [](CaptureAuthorizationService*) {});
    }
    recorder_ = Recorder::create(true);
    preview_ = std::make_unique<PreviewRoom>(recorder_, *controls_->previewView);
    preview_->attachCameraLayer();
    configureScreenCapture();
    composition_ = std::make_unique<CompositionWiring>(*this);
    // A layout report goes straight to the window: no onboarding, folder tidying, hot keys, Space
    // pause or update check.
    if (state_.isLayoutReport) {
        enterMainInterface();
        return;
    }
    showInitialInterface();
    tidyRecordingsFolder();
    if (hooks.installGlobalHotKeys) hooks.installGlobalHotKeys(*this);
    if (hooks.installSpacePause) hooks.installSpacePause(*this);
    if (hooks.checkForUpdatesAutomatically) hooks.checkForUpdatesAutomatically(*this);
}

// What an earlier run left in the recordings folders is looked at off the main thread (a folder
// may be on a slow drive); an interrupted take is named once on the status line.
void AppDelegate::tidyRecordingsFolder() {
    // The paths are collected here because recordingsFolder() may be used on the main thread only;
    // the worker gets its own copy of the list.
    std::vector<std::string> folders{recordingsFolder().current()->url()};
    // With a custom folder chosen, the default one is looked at as well, since earlier takes may
    // have gone there.
    if (!recordingsFolder().isDefault()) folders.push_back(RecordingsFolder::defaultFolder());
    QPointer<AppDelegate> self(this);
    std::thread([self, folders] {
        RecordingsFolder::LaunchTidying found;
        for (const std::string& folder : folders) {
            RecordingsFolder::LaunchTidying here = RecordingsFolder::tidyAtLaunch(folder);
            found.removed.insert(found.removed.end(), here.removed.begin(), here.removed.end());
            // The first find wins, and the current folder comes first in the list, so its
            // interrupted take is named ahead of one in the default folder.
            if (!found.interruptedTake) found.interruptedTake = here.interruptedTake;
        }
        // The thread is detached and may outlast this object, so it only carries self along; the
        // pointer is tested and used back on the main queue.
        MainQueue::shared()->async([self, found] {
            if (!self) return;
            if (auto note = self->recordingsFolder().interruptedTakeNote(found)) self->statusLine_->showAfterLaunch(*note);
        });
    }).detach();
}

// Goes from the engine outwards: wiring, handlers and installation first, then the capture set-up,
// then the take. The availability room and the status line come from the constructor, and
// authorization must have been set by launch.
void AppDelegate::configureScreenCapture() {
    requireMainThread("AppDelegate::configureScreenCapture");
    if (!recorder_) fatalError("configureScreenCapture() needs the recorder");
    engineWiring_ = std::make_unique<EngineWiringRoom>(recorder_, systemAudioTap_);
    installEngineHandlers();
    // The callback holds the shared pointer itself, so it needs nothing from this object and keeps
    // the voice follow alive as long as the callback exists.
    std::shared_ptr<PrompterVoiceFollow> follow = voiceFollow_;
    engineWiring_->install(screenCaptureControllerForLaunch, [follow](const SampleBufferRef& buffer) {
        if (follow) follow->append(buffer);
    });
    CaptureSetupRoom::Dependencies deps;
    // The set-up gets borrowed pointers for the controls, state, status line, availability and
    // authorization, so this object has to keep them alive for as long as the set-up exists.
    deps.recorder = recorder_;
    deps.controls = controls_.get();
    deps.state = &state_;
    deps.status = statusLine_.get();
    deps.availability = availability_.get();
    deps.authorization = authorization.get();
    deps.discoverVideoDevices = [] { return CaptureDeviceDiscovery::devices(CaptureMediaType::video); };
    deps.discoverAudioDevices = [] { return CaptureDeviceDiscovery::devices(CaptureMediaType::audio); };
    deps.preferredCameraID = []() -> std::optional<std::string> {
        // Without a built-in camera no preference is given.
        if (auto c = CaptureDeviceDiscovery::builtInCamera()) return c->uniqueID();
        return std::nullopt;
    };
    deps.updatePreviewSize = [this](const CanvasPreset& canvas) { updatePreviewSize(canvas); };
    deps.setTouchUpEditable = [this](bool editable) {
        // The composition rooms are created after the capture set-up, so a call during launch may
        // find none and is then ignored.
        if (composition_) composition_->touchUp().control().setEditable(editable);
    };
    captureSetup_ = std::make_unique<CaptureSetupRoom>(std::move(deps));
    takeWiring_ = std::make_unique<TakeWiring>(*this, *recordingCard_);
}

void AppDelegate::installEngineHandlers() {
    // The handlers use the preview and the capture set-up without testing them, so reports must
    // not be delivered before configureScreenCapture has finished or after those rooms are gone.
    auto& h = engineWiring_->handlers();
    h.screenPreviewFrame.push_back([this](const SampleBufferRef& frame) { preview_->displayComposedFrame(frame); });
    h.audioLevel.push_back([this](float level) {
        AudioLevelMeter& meter = *controls_->audioMeter;
        // Levels that arrive while the meter has no input are dropped, so they neither move it nor
        // start its timer.
        if (!meter.inputAvailable()) return;
        meter.setTargetLevel(meterLevel(level));
        meter.startDecayTimerIfNeeded();
    });
    h.captureState.push_back([this](const CameraCaptureState& s, TakeSnapshot take) {
        captureSetup_->setCameraCaptureState(s);
        // The rule is asked about the snapshot that came with the report, not about a fresh
        // reading, so the decision and the canvas change refer to the same moment. During a state
        // that forbids output changes, only the description is refreshed.
        if (availability_->canConfigureOutput(take)) captureSetup_->applyCanvasOptions(false, take);
        captureSetup_->updateCaptureQualityDescription();
    });
    h.recordingCanvas.push_back([this](const CanvasPreset& canvas, TakeSnapshot) {
        // The applied canvas is stored before the preview is resized and the quality text rebuilt,
        // so that the text can refer to the new canvas.
        captureSetup_->setAppliedCanvas(canvas);
        updatePreviewSize(canvas);
        captureSetup_->updateCaptureQualityDescription();
    });
    h.cameraFormat.push_back([this](const std::optional<CameraFormatCandidate>& format, TakeSnapshot) {
        // A report without a format leaves the status line as it is.
        if (format) statusLine_->setText(CaptureStatusText::cameraFormatChanged(format->width, format->height));
    });
    h.personSegmentationFailure.push_back([this](const Error& e) {
        statusLine_->setText("Cutout unavailable on this computer: " + e.message + " \u00B7 pick Rectangle or Circle");
    });
    h.selectionChanged.push_back(
        [this](bool active, const std::string& message, TakeSnapshot take) { handleSelectionChanged(active, message, take); });
    h.pickerDidSelect.push_back([this] { showMainWindow(); });
    h.screenCaptureError.push_back([this](const Error& e) { statusLine_->setText("Screen capture failed: " + e.message); });
    h.systemAudioStartFailure.push_back([this](int32_t status, TakeSnapshot) { systemAudioFailedToStart(status); });
}

void AppDelegate::handleSelectionChanged(bool active, const std::string& message, TakeSnapshot take) {
    // The flag and the recorder's composition are both updated before the record availability is
    // worked out again, so the rules see the new source.
    state_.screenSourceReady = active;
    controls_->chooseScreenButton->setText(active ? QString::fromUtf8("Add Windows\u2026")
                                                  : QString::fromUtf8("Choose Screen or Window\u2026"));
    controls_->stopScreenButton->setVisible(active);
    recorder_->editComposition([active](RecorderComposition& c) { c.screenSourceActive = active; });
    availability_->updateRecordAvailability();
    controls_->systemAudioCheckbox->setToolTip("Mix the sound playing on this computer into the recording");
    // During a take the status line is left alone and only the recording clock is refreshed; the
    // source message is shown outside a take, and only in the screen and camera mode.
    if (take.recording) {
        if (hooks.updateRecordingClock) hooks.updateRecordingClock();
    } else if (state_.currentCaptureMode == CaptureMode::screenAndCamera) {
        statusLine_->setText(active ? "Screen source active \u00B7 camera will appear as picture-in-picture" : message);
    }
}

void AppDelegate::systemAudioFailedToStart(int32_t status) {
    requireMainThread("AppDelegate::systemAudioFailedToStart");
    // The system audio room handles the failure unless an alert hook is set; the hook forces the
    // path below even when the room exists.
    if (composition_ && !hooks.showSystemAudioAlert) {
        composition_->systemAudio().systemAudioFailedToStart(status);
        return;
    }
    // The checkbox and the recorder are switched off together, before any early return, so they
    // agree whether or not an alert follows.
    controls_->systemAudioCheckbox->setChecked(false);
    recorder_->setSystemAudioEnabled(false);
    // No alert appears during a take, because the box below is modal and would hold up the user
    // until it is closed.
    if (readTake().recording) {
        if (hooks.updateRecordingClock) hooks.updateRecordingClock();
        return;
    }
    if (hooks.showSystemAudioAlert) {
        hooks.showSystemAudioAlert(status);
        return;
    }
    QMessageBox box(window_);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setText("System Audio Is Not Available");
    box.setInformativeText(QString::fromStdString(
        "Recording system audio needs the sound server's monitor of your output (error " + std::to_string(status) +
        "). Check that the sound server is running and has an output device, then try again.\n\n"
        "The microphone keeps recording either way."));
    box.addButton("Not Now", QMessageBox::RejectRole);
    box.exec();
}

void AppDelegate::showInitialInterface() {
    requireMainThread("AppDelegate::showInitialInterface");
    // A hook that returns true has taken over the screen; the main window then appears only when
    // enterMainInterface is called later.
    if (hooks.showOnboarding && hooks.showOnboarding(*this)) return;
    enterMainInterface();
}

void AppDelegate::enterMainInterface() {
    requireMainThread("AppDelegate::enterMainInterface");
    if (state_.mainInterfaceBuilt) return;
    // Set before the building starts, so a second or nested call returns at once and there is one
    // window.
    state_.mainInterfaceBuilt = true;
    // Speech may have been allowed during onboarding: follow voice starts from that answer.
    teleprompterRoom_->teleprompter().adoptFollowVoiceDefault();
    buildRedesignedWindow();
    if (takeWiring_) takeWiring_->windowBuilt();
    if (hooks.windowBuilt) hooks.windowBuilt(*this, *window_);
    if (state_.isLayoutReport) return;
    // Nothing asks here; the cached answers are refreshed first, off the main thread, and the
    // devices are discovered once they are in.
    QPointer<AppDelegate> self(this);
    // The answer may arrive after this object is gone, hence the guarded pointer. Devices are
    // reloaded before capture is configured, so configuring works from the fresh list, and false
    // means that nobody is asked for access.
    authorization->refresh([self] {
        if (!self) return;
        self->reloadDevices(false);
        self->refreshAuthorizationAndConfigure(false);
    });
}

// Fills in the contents and the controls first, builds the window from them, then gives the
// recorder its starting values and shows the window. The capture set-up and the composition rooms
// must already exist.
void AppDelegate::buildRedesignedWindow() {
    requireMainThread("AppDelegate::buildRedesignedWindow");
    if (!recorder_) fatalError("the main window needs the recorder");
    MainWindow::Contents contents;
    contents.version = QString::fromStdString(InitialControls::versionText(std::string(VANTORY_VERSION)));
    for (const auto& r : CanvasOptions::ratios) {
        // The length is passed along because the text comes as a pointer and a size, so no closing
        // zero byte is relied on.
        const QString title = QString::fromUtf8(r.title.data(), static_cast<qsizetype>(r.title.size()));
        const QString name = QString::fromUtf8(r.name.data(), static_cast<qsizetype>(r.name.size()));
        contents.ratios.push_back({title, title + " \u00B7 " + name});
    }
    for (const auto& r : CanvasOptions::resolutions) {
        const QString title = QString::fromUtf8(r.title.data(), static_cast<qsizetype>(r.title.size()));
        const QString name = QString::fromUtf8(r.name.data(), static_cast<qsizetype>(r.name.size()));
        contents.resolutions.push_back({title, name + " output quality"});
    }
    contents.selectedRatio = captureSetup_->selectedRatioIndex;
    contents.selectedResolution = captureSetup_->selectedResolutionIndex;
    for (const auto& p : kStageBackdropPresets) contents.stageBackdrops.push_back({p.name, QColor::fromRgbF(p.red, p.green, p.blue)});
    auto stored = UserDefaults::standard().object("stage.backdropIndex");
    std::optional<long long> storedIndex;
    // Only a value stored as an integer counts; a missing one or one of another type is passed on
    // as no index, and stageBackdropIndex settles the choice.
    if (stored && UserDefaults::standard().type("stage.backdropIndex") == UserDefaults::Type::integer)
        storedIndex = UserDefaults::standard().integer("stage.backdropIndex");
    contents.stageBackdropIndex = stageBackdropIndex(storedIndex);

    auto& c = *controls_;
    // Segment 1 stands for ProRes 422 and segment 0 for any other format.
    c.recordingFormatControl->setSelectedSegment(selectedRecordingFormat == VideoRecordingFormat::proRes422 ? 1 : 0);
    c.recordingFormatDetail->setText(QString::fromStdString(InitialControls::recordingFormatDetail(selectedRecordingFormat)));
    const Color backdrop = composition().backdrops().adoptStoredCanvasBackdrop();
    c.canvasBackdropWell->setColor(QColor::fromRgbF(backdrop.red, backdrop.green, backdrop.blue));
    c.pauseButton->setText("Pause");
    c.pauseButton->setToolTip("Pause recording (Space, or Ctrl+Alt+P from any app)");
    window_ = new MainWindow(c, contents);

    // The recorder gets the same format that the control shows, both taken from the stored setting
    // read in the constructor.
    recorder_->setRecordingFormat(selectedRecordingFormat);
    recorder_->editComposition([](RecorderComposition& comp) { comp.screenLayoutMode = ScreenLayoutMode::blur; });
    recorder_->editComposition([](RecorderComposition& comp) { comp.screenVerticalAlignment = ScreenVerticalAlignment::center; });
    recorder_->setCameraFrameStyle(CameraFrameStyle::rectangle);

    availability_->setWindow(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The panel's host, and voice follow's question whether the microphone is ready.
    QPointer<AppDelegate> self(this);
    teleprompterRoom_->attach(window_, window_->previewStage(), c.prompterButton, *statusLine_,
                              [self]() -> std::optional<TeleprompterRoom::MicrophoneFacts> {
                                  // No facts at all means that this object is gone. If only the
                                  // capture set-up is missing, the authorization and the selected
                                  // device keep their defaults.
                                  if (!self) return std::nullopt;
                                  TeleprompterRoom::MicrophoneFacts f;
                                  f.microphoneDisabled = self->state_.microphoneDisabled;
                                  f.cameraSessionReady = self->state_.cameraSessionReady;
                                  if (self->captureSetup_) {
                                      f.microphoneAuthorized = self->captureSetup_->authorization(CaptureMediaKind::audio) ==
                                                               AuthorizationStatus::authorized;
                                      f.selectedMicrophonePresent = self->captureSetup_->selectedMicrophonePresent();
                                  }
                                  return f;
                              });
    // Applied after window_ is set, because updatePreviewSize ignores a canvas while there is no
    // window. Nothing is announced, as the user has changed nothing.
    applyCanvasOptions(false);
    applySoftwareZoom(1, false);
    updateModeSpecificControls();
    if (composition_) composition_->windowBuilt(*window_);
}

void AppDelegate::reloadDevices(bool preservingSelection) { captureSetup().reloadDevices(preservingSelection); }
void AppDelegate::refreshAuthorizationAndConfigure(bool requestIfNeeded) {
    captureSetup().refreshAuthorizationAndConfigure(requestIfNeeded);
}
void AppDelegate::configureCapture(bool audioGranted) { captureSetup().configureCapture(audioGranted); }
void AppDelegate::refreshDevices() {
    requireMainThread("AppDelegate::refreshDevices");
    // Configuring removes and re-adds both inputs: never during a take or the quality check.
    if (!canConfigureOutput()) return;
    QPointer<AppDelegate> self(this);
    authorization->refresh([self] {
        if (!self) return;
        // True keeps the user's device choice, unlike the first load in enterMainInterface, which
        // passes false.
        self->reloadDevices(true);
        self->refreshAuthorizationAndConfigure(false);
    });
}
// The availability room is made in the constructor, so these questions and updates also work
// before launch; the calls that go through captureSetup() do not.
bool AppDelegate::canConfigureOutput() const { return availability_->canConfigureOutput(); }
bool AppDelegate::canConfigureComposition() const { return availability_->canConfigureComposition(); }
void AppDelegate::applyCanvasOptions(bool announce) { captureSetup().applyCanvasOptions(announce); }
void AppDelegate::updateCaptureQualityDescription() { captureSetup().updateCaptureQualityDescription(); }
void AppDelegate::updateConfigurationAvailability() { availability_->updateConfigurationAvailability(); }
void AppDelegate::updateModeSpecificControls() { availability_->updateModeSpecificControls(); }
void AppDelegate::updateRecordAvailability() { availability_->updateRecordAvailability(); }
void AppDelegate::showVideoEffects() { captureSetup().showVideoEffects(); }
std::function<void(bool)> AppDelegate::accessRequestCompletion(bool requestIfNeeded) {
    return captureSetup().accessRequestCompletion(requestIfNeeded);
}
int AppDelegate::configurationGeneration() { return captureSetup().configurationGeneration(); }
const CanvasPreset& AppDelegate::appliedCanvas() { return captureSetup().appliedCanvas(); }
PreviewView* AppDelegate::previewView() const { return controls_->previewView; }
ElidingLabel* AppDelegate::statusLabel() const { return controls_->statusLabel; }

void AppDelegate::updatePreviewSize(const CanvasPreset& canvas) {
    requireMainThread("AppDelegate::updatePreviewSize");
    if (window_) window_->updatePreviewSize(canvas.width, canvas.height);
}

void AppDelegate::applySoftwareZoom(double zoom, bool announce) {
    requireMainThread("AppDelegate::applySoftwareZoom");
    // The composition room does the whole job when it exists; the rest serves the time before it
    // is made and needs the preview.
    if (composition_) {
        composition_->composition().applySoftwareZoom(zoom, announce);
        return;
    }
    // The label and the message use the zoom that the preview returns, not the one asked for, so
    // they show what was really applied.
    const double z = preview().applySoftwareZoom(zoom);
    controls_->zoomValueLabel->setText(QString::fromStdString(InitialControls::zoomText(z)));
    // While the output may not be configured, the zoom still reaches the preview and its label,
    // but the canvas options are not applied again.
    if (canConfigureOutput()) applyCanvasOptions(false);
    updateCaptureQualityDescription();
    if (announce) {
        statusLine_->setText("Software Zoom " + InitialControls::zoomText(z) + " \u00B7 applied to preview and recording");
    }
}

void AppDelegate::showMainWindow() {
    requireMainThread("AppDelegate::showMainWindow");
    // There is no window during onboarding, and a request to show it is then ignored.
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::applicationDidBecomeActive() {
    requireMainThread("AppDelegate::applicationDidBecomeActive");
    // Access may have been changed in the system settings while the app was in the background, so
    // the cached answers are refreshed; no devices are reloaded here.
    if (authorization) authorization->refresh();
    if (hooks.didBecomeActive) hooks.didBecomeActive();
}

void AppDelegate::applicationWillTerminate() {
    requireMainThread("AppDelegate::applicationWillTerminate");
    // The take is finished first, while screen capture is still running, and the capture
    // controller is stopped last.
    if (takeWiring_) takeWiring_->finishTakeBeforeQuit();
    teleprompterRoom_->teleprompter().hide();
    if (hooks.hideTeleprompter) hooks.hideTeleprompter();
    if (auto controller = screenCaptureController()) controller->stop();
}

// These forwards, down to the touch-up control, go through composition() and so end in a fatal
// error before launch.
void AppDelegate::captureModeChanged(int segment) { composition().composition().captureModeChanged(segment); }
void AppDelegate::chooseScreenSource() { composition().composition().chooseScreenSource(); }
void AppDelegate::beginPreviewDrag(double x, double y) { composition().drag().beginPreviewDrag({x, y}); }
void AppDelegate::updatePreviewDrag(double x, double y) { composition().drag().updatePreviewDrag({x, y}); }
QMenu* AppDelegate::makeCaptureOptionsMenu() { return composition().deviceChoice().makeCaptureOptionsMenu(); }
void AppDelegate::chooseRecordingsFolder() { composition().folders().chooseRecordingsFolder(); }
void AppDelegate::useDefaultRecordingsFolder() { composition().folders().useDefaultRecordingsFolder(); }
void AppDelegate::showRecordingsFolder() { composition().folders().showRecordingsFolder(); }
void AppDelegate::stageBackdropSelected(int index) { composition().backdrops().stageBackdropSelected(index); }
TouchUpControl& AppDelegate::touchUpControl() { return composition().touchUp().control(); }

// The teleprompter room exists from the constructor on, so these two do not depend on launch.
void AppDelegate::toggleTeleprompter() { teleprompterRoom_->toggleTeleprompter(); }
void AppDelegate::editTeleprompterScript() { teleprompterRoom_->editTeleprompterScript(); }

}  // namespace vantory
