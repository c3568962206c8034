// The effect programs as their packets drive them: stars, particles, the
// screen-space sprite effects, the clipped strip and the water surface,
// compared as GS register writes, and a picture of them for review.
#include "host/hostgs.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "khps2/tests/platform.h"
#include "khps2/tests/vu1rndrfix.h"
#include "khps2/vu1.h"
#include "khps2/vu1man.h"

#include <cmath>
#include <string>

// Builds VIF chains for the VU1 effect programs, runs them and compares the GS register writes
// that come out with values worked out by hand. Each test runs in InFreshProcess and calls
// StartEngineBase first, because VU data memory lasts from one Draw to the next. A lambda fills
// the chain in the order the program needs: set-up and constants where it takes them, then the
// data packet and its start code. The Put helpers lay packets out as quadwords; Values, X, Y and Z
// take the resulting writes apart. Where packet splitting matters, LastPacketSizes reads the tags
// left in VU memory.
enum { PRIM_POINT = 0, UNPACK_TO_TOPS = UNPACK_V4_32 | UNPACK_TO_BUFFER };

// One 16-byte VU data quadword. It is kept as raw words so that floats, integers and GIF tags can
// share one vector and be unpacked as they stand, without conversion.
typedef struct Qword {
    uint32_t w[4];
} Qword;

// Stores the bit patterns of the floats, not their integer values; counts and colour bytes are
// written as plain words instead.
static Qword Floats(float a, float b, float c, float d) { return {{Bits(a), Bits(b), Bits(c), Bits(d)}}; }
static Qword Tag(GifTagWords tag) { return {{tag.w[0], tag.w[1], tag.w[2], tag.w[3]}}; }

// Quadwords to the buffer the next program reads, from address.
static void PutBlock(Vu1Chain &chain, unsigned int address, const std::vector<Qword> &block)
{
    // The count field of an UNPACK code has eight bits, and 0 there means 256, so a longer block
    // must be split. 300 quadwords go out as 255 at address and 45 at address + 255. An empty
    // block sends nothing.
    for (size_t done = 0; done < block.size(); done += 255) {
        unsigned int n = (unsigned int)std::min<size_t>(255, block.size() - done);
        chain.Unpack(UNPACK_TO_TOPS | n << 16 | (unsigned int)(address + done), &block[done], 16 * n);
    }
}

static std::vector<uint64_t> Values(const std::vector<GsWrite> &writes, unsigned int reg)
{
    // Asking for GS_XYZ2 also collects GS_XYZ3, the vertices that go in without drawing, so
    // callers can count and index all vertices of a strip in the order written. Other registers
    // match exactly.
    std::vector<uint64_t> values;
    for (const GsWrite &w : writes)
        if (w.reg == reg || (reg == GS_XYZ2 && w.reg == GS_XYZ3))
            values.push_back(w.value);
    return values;
}

// X, Y and Z split a position as XYZ2 packs it: x in bits 0 to 15, y in 16 to 31, z in the upper
// 32. x and y carry four fraction bits, so 16 is one pixel.
static unsigned int X(uint64_t xyz) { return (unsigned int)(xyz & 0xFFFF); }
static unsigned int Y(uint64_t xyz) { return (unsigned int)(xyz >> 16 & 0xFFFF); }
static unsigned int Z(uint64_t xyz) { return (unsigned int)(xyz >> 32); }

// A clip volume with a far plane: inside for 1 <= z <= 3 at x = y = 0.
static const float far_clip[4][4] = {{0.3125f, 0, 0, 0}, {0, 0.875f, 0, 0}, {0, 0, 2, 1}, {0, 0, -3, 0}};

