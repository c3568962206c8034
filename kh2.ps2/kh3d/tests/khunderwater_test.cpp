// The underwater view: what a frame gets for each camera against the
// water, the band and wave packets word by word, a wave scene that cannot
// open, and a scene drawn through the host GS with the view over it.
#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/khshadow.h"
#include "kh3d/khunderwater.h"
#include "kh3d/tests/drawframe.h"

#include <cstring>
#include <vector>

typedef std::vector<unsigned int> WORDS;

// The camera's Y and Z axis rows in the y-z plane: pitch only.
typedef struct PITCH {
    float yy, yz, zy, zz;
} PITCH;
static const PITCH level = {1, 0, 0, 1};
static const PITCH up45 = {0.70710678f, -0.70710678f, 0.70710678f, 0.70710678f};
static const PITCH straight_up = {0, -1, 1, 0};

static void SetCamera(float height, const PITCH &pitch)
{
    KHCAMERA *camera = KhCameraCreate();
    float(*m)[4] = camera->mtx.m;
    m[1][1] = pitch.yy, m[1][2] = pitch.yz;
    m[2][1] = pitch.zy, m[2][2] = pitch.zz;
    m[3][1] = height;
    KhCameraSet(camera);
    KhCameraDestroy(camera);
}

// Speeds differ from entry to entry; every angle starts at 0.
static void SeedWaves(void)
{
    unsigned char bytes[2048];
    for (int i = 0; i < 2048; i++)
        bytes[i] = (unsigned char)(i * 7);
    KhRndrShadowInit(bytes);
}

// The main scene has ended and the light surfaces are laid out, as when
// the frame's effect passes reach the water.
static void StartWaterFrame(float camera_height, const PITCH &pitch)
{
    StartRenderer();
    KhLightInit();
    KhLightMatInit();
    SeedWaves();
    KhRndrBeginScene(-1);
    SetCamera(camera_height, pitch);
    KhRndrEndScene();
    KhLightFxSetup();
}

// The pass's packets in chain order, each from its DMA tag on.
typedef struct WATERPASSES {
    std::vector<WORDS> bands, columns, composites;
    std::vector<const unsigned int *> composite_materials; // the state block CALLed before each
} WATERPASSES;

static WATERPASSES walked;
static const unsigned int *last_call;

static const unsigned int *Collect(const unsigned int *tag, const char *)
{
    enum { VIF_DIRECT = 0x50, PRIM_STRIP = 4, PRIM_SPRITE = 6, COMPOSITE_DEPTH = 0x1FFFFFF };
    unsigned int id = tag[0] >> 28 & 7, qwc = tag[0] & 0xFFFF;
    if (id == DMATAG_CALL)
        last_call = (const unsigned int *)(uintptr_t)tag[1];
    if (id != DMATAG_CNT || tag[3] >> 24 != VIF_DIRECT || qwc < 2)
        return tag;
    const unsigned int *gif = tag + 4;
    unsigned int prim = gif[1] >> 15 & 0x7FF, nreg = gif[1] >> 28;
    WORDS words(tag, tag + 4 * (qwc + 1));
    if (prim == PRIM_STRIP && nreg == 8)
        walked.bands.push_back(words);
    else if (prim == PRIM_STRIP && nreg == 9)
        walked.columns.push_back(words);
    else if (prim == PRIM_SPRITE && gif[14] == COMPOSITE_DEPTH) {
        walked.composites.push_back(words);
        walked.composite_materials.push_back(last_call);
    }
    return tag;
}

// Runs the pass and walks what it added behind the frame's chain so far.
static WATERPASSES RunWater(void)
{
    const unsigned int *end = rndrstream_end;
    walked = {};
    last_call = nullptr;
    KhRndrWater();
    TagWalk(end, Collect);
    return walked;
}

static bool WavesAdvancedOnce(void)
{
    for (const auto &row : watertab)
        for (const unsigned short *e : row)
            if (e[0] != e[2] || e[1] != e[3])
                return false;
    return true;
}

static bool WavesStill(void)
{
    for (const auto &row : watertab)
        for (const unsigned short *e : row)
            if (e[0] || e[1])
                return false;
    return true;
}

enum { OPAQUE = 15, BLENDED = 12 };

