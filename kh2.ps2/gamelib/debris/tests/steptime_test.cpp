// The game's step-timer rule.
#include "gamelib/steptime.h"

#include <gtest/gtest.h>

// Checks the comparison and the countdown behind step timers, where sums of 1/60 rarely hit a
// round time exactly.
TEST(StepTime, TimesWithin1Over1024SecondCountAsEqual)
{
    float thirty_steps = 0.0f;
    for (int i = 0; i < 30; i++)
        thirty_steps += 1.0f / 60.0f;
    // The tolerance is about 0.00098, so 0.0009 off still counts as equal and 0.002 does not.
    const struct {
        const char *what;
        float a, b;
        int order;
    } cases[] = {
        {"thirty steps of 1/60 reach half a second", thirty_steps, 0.5f, 0},
        {"just within the tolerance", 0.5f + 0.0009f, 0.5f, 0},
        {"after it", 0.5f + 0.002f, 0.5f, 1},
        {"before it", 0.5f - 0.002f, 0.5f, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StepTimeCompare(c.a, c.b), c.order) << c.what;
}

TEST(StepTime, ACountDownEndingWithinTheToleranceIsZero)
{
    // The second row leaves 0.0005, within the tolerance, and the third would go negative; both
    // give 0.
    const struct {
        float timer, step, left;
    } cases[] = {{0.5f, 1.0f / 60.0f, 0.5f - 1.0f / 60.0f}, {1.0f / 60.0f + 0.0005f, 1.0f / 60.0f, 0.0f}, {0.01f, 0.02f, 0.0f}};
    for (const auto &c : cases)
        EXPECT_EQ(StepTimeCountDown(c.timer, c.step), c.left) << c.timer;
}