static void PutStars(Vu1Chain &chain, const std::vector<Qword> &stars)
{
    unsigned int n = (unsigned int)stars.size();
    // NLOOP is the number of stars, with two registers for each. Descriptors are read from the low
    // digit up, so 0x51 is RGBAQ, then XYZ2. The tag comes twice, then the count, and the stars
    // follow from the fourth quadword.
    Qword tag = Tag(GifTag(n, PRIM_POINT, 2, 0x51));
    std::vector<Qword> block = {tag, tag, {{n, 0, 0, 0}}};
    block.insert(block.end(), stars.begin(), stars.end());
    PutBlock(chain, GIFPKTBASE, block);
    chain.Code(Mscal(0x300));
}

CONSOLE_TEST(Vu1Stars, StarsOutsideAnyPlaneGoToTheOriginAndTheOutputAlternates)
{
    InFreshProcess([] {
        StartEngineBase();
        std::vector<GsWrite> writes = Draw(vu_load_stars_mpg, [](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            // The matrix has to be in VU memory before the MPG_CLIPINITMTX entry runs. MSCNT then
            // resumes the program where that entry stopped; the stars come after both.
            chain.Quadwords(VU_CLIPMTX, far_clip, 4).Code(Mscal(MPG_CLIPINITMTX)).Code(VIF_MSCNT);
            // With far_clip, a point's clip z is 2z - 3 and its w is z. z 2 gives 1 against 2,
            // inside; z 4 gives 5 against 4 and z 0.75 gives -1.5 against 0.75, both outside. x 8
            // gives 2.5 against 2, outside too.
            PutStars(chain, {Floats(0, 0, 2, 0.5f), Floats(0, 0, 4, 1), Floats(0, 0, 0.75f, 1), Floats(8, 0, 2, 1)});
        });
        // A star's fourth value scales its colour: 0.5 turns 128, 64, 32, 100 into 64, 32, 16, 50.
        // Clipped stars still write a colour and a position, because the tag has already promised
        // four loops; dropping one would put the GIF out of step with its data.
        const std::vector<GsWrite> expected = {
            {GS_PRIM, PRIM_POINT},
            {GS_RGBAQ, GsRgbaq(64, 32, 16, 50, 1)},   {GS_XYZ2, GsXyz(32768, 32768, 500000)},
            {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)}, {GS_XYZ2, 0}, // beyond the far plane
            {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)}, {GS_XYZ2, 0}, // before the near plane
            {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)}, {GS_XYZ2, 0}, // right of the view
        };
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); i++) {
            EXPECT_EQ(writes[i].reg, expected[i].reg) << i;
            uint64_t mask = writes[i].reg == GS_RGBAQ ? 0xFFFFFFFFu : ~0ull; // Q is the GS's own
            EXPECT_EQ(writes[i].value & mask, expected[i].value & mask) << i;
        }
        // The index is read between two draws in the same process. The second sends one packet and
        // no set-up, so one flip must show as an exclusive or with GIFPKTSIZE; a reset index or a
        // double flip would fail.
        uint32_t first = HostVu(1)->data[GIFPKTIDX][0];
        Draw(vu_load_stars_mpg, [](Vu1Chain &chain) { PutStars(chain, {Floats(0, 0, 2, 1)}); });
        EXPECT_EQ(HostVu(1)->data[GIFPKTIDX][0], first ^ GIFPKTSIZE) << "the other half";
    });
}

// The particle header's constants: gravity and time, the corners' u, v,
// and 64 frames whose b corner widens by 8 per frame and whose colour's
// red is the frame number.
static void PutParticleHeader(Vu1Chain &chain, float gravity, float time)
{
    // The quadwords are gravity and time, two rows of corner u and v, and a blank one, followed by
    // two for each frame. The frames therefore start at the fifth quadword.
    std::vector<Qword> header = {Floats(0, gravity, 0, time), {{56, 72, 200, 72}}, {{56, 184, 200, 184}}, {}};
    for (uint32_t i = 0; i < 64; i++) {
        Qword a = Floats(-64, -32, 0, 64);
        const uint32_t colour[4] = {i, 2, 3, 4};
        // The colour shares quadword a with the corner floats by taking the lowest byte of each
        // word. That costs almost no precision: red 63 shifts a magnitude of 64 by less than
        // 0.001.
        for (int k = 0; k < 4; k++)
            a.w[k] = (a.w[k] & ~0xFFu) | colour[k];
        header.push_back(a);
        header.push_back(Floats(64 + 8.0f * (float)i, -32, 0, 0));
    }
    // 132 is 4 quadwords plus 64 frames of 2, so the header fills addresses 60 to 191. It has to
    // go before any particle set, since the sets are started by MSCNT and continue from this
    // entry.
    chain.Quadwords(60, header.data(), 132).Code(Mscal(0x302));
}