CONSOLE_TEST(KhRndrWater, DrawsWhatTheCameraAgainstTheWaterCallsFor)
{
    const struct {
        const char *name;
        float camera, water;
        PITCH pitch;
        bool drawn;
        size_t band_quads;
        int composite; // the surface material
    } cases[] = {
        {"level camera just under the surface: soft band, blended copy", 0, 0.02f, level, true, 2, BLENDED},
        {"camera at the water's height: one line, one quad", 0, 0, level, true, 1, BLENDED},
        {"pitched up under the surface: the band across the lower screen", 0, 0.1f, up45, true, 2, BLENDED},
        {"deep under water: no band, the copy opaque", -10, 0, level, true, 0, OPAQUE},
        {"looking straight up a unit under: all under water", -1, 0, straight_up, true, 0, OPAQUE},
        {"just above the water: the line below the screen", 0.4f, 0, level, false, 0, 0},
        {"looking straight up, the near plane above the surface", -0.1f, 0, straight_up, false, 0, 0},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartWaterFrame(c.camera, c.pitch);
            KhRndrWaterLevelTint(0x80808040u, c.water);
            unsigned char *free = rndrstream_free;
            WATERPASSES passes = RunWater();
            EXPECT_EQ(KhRndrWaterLevel, -10000.0f) << c.name << ": a new level is needed every frame";
            if (!c.drawn) {
                EXPECT_EQ(rndrstream_free, free) << c.name << ": nothing appended";
                EXPECT_TRUE(WavesStill()) << c.name;
                return;
            }
            if (c.band_quads) {
                ASSERT_EQ(passes.bands.size(), 1u) << c.name;
                EXPECT_EQ(passes.bands[0][4] & 0x7FFF, c.band_quads) << c.name;
            } else {
                EXPECT_TRUE(passes.bands.empty()) << c.name;
            }
            EXPECT_EQ(passes.columns.size(), 10u) << c.name;
            EXPECT_TRUE(WavesAdvancedOnce()) << c.name;
            ASSERT_EQ(passes.composites.size(), 1u) << c.name;
            EXPECT_EQ(passes.composite_materials[0], KhMtlGetStateBlockDma(KhLgtSurf[c.composite])) << c.name;
            EXPECT_EQ(WORDS(passes.composites[0].begin() + 12, passes.composites[0].begin() + 16),
                      (WORDS{0x40, 0x80, 0x80, 0x80}))
                << c.name << ": the tint";
        });
}

CONSOLE_TEST(KhRndrWater, LeavesTheLevelAndTheScreenAloneAboveTheWater)
{
    const struct {
        const char *name;
        float camera, water;
    } cases[] = {
        {"no water", 0, -10000},
        {"a level below -10000", -20000, -20000},
        {"half a unit above", 0.5f, 0},
        {"well above", 5, 0},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartWaterFrame(c.camera, level);
            KhRndrWaterLevelTint(0x80808080u, c.water);
            unsigned char *free = rndrstream_free;
            KhRndrWater();
            EXPECT_EQ(rndrstream_free, free) << c.name;
            EXPECT_EQ(KhRndrWaterLevel, c.water) << c.name << ": kept";
            EXPECT_TRUE(WavesStill()) << c.name;
        });
}

// No frame loop gives a level: the water lies at 0 until the effect has
// run once.
CONSOLE_TEST(KhRndrWater, WithNoLevelEverGivenRunsOnceAtHeightZero)
{
    InFreshProcess([] {
        StartWaterFrame(-10, level);
        EXPECT_EQ(RunWater().composites.size(), 1u) << "under the water at 0";
        EXPECT_EQ(KhRndrWaterLevel, -10000.0f);
        unsigned char *free = rndrstream_free;
        KhRndrWater();
        EXPECT_EQ(rndrstream_free, free) << "the next frame has no water";
    });
}

// One corner of the band: black, its alpha, the position at the nearest depth.
static void AddBandCorner(WORDS *words, unsigned int alpha, unsigned int x, unsigned int y)
{
    words->insert(words->end(), {0, 0, 0, alpha, x, y, 0xFFFFFF, 0});
}

