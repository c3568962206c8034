// The object table's look-up and drawing, scene-object animation and touch
// tests, the game debris rows, and the animation effects: which rows fire
// when, their effects, sounds and footprints.
#include "demogame/creature.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/soundbatch.h"
#include "gamelib/debris/tests/debristest.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khrndrtrail.h"
#include "khps2/asmdma.h"

#include <vector>

// Checks the object table and the effects fired by animations, from fixed rows up to footprints.
// InitObjectTable turns rows into handles on a NamedScene's specials, and Draw3DObject's test
// reads matrices back from the object's own material stream. The effect tests share one path:
// DefineEffects names the types, InitGameDebris resolves rows to type numbers, and AddAnimDebris
// fires rows by the animation's time, which shows in the debris keys, the sound batch and the
// footprint ring. Much of this state is global and carries over between calls, so many checks
// compare a counter before and after.
TEST(ObjTab, RowsKeepTheirSceneNameLevelsAndDrawingByNumber)
{
    // levels holds one bit per level number: 0x2 is level 1 and 0x1000 is level 12, while
    // 0xFFFFFFFF admits them all. visible 1 leaves the object to its scene's own drawing; 0 has
    // InitObjectTable hide it.
    const struct {
        int row;
        KHGSCENE **scene;
        const char *name;
        unsigned int levels;
        int visible;
    } rows[] = {
        {0, &berrix_scene, "berrix", 0xFFFFFFFF, 0},   {17, &world_scene, "plax_cloud", 0xFFFFFFFF, 0},
        {21, &berrix_scene, "ammo", 0x42000, 0},       {23, &crate_scene, "end_crate", 0xFFFFFFFF, 0},
        {25, &berrix_scene, "pella_head", 0xFFFFFFFF, 0}, {28, &crate_scene, "shadow", 0xFFFFFFFF, 0},
        {30, &world_scene, "view_00", 0x100000, 0},    {54, &world_scene, "view_24", 0x100000, 0},
        {55, &world_scene, "boulder1", 0x2, 1},        {56, &world_scene, "boulder2", 0x2, 1},
        {57, &world_scene, "sword", 0x1000, 0},        {59, &world_scene, "coal", 0x20000, 0},
        {64, &world_scene, "ballon_02", 0x42000, 0},   {65, &world_scene, "hut_00", 0x2, 0},
        {66, &world_scene, "tornado", 0x2000, 0},      {72, &world_scene, "explosion_03", 0x2000, 0},
    };
    for (const auto &r : rows) {
        const ObjectTable &row = ObjTab[r.row];
        EXPECT_EQ(row.scene_var, r.scene) << r.row;
        EXPECT_STREQ(row.name, r.name) << r.row;
        EXPECT_EQ(row.levels, r.levels) << r.row;
        EXPECT_EQ(row.visible, r.visible) << r.row;
    }
    EXPECT_STREQ(GDeb[16].name, "VROMP_FOOTFALL");
    EXPECT_STREQ(GDeb[47].name, "FISHDRIP");
    const AnimDebris &heavy = ADeb[13];
    EXPECT_EQ(heavy.action, ACT_IDLE05);
    EXPECT_EQ(heavy.end_time, 28.0f);
    EXPECT_EQ(heavy.angle, 20935);
    // The entry after the last of the ADEB_ROWS rows is an end mark with character -1, so the
    // array needs at least ADEB_ROWS + 1 entries.
    EXPECT_EQ(ADeb[ADEB_ROWS].character, -1);
}

