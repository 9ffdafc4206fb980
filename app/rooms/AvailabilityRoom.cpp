/*
 * Turns one snapshot of the shell's state, the take's flags and the current control selections
 * into enabled and hidden states for the window's controls. Each update builds the snapshot
 * through inputs(), hands it to the table functions of the logic layer and writes their answers to
 * the widgets, so no decision is made here. The configuration and record updates then run the
 * rules other rooms registered, with that same snapshot; the mode-only update runs none. Rows,
 * groups and the canvas buttons are reached only once setWindow() has supplied a window.
 */
#include "app/rooms/AvailabilityRoom.h"

#include "app/rooms/MainThread.h"
#include "app/ui/MainWindow.h"

namespace vantory {

AvailabilityRoom::AvailabilityRoom(MainWindowControls& controls, ShellState& state, Sources sources)
    : c_(controls), state_(state), sources_(std::move(sources)) {}

void AvailabilityRoom::setWindow(MainWindow* window) {
    requireMainThread("AvailabilityRoom::setWindow");
    window_ = window;
}

// A take passed in is used as it stands. Without one the recorder is read, except in the report
// state, where in.take keeps its default and the synchronous read is skipped.
AvailabilityInputs AvailabilityRoom::inputs(std::optional<TakeSnapshot> take) const {
    requireMainThread("AvailabilityRoom::inputs");
    AvailabilityInputs in;
    in.qualityCheckRunning = state_.qualityCheckRunning;
    in.reportState = state_.reportRecordingState;
    if (take) {
        in.take = *take;
    } else if (!in.reportState && sources_.readTake) {
        in.take = sources_.readTake();
    }
    in.cameraSessionReady = state_.cameraSessionReady;
    in.captureMode = state_.currentCaptureMode;
    // A negative segment falls back to rectangle here and to blur below. Other indexes are cast
    // straight to the enum, so the segments must stay in the order of the enumerators.
    const int style = c_.cameraFrameControl->selectedSegment();
    in.frameStyle = style >= 0 ? static_cast<CameraFrameStyle>(style) : CameraFrameStyle::rectangle;
    const int layout = c_.screenLayoutControl->selectedSegment();
    in.screenLayout = layout >= 0 ? static_cast<ScreenLayoutMode>(layout) : ScreenLayoutMode::blur;
    in.microphoneDisabled = state_.microphoneDisabled;
    // Called last, so the callback sees every other input already filled in.
    if (sources_.microphone) sources_.microphone(in);
    return in;
}

bool AvailabilityRoom::canConfigureOutput(std::optional<TakeSnapshot> take) const {
    requireMainThread("AvailabilityRoom::canConfigureOutput");
    return vantory::canConfigureOutput(inputs(take));
}

bool AvailabilityRoom::canConfigureComposition(std::optional<TakeSnapshot> take) const {
    requireMainThread("AvailabilityRoom::canConfigureComposition");
    return vantory::canConfigureComposition(inputs(take));
}

void AvailabilityRoom::clearRules() {
    requireMainThread("AvailabilityRoom::clearRules");
    rules_.clear();
    recordRules_.clear();
}

void AvailabilityRoom::addRule(Rule rule) {
    requireMainThread("AvailabilityRoom::addRule");
    rules_.push_back(std::move(rule));
}

void AvailabilityRoom::addRecordRule(Rule rule) {
    requireMainThread("AvailabilityRoom::addRecordRule");
    recordRules_.push_back(std::move(rule));
}

void AvailabilityRoom::updateConfigurationAvailability() {
    requireMainThread("AvailabilityRoom::updateConfigurationAvailability");
    // This take is the only one read during the update: it goes to the canvas step and into the
    // second snapshot, so both work from the same flags even if the recorder changes meanwhile.
    const AvailabilityInputs first = inputs();
    if (vantory::canConfigureOutput(first) && sources_.applyCanvasOptions) sources_.applyCanvasOptions(first.take);
    // The canvas step may have changed the composition inputs, never the take.
    const AvailabilityInputs in = inputs(first.take);
    const ConfigurationEnabling e = configurationEnabling(in);
    c_.modeControl->setEnabled(e.modeControl);
    c_.captureOptionsButton->setEnabled(e.captureOptionsButton);
    if (window_) {
        for (auto* b : window_->ratioButtons()) b->setEnabled(e.canvasButtons);
        for (auto* b : window_->resolutionButtons()) b->setEnabled(e.canvasButtons);
    }
    c_.recordingFormatControl->setEnabled(e.recordingFormatControl);
    c_.canvasBackdropWell->setEnabled(e.canvasBackdropWell);
    c_.zoomSlider->setEnabled(e.cameraControls);
    c_.recenterButton->setEnabled(e.cameraControls);
    c_.cameraSizeSlider->setEnabled(e.cameraControls);
    c_.mirrorButton->setEnabled(e.cameraControls);
    c_.videoEffectsButton->setEnabled(e.videoEffectsButton);
    // Must follow the lines above: it writes the camera size slider and the mirror button again,
    // and the mode table has the last word on both.
    applyModeControls(in);
    // Rules run in the order they were added. A rule must not add or clear rules, since that would
    // invalidate this loop's iterators.
    for (const auto& rule : rules_) rule(in);
}

void AvailabilityRoom::updateModeSpecificControls() {
    requireMainThread("AvailabilityRoom::updateModeSpecificControls");
    applyModeControls(inputs());
}

void AvailabilityRoom::applyModeControls(const AvailabilityInputs& in) {
    const ModeControls m = modeControls(in);
    c_.chooseScreenButton->setEnabled(m.chooseScreenAndLayoutEnabled);
    c_.screenLayoutControl->setEnabled(m.chooseScreenAndLayoutEnabled);
    c_.screenAlignmentControl->setEnabled(m.alignmentEnabled);
    c_.pipPositionControl->setEnabled(m.pipAndSizeEnabled);
    c_.cameraSizeSlider->setEnabled(m.pipAndSizeEnabled);
    c_.cameraFrameControl->setEnabled(m.frameAndMirrorEnabled);
    c_.mirrorButton->setEnabled(m.frameAndMirrorEnabled);
    // Enabling works before the window exists because the controls are held separately; only
    // hiding rows and groups needs it.
    if (!window_) return;
    using Row = MainWindow::Row;
    using Group = MainWindow::Group;
    for (Row r : {Row::source, Row::screen, Row::overlay}) window_->setRowHidden(r, m.screenRowsHidden);
    window_->group(Group::cameraFlip)->setHidden(m.screenRowsHidden);
    window_->group(Group::cameraFrame)->setHidden(m.screenRowsHidden);
    window_->group(Group::pip)->setHidden(m.pipAndSizeHidden);
    window_->group(Group::cameraSize)->setHidden(m.pipAndSizeHidden);
    window_->group(Group::crop)->setHidden(m.cropHidden);
    window_->group(Group::cameraZoom)->setHidden(m.zoomHidden);
}

void AvailabilityRoom::updateRecordAvailability() {
    requireMainThread("AvailabilityRoom::updateRecordAvailability");
    applyRecord(inputs());
}

// The button, the meter and the record rules share one snapshot, so they cannot disagree about the
// take.
void AvailabilityRoom::applyRecord(const AvailabilityInputs& in) {
    c_.recordButton->setEnabled(recordEnabled(in));
    c_.audioMeter->setInputAvailable(meterInputAvailable(in));
    for (const auto& rule : recordRules_) rule(in);
}

}  // namespace vantory
