// Particle generation orders, momentum adjusters and the particle table.
#include "gamelib/debris/tests/debristest.h"

#include <algorithm>
#include <cmath>

// A particle's eight floats are the start in 0 to 2, the birth time in 3, the velocity in 4 to 6
// and the ageing rate in 7.
static KHVEC Start(const KHDMAPTL &p) { return {p.data[0], p.data[1], p.data[2]}; }
static KHVEC Velocity(const KHDMAPTL &p) { return {p.data[4], p.data[5], p.data[6]}; }

// An instance of `type` holding `particles`, as an emitter has it.
static DebrisKey *Holding(int type, int particles)
{
    // The handle that comes back is the index into debkeydata, which is why tests can recover it
    // by subtracting the array from the pointer.
    int handle = -1;
    AddDebrisEffect(&handle, type, 0, 0, 0);
    DebrisKey *key = &debkeydata[handle];
    DebReAlloc(key, particles);
    return key;
}

// Chunks hold 32 particles each, so particle 40 is slot 8 of chunk 1. The index must lie within
// what Holding allocated.
static KHDMAPTL &Slot(DebrisKey *key, int i) { return key->chunks[i / 32]->slot[i % 32]; }

static unsigned int RowWord(const EffectType &type, int row, int word)
{
    return ((const unsigned int *)(type.dma_type + PTT_ROWS + PTT_ROW_BYTES * row))[word];
}

// Copies the bits instead of converting the number. Words 0 to 3 carry a colour or alpha byte in
// their low bits, so the exact float comparisons below read words 4 and 5.
static float RowFloat(const EffectType &type, int row, int word)
{
    unsigned int bits = RowWord(type, row, word);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

CONSOLE_TEST(GenerationOrders, WrapAtCapacityToTheFirstSlot)
{
    InFreshProcess([] {
        StartEffects();
        DebrisKey *key = Holding(DefineType(2, [](EffectType &) {}), 64);
        // With 64 particles the valid slots are 0 to 63, so 64 means full. The next call must
        // return slot 0 and leave 1 as the following one, which the second call then returns.
        key->next_particle = 64;
        EXPECT_EQ(key->gen_fn(key, &effecttypes[2]), 0);
        EXPECT_EQ(key->next_particle, 1);
        EXPECT_EQ(key->gen_fn(key, &effecttypes[2]), 1);
    });
}

CONSOLE_TEST(GenerationOrders, NormalOrderWithoutRangesStartsAtTheOffsetMovingAlongTheEmitterAxis)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) {
            t.emit_velocity = 2.0f;
            // The rate is 64 rows divided by the life, so 64 / 0.5 gives the 128 expected below.
            t.life = 0.5f;
        });
        const struct {
            const char *what;
            short rot_z;
            KHVEC velocity;
        } cases[] = {
            {"upright", 0, {0, 2, 0}},
            {"turned a quarter about z", 16384, {-2, 0, 0}},
        };
        for (const auto &c : cases) {
            DebrisKey *key = Holding(type, 32);
            DebrisEmitterOrientation((int)(key - debkeydata), c.rot_z, 0);
            key->start_offset = {1, 2, 3};
            // Set before the generation call because the particle takes its birth time from this
            // clock.
            globaltime = 4.5f;
            KHDMAPTL &p = Slot(key, key->gen_fn(key, &effecttypes[type]));
            KHVEC start = Start(p), velocity = Velocity(p);
            EXPECT_EQ(start.x, 1.0f) << c.what;
            EXPECT_EQ(start.y, 2.0f) << c.what;
            EXPECT_EQ(start.z, 3.0f) << c.what;
            EXPECT_NEAR(velocity.x, c.velocity.x, 1e-5) << c.what;
            EXPECT_NEAR(velocity.y, c.velocity.y, 1e-5) << c.what;
            EXPECT_NEAR(velocity.z, c.velocity.z, 1e-5) << c.what;
            EXPECT_EQ(p.data[3], 4.5f) << c.what << ": born now";
            EXPECT_EQ(p.data[7], 128.0f) << c.what << ": 64 rows over half a second";
        }
    });
}