// Level 1: the boulders stay drawn by the world scene, the fruit-scene rows
// are hidden for game code to draw, and the sword of level 12 is left alone.
TEST(InitObjectTable, FindsTheRowsOfTheLevelAndHidesWhatGameCodeDraws)
{
    NamedScene fruit({"berrix", "crystal"}), world({"boulder1", "boulder2", "sword", "plax_ball"});
    world.Instance("boulder2").flags = KHINSTANCE_VISIBLE; // shown again by its row
    berrix_scene = &fruit.scene;
    world_scene = &world.scene;
    crate_scene = nullptr;
    ObjTab[22].handle.special = world.Special("sword"); // left from an earlier level
    Level = 1;
    InitObjectTable();

    // NamedScene starts its instances enabled and visible, so KHINSTANCE_VISIBLE alone means that
    // the row cleared KHINSTANCE_ENABLED. boulder2 lost that flag above and has it again because
    // its row has visible 1.
    const struct {
        int row;
        KHINSTANCE *instance; // null: the row is not in use
        unsigned int flags;
    } rows[] = {
        {0, &fruit.Instance("berrix"), KHINSTANCE_VISIBLE},
        {3, &fruit.Instance("crystal"), KHINSTANCE_VISIBLE},
        {1, nullptr, 0}, // not in the scene
        {16, &world.Instance("plax_ball"), KHINSTANCE_VISIBLE},
        {55, &world.Instance("boulder1"), KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE},
        {56, &world.Instance("boulder2"), KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE},
        {22, nullptr, 0}, // its scene is not loaded
        {57, nullptr, 0}, // another level's
    };
    for (const auto &r : rows) {
        const KHSPECIALHANDLE &handle = ObjTab[r.row].handle;
        if (!r.instance) {
            EXPECT_EQ(handle.special, nullptr) << r.row;
            continue;
        }
        ASSERT_NE(handle.special, nullptr) << r.row;
        EXPECT_EQ(handle.special->instance, r.instance) << r.row;
        EXPECT_EQ(r.instance->flags, r.flags) << r.row;
    }
    EXPECT_EQ(world.Instance("sword").flags, (unsigned)(KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE));

    // A second call has to resolve the rows anew: row 57 with bit 12 comes into use, and row 55
    // with bit 1 must drop the handle it got on level 1.
    Level = 12;
    InitObjectTable();
    EXPECT_EQ(ObjTab[57].handle.special, world.Special("sword"));
    EXPECT_EQ(ObjTab[55].handle.special, nullptr);
    // Both globals point at scenes local to this test, so they are cleared before those are
    // destroyed.
    berrix_scene = world_scene = nullptr;
}

// Builds a matrix for row vectors: the scale on the diagonal and the translation in row 3.
static KHMTX Scaled(float s, float x, float y, float z)
{
    KHMTX m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z, m.m[3][3] = 1;
    return m;
}

// Compares entry by entry within 1e-5, since a quarter turn worked out in floats need not give an
// exact 0.
static void ExpectMatrix(const KHMTX &got, const KHMTX &want, const char *what)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

CONSOLE_TEST(Draw3DObject, ScalesTurnsByTheAnglesGivenAndPlaces)
{
    InFreshProcess([] {
        StartDrawing();
        NamedScene scene({"clock"});
        scene.Drawable();
        const KHVEC at = {1, 2, 10};
        // Angles count 65536 to a turn, so 0x4000 is 90 degrees. The pitch sends the y row to +z
        // and the z row to -y; the yaw sends the x row to -z and the z row to +x. Each row keeps
        // its length of 0.5, and row 3 stays as it is because the turn comes before the placing.
        KHMTX quarter_pitch = Scaled(0.5f, 1, 2, 10), quarter_yaw = Scaled(0.5f, 1, 2, 10);
        quarter_pitch.m[1][1] = 0, quarter_pitch.m[1][2] = 0.5f, quarter_pitch.m[2][1] = -0.5f, quarter_pitch.m[2][2] = 0;
        quarter_yaw.m[0][0] = 0, quarter_yaw.m[0][2] = -0.5f, quarter_yaw.m[2][0] = 0.5f, quarter_yaw.m[2][2] = 0;
        const struct {
            const char *what;
            unsigned short xrot, yrot;
            KHMTX want;
        } cases[] = {
            {"both angles 0", 0, 0, Scaled(0.5f, 1, 2, 10)},
            {"a quarter pitch", 0x4000, 0, quarter_pitch},
            {"a quarter yaw", 0, 0x4000, quarter_yaw},
        };
        for (const auto &c : cases) {
            // DrawnAt returns what gathered since the last reset, so without this the second case
            // would already find two matrices instead of one.
            scene.Reset();
            Draw3DObject(&at, c.xrot, c.yrot, &scene.scene, scene.Special("clock"), 0.5f);
            std::vector<KHMTX> drawn = scene.DrawnAt("clock");
            ASSERT_EQ(drawn.size(), 1u) << c.what;
            ExpectMatrix(drawn[0], c.want, c.what);
        }
        scene.Reset();
        Draw3DObject(&at, 0, 0, nullptr, scene.Special("clock"), 0.5f);
        Draw3DObject(&at, 0, 0, &scene.scene, nullptr, 0.5f);
        // The scene has one object, so index 1 is the first one out of range. The three refused
        // draws share one reset, and a single empty list covers them all.
        scene.Instance("clock").obj_index = 1;
        Draw3DObject(&at, 0, 0, &scene.scene, scene.Special("clock"), 0.5f);
        EXPECT_TRUE(scene.DrawnAt("clock").empty()) << "no scene, no special, an object out of the scene";
    });
}

