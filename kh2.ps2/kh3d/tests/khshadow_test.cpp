// Volume shadows: the mask light and its box, the light fan and outline
// packets, what the submitters append for each shape, the store's pass,
// and the world set-up's grid tables.
#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khlight.h"
#include "kh3d/khshadow.h"
#include "kh3d/tests/scenetest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Drives the volume shadows from mask light to finished frame and checks the light globals, packet
// words and counts that result. StartShadows opens a scene, sets a camera and makes the outline
// packets that the submitters later call. KhRndrShadowStencil then picks a light and a screen box
// for the stored shapes; KhRndrShadowStack and KhRndrShadow draw the store. These steps talk
// through globals such as shadstore, shadstorecnt, curlight and testflipold, so each case sets
// what it depends on again. The grid tables have a test of their own that needs none of this.
static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// MSCAL starts a VU1 program: the code is in the top byte and the program's address in the low
// bits, so the tests mask with 0xFF000000 to find one.
enum { DMA_CALL = 5u << 28, MSCAL = 0x14000000 };

// Must run before any shadow call in a test. The scene start and the camera come first, then the
// two fixed outlines, and last the light.
static void StartShadows(void)
{
    StartRenderer();
    KhRndrBeginScene(-1);
    KHCAMERA *made = KhCameraCreate();
    KhCameraSet(made);
    KhCameraDestroy(made);
    NRCylCapData = KhRndrCylCapMakeData();
    NRCylData = KhRndrCylMakeData();
    const KHVEC start = {0, -0.75f, -0.75f};
    // Sets the light and writes the fan packet, so NRFanData, curlight and curlightcol hold known
    // values when a test starts.
    KhRndrShadowDirCol(&start, 0x10808080);
}

// A mask whose points lie 16 bytes apart, as scene splines carry them.
typedef struct MaskPoint {
    KHVEC p;
    float extra;
} MaskPoint;

// Point 0 is the light, point 1 a neighbour one unit along x, and the outline starts at point 2.
// The spline points into this object's own vector. Moving a Mask keeps that address good, but a
// copy's spline still refers to the original's points.
struct Mask {
    std::vector<MaskPoint> points;
    KHGSPLINE spline;
    Mask(KHVEC light, float outline_z, int outline_points = 3)
    {
        // The 99 fills the gap between points. Code that stepped by 12 bytes instead of the
        // spline's stride would read it as a coordinate.
        points.push_back({light, 99});
        points.push_back({{light.x + 1, light.y, light.z}, 99});
        // The outline zigzags away from the camera: with outline_z at 10 it is (-0.5, 0, 10),
        // (0.5, 0, 11), (-0.5, 0, 12).
        for (int i = 0; i < outline_points; i++)
            points.push_back({{(float)(i % 2) - 0.5f, 0, outline_z + (float)i}, 99});
        // Taken only after the last point is added, as a growing vector may move its storage.
        spline = {(short)points.size(), (short)sizeof(MaskPoint), nullptr, &points[0].p};
    }
};

// The globals keep bare pointers, so the vector must stay alive and unchanged until the last
// stencil call that uses it.
static void UseMasks(std::vector<Mask> &masks)
{
    KhRndrShadMaskCount = (int)masks.size();
    for (size_t i = 0; i < masks.size(); i++)
        KhRndrShadMasks[i] = &masks[i].spline;
}

