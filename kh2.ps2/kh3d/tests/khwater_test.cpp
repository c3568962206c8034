// Water surfaces: which scene instances and materials become water, the
// split pairs as words, the ripple packets, the reload rule and its halt,
// and a pass drawn through VU1 and the GS over a striped scene.
#include "kh3d/khwater.h"

#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "kh3d/khgscn.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/tests/firstreport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

// Material parameters are stored as words, so floats are compared by their exact bit pattern.
// Copying the bytes avoids reading a float through a pointer of another type.
static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The inverse of Bits, for reading floats out of packet words.
static float Float(unsigned int bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// The parameters go in before KhMtlUpdate; tests that change further fields afterwards call it
// again. The material stays loaded until it is released, which matters to the tests that count
// water materials.
static KHMTL *SceneMaterial(int fxid, const float par[4])
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->fxid = (unsigned char)fxid;
    for (int i = 0; i < 4; i++)
        mtl->fxpar[i] = Bits(par[i]);
    KhMtlUpdate(mtl);
    return mtl;
}

// KhWaterInit derives the water program's parameter from these: 20 / 48 / 0.2, about 2.08, for the
// screen copy and 1 / 0.2 = 5 for its companion.
static const float ripple_par[4] = {1.0f, 20.0f, 1.0f, 0.2f};

// A scene of one object per material, each placed once, ahead of the
// camera and visible.
struct WATERSCENE {
    // The scene points into these arrays, and winst points at its instances after KhWaterInit.
    // Keep a WATERSCENE in place once it has objects, and alive while the water code uses it.
    KHGEOM geoms[8] = {};
    KHGOBJ parts[8] = {};
    KHGOBJ *objs[8] = {};
    // Enough for the 64 placements of the instance limit test. Neither method checks a bound, so a
    // test must keep to 8 objects and 70 instances.
    KHINSTANCE insts[70] = {};
    KHGSCENE scene = {};

    void AddObject(KHMTL *mtl, unsigned int *packet = nullptr)
    {
        // The old count is the new object's index. As each object is placed at once, instance i
        // shows object i until Place is called separately.
        int n = scene.obj_count++;
        geoms[n].mtl = mtl;
        geoms[n].packet = packet;
        parts[n] = Part({0, 0, 10}, 2, &geoms[n]);
        // Set after the assignment from Part, which replaces the whole structure. The one entry
        // serves as both the object and its single part.
        parts[n].part_count = 1;
        objs[n] = &parts[n];
        scene.objs = objs;
        Place(n);
    }
    void Place(int obj)
    {
        KHINSTANCE *inst = &insts[scene.inst_count++];
        inst->mtx = khmtx_identity;
        inst->obj_index = obj;
        // Both flags are set here so that a cleared KHINSTANCE_ENABLED afterwards shows that
        // KhWaterInit took the instance out as water.
        inst->flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
        scene.insts = insts;
    }
};

// Leaves the renderer between scenes, which is also where DrawFrame runs the water pass. A test
// that needs an open scene begins its own.
static void StartWater(void)
{
    StartDrawing();
    KhRndrEndScene();
}

