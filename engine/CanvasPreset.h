#pragma once
#include <array>
#include <string>
#include <string_view>

namespace vantory {

// The picture the recorder composes, previews and writes. Both sides are even.
struct CanvasPreset {
    std::string name;  // ratio title and name, "16:9 Landscape"
    int width = 0;
    int height = 0;

    // "16:9 Landscape  1920 × 1080"
    std::string label() const;
    bool operator==(const CanvasPreset&) const = default;
};

struct CanvasRatio {
    std::string_view title;
    std::string_view name;
    int widthUnits;
    int heightUnits;
};

struct CanvasResolution {
    std::string_view title;
    std::string_view name;
    int shortSide;  // the canvas's shorter side in pixels
};

// The ratio and resolution tables the shell builds its buttons from.
namespace CanvasOptions {

inline constexpr std::array<CanvasRatio, 6> ratios = {{
    {"16:9", "Landscape", 16, 9},
    {"4:3", "Classic", 4, 3},
    {"1:1", "Square", 1, 1},
    {"9:16", "Portrait", 9, 16},
    {"4:5", "Social", 4, 5},
    {"3:4", "Portrait", 3, 4},
}};

inline constexpr std::array<CanvasResolution, 3> resolutions = {{
    {"720p", "Compact", 720},
    {"1080p", "Standard", 1080},
    {"1440p", "High", 1440},
}};

// The preset of a ratio row and a resolution row; an index outside its table is a programming
// error and stops the process.
CanvasPreset preset(size_t ratioIndex, size_t resolutionIndex);

// Rounds half away from zero, then makes the result even (odd goes up) and at least 2.
int even(double value);

}  // namespace CanvasOptions

}  // namespace vantory
