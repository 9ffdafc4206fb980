#pragma once
#include <functional>
#include <optional>

#include "app/logic/BackdropRules.h"
#include "app/rooms/CompositionLinks.h"

class QColor;

namespace vantory {

class Recorder;
class StageBackdropDots;
class UserDefaults;

// The two backdrops: the preview stage's colour (four presets, app only) and the canvas
// backdrop the recorder paints behind everything (recorded). Main thread.
class BackdropRoom {
public:
    // `colourStage` paints the preview stage.
    BackdropRoom(Recorder& recorder, UserDefaults& defaults, CompositionLinks links,
                 std::function<void(Color)> colourStage);

    int selectedStageBackdropIndex() const { return selected_; }
    // The window build: the stored preset (Ink when absent or out of range) colours the stage.
    void adoptStoredStageBackdrop();
    // The dots for the presets, the selected one marked; the caller places them.
    StageBackdropDots* makeStageBackdropDots();
    void stageBackdropSelected(int index);

    std::optional<Color> storedCanvasBackdropColor() const;
    void canvasBackdropColorChanged(Color color) { applyCanvasBackdrop(color, true); }
    // Opaque into the recorder and the store; with `announce` the status line says so.
    void applyCanvasBackdrop(Color color, bool announce);

    static Color color(const QColor& c);

private:
    Recorder& recorder_;
    UserDefaults& defaults_;
    CompositionLinks links_;
    std::function<void(Color)> colourStage_;
    int selected_ = 0;
    StageBackdropDots* dots_ = nullptr;  // owned by the window
};

}  // namespace vantory
