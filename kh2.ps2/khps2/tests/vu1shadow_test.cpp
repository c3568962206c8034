// The fx2 program's shadow volumes: the outlines placed on the shapes, the
// strip's size and face colours, the polygons' facing test, and volumes
// counted into a frame with clamping off against a wall's depth.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/pictures.h"
#include "khps2/tests/platform.h"
#include "khps2/tests/vu1rndrfix.h"
#include "khps2/vu1.h"
#include "khps2/vu1man.h"

#include <cmath>
#include <string>
#include <vector>

// Runs the fx2 microprogram on outlines and triangles and checks the shadow volumes it makes,
// first as vertices and then as counts in a frame. PutShape, or a chain built in place, uploads
// one shape relative to TOPS and starts an entry; Draw loads the program, sends the chain and
// returns the path-1 writes. Written then reads the finished vertices out of VU1's memory, so it
// has to follow the Draw it checks. The picture tests call CountingFrame before drawing, because
// it clears the frame and sets the blending and depth test that turn faces into counts.
static const uint32_t TO_TOPS = 0x8000, V4_32 = UNPACK_V4_32, V3_32 = UNPACK_V3_32;

typedef struct Point4 {
    float v[4];
} Point4;

static const float identity_rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The fan for a light along z: the unit circle in the xy plane.
static std::vector<Point4> FanAlongZ(void)
{
    std::vector<Point4> fan;
    // Nine points for eight corners. Taking i modulo 8 makes the last point bit for bit the first,
    // where the cosine and sine of a full turn would be slightly off and leave the ring open.
    for (int i = 0; i < 9; i++) {
        float a = (float)(i % 8) * (float)M_PI / 4;
        fan.push_back({{cosf(a), -sinf(a), 0, 0}});
    }
    return fan;
}

// Four corners with the first repeated to close the ring, so five points make four sides.
static const std::vector<Point4> square = {
    {{1, 0, 1, 0}}, {{-1, 0, 1, 0}}, {{-1, 0, -1, 0}}, {{1, 0, -1, 0}}, {{1, 0, 1, 0}}};

static std::vector<Point4> Capsule(void)
{
    // The sine and cosine of 45 degrees, for the point halfway round each quarter of a rounded
    // end.
    float s = sqrtf(0.5f);
    return {{{1, 0, 1, 0}},   {{-1, 0, 1, 0}}, {{-1, -s, 0, s}}, {{-1, -1, 0, 0}}, {{-1, -s, 0, -s}}, {{-1, 0, -1, 0}},
            {{1, 0, -1, 0}},  {{1, s, 0, -s}}, {{1, 1, 0, 0}},   {{1, s, 0, s}},   {{1, 0, 1, 0}}};
}

// What an outline packet and a submitter upload for one shape.
static void PutShape(Vu1Chain &chain, unsigned int entry, const std::vector<Point4> &outline, const float light[3],
                     const float vectors[4][3])
{
    unsigned int n = (unsigned int)outline.size();
    chain.Unpack(0x6C010056, GifTag(0, PRIM_FAN, 3, REGS_STRIP).w, 16);
    // Each outline point yields two vertices, one on the near ring and one extruded, so the side
    // walls of nine points need 18.
    chain.Unpack(0x6C0180D2, GifTag(2 * n, PRIM_STRIP, 3, REGS_STRIP).w, 16);
    // Three quadwords for each of the 2 * n wall vertices: nine points give 54. The cap is not
    // counted here.
    const uint16_t header[4] = {(uint16_t)(6 * n), 0, 0, 0};
    chain.Unpack(0x6D018002, header, 8);
    std::vector<Point4> block = {{{0, 0, 0, 0}}};
    uint32_t count = n;
    // The count travels as integer bits in the first word of the block. Assigning it to the float
    // would convert it and change the bits.
    memcpy(&block[0].v[0], &count, 4);
    block.insert(block.end(), outline.begin(), outline.end());
    // This and the three uploads below fill one unbroken block: camera at 0xA5, matrix at 0xA6 to
    // 0xA9, light and shape vectors at 0xAA to 0xAE, the count at 0xAF and the points after it.
    // Changing the size of one part means moving its neighbours.
    chain.Unpack(V4_32 | TO_TOPS | (n + 1) << 16 | 0xAF, block.data(), 16 * (n + 1));
    const float camera[4] = {0, 0, 0, 0};
    chain.Unpack(V4_32 | TO_TOPS | 1 << 16 | 0xA5, camera, 16);
    chain.Unpack(V4_32 | TO_TOPS | 4 << 16 | 0xA6, identity_rows, 64);
    float v3[15];
    memcpy(v3, light, 12);
    memcpy(v3 + 3, vectors, 48);
    // Five vectors of three floats: the light first, then the shape's centre and its three half
    // axes.
    chain.Unpack(V3_32 | TO_TOPS | 5 << 16 | 0xAA, v3, 60);
    chain.Code(Mscal(entry));
}

