// Glass, environment and specular passes, the glass look of the player
// over the copied frame, and the cloud layer: their state, their packets,
// and their VU1 programs drawn through the host VU1 and GS over a checker
// background, the frames kept as PNG files for a person to look at.
#include "demogame/cloudfx.h"
#include "demogame/game.h"
#include "demogame/gamevu.h"
#include "demogame/glass.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"
#include "kh3d/tests/gridmesh.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khtrig.h"
#include "writers/bmpwrite.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

// The level loop's read handler; its header's frame counter would hide the
// pictures' FRAME.
int MtlReadEventHandler(KHMTL *material);

// Only a pointer to it passes through the wrapper below, so the type can stay incomplete.
typedef struct Creature Creature;

// The glass pass draws the player through DrawCreatures: here it draws a
// stand-in object as the scene drawing does, which honours the forced
// material, and every call is noted with the material forced then.
static const KHGOBJ *player_stand_in;
static bool stand_in_skinned;
static std::vector<const KHMTL *> player_draws;

// The linker's wrap option sends calls of DrawCreatures here. The name after the prefix is already
// the mangled C++ one, so the function must be extern "C" to keep it from being mangled again, and
// a change to the real signature changes the name needed here.
extern "C" void __wrap__Z13DrawCreaturesP8Creatureiii(Creature *, int, int, int)
{
    player_draws.push_back(khrndr_forced_mtl);
    if (!player_stand_in)
        return;
    if (!stand_in_skinned) {
        KhRndrGScnObj(player_stand_in, &khmtx_identity);
        return;
    }
    // Room for two joint matrices of four rows each, hence 2 * 4. Both are the identity, so the
    // skinning itself leaves the band's shape as it was built.
    skinjointmtx = (KHMTX *)KhRndrStreamAlloc(2 * 4);
    skinjointmtx[0] = skinjointmtx[1] = khmtx_identity;
    KHMTX placed = khmtx_identity;
    // The band is built at z = 0. This moves it to z = 8, the depth of the flat strip, so one
    // screen rectangle serves both cases of the drawing test.
    placed.m[3][2] = 8;
    KhRndrGobjSkin(player_stand_in, &placed, 2, nullptr, nullptr);
}

// The effect matrices handed to the renderer, noted as they pass.
static std::vector<KHMTX> fx_matrices;

extern "C" int __real__Z14KhRndrSetFxMtxPK5KHMTX(const KHMTX *mtx);
extern "C" int __wrap__Z14KhRndrSetFxMtxPK5KHMTX(const KHMTX *mtx)
{
    // Copies the matrix rather than its address, since the caller may reuse the storage, then
    // passes the call on so that the drawing still gets it.
    fx_matrices.push_back(*mtx);
    return __real__Z14KhRndrSetFxMtxPK5KHMTX(mtx);
}

// A 16 x 16 32-bit picture of 4 x 4 squares in two greys.
static std::string CheckerBmp(void)
{
    std::string rows;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The squares alternate with the parity of their column plus row: x = 5, y = 2 gives 1
            // + 0, which is odd and so light, while the square at 0, 0 is dark.
            char grey = (x / 4 + y / 4) % 2 ? (char)0xFF : (char)0x40;
            rows += std::string{grey, grey, grey, (char)0x80};
        }
    return BmpFile(32, 16, 16, "", rows);
}

static void SetFlatLights(void)
{
    // All three directional lights are black and the ambient light is white, so shading does not
    // depend on the normals. The glass tests tilt normals to shift the picture, and lighting must
    // not add a change of its own.
    const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
    KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
    KhRndrSetAmbientLight(&white);
}

// The pictures named go on the disc, which the start-up has mounted.
static void StartGlass(const std::vector<std::string> &pictures = {})
{
    // The order matters: the start-up mounts the disc, the pictures are put on it, and only then
    // do the set-up calls look for them. A picture that is not named is missing for the whole
    // test.
    StartDrawing();
    for (const std::string &name : pictures)
        PutDiscFile(name, CheckerBmp());
    KhRndrEndScene();
    SetFlatLights();
    InitSpecular();
    InitEnviro();
    InitGlass();
}

