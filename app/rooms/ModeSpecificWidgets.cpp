/*
 * Copies a ready-made mode state onto the widgets: seven controls are enabled or disabled, then
 * nine rows and groups are hidden or shown. Nothing is decided here, and each call writes every
 * flag again, so no earlier state has to be remembered.
 */
#include "app/rooms/ModeSpecificWidgets.h"

#include <QWidget>

namespace vantory {

void ModeSpecificWidgets::apply(const ModeSpecificState& s) const {
    auto enable = [](QWidget* w, bool on) {
        if (w) w->setEnabled(on);
    };
    // Here true takes the widget away, the opposite sense of the helper above; hiding a row also
    // takes its children out of view.
    auto hide = [](QWidget* w, bool hidden) {
        if (w) w->setHidden(hidden);
    };
    enable(chooseScreenButton, s.chooseScreenEnabled);
    enable(screenLayoutControl, s.screenLayoutEnabled);
    enable(screenAlignmentControl, s.screenAlignmentEnabled);
    enable(pipPositionControl, s.pipPositionEnabled);
    enable(cameraSizeSlider, s.cameraSizeEnabled);
    enable(cameraFrameControl, s.cameraFrameEnabled);
    enable(mirrorButton, s.mirrorEnabled);
    hide(sourceGridRow, s.sourceRowHidden);
    hide(screenGridRow, s.screenRowHidden);
    hide(overlayGridRow, s.overlayRowHidden);
    hide(cameraZoomGroup, s.cameraZoomGroupHidden);
    hide(cameraFlipGroup, s.cameraFlipGroupHidden);
    hide(pipGroup, s.pipGroupHidden);
    hide(cameraSizeGroup, s.cameraSizeGroupHidden);
    hide(cameraFrameGroup, s.cameraFrameGroupHidden);
    hide(cropGroup, s.cropGroupHidden);
}

}  // namespace vantory
