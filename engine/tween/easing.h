#pragma once

/// Easing curves: how a tween's progress 0..1 in time maps to progress 0..1 in value. The
/// back curves overshoot (by the customary factor 1.70158); elastic out rings past its end.
enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
    InBack,
    OutBack,
    InOutBack,
    OutElastic,
};

/// The curve at t (0..1); every curve gives 0 at 0 and 1 at 1.
[[nodiscard]] double Evaluate(Ease ease, double t);