CONSOLE_TEST(InitGlass, MakesTheCopyTargetAndTheGlassChainAndMissingPicturesGiveZero)
{
    InFreshProcess([] {
        StartGlass({"STUFF/ENVTXT.BMP"});
        // Only the environment picture was put on the disc, so the specular texture is 0, and the
        // glass's specular material carries the same 0 further down.
        EXPECT_EQ(spectid, 0) << "no specular picture";
        EXPECT_NE(envtid, 0);
        EXPECT_NE(glass_rt, 0);
        // The coordinates of the last column and row of a 640 x 224 picture held in a 1024 x 256
        // texture.
        EXPECT_FLOAT_EQ(glassu1, 639.0f / 1024.0f);
        EXPECT_FLOAT_EQ(glassv1, 223.0f / 256.0f);
        EXPECT_EQ(glass_mix, 0.0f);
        EXPECT_EQ(glass_mtl->tid, glass_rt);
        // One below the specular material's key of 32767, which keeps the highlight after the
        // glass it lies on.
        EXPECT_EQ(glass_mtl->sortkey, 32766);
        EXPECT_EQ(glass_mtl->specref, glass_spec_mtl);
        EXPECT_EQ(glass_mtl->rstream.mpg, vu_load_glass_mpg);
        EXPECT_EQ(glass_mtl->uvdata[2], glass_strength);
        EXPECT_EQ(glass_spec_mtl->tid, 0);
        EXPECT_EQ(glass_spec_mtl->sortkey, 32767);
        EXPECT_EQ(glass_copy_mtl->tid, -1);
        EXPECT_FLOAT_EQ(glass_copy_mtl->alpha, 0.999f);
    });
}

CONSOLE_TEST(MtlReadEventHandler, TurnsGlassFirstThenAppendsTheSpecularAndEnvironmentPasses)
{
    InFreshProcess([] {
        StartGlass({"STUFF/SPECTXTF.BMP"});
        ASSERT_NE(spectid, 0);
        struct {
            // Bit 0x01 turns the material to glass and makes the handler return 1. Bit 0x02 adds a
            // pass with key 32767 and bit 0x10 one with key 32752, while 0x08 adds none.
            int fxid, handled;
            bool glass;
            std::vector<int> pass_keys;
        } cases[] = {
            {0x03, 1, true, {32767}},
            {0x02, 0, false, {32767}},
            {0x10, 0, false, {32752}},
            {0x12, 0, false, {32752, 32767}},
            {0x08, 0, false, {}},
        };
        for (const auto &c : cases) {
            // The handler rewrites the material and hangs passes on it, so each case needs a new
            // one.
            KHMTL *mtl = KhMtlCreate(1);
            mtl->tid = envtid;
            mtl->diffuse[0] = 0.25f;
            mtl->fxid = (unsigned char)c.fxid;
            KhMtlUpdate(mtl);
            EXPECT_EQ(MtlReadEventHandler(mtl), c.handled) << c.fxid;
            EXPECT_EQ(mtl->tid, c.glass ? -1 : envtid) << c.fxid;
            EXPECT_EQ(mtl->rstream.mpg == vu_load_glass_mpg, c.glass) << c.fxid;
            if (c.glass) {
                EXPECT_EQ(mtl->sortkey, 200);
                EXPECT_EQ(mtl->alpha, 0.5f);
                EXPECT_EQ(mtl->ambient[0], 0.25f) << "its colour kept as the second";
                EXPECT_EQ(mtl->uvdata[2], glass_strength) << "the strength survives the update";
            }
            std::vector<int> keys;
            // Follows the specref chain from the material and collects the keys in drawing order.
            // With 0x12 the environment pass comes first and the specular pass last.
            for (const KHMTL *pass = mtl->specref; pass; pass = pass->specref)
                keys.push_back(pass->sortkey);
            EXPECT_EQ(keys, c.pass_keys) << c.fxid;
            if (!c.pass_keys.empty() && c.pass_keys.back() == 32767) {
                // Where there is a specular pass it is the end of the chain, whether or not an
                // environment pass stands before it. The key list was not empty, so the first link
                // exists.
                const KHMTL *last = mtl->specref;
                while (last->specref)
                    last = last->specref;
                EXPECT_EQ(last->tid, spectid);
                EXPECT_EQ(last->attrib.alpha, 2u) << "additive";
            }
        }
    });
}

