// The sine table and the table arctangents.
#include "khmath/khtrig.h"

#include "khmath/khsatfloat.h"

#include <cmath>
#include <cstdint>

// Fills a sine table and computes arctangents in units of 65536 to the turn, measured from +z
// towards +x. An arctangent settles the axes first, divides the smaller magnitude by the larger to
// index the one-octant table, mirrors the entry for the second octant, and then uses the signs to
// pick the quadrant. Float and integer arguments share these last steps. The sine table is zero
// until KhTrigInit has run; the arctangents do not need it.
enum { ATAN_STEPS = 512 };

// Rounded to float, and the products with it are float too, so more precision here would change
// the table's sines and the results of KhAtanf.
static const float ANGLE_TO_RADIANS = (float)(2.0 * M_PI / 65536.0);

float KhTrigTable[KH_ANGLE_TURN];

// Entry i is the nearest angle to atan(i / 512): the first octant.
static const uint16_t ang[ATAN_STEPS + 1] = {
    0, 20, 41, 61, 81, 102, 122, 143, 163, 183, 204, 224,
    244, 265, 285, 305, 326, 346, 367, 387, 407, 428, 448, 468,
    489, 509, 529, 550, 570, 590, 610, 631, 651, 671, 692, 712,
    732, 752, 773, 793, 813, 833, 854, 874, 894, 914, 935, 955,
    975, 995, 1015, 1036, 1056, 1076, 1096, 1116, 1136, 1156, 1177, 1197,
    1217, 1237, 1257, 1277, 1297, 1317, 1337, 1357, 1377, 1397, 1417, 1437,
    1457, 1477, 1497, 1517, 1537, 1557, 1577, 1597, 1617, 1637, 1656, 1676,
    1696, 1716, 1736, 1756, 1775, 1795, 1815, 1835, 1854, 1874, 1894, 1914,
    1933, 1953, 1973, 1992, 2012, 2031, 2051, 2071, 2090, 2110, 2129, 2149,
    2168, 2188, 2207, 2227, 2246, 2266, 2285, 2305, 2324, 2343, 2363, 2382,
    2401, 2421, 2440, 2459, 2478, 2498, 2517, 2536, 2555, 2574, 2594, 2613,
    2632, 2651, 2670, 2689, 2708, 2727, 2746, 2765, 2784, 2803, 2822, 2841,
    2860, 2879, 2897, 2916, 2935, 2954, 2973, 2991, 3010, 3029, 3047, 3066,
    3085, 3103, 3122, 3141, 3159, 3178, 3196, 3215, 3233, 3252, 3270, 3289,
    3307, 3325, 3344, 3362, 3380, 3399, 3417, 3435, 3453, 3472, 3490, 3508,
    3526, 3544, 3562, 3580, 3599, 3617, 3635, 3653, 3670, 3688, 3706, 3724,
    3742, 3760, 3778, 3796, 3813, 3831, 3849, 3867, 3884, 3902, 3920, 3937,
    3955, 3972, 3990, 4007, 4025, 4042, 4060, 4077, 4095, 4112, 4129, 4147,
    4164, 4181, 4199, 4216, 4233, 4250, 4267, 4284, 4302, 4319, 4336, 4353,
    4370, 4387, 4404, 4421, 4438, 4454, 4471, 4488, 4505, 4522, 4539, 4555,
    4572, 4589, 4605, 4622, 4639, 4655, 4672, 4688, 4705, 4721, 4738, 4754,
    4771, 4787, 4803, 4820, 4836, 4852, 4869, 4885, 4901, 4917, 4933, 4949,
    4966, 4982, 4998, 5014, 5030, 5046, 5062, 5078, 5094, 5109, 5125, 5141,
    5157, 5173, 5188, 5204, 5220, 5235, 5251, 5267, 5282, 5298, 5313, 5329,
    5344, 5360, 5375, 5391, 5406, 5421, 5437, 5452, 5467, 5483, 5498, 5513,
    5528, 5543, 5559, 5574, 5589, 5604, 5619, 5634, 5649, 5664, 5679, 5694,
    5708, 5723, 5738, 5753, 5768, 5782, 5797, 5812, 5826, 5841, 5856, 5870,
    5885, 5899, 5914, 5928, 5943, 5957, 5972, 5986, 6000, 6015, 6029, 6043,
    6058, 6072, 6086, 6100, 6114, 6128, 6142, 6157, 6171, 6185, 6199, 6213,
    6227, 6240, 6254, 6268, 6282, 6296, 6310, 6323, 6337, 6351, 6365, 6378,
    6392, 6406, 6419, 6433, 6446, 6460, 6473, 6487, 6500, 6514, 6527, 6540,
    6554, 6567, 6580, 6594, 6607, 6620, 6633, 6646, 6660, 6673, 6686, 6699,
    6712, 6725, 6738, 6751, 6764, 6777, 6790, 6803, 6815, 6828, 6841, 6854,
    6867, 6879, 6892, 6905, 6917, 6930, 6943, 6955, 6968, 6980, 6993, 7005,
    7018, 7030, 7043, 7055, 7068, 7080, 7092, 7105, 7117, 7129, 7141, 7154,
    7166, 7178, 7190, 7202, 7214, 7226, 7238, 7250, 7262, 7274, 7286, 7298,
    7310, 7322, 7334, 7346, 7358, 7369, 7381, 7393, 7405, 7416, 7428, 7440,
    7451, 7463, 7475, 7486, 7498, 7509, 7521, 7532, 7544, 7555, 7566, 7578,
    7589, 7601, 7612, 7623, 7635, 7646, 7657, 7668, 7679, 7691, 7702, 7713,
    7724, 7735, 7746, 7757, 7768, 7779, 7790, 7801, 7812, 7823, 7834, 7845,
    7856, 7866, 7877, 7888, 7899, 7910, 7920, 7931, 7942, 7952, 7963, 7974,
    7984, 7995, 8005, 8016, 8026, 8037, 8047, 8058, 8068, 8079, 8089, 8100,
    8110, 8120, 8131, 8141, 8151, 8161, 8172, 8182, 8192,
};

