#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/InitialControls.h"
#include "platform/image/Geometry.h"

namespace vantory {

inline constexpr const char* kStageBackdropIndexKey = "stage.backdropIndex";
inline constexpr const char* kCanvasBackdropColorKey = "canvas.backdropColor";

// The preset's colour (the table is kStageBackdropPresets).
Color stageBackdropColor(const StageBackdropPreset& preset);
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