CONSOLE_TEST(ProcessGlass, AFullChangeOfTheMixTakesSixtyUpdatesEachWay)
{
    InFreshProcess([] {
        StartGlass();
        struct {
            int enabled;
            float end;
        } cases[] = {{1, 1.0f}, {0, 0.0f}};
        // The second case starts from the full mix the first one reached, so the two cannot change
        // places.
        for (const auto &c : cases) {
            glass_enabled = c.enabled;
            // Runs 59 updates that must all stay short of the end. The sixtieth, after the loop,
            // must land on it exactly, so a step that is too large or too small fails.
            for (int update = 1; update < 60; update++) {
                ProcessGlass();
                EXPECT_NE(glass_mix, c.end) << "update " << update;
            }
            ProcessGlass();
            EXPECT_EQ(glass_mix, c.end);
            EXPECT_EQ(glass_mtl->alpha, c.end);
            EXPECT_EQ(glass_spec_mtl->alpha, c.end);
            EXPECT_EQ(glass_mtl->rstream.mpg, vu_load_glass_mpg) << "the program set again after the update";
            EXPECT_EQ(glass_mtl->uvdata[2], glass_strength);
        }
        EXPECT_EQ(glass_mtl->attrib.alpha, 1u) << "blended on the way down";
    });
}

CONSOLE_TEST(ProcessGlass, TheColourMixesWhileTheGlassShows)
{
    InFreshProcess([] {
        StartGlass();
        // Both mixes rise together from 0, so after sixty updates the glass is fully shown and its
        // colour fully mixed, which puts the first diffuse component at 0.5.
        glass_enabled = glass_col_enabled = 1;
        for (int update = 0; update < 60; update++)
            ProcessGlass();
        EXPECT_EQ(glass_col_mix, 1.0f);
        EXPECT_FLOAT_EQ(glass_mtl->diffuse[0], 0.5f);
    });
}

CONSOLE_TEST(DoGlass, SkipsTheCopyAndThePassWhenNoVideoMemoryCanBeReserved)
{
    InFreshProcess([] {
        StartGlass();
        MakeTheFirstReport();
        // With the cheat on, an empty list of draws shows that the pass was skipped for want of
        // memory and not because the player is not glass.
        GLASSPLAYER = 1;
        player_draws.clear();
        // Sets the reservation stack's index to its limit, so the next reservation has no room and
        // fails.
        khtex_reserve_sp = KHTEX_RESERVATIONS;
        unsigned char *free = rndrstream_free;
        ConsoleCapture console;
        DoGlass();
        // An unmoved free pointer means that nothing was written to the render stream, not even
        // the start of the copy.
        EXPECT_EQ(rndrstream_free, free);
        EXPECT_TRUE(player_draws.empty());
        EXPECT_NE(console.Text().find("No video memory for the glass copy"), std::string::npos) << console.Text();
    });
}

CONSOLE_TEST(DoGlass, CopiesEveryFrameAndDrawsThePlayerOnlyWithTheCheat)
{
    InFreshProcess([] {
        StartGlass();
        // The table must be built after StartGlass, because it copies the value glass_mtl has at
        // that moment. A null entry is a draw with no forced material: at mix 0 the player is
        // drawn plainly first and then as glass, and at mix 1 the glass draw is enough.
        struct {
            int cheat;
            float mix;
            std::vector<const KHMTL *> draws;
        } cases[] = {
            {0, 0.0f, {}},
            {1, 0.0f, {nullptr, glass_mtl}},
            {1, 1.0f, {glass_mtl}},
        };
        for (const auto &c : cases) {
            GLASSPLAYER = c.cheat;
            glass_mix = c.mix;
            player_draws.clear();
            unsigned char *free = rndrstream_free;
            DoGlass();
            EXPECT_NE(rndrstream_free, free) << "the copy's scene";
            EXPECT_EQ(player_draws, c.draws) << c.cheat << " " << c.mix;
            // A forced material left behind would change whatever is drawn next.
            EXPECT_EQ(khrndr_forced_mtl, nullptr);
            EXPECT_EQ(khtex_reserve_sp, 0) << "the target's memory given back";
        }
    });
}

