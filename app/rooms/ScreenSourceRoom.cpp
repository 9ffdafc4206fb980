/*
 * Spreads one selection report over the picker controls, the recorder's composition and the status
 * line. The room's own flag changes first and the record availability is worked out after the
 * recorder knows, so whatever reads either during that update sees the new state.
 */
#include "app/rooms/ScreenSourceRoom.h"

#include "app/logic/CompositionRules.h"
#include "engine/Recorder.h"
#include "platform/core/MainQueue.h"

namespace vantory {

ScreenSourceRoom::ScreenSourceRoom(Recorder& recorder, CompositionLinks links, std::function<CaptureMode()> captureMode,
                                   Controls controls)
    : recorder_(recorder), links_(std::move(links)), captureMode_(std::move(captureMode)), controls_(std::move(controls)) {
    requireMainThread("ScreenSourceRoom");
}

void ScreenSourceRoom::selectionChanged(bool active, const std::string& text) {
    requireMainThread("selectionChanged");
    ready_ = active;
    // Each control hook may be unset and is then skipped; the recorder is updated regardless.
    if (controls_.setChooseScreenTitle) controls_.setChooseScreenTitle(active ? kAddWindowsTitle : kChooseTitle);
    if (controls_.showStopSharing) controls_.showStopSharing(active);
    recorder_.editComposition([&](RecorderComposition& c) { c.screenSourceActive = active; });
    if (controls_.updateRecordAvailability) controls_.updateRecordAvailability();
    // During a take the line belongs to the recording clock, so the report's text is not shown.
    // Otherwise it is shown only in screen-and-camera mode, and text counts only when the source
    // is inactive.
    if (links_.flags().recording) {
        if (links_.updateRecordingClock) links_.updateRecordingClock();
    } else if (captureMode_ && captureMode_() == CaptureMode::screenAndCamera) {
        links_.status(active ? kScreenSourceActiveStatus : text);
    }
}

}  // namespace vantory
