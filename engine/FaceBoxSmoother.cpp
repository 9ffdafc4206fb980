#include "engine/FaceBoxSmoother.h"

#include <algorithm>
#include <cmath>

namespace vantory {

void FaceBoxSmoother::update(const std::optional<Rect>& detected) {
    if (!detected) {
        ++misses;
        // A blink or a short turn keeps the smoothing; only a longer loss fades it out.
        if (misses >= missesBeforeFade) {
            presence = std::max(presence - fadeStep, 0.0);
            if (presence == 0) box.reset();
        }
        return;
    }
    misses = 0;
    presence = std::min(presence + fadeStep, 1.0);
    if (!box) {
        box = *detected;
        return;
    }
    auto ease = [this](double old, double target) {
        return std::fabs(target - old) < deadband ? old : old + easing * (target - old);
    };
    box = Rect{ease(box->x, detected->x), ease(box->y, detected->y), ease(box->width, detected->width),
               ease(box->height, detected->height)};
}

}  // namespace vantory
