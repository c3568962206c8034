// Plays through a small level, the hero driven by a scripted pad along a
// straight rail through the update steps of the frame loop: fruit, crates
// broken by spins and by a TNT blast, two masks, the checkpoint, the crystal,
// the crate gem, the bonus transporters with their tally, and the finish,
// with the HUD counters and the level's progress following; then a death
// past the checkpoint, a time trial, and a death in the bonus section. Where
// a move needs a precise spot (onto a crate or a platform) the test drops the
// hero there. Sounds are caught at the link.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/items.h"
#include "demogame/kaboom.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/startup.h"
#include "demogame/tests/fruitfile.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/worldscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostpad.h"
#include "kh3d/khstream.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/readypad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

static std::vector<int> sounds;

extern "C" void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }

namespace {

enum { PLAY_LEVEL = 3, MAIN_RAIL = 0, BONUS_RAIL = 6 };
enum { SFX_LOST_FRUIT = 3, SFX_BONUS_FRUIT = 9, SFX_NEW_MASK = 16, SFX_ITEM = 63 };

// The main rail runs along +z at x 0 (x -2 to 2), the bonus rail beside it
// at x 15, both a quad every 2 units; the floor under both is at y 0.
const float RAIL_STEP = 2.0f, BONUS_X = 15.0f;
const KHVEC START = {0, 0, 0}, FINISH = {0, 0, 70};
const float SAFE_Y = -10.0f;
// Crate centres on the main rail; the TNT crate's neighbour stands 1.0
// beside it.
const float PLAIN_Z = 8, MASK1_Z = 11, MASK2_Z = 14, CHECKPOINT_Z = 17, TNT_Z = 24;
const KHVEC CLOCK = {0, 0.5f, 1.5f}, CRYSTAL = {0, 0.5f, 30}, CRATEGEM = {0, 0.5f, 42};
// Three pieces on the way to the first crate, one past the checkpoint, two
// in the bonus area and one beside the TNT crate, within its blast.
enum { BLAST_FRUIT = 6 };
const std::vector<KHVEC> FRUIT = {{0, 0.5f, 3},  {0, 0.5f, 4},        {0, 0.5f, 5},        {0, 0.5f, 20},
                                  {BONUS_X, 0.5f, 53}, {BONUS_X, 0.5f, 54}, {-1.0f, 0.5f, TNT_Z}};
// The platforms ride 15 units: the 5 s shortest ride each way.
const KHVEC ENTRY_FROM = {0, 1, 48}, ENTRY_TO = {BONUS_X, 1, 48};
const KHVEC EXIT_FROM = {BONUS_X, 1, 60}, EXIT_TO = {0, 1, 60};
// Where the hero comes back after a death in the bonus section.
const KHVEC BONUS_RESTART = {0, 0, 46};

std::string FixtureWorld(void)
{
    return TerFileBytes({TerPiece({TerFloorQuad(-10.0f, -5.0f, 30.0f, 90.0f, 0.0f)})});
}

WorldScene FixtureScene(void)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 45));
    AddSplines(&scene, StraightRail("bonus", 45, 0.0f, BONUS_X));
    scene.splines.push_back({"start_finish", {START, FINISH, {0, SAFE_Y, 0}}});
    scene.splines.push_back({"weeplat_in_bonus", {ENTRY_FROM, ENTRY_TO}});
    scene.splines.push_back({"weeplat_out_bonus", {EXIT_FROM, EXIT_TO}});
    scene.splines.push_back({"weecam_in_bonus", {{0, 5, 40}, {BONUS_X, 5, 40}}});
    scene.splines.push_back({"weecam_out_bonus", {{BONUS_X, 5, 52}, {0, 5, 52}}});
    return scene;
}

