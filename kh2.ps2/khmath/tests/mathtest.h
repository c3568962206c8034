// Helpers shared by the maths tests: comparisons of vectors and matrices,
// the sine table, and random inputs from a fixed seed.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khtrig.h"
#include "khmath/khvec4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>

inline std::ostream &operator<<(std::ostream &out, const KHVEC &v)
{
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline std::ostream &operator<<(std::ostream &out, const KHVEC4 &v)
{
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

inline void ExpectVecNear(const KHVEC &actual, const KHVEC &expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
}

inline void ExpectVec4Near(const KHVEC4 &actual, const KHVEC4 &expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual.w, expected.w, tolerance) << actual << " vs " << expected;
}

inline void ExpectMtxNear(const KHMTX &actual, const KHMTX &expected, float tolerance)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << "," << c;
}

// Equal floats, zeros of either sign equal.
inline void ExpectMtxEq(const KHMTX &actual, const KHMTX &expected)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_FLOAT_EQ(actual.m[r][c], expected.m[r][c]) << "element " << r << "," << c;
}

// Within one step of the last mantissa bit; zeros of either sign agree.
inline bool WithinOneUlp(float a, float b)
{
    if (a == b)
        return true;
    if (std::signbit(a) != std::signbit(b))
        return false;
    int32_t ia, ib;
    memcpy(&ia, &a, sizeof ia);
    memcpy(&ib, &b, sizeof ib);
    return ia - ib == 1 || ib - ia == 1;
}

// The sine table, filled once in each test program.
inline void NeedTrigTable()
{
    static const bool filled = (KhTrigInit(), true);
    (void)filled;
}

// Values in [-range, range] from a fixed seed, so failures repeat.
class RandomInputs {
public:
    explicit RandomInputs(unsigned seed = 12) : engine(seed) {}
    float Float(float range = 10.0f) { return std::uniform_real_distribution<float>(-range, range)(engine); }
    int Angle() { return std::uniform_int_distribution<int>(-200000, 200000)(engine); }
    KHVEC Vec(float range = 10.0f) { return {Float(range), Float(range), Float(range)}; }
    KHVEC4 Vec4(float range = 10.0f) { return {Float(range), Float(range), Float(range), Float(range)}; }
    KHMTX Mtx(float range = 10.0f)
    {
        KHMTX m;
        for (auto &row : m.m)
            for (float &element : row)
                element = Float(range);
        return m;
    }
    // A rotation from three random angles with a random translation.
    KHMTX Affine()
    {
        NeedTrigTable();
        KHANGVEC angles = {Angle(), Angle(), Angle()};
        KHMTX m;
        KhMtxSetRotateXYZ(&m, &angles);
        KHVEC t = Vec();
        KhMtxTranslate(&m, &t);
        return m;
    }

private:
    std::mt19937 engine;
};
