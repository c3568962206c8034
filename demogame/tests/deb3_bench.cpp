// The per-step cost of the thrown pieces: 64 rocks in flight over a fixture
// level of rolling ground, each thrown again (outside the timing) once it
// has broken.
#include "demogame/creature.h"
#include "demogame/deb3.h"
#include "demogame/level.h"
#include "demogame/spline.h"
#include "host/hostfile.h"
#include "khcore/khfile.h"
#include "khcore/tests/benchmain.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"
#include "writers/terwrite.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Times ProcDeb3 with the piece table kept full of rocks. StartLevel writes and loads a square
// level of 12 by 12 ground cells, 96 units a side, then seeds the random numbers and clears the
// pieces. Refill throws a rock for each empty slot, once before the loop and again after each step
// while the clock is stopped, so the measured time is that of the step alone.
enum { COLUMNS = 12, CELL = 8 };
enum { KIND_ROCK = 0, PROFILE_HIGH = 3 };

alignas(16) static unsigned char level_buffer[TERRAIN_BUFFER_SIZE];

static float Ground(float x, float z) { return 0.4f * sinf(x * 0.37f) + 0.3f * cosf(z * 0.23f); }

// A cell of ground in 4 x 4 quads.
static TerRecordDesc GroundPiece(int cell)
{
    KHVEC origin = {(float)(cell % COLUMNS * CELL), 0, (float)(cell / COLUMNS * CELL)};
    std::vector<TerPolyDesc> polys;
    // Heights are sampled at the world position but stored relative to the cell, so neighbouring
    // cells agree along their shared edge and leave no crack.
    auto at = [&](float x, float z) { return KHVEC{x, Ground(origin.x + x, origin.z + z), z}; };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float x0 = i * 2.0f, z0 = j * 2.0f, x1 = x0 + 2, z1 = z0 + 2;
            TerPolyDesc q;
            // The corners run in zigzag order, not round the edge.
            q.v[0] = at(x0, z0), q.v[1] = at(x0, z1), q.v[2] = at(x1, z0), q.v[3] = at(x1, z1);
            polys.push_back(q);
        }
    return TerPiece(polys, origin);
}

static bool StartLevel(void)
{
    KhTrigInit();
    KhPs2Init();
    KhFileInit(KHFILE_HOST);
    std::vector<TerRecordDesc> records;
    for (int cell = 0; cell < COLUMNS * COLUMNS; cell++)
        records.push_back(GroundPiece(cell));
    PutHostFile("BENCH.ter", TerFileBytes(records));
    unsigned char *cursor = level_buffer;
    noterraininit();
    terraininit(1, &cursor, 0, "BENCH", nullptr, 0);
    // Without the full ground the rocks would meet fewer surfaces and the timing would mislead, so
    // a partial load stops here.
    if (situtotal != COLUMNS * COLUMNS) {
        fprintf(stderr, "the fixture level did not load: %d pieces\n", situtotal);
        return false;
    }
    Level = LEVEL_TEST;
    // A fixed seed repeats the same throws from run to run.
    qseed = 12345;
    InitDeb3();
    return true;
}

// From the middle of the level, so that the rocks come down on the ground.
static void Refill(void)
{
    const float middle = COLUMNS * CELL / 2.0f;
    for (int i = 0; i < DEB3_PIECES; i++) {
        if (deb3[i].life)
            continue;
        KHVEC from = {middle + (qrand() - 32768) / 4096.0f, 4, middle + (qrand() - 32768) / 4096.0f};
        // AddDeb3 looks for a free slot itself; the loop only settles how many throws are due.
        AddDeb3(&from, KIND_ROCK, PROFILE_HIGH, nullptr);
    }
}

static void BM_ProcDeb3SixtyFourPieces(benchmark::State &state)
{
    Refill();
    long flying = 0, steps = 0;
    for (auto _ : state) {
        ProcDeb3();
        state.PauseTiming();
        for (const Deb3Piece &piece : deb3)
            flying += piece.life && !(piece.flags & DEB3_RESTING);
        steps++;
        Refill();
        state.ResumeTiming();
    }
    state.counters["flying"] = steps ? (double)flying / steps : 0;
}
BENCHMARK(BM_ProcDeb3SixtyFourPieces)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarksInHostFolder(argc, argv, [] { return StartLevel(); });
}