CONSOLE_TEST(KhRndrShadowStencil, ChoosesTheNearestMaskWithinTwentyUnits)
{
    InFreshProcess([] {
        StartShadows();
        const KHVEC start = curlight, player = {0, 0, 0};
        // Distance is measured on the ground: the light at (20, 4, 0) counts as exactly 20 units
        // away, though with its height it would be about 20.4. A light just past 20 empties the
        // store, while one 1000 units off is treated as no mask at all and the store is kept.
        const struct {
            const char *name;
            std::vector<KHVEC> lights; // each mask's point 0
            float outline_z;
            int outline_points;
            bool store_kept, light_set;
            // The light shines from point 0 towards the outline, so a mask light at x = 3 gives a
            // direction with negative x.
            float light_x_sign; // of the chosen light's x
        } cases[] = {
            {"no masks", {}, 10, 3, true, false, 0},
            {"equals: the first wins", {{3, 4, 0}, {-3, 4, 0}}, 10, 3, true, true, -1},
            {"equals the other way round", {{-3, 4, 0}, {3, 4, 0}}, 10, 3, true, true, 1},
            {"exactly 20 units", {{20, 4, 0}}, 10, 3, true, true, -1},
            {"just past 20 units", {{20.01f, 4, 0}}, 10, 3, false, false, 0},
            {"1000 units away is never taken", {{1000, 4, 0}}, 10, 3, true, false, 0},
            {"a mask without an outline is skipped", {{3, 4, 0}}, 10, 0, true, false, 0},
            {"outline behind the camera", {{3, 4, 0}}, -20, 3, false, false, 0},
        };
        for (const auto &c : cases) {
            std::vector<Mask> masks;
            for (const KHVEC &light : c.lights)
                masks.emplace_back(light, c.outline_z, c.outline_points);
            UseMasks(masks);
            // The previous case may have changed the light, its colour and the store, so all three
            // are put back.
            curlight = start;
            curlightcol = 0x10808080;
            shadstorecnt = 1;
            KhRndrShadowStencil(1, &player);
            EXPECT_EQ(shadstorecnt, c.store_kept ? 1 : 0) << c.name;
            EXPECT_EQ(curlightcol, c.light_set ? 0x80202020u : 0x10808080u) << c.name;
            if (c.light_set) {
                // The height of the direction is fixed at -0.2 and only its x and z are
                // normalised, so the whole vector is slightly longer than 1.
                EXPECT_FLOAT_EQ(curlight.y, -0.2f) << c.name;
                EXPECT_NEAR(curlight.x * curlight.x + curlight.z * curlight.z, 1.0f, 1e-5f) << c.name;
                EXPECT_EQ(curlight.x > 0 ? 1.0f : -1.0f, c.light_x_sign) << c.name;
            } else {
                EXPECT_EQ(memcmp(&curlight, &start, sizeof start), 0) << c.name;
            }
        }
    });
}

CONSOLE_TEST(KhRndrShadowStencil, BoxCoversTheOutlineAndAnEmptyStoreKeepsTheWholeScreen)
{
    InFreshProcess([] {
        StartShadows();
        std::vector<Mask> masks;
        masks.emplace_back(KHVEC{3, 4, 0}, 10);
        UseMasks(masks);
        const KHVEC player = {0, 0, 0};
        shadstorecnt = 0;
        KhRndrShadowStencil(0, &player);
        // The box is in sixteenths of a pixel, so the whole screen is 10240 by 3584.
        EXPECT_EQ(KhRndrShadBox[1].x, 640.0f * 16);
        EXPECT_EQ(KhRndrShadBox[1].y, 224.0f * 16);
        EXPECT_EQ(cursin2, 0) << "nothing to shade: the flicker waits";

        shadstorecnt = 1;
        KhRndrShadowStencil(0, &player);
        ASSERT_EQ(shadstorecnt, 1);
        // Starts at 2 because points 0 and 1 belong to the light and need not lie in the box.
        for (int i = 2; i < masks[0].spline.point_count; i++) {
            KHVEC screen;
            KhVecMtxTransformH(&screen, &masks[0].points[i].p, KhCameraGetVPCSMtx());
            // Takes the screen's corner off the GS coordinates: 0x8000 is 2048 * 16, so x loses
            // 27648 and y loses 30976, the same offsets a scene on the display uses.
            float x = screen.x - (0x8000 - 320 * 16), y = screen.y - (0x8000 - 112 * 16);
            EXPECT_GE(x, KhRndrShadBox[0].x - 0.01f);
            EXPECT_LE(x, KhRndrShadBox[1].x + 0.01f);
            EXPECT_GE(y, KhRndrShadBox[0].y - 0.01f);
            EXPECT_LE(y, KhRndrShadBox[1].y + 0.01f);
        }
        // Without this a box left at the full screen would pass the loop above as well.
        EXPECT_LT(KhRndrShadBox[1].x - KhRndrShadBox[0].x, 640.0f * 16);
    });
}

