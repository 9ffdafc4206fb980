/*
 * Builds the composition rooms and joins them to the application delegate, then to the widgets.
 * The constructor makes the rooms and gives them callbacks that look up the delegate's state when
 * called; windowBuilt runs later, connects the widgets' signals to the rooms' handlers and pushes
 * the starting values. Data flows from widget to room to recorder, and comes back to the widgets
 * through the callbacks. Some of those setters block signals, so that showing a value is not taken
 * for a user's change.
 */
#include "app/rooms/CompositionWiring.h"

// Engine headers before Qt's widgets (the ui library builds with QT_NO_EMIT; keep it simple).
#include "engine/Recorder.h"
#include "engine/RecordingsFolder.h"
#include "engine/ScreenCaptureController.h"
#include "engine/SystemAudioTap.h"

#include <QCheckBox>
#include <QToolButton>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/BackdropRoom.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/CompositionRoom.h"
#include "app/rooms/DeviceChoiceRoom.h"
#include "app/rooms/PreviewDragRoom.h"
#include "app/rooms/PreviewRoom.h"
#include "app/rooms/RecordingsFolderRoom.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/SystemAudioRoom.h"
#include "app/rooms/TeleprompterRoom.h"
#include "app/rooms/TouchUpRoom.h"
#include "app/services/AlertPresenter.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/services/DesktopServices.h"
#include "app/ui/FolderChooser.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenPickerDialog.h"
#include "app/ui/TouchUpControl.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

namespace {

// The lambdas hold the delegate by reference, so it has to outlive the rooms that receive these
// links. They read its state at each call, which is why one set of links can serve all the rooms.
CompositionLinks linksOf(AppDelegate& d) {
    CompositionLinks l;
    l.showStatus = [&d](const std::string& text) { d.statusLine().setText(text); };
    l.takeFlags = [&d] {
        // Flags are taken from the availability inputs, so the rooms' checks and the enabling of
        // the controls rest on the same view of the take.
        const AvailabilityInputs in = d.availability().inputs();
        const TakeSnapshot t = in.effectiveTake();
        return TakeFlags{t.recording, t.paused, in.qualityCheckRunning};
    };
    l.updateRecordingClock = [&d] {
        // The hook is tested at each call, so it may be installed after the links were made.
        if (d.hooks.updateRecordingClock) d.hooks.updateRecordingClock();
    };
    l.updateAvailability = [&d] { d.availability().updateConfigurationAvailability(); };
    l.cameraSessionReady = [&d] { return d.state().cameraSessionReady; };
    l.screenSourceReady = [&d] { return d.state().screenSourceReady; };
    return l;
}

// Copies name and identifier of each device in the given order. The entries are dereferenced
// unchecked, so the list must hold no null reference.
std::vector<MenuDevice> menuDevices(const std::vector<CaptureDeviceRef>& devices) {
    std::vector<MenuDevice> out;
    for (const auto& d : devices) out.push_back({d->localizedName(), d->uniqueID()});
    return out;
}

}  // namespace

