// Level lights: the rig handed to the renderer, its sweep, and the light-set
// file written and read back.
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "host/testsupport/consoletest.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The directions last handed to the renderer, caught at the link.
static KHVEC given_dir[3], given_col[3];
// Checks the level lights from both ends: what reaches the renderer and what survives the
// light-set file. The linker's symbol wrapping sends calls for the renderer's light setter to the
// __wrap_ function below, which copies the three directions and colours into given_dir and
// given_col, then passes the call on through the __real_ name. The tests set Level, LDATA and the
// light table, call the game's functions, and read those copies or the globals back. File tests go
// through LevelFileName, which the fixture sets to "lights", so SaveLights and LoadLights meet at
// LIGHTS.LGT.
extern "C" int __real__Z26KhRndrSetDirectionalLightsPK5KHVECS1_S1_S1_S1_S1_(const KHVEC *, const KHVEC *, const KHVEC *,
                                                                          const KHVEC *, const KHVEC *, const KHVEC *);
extern "C" int __wrap__Z26KhRndrSetDirectionalLightsPK5KHVECS1_S1_S1_S1_S1_(const KHVEC *d0, const KHVEC *c0,
                                                                          const KHVEC *d1, const KHVEC *c1,
                                                                          const KHVEC *d2, const KHVEC *c2)
{
    // The arguments alternate direction and colour, so they are sorted into two arrays before
    // copying. The vectors are copied by value because the caller may reuse its own after the
    // call.
    const KHVEC *dirs[3] = {d0, d1, d2}, *cols[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++) {
        given_dir[i] = *dirs[i];
        given_col[i] = *cols[i];
    }
    return __real__Z26KhRndrSetDirectionalLightsPK5KHVECS1_S1_S1_S1_S1_(d0, c0, d1, c1, d2, c2);
}

// Puts the shared globals in a known state before each test. Level and LDATA must name the same
// level, so a test that changes one changes both.
class LevelLights : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        KhFileInit(KHFILE_HOST);
        snprintf(LevelFileName, sizeof LevelFileName, "lights");
        Level = LEVEL_TEST;
        LDATA = &LData[LEVEL_TEST];
    }
};

// Builds a light whose values follow from the seed, so records that change places show up in a
// comparison. The seed must stay within 0 to 255, as it is cast to a colour byte. An ambient light
// keeps the zeroed target and dir.
static LevelLight Light(int type, float seed)
{
    LevelLight light = {};
    light.type = type;
    light.pos = {seed, seed + 1, seed + 2};
    light.radius = seed * 2;
    light.colour[0] = (unsigned char)seed;
    light.colour[1] = 200;
    light.colour[2] = 7;
    light.colour_f[0] = seed / 255;
    light.colour_f[1] = 1;
    light.colour_f[2] = 0.5f;
    if (type == LIGHT_DIRECTIONAL) {
        light.target = {-seed, 0, 4};
        light.dir = {0, 1, 0};
    }
    light.scope = LIGHT_LOCAL;
    light.blend = type == LIGHT_DIRECTIONAL ? LIGHT_OVERRIDE : LIGHT_COMBINE;
    return light;
}

// Exact equality, as a float written to the file and read back should not change at all.
static void ExpectSame(const KHVEC &a, const KHVEC &b, size_t i) { EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << i; }

// Ambient lights keep no target or direction in the file.
static void ExpectSameLight(const LevelLight &a, const LevelLight &b, size_t i)
{
    EXPECT_EQ(a.type, b.type) << i;
    ExpectSame(a.pos, b.pos, i);
    if (a.type == LIGHT_DIRECTIONAL) {
        ExpectSame(a.target, b.target, i);
        ExpectSame(a.dir, b.dir, i);
    }
    EXPECT_EQ(a.radius, b.radius) << i;
    EXPECT_EQ(memcmp(a.colour, b.colour, 3), 0) << i;
    EXPECT_EQ(memcmp(a.colour_f, b.colour_f, sizeof a.colour_f), 0) << i;
    EXPECT_EQ(a.scope, b.scope) << i;
    EXPECT_EQ(a.blend, b.blend) << i;
}