// A crate of its own group standing on the floor, or one beside the leader;
// the same crate in a time trial.
CrateItem *PlaceCrate(int type, float x, float z, CrateItem *leader = nullptr)
{
    KHVEC centre = {x, CRATE_HALF, z};
    CrateItem *item = AddCrate(type, &centre);
    item->types[1] = (signed char)type;
    item->leader = leader ? leader : item;
    if (leader)
        item->gx = (signed char)(leader->gx + (x > leader->pos.x ? 1 : -1));
    return item;
}

CrateRecord *CrateAt(float x, float z)
{
    for (int i = 0; i < CRATECOUNT; i++)
        if (fabsf(Crate[i].cx - x) < 0.01f && fabsf(Crate[i].cz - z) < 0.01f)
            return &Crate[i];
    return nullptr;
}

int PiecesIn(int state, int from, int to)
{
    int n = 0;
    for (int i = from; i < to; i++)
        n += Berrix[i].state == state;
    return n;
}

struct LevelPlay : ::testing::Test {
    static KHPAD *pad;
    LevelData level = {};
    MoveInfo moves = {};
    NamedScene objects{{"bonus_plat"}};
    CrateRecord *plain = nullptr, *mask1 = nullptr, *mask2 = nullptr, *checkpoint = nullptr, *tnt = nullptr,
                *beside = nullptr;
    GameObject *body = nullptr;

    // The engine, the world and its rails load once a process.
    static void SetUpTestSuite()
    {
        StartTerrainTests();
        if (!khrndr_maxstreamsize)
            KhRndrStreamInit(0x10000);
        ASSERT_TRUE(LoadWorldScene(FixtureScene()));
        LoadTestLevel("play", FixtureWorld());
        InitRails();
        pad = OpenPad();
    }

    void SetUp() override
    {
        ASSERT_TRUE(pad);
        ASSERT_EQ(Rail[MAIN_RAIL].kind, RAIL_NORMAL);
        ASSERT_EQ(Rail[BONUS_RAIL].kind, RAIL_BONUS);
        Pad[0] = pad;
        Level = PLAY_LEVEL;
        level = LData[PLAY_LEVEL];
        level.crystal_pos = CRYSTAL;
        level.crategem_pos = CRATEGEM;
        level.clock_pos = CLOCK;
        level.bonus_pos = BONUS_RESTART;
        level.relic_time[0] = 180.0f;
        level.relic_time[1] = 150.0f;
        level.relic_time[2] = 120.0f;
        LDATA = &level;
        memset(&Game, 0, sizeof Game);
        TimeTrial = Bonus = 0;
        ExtraMoves = LIFTPLAYER = InvincibilityCHEAT = 0;
        vehicle_ok = VEHICLECONTROL = 0;
        editor_active = 0;
        sounds.clear();
        memset(CRemap, -1, sizeof CRemap);
        // what the level load does
        ResetCheckpoint(-1, -1, nullptr);
        InitPositions();
        ObjTab[OBJ_BONUS_PLAT].handle = {&objects.scene, objects.Special("bonus_plat")};

        snprintf(LevelFileName, sizeof LevelFileName, "play");
        PutHostFile("PLAY.BRX", BerrixFileOf((int)FRUIT.size(), FRUIT));
        InitBerrix();

        InitCrates();
        PlaceCrate(CRATE_PLAIN, 0, PLAIN_Z);
        PlaceCrate(CRATE_MASK, 0, MASK1_Z);
        PlaceCrate(CRATE_MASK, 0, MASK2_Z);
        PlaceCrate(CRATE_CHECKPOINT, 0, CHECKPOINT_Z);
        PlaceCrate(CRATE_PLAIN, 1.0f, TNT_Z, PlaceCrate(CRATE_TNT, 0, TNT_Z));
        ConvertCrateData();

        // The hero's clips are not loaded: their timings as they would give.
        moves = VrompMoveInfo;
        moves.somersault_frames = moves.getup_frames = 60;
        moves.slide_frames = moves.crouch_frames = moves.land_frames = 30;
        Creature *c = &Character[0];
        memset(c, 0, sizeof *c);
        player = c;
        PLAYERCOUNT = 1;
        c->used = c->on = 1;
        c->ai_slot = -1;
        c->moveinfo = &moves;
        body = &c->obj;
        body->owner = c;
        body->character = VROMP;
        body->flags = OBJ_PLAYER | 0x2;
        body->vehicle = -1;
        body->liquid = -1;
        body->y_top = body->cyl_top = 0.5f;
        body->radius = body->radius_eff = 0.25f;
        body->size = body->scale = body->old_scale = 1.0f;
        body->reflect_y = body->clearance = 2000000.0f;
        body->startpos = *pos_START; // where the player is created
        body->anim.action = body->anim.old_action = body->anim.new_action = ACT_IDLE;
        memset(Mask, 0, sizeof Mask);
        body->mask = &Mask[0];
        plr_berrixs = plr_crates = plr_lives = plr_crystal = plr_crategem = plr_bonus_berrixs = {};
        plr_lives.count = 4;

        StartMode();
        plain = CrateAt(0, PLAIN_Z);
        mask1 = CrateAt(0, MASK1_Z);
        mask2 = CrateAt(0, MASK2_Z);
        checkpoint = CrateAt(0, CHECKPOINT_Z);
        tnt = CrateAt(0, TNT_Z);
        beside = CrateAt(1.0f, TNT_Z);
        ASSERT_TRUE(plain && mask1 && mask2 && checkpoint && tnt && beside);
    }
    void TearDown() override { ObjTab[OBJ_BONUS_PLAT].handle = {}; }