// Counts the clear marks among the tags of the system stream. Earlier clears stay in the count, so
// a caller compares it before and after a draw.
static size_t DepthClears(void)
{
    enum { MARK_CLEARSCREEN = 15 };
    size_t clears = 0;
    for (const unsigned int *tag : StreamTags(rndrstream_system))
        clears += Mark(tag) == MARK_CLEARSCREEN;
    return clears;
}

// The sky's parts are drawn, then the depth is cleared, which ends the
// scene's material streams: the clear tells whether anything was drawn.
CONSOLE_TEST(DrawParallax, ClearsTheDepthOnlyWhenASkyObjectWasDrawn)
{
    InFreshProcess([] {
        StartDrawing();
        NamedScene world({"plax_ball", "plax_cloud"});
        world.Drawable();
        pNuCam = KhCameraCreate();
        pNuCam->farclip = 400;
        pNuCam->mtx.m[3][2] = 10; // ahead of the camera set
        // The sky rows are filled by hand instead of through InitObjectTable. A scene with a null
        // special is the state of a row without an object on this level.
        ObjTab[16].handle = {&world.scene, nullptr};
        ObjTab[17].handle = {&world.scene, nullptr};
        size_t before = DepthClears();
        DrawParallax();
        EXPECT_EQ(DepthClears(), before) << "no sky on this level";
        ObjTab[17].handle.special = world.Special("plax_cloud");
        DrawParallax();
        // The count was taken ahead of both calls, so exactly one more means that one drawn sky
        // object is enough and that the empty row 16 adds no clear of its own.
        EXPECT_EQ(DepthClears(), before + 1);
    });
}

TEST(HGobjAnim, StartStopAndResetTheInstancesAnimationOnlyWhenItHasOne)
{
    NamedScene scene({"gong", "still"});
    KHINSTANIM anim = {};
    anim.time = 7.0f;
    anim.flags = KHINSTANIM_LOOPING;
    scene.Instance("gong").anim = &anim;
    KHSPECIALHANDLE gong = {&scene.scene, scene.Special("gong")}, still = {&scene.scene, scene.Special("still")},
                    unused = {&scene.scene, nullptr};
    // The steps run in this order on one animation, each starting from the state the last one
    // left. Start and stop change only the playing flag and keep the time of 7.0; reset also stops
    // the animation and puts the time at 1.0, not 0. The looping flag survives all of them.
    const struct {
        const char *what;
        int (*call)(KHSPECIALHANDLE *);
        unsigned int flags;
        float time;
    } steps[] = {
        {"start", StartHGobjAnim, KHINSTANIM_LOOPING | KHINSTANIM_PLAYING, 7.0f},
        {"stop", StopHGobjAnim, KHINSTANIM_LOOPING, 7.0f},
        {"start again", StartHGobjAnim, KHINSTANIM_LOOPING | KHINSTANIM_PLAYING, 7.0f},
        {"reset", ResetHGobjAnim, KHINSTANIM_LOOPING, 1.0f},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(step.call(&gong), 1) << step.what;
        EXPECT_EQ(anim.flags, step.flags) << step.what;
        EXPECT_EQ(anim.time, step.time) << step.what;
        // The same call must answer 0 for an instance without an animation, for a handle without a
        // special and for no handle at all.
        EXPECT_EQ(step.call(&still), 0) << step.what;
        EXPECT_EQ(step.call(&unused), 0) << step.what;
        EXPECT_EQ(step.call(nullptr), 0) << step.what;
    }
}