void KhTrigInit(void)
{
    for (int i = 0; i < KH_ANGLE_TURN; i++)
        KhTrigTable[i] = (float)sin((double)((float)i * ANGLE_TO_RADIANS));
}

static int SignedAngle(unsigned int angle)
{
    // Masking wraps any sum or difference to one turn, and the upper half becomes negative: 30000
    // + 10000 gives 40000, returned as -25536. The callers add and subtract unsigned because
    // signed overflow is undefined.
    angle &= 0xffff;
    return angle > 32767 ? (int)angle - KH_ANGLE_TURN : (int)angle;
}

int KhAngAdd(int a, int b) { return SignedAngle((unsigned int)a + (unsigned int)b); }
int KhAngSub(int a, int b) { return SignedAngle((unsigned int)a - (unsigned int)b); }

// The octant angle from the table, index = smaller * 512 / larger.
static int OctantAngle(int index, int x_smaller) { return x_smaller ? ang[index] : KH_ANGLE_QUARTER - ang[index]; }

// Places the first-quadrant angle v in the quadrant of (x, z), neither zero.
static int QuadrantAngle(int v, int x_positive, int z_positive)
{
    // For x = 1, z = 2 the index is 256 and v is 4836. Changing signs gives 27932 for (1, -2),
    // -4836 for (-1, 2) and 37604 for (-1, -2), so results are not confined to the signed 16-bit
    // range.
    if (x_positive)
        return z_positive ? v : 32768 - v;
    return z_positive ? -v : 32768 + v;
}

int KhAtan2D(float x, float z)
{
    // The axes must go first, as the quotient and the quadrant step need both values nonzero. Two
    // zeros give 0.
    if (x == 0.0f)
        return z < 0.0f ? 32768 : 0;
    if (z == 0.0f)
        return x < 0.0f ? 49152 : KH_ANGLE_QUARTER;
    float ax = fabsf(x), az = fabsf(z);
    // Equal magnitudes count as x smaller and reach index 512, the reason for the table's extra
    // last entry. The quotient is truncated, not rounded, so the angle can fall short by about one
    // table step, at most 21 units.
    int x_smaller = !(az < ax);
    int index = x_smaller ? (int)(KhSatMul(ax, ATAN_STEPS) / az) : (int)(KhSatMul(az, ATAN_STEPS) / ax);
    return QuadrantAngle(OctantAngle(index, x_smaller), x > 0.0f, z > 0.0f);
}

// The first-quadrant table angle of integers, neither zero.
static int IntegerOctantAngle(int x, int z)
{
    // Widening before llabs lets the lowest int be negated, and the 64-bit shift by 9 holds its
    // product, 2 to the 40; in 32 bits unsigned values from 8388608 up would overflow.
    uint64_t ax = (uint64_t)llabs(x), az = (uint64_t)llabs(z);
    int x_smaller = !(az < ax);
    int index = x_smaller ? (int)((ax << 9) / az) : (int)((az << 9) / ax);
    return OctantAngle(index, x_smaller);
}

int KhAtani(int x, int z)
{
    // Same directions as KhAtan2D, with the division done in integers so that large values lose no
    // digits.
    if (x == 0)
        return z >= 0 ? 0 : 32768;
    if (z == 0)
        return x >= 0 ? KH_ANGLE_QUARTER : 49152;
    return QuadrantAngle(IntegerOctantAngle(x, z), x > 0, z > 0);
}

float KhAtanf(int x, int z)
{
    const float pi = (float)M_PI;
    if (x == 0)
        return z < 0 ? pi : 0.0f;
    if (z == 0)
        return x < 0 ? 4.712389f : pi / 2;
    // Radians from the same table, so no finer than KhAtani: (-1, -2) gives pi + 0.4636, about
    // 3.605.
    float v = (float)IntegerOctantAngle(x, z) * ANGLE_TO_RADIANS;
    if (x > 0)
        return z > 0 ? v : pi - v;
    return z > 0 ? -v : pi + v;
}

float KhAtan2(float a, float b) { return (float)atan2((double)a, (double)b); }
