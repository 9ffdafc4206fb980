/*
 * Passes touch-up settings from the control to the recorder's stage and the camera preview. A
 * change in the control arrives through onChange and also writes the status line; pushSettings
 * sends the same values silently.
 */
#include "app/rooms/TouchUpRoom.h"

#include "engine/Recorder.h"

#include "app/ui/TouchUpControl.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

TouchUpRoom::TouchUpRoom(Recorder& recorder, UserDefaults* persistTo, CompositionLinks links,
                         std::function<void(bool)> setComposedCameraPreview)
    : recorder_(recorder), links_(std::move(links)), setComposedCameraPreview_(std::move(setComposedCameraPreview)) {
    requireMainThread("TouchUpRoom");
    // Stored settings are read only when there is a store; otherwise the initial ones apply.
    const TouchUpSettings settings = persistTo ? TouchUpSettings::stored(*persistTo) : TouchUpSettings::initial();
    control_ = std::make_unique<TouchUpControl>(settings, persistTo);
    control_->onChange = [this](const TouchUpSettings& s) { changed(s); };
}

TouchUpRoom::~TouchUpRoom() = default;

void TouchUpRoom::pushSettings() {
    requireMainThread("pushSettings");
    const TouchUpSettings s = control_->settings();
    recorder_.touchUp().update(s);
    if (setComposedCameraPreview_) setComposedCameraPreview_(s.isActive());
}

void TouchUpRoom::changed(const TouchUpSettings& s) {
    requireMainThread("touchUpChanged");
    recorder_.touchUp().update(s);
    // The preview follows isActive, so settings that have no effect leave it uncomposed.
    if (setComposedCameraPreview_) setComposedCameraPreview_(s.isActive());
    links_.status(control_->statusText());
}

}  // namespace vantory
