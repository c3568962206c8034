// Critters: the 32-record table from more placements, placements without a
// model or clip skipped, the fly-away and the landing on home, the mode-2
// step aside and its rest, drawing by distance, a review frame, and a
// level's archive giving its critters and the hero's animation.
#include "demogame/camera.h"
#include "demogame/critter.h"

#include "demogame/tests/chartest.h"
#include "kh3d/tests/drawframe.h"
#include "khmath/khrand.h"

#include <vector>

// Checks how critters are set up from a level's placements, moved and drawn, by running the engine
// on small made-up models and clips. StartCritterLevel points level 8 at a placement list and
// loads characters 50 and 28; InitCritters then fills CritterTab, which MoveCritters and
// DrawCritters work on, and the tests read or overwrite its records between calls. The player's
// and the camera's positions steer the outcome, so a test sets the ones it depends on before the
// step. Tests that change the globals run inside InFreshProcess, after StartCharacterEngine, so
// that one test's level does not reach the next.
static const signed char critter_models[] = {50, 28, -1};

// After StartCharacterEngine: level 8 with critter models 50 and 28, each with an idle and a flying clip.
static void StartCritterLevel(CritterPlacement *placements)
{
    // The model list ends at -1, as the placement lists do.
    UseLevel(8, critter_models);
    LData[8].critters = placements;
    // Character 28 gets no flying clip, which lets a test ask for a placement whose model is
    // loaded but whose clip is missing.
    PutCharacters({{ModelMember(50), ModelBytes()},
                   {ModelMember(28), ModelBytes()},
                   {Member(50, "idle.ani"), ClipBytes(21)},
                   {Member(50, "fly.ani"), ClipBytes(11)},
                   {Member(28, "idle.ani"), ClipBytes(21)}});
    LoadCharacterModels();
    PLAYERCOUNT = 1;
    memset(player, 0, sizeof *player);
    player->used = 1;
    // Far from the critters near the origin, so that none reacts to the player until a test moves
    // him.
    player->obj.pos = {100, 0, 100};
}

TEST(InitCritters, FillsAtMostTheTableSkippingPlacementsWithoutModelOrClip)
{
    InFreshProcess([] {
        StartCharacterEngine();
        std::vector<CritterPlacement> placements;
        placements.push_back({5, ACT_IDLE, {0, 0, 0}, CRITTER_STAYS, 0});      // not loaded
        placements.push_back({28, ACT_FLY, {0, 0, 0}, CRITTER_STAYS, 0});      // no clip
        placements.push_back({50, MAXACTIONS, {0, 0, 0}, CRITTER_STAYS, 0});  // stray action
        placements.push_back({100, ACT_IDLE, {0, 0, 0}, CRITTER_STAYS, 0});    // no such character
        // Forty good placements follow four bad ones, so the 32 records must hold i = 0 to 31. The
        // x position carries i, which shows that skipped placements leave no gap and that order is
        // kept.
        for (int i = 0; i < 40; i++)
            placements.push_back({(short)(i % 2 ? 50 : 28), ACT_IDLE, {(float)i, 1, 2}, (short)(i % 3), 0});
        placements.push_back({-1, 0, {}, 0, 0});
        // LData keeps the pointer, so the vector must not grow or go away before InitCritters has
        // read it.
        StartCritterLevel(placements.data());
        InitCritters();
        ASSERT_EQ(CRITTERCOUNT, MAXCRITTERS);
        for (int i = 0; i < MAXCRITTERS; i++) {
            const Critter &c = CritterTab[i];
            EXPECT_EQ(c.character, i % 2 ? 50 : 28) << i;
            EXPECT_EQ(c.model, &CModel[(int)CRemap[c.character]]) << i;
            EXPECT_EQ(c.pos.x, (float)i) << "placement " << i + 4;
            EXPECT_EQ(c.home.x, c.pos.x);
            EXPECT_EQ(c.target.z, 2.0f);
            EXPECT_EQ(c.mode, i % 3);
            // Both idle clips were made with 21 frames, so a starting time may lie from 1 to 21.
            EXPECT_GE(c.time, 1.0f);
            EXPECT_LE(c.time, 21.0f);
            EXPECT_EQ(c.flying, 0);
        }
    });
}