// The effect matrix turns view directions into the copy's texture
// coordinates, so it must follow the way the camera faces.
CONSOLE_TEST(DoGlass, TheEffectMatrixIsTheCamerasInverseRotationHalvedAroundTheCentre)
{
    InFreshProcess([] {
        StartGlass();
        GLASSPLAYER = 0;
        struct {
            const char *turn;
            void (*rotate)(KHMTX *, int);
            // Angles count 65536 to a full turn, so 16384 is a quarter and 8192 an eighth.
            int angle;
        } cases[] = {
            {"none", KhMtxSetRotationY, 0},
            {"a quarter about y", KhMtxSetRotationY, 16384},
            {"an eighth about x", KhMtxSetRotationX, 8192},
        };
        for (const auto &c : cases) {
            KHMTX camera;
            c.rotate(&camera, c.angle);
            camera.m[3][0] = 7.0f; // the camera's place plays no part
            camera.m[3][2] = -3.0f;
            global_camera.mtx = camera;
            // Forgets the matrices of earlier calls, so the size check below counts this call
            // alone.
            fx_matrices.clear();
            DoGlass();
            ASSERT_EQ(fx_matrices.size(), 1u) << c.turn;
            const KHMTX &fx = fx_matrices[0];
            // The inverse of a pure rotation is its transpose, which is why the indices are
            // swapped on the camera's side. Halving and then adding the 0.5 of the last row takes
            // a direction component from -1..1 to 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
            for (int r = 0; r < 3; r++) {
                for (int col = 0; col < 3; col++)
                    EXPECT_NEAR(fx.m[r][col], 0.5f * camera.m[col][r], 1e-6f) << c.turn << " " << r << "," << col;
                EXPECT_EQ(fx.m[r][3], 0.0f) << c.turn;
            }
            const float translation[4] = {0.5f, 0.5f, 0.0f, 1.0f};
            for (int col = 0; col < 4; col++)
                EXPECT_EQ(fx.m[3][col], translation[col]) << c.turn << " column " << col;
        }
    });
}

// A quad facing the camera at depth z, texture repeated `repeats` times.
static KHGOBJ *Quad(KHMTL *mtl, float half_w, float half_h, float z, float repeats, KHVEC normal)
{
    std::vector<MODELVTX> corners;
    const float xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The texture's v runs downwards while y runs upwards. With eight repeats the lower left
    // corner gets (0, 8) and the upper right one (8, 0).
    for (int i = 0; i < 4; i++)
        corners.push_back({xy[i][0] * half_w, xy[i][1] * half_h, z, normal.x, normal.y, normal.z, {0x80, 0x80, 0x80, 0x80},
                           (xy[i][0] + 1) * repeats / 2, (1 - xy[i][1]) * repeats / 2});
    KHGEOM *geom = new KHGEOM{};
    geom->mtl = mtl;
    // The two triangles share the diagonal between corners 1 and 2.
    geom->packet = TriangleListPacket(corners, {0, 1, 2, 2, 1, 3});
    KHGOBJ *gobj = new KHGOBJ(Part({0, 0, z}, half_w > half_h ? half_w : half_h, geom));
    gobj->part_count = 1;
    return gobj;
}

// The transform gives GS coordinates in sixteenths of a pixel, with the middle of the frame at
// 2048. A screen.x of 32768 is 2048 pixels and so column W / 2.
static void ScreenPixel(KHVEC p, int *x, int *y)
{
    KHVEC screen;
    KhCameraTransformScreen(&screen, &p, 1, nullptr);
    *x = (int)(screen.x / 16.0f - (2048 - W / 2));
    *y = (int)(screen.y / 16.0f - (2048 - H / 2));
}

// The background, then the after-scene glass pass.
static FRAME DrawWithGlass(const KHGOBJ *background, bool glass)
{
    KhRndrBeginScene(-1);
    uint64_t frame;
    // The buffer has to be asked for while this frame is being built, since the swap at the end
    // makes another one current.
    KhPs2GetCurrentBackBuffer(&frame);
    KhRndrClear(0, BACKGROUND, 1.0f);
    KhRndrGobj(background, &khmtx_identity);
    KhRndrEndScene();
    // Runs after the scene has ended, because the glass takes its picture from the frame already
    // drawn and builds a scene of its own.
    if (glass)
        DoGlass();
    return SwapAndReadBack(frame);
}

