// The processor side of drawing object sets: 2,000 single-part objects of
// three geoms in three materials, spread about the camera so that some are
// culled, some clipped and the rest drawn whole, written into the render
// streams; nothing is handed to VU1 or the GS.
#include "kh3d/khcamera.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"

#include <benchmark/benchmark.h>

#include <vector>

enum { OBJECTS = 2000, GEOMS = 3 };

alignas(16) static unsigned int packets[GEOMS][4];

struct OBJECTS_SCENE {
    KHGEOM geoms[GEOMS] = {};
    std::vector<KHGOBJ> objects = std::vector<KHGOBJ>(OBJECTS);
    std::vector<KHMTX> placements = std::vector<KHMTX>(OBJECTS);

    OBJECTS_SCENE()
    {
        KhTrigInit();
        KhPs2Init();
        PS2_REZ_W = 640;
        PS2_REZ_H = 224;
        PS2_VCNTR_X = PS2_VCNTR_Y = 2048;
        KhVpInit();
        KhMtlInit();
        KhRndrStreamInit(0x200000);
        KhCameraSet(KhCameraCreate());
        for (int g = 0; g < GEOMS; g++) {
            geoms[g].mtl = KhMtlCreate(1);
            geoms[g].packet = packets[g];
            geoms[g].next = g + 1 < GEOMS ? &geoms[g + 1] : nullptr;
        }
        for (int i = 0; i < OBJECTS; i++) {
            KHGOBJ &object = objects[i];
            object.part_count = 1;
            object.geom = geoms;
            object.bound_min = {-1, -1, -1};
            object.bound_max = {1, 1, 1};
            // A grid 50 wide and 40 deep ahead of the camera, wider than the view.
            placements[i] = khmtx_identity;
            placements[i].m[3][0] = (float)(i % 50 - 25) * 3.0f;
            placements[i].m[3][1] = (float)(i / 50 % 5 - 2) * 3.0f;
            placements[i].m[3][2] = 5.0f + (float)(i / 250) * 10.0f;
        }
    }
};

static void BM_KhRndrGScnObj2000Objects(benchmark::State &state)
{
    static OBJECTS_SCENE scene;
    for (auto _ : state) {
        KhRndrInitStreams();
        for (int i = 0; i < OBJECTS; i++)
            benchmark::DoNotOptimize(KhRndrGScnObj(&scene.objects[i], &scene.placements[i]));
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_KhRndrGScnObj2000Objects)->Unit(benchmark::kMicrosecond);