TEST(InitCritters, LevelEightHasItsTableAndOtherLevelsNone)
{
    // This test reads the tables as linked, outside a fresh process; it holds only while the tests
    // that replace LData[8].critters do so in a process of their own.
    EXPECT_EQ(LData[8].critters, (void *)Level08Critters);
    for (int level = 0; level < LEVELS; level++)
        if (level != 8) {
            EXPECT_EQ(LData[level].critters, nullptr) << level;
        }
}

static Critter *OneCritter(int mode, int action = ACT_IDLE)
{
    // Static because LData still points here after the return. Mode and action are written anew on
    // each call, and the second row ends the list.
    static CritterPlacement placements[] = {{50, 0, {0, 0, 10}, 0, 0}, {-1, 0, {}, 0, 0}};
    placements[0].mode = (short)mode;
    placements[0].action = (short)action;
    StartCritterLevel(placements);
    InitCritters();
    EXPECT_EQ(CRITTERCOUNT, 1);
    return &CritterTab[0];
}

TEST(MoveCritters, AFlyerKeepsFlyingWhileThePlayerStaysAndLandsOnHome)
{
    InFreshProcess([] {
        StartCharacterEngine();
        Critter *c = OneCritter(CRITTER_FLIES);
        // Seeded after the set-up, so the flight target does not depend on random numbers drawn
        // before it.
        KhRandSeed(5);
        player->obj.pos = {0.5f, 0, 10};
        MoveCritters();
        EXPECT_EQ(c->action, ACT_FLY);
        EXPECT_EQ(c->flying, 1);
        // A copy taken on the first step of the flight, to show later that no new target is drawn
        // while the player stays.
        KHVEC target = c->target;
        EXPECT_NEAR(target.x, 0.0f, 2.0f);
        EXPECT_NEAR(target.y, 4.0f, 2.0f) << "raised by 4 more";
        EXPECT_NEAR(target.z, 10.0f, 2.0f);
        for (int i = 0; i < 600; i++)
            MoveCritters();
        EXPECT_EQ(memcmp(&c->target, &target, sizeof target), 0) << "one target for the whole flight";
        EXPECT_GT(c->pos.y, 0.9f * target.y) << "most of the way there";
        EXPECT_EQ(c->flying, 1);

        player->obj.pos = {100, 0, 100};
        int steps = 0;
        // The limit ends the test with a failure, not a hang, if the critter does not come down.
        while (c->flying && steps < 5000) {
            MoveCritters();
            steps++;
        }
        EXPECT_EQ(c->flying, 0) << "landed";
        // Compared by bytes: landing must set the position to home itself, since merely drawing
        // closer would leave a small remainder.
        EXPECT_EQ(memcmp(&c->pos, &c->home, sizeof(KHVEC)), 0) << "exactly on home";
        EXPECT_EQ(memcmp(&c->target, &c->home, sizeof(KHVEC)), 0);
        // The action does not change on landing, so the flying field, not the action, tells
        // whether a critter is in the air.
        EXPECT_EQ(c->action, ACT_FLY) << "still shown flying";
        MoveCritters();
        EXPECT_EQ(memcmp(&c->pos, &c->home, sizeof(KHVEC)), 0) << "stays";
    });
}