CONSOLE_TEST(KhRndrWater, TheBandRisesFromTheNearLineToTheFarOneAndCoversTheRest)
{
    // Pitched up 87 degrees the line climbs fast with depth: at the near
    // plane it lies far above the screen.
    const PITCH steep = {0.052335956f, -0.99862953f, 0.99862953f, 0.052335956f};
    const struct {
        const char *name;
        float water;
        PITCH pitch;
        std::vector<std::pair<unsigned int, unsigned int>> corners; // alpha, y
    } cases[] = {
        // 32768 - 4553.3 x 0.02 / d at d = 0.15 and 0.25.
        {"two lines", 0.02f, level, {{0, 32160}, {0, 32160}, {128, 32403}, {128, 32403},
                                     {128, 32403}, {128, 32403}, {128, 34816}, {128, 34816}}},
        {"one line, through the centre", 0, level, {{128, 32768}, {128, 32768}, {128, 34816}, {128, 34816}}},
        {"the near line kept at the top of the GS's range", 0.249f, steep,
         {{0, 0}, {0, 0}, {128, 33011}, {128, 33011}, {128, 33011}, {128, 33011}, {128, 34816}, {128, 34816}}},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartWaterFrame(0, c.pitch);
            KhRndrWaterLevelTint(0, c.water);
            WATERPASSES passes = RunWater();
            ASSERT_EQ(passes.bands.size(), 1u) << c.name;
            unsigned int nloop = (unsigned int)c.corners.size() / 4, qwc = 1 + 8 * nloop;
            WORDS expected = {0x10000000u | qwc, 0, 0x10000000u, 0x50000000u | qwc,
                              0x8000u | nloop, 0x80024000u, 0x51515151u, 0};
            for (size_t k = 0; k < c.corners.size(); k++)
                AddBandCorner(&expected, c.corners[k].first, k & 1 ? 37896 : 27640, c.corners[k].second);
            EXPECT_EQ(passes.bands[0], expected) << c.name;
        });
}

// Words of the wave column's quad r, corner k: ST then XYZ2.
static WORDS WaveCorner(const WORDS &column, int r, int k)
{
    auto at = column.begin() + 8 + 36 * r + 4 + 8 * k;
    return WORDS(at, at + 8);
}