CONSOLE_TEST(KhRndrShadowStencil, PausedFlickerStandsStillAndADirectionlessOffsetStaysFinite)
{
    InFreshProcess([] {
        StartShadows();
        std::vector<Mask> masks;
        masks.emplace_back(KHVEC{3, 4, 0}, 10);
        UseMasks(masks);
        const KHVEC player = {1, 0, 2};
        shadstorecnt = 1;
        // An unpaused call first, so there is a chosen light and a phase for the paused calls to
        // hold.
        KhRndrShadowStencil(0, &player);
        int phase = cursin, phase2 = cursin2;
        KHVEC light = curlight;
        for (int frame = 0; frame < 3; frame++)
            KhRndrShadowStencil(1, &player);
        EXPECT_EQ(cursin, phase);
        EXPECT_EQ(cursin2, phase2);
        EXPECT_EQ(memcmp(&curlight, &light, sizeof light), 0);
        KhRndrShadowStencil(0, &player);
        EXPECT_NE(cursin2, phase2);

        // Point 0 straight above the outline's middle.
        Mask centred({0, 4, 11}, 10);
        // The outline's middle is now (0, 0, 11), directly below the light at (0, 4, 11). The
        // ground offset between them is zero, and dividing by its length would give infinities or
        // NaN.
        centred.points[2].p = {-1, 0, 11}, centred.points[3].p = {1, 0, 11}, centred.points[4].p = {0, 0, 11};
        // A copy, whose spline still points into centred's points, so centred has to outlive the
        // call.
        std::vector<Mask> one = {centred};
        UseMasks(one);
        KhRndrShadowStencil(0, &player);
        EXPECT_TRUE(std::isfinite(curlight.x) && std::isfinite(curlight.z));
    });
}

CONSOLE_TEST(KhRndrShadowLightFan, LiesAcrossTheLightAndIsRewrittenInPlace)
{
    InFreshProcess([] {
        StartShadows();
        unsigned int *first = NRFanData;
        // Straight down, slanted and level: the three need different helper axes if the fan is to
        // lie across each of them.
        const KHVEC lights[] = {{0, -1, 0}, {0.3f, -0.75f, -0.75f}, {1, 0, 0}};
        for (const KHVEC &l : lights) {
            KhRndrShadowDirCol(&l, 0x10808080);
            EXPECT_EQ(NRFanData, first) << "one packet";
            KHVEC unit;
            KhVecNorm(&unit, &l);
            // Eight points make the ring and the ninth repeats the first to close it, hence i % 8.
            for (int i = 0; i < 9; i++) {
                const KHVEC &p = lightfan[i % 8];
                EXPECT_NEAR(KhVecMag(&p), 1.0f, 1e-4f);
                EXPECT_NEAR(KhVecDot(&p, &unit), 0.0f, 1e-3f) << "across the light, point " << i;
                // A point takes four floats in the packet, of which the first three are its
                // position.
                const float *in_packet = khrndr_lightfan + 4 * i;
                EXPECT_EQ(in_packet[0], p.x);
                EXPECT_EQ(in_packet[1], p.y);
                EXPECT_EQ(in_packet[2], p.z);
            }
        }
        const KHVEC down = {0, -1, 0};
        KhRndrShadowDirCol(&down, 0x10808080);
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(lightfan[i].y, 0.0f, 1e-6f) << "a vertical light's fan is flat, point " << i;
    });
}

// Word offsets inside an outline packet.
enum { OUTLINE_NLOOP = 9, OUTLINE_SIZE = 14, OUTLINE_COUNT = 17 };

CONSOLE_TEST(KhRndrShadowOutlines, PacketsCountTheirPointsAndTheirOutput)
{
    InFreshProcess([] {
        StartShadows();
        const struct {
            const char *name;
            unsigned int *packet;
            unsigned int points;
        } cases[] = {{"square", NRCylData, 5}, {"capsule", NRCylCapData, 11}, {"fan", NRFanData, 9}};
        // The outlines are closed by repeating their first point, so the square counts 5 points
        // and the eight-point fan 9.
        for (const auto &c : cases) {
            EXPECT_EQ(c.packet[0] >> 28, 6u) << c.name << ": a RET";
            EXPECT_EQ(c.packet[3], 0x6C010056u) << c.name;
            // Each outline point gives two output vertices: 10 for the square, 22 for the capsule,
            // 18 for the fan.
            EXPECT_EQ(c.packet[OUTLINE_NLOOP] & 0x7FFF, 2 * c.points) << c.name;
            EXPECT_EQ(c.packet[OUTLINE_SIZE], 6 * c.points) << c.name;
            // The unpack brings one quadword for the count and then the points, so the square's
            // asks for 6. Bit 15 makes the address relative to TOPS, the buffer half in use.
            EXPECT_EQ(c.packet[OUTLINE_COUNT - 1], 0x6C0080AFu | (c.points + 1) << 16) << c.name;
            EXPECT_EQ(c.packet[OUTLINE_COUNT], c.points) << c.name;
            const float *first = (const float *)&c.packet[OUTLINE_COUNT + 4];
            const float *last = first + 4 * (c.points - 1);
            EXPECT_EQ(memcmp(first, last, 16), 0) << c.name << ": closed";
        }
    });
}