CONSOLE_TEST(KhWaterInit, MarksOnlyWaterInstancesAndSplitsOnlyPlainWaterMaterials)
{
    // Water is told by the bit KHMTL_FX_WATER, which 4 and 5 have and 0, 1 and 8 lack. A split
    // material counts twice, once for each half of its pair, so one fxid 4 gives 2.
    const struct {
        const char *name;
        int fxids[3];
        int instances, materials;
    } cases[] = {
        {"no water", {0, 1, 8}, 0, 0},
        {"fxid 5 is water but not split", {5, 0, 0}, 1, 0},
        {"fxid 4 split into a pair", {4, 0, 0}, 1, 2},
        {"both", {4, 5, 0}, 2, 2},
    };
    InFreshProcess([&cases] {
        StartWater();
        for (const auto &c : cases) {
            // Water materials that are still loaded would be split again and raise the counts, so
            // the previous case's are dropped first.
            KhMtlRelease();
            WATERSCENE w;
            for (int fxid : c.fxids)
                w.AddObject(SceneMaterial(fxid, ripple_par));
            KhWaterInit(&w.scene);
            EXPECT_EQ(nwinst, c.instances) << c.name;
            EXPECT_EQ(nwater_mtl, c.materials) << c.name;
            for (int i = 0; i < 3; i++) {
                bool water = (c.fxids[i] & KHMTL_FX_WATER) != 0;
                EXPECT_EQ(w.insts[i].flags & KHINSTANCE_ENABLED, water ? 0u : 1u) << c.name << " instance " << i;
            }
            // Comparing index with index works because every case lists its water materials ahead
            // of the others.
            for (int i = 0; i < nwinst; i++)
                EXPECT_EQ(winst[i], &w.insts[i]) << c.name << ": in instance order";

            // A pass that draws nothing must leave both the stream's free pointer and the number
            // of texture reservations as they were.
            unsigned char *free = rndrstream_free;
            int reserved = khtex_reserve_sp;
            if (c.instances == 0) {
                // A scene without water also leaves theta at its starting value of 7, so the
                // ripples stand still while no pass is drawn.
                KhWaterRender(&w.scene);
                EXPECT_EQ(rndrstream_free, free) << c.name << ": nothing drawn";
                EXPECT_EQ(theta, 7.0f) << c.name;
            }
            KhWaterRender(nullptr);
            EXPECT_EQ(rndrstream_free, free) << c.name << ": no scene, nothing drawn";
            EXPECT_EQ(khtex_reserve_sp, reserved);
        }
    });
}

CONSOLE_TEST(fixMaterials, TurnsAWaterMaterialIntoTheScreenCopyChainedToItsCompanion)
{
    InFreshProcess([] {
        StartWater();
        WATERSCENE w;
        KHMTL *water = SceneMaterial(4, ripple_par);
        unsigned char *texels = (unsigned char *)KhMemAllocFn(16 * 16 * 4, "test", __LINE__);
        KHTEX desc = {3, 16, 16, 0, texels, nullptr};
        water->tid = KhTexCreate(&desc);
        // These values differ from what the screen copy must end up with, so the table below can
        // tell a field that was overwritten from one that was kept. The diffuse 0.25 survives in
        // the companion, for instance, while the copy gets 1.
        water->diffuse[0] = 0.25f, water->diffuse[1] = 0.5f, water->diffuse[2] = 0.75f;
        water->alpha = 0.5f;
        water->attrib.alpha = 1;
        water->attrib.atst = 1;
        water->attrib.filter = 0;
        water->attrib2.afail = 1;
        KhMtlUpdate(water);
        // Noted before KhWaterInit, which puts water_rt in the original material and hands this
        // texture to the companion.
        int texture = water->tid;
        w.AddObject(water);
        KhWaterInit(&w.scene);
        ASSERT_EQ(nwater_mtl, 2);
        // A pair lies side by side in water_mtls, the screen copy first. The specref chain runs
        // from the copy to the companion and ends there.
        KHMTL *companion = water_mtls[1];
        EXPECT_EQ(water_mtls[0], water);
        ASSERT_EQ(water->specref, companion) << "the companion is drawn right after";
        EXPECT_EQ(companion->specref, nullptr);

        // The neighbouring sort keys put the opaque, unfiltered copy before the blended, filtered
        // companion. Both keep fxid 4 and the four original parameters, and differ in the
        // parameter derived from them: about 2.08 against 5.
        const struct {
            const char *name;
            const KHMTL *mtl;
            int tid, sortkey, blend, filter, zmode, lighting, atst, afail;
            float diffuse, alpha, parameter;
        } cases[] = {
            {"screen copy", water, water_rt, 32766, 0, 0, 0, 0, 1, 1, 1.0f, 1.0f, 20.0f / 48.0f / 0.2f},
            {"companion", companion, texture, 32767, 1, 1, 0, 0, 1, 1, 0.25f, 0.5f, 1.0f / 0.2f},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(c.mtl->tid, c.tid) << c.name;
            EXPECT_EQ(c.mtl->sortkey, c.sortkey) << c.name;
            EXPECT_EQ(c.mtl->fxid, 4) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.alpha, c.blend) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.filter, c.filter) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.uvxform, 1) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.utc, 1) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.vtc, 1) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.zmode, c.zmode) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.lighting, c.lighting) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.colour, 1) << c.name;
            EXPECT_EQ((int)c.mtl->attrib.atst, c.atst) << c.name;
            EXPECT_EQ((int)c.mtl->attrib2.afail, c.afail) << c.name;
            EXPECT_EQ(c.mtl->diffuse[0], c.diffuse) << c.name;
            EXPECT_EQ(c.mtl->alpha, c.alpha) << c.name;
            EXPECT_EQ(c.mtl->rstream.mpg, vu_load_water_mpg) << c.name;
            EXPECT_FLOAT_EQ(c.mtl->uvdata[2], c.parameter) << c.name << ": the water program's parameter";
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(c.mtl->fxpar[i], Bits(ripple_par[i])) << c.name;
        }
        EXPECT_EQ(KhTexWidth(water_rt), 640);
        EXPECT_EQ(KhTexType(water_rt), 13);
        // The far edge is the last texel of the 640 x 224 picture over a power-of-two size: 639 of
        // 1024 across and 223 of 256 down.
        EXPECT_FLOAT_EQ(wateru1, 639.0f / 1024.0f);
        EXPECT_FLOAT_EQ(waterv1, 223.0f / 256.0f);
        EXPECT_EQ(water_copy_mtl->tid, -1) << "the back buffer";
        EXPECT_EQ((int)water_copy_mtl->attrib.zmode, 3);
    });
}

