// The crates' per-update and per-frame costs: 256 crates in 128 stacks of
// two with 16 shard bursts in flight, updated, then drawn on the processor.
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/tests/gobjtest.h"

#include <benchmark/benchmark.h>

// Measures crate work on globals that both benchmarks share. StartLevel fills the tables once
// before any timing and nothing resets them between iterations, so an update pass starts from what
// the previous one left, and the draw loop shows whatever state it finds. Burst lifetimes are
// topped up after each update, however many iterations the library chooses to run.
static LevelData bench_level;

static void StartLevel(void)
{
    StartDrawing();
    CrateMat = CheckerMaterial(0xFF0000FF, 0x00FF00FF);
    bench_level.draw_distance = 100;
    LDATA = &bench_level;
    static const int types[] = {CRATE_PLAIN, CRATE_MASK, CRATE_QUESTION, CRATE_BOUNCY, CRATE_CHANGER, CRATE_PROXIMITY};
    CRATEGROUPCOUNT = CRATE_GROUPS;
    CRATECOUNT = CRATE_RECORDS;
    for (int g = 0; g < CRATE_GROUPS; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        // Sixteen stacks to a row, one unit apart: g = 17 gives x = 17 % 16 - 8 = -7 and z = 5 +
        // 17 / 16 = 6, the division being whole.
        group->pos = {(float)(g % 16) - 8, -1, 5.0f + (float)(g / 16)};
        group->first = (short)(2 * g);
        group->count = 2;
        // The cast wraps: g = 32 gives 0x10000, stored as 0, so the stacks share 32 different
        // angles.
        group->angle = (unsigned short)(g * 0x0800);
        for (int level = 0; level < 2; level++) {
            CrateRecord *crate = &Crate[2 * g + level];
            crate->pos = {group->pos.x, group->pos.y + 0.5f * level, group->pos.z};
            crate->gy = (short)level;
            crate->type[0] = crate->type[1] = (signed char)types[(2 * g + level) % 6];
            crate->type[2] = CRATE_PLAIN;
            crate->type[3] = -1;
            crate->above = crate->below = crate->zplus = crate->zminus = crate->xplus = crate->xminus = -1;
            crate->link = -1;
        }
    }
    ResetCrates();
    // Has to follow ResetCrates, because cx and cz are read here and the filling loop above does
    // not set them.
    for (int i = 0; i < CRATE_RECORDS; i++) {
        Crate[i].floory = -1;
        Crate[i].spacemin = {Crate[i].cx - 1.5f, -1, Crate[i].cz - 1.5f};
        Crate[i].spacemax = {Crate[i].cx + 1.5f, 3, Crate[i].cz + 1.5f};
        if (Crate[i].gy)
            Crate[i].flags |= CRATE_FLAG_FALLS;
    }
    for (int burst = 0; burst < CRATE_EXPLOSIONS; burst++) {
        // Steps of 16 land on the lower crate of a stack: burst 3 starts at crate 48, in group 24.
        const CrateRecord *crate = &Crate[burst * 16];
        const KHVEC centre = {crate->cx, crate->y, crate->cz};
        AddCrateExplosion(&centre, CRATE_PLAIN, 0, &crate->spacemin, &crate->spacemax);
    }
}

// Bursts are kept alive so that all 16 stay in flight.
static void KeepBurstsAlive(void)
{
    for (CrateExplosion &burst : BoxExpList)
        if (burst.frames < 2)
            burst.frames = CRATEEXPLOSIONFRAMES;
}

static void BM_UpdateCratesAndBursts(benchmark::State &state)
{
    for (auto _ : state) {
        UpdateCrates();
        UpdateCrateExplosions();
        KeepBurstsAlive();
    }
    benchmark::DoNotOptimize(Crate[1].y);
}
BENCHMARK(BM_UpdateCratesAndBursts)->Unit(benchmark::kMicrosecond);

static void BM_DrawCratesAndBursts(benchmark::State &state)
{
    for (auto _ : state) {
        // A swap on every pass keeps the packets of many iterations from piling up in one buffer;
        // the pause leaves its cost out of the draw time.
        state.PauseTiming();
        KhRndrSwapStreamBuffers(); // a fresh frame's buffer
        KhRndrBeginScene(-1);
        state.ResumeTiming();
        DrawCrates();
        DrawCrateExplosions();
    }
    benchmark::DoNotOptimize(CrateMat->rstream.ptr);
}
BENCHMARK(BM_DrawCratesAndBursts)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    StartLevel();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