static unsigned int FloatWord(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

CONSOLE_TEST(KhRndrWater, TheWaveCopyIsTenColumnsOfFourteenQuadsOnTheGrid)
{
    InFreshProcess([] {
        StartWaterFrame(-10, level);
        // One corner a quarter turn round on both paths: sine and cosine
        // -0.7071, truncated towards zero.
        watertab[2][3][0] = watertab[2][3][1] = 40960;
        KhRndrWaterLevelTint(0, 0);
        WATERPASSES passes = RunWater();
        ASSERT_EQ(passes.columns.size(), 10u);
        const WORDS &first = passes.columns[0];
        EXPECT_EQ(WORDS(first.begin(), first.begin() + 8),
                  (WORDS{0x1000007Fu, 0, 0x10000000u, 0x5000007Fu, 0x800Eu, 0x90024000u, 0x25252521u, 5}))
            << "127 quadwords; 14 loops of RGBAQ and four ST, XYZ2";
        EXPECT_EQ(WORDS(first.begin() + 8, first.begin() + 12), (WORDS{128, 128, 128, 128}));
        const unsigned int one = FloatWord(1.0f), sixteenth = FloatWord(1.0f / 16.0f);
        const int ox = 16 * (2048 - 320), oy = 16 * (2048 - 112);
        const struct {
            const char *name;
            int column, r, k;
            WORDS words;
        } corners[] = {
            {"fresh angles: down by cos 0 x 32", 0, 0, 0, {0, 0, one, 0, ox - 8, oy + 32 - 8, 0xFFFFFF, 0}},
            {"the next column", 0, 0, 1, {sixteenth, 0, one, 0, ox + 1024 - 8, oy + 24, 0xFFFFFF, 0}},
            {"the next row", 0, 0, 2, {0, sixteenth, one, 0, ox - 8, oy + 256 + 24, 0xFFFFFF, 0}},
            {"the last corner of the grid", 9, 13, 3,
             {FloatWord(10 / 16.0f), FloatWord(14 / 16.0f), one, 0, ox + 10240 - 8, oy + 3584 + 24, 0xFFFFFF, 0}},
            {"the turned corner as a quad's first", 3, 2, 0,
             {FloatWord(3 / 16.0f), FloatWord(2 / 16.0f), one, 0, ox + 3072 - 45 - 8, oy + 512 - 22 - 8, 0xFFFFFF, 0}},
            {"and as the last of the quad above to its left", 2, 1, 3,
             {FloatWord(3 / 16.0f), FloatWord(2 / 16.0f), one, 0, ox + 3072 - 45 - 8, oy + 512 - 22 - 8, 0xFFFFFF, 0}},
        };
        for (const auto &c : corners)
            EXPECT_EQ(WaveCorner(passes.columns[(size_t)c.column], c.r, c.k), c.words) << c.name;
    });
}

CONSOLE_TEST(KhRndrWater, AWaveSurfaceThatIsGoneSkipsTheCopyButTheWavesMoveAndTheCopyIsLaidOver)
{
    InFreshProcess([] {
        StartWaterFrame(0, level);
        KhTexDestroy(KhLgtHSurf[4]);
        KhRndrWaterLevelTint(0x80808080u, 0.02f);
        WATERPASSES passes = RunWater();
        EXPECT_EQ(passes.bands.size(), 1u);
        EXPECT_TRUE(passes.columns.empty());
        EXPECT_TRUE(WavesAdvancedOnce());
        ASSERT_EQ(passes.composites.size(), 1u);
        EXPECT_EQ(passes.composite_materials[0], KhMtlGetStateBlockDma(KhLgtSurf[BLENDED]));
        EXPECT_EQ(KhRndrWaterLevel, -10000.0f);
    });
}

enum { LIGHT = 0xE0E0E0, DARK = 0x202020 };

static unsigned int Checker(int x, int y) { return (x / 16 + y / 16) & 1 ? LIGHT : DARK; }

// A checkerboard of 16-pixel squares with alpha 0, the level camera just
// under the surface, and the wave grid's two left columns swung a quarter
// turn back in x (the rest wander) so the left of the copy moves evenly.
CONSOLE_TEST(KhRndrWater, TintsAndDisplacesTheScreenBelowTheWaterLineOnly)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        KhLightMatInit();
        SeedWaves();
        for (int r = 0; r < 15; r++)
            for (int c = 0; c < 21; c++) {
                watertab[r][c][0] = (unsigned short)(c < 2 ? 49152 : 7000 * c + 5000 * r);
                watertab[r][c][1] = (unsigned short)(c < 2 ? 0 : 9000 * r + 3000 * c);
            }
        FRAME pixels = DrawScene([] {
            SetCamera(0, level);
            KhRndrClear(0, DARK, 1.0f);
            KhLightOpenRectStream(KhLgtGreyNZMat);
            for (int y = 0; y < (int)H; y += 16)
                for (int x = 0; x < (int)W; x += 16)
                    if (Checker(x, y) == LIGHT)
                        KhRndrRectUV3di(16 * x, 16 * y, 256, 256, LIGHT, 0, 0, 0, 0, 0);
            KhLightCloseRectStream();
            KhRndrEndScene();
            KhLightFxSetup();
            KhRndrWaterLevelTint(0x80808040u, 0.02f);
            KhRndrWater();
            KhRndrBeginScene(-1);
        });
        WritePng("kh3d-underwater.png", pixels);
        auto rgb = [&](int x, int y) { return pixels[(size_t)(y * W + x)] & 0xFFFFFF; };
        // The line runs from row 74 (near) to row 89 (far).
        for (int y = 0; y < 73; y++)
            for (int x = 0; x < (int)W; x++)
                ASSERT_EQ(rgb(x, y), Checker(x, y)) << "above the water, " << x << ", " << y;
        for (int y = 92; y < (int)H; y++)
            for (int x = 0; x < (int)W; x++) {
                unsigned int p = rgb(x, y), red = p & 0xFF, green = p >> 8 & 0xFF, blue = p >> 16;
                ASSERT_EQ(green, blue) << x << ", " << y;
                ASSERT_NEAR((double)red, green / 2.0, 1.0) << "the tint halves red, " << x << ", " << y;
            }
        // Screen x reads copy texel 4 + 0.9875 (x + 0.5), which shows the
        // scene 4 pixels further right; y reads 4 + 0.964 (y + 0.5), which
        // shows the scene 2 rows higher.
        const struct {
            int x, y, scene_x, scene_y;
        } spots[] = {{10, 150, 18, 147}, {2, 150, 10, 147}, {40, 120, 47, 118}, {20, 200, 28, 195}};
        for (const auto &s : spots) {
            unsigned int scene = Checker(s.scene_x, s.scene_y);
            EXPECT_EQ(rgb(s.x, s.y) >> 8 & 0xFF, scene & 0xFF) << s.x << ", " << s.y;
        }
        EXPECT_NE(Checker(10, 150), Checker(18, 147)) << "a spot that shows the move";
    });
}
