// The renderer's start-up, the per-level reset and the after-scene passes:
// what the start-up leaves, what the reset touches, and which passes a
// frame's effects run, in which order, read back from the frame's GS writes.
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khgscn.h"
#include "kh3d/khlight.h"
#include "kh3d/khrndrtrail.h"
#include "kh3d/khshadow.h"
#include "kh3d/khunderwater.h"
#include "kh3d/tests/lighttest.h"

#include "host/hostdraw.h"
#include "host/hostgs.h"
#include "host/hosttrace.h"
#include "khps2/ps2txtr.h"

#include <cstring>
#include <vector>

// Brings the renderer up, calls one entry point and compares the globals and GS frame targets it
// leaves with fixed expectations. The bodies go through InFreshProcess and build their own state:
// StartVideoAndTables first, then the renderer, and StartFxFrame where the effect passes are
// tested. The order of the passes is read from FRAME_1 writes, which DrawAndListAreaTargets cuts
// down to the three light areas. The trace keeps growing, so a second frame is found by skipping
// as many entries as the first one gave.
enum { OUTLINE_COUNT = 17 }; // word of an outline packet holding its points

static void StartVideoAndTables(void)
{
    KhTrigInit();
    StartEngineBase();
    KhVpInit();
    KhTexInit();
    KhMtlInit();
}

CONSOLE_TEST(KhRndrInitEx, StartsStreamsFontTablesAndTheShadowLight)
{
    // A lambda without captures converts to a plain function pointer, so the call with a size and
    // the argument-free KhRndrInit fit the same column.
    const struct {
        const char *name;
        void (*start)(void);
        int stream_bytes;
    } cases[] = {
        {"as the game starts it", [] { KhRndrInitEx(0x200000); }, 0x200000},
        {"the default size", KhRndrInit, 0x100000},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartVideoAndTables();
            c.start();
            EXPECT_EQ(khrndr_maxstreamsize, c.stream_bytes) << c.name;
            ASSERT_NE(rndrstream_system, nullptr) << c.name;
            ASSERT_NE(system_font, nullptr) << c.name << ": the built-in font";
            EXPECT_EQ(KhFntCur, system_font) << c.name;
            EXPECT_EQ(memcmp(&rndr_node_offset, &khmtx_identity, sizeof(KHMTX)), 0) << c.name;
            EXPECT_NE(null_dwa, nullptr) << c.name << ": the empty weights block";
            EXPECT_NE(ot_cliptritag, nullptr) << c.name << ": the ordering table's templates";
            ASSERT_NE(NRCylCapData, nullptr) << c.name;
            ASSERT_NE(NRCylData, nullptr) << c.name;
            EXPECT_EQ(NRCylCapData[OUTLINE_COUNT], 11u) << c.name << ": the capsule's outline";
            EXPECT_EQ(NRCylData[OUTLINE_COUNT], 5u) << c.name << ": the square's outline";
            EXPECT_EQ(curlight.x, 0.0f) << c.name;
            EXPECT_EQ(curlight.y, -0.75f) << c.name;
            EXPECT_EQ(curlight.z, -0.75f) << c.name;
            EXPECT_EQ(curlightcol, 0x10808080u) << c.name;
            ASSERT_NE(NRFanData, nullptr) << c.name << ": the fan follows the light";
            EXPECT_EQ(NRFanData[OUTLINE_COUNT], 9u) << c.name;
        });
}

