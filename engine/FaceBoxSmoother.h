#pragma once
#include <optional>

#include "platform/image/Geometry.h"

namespace vantory {

// Steadies the detected face box and fades smoothing in and out as the face is found and lost.
struct FaceBoxSmoother {
    std::optional<Rect> box;
    double presence = 0;
    int misses = 0;
    double easing = 0.45;
    double deadband = 0.004;
    double fadeStep = 0.2;
    int missesBeforeFade = 4;

    // A detection: a box when a face was found, nothing when none was.
    void update(const std::optional<Rect>& detected);
};

}  // namespace vantory
