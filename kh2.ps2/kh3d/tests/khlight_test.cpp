// The light pool and its directional slots, the light-effect surfaces and
// materials, and their per-frame VRAM areas and depth copies, read back
// from the tables, the frame's GS writes and the host GS's memory.
#include "host/hostgs.h"
#include "host/hosttrace.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/tests/lighttest.h"

#include <cmath>
#include <string>
#include <vector>

// Exercises the lights and the light-effect surfaces and reads the outcome from the renderer's own
// globals. A light comes from a pool of KHLIGHT_POOL records, and KhLightUpdate copies its colour
// and direction into one of three slots, stamps the slot with update_count and clears
// rndrstream_rt_light_addr so that the light block is sent again. KhLightMatInit creates the
// textures, which must exist when KhLightFxSetup gives them VRAM and sets up the depth copies; the
// copies reach memory once the frame is drawn and synced.
static KHLIGHT *LightWithColour(float red)
{
    KHLIGHT *light = KhLightCreate();
    light->colour[0] = red;
    light->colour[1] = light->colour[2] = 0;
    light->mtx = khmtx_identity;
    return light;
}

CONSOLE_TEST(KhLightUpdate, TakesTheOldestSlotAndKeepsALightInItsOwn)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        KHLIGHT *a = LightWithColour(1), *b = LightWithColour(2), *c = LightWithColour(3), *d = LightWithColour(4);
        const struct {
            const char *name;
            KHLIGHT *light;
            int slot;
        } steps[] = {
            {"first into slot 0", a, 0},
            {"second into the oldest, slot 1", b, 1},
            {"third", c, 2},
            {"fourth takes the first's slot", d, 0},
            {"the second again keeps its slot", b, 1},
            {"the first comes back into the oldest, slot 2", a, 2},
        };
        // The stamps decide the slot. After three updates they are 1, 2, 3, so d takes slot 0 and
        // stamps it 4; b is still in slot 1 and restamps it 5; slot 2 with its 3 is now the oldest
        // and goes to a. A light's own slot comes before the oldest one, so b doesn't end up in
        // two.
        for (const auto &s : steps) {
            // A made-up non-null address that the test compares but doesn't follow; a null
            // afterwards shows that the update cleared it.
            rndrstream_rt_light_addr = (unsigned int *)16;
            KhLightUpdate(s.light);
            EXPECT_EQ(assignment[s.slot], s.light) << s.name;
            EXPECT_EQ(lcols[s.slot].x, s.light->colour[0]) << s.name;
            EXPECT_EQ(assignment_age[s.slot], update_count) << s.name;
            EXPECT_EQ(rndrstream_rt_light_addr, nullptr) << s.name << ": the light block goes up again";
        }
        EXPECT_EQ(update_count, 6);

        KHLIGHT *turned = LightWithColour(5);
        KHVEC axis = {1, 0, 0};
        KhMtxSetRotationAxis(&turned->mtx, KH_ANGLE_QUARTER, &axis);
        KhLightUpdate(turned);
        KHVEC expected;
        const KHVEC forward = {0, 0, -1};
        // A light's direction is (0, 0, -1) rotated by its matrix. A quarter turn about x puts
        // that on the y axis, and fabs below leaves the sign open.
        KhVecMtxRotate(&expected, &forward, &turned->mtx);
        EXPECT_EQ(assignment[0], turned) << "slot 0 was stamped longest ago";
        EXPECT_EQ(ldirs[0].x, expected.x);
        EXPECT_EQ(ldirs[0].y, expected.y);
        EXPECT_EQ(ldirs[0].z, expected.z);
        EXPECT_NEAR(std::fabs(ldirs[0].y), 1.0f, 1e-5f) << "(0, 0, -1) turned a quarter about x";
    });
}

CONSOLE_TEST(KhLightCreate, HandsOutEightRecordsAndReusesADestroyedOne)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        for (int i = 0; i < KHLIGHT_POOL; i++) {
            KHLIGHT *light = KhLightCreate();
            EXPECT_EQ(light, &lights[i]);
            EXPECT_EQ(light->index, i);
            EXPECT_EQ(KhLightGetLight(i), light);
        }
        EXPECT_EQ(KhLightCreate(), nullptr) << "a ninth";
        // With the pool full, the destroyed record is the single free one, so the next create must
        // return it and the one after must fail, whether it lies in the middle, first or last.
        for (int freed : {5, 0, 7}) {
            KhLightDestroy(&lights[freed]);
            EXPECT_EQ(KhLightCreate(), &lights[freed]);
            EXPECT_EQ(KhLightCreate(), nullptr);
        }
    });
}

