// The creature pool: creation and its refusals, the spawn slot, replacing a
// pool creature by a nearer placement, respawn delays, the player's death;
// the pad rumble and its motors; drawing: blinking, the glider rider's range,
// the mirror image and the locators refreshed without drawing.
#include "demogame/camera.h"
#include "demogame/creature_draw.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"

#include "demogame/tests/chartest.h"
#include "host/hostpad.h"
#include "kh3d/tests/gobjtest.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/platform.h"
#include "khps2/tests/readypad.h"

#include <vector>

// Checks the creature pool, the rumble and the drawing by setting the game's globals, calling one
// function under test and reading the globals back. Tests that touch that shared state run in a
// process of their own: StartPoolLevel loads the models and ends in ResetPool, which table-driven
// tests call again between cases. Place then fills AITab, Frames runs ManageCreatures, and SlotOf
// finds which pool slot took a placement. The drawing tests make their crab with OneCrab and
// detect rendering from the growth of the material streams or from the matrices caught by the
// wrapped renderer.
enum { CRAB_TYPE = 1, FRAMES_PER_SECOND = 60 };

// The list ends at -1. KNIGHT is left out on purpose of the tests: AddCreature's refusal of an
// unloaded character is checked with it.
static const signed char pool_models[] = {CRAB, MONKEY, -1};
// Starts at the placement's second path point.
static AICommand crab_script[] = {{0, 1, 0.0f}, {86, 0, 0.0f}};

// Empty pool and placements, the player standing at the origin on level.
static void ResetPool(int level)
{
    Level = level;
    LDATA = &LData[level];
    // Large enough that the pool's own range of 25 decides; the range test lowers it to 20 to see
    // it take over.
    LData[level].draw_distance = 1000;
    LData[level].flags = LEVEL_PLAYER;
    memset(Character, 0, sizeof Character);
    memset(AITab, 0, sizeof AITab);
    LEVELAICOUNT = 0;
    c_slot = 1;
    PLAYERCOUNT = 1;
    // Set after the memset, which clears the player too. The player is marked used without
    // AddCreature, so a test that wants to create slot 0 itself must clear used first or be
    // refused for a busy slot.
    player->used = player->on = 1;
    player->obj.pos = {0, 0, 0};
    // -1 means no change of level or mode is requested, which the death test relies on to see when
    // a request appears.
    new_level = new_mode = -1;
    pCam = &GameCam;
    GameCam.pos = {0, 0, 0};
}

// A level with the crab and the monkey loaded; the pool as ResetPool leaves it.
static void StartPoolLevel(int level = 2)
{
    StartCharacters(level, pool_models);
    PutCharacters({{ModelMember(CRAB), ModelBytes()}, {ModelMember(MONKEY), ModelBytes()}});
    // The models have to be named by StartCharacters and their files put in place before this call
    // can load them.
    LoadCharacterModels();
    AIType[CRAB_TYPE] = {CRAB, 2, crab_script, "crab", 0.0f};
    ResetPool(level);
}

// A crab placement whose path starts at distance along z from the player.
static AIPlacement *Place(int i, float distance, float delay = 0.0f)
{
    AIPlacement *p = &AITab[i];
    *p = {};
    p->type = CRAB_TYPE;
    p->active = 1;
    p->respawn_delay = delay;
    p->points[0] = {0, 0, distance};
    // A crab spawned here stands on this point, because crab_script names point 1, while its
    // distance from the player is measured to points[0]. The x of 1 lets a test tell the two
    // apart.
    p->points[1] = {1, 0, distance};
    // The count only grows, to cover the highest index placed; skipped entries stay zeroed and
    // therefore inactive.
    if (LEVELAICOUNT <= i)
        LEVELAICOUNT = i + 1;
    return p;
}

// Returns 0 when no creature has the placement, which is unambiguous because slot 0 is the player
// and the search starts at 1. It tests used and not on, so a creature that is switched off but not
// yet freed is still found.
static int SlotOf(int placement)
{
    for (int i = 1; i < MAXCREATURES; i++)
        if (Character[i].used && Character[i].ai_slot == placement)
            return i;
    return 0;
}

static void Frames(int count)
{
    for (int i = 0; i < count; i++)
        ManageCreatures();
}