// Needs the recorder, desktop services, folder chooser and alerts to exist, as they are
// dereferenced here. Order matters too: drag_ is given *composition_, and deviceChoice_ is given
// *folders_. The widgets may still be missing, because the callbacks hold the controls struct by
// reference and use its pointers only when called.
CompositionWiring::CompositionWiring(AppDelegate& d) : d_(d) {
    requireMainThread("CompositionWiring");
    Recorder& recorder = *d.recorder();
    UserDefaults& defaults = UserDefaults::standard();
    const CompositionLinks links = linksOf(d);
    auto& c = d.controls();

    folders_ = std::make_unique<RecordingsFolderRoom>(d.recordingsFolder(), *d.desktopServices, *d.folderChooser, links,
                                                      [&d]() -> QWidget* { return d.window(); });

    CompositionRoom::Controls cc;
    cc.updateModeSpecificControls = [&d] { d.availability().updateModeSpecificControls(); };
    cc.storeCaptureMode = [&d](CaptureMode mode) { d.state().currentCaptureMode = mode; };
    cc.showCameraSize = [&c](double lo, double hi, double v) {
        // setRange and setDoubleValue can both emit valueChanged, which windowBuilt connects to
        // cameraSizeChanged. Without the blocker, adjusting the range would come back as a user's
        // edit and overwrite the status line.
        QSignalBlocker block(c.cameraSizeSlider);
        // The slider counts in hundredths: a range of 0.5 to 3.0 becomes 50 to 300. Rounding
        // matters because a product such as 0.29 * 100 falls just under 29 in binary and would be
        // cut to 28.
        c.cameraSizeSlider->setRange(qRound(lo * 100), qRound(hi * 100));
        c.cameraSizeSlider->setDoubleValue(v);
    };
    cc.showZoomValue = [&c](const std::string& t) { c.zoomValueLabel->setText(QString::fromStdString(t)); };
    cc.showZoomSlider = [&c](double v) {
        // recenterZoom applies the zoom itself after this call; an unblocked signal would apply it
        // twice.
        QSignalBlocker block(c.zoomSlider);
        c.zoomSlider->setDoubleValue(v);
    };
    cc.showAlignmentSegment = [&c](int s) { c.screenAlignmentControl->setSelectedSegment(s); };
    cc.showFormatSegment = [&c](int s) { c.recordingFormatControl->setSelectedSegment(s); };
    cc.showFormatDetail = [&c](const std::string& t) { c.recordingFormatDetail->setText(QString::fromStdString(t)); };
    cc.showSystemAudioTooltip = [&c](const std::string& t) { c.systemAudioCheckbox->setToolTip(QString::fromStdString(t)); };
    cc.setPreviewCaptureMode = [&d](CaptureMode mode) { d.preview().setCaptureMode(mode); };
    cc.setPreviewZoom = [&d](double z) { d.preview().applySoftwareZoom(z); };
    cc.applyCanvasOptions = [&d](bool announce) { d.captureSetup().applyCanvasOptions(announce); };
    cc.updateCaptureQualityDescription = [&d] { d.captureSetup().updateCaptureQualityDescription(); };
    cc.updateRecordAvailability = [&d] { d.availability().updateRecordAvailability(); };
    // presentScreenPicker is left empty, so chooseScreenSource goes through the controller's
    // picker. The controller is passed as a plain pointer that the room does not own and that may
    // be null.
    composition_ = std::make_unique<CompositionRoom>(recorder, d.screenCaptureController().get(), defaults, links, cc);

    drag_ = std::make_unique<PreviewDragRoom>(*composition_, recorder, links,
                                              [&d] { return d.captureSetup().appliedCanvas(); });
    backdrops_ = std::make_unique<BackdropRoom>(recorder, defaults, links, [&d](int index) {
        // A backdrop can be chosen before the window exists; the call is then skipped.
        if (d.window()) d.window()->setStageBackdrop(index);
    });
    // A layout report passes no defaults, which keeps the user's stored preferences out of that
    // run.
    touchUp_ = std::make_unique<TouchUpRoom>(recorder, d.isLayoutReport() ? nullptr : &defaults, links,
                                             [&d](bool on) { d.preview().setComposedCameraPreview(on); });
    // The room makes the button, and the controls struct only receives a pointer to it.
    c.touchUpButton = touchUp_->control().button();

    DeviceChoiceRoom::Devices dev;
    dev.cameras = [&d] { return menuDevices(d.captureSetup().devices()); };
    dev.microphones = [&d] { return menuDevices(d.captureSetup().audioDevices()); };
    dev.selectedCameraID = [&d] { return d.captureSetup().selectedCameraID(); };
    dev.selectedMicrophoneID = [&d] { return d.captureSetup().selectedMicrophoneID(); };
    // The menu hands over a plain string, so this path can choose a camera but not clear the
    // choice.
    dev.setSelectedCameraID = [&d](const std::string& id) { d.captureSetup().setSelectedCameraID(id); };
    dev.setSelectedMicrophoneID = [&d](const std::string& id) { d.captureSetup().setSelectedMicrophoneID(id); };
    dev.cameraAccess = [&d] { return d.captureSetup().authorization(CaptureMediaKind::video); };
    dev.microphoneAccess = [&d] { return d.captureSetup().authorization(CaptureMediaKind::audio); };
    dev.requestAccess = [&d](bool camera) {
        // The completion is created when the request is made, not when the answer arrives. Its
        // argument is requestIfNeeded, so it is true for a camera request and false for a
        // microphone request.
        d.authorization->request(camera ? CaptureMediaKind::video : CaptureMediaKind::audio,
                                 d.captureSetup().accessRequestCompletion(camera));
    };
    dev.configureCapture = [&d](bool audio) { d.captureSetup().configureCapture(audio); };
    dev.refreshAuthorizationAndConfigure = [&d](bool r) { d.captureSetup().refreshAuthorizationAndConfigure(r); };
    dev.refreshDevices = [&d] { d.refreshDevices(); };
    dev.updateRecordAvailability = [&d] { d.availability().updateRecordAvailability(); };
    dev.microphoneDisabledChanged = [&d](bool off) { d.state().microphoneDisabled = off; };
    dev.editTeleprompterScript = [&d] { d.teleprompterRoom().editTeleprompterScript(); };
    deviceChoice_ = std::make_unique<DeviceChoiceRoom>(recorder, *folders_, *d.desktopServices, links, dev);

    systemAudio_ = std::make_unique<SystemAudioRoom>(recorder, d.systemAudioTap().get(), *d.alerts, *d.desktopServices,
                                                     links, [&c](bool on) {
                                                         // setChecked does not emit clicked, the signal that
                                                         // starts systemAudioToggled; the blocker silences
                                                         // toggled as well.
                                                         QSignalBlocker block(c.systemAudioCheckbox);
                                                         c.systemAudioCheckbox->setChecked(on);
                                                     });

    // The popover closes when its content stops being editable.
    d.availability().addRule([this](const AvailabilityInputs& in) {
        // Registered last, once touchUp_ exists. The rule captures this object, so it must not run
        // after the wiring is gone.
        touchUp_->control().setEditable(configurationEnabling(in).touchUpEditable);
    });
}

