// Leaves per second of the host patch program: the 24 patches of a level-2
// sphere of radius 100, seen from 30 units above its surface, each run from
// frame 0 as the patch packet leaves it; without the GS, and with its
// scissor away from the fans, where it sets each triangle up and draws no
// pixel.
#include "kh3d/khfpatch.h"
#include "khps2/tests/vu1fpatchfix.h"

#include <benchmark/benchmark.h>

#include <vector>

static void PutPatch(HOSTVU *vu, const KHFPATCH &patch)
{
    static const int grid[4] = {0, 1, 3, 4};
    memcpy(vu->data[FPATCH_PATCH], &patch.hmtx, 64);
    for (int i = 0; i < 4; i++) {
        memcpy(vu->data[FPATCH_CORNERS + grid[i]], &patch.corners[i], 16);
        memcpy(vu->data[FPATCH_UVS + grid[i]], &patch.uvs[i], 16);
        memcpy(vu->data[FPATCH_NORMALS + grid[i]], &patch.normals[i], 16);
    }
}

// with_gs 0: the leaf's transfer opens with an empty tag that ends it, so
// the GIF takes one quadword and the GS nothing; the program's work is
// unchanged.
static void SphereLeaves(benchmark::State &state, bool with_gs)
{
    HOSTVU *vu = HostVu(1);
    HostVuRegisterProgram("fpatch", VU1_FPatch);
    for (unsigned int pair = 0; pair <= 0x542; pair++)
        vu->code[pair] = HostVuProgramCode("fpatch", pair);
    HostGsWrite(HOST_GIF_PATH2, GS_FRAME_1, 10ull << 16);
    HostGsWrite(HOST_GIF_PATH2, GS_SCISSOR_1, 0);
    HostGsWrite(HOST_GIF_PATH2, GS_FRAME_2, 10ull << 16);
    HostGsWrite(HOST_GIF_PATH2, GS_SCISSOR_2, 0);

    FPATCHFIX fix;
    // Perspective: 1600 units per unit at depth 1 about the centre, w = z.
    const float vpsc[4][4] = {{1600, 0, 0, 0}, {0, 1600, 0, 0}, {32768, 32768, 0, 1}, {0, 0, 1e6f, 0}};
    memcpy(vu->data[FPATCH_VPSC], vpsc, sizeof vpsc);
    const float inverse[4][4] = {{1.0f / 1600, 0, 0, 0}, {0, 1.0f / 1600, 0, 0}, {0, 0, 0, 1e-6f},
                                 {-32768.0f / 1600, -32768.0f / 1600, 1, 0}};
    memcpy(vu->data[FPATCH_INV_PCSMTX], inverse, sizeof inverse);
    FPATCHFIX::Put(vu, FPATCH_SCALES, 1, 0.125f, 60 * 1.732f, 0);
    float x = 2 * 120.0f, z = 0.47f, b = 0.25f;
    for (int row = 0; row < 16; row++, x *= 0.5f, z *= 0.47f, b *= 2)
        FPATCHFIX::Put(vu, FPATCH_DEPTHTABLE + row, x, -1.0f / (x * 2), z, b);
    KhFPatchCreateRandomTable();
    memcpy(vu->data[FPATCH_RANDOM], randomTable, 256 * 16);

    int count = 0;
    KHFPATCH *world = KhFPatchGenerateWorld(2, &count, 100);
    std::vector<KHFPATCH> sphere(world, world + count);
    for (KHFPATCH &patch : sphere)
        for (KHVEC4 &corner : patch.corners)
            corner.z += 130;

    HostTraceStart();
    for (const KHFPATCH &patch : sphere) {
        PutPatch(vu, patch);
        HostVuRun(vu, MPG_FPATCH);
    }
    size_t writes = 0;
    for (const HOSTTRACEENTRY &e : Traced(HOST_TRACE_GS_WRITE))
        writes += e.unit == HOST_GIF_PATH1 && e.address == GS_XYZ2;
    HostTraceStop();
    int64_t leaves = (int64_t)(writes / 30);
    state.counters["leaves_per_frame"] = (double)leaves;
    if (!with_gs)
        FPATCHFIX::PutWords(vu, FPATCH_CONTEXT1, 0x8000, 0, 0, 0);
    for (auto _ : state)
        for (const KHFPATCH &patch : sphere) {
            PutPatch(vu, patch);
            HostVuRun(vu, MPG_FPATCH);
        }
    state.SetItemsProcessed(state.iterations() * leaves);
}
BENCHMARK_CAPTURE(SphereLeaves, without_gs, false);
BENCHMARK_CAPTURE(SphereLeaves, with_gs_set_up, true);

BENCHMARK_MAIN();