// The fields follow the two quadwords sent for a particle: position with birth, velocity with
// rate. The frame is (time - birth) x rate, so birth -1 and rate 128 at time 0.5 give frame 192.
typedef struct Particle {
    float x, y, z, birth, vx, vy, vz, rate;
} Particle;

static void PutParticleSet(Vu1Chain &chain, const std::vector<Particle> &particles)
{
    unsigned int n = (unsigned int)particles.size();
    // Nine registers for each particle: 0x535353531 read from the low digit is RGBAQ, then UV and
    // XYZ2 four times. NLOOP is fixed here, before the program knows which particles it will draw.
    std::vector<Qword> set = {Tag(GifTag(n, PRIM_STRIP, 9, 0x535353531ull))};
    for (const Particle &p : particles) {
        set.push_back(Floats(p.x, p.y, p.z, p.birth));
        set.push_back(Floats(p.vx, p.vy, p.vz, p.rate));
    }
    PutBlock(chain, 0, set);
    chain.Code(VIF_MSCNT);
}

CONSOLE_TEST(Vu1Particles, MovesAnimatesAndPlacesTheCornersOfEachParticle)
{
    InFreshProcess([] {
        StartEngineBase();
        // At time 0.5 with gravity 2: x 0 + 1 x 0.5, y 0 + 2 x 0.25, so the
        // centre lands at (33568, 33568); frame 11 x 0.5 = 5.5.
        std::vector<GsWrite> writes = Draw(vu_load_ptl_mpg, [](Vu1Chain &chain) {
            PutSetUp(chain, false, 0);
            PutParticleHeader(chain, 2, 0.5f);
            // At z 1 one unit is 1600 in GS coordinates, so an offset of 0.5 on either axis lands
            // 800 past 32768. Gravity is multiplied by time squared without a half.
            PutParticleSet(chain, {{0, 0, 1, 0, 1, 0, 0, 11}});
        });
        // The tag names XYZ2 for all four corners, yet the first two arrive as XYZ3: the GIF turns
        // a packed XYZ2 into XYZ3 when its ADC bit is set. A new strip thus starts without joining
        // the previous particle. Red is frame 5.5 cut to 5, while the corner is interpolated
        // between frames.
        const std::vector<GsWrite> expected = {
            {GS_PRIM, PRIM_STRIP},
            {GS_RGBAQ, GsRgbaq(5, 2, 3, 4, 1)},
            {GS_UV, 56 | 72 << 16},  {GS_XYZ3, GsXyz(33504, 33536, 1000000)},
            {GS_UV, 200 | 72 << 16}, {GS_XYZ3, GsXyz(33676, 33536, 1000000)}, // b: 64 + 8 x 5.5
            {GS_UV, 56 | 184 << 16}, {GS_XYZ2, GsXyz(33504, 33600, 1000000)},
            {GS_UV, 200 | 184 << 16}, {GS_XYZ2, GsXyz(33676, 33600, 1000000)},
        };
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); i++) {
            EXPECT_EQ(writes[i].reg, expected[i].reg) << i;
            uint64_t mask = writes[i].reg == GS_RGBAQ ? 0xFFFFFFFFu : ~0ull;
            EXPECT_EQ(writes[i].value & mask, expected[i].value & mask) << std::hex << i << ": " << writes[i].value;
        }
    });
}