CONSOLE_TEST(GenerationOrders, TheRotorTurnsEachParticleByItsStep)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) {
            t.gen_sort = 7;
            // For this order rand_emit.y serves as the fixed yaw step: 1024 of 65536 is 5.625
            // degrees per particle.
            t.rand_emit.y = 1024.0f;
            t.rand_start.z = 16384.0f; // rolled flat, so the yaw shows
        });
        DebrisKey *key = Holding(type, 32);
        int last = 0;
        for (int n = 0; n < 5; n++) {
            KHVEC v = Velocity(Slot(key, key->gen_fn(key, &effecttypes[type])));
            // Recovers the yaw from the horizontal velocity, in the same 65536 units as the rotor.
            int angle = (int)lround(atan2((double)v.x, (double)v.z) * 65536.0 / (2.0 * M_PI));
            // The mask keeps the difference within one turn when atan2 jumps between its positive
            // and negative ends.
            int turn = (angle - last) & 0xFFFF;
            if (n > 0) {
                // Accepts a step in either direction: -1024 masks to 64512, and 65536 - 64512 is
                // 1024 again. The tolerance of 1 covers rounding to whole units. The first
                // particle has no predecessor to compare with.
                EXPECT_NEAR(std::min(turn, 65536 - turn), 1024, 1) << "particle " << n;
            }
            last = angle;
            // The rotor has already moved on when the call returns, so it reads 1024 after the
            // first particle and 5120 after the fifth.
            EXPECT_EQ(key->rotor_y, (short)(1024 * (n + 1)));
        }
    });
}

CONSOLE_TEST(GenerationOrders, PositionOrdersAndAdjustersPlaceAndBendTheParticle)
{
    InFreshProcess([] {
        StartEffects();
        // This is 0.4 times the horizontal length of the base position, sqrt(1 x 1 + 3 x 3), or
        // about 1.265. PosRevTree lowers the start by it, from y = 2 to about 0.735.
        const float root10 = (float)(0.4 * sqrt(10.0));
        const struct {
            const char *what;
            int gen_code;
            // Codes 1 to 4 replace the horizontal velocity with the start times 2, -1, 4 and 16
            // and leave y at 20. Code 5 instead subtracts 0.6 times the start from x and z: 10 -
            // 0.6 and 30 - 1.8. Code 6 replaces all three parts with 5.4 times the start.
            KHVEC start, velocity;
        } cases[] = {
            {"none", 0, {1, 2, 3}, {10, 20, 30}},
            {"Pos", 1, {1, 2, 3}, {2, 20, 6}},
            {"PosRev", 2, {1, 2, 3}, {-1, 20, -3}},
            {"Splash", 3, {1, 2, 3}, {4, 20, 12}},
            {"AshRock", 4, {1, 2, 3}, {16, 20, 48}},
            {"PosRevTree", 5, {1, 2 - root10, 3}, {10 - 0.6f, 20, 30 - 1.8f}},
            {"PosAll", 6, {1, 2, 3}, {5.4f, 10.8f, 16.2f}},
        };
        for (const auto &c : cases) {
            int type = DefineType(2, [&](EffectType &t) {
                t.gen_sort = 2;
                t.gen_code = (signed char)c.gen_code;
                t.pos_base = {1, 2, 3};
                t.vel_base = {10, 20, 30};
            });
            DebrisKey *key = Holding(type, 32);
            key->start_offset = {100, 100, 100}; // position orders do not add it
            KHDMAPTL &p = Slot(key, key->gen_fn(key, &effecttypes[type]));
            KHVEC start = Start(p), velocity = Velocity(p);
            EXPECT_NEAR(start.x, c.start.x, 1e-5) << c.what;
            EXPECT_NEAR(start.y, c.start.y, 1e-5) << c.what;
            EXPECT_NEAR(start.z, c.start.z, 1e-5) << c.what;
            EXPECT_NEAR(velocity.x, c.velocity.x, 1e-4) << c.what;
            EXPECT_NEAR(velocity.y, c.velocity.y, 1e-4) << c.what;
            EXPECT_NEAR(velocity.z, c.velocity.z, 1e-4) << c.what;
            float rate = p.data[7];
            // Code 5 varies the life, so its rate can only be bounded: a life stretched up to 2.43
            // times puts it between about 26.3 and 64. The other codes must leave the rate alone.
            if (c.gen_code == 5) {
                EXPECT_LE(rate, 64.0f) << "life stretched";
                EXPECT_GE(rate, 64.0f / 2.43f);
            } else {
                EXPECT_EQ(rate, 64.0f) << c.what;
            }
        }
    });
}

