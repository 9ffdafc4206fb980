/*
 * Keeps the two backdrop choices in step with the stored defaults. The stage colour goes only to
 * the showStageBackdrop callback, while the canvas colour is made opaque and edited into the
 * recorder's composition. The adopt methods carry stored values outwards without writing them
 * back; the selection and apply methods also store the new value.
 */
#include "app/rooms/BackdropRoom.h"

// Engine headers before Qt's: Qt defines `emit` as a macro.
#include "engine/Recorder.h"

#include <QColor>

#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

BackdropRoom::BackdropRoom(Recorder& recorder, UserDefaults& defaults, CompositionLinks links,
                           std::function<void(int)> showStageBackdrop)
    : recorder_(recorder),
      defaults_(defaults),
      links_(std::move(links)),
      showStageBackdrop_(std::move(showStageBackdrop)) {
    requireMainThread("BackdropRoom");
}

// Converting to RGB first lets a colour given in another model, such as HSV, be read by channel.
// Opaque pure red becomes {1, 0, 0, 1}.
Color BackdropRoom::color(const QColor& c) {
    const QColor rgb = c.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

int BackdropRoom::storedStageBackdropIndex() const {
    std::optional<long long> stored;
    // The type is checked before reading, so a value stored as text counts as absent instead of
    // being converted to some index.
    if (defaults_.type(kStageBackdropIndexKey) == UserDefaults::Type::integer) stored = defaults_.integer(kStageBackdropIndexKey);
    return stageBackdropIndex(stored);
}

void BackdropRoom::adoptStoredStageBackdrop() {
    requireMainThread("adoptStoredStageBackdrop");
    selected_ = storedStageBackdropIndex();
    if (showStageBackdrop_) showStageBackdrop_(selected_);
}

void BackdropRoom::stageBackdropSelected(int index) {
    requireMainThread("stageBackdropSelected");
    // An index outside the presets changes nothing: with four presets, -1 and 4 both return before
    // the selection, the store or the status line is touched.
    if (index < 0 || index >= static_cast<int>(kStageBackdropPresets.size())) return;
    selected_ = index;
    defaults_.setInteger(kStageBackdropIndexKey, index);
    if (showStageBackdrop_) showStageBackdrop_(index);
    links_.status(stageBackdropStatus(kStageBackdropPresets[static_cast<size_t>(index)]));
}

std::optional<Color> BackdropRoom::storedCanvasBackdropColor() const {
    const auto text = defaults_.string(kCanvasBackdropColorKey);
    return text ? parseBackdropColor(*text) : std::nullopt;
}

Color BackdropRoom::adoptStoredCanvasBackdrop() {
    requireMainThread("adoptStoredCanvasBackdrop");
    const Color color = opaqueBackdrop(storedCanvasBackdropColor().value_or(Color{0, 0, 0, 1}));
    recorder_.editComposition([&](RecorderComposition& c) { c.canvasBackdrop = color; });
    return color;
}

void BackdropRoom::applyCanvasBackdrop(Color color, bool announce) {
    requireMainThread("applyCanvasBackdrop");
    const Color opaque = opaqueBackdrop(color);
    recorder_.editComposition([&](RecorderComposition& c) { c.canvasBackdrop = opaque; });
    // The text is made from the same opaque colour the recorder received, so the next adoption
    // starts from what was painted.
    defaults_.setString(kCanvasBackdropColorKey, backdropColorText(opaque));
    if (announce) links_.status(canvasBackdropStatus(opaque));
}

}  // namespace vantory