// The presenter is cleared before the dialog is deleted, so the controller's picker is not left
// pointing at a destroyed object. Deleting a null pointer does nothing, so a dialog that was never
// made needs no separate case.
CompositionWiring::~CompositionWiring() {
    if (auto controller = d_.screenCaptureController()) controller->picker().setPresenter(nullptr);
    delete picker_.data();
}

// A locked output or a missing window leaves index, buttons and canvas untouched. The index is
// stored before applyCanvasOptions, which works from the stored choice.
void CompositionWiring::canvasRatioSelected(int index) {
    requireMainThread("canvasRatioSelected");
    if (!d_.canConfigureOutput() || !d_.window()) return;
    d_.captureSetup().selectedRatioIndex = index;
    for (auto* b : d_.window()->ratioButtons()) {
        // Compares the preset a button stands for, not its place in the list, and clears the
        // others in the same pass.
        b->selected = b->presetIndex == index;
        b->updateAppearance();
    }
    d_.captureSetup().applyCanvasOptions(true);
}

// Works like canvasRatioSelected but leaves the ratio index alone, so the canvas combines the new
// resolution with the ratio already chosen.
void CompositionWiring::canvasResolutionSelected(int index) {
    requireMainThread("canvasResolutionSelected");
    if (!d_.canConfigureOutput() || !d_.window()) return;
    d_.captureSetup().selectedResolutionIndex = index;
    for (auto* b : d_.window()->resolutionButtons()) {
        b->selected = b->presetIndex == index;
        b->updateAppearance();
    }
    d_.captureSetup().applyCanvasOptions(true);
}

