// Thrown debris pieces over a fixture level: bounces and settling, pieces
// that fall through, trails, throws, the vents, the huts' explosion and the
// falling fire. The particle effects the pieces start are caught at the link
// (see CMakeLists.txt); each GDeb row's effect is its own row number.
#include "demogame/deb3.h"

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/spline.h"
#include "demogame/tests/objscene.h"
#include "gamelib/terrain/tests/terrtest.h"

#include <algorithm>
#include <cmath>
#include <vector>

enum { VARIABLE, FINITE, TURNED };
enum { BLAST_KEY = 77 }; // the instance a finite effect gets

struct EffectCall {
    int call; // VARIABLE, FINITE or TURNED
    int row;  // TURNED: the instance
    KHVEC at;
    int count;
    int rot_z, rot_y;
    int step; // of ProcDeb3, from 1; 0 outside it
};

static std::vector<EffectCall> effects;
static int step_now;

extern "C" void __wrap__Z27AddVariableShotDebrisEffectiPK5KHVECiss(int type, const KHVEC *at, int count, short rot_z,
                                                                    short rot_y)
{
    effects.push_back({VARIABLE, type, *at, count, rot_z, rot_y, step_now});
}

extern "C" void __wrap__Z25AddFiniteShotDebrisEffectPiiPK5KHVECi(int *handle, int type, const KHVEC *at, int shots)
{
    *handle = BLAST_KEY;
    effects.push_back({FINITE, type, *at, shots, 0, 0, step_now});
}

extern "C" void __wrap__Z24DebrisEmitterOrientationiss(int handle, short rot_z, short rot_y)
{
    effects.push_back({TURNED, handle, {0, 0, 0}, 0, rot_z, rot_y, step_now});
}

static std::vector<EffectCall> Effects(int call, int row)
{
    std::vector<EffectCall> out;
    for (const EffectCall &e : effects)
        if (e.call == call && e.row == row)
            out.push_back(e);
    return out;
}

static std::vector<int> StepsOf(const std::vector<EffectCall> &calls)
{
    std::vector<int> steps;
    for (const EffectCall &e : calls)
        steps.push_back(e.step);
    return steps;
}

enum { KIND_ROCK = 0, KIND_COAL = 1, KIND_BOULDER = 2, KIND_BIT = 3, KIND_EXPLOSION = 6 };

static const KHVEC FAR_AWAY = {500, 0, 500};

// The fixture level: level ground at 0 round the origin, a lava bed at -3
// round (100, 100), nothing elsewhere.
static const KHVEC LAVA_BED = {100, -3, 100};
static std::string FixtureTerrain(void)
{
    return TerFileBytes({TerPiece({TerFloorQuad(-20, -20, 20, 20, 0)}),
                         TerPiece({TerFloorQuad(80, 80, 120, 120, LAVA_BED.y)})});
}

static void StartPieces(int level, bool with_terrain = true)
{
    static bool engine_started;
    if (!engine_started)
        StartTerrainTests();
    engine_started = true;
    if (with_terrain)
        LoadTestLevel("DEB3", FixtureTerrain());
    else
        noterraininit();
    Level = level;
    qseed = 12345;
    for (int row = 0; row < GDEB_ROWS; row++)
        GDeb[row].effect = row;
    *player = {};
    player->obj.pos = FAR_AWAY;
    player->obj.y_bot = 0, player->obj.y_top = 1.8f, player->obj.scale = 1;
    world_scene = nullptr;
    pVIS = nullptr;
    iVIS = 0;
    effects.clear();
    step_now = 0;
    InitDeb3();
}

static void Steps(int n)
{
    for (int i = 0; i < n; i++) {
        step_now++;
        ProcDeb3();
    }
}

static const KHANGVEC LEVEL_ANGLES = {0, 0, 0};

static KHVEC PositionOf(const Deb3Piece *piece)
{
    return {piece->mtx.m[3][0], piece->mtx.m[3][1], piece->mtx.m[3][2]};
}

// ---- flight

