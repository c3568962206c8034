// Angles, the sine table, arctangents, float operations, the float unit's
// accumulator and the random number generators.
#include "khmath/khfloat.h"
#include "khmath/khmath.h"
#include "khmath/khrand.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"
#include "mathtest.h"

#include <cfloat>
#include <climits>
#include <numbers>

// Checks the angle, float and random functions against fixed values and independent formulas. An
// angle is an integer with 65536 units to a turn, so 16384 is a quarter turn, and the cosine is
// the sine entry a quarter turn further on. Several functions keep state between calls: the sine
// table, the comparison tolerance, the accumulator and the random seeds. The order of calls inside
// those cases therefore matters, and the KhRand cases run in a fresh process or put the global
// state back.
TEST(KhTrigInit, FillsTheSinesOfTheAngleUnits)
{
    KhTrigInit();
    EXPECT_EQ(KhTrigTable[0], 0.0f);
    EXPECT_EQ(KhTrigTable[16384], 1.0f);
    EXPECT_EQ(KhTrigTable[49152], -1.0f);
    EXPECT_NEAR(KhTrigTable[32768], 0.0f, 1e-7f);
    EXPECT_EQ(KhTrigCos(65536 + 16384), KhTrigTable[32768]);
    EXPECT_EQ(KhTrigSin(-16384), -1.0f);
    // The low 16 bits of INT_MAX are 65535, and 65535 + 16384 wraps to 16383. Adding the quarter
    // turn to INT_MAX as a signed int would overflow.
    EXPECT_EQ(KhTrigCos(INT_MAX), KhTrigTable[(65535 + 16384) & 0xffff]) << "the largest angle wraps too";
    for (int i = 0; i < 65536; i += 97)
        ASSERT_NEAR(KhTrigTable[i], sin(i * 2 * std::numbers::pi / 65536), 1e-6) << i;
}

TEST(KhAngAdd, WrapsToASignedAngle)
{
    // Results lie in -32768..32767: 30000 + 30000 = 60000 becomes 60000 - 65536 = -5536. Inputs
    // may lie outside that range, since only their low 16 bits count.
    const struct {
        int a, b, sum, difference;
    } cases[] = {
        {30000, 30000, -5536, 0},
        {0, 1, 1, -1},
        {65535, 1, 0, 65534 - 65536},
        {32767, 1, -32768, 32766},
        {0x12345, 0x10000, 0x2345, 0x2345},
        {-1, -1, -2, 0},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(KhAngAdd(test.a, test.b), test.sum) << test.a << " + " << test.b;
        EXPECT_EQ(KhAngSub(test.a, test.b), test.difference) << test.a << " - " << test.b;
    }
}

TEST(KhAtan2D, GivesTheAngleFromPlusZTowardPlusXInEachQuadrant)
{
    // Results run from -16384 to 49152 and are not wrapped to a signed angle: (-1, 0) gives 49152
    // but (-1, 1) gives -8192. The value 3344 is the arctangent of 170/512, the table's step for
    // 1/3; the exact angle would be about 3356.
    const struct {
        float x, z;
        int angle;
    } cases[] = {
        {0, 0, 0},          {0, -0.5f, 32768},  {0, 3, 0},          {1, 0, 16384},      {-1, 0, 49152},
        {2, 2, 8192},       {1, -1, 24576},     {-1, -1, 40960},    {-1, 1, -8192},     {0, -1, 32768},
        {3, 1, 16384 - 3344}, {1, 3, 3344},     {-3, -1, 32768 + 16384 - 3344},
    };
    for (const auto &test : cases)
        EXPECT_EQ(KhAtan2D(test.x, test.z), test.angle) << test.x << ", " << test.z;
}

TEST(KhAtan2D, TurnsPlusZOntoTheDirectionUnderKhVecRotateY)
{
    NeedTrigTable();
    RandomInputs random;
    for (int k = 0; k < 200; k++) {
        KHVEC direction = {random.Float(), 0, random.Float()}, turned;
        KhVecRotateY(&turned, &khvec_z, KhAtan2D(direction.x, direction.z));
        KhVecScale(&turned, &turned, KhVecMag(&direction));
        // The tolerance grows with the length because the error is one of angle: a ratio cut to
        // steps of 1/512 can be off by almost 0.002 radians.
        ExpectVecNear(turned, direction, 0.005f * KhVecMag(&direction));
    }
}

