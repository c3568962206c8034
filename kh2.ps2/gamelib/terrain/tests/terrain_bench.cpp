// The collision world's queries on a level that fills most of the terrain
// buffer: 500 pieces of 20 polys, 8 of them moving platforms, and wall
// splines round the edge. Height probes in a cached and in a missed column,
// player-sized ellipsoid moves beside and on a moving platform, and ray
// casts of radius 0.5.
#include "host/hostfile.h"
#include "host/hoststack.h"
#include "kh3d/khgscn.h"
#include "khcore/khfile.h"
#include "khcore/tests/benchmain.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"
#include "writers/terwrite.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

enum { COLUMNS = 22, CELL = 8, PLATFORMS = 8, PIECES = 500 };

alignas(16) static unsigned char level_buffer[TERRAIN_BUFFER_SIZE];
static KHGSCENE scene;
static KHINSTANCE insts[PLATFORMS];

// Rolling ground, so that neighbouring quads do not share a plane.
static float Ground(float x, float z) { return 0.4f * sinf(x * 0.37f) + 0.3f * cosf(z * 0.23f); }

static TerPolyDesc Quad(KHVEC a, KHVEC b, KHVEC c, KHVEC d)
{
    TerPolyDesc q;
    q.v[0] = a, q.v[1] = b, q.v[2] = c, q.v[3] = d;
    return q;
}

// A cell of ground in 4 x 4 quads and a low box of four walls on it.
static TerRecordDesc GroundPiece(int cell)
{
    KHVEC origin = {(float)(cell % COLUMNS * CELL), 0, (float)(cell / COLUMNS * CELL)};
    std::vector<TerPolyDesc> polys;
    auto at = [&](float x, float z) { return KHVEC{x, Ground(origin.x + x, origin.z + z), z}; };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float x0 = i * 2.0f, z0 = j * 2.0f, x1 = x0 + 2, z1 = z0 + 2;
            polys.push_back(Quad(at(x0, z0), at(x0, z1), at(x1, z0), at(x1, z1)));
        }
    const float lo = 5, hi = 6.5f, top = 1.5f;
    KHVEC c[4] = {{lo, 0, lo}, {hi, 0, lo}, {hi, 0, hi}, {lo, 0, hi}};
    for (int k = 0; k < 4; k++) {
        KHVEC a = c[k], b = c[(k + 1) % 4];
        a.y = b.y = -1;
        KHVEC at_top = {a.x, top, a.z}, bt_top = {b.x, top, b.z};
        polys.push_back(Quad(a, at_top, b, bt_top)); // facing out of the box
    }
    return TerPiece(polys, origin);
}

// A 2 x 2 slab: its top in 4 x 4 quads, its four sides.
static TerRecordDesc PlatformPiece(int inst)
{
    std::vector<TerPolyDesc> polys;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float x0 = -1 + i * 0.5f, z0 = -1 + j * 0.5f;
            polys.push_back(TerFloorQuad(x0, z0, x0 + 0.5f, z0 + 0.5f, 0));
        }
    KHVEC c[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    for (int k = 0; k < 4; k++) {
        KHVEC a = c[k], b = c[(k + 1) % 4];
        KHVEC a_low = {a.x, -0.5f, a.z}, b_low = {b.x, -0.5f, b.z};
        polys.push_back(Quad(a_low, a, b_low, b));
    }
    TerRecordDesc r = TerPiece(polys, {0, 0, 0}, TER_PLATFORM);
    r.inst = (unsigned short)inst;
    return r;
}

static KHVEC PlatformHome(int k) { return {20.0f + 16 * k, 1.0f, 20}; }

static TerRecordDesc WallSpline(KHVEC from, KHVEC to)
{
    TerRecordDesc r;
    r.type = TER_WALL;
    for (int i = 0; i <= 32; i++) {
        float t = i / 32.0f;
        r.points.push_back({from.x + (to.x - from.x) * t, 0, from.z + (to.z - from.z) * t});
    }
    return r;
}

static void StartLevel(void *)
{
    KhTrigInit();
    KhPs2Init();
    KhFileInit(KHFILE_HOST);
    std::vector<TerRecordDesc> records;
    for (int cell = 0; cell < PIECES - PLATFORMS; cell++)
        records.push_back(GroundPiece(cell));
    for (int k = 0; k < PLATFORMS; k++)
        records.push_back(PlatformPiece(k));
    const float w = COLUMNS * CELL, d = (PIECES - PLATFORMS + COLUMNS - 1) / COLUMNS * CELL;
    records.push_back(WallSpline({0, 0, 0}, {w, 0, 0}));
    records.push_back(WallSpline({w, 0, 0}, {w, 0, d}));
    records.push_back(WallSpline({w, 0, d}, {0, 0, d}));
    records.push_back(WallSpline({0, 0, d}, {0, 0, 0}));
    PutHostFile("BENCH.ter", TerFileBytes(records));
    scene.inst_count = PLATFORMS;
    scene.insts = insts;
    for (int k = 0; k < PLATFORMS; k++) {
        KhMtxSetIdentity(&insts[k].mtx);
        KHVEC home = PlatformHome(k);
        KhMtxSetTranslation(&insts[k].mtx, &home);
        insts[k].flags = KHINSTANCE_ENABLED;
    }
    unsigned char *cursor = level_buffer;
    noterraininit();
    terraininit(1, &cursor, 0, "BENCH", &scene, 0);
    if (situtotal != PIECES) {
        fprintf(stderr, "the fixture level did not load: %d pieces\n", situtotal);
        exit(1);
    }
    fprintf(stderr, "fixture level: %d pieces, %ld bytes of the terrain buffer\n", situtotal,
            (long)(cursor - level_buffer));
    TerrainPlatformOldUpdate();
    TerrainPlatformNewUpdate();
}

