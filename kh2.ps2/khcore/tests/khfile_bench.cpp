// RNC unpacking of a few MiB, and reading every member of a 1,000-member
// archive through KhFileOpen with the archive current.
#include "host/hostfile.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/rnc.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/rncpack.h"
#include "writers/datwrite.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

// Text-like data: words of a small vocabulary and numbers, as level and
// model files pack about as well.
static std::string TextLikeData(size_t size)
{
    static const char *const words[] = {"vertex", "normal", "texture", "crate", "fruit", "node", "spline", "light",
                                        "mesh",   "bone",   "frame",   "key",   "path",  "water", "cloud",  "ai"};
    // The fixed seed gives the same data in each run, which keeps timings comparable.
    std::mt19937 engine(11);
    std::string data;
    while (data.size() < size) {
        data += words[engine() % 16];
        data += ' ';
        data += std::to_string(engine() % 1000);
        data += engine() % 8 ? ' ' : '\n';
    }
    // The last round may go past the size, so the surplus is cut off.
    data.resize(size);
    return data;
}

static void BM_RncUnpack(benchmark::State &state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count; the data is made and packed only once.
    static const std::string data = TextLikeData(4 << 20);
    static const std::string packed = RncPack(data);
    std::vector<char> out(data.size());
    for (auto _ : state) {
        // Skips the 4-byte signature, since KhPPUnpack expects the header from its unpacked size
        // on. The output needs no slack because the packed data lies in a buffer of its own.
        int got = KhPPUnpack(packed.data() + 4, out.data());
        benchmark::DoNotOptimize(got);
    }
    // Checked after the loop, so the comparison is not timed.
    if (std::string(out.data(), out.size()) != data)
        state.SkipWithError("unpacked bytes differ");
    state.SetBytesProcessed((int64_t)state.iterations() * data.size());
    state.counters["packed %"] = 100.0 * packed.size() / data.size();
}
BENCHMARK(BM_RncUnpack)->Unit(benchmark::kMillisecond);

static void UseHostFolder(void)
{
    static std::string folder;
    if (!folder.empty())
        return;
    char name[] = "/tmp/kh-bench-XXXXXX";
    folder = mkdtemp(name);
    HostFileSetHostRoot(folder.c_str());
    // Registered after the static folder is constructed, so it runs before that string is
    // destroyed.
    atexit([] { std::filesystem::remove_all(folder); });
}

static void BM_DatArchiveRead(benchmark::State &state)
{
    enum { MEMBERS = 1000 };
    UseHostFolder();
    std::mt19937 engine(5);
    DatMembers members;
    int64_t bytes = 0;
    for (int i = 0; i < MEMBERS; i++) {
        std::string path = "chars\\c" + std::to_string(i % 20) + "\\member" + std::to_string(i) + ".bin";
        // Sizes run from 512 to 8191 bytes, so each member fits the 8192-byte buffer below.
        members.push_back({path, Pattern(512 + engine() % 7680, i)});
        bytes += members.back().second.size();
    }
    PutHostFile("CHARS.DAT", DatArchive(members));
    allow_printf = 0; // the debug messages are composed but not printed
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        // Opening and closing the archive are inside the timed loop, so each iteration includes
        // them along with the 1000 reads.
        KHDAT *archive = KhDatOpen("chars.dat", nullptr, nullptr);
        KhDatSet(archive);
        for (const auto &member : members) {
            KHFILE file = KhFileOpen(member.first.c_str(), KHFILE_READ);
            benchmark::DoNotOptimize(KhFileRead(file, buffer.data(), KhFileOpenSize(file)));
            KhFileClose(file);
        }
        // The archive stops being the current one before it is closed, so later opens do not look
        // in a closed archive.
        KhDatSet(nullptr);
        KhDatClose(archive);
    }
    allow_printf = 1;
    state.SetItemsProcessed(state.iterations() * MEMBERS);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DatArchiveRead)->Unit(benchmark::kMillisecond);
