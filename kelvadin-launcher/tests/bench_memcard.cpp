// The memory card's check-byte pass over an 8 MiB card, and one whole repair
// of such a card with two records. The card lives on tmpfs, so the disk's
// sync costs nothing and the figure is the repair's own work.
#include "memcardnet.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr size_t pageBytes = 528;
constexpr size_t cardPages = 8 * 1024 * 1024 / 512;

const std::string staticRecord =
    "# <Sony Computer Entertainment Inc.>\n\ntype nic\nnameserver add 198.51.100.7\n";

// Pages of varied data with their check bytes; records on two pages.
std::string makeCard(bool withRecords) {
    std::string card(cardPages * pageBytes, '\0');
    const std::string record = mcEncode(staticRecord, mcRotationTable);
    for (size_t p = 0; p < cardPages; ++p) {
        char *page = card.data() + p * pageBytes;
        for (size_t i = 0; i < 512; ++i) page[i] = static_cast<char>((i * 31 + p * 17) & 0xFF);
        if (withRecords && (p == 40 || p == 9000)) record.copy(page, record.size());
        for (size_t c = 0; c < 4; ++c) {
            auto triple = mcChunkECC(reinterpret_cast<const uint8_t *>(page) + c * 128);
            std::copy(triple.begin(), triple.end(), page + 512 + 3 * c);
        }
    }
    return card;
}

void BM_CheckECC(benchmark::State &state) {
    const std::string card = makeCard(false);
    for (auto _ : state) benchmark::DoNotOptimize(mcCheckECC(card));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.size()));
}
BENCHMARK(BM_CheckECC)->Unit(benchmark::kMillisecond);

void BM_RepairCard(benchmark::State &state) {
    namespace fs = std::filesystem;
    fs::path shm = "/dev/shm";
    std::string folder = ((fs::is_directory(shm) ? shm : fs::temp_directory_path()) /
                          ("kdbench-memcard-" + std::to_string(::getpid()))).string();
    fs::create_directories(folder);
    const std::string path = folder + "/Mcd001.ps2";
    const std::string card = makeCard(true);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << card;
        state.ResumeTiming();
        if (!mcRepairNetConfig(path, mcRotationTable).empty()) state.SkipWithError("the repair failed");
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RepairCard)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The repair's log line goes to standard error once per run.
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
