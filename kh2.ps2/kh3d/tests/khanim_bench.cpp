// Per-frame animation costs: a 60-joint pose through the full and the fast
// joint paths, and one interpreter step over 500 texture animations.
#include "kh3d/khanim.h"

#include "host/hostfile.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtexanm.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Eight keys fall in the chunk at frames 1, 5, ... 29, and the ninth, at frame 33, is where the
// next chunk begins. It gives the segment from frame 29 its far end.
enum { JOINTS = 60, KEYS = 9 };

// 60 joints in a chain of fives, every channel a curve keyed every fourth
// frame of one chunk.
struct POSE_SCENE {
    KHANIMDATA *data;
    std::vector<KHJOINT> joints = std::vector<KHJOINT>(JOINTS);
    std::vector<KHMTX> locals = std::vector<KHMTX>(JOINTS);
    std::vector<KHVEC> scales = std::vector<KHVEC>(JOINTS);

    POSE_SCENE()
    {
        // The evaluator needs both tables. The stream reader builds the bit counts on its first
        // read, but this scene is made by hand and does not pass through it.
        KhTrigInit();
        buildBitCountTable();
        data = KhAnimDataCreate(1);
        // Frame 33 would open a second chunk, so this end keeps the times played here inside chunk
        // 0.
        data->end_time = 33;
        KHANIMDATACHUNK *chunk = data->chunks[0] = KhAnimDataChunkCreate(JOINTS);
        for (int j = 0; j < JOINTS; j++) {
            KHANIMCURVESET *set = chunk->sets[j] = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
            set->flags = KHANIMSET_ROTATE | KHANIMSET_ANIMATED_TRANSLATION | KHANIMSET_SCALE | KHANIMSET_ORIENT;
            for (int c = 0; c < KHANIM_JOINT_CHANNELS; c++) {
                KHANIMCURVE *curve = set->curves[c] = KhAnimCurveCreate(KEYS);
                for (int k = 0; k < KEYS; k++) {
                    // Key k sits at frame 1 + 4k and sets bit 4k. The ninth would need a shift by
                    // 32, which a 32-bit value does not allow, and its frame lies outside the
                    // chunk anyway.
                    curve->mask |= k < KEYS - 1 ? 1u << (4 * k) : 0;
                    // Scale channels stay between 1.00 and 1.08 so that products down a chain stay
                    // near one; the others cycle through 0 to 0.6.
                    float value = c >= KHANIM_SCALE ? 1.0f + 0.01f * k : 0.1f * (float)((j + c + k) % 7);
                    // Time, inverse of the gap to the next key (1/4), slope, value.
                    curve->keys[k] = {1.0f + 4 * k, 0.25f, 0.05f, value};
                }
            }
            joints[j] = {};
            joints[j].orient = khmtx_identity;
            // Joints 0, 5, 10, ... are roots and the others hang from the joint before, so a
            // parent's index is always lower than its child's.
            joints[j].parent = j % 5 ? (unsigned char)(j - 1) : 255;
        }
    }

    template <typename PATH> void Pose(float time, PATH path)
    {
        static const KHVEC one = {1, 1, 1};
        KHANIMTIME t;
        KhAnimDataCalcTime(data, &t, time);
        const KHANIMDATACHUNK *chunk = data->chunks[t.chunk];
        for (int j = 0; j < JOINTS; j++) {
            // The parent's scale was written earlier in this same loop, which works because
            // parents come before their children. A root takes the unit scale.
            const KHVEC *parent = joints[j].parent == 255 ? &one : &scales[joints[j].parent];
            path(chunk->sets[j], &t, &joints[j], &scales[j], parent, &locals[j], nullptr);
        }
    }
};

typedef void (*JOINTPATH)(const KHANIMCURVESET *, const KHANIMTIME *, const KHJOINT *, KHVEC *, const KHVEC *,
                          KHMTX *, const KHJOINTCTRL *);

static void BM_KhAnimPose60Joints(benchmark::State &state, JOINTPATH path)
{
    // Static, so the scene is built once and shared by both captures, outside the timed loop.
    static POSE_SCENE scene;
    float time = 1;
    for (auto _ : state) {
        scene.Pose(time, path);
        benchmark::DoNotOptimize(scene.locals.data());
        // The odd step lands at varying points between keys. The highest time reached is below
        // 32.37, still short of the end at 33.
        time = time >= 32 ? 1 : time + 0.37f;
    }
}
BENCHMARK_CAPTURE(BM_KhAnimPose60Joints, FullPath, KhAnimCurveSetApplyToJoint2);
BENCHMARK_CAPTURE(BM_KhAnimPose60Joints, FastPath, KhAnimCurveSetApplyToJointBasic);

enum { LISTS = 10, PER_LIST = 50 };

// 500 animations in ten scene chains, each flipping through its frames with
// a loop, a branch and a frame change every step.
static void BM_KhTexAnimProcess500Animations(benchmark::State &state)
{
    // Sized once and not grown later, so the addresses passed to KhTexAnimCreate stay valid.
    static std::vector<KHMTL> materials(LISTS * PER_LIST);
    static std::vector<KHTEXANIM *> anims;
    static const short frames[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    // The library may call this function several times while it settles on an iteration count; the
    // set-up must happen on the first call alone.
    if (anims.empty()) {
        // The process id keeps two runs at once from sharing a folder.
        std::string name = "khanim-bench-" + std::to_string(getpid());
        std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
        HostFileSetHostRoot(folder.c_str());
        KhFileInit(KHFILE_HOST);
        // The stream is a temporary, closed at the end of this statement, so the script is fully
        // on disk before it is read.
        std::ofstream(folder / "bench.ats") << "top:\n"
                                                 "  repeat 6\n"
                                                 "  texadj 1 0 7\n"
                                                 "  repend\n"
                                                 "  btex = 7 wrap\n"
                                                 "  goto top\n"
                                                 "wrap:\n"
                                                 "  tex 0\n"
                                                 "  goto top\n";
        KhTexAnimProgSysInit();
        KHTEXANIMPROG *prog = KhTexAnimProgReadScript(nullptr, "bench.ats");
        std::filesystem::remove_all(folder);
        for (int i = 0; i < LISTS * PER_LIST; i++) {
            KHTEXANIM *anim = KhTexAnimCreate(nullptr, prog, &materials[i], frames, 8);
            // Animations 0, 50, 100, ... start a chain; the others are linked behind the one
            // before.
            if (i % PER_LIST)
                anims.back()->next = anim;
            anims.push_back(anim);
        }
        for (int l = 0; l < LISTS; l++)
            KhTexAnimAddList(anims[l * PER_LIST]);
    }
    for (auto _ : state) {
        KhTexAnimSetSignals(0);
        KhTexAnimProcess();
        benchmark::DoNotOptimize(materials.data());
    }
}
BENCHMARK(BM_KhTexAnimProcess500Animations);

BENCHMARK_MAIN();