CONSOLE_TEST(Vu1Particles, ExpiredNearAndFarParticles)
{
    InFreshProcess([] {
        StartEngineBase();
        // Frame 63 is 0.5 x 126 and already counts as expired, because blending needs a following
        // frame and the table ends at 63. For the clamp, x 21 lands at 32768 + 33600 = 66368, over
        // the 16 bits of x. With x 4, frame 0.5 adds 64 + 4 = 68 to the centre.
        const struct {
            const char *name;
            Particle particle;
            bool equal_corners;
            unsigned int last_x; // 0: not checked
        } cases[] = {
            {"a fresh slot has long expired", {0, 0, 1, -1, 0, 0, 0, 128}, true, 0},
            {"frame 63 is past the last", {0, 0, 1, 0, 0, 0, 0, 126}, true, 0},
            {"closer than w 0.5", {0, 0, 0.25f, 0, 0, 0, 0, 1}, true, 0},
            {"reaching past the drawing space is clamped", {21, 0, 1, 0, 0, 0, 0, 1}, false, 65535},
            {"a quad within reach is not", {4, 0, 1, 0, 0, 0, 0, 1}, false, 32768 + 6400 + 68},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(vu_load_ptl_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, false, 0);
                PutParticleHeader(chain, 0, 0.5f);
                // Sending the particle twice shows that an undrawn one still fills its place: two
                // colours and eight positions must come out in every case.
                PutParticleSet(chain, {c.particle, c.particle});
            });
            EXPECT_EQ(Values(writes, GS_RGBAQ).size(), 2u) << c.name << ": the tag's count stays";
            std::vector<uint64_t> xyz = Values(writes, GS_XYZ2);
            ASSERT_EQ(xyz.size(), 8u) << c.name;
            // A particle that is not to be seen gets its four corners on one point, so its
            // triangles have no area. Only the first particle is compared. The clamped one still
            // counts as unequal, since its corners differ in y.
            bool equal = xyz[0] == xyz[1] && xyz[1] == xyz[2] && xyz[2] == xyz[3];
            EXPECT_EQ(equal, c.equal_corners) << c.name;
            if (c.last_x) {
                EXPECT_EQ(X(xyz[3]), c.last_x) << c.name;
            }
        }
    });
}

// The sprite packets go out of two halves in turn: the NLOOP each half's
// tag holds is the size of the last packet sent from it.
static std::vector<unsigned int> LastPacketSizes(unsigned int first, unsigned int stride)
{
    HOSTVU *vu = HostVu(1);
    // The mask keeps the 15 bits of NLOOP and drops the end-of-packet bit above them. The
    // addresses count from vu->top, so this has to be read after the draw and before another one
    // replaces the packets.
    return {vu->data[vu->top + first][0] & 0x7FFF, vu->data[vu->top + first + stride][0] & 0x7FFF};
}

// The low halves all read 0x8001: NLOOP 1 with the end-of-packet bit. The program therefore has to
// put its own count into the sprite tag, and that is what LastPacketSizes finds.
static const uint64_t FX_T1 = 0x1003000000008001ull, FX_T1P = 0x1003400000008001ull, FX_T2 = 0x4403400000008001ull;

static Qword Tag64(uint64_t tag, uint64_t regs)
{
    return {{(uint32_t)tag, (uint32_t)(tag >> 32), (uint32_t)regs, (uint32_t)(regs >> 32)}};
}