// A band of quads from x = -2 to 2 and y = -1.5 to 1.5 on two joints, its
// normals tilted sideways, converted for a glass material (generated uv,
// so four quadwords a point).
static KHGOBJ *SkinnedBand(KHMTL *mtl)
{
    enum { COLUMNS = 9, ROWS = 4 };
    KHGEOM *geom = KhGeomCreate();
    KHVTX *vtx = (KHVTX *)KhMemAllocFn(COLUMNS * ROWS * sizeof(KHVTX), "test", __LINE__);
    // Points are stored column by column, four to a column: i = 8, j = 3 is point 35 at x = 2, y =
    // 1.5. The normal (0.6, 0, -0.8) has length 1 and leans along x.
    for (int i = 0; i < COLUMNS; i++)
        for (int j = 0; j < ROWS; j++)
            vtx[i * ROWS + j] = {-2.0f + 0.5f * (float)i, -1.5f + 1.0f * (float)j, 0, 0.6f, 0, -0.8f,
                                 {0x80, 0x80, 0x80, 0x80}, 0, 0};
    geom->vtx = vtx;
    geom->vtx_count = COLUMNS * ROWS;
    geom->mtl = mtl;
    return TwoJointGrid(geom, COLUMNS, ROWS, 5 * ROWS);
}

CONSOLE_TEST(GlassProgram, ShowsTheCheckerShiftedThroughAGlassStripAndASkinnedGlassObject)
{
    InFreshProcess([] {
        StartGlass();
        InitSkinning(0x40000);
        KHMTL *checker = CheckerMaterial(0x80FFFFFF, 0x80404040);
        KHMTL *glassy_model = KhMtlCreate(1);
        // Asks for generated texture coordinates, which decides the layout the band is converted
        // to, so it must be set before SkinnedBand runs.
        glassy_model->attrib.uvxform = 1;
        KhMtlUpdate(glassy_model);
        // Converted as loaders do, while no frame is built.
        KHGOBJ *band = SkinnedBand(glassy_model);
        KhRndrSwapStreamBuffers();
        SetFlatLights();
        const KHGOBJ *background = Quad(checker, 30, 12, 20, 8, {0, 0, -1});
        glass_mtl->specref = nullptr; // no specular picture here: its pass would wash the glass white
        GLASSPLAYER = 1;
        glass_mix = 1.0f;
        glass_mtl->alpha = 1.0f;
        KhMtlUpdate(glass_mtl);
        // Set again after KhMtlUpdate, as the update does not keep the glass program. The strength
        // pointer below is put back for the same reason.
        glass_mtl->rstream.mpg = vu_load_glass_mpg;
        glass_mtl->uvdata[2] = glass_strength;
        struct {
            const char *picture;
            const KHGOBJ *stand_in;
            bool skinned;
        } cases[] = {
            // Tilted sideways, so the normal pushes the copy along x.
            {"game-glass-strip.png", Quad(checker, 2, 1.5f, 8, 1, {0.6f, 0, -0.8f}), false},
            {"game-glass-skinned.png", band, true},
        };
        for (const auto &c : cases) {
            player_stand_in = c.stand_in;
            stand_in_skinned = c.skinned;
            // The plain frame leaves out the whole of DoGlass, copy included. The comparison
            // therefore also shows whether the copy disturbs pixels away from the glass.
            FRAME plain = DrawWithGlass(background, false);
            DrawScene([] {});
            FRAME glassy = DrawWithGlass(background, true);
            DrawScene([] {});
            WritePng(c.picture, glassy);
            int x0, y0, x1, y1;
            ScreenPixel({-2, 1.5f, 8}, &x0, &y0);
            ScreenPixel({2, -1.5f, 8}, &x1, &y1);
            int inside = 0, changed = 0, outside_changed = 0;
            std::set<unsigned int> colours;
            // Pixels within three of the rectangle's edge count as neither inside nor outside, so
            // rounding along the border cannot decide the result.
            enum { MARGIN = 3 };
            for (int y = 0; y < (int)H; y++)
                for (int x = 0; x < (int)W; x++) {
                    bool in = x > x0 + MARGIN && x < x1 - MARGIN && y > y0 + MARGIN && y < y1 - MARGIN;
                    bool out = x < x0 - MARGIN || x > x1 + MARGIN || y < y0 - MARGIN || y > y1 + MARGIN;
                    bool differs = plain[y * W + x] != glassy[y * W + x];
                    if (in) {
                        inside++;
                        changed += differs;
                        colours.insert(glassy[y * W + x]);
                    } else if (out) {
                        outside_changed += differs;
                    }
                }
            // Guards the checks below, which would say little if the rectangle came out tiny or
            // off the screen.
            ASSERT_GT(inside, 1000) << c.picture;
            EXPECT_GE(colours.size(), 2u) << c.picture << ": the squares show through";
            // Only a tenth is asked for, because a shifted pixel looks the same wherever its old
            // and new places fall on squares of one colour.
            EXPECT_GT(changed, inside / 10) << c.picture << ": shifted under the glass";
            EXPECT_EQ(outside_changed, 0) << c.picture;
        }
        player_stand_in = nullptr;
    });
}

