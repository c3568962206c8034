// A level's .ai file end to end: read at the level's start with the level's
// types listed, its creatures spawned by the creature pool and run by their
// scripts on a floor, steps taken in the level loop's order. They hurt the
// player, fall to the player's attacks, shoot at the player, come back after
// their respawn delays, and a restart from a checkpoint brings back those
// ahead of it.
#include "demogame/ai.h"
#include "demogame/ai_place.h"
#include "demogame/camera.h"
#include "demogame/creature_draw.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/kaboom.h"
#include "demogame/mainloop.h"
#include "demogame/player.h"
#include "demogame/projectile.h"
#include "demogame/tests/aifile.h"
#include "demogame/tests/chartest.h"
#include "demogame/tests/worldscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The _ROW values index AIType and must follow the order of its rows; LEVEL_WITH_AI indexes LData.
enum {
    LEVEL_WITH_AI = 2,
    CRAB_ROW = 1,
    SEAL_ROW = 2,
    PARROT_ROW = 3,
    KNIGHT_ROW = 7,
    WIZARD_ROW = 8,
    TURTLE_ROW = 10,
    NINJA_SWORD_ROW = 12,
    LIZARD_AB_ROW = 26,
    QSEED_LEVEL_START = 12345,
};
const int STEPS_PER_SECOND = 60;
// This is 2400 steps. The longest wait is the lizard's return, which comes on step 1801.
const int STEP_LIMIT = 40 * STEPS_PER_SECOND; // no scene here takes longer

// Kept at file scope because StartCharacters is handed a pointer to its data; a local vector would
// be gone by the time the steps run.
std::vector<signed char> level_models; // the level's model list, read by the character loader

// The level as its start leaves it: the characters of the types' rows
// loaded, the floor, the player standing at player_at, and the level's .ai
// file read. The player is placed by the test, not moved by its own update.
void StartAILevel(const std::vector<int> &rows, const std::vector<FilePlacement> &placements, KHVEC player_at)
{
    level_models.clear();
    DatMembers members;
    for (int row : rows) {
        // A test names rows of AIType, but models are loaded by character, so each row is
        // translated here. A placement whose row is not listed has no model in the level.
        int character = AIType[row].character;
        level_models.push_back((signed char)character);
        members.push_back({ModelMember(character), ModelBytes()});
    }
    // -1 ends the list. It is pushed before data() is taken, since a later push could move the
    // storage.
    level_models.push_back(-1);
    StartCharacters(LEVEL_WITH_AI, level_models.data());
    PutCharacters(members);
    LoadCharacterModels();
    LoadTestLevel("lvl", TerFileBytes({TerPiece({TerFloorQuad(-50.0f, -50.0f, 50.0f, 50.0f, 0.0f)})}));
    // The stream buffers are made once and reused; InitAI reads the .ai file through them.
    if (!khrndr_maxstreamsize)
        KhRndrStreamInit(0x10000);
    // Far more than the floor's diagonal of about 141 units, so distance does not decide whether a
    // creature is there.
    LData[LEVEL_WITH_AI].draw_distance = 1000;
    LData[LEVEL_WITH_AI].flags = LEVEL_PLAYER;
    // This wipes the player's slot too, so the player's fields must be set after it.
    memset(Character, 0, sizeof Character);
    ClearGameObjects();
    ResetProjectiles();
    qseed = QSEED_LEVEL_START;
    PLAYERCOUNT = 1;
    GameObject *pl = &player->obj;
    player->used = 1;
    pl->flags = OBJ_PLAYER;
    pl->character = VROMP;
    pl->vehicle = -1;
    pl->scale = 1.0f;
    pl->y_top = pl->cyl_top = 1.0f;
    pl->radius = pl->radius_eff = 0.5f;
    pl->death_action = -1;
    pl->pos = pl->oldpos = player_at;
    pCam = &GameCam;
    // -1 means that no change of level or mode has been asked for; the restart test waits for
    // either to become something else.
    new_level = new_mode = -1;
    snprintf(LevelFileName, sizeof LevelFileName, "lvl");
    PutHostFile("LVL.AI", AIFile(placements));
    // Comes last, because it lists the types whose characters are loaded and then reads the file
    // just written. A test that needs rails must load them before calling StartAILevel, or the
    // placements find none.
    InitAI();
}