CONSOLE_TEST(KhLightDestroy, BlanksItsSlotButLeavesTheRenderersLightsUntilTheNextUpdate)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        KHLIGHT *a = LightWithColour(1), *b = LightWithColour(2);
        KhLightUpdate(a);
        KhLightUpdate(b);
        unsigned int *loaded = (unsigned int *)16;
        // Stands for a light block already sent. Destroying b clears its slot in the tables but
        // keeps this address, so the block with b's light stays in use until an update clears the
        // address; updating a is enough, although a keeps its slot.
        rndrstream_rt_light_addr = loaded;
        KhLightDestroy(b);
        EXPECT_EQ(assignment[1], nullptr);
        EXPECT_EQ(lcols[1].x, 0.0f);
        EXPECT_EQ(assignment[0], a) << "the other slot stays";
        EXPECT_EQ(lcols[0].x, 1.0f);
        EXPECT_EQ(rndrstream_rt_light_addr, loaded) << "not reloaded";
        EXPECT_EQ(b->used, 0);
        KhLightUpdate(a);
        EXPECT_EQ(rndrstream_rt_light_addr, nullptr);
    });
}

CONSOLE_TEST(KhLightMatInit, CreatesTheSurfacesAndMaterialsWithTheirSettings)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightMatInit();
        EXPECT_EQ(KhLgtHSurf[0], 0);
        EXPECT_EQ(KhLgtHSurf[10], 0);
        EXPECT_EQ(KhLgtSurf[0], nullptr);
        ASSERT_NE(KhLgtSurf[10], nullptr);
        EXPECT_EQ(KhLgtSurf[10]->tid, 0) << "untextured";

        // A tid of 0 is no texture, -1 the back buffer and -2 the z buffer. Those rows have kind
        // 0, which skips the texture type and size checks. The clamp value is expected in both utc
        // and vtc.
        const struct {
            const char *name;
            KHMTL *mtl;
            int tid, kind, width, height;
            unsigned int alpha, filter, zmode, clamp, reserved_a, colour;
            int sortkey;
            float diffuse, opacity;
        } cases[] = {
            {"depth surface", KhLgtSurf[1], KhLgtHSurf[1], 16, 640, 224, 0, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"24-bit subtracting", KhLgtSurf[2], KhLgtHSurf[2], 13, 640, 224, 3, 1, 3, 1, 2, 1, 128, 1, 0.999f},
            {"grey ramp view", KhLgtSurf[6], KhLgtHSurf[6], 7, 640, 896, 0, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"additive mask", KhLgtSurf[9], KhLgtHSurf[9], 12, 640, 224, 2, 0, 1, 1, 2, 1, 128, 1, 0.999f},
            {"blended 640 x 224", KhLgtSurf[12], KhLgtHSurf[12], 12, 640, 224, 1, 0, 1, 1, 2, 1, 128, 1, 0.999f},
            {"z buffer", KhLightZMat, -2, 0, 0, 0, 0, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"fog view", KhLgtFogMat[0], KhLgtHFogMat[0], 7, 640, 896, 2, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"intensity view of spot 3", KhLgtLightMat[11], KhLgtHLightMat[11], 7, 640, 896, 0, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"second palette of spot 7", KhLgtLightMat[23], KhLgtHLightMat[23], 7, 640, 896, 2, 0, 3, 1, 2, 1, 128, 1, 0.999f},
            {"grey", KhLgtGreyMat, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 32767, 0, 1.0f},
            {"grey without z", KhLgtGreyNZMat, 0, 0, 0, 0, 0, 0, 3, 1, 0, 1, 32767, 0, 1.0f},
            {"z buffer repeating", KhLightZBufMat, -2, 0, 0, 0, 0, 0, 3, 0, 2, 1, 128, 1, 0.999f},
            {"add", KhLightAddMat, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 256, 1, 0.999f},
            {"back buffer", KhLgtBackBuff, -1, 0, 0, 0, 0, 1, 3, 0, 2, 1, 128, 1, 0.999f},
            {"back buffer blended", KhLgtBackAlphaBuff, -1, 0, 0, 0, 1, 1, 1, 0, 2, 1, 128, 1, 0.999f},
        };
        for (const auto &c : cases) {
            ASSERT_NE(c.mtl, nullptr) << c.name;
            EXPECT_EQ(c.mtl->tid, c.tid) << c.name;
            if (c.kind) {
                EXPECT_EQ(KhTexType(c.tid), c.kind) << c.name;
                EXPECT_EQ(KhTexWidth(c.tid), c.width) << c.name;
                EXPECT_EQ(KhTexHeight(c.tid), c.height) << c.name;
            }
            EXPECT_EQ(c.mtl->attrib.alpha, c.alpha) << c.name;
            EXPECT_EQ(c.mtl->attrib.filter, c.filter) << c.name;
            EXPECT_EQ(c.mtl->attrib.zmode, c.zmode) << c.name;
            EXPECT_EQ(c.mtl->attrib.utc, c.clamp) << c.name;
            EXPECT_EQ(c.mtl->attrib.vtc, c.clamp) << c.name;
            EXPECT_EQ(c.mtl->attrib.reserved_a, c.reserved_a) << c.name;
            EXPECT_EQ(c.mtl->attrib.colour, c.colour) << c.name;
            EXPECT_EQ(c.mtl->attrib.lighting, 2u) << c.name;
            EXPECT_EQ(c.mtl->attrib2.afail, 1u) << c.name;
            EXPECT_EQ(c.mtl->attrib.atst, KhLgtSurf[1]->attrib.atst) << c.name << ": the default test";
            EXPECT_EQ(c.mtl->attrib.aref, 127u) << c.name;
            EXPECT_EQ(c.mtl->alpha, c.opacity) << c.name;
        }
        EXPECT_EQ(KhLightAddMat->attrib2.gouraud, 1u);
        EXPECT_EQ(KhLightAddMat2->attrib2.gouraud, 0u) << "the flat one";
        EXPECT_EQ(KhLightAddMat2->attrib.colour, 0u);

        // Creation order: each texture id follows the one created before it.
        const int order[] = {KhLgtHSurf[1], KhLgtHSurf[2], KhLgtHSurf[3], KhLgtHSurf[4], KhLgtHSurf[5],
                             KhLgtHSurf[6], KhLgtHSurf[7], KhLgtHSurf[8], KhLgtHSurf[9], KhLgtHSurf[11],
                             KhLgtHSurf[13], KhLgtHSurf[14], KhLgtHSurf[12], KhLgtHSurf[15], KhLgtHFogMat[1],
                             KhLgtHFogMat[0], KhLgtHFogMat[2], KhLgtHLightMat[0]};
        // The list follows creation and not index: surface 12 comes after 14, and fog view 1
        // before 0. Another texture created in between would break the run of ids.
        for (size_t i = 1; i < sizeof order / sizeof order[0]; i++)
            EXPECT_EQ(order[i], order[i - 1] + 1) << "texture " << i;
        // The 24 light materials go on from there in index order, eight to a group: the table's 11
        // is 8 + 3 and its 23 is 16 + 7.
        EXPECT_EQ(KhLgtHLightMat[23], KhLgtHLightMat[0] + 23);
    });
}