TEST(AddCreature, RefusesBadArgumentsUnloadedCharactersTypeMismatchesAndBusySlots)
{
    InFreshProcess([] {
        StartPoolLevel();
        Place(0, 10);
        // The cases share one pool and their order matters. The refusals come first and must leave
        // slot 1 empty, the next to last case fills it, and the last one finds it busy. An ai of
        // -1 asks for no placement, so such a case cannot be refused over a placement.
        struct Case {
            const char *name;
            int character, slot, ai;
            int added;
        } cases[] = {
            {"slot 9", CRAB, 9, 0, 0},
            {"slot -1", CRAB, -1, 0, 0},
            {"character 100", 100, 1, -1, 0},
            {"character -1", -1, 1, -1, 0},
            {"placement 64", CRAB, 1, 64, 0},
            {"placement of another character", MONKEY, 1, 0, 0},
            {"unloaded character", KNIGHT, 1, -1, 0},
            {"the placement's creature", CRAB, 1, 0, 1},
            {"into the busy slot", MONKEY, 1, -1, 0},
        };
        for (const Case &c : cases)
            EXPECT_EQ(AddCreature(c.character, c.slot, c.ai), c.added) << c.name;
        const Creature *crab = &Character[1];
        EXPECT_EQ(crab->obj.pos.x, 1.0f) << "the path point its script's first command names";
        EXPECT_EQ(crab->script, crab_script);
        EXPECT_EQ(crab->ai_slot, 0);
        EXPECT_EQ(crab->obj.flags, 0x2 | 0x8);
        EXPECT_EQ(crab->obj.vehicle, -1);
        EXPECT_EQ(crab->obj.die_duration, 0.5f);
        EXPECT_EQ(crab->moveinfo, &DefaultMoveInfo);
        EXPECT_EQ(crab->off_wait, 2);
    });
}

TEST(AddCreature, PlayerStartsAtTheLevelsStartOrItsFixedPlace)
{
    InFreshProcess([] {
        struct Case {
            int level;
            KHVEC start;
        } cases[] = {{2, {4, 5, 6}}, {1, {-34.99f, 1.82f, -90.98f}}, {12, {7.22f, 0.75f, 10.12f}}};
        StartPoolLevel();
        for (const Case &c : cases) {
            ResetPool(c.level);
            // ResetPool marks the player as used, and AddCreature refuses a busy slot.
            player->used = 0;
            KHVEC level_start = {4, 5, 6};
            pos_START = &level_start;
            ASSERT_EQ(AddCreature(CRAB, 0, -1), 1) << c.level;
            // Levels 1 and 12 must ignore pos_START, which holds 4, 5, 6 in all three cases; level
            // 2 takes it. The comparison is bit for bit.
            EXPECT_EQ(memcmp(&player->obj.startpos, &c.start, sizeof c.start), 0) << c.level;
            EXPECT_EQ(player->script, nullptr);
            // level_start ends with this pass of the loop, so the global must not keep pointing at
            // it.
            pos_START = nullptr;
        }
    });
}

TEST(AddCreature, ItsLocatorsStandAtItsFeetUntilItIsFirstPosed)
{
    InFreshProcess([] {
        StartPoolLevel();
        Place(0, 10.0f);
        ASSERT_EQ(AddCreature(CRAB, 1, 0), 1);
        // The crab's script starts it on the placement's second point.
        const Creature *c = &Character[1];
        // Row 3 of a matrix is its translation, here x 1 and z 10 from the placement's second
        // point. The loop covers locators the model does not have as well, since their matrices
        // must be usable too. m[1][1] being 1 tells a real orientation from a zeroed matrix.
        for (int i = 0; i < CREATURE_POIS; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c->poi_mtx[i].m[3][0], 1.0f);
            EXPECT_EQ(c->poi_mtx[i].m[3][1], 0.0f);
            EXPECT_EQ(c->poi_mtx[i].m[3][2], 10.0f);
            EXPECT_EQ(c->poi_mtx[i].m[3][3], 1.0f);
            EXPECT_EQ(c->poi_mtx[i].m[1][1], 1.0f);
        }
    });
}