// One update step in the level loop's order, then the creatures posed as the
// frame's drawing poses them, which moves their locators.
void LevelStep(void)
{
    // The order matters to the scripts: a creature is spawned and takes its first step before it
    // is first posed, and after that each step sees the locators as the previous step's drawing
    // left them. The player's own update is not run, so a test that needs the player to meet a
    // creature calls PlayerCreatureCollisions itself.
    ManageCreatures();
    ProcessCreatures();
    UpdateProjectiles();
    DrawCreatures(&Character[1], MAXCREATURES - 1, 0, 0);
}

// The pool creature of placement, or null.
Creature *CreatureOf(int placement)
{
    // Begins at 1 because the player's slot is in use with an ai_slot of 0, left by the clearing,
    // and would be taken for the creature of placement 0.
    for (int i = 1; i < MAXCREATURES; i++)
        if (Character[i].used && Character[i].ai_slot == placement)
            return &Character[i];
    // Null covers both a placement not yet spawned and one whose creature has been removed, which
    // is how the tests wait for either event.
    return nullptr;
}

// Steps until done holds, at most STEP_LIMIT; the steps taken, or -1.
template <typename Done> int StepUntil(Done done)
{
    // Steps before it asks, so at least one step is taken and a result of 1 means the condition
    // held after the first. Results can therefore be added up to a total number of steps, as the
    // seal and lizard tests do. A timeout gives -1, which is why callers check for more than 0.
    for (int step = 1; step <= STEP_LIMIT; step++) {
        LevelStep();
        if (done())
            return step;
    }
    return -1;
}

// Puts the player somewhere as if standing there already. With oldpos equal to pos there is no
// path from the previous place that could count as a fall or a crossing, and the top and bottom
// are worked out again to match.
void MovePlayerTo(KHVEC at)
{
    player->obj.pos = player->obj.oldpos = at;
    GetTopBot(player);
    NewTopBot(&player->obj);
    OldTopBot(&player->obj);
}

// Row 3 of the matrix is its translation. The value is from the last drawing, so it is only
// meaningful after a LevelStep.
KHVEC LocatorOf(const Creature *c, int locator)
{
    return {c->poi_mtx[locator].m[3][0], c->poi_mtx[locator].m[3][1], c->poi_mtx[locator].m[3][2]};
}

// Adds up the flags, which gives a count as long as active is 0 or 1. The array shares its name
// with its type, hence the word struct in the loop.
int ActiveProjectiles(void)
{
    int active = 0;
    for (const struct Projectile &p : Projectile)
        active += p.active;
    return active;
}

// A crab whose line runs two units along x from (x, 0, z).
FilePlacement CrabAt(float x, float z) { return {"crab", {{x, 0, z}, {x + 2, 0, z}}}; }

TEST(AILevel, TheLevelsFileSpawnsACrabThatRunsItsScript)
{
    // The ASSERT macros return from the lambda, not from the test function, so nothing after the
    // lambda may rely on them.
    InFreshProcess([] {
        StartAILevel({CRAB_ROW}, {CrabAt(2, 4)}, {0, 0, 0});
        ASSERT_EQ(LEVELAITYPES, 1);
        EXPECT_EQ(LevelAIType[0], CRAB_ROW);
        ASSERT_EQ(LEVELAICOUNT, 1);
        EXPECT_EQ(AITab[0].active, 1);

        // Only the spawning part of a level step runs; the script is then stepped by hand, so no
        // drawing poses the crab in between. The first free slot after the player's is 1.
        ManageCreatures();
        Creature *crab = &Character[1];
        ASSERT_TRUE(crab->used);
        EXPECT_EQ(crab->script, AIType[CRAB_ROW].script);
        for (int step = 0; step < 3; step++)
            MoveCreature(crab);
        // The line runs from x = 2 to x = 4, so its middle is x = 3.
        EXPECT_NEAR(crab->obj.pos.x, 3.0f, 1e-5f) << "halfway along its line";
        EXPECT_NEAR(crab->obj.pos.z, 4.0f, 1e-5f);
        EXPECT_EQ(crab->obj.shadow_y, 0.0f) << "on the floor";
        EXPECT_EQ(crab->obj.yaw, 0x8000) << "sideways to the line";
        EXPECT_EQ(crab->obj.dead, 0);
        // The script has moved on from its first command, while script still marks the beginning.
        EXPECT_NE(crab->pc, crab->script);
    });
}