TEST(PlayerObjectAnimCollision, TouchesWithinTheHeightsAndTheSummedRadii)
{
    NamedScene scene({"boulder1"});
    KHINSTANIM anim = {};
    KhMtxSetIdentity(&anim.mtx);
    anim.mtx.m[3][0] = 10, anim.mtx.m[3][1] = 2;
    // The animation's matrix puts the object at x 10, y 2. Its radius of 0.4 and the body's 0.3
    // give a reach of 0.7, so 0.6 away touches and 0.71 does not. In height the object spans 2 -
    // 0.4 to 2 + 0.4: the feet must be below 2.4 and the head above 1.6.
    const struct {
        const char *what;
        float x, bottom, top;
        bool animated, hidden;
        int dead, touch;
    } cases[] = {
        {"beside the animated point", 10.6f, 1.5f, 3.0f, true, false, 0, 1},
        {"just out of reach", 10.71f, 1.5f, 3.0f, true, false, 0, 0},
        {"feet just below the top", 10, 2.39f, 3.0f, true, false, 0, 1},
        {"standing above it", 10, 2.41f, 3.0f, true, false, 0, 0},
        {"head below it", 10, 0.0f, 1.59f, true, false, 0, 0},
        {"the rest matrix without an animation", 0, 0, 1, false, false, 0, 1},
        {"hidden", 10, 1.5f, 3.0f, true, true, 0, 0},
        {"dying", 10, 1.5f, 3.0f, true, false, 1, 0},
    };
    for (const auto &c : cases) {
        KHINSTANCE &instance = scene.Instance("boulder1");
        // Without an animation the place comes from the instance's own matrix, at x 0 and y 0,
        // which is why that case has its body at x 0 with heights 0 to 1.
        instance.anim = c.animated ? &anim : nullptr;
        instance.mtx.m[3][0] = 0;
        // Hidden means that KHINSTANCE_ENABLED is missing; KHINSTANCE_VISIBLE alone does not make
        // an object touchable.
        instance.flags = c.hidden ? KHINSTANCE_VISIBLE : KHINSTANCE_ENABLED;
        GameObject body = {};
        body.pos = {c.x, 0, 0};
        body.bottom = c.bottom, body.top = c.top, body.radius_eff = 0.3f;
        body.dead = (unsigned char)c.dead;
        EXPECT_EQ(PlayerObjectAnimCollision(&body, scene.Special("boulder1"), 0.4f), c.touch) << c.what;
    }
    GameObject body = {};
    EXPECT_EQ(PlayerObjectAnimCollision(nullptr, scene.Special("boulder1"), 0.4f), 0);
    EXPECT_EQ(PlayerObjectAnimCollision(&body, nullptr, 0.4f), 0);
}

// ---- particle effects

// Effect types named as the level's definitions would name them.
static void DefineEffects(const std::vector<const char *> &names)
{
    // Types are numbered from 1 in the order of the list, so the first name becomes type 1. The
    // expected type numbers in the tests below depend on that order.
    int slot = 1;
    for (const char *name : names)
        DefineType(slot++, [&](EffectType &t) { snprintf(t.name, DEB_NAME_BYTES, "%s", name); });
}

// Particles burst into the type's shared instance.
static int Burst(int type)
{
    // A shared_key of -1 means that the type has no shared instance, which counts as 0 and must
    // not be used as an index. The count includes earlier bursts, so tests with several cases take
    // differences.
    int shared = effecttypes[type].shared_key;
    return shared == -1 ? 0 : debkeydata[shared].next_particle;
}

CONSOLE_TEST(GameDebris, RowsResolveByNameAndUnknownRowsSpawnNothing)
{
    InFreshProcess([] {
        StartEffects();
        // The types must have their names before InitGameDebris looks them up. DUST becomes type 1
        // and SAND type 2, which rows 3 and 4 then resolve to.
        DefineEffects({"DUST", "SAND"});
        InitGameDebris();
        EXPECT_EQ(GDeb[3].effect, 1);
        EXPECT_EQ(GDeb[4].effect, 2);
        EXPECT_EQ(GDeb[5].effect, -1) << "not among the level's definitions";

        const KHVEC at = {1, 2, 3};
        // Row 5 exists but resolved to -1; the other numbers include a negative one and one far
        // too large. Both ways of spawning must ignore all of them.
        for (int row : {5, 48, -1, 1000}) {
            AddGameDebris(row, &at);
            AddGameDebris2(row, &at, 10, 0, 0);
        }
        EXPECT_EQ(freedebkeyptr, 0) << "nothing spawned";
        EXPECT_EQ(Burst(1) + Burst(2), 0);

        // AddGameDebris takes a key of its own, placed at the given point, while AddGameDebris2
        // puts its 10 particles into the type's shared instance, where Burst counts them.
        AddGameDebris(3, &at);
        ASSERT_EQ(freedebkeyptr, 1);
        const DebrisKey &finite = debkeydata[freedebkeys[0]];
        EXPECT_EQ(finite.type, 1);
        EXPECT_EQ(finite.position.y, 2.0f);
        AddGameDebris2(4, &at, 10, 0, 0);
        EXPECT_EQ(Burst(2), 10);
        // The turn about y is a quarter on from the one given: none here.
        const KHMTX &emit = debkeydata[effecttypes[2].shared_key].emit_matrix;
        // This entry is the cosine of the turn about y: an unturned matrix would hold 1, and the
        // quarter added to the given 0 makes it 0.
        EXPECT_NEAR(emit.m[0][0], 0.0f, 1e-5f);
    });
}

