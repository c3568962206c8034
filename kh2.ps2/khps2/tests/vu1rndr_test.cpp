// The object renderers as the renderer's chains drive them: packets in the
// converters' byte forms through VIF1 and the host programs into the GS,
// compared as GS register writes from the trace, and a larger scene as a
// picture with spot checks.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/pictures.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"
#include "khps2/tests/vu1rndrfix.h"
#include "khps2/vu1.h"
#include "khps2/vu1man.h"

#include <cmath>
#include <string>

// Draws small strips, skinned triangles and sprites through each VU1 renderer and compares the GS
// register writes with values worked out by hand. A test passes Draw a load packet and a function
// that fills a chain: first the set-up, then joints or other constants, then the vertex packets
// that start the program. The writes come back in order, normally one PRIM followed by ST, RGBAQ
// and XYZ for each vertex, which is why tests index them by 1 + 3 * vertex. XYZ2 draws while XYZ3
// only passes a vertex on, and many tests rest on that difference. The last test checks pixels of
// a drawn frame as well.
static bool IsXyz(unsigned int reg) { return reg == GS_XYZ2 || reg == GS_XYZ3; }

// Positions within slack of the expected x, y and z.
static bool Near(uint64_t got, uint64_t expected, int slack)
{
    // The fields are widened to signed 64 bits so that a difference below zero stays negative; in
    // unsigned arithmetic it would wrap to a huge value and fail the test for small slack.
    const int64_t fields[3][2] = {{(int64_t)(got & 0xFFFF), (int64_t)(expected & 0xFFFF)},
                                  {(int64_t)(got >> 16 & 0xFFFF), (int64_t)(expected >> 16 & 0xFFFF)},
                                  {(int64_t)(got >> 32), (int64_t)(expected >> 32)}};
    for (const auto &f : fields)
        if (f[0] - f[1] > slack || f[1] - f[0] > slack)
            return false;
    return true;
}

// The tolerance is absolute, not relative to the value. A NaN on either side compares as not near.
static bool NearFloat(uint32_t got, uint32_t expected) { return fabsf(FloatOf(got) - FloatOf(expected)) <= 1e-6f; }

// With slack, positions within it and the floats of ST and Q within 1e-6.
static bool Near(const GsWrite &got, const GsWrite &expected, int slack)
{
    if (IsXyz(got.reg))
        return Near(got.value, expected.value, slack);
    if (got.reg == GS_ST)
        return NearFloat((uint32_t)got.value, (uint32_t)expected.value) &&
               NearFloat((uint32_t)(got.value >> 32), (uint32_t)(expected.value >> 32));
    // The colour bytes have to match exactly even with slack; only Q, in the upper 32 bits, may
    // differ slightly.
    if (got.reg == GS_RGBAQ)
        return (uint32_t)got.value == (uint32_t)expected.value &&
               NearFloat((uint32_t)(got.value >> 32), (uint32_t)(expected.value >> 32));
    return got.value == expected.value;
}

static void ExpectWrites(const std::vector<GsWrite> &got, const std::vector<GsWrite> &expected, const char *what,
                         int slack = 0)
{
    // Guards the indexing below. It returns from this helper alone, so the calling test carries on
    // with its next case.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].reg, expected[i].reg) << what << " write " << i;
        // A slack of 0 compares all bits, floats included. Other values loosen positions by that
        // many units and also let ST and Q differ.
        bool same = slack ? Near(got[i], expected[i], slack) : got[i].value == expected[i].value;
        EXPECT_TRUE(same) << std::hex << what << " write " << i << ": " << got[i].value << " not "
                          << expected[i].value;
    }
}

static unsigned int Fans(const std::vector<GsWrite> &writes)
{
    unsigned int fans = 0;
    // The low three bits of PRIM hold the primitive type. Each clipped fan writes PRIM twice, so
    // two fans give four matching writes.
    for (const GsWrite &w : writes)
        fans += w.reg == GS_PRIM && (w.value & 7) == PRIM_FAN;
    return fans / 2; // the fan tag goes alone first
}

// A strip of four on the centre line: the first two start it.
static std::vector<StripVtx> Strip(uint32_t start_flag = 0x8001)
{
    // All four share a normal, and the first three share a colour and a distance. The fourth is at
    // z 2 with a bright colour, so one strip tests both the perspective divide and the capping at
    // 255.
    return {
        {0, 0, 1, 0, 0, -1, 0.5f, 0.25f, {10, 20, 30, 40}, start_flag},
        {1, 0, 1, 0, 0, -1, 1.5f, 0.25f, {10, 20, 30, 40}, start_flag},
        {0, 1, 1, 0, 0, -1, 0.5f, 1.25f, {10, 20, 30, 40}, 0},
        {1, 1, 2, 0, 0, -1, 1.5f, 1.25f, {200, 250, 230, 90}, 0},
    };
}

// Where the strip lands: the last vertex is twice as far.
static const uint64_t strip_xyz[4] = {GsXyz(32768, 32768, 1000000), GsXyz(34368, 32768, 1000000),
                                      GsXyz(32768, 34368, 1000000), GsXyz(33568, 33568, 500000)};