TEST(AILevel, ACrabsSnapHurtsThePlayerAtItsClawAndTheLevelRestarts)
{
    InFreshProcess([] {
        // The crab works at (3, 0, 4), three units from the player.
        StartAILevel({CRAB_ROW}, {CrabAt(2, 4)}, {3, 0, 1});
        LevelStep();
        Creature *crab = CreatureOf(0);
        ASSERT_NE(crab, nullptr);
        EXPECT_EQ(player->obj.dead, 0) << "out of the claw's reach";

        // Read after the LevelStep has posed the crab. Only x and z are taken from it; the player
        // is put on the floor below the claw.
        KHVEC claw = LocatorOf(crab, 0);
        MovePlayerTo({claw.x, 0, claw.z});
        int hurt = StepUntil([] { return player->obj.dead != 0; });
        EXPECT_EQ(hurt, 1) << "within the snap it is in";
        EXPECT_EQ(crab->obj.dead, 0);

        // The result is dropped because the next line checks the condition itself, which also
        // catches a timeout.
        StepUntil([] { return new_mode != -1 || new_level != -1; });
        EXPECT_TRUE(new_mode != -1 || new_level != -1) << "the player's death ends in a restart or game over";
    });
}

TEST(AILevel, ACrabJustSpawnedFarAwayHurtsNoOne)
{
    InFreshProcess([] {
        // The player stands at the origin on purpose: a locator matrix that is still all zeros
        // would place the claw there, and the snap would hit from fourteen units away.
        StartAILevel({CRAB_ROW}, {CrabAt(10, 10)}, {0, 0, 0});
        LevelStep();
        ASSERT_NE(CreatureOf(0), nullptr);
        // Without this check the test would also pass if the crab were simply not attacking yet.
        EXPECT_NE(CreatureOf(0)->ai_move.hazard_mask, 0) << "snapping from its first step";
        EXPECT_EQ(player->obj.dead, 0) << "its claw is not at the world's origin before it is first posed";
    });
}

TEST(AILevel, ThePlayersSpinKnocksACrabFlyingAndItsPlacementStaysEmpty)
{
    InFreshProcess([] {
        StartAILevel({CRAB_ROW}, {CrabAt(2, 4)}, {3, 0, 1});
        LevelStep();
        Creature *crab = CreatureOf(0);
        ASSERT_NE(crab, nullptr);
        // A copy, not a reference, since the crab's position changes as it flies off.
        KHVEC spawned_at = crab->obj.pos;

        // The player spins into the crab's side, as its own update meets it.
        MovePlayerTo({crab->obj.pos.x, 0, crab->obj.pos.z - 0.5f});
        // The attack is set for this one meeting and cleared straight after, so that the later
        // steps run with a player who is not attacking.
        player->obj.attack = ATTACK_SPIN;
        PlayerCreatureCollisions(&player->obj);
        player->obj.attack = 0;
        EXPECT_EQ(crab->obj.dead, KILL_FLYING);
        EXPECT_EQ(player->obj.dead, 0);

        int gone = StepUntil([] { return CreatureOf(0) == nullptr; });
        EXPECT_GT(gone, 0) << "removed once its death has run";
        // crab points into the fixed pool, so it can still be read after the creature has been
        // removed.
        EXPECT_GT(VecXZDist(&crab->obj.pos, &spawned_at), 0.1f) << "knocked away";
        EXPECT_EQ(AITab[0].active, 0) << "a crab has no respawn delay";
        // Five seconds, 300 steps, in which a wrongly active placement would have time to spawn
        // again.
        for (int step = 0; step < 5 * STEPS_PER_SECOND; step++)
            LevelStep();
        EXPECT_EQ(CreatureOf(0), nullptr) << "never back in this level";
        EXPECT_EQ(player->obj.dead, 0);
    });
}