TEST(ManageCreatures, SpawnsTheNearestFirstAndWithAllSlotsTakenTheSpawnSlotWalksRound)
{
    InFreshProcess([] {
        StartPoolLevel();
        // Distances run from 20 down to 13, so placement 7 is the nearest and placement 0 the
        // farthest.
        for (int i = 0; i < 8; i++)
            Place(i, 20.0f - i);
        Frames(1);
        EXPECT_EQ(SlotOf(7), 1) << "the nearest placement first";
        Frames(7);
        // One creature spawns per call, nearest first, into rising slots: placement 7 takes slot
        // 1, placement 6 slot 2, and placement 0 slot 8.
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(SlotOf(i), 8 - i) << i;
        std::vector<int> slots;
        for (int frame = 0; frame < 9; frame++) {
            ManageCreatures();
            slots.push_back(c_slot);
        }
        // With the pool full, c_slot moves on by one per call and wraps from 8 to 1, passing over
        // the player's slot 0.
        EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
        for (int i = 1; i < MAXCREATURES; i++)
            EXPECT_TRUE(Character[i].on) << "nothing replaced: " << i;
    });
}

TEST(ManageCreatures, ANearerPlacementReplacesTheSpawnSlotsCreatureTwoFramesLaterAnEqualOneNot)
{
    struct Case {
        const char *name;
        float distance;
        bool replaces;
    } cases[] = {{"nearer", 5.0f, true}, {"as near", 10.0f, false}};
    InFreshProcess([&] {
        StartPoolLevel();
        for (const Case &c : cases) {
            ResetPool(2);
            // Eight placements at the same distance fill the pool, so whichever slot c_slot
            // reaches next, its creature is exactly 10 away and the ninth placement is compared
            // with 10.
            for (int i = 0; i < 8; i++)
                Place(i, 10.0f);
            Frames(8);
            Place(8, c.distance);
            ManageCreatures();
            // Read straight after the call that did the comparison, since c_slot moves on as calls
            // go by.
            int slot = c_slot;
            EXPECT_EQ(Character[slot].on, c.replaces ? 0 : 1) << c.name << ": switched off at once";
            ManageCreatures();
            EXPECT_EQ(SlotOf(8), 0) << c.name << ": not yet after one frame";
            ManageCreatures();
            // The old creature goes off in the first call, keeps its slot through the second, and
            // the third puts placement 8 there. An equally near one gains nothing: replacing takes
            // a strictly smaller distance.
            EXPECT_EQ(SlotOf(8), c.replaces ? slot : 0) << c.name;
        }
    });
}

TEST(ManageCreatures, RetiresCreaturesOutOfRangeAndSpawnsOnlyActivePlacementsInRange)
{
    InFreshProcess([] {
        StartPoolLevel();
        Place(0, 26.0f);            // beyond 25
        Place(1, 5.0f)->active = 0; // disabled
        Place(2, 24.0f);
        // One creature spawns per call, so three calls give each placement a chance; a 0 from
        // SlotOf then means it was refused, not that it was still waiting.
        Frames(3);
        EXPECT_EQ(SlotOf(0), 0);
        EXPECT_EQ(SlotOf(1), 0);
        int slot = SlotOf(2);
        ASSERT_NE(slot, 0);
        // Moving the player back by 2 makes the distance 24 + 2 = 26, just past the range of 25.
        player->obj.pos = {0, 0, -2};
        ManageCreatures();
        EXPECT_EQ(Character[slot].on, 0) << "its path's first point now lies 26 away";
        Frames(2);
        EXPECT_EQ(Character[slot].used, 0) << "freed two frames later";
        // With the player back at the origin the placement is 24 away, inside 25 but outside 20,
        // so only the lower draw distance can keep it from spawning.
        LData[Level].draw_distance = 20;
        player->obj.pos = {0, 0, 0};
        Frames(3);
        EXPECT_EQ(SlotOf(2), 0) << "the draw distance caps the range";
    });
}