TEST(MoveCritters, AnAvoiderStepsAsideAndHomeAndRestsNearHome)
{
    struct Case {
        const char *name;
        KHVEC player, start;
        KHVEC after;
    };
    // In the first case the player is 0.5 away in x, so the step is 0.02 * 0.5 = 0.01 the other
    // way, and his height of 3 adds nothing. In the second the critter is 1 from home and returns
    // by 0.015. In the third it is about 0.07 from home, inside the 0.1 where it rests.
    const Case cases[] = {
        {"the player near: away by 0.02 of the offset", {0.5f, 3, 10}, {0, 0, 10}, {-0.01f, 0, 10}},
        {"far from home: back by 0.015", {100, 0, 100}, {1, 0, 10}, {1 - 0.015f, 0, 10}},
        {"at rest within 0.1 of home", {100, 0, 100}, {0.05f, 0, 10.05f}, {0.05f, 0, 10.05f}},
        {"height untouched", {0.5f, 0, 10}, {0, 2, 10}, {-0.01f, 2, 10}},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            Critter *critter = OneCritter(CRITTER_AVOIDS);
            critter->pos = c.start;
            // Set beforehand so that the zero checked below proves that the step cleared it.
            critter->line = 1;
            player->obj.pos = c.player;
            MoveCritters();
            EXPECT_FLOAT_EQ(critter->pos.x, c.after.x) << c.name;
            EXPECT_FLOAT_EQ(critter->pos.y, c.after.y) << c.name;
            EXPECT_FLOAT_EQ(critter->pos.z, c.after.z) << c.name;
            EXPECT_EQ(critter->line, 0) << c.name;
        }
    });
}

TEST(MoveCritters, TurnsToThePlayerOrTheCameraAndLoopsItsClip)
{
    InFreshProcess([] {
        StartCharacterEngine();
        Critter *c = OneCritter(CRITTER_STAYS);
        c->yaw = 0;
        // One step adds 0.5, giving 21.25, which is past the last frame; taking off 20 leaves
        // 1.25, so the fraction survives the loop.
        c->time = 20.75f;
        player->obj.pos = {10, 0, 10}; // along +x: a quarter turn
        MoveCritters();
        EXPECT_NEAR(c->yaw, 16384 / 8, 2) << "an eighth of the way to a quarter turn";
        EXPECT_FLOAT_EQ(c->time, 1.25f) << "21 passed: wrapped by 20";
        // Without a player the critter turns to the camera, here along -x. The shorter way is a
        // quarter turn backwards, so an eighth of it takes yaw from 0 to 65536 - 2048 = 63488.
        PLAYERCOUNT = 0;
        GameCam.pos = {-10, 0, 10};
        c->yaw = 0;
        MoveCritters();
        EXPECT_NEAR(c->yaw, 65536 - 16384 / 8, 2);
    });
}

// The tags the model's materials were sent this frame.
static size_t MaterialTags(const Critter *c)
{
    // Summed over the model's materials, as its geometry may be spread over several streams. Only
    // the growth between two calls means anything.
    size_t tags = 0;
    for (int i = 0; i < c->model->obj->mtl_count; i++)
        tags += StreamTags(&c->model->obj->mtls[i]->rstream).size();
    return tags;
}

TEST(DrawCritters, DrawsCrittersWithinTwentyFiveUnitsOfTheCamera)
{
    struct Case {
        const char *name;
        KHVEC pos;
        bool drawn;
    };
    // The limit of 25 is exclusive, and height counts: the last critter is level with the camera
    // in x and z but 30 above it.
    const Case cases[] = {
        {"near", {0, 0, 10}, true},
        {"just inside", {0, 0, 24.9f}, true},
        {"at 25", {0, 0, 25}, false},
        {"far above", {0, 30, 0}, false},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            Critter *critter = OneCritter(CRITTER_STAYS);
            critter->pos = c.pos;
            GameCam.pos = {0, 0, 0};
            size_t before = MaterialTags(critter);
            DrawCritters();
            EXPECT_EQ(MaterialTags(critter) > before, c.drawn) << c.name;
            KHVEC at;
            // mTEMP is left over from the last model drawn, so it is compared only where this case
            // drew one.
            KhMtxGetTranslation(&mTEMP, &at);
            if (c.drawn) {
                EXPECT_EQ(memcmp(&at, &c.pos, sizeof at), 0) << c.name << ": the last model's matrix";
            }
        }
    });
}

