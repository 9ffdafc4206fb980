/*
 * Turns a ratio row and a resolution row into a canvas size, passing both sides through even so
 * that neither is odd or below 2.
 */
#include "engine/CanvasPreset.h"

#include <cmath>

#include "platform/core/Fatal.h"

namespace vantory {

std::string CanvasPreset::label() const {
    return name + "  " + std::to_string(width) + " \u00D7 " + std::to_string(height);
}

namespace CanvasOptions {

int even(double value) {
    double r = std::round(value);  // halves away from zero
    int n = r < 2 ? 2 : static_cast<int>(r);
    return n % 2 == 0 ? n : n + 1;
}

CanvasPreset preset(size_t ratioIndex, size_t resolutionIndex) {
    if (ratioIndex >= ratios.size() || resolutionIndex >= resolutions.size())
        fatalError("canvas preset index out of range");
    const CanvasRatio& ratio = ratios[ratioIndex];
    const double s = resolutions[resolutionIndex].shortSide;
    CanvasPreset p;
    p.name = std::string(ratio.title) + " " + std::string(ratio.name);
    // The short side gets the resolution's pixels and the other follows the ratio. For 4:5 at 720,
    // the width is 720 and the height 5 * 720 / 4 = 900.
    if (ratio.heightUnits >= ratio.widthUnits) {
        p.width = even(s);
        p.height = even(ratio.heightUnits * s / ratio.widthUnits);
    } else {
        p.width = even(ratio.widthUnits * s / ratio.heightUnits);
        p.height = even(s);
    }
    return p;
}

}  // namespace CanvasOptions

}  // namespace vantory