// One over each vertex's z. A unit is 1600 GS units at distance 1, so the last vertex at (1, 1, 2)
// lands 1600 x 0.5 = 800 past the centre, at 33568.
static const float strip_q[4] = {1, 1, 1, 0.5f};

CONSOLE_TEST(Vu1Strip, EachRendererShadesAndTexturesItsVerticesAsItsMaterialAsks)
{
    InFreshProcess([] {
        StartEngineBase();
        // Lights 0 and 2 face the normal: light = ambient + colour 0 + colour 2
        // = (0.75, 0.5, 1.25); the third light's fourth component is 0.5.
        const struct {
            const char *name;
            unsigned int **load;
            unsigned int control;
            bool word_colours; // the drawn-vertex flag needs more than a byte
            // For tric the first red is 10 + 128 x 0.75 = 106 and the last 200 + 96 = 296, capped
            // to 255. tricdv multiplies instead: 10 x 0.75 = 7.5 is cut to 7, and 230 x 1.25 =
            // 287.5 is capped.
            uint32_t colour[2][4]; // first vertices, last vertex
            float s0, t0;          // the first vertex's s, t; the others step by 1
            // Texture words have 4096 to the unit, so a row of 2048 and 4096 moves s from 0.5 to
            // 1.0 and t from 0.25 to 1.25.
            uint32_t row[4];       // the VIF's row words, added to the texture words
        } cases[] = {
            {"tric: vertex + material x light, capped", &vu_load_tric_mpg, VU_MCCTL_LIGHT, false,
             {{106, 52, 70, 40}, {255, 255, 255, 90}}, 0.5f, 0.25f, {}},
            {"the tri packet's strips are tric's", &vu_load_tri_mpg, VU_MCCTL_LIGHT, false,
             {{106, 52, 70, 40}, {255, 255, 255, 90}}, 0.5f, 0.25f, {}},
            {"tricu: colour as stored", &vu_load_tricu_mpg, 0, false,
             {{10, 20, 30, 40}, {200, 250, 230, 90}}, 0.5f, 0.25f, {}},
            {"tricu: s, t with the material's row words, once", &vu_load_tricu_mpg, 0, false,
             {{10, 20, 30, 40}, {200, 250, 230, 90}}, 1.0f, 1.25f, {2048, 4096, 0, 0}},
            {"trica: alpha x the third light's weight, uv offset", &vu_load_trica_mpg, VU_MCCTL_LIGHT, false,
             {{10, 20, 30, 20}, {200, 250, 230, 45}}, 0.75f, 0.75f, {}},
            {"tricdv: light x vertex, ambient alpha x (w - 0x100)", &vu_load_tricdv_mpg, VU_MCCTL_LIGHT, true,
             {{7, 10, 37, 20}, {150, 125, 255, 45}}, 0.75f, 0.75f, {}},
            {"trixuv: material colour, uv from the normal", &vu_load_xformuv_mpg, VU_MCCTL_FX, false,
             {{128, 64, 32, 100}, {128, 64, 32, 100}}, -4.5f, -5.75f, {}},
        };
        for (const auto &c : cases) {
            std::vector<StripVtx> strip = Strip();
            // tricdv sends only vertices whose fourth colour word has bit 8 set, and that bit is
            // lost if the colours are packed as bytes.
            if (c.word_colours)
                for (StripVtx &v : strip)
                    v.rgba[3] |= 0x100;
            std::vector<GsWrite> writes = Draw(*c.load, [&](Vu1Chain &chain) {
                PutSetUp(chain, false, c.control);
                // Written for each case, with zeros where none are given, because the VIF keeps
                // its row registers between packets and the words of the tricu case would
                // otherwise reach the next one.
                chain.Code(VIF_STROW).Words(c.row, 4);
                PutStripPacket(chain, strip, MPG_TRIRNDR, 0, c.word_colours);
            });
            // Coordinates taken from the normal are equal for all four vertices, as they share one
            // normal, so s and t do not step.
            bool generated = c.control == VU_MCCTL_FX;
            std::vector<GsWrite> expected = {{GS_PRIM, PRIM_STRIP | PRIM_IIP}};
            for (int i = 0; i < 4; i++) {
                const uint32_t *rgba = c.colour[i == 3];
                float s = c.s0 + (generated ? 0 : i % 2), t = c.t0 + (generated ? 0 : i / 2);
                // ST is sent already multiplied by Q: the last vertex of tric has s 1.5 and Q 0.5,
                // so 0.75 is expected.
                expected.push_back({GS_ST, GsSt(s * strip_q[i], t * strip_q[i])});
                expected.push_back({GS_RGBAQ, GsRgbaq(rgba[0], rgba[1], rgba[2], rgba[3], strip_q[i])});
                // The first two vertices only start the strip and go as XYZ3; each later one
                // completes a triangle.
                expected.push_back({i < 2 ? GS_XYZ3 : GS_XYZ2, strip_xyz[i]});
            }
            ExpectWrites(writes, expected, c.name);
        }
    });
}