CONSOLE_TEST(KhWaterOverride, SetsEveryWaterMaterialsParametersAndNothingWithoutThem)
{
    InFreshProcess([] {
        StartWater();
        WATERSCENE w;
        KHMTL *plain = SceneMaterial(0, ripple_par);
        w.AddObject(plain);
        KhWaterInit(&w.scene);
        // The scene holds just a plain material at this point, so the override has nothing to act
        // on.
        KhWaterOverride(2, 96, 3, 0.5f);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(plain->fxpar[i], Bits(ripple_par[i])) << "no water materials: nothing changes";

        KHMTL *water = SceneMaterial(4, ripple_par);
        w.AddObject(water);
        // Loads the same scene again, now with a second object, so the water pair exists when the
        // next override comes.
        KhWaterLoad(&w.scene);
        KhWaterOverride(2, 96, 3, 0.5f);
        const float expected[4] = {2, 96, 3, 0.5f};
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(water_mtls[m]->fxpar[i], Bits(expected[i])) << "material " << m;
        // The derived parameter must follow the new values at once: 96 / 48 / 0.5 = 4 for the copy
        // and 3 / 0.5 = 6 for the companion.
        EXPECT_FLOAT_EQ(water_mtls[0]->uvdata[2], 96.0f / 48.0f / 0.5f) << "screen copy";
        EXPECT_FLOAT_EQ(water_mtls[1]->uvdata[2], 3.0f / 0.5f) << "companion";
        EXPECT_EQ(plain->fxpar[0], Bits(ripple_par[0]));

        // The fourth parameter is the divisor. With 0 there, 1 / 48 / 0 must give a very large
        // finite number and not an infinity.
        KhWaterOverride(1, 1, 1, 0);
        EXPECT_TRUE(std::isfinite(water_mtls[0]->uvdata[2])) << "a zero divisor saturates";
        EXPECT_GT(water_mtls[0]->uvdata[2], 1e30f);
    });
}

