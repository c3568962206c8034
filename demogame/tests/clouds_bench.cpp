// The processor side of the cloud layer each frame: ten group offsets moved
// and wrapped, and each group's constants and batches written to the
// cloud material's stream.
#include "demogame/cloudfx.h"
#include "kh3d/khmtl.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/tests/benchmain.h"
#include "khcore/tests/filetest.h"
#include "writers/bmpwrite.h"

#include <benchmark/benchmark.h>

#include <string>

// A 16 x 16 32-bit grey picture.
static std::string GreyBmp(void) { return BmpFile(32, 16, 16, "", std::string(16 * 16 * 4, (char)0x80)); }

// Each call writes into the frame's stream memory; the stream and the
// free pointer are put back after it, so every call writes the same.
static void BM_DoClouds(benchmark::State &state)
{
    unsigned char *free = rndrstream_free;
    KHRNDRSTREAM stream = cloudmtl->rstream;
    for (auto _ : state) {
        DoClouds(0);
        benchmark::DoNotOptimize(rndrstream_free);
        rndrstream_free = free;
        cloudmtl->rstream = stream;
    }
}
BENCHMARK(BM_DoClouds)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarksInHostFolder(argc, argv, [] {
        StartDrawing();
        PutDiscFile("GFX/CLOUDSLO.BMP", GreyBmp());
        InitClouds();
        return cloudmtl != nullptr;
    });
}