// What one call appends to the fx stream.
template <typename Submit> static std::vector<unsigned int> Appended(Submit submit)
{
    // Linked before the start is noted, so that the words copied are only what the submitter
    // added. They are copied out before the stream is closed.
    KhRndrStreamLink(rndrstream_fx);
    unsigned int *from = rndrstream_fx->ptr;
    submit();
    std::vector<unsigned int> words(from, rndrstream_fx->ptr);
    KhRndrStreamClose(rndrstream_fx);
    return words;
}

CONSOLE_TEST(KhRndrShadowCylinderCap, CallsTheOutlineItsCapFlagNames)
{
    InFreshProcess([] {
        StartShadows();
        const KHVEC light = {0, -4, 0};
        KHSHADOWCYLINDER cylinders[2] = {};
        cylinders[0].centre = {1.0f, 2, 3};
        // The cap flag travels in the lowest bit of the centre's x: 1.0 is 0x3F800000 and becomes
        // 0x3F800001, too small a change to move the shape visibly. It is set with memcpy because
        // it is a change of bits, not of value.
        unsigned int capped = Bits(1.0f) | 1;
        memcpy(&cylinders[1].centre.x, &capped, 4);
        std::vector<unsigned int> words =
            Appended([&] { KhRndrShadowCylinderCap(&khmtx_identity, cylinders, 2, &light); });
        ASSERT_EQ(words.size() % 4, 0u);
        std::vector<unsigned int> calls, mscals;
        // DMA tags begin on quadwords, so only every fourth word is tested for tag id 5, a CALL,
        // whose target is the next word.
        for (size_t i = 0; i < words.size(); i += 4)
            if (words[i] >> 28 == 5)
                calls.push_back(words[i + 1]);
        for (unsigned int w : words)
            if ((w & 0xFF000000) == MSCAL)
                mscals.push_back(w);
        // The order matters too: the calls follow the order of the cylinders.
        EXPECT_EQ(calls, (std::vector<unsigned int>{Address(NRCylData), Address(NRCylCapData)}))
            << "flat ends the square, rounded ends the capsule";
        EXPECT_EQ(mscals, (std::vector<unsigned int>{MSCAL | 0x300u, MSCAL | 0x300u}));
        EXPECT_TRUE(std::find(words.begin(), words.end(), capped) != words.end()) << "the flag word goes as x";

        // Zero and negative counts append not even a header, and with a negative count the null
        // shape pointer is accepted.
        EXPECT_TRUE(Appended([&] { KhRndrShadowCylinderCap(&khmtx_identity, cylinders, 0, &light); }).empty());
        EXPECT_TRUE(Appended([&] { KhRndrShadowEllipse(&khmtx_identity, nullptr, -1, &light); }).empty());
    });
}

// The polygons' points are stored one after another in a single list, with the number of polygons
// in the first point's word. An empty list still gets one point, as the zero count needs a place
// to stand.
static std::vector<KHSHADOWPOLY> Polys(const std::vector<int> &counts, std::vector<KHSHADOWPOINT> *points)
{
    std::vector<KHSHADOWPOLY> polys;
    points->clear();
    for (int n : counts) {
        polys.push_back({{0, 1, 0}, n});
        for (int j = 0; j < n; j++)
            points->push_back({{(float)j, 0, (float)(j % 2)}, 0});
    }
    if (points->empty())
        points->push_back({});
    (*points)[0].word = (int)counts.size();
    return polys;
}