CONSOLE_TEST(KhWaterLoad, SplitsTheMaterialsOfScenesStillLoadedAgainAndHaltsAtTheNinth)
{
    InFreshProcess([] {
        StartWater();
        MakeTheFirstReport();
        WATERSCENE first;
        for (int i = 0; i < 2; i++)
            first.AddObject(SceneMaterial(4, ripple_par));
        KhWaterInit(&first.scene);
        EXPECT_EQ(nwater_mtl, 4);

        WATERSCENE second;
        // A scene without water of its own, so the materials counted after this load all come from
        // the first scene, which was not released.
        second.AddObject(SceneMaterial(0, ripple_par));
        KhWaterLoad(&second.scene);
        EXPECT_EQ(nwinst, 0) << "the instances are the new scene's";
        // Both halves of a pair keep fxid 4, so each passes for a water material at the next load:
        // 2 materials became 4, and those 4 become 8.
        EXPECT_EQ(nwater_mtl, 8) << "two halves and two companions of the first scene, split again";

        WATERSCENE third;
        // The eight halves are still loaded, so this one material makes nine.
        third.AddObject(SceneMaterial(4, ripple_par));
        ConsoleCapture console;
        EXPECT_THROW(KhWaterLoad(&third.scene), HostHalted) << "nine water materials";
        // The halt message names its place in the water code, and the test pins that text; a
        // different text there has to be matched here.
        EXPECT_NE(console.Text().find("khwater(139)"), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find("assert"), std::string::npos);
    });
}

CONSOLE_TEST(initWater, HaltsAtTheSixtyFourthWaterInstance)
{
    // The last accepted count and the first refused one. The halting case stands last, so no case
    // runs on the state a halt leaves behind.
    const struct {
        int instances;
        bool halts;
    } cases[] = {{63, false}, {64, true}};
    InFreshProcess([&cases] {
        StartWater();
        MakeTheFirstReport();
        for (const auto &c : cases) {
            KhMtlRelease();
            WATERSCENE w;
            // An fxid of 5 is water but is not split, so this reaches the instance limit without
            // touching the one on materials. AddObject already places the object once, hence the
            // loop from 1.
            w.AddObject(SceneMaterial(5, ripple_par));
            for (int i = 1; i < c.instances; i++)
                w.Place(0);
            ConsoleCapture console;
            if (c.halts) {
                EXPECT_THROW(KhWaterInit(&w.scene), HostHalted);
                EXPECT_NE(console.Text().find("khwater(107)"), std::string::npos) << console.Text();
            } else {
                KhWaterInit(&w.scene);
                EXPECT_EQ(nwinst, 63);
            }
        }
    });
}

// The last ripple packet of a stream: CNT, the UNPACK to 434, 32 ripples.
static const unsigned int *RipplePacket(const KHRNDRSTREAM *stream)
{
    // Each match replaces the one before, so the newest packet wins when a stream has been written
    // more than once. The result is null when there is none. In the UNPACK word, 0x20 is the 32
    // ripples and 0x1B2 is address 434.
    const unsigned int *found = nullptr;
    for (const unsigned int *tag : StreamTagsWith(stream, DMATAG_CNT))
        if (tag[7] == 0x6C2001B2)
            found = tag;
    return found;
}

static std::vector<float> Ripples(const unsigned int *packet)
{
    // The first 8 words are the DMA tag and the VIF codes, and each ripple then takes 4 words with
    // its height in the last: ripple 0 is word 11, ripple 1 word 15. The packet must not be null.
    std::vector<float> heights;
    for (int i = 0; i < 32; i++)
        heights.push_back(Float(packet[8 + 4 * i + 3]));
    return heights;
}

