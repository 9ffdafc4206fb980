#pragma once
#include <functional>
#include <optional>

#include "app/logic/BackdropRules.h"
#include "app/rooms/CompositionLinks.h"

class QColor;

namespace vantory {

class Recorder;
class UserDefaults;

// The two backdrops: the preview stage's colour (four presets, app only) and the canvas
// backdrop the recorder paints behind everything (recorded). Main thread.
class BackdropRoom {
public:
    // `showStageBackdrop` colours the preview stage with a preset and marks its dot.
    BackdropRoom(Recorder& recorder, UserDefaults& defaults, CompositionLinks links,
                 std::function<void(int index)> showStageBackdrop);

    int selectedStageBackdropIndex() const { return selected_; }
    // The stored preset: Ink when absent, not a whole number, or out of range.
    int storedStageBackdropIndex() const;
    // The window build: the stored preset colours the stage; nothing is written.
    void adoptStoredStageBackdrop();
    // A dot was clicked.
    void stageBackdropSelected(int index);

    // The stored "#RRGGBB", nothing when absent or damaged.
    std::optional<Color> storedCanvasBackdropColor() const;
    // The window build: the stored colour, black when there is none or it cannot be read, goes
    // into the recorder; nothing is written or said. Gives the colour for the well.
    Color adoptStoredCanvasBackdrop();
    void canvasBackdropColorChanged(Color color) { applyCanvasBackdrop(color, true); }
    // Opaque into the recorder and the store; with `announce` the status line says so.
    void applyCanvasBackdrop(Color color, bool announce);

    static Color color(const QColor& c);

private:
    Recorder& recorder_;
    UserDefaults& defaults_;
    CompositionLinks links_;
    std::function<void(int)> showStageBackdrop_;
    int selected_ = 0;
};

}  // namespace vantory
