/*
 * Turns linear progress into eased progress with one formula per curve, keeping no state, so the
 * same input gives the same result. In-out curves switch formula at t = 0.5, where both halves
 * give 0.5. Input is clamped only by the elastic curve; the others extrapolate outside 0..1.
 */
#include "engine/tween/easing.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kBackOvershoot = 1.70158;
constexpr double kBackInOutOvershoot = kBackOvershoot * 1.525;

} // namespace

double Evaluate(Ease ease, double t)
{
    using std::numbers::pi;
    switch (ease) {
    case Ease::Linear:
        return t;
    case Ease::InQuad:
        return t * t;
    case Ease::OutQuad:
        return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
        return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    case Ease::InCubic:
        return t * t * t;
    case Ease::OutCubic:
        return 1 - std::pow(1 - t, 3);
    case Ease::InOutCubic:
        return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    case Ease::InSine:
        return 1 - std::cos(t * pi / 2);
    case Ease::OutSine:
        return std::sin(t * pi / 2);
    case Ease::InOutSine:
        return -(std::cos(pi * t) - 1) / 2;
    case Ease::InBack:
        // Dips below 0 before rising: at t = 0.5 it gives 0.3377 - 0.4254, about -0.088.
        return (kBackOvershoot + 1) * t * t * t - kBackOvershoot * t * t;
    case Ease::OutBack: {
        const double u = t - 1;
        return 1 + (kBackOvershoot + 1) * u * u * u + kBackOvershoot * u * u;
    }
    case Ease::InOutBack: {
        const double c = kBackInOutOvershoot;
        return t < 0.5 ? (std::pow(2 * t, 2) * ((c + 1) * 2 * t - c)) / 2
                       : (std::pow(2 * t - 2, 2) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
    }
    case Ease::OutElastic:
        if (t <= 0)
            return 0;
        // Without this the curve would end at about 1.0005, since 2^-10 * 0.5 is still left at t =
        // 1.
        if (t >= 1)
            return 1;
        return std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * (2 * pi / 3)) + 1;
    }
    return t;
}