CONSOLE_TEST(animateWater, WritesTheSameThirtyTwoRipplesToEachMaterialsStream)
{
    InFreshProcess([] {
        StartWater();
        WATERSCENE w;
        w.AddObject(SceneMaterial(4, ripple_par));
        KhWaterInit(&w.scene);
        KhRndrBeginScene(-1);
        animateWater(0.1f, 7.0f);
        std::vector<float> first;
        for (int m = 0; m < 2; m++) {
            const unsigned int *at = RipplePacket(&water_mtls[m]->rstream);
            // Stops the test here if the stream has no ripple packet, since the lines below read
            // through the pointer.
            ASSERT_TRUE(at) << "material " << m;
            EXPECT_EQ(std::vector<unsigned int>(at, at + 8),
                      (std::vector<unsigned int>{1u << 28 | 33, 0, 0, 0, 0, 0, 0x10000000, 0x6C2001B2}))
                << "CNT of 33 quadwords, then NOP, NOP, FLUSHE, UNPACK";
            // The 33 quadwords are one of VIF codes and 32 of ripples. Each height must stay
            // within 0.2 x 0.1 = 0.02, give or take rounding, and the first word is half of it.
            for (int i = 0; i < 32; i++) {
                const unsigned int *q = at + 8 + 4 * i;
                float a = Float(q[3]);
                EXPECT_LE(std::fabs(a), 0.2f * 0.1f + 1e-6f) << "ripple " << i << " within the amplitude";
                EXPECT_FLOAT_EQ(Float(q[0]), 0.5f * a) << "the camera's rotation, halved";
                EXPECT_EQ(Float(q[1]), 0.0f);
                EXPECT_EQ(Float(q[2]), 1.0f);
            }
            if (m == 0)
                first = Ripples(at);
            else
                EXPECT_EQ(Ripples(at), first) << "the same random numbers for every material";
        }
        // Only the second argument differs from the first call. The new packet follows the old one
        // in the stream, which is why RipplePacket has to return the last.
        animateWater(0.1f, 9.0f);
        EXPECT_NE(Ripples(RipplePacket(&water_mtls[0]->rstream)), first) << "they move with time";
    });
}

CONSOLE_TEST(KhWaterRender, SkipsThePassWhenNoVideoMemoryCanBeReserved)
{
    InFreshProcess([] {
        StartWater();
        MakeTheFirstReport();
        WATERSCENE w;
        w.AddObject(SceneMaterial(4, ripple_par));
        KhWaterInit(&w.scene);
        // Puts the reservation count at its limit, so the pass cannot get room for the screen
        // copy.
        khtex_reserve_sp = KHTEX_RESERVATIONS;
        unsigned char *free = rndrstream_free;
        ConsoleCapture console;
        KhWaterRender(&w.scene);
        // The pass has to give up before it appends anything or moves theta. The count must not
        // drop either, as there is no reservation of its own to give back.
        EXPECT_EQ(rndrstream_free, free);
        EXPECT_EQ(theta, 7.0f);
        EXPECT_EQ(khtex_reserve_sp, (int)KHTEX_RESERVATIONS);
        EXPECT_NE(console.Text().find("No video memory for the water copy"), std::string::npos) << console.Text();
    });
}

enum { W = 640, H = 224 };

// Vertical stripes six pixels wide in three colours, so any sideways
// shift that is not a multiple of 18 pixels changes a pixel.
static void DrawStripes(void)
{
    static const unsigned int colours[3] = {0x800000C0, 0x8000C000, 0x80C00000};
    // Coordinates are in sixteenths of a pixel. Colours repeat every 18 pixels, and the last
    // stripe starts at 636 and runs 2 pixels past the right edge.
    for (int x = 0; x < W; x += 6)
        KhRndrRect2di(16 * x, 0, 16 * 6, 16 * H, colours[x / 6 % 3], nullptr);
}

static std::vector<unsigned int> DrawFrame(KHGSCENE *scene)
{
    // The frame register is read while this frame is still the back buffer, before the swap. The
    // scene is ended ahead of the water pass, which takes its copy from the finished picture. A
    // null scene gives the same frame without water.
    KhRndrBeginScene(-1);
    uint64_t frame;
    KhPs2GetCurrentBackBuffer(&frame);
    KhRndrClear(0, 0, 1.0f);
    DrawStripes();
    KhRndrEndScene();
    if (scene)
        KhWaterRender(scene);
    KhRndrSwapScreen(-1);
    // The picture is read straight from video memory, so the VU1 transfer has to finish and the GS
    // has to catch up first, or late drawing would be missing.
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
    // Alpha is masked off, so two frames count as different by colour alone.
    std::vector<unsigned int> pixels(W * H);
    for (unsigned int y = 0; y < H; y++)
        for (unsigned int x = 0; x < W; x++)
            pixels[y * W + x] = HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y) & 0xFFFFFF;
    return pixels;
}