// Dropped onto level ground, a rock bounces lower and lower; its first three
// blows make sparks, and five steps running at a contact break it.
CONSOLE_TEST(Deb3, ARockSettlesOnLevelGroundAndBreaks)
{
    InFreshProcess([] {
        StartPieces(LEVEL_TEST);
        const KHVEC above = {1, 1.5f, 2};
        Deb3Piece *rock = AddDeb3(&above, KIND_ROCK, 0, &LEVEL_ANGLES);
        ASSERT_NE(rock, nullptr);
        rock->vel = {0, 0, 0}; // straight down from here
        int first_rest = 0, broke_at = 0, longest_run = 0;
        while (rock->life && step_now < 400) {
            Steps(1);
            if (rock->rest_count == 1 && !first_rest)
                first_rest = step_now;
            longest_run = std::max<int>(longest_run, rock->rest_count);
            EXPECT_GE(PositionOf(rock).y, 0.0f) << "never into the ground, step " << step_now;
            if (!rock->life)
                broke_at = step_now;
        }
        ASSERT_NE(broke_at, 0) << "the rock never broke";
        std::vector<EffectCall> impacts = Effects(FINITE, ROCK_IMPACT);
        ASSERT_GE(impacts.size(), 2u);
        EffectCall breaking = impacts.back();
        impacts.pop_back();
        EXPECT_EQ(breaking.step, broke_at) << "the break effect as its life ends";
        EXPECT_EQ(longest_run, 5);
        EXPECT_EQ(broke_at, first_rest + 4) << "five steps running at the contact";
        EXPECT_EQ(impacts.size(), 3u) << "a spark for each of its three blows";
        for (const EffectCall &spark : impacts) {
            EXPECT_EQ(spark.count, 1);
            EXPECT_NEAR(spark.at.y, 0.3f, 0.05f) << "at the contact, the rock's radius above the ground";
        }
        EXPECT_NEAR(breaking.at.x, 1, 0.01f);
        EXPECT_NEAR(breaking.at.z, 2, 0.01f);
    });
}

// With its sparks spent, the next blow breaks a rock at once: no spark.
CONSOLE_TEST(Deb3, ARockWithoutSparksLeftBreaksAtItsNextBlow)
{
    InFreshProcess([] {
        StartPieces(LEVEL_TEST);
        const KHVEC above = {1, 1.5f, 2};
        Deb3Piece *rock = AddDeb3(&above, KIND_ROCK, 0, &LEVEL_ANGLES);
        ASSERT_NE(rock, nullptr);
        rock->vel = {0, 0, 0};
        rock->sparks = 0;
        while (rock->life && step_now < 100)
            Steps(1);
        EXPECT_EQ(rock->life, 0);
        std::vector<EffectCall> impacts = Effects(FINITE, ROCK_IMPACT);
        ASSERT_EQ(impacts.size(), 1u) << "the break alone";
        EXPECT_NEAR(impacts[0].at.y, 0.3f, 0.05f) << "at the blow";
        EXPECT_LT(step_now, 40) << "at the first blow, not after bouncing on";
    });
}

// Without collision a piece falls through the ground, its speed only growing
// downwards, until its life of 6 s ends.
CONSOLE_TEST(Deb3, APieceWithoutCollisionFallsThroughUntilItsLifeEnds)
{
    InFreshProcess([] {
        StartPieces(LEVEL_TEST);
        const KHVEC above = {0, 2, 0};
        Deb3Piece *bit = AddDeb3(&above, KIND_BIT, 4, &LEVEL_ANGLES);
        ASSERT_NE(bit, nullptr);
        EXPECT_EQ(bit->life, 360);
        float last_vy = bit->vel.y;
        int lived = 0;
        while (bit->life) {
            Steps(1);
            lived++;
            EXPECT_LT(bit->vel.y, last_vy) << "no bounce, step " << step_now;
            last_vy = bit->vel.y;
        }
        EXPECT_EQ(lived, 360);
        EXPECT_LT(PositionOf(bit).y, -100.0f);
    });
}