static int Assigned(int id)
{
    KHPS2TEX *gs;
    EXPECT_TRUE(KhTexGetPointers(id, nullptr, &gs)) << id;
    return gs ? gs->assigned_tbp : -1;
}

CONSOLE_TEST(KhLightFxSetup, LaysTheSurfacesOverThreeAreasAndAliasesTheViews)
{
    InFreshProcess([] {
        StartLightFrame();
        int blocks = 640 * 224 * 4 / 256; // one 640 x 224 surface: 560 blocks, 18 pages rounded up
        KhLightFxSetup();
        int area1 = Assigned(KhLgtHSurf[1]), area2 = Assigned(KhLgtHSurf[2]), area3 = Assigned(KhLgtHSurf[4]);
        // Adding 31 and masking rounds up to a page of 32 blocks. A surface takes 640 * 224 * 4 /
        // 256 = 2240 blocks, exactly 70 pages, so only the first rounding can move anything: with
        // gs_botfree at 100 the areas would start at 128, 2368 and 4608.
        EXPECT_EQ(area1, (gs_botfree + 31) & ~31);
        EXPECT_EQ(area2, (area1 + blocks + 31) & ~31);
        EXPECT_EQ(area3, (area2 + blocks + 31) & ~31);
        // These surfaces get no memory of their own: each is another texture over one of the three
        // areas, so drawing into an area through one changes what the others on it read.
        const struct {
            int surface, area;
        } views[] = {{5, area3}, {6, area1}, {8, area1}, {7, area2}, {9, area3},
                     {11, area2}, {13, area1}, {14, area2}, {15, area3}, {12, area3}};
        for (const auto &v : views)
            EXPECT_EQ(Assigned(KhLgtHSurf[v.surface]), v.area) << "surface " << v.surface;
        EXPECT_EQ(txupload_on, 1);
        const TARGETS expected = {
            {(unsigned int)area1, PSMZ24}, {(unsigned int)area1, PSMCT32}, {(unsigned int)area2, PSMCT32}};
        TARGETS targets = DrawAndListTargets();
        TARGETS light_targets;
        // Keeps the targets on areas 1 and 2 in their listed order and drops the rest of the
        // frame. Area 1 appears twice because the same blocks are written first as depth and then
        // as colour.
        for (const auto &t : targets)
            if (t.first == (unsigned int)area1 || t.first == (unsigned int)area2)
                light_targets.push_back(t);
        EXPECT_EQ(light_targets, expected) << "depth copy, depth to colour, depth bytes";
    });
}

