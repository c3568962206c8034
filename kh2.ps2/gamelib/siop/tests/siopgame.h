// The game's side of the sound module for the stream tests: a disc folder of
// tagged sound files, the start-up commands, one update block per tick with
// the echo of the load request, and the block trace read back as file tags.
#pragma once
#include "gamelib/siop/tests/siophelp.h"
#include "host/testsupport/soundfiles.h"

#include <deque>
#include <functional>
#include <map>
#include <set>

enum { RESIDENTS_FROM = 0x3AC10, SLOT_BUFFERS_FROM = 0x5010 };
enum { ECHO_AT_ONCE, ECHO_NEVER, ECHO_LATE, ECHO_WRONG_SLOT };
enum { LATE_BY = 3, UNTAGGED = -1 };

// "cdrom0:\SFX\A\NAME.VAG;1" as a path below the disc folder.
inline std::string DiscFile(const char *name)
{
    std::string path = name + 8;
    path = path.substr(0, path.find(';'));
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return HostPath("disc/" + path);
}

// Every row a small tagged file of its own row, residents of different
// sizes; the given rows' files replace them, the missing rows have none.
inline void PutDisc(const std::map<int, SOUNDBYTES> &files = {}, const std::set<int> &missing = {})
{
    for (int row = 0; row < ADPCM_FILE_ROWS; row++) {
        const ADPCM_FILENAME_INFO &info = siop::ADPCM_FileNames[row];
        fs::create_directories(fs::path(DiscFile(info.Filename)).parent_path());
        if (missing.count(row))
            continue;
        SOUNDBYTES vag = files.count(row) ? files.at(row) : SoundVagTagged(row, 10 + row % 5 * 7, VAG_END_FLAGS, info.Pitch);
        SoundWriteFile(DiscFile(info.Filename), vag);
    }
}

// The game's start-up commands, with slot buffers of the given size.
inline void StartStreaming(HOSTSIFCLIENT *client, unsigned int buffer, int streams = 4)
{
    std::vector<COMMAND> batch = {{7, {}}, {12, {}}};
    for (int slot = 0; slot < streams; slot++) {
        unsigned int address = SLOT_BUFFERS_FROM + slot * buffer;
        batch.push_back({13, {slot, (int)(address >> 16), (int)(address & 0xFFFF), (int)(buffer >> 16), (int)(buffer & 0xFFFF)}});
    }
    batch.push_back({14, {RESIDENTS_FROM >> 16, RESIDENTS_FROM & 0xFFFF}});
    batch.push_back({16, {streams}});
    Call(client, batch);
}

// Command 1 on a voice in any free slot, or in a named one.
inline COMMAND Start(int id, int voice, int pitch = 1, int loop = 2, int slot = 0x80)
{
    return {1, {id, slot << 8 | voice, 0x3FFF, 0x3FFF, pitch, loop, 0}};
}

// One update block: the queued commands and a command 9 echoing word 24 of
// the last reply decoded, then one tick of the stream thread. A load step
// that starts without the echo of its slot is counted.
typedef struct GAMESIDE {
    explicit GAMESIDE(HOSTSIFCLIENT *bound, int echo_mode = ECHO_AT_ONCE) : client(bound), mode(echo_mode) {}
    HOSTSIFCLIENT *client;
    int mode;
    STATUS last = STATUS(128, 0);
    std::deque<int> requests_seen;
    int ticks = 0, steps = 0, steps_without_echo = 0, steps_while_busy = 0;
    std::function<void()> before_tick; // between the call and the tick

    int Echo(void)
    {
        int request = last[24];
        requests_seen.push_back(request);
        if (mode == ECHO_NEVER)
            return 0xFFFF;
        if (mode == ECHO_LATE) {
            if (requests_seen.size() <= LATE_BY)
                return 0xFFFF;
            request = requests_seen[requests_seen.size() - 1 - LATE_BY];
        }
        if (mode == ECHO_WRONG_SLOT && request >= 0)
            request = (request + 1) % 4;
        return request & 0xFFFF;
    }

    STATUS Tick(std::vector<COMMAND> commands = {})
    {
        int echo = Echo();
        commands.push_back({9, {echo}});
        last = Call(client, commands);
        int counter = siop::MyCounter, busy = siop::StreamBusy, pending = siop::IOPRequestLoad;
        if (before_tick)
            before_tick();
        IopAdvanceTimerExpiries(1);
        ticks++;
        if (siop::MyCounter != counter) {
            steps++;
            steps_without_echo += echo != pending;
            steps_while_busy += busy;
        }
        return last;
    }

    // Ticks until the condition holds, at most limit ticks; whether it did.
    template <typename CONDITION> bool TickUntil(CONDITION done, int limit = 600)
    {
        for (int tick = 0; tick < limit; tick++) {
            if (done())
                return true;
            Tick();
        }
        return done();
    }
} GAMESIDE;

// Parameterised cases are named by their name field.
struct ByName {
    template <typename CASE> std::string operator()(const testing::TestParamInfo<CASE> &info) const
    {
        return info.param.name;
    }
};

// The key state of a voice in a status block.
inline int KeyState(const STATUS &status, int voice) { return status[29 + voice / 16] >> (30 - 2 * (voice % 16)) & 3; }

// The blocks a voice played, in order, as the tag and index of tagged blocks.
typedef struct TAGGED {
    int tag, index; // UNTAGGED for a block that carries none
    unsigned int address;
} TAGGED;

inline std::vector<TAGGED> BlocksOf(int voice)
{
    std::vector<TAGGED> played;
    for (const SDBLOCKPLAYED &block : IopSdBlocksPlayed()) {
        if (block.voice != voice)
            continue;
        short samples[VAG_BLOCK_SAMPLES];
        int shift = block.bytes[0] & 15, filter = block.bytes[0] >> 4;
        for (int i = 0; i < VAG_BLOCK_SAMPLES; i++)
            samples[i] = (short)IopSdDecodeSample(block.bytes[2 + i / 2] >> (i % 2 * 4), shift, filter > 4 ? 4 : filter, 0, 0);
        unsigned int tag, index;
        bool tagged = shift <= 12 && SoundReadTag(samples, &tag, &index);
        played.push_back({tagged ? (int)tag : UNTAGGED, tagged ? (int)index : UNTAGGED, block.address});
    }
    return played;
}

// Checks that the voice played the file's blocks in order without gap or
// repeat, each wrap passing through at most the file's one silent block;
// answers how many times play went back to the first block.
inline int ExpectInOrder(const std::vector<TAGGED> &played, int tag, int blocks)
{
    int expected = 0, wraps = 0, faults = 0;
    for (size_t at = 0; at < played.size(); at++) {
        const TAGGED &block = played[at];
        if (block.tag == UNTAGGED && expected == 0 && at > 0)
            continue; // the encoder's silent block after the last
        if (block.tag != tag || block.index != expected) {
            if (faults++ < 5)
                ADD_FAILURE() << "block " << at << ": tag " << block.tag << " index " << block.index << ", expected index "
                              << expected << " at address 0x" << std::hex << block.address;
            expected = block.tag == tag ? block.index : expected;
        }
        expected = (expected + 1) % blocks;
        wraps += expected == 0;
    }
    return wraps;
}
