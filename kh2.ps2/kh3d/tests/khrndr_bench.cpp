// One frame of the whole-frame scene: the processor side alone (the chain
// built, then dropped unsent), the whole frame through the host VU1
// programs and GS with the effects one at a time and all together, and the
// processor time of each after-scene pass. Given a file, the whole frame
// with every effect is also recorded there for bench_hostdraw to replay,
// and each other frame in the file's name followed by its own.
//
//   bench_khrndr [benchmark options] [recorded frame]
#include "kh3d/tests/framescene.h"

#include "host/hostgsframe.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

static void ProcessorSide(benchmark::State &state)
{
    for (auto _ : state) {
        BuildFrame(frame_all);
        KhRndrSwapStreamBuffers();
    }
}
BENCHMARK(ProcessorSide)->Unit(benchmark::kMicrosecond);

static void WholeFrame(benchmark::State &state, FRAMEEFFECTS effects)
{
    for (auto _ : state)
        DrawWholeFrame(effects);
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// The frame up to the pass is built untimed, with every effect and the
// camera under water; the pass alone is timed.
static void Pass(benchmark::State &state, size_t index)
{
    FRAMEEFFECTS effects = frame_all;
    effects.underwater = true;
    for (auto _ : state) {
        BuildWorld(effects);
        for (size_t i = 0; i < index; i++)
            if (!frame_passes[i].inside_fog)
                frame_passes[i].run();
        auto start = std::chrono::steady_clock::now();
        frame_passes[index].run();
        auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        KhRndrSwapStreamBuffers();
    }
}

static int Record(const std::string &path, const FRAMEEFFECTS &effects)
{
    DrawWholeFrame(effects);
    if (!HostGsFrameRecordStart(path.c_str())) {
        fprintf(stderr, "cannot create %s\n", path.c_str());
        return 0;
    }
    DrawWholeFrame(effects);
    if (!HostGsFrameRecordStop()) {
        fprintf(stderr, "%s was not written whole\n", path.c_str());
        return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        fprintf(stderr, "usage: %s [benchmark options] [recorded frame]\n", argv[0]);
        return 2;
    }
    StartFrameScene();
    if (argc == 2) {
        if (!Record(argv[1], frame_all))
            return 1;
        for (const auto &frame : frame_cases)
            if (!Record(std::string(argv[1]) + "." + frame.name, frame.effects))
                return 1;
    }
    for (const auto &frame : frame_cases)
        benchmark::RegisterBenchmark((std::string("WholeFrame/") + frame.name).c_str(), WholeFrame, frame.effects)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WholeFrame/every_effect", WholeFrame, frame_all)->Unit(benchmark::kMillisecond);
    for (size_t i = 0; i < frame_passes.size(); i++)
        benchmark::RegisterBenchmark((std::string("Pass/") + frame_passes[i].name).c_str(), Pass, i)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
