// One update of the effect runtime with the level's placed emitters
// running, of mixed periods, plus two bursts a step; and one particle table
// build.
#include "gamelib/debris/debris.h"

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
#include <cstdlib>

static KHVEC camera;
static int burst_type;

static int Define(int slot, short on, short rand_on, short off, short rand_off, short rate, signed char spheres)
{
    EffectType &t = effecttypes[slot];
    t = effecttypes[0];
    snprintf(t.name, DEB_NAME_BYTES, "bench%d", slot);
    t.on_time = on, t.rand_on_time = rand_on, t.off_time = off, t.rand_off_time = rand_off;
    t.gen_rate = rate;
    t.max_particles = 32;
    t.num_spheres = spheres;
    t.cut_off_radius = 1000.0f;
    t.rand_emit = {0.5f, 0.5f, 0.5f};
    t.rand_emit_scale = {1.0f / 2147483648.0f, 1.0f / 2147483648.0f, 1.0f / 2147483648.0f};
    debtab[slot] = &t;
    return slot;
}

// The bursts' shared instance comes first: the 192 placed emitters then
// find 191 instances. Half of them stand beyond their cut radius and hold
// no sets, so that the bursts find sets below their limit.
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
    srand(0);
    SetupDebris();
    const int types[4] = {Define(1, 1, 0, 0, 0, 2, 0), Define(2, 10, 0, 20, 0, 1, 0), Define(3, 5, 5, 10, 10, 1, 0),
                          Define(4, 3, 0, 2, 0, -3, 2)};
    burst_type = Define(5, 1, 0, 0, 0, 1, 0);
    effecttypes[burst_type].life = 0.5f;
    effect_types_used = 6;
    DebrisRegisterCutoffCameraVec(&camera);
    AddVariableShotDebrisEffect(burst_type, &camera, 8, 0, 0);
    for (int i = 0; i < DEB_KEYS; i++) {
        int handle = -1;
        float x = i % 2 ? 2000.0f : (float)i;
        AddDebrisEffect(&handle, types[i % 4], x, 0, 0);
        DebrisStartOffset(handle, i);
    }
}

static void Step(void)
{
    const KHVEC a = {1, 2, 3}, b = {-4, 0, 2};
    AddVariableShotDebrisEffect(burst_type, &a, 8, 0, 0);
    AddVariableShotDebrisEffect(burst_type, &b, 8, 4096, 0);
    Debris(0);
}

static void BM_DebrisUpdate192Emitters(benchmark::State &state)
{
    for (int i = 0; i < 256; i++) // every phase has started
        Step();
    for (auto _ : state)
        Step();
    state.counters["sets"] = freedebchkptr;
    state.counters["burst_sets"] = debkeydata[effecttypes[burst_type].shared_key].chunk_count;
    state.counters["instances"] = freedebkeyptr;
}
BENCHMARK(BM_DebrisUpdate192Emitters)->Unit(benchmark::kMicrosecond);

static void BM_GenericDebinfoDmaTypeUpdate(benchmark::State &state)
{
    EffectType *flame = &effecttypes[1];
    flame->jib_x_amp = 20, flame->jib_x_freq = 2;
    for (auto _ : state)
        GenericDebinfoDmaTypeUpdate(flame);
}
BENCHMARK(BM_GenericDebinfoDmaTypeUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    HostRunOnConsoleStack(StartLevel, nullptr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
