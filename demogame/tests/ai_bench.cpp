// The command interpreter: eight creatures (three knights, three crabs, two
// parrots) running their scripts for 600 update steps on a flat collision
// world while the player walks to and fro between them; a creature that dies
// is put back at its start. Sounds and explosions are caught at the link.
#include "demogame/ai.h"
#include "demogame/ai_scripts.h"
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "demogame/tests/chartest.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
// The linker's wrap option sends calls to the mangled symbol here, so the name after __wrap_ must
// spell the parameter types exactly: i for int, PK5KHVEC for const KHVEC *. The extern "C" keeps
// the compiler from mangling these names a second time. If a caller's signature changes, these
// names must change with it.
void __wrap__Z7GameSfxiPK5KHVEC(int, const KHVEC *) {}
void __wrap__Z9AddKaboomiP5KHVECf(int, KHVEC *, float) {}
}

// The _TYPE values are rows of AIType, while PARROT_CHARACTER is a character number as the model
// constructor takes it; the two numberings are not interchangeable.
enum { CREATURES = 8, STEPS = 600, CRAB_TYPE = 1, PARROT_TYPE = 3, KNIGHT_TYPE = 7 };
enum { PARROT_CHARACTER = 15 };
// The walk is 16 units long at 0.08 a step, so one crossing takes about 200 steps and a run of 600
// steps makes about three.
static const float FLOOR_HALF = 40.0f, WALK_HALF = 8.0f, WALK_STEP = 0.08f, LOCATOR_HEIGHT = 0.3f;
static const int QSEED_LEVEL_START = 12345;

// Respawn picks the model from the index alone (0 to 2 knight, 3 to 5 crab, 6 and 7 parrot), so a
// change of order here needs the same change there.
static const int creature_types[CREATURES] = {KNIGHT_TYPE, KNIGHT_TYPE, KNIGHT_TYPE, CRAB_TYPE,
                                              CRAB_TYPE,   CRAB_TYPE,   PARROT_TYPE, PARROT_TYPE};
static char locator; // a model locator: only its presence counts
// Owned here for the life of the program, since the creatures' obj.model pointers point into them.
static std::unique_ptr<HandModel> models[3];

// Rebuilds creature i from nothing and places it at the point its script's first command names.
// AITab[i].points must be filled in beforehand.
static void Respawn(int i)
{
    // Slot 0 is the player's, so creature i lives in slot i + 1.
    Creature *c = &Character[i + 1];
    const struct AIType *type = &AIType[creature_types[i]];
    // Clears the death state, timers and script variables of the last life; what follows sets only
    // the fields that must not be zero.
    memset(c, 0, sizeof *c);
    c->used = c->on = 1;
    c->ai_slot = (signed char)i;
    GameObject *obj = &c->obj;
    obj->character = (short)type->character;
    obj->model = &models[i < 3 ? 0 : i < 6 ? 1 : 2]->model;
    obj->flags = OBJ_CREATURE;
    obj->vehicle = -1;
    obj->scale = 1.0f;
    obj->y_top = obj->cyl_top = 0.5f;
    obj->radius = obj->radius_eff = 0.3f;
    obj->shadow_y = TERR_NO_HEIGHT;
    obj->death_action = -1;
    obj->death_model = -1;
    // The first command's arg is used as an index into the placement's points. Setting oldpos as
    // well means the creature has not moved yet on its first step.
    obj->pos = obj->oldpos = AITab[i].points[type->script[0].arg];
    NewTopBot(obj);
    c->ai_move.scale = 1.0f;
    // pc advances as commands run, while script keeps the beginning; both start together.
    c->script = c->pc = type->script;
}