// The player meets a knight from its side with attack, as the player's own
// update meets it.
void PlayerMeetsAKnight(unsigned short attack, bool knight_dies)
{
    // The knight's line passes three units from the player, so the first step can spawn it without
    // the two meeting.
    StartAILevel({KNIGHT_ROW}, {{"knight", {{2, 0, 4}, {4, 0, 4}}}}, {3, 0, 1});
    LevelStep();
    Creature *knight = CreatureOf(0);
    ASSERT_NE(knight, nullptr);
    EXPECT_EQ(player->obj.dead, 0);

    MovePlayerTo({knight->obj.pos.x, 0, knight->obj.pos.z - 0.5f});
    player->obj.attack = attack;
    PlayerCreatureCollisions(&player->obj);
    player->obj.attack = 0;
    // Just one of the two dies in each case, so the pair of checks also rules out both dying and
    // neither dying.
    EXPECT_EQ(knight->obj.dead != 0, knight_dies);
    EXPECT_EQ(player->obj.dead != 0, !knight_dies);
    if (knight_dies) {
        // Reached only by the slide; it shows that a knight, like a crab, leaves its placement
        // inactive once its death has run.
        EXPECT_GT(StepUntil([] { return CreatureOf(0) == nullptr; }), 0);
        EXPECT_EQ(AITab[0].active, 0);
    }
}

TEST(AILevel, AKnightFallsToASlide)
{
    InFreshProcess([] { PlayerMeetsAKnight(ATTACK_SLIDE, true); });
}

// Differs from the slide test in the attack alone, so the attack decides who dies.
TEST(AILevel, AKnightWithstandsASpinAndHurtsThePlayer)
{
    InFreshProcess([] { PlayerMeetsAKnight(ATTACK_SPIN, false); });
}

TEST(AILevel, ASealSlidesToItsSecondPointVanishesAndComesBackAfterItsDelay)
{
    InFreshProcess([] {
        const KHVEC from = {0, 0, 6}, to = {1.5f, 0, 6}; // two seconds at 0.75 a second
        StartAILevel({SEAL_ROW}, {{"seal", {from, to}}}, {0, 0, 0});
        // The file holds one placement; the count shows that its name and its number of points
        // matched the seal's row.
        ASSERT_EQ(LEVELAICOUNT, 1);
        LevelStep();
        Creature *seal = CreatureOf(0);
        ASSERT_NE(seal, nullptr);
        EXPECT_NEAR(VecXZDist(&seal->obj.pos, &from), 0.0f, 1e-5f);

        int slid = StepUntil([&] { return seal->obj.dead != 0; });
        // The 1 is the LevelStep that spawned the seal, which also ran its first step. 1.5 units
        // at 0.75 a second take two seconds, so the total is 120 and slid is 119.
        EXPECT_EQ(1 + slid, 2 * STEPS_PER_SECOND) << "killed on the step its slide completes";
        // A step moves by the time before it, so the last one lands a step short.
        EXPECT_NEAR(VecXZDist(&seal->obj.pos, &to), 0.0f, 0.75f / STEPS_PER_SECOND + 1e-4f) << "at its second point";
        EXPECT_EQ(seal->obj.pos.y, 0.0f) << "on the floor";

        int gone = StepUntil([] { return CreatureOf(0) == nullptr; });
        ASSERT_GT(gone, 0);
        // Unlike the crab's, this placement stays active while it has no creature; the pool waits
        // for its delay to run out.
        EXPECT_EQ(AITab[0].active, 1) << "a seal has a respawn delay";
        int back = StepUntil([] { return CreatureOf(0) != nullptr; });
        ASSERT_GT(back, 0);
        // The delay counts from the spawn and not from the death: spawned on step 1, the seal is
        // back 180 steps later, on step 181. Time spent sliding and dying is part of the three
        // seconds.
        EXPECT_EQ(1 + slid + gone + back, 3 * STEPS_PER_SECOND + 1)
            << "spawned again the step its three seconds from the last spawn have run";
        Creature *again = CreatureOf(0);
        EXPECT_EQ(again->obj.dead, 0);
        EXPECT_NEAR(VecXZDist(&again->obj.pos, &from), 0.0f, 1e-5f) << "from its first point";
    });
}