// The volume's vertices as the entry left them for the clipped strip.
typedef struct VolumeVertex {
    float position[3];
    // The fourth word of the position. In a packed XYZ2 its bit 15, 0x8000, adds a vertex without
    // drawing a triangle, which is how a strip starts afresh.
    uint32_t flag;
    uint32_t colour[4];
} VolumeVertex;

static std::vector<VolumeVertex> Written(void)
{
    HOSTVU *vu = HostVu(1);
    // The header counts quadwords, three to a vertex. PutShape uploads 54 for a nine-point outline
    // and the sphere test expects 26 vertices here, so the count read is the one the program left,
    // cap included.
    unsigned int n = VuWords(vu, vu->top + IDX_HDR)[0] / 3;
    std::vector<VolumeVertex> out;
    for (unsigned int i = 0; i < n; i++) {
        VolumeVertex v;
        const uint32_t *xyz = VuWords(vu, vu->top + IDX_DATA + 3 * i);
        memcpy(v.position, xyz, 12);
        v.flag = xyz[3];
        // Colour is the third quadword of a vertex; the second one is passed over.
        memcpy(v.colour, VuWords(vu, vu->top + IDX_DATA + 3 * i + 2), 16);
        out.push_back(v);
    }
    return out;
}

CONSOLE_TEST(Vu1ShadowVolume, ASphereBecomesAnOctagonAcrossTheLight)
{
    InFreshProcess([] {
        StartEngineBase();
        const float light[3] = {0, 0, 4}, sphere[4][3] = {{0, 0, 3}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}};
        std::vector<GsWrite> writes = Draw(vu_load_fx2_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutShape(chain, 0x302, FanAlongZ(), light, sphere);
        });
        std::vector<VolumeVertex> v = Written();
        // Nine pairs make 18 wall vertices. The cap adds 8 and not 9, since the ring's last point
        // repeats its first.
        ASSERT_EQ(v.size(), 2u * 9 + 8) << "side wall pairs and the cap's distinct points";
        for (int i = 0; i < 9; i++) {
            // Even vertices lie on the ring through the sphere's centre, odd ones are the same
            // points moved by the light vector, from z = 3 to z = 7.
            const float *b = v[2 * i].position, *t = v[2 * i + 1].position;
            EXPECT_NEAR(hypotf(b[0], b[1]), 0.5f, 1e-5f) << "on the circumcircle, point " << i;
            EXPECT_NEAR(b[2], 3.0f, 1e-5f) << "across the light";
            EXPECT_NEAR(t[2] - b[2], 4.0f, 1e-5f) << "extruded along it";
            EXPECT_EQ(v[2 * i].flag, i ? 0u : 0x8000u);
        }
        // Taking points from both ends of the ring in turn makes a single strip cover the octagon:
        // 0, 7, 1 is the first triangle and 7, 1, 6 the next.
        const unsigned int cap_order[8] = {0, 7, 1, 6, 2, 5, 3, 4};
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(memcmp(v[18 + k].position, v[2 * cap_order[k]].position, 12), 0) << "zig-zag " << k;
            // Two vertices are flagged because a strip draws its first triangle with the third;
            // without the flags, triangles would join the wall to the cap.
            EXPECT_EQ(v[18 + k].flag, k < 2 ? 0x8000u : 0u) << "the cap starts its own strip, " << k;
        }
        // Seen from inside the extrusion's axis, every side face turns the
        // same way and the cap the other.
        for (int i = 1; i < 9; i++)
            EXPECT_EQ(v[2 * i].colour[0], v[2].colour[0]) << i;
        // Walls and cap need different colours because the colour is what a face adds to the
        // count.
        EXPECT_NE(v[18].colour[0], v[2].colour[0]);
        EXPECT_EQ(v[18].colour[3], 0x80u);
        EXPECT_FALSE(writes.empty());
    });
}

