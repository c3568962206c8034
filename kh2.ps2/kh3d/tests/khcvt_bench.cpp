// Conversion at load, as a character model without a prebuilt image costs
// it: the skin chains of a 3,000-triangle mesh weighted to 24 joints, and
// the packets of a 20,000-index triangle list, with the game's 2 MB stream
// buffers as the skin conversion's scratch.
#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/tests/gridmesh.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

enum { COLUMNS = 51, ROWS = 31, JOINTS = 24, LIST_INDICES = 20000 };

static KHMTL *PlainMaterial(void)
{
    static KHMTL mtl;
    memset(&mtl, 0, sizeof mtl);
    mtl.tid = 1;
    mtl.alpha = 1.0f;
    return &mtl;
}

// A grid of 50 x 30 quads, column-major, so each column's vertices form one
// skin entry: on two neighbouring joints of 24 spread along the grid.
static KHGEOM *Grid(void)
{
    KHGEOM *geom = KhGeomCreate();
    KHVTX *vtx = (KHVTX *)KhMemAllocFn(COLUMNS * ROWS * sizeof(KHVTX), "bench", __LINE__);
    for (int c = 0; c < COLUMNS; c++)
        for (int r = 0; r < ROWS; r++)
            vtx[c * ROWS + r] = {(float)c * 0.1f, (float)r * 0.1f, 0, 0, 0, -1, {128, 128, 128, 128}, (float)c / 8,
                                 (float)r / 8};
    geom->vtx = vtx;
    geom->vtx_count = COLUMNS * ROWS;
    geom->mtl = PlainMaterial();
    KHPRIM *prim = KhPrimCreate(6 * (COLUMNS - 1) * (ROWS - 1), 5);
    GridTriangles(prim->idx, COLUMNS, ROWS);
    KhGeomAddPrim(geom, prim);
    return geom;
}

static void SkinColumns(KHGEOM *geom)
{
    for (int c = 0; c < COLUMNS; c++) {
        KHSKIN *skin = (KHSKIN *)KhMemAllocFn(sizeof(KHSKIN), "bench", __LINE__);
        int joint = c * JOINTS / COLUMNS;
        skin->first_vid = c * ROWS;
        skin->vtx_count = ROWS;
        skin->joint_count = 2;
        skin->joints = (int *)KhMemAllocFn(2 * sizeof(int), "bench", __LINE__);
        skin->joints[0] = joint;
        skin->joints[1] = std::min(joint + 1, JOINTS - 1) == joint ? joint - 1 : joint + 1;
        skin->weights = (float *)KhMemAllocFn(2 * ROWS * sizeof(float), "bench", __LINE__);
        for (int r = 0; r < ROWS; r++) {
            skin->weights[2 * r] = 0.75f;
            skin->weights[2 * r + 1] = 0.25f;
        }
        KhGeomAddSkin(geom, skin);
    }
}

static void StartEngine(void)
{
    static bool started;
    if (started)
        return;
    started = true;
    KhTrigInit();
    KhPs2Init();
    KhRndrStreamInit(0x200000);
    InitSkinning(0x400000);
    allow_printf = 0; // the conversion's statistics lines
}

static void BM_KhPs2CreateSkin3000Triangles24Joints(benchmark::State &state)
{
    StartEngine();
    KHGOBJ *gobj = KhGobjCreate();
    KHGEOM *geom = Grid();
    SkinColumns(geom);
    KhGobjAddGeom(gobj, geom);
    for (auto _ : state) {
        ResetSkinning();
        KhPs2CreateSkin(gobj);
        benchmark::DoNotOptimize(geom->skin_chain);
    }
    if (!geom->skin_chain)
        state.SkipWithError("no chain");
    state.counters["chain_bytes"] = geom->packet_size;
}
BENCHMARK(BM_KhPs2CreateSkin3000Triangles24Joints)->Unit(benchmark::kMillisecond);

static void BM_KhPs2CreateRenderStream20000Indices(benchmark::State &state)
{
    StartEngine();
    KHGOBJ *gobj = KhGobjCreate();
    KHGEOM *geom = Grid();
    KhPrimDestroy(geom->prims);
    KHPRIM *prim = KhPrimCreate(LIST_INDICES, 5);
    for (int i = 0; i < LIST_INDICES; i++)
        prim->idx[i] = (unsigned short)((i * 7 + i / 3) % (COLUMNS * ROWS));
    geom->prims = prim;
    KhGobjAddGeom(gobj, geom);
    for (auto _ : state) {
        KhPs2CreateRenderStream(gobj);
        benchmark::DoNotOptimize(geom->packet);
        KhPs2DestroyRenderStream(gobj);
    }
}
BENCHMARK(BM_KhPs2CreateRenderStream20000Indices)->Unit(benchmark::kMillisecond);