CONSOLE_TEST(CrittersDrawn, ThreeCrittersAndALineToThePlayer)
{
    InFreshProcess([] {
        StartCharacterEngine();
        static CritterPlacement placements[] = {{50, ACT_IDLE, {-3, -1, 10}, 0, 0},
                                                {28, ACT_IDLE, {0, -1, 12}, 0, 0},
                                                {50, ACT_FLY, {3, 0, 10}, 1, 0},
                                                {-1, 0, {}, 0, 0}};
        StartCritterLevel(placements);
        InitCritters();
        ASSERT_EQ(CRITTERCOUNT, 3);
        KhRndrSwapStreamBuffers();
        const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
        // The three directional lights are black and the ambient light is white, so the models
        // show whichever way they face.
        KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
        KhRndrSetAmbientLight(&white);
        GameCam.pos = {0, 0, 0};
        player->obj.pos = {0, 2, 8};
        // Asks for the line from the middle critter to the player.
        CritterTab[1].line = 1;
        FRAME frame = DrawScene([] { DrawCritters(); });
        WritePng("demogame-critters.png", frame);
        int drawn = 0;
        for (unsigned int pixel : frame)
            drawn += pixel != (unsigned int)BACKGROUND;
        EXPECT_GT(drawn, 100);
    });
}

TEST(CharactersOfALevel, LevelEightsArchiveGivesItsCrittersAndTheHerosAnimation)
{
    InFreshProcess([] {
        StartCharacters(8, LData[8].models);
        LData[8].critters = Level08Critters;
        PutCharacters({{ModelMember(VROMP), ModelBytes()},
                       {Member(VROMP, "b\\idle.ani"), ClipBytes(31)},
                       {Member(VROMP, "a\\walk.ani"), ClipBytes(25)},
                       {ModelMember(50), ModelBytes()},
                       {Member(50, "idle.ani"), ClipBytes(21)},
                       {Member(50, "fly.ani"), ClipBytes(11)},
                       {ModelMember(28), ModelBytes()},
                       {Member(28, "idle.ani"), ClipBytes(21)}});
        LoadCharacterModels();
        EXPECT_EQ(CRemap[VROMP], 0);
        // Loaded models are numbered without gaps in the order of the level's list, so 50 follows
        // the hero directly.
        EXPECT_EQ(CRemap[50], 1) << "the models between are not in the archive";
        EXPECT_EQ(CRemap[28], 2);
        InitCritters();
        ASSERT_EQ(CRITTERCOUNT, 2) << "the placements of the loaded critters";
        EXPECT_EQ(CritterTab[0].character, 50);
        EXPECT_EQ(CritterTab[1].character, 28);

        CharacterModel *hero = &CModel[(int)CRemap[VROMP]];
        AnimPacket packet = {};
        packet.action = packet.old_action = packet.new_action = ACT_IDLE;
        packet.time = 1.0f;
        std::vector<int> shown;
        for (int step = 0; step < 8; step++) {
            // The request for the walk is repeated on every step, as in a running game; the blend
            // must carry on and not start over.
            packet.old_action = packet.action;
            packet.new_action = ACT_WALK;
            UpdateAnimPacket(hero, &packet, 0.5f, 0.0f);
            // -1 stands for a step still blending. Six of these and then the walk show the blend's
            // length.
            shown.push_back(packet.blending ? -1 : packet.action);
        }
        EXPECT_EQ(shown, (std::vector<int>{-1, -1, -1, -1, -1, -1, ACT_WALK, ACT_WALK})) << "six steps after its start";
        // Each step adds 0.5 * 1.2 = 0.6, the blending steps included, so eight steps lead from 1
        // to 5.8.
        EXPECT_FLOAT_EQ(packet.time, 1.0f + 8 * 0.5f * 1.2f) << "the walk's own speed";
    });
}