CONSOLE_TEST(Vu1ShadowVolume, CylinderOutlinesGiveARectangleOrACapsule)
{
    InFreshProcess([] {
        StartEngineBase();
        // Axis along x (half length 1), radius 0.25, light along z.
        const float light[3] = {0, 0, 4}, cylinder[4][3] = {{0, 0, 3}, {1, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.25f}};
        const struct {
            const char *name;
            std::vector<Point4> outline;
            float farthest_x; // along the axis
        } cases[] = {{"flat ends", square, 1.0f}, {"rounded ends", Capsule(), 1.25f}};
        for (const auto &c : cases) {
            Draw(vu_load_fx2_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, true, 0);
                PutShape(chain, 0x300, c.outline, light, cylinder);
            });
            std::vector<VolumeVertex> v = Written();
            size_t points = c.outline.size();
            // The five-point square gives 10 + 4 = 14 vertices and the eleven-point capsule 22 +
            // 10 = 32.
            ASSERT_EQ(v.size(), 2 * points + points - 1) << c.name;
            float widest = 0, highest = 0;
            for (size_t i = 0; i < points; i++) {
                // Looks at the near ring only. Flat ends stop at the half length of 1, while
                // rounded ones reach a radius further, to 1.25.
                widest = fmaxf(widest, fabsf(v[2 * i].position[0]));
                highest = fmaxf(highest, fabsf(v[2 * i].position[1]));
            }
            EXPECT_NEAR(widest, c.farthest_x, 1e-5f) << c.name;
            EXPECT_NEAR(highest, 0.25f, 1e-5f) << c.name << ": the radius across the light";
        }
    });
}

CONSOLE_TEST(Vu1ShadowVolume, PolygonsFacingTheLightBecomePrismsWithUncountedCaps)
{
    InFreshProcess([] {
        StartEngineBase();
        // Triangles at z = 3 with normals against a light along +z.
        const struct {
            const char *name;
            // With the light at (0, 0, 4) the dot product is 4 times this value: -1 gives -4 and
            // is kept, -0.5 gives exactly -2 and is skipped, and 1 gives 4 and faces away.
            std::vector<float> normal_z; // one triangle each
            unsigned int entry;
            // A triangle's ring closes with a fourth point, so its walls take 2 * 4 vertices and
            // its cap 3 more, 11 in all.
            size_t vertices;
        } cases[] = {
            {"facing", {-1}, 0x304, 2 * 4 + 3},
            {"exactly -2 is skipped", {-0.5f}, 0x304, 0},
            {"facing away", {1}, 0x304, 0},
            {"one of two kept", {1, -1}, 0x304, 2 * 4 + 3},
            {"the debug entry", {-1, -1}, 0x308, 2 * (2 * 4 + 3)},
        };
        for (const auto &c : cases) {
            std::vector<GsWrite> writes = Draw(vu_load_fx2_mpg, [&](Vu1Chain &chain) {
                PutSetUp(chain, true, 0);
                chain.Unpack(0x6C010056, GifTag(0, PRIM_FAN, 3, REGS_STRIP).w, 16);
                // The loop count and the header start at zero, because how many triangles survive
                // the facing test is known only once the program has run.
                chain.Unpack(0x6C0180D2, GifTag(0, PRIM_STRIP, 3, REGS_STRIP).w, 16);
                const uint16_t header[4] = {};
                chain.Unpack(0x6D018002, header, 8);
                const float camera[4] = {}, light[4] = {0, 0, 4, 0};
                // Camera, matrix and light lie above the records, which start at 0xA5. That leaves
                // 25 quadwords, enough for six triangles of four quadwords and the closing one.
                chain.Unpack(V4_32 | TO_TOPS | 1 << 16 | 0xBE, camera, 16);
                chain.Unpack(V4_32 | TO_TOPS | 4 << 16 | 0xBF, identity_rows, 64);
                chain.Unpack(V4_32 | TO_TOPS | 1 << 16 | 0xC3, light, 16);
                std::vector<Point4> records;
                for (float nz : c.normal_z) {
                    Point4 header = {{0, 0, nz, 0}};
                    uint32_t three = 3;
                    // A record opens with the normal, and the vertex count sits in the fourth word
                    // as an integer, copied so that its bits are not converted.
                    memcpy(&header.v[3], &three, 4);
                    records.push_back(header);
                    records.insert(records.end(), {{{0, 0, 3, 0}}, {{0.5f, 0, 3, 0}}, {{0, 0.5f, 3, 0}}});
                }
                // No triangle count is uploaded; a record with a vertex count of zero ends the
                // list.
                records.push_back({{0, 0, 0, 0}});
                chain.Unpack(V4_32 | TO_TOPS | (unsigned int)records.size() << 16 | 0xA5, records.data(),
                             16 * (unsigned int)records.size());
                chain.Code(Mscal(c.entry));
            });
            // When no triangle is kept the check is on the GS writes, and the vertex buffer is not
            // read.
            if (!c.vertices) {
                EXPECT_TRUE(writes.empty()) << c.name << ": nothing drawn";
                continue;
            }
            std::vector<VolumeVertex> v = Written();
            ASSERT_EQ(v.size(), c.vertices) << c.name;
            // Pair 3 of the walls, vertices 6 and 7, repeats pair 0, and the cap follows at 8 to
            // 10.
            EXPECT_EQ(memcmp(v[6].position, v[0].position, 12), 0) << c.name << ": the ring closes";
            EXPECT_EQ(v[6].flag, 0u) << c.name;
            for (int k = 8; k < 11; k++)
                EXPECT_EQ(v[k].colour[3], 0u) << c.name << ": the cap counts nothing";
        }
    });
}