// A sprite-table record of one block: count steps of one sprite or a pair
// (A 8 pixels wide, B beside it), at depth 77.
static std::vector<Qword> SpriteTable(unsigned int count, bool pairs, uint32_t rows = 1)
{
    // Six quadwords come before the sprites. Depth goes in as a float and comes out as the integer
    // 77, while rows and count are plain integers. The colour has one component in each word.
    std::vector<Qword> record = {Tag64(FX_T1P, GS_RGBAQ), Tag64(FX_T2, 0x5252), {{Bits(77.0f), 0, rows, 1}},
                                 Floats(0, 0, 0, 16 * 4), {{0, 0, 0, count}}, {{0x40, 0x80, 0xC0, 0x80}}};
    // Each sprite takes three quadwords: start, size and step. Positions are in sixteenths of a
    // pixel, so B starts 128 after A, both measure 96 by 32, and each step moves them 256 to the
    // right.
    for (int sprite = 0; sprite < (pairs ? 2 : 1); sprite++) {
        record.push_back(Floats(0, 0, 32768 - 16 * 300 + 16 * 8 * sprite, 32768 - 16 * 100));
        record.push_back(Floats(0.1f, 0.1f, 16 * 6, 16 * 2));
        record.push_back(Floats(0, 0, 16 * 16, 0));
    }
    return record;
}

CONSOLE_TEST(Vu1Fx, SpriteEffectsSplitTheirSpritesIntoPacketsOfTheirSize)
{
    InFreshProcess([] {
        StartEngineBase();
        std::vector<Qword> gb_record = {Tag64(FX_T1, GS_RGBAQ), Tag64(FX_T1, 0xE), {{0xA, 0, GS_ALPHA_1, 0}},
                                        {{0x68, 0x80, GS_ALPHA_1, 0}}, Tag64(FX_T2, 0x5252)};
        for (int i = 0; i < 16; i++)
            gb_record.push_back(Floats(0, 0, 32768, 32768));
        // The halves take packets in turn, so the last two sizes are the final pair: 128 sprites
        // leave as 80 and 48, 61 as 60 and 1, and 56 pairs, or 112 sprites, as 60 and 52. Two rows
        // of 61 send 60, 1, 60, 1 and end on the same pair as one row.
        const struct {
            const char *name;
            unsigned int entry;
            std::vector<Qword> record;
            unsigned int first, stride; // where the two halves' tags lie
            std::vector<unsigned int> last; // the last packet of each half
            unsigned int sprites, colours;
        } cases[] = {
            {"pickup_gb: 128 per origin and pass", 0x304, gb_record, 25, 161, {80, 48}, 16 * 4 * 128, 64},
            {"pickup_sprtab, 61 sprites", 0x306, SpriteTable(61, false), 87, 124, {60, 1}, 61, 1},
            {"pickup_spr2tab, 56 pairs", 0x308, SpriteTable(56, true), 71, 124, {60, 52}, 112, 1},
            {"0x30A is pickup_spr2tab", 0x30A, SpriteTable(56, true), 71, 124, {60, 52}, 112, 1},
            // Unsent, the first row's last sprite would lead a packet of 60
            // and the second row end in one of 2.
            {"each row's packet goes before the next row", 0x306, SpriteTable(61, false, 2), 87, 124, {60, 1}, 122,
             1},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(vu_load_fx_mpg, [&](Vu1Chain &chain) {
                // The record alone is enough here, with no PutSetUp before it, because its
                // positions are already GS coordinates.
                PutBlock(chain, 0, c.record);
                chain.Code(Mscal(c.entry));
            });
            EXPECT_EQ(LastPacketSizes(c.first, c.stride), c.last) << c.name;
            // A GS sprite is given by two opposite corners, hence two positions for each.
            EXPECT_EQ(Values(writes, GS_XYZ2).size(), 2 * c.sprites) << c.name;
            EXPECT_EQ(Values(writes, GS_RGBAQ).size(), c.colours) << c.name;
        }
    });
}