// Needs the widgets in the controls struct to be in place. The window is the context object of the
// connections, so Qt drops them when it is destroyed.
void CompositionWiring::windowBuilt(MainWindow& window) {
    requireMainThread("CompositionWiring::windowBuilt");
    auto& c = d_.controls();
    CompositionRoom& room = *composition_;
    // The control is set back after every activation, accepted or not. The cast relies on the
    // CaptureMode values following the order of the segments.
    QObject::connect(c.modeControl, &SegmentedControl::activated, &window, [this, &c](int s) {
        composition_->captureModeChanged(s);
        // A refused change leaves the control showing the mode in use.
        c.modeControl->setSelectedSegment(static_cast<int>(composition_->currentCaptureMode()));
    });
    QObject::connect(c.chooseScreenButton, &QPushButton::clicked, &window, [&room] { room.chooseScreenSource(); });
    QObject::connect(c.stopScreenButton, &QPushButton::clicked, &window, [&room] { room.stopScreenSharing(); });
    QObject::connect(c.systemAudioCheckbox, &QCheckBox::clicked, &window,
                     [this](bool on) { systemAudio_->systemAudioToggled(on); });
    QObject::connect(c.screenLayoutControl, &SegmentedControl::activated, &window, [&room](int s) { room.screenLayoutChanged(s); });
    QObject::connect(c.screenAlignmentControl, &SegmentedControl::activated, &window,
                     [&room](int s) { room.screenAlignmentChanged(s); });
    QObject::connect(c.pipPositionControl, &SegmentedControl::activated, &window,
                     [&room](int s) { room.pictureInPicturePositionControlChanged(s); });
    QObject::connect(c.cameraFrameControl, &SegmentedControl::activated, &window,
                     [&room](int s) { room.cameraFrameStyleChanged(s); });
    // The signal's integer is in hundredths, so the handler ignores it and reads the slider's own
    // double value.
    QObject::connect(c.cameraSizeSlider, &QSlider::valueChanged, &window,
                     [&room, &c] { room.cameraSizeChanged(c.cameraSizeSlider->doubleValue()); });
    QObject::connect(c.zoomSlider, &QSlider::valueChanged, &window, [&room, &c] { room.zoomChanged(c.zoomSlider->doubleValue()); });
    QObject::connect(c.recenterButton, &QToolButton::clicked, &window, [&room] { room.recenterZoom(); });
    QObject::connect(c.mirrorButton, &QToolButton::clicked, &window, [&room](bool on) { room.cameraMirrorChanged(on); });
    // Both the delegate's copy and the control are refreshed from the room. For example, clicking
    // segment 1 in a locked take while H.264 is in use changes nothing in the room, and the
    // control goes back to 0.
    QObject::connect(c.recordingFormatControl, &SegmentedControl::activated, &window, [this, &room, &c](int s) {
        room.recordingFormatChanged(s);
        d_.selectedRecordingFormat = room.selectedRecordingFormat();
        c.recordingFormatControl->setSelectedSegment(room.selectedRecordingFormat() == VideoRecordingFormat::proRes422 ? 1 : 0);
    });
    QObject::connect(c.canvasBackdropWell, &ColorWell::colorChanged, &window,
                     [this](const QColor& color) { backdrops_->canvasBackdropColorChanged(BackdropRoom::color(color)); });
    QObject::connect(&window, &MainWindow::stageBackdropChosen, &window,
                     [this](int index) { backdrops_->stageBackdropSelected(index); });
    // The button pointer is captured by value because the loop variable changes with each round;
    // its preset is read at the click.
    for (auto* b : window.ratioButtons())
        QObject::connect(b, &QPushButton::clicked, &window, [this, b] { canvasRatioSelected(b->presetIndex); });
    for (auto* b : window.resolutionButtons())
        QObject::connect(b, &QPushButton::clicked, &window, [this, b] { canvasResolutionSelected(b->presetIndex); });
    QObject::connect(c.captureOptionsButton, &QToolButton::clicked, &window,
                     [this, &c] { deviceChoice_->showCaptureOptions(c.captureOptionsButton); });

    // These are plain callbacks rather than Qt connections, so assigning one replaces the earlier
    // one and the window's destruction does not disconnect them.
    c.previewView->onDragBegan = [this](QPointF p) { drag_->beginPreviewDrag({p.x(), p.y()}); };
    c.previewView->onDragMoved = [this](QPointF p) { drag_->updatePreviewDrag({p.x(), p.y()}); };
    c.previewView->onDragEnded = [this] { drag_->endPreviewDrag(); };

    if (auto controller = d_.screenCaptureController()) {
        // Made only when there is a screen capture controller. Installing it as presenter is what
        // the destructor undoes.
        picker_ = new ScreenPickerDialog(controller->picker(), "", &window);
        picker_->installAsPresenter();
    }

    // The starting values go out last, with the connections in place. The size slider gets the
    // range of the style shown in the frame control; the kept scale starts at 1, so the recorder
    // is edited only if that range excludes 1.
    backdrops_->adoptStoredStageBackdrop();
    room.updateCameraSizeRange(frameStyleOrRectangle(c.cameraFrameControl->selectedSegment()));
    touchUp_->pushSettings();
}

}  // namespace vantory