// Additive, unclamped, flat, depth-tested against a wall 5 away.
static void CountingFrame(void)
{
    // Must come first, since it clears the frame and resets the TEST and PRMODECONT registers
    // changed below.
    SetUpFrame();
    for (unsigned int y = 0; y < SCREEN_H; y++)
        for (unsigned int x = 0; x < SCREEN_W; x++)
            HostVramWrite(0x100 * 32, SCREEN_W / 64, PSMZ32, x, y, 200000);
    // Depth test on, passing when greater or equal. Nearer is larger here, so a cap at distance 3
    // (333333) passes and a face at 7 (142857) is hidden by the wall.
    HostGsWrite(HOST_GIF_PATH2, GS_TEST_1, 1u << 16 | 2u << 17);
    // Source times a fixed 0x80 / 128, which is 1, plus destination: each face adds its whole
    // colour, whatever its alpha.
    HostGsWrite(HOST_GIF_PATH2, GS_ALPHA_1, 0x8000000068ull);
    // Without clamping the sum keeps its low eight bits, so adding 255 takes one away.
    HostGsWrite(HOST_GIF_PATH2, GS_COLCLAMP, 0);
    // Attributes now come from PRMODE and not from each packet's PRIM, so the strips are blended
    // and flat although their tags ask for neither.
    HostGsWrite(HOST_GIF_PATH2, GS_PRMODECONT, 0);
    HostGsWrite(HOST_GIF_PATH2, GS_PRMODE, 1u << 6);
}

static unsigned int CountAt(float x, float y)
{
    // At the wall's distance of 5 one unit is 100 / 5 = 20 pixels, measured from the screen
    // centre; red alone holds the count.
    return FramePixel((unsigned int)(320 + 20 * x), (unsigned int)(112 + 20 * y)) & 0xFF;
}