CONSOLE_TEST(Vu1Strip, ReadsTheStripStartFlagAsEachRendererDoes)
{
    InFreshProcess([] {
        StartEngineBase();
        // Bit 0 alone starts a strip for the lit renderers and in clipping
        // mode; unclipped, tricu and trixuv pass the word on, where bit 15
        // is the GS's own flag.
        const struct {
            const char *name;
            unsigned int **load;
            unsigned int control;
            bool clipping;
            uint32_t flag;
            bool starts;
        } cases[] = {
            {"tric, bit 0", &vu_load_tric_mpg, VU_MCCTL_LIGHT, false, 0x0001, true},
            {"trica, bit 0", &vu_load_trica_mpg, VU_MCCTL_LIGHT, false, 0x0001, true},
            {"tricu unclipped, bit 0", &vu_load_tricu_mpg, 0, false, 0x0001, false},
            {"tricu unclipped, bit 15", &vu_load_tricu_mpg, 0, false, 0x8000, true},
            {"tricu unclipped, both", &vu_load_tricu_mpg, 0, false, 0x8001, true},
            {"tricu clipped, bit 0", &vu_load_tricu_mpg, 0, true, 0x0001, true},
            {"tricu clipped, bit 15", &vu_load_tricu_mpg, 0, true, 0x8000, false},
            {"trixuv unclipped, bit 0", &vu_load_xformuv_mpg, VU_MCCTL_FX, false, 0x0001, false},
            {"trixuv clipped, bit 0", &vu_load_xformuv_mpg, VU_MCCTL_FX, true, 0x0001, true},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(*c.load, [&](Vu1Chain &chain) {
                PutSetUp(chain, c.clipping, c.control);
                PutStripPacket(chain, Strip(c.flag), MPG_TRIRNDR);
            });
            // One PRIM and three writes for each of four vertices. A wrong size stops the test
            // here, before the fixed indices below.
            ASSERT_EQ(writes.size(), 13u) << c.name;
            for (int i = 0; i < 2; i++)
                EXPECT_EQ(writes[3 + 3 * i].reg, c.starts ? (unsigned int)GS_XYZ3 : (unsigned int)GS_XYZ2)
                    << c.name << " vertex " << i;
            // The third vertex carries no start flag in any case, so it has to draw whatever the
            // first two did.
            EXPECT_EQ(writes[9].reg, (unsigned int)GS_XYZ2) << c.name;
        }
    });
}

CONSOLE_TEST(Vu1Strip, ATriangleInsideTheViewDrawsTheSameWithClippingOnAndOff)
{
    InFreshProcess([] {
        StartEngineBase();
        const struct {
            unsigned int **load;
            unsigned int control;
        } cases[] = {{&vu_load_tric_mpg, VU_MCCTL_LIGHT}, {&vu_load_tricu_mpg, 0},
                     {&vu_load_trica_mpg, VU_MCCTL_LIGHT}, {&vu_load_xformuv_mpg, VU_MCCTL_FX}};
        for (const auto &c : cases) {
            std::vector<GsWrite> drawn[2];
            // The strips carry 0x8001, which sets both bit 0 and bit 15. With either bit alone,
            // tricu and trixuv would start the strip in one mode and not in the other, and the two
            // runs would differ.
            for (int clipping = 0; clipping < 2; clipping++)
                drawn[clipping] = Draw(*c.load, [&](Vu1Chain &chain) {
                    PutSetUp(chain, clipping, c.control);
                    PutStripPacket(chain, Strip(), MPG_TRIRNDR);
                });
            // Without the size check, two empty results would pass as equal.
            EXPECT_EQ(drawn[0].size(), 13u);
            EXPECT_TRUE(drawn[0] == drawn[1]) << "packet " << c.control;
        }
    });
}

// Vertex 1 lies beyond the right edge, at 720 pixels.
static std::vector<StripVtx> AcrossTheRightEdge(float shift_u)
{
    // A unit at distance 1 is 100 pixels, so x 3 lies at pixel 620 and the right edge at x 3.2.
    // shift_u moves s alone, by the same amount for each vertex.
    return {
        {3, 0, 1, 0, 0, -1, shift_u + 0.25f, 0.5f, {100, 100, 100, 128}, 0x8001},
        {4, 0.5f, 1, 0, 0, -1, shift_u + 1.25f, 0.5f, {100, 100, 100, 128}, 0x8001},
        {3, 1, 1, 0, 0, -1, shift_u + 0.25f, 1.5f, {100, 100, 100, 128}, 0},
    };
}