CONSOLE_TEST(KhRndrShadowPols, PacksPolygonsIntoBatchesAndResendsTheHeaderOnce)
{
    InFreshProcess([] {
        StartShadows();
        const KHVEC light = {0, -4, 0};
        const struct {
            const char *name;
            std::vector<int> counts;
            int debug;
            // A batch starts at 0xA5 and each polygon takes one quadword more than its points: a
            // triangle takes 4, so one ends at 0xA9 and three at 0xB1. The 15-point polygon needs
            // 16, which does not fit beside others; the batch begun for it is closed empty at
            // 0xA5, then it ends its own at 0xB5.
            std::vector<unsigned int> batch_ends; // the TOPS address of each end record
            unsigned int headers;
        } cases[] = {
            {"three triangles fill a batch", {3, 3, 3}, 0, {0xB1}, 1},
            {"the fourth starts a second", {3, 3, 3, 3}, 0, {0xB1, 0xA9}, 2},
            {"later batches do not resend", {3, 3, 3, 3, 3, 3, 3}, 0, {0xB1, 0xB1, 0xA9}, 2},
            {"a 15-point polygon travels alone", {15, 3}, 0, {0xA5, 0xB5, 0xA9}, 2},
            {"past 17 points: skipped", {18, 3}, 0, {0xA9}, 1},
            {"no polygons: the header only", {}, 0, {}, 1},
            {"the debug entry", {3}, 1, {0xA9}, 1},
        };
        for (const auto &c : cases) {
            std::vector<KHSHADOWPOINT> points;
            std::vector<KHSHADOWPOLY> polys = Polys(c.counts, &points);
            testdebug = c.debug;
            std::vector<unsigned int> words =
                Appended([&] { KhRndrShadowPols(&khmtx_identity, polys.data(), points.data(), &light); });
            std::vector<unsigned int> ends;
            unsigned int headers = 0, mscal = 0;
            for (size_t i = 0; i < words.size(); i++) {
                // Counts the unpack to address 0x56, the same header the outline packets carry. It
                // goes out for the first two batches only.
                headers += words[i] == 0x6C010056;
                if ((words[i] & 0xFF000000) == MSCAL) {
                    mscal = words[i];
                    // The end record is one quadword sent just before the program starts, so its
                    // unpack code stands five words back. The low ten bits are the address.
                    ends.push_back(words[i - 5] & 0x3FF);
                }
            }
            EXPECT_EQ(ends, c.batch_ends) << c.name;
            EXPECT_EQ(headers, c.headers) << c.name;
            if (!ends.empty()) {
                EXPECT_EQ(mscal, MSCAL | (c.debug ? 0x308u : 0x304u)) << c.name;
            }
        }
        testdebug = 0;
    });
}

CONSOLE_TEST(KhRndrShadowInit, SeedsTheGridsFromBytes20To1279ColumnsFirst)
{
    InFreshProcess([] {
        extern unsigned short watertab[15][21][4], Hazetab[15][21][4];
        std::vector<unsigned char> bytes(2048, 0xEE);
        // Only the bytes that should be read get a pattern; the rest stay 0xEE, so a read that
        // begins or ends in the wrong place gives another value.
        for (int i = 20; i < 1280; i++)
            bytes[i] = (unsigned char)(i * 7);
        shadstorecnt = 9;
        KhRndrShadowInit(bytes.data());
        EXPECT_EQ(shadstorecnt, 0);
        // Row 1 of column 0 is the second pair; column 1 starts after 15 rows.
        EXPECT_EQ(watertab[1][0][2], 256 + 5 * (unsigned char)(22 * 7));
        // One column is 30 bytes, so the second byte of column 1's first pair is 20 + 30 + 1 = 51.
        EXPECT_EQ(watertab[0][1][3], 256 + 5 * (unsigned char)(51 * 7));
        EXPECT_EQ(watertab[0][0][0], 0);
        // The second table follows the first at 20 + 630 = 650 and is scaled by 8 from 128, not by
        // 5 from 256.
        EXPECT_EQ(Hazetab[0][0][2], 128 + 8 * (unsigned char)(650 * 7));
        EXPECT_EQ(Hazetab[14][20][3], 128 + 8 * (unsigned char)(1279 * 7)) << "the last byte read";
    });
}

