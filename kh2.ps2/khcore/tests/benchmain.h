// The main of a benchmark program: the host device in a folder of its own,
// and start run once before the benchmarks (false fails the program).
#pragma once

#include "host/hostfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

inline int RunBenchmarksInHostFolder(int argc, char **argv, const std::function<bool()> &start)
{
    char name[] = "/tmp/kh-bench-XXXXXX";
    std::string folder = mkdtemp(name);
    HostFileSetHostRoot(folder.c_str());
    benchmark::Initialize(&argc, argv);
    bool started = start();
    if (started)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return started ? 0 : 1;
}
