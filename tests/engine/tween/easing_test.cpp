/*
 * Samples the easing curves as pure functions of progress from 0 to 1. Endpoints are checked for
 * the listed curves, exact midpoints for those with a simple closed form, and mirror symmetry and
 * overshoot where a curve has them.
 */
#include "engine/tween/easing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The endpoint test covers just what is listed here, so a new curve has to be added by hand.
constexpr Ease kAllEases[] = { Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic,
    Ease::OutCubic, Ease::InOutCubic, Ease::InSine, Ease::OutSine, Ease::InOutSine, Ease::InBack, Ease::OutBack,
    Ease::InOutBack, Ease::OutElastic };

} // namespace

TEST(Easing, EveryCurveRunsFromZeroToOne)
{
    for (Ease ease : kAllEases) {
        SCOPED_TRACE(static_cast<int>(ease));
        EXPECT_NEAR(Evaluate(ease, 0), 0, 1e-9);
        EXPECT_NEAR(Evaluate(ease, 1), 1, 1e-9);
    }
}

TEST(Easing, CurvesHaveTheirShape)
{
    struct Case {
        Ease ease;
        double t;
        double expected;
    };
    // The in-out curves join two halves: InOutQuad gives 2 * 0.25² = 0.125 at 0.25 and 1 - 2 *
    // 0.25² = 0.875 at 0.75.
    const Case cases[] = {
        { Ease::Linear, 0.3, 0.3 },
        { Ease::InQuad, 0.5, 0.25 },
        { Ease::OutQuad, 0.5, 0.75 },
        { Ease::InOutQuad, 0.25, 0.125 },
        { Ease::InOutQuad, 0.75, 0.875 },
        { Ease::InCubic, 0.5, 0.125 },
        { Ease::OutCubic, 0.5, 0.875 },
        { Ease::InOutCubic, 0.25, 0.0625 },
        { Ease::InSine, 0.5, 1 - std::sqrt(0.5) },
        { Ease::OutSine, 0.5, std::sqrt(0.5) },
        { Ease::InOutSine, 0.5, 0.5 },
        { Ease::InOutBack, 0.5, 0.5 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-9) << static_cast<int>(c.ease) << " at " << c.t;

    for (auto [in, out] : { std::pair { Ease::InQuad, Ease::OutQuad }, std::pair { Ease::InCubic, Ease::OutCubic },
             std::pair { Ease::InSine, Ease::OutSine }, std::pair { Ease::InBack, Ease::OutBack } }) {
        // A step of 0.125 is exact in binary, so the loop lands on 1 and includes it.
        for (double t = 0; t <= 1; t += 0.125)
            EXPECT_NEAR(Evaluate(out, t), 1 - Evaluate(in, 1 - t), 1e-9) << "out is in mirrored, at " << t;
    }
}

TEST(Easing, BackCurvesOvershootByTenPercent)
{
    double highest = 0;
    double lowest = 0;
    for (int i = 0; i <= 1000; ++i) {
        // Dividing an integer avoids the drift that adding 0.001 a thousand times would build up.
        const double t = i / 1000.0;
        highest = std::max(highest, Evaluate(Ease::OutBack, t));
        lowest = std::min(lowest, Evaluate(Ease::InBack, t));
    }
    // The customary factor 1.70158 makes the curve pass its end by about 10 %.
    EXPECT_NEAR(highest, 1.0998, 1e-3);
    // InBack mirrors OutBack, so its lowest point is 1 - 1.0998 = -0.0998.
    EXPECT_NEAR(lowest, -0.0998, 1e-3);
    EXPECT_GT(Evaluate(Ease::OutElastic, 0.15), 1);
}