// ---- animation effects

struct AnimEffects {
    CharacterModel model = {};
    AnimList runs[MAXACTIONS] = {};
    // One locator serves every pLOCATOR entry, since the tests take positions from poi. A null
    // entry stands for a model that lacks the locator.
    KHPOINTOFINTEREST locator = {};
    KHMTX poi[CREATURE_POIS];
    GameObject creature = {};
    // LDATA points at this member, so the fixture has to outlive the AddAnimDebris calls made with
    // it, and the fixture built last is the one whose flags count.
    LevelData level = {};

    // Gives the model every action at speed 1.0 and every locator. Locator i stands at x 1 + i, so
    // an effect's position tells where it came from: x 2 is locator 1 and x 3 is locator 2. The
    // model and LDATA point into this object, so a copy would still refer to the first one's
    // members.
    explicit AnimEffects(int character)
    {
        model.character = (short)character;
        for (int action = 0; action < MAXACTIONS; action++) {
            runs[action].speed = 1.0f;
            model.animlist[action] = &runs[action];
        }
        for (int i = 0; i < CREATURE_POIS; i++) {
            KhMtxSetIdentity(&poi[i]);
            poi[i].m[3][0] = 1.0f + i; // near the camera, within hearing
            poi[i].m[3][1] = 0.05f;
            model.pLOCATOR[i] = &locator;
        }
        // A non-zero ground means standing, and 0 means in the air; liquid -1 means in no liquid.
        creature.ground = 0x2;
        creature.liquid = -1;
        level.flags = LEVEL_ANIM_EFFECTS;
        LDATA = &level;
    }
};

// Sets up what the animation effect tests share. Effects are named before InitGameDebris resolves
// the rows. A test that needs ground loads it after this call, as the footprint test does.
static void StartAnimEffects(void)
{
    StartEffects();
    DefineEffects({"VROMP_FOOTFALL", "VROMP_BREATH", "VROMP_HVYBREATH", "FISHDRIP", "VROMP_JUMP"});
    InitGameDebris();
    // Empties the sound batch, so that SoundsQueued lists only what the test itself sets off.
    senddata[0] = 0;
    IOP_Cnt = 0;
    ResetGameSfx();
    PLAYERCOUNT = 0;
    noterraininit();
}

// These are the places, from 1, in the list StartAnimEffects passes to DefineEffects. Reordering
// that list means renumbering here.
enum { FOOTFALL = 1, BREATH = 2, HEAVY_BREATH = 3, DRIP = 4, JUMP = 5 };

// Hero 0 running at speed 1.0 steps 0.5 a frame: row 0 fires in the one
// frame reaching 16.0, with its footfall and sound 10, only while standing.
CONSOLE_TEST(AddAnimDebris, TheRunsFootfallFiresInTheFrameReachingItsTime)
{
    InFreshProcess([] {
        StartAnimEffects();
        AnimEffects hero(VROMP);
        std::vector<float> fired;
        // Half steps are exact in floats, so t hits 16.0 itself and fired can be compared for
        // equality. A row fires when its time lies after t - 0.5 and no later than t: at 16.0 the
        // frame before was 15.5, while at 16.5 it was 16.0 and the moment has passed.
        for (float t = 14.0f; t <= 18.0f; t += 0.5f) {
            int before = freedebkeyptr;
            AddAnimDebris(&hero.model, hero.poi, ACT_RUN, &hero.creature, t);
            if (freedebkeyptr > before)
                fired.push_back(t);
        }
        EXPECT_EQ(fired, std::vector<float>{16.0f});
        EXPECT_EQ(debkeydata[freedebkeys[0]].type, FOOTFALL);
        EXPECT_EQ(debkeydata[freedebkeys[0]].position.x, 2.0f) << "at locator 1";
        EXPECT_EQ(SoundsQueued(), std::vector<int>{10});

        AddAnimDebris(&hero.model, hero.poi, ACT_RUN, &hero.creature, 16.3f);
        EXPECT_EQ(freedebkeyptr, 2) << "16.3 - 0.5 still lies before 16.0";
        hero.creature.ground = 0;
        AddAnimDebris(&hero.model, hero.poi, ACT_RUN, &hero.creature, 16.0f);
        EXPECT_EQ(freedebkeyptr, 2) << "in the air";
        hero.model.pLOCATOR[1] = nullptr;
        // No creature is passed here, so the ground of 0 set above cannot be what holds the effect
        // back; only the missing locator can.
        AddAnimDebris(&hero.model, hero.poi, ACT_RUN, nullptr, 16.0f);
        EXPECT_EQ(freedebkeyptr, 2) << "the model lacks the locator";
        hero.model.character = PELLA;
        AddAnimDebris(&hero.model, hero.poi, ACT_RUN, nullptr, 16.0f);
        EXPECT_EQ(freedebkeyptr, 2) << "another character's rows";
    });
}