    // What the level loop does to start a mode of play.
    void StartMode(void)
    {
        InitCrateExplosions();
        if (Bonus != BONUS_DONE)
            Bonus = BONUS_WAITING;
        ResetCrates();
        ResetBerrix();
        ResetMaskFeathers();
        ResetTimeTrial();
        InitGameMode();
        ResetLevel();
        ResetPanelDebris();
        // the stick rests for the level's first second
        for (int update = 0; update < 70; update++)
            Update(0);
    }

    // One update of the frame loop's running block with the buttons held.
    void Update(unsigned int buttons)
    {
        std::string record(PAD_RECORD_SIZE, 0);
        record[2] = (char)~(buttons >> 8);
        record[3] = (char)~buttons;
        record[4] = record[5] = record[6] = record[7] = (char)0x80;
        HostPadSetScript(0, (const unsigned char *)record.data(), 1);
        KhPs2ReadPad(pad);
        NEWBERRIXS = extra_life_crates = mask_crates = 0;
        ManageCreatures();
        ProcessCreatures();
        UpdateKabooms();
        UpdateBerrix();
        UpdateCrates();
        UpdateMaskFeathers();
        UpdateCrateExplosions();
        UpdateScreenBerrixs();
        UpdatePlayerStats(player);
        UpdatePanelDebris();
        GameTiming();
    }

    // Updates until done() holds, at most limit; the number of updates run,
    // 0 when it never held.
    int UpdateUntil(unsigned int buttons, int limit, const std::function<bool()> &done)
    {
        for (int update = 1; update <= limit; update++) {
            Update(buttons);
            if (done())
                return update;
        }
        return 0;
    }

    // Runs up the rail until the hero reaches z or stands blocked; then lets
    // the run die away.
    void RunTo(float z)
    {
        float last = body->pos.z;
        int stuck = 0;
        for (int update = 0; update < 1200 && body->pos.z < z && stuck < 10; update++) {
            Update(KHPAD_UP);
            stuck = body->pos.z - last < 0.001f ? stuck + 1 : 0;
            last = body->pos.z;
        }
        for (int update = 0; update < 30; update++)
            Update(0);
    }

    // A spin in front of the crate; true when it broke.
    bool SpinInto(CrateRecord *crate)
    {
        RunTo(crate->cz);
        Update(KHPAD_SQUARE);
        return UpdateUntil(0, 60, [crate] { return !crate->on; }) > 0;
    }