CONSOLE_TEST(Vu1Strip, ATriangleTouchingTheViewBoundaryGoesThroughTheResidentClipper)
{
    InFreshProcess([] {
        StartEngineBase();
        // Adding 2 puts the vertices of beyond at x 5, 6 and 5, all past the edge at 3.2. Dropping
        // the last vertex of inside leaves a single triangle, so at most one fan can come out.
        std::vector<StripVtx> beyond = AcrossTheRightEdge(0), inside = Strip();
        for (StripVtx &v : beyond)
            v.x += 2;
        inside.pop_back();
        const struct {
            const char *name;
            unsigned int **load;
            std::vector<StripVtx> strip;
            unsigned int force_clip;
            // Cutting one corner off a triangle leaves four points. The forced triangle has
            // nothing cut off and keeps its three.
            unsigned int fan_points; // 0: no fan
        } cases[] = {
            {"across the right edge", &vu_load_tric_mpg, AcrossTheRightEdge(0), 0, 4},
            {"across, unlit", &vu_load_tricu_mpg, AcrossTheRightEdge(0), 0, 4},
            {"wholly beyond: rejected", &vu_load_tric_mpg, beyond, 0, 0},
            {"inside, forced", &vu_load_tric_mpg, inside, 1, 3},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(*c.load, [&](Vu1Chain &chain) {
                PutSetUp(chain, true, VU_MCCTL_LIGHT);
                PutStripPacket(chain, c.strip, MPG_TRIRNDR, c.force_clip);
            });
            EXPECT_EQ(Fans(writes), c.fan_points ? 1u : 0u) << c.name;
            // Every strip vertex that ends a clipped or dropped triangle goes with ADC.
            unsigned int xyz2 = 0, fan_xyz = 0;
            bool in_fan = false;
            // A PRIM write holds until the next one, so it decides whether the positions after it
            // belong to a fan or to the strip.
            for (const GsWrite &w : writes) {
                if (w.reg == GS_PRIM)
                    in_fan = (w.value & 7) == PRIM_FAN;
                if (w.reg == GS_XYZ2 && in_fan) {
                    fan_xyz++;
                    EXPECT_LE(w.value & 0xFFFF, (uint64_t)right_edge) << c.name;
                } else if (w.reg == GS_XYZ2) {
                    xyz2++;
                }
            }
            EXPECT_EQ(fan_xyz, c.fan_points) << c.name;
            // The third vertex would normally draw with XYZ2. Here it has to go as XYZ3, or the
            // strip would draw the unclipped triangle next to the fan.
            EXPECT_EQ(xyz2, 0u) << c.name << ": the strip draws none of it";
        }
    });
}

CONSOLE_TEST(Vu1Strip, TricuHandsTheClipperSmallTextureCoordinates)
{
    InFreshProcess([] {
        StartEngineBase();
        // s from 5.25 to 6.25 reaches the clipper from 0.25: whole repeats off.
        std::vector<GsWrite> writes = Draw(vu_load_tricu_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutStripPacket(chain, AcrossTheRightEdge(5), MPG_TRIRNDR);
        });
        ASSERT_EQ(Fans(writes), 1u);
        std::vector<uint64_t> fan_st;
        bool in_fan = false;
        // Collects the coordinates of the fan only, since the strip sends its own ST values too.
        for (const GsWrite &w : writes) {
            if (w.reg == GS_PRIM)
                in_fan = (w.value & 7) == PRIM_FAN;
            if (in_fan && w.reg == GS_ST)
                fan_st.push_back(w.value);
        }
        ASSERT_EQ(fan_st.size(), 4u);
        EXPECT_EQ(fan_st[0], GsSt(0.25f, 0.5f)) << "the first vertex, at w 1";
        // The low word of ST is s. The largest s after the shift is 1.25 at the cut-off vertex, so
        // a value of 1.5 or more means that some whole repeats were left on.
        for (uint64_t st : fan_st)
            EXPECT_LT(FloatOf((uint32_t)st), 1.5f);
        EXPECT_EQ(fan_st[3], GsSt(0.25f, 1.5f)) << "the third vertex";
    });
}

CONSOLE_TEST(Vu1Tricdv, SendsOnlyTheFlaggedVerticesAndCountsThemInTheTag)
{
    InFreshProcess([] {
        StartEngineBase();
        const struct {
            const char *name;
            bool flagged[4];
            unsigned int nloop;
        } cases[] = {
            {"none flagged", {false, false, false, false}, 0},
            {"two of four", {true, false, false, true}, 2},
            {"all", {true, true, true, true}, 4},
        };
        for (const auto &c : cases) {
            std::vector<StripVtx> strip = Strip();
            // Sets bit 8 above the alpha byte; the alpha itself stays as it was.
            for (int i = 0; i < 4; i++)
                strip[i].rgba[3] |= c.flagged[i] ? 0x100 : 0;
            std::vector<GsWrite> writes = Draw(vu_load_tricdv_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, false, VU_MCCTL_LIGHT);
                PutStripPacket(chain, strip, MPG_TRIRNDR, 0, true);
            });
            HOSTVU *vu = HostVu(1);
            // Reads the tag that the program left in VU1 data memory. Bit 15 is the end of packet
            // and has to be set even with a count of 0, so that the transfer ends.
            EXPECT_EQ(vu->data[vu->top + GIFPKTBASE + 1][0] & 0xFFFF, 0x8000 | c.nloop) << c.name << ": EOP, NLOOP";
            // The PRIM write is there even when no vertex is flagged, and is then the only one.
            ASSERT_EQ(writes.size(), 1 + 3 * c.nloop) << c.name;
            EXPECT_EQ(writes[0].reg, (unsigned int)GS_PRIM) << c.name;
            // Vertices 0 and 3 are flagged and have to follow each other directly, with their
            // positions at writes 3 and 6 and no gap for the two left out.
            if (c.nloop == 2) {
                EXPECT_EQ(writes[3].value, strip_xyz[0]) << c.name;
                EXPECT_EQ(writes[6].value, strip_xyz[3]) << c.name;
            }
        }
    });
}

