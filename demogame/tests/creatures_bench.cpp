// One update of the creature pool: eight creatures standing round the player
// while the player runs across a flat collision world.
#include "demogame/camera.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/startup.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostpad.h"
#include "khcore/tests/benchmain.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/readypad.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

// Times the pad read, ManageCreatures and ProcessCreatures together as one frame. main has
// StartLevel build the world once, filling Character and AITab by hand, and BM_PoolUpdate then
// works on those same globals, so an iteration starts where the previous one left the player and
// the crabs. The check after the loop turns a run that lost its crabs or did not move the player
// into an error instead of a timing.
enum { POOL = 8, CRAB_TYPE = 1 };
// The run stays within the pool's range of 25 of every crab.
static const float FLOOR_HALF = 40.0f, RUN_BACK_AT = 15.0f;

// The player standing at the origin, the pool full of crabs in a ring of 5.
static void StartLevel(void)
{
    StartTerrainTests();
    LoadTestLevel(
        "pool", TerFileBytes({TerPiece({TerFloorQuad(-FLOOR_HALF, -FLOOR_HALF, FLOOR_HALF, FLOOR_HALF, 0.0f)})}));
    Pad[0] = OpenPad();
    Level = 3;
    LDATA = &LData[Level];
    LDATA->draw_distance = 1000;
    GameTimer.frames = 60;
    new_level = new_mode = -1;
    ClearGameObjects();
    memset(Character, 0, sizeof Character);
    AIType[CRAB_TYPE].character = CRAB;
    CRemap[CRAB] = 0;

    Creature *c = player;
    PLAYERCOUNT = 1;
    c->used = c->on = 1;
    c->ai_slot = -1;
    c->moveinfo = &VrompMoveInfo;
    AddGameObject(&c->obj, c);
    GameObject *o = &c->obj;
    o->character = VROMP;
    o->flags = OBJ_PLAYER | 0x2;
    o->vehicle = -1;
    o->y_top = o->cyl_top = 0.5f;
    o->radius = o->radius_eff = 0.25f;
    o->ground = o->old_ground = 0x3;
    o->anim.action = o->anim.old_action = o->anim.new_action = ACT_IDLE;

    LEVELAICOUNT = POOL;
    for (int i = 0; i < POOL; i++) {
        AIPlacement *p = &AITab[i];
        p->type = CRAB_TYPE;
        p->active = 1;
        // A full turn is 65536 table steps, so 8192 puts the crabs 45 degrees apart, and adding
        // 16384 reads a quarter turn ahead for the other axis. The mask wraps the index: i = 7
        // gives 57344 + 16384 = 73728, which becomes 8192.
        p->points[0] = {5.0f * KhTrigTable[i * 8192], 0.0f, 5.0f * KhTrigTable[(i * 8192 + 16384) & 0xFFFF]};
        // Slot 0 is the player, so placement i belongs to slot i + 1, and ai_slot below leads back
        // to the placement.
        Creature *crab = &Character[i + 1];
        crab->used = crab->on = 1;
        crab->ai_slot = (signed char)i;
        crab->ai_move.scale = 1.0f;
        AddGameObject(&crab->obj, crab);
        crab->obj.character = CRAB;
        crab->obj.flags = 0x2 | OBJ_CREATURE;
        crab->obj.pos = p->points[0];
        crab->obj.radius = 0.3f;
        crab->obj.y_top = 0.4f;
    }
}

// The stick pushed fully forward.
static void RunForward(void)
{
    std::string record(PAD_RECORD_SIZE, 0);
    // Buttons in a PS2 pad record are active low, so 0xFF in both bytes means none is pressed. The
    // stick bytes rest at 0x80, and byte 7 alone leaves the middle.
    record[2] = record[3] = (char)0xFF;
    record[4] = record[5] = record[6] = (char)0x80;
    record[7] = 0;
    HostPadSetScript(0, (const unsigned char *)record.data(), 1);
    KhPs2ReadPad(Pad[0]);
}

static void BM_PoolUpdate(benchmark::State &state)
{
    for (auto _ : state) {
        RunForward();
        ManageCreatures();
        ProcessCreatures();
        // At z 15 the farthest crab, at z -5, is about 20 away, still inside 25. oldpos moves
        // along with pos so that the jump back does not look like 30 units of movement in one
        // frame.
        if (player->obj.pos.z > RUN_BACK_AT)
            player->obj.pos.z = player->obj.oldpos.z = -RUN_BACK_AT;
    }
    benchmark::DoNotOptimize(player->obj.pos);
    int live = 0;
    for (int i = 1; i <= POOL; i++)
        live += Character[i].on;
    if (live != POOL || player->obj.pos.z == 0.0f)
        state.SkipWithError("the crabs left the pool or the player stood still");
}
BENCHMARK(BM_PoolUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarksInHostFolder(argc, argv, [] {
        StartLevel();
        return Pad[0] != nullptr;
    });
}