// The trail by rate: n a step, or one every n steps for -n, none without a
// trail row; a resting piece leaves none.
CONSOLE_TEST(Deb3, TrailsAreEmittedByTheirRate)
{
    InFreshProcess([] {
        const struct {
            int kind, trail_row;
            int count;     // per emission
            int every;     // steps between emissions, 0 none
        } cases[] = {
            {KIND_BOULDER, ROCK_SMOKE, 1, 1},
            {KIND_BIT, FLAME1, 1, 3},
            {KIND_EXPLOSION, -1, 0, 0},
        };
        for (const auto &c : cases) {
            StartPieces(LEVEL_TEST);
            const KHVEC above = {0, 50, 0};
            Deb3Piece *piece = AddDeb3(&above, c.kind, 4, &LEVEL_ANGLES);
            ASSERT_NE(piece, nullptr);
            Steps(30);
            std::vector<EffectCall> trail;
            for (const EffectCall &e : effects)
                if (e.call == VARIABLE)
                    trail.push_back(e);
            if (!c.every) {
                EXPECT_TRUE(trail.empty()) << c.kind;
                continue;
            }
            ASSERT_EQ((int)trail.size(), 30 / c.every) << c.kind;
            for (size_t i = 0; i < trail.size(); i++) {
                EXPECT_EQ(trail[i].row, c.trail_row) << c.kind;
                EXPECT_EQ(trail[i].count, c.count) << c.kind;
                EXPECT_EQ(trail[i].step, 1 + (int)i * c.every) << c.kind;
            }
        }
        // resting: no trail
        StartPieces(LEVEL_TEST);
        const KHVEC above = {0, 50, 0};
        Deb3Piece *piece = AddDeb3(&above, KIND_BOULDER, 4, &LEVEL_ANGLES);
        piece->flags |= DEB3_RESTING;
        Steps(10);
        EXPECT_TRUE(effects.empty());
        EXPECT_EQ(PositionOf(piece).y, 50.0f) << "a resting piece stays put";
    });
}

// ---- throws

CONSOLE_TEST(Deb3, The65thThrowIsRefusedAndAFreedSlotIsTakenNext)
{
    InFreshProcess([] {
        StartPieces(LEVEL_TEST, false);
        const KHVEC at = {0, 0, 0};
        for (int i = 0; i < DEB3_PIECES; i++)
            ASSERT_EQ(AddDeb3(&at, KIND_BIT, 4, nullptr), &deb3[i]) << i;
        EXPECT_EQ(debpt, 0);
        EXPECT_EQ(AddDeb3(&at, KIND_BIT, 4, nullptr), nullptr);
        EXPECT_EQ(debpt, 0) << "the search went round once";
        deb3[40].life = 0;
        EXPECT_EQ(AddDeb3(&at, KIND_BIT, 4, nullptr), &deb3[40]);
        EXPECT_EQ(debpt, 41);
        EXPECT_EQ(AddDeb3(&at, DEB3_KINDS, 4, nullptr), nullptr) << "no such kind";
    });
}

// A profile with a negative horizontal spread x throws along the y angle at
// the z spread's speed; the vents' throws turn by pitch, then yaw.
CONSOLE_TEST(Deb3, DirectedAndTurnedThrows)
{
    InFreshProcess([] {
        StartPieces(LEVEL_TEST, false);
        const Deb3Profile saved = Deb3Emit[4];
        // straight up at 6.4; directed: 3 along the y angle
        const Deb3Profile directed = {6, -7, 0, 0, 0, -1, 0, 3, 0}, upright = {6, -7, 0, 0, 0, 0, 0, 0, 0};
        const KHVEC at = {0, 0, 0};
        const struct {
            const Deb3Profile *profile;
            KHANGVEC angles;
            int pitch, yaw; // -1: AddDeb3
            KHVEC vel;
        } cases[] = {
            {&directed, {0, 16384, 0}, -1, -1, {3, 6.4f, 0}},
            {&directed, {0, 0, 0}, -1, -1, {0, 6.4f, 3}},
            {&upright, {0, 0, 0}, -1, -1, {0, 6.4f, 0}},
            {&upright, {0, 16384, 0}, 16384, 0, {0, 0, 6.4f}},  // pitched a quarter: up becomes +z
            {&upright, {0, 0, 0}, 16384, 16384, {6.4f, 0, 0}}, // then a quarter of yaw: +z becomes +x
        };
        for (const auto &c : cases) {
            Deb3Emit[4] = *c.profile;
            Deb3Piece *piece = c.pitch < 0 ? AddDeb3(&at, KIND_BIT, 4, &c.angles)
                                           : AddDeb3Ang(&at, KIND_BIT, 4, &c.angles, c.pitch, c.yaw);
            ASSERT_NE(piece, nullptr);
            EXPECT_NEAR(piece->vel.x, c.vel.x, 1e-4f) << c.angles.y << " " << c.pitch;
            EXPECT_NEAR(piece->vel.y, c.vel.y, 1e-4f) << c.angles.y << " " << c.pitch;
            EXPECT_NEAR(piece->vel.z, c.vel.z, 1e-4f) << c.angles.y << " " << c.pitch;
            EXPECT_EQ(piece->gravity, -14.0f);
            EXPECT_EQ(piece->spin.x, 0.0f) << "a profile without spin";
        }
        Deb3Emit[4] = saved;
    });
}

