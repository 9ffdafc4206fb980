#include "app/rooms/BackdropRoom.h"

// Engine headers before Qt's: Qt defines `emit` as a macro.
#include "engine/Recorder.h"

#include <QColor>

#include "app/ui/StageBackdropDots.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

BackdropRoom::BackdropRoom(Recorder& recorder, UserDefaults& defaults, CompositionLinks links,
                           std::function<void(Color)> colourStage)
    : recorder_(recorder), defaults_(defaults), links_(std::move(links)), colourStage_(std::move(colourStage)) {
    requireMainThread("BackdropRoom");
}

Color BackdropRoom::color(const QColor& c) {
    const QColor rgb = c.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

void BackdropRoom::adoptStoredStageBackdrop() {
    requireMainThread("adoptStoredStageBackdrop");
    std::optional<int64_t> stored;
    if (defaults_.number(kStageBackdropIndexKey)) stored = defaults_.integer(kStageBackdropIndexKey);
    selected_ = stageBackdropIndex(stored);
    if (colourStage_) colourStage_(StageBackdropPreset::all()[selected_].color);
}

StageBackdropDots* BackdropRoom::makeStageBackdropDots() {
    requireMainThread("makeStageBackdropDots");
    std::vector<StageBackdropDots::Dot> dots;
    for (const auto& p : StageBackdropPreset::all())
        dots.push_back({QColor::fromRgbF(p.color.red, p.color.green, p.color.blue), QString::fromStdString(stageBackdropTooltip(p))});
    dots_ = new StageBackdropDots(dots, selected_);
    dots_->onSelected = [this](int index) { stageBackdropSelected(index); };
    return dots_;
}

void BackdropRoom::stageBackdropSelected(int index) {
    requireMainThread("stageBackdropSelected");
    const auto& all = StageBackdropPreset::all();
    if (index < 0 || index >= static_cast<int>(all.size())) return;
    selected_ = index;
    defaults_.setInteger(kStageBackdropIndexKey, index);
    if (colourStage_) colourStage_(all[index].color);
    if (dots_) dots_->markSelected(index);
    links_.status(stageBackdropStatus(all[index]));
}

std::optional<Color> BackdropRoom::storedCanvasBackdropColor() const {
    const auto text = defaults_.string(kCanvasBackdropColorKey);
    return text ? parseBackdropColor(*text) : std::nullopt;
}

void BackdropRoom::applyCanvasBackdrop(Color color, bool announce) {
    requireMainThread("applyCanvasBackdrop");
    const Color opaque = opaqueBackdrop(color);
    recorder_.editComposition([&](RecorderComposition& c) { c.canvasBackdrop = opaque; });
    defaults_.setString(kCanvasBackdropColorKey, backdropColorText(opaque));
    if (announce) links_.status(canvasBackdropStatus(opaque));
}

}  // namespace vantory