// Joint 0 stays, joint 1 moves one unit along x.
static const float joints[2][4][4] = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}},
};

static SkinVtx Skinned(float x, float y, float z, std::vector<SkinWeight> weights, unsigned int start = 0,
                       unsigned int repeat = 0)
{
    // SkinVtx takes repeat before start, the other way round from this function's arguments.
    SkinVtx v = {x, y, z, 0, 0, -1, 0.5f, 0.25f, 0, weights, {10, 20, 30, 64}, repeat, start};
    return v;
}

CONSOLE_TEST(Vu1Skin, S4AndS5DrawWeightedPositionsRepeatsAndGoOnWithTheNextBuffer)
{
    InFreshProcess([] {
        StartEngineBase();
        // Lit material: (128, 64, 32) x (0.75, 0.5, 1.25), alpha the material's,
        // and s, t plus its uv offset; S5: the vertex colour (10, 20, 30, 64) lit,
        // s, t as sent.
        const struct {
            const char *name;
            bool s5;
            unsigned int r, g, b, a;
            float s, t;
        } cases[] = {{"S4", false, 96, 32, 40, 100, 0.75f, 0.75f}, {"S5", true, 7, 10, 37, 64, 0.5f, 0.25f}};
        for (const auto &c : cases) {
            // Both packet builders take the same arguments, so the rest of the case is shared
            // between S4 and S5.
            auto put = c.s5 ? PutS5Packet : PutS4Packet;
            std::vector<GsWrite> writes = Draw(c.s5 ? vu_load_trica_mpg : vu_load_tri_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, false, VU_MCCTL_LIGHT);
                PutJoints(chain, joints, 2);
                // Joint 1 adds one to x, so the second vertex lands at 34368. The third is half on
                // each joint, moves by 0.5 and lands at 33568. The fourth has no weights and
                // repeats the first vertex.
                put(chain,
                    {Skinned(0, 0, 1, {{1, 0}}, 1), Skinned(0, 0, 1, {{1, 1}}, 1),
                     Skinned(0, 1, 1, {{0.5f, 0}, {0.5f, 1}}), Skinned(0, 0, 0, {}, 0, 1)},
                    Mscal(MPG_SKINRNDR));
                // VIF_MSCNT resumes the program where it stopped instead of naming an entry, so
                // this packet is drawn only if the program loops back for more.
                put(chain, {Skinned(0, 0, 2, {{1, 0}}, 1), Skinned(1, 0, 2, {{1, 0}}, 1), Skinned(0, 1, 2, {{1, 0}})},
                    VIF_MSCNT);
            });
            // The second packet is at distance 2, so its Q is 0.5, and s and t are halved with it.
            const uint64_t colour = GsRgbaq(c.r, c.g, c.b, c.a, 1), far_colour = GsRgbaq(c.r, c.g, c.b, c.a, 0.5f);
            const uint64_t st = GsSt(c.s, c.t), far_st = GsSt(c.s / 2, c.t / 2), first = GsXyz(32768, 32768, 1000000);
            const std::vector<GsWrite> expected = {
                {GS_PRIM, PRIM_STRIP | PRIM_IIP},
                {GS_ST, st}, {GS_RGBAQ, colour}, {GS_XYZ3, first},
                {GS_ST, st}, {GS_RGBAQ, colour}, {GS_XYZ3, GsXyz(34368, 32768, 1000000)},
                {GS_ST, st}, {GS_RGBAQ, colour}, {GS_XYZ2, GsXyz(33568, 34368, 1000000)},
                {GS_ST, st}, {GS_RGBAQ, colour}, {GS_XYZ2, first}, // the repeat, with its own ADC
                {GS_PRIM, PRIM_STRIP | PRIM_IIP},
                {GS_ST, far_st}, {GS_RGBAQ, far_colour}, {GS_XYZ3, GsXyz(32768, 32768, 500000)},
                {GS_ST, far_st}, {GS_RGBAQ, far_colour}, {GS_XYZ3, GsXyz(33568, 32768, 500000)},
                {GS_ST, far_st}, {GS_RGBAQ, far_colour}, {GS_XYZ2, GsXyz(32768, 33568, 500000)},
            };
            // A weight's low bits name its joint, which moves it by a few units
            // in the last place, and with it w.
            ExpectWrites(writes, expected, c.name, 1);
        }
    });
}