static void ScreenPixel(const KHVEC *point, int *x, int *y)
{
    // The transform gives GS drawing coordinates in sixteenths, with the screen's centre at 2048.
    // A point at x = 32768 is 2048 after the division, and taking off 2048 - 320 = 1728 leaves
    // pixel 320.
    KHVEC screen;
    KhVecMtxTransformH(&screen, point, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (2048 - W / 2);
    *y = (int)(screen.y / 16.0f) - (2048 - H / 2);
}

CONSOLE_TEST(KhWaterRender, RefractsTheSceneInsideTheSurfaceOnly)
{
    InFreshProcess([] {
        StartWater();
        // A 4 x 2 sheet facing the camera 10 away; each corner reads its
        // own ripple. The companion is clear, so only the copy shows.
        std::vector<MODELVTX> corners;
        const float xy[4][2] = {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
        for (int i = 0; i < 4; i++)
            corners.push_back({xy[i][0], xy[i][1], 10, 0, (float)(3 * i + 1) / 4096.0f, 0, {0, 0, 0, 128}, 0, 0});
        // Two triangles that share the diagonal between corners 1 and 2 make up the sheet.
        unsigned int *packet = TriangleListPacket(corners, {0, 1, 2, 2, 1, 3});
        KHMTL *water = SceneMaterial(4, ripple_par);
        water->alpha = 0;
        water->attrib.alpha = 1;
        water->attrib.atst = 1;
        KhMtlUpdate(water);
        WATERSCENE w;
        w.AddObject(water, packet);
        KhWaterInit(&w.scene);

        // The same stripes without and with the water pass, so a differing pixel is the work of
        // the water.
        std::vector<unsigned int> plain = DrawFrame(nullptr), refracted = DrawFrame(&w.scene);
        std::vector<unsigned char> rgb(W * H * 3);
        for (int i = 0; i < W * H; i++)
            for (int c = 0; c < 3; c++)
                rgb[i * 3 + c] = (unsigned char)(refracted[i] >> (8 * c));
        std::string path = PicturePath("kh3d-water.png");
        EXPECT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;
        EXPECT_NE(theta, 7.0f) << "the ripples moved on";

        KHVEC low = {-2, -1, 10}, high = {2, 1, 10};
        int x0, y0, x1, y1;
        ScreenPixel(&low, &x0, &y0);
        ScreenPixel(&high, &x1, &y1);
        // Screen y runs down while the sheet's y runs up, so its low corner can have the larger
        // row. The tests below need y0 above y1.
        if (y0 > y1)
            std::swap(y0, y1);
        int inside = 0, moved = 0, outside_changed = 0;
        enum { MARGIN = 4 };
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Pixels within 4 of the sheet's edge count as neither in nor out, which allows
                // for rounding in the projected corners.
                bool in = x > x0 + MARGIN && x < x1 - MARGIN && y > y0 + MARGIN && y < y1 - MARGIN;
                bool out = x < x0 - MARGIN || x > x1 + MARGIN || y < y0 - MARGIN || y > y1 + MARGIN;
                bool changed = plain[y * W + x] != refracted[y * W + x];
                if (in) {
                    inside++;
                    moved += changed;
                } else if (out) {
                    outside_changed += changed;
                }
            }
        ASSERT_GT(inside, 1000);
        // A quarter is enough because the stripes are solid: a shift of 2 pixels changes just 2 in
        // every 6, a third of the surface.
        EXPECT_GT(moved, inside / 4) << "the stripes are pushed sideways under the water";
        EXPECT_EQ(outside_changed, 0) << "nothing changes outside the surface";
    });
}
