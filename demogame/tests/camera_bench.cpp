// The costs that run every frame: a visibility knot change over a large
// scene, and a lost player's free search over every rail.
#include "demogame/camera.h"
#include "demogame/tests/worldscene.h"
#include "demogame/visi.h"
#include "host/hostfile.h"
#include "khcore/tests/benchmain.h"
#include "khmath/khtrig.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

enum { INSTANCES = 4096, BENCH_RAILS = 8, QUADS = 256 };

static VISIDATA *vd;

// Two knots, each showing the other half of the instances.
static void StartLevel(void)
{
    KhTrigInit();
    WorldScene scene;
    scene.object_origins = {{0, 0, 0}};
    for (int i = 0; i < INSTANCES; i++)
        scene.instances.push_back({{(float)(i % 2), 0, (float)(i / 2)}, 0});
    scene.splines.push_back({"cam", {{0, 0, 0}, {0, 0, 1}}});
    static const char *const extension[BENCH_RAILS] = {"00", "01", "02", "03", "04", "05", "bonus", "death"};
    for (int rail = 0; rail < BENCH_RAILS; rail++)
        AddSplines(&scene, StraightRail(extension[rail], QUADS + 1, 0.0f, 10.0f * rail));
    KHGSCENE *world = LoadWorldScene(scene);
    InitRails();
    Bytes vis;
    vis.Int(2);
    for (float x : {0.0f, 1.0f})
        vis.Int(4).Float(x - 0.5f).Float(0).Float(-1).Float(x + 0.5f).Float(0).Float(-1).Float(x + 0.5f).Float(0)
            .Float(INSTANCES).Float(x - 0.5f).Float(0).Float(INSTANCES);
    vis.Int(2).Int(0).Int(0).Int(0).Int(0).Int(0).Int(1).Int(1).Int(1);
    PutHostFile("BENCH.VIS", vis.data);
    vd = visiLoadData("BENCH.VIS", world, &scene_buffer_free, test_scene_buffer + TEST_SCENE_BYTES);
}

static void BM_VisibilityKnotChange(benchmark::State &state)
{
    int knot = 0;
    for (auto _ : state) {
        knot ^= 1;
        visiSetSplineKnot(vd, 0, knot);
    }
    benchmark::DoNotOptimize(world_scene->insts[0].flags);
}
BENCHMARK(BM_VisibilityKnotChange)->Unit(benchmark::kMicrosecond);

// The point lies on the last rail visited, far from the middle quads.
static void BM_FreeRailSearch(benchmark::State &state)
{
    KHVEC p = {70.0f, 0.0f, 5.0f};
    RailPosition q;
    for (auto _ : state) {
        FindRailPosition(&p, &q, -1, -1, 1);
        benchmark::DoNotOptimize(q);
    }
    if (q.rail != 7)
        state.SkipWithError("the point was not found on rail 7");
}
BENCHMARK(BM_FreeRailSearch)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarksInHostFolder(argc, argv, [] {
        StartLevel();
        return vd != nullptr;
    });
}