TEST(ManageCreatures, ADeadCreatureWithoutADelayNeverReturnsOneWithADelayReturnsWhenItsTimerRunsOut)
{
    struct Case {
        const char *name;
        float delay;
        // The delay counts from the spawn, not from the death. The spawning call is frame 1, so 3
        // s x 60 brings the creature back at frame 181; counted from the death at frame 31 it
        // would be 211.
        int back_after; // frames from the spawn, 0 never
    } cases[] = {{"no delay", 0.0f, 0}, {"delay 3 s", 3.0f, 3 * FRAMES_PER_SECOND + 1}};
    InFreshProcess([&] {
        StartPoolLevel();
        for (const Case &c : cases) {
            ResetPool(2);
            Place(0, 10.0f, c.delay);
            ManageCreatures();
            int slot = SlotOf(0);
            ASSERT_EQ(slot, 1) << c.name;
            Character[slot].obj.dead = 4;
            // AddCreature sets die_duration to 0.5 s, which is 30 calls at 60 per second, so after
            // 29 the creature must still be on.
            Frames(29);
            EXPECT_EQ(Character[slot].on, 1) << c.name << ": still dying";
            Frames(1);
            EXPECT_EQ(Character[slot].on, 0) << c.name << ": died after 0.5 s";
            EXPECT_EQ(AITab[0].active, c.delay > 0 ? 1 : 0) << c.name;
            // The spawning call plus the 30 calls of dying.
            int frame = 31;
            // A dead creature can hold its slot for a while after going off, so finding the slot
            // is not enough and on is checked too. The limit of 400 ends the wait when nothing
            // returns, and the check below turns that into 0.
            while (frame < 400 && !(SlotOf(0) && Character[SlotOf(0)].on)) {
                ManageCreatures();
                frame++;
            }
            EXPECT_EQ(frame < 400 ? frame : 0, c.back_after) << c.name;
        }
    });
}

TEST(ManageCreatures, ThePlayersDeathRestartsTakesALifeOrEndsTheGame)
{
    struct Case {
        const char *name;
        int time_trial, demo, lives;
        // A restart shows as new_mode taking the value of GameMode, 7 here, with new_level left at
        // -1. Game over and the end of the demo do the reverse.
        int new_mode, new_level, lives_after;
    } cases[] = {
        {"time trial", 1, 0, 3, 7, -1, 3},
        {"time trial, no lives", 1, 0, 0, 7, -1, 0},
        {"no lives", 0, 0, 0, -1, LEVEL_GAMEOVER, 0},
        {"a life left", 0, 0, 2, 7, -1, 1},
        {"attract demo", 0, 1, 2, -1, LEVEL_TITLES, 2},
    };
    InFreshProcess([&] {
        StartPoolLevel();
        for (const Case &c : cases) {
            ResetPool(2);
            GameMode = 7;
            // ResetPool leaves these globals alone, so every case sets them itself.
            TimeTrial = c.time_trial;
            Demo = c.demo;
            Adventure = 0;
            plr_lives.count = (short)c.lives;
            player->obj.dead = 3;
            // One second makes the death last 60 calls, so it must still be running after 59.
            player->obj.die_duration = 1.0f;
            Frames(59);
            EXPECT_EQ(new_mode, -1) << c.name << ": the death still runs";
            EXPECT_EQ(new_level, -1) << c.name;
            Frames(1);
            EXPECT_EQ(player->obj.die_time, 1.0f) << c.name << ": held at its length";
            EXPECT_EQ(new_mode, c.new_mode) << c.name;
            EXPECT_EQ(new_level, c.new_level) << c.name;
            // The player stays dead through these further calls, which shows that the life is
            // taken once and not again on every frame after the death ends.
            Frames(5);
            EXPECT_EQ(plr_lives.count, c.lives_after) << c.name << ": one life at most";
        }
    });
}

TEST(Rumble, AFullRumbleLastsFiftyNineFramesAndAWeakerOneChangesNothing)
{
    Rumble r = {};
    NewRumble(&r, 255);
    // The length is strength x 60 / 256, rounded down: 255 x 60 = 15300 gives 59.
    EXPECT_EQ(r.rumble_left, 59);
    int frames = 0;
    while (r.rumble_left && frames < 100) {
        UpdateRumble(&r);
        frames++;
    }
    EXPECT_EQ(frames, 59);

    // 200 gives 12000 / 256 = 46 frames, of which 36 are left after ten updates. The strength
    // still running is 200 x 36 / 46, about 156, so 100 is ignored and 180 takes over although it
    // is below the original 200.
    NewRumble(&r, 200);
    for (int i = 0; i < 10; i++)
        UpdateRumble(&r);
    Rumble before = r;
    NewRumble(&r, 100);
    EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << "weaker than the running 200 x 36 / 46";
    NewRumble(&r, 180);
    EXPECT_EQ(r.rumble_strength, 180) << "stronger than what is left of it";
    EXPECT_EQ(r.rumble_total, (180 * 60) >> 8);

    NewBuzz(&r, 10);
    NewBuzz(&r, 4);
    EXPECT_EQ(r.buzz, 10) << "a shorter buzz leaves the longer one";
}