// Marks the state, copies it, runs the reset and compares. What must go starts non-zero and what
// must stay holds values that a clear would destroy, so a reset that does too little or too much
// fails.
CONSOLE_TEST(KhRndrInitWorld, FreesTheFootprintsAndMasksAndNothingElse)
{
    InFreshProcess([] {
        StartVideoAndTables();
        KhRndrInitEx(0x40000);
        KhLightInit();
        KHLIGHT *light = KhLightCreate();
        light->colour[0] = 0.5f;
        KhLightUpdate(light);
        static KHGSPLINE mask;
        KhRndrShadMasks[0] = &mask;
        KhRndrShadMaskCount = 3;
        shadstorecnt = 2;
        shadstore[1].ellipsoid_count = 7;
        // Positive, zero and negative lives repeat over the pool: footprint 0 gets 16, footprint 4
        // gets -2, footprint 5 gets 16 again. The reset must bring the negative ones to 0 as well.
        const signed char lives[] = {16, 15, 1, 0, -2};
        for (int i = 0; i < KHFOOTPRINTS; i++) {
            KhRndrFootData[i].life = lives[i % 5];
            KhRndrFootData[i].opacity = (short)(100 + i);
            KhRndrFootData[i].corners[3][2] = (float)i;
        }
        KhRndrFootFree = 70;
        // These byte copies have to come after the last write above and before the reset, or they
        // would differ for the wrong reason.
        std::vector<unsigned char> store((unsigned char *)shadstore, (unsigned char *)(shadstore + 2));
        std::vector<unsigned char> pool((unsigned char *)lights, (unsigned char *)(lights + KHLIGHT_POOL));

        KhRndrInitWorld();

        EXPECT_EQ(KhRndrShadMaskCount, 0);
        EXPECT_EQ(KhRndrShadMasks[0], &mask) << "only the count goes";
        for (int i = 0; i < KHFOOTPRINTS; i++) {
            EXPECT_EQ(KhRndrFootData[i].life, 0) << "footprint " << i;
            EXPECT_EQ(KhRndrFootData[i].opacity, 100 + i) << "footprint " << i;
            EXPECT_EQ(KhRndrFootData[i].corners[3][2], (float)i) << "footprint " << i;
        }
        EXPECT_EQ(KhRndrFootFree, 70) << "the ring carries on";
        EXPECT_EQ(shadstorecnt, 2);
        EXPECT_EQ(std::vector<unsigned char>((unsigned char *)shadstore, (unsigned char *)(shadstore + 2)), store);
        EXPECT_EQ(std::vector<unsigned char>((unsigned char *)lights, (unsigned char *)(lights + KHLIGHT_POOL)), pool);
        EXPECT_EQ(assignment[0], light);
    });
}

// The renderer and a world's light surfaces, with the main scene ended.
static void StartFxFrame(void)
{
    StartVideoAndTables();
    KhRndrInitEx(0x40000);
    KhLightInit();
    KhLightMatInit();
    KhRndrBeginScene(-1);
    KhCameraSet(KhCameraCreate());
    KhRndrEndScene();
}

// The argument is a slot in KhLgtHSurf, not the number of an area: the tests use 1, 2 and 4, and
// the third area is slot 4.
static unsigned int Area(int surface) { return TextureArea(KhLgtHSurf[surface]); }

// Base block and format of each FRAME_1 the frame set on the light areas.
static TARGETS DrawAndListAreaTargets(void)
{
    // The outer loop runs over the trace, so the result keeps the order of the frame's writes, and
    // targets outside these areas drop out. The three blocks must differ, or one write would be
    // listed twice.
    unsigned int areas[] = {Area(1), Area(2), Area(4)};
    TARGETS targets;
    for (const auto &t : DrawAndListTargets())
        for (unsigned int area : areas)
            if (t.first == area)
                targets.push_back(t);
    return targets;
}