TEST(KhAtan2D, HugeComponentsStayInsideTheTable)
{
    // Scaling such components up before dividing would overflow to infinity and spoil the table
    // index. The last pair's ratio underflows to 0 instead.
    const float huge[][2] = {{3e38f, 1e38f}, {1e38f, 3e38f}, {-FLT_MAX, FLT_MAX}, {1e-38f, 3e38f}};
    for (const auto &xz : huge) {
        int angle = KhAtan2D(xz[0], xz[1]);
        EXPECT_GE(angle, -16384);
        EXPECT_LE(angle, 49152);
    }
}

TEST(KhAtani, AgreesWithKhAtan2DAndKhAtanfInRadians)
{
    EXPECT_EQ(KhAtani(3, 1), 16384 - 3344); // index (1 << 9) / 3 = 170
    const float radians_per_unit = (float)(2 * std::numbers::pi / 65536);
    for (int x = -6; x <= 6; x++)
        for (int z = -6; z <= 6; z++) {
            int angle = KhAtani(x, z);
            EXPECT_EQ(angle, KhAtan2D((float)x, (float)z)) << x << ", " << z;
            EXPECT_NEAR(KhAtanf(x, z), angle * radians_per_unit, 1e-5f) << x << ", " << z;
        }
    EXPECT_EQ(KhAtani(2147483647, 1), 16384);
    // Equal magnitudes must still give an exact eighth of a turn, although 2147483647 shifted left
    // by 9 does not fit in 32 bits.
    EXPECT_EQ(KhAtani(-2147483647, -2147483647), 32768 + 8192);
}

TEST(KhAtan2, IsTheDoublePrecisionArctangent)
{
    EXPECT_FLOAT_EQ(KhAtan2(1, 1), (float)(std::numbers::pi / 4));
    // This one follows the usual atan2 range, so the third quadrant is -135 degrees, where
    // KhAtan2D gives 40960 units, or 225 degrees.
    EXPECT_FLOAT_EQ(KhAtan2(-1, -1), (float)(-3 * std::numbers::pi / 4));
}

TEST(KhFloat, SignBitOperations)
{
    const struct {
        float x, fabs, fnabs, fneg, fsign;
    } cases[] = {
        {2.5f, 2.5f, -2.5f, -2.5f, 1},
        {-2.5f, 2.5f, -2.5f, 2.5f, -1},
        {0.0f, 0.0f, -0.0f, -0.0f, 1},
        {-0.0f, 0.0f, -0.0f, 0.0f, -1},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(KhFabs(test.x), test.fabs);
        // EXPECT_EQ treats 0 and -0 as equal, so the sign bit is checked separately. KhFsign also
        // goes by that bit, giving -1 for -0.
        EXPECT_EQ(std::signbit(KhFnabs(test.x)), true);
        EXPECT_EQ(KhFnabs(test.x), test.fnabs);
        EXPECT_EQ(std::signbit(KhFneg(test.x)), !std::signbit(test.x));
        EXPECT_EQ(KhFneg(test.x), test.fneg);
        EXPECT_EQ(KhFsign(test.x), test.fsign) << test.x;
    }
}

TEST(KhFres, GivesTheLargestPowerOfTwoNotAboveTheMagnitude)
{
    // The sign is dropped, so -5 gives 4. For 0.001 the answer is 1/1024, as 1/512 is already
    // larger.
    const float cases[][2] = {{5, 4}, {4, 4}, {0.75f, 0.5f}, {-5, 4}, {1e-3f, 1.0f / 1024}};
    for (const auto &test : cases)
        EXPECT_EQ(KhFres(test[0]), test[1]) << test[0];
}

TEST(KhEquiv, ComparesWithinTheToleranceUntilItIsChanged)
{
    EXPECT_EQ(KhEquiv(1.0f, 1.005f), 1);
    EXPECT_EQ(KhEquiv(1.0f, 1.02f), 0);
    // The new tolerance stays in force for later calls, so the checks of the default must come
    // first.
    KhEquivTollerance(0.001f);
    EXPECT_EQ(KhEquiv(1.0f, 1.005f), 0);
    EXPECT_EQ(KhEquiv(1.0f, 1.0005f), 1);
}

TEST(KhFmadd, SumsProductsThroughTheAccumulator)
{
    KhFmula(2, 3);
    // The accumulator goes from 6 to 6 + 20 = 26. KhFmadd returns 26 + 1 = 27 without storing it,
    // so KhFmadd(0, 0) serves to read the accumulator.
    KhFmadda(4, 5);
    EXPECT_EQ(KhFmadd(1, 1), 27.0f);
    EXPECT_EQ(KhFmadd(0, 0), 26.0f); // the accumulator kept its value
    KhFmsuba(2, 3);
    EXPECT_EQ(KhFmadd(0, 0), 20.0f);
    KhFadda(1.5f, 2);
    EXPECT_EQ(KhFmadd(0, 0), 3.5f);
    KhFsuba(1.5f, 2);
    EXPECT_EQ(KhFmadd(0, 0), -0.5f);
}