TEST(Rumble, DrivesTheMotorsOfThePadAndNothingWithoutOne)
{
    InFreshProcess([] {
        for (const char *name : disc_sys_files)
            PutHostFile(std::string("SYS/") + name, "placeholder");
        KHPAD *pad = OpenPad();
        ASSERT_NE(pad, nullptr);
        Rumble r = {};
        NewBuzz(&r, 2);
        NewRumble(&r, 128); // 30 frames
        struct Frame {
            int small, large;
        } expected[] = {{1, 128 * 29 / 30}, {0, 128 * 28 / 30}};
        // The counters drop before the motors are set, so the first call already drives the large
        // motor at 29/30 of 128, which is 123, and the second at 28/30, which is 119. For the same
        // reason a buzz of 2 runs the small motor for one frame.
        for (const Frame &f : expected) {
            DriveRumble(&r, pad);
            EXPECT_EQ(HostPadActuators(0)[0], f.small);
            EXPECT_EQ(HostPadActuators(0)[1], f.large);
        }
        // 28 frames were left, so the call without a pad brings the count to 27, and the loop
        // below uses up exactly those.
        DriveRumble(&r, nullptr);
        EXPECT_EQ(r.rumble_left, 27) << "a null pad still counts";
        for (int i = 0; i < 27; i++)
            DriveRumble(&r, pad);
        EXPECT_EQ(HostPadActuators(0)[1], 0) << "the rumble ran out";
        KhPs2ClosePad(pad);
    });
}

// The world matrices of the posed models rendered, caught at the link.
static std::vector<KHMTX> rendered_at;
// With the linker's wrap option, calls to the renderer go to the __wrap_ name and the __real_ name
// reaches the renderer itself. Both carry its mangled name, so a change to its parameters changes
// the symbol and must be repeated here.
extern "C" int __real__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(
    const KHHGOBJ *, const KHMTX *, int, const short *, const KHMTX *, unsigned int *const *);
extern "C" int __wrap__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(
    const KHHGOBJ *obj, const KHMTX *world, int n, const short *list, const KHMTX *joints, unsigned int *const *weights)
{
    // Records first and then passes the call on unchanged, so the model is still rendered and
    // MaterialTags still grows. The list builds up over a whole test; clear it before the draw to
    // be examined.
    rendered_at.push_back(*world);
    return __real__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(obj, world, n, list, joints, weights);
}

// The tags the model's materials were sent so far.
static size_t MaterialTags(const CharacterModel *m)
{
    size_t tags = 0;
    // The streams keep what earlier draws sent, so callers compare the sum before and after a draw
    // instead of testing it for zero.
    for (int i = 0; i < m->obj->mtl_count; i++)
        tags += StreamTags(&m->obj->mtls[i]->rstream).size();
    return tags;
}

// A crab in pool slot 1 at pos, shown, with no ground or mirror under it.
static Creature *OneCrab(KHVEC pos)
{
    Place(0, 10.0f);
    // Empties the slot, because AddCreature refuses a busy one.
    memset(&Character[1], 0, sizeof Character[1]);
    EXPECT_EQ(AddCreature(CRAB, 1, 0), 1);
    Creature *c = &Character[1];
    // Replaces the spawn point from the script; oldpos is set as well so that the crab starts
    // without any movement.
    c->obj.pos = c->obj.oldpos = pos;
    c->obj.scale = 1.0f;
    c->obj.shadow_y = c->obj.reflect_y = 2000000.0f;
    return c;
}

TEST(DrawCreatures, ABlinkingCreatureIsDrawnOnTwoFramesOfFour)
{
    InFreshProcess([] {
        StartPoolLevel();
        Creature *c = OneCrab({0, 0, 5});
        std::vector<bool> drawn;
        for (int flash = 8; flash > 0; flash--) {
            c->obj.flash = (unsigned char)flash;
            size_t before = MaterialTags(c->obj.model);
            DrawCreatures(c, 1, 1, 0);
            drawn.push_back(MaterialTags(c->obj.model) > before);
        }
        // Over flash 8 down to 1 the crab is drawn when bit 1 is set: 7, 6, 3 and 2 show it, while
        // 8, 5, 4 and 1 do not.
        EXPECT_EQ(drawn, (std::vector<bool>{false, true, true, false, false, true, true, false}));
    });
}