// ---- the level's launchers

// The coal vent throws five coals 40 steps apart in each period of 400 while
// the player is within 10; its timer runs on when nobody is near. The
// boulder vent throws whoever is where.
CONSOLE_TEST(Deb3, VentsThrowOnTheirTimersWhileThePlayerIsNear)
{
    InFreshProcess([] {
        const KHVEC coal_vent = HotCoals[0].pos;
        const struct {
            int level;
            KHVEC player;
            std::vector<int> throws;
        } cases[] = {
            {17, {coal_vent.x + 6, coal_vent.y, coal_vent.z + 6}, {200, 240, 280, 320, 360}},
            {17, {coal_vent.x + 8, coal_vent.y, coal_vent.z + 8}, {}},
            {1, FAR_AWAY, {20, 50, 80, 110, 140, 170, 200, 230, 260, 290, 320, 350, 380}},
        };
        for (const auto &c : cases) {
            StartPieces(c.level, false);
            for (Deb3Vent *vent = rockpt; vent->pos.x != DEB3_VENT_END; vent++)
                vent->timer = 0;
            player->obj.pos = c.player;
            std::vector<int> throws;
            for (int i = 0; i < 400; i++) {
                int before = debpt;
                Steps(1);
                if (debpt != before)
                    throws.push_back(step_now);
            }
            EXPECT_EQ(throws, c.throws) << c.level << " " << c.player.x;
            EXPECT_EQ(rockpt[0].timer, c.level == 17 ? 400.0f : 200.0f) << "the timer ran either way";
        }
        // a thrown coal leaves from the vent
        StartPieces(17, false);
        HotCoals[0].timer = 201;
        player->obj.pos = coal_vent;
        Steps(1);
        const Deb3Piece &coal = deb3[0];
        ASSERT_NE(coal.life, 0);
        EXPECT_EQ(coal.kind, &Deb3Info[KIND_COAL]);
        EXPECT_NEAR(PositionOf(&coal).y, coal_vent.y + coal.vel.y / 60, 0.01f);
        EXPECT_LT(fabsf(PositionOf(&coal).x - coal_vent.x), 0.3f) << "within the profile's spread";
    });
}

// A world scene with the 26 huts, each with an animation, and ten splines.
struct HutScene {
    NamedScene named;
    std::vector<KHINSTANIM> anims;
    KHGSPLINE splines[10] = {};
    HutScene()
        : named(std::vector<std::string>(HutList, HutList + HUTS)), anims(HUTS)
    {
        for (int i = 0; i < HUTS; i++) {
            anims[i] = {};
            named.insts[i].anim = &anims[i];
        }
        named.scene.splines = splines;
        named.scene.spline_count = 10;
    }
    int Playing(void) const
    {
        int n = 0;
        for (const KHINSTANIM &anim : anims)
            n += (anim.flags & KHINSTANIM_PLAYING) != 0;
        return n;
    }
};