CONSOLE_TEST(Vu1Skin, SkinxuvTakesUvFromTheSkinnedNormalAndTheMaterialColourUnlit)
{
    InFreshProcess([] {
        StartEngineBase();
        // The normal turned by joint 1 (which only moves) stays (0, 0, -1):
        // s, t = -row 2 + row 3 of the effect rows.
        std::vector<SkinVtx> triangle = {Skinned(0, 0, 1, {{1, 0}}, 1), Skinned(1, 0, 1, {{1, 0}}, 1),
                                         Skinned(0, 1, 1, {{1, 0}})};
        // Only the third vertex takes its normal from joint 1, so the checks below look at that
        // vertex: writes 7, 8 and 9.
        triangle[2].normal_joint = 1;
        std::vector<GsWrite> writes = Draw(vu_load_xformuv_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, false, VU_MCCTL_FX);
            PutJoints(chain, joints, 2);
            PutS4Packet(chain, triangle, Mscal(MPG_SKINRNDR));
        });
        ASSERT_EQ(writes.size(), 10u);
        EXPECT_EQ(writes[7].value, GsSt(-4.5f, -5.75f));
        EXPECT_EQ(writes[8].value, GsRgbaq(128, 64, 32, 100, 1));
        EXPECT_EQ(writes[9].reg, (unsigned int)GS_XYZ2);
        EXPECT_EQ(writes[9].value, GsXyz(32768, 34368, 1000000));
    });
}

CONSOLE_TEST(Vu1Skin, ATriangleTouchingTheViewBoundaryIsDroppedNotClipped)
{
    InFreshProcess([] {
        StartEngineBase();
        // The middle vertex at 4 units lies beyond the right edge at 3.2.
        const struct {
            const char *name;
            bool s5;
            float middle_x;
            bool clipping;
            unsigned int drawn; // vertices sent with XYZ2
        } cases[] = {
            {"S4 inside", false, 1, true, 1},  {"S4 touching", false, 4, true, 0},
            {"S4 touching, no clipping", false, 4, false, 1},
            {"S5 inside", true, 1, true, 1},   {"S5 touching", true, 4, true, 0},
            {"S5 touching, no clipping", true, 4, false, 1},
        };
        // The first two vertices start the strip and never draw, so the third alone decides
        // whether the triangle appears.
        for (const auto &c : cases) {
            std::vector<SkinVtx> triangle = {Skinned(0, 0, 1, {{1, 0}}, 1), Skinned(c.middle_x, 0, 1, {{1, 0}}, 1),
                                             Skinned(0, 1, 1, {{1, 0}})};
            std::vector<GsWrite> writes = Draw(c.s5 ? vu_load_tricu_mpg : vu_load_tri_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, c.clipping, VU_MCCTL_LIGHT);
                PutJoints(chain, joints, 2);
                if (c.s5)
                    PutS5Packet(chain, triangle, Mscal(MPG_SKINRNDR));
                else
                    PutS4Packet(chain, triangle, Mscal(MPG_SKINRNDR));
            });
            // The skinned renderers make no fan; a triangle that touches the boundary is left out
            // whole.
            EXPECT_EQ(Fans(writes), 0u) << c.name;
            unsigned int drawn = 0, sent = 0;
            for (const GsWrite &w : writes) {
                drawn += w.reg == GS_XYZ2;
                sent += w.reg == GS_XYZ2 || w.reg == GS_XYZ3;
            }
            // All three vertices are sent in each case; a dropped triangle shows only as XYZ3 in
            // place of XYZ2.
            EXPECT_EQ(sent, 3u) << c.name;
            EXPECT_EQ(drawn, c.drawn) << c.name;
        }
    });
}

CONSOLE_TEST(Vu1Skin, S5ReadsAFullPacketInBufferABeforeWritingOverIt)
{
    InFreshProcess([] {
        StartEngineBase();
        // 39 vertices, the most a packet holds below its output tag at 210:
        // from 259 to 453; the output half at 339 lies over them.
        std::vector<SkinVtx> vertices;
        for (int i = 0; i < 39; i++) {
            // Puts the vertices in rows of seven, 400 GS units apart across and 200 down, so that
            // no two share a position and an overwritten vertex shows up in the comparison.
            SkinVtx v = Skinned((float)(i % 7) * 0.25f, (float)(i / 7) * 0.125f, 1, {{1, 0}});
            // Gives each vertex its own red. The largest is 38 x 5 = 190, which still fits in a
            // byte.
            v.rgba[0] = (float)(i * 5);
            vertices.push_back(v);
        }
        const uint32_t half[4] = {0, 0, 0, 0};
        std::vector<GsWrite> writes = Draw(vu_load_trica_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, false, VU_MCCTL_LIGHT);
            PutJoints(chain, joints, 1);
            // Sets the output half to 0 before the program runs, so the check of GIFPKTIDX below
            // shows that this run changed it.
            chain.Quadwords(GIFPKTIDX, half, 1);
            PutS5Packet(chain, vertices, Mscal(MPG_SKINRNDR));
        });
        HOSTVU *vu = HostVu(1);
        EXPECT_EQ(vu->top, (unsigned int)UPLOAD_BASE) << "the packet was in buffer A";
        EXPECT_EQ(vu->data[GIFPKTIDX][0], (uint32_t)GIFPKTSIZE) << "the output went to the upper half";
        ASSERT_EQ(writes.size(), 1u + 3 * 39);
        for (int i = 0; i < 39; i++) {
            uint32_t x = CENTRE + 400 * (i % 7), y = CENTRE + 200 * (i / 7);
            EXPECT_EQ(writes[3 + 3 * i].value, GsXyz(x, y, 1000000)) << "vertex " << i;
            // Vertex red x light red 0.75.
            EXPECT_EQ(writes[2 + 3 * i].value & 0xFF, (uint64_t)(i * 5 * 3 / 4)) << "vertex " << i;
        }
    });
}

