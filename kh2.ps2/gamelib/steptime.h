// The game's step timers: f32 seconds stepped by 1/60. Sums of 1/60 drift
// from the exact multiple, so timers are compared with a tolerance of
// 1/1024 s, and a count-down that lands within it of zero is zero.
#pragma once

#define STEPTIME_TOLERANCE (1.0f / 1024.0f)

// -1, 0 or 1 as a is before, at or after b; within the tolerance counts as at.
static inline int StepTimeCompare(float a, float b)
{
    if (a - b > STEPTIME_TOLERANCE)
        return 1;
    if (b - a > STEPTIME_TOLERANCE)
        return -1;
    return 0;
}

// A count-down timer after one step of `step` seconds.
static inline float StepTimeCountDown(float timer, float step)
{
    float left = timer - step;
    return left <= STEPTIME_TOLERANCE ? 0.0f : left;
}