// The huts blow up once the camera reaches knot 108 of the main spline: 18
// steps later the blast, then the trees burn every fifth step while the
// blast's emitter swings round in eight steps.
CONSOLE_TEST(Deb3, TheHutsExplodeWhenTheCameraPassesTheirKnot)
{
    InFreshProcess([] {
        StartPieces(1, false);
        HutScene huts;
        world_scene = &huts.named.scene;
        const struct {
            int spline, knot;
        } before[] = {{1, 107}, {2, 150}, {0, 200}};
        for (const auto &b : before) {
            pVIS = &huts.splines[b.spline];
            iVIS = b.knot;
            Steps(1);
            EXPECT_EQ(hutexplode, 0) << b.spline << " " << b.knot;
            EXPECT_EQ(huts.Playing(), 0);
        }
        pVIS = &huts.splines[1];
        iVIS = 108;
        Steps(1);
        int trigger = step_now;
        EXPECT_EQ(huts.Playing(), HUTS);
        Steps(40);
        std::vector<EffectCall> blast = Effects(FINITE, HUT_EXPLODE);
        ASSERT_EQ(blast.size(), 1u);
        EXPECT_EQ(blast[0].step, trigger + 18);
        EXPECT_NEAR(blast[0].at.x, 11.94f, 1e-5f);
        EXPECT_NEAR(blast[0].at.z, -42.61f, 1e-5f);
        EXPECT_EQ(blast[0].count, 1);
        EXPECT_EQ(hutexplode, 30);

        std::vector<int> burns = StepsOf(Effects(VARIABLE, TREE_BURN));
        EXPECT_EQ(burns, (std::vector<int>{trigger + 18, trigger + 23, trigger + 28, trigger + 33, trigger + 38}));
        std::vector<EffectCall> swings = Effects(TURNED, BLAST_KEY);
        ASSERT_EQ(swings.size(), 8u);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(swings[i].step, trigger + 18 + i);
            EXPECT_EQ(swings[i].rot_z, 4096);
            EXPECT_EQ(swings[i].rot_y, 16384 - 2048 * i);
        }

        // once only
        effects.clear();
        iVIS = 109;
        Steps(20);
        EXPECT_TRUE(Effects(FINITE, HUT_EXPLODE).empty());
    });
}

// A drop falls within 4 of the player every ten steps: over ground it burns
// where it lands, over ground below 0 it steams at 0, over nothing it waits;
// none fall while the camera rides knots 202 to 228.
CONSOLE_TEST(Deb3, FireDropsFallRoundThePlayer)
{
    InFreshProcess([] {
        const struct {
            KHVEC player;
            int knot; // with a camera spline; -1 none
            float landing_y;
            int landing_row; // -1: no drop
        } cases[] = {
            {{0, 0, 0}, -1, 0, FIRE_IMPACT},
            {{0, 0, 0}, 201, 0, FIRE_IMPACT},
            {LAVA_BED, -1, 0, FIRE_STEAM},
            {{0, 0, 0}, 210, 0, -1},
            {FAR_AWAY, -1, 0, -1},
        };
        for (const auto &c : cases) {
            StartPieces(1);
            for (Deb3Vent *vent = HotRocks; vent->pos.x != DEB3_VENT_END; vent++)
                vent->timer = 1000; // no rocks in the way
            KHGSPLINE camera = {};
            pVIS = c.knot < 0 ? nullptr : &camera;
            iVIS = c.knot < 0 ? 0 : c.knot;
            player->obj.pos = c.player;
            Steps(25);
            std::vector<EffectCall> drops = Effects(VARIABLE, FIRE_DROP);
            if (c.landing_row < 0) {
                EXPECT_TRUE(drops.empty()) << c.knot;
                EXPECT_EQ(firedrop[0].timer, 0.0f);
                continue;
            }
            ASSERT_EQ(StepsOf(drops), (std::vector<int>{1, 11, 21})) << c.player.x << " " << c.knot;
            for (int i = 0; i < 3; i++) {
                const FireDrop &drop = firedrop[i];
                EXPECT_EQ(drop.effect, c.landing_row);
                EXPECT_EQ(drop.pos.y, c.landing_y);
                EXPECT_LT(fabsf(drop.pos.x - c.player.x), 4.0f);
                EXPECT_LT(fabsf(drop.pos.z - c.player.z), 4.0f);
                EXPECT_EQ(drops[i].at.x, drop.pos.x);
                EXPECT_EQ(drops[i].at.y, drop.pos.y + 10) << "falling from 10 above";
                EXPECT_EQ(drops[i].count, 1);
                EXPECT_EQ(drops[i].rot_z, -32768) << "emission upside down";
                EXPECT_EQ(drops[i].rot_y, 0);
            }
            EXPECT_EQ(firedrop[0].timer, 35.0f);
            Steps(40);
            std::vector<EffectCall> landings = Effects(FINITE, c.landing_row);
            ASSERT_EQ(StepsOf(landings), std::vector<int>{60}) << "a second after the first fell";
            EXPECT_EQ(landings[0].at.x, firedrop[0].pos.x);
            EXPECT_EQ(landings[0].at.y, c.landing_y);
        }
    });
}