CONSOLE_TEST(Vu1Entries, EntriesAPacketLacksDrawNothing)
{
    InFreshProcess([] {
        StartEngineBase();
        const struct {
            const char *name;
            unsigned int *load;
            unsigned int entry;
        } cases[] = {
            {"tric's skinned entry", vu_load_tric_mpg, MPG_SKINRNDR},
            {"tri's sprite entry", vu_load_tri_mpg, MPG_FACEONRNDR},
            {"the extra renderer's label", vu_load_tricu_mpg, MPG_TRIRNDRRND},
            {"tricdv's skinned entry", vu_load_tricdv_mpg, MPG_SKINRNDR},
            {"the end entry", vu_load_trica_mpg, MPG_DUMMY},
        };
        // The packet holds a complete triangle with no start flags, so an entry that did run a
        // renderer would leave writes behind.
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(c.load, [&](Vu1Chain &chain) {
                PutSetUp(chain, false, VU_MCCTL_LIGHT);
                PutJoints(chain, joints, 1);
                PutS5Packet(chain, {Skinned(0, 0, 1, {{1, 0}}), Skinned(1, 0, 1, {{1, 0}}), Skinned(0, 1, 1, {{1, 0}})},
                            Mscal(c.entry));
            });
            // Nothing at all may reach the GS, not even a PRIM.
            EXPECT_TRUE(writes.empty()) << c.name;
        }
    });
}

CONSOLE_TEST(Vu1FaceOn, DrawsSpritesAtTheirProjectedSizeAndDegenerateWhereClippingAsks)
{
    InFreshProcess([] {
        StartEngineBase();
        // Half sizes as the converter scales them: -2450 and -1150 GS units at w 1.
        const struct {
            const char *name;
            float x, z;
            bool clipping;
            // The two corners of the sprite. At z 2 the half width is 2450 x 0.5 = 1225, which
            // gives 31543 and 33993 around the centre. Behind the camera the divide is by -1 and
            // the corners change sides. Where clipping rejects the sprite, both corners are the
            // same point, so it covers no area.
            uint32_t a[3], b[3];
        } cases[] = {
            {"in front", 0, 2, false, {31543, 32193, 500000}, {33993, 33343, 500000}},
            {"in front, clipping", 0, 2, true, {31543, 32193, 500000}, {33993, 33343, 500000}},
            {"behind the camera", 0, -1, false, {35218, 33918, (uint32_t)-1000000}, {30318, 31618, (uint32_t)-1000000}},
            {"behind the camera, clipping", 0, -1, true, {30318, 31618, (uint32_t)-1000000},
             {30318, 31618, (uint32_t)-1000000}},
            // B at 64768 + 2450 lies past 65520.
            {"past the primitive space, clipping", 20, 1, true, {67218, 33918, 1000000}, {67218, 33918, 1000000}},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(vu_load_tricu_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, c.clipping, 0);
                PutFaceOnPacket(chain, {{c.x, 0, c.z, -2450, -1150, {1, 2, 3, 4}}});
            });
            // One colour serves both corners, so the second has only ST and XYZ2, and a sprite
            // takes six writes with its PRIM.
            const std::vector<GsWrite> expected = {
                {GS_PRIM, PRIM_SPRITE},
                {GS_ST, GsSt(0, 0)}, {GS_RGBAQ, GsRgbaq(1, 2, 3, 4, 1)}, {GS_XYZ2, GsXyz(c.a[0], c.a[1], c.a[2])},
                {GS_ST, GsSt(1, 1)}, {GS_XYZ2, GsXyz(c.b[0], c.b[1], c.b[2])},
            };
            ASSERT_EQ(writes.size(), expected.size()) << c.name;
            // The first ST comes before the colour, whose Q is then the sprite's own.
            for (size_t i = 0; i < writes.size(); i++) {
                EXPECT_EQ(writes[i].reg, expected[i].reg) << c.name << " write " << i;
                EXPECT_EQ(writes[i].value, expected[i].value) << std::hex << c.name << " write " << i;
            }
        }
    });
}

