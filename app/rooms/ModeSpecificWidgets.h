#pragma once
#include "app/logic/CompositionRules.h"

class QWidget;

namespace vantory {

// The screen-mode controls, rows and groups of the main window; a null one (not built yet) is
// skipped.
struct ModeSpecificWidgets {
    QWidget* chooseScreenButton = nullptr;
    QWidget* screenLayoutControl = nullptr;
    QWidget* screenAlignmentControl = nullptr;
    QWidget* pipPositionControl = nullptr;
    QWidget* cameraSizeSlider = nullptr;
    QWidget* cameraFrameControl = nullptr;
    QWidget* mirrorButton = nullptr;
    QWidget* sourceGridRow = nullptr;
    QWidget* screenGridRow = nullptr;
    QWidget* overlayGridRow = nullptr;
    QWidget* cameraZoomGroup = nullptr;
    QWidget* cameraFlipGroup = nullptr;
    QWidget* pipGroup = nullptr;
    QWidget* cameraSizeGroup = nullptr;
    QWidget* cameraFrameGroup = nullptr;
    QWidget* cropGroup = nullptr;

    void apply(const ModeSpecificState& state) const;
};

}  // namespace vantory