TEST_F(LevelLights, SavedSetsLoadBackTheSame)
{
    std::vector<LevelLight> set = {Light(LIGHT_AMBIENT, 1), Light(LIGHT_DIRECTIONAL, 2), Light(LIGHT_DIRECTIONAL, 3)};
    // Light gives local scope, so this one change puts both scopes through the file.
    set[0].scope = LIGHT_GLOBAL;
    // Only the total is set here; the ambient and directional counts checked below have to come
    // from SaveLights.
    LIGHTCOUNT = (int)set.size();
    for (size_t i = 0; i < set.size(); i++)
        Lights[i] = set[i];
    EXPECT_EQ(SaveLights(), 1);
    EXPECT_EQ(AMBIENTCOUNT, 1);
    EXPECT_EQ(DIRECTCOUNT, 2);
    // Three counts, then per light 43 bytes, 24 more for a directional one.
    EXPECT_EQ(HostFileBytes("LIGHTS.LGT").size(), 12u + 3 * 43 + 2 * 24);
    // Overwrites the table and the counts, so that what matches afterwards was read from the file
    // and not left over from the save.
    memset(Lights, 0xEE, sizeof Lights);
    LIGHTCOUNT = AMBIENTCOUNT = DIRECTCOUNT = 99;
    LoadLights();
    ASSERT_EQ(LIGHTCOUNT, 3);
    EXPECT_EQ(AMBIENTCOUNT, 1);
    EXPECT_EQ(DIRECTCOUNT, 2);
    for (size_t i = 0; i < set.size(); i++)
        ExpectSameLight(Lights[i], set[i], i);
}

TEST_F(LevelLights, ASaveThatCannotBeWrittenAnswersZero)
{
    snprintf(LevelFileName, sizeof LevelFileName, "no/such/folder/lights");
    LIGHTCOUNT = 1;
    Lights[0] = Light(LIGHT_AMBIENT, 1);
    EXPECT_EQ(SaveLights(), 0);
}

// The file as SaveLights writes it, with the counts given.
static std::string LightFile(int claimed, int present)
{
    // the table holds MAX_LIGHTS: records beyond it are copies of the last
    LIGHTCOUNT = std::min(present, (int)MAX_LIGHTS);
    // The remainder keeps the seed below 200, within the range of a colour byte, however many
    // lights are asked for.
    for (int i = 0; i < LIGHTCOUNT; i++)
        Lights[i] = Light(LIGHT_AMBIENT, (float)(i % 200));
    EXPECT_EQ(SaveLights(), 1);
    std::string bytes = HostFileBytes("LIGHTS.LGT");
    if (LIGHTCOUNT > 0) {
        // The division rounds down to one ambient record: 256 lights make 12 + 256 * 43 = 11020
        // bytes, and 11016 / 256 gives 43. Asking for 300 then appends 44 copies of the last
        // record.
        size_t record = (bytes.size() - 4) / LIGHTCOUNT;
        std::string last = bytes.substr(bytes.size() - record);
        for (int i = LIGHTCOUNT; i < present; i++)
            bytes += last;
    }
    // The first four bytes hold the total count; replacing them lets the file claim more or fewer
    // lights than it carries.
    memcpy(&bytes[0], &claimed, 4);
    return bytes;
}