TEST(AILevel, ALizardRunsItsFivePointsVanishesAndComesBackAfterThirtySeconds)
{
    InFreshProcess([] {
        // Four legs of 2.5 units with a right-angle turn between them, so a skipped point would
        // show as a missed corner.
        const std::vector<KHVEC> path = {{0, 0, 5}, {2.5f, 0, 5}, {2.5f, 0, 7.5f}, {5, 0, 7.5f}, {5, 0, 10}};
        StartAILevel({LIZARD_AB_ROW}, {{"lizard a-b", path}}, {0, 0, 0});
        ASSERT_EQ(LEVELAICOUNT, 1);
        LevelStep();
        Creature *lizard = CreatureOf(0);
        ASSERT_NE(lizard, nullptr);

        // A run's last step lands short by one step's move, and the next run
        // starts from there.
        const float arrived = 0.1f;
        std::vector<int> reached;
        // Starts at 1 for the LevelStep already taken, so step is the number of steps since the
        // level began.
        int step = 1;
        // The position is checked before the next step is taken, so the spawn point counts as
        // reached on step 1. The loop stops at the death, so the fifth point must come within
        // reach while the lizard still lives.
        while (!lizard->obj.dead && step < STEP_LIMIT) {
            size_t next = reached.size();
            // Only the next point in turn is looked at. A lizard that visits them out of order
            // gets stuck here, and reached stays shorter than path.
            if (next < path.size() && VecXZDist(&lizard->obj.pos, &path[next]) <= arrived)
                reached.push_back(step);
            LevelStep();
            step++;
        }
        EXPECT_EQ(reached.size(), path.size()) << "every point in order";
        EXPECT_NEAR(VecXZDist(&lizard->obj.pos, &path.back()), 0.0f, arrived) << "vanishes at the fifth";
        for (size_t i = 1; i < reached.size(); i++)
            EXPECT_GT(reached[i], reached[i - 1]);

        step += StepUntil([] { return CreatureOf(0) == nullptr; });
        EXPECT_EQ(AITab[0].active, 1);
        step += StepUntil([] { return CreatureOf(0) != nullptr; });
        // As with the seal, the delay runs from the spawn: 30 x 60 steps after step 1 is step
        // 1801. A timeout in either wait adds -1 and misses this total.
        EXPECT_EQ(step, 30 * STEPS_PER_SECOND + 1) << "thirty seconds after its first spawn";
        EXPECT_NEAR(VecXZDist(&CreatureOf(0)->obj.pos, &path[0]), 0.0f, 1e-5f);
    });
}

TEST(AILevel, AParrotTakesOffWhenThePlayerNearsThenDivesAndBlowsUp)
{
    InFreshProcess([] {
        const KHVEC nest = {0, 0, 8};
        StartAILevel({PARROT_ROW}, {{"parrot", {nest}}}, {0, 0, 0});
        // A second with the player eight units away, to show that the parrot stays on the ground
        // until someone comes near.
        for (int step = 0; step < STEPS_PER_SECOND; step++)
            LevelStep();
        Creature *parrot = CreatureOf(0);
        ASSERT_NE(parrot, nullptr);
        EXPECT_EQ(parrot->obj.pos.y, 0.0f) << "on the ground";
        EXPECT_NEAR(VecXZDist(&parrot->obj.pos, &nest), 0.5f, 1e-4f) << "circling its point";

        // Four units from the nest: near enough for the take-off, but not underneath.
        MovePlayerTo({0, 0, 4});
        // Carried through both waits, so the check at the end covers the climb and the dive
        // together.
        float highest = 0.0f;
        int dived = StepUntil([&] {
            highest = std::max(highest, parrot->obj.pos.y);
            return parrot->obj.pos.y > 1.9f;
        });
        EXPECT_GT(dived, 0) << "takes off";
        // The player now stands right under the circling parrot, which brings on the dive.
        MovePlayerTo({nest.x, 0, nest.z});
        int blown = StepUntil([&] {
            highest = std::max(highest, parrot->obj.pos.y);
            return parrot->obj.dead != 0;
        });
        ASSERT_GT(blown, 0);
        EXPECT_NEAR(highest, 2.0f, 0.05f) << "circled two above the ground";
        EXPECT_LT(parrot->obj.pos.y, 0.1f) << "down on the ground";
        // An entry is running while its time is short of its span, so old or unused entries are
        // not counted. VecXZDist leaves out height, so the explosion is matched by its place on
        // the ground.
        bool kaboom = false;
        for (const struct Kaboom &k : Kaboom)
            kaboom = kaboom || (k.time < k.span && VecXZDist(&k.pos, &parrot->obj.pos) < 0.01f);
        EXPECT_TRUE(kaboom) << "an explosion where it struck";
    });
}

