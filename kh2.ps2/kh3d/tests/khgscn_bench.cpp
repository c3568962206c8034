// Game-scene costs: reading a 4 MB converted scene from a warm host file,
// and one update step over 500 animated instances.
#include "kh3d/khgscn.h"

#include "host/hostfile.h"
#include "kh3d/khanim.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/tests/gscntest.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khmath/khtrig.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Times two costs of the scene runtime, with setup and cleanup kept outside the measured loops.
// LargeScene assembles a converted scene in memory; the read benchmark writes it to a temporary
// folder of its own and loads it again and again into one buffer. The update benchmark needs no
// file: it builds one animation of two chunks by hand and shares it among the instances. The
// trigonometry tables are set up before either loop starts.
enum { OBJECTS = 1000, PACKET_BYTES = 4000, INSTANCES = 2000, ANIMATED = 500 };

// 1,000 objects of one 4,000-byte packet each, 2,000 instances and a name
// for each: a little over 4 MB.
static std::string LargeScene(void)
{
    Bytes objects;
    objects.Int(OBJECTS).Int(0);
    for (int o = 0; o < OBJECTS; o++) {
        objects.Int(1).Int(0).Int(0).Int(0);
        objects.Int(0).Int(1).Float(0).Float(0).Float(0).Int(0).Int(0).Int(0);
        objects.Int(0).Int(0).Int(0).Int(PACKET_BYTES).data.append(PACKET_BYTES, '\0');
        objects.data += PartBox();
    }
    std::string instances = Bytes().Int(INSTANCES).Int(0).data, names;
    for (int i = 0; i < INSTANCES; i++) {
        instances += InstanceRecord((float)i, i % OBJECTS, 0);
        // The terminator is added as a character, so it becomes part of the table and separates
        // the names.
        names += "inst" + std::to_string(i) + '\0';
    }
    return GameScene(Block("MS00", Bytes().Int(1).Int(0).data + MaterialImage(-1, false)) + Block("OBJ0", objects.data) +
                     Block("NTBL", Bytes().Int((int)names.size()).data + names) + Block("INST", instances));
}

static void BM_KhGScnRead4MB(benchmark::State &state)
{
    KhTrigInit();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("gscn-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    HostFileSetHostRoot(folder.c_str());
    KhFileInit(KHFILE_HOST);
    KhTexInit();
    KhMtlInit();
    std::string file = LargeScene();
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the first read.
    std::ofstream(folder / "LARGE.GSC", std::ios::binary) << file;
    // Console memory holds few buffers this size: the benchmark runs this
    // function once per trial, so each gives its own back.
    int buffer_size = (int)file.size() + 0x100000;
    void *buffer = KhMemAllocFn(buffer_size, "bench", __LINE__);
    KHGSCENE *scene = nullptr;
    for (auto _ : state) {
        // Reset on each pass, because the read takes its address and may change it.
        int size = buffer_size;
        scene = KhGScnRead("large.gsc", buffer, &size);
        state.PauseTiming();
        // Removed with the clock stopped, so that the next pass can reuse the buffer and the cost
        // of removal stays out of the result.
        KhGScnRemove(scene);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = (double)file.size();
    KhMemFreeFn(buffer, "bench", __LINE__);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_KhGScnRead4MB)->Unit(benchmark::kMillisecond);

static void BM_KhGScnUpdate500Animated(benchmark::State &state)
{
    KhTrigInit();
    buildBitCountTable();
    KHANIMDATA *data = KhAnimDataCreate(2);
    data->end_time = 60;
    for (int c = 0; c < 2; c++) {
        KHANIMCURVESET *set = KhAnimCurveSetCreate(9);
        set->flags = KHANIMSET_ROTATE;
        for (int ch = 0; ch < 9; ch++) {
            KHANIMCURVE *curve = set->curves[ch] = KhAnimCurveCreate(2);
            // Bits 0 and 31 are set, one for each of the two keys, which lie 31 frames apart: 1
            // and 32 in the first chunk, 33 and 64 in the second.
            curve->mask = 0x80000001;
            // The second value is the inverse of the distance to the next key, 32 - 1 = 31; the
            // last key has no next one and holds 0.
            curve->keys[0] = {1.0f + 32 * c, 1.0f / 31, 0.01f, 0.0f};
            curve->keys[1] = {32.0f + 32 * c, 0.0f, 0.01f, 1.0f};
        }
        data->chunks[c] = KhAnimDataChunkCreate(1);
        data->chunks[c]->sets[0] = set;
    }
    std::vector<KHINSTANCE> insts(ANIMATED);
    std::vector<KHINSTANIM> records(ANIMATED);
    for (int i = 0; i < ANIMATED; i++) {
        KhMtxSetIdentity(&insts[i].mtx);
        insts[i].flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
        insts[i].anim = &records[i];
        records[i].speed = 1.0f;
        // Start times run from 1 to 50, so the instances begin spread over both chunks.
        records[i].time = 1.0f + (float)(i % 50);
        // Looping keeps the instances playing however many passes the benchmark makes.
        records[i].flags = KHINSTANIM_PLAYING | KHINSTANIM_LOOPING;
    }
    KHANIMDATA *lib[1] = {data};
    KHGSCENE scene = {};
    scene.inst_count = ANIMATED;
    scene.insts = insts.data();
    scene.anim_lib = lib;
    for (auto _ : state) {
        KhGScnUpdate(&scene, 1.0f);
        benchmark::DoNotOptimize(records.data());
    }
    KhAnimDataDestroy(data);
}
BENCHMARK(BM_KhGScnUpdate500Animated)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
