// The sound module's cost: one simulated minute of a looping 44.1 kHz music
// stream with a resident play every half second, on the test clock, the
// game's side calling once per tick with its echo, the sound processor
// mixing all along.
#include "gamelib/siop/siop.h"

#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/hostmem.h"
#include "host/iop/iopkernel.h"
#include "host/testsupport/soundfiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace iop;

enum { SERVER = 0x12345, BATCH_WORDS = 1024, STATUS_WORDS = 128, BUFFER = 0xD700, MUSIC_ROW = 70 };
enum { TICKS_PER_MINUTE = 3600, RESIDENT_EVERY = 30 };

static HOSTSIFCLIENT client;
static int last_request = -1;

// One call with the commands given and the echo of the last request.
static int *Call(std::vector<unsigned short> commands, int count)
{
    static unsigned short batch[BATCH_WORDS];
    static int reply[STATUS_WORDS];
    memset(batch, 0, sizeof batch);
    commands.insert(commands.end(), {9, 1, (unsigned short)last_request});
    batch[0] = (unsigned short)(count + 1);
    memcpy(batch + 1, commands.data(), commands.size() * 2);
    HostSifCallRpc(&client, 0, HOST_SIF_WAIT, batch, sizeof batch, reply, sizeof reply);
    last_request = reply[24];
    return reply;
}

static std::string PutFile(const std::string &root, const char *name, const SOUNDBYTES &bytes)
{
    std::string path = std::string(name + 8);
    path = path.substr(0, path.find(';'));
    for (char &c : path)
        if (c == '\\')
            c = '/';
    path = root + "/" + path;
    fs::create_directories(fs::path(path).parent_path());
    SoundWriteFile(path, bytes);
    return path;
}

// The module from a disc of its own: a four-second tune loops, row 0 is a
// short effect; the game's start-up commands and one upload.
static bool SetUp(void)
{
    static char folder[] = "/tmp/kh-siop-bench-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    HostMapConsoleMemory();
    HostFileSetHostRoot(folder);
    std::string disc = std::string(folder) + "/disc";
    fs::create_directories(disc + "/SYS");
    std::ofstream(disc + "/SYS/STREAM.IRX") << "module";
    std::vector<short> tune;
    for (double hertz : {262.0, 294.0, 330.0, 349.0, 392.0, 440.0, 494.0, 523.0})
        for (short sample : SoundTone(hertz, 44100, 44100 / 2, 6000))
            tune.push_back(sample);
    PutFile(disc, siop::ADPCM_FileNames[MUSIC_ROW].Filename, SoundVagFromPcm(tune, VAG_NO_FLAGS, 44100));
    PutFile(disc, siop::ADPCM_FileNames[0].Filename,
            SoundVagFromPcm(SoundTone(880, 11025, 11025 / 4, 8000), VAG_END_FLAGS, 11025));
    IopClockUse(IOP_CLOCK_TEST);
    if (HostFileSetDiscRoot(disc.c_str()) != 1 || sceSifLoadModule("cdrom0:\\SYS\\STREAM.IRX;1", 0, nullptr) <= 0 ||
        HostSifBindRpc(&client, SERVER) != 0)
        return false;
    std::vector<unsigned short> start = {7, 0, 12, 0, 13, 5, 0, 0, 0x5010, 0, BUFFER, 14, 2, 3, 0xAC10, 16, 1, 4};
    Call(start, 5);
    Call({6, 2, 4096, 0}, 1);
    for (int tick = 0; tick < 60; tick++) {
        IopAdvanceTimerExpiries(1);
        Call({}, 0);
    }
    Call({1, 7, 0, 0x8000 | 0, 0x3FFF, 0x3FFF, 1, 2, 0}, 1);
    return true;
}

static void OneMinuteOfMusicWithResidentPlays(benchmark::State &state)
{
    static bool ready = SetUp();
    if (!ready) {
        state.SkipWithError("the module could not be set up");
        return;
    }
    for (auto _ : state) {
        for (int tick = 0; tick < TICKS_PER_MINUTE; tick++) {
            if (tick % RESIDENT_EVERY == 0)
                Call({0, 6, 4096, (unsigned short)(1 + tick / RESIDENT_EVERY % 8), 0x3FFF, 0x3FFF, 0x1000, 0}, 1);
            else
                Call({}, 0);
            IopAdvanceTimerExpiries(1);
        }
    }
    state.counters["stream_steps"] = siop::MyCounter;
}
BENCHMARK(OneMinuteOfMusicWithResidentPlays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