CONSOLE_TEST(KhLightFxSetup, ASceneWhoseSurfaceIsGoneIsSkippedAndTheRestStillRuns)
{
    {
        const struct {
            const char *name;
            int gone; // surface index; 0: every texture, by KhTexInit
            int scenes_on_areas; // of three
        } cases[] = {
            {"depth to colour", 8, 2},
            {"depth bytes", 7, 2},
            {"all, by a new level's texture table", 0, 0},
        };
        for (const auto &c : cases) InFreshProcess([&] {
            StartLightFrame();
            if (c.gone)
                KhTexDestroy(KhLgtHSurf[c.gone]);
            else
                KhTexInit();
            KhLightFxSetup();
            EXPECT_EQ(txupload_on, 1) << c.name;
            if (c.gone) {
                // Losing view 8 or view 7 takes away just the scene that needs it, one of the
                // three, while the cloning of the other views goes on.
                int area1 = Assigned(KhLgtHSurf[1]), area2 = Assigned(KhLgtHSurf[2]);
                EXPECT_EQ(Assigned(KhLgtHSurf[13]), area1) << c.name << ": views still cloned";
                EXPECT_EQ(Assigned(KhLgtHSurf[14]), area2) << c.name;
                int on_areas = 0;
                for (const auto &t : DrawAndListTargets())
                    on_areas += t.first == (unsigned int)area1 || t.first == (unsigned int)area2;
                EXPECT_EQ(on_areas, c.scenes_on_areas) << c.name;
            } else {
                // The areas aren't looked up here, because the surfaces' ids went with the texture
                // table; the absence of a PSMZ24 target shows that the depth copy was dropped.
                for (const auto &t : DrawAndListTargets())
                    EXPECT_NE(t.second, (unsigned int)PSMZ24) << c.name << ": no depth copy";
            }
        });
    }
}

// Each z-buffer pixel holds its own column, so area 1 shows where it read.
// Whatever Q the scene's last primitive left must not scale the copy's
// texture coordinates.
CONSOLE_TEST(KhLightFxSetup, TheDepthCopySqueezesThe640ColumnsIntoTheLeft256Pixels)
{
    for (float depth : {1.0f, 2.6f})
        InFreshProcess([&] {
            StartLightFrame();
            KhRndrBeginScene(-1);
            const KHRECTUV before = {0, 0, 0.1f, 0.1f, depth, 0, 0, 1, 1, khmtl_defaultmtl2d};
            KhRndrRect(&before); // leaves Q at 1 / depth
            KhRndrEndScene();
            uint64_t zbuf;
            KhPs2GetCurrentZBuffer(&zbuf);
            // Bits 24 to 27 of the ZBUF value hold the low four bits of the format; the depth
            // formats have 0x30 on top, so 1 becomes 0x31, PSMZ24.
            unsigned int zbase = BaseBlock(zbuf), zpsm = (unsigned int)(zbuf >> 24 & 0xF) | 0x30;
            // The low 16 bits hold the column plus 1, so that 0 can't pass for column 0, and bit
            // 16 holds the row's parity. Column 7 of row 3 is 0x10008.
            for (unsigned int y = 0; y < 224; y++)
                for (unsigned int x = 0; x < 640; x++)
                    HostVramWrite(zbase, 10, zpsm, x, y, 0x10000 * (y & 1) + x + 1);
            KhLightFxSetup();
            DrawFrame();
            HostGsSyncPath(0, 0);
            unsigned int area1 = (unsigned int)Assigned(KhLgtHSurf[1]);
            for (unsigned int y : {0u, 1u, 100u, 223u})
                for (unsigned int x = 0; x < 256; x++) {
                    unsigned int z = HostVramRead(area1, 10, PSMZ24, x, y) & 0xFFFFFF;
                    unsigned int column = (z & 0xFFFF) - 1;
                    ASSERT_EQ(z >> 16, y & 1) << "row " << y << " from its own row, Q left at 1 / " << depth;
                    // 640 / 256 = 2.5 columns per pixel, so pixel 100 should read near column 251.
                    // Coordinates scaled by a leftover Q of 1 / 2.6 would land far outside the
                    // tolerance.
                    ASSERT_NEAR((double)column, x * 2.5 + 1.0, 2.5) << "pixel " << x << ", row " << y;
                }
            EXPECT_NEAR((double)(HostVramRead(area1, 10, PSMZ24, 255, 50) & 0xFFFF), 640.0, 2.0)
                << "the last pixel reads the z buffer's last columns";
        });
}