CONSOLE_TEST(Vu1ShadowVolume, OverlappingVolumesWrapTheirCountsWhereTheWallIsInside)
{
    InFreshProcess([] {
        StartEngineBase();
        CountingFrame();
        const float light[3] = {0, 0, 4};
        const float left[4][3] = {{-0.5f, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float right[4][3] = {{0.5f, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        Draw(vu_load_fx2_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutShape(chain, 0x302, FanAlongZ(), light, left);
            PutShape(chain, 0x302, FanAlongZ(), light, right);
        });
        HostGsSyncPath(0, 0);
        WriteFramePng(PicturePath("kh-shadow-counts.png"));
        // The axes are at -0.5 and 0.5 with radius 1. A point at 1.2 is 0.7 from the right axis
        // and 1.7 from the left, so it is in one volume; 0 is 0.5 from each, so it is in both.
        unsigned int one = CountAt(1.2f, -0.2f), both = CountAt(0, -0.2f);
        EXPECT_TRUE(one == 1 || one == 255) << "inside one volume: " << one;
        // If one volume counts 255, which is -1, two make 510, and the low byte is 254.
        EXPECT_EQ(both, (2 * one) & 0xFF) << "inside both, wrapped";
        EXPECT_EQ(CountAt(3, -0.2f), 0u) << "outside both";
        EXPECT_EQ(CountAt(-1.2f, -0.2f), one) << "inside the other";
    });
}

// For review: the counts start at grey 0x7F, and a last +1 with bit 7 of
// each channel kept turns a count of 0 into 0x00 and any other into 0x7F
// or 0x81.
static void MarkCounted(void)
{
    // The frame mask protects bit 7 of each channel. A count of 0 is 0x7F, which plus 1 is 0x80,
    // and with the old clear bit 7 kept that leaves 0x00. One less, 0x7E, becomes 0x7F; one more,
    // 0x80, becomes 0x81.
    HostGsWrite(HOST_GIF_PATH2, GS_FRAME_1, 0 | (uint64_t)(SCREEN_W / 64) << 16 | 0x00808080ull << 32);
    // The depth test now always passes, so the sprite covers the ground too. The additive blend is
    // still the one CountingFrame set.
    HostGsWrite(HOST_GIF_PATH2, GS_TEST_1, 1u << 16 | 1u << 17);
    HostGsWrite(HOST_GIF_PATH2, GS_COLCLAMP, 1);
    HostGsWrite(HOST_GIF_PATH2, GS_PRIM, 6 | 1u << 6);
    HostGsWrite(HOST_GIF_PATH2, GS_RGBAQ, 1 | 1u << 8 | 1u << 16 | 0x80ull << 24);
    // Two opposite corners of the whole frame, at 27648 and 37888 across.
    HostGsWrite(HOST_GIF_PATH2, GS_XYZ2, (uint64_t)(CENTRE - 16 * SCREEN_W / 2) | (uint64_t)(CENTRE - 16 * SCREEN_H / 2) << 16);
    HostGsWrite(HOST_GIF_PATH2, GS_XYZ2, (uint64_t)(CENTRE + 16 * SCREEN_W / 2) | (uint64_t)(CENTRE + 16 * SCREEN_H / 2) << 16);
}

CONSOLE_TEST(Vu1ShadowVolume, AnEllipsoidsShadowMarksExactlyTheGroundUnderIt)
{
    InFreshProcess([] {
        StartEngineBase();
        CountingFrame();
        // Ground at y = 2 (down); rows above the horizon see nothing.
        for (unsigned int y = 0; y < SCREEN_H; y++)
            for (unsigned int x = 0; x < SCREEN_W; x++) {
                // Row y sees the ground at z = 200 / (y - 112), so its depth is 1e6 / z = 5000 *
                // (y - 112): row 162 is at distance 4 with 250000. Depth 0 above lets every face
                // pass.
                HostVramWrite(0x100 * 32, SCREEN_W / 64, PSMZ32, x, y, y > 112 ? 5000 * (y - 112) : 0);
                HostVramWrite(0, SCREEN_W / 64, PSMCT32, x, y, 0x7F7F7F);
            }
        std::vector<Point4> fan;
        for (int i = 0; i < 9; i++) {
            float a = (float)(i % 8) * (float)M_PI / 4;
            // The light points along y here, so the fan lies in the xz plane.
            fan.push_back({{cosf(a), 0, sinf(a), 0}});
        }
        // The ring is at y = 0.5 and the light carries it to 4.5, so the volume passes through the
        // ground at y = 2.
        const float light[3] = {0, 4, 0}, ball[4][3] = {{0, 0.5f, 6}, {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}};
        Draw(vu_load_fx2_mpg, [&](Vu1Chain &chain) {
            PutSetUp(chain, true, 0);
            PutShape(chain, 0x302, fan, light, ball);
        });
        HostGsSyncPath(0, 0);
        // Has to wait until the volumes are drawn, as it changes the depth test, clamping and
        // frame mask that their counting relies on.
        MarkCounted();
        HostGsSyncPath(0, 0);
        WriteFramePng(PicturePath("kh-shadow-ground.png"));
        int inside = 0, outside = 0;
        for (unsigned int y = 113; y < SCREEN_H; y++)
            for (unsigned int x = 0; x < SCREEN_W; x++) {
                // Takes the pixel back to its ground point: (420, 212) gives z = 2 and gx = 2.
                float z = 200.0f / (float)(y - 112), gx = ((float)x - 320) * z / 100;
                float from_centre = hypotf(gx, z - 6);
                unsigned int mark = FramePixel(x, y) & 0xFF;
                // The octagon's corners lie at 1.5 but the middles of its sides at about 1.39, so
                // 1.3 is surely under it and 1.6 surely clear. The band between is not checked.
                if (from_centre < 1.3f) {
                    EXPECT_TRUE(mark == 0x7F || mark == 0x81) << "under the ball at " << x << ", " << y;
                    inside++;
                } else if (from_centre > 1.6f) {
                    EXPECT_EQ(mark, 0u) << "clear of it at " << x << ", " << y;
                    outside++;
                }
            }
        // Guards against a pass in which hardly any pixel was tested.
        EXPECT_GT(inside, 300);
        EXPECT_GT(outside, 10000);
    });
}