static void StartLevel(void)
{
    StartTerrainTests();
    LoadTestLevel("aibench",
                  TerFileBytes({TerPiece({TerFloorQuad(-FLOOR_HALF, -FLOOR_HALF, FLOOR_HALF, FLOOR_HALF, 0.0f)})}));
    Level = 3;
    // LDATA has to be pointed again whenever Level changes, as it is a pointer to that level's
    // entry.
    LDATA = &LData[Level];
    InvincibilityCHEAT = 1; // the player is spared, so hurting kills the creature instead
    ClearGameObjects();
    memset(Character, 0, sizeof Character);
    // Filling every byte with 0xFF makes each entry -1, so no character counts as loaded until
    // something sets its entry.
    memset(CRemap, -1, sizeof CRemap);
    const std::map<int, HandClip> clips = {{ACT_ATTACK, {0, 0, 1.0f, 0, 31.0f}},
                                           {ACT_IDLE, {0, 0, 1.0f, 0, 31.0f}},
                                           {ACT_FLY, {0, 0, 1.0f, 0, 16.0f}},
                                           {31, {0, 0, 1.0f, 0, 16.0f}},
                                           {37, {0, 0, 1.0f, 0, 16.0f}},
                                           {64, {0, 0, 1.0f, 0, 16.0f}}};
    models[0] = std::make_unique<HandModel>(KNIGHT, clips);
    models[1] = std::make_unique<HandModel>(CRAB, clips);
    models[2] = std::make_unique<HandModel>(PARROT_CHARACTER, clips);
    // Both locators point at one char cast to another type, so they may be tested against null but
    // must not be read through. PlaceLocators fills in the two matrices that go with them.
    for (auto &m : models)
        m->model.pLOCATOR[0] = m->model.pLOCATOR[1] = reinterpret_cast<KHPOINTOFINTEREST *>(&locator);

    Creature *pl = player;
    PLAYERCOUNT = 1;
    pl->used = pl->on = 1;
    // -1 ties the player to no placement; creatures hold their AITab index here.
    pl->ai_slot = -1;
    GameObject *o = &pl->obj;
    o->character = VROMP;
    o->flags = OBJ_PLAYER;
    o->vehicle = -1;
    o->scale = 1.0f;
    o->y_top = o->cyl_top = 0.5f;
    o->radius = o->radius_eff = 0.25f;
    o->pos = {-WALK_HALF, 0, 0};

    // In a row along x, each path crossing the player's walk.
    LEVELAICOUNT = CREATURES;
    for (int i = 0; i < CREATURES; i++) {
        AIPlacement *p = &AITab[i];
        // Creature 0 stands at x = -7 and creature 7 at x = 7, all inside the player's walk from
        // -8 to 8. Their paths run from z = -2 to z = 2 and the player walks along z = 0.
        float x = -7.0f + 2.0f * i;
        p->type = (unsigned char)creature_types[i];
        p->active = 1;
        p->points[0] = {x, 0, -2.0f};
        p->points[1] = {x, 0, 2.0f};
        // Comes after the points are set, because Respawn reads the starting position from them.
        Respawn(i);
    }
}

// Where drawing would leave the locators: a little above the creature.
static void PlaceLocators(Creature *c)
{
    // Row 3 of the matrix holds the translation; the rest of the matrix is left as it was.
    for (int i = 0; i < 2; i++) {
        c->poi_mtx[i].m[3][0] = c->obj.pos.x;
        c->poi_mtx[i].m[3][1] = c->obj.pos.y + LOCATOR_HEIGHT;
        c->poi_mtx[i].m[3][2] = c->obj.pos.z;
    }
}

static void WalkPlayer(float *direction)
{
    KHVEC *pos = &player->obj.pos;
    // The test looks at where the last step ended, so the player goes past the limit by up to one
    // step before turning.
    if (pos->x > WALK_HALF || pos->x < -WALK_HALF)
        *direction = -*direction;
    // Saved before the move, so that oldpos and pos span exactly this step.
    player->obj.oldpos = *pos;
    pos->x += *direction * WALK_STEP;
}

static void BM_CreatureSteps(benchmark::State &state)
{
    int respawns = 0;
    for (auto _ : state) {
        // The reset is kept out of the measured time. With the same seed and fresh creatures, a
        // run does not inherit the creatures' state from the one before.
        state.PauseTiming();
        qseed = QSEED_LEVEL_START;
        for (int i = 0; i < CREATURES; i++)
            Respawn(i);
        float direction = 1.0f;
        state.ResumeTiming();
        for (int step = 0; step < STEPS; step++) {
            WalkPlayer(&direction);
            for (int i = 0; i < CREATURES; i++) {
                Creature *c = &Character[i + 1];
                // A dead creature keeps being stepped until its death has run its length, and only
                // then is replaced. The check comes before the move, so the new creature takes its
                // first step at once.
                if (c->obj.dead && c->obj.die_time >= c->obj.die_duration) {
                    Respawn(i);
                    respawns++;
                }
                // Nothing is drawn here, so the locators are placed by hand before the script step
                // that may use them.
                PlaceLocators(c);
                MoveCreature(c);
                // Time is counted in seconds, one step being a sixtieth.
                c->obj.die_time += 1.0f / 60.0f;
                NewTopBot(&c->obj);
            }
        }
    }
    // Makes the final creature state count as used, so the compiler cannot drop the work that led
    // to it.
    benchmark::DoNotOptimize(Character);
    // The two flags together give seconds per creature step: a run is 600 x 8 = 4800 of them, so a
    // run of 4.8 ms reports one microsecond.
    state.counters["creature_step"] = benchmark::Counter((double)(STEPS * CREATURES),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    // Counts the respawns after a death, not the resets that begin a run, averaged over the runs.
    state.counters["respawns_per_run"] = (double)respawns / (double)state.iterations();
}
BENCHMARK(BM_CreatureSteps)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/kh-bench-XXXXXX";
    std::string folder = mkdtemp(name);
    HostFileSetHostRoot(folder.c_str());
    benchmark::Initialize(&argc, argv);
    // Done once, outside the benchmark; the benchmark function itself only puts the creatures and
    // the seed back.
    StartLevel();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
