#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Geometry.h"

namespace vantory {

// One colour of the preview stage around the preview; never recorded.
struct StageBackdropPreset {
    std::string name;
    Color color;
    // Ink, Graphite, Slate, Bone: the dots top to bottom and the stored index.
    static const std::vector<StageBackdropPreset>& all();
};

inline constexpr const char* kStageBackdropIndexKey = "stage.backdropIndex";
inline constexpr const char* kCanvasBackdropColorKey = "canvas.backdropColor";

// A stored index outside the table (or none) reads as 0.
int stageBackdropIndex(std::optional<int64_t> stored);
std::string stageBackdropTooltip(const StageBackdropPreset& preset);
std::string stageBackdropStatus(const StageBackdropPreset& preset);

// The recorded backdrop is opaque: the movie writer drops alpha, so a translucent colour would
// record darker than it was chosen.
Color opaqueBackdrop(Color color);
// "#RRGGBB", each component rounded to a byte.
std::string backdropColorText(Color color);
// "#RRGGBB" (case-insensitive); anything else gives nothing.
std::optional<Color> parseBackdropColor(const std::string& text);
std::string canvasBackdropStatus(Color color);

}  // namespace vantory
