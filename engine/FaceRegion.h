#pragma once
#include "platform/image/Geometry.h"

namespace vantory {

// Where skin smoothing applies: the face box, normalized to the camera picture (origin bottom
// left), and the weight with which it applies.
struct FaceRegion {
    Rect box;
    double presence = 0;  // 0...1
    bool operator==(const FaceRegion&) const = default;
};

}  // namespace vantory