CONSOLE_TEST(GenerationOrders, TheSplashOrderStartsOnARingAndMovesOutAtTwiceItsStart)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) {
            t.gen_sort = 4;
            // The height and vertical speed come straight from these bases, while x and z come
            // from the ring.
            t.pos_base.y = 5.0f;
            t.vel_base.y = -1.0f;
        });
        DebrisKey *key = Holding(type, 32);
        for (int n = 0; n < 8; n++) {
            KHDMAPTL &p = Slot(key, key->gen_fn(key, &effecttypes[type]));
            KHVEC start = Start(p), velocity = Velocity(p);
            float ring = std::sqrt(start.x * start.x + start.z * start.z);
            // The ring is 0.8 in radius, give or take 0.1, with a margin of 0.01 on both sides for
            // rounding. Eight particles sample several places on it.
            EXPECT_GE(ring, 0.69f);
            EXPECT_LE(ring, 0.91f);
            // Doubling a float is exact, so this can be an equality although the start itself
            // varies.
            EXPECT_EQ(velocity.x, 2.0f * start.x);
            EXPECT_EQ(velocity.z, 2.0f * start.z);
            EXPECT_EQ(start.y, 5.0f);
            EXPECT_EQ(velocity.y, -1.0f);
        }
    });
}

CONSOLE_TEST(ParticleTable, RowsSampleTheGradientsAndCarryTheColourBytes)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) {
            t.gravity = -9.5f;
            t.width_grad[0] = {0, 100}, t.width_grad[1] = {1, 300};
            // Red at 255.9 shows that the byte is cut down to 255; rounding up to 256 would not
            // fit in eight bits.
            t.colour_grad[0] = {0, 255.9f, 10, 20}, t.colour_grad[1] = {1, 255.9f, 10, 20};
        });
        EffectType &t = effecttypes[type];
        GenericDebinfoDmaTypeUpdate(&t);
        // The type takes the first table from the pool, and the free index moves on by one.
        ASSERT_EQ(t.dma_type, DmaDebTypes[0]);
        EXPECT_EQ(freeDmaDebType, 1);
        float gravity;
        memcpy(&gravity, t.dma_type + PTT_GRAVITY, 4);
        EXPECT_EQ(gravity, -9.5f);
        // The two values differ by 4096, which is 256 texels x 16.
        const int uv[8] = {8388608, 8388608, 8392704, 8388608, 8388608, 8392704, 8392704, 8392704};
        EXPECT_EQ(memcmp(t.dma_type + PTT_CORNER_UV, uv, sizeof uv), 0) << "corners x 16, the offset in bit 23";
        // Row 32, t = 0.5: width 200, height 500, no turn: corner b is (hw x 2.5, -hh).
        EXPECT_EQ(RowFloat(t, 32, 4), 250.0f);
        EXPECT_EQ(RowFloat(t, 32, 5), -250.0f);
        // Word 0 = -hw x 2.5 = -250 with red 255 in its low byte; alpha 64 -> 0 gives 32 at row 32.
        EXPECT_EQ(RowWord(t, 32, 0), (FloatBits(-250.0f) & ~0xFFu) | 255);
        // Replacing the low eight bits of a float near 250 shifts it by less than 0.004, which is
        // why the tables can carry colour there.
        EXPECT_EQ(RowWord(t, 32, 1) & 0xFF, 10u);
        EXPECT_EQ(RowWord(t, 32, 2) & 0xFF, 20u);
        EXPECT_EQ(RowWord(t, 32, 3), (FloatBits(500.0f) & ~0xFFu) | 32);
        EXPECT_EQ(RowWord(t, 0, 3) & 0xFF, 64u);
    });
}