// ---- the body model

// A rigid body struck below its centre bounces by its restitution without a
// turn; struck off centre it turns, its angular velocity following from the
// whole momentum.
TEST(RBodyImpact, ImpulsesFollowRestitutionAndTheLever)
{
    RBodyInitClasses();
    Deb3Kind cube = Deb3Info[KIND_ROCK];
    cube.body = 0; // mass 1, restitution 0.5, inverse inertia 0.4
    Deb3Piece piece = {};
    piece.kind = &cube;
    KhMtxSetIdentity(&piece.mtx);
    piece.world_inverse_inertia = rbclass[0].inverse_inertia;
    piece.vel = {0, -2, 0};
    const KHVEC up = {0, 1, 0}, below = {0, -0.5f, 0};
    RBodyImpact(&piece, &below, &up);
    EXPECT_NEAR(piece.vel.y, 1.0f, 1e-5f);
    EXPECT_EQ(KhVecMag(&piece.spin), 0.0f);

    piece.vel = {0, -2, 0};
    piece.spin = {1, 0, 0};
    piece.angular_vel = {0.4f, 0, 0};
    const KHVEC corner = {0.5f, -0.5f, 0};
    RBodyImpact(&piece, &corner, &up);
    EXPECT_GT(piece.vel.y, 0.0f);
    EXPECT_NE(piece.spin.z, 0.0f) << "struck at +x from below: a turn about z";
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR((&piece.angular_vel.x)[axis], 0.4f * (&piece.spin.x)[axis], 1e-5f) << axis;
}

// ---- drawing

// Pieces are drawn at their matrices moved by their offsets, kinds without a
// special not at all; on the volcano level the volcano is drawn in the state
// the camera's spline and knot call for, at its own place.
CONSOLE_TEST(DrawDeb3, DrawsPiecesAndTheVolcanosState)
{
    InFreshProcess([] {
        StartDrawing();
        KhTrigInit();
        NamedScene world({"rock", "volcano_low", "volcano_low1"});
        world.Drawable();
        for (KHINSTANCE &instance : world.insts)
            instance.mtx.m[3][2] = 10; // ahead of the camera
        KHGSPLINE splines[10] = {};
        world.scene.splines = splines;
        world.scene.spline_count = 10;
        world_scene = &world.scene;
        for (int row : {58, 59, 60, 61})
            ObjTab[row].handle = {&world.scene, nullptr};
        ObjTab[58].handle.special = world.Special("rock");
        ObjTab[60].handle.special = world.Special("volcano_low");
        ObjTab[61].handle.special = world.Special("volcano_low1");
        Level = 1;
        InitDeb3();
        const KHVEC ahead_at = {0, 1, 10};
        Deb3Piece *rock = AddDeb3(&ahead_at, KIND_ROCK, 0, &LEVEL_ANGLES);
        ASSERT_NE(rock, nullptr);
        rock->offset = {0, 0.5f, 0};
        ASSERT_NE(AddDeb3(&ahead_at, KIND_COAL, 0, &LEVEL_ANGLES), nullptr); // no special: not drawn

        const struct {
            int spline, knot;
            size_t low, low1;
        } cases[] = {
            {1, 140, 1, 0}, {1, 141, 0, 0}, {6, 0, 0, 1}, {7, 300, 0, 1}, {9, 0, 0, 1}, {2, 0, 0, 0}, {-1, 0, 0, 0},
        };
        for (const auto &c : cases) {
            world.Reset();
            pVIS = c.spline < 0 ? nullptr : &splines[c.spline];
            iVIS = c.knot;
            DrawDeb3();
            std::vector<KHMTX> rocks = world.DrawnAt("rock");
            ASSERT_EQ(rocks.size(), 1u) << c.spline;
            EXPECT_NEAR(rocks[0].m[3][1], 1.5f, 1e-5f) << "moved by its offset";
            EXPECT_EQ(world.DrawnAt("volcano_low").size(), c.low) << c.spline << " " << c.knot;
            EXPECT_EQ(world.DrawnAt("volcano_low1").size(), c.low1) << c.spline << " " << c.knot;
            if (c.low1) {
                EXPECT_EQ(world.DrawnAt("volcano_low1")[0].m[3][0], 2.0f) << "at its own place";
            }
        }
    });
}