TEST(DrawCreatures, ThePlayerOnTheGliderIsDrawnAtAnyDistanceOthersWithinRange)
{
    InFreshProcess([] {
        StartPoolLevel();
        player->used = 0;
        ASSERT_EQ(AddCreature(CRAB, 0, -1), 1);
        player->obj.vehicle = GLIDER;
        player->obj.reflect_y = player->obj.shadow_y = 2000000.0f;
        Creature *crab = OneCrab({0, 0, 24});
        // The player keeps GLIDER as vehicle in both of its cases, so VEHICLECONTROL decides
        // between them, and the last case shows that VEHICLECONTROL alone does not lift the range
        // for a crab. The player is still at z 500 when the crab is drawn at 24, so the range is
        // not measured from the player.
        struct Case {
            const char *name;
            Creature *c;
            KHVEC pos;
            int vehicle_control;
            bool drawn;
        } cases[] = {
            {"rider far away", player, {0, 0, 500}, 1, true},
            {"on foot far away", player, {0, 0, 500}, 0, false},
            {"crab within 25", crab, {0, 0, 24}, 1, true},
            {"crab beyond 25", crab, {0, 0, 26}, 1, false},
        };
        for (const Case &c : cases) {
            VEHICLECONTROL = c.vehicle_control;
            c.c->obj.pos = c.pos;
            size_t before = MaterialTags(c.c->obj.model);
            DrawCreatures(c.c, 1, 1, 0);
            EXPECT_EQ(MaterialTags(c.c->obj.model) > before, c.drawn) << c.name;
        }
        VEHICLECONTROL = 0;
    });
}

TEST(DrawCreatures, AMirrorAtTwoUnderACreatureAtThreeShowsItsImageAtOne)
{
    InFreshProcess([] {
        StartPoolLevel();
        Creature *c = OneCrab({0, 3, 5});
        rendered_at.clear();
        DrawCreatures(c, 1, 1, 0);
        ASSERT_EQ(rendered_at.size(), 1u);
        c->obj.reflect_y = 2.0f;
        rendered_at.clear();
        DrawCreatures(c, 1, 1, 0);
        ASSERT_EQ(rendered_at.size(), 2u) << "drawn again through the mirror";
        EXPECT_EQ(rendered_at[0].m[3][1], 3.0f);
        // The image lies as far below the mirror as the creature is above it: 2 x 2 - 3 = 1.
        // Reflecting height also negates the y column of the three axis rows, checked next.
        EXPECT_EQ(rendered_at[1].m[3][1], 1.0f);
        for (int row = 0; row < 3; row++)
            EXPECT_EQ(rendered_at[1].m[row][1], -rendered_at[0].m[row][1]) << "upside down: " << row;
    });
}

TEST(DrawCreatures, DrawZeroRefreshesTheLocatorsAndTheLastMatrixOnly)
{
    InFreshProcess([] {
        StartPoolLevel();
        Creature *c = OneCrab({2, 0, 5});
        const CharacterModel *m = c->obj.model;
        // This first call gives the locators a position, from which the second call can work out
        // poi_delta.
        DrawCreatures(c, 1, 0, 1);
        KHVEC at;
        KhMtxGetTranslation(&mTEMP, &at);
        EXPECT_EQ(at.x, 2.0f);
        EXPECT_EQ(at.z, 5.0f);
        KHMTX first = c->poi_mtx[0];
        size_t before = MaterialTags(m);
        c->obj.pos = {3, 0.5f, 5};
        DrawCreatures(c, 1, 0, 1);
        EXPECT_EQ(MaterialTags(m), before) << "nothing rendered";
        KhMtxGetTranslation(&mTEMP, &at);
        EXPECT_EQ(at.x, 3.0f);
        // The model may hold its locator away from its origin, so the difference between the two
        // poses is compared: x goes from 2 to 3 and y from 0 to 0.5.
        EXPECT_FLOAT_EQ(c->poi_mtx[0].m[3][0] - first.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(c->poi_delta[0].x, 1.0f);
        EXPECT_FLOAT_EQ(c->poi_delta[0].y, 0.5f);
        EXPECT_EQ(c->poi_delta[1].x, 0.0f) << "no locator 1 in the model";
    });
}