CONSOLE_TEST(ParticleTable, GradientsWithEqualOrUncoveredTimesStillGiveAValue)
{
    InFreshProcess([] {
        StartEffects();
        const struct {
            const char *what;
            // Unused stages are zero, so a list may be followed by entries at time 0. Row divided
            // by 64 gives the age: row 16 is 0.25 and row 48 is 0.75. Ages before the first stage
            // take its value and ages after the last take the last one. In the covered case, 0.25
            // is halfway to 0.5, so the width is 200.
            DebStage stages[4];
            int row;
            float width;
        } cases[] = {
            {"two stages at time 0", {{0, 100}, {0, 300}, {1, 300}}, 0, 100},
            {"starting after age 0", {{0.5f, 100}, {1, 300}}, 16, 100},
            {"ending before age 1", {{0, 100}, {0.5f, 300}}, 48, 300},
            {"covered", {{0, 100}, {0.5f, 300}, {1, 300}}, 16, 200},
        };
        for (const auto &c : cases) {
            int type = DefineType(2, [&](EffectType &t) {
                // Clears the template's own stages first, so none of them can complete a gradient
                // that is meant to be incomplete.
                memset(t.width_grad, 0, sizeof t.width_grad);
                memcpy(t.width_grad, c.stages, sizeof c.stages);
            });
            GenericDebinfoDmaTypeUpdate(&effecttypes[type]);
            // Word 4 is corner b's x, half the width x 2.5, so a width of 200 gives 250. It
            // carries no colour byte and can be compared exactly.
            float b_x = RowFloat(effecttypes[type], c.row, 4);
            EXPECT_FALSE(std::isnan(b_x)) << c.what;
            EXPECT_EQ(b_x, c.width / 2 * 2.5f) << c.what;
        }
    });
}

CONSOLE_TEST(ParticleTable, SplashTablesHoldTheirFixedShapes)
{
    InFreshProcess([] {
        StartEffects();
        unsigned char *ring = DmaDebTypes[0], *body = DmaDebTypes[1];
        SplashEffect(ring);
        SplashBodyEffect(body);
        // Divided by 16, the ring covers texels 192 to 223 across and 64 to 95 down, and the body
        // 0 to 63 both ways. Unlike the generic table, neither sets bit 23.
        const int ring_uv[8] = {3072, 1024, 3568, 1024, 3072, 1520, 3568, 1520};
        const int body_uv[8] = {0, 0, 1008, 0, 0, 1008, 1008, 1008};
        EXPECT_EQ(memcmp(ring + PTT_CORNER_UV, ring_uv, sizeof ring_uv), 0);
        EXPECT_EQ(memcmp(body + PTT_CORNER_UV, body_uv, sizeof body_uv), 0);
        float gravity;
        memcpy(&gravity, ring + PTT_GRAVITY, 4);
        EXPECT_EQ(gravity, -0.6f);
        auto word = [](unsigned char *table, int row, int w) {
            return ((unsigned int *)(table + PTT_ROWS + PTT_ROW_BYTES * row))[w];
        };
        const struct {
            int row;
            unsigned int ring_alpha, body_alpha;
        } rows[] = {{0, 48, 80}, {40, 48, 30}, {41, 46, 28}, {63, 2, 1}};
        // The ring's alpha holds at 48 up to row 40, then loses 2 a row: 46 at row 41 and 2 at row
        // 63. The body's fits 80 - 1.25 x row with the fraction dropped: 28.75 gives 28 at row 41
        // and 1.25 gives 1 at row 63.
        for (const auto &r : rows) {
            EXPECT_EQ(word(ring, r.row, 0) & 0xFF, 30u) << r.row;
            EXPECT_EQ(word(ring, r.row, 1) & 0xFF, 32u) << r.row;
            EXPECT_EQ(word(ring, r.row, 2) & 0xFF, 48u) << r.row;
            EXPECT_EQ(word(ring, r.row, 3) & 0xFF, r.ring_alpha) << r.row;
            EXPECT_EQ(word(body, r.row, 3) & 0xFF, r.body_alpha) << r.row;
        }
        // Row 0 of the ring: an upright 150 square, word 3 = -150.
        EXPECT_EQ(word(ring, 0, 3) & ~0xFFu, FloatBits(-150.0f) & ~0xFFu);
        // Half of 150 is 75, and the 2.5 widening makes corner b's x 187.5.
        EXPECT_EQ(word(ring, 0, 4), FloatBits(75.0f * 2.5f));
    });
}