    // The hero set down above a place and left to fall onto it.
    void DropOnto(const KHVEC &at, float height)
    {
        body->pos = body->oldpos = {at.x, at.y + height, at.z};
        body->vel = {0, 0, 0};
    }

    // The run from the start to the checkpoint: the first fruit, the plain
    // crate's fruit, two masks and the checkpoint, all by spins.
    void PlayToTheCheckpoint(void)
    {
        // The first fruit, run through and credited a quarter second later.
        RunTo(6.0f);
        EXPECT_EQ(PiecesIn(BERRIX_GONE, 0, 3), 3);
        EXPECT_EQ(plr_berrixs.count, 3);
        EXPECT_EQ(plr_berrixs.shown, 3) << "the counter follows";

        // A spin breaks the plain crate; its fruit pops out, lands and is
        // run through.
        ASSERT_TRUE(SpinInto(plain));
        EXPECT_EQ(plr_crates.count, 1);
        int popped = i_tempberrix;
        EXPECT_TRUE(popped >= 1 && popped <= 5) << popped;
        EXPECT_EQ(UpdateUntil(0, 60, [] { return PiecesIn(BERRIX_POPPING, PLACED_BERRIX, BERRIX_PIECES) == 0; }), 44)
            << "landed 0.75 s after the breaking update";

        // Two mask crates: the first mask rises from its crate, the second
        // raises its level.
        ASSERT_TRUE(SpinInto(mask1));
        EXPECT_EQ(Mask[0].level, 1);
        EXPECT_TRUE(Mask[0].pos.x == mask1->cx && Mask[0].pos.z == mask1->cz) << "at the crate";
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SFX_NEW_MASK), 1);
        ASSERT_TRUE(SpinInto(mask2));
        EXPECT_EQ(Mask[0].level, 2);
        EXPECT_NEAR(Mask[0].pos.z, body->pos.z, 1.5f) << "the mask flies with the hero";
        EXPECT_EQ(plr_berrixs.count, 3 + popped) << "the crate's fruit was run through";
        EXPECT_EQ(PiecesIn(BERRIX_GONE, PLACED_BERRIX, BERRIX_PIECES), BERRIX_PIECES - PLACED_BERRIX);

        // The checkpoint opens at its crate's quad and starts the banner.
        LivesLost = 2;
        ASSERT_TRUE(SpinInto(checkpoint));
        EXPECT_EQ(cpRAIL, MAIN_RAIL);
        EXPECT_EQ(cpALONG, checkpoint->along);
        EXPECT_EQ(cpPOS.z, CHECKPOINT_Z);
        EXPECT_EQ(LivesLost, 0);
        EXPECT_GT(check_duration, 0.0f);
        EXPECT_EQ(plr_crates.count, 4);

        // The fruit past the checkpoint.
        RunTo(FRUIT[3].z + 1.0f);
        EXPECT_EQ(Berrix[3].state, BERRIX_GONE);
        EXPECT_EQ(plr_berrixs.count, 4 + popped);
    }
};

KHPAD *LevelPlay::pad;

