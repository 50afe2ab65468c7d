#pragma once
// Critically damped springs: control hover motion and theme transitions move toward their targets along
// the exact solution of the spring equation, so a step of any length is stable and needs no sub-steps.

#include <cmath>
#include <cstdint>

namespace ov::ui_common {

// Advances the offset x from the target and the velocity v by dt seconds of a critically damped spring of
// the given rate (1/s).
inline void criticallyDampedStep(double& x, double& v, double rate, double dt) {
    const double q = rate * x + v;
    const double e = std::exp(-rate * dt);
    x = (x + dt * q) * e;
    v = (v - rate * q * dt) * e;
}

// Hover motion of one control: its visual scale as a natural logarithm.
struct ControlMotion {
    double value = 0.0;
    double velocity = 0.0;
    double target = 0.0;
    double rate = 27.0;
    std::uint64_t lastFrame = 0;
};

// One frame of hover motion toward 2 % growth (hovered), 3.5 % shrink (pressed, which wins) or rest; reduced
// motion jumps there. True while the control still moves (its frame must be followed by another).
bool advanceControlMotion(ControlMotion& m, bool hovered, double dt, bool reducedMotion, bool pressed = false);

}  // namespace ov::ui_common