// One entry of every kind 10 in front of the camera, the polygon facing
// the light.
struct ShadowEntryFixture {
    KHSHADOWELLIPSOID ellipsoid = {{0, 0, 0}, {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}};
    KHSHADOWCYLINDER cylinders[2] = {};
    KHSHADOWPOLY poly = {{0, -1, 0}, 3};
    // The first point's word is the mesh's polygon count, here 1.
    KHSHADOWPOINT points[3] = {{{0, 0, 0}, 1}, {{0.5f, 0, 0}, 0}, {{0, 0, 0.5f}, 0}};
    // Refers to this object's own members, as do the entries made from it, so the fixture must not
    // be copied and must outlive the draw.
    KHSHADOWMESH mesh = {&poly, points};
    ShadowEntryFixture()
    {
        for (KHSHADOWCYLINDER &c : cylinders)
            c = {{0, 0.5f, 0}, {0.5f, 0, 0}, {0, 0.2f, 0}, 0, {0, 0, 0.2f}, {}};
        // Only the second cylinder gets the flag, so one entry covers both the flat and the
        // rounded outline.
        unsigned int capped = Bits(0.0f) | 1;
        memcpy(&cylinders[1].centre.x, &capped, 4);
    }
    KHSHADOWENTRY Entry(void)
    {
        KHSHADOWENTRY e = {};
        KhMtxSetIdentity(&e.mtx);
        e.mtx.m[3][2] = 10;
        e.ellipsoids = &ellipsoid, e.cylinders = cylinders, e.mesh = &mesh;
        e.ellipsoid_count = 1, e.cylinder_count = 2, e.mesh_count = 1;
        return e;
    }
};

static void MakeLightMaterials(void)
{
    KhLgtGreyNZMat = KhMtlCreate(1);
    KhLightAddMat = KhMtlCreate(1);
    KhLightAddMat2 = KhMtlCreate(1);
}

typedef struct Drawn {
    int volumes; // fx2 entries called
    int packets; // processor-side GIF packets
} Drawn;

// What the frame's buffer holds from its first byte on.
static Drawn Count(void)
{
    // Scans the frame by its raw words, so the stream buffers must be swapped before each case or
    // earlier draws would be counted too.
    Drawn d = {0, 0};
    for (unsigned int *w = (unsigned int *)frame_base; w + 1 < (unsigned int *)rndrstream_free; w++) {
        // Cylinders start the program at 0x300 and polygons the one at 0x304; 0x302 is left for
        // the ellipsoid. The fixture therefore gives four volumes: one ellipsoid, two cylinders
        // and one polygon batch.
        d.volumes += *w == (MSCAL | 0x300) || *w == (MSCAL | 0x302) || *w == (MSCAL | 0x304);
        // FLUSHE and DIRECT stand in the last two words of a tag's quadword, so only words 8 bytes
        // past a 16-byte boundary are tested.
        d.packets += ((uintptr_t)w & 15) == 8 && w[0] == 0x10000000 && (w[1] & 0xFF000000) == 0x50000000;
    }
    return d;
}

CONSOLE_TEST(KhRndrShadowStack, DrawsEachEntryThroughTheVariantsTestflipoldNames)
{
    InFreshProcess([] {
        StartShadows();
        MakeLightMaterials();
        ShadowEntryFixture shapes;
        const KHVEC light = {0, 3, 3};
        // The flags are bits: 1 draws through the VU1 volumes, 2 through packets built on the
        // processor, and 3 through both, so its counts are the sum of the other two.
        const struct {
            int flags;
            Drawn expected;
        } cases[] = {
            {1, {4, 0}},
            // 8 + 1 for the ellipsoid, 10 + 1 for the capped cylinder, 3 + 1 for the polygon.
            {2, {0, 24}},
            {3, {4, 24}},
        };
        for (const auto &c : cases) {
            KhRndrSwapStreamBuffers();
            testflipold = c.flags;
            // Stored again for each case because the pass empties the store.
            shadstore[0] = shapes.Entry();
            shadstorecnt = 1;
            // A leftover value, to show that the pass resets the counter even when no edges are
            // drawn.
            testcntp = 99;
            KhRndrShadowStack(&light);
            Drawn d = Count();
            EXPECT_EQ(d.volumes, c.expected.volumes) << "testflipold " << c.flags;
            EXPECT_EQ(d.packets, c.expected.packets) << "testflipold " << c.flags;
            // The triangle has three edges, and 3 * 6 = 18.
            EXPECT_EQ(testcntp, c.flags & 2 ? 18 : 0) << "six for each polygon edge drawn";
            EXPECT_EQ(shadstorecnt, 0);
        }
        testflipold = 1;

        KhRndrSwapStreamBuffers();
        for (int i = 0; i < KHSHADOW_STORE_MAX; i++)
            shadstore[i] = shapes.Entry();
        shadstorecnt = KHSHADOW_STORE_MAX;
        KhRndrShadowStack(&light);
        EXPECT_EQ(Count().volumes, 4 * KHSHADOW_STORE_MAX) << "a full store draws whole";
    });
}