TEST_F(LevelPlay, TheHeroPlaysTheLevelThroughToTheFinish)
{
    Creature *c = player;
    ASSERT_NE(pos_START, nullptr);
    EXPECT_EQ(body->pos.z, START.z) << "placed at the start";
    EXPECT_EQ(SAFEY, SAFE_Y);
    EXPECT_EQ(DESTRUCTIBLECRATECOUNT, 6);
    EXPECT_EQ(checkpoint->rail, MAIN_RAIL);
    EXPECT_EQ(checkpoint->along, (int)(CHECKPOINT_Z / RAIL_STEP));
    EXPECT_EQ(Berrix[4].rail, BONUS_RAIL);

    PlayToTheCheckpoint();

    // Onto the TNT crate: its fuse starts and the hero runs clear; the blast
    // breaks the crate beside it and gives no fruit.
    int crate_pieces = i_tempberrix;
    DropOnto({0, CRATE_SIZE, TNT_Z}, 2.0f); // fast enough to set it off
    EXPECT_GT(UpdateUntil(0, 30, [&] { return tnt->timer > 0; }), 0) << "the fuse is lit";
    EXPECT_GT(UpdateUntil(KHPAD_UP, 300, [&] { return body->pos.z > TNT_Z + 2.5f; }), 0) << "the hero runs clear";
    EXPECT_EQ(tnt->on, 1);
    EXPECT_GT(UpdateUntil(0, 600, [&] { return !tnt->on; }), 0) << "the TNT goes off";
    EXPECT_GT(UpdateUntil(0, 30, [&] { return !beside->on; }), 0) << "the blast breaks the crate beside";
    EXPECT_EQ(i_tempberrix, crate_pieces) << "no fruit from crates a blast breaks";
    EXPECT_GT(UpdateUntil(0, 30, [] { return Berrix[BLAST_FRUIT].state == BERRIX_KNOCKED; }), 0)
        << "the blast knocks fruit away";
    EXPECT_GT(UpdateUntil(0, 150, [] { return Berrix[BLAST_FRUIT].state == BERRIX_GONE; }), 0);
    EXPECT_EQ(body->dead, 0);
    EXPECT_EQ(Mask[0].level, 2) << "out of the blast's reach";
    EXPECT_EQ(plr_crates.count, DESTRUCTIBLECRATECOUNT);

    // The crystal, run through.
    RunTo(CRYSTAL.z + 1.0f);
    EXPECT_EQ(c->finish_bits, ITEM_CRYSTAL);
    EXPECT_EQ(plr_crystal.count, 1);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SFX_ITEM), 1);

    // Every crate broken: the crate gem shows as the hero comes within 5
    // units, and can be taken once it has settled.
    EXPECT_EQ(crategem_active, 0);
    ASSERT_GT(UpdateUntil(KHPAD_UP, 600, [] { return crategem_active != 0; }), 0);
    float dz = CRATEGEM.z - body->pos.z, dy = CRATEGEM.y - body->pos.y;
    EXPECT_TRUE(dz * dz + dy * dy < 25.0f && dz > 4.5f) << "revealed at " << dz;
    // stepped straight onto it, before it has settled
    DropOnto({CRATEGEM.x, 0.0f, CRATEGEM.z}, 0.0f);
    int frame_taken = -1;
    for (int update = 0; update < 120 && frame_taken < 0; update++) {
        int frame = crategem_frame;
        Update(0);
        if (c->finish_bits & ITEM_CRATEGEM)
            frame_taken = frame;
    }
    EXPECT_EQ(frame_taken, 60) << "taken as soon as it settled";
    EXPECT_EQ(plr_crategem.count, 1);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SFX_ITEM), 2);

    // The bonus section: onto the entry platform, the ride in, the bonus
    // fruit, the exit platform, the ride out and the tally.
    int fruit_before = plr_berrixs.count;
    DropOnto(ENTRY_FROM, 0.5f);
    ASSERT_GT(UpdateUntil(0, 60, [] { return Bonus == BONUS_RIDING_IN; }), 0) << "landed on the entry platform";
    EXPECT_EQ(UpdateUntil(0, 400, [] { return Bonus == BONUS_PLAYING; }), 301) << "a ride of 5 s";
    EXPECT_NEAR(body->pos.x, ENTRY_TO.x, 0.1f);
    EXPECT_NEAR(body->pos.y, ENTRY_TO.y, 0.01f) << "on the platform";
    RunTo(FRUIT[5].z + 1.0f);
    EXPECT_EQ(PiecesIn(BERRIX_GONE, 4, 6), 2);
    EXPECT_EQ(plr_bonus_berrixs.count, 2) << "bonus fruit wait for the tally";
    EXPECT_EQ(plr_berrixs.count, fruit_before);

    sounds.clear();
    DropOnto(EXIT_FROM, 0.5f);
    ASSERT_GT(UpdateUntil(0, 60, [] { return Bonus == BONUS_RIDING_OUT; }), 0) << "landed on the exit platform";
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SFX_BONUS_FRUIT), 1);
    EXPECT_EQ(UpdateUntil(0, 400, [] { return Bonus == BONUS_DONE; }), 301);
    EXPECT_NEAR(body->pos.x, EXIT_TO.x, 0.1f);
    EXPECT_EQ(plr_bonus_berrixs.count, 0);
    EXPECT_EQ(plr_berrixs.count, fruit_before + 2) << "the tally moved the bonus fruit over";

    // Off the platform and on to the finish: the hero stops there and the
    // level ends to the hub a second later with the items as progress.
    RunTo(FINISH.z);
    EXPECT_EQ(body->frozen, 1);
    EXPECT_GT(UpdateUntil(0, 120, [] { return new_level != -1; }), 0);
    EXPECT_EQ(new_level, LEVEL_HUB);
    EXPECT_EQ(new_flags, LP_CRYSTAL | LP_CRATEGEM);
    EXPECT_EQ(Game.level[PLAY_LEVEL].progress & (LP_CRYSTAL | LP_CRATEGEM), LP_CRYSTAL | LP_CRATEGEM);
    // the HUD shows what was won
    EXPECT_EQ(plr_berrixs.shown, plr_berrixs.count);
    EXPECT_EQ(plr_crates.shown, DESTRUCTIBLECRATECOUNT);
    EXPECT_EQ(plr_crystal.shown, 1);
    EXPECT_EQ(plr_crategem.shown, 1);
    EXPECT_EQ(plr_lives.count, 4);
}

