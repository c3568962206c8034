// One update step of the scene objects and one of the animation parameters
// with every slot used and animated, each with 8 emitters and 8 sound
// triggers.
#include "gamelib/edanim/edanim.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobj.h"

#include "gamelib/sound/sound.h"
#include "host/hostclock.h"
#include "host/hoststack.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

// Measures a full load: StartLevel brings up the engine, builds a scene of 64 specials and fills
// one object and one parameter set for each, then the benchmark times Step over them. The objects
// and the parameters share the same instances and animations through the scene. Setup runs once,
// before the benchmarks, and the state then carries over from step to step.
enum { SLOTS = 64 };

static KHGSCENE scene;
static KHINSTANCE insts[SLOTS];
static KHINSTANIM anims[SLOTS];
static KHSPECIAL specials[SLOTS];
static char names[SLOTS][20];
static unsigned char sfx_table[EDBITS_SFX_ROWS * EDBITS_SFX_ROW_BYTES];

static void DefineType(int slot, const char *name)
{
    // Copies record 0 whole and then changes the name and radius, so SetupDebris must have run
    // first.
    effecttypes[slot] = effecttypes[0];
    snprintf(effecttypes[slot].name, DEB_NAME_BYTES, "%s", name);
    effecttypes[slot].cut_off_radius = 1000.0f;
    debtab[slot] = &effecttypes[slot];
}

static void BuildScene(void)
{
    for (int i = 0; i < SLOTS; i++) {
        // Lays the specials out on an 8 by 8 grid in x and z: number 10 stands at x 2, z 1.
        KhMtxSetIdentity(&insts[i].mtx);
        insts[i].mtx.m[3][0] = (float)(i % 8);
        insts[i].mtx.m[3][2] = (float)(i / 8);
        insts[i].anim = &anims[i];
        anims[i].mtx = insts[i].mtx;
        anims[i].flags = KHINSTANIM_PLAYING | KHINSTANIM_LOOPING;
        snprintf(names[i], sizeof names[i], "special%d", i);
        specials[i].instance = &insts[i];
        specials[i].name = names[i];
    }
    scene.inst_count = scene.special_count = SLOTS;
    scene.insts = insts;
    scene.specials = specials;
}

static void FillObject(int i)
{
    ObjectPathData &p = ObjectPath[i];
    memset(&p, 0, sizeof p);
    p.special = i;
    p.platform = -1;
    p.anim_speed = 1.0f;
    p.loop = 1;
    p.oscillate = i % 2;
    p.switch_id = -1;
    p.waypoint_count = 4;
    for (int j = 0; j < 4; j++) {
        p.wp_pos[j] = {(float)(i % 8) + j, (float)j, (float)(i / 8)};
        p.wp_rot[j] = {0, 0.5f * j, 0};
        p.wp_speed[j] = 1.0f;
        // Three segments of 8; the last waypoint has no next one, so its time is 0.
        p.wp_time[j] = j == 3 ? 0 : 8;
    }
    p.particle_count = p.sound_count = 8;
    for (int j = 0; j < 8; j++) {
        strcpy(p.particle_name[j], j % 2 ? "spark" : "smoke");
        p.particle_type[j] = -1;
        // Periods from 2 to 9, so the emitters of an object fire on different frames.
        p.particle_rate[j] = -(j + 2);
        p.particle_offset[j] = {0, 0.1f * j, 0};
        p.sfx_id[j] = j;
        // Covers both kinds of trigger: even sounds get the times 1, 7, 13 and 19, odd ones the
        // periods 5, 7, 9 and 11.
        p.sfx_trigger[j] = j % 2 ? -(float)(j + 4) : (float)(j * 3 + 1);
    }
    ObjectInstance[i].obj_index = 0;
    // Comes last because it builds the animation from the path filled in above.
    edobjConvertPathToAnim(i);
}

static void FillParam(int i)
{
    AnimParam &p = AnimParams[i];
    memset(&p, 0, sizeof p);
    p.special = i;
    p.switch_type = EDANIM_PROXIMITY_CONTINUOUS;
    p.switch_id = -1;
    p.switch_var = 10.0f;
    p.particle_count = 8;
    for (int j = 0; j < 8; j++) {
        strcpy(p.particle_name[j], j % 2 ? "spark" : "smoke");
        p.particle_type[j] = -1;
        p.particle_rate[j] = -(j + 2);
        p.particle_offset[j] = {0, 0.1f * j, 0};
    }
}

static void StartLevel(void *)
{
    KhTrigInit();
    HostClockUse(HOST_CLOCK_STEPPED);
    KhPs2Init();
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhVpInit();
    KhTexInit();
    KhMtlInit();
    KhRndrStreamInit(0x40000);
    SetupDebris();
    DefineType(1, "spark");
    DefineType(2, "smoke");
    // Record 0 plus the two types just defined.
    effect_types_used = 3;
    BuildScene();
    edbitsRegisterSfxTab(sfx_table);
    edobjRegisterBaseScene(&scene);
    edanimRegisterBaseScene(&scene);
    // The resets come before the fill loop, so they cannot undo what it sets.
    edobjObjectReset();
    edanimParamReset();
    for (int i = 0; i < SLOTS; i++) {
        FillObject(i);
        FillParam(i);
    }
    edobjResetAnimsToZero();
}

static void Step(void)
{
    senddata[0] = 0; // the sound update sends the batch every step
    IOP_Cnt = 0;
    edobjUpdateObjects(1.0f);
    edanimUpdateObjects(1.0f);
}

static void BM_SceneObjectsAndParamsStep(benchmark::State &state)
{
    // An emitter's first call only looks up its type and emits nothing, so these untimed steps
    // keep the lookups out of the measurement.
    for (int i = 0; i < 64; i++) // effects looked up, every run started
        Step();
    for (auto _ : state)
        Step();
}
BENCHMARK(BM_SceneObjectsAndParamsStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    HostRunOnConsoleStack(StartLevel, nullptr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
