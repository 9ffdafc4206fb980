/*
 * Evaluates the spring's motion in closed form, so a long step stays stable where adding up small
 * increments could overshoot.
 */
#include "prompter/PrompterFollowSpring.h"

#include <algorithm>
#include <cmath>

namespace vantory {

double PrompterFollowSpring::step(double target, double dt) {
    const double x0 = offset - target;
    if (std::abs(x0) < 0.3 && std::abs(velocity) < 2) {
        rest(target);
        return target;
    }
    dt = std::max(dt, 0.0);
    const double w = stiffness;
    const double e = std::exp(-w * dt);
    // From rest 100 points short, a step of 0.1 s gives e = 0.638 and leaves 0.638 * 145 = 92.5
    // points to go.
    const double newOffset = target + e * (x0 + dt * (velocity + w * x0));
    const double newVelocity = e * (velocity - dt * w * (velocity + w * x0));
    offset = newOffset;
    // Only the stored velocity is bounded; this step's position is the exact solution.
    velocity = std::clamp(newVelocity, -maximumSpeed, maximumSpeed);
    if ((x0 < 0 && newOffset > target) || (x0 > 0 && newOffset < target)) {
        rest(target);
        return target;
    }
    return newOffset;
}

}  // namespace vantory