// A spin into the TNT crate costs a mask; two hazards later the hero dies,
// and the restart begins at the checkpoint with what was won behind it kept
// and everything ahead of it back in place.
TEST_F(LevelPlay, ADeathPastTheCheckpointRestartsThere)
{
    PlayToTheCheckpoint();
    int fruit = plr_berrixs.count;

    ASSERT_TRUE(SpinInto(tnt));
    EXPECT_EQ(body->dead, 0);
    EXPECT_EQ(Mask[0].level, 1) << "the TNT took a mask instead of the hero";
    EXPECT_GT(UpdateUntil(0, 30, [&] { return !beside->on; }), 0) << "the blast breaks the crate beside";
    EXPECT_GT(UpdateUntil(0, 30, [] { return Berrix[BLAST_FRUIT].state == BERRIX_KNOCKED; }), 0);
    ASSERT_GT(UpdateUntil(0, 600, [&] { return body->flash == 0; }), 0);
    EXPECT_EQ(KillPlayer(body, KILL_ON_FOOT), 0) << "the last mask is lost";
    EXPECT_EQ(Mask[0].level, 0);
    EXPECT_GT(UpdateUntil(0, 600, [&] { return body->flash == 0; }), 0);
    EXPECT_EQ(KillPlayer(body, KILL_ON_FOOT), 1);
    EXPECT_GT(UpdateUntil(0, 600, [] { return new_mode != -1; }), 0) << "the death ran its length";
    EXPECT_EQ(plr_lives.count, 3);
    EXPECT_EQ(LivesLost, 1);

    StartMode();
    EXPECT_EQ(body->dead, 0);
    EXPECT_FLOAT_EQ(body->pos.z, CHECKPOINT_Z) << "back at the checkpoint";
    EXPECT_EQ(cpALONG, checkpoint->along);
    EXPECT_EQ(PiecesIn(BERRIX_GONE, 0, 3), 3) << "fruit taken behind the checkpoint stays taken";
    EXPECT_EQ(Berrix[3].state, BERRIX_RESTING) << "fruit ahead of it is back";
    EXPECT_EQ(PiecesIn(BERRIX_RESTING, 4, 7), 3) << "and the bonus fruit, and the piece the blast knocked away";
    for (const CrateRecord *crate : {plain, mask1, mask2, checkpoint})
        EXPECT_EQ(crate->on, 0) << "crates behind the checkpoint stay broken: z " << crate->cz;
    EXPECT_EQ(tnt->on, 1);
    EXPECT_EQ(beside->on, 1);
    EXPECT_EQ(plr_crates.count, 4);
    EXPECT_EQ(plr_berrixs.count, fruit) << "credited fruit is kept";

    RunTo(FRUIT[3].z + 1.0f);
    EXPECT_EQ(plr_berrixs.count, fruit + 1) << "the piece ahead is taken again";
}