TEST(AILevel, AWizardCastsAHomingSpellThatHurtsThePlayer)
{
    InFreshProcess([] {
        StartAILevel({WIZARD_ROW}, {{"wizard", {{0, 0, 3}}}}, {0, 0, 0});
        ASSERT_EQ(LEVELAICOUNT, 1);
        int cast = StepUntil([] { return ActiveProjectiles() > 0; });
        ASSERT_GT(cast, 0);
        // Its model has no clip for the cast: the cast's wind-up lasts a second.
        EXPECT_EQ(cast, STEPS_PER_SECOND + 1);
        // Points into the projectile table, so the same entry can still be read after the spell
        // has ended, as the check of active below does.
        const struct Projectile *spell = nullptr;
        for (const struct Projectile &p : Projectile)
            if (p.active)
                spell = &p;
        EXPECT_EQ(spell->kind, PROJECTILE_SPELL);
        Creature *wizard = CreatureOf(0);
        ASSERT_NE(wizard, nullptr);
        EXPECT_NEAR(spell->start.z, LocatorOf(wizard, 0).z, 0.1f) << "from the wizard's hand";

        // Measured on either side of one step, so the spell must already be closing in on its
        // first full step.
        float before = VecXZDist(&spell->obj.pos, &player->obj.pos);
        LevelStep();
        EXPECT_LT(VecXZDist(&spell->obj.pos, &player->obj.pos), before) << "flying at the player";
        int hit = StepUntil([] { return player->obj.dead != 0; });
        EXPECT_GT(hit, 0) << "reached the player within its life";
        EXPECT_EQ(spell->active, 0) << "spent on the player";
        EXPECT_EQ(wizard->obj.dead, 0);
    });
}

TEST(AILevel, ANinjaSpringsOutAtItsOtherPointAndItsSwordHitsThePlayer)
{
    InFreshProcess([] {
        // The player starts four units from the nearer point, out of range of both.
        const KHVEC here = {0, 0, 4}, there = {0, 0, 7};
        StartAILevel({NINJA_SWORD_ROW}, {{"ninja sword", {here, there}}}, {0, 0, 0});
        LevelStep();
        Creature *ninja = CreatureOf(0);
        ASSERT_NE(ninja, nullptr);
        EXPECT_TRUE(ninja->obj.hidden);
        for (int step = 0; step < STEPS_PER_SECOND; step++)
            LevelStep();
        EXPECT_TRUE(ninja->obj.hidden) << "the player is not near either point";

        // Half a unit from the first point, so the ninja has to come out at the second one, 3.5
        // units further on.
        MovePlayerTo({0, 0, 3.5f});
        int out = StepUntil([&] { return !ninja->obj.hidden; });
        // One step for the watcher to notice the player, a second for its branch to run.
        EXPECT_EQ(out, 2) << "the watcher's branch runs from the next step";
        EXPECT_NEAR(VecXZDist(&ninja->obj.pos, &there), 0.0f, 1e-5f) << "out at the other point";
        int thrown = StepUntil([] { return ActiveProjectiles() > 0; });
        ASSERT_GT(thrown, 0);
        const struct Projectile *sword = nullptr;
        for (const struct Projectile &p : Projectile)
            if (p.active)
                sword = &p;
        EXPECT_EQ(sword->kind, PROJECTILE_SWORD);
        // The ninja stands at z = 7 and the player at z = 3.5, so a sword thrown at the player has
        // a falling z.
        float start_z = sword->obj.pos.z;
        LevelStep();
        EXPECT_LT(sword->obj.pos.z, start_z) << "thrown towards the player";
        EXPECT_NEAR(sword->obj.pos.x, LocatorOf(ninja, 0).x, 1e-4f) << "straight on from the hand";
        // The sword keeps its x and does not home in, so the player is moved sideways into its
        // line; x is read while it is in flight.
        MovePlayerTo({sword->obj.pos.x, 0, 3.5f}); // the hand is off to one side
        int hit = StepUntil([] { return player->obj.dead != 0; });
        EXPECT_GT(hit, 0);
        EXPECT_EQ(sword->active, 0) << "spent on the player";
    });
}