// The cloud picture and a field of points placed by hand.
static void StartClouds(void)
{
    StartDrawing();
    // Must be on the disc before InitClouds looks for it.
    PutDiscFile("GFX/CLOUDSLO.BMP", CheckerBmp());
    KhRndrEndScene();
    InitClouds();
}

CONSOLE_TEST(DoClouds, OffsetsStandWhilePausedAndDriftUpwardsWrappingFromTopToBottom)
{
    InFreshProcess([] {
        StartClouds();
        ASSERT_NE(cloudmtl, nullptr);
        grscale[0] = grscale[1] = grscale[2] = 0.0f; // the drift alone
        // Just below the top, so that one upward step of 0.005 reaches 1.003, past 1, and wraps by
        // 2 to -0.997.
        groff[3][1] = 0.998f;
        float before[CLOUD_GROUPS][3];
        memcpy(before, groff, sizeof before);
        struct {
            int paused;
            float y3;
        } cases[] = {{1, 0.998f}, {0, 1.003f - 2.0f}};
        // The paused case comes first and must leave 0.998 in place, as the moving case starts
        // from it.
        for (const auto &c : cases) {
            KhRndrBeginScene(-1);
            unsigned char *free = rndrstream_free;
            DoClouds(c.paused);
            EXPECT_NE(rndrstream_free, free) << "drawn, paused or not";
            KhRndrEndScene();
            EXPECT_NEAR(groff[3][1], c.y3, 1e-5f) << c.paused;
            EXPECT_EQ(groff[0][0], before[0][0]) << "no sideways drift";
        }
    });
}

CONSOLE_TEST(DoClouds, ACloudResetRenewsTheFieldOnceAndClearsItself)
{
    InFreshProcess([] {
        StartClouds();
        KhRndrBeginScene(-1);
        // A copy of the whole field, three shorts a point, taken before any draw.
        std::vector<short> first(&clouds[0][0], &clouds[0][0] + 3 * CLOUD_POINT_COUNT);
        // Without the reset flag a draw must not touch the field, which makes the flag the cause
        // of the change seen afterwards.
        DoClouds(1);
        EXPECT_EQ(std::vector<short>(&clouds[0][0], &clouds[0][0] + 3 * CLOUD_POINT_COUNT), first);
        cloudreset = 1;
        DoClouds(1);
        EXPECT_EQ(cloudreset, 0);
        std::vector<short> second(&clouds[0][0], &clouds[0][0] + 3 * CLOUD_POINT_COUNT);
        EXPECT_NE(second, first);
        // Coordinates are sixteenths of a unit, so 15 * 16 = 240 keeps each point within 15 units
        // of the centre on every axis.
        for (short coordinate : second)
            EXPECT_LE(std::abs(coordinate), 15 * 16);
        KhRndrEndScene();
    });
}