TEST(KhFsqrt, RootsWithoutNaNsOrInfinities)
{
    EXPECT_EQ(KhFsqrt(16), 4.0f);
    EXPECT_EQ(KhFsqrt(-16), 4.0f); // the unit roots the magnitude
    EXPECT_EQ(KhFrsqrt(6, 4), 3.0f);
    EXPECT_EQ(KhFrsqrt(2, 0), FLT_MAX);
    EXPECT_EQ(KhFrsqrt(-2, 0), -FLT_MAX);
}

// The minimal standard generator written out directly: 16807 s mod 2^31 - 1.
static int64_t NextMinimalStandard(int64_t stored)
{
    const int64_t mask = 123459876;
    // The state is stored XORed with the mask, so it is unmasked, stepped and masked again. A
    // stored value equal to the mask unmasks to 0, which the multiplication can never leave. The
    // product needs 64 bits.
    return (((stored ^ mask) * 16807) % 2147483647) ^ mask;
}

TEST(KhRand, StepsTheGlobalStateFromOne)
{
    // The state at start, which other cases step.
    InFreshProcess([] {
        EXPECT_EQ(global_rand, 1);
        int64_t expected = 1;
        const int64_t first_values[] = {408344269, 366231752, 379160413};
        for (int64_t value : first_values) {
            expected = NextMinimalStandard(expected);
            EXPECT_EQ(expected, value);
            EXPECT_EQ(KhRand(nullptr), value);
            EXPECT_EQ(global_rand, value);
        }
        for (int k = 0; k < 1000; k++) {
            expected = NextMinimalStandard(expected);
            ASSERT_EQ(KhRand(nullptr), expected);
        }
    });
}

TEST(KhRand, StepsACallersStateAloneAndSeedsEither)
{
    const int64_t global = global_rand;
    int64_t state;
    KhRandSetSeed(&state, 1);
    EXPECT_EQ(KhRand(&state), 408344269);
    EXPECT_EQ(global_rand, global);
    // The state is simply the last value returned, so seeding with the first value of the sequence
    // from 1 yields the second.
    KhRandSetSeed(nullptr, 408344269);
    EXPECT_EQ(KhRand(nullptr), 366231752);
    KhRandSetSeed(&state, 123459876); // the mask itself is a fixed point
    EXPECT_EQ(KhRand(&state), 123459876);
    EXPECT_EQ(KhRand(&state), 123459876);
    global_rand = global;
}

TEST(KhFloatRand, ScalesTheStoredValueByTwoToTheMinus31)
{
    int64_t state = 1;
    EXPECT_EQ(KhFloatRand(&state), 408344269.0f * 4.656613e-10f);
    EXPECT_EQ(state, 408344269);
    EXPECT_EQ(KhFloatRand(nullptr), 408344269.0f / 2147483648.0f);
    for (int k = 0; k < 1000; k++) {
        float value = KhFloatRand(&state);
        ASSERT_GE(value, 0.0f);
        // 1.0 itself is allowed: stored values just under 2147483648 round up to it when converted
        // to float.
        ASSERT_LE(value, 1.0f);
    }
}

TEST(KhRandInt, StepsTheLinearCongruentialSeed)
{
    KhRandSeed(0);
    EXPECT_EQ(KhRandInt(), 1013904223);
    EXPECT_EQ(KhRandInt(), 1196435762);
    KhRandSeed(0xffffffffu);
    // The arithmetic is modulo 2^32, where 0xffffffff acts as -1: 1013904223 - 1664525 =
    // 1012239698.
    EXPECT_EQ(KhRandInt(), (int)(0xffffffffu * 1664525u + 1013904223u));
}

TEST(KhRandFloat, TakesTheLow23BitsOfTheSeed)
{
    KhRandSeed(0);
    EXPECT_EQ(KhRandFloat(), (1013904223 & 0x7fffff) / 8388608.0f);
    EXPECT_EQ(fseed, 1013904223u);
    for (int k = 0; k < 1000; k++) {
        // The next seed is predicted before the call steps it. fseed keeps the full 32 bits; only
        // the returned value is masked, and 8388607 / 8388608 keeps it below 1.
        unsigned int next = fseed * 1664525u + 1013904223u;
        float value = KhRandFloat();
        ASSERT_EQ(value, (next & 0x7fffff) / 8388608.0f);
        ASSERT_LT(value, 1.0f);
    }
}
