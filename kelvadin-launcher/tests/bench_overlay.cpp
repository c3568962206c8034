// Drawing the overlay's pictures with the real faces: a full controls strip
// for a 1920-point-wide screen, and one voice chip.
#include "overlay.h"
#include "overlayimg.h"

#include <benchmark/benchmark.h>

namespace {

void fullStrip(benchmark::State &state) {
    std::vector<ovItem> primary{
        {"A D W S", "Steer"}, {"Enter", "Confirm"}, {"J", "Use item"}, {"E", "Look back"}, {"2", "Nitro"}};
    std::vector<ovItem> secondary{{"Backspace", "Brake"}, {"I", "Horn"},      {"Q", "Map"},       {"1", "Camera"},
                                  {"B", "Reset"},         {"N", "Replay"},    {"↑", "Menu up"},   {"↓", "Menu down"},
                                  {"←", "Menu left"},     {"→", "Menu right"}, {"M", "Phone"},    {"Tab", "Pause"},
                                  {"Esc", "Save, quit"}};
    std::vector<ovPadItem> pads{{"dpad", "↑↓←→"}, {"cross", "Enter / Space"}, {"circle", "Backspace / L"},
                                {"triangle", "I"}, {"square", "J"},            {"l1", "Q"},
                                {"r1", "E"},       {"l2", "1"},                {"r2", "2"},
                                {"start", "Tab / P"}, {"select", "M"}};
    std::vector<std::string> buttons{"Hide", "Keys: WASD  (tap to change)"};
    std::vector<ovButton> placed;
    for (auto _ : state) {
        OvImage img = ovRenderStrip(primary, secondary, pads, "A layout change applies the next time the game starts",
                                    ovWidthBudget(1920), buttons, placed);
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