// The count loaded is bounded three ways: by the table at 256, by the records in the file (5
// claimed, 2 there, 2 loaded), and by zero for a negative claim.
TEST_F(LevelLights, LoadingTakesAtMost256AndOnlyTheRecordsPresent)
{
    struct Case {
        int claimed, present, loaded;
    } cases[] = {{300, 300, 256}, {5, 2, 2}, {3, 3, 3}, {-4, 3, 0}};
    for (const Case &test : cases) {
        PutHostFile("LIGHTS.LGT", LightFile(test.claimed, test.present));
        // LightFile leaves LIGHTCOUNT at the number it saved, which could pass for a loaded count,
        // so it is spoiled first.
        LIGHTCOUNT = -1;
        LoadLights();
        EXPECT_EQ(LIGHTCOUNT, test.loaded) << test.claimed << " " << test.present;
    }
    PutHostFile("LIGHTS.LGT", "");
    LoadLights();
    EXPECT_EQ(LIGHTCOUNT, 0);
    snprintf(LevelFileName, sizeof LevelFileName, "missing");
    // A missing file has to clear all three counts, or the lights of the previous level would stay
    // in use.
    LIGHTCOUNT = AMBIENTCOUNT = DIRECTCOUNT = 7;
    LoadLights();
    EXPECT_EQ(LIGHTCOUNT + AMBIENTCOUNT + DIRECTCOUNT, 0);
}

static void ExpectNear(const KHVEC &a, const KHVEC &b, const char *what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// The titles replace the rig with their own level colour on all three lights, while the test level
// uses ldir and lcol. Both are set in one test, so the second call also has to undo the first.
TEST_F(LevelLights, TheTitlesLightTheirSceneFromOneSideAndTheBack)
{
    Level = LEVEL_TITLES;
    LDATA = &LData[LEVEL_TITLES];
    SetLevelLights();
    ExpectNear(given_dir[1], given_dir[0], "the second light as the first");
    ExpectNear(given_dir[2], {-given_dir[0].x, -given_dir[0].y, -given_dir[0].z}, "the third opposite");
    for (const KHVEC &colour : given_col)
        ExpectNear(colour, LDATA->light_col, "the level's light colour");

    Level = LEVEL_TEST;
    LDATA = &LData[LEVEL_TEST];
    SetLevelLights();
    ExpectNear(given_dir[0], ldir[0], "the sweeping light");
    ExpectNear(given_dir[1], {-1, 0, 0}, "fixed");
    ExpectNear(given_dir[2], {0, 0, 1}, "fixed");
    ExpectNear(given_col[1], lcol[1], "rig colour");

    SetShadowLights();
    for (const KHVEC &colour : given_col)
        ExpectNear(colour, {0, 0, 0}, "shadows are drawn with black lights");
}

// 480 updates are 360 degrees, so 120 are 90. The direction keeps its height and unit length while
// its horizontal part turns about the vertical axis.
TEST_F(LevelLights, TheMainLightTurnsOnceIn480Updates)
{
    SweepMainLight(0);
    KHVEC start = ldir[0];
    EXPECT_NEAR(start.x * start.x + start.y * start.y + start.z * start.z, 1.0f, 1e-5f);
    EXPECT_NEAR(fabsf(start.y), sinf((float)M_PI / 4), 1e-4f) << "an eighth of a turn off the horizontal";
    ExpectNear(given_dir[0], start, "handed to the renderer");
    SweepMainLight(480);
    ExpectNear(ldir[0], start, "a whole turn");
    SweepMainLight(120);
    KHVEC quarter = ldir[0];
    EXPECT_NEAR(quarter.y, start.y, 1e-5f);
    // A zero dot product of the horizontal parts means a right angle; it holds for a turn either
    // way, so the sense of the sweep is left open.
    EXPECT_NEAR(quarter.x * start.x + quarter.z * start.z, 0.0f, 1e-5f) << "a quarter turn about the vertical";
    EXPECT_NEAR(quarter.x * quarter.x + quarter.z * quarter.z, start.x * start.x + start.z * start.z, 1e-5f);
}

// Dividing by 256 leaves a full byte just short of 1, at 0.99609375. These quotients are exact in
// a float, so they are compared without a tolerance.
TEST_F(LevelLights, ColourBytesScaleByA256th)
{
    KHVEC out;
    ScaleColour(&out, 255, 128, 0);
    EXPECT_EQ(out.x, 255.0f / 256);
    EXPECT_EQ(out.y, 0.5f);
    EXPECT_EQ(out.z, 0.0f);
}