// Rows 4 to 12: breath of nine shots turned by 16384 about z, on cold levels
// only and not under liquid.
CONSOLE_TEST(AddAnimDebris, BreathNeedsTheColdLevelFlagAndDryAir)
{
    InFreshProcess([] {
        StartAnimEffects();
        // The locator's height is 0.05, so water_y 1.0 puts the mouth under the surface and 0.0
        // leaves it above. The last case is both submerged and in a liquid, yet breathes, because
        // without a creature neither is looked at.
        const struct {
            const char *what;
            unsigned short level_flags;
            int submerged, liquid;
            float water_y;
            bool with_creature;
            int shots;
        } cases[] = {
            {"cold level, dry", LEVEL_ANIM_EFFECTS, 0, -1, 0, true, 9},
            {"no flag 0x200", 0, 0, -1, 0, true, 0},
            {"submerged", LEVEL_ANIM_EFFECTS, 1, -1, 0, true, 0},
            {"in a liquid, mouth below its top", LEVEL_ANIM_EFFECTS, 0, 2, 1.0f, true, 0},
            {"in a liquid, mouth above its top", LEVEL_ANIM_EFFECTS, 0, 2, 0.0f, true, 9},
            {"no creature: no liquid test", LEVEL_ANIM_EFFECTS, 1, 2, 1.0f, false, 9},
        };
        for (const auto &c : cases) {
            // A fresh fixture per case points LDATA at its own level, whose flags are then set for
            // the case.
            AnimEffects hero(VROMP);
            // The shared instance carries over from case to case, so only the growth belongs to
            // this one.
            int before = Burst(BREATH);
            hero.level.flags = c.level_flags;
            hero.creature.submerged = (unsigned char)c.submerged;
            hero.creature.liquid = (signed char)c.liquid;
            hero.creature.water_y = c.water_y;
            player->obj.yaw = 0x1000;
            AddAnimDebris(&hero.model, hero.poi, ACT_IDLE, c.with_creature ? &hero.creature : nullptr, 13.0f);
            EXPECT_EQ(Burst(BREATH) - before, c.shots) << c.what;
            if (c.shots) {
                const DebrisKey &key = debkeydata[effecttypes[BREATH].shared_key];
                EXPECT_EQ(key.start_offset.x, 3.0f) << c.what << ": at locator 2";
            }
        }
    });
}

CONSOLE_TEST(AddAnimDebris, TheHeavyBreathFiresOnEveryFrameOfItsWindow)
{
    InFreshProcess([] {
        StartAnimEffects();
        AnimEffects hero(VROMP);
        std::vector<float> fired;
        // The range starts before the window and ends after it, to catch both bounds. From 15.0 to
        // 28.0 with both ends counted there are 13 / 0.5 + 1 = 27 frames, where a row with a
        // single time would fire in one.
        for (float t = 14.0f; t <= 29.0f; t += 0.5f) {
            int before = Burst(HEAVY_BREATH);
            AddAnimDebris(&hero.model, hero.poi, ACT_IDLE05, &hero.creature, t);
            if (Burst(HEAVY_BREATH) > before)
                fired.push_back(t);
        }
        ASSERT_FALSE(fired.empty());
        EXPECT_EQ(fired.front(), 15.0f);
        EXPECT_EQ(fired.back(), 28.0f);
        EXPECT_EQ(fired.size(), 27u);
    });
}