CONSOLE_TEST(cloudRender, SendsTheConstantsThenSixteenBatchesOfThirtyTwoPoints)
{
    InFreshProcess([] {
        StartClouds();
        KhRndrBeginScene(-1);
        const KHVEC camera = {1, 2, 3};
        const float offset[3] = {0.5f, 0, -1};
        cloudRender(&camera, offset, 64);
        std::vector<const unsigned int *> constants, refs, tags;
        // Sorts the stream's DMA tags into three lists by their kind and the unpack code in their
        // fourth word, so the checks do not depend on what else lies between them.
        for (const unsigned int *tag : StreamTags(&cloudmtl->rstream)) {
            if (tag[3] == 0x6C048002)
                constants.push_back(tag);
            if (TagId(tag) == DMATAG_REF)
                refs.push_back(tag);
            if (TagId(tag) == DMATAG_CNT && tag[3] == 0x6D018002)
                tags.push_back(tag);
        }
        ASSERT_EQ(constants.size(), 1u);
        const float *block = (const float *)(constants[0] + 4);
        // The fifth to seventh values are the camera plus the offset times the field's 15 units: 1
        // + 15 * 0.5 = 8.5, 2 + 0 = 2 and 3 - 15 = -12. The density passed in, 64, is the
        // eleventh.
        const float expected[12] = {1, 2, 3, 15, 8.5f, 2, -12, 0, 512, 256, 64, 0};
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(block[i], expected[i]) << i;
        ASSERT_EQ(refs.size(), 16u);
        for (int batch = 0; batch < 16; batch++) {
            // The transfer refers to the clouds array itself instead of a copy in the stream, so
            // the points must stay unchanged until it has run. Batch 3, for example, starts at
            // point 96.
            EXPECT_EQ(TagAddress(refs[batch]), clouds[32 * batch]);
            // 32 points of three shorts are 192 bytes, which is 12 quadwords of 16 bytes.
            EXPECT_EQ(refs[batch][0] & 0xFFFF, 12u) << "32 points of 3 x 16 bits";
            EXPECT_EQ(refs[batch][3], 0x69208003u);
        }
        ASSERT_EQ(tags.size(), 16u);
        // All sixteen batches were counted above; the contents are looked at in the first one
        // only.
        const unsigned int *batch = tags[0] + 4;
        EXPECT_EQ(batch[0], 32u) << "the count";
        EXPECT_EQ(batch[2], 0x6C0180D2u) << "the tag template at 0xD2";
        EXPECT_EQ(batch[5], 0x52512u) << "ST before the colour";
        KhRndrEndScene();
    });
}

// Cloud points at chosen places around a camera at the origin looking
// along +z; every other point behind the camera, where it is dropped.
static void PlacePoints(const std::vector<KHVEC> &points)
{
    // Fills the whole field first, so no point from the random field or an earlier placing stays
    // in view. The list passed in must not be longer than the field.
    for (int i = 0; i < CLOUD_POINT_COUNT; i++) {
        clouds[i][0] = clouds[i][1] = 0;
        clouds[i][2] = -14 * 16;
    }
    for (size_t i = 0; i < points.size(); i++) {
        // Stored in sixteenths with the fraction cut off: 14.8 * 16 = 236.8 becomes 236, which is
        // 14.75 units.
        clouds[i][0] = (short)(points[i].x * 16);
        clouds[i][1] = (short)(points[i].y * 16);
        clouds[i][2] = (short)(points[i].z * 16);
    }
}

CONSOLE_TEST(CloudProgram, SpritesShrinkWithDepthAndFadeTowardsTheFieldsEdge)
{
    InFreshProcess([] {
        StartClouds();
        SetFlatLights();
        KHMTL *checker = CheckerMaterial(0x80FFFFFF, 0x80404040);
        checker->sortkey = 100; // the world before the clouds
        KhMtlUpdate(checker);
        const KHGOBJ *background = Quad(checker, 30, 12, 20, 8, {0, 0, -1});
        // Two points on either side at depths 5 and 8 show the change of size, and the third lies
        // close to the field's limit of 15, where it should have faded.
        const KHVEC near_point = {-2, 0, 5}, mid_point = {2, 0, 8}, edge_point = {0, 2, 14.8f};
        PlacePoints({near_point, mid_point, edge_point});
        const KHVEC camera = {0, 0, 0};
        // No offset, so the points stand exactly where they were placed and ScreenPixel finds
        // their centres.
        const float offset[3] = {0, 0, 0};
        cloud_density = 128;
        FRAME plain = DrawScene([&] { KhRndrGobj(background, &khmtx_identity); });
        DrawScene([] {});
        FRAME clouded = DrawScene([&] {
            KhRndrGobj(background, &khmtx_identity);
            cloudRender(&camera, offset, (float)cloud_density);
        });
        WritePng("game-clouds.png", clouded);
        // Counts changed pixels from the sprite's centre to the right until one matches the plain
        // frame or the screen ends, so it measures about half a sprite's width.
        auto changed_run = [&](KHVEC p) {
            int x, y, run = 0;
            ScreenPixel(p, &x, &y);
            while (x + run < (int)W && clouded[y * W + x + run] != plain[y * W + x + run])
                run++;
            return run;
        };
        int near_half = changed_run(near_point), mid_half = changed_run(mid_point);
        EXPECT_GT(near_half, mid_half) << "nearer is larger";
        EXPECT_GT(mid_half, 4);
        int x, y;
        ScreenPixel(edge_point, &x, &y);
        unsigned int at_edge = clouded[y * W + x], under = plain[y * W + x];
        // Compares red, green and blue one byte at a time and leaves out the top byte. A
        // difference of up to 4 passes, which allows for a faint remainder and rounding.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR((int)(at_edge >> 8 * c & 0xFF), (int)(under >> 8 * c & 0xFF), 4) << "faded out at the edge";
    });
}