CONSOLE_TEST(Vu1Fx, SpriteTablesDrawEachStepAndPairsAtOneDepth)
{
    InFreshProcess([] {
        StartEngineBase();
        std::vector<GsWrite> writes = Draw(vu_load_fx_mpg, [](Vu1Chain &chain) {
            PutBlock(chain, 0, SpriteTable(2, true, 1));
            chain.Code(Mscal(0x308));
        });
        std::vector<uint64_t> colours = Values(writes, GS_RGBAQ);
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0] & 0xFFFFFFFF, 0x80C08040u) << "the block's colour bytes";
        // Step k: A from x 32768 - 4800 + 256 k, B 128 to its right.
        std::vector<uint64_t> xyz = Values(writes, GS_XYZ2);
        const unsigned int x0 = 32768 - 4800, y0 = 32768 - 1600;
        // The order is A and B of step 0, then A and B of step 1, which gives 27968, 28096, 28224
        // and 28352. Even entries of xyz are the starting corners and odd ones the opposite
        // corners, 96 and 32 further on.
        const unsigned int from_x[4] = {x0, x0 + 128, x0 + 256, x0 + 384};
        ASSERT_EQ(xyz.size(), 8u);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(X(xyz[2 * i]), from_x[i]) << i;
            EXPECT_EQ(Y(xyz[2 * i]), y0) << i;
            EXPECT_EQ(X(xyz[2 * i + 1]), from_x[i] + 96) << i;
            EXPECT_EQ(Y(xyz[2 * i + 1]), y0 + 32) << i;
            EXPECT_EQ(Z(xyz[2 * i]), 77u) << i;
            EXPECT_EQ(Z(xyz[2 * i + 1]), 77u) << i;
        }
    });
}

CONSOLE_TEST(Vu1Water, TakesTheWaveOfItsFiveBitIndexAndScreenTextureWithinLimits)
{
    InFreshProcess([] {
        StartEngineBase();
        // Wave 31 lifts by 1; index 32 wraps to wave 0, which does not.
        std::vector<Qword> waves(32);
        // Only the last entry is set, so a lift can come from no other index. The vertices carry
        // their index divided by 4096: 31 raises y from 32768 to 34368, and 32 keeps its five low
        // bits, 0, leaving y 1.5 at 35168.
        waves[31] = Floats(0, 0, 0, 1);
        std::vector<GsWrite> writes = Draw(vu_load_water_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, false, 0);
            chain.Quadwords(434, waves.data(), 32);
            PutStripPacket(chain,
                           {{0, 0, 1, 0, 0, 0, 0, 0, {}, 0x8001},
                            {1, 0, 1, 0, 31 / 4096.0f, 0, 0, 0, {}, 0x8001},
                            {0, 1.5f, 1, 0, 32 / 4096.0f, 0, 0, 0, {}, 0}},
                           0x300);
        });
        // s = x / 16384 - 1.6875, t = y / 4096 - 7.5625, t at most 0.87109375.
        const std::vector<GsWrite> expected = {
            {GS_PRIM, PRIM_STRIP | PRIM_IIP},
            {GS_ST, GsSt(0.3125f, 0.4375f)},      {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)},
            {GS_XYZ3, GsXyz(32768, 32768, 1000000)},
            {GS_ST, GsSt(0.41015625f, 0.828125f)}, {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)},
            {GS_XYZ3, GsXyz(34368, 34368, 1000000)},
            {GS_ST, GsSt(0.3125f, 0.87109375f)},   {GS_RGBAQ, GsRgbaq(128, 64, 32, 100, 1)},
            {GS_XYZ2, GsXyz(32768, 35168, 1000000)},
        };
        EXPECT_EQ(writes.size(), expected.size());
        // The size check above does not stop the test, so the loop ends at the shorter list and
        // the first differing register is still reported. The third vertex shows the limit: 35168
        // / 4096 - 7.5625 is 1.0234375, which becomes 0.87109375.
        for (size_t i = 0; i < std::min(writes.size(), expected.size()); i++) {
            EXPECT_EQ(writes[i].reg, expected[i].reg) << i;
            EXPECT_EQ(writes[i].value, expected[i].value) << std::hex << i << ": " << writes[i].value;
        }
    });
}