// With shadows on, the expected list is three set-up writes, then the spot in the third area, then
// two PSMCT24 writes to the second area. With shadows off those last two vanish and the shadow
// store keeps its entry; while paused, the spot count stays at 1 instead of falling to 0.
CONSOLE_TEST(KhRndrFx, RunsThePassesInOrderWithTheVolumesOnlyWhileShadowsAreOn)
{
    const struct {
        const char *name;
        int shadows_on;
        int paused;
    } cases[] = {
        {"shadows on", 1, 0},
        {"shadows off: no volumes, the stencil light still runs", 0, 0},
        {"paused: the spots are kept", 1, 1},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartFxFrame();
            HostDrawSkipPixels(true); // the passes' targets are checked, not their pixels
            khrndr_shadowson = c.shadows_on;
            const KHVEC spot = {0, 0, 10}, player = {0, 0, 0};
            KhLightAddSpot(&spot, 0x80FFFFFFu, 0, 2);
            shadstorecnt = 1; // one joint without shapes: the pass runs and draws no volume
            // Odd values that the whole-screen box must replace. The GS counts sixteenths of a
            // pixel, so the far corner becomes 640 * 16 = 10240 by 224 * 16 = 3584.
            KhRndrShadBox[0] = {5, 5, 0};
            KhRndrShadBox[1] = {6, 6, 0};
            KhRndrWaterLevelTint(0, -10000.0f); // no water: the underwater view comes below

            KhRndrFx(c.paused, &player);

            EXPECT_EQ(KhRndrShadBox[0].x, 0.0f) << c.name << ": the stencil's whole-screen box";
            EXPECT_EQ(KhRndrShadBox[1].x, 640.0f * 16) << c.name;
            EXPECT_EQ(KhRndrShadBox[1].y, 224.0f * 16) << c.name;
            EXPECT_EQ(KhLightSpotCnt, c.paused ? 1 : 0) << c.name;
            EXPECT_EQ(shadstorecnt, c.shadows_on ? 0 : 1) << c.name << ": the volume pass empties the store";
            unsigned int area1 = Area(1), area2 = Area(2), area3 = Area(4);
            TARGETS targets = DrawAndListAreaTargets();
            // Three set-up writes and at least one for the spot; with fewer, the slices below
            // could run past the end.
            ASSERT_GE(targets.size(), 4u) << c.name;
            const TARGETS setup = {{area1, PSMZ24}, {area1, PSMCT32}, {area2, PSMCT32}};
            EXPECT_EQ(TARGETS(targets.begin(), targets.begin() + 3), setup)
                << c.name << ": the depth copy, its colour and its bytes first";
            // Whatever lies outside the third area counts as a volume write, so a stray write to
            // the first area fails the comparison too.
            TARGETS after(targets.begin() + 3, targets.end());
            TARGETS spots, volumes;
            for (const auto &t : after)
                (t.first == area3 ? spots : volumes).push_back(t);
            EXPECT_FALSE(spots.empty()) << c.name << ": the spot drawn into the third area";
            // The count, then its pass with the top bits kept; both after the spot.
            const TARGETS shadow_surface = {{area2, PSMCT24}, {area2, PSMCT24}};
            EXPECT_EQ(volumes, c.shadows_on ? shadow_surface : TARGETS()) << c.name;
            if (c.shadows_on) {
                EXPECT_EQ(after.back(), shadow_surface.back()) << c.name;
            }

            // The same frame with the camera at the water's height: the
            // underwater view's wave copy follows everything else.
            if (!KhLightSpotCnt)
                KhLightAddSpot(&spot, 0x80FFFFFFu, 0, 2);
            // The first frame emptied the store if shadows were on, so it is set to one again. The
            // spot is added only when none is left, because a paused frame kept its own and a
            // second would lengthen the list that must match the first frame's.
            shadstorecnt = 1;
            KhRndrWaterLevelTint(0x80402010u, 0.0f);
            KhRndrFx(c.paused, &player);
            TARGETS both = DrawAndListAreaTargets(); // the trace holds both frames
            TARGETS with_water(both.begin() + targets.size(), both.end());
            // Strictly more entries are required: with equal counts the loop below would check
            // nothing and pass.
            ASSERT_GT(with_water.size(), targets.size()) << c.name << ": the underwater view drew";
            EXPECT_EQ(TARGETS(with_water.begin(), with_water.begin() + targets.size()), targets) << c.name;
            for (size_t i = targets.size(); i < with_water.size(); i++)
                EXPECT_EQ(with_water[i].first, area3) << c.name << ": the wave copy, last";
        });
}

// Uploads start off, so finding them on means KhRndrFx switched them on itself, even when the
// volume pass breaks off early. The emptied store shows that the pass was entered;
// khrndr_shadowson is not set here, so the value left by the start-up has to be on.
CONSOLE_TEST(KhRndrFx, LeavesTextureUploadsOnWhateverThePassesSet)
{
    const struct {
        const char *name;
        bool surface_gone; // the shadow surface's texture destroyed
    } cases[] = {
        {"the volume pass turns uploads off", false},
        {"its surface gone: the volume pass stops before its scene", true},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartFxFrame();
            if (c.surface_gone)
                KhTexDestroy(KhLgtHSurf[2]);
            const KHVEC player = {0, 0, 0};
            shadstorecnt = 1;
            txupload_on = 0;
            KhRndrFx(0, &player);
            EXPECT_EQ(txupload_on, 1) << c.name;
            EXPECT_EQ(shadstorecnt, 0) << c.name << ": the volume pass ran";
        });
}
