// Drawing the overlay's pictures with the real faces: a full controls strip
// for a 1920-point-wide screen, and one voice chip.
#include "support/overlay_samples.h"

#include <benchmark/benchmark.h>

namespace {

void fullStrip(benchmark::State &state) {
    for (auto _ : state) {
        OvImage img = fullStripAt(1920);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
BENCHMARK(fullStrip)->Unit(benchmark::kMillisecond);

void speakingChip(benchmark::State &state) {
    for (auto _ : state) {
        auto img = ovRenderSpeakingImage({"Ana", "Bo", "Carmen"});
        benchmark::DoNotOptimize(img->rgba.data());
    }
}
BENCHMARK(speakingChip)->Unit(benchmark::kMillisecond);

}  // namespace
