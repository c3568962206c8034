// The co-play screen probes on a 1920 x 1080 Xvfb screen: the setup-screen
// probe (one capture, PNG round trip and two region means) and the row
// signature, each as one probe between presses; then their two parts, the
// capture to PNG and the decoding.
#include "coplay_nav.h"
#include "window.h"
#include "xdisplay.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<XDisplay> display;

void BM_RaceSetupProbe(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(raceSetupFrame());
}
BENCHMARK(BM_RaceSetupProbe)->Unit(benchmark::kMillisecond);

void BM_RowSignature(benchmark::State &state) {
    for (auto _ : state) {
        std::optional<std::vector<int>> signature = rowSignature(modeRect);
        if (!signature) state.SkipWithError("the capture failed");
        benchmark::DoNotOptimize(signature);
    }
}
BENCHMARK(BM_RowSignature)->Unit(benchmark::kMillisecond);

void BM_Capture(benchmark::State &state) {
    for (auto _ : state) {
        std::string png, error;
        benchmark::DoNotOptimize(captureScreen(png, error));
    }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State &state) {
    std::string png, error;
    captureScreen(png, error);
    state.SetLabel(std::to_string(png.size()));
    for (auto _ : state) {
        screenImage image;
        benchmark::DoNotOptimize(decodePNG(png, image));
    }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    display = std::make_unique<XDisplay>(XDisplay::WindowManager::openbox, 1920, 1080);
    if (!display->ready()) {
        std::fprintf(stderr, "bench_coplay: %s\n", display->failure().c_str());
        return 1;
    }
    setenv("DISPLAY", display->name().c_str(), 1);
    // A picture with detail, so the PNG round trip is not of a blank screen.
    for (int i = 0; i < 24; ++i)
        xquery::paint(display->connection(), {i * 80, (i * 37) % 900, 80, 180}, (i * 53) % 256, (i * 97) % 256,
                      (i * 31) % 256);
    // The probe's log line goes to standard error on every run.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    // The server's first read of the screen sets things up once.
    std::string png, error;
    captureScreen(png, error);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    display.reset();
    return 0;
}
