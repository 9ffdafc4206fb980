#pragma once

namespace vantory {

// A critically damped spring that carries the script's scroll offset towards its target.
struct PrompterFollowSpring {
    double offset = 0;        // points
    double velocity = 0;      // points per second
    double stiffness = 4.5;   // the natural angular frequency, 1/s
    double maximumSpeed = 900;  // bound on the stored velocity

    // Advances by `dt` seconds towards `target` and gives the new offset. Lands exactly on the
    // target, at rest, when it is close and slow or when the step would cross it.
    double step(double target, double dt);
    void rest(double at) {
        offset = at;
        velocity = 0;
    }
};

}  // namespace vantory