CONSOLE_TEST(Vu1FaceY, DrawsAQuadTurnedToTheFaceDirectionAndClipsItAtTheEdge)
{
    InFreshProcess([] {
        StartEngineBase();
        const float face[4] = {1, 0, 0, 0};
        auto draw = [&](float x, bool clipping) {
            return Draw(vu_load_trica_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, clipping, VU_MCCTL_LIGHT);
                // The face direction has to be in data memory before MPG_FACEINIT runs; VIF_MSCNT
                // then carries the program on from where that entry stopped.
                chain.Quadwords(VU_FACEYDIR, face, 1).Code(Mscal(MPG_FACEINIT)).Code(VIF_MSCNT);
                PutFaceYPacket(chain, {{x, 0, 2, 0.5f, 0.25f, {1, 2, 3, 4}}});
            });
        };
        // Corners at x -0.5 and 0.5, y 0.25 and -0.25, distance 2: q 0.5.
        const uint64_t rgba = GsRgbaq(1, 2, 3, 4, 0.5f);
        // A corner at x -0.5 and distance 2 lands at 32768 - 0.5 x 1600 x 0.5 = 32368. s and t are
        // halved by Q in the same way, and all four corners share one colour.
        const std::vector<GsWrite> expected = {
            {GS_PRIM, PRIM_STRIP},
            {GS_ST, GsSt(0, 0)},       {GS_RGBAQ, rgba}, {GS_XYZ3, GsXyz(32368, 32968, 500000)},
            {GS_ST, GsSt(0.5f, 0)},    {GS_RGBAQ, rgba}, {GS_XYZ3, GsXyz(33168, 32968, 500000)},
            {GS_ST, GsSt(0, 0.5f)},    {GS_RGBAQ, rgba}, {GS_XYZ2, GsXyz(32368, 32568, 500000)},
            {GS_ST, GsSt(0.5f, 0.5f)}, {GS_RGBAQ, rgba}, {GS_XYZ2, GsXyz(33168, 32568, 500000)},
        };
        ExpectWrites(draw(0, false), expected, "unclipped");
        ExpectWrites(draw(0, true), expected, "inside, clipping");

        // From 5.8 to 6.8 at distance 2, past the edge at 6.4: both
        // triangles go to the clipper, the strip draws nothing.
        std::vector<GsWrite> writes = draw(6.3f, true);
        // The quad is two triangles, and both cross the edge, so each gets its own fan.
        EXPECT_EQ(Fans(writes), 2u);
        bool in_fan = false;
        // The vertices of the strip have to go as XYZ3 here, so an XYZ2 outside a fan means that
        // part of the quad was drawn unclipped.
        for (const GsWrite &w : writes) {
            if (w.reg == GS_PRIM)
                in_fan = (w.value & 7) == PRIM_FAN;
            if (w.reg == GS_XYZ2) {
                EXPECT_TRUE(in_fan) << "only the fans draw";
                EXPECT_LE(w.value & 0xFFFF, (uint64_t)right_edge);
            }
        }
    });
}

CONSOLE_TEST(Vu1Scene, ALitStripPastBothSidesIsClippedAtTheScreenEdges)
{
    InFreshProcess([] {
        StartEngineBase();
        SetUpFrame();
        // A band from x -4 to 4 at distance 1 (the screen spans -3.2 to 3.2),
        // turned towards light 1 on its right so it brightens left to right;
        // batches of 20 vertices, each starting a strip.
        Vu1Chain chain;
        PutSetUp(chain, true, VU_MCCTL_LIGHT);
        for (int batch = 0; batch < 4; batch++) {
            std::vector<StripVtx> strip;
            // Ten columns of two vertices, 2/9 apart, span exactly 2 units. Batch 0 ends at x -2,
            // where batch 1 starts, so the band has no gaps although each batch starts its own
            // strip.
            for (int i = 0; i < 20; i++) {
                float x = -4 + 2 * batch + (float)(i / 2) * (2.0f / 9), y = i % 2 ? 0.5f : -0.5f;
                // Runs from 0 at the left end to 1 at the right, which turns the normal from (0,
                // 0, -1) to (1, 0, 0).
                float turn = (x + 4) / 8;
                strip.push_back({x, y, 1, turn, 0, turn - 1, 0, 0, {20, 20, 20, 128}, i < 2 ? 0x8001u : 0u});
            }
            PutStripPacket(chain, strip, MPG_TRIRNDR);
        }
        HostTraceStart();
        chain.Send();
        WriteFramePng(PicturePath("vu1rndr-clipped-band.png"));

        std::vector<GsWrite> writes = GsWrites();
        // The right edge at 3.2 falls between the columns at 3.11 and 3.33, and the left one
        // likewise. Each edge thus cuts a single pair of triangles, and those wholly outside make
        // no fan.
        EXPECT_EQ(Fans(writes), 4u) << "the two triangles across each edge";
        // The band reaches 0.5 units, or 50 rows, above the centre row 112, so 60 rows up lies
        // just outside it. The mask leaves alpha out, which could be set on a black pixel.
        for (unsigned int x : {0u, 1u, 320u, 638u, 639u}) {
            EXPECT_NE(FramePixel(x, 112) & 0xFFFFFF, 0u) << x << ": the band reaches the edge";
            EXPECT_EQ(FramePixel(x, 112 - 60), 0u) << x << ": above the band";
        }
        EXPECT_LT(FramePixel(10, 112) & 0xFF, FramePixel(630, 112) & 0xFF) << "brighter towards the light";
    });
}