// A strip of quads as the clipped quad writer sends them: bit 15 starts.
static std::vector<StripVtx> ClipTriStrip(float left, float right, uint8_t shade)
{
    std::vector<StripVtx> strip;
    for (int i = 0; i < 6; i++) {
        // i / 2 is an integer division that picks the column, and i % 2 picks the row. From 1 to 5
        // the columns stand at x 1, 3 and 5. The later flags are 0x7FFF, with every bit but 15
        // set, so a test of the wrong bit would start extra strips.
        float x = left + (right - left) * (float)(i / 2) / 2, y = i % 2 ? 0.5f : -0.5f;
        strip.push_back({x, y, 1, 0, 0, 0, 0, 0, {shade, shade, 40, 128}, i < 2 ? 0x8000u : 0x7FFFu});
    }
    return strip;
}

CONSOLE_TEST(Vu1ClipTri, StartsStripsOnBit15AndClipsAcrossTheScreenEdge)
{
    InFreshProcess([] {
        StartEngineBase();
        std::vector<GsWrite> inside = Draw(vu_load_fx2_mpg, [](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutStripPacket(chain, ClipTriStrip(-1, 1, 200), 0x306);
        });
        // Six vertices in one strip make two starts and four triangles.
        unsigned int starts = 0, draws = 0;
        for (const GsWrite &w : inside) {
            starts += w.reg == GS_XYZ3;
            draws += w.reg == GS_XYZ2;
        }
        EXPECT_EQ(starts, 2u) << "bit 0 of 0x7FFF starts nothing";
        EXPECT_EQ(draws, 4u);

        std::vector<GsWrite> across = Draw(vu_load_fx2_mpg, [](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutStripPacket(chain, ClipTriStrip(1, 5, 200), 0x306);
        });
        unsigned int fans = 0, widest = 0;
        for (const GsWrite &w : across) {
            // The low three bits of PRIM hold the primitive type; the bits above are drawing flags
            // and must not spoil the comparison.
            fans += w.reg == GS_PRIM && (w.value & 7) == PRIM_FAN;
            if (w.reg == GS_XYZ2 && X(w.value) > widest && X(w.value) < 40000)
                widest = X(w.value);
        }
        EXPECT_GE(fans / 2, 2u) << "the triangles over the edge go to the clipper";
        EXPECT_NEAR(widest, right_edge, 1) << "and end on it";
    });
}

CONSOLE_TEST(Vu1Effects, FaceOnDrawsFromItsOnlyEntryAndEntriesWithoutCodeDrawNothing)
{
    InFreshProcess([] {
        StartEngineBase();
        std::vector<GsWrite> faceon = Draw(vu_load_faceon_mpg, [](Vu1Chain &chain) {
            PutSetUp(chain, false, 0);
            PutFaceOnPacket(chain, {{0, 0, 1, 100, 50, {1, 2, 3, 4}}}, 0x300);
        });
        // The sizes 100 and 50 are applied in GS units on both sides of the centre, 32768, and the
        // larger corner comes first.
        EXPECT_EQ(Values(faceon, GS_XYZ2), (std::vector<uint64_t>{GsXyz(32868, 32818, 1000000),
                                                                    GsXyz(32668, 32718, 1000000)}));
        const struct {
            const char *name;
            unsigned int *load;
            unsigned int entry;
        } cases[] = {
            {"water's second entry", vu_load_water_mpg, 0x302},
            {"faceon has no table", vu_load_faceon_mpg, 0x304},
        };
        for (const auto &c : cases) {
            // The strip and set-up are those that draw six vertices through 0x306 of the fx2
            // program, so an empty result here comes from the entry and not from the data.
            std::vector<GsWrite> writes = Draw(c.load, [&](Vu1Chain &chain) {
                PutSetUp(chain, true, 0);
                PutStripPacket(chain, ClipTriStrip(-1, 1, 200), c.entry);
            });
            EXPECT_TRUE(writes.empty()) << c.name;
        }
    });
}