CONSOLE_TEST(KhRndrShadow, LeavesTheTargetAloneWithoutShapesAndSkipsASceneThatDoesNotOpen)
{
    InFreshProcess([] {
        StartShadows();
        MakeLightMaterials();
        ShadowEntryFixture shapes;
        const struct {
            // Flag 4, in the second case's 5, switches the pass off before it reaches the store,
            // so the entry is still there afterwards. When the surface cannot be opened, the entry
            // is dropped instead, so it does not pile up for later frames.
            const char *name;
            int stored, flags;
            int kept; // entries left
        } cases[] = {
            {"nothing stored", 0, 1, 0},
            {"the whole pass switched off", 1, 5, 1},
            {"the shadow surface is not in use", 1, 1, 0},
        };
        KhLgtHSurf[2] = 7, KhLgtHSurf[1] = 8; // ids no texture holds
        for (const auto &c : cases) {
            KhRndrSwapStreamBuffers();
            // Noted after the swap, which itself moves the stream's free pointer.
            unsigned char *free = rndrstream_free;
            shadstore[0] = shapes.Entry();
            shadstorecnt = c.stored;
            testflipold = c.flags;
            KhRndrShadow();
            EXPECT_EQ(rndrstream_free, free) << c.name << ": nothing appended";
            EXPECT_EQ(shadstorecnt, c.kept) << c.name;
        }
        testflipold = 1;
    });
}

// Sprites the frame holds: GIF tags of PRIM 6 behind a DIRECT.
static int Sprites(void)
{
    int sprites = 0;
    // Steps by quadwords, so w[2] and w[3] are the codes beside a tag and w[5] is in the GIF tag
    // behind it. All eleven PRIM bits must equal 6, so a sprite with texturing or blending set
    // there is not counted.
    for (unsigned int *w = (unsigned int *)frame_base; w + 8 <= (unsigned int *)rndrstream_free; w += 4)
        sprites += w[2] == 0x10000000 && (w[3] & 0xFF000000) == 0x50000000 && (w[5] >> 15 & 0x7FF) == 6;
    return sprites;
}

CONSOLE_TEST(KhRndrShadow, CutsTheBoxClampedToTheScreenIntoStrips)
{
    InFreshProcess([] {
        StartShadows();
        MakeLightMaterials();
        KHTEX surface = {};
        surface.type = 13, surface.width = 640, surface.height = 224;
        // This time the ids name real textures of the screen's size, so the shadow scene opens,
        // unlike in the test before.
        KhLgtHSurf[2] = KhTexCreate(&surface);
        surface.type = 16;
        KhLgtHSurf[1] = KhTexCreate(&surface);
        KhLgtSurf[2] = KhMtlCreate(1);
        rndrstream_3d = &khmtl_defaultmtl3d->rstream;
        ShadowEntryFixture shapes;
        const struct {
            const char *name;
            // Ten strips over 640 pixels are 64 wide, 1024 in box units. From 100 to 900 stays in
            // the first strip; 1000 to 1100 crosses the edge at 1024 and needs two. The 3e9 values
            // are beyond a 32-bit integer, so they must be clamped while still floats.
            float min_x, max_x;
            int strips;
        } cases[] = {
            {"the whole screen", 0, 640 * 16, 10},
            {"a point just in front of the camera", -3e9f, 3e9f, 10},
            {"inside one strip", 100, 900, 1},
            {"across a strip edge", 1000, 1100, 2},
        };
        for (const auto &c : cases) {
            KhRndrSwapStreamBuffers();
            KhRndrBeginScene(-1);
            shadstore[0] = shapes.Entry();
            shadstorecnt = 1;
            // Written directly and not through KhRndrShadowStencil, so that each case controls its
            // edges exactly.
            KhRndrShadBox[0] = {c.min_x, 0, 0};
            KhRndrShadBox[1] = {c.max_x, 224 * 16, 0};
            KhRndrShadow();
            EXPECT_EQ(Sprites() - 8, c.strips) << c.name << ": four clears and four top-bit sprites, then strips";
            EXPECT_EQ(shadstorecnt, 0) << c.name;
        }
    });
}