// Row 35 draws the next seed and drips only when it is 48 x 256 or less.
CONSOLE_TEST(AddAnimDebris, TheDripsChanceDrawsFromTheSharedSeed)
{
    InFreshProcess([] {
        StartAnimEffects();
        AnimEffects carp(KOICARP);
        // 48 x 256 is 12288, so the first two cases sit on either side of the limit, and 0 is the
        // lowest seed.
        const struct {
            int new_seed;
            int drips;
        } cases[] = {{12288, 1}, {12289, 0}, {0, 1}};
        // The seed steps as new = old x 9421 + 1 modulo 65536, so old is (new - 1) x 26629. For
        // 12288 that is 12287 x 26629, or 34811 modulo 65536. Adding 65536 keeps the factor
        // positive when the new seed is 0.
        for (const auto &c : cases) {
            // the seed whose successor is new_seed: 9421 x 26629 = 1 modulo 65536
            qseed = (int)((unsigned)(c.new_seed - 1 + 65536) * 26629u & 0xFFFF);
            int before = Burst(DRIP);
            AddAnimDebris(&carp.model, carp.poi, ACT_ATTACK, nullptr, 1.0f);
            // Finding exactly the next seed shows that the call drew once; a second draw would
            // shift the sequence for whatever draws after it.
            EXPECT_EQ(qseed, c.new_seed);
            EXPECT_EQ(Burst(DRIP) - before, c.drips) << c.new_seed;
        }
    });
}

// A chaser is drawn without a creature: its effects and sounds come, its
// standing test and footprints do not.
CONSOLE_TEST(AddAnimDebris, AChaserGetsEffectsAndSoundsButNoFootprints)
{
    InFreshProcess([] {
        StartAnimEffects();
        AnimEffects hero(VROMP);
        // The footprint counter is noted before the call, so an unchanged value means that no
        // print was added.
        int prints = KhRndrFootFree;
        AddAnimDebris(&hero.model, hero.poi, ACT_RUN, nullptr, 16.0f);
        EXPECT_EQ(freedebkeyptr, 1);
        EXPECT_EQ(SoundsQueued(), std::vector<int>{10});
        EXPECT_EQ(KhRndrFootFree, prints);

        // The key count runs on from the hero's single footfall: two rows firing at 13.0 make 3,
        // and two more at 1.0 make 5.
        AnimEffects dragon(DRAGON);
        AddAnimDebris(&dragon.model, dragon.poi, ACT_RUN, nullptr, 13.0f);
        EXPECT_EQ(freedebkeyptr, 3) << "rows 20 and 21 both fire";
        AddAnimDebris(&dragon.model, dragon.poi, ACT_RUN, nullptr, 1.0f);
        EXPECT_EQ(freedebkeyptr, 5) << "rows 26 and 27";
    });
}

// ---- footprints

// Ground at height 0: marking kind 2 under x 0 to 4, pale kind 8 under x 10
// to 14, plain ground under x 20 to 24, and plain ground under a marking
// liquid at 0.03 under x 30 to 34.
static void LoadFootprintGround(void)
{
    // The floors lie 6 apart in x, and the steps land in their middles at 2, 12, 22 and 32, so a
    // foot finds one piece of ground only. At x 50 there is none.
    TerPolyDesc marking = TerFloorQuad(0, -2, 4, 2, 0), pale = TerFloorQuad(10, -2, 14, 2, 0),
                plain = TerFloorQuad(20, -2, 24, 2, 0), under = TerFloorQuad(30, -2, 34, 2, 0),
                liquid = TerFloorQuad(30, -2, 34, 2, 0.03f);
    marking.surface = 2;
    pale.surface = 8;
    plain.surface = under.surface = 1;
    liquid.layers = 4;
    LoadTestLevel("PRINTS", TerFileBytes({TerPiece({marking, pale, plain, under, liquid})}));
}

// What the test reads back from one footprint. half_width_sign tells on which side of the foot the
// print's first corner lies, so it changes from 1 to -1 when the print is turned to face back.
struct Print {
    int picture, alpha;
    float half_width_sign, y;
};

// Runs row 0 (left foot, locator 1) or row 1 (right foot, locator 0) once at x.
static std::vector<Print> Step(AnimEffects &hero, bool left, float x, float y = 0.05f)
{
    // Row 0 fires at 16.0 from locator 1 and row 1 at 4.0 from locator 0, so passing just that
    // time gives one step of the chosen foot.
    int locator = left ? 1 : 0;
    hero.poi[locator].m[3][0] = x;
    hero.poi[locator].m[3][1] = y;
    // KhRndrFootFree runs on past the end of the ring and is masked only for indexing, which needs
    // KHFOOTPRINTS to be a power of two. The prints of this step are those from first up to its
    // new value.
    int first = KhRndrFootFree;
    AddAnimDebris(&hero.model, hero.poi, ACT_RUN, &hero.creature, left ? 16.0f : 4.0f);
    std::vector<Print> prints;
    for (int i = first; i < KhRndrFootFree; i++) {
        const KHFOOTPRINT &print = KhRndrFootData[i & (KHFOOTPRINTS - 1)];
        prints.push_back({print.uvset / 4, print.opacity, print.corners[0][0] - x > 0 ? 1.0f : -1.0f,
                          print.corners[0][1]});
    }
    return prints;
}