// The platforms bob from their homes: up for 20 frames by 0.05 a frame,
// then down again.
static void PlatformFrame(int frame)
{
    TerrainPlatformOldUpdate();
    int phase = frame % 40;
    float rise = 0.05f * (phase < 20 ? phase : 40 - phase);
    for (int k = 0; k < PLATFORMS; k++)
        insts[k].mtx.m[3][1] = PlatformHome(k).y + rise;
    TerrainPlatformNewUpdate();
}

static void BM_ProbeCachedColumn(benchmark::State &state)
{
    KHVEC p = {37.3f, 5, 41.7f};
    state.counters["height"] = NewShadow(&p);
    for (auto _ : state)
        benchmark::DoNotOptimize(NewShadow(&p));
}
BENCHMARK(BM_ProbeCachedColumn)->Unit(benchmark::kMicrosecond);

static void BM_ProbeMissedColumn(benchmark::State &state)
{
    // more places than column blocks, each over 2 apart: every probe refills
    KHVEC places[12];
    for (int i = 0; i < 12; i++)
        places[i] = {10.5f + 13 * i, 5, 30.5f + 7 * i};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NewShadow(&places[i++ % 12]));
}
BENCHMARK(BM_ProbeMissedColumn)->Unit(benchmark::kMicrosecond);

enum { PLAYER_OWNER = 1 };
#define PLAYER_RADIUS 0.4f
#define PLAYER_SCALE 2.25f // 1.8 tall
#define PLAYER_REST 0.003f

// A move's figures include the platforms' per-frame updates (eight slots).

// Walking past a platform over rolling ground, restarted every 32 frames.
static void BM_MoveBesideAPlatform(benchmark::State &state)
{
    KHVEC home = PlatformHome(1);
    KHVEC start = {home.x - 2.5f, 3, home.z - 1.5f};
    KHVEC pos = start;
    TerrainImpactInfo info = {0, 0};
    int frame = 0;
    for (auto _ : state) {
        PlatformFrame(frame);
        if (++frame % 32 == 0)
            pos = start, info = {0, 0};
        KHVEC vel = {0.1f, -0.05f, 0.05f};
        NewTerrainScaleY(&pos, &vel, &info, PLAYER_OWNER, PLAYER_REST, PLAYER_RADIUS, PLAYER_SCALE);
    }
}
BENCHMARK(BM_MoveBesideAPlatform)->Unit(benchmark::kMicrosecond);

// Standing on a bobbing platform: carried every frame.
static void BM_MoveCarriedByAPlatform(benchmark::State &state)
{
    KHVEC home = PlatformHome(2);
    KHVEC pos = {home.x + 0.3f, home.y + 0.5f, home.z};
    TerrainImpactInfo info = {0, 0};
    PlatformFrame(0);
    PlatformFrame(0);
    for (int i = 0; i < 4; i++) {
        KHVEC vel = {0, -0.2f, 0};
        NewTerrainScaleY(&pos, &vel, &info, PLAYER_OWNER, PLAYER_REST, PLAYER_RADIUS, PLAYER_SCALE);
    }
    int frame = 0;
    for (auto _ : state) {
        PlatformFrame(frame++);
        KHVEC vel = {0, -0.01f, 0};
        NewTerrainScaleY(&pos, &vel, &info, PLAYER_OWNER, PLAYER_REST, PLAYER_RADIUS, PLAYER_SCALE);
    }
    state.counters["above_platform"] = pos.y - insts[2].mtx.m[3][1];
}
BENCHMARK(BM_MoveCarriedByAPlatform)->Unit(benchmark::kMicrosecond);

static void BM_RayCast(benchmark::State &state)
{
    KHVEC starts[16];
    for (int i = 0; i < 16; i++)
        starts[i] = {12.3f + 9.1f * i, 2.5f, 14.7f + 5.3f * i};
    int i = 0, hits = 0;
    for (auto _ : state) {
        KHVEC vector = {3, -4, 1.5f};
        hits += NewRayCast(&starts[i++ % 16], &vector, 0.5f) != TERR_HIT_NONE;
    }
    state.counters["hit_share"] = (double)hits / state.iterations();
}
BENCHMARK(BM_RayCast)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarksInHostFolder(argc, argv, [] {
        HostRunOnConsoleStack(StartLevel, nullptr);
        return true;
    });
}