TEST(AILevel, ATurtleWaitsForThePlayerToLandOnItThenFerries)
{
    InFreshProcess([] {
        const KHVEC bank = {0, 0, 4}, far_bank = {4, 0, 4}; // two seconds at 2 a second
        StartAILevel({TURTLE_ROW}, {{"turtle", {bank, far_bank}}}, {0, 0, 1});
        // Longer than a whole crossing would take, so a turtle that set off by itself would be
        // seen away from the bank.
        for (int step = 0; step < 3 * STEPS_PER_SECOND; step++)
            LevelStep();
        Creature *turtle = CreatureOf(0);
        ASSERT_NE(turtle, nullptr);
        EXPECT_NEAR(VecXZDist(&turtle->obj.pos, &bank), 0.0f, 1e-5f) << "waits on its first point";

        // The player drops onto its back, as the player's own update meets it.
        float back = turtle->obj.old_top; // its top as its last step began
        // A landing is a crossing of the top between two positions: the player was 0.1 above it
        // and is now 0.05 below. The old and new extents are worked out again from these, since
        // the positions were written directly.
        player->obj.oldpos = {bank.x, back + 0.1f, bank.z};
        player->obj.pos = {bank.x, back - 0.05f, bank.z};
        GetTopBot(player);
        NewTopBot(&player->obj);
        OldTopBot(&player->obj);
        PlayerCreatureCollisions(&player->obj);
        EXPECT_EQ(turtle->obj.touch_kind, TOUCH_LANDED);
        EXPECT_EQ(player->obj.dead, 0) << "a turtle is harmless";
        // The trip has to go on without anyone aboard, so the player is taken off before the steps
        // start.
        MovePlayerTo({0, 0, 1}); // and steps off again

        int crossed = StepUntil([&] { return VecXZDist(&turtle->obj.pos, &far_bank) < 0.05f; });
        EXPECT_GT(crossed, 0);
        // Four units at 2 a second are 120 steps, and one more is allowed for starting on the step
        // after the landing.
        EXPECT_LE(crossed, 2 * STEPS_PER_SECOND + 1) << "set off on the next step";
        int returned = StepUntil([&] { return VecXZDist(&turtle->obj.pos, &bank) < 0.05f; });
        EXPECT_GT(returned, 0) << "back again without the player";
        // The second outward trip is made with no new landing, so one landing is enough to start
        // the ferrying.
        int again = StepUntil([&] { return VecXZDist(&turtle->obj.pos, &far_bank) < 0.05f; });
        EXPECT_GT(again, 0) << "ferrying for ever";
    });
}

TEST(AILevel, ARestartFromACheckpointBringsBackTheCreaturesAheadOfIt)
{
    InFreshProcess([] {
        // A rail along z with a quad every 2 units; a crab on quad 1 and one on quad 7.
        WorldScene scene;
        // Loaded before StartAILevel, because the placements are matched to the rails when the .ai
        // file is read.
        AddSplines(&scene, StraightRail("00", 10));
        ASSERT_TRUE(LoadWorldScene(scene));
        InitRails();
        // -1 means no checkpoint reached, so both crabs start active.
        cpRAIL = cpALONG = -1;
        StartAILevel({CRAB_ROW}, {CrabAt(-1, 3), CrabAt(-1, 15)}, {0, 0, 9});
        ASSERT_EQ(LEVELAICOUNT, 2);
        EXPECT_EQ(AITab[0].rail, 0);
        // With 2 units to a quad, z = 3 lies on quad 1 and z = 15 on quad 7; the player at z = 9
        // is on quad 4.
        EXPECT_EQ(AITab[0].along, 1);
        EXPECT_EQ(AITab[1].along, 7);

        StepUntil([] { return CreatureOf(0) && CreatureOf(1); });
        for (int placement : {0, 1}) {
            ASSERT_NE(CreatureOf(placement), nullptr) << placement;
            KillGameObject(&CreatureOf(placement)->obj, KILL_SILENT);
        }
        // Crabs have no respawn delay, so their placements go inactive once the deaths have run.
        // Without this wait, the reset would be tried on placements that were still active.
        StepUntil([] { return !AITab[0].active && !AITab[1].active; });
        ASSERT_FALSE(AITab[0].active || AITab[1].active) << "both gone for this life";

        // The player reached the checkpoint on quad 4, then died.
        cpRAIL = 0;
        cpALONG = 4;
        ResetAI();
        EXPECT_EQ(AITab[0].active, 0) << "behind the checkpoint";
        EXPECT_EQ(AITab[1].active, 1) << "ahead of the checkpoint";
        int back = StepUntil([] { return CreatureOf(1) != nullptr; });
        EXPECT_GT(back, 0);
        // One more second, so that a late spawn on the placement behind the checkpoint would show
        // too.
        for (int step = 0; step < STEPS_PER_SECOND; step++)
            LevelStep();
        EXPECT_EQ(CreatureOf(0), nullptr);
        cpRAIL = cpALONG = -1;
    });
}

} // namespace