// A quad leaning away from the camera, so its texture coordinates carry a
// perspective Q, then one cloud batch whose first two sprites stand at the
// same depth: the first sprite's texels must be its second's.
CONSOLE_TEST(CloudProgram, ACloudBatchAfterAPerspectiveStripKeepsItsFirstSpritesTexels)
{
    InFreshProcess([] {
        StartClouds();
        SetFlatLights();
        KHMTL *checker = CheckerMaterial(0x80FFFFFF, 0x80404040);
        checker->sortkey = 100;
        KhMtlUpdate(checker);
        // The upper edge lies at depth 14 and the lower one at depth 5, so Q differs between the
        // corners of the same strip.
        std::vector<MODELVTX> corners = {{-3, -2, 14, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 0, 0},
                                         {3, -2, 14, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 4, 0},
                                         {-3, -3, 5, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 0, 4},
                                         {3, -3, 5, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 4, 4}};
        KHGEOM geom = {};
        geom.mtl = checker;
        geom.packet = TriangleListPacket(corners, {0, 1, 2, 2, 1, 3});
        // The centre is the middle of the quad's corners: y halfway between -2 and -3, z halfway
        // between 5 and 14.
        KHGOBJ leaning = Part({0, -2.5f, 9.5f}, 5, &geom);
        leaning.part_count = 1;
        // Equal height and depth give both sprites the same size and the same screen row, so their
        // pixels can be compared one to one. The left point is placed first and so leads the
        // batch.
        const KHVEC left = {-2, 0.5f, 8}, right = {2, 0.5f, 8};
        PlacePoints({left, right});
        const KHVEC camera = {0, 0, 0};
        const float offset[3] = {0, 0, 0};
        FRAME frame = DrawScene([&] {
            // The strip must go out before the clouds, since the test is about what its Q leaves
            // behind for the first sprite.
            KhRndrGScnObj(&leaning, &khmtx_identity);
            cloudRender(&camera, offset, 128);
        });
        WritePng("game-clouds-after-strip.png", frame);
        int lx, ly, rx, ry;
        ScreenPixel(left, &lx, &ly);
        ScreenPixel(right, &rx, &ry);
        ASSERT_EQ(ly, ry);
        // Without this, two sprites that were never drawn would match as background and the test
        // would pass.
        ASSERT_NE(frame[ly * W + lx], (unsigned int)BACKGROUND);
        std::set<unsigned int> texels;
        // Samples a 9 x 9 grid of points, five pixels apart, at the same distance from each
        // sprite's centre.
        for (int dy = -20; dy <= 20; dy += 5)
            for (int dx = -20; dx <= 20; dx += 5) {
                unsigned int first = frame[(ly + dy) * W + lx + dx], second = frame[(ry + dy) * W + rx + dx];
                EXPECT_EQ(first, second) << dx << " " << dy;
                texels.insert(first);
            }
        // At least two colours must turn up, or a sprite filled from a single texel would pass the
        // comparison as well.
        EXPECT_GE(texels.size(), 2u) << "the cloud picture's squares";
    });
}