// Once the crystal is won the clock is on offer: taking it starts a time
// trial, in which fruit is left alone and the bonus platforms are gone, and a
// quick finish gains every relic with the time kept.
TEST_F(LevelPlay, ASecondVisitRacesTheClockForRelics)
{
    Game.level[PLAY_LEVEL].progress = LP_OPEN | LP_CRYSTAL;
    RunTo(CLOCK.z + 1.0f);
    EXPECT_EQ(TimeTrial, 1);
    EXPECT_EQ(sounds, std::vector<int>{SFX_ITEM});
    RunTo(6.0f);
    EXPECT_EQ(PiecesIn(BERRIX_RESTING, 0, 3), 3) << "fruit is left alone in a trial";
    EXPECT_EQ(plr_berrixs.count, 0);
    EXPECT_TRUE(SpinInto(plain));
    EXPECT_EQ(i_tempberrix, 0) << "and crates give none";

    // past the crates, and over the entry platform's place without a ride
    DropOnto({ENTRY_FROM.x, 0.0f, TNT_Z + 2.0f}, 0.0f);
    ASSERT_GT(UpdateUntil(KHPAD_UP, 1200, [&] { return body->frozen != 0; }), 0) << "at the finish";
    EXPECT_EQ(Bonus, BONUS_WAITING);
    float seconds = TimeTrialTimer.seconds;
    EXPECT_LT(seconds, 120.0f);
    EXPECT_EQ(UpdateUntil(0, 400, [] { return new_level != -1; }), 180 - 1) << "the finish counts from its update";
    EXPECT_EQ(TimeTrialTimer.seconds, seconds) << "the clock stopped at the finish";
    EXPECT_EQ(new_level, LEVEL_HUB);
    EXPECT_EQ(new_flags, LP_RELIC1 | LP_RELIC2 | LP_RELIC3);
    EXPECT_EQ(Game.level[PLAY_LEVEL].times[0].time, seconds);
}

// A death in the bonus section loses the fruit won there, costs no life, and
// the hero comes back before the entry platform with the section set again.
TEST_F(LevelPlay, ADeathInTheBonusSectionLosesItsFruit)
{
    DropOnto(ENTRY_FROM, 0.5f);
    ASSERT_GT(UpdateUntil(0, 400, [] { return Bonus == BONUS_PLAYING; }), 0);
    RunTo(FRUIT[5].z + 1.0f);
    ASSERT_EQ(plr_bonus_berrixs.count, 2);

    sounds.clear();
    ASSERT_EQ(KillPlayer(body, KILL_ON_FOOT), 1);
    EXPECT_GT(UpdateUntil(0, 600, [] { return new_mode != -1; }), 0) << "the death ran its length";
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), SFX_LOST_FRUIT), 2);
    EXPECT_EQ(plr_bonus_berrixs.count, 0);
    EXPECT_EQ(plr_berrixs.count, 0);
    EXPECT_EQ(plr_lives.count, 4);

    StartMode();
    EXPECT_EQ(Bonus, BONUS_WAITING);
    EXPECT_FLOAT_EQ(body->pos.z, BONUS_RESTART.z);
    EXPECT_EQ(PiecesIn(BERRIX_RESTING, 4, 6), 2) << "the bonus fruit is back";
    DropOnto(ENTRY_FROM, 0.5f);
    EXPECT_GT(UpdateUntil(0, 60, [] { return Bonus == BONUS_RIDING_IN; }), 0) << "and the ride can be taken again";
}

} // namespace