CONSOLE_TEST(AddAnimDebris, FootprintsByGroundFacingAndFadingTrail)
{
    InFreshProcess([] {
        StartAnimEffects();
        LoadFootprintGround();
        AnimEffects hero(VROMP);
        // A yaw of 40000 is past the half turn of 32768, so the hero faces back: the left foot
        // then takes the right foot's picture and the other way round, and the first corner
        // changes side. Pale ground has pictures of its own, 5 for the left foot where marking
        // ground has 1.
        const struct {
            const char *what;
            bool left;
            float x;
            unsigned short yaw;
            int picture, alpha;
            float sign;
        } steps[] = {
            {"left on marking ground", true, 2, 0, 1, 48, 1},
            {"left on marking ground facing back", true, 2, 40000, 0, 48, -1},
            {"right on marking ground", false, 2, 0, 0, 48, 1},
            {"right facing back", false, 2, 40000, 1, 48, -1},
            {"left on pale ground", true, 12, 0, 5, 48, 1},
        };
        for (const auto &s : steps) {
            hero.creature.yaw = s.yaw;
            std::vector<Print> prints = Step(hero, s.left, s.x);
            ASSERT_EQ(prints.size(), 1u) << s.what;
            EXPECT_EQ(prints[0].picture, s.picture) << s.what;
            EXPECT_EQ(prints[0].alpha, s.alpha) << s.what;
            EXPECT_EQ(prints[0].half_width_sign, s.sign) << s.what;
            EXPECT_NEAR(prints[0].y, 0.02f, 1e-6f) << s.what << ": just above the ground";
        }

        // Off a marking surface the trail fades: 48, 46, ... 2, then none.
        hero.creature.yaw = 0;
        hero.creature.trail_b = 0;
        Step(hero, true, 2);
        std::vector<int> alphas;
        // The trail starts at 48 and loses 2 with each print, which shows the value before the
        // loss. That makes 24 prints from 48 down to 2, and the last 6 of the 30 steps leave none.
        for (int i = 0; i < 30; i++)
            for (const Print &print : Step(hero, true, 22)) {
                // Plain ground has its own pair of pictures, 3 for the left foot and 2 for the
                // right, so these prints come from the trail and not from a marking surface.
                EXPECT_EQ(print.picture, 3);
                alphas.push_back(print.alpha);
            }
        ASSERT_EQ(alphas.size(), 24u);
        EXPECT_EQ(alphas.front(), 48);
        EXPECT_EQ(alphas[1], 46);
        EXPECT_EQ(alphas.back(), 2);
        EXPECT_EQ(hero.creature.trail_a, 0);

        // The right foot prints full while its trail steps down.
        Step(hero, true, 2);
        std::vector<Print> right = Step(hero, false, 22);
        ASSERT_EQ(right.size(), 1u);
        EXPECT_EQ(right[0].picture, 2);
        EXPECT_EQ(right[0].alpha, 48);
        EXPECT_EQ(hero.creature.trail_a, 46);

        // A marking liquid refills the trail and prints at its surface.
        hero.creature.trail_a = 0;
        std::vector<Print> wet = Step(hero, true, 32);
        ASSERT_EQ(wet.size(), 1u);
        EXPECT_EQ(wet[0].picture, 1);
        EXPECT_NEAR(wet[0].y, 0.05f, 1e-6f);
        EXPECT_EQ(hero.creature.trail_a, 48);

        const struct {
            const char *what;
            float x, y;
        } none[] = {
            {"the ground 0.1 below the foot", 2, 0.1f},
            {"the ground 0.1 above the foot", 2, -0.1f},
            {"no ground", 50, 0.05f},
            {"plain ground without a trail", 22, 0.05f},
        };
        // Both trails start empty, and the plain ground comes last on purpose of the order: had
        // one of the earlier cases refilled the trail, the foot would print there.
        hero.creature.trail_a = hero.creature.trail_b = 0;
        for (const auto &c : none)
            EXPECT_TRUE(Step(hero, true, c.x, c.y).empty()) << c.what;
    });
}
