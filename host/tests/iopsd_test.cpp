// The sound processor under the test clock, driven by toy IOP code that makes
// the sound library's calls, and the VAG and WAV files the tests play.
#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostvideo.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopmodule.h"
#include "host/iop/iopsd.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/soundfiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using namespace iop;

// Block n of a sample put here lies at BUFFER + 16 * n, which is how the tests turn play addresses
// back into block numbers.
enum { BUFFER = 0x10000 }; // where the tests put their samples

// The toy: an IOP thread that runs each job the test hands it.
static std::function<void()> job;
// The semaphore between test and toy: a job must be stored before it is signalled, because Runner
// calls whatever job holds as soon as it wakes.
static int job_ready;
// Sleeps between jobs, so each job runs on an IOP thread, where the library calls belong, and not
// on the test's own stack. It never returns, so one thread serves a whole test.
static void Runner(void *)
{
    for (;;) {
        WaitSema(job_ready);
        job();
    }
}

// The semaphore is made before the thread starts, so that Runner cannot wait on an id that does
// not exist yet.
static int RunnerStart(void)
{
    job_ready = CreateSema(0, 1);
    StartThread(CreateThread(IOP_THREAD_ATTR_C, Runner, 30, 4096), nullptr);
    return IOP_MODULE_RESIDENT;
}

// A fresh process with the test clock and the toy running.
static void Fresh(const std::function<void()> &body)
{
    // A process of its own gives each test the file's statics (the job, the landed transfers, the
    // stream's position) at their starting values, so nothing here has to reset them.
    InFreshProcess([&] {
        IopClockUse(IOP_CLOCK_TEST);
        // Static so that the description outlives the call that is handed its address.
        static const IOPMODULE runner = {"SOUNDTOY.IRX", "toy", 0x0100, RunnerStart};
        ASSERT_EQ(IopStartModule(&runner), IOP_MODULE_RESIDENT);
        body();
    });
}

// The tests read their results straight after this returns, so the work may capture locals by
// reference. It relies on IopRun giving Runner its turn before returning. Time moves only when a
// test advances it separately.
static void OnIop(const std::function<void()> &work)
{
    job = work;
    SignalSema(job_ready);
    IopRun();
}

// 125 us of the system clock are exactly 6 output samples.
static void AdvanceSamples(int samples)
{
    // Other counts would lose their remainder in the division: 60 samples become 1250 us exactly,
    // but 64 would become the same 1250. A failed assertion leaves only this helper, and the test
    // body carries on.
    ASSERT_EQ(samples % 6, 0);
    IopAdvanceTime(samples / 6 * 125);
}

// The library initialised with unity master volumes; records kept from here.
static void Init(void)
{
    // The core number is or-ed into a register's selector, so the same two registers are written
    // once for each core. Tests that want another master volume must set it after this call.
    OnIop([] {
        sceSdInit(0);
        for (int core = 0; core < SD_CORES; core++) {
            sceSdSetParam(SD_MASTER_VOLUME_LEFT | core, SD_VOLUME_UNITY);
            sceSdSetParam(SD_MASTER_VOLUME_RIGHT | core, SD_VOLUME_UNITY);
        }
    });
    // Recording starts after the set-up writes, so a test's own first write is entry 0 of the log.
    // Tests that call this for each case also read the mix from sample 0 again.
    IopSdRecord(1);
}

// Voices count across both cores, 0 to 47. The tests name the fields in designated initialisers,
// which must follow the order of declaration, so reordering the fields breaks those calls. What a
// test leaves out plays at unity pitch and volume with the shortest attack and release.
typedef struct VOICESETUP {
    int voice;
    unsigned int start;
    unsigned int pitch = SD_PITCH_UNITY;
    unsigned int left = SD_VOLUME_UNITY, right = SD_VOLUME_UNITY;
    unsigned int attack = 0, release = 0;
} VOICESETUP;

// Sets a voice up as the module does, and keys it on.
static void KeyOn(const VOICESETUP &setup)
{
    OnIop([&] {
        int v = setup.voice;
        sceSdSetParam(SdVoiceSelector(SD_VOLUME_LEFT, v), setup.left);
        sceSdSetParam(SdVoiceSelector(SD_VOLUME_RIGHT, v), setup.right);
        sceSdSetParam(SdVoiceSelector(SD_PITCH, v), setup.pitch);
        // The attack goes in the bits above a fixed low byte: an attack of 4 gives 0x04FF.
        sceSdSetParam(SdVoiceSelector(SD_ENVELOPE1, v), setup.attack << 8 | 0xFF);
        // The fixed bits start at bit 6, so a release has to stay below 64 to keep clear of them:
        // 16 gives 0x1FD0.
        sceSdSetParam(SdVoiceSelector(SD_ENVELOPE2, v), setup.release | 0x1FC0);
        // The start address has to be in place before the key on below, which is what makes the
        // voice begin reading there.
        sceSdSetAddr(SdVoiceSelector(SD_START_ADDRESS, v), setup.start);
        FlushDcache();
        // The voice number splits into a core and a bit of that core's mask: voice 30 is core 1
        // and bit 6, a mask of 0x40. Bits left at 0 leave the other voices alone.
        sceSdSetSwitch(SD_KEY_ON | v / SD_CORE_VOICES, 1u << v % SD_CORE_VOICES);
    });
}

static void KeyOff(int voice)
{
    // Uses the same split into core and bit as KeyOn. The voice then falls at the release rate it
    // was given, so it may sound on for a while.
    OnIop([&] { sceSdSetSwitch(SD_KEY_OFF | voice / SD_CORE_VOICES, 1u << voice % SD_CORE_VOICES); });
}

// Takes the getter as an argument so that one helper reads both parameters and addresses. For a
// register that belongs to a whole core, voice 0 picks core 0 and voice 24 picks core 1, since
// both are channel 0 and add nothing else to the selector.
static unsigned int Read(unsigned int (*get)(unsigned int), unsigned int code, int voice)
{
    unsigned int value = 0;
    OnIop([&] { value = get(SdVoiceSelector(code, voice)); });
    return value;
}

// The envelope's level, not the volume: a voice with its volumes at 0 still reads as sounding
// here.
static unsigned int Level(int voice) { return Read(sceSdGetParam, SD_ENVELOPE_LEVEL, voice); }
static unsigned int PlayAddress(int voice) { return Read(sceSdGetAddr, SD_PLAY_ADDRESS, voice); }

static void Put(unsigned int address, const SOUNDBYTES &bytes)
{
    // Writes sound memory directly instead of through a transfer, so the data are there at once
    // and no time has to pass before a key on. A range outside the memory fails the assertion.
    ASSERT_TRUE(IopSdWriteMemory(address, bytes.data(), (unsigned int)bytes.size()));
}

// A block from its shift, filter, flags and leading nibbles (the rest 0).
static SOUNDBYTES Block(int shift, int filter, int flags, std::initializer_list<int> nibbles)
{
    SOUNDBYTES block(VAG_BLOCK, 0);
    // Filter in the high four bits, shift in the low four: shift 12 with filter 3 gives 0x3C.
    block[0] = (unsigned char)(filter << 4 | shift);
    block[1] = (unsigned char)flags;
    int i = 0;
    for (int nibble : nibbles) {
        // The earlier sample takes the low half of each byte, and the mask turns -1 into 15:
        // nibbles 1, 0, -1 give the bytes 0x01 and 0x0F. A block has room for 28 nibbles; a longer
        // list would write past its end.
        block[2 + i / 2] |= (unsigned char)((nibble & 15) << (i % 2 * 4));
        i++;
    }
    return block;
}

// Lays the blocks end to end, as a voice reads them from memory.
static SOUNDBYTES Join(std::initializer_list<SOUNDBYTES> blocks)
{
    SOUNDBYTES all;
    for (const SOUNDBYTES &block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

// The mix alternates left and right, so from and count are in output samples, not shorts. Where
// the mix ends early the result is shorter, and a comparison with the expected samples then fails
// instead of reading past the end.
static std::vector<short> Left(const std::vector<short> &mix, size_t from, size_t count)
{
    std::vector<short> left;
    for (size_t i = from; i < from + count && 2 * i < mix.size(); i++)
        left.push_back(mix[2 * i]);
    return left;
}

// The tag and index a played block spells; -1, -1 for an untagged one.
static std::pair<long long, long long> TagOf(const SDBLOCKPLAYED &block)
{
    // Takes only the shift from the block's first byte and passes 0 for the last three arguments,
    // so each sample is worked out without the ones before it. That fits blocks whose filter is 0,
    // and lets a block be read alone, whatever was played earlier.
    short samples[VAG_BLOCK_SAMPLES];
    for (int i = 0; i < VAG_BLOCK_SAMPLES; i++)
        samples[i] = (short)IopSdDecodeSample(block.bytes[2 + i / 2] >> (i % 2 * 4), block.bytes[0] & 15, 0, 0, 0);
    unsigned int tag, index;
    if (!SoundReadTag(samples, &tag, &index))
        return {-1, -1};
    // The unsigned values are widened to long long, so no real tag or index can be mistaken for
    // -1.
    return {tag, index};
}

// The blocks one voice played: (first output sample, address).
static std::vector<std::pair<unsigned long long, unsigned int>> Played(int voice)
{
    // Keeps the order of the record, which the tests compare with the order they expect.
    std::vector<std::pair<unsigned long long, unsigned int>> played;
    for (const SDBLOCKPLAYED &block : IopSdBlocksPlayed())
        if (block.voice == voice)
            played.push_back({block.sample, block.address});
    return played;
}

TEST(SoundVoice, ATaggedFileAtUnityGivesExactlyItsDecodedSamples)
{
    Fresh([] {
        Init();
        Put(BUFFER, SoundVagData(SoundVagTagged(0xC0FFEE01, 3, VAG_NO_FLAGS, SD_RATE)));
        KeyOn({.voice = 5, .start = BUFFER});
        AdvanceSamples(3 * VAG_BLOCK_SAMPLES);
        std::vector<short> mix = IopSdMix();
        // Two shorts for each output sample, one a side.
        ASSERT_EQ(mix.size(), 2u * 3 * VAG_BLOCK_SAMPLES);
        for (unsigned int block = 0; block < 3; block++) {
            std::vector<short> left = Left(mix, block * VAG_BLOCK_SAMPLES, VAG_BLOCK_SAMPLES);
            unsigned int tag, index;
            ASSERT_TRUE(SoundReadTag(left.data(), &tag, &index)) << "block " << block;
            EXPECT_EQ(tag, 0xC0FFEE01u);
            EXPECT_EQ(index, block);
        }
        for (size_t i = 0; i < mix.size(); i += 2)
            EXPECT_EQ(mix[i], mix[i + 1]) << "left and right at sample " << i / 2;
        // The fourth entry, at sample 84, is there although none of that block has been mixed yet:
        // a voice takes up the next block as soon as the last sample of the one before is used.
        EXPECT_EQ(Played(5), (std::vector<std::pair<unsigned long long, unsigned int>>{
                                 {0, BUFFER}, {28, BUFFER + 16}, {56, BUFFER + 32}, {84, BUFFER + 48}}));
    });
}

// The history block leaves 8192 then 4096; each filter predicts from them:
// (4096 x f0 + 8192 x f1) / 64 rounded down, then from its own output.
TEST(SoundVoice, EachFilterPredictsFromTheHistoryCarriedOverFromTheBlockBefore)
{
    // The later numbers show the rounding. Filter 2's second sample is (705 x 115 - 4096 x 52) /
    // 64 = -2061.2, which becomes -2062. Filter 1's third is 3600 x 60/64 = 3375, less 1 for its
    // nibble.
    const struct {
        int filter;
        short expected[3]; // nibbles 1, 0, -1 at shift 12
    } cases[] = {
        {0, {1, 0, -1}},
        {1, {3841, 3600, 3374}},   // 1 + 4096x60/64 = 1 + 3840
        {2, {705, -2062, -4279}},  // 1 + (471040 - 425984)/64 = 1 + 704
        {3, {-767, -4695, -6532}}, // 1 + (401408 - 450560)/64 = 1 - 768
        {4, {129, -3595, -6975}},  // 1 + (499712 - 491520)/64 = 1 + 128
    };
    Fresh([&] {
        Init();
        for (const auto &c : cases) {
            // Filter 0 takes nothing from earlier samples, so what the voice played in the
            // previous case cannot leak into this one.
            SOUNDBYTES history = Block(0, 0, 0, {});
            history[2 + 13] = 0x12; // samples 26 and 27: nibbles 2 and 1 at shift 0
            Put(BUFFER, Join({history, Block(12, c.filter, 0, {1, 0, -1})}));
            KeyOn({.voice = 0, .start = BUFFER});
            AdvanceSamples(60);
            std::vector<short> mix = IopSdMix();
            // The mix is not restarted between these cases, so this counts back from its end: 60
            // samples to this key on, then 26 forward to the first sample of the history that is
            // not 0.
            std::vector<short> left = Left(mix, mix.size() / 2 - 60 + 26, 5);
            EXPECT_EQ(left, (std::vector<short>{8192, 4096, c.expected[0], c.expected[1], c.expected[2]}))
                << "filter " << c.filter;
        }
    });
}

TEST(SoundVoice, BlockFlagsLoopStopAndMoveTheLoopAddress)
{
    // Not a block number, so it can stand in the same list as the blocks.
    enum { STOP = -1 };
    // Bit 0 ends the sample, bit 1 makes that end jump back to the loop address, and bit 2 makes
    // its block the loop address. In the third case block 2 takes the loop over from the start, so
    // the 3 on block 3 leads back to 2 and not to 0.
    const struct {
        const char *name;
        std::vector<int> flags;   // of blocks 0, 1, ...
        std::vector<int> played;  // block numbers in order; STOP when the voice stops
    } cases[] = {
        {"loop end and repeat go back to the start", {0, 0, 3}, {0, 1, 2, 0, 1, 2, 0}},
        {"loop end without repeat stops", {0, 0, 1}, {0, 1, 2, STOP}},
        {"a later loop start moves the loop", {0, 0, 4, 3}, {0, 1, 2, 3, 2, 3, 2}},
        {"repeat alone plays on", {2, 2, 0, 1}, {0, 1, 2, 3, STOP}},
    };
    Fresh([&] {
        for (const auto &c : cases) {
            Init();
            SOUNDBYTES data = SoundVagData(SoundVagTagged(7, (int)c.flags.size(), VAG_NO_FLAGS, SD_RATE));
            // The flags are byte 1 of each block. Writing them here leaves the tagged samples as
            // they were.
            for (size_t block = 0; block < c.flags.size(); block++)
                data[block * VAG_BLOCK + 1] = (unsigned char)c.flags[block];
            Put(BUFFER, data);
            KeyOn({.voice = 9, .start = BUFFER});
            // Seven blocks last 196 samples, so at 192 a voice that loops has begun exactly seven.
            AdvanceSamples(192); // up to just before an eighth block
            std::vector<int> played;
            // The sample count may run on from earlier cases, so the moment of the key on is
            // worked out from the present one.
            unsigned long long keyed = IopSdSampleNow() - 192;
            for (auto [sample, address] : Played(9)) {
                // Each block must start 28 samples after the one before, so a jump back to the
                // loop may neither drop nor add a sample.
                EXPECT_EQ(sample, keyed + played.size() * VAG_BLOCK_SAMPLES) << c.name;
                played.push_back((int)(address - BUFFER) / VAG_BLOCK);
            }
            // Stopping leaves no entry in the record of blocks. STOP is added by hand, and the
            // level and the last sample of the mix show that the voice is silent.
            if (c.played.back() == STOP) {
                played.push_back(STOP);
                EXPECT_EQ(Level(9), 0u) << c.name;
                std::vector<short> mix = IopSdMix();
                EXPECT_EQ(mix.back(), 0) << c.name << ": silent once stopped";
            }
            EXPECT_EQ(played, c.played) << c.name;
        }
    });
}

TEST(SoundVoice, PlayPositionReadsTheBlockBeingPlayed)
{
    Fresh([] {
        Init();
        Put(BUFFER, SoundVagData(SoundVagTagged(1, 4, VAG_NO_FLAGS, SD_RATE)));
        KeyOn({.voice = 30, .start = BUFFER});
        // The advances add up to 0, 24, 30, 54, 60 and 90 samples, on either side of the block
        // boundaries at 28, 56 and 84.
        const struct {
            int advance;
            unsigned int block;
        } steps[] = {{0, 0}, {24, 0}, {6, 1}, {24, 1}, {6, 2}, {30, 3}};
        for (const auto &step : steps) {
            AdvanceSamples(step.advance);
            // The address is that of the block's start, wherever in the block the voice is: at
            // samples 30 and 54 it is BUFFER + 16 both times.
            EXPECT_EQ(PlayAddress(30), BUFFER + VAG_BLOCK * step.block) << "at sample " << IopSdSampleNow();
        }
    });
}

// Blocks of one level: the nibble at shift 0, 4096 for 1.
static SOUNDBYTES Steady(int blocks, int last_flags, int nibble = 1)
{
    SOUNDBYTES data;
    for (int i = 0; i < blocks; i++) {
        SOUNDBYTES block = Block(0, 0, i == blocks - 1 ? last_flags : 0, {});
        // Starts at byte 2 to keep the shift, filter and flags. A nibble is signed, so 7 gives
        // 28672 and 8 gives -32768.
        for (int j = 2; j < VAG_BLOCK; j++)
            block[j] = (unsigned char)(nibble << 4 | nibble);
        data.insert(data.end(), block.begin(), block.end());
    }
    return data;
}

TEST(SoundEnvelope, AttackRisesAndKeyOffReleasesLinearlyToSilence)
{
    // The lengths are four times the square of the setting, with one sample for 0: an attack of 8
    // takes 4 x 64 = 256 and a release of 16 takes 4 x 256 = 1024.
    const struct {
        unsigned int attack, release;
        int attack_samples, release_samples; // until full level, until silence
    } cases[] = {
        {0, 0, 1, 1},
        {4, 4, 64, 64},     // 4 x 4^2 samples
        {8, 16, 256, 1024},
    };
    Fresh([&] {
        for (const auto &c : cases) {
            Init();
            // The last block's flags of 3 loop the level without end, so changes in the output
            // come from the envelope and not from the sample running out.
            Put(BUFFER, Steady(4, 3));
            KeyOn({.voice = 2, .start = BUFFER, .attack = c.attack, .release = c.release});
            // Longer than the longest attack and release in the table, so each stage is over
            // before the next is looked at.
            AdvanceSamples(1200);
            KeyOff(2);
            AdvanceSamples(1200);
            std::vector<short> left = Left(IopSdMix(), 0, 2400);
            for (int i = 1; i < c.attack_samples; i++)
                ASSERT_GT(left[i], left[i - 1]) << "attack " << c.attack << " rises at " << i;
            // An attack of one sample has no sample before its full level, and the index would be
            // -1.
            if (c.attack_samples > 1) {
                EXPECT_LT(left[c.attack_samples - 2], 4096);
            }
            EXPECT_EQ(left[c.attack_samples - 1], 4096) << "attack " << c.attack;
            EXPECT_EQ(left[1199], 4096) << "sustain holds full level";
            // Sample 1200 is the first after the key off. The loop leaves out the last step of the
            // release, which the check for 0 below covers.
            for (int i = 1201; i < 1200 + c.release_samples - 1; i++)
                ASSERT_LT(left[i], left[i - 1]) << "release " << c.release << " falls at " << i;
            EXPECT_EQ(left[1200 + c.release_samples - 1], 0) << "release " << c.release;
            EXPECT_EQ(left[2399], 0);
            EXPECT_EQ(Level(2), 0u);
        }
    });
}

TEST(SoundEnvelope, LevelReadsFullWhileSoundingAndAStartOutsideMemorySoundsNothing)
{
    Fresh([] {
        Init();
        Put(BUFFER, Steady(2, 3));
        KeyOn({.voice = 40, .start = BUFFER});
        KeyOn({.voice = 41, .start = 0xFFFFFFFF});
        // Only 8 bytes lie between this address and the end of memory, less than one block, so the
        // voice must not start at all.
        KeyOn({.voice = 42, .start = SD_MEMORY_SIZE - 8});
        AdvanceSamples(60);
        EXPECT_EQ(Level(40), (unsigned int)SD_LEVEL_MAX);
        EXPECT_EQ(Level(41), 0u);
        EXPECT_EQ(Level(42), 0u);
        for (int voice : {41, 42})
            EXPECT_TRUE(Played(voice).empty());
        // Covers all 60 samples, so it also shows that an attack of 0 is at full level from the
        // very first one.
        std::vector<short> left = Left(IopSdMix(), 0, 60);
        EXPECT_EQ(left, std::vector<short>(60, 4096)) << "only voice 40 sounds";
    });
}

TEST(SoundMix, VolumesScaleEachSideAndTheCoresSumClippedTo16Bits)
{
    // In "the cores add" the right side is 4096 from voice 0 and half of 4096 from voice 24, 6144
    // in all. Nibble 7 gives 28672 on each core; their sum of 57344 does not fit 16 bits and must
    // stop at 32767 instead of wrapping.
    const struct {
        const char *name;
        unsigned int left0, right0, left24, right24; // voices 0 and 24
        unsigned int master_left1;                    // core 1's
        int nibble;                                   // the sample, in 4096ths
        short left, right;
    } cases[] = {
        {"one voice at unity", SD_VOLUME_UNITY, 0, 0, 0, SD_VOLUME_UNITY, 1, 4096, 0},
        {"half volume", 0x2000, 0x1000, 0, 0, SD_VOLUME_UNITY, 1, 2048, 1024},
        {"the cores add", SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, 0x2000, SD_VOLUME_UNITY, 1, 8192, 6144},
        {"a core's master volume", SD_VOLUME_UNITY, 0, SD_VOLUME_UNITY, 0, 0, 1, 4096, 0},
        {"clipped high", SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, 7, 32767, 32767},
        {"clipped low", SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, SD_VOLUME_UNITY, 8, -32768, -32768},
    };
    Fresh([&] {
        for (const auto &c : cases) {
            Init();
            // Has to follow Init, which sets this register back to unity for each case.
            OnIop([&] { sceSdSetParam(SD_MASTER_VOLUME_LEFT | 1, c.master_left1); });
            Put(BUFFER, Steady(2, 3, c.nibble));
            KeyOn({.voice = 0, .start = BUFFER, .left = c.left0, .right = c.right0});
            // Voice 24 is the first of core 1. No time passes between the two key ons, so both
            // voices are in the mix from sample 0.
            KeyOn({.voice = 24, .start = BUFFER, .left = c.left24, .right = c.right24});
            AdvanceSamples(6);
            std::vector<short> mix = IopSdMix();
            EXPECT_EQ(mix[0], c.left) << c.name;
            EXPECT_EQ(mix[1], c.right) << c.name;
        }
    });
}

TEST(SoundVoice, PitchStepsThroughTheSamplesInterpolatingBetweenThem)
{
    // Twice unity takes every second sample of 0, 2, 4, 6, 0, 2, 4 and so gives 0, 4, 0, 4. Half
    // unity gives the values midway, 1 between 0 and 2. A pitch of 0 stays on the first sample.
    const struct {
        unsigned int pitch;
        std::vector<short> left;
    } cases[] = {
        {SD_PITCH_UNITY, {0, 2, 4, 6, 0, 2}},
        {2 * SD_PITCH_UNITY, {0, 4, 0, 4, 0, 4}},
        {SD_PITCH_UNITY / 2, {0, 1, 2, 3, 4, 5}},
        {0, {0, 0, 0, 0, 0, 0}},
    };
    Fresh([&] {
        for (const auto &c : cases) {
            Init();
            // All 28 samples of one block. At shift 12 a nibble is worth its own value, and the
            // steps of 2 leave room for a whole number halfway.
            std::initializer_list<int> ramp = {0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6};
            Put(BUFFER, Join({Block(12, 0, 3, ramp)}));
            KeyOn({.voice = 3, .start = BUFFER, .pitch = c.pitch});
            AdvanceSamples(6);
            EXPECT_EQ(Left(IopSdMix(), 0, 6), c.left) << "pitch " << c.pitch;
        }
    });
}

TEST(SoundRegisters, SelectorsReachTheirCoreAndChannelAndAreLogged)
{
    Fresh([] {
        Init();
        // The first and last channels of each core, where a mistake in splitting the voice number
        // would show, and one neighbour.
        const int voices[] = {0, 1, 23, 24, 47};
        OnIop([&] {
            for (int voice : voices) {
                sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), 100 + voice);
                sceSdSetParam(SdVoiceSelector(SD_VOLUME_RIGHT, voice), 200 + voice);
                sceSdSetAddr(SdVoiceSelector(SD_START_ADDRESS, voice), 0x1000 * voice);
            }
            // Above the highest pitch, so it has to read back as SD_PITCH_MAX.
            sceSdSetParam(SdVoiceSelector(SD_PITCH, 5), 0x4000);
        });
        // Goes through every voice, so that a write which landed on the wrong channel or core
        // shows up as a value that should be 0.
        for (int voice = 0; voice < SD_VOICES; voice++) {
            bool set = std::find(std::begin(voices), std::end(voices), voice) != std::end(voices);
            EXPECT_EQ(Read(sceSdGetParam, SD_PITCH, voice), set ? 100u + voice : voice == 5 ? (unsigned)SD_PITCH_MAX : 0u)
                << "voice " << voice;
            EXPECT_EQ(Read(sceSdGetParam, SD_VOLUME_RIGHT, voice), set ? 200u + voice : 0u) << "voice " << voice;
            EXPECT_EQ(Read(sceSdGetAddr, SD_START_ADDRESS, voice), set ? 0x1000u * voice : 0u) << "voice " << voice;
        }
        std::vector<SDWRITE> writes = IopSdWrites();
        // Three writes for each of the five voices and the one to voice 5. The reads above add
        // nothing to the log. Voice 23 is third in the list, so its pitch is entry 6; voice 24's
        // is entry 9 and its address entry 11.
        ASSERT_EQ(writes.size(), 16u);
        EXPECT_EQ(writes[6], (SDWRITE{SD_LOG_PARAM, 0x0200 | 0 | 23 << 1, 123}));
        EXPECT_EQ(writes[9], (SDWRITE{SD_LOG_PARAM, 0x0200 | 1 | 0 << 1, 124}));
        EXPECT_EQ(writes[11], (SDWRITE{SD_LOG_ADDR, 0x2040 | 1, 0x18000}));
    });
}

TEST(SoundRegisters, KeyOnAndKeyOffMasksActOnTheirOwnCore)
{
    Fresh([] {
        Init();
        Put(BUFFER, Steady(2, 3));
        // Each voice gets a playable start, so a key on that reaches the wrong voice is seen.
        // Volumes are not set, since the test goes by envelope levels.
        OnIop([] {
            for (int voice = 0; voice < SD_VOICES; voice++)
                sceSdSetAddr(SdVoiceSelector(SD_START_ADDRESS, voice), BUFFER);
        });
        // The steps build on each other: a voice keyed on stays on until a later step keys it off.
        const struct {
            unsigned int selector, mask;
            std::vector<int> sounding; // of voices 22 to 25
        } steps[] = {
            {SD_KEY_ON | 0, 1u << 23, {23}},
            {SD_KEY_ON | 1, 1u << 0, {23, 24}},
            {SD_KEY_ON | 1, 1u << 1 | 1u << 24, {23, 24, 25}}, // bits above 23 name no voice
            {SD_KEY_OFF | 0, 1u << 23, {24, 25}},
            {SD_KEY_OFF | 1, 1u << 0, {25}},
        };
        for (const auto &step : steps) {
            OnIop([&] { sceSdSetSwitch(step.selector, step.mask); });
            // Time has to pass before the levels are read. The envelope registers are not set
            // here, and six samples are enough for the levels to rise or fall.
            AdvanceSamples(6);
            std::vector<int> sounding;
            for (int voice = 22; voice <= 25; voice++)
                if (Level(voice))
                    sounding.push_back(voice);
            EXPECT_EQ(sounding, step.sounding) << "switch 0x" << std::hex << step.selector << " mask " << step.mask;
        }
    });
}

TEST(SoundRegisters, CoreRegistersAndEffectsAreRecordedPerCoreAndUnknownSelectorsIgnored)
{
    Fresh([] {
        Init();
        // Made before the job, so that it catches the messages about unknown selectors.
        ConsoleCapture console;
        SDEFFECTATTR effect = {0x105, 0x1000, 0x2000, 30, 40};
        int effect_result = 0, bad_core = 0;
        OnIop([&] {
            sceSdSetAddr(SD_WORK_AREA_END | 1, 0xDFFFF);
            sceSdSetParam(SD_REVERB_RETURN_RIGHT | 1, 0x1234);
            sceSdSetSwitch(SD_REVERB_SEND_LEFT | 0, 0xFFFFFF);
            sceSdSetCoreAttr(SD_ATTR_OUTPUT_MODE | 0, 0x800);
            effect_result = sceSdSetEffectAttr(1, &effect);
            // There are two cores, 0 and 1, so this must answer with an error and leave both
            // cores' effects as they are.
            bad_core = sceSdSetEffectAttr(2, &effect);
            sceSdSetParam(0x7700, 1);                                   // no such register
            sceSdSetParam(SD_PITCH | 24 << 1, 1);                      // channel 24 of a core
            sceSdSetParam(SdVoiceSelector(SD_ENVELOPE_LEVEL, 0), 1);    // read only
            sceSdSetCoreAttr(4, 1);
        });
        // Voice 24 stands for core 1 and voice 0 for core 0; the pairs of reads show that a write
        // to one core does not reach the other.
        EXPECT_EQ(Read(sceSdGetAddr, SD_WORK_AREA_END, 24), 0xDFFFFu) << "core 1's";
        EXPECT_EQ(Read(sceSdGetAddr, SD_WORK_AREA_END, 0), 0u);
        EXPECT_EQ(Read(sceSdGetParam, SD_REVERB_RETURN_RIGHT, 24), 0x1234u);
        EXPECT_EQ(Read(sceSdGetParam, SD_REVERB_RETURN_RIGHT, 0), 0u);
        EXPECT_EQ(effect_result, 0);
        EXPECT_LT(bad_core, 0);
        EXPECT_EQ(IopSdEffect(1).mode, 0x105);
        EXPECT_EQ(IopSdEffect(1).depth_right, 0x2000);
        EXPECT_EQ(IopSdEffect(0).mode, 0);
        EXPECT_EQ(Level(0), 0u);
        // Channel 24 would lie just past the last voice of its core, so the pitch written to it
        // must not turn up under another voice.
        for (int voice = 0; voice < SD_VOICES; voice++)
            ASSERT_EQ(Read(sceSdGetParam, SD_PITCH, voice), 0u) << "voice " << voice;
        std::vector<SDWRITE> writes = IopSdWrites();
        ASSERT_GE(writes.size(), 4u);
        // The log follows the order of the calls in the job: address, parameter, switch, core
        // attribute.
        EXPECT_EQ(writes[2], (SDWRITE{SD_LOG_SWITCH, SD_REVERB_SEND_LEFT, 0xFFFFFF}));
        EXPECT_EQ(writes[3], (SDWRITE{SD_LOG_CORE_ATTR, SD_ATTR_OUTPUT_MODE, 0x800}));
        std::string text = console.Text();
        for (const char *selector : {"0x7700", "0x0230", "0x0500", "0x0004"})
            EXPECT_NE(text.find(std::string("unknown selector ") + selector), std::string::npos) << selector << "\n" << text;
    });
}

// Transfer callbacks: the channel and IOP time of each, and whether it ran
// outside any IOP thread (interrupt context).
static std::vector<std::pair<int, unsigned long long>> landed;
// Stays set once a callback has run on a thread, so one check at the end covers all the calls.
static bool landed_on_thread;
static int Landed(int channel)
{
    landed.push_back({channel, IopNow()});
    landed_on_thread = landed_on_thread || GetThreadId() > 0;
    return 1;
}

TEST(SoundTransfer, DataLandAtTheNextInstantAndThenTheCallbackRuns)
{
    Fresh([] {
        Init();
        // The source has to come from IOP memory, because a transfer refuses any other address.
        unsigned char *source = (unsigned char *)AllocSysMemory(IOP_ALLOC_FIRST, 64, nullptr);
        // Counts from 1 so that no byte is 0 and the data differ everywhere from the sound memory
        // before the transfer.
        for (int i = 0; i < 64; i++)
            source[i] = (unsigned char)(i + 1);
        int answer = 0;
        unsigned char seen_at_call[64];
        unsigned long long asked = 0;
        OnIop([&] {
            sceSdSetTransCallback(0, Landed);
            answer = sceSdVoiceTrans(0, SD_TRANS_WRITE, source, 0x2000, 64);
            // Read within the same job, before time can move: the call has accepted the data, but
            // sound memory must still hold zeros.
            IopSdReadMemory(0x2000, seen_at_call, 64);
            asked = IopNow();
        });
        EXPECT_EQ(answer, 64);
        EXPECT_EQ(std::vector<unsigned char>(seen_at_call, seen_at_call + 64), std::vector<unsigned char>(64, 0));
        EXPECT_TRUE(landed.empty());
        IopAdvanceTime(1);
        ASSERT_EQ(landed.size(), 1u);
        // The data land 1 us after the call, and the callback is told its channel.
        EXPECT_EQ(landed[0], (std::pair<int, unsigned long long>{0, asked + 1}));
        EXPECT_FALSE(landed_on_thread);
        unsigned char after[64];
        ASSERT_TRUE(IopSdReadMemory(0x2000, after, 64));
        EXPECT_EQ(memcmp(after, source, 64), 0);
    });
}

TEST(SoundTransfer, RefusesBusyChannelsAndRangesOutsideEitherMemory)
{
    Fresh([] {
        Init();
        ConsoleCapture console;
        unsigned char *source = (unsigned char *)AllocSysMemory(IOP_ALLOC_FIRST, 256, nullptr);
        // An array of the test's own, which is not in the IOP's memory.
        unsigned char outside[16] = {};
        const struct {
            const char *name;
            int channel, mode;
            const void *source;
            unsigned int destination, size;
            bool accepted;
        } cases[] = {
            {"a read", 0, 1, source, 0, 16, false},
            {"channel 0", 0, SD_TRANS_WRITE, source, 0, 16, true},
            {"channel 0 again while busy", 0, SD_TRANS_WRITE, source, 0x100, 16, false},
            {"channel 1 is free", 1, SD_TRANS_WRITE, source, 0x100, 16, true},
            {"no channel 2", 2, SD_TRANS_WRITE, source, 0, 16, false},
        };
        const struct {
            const char *name;
            const void *source;
            unsigned int destination, size;
            bool accepted;
        } ranges[] = {
            {"the last bytes of sound memory", source, SD_MEMORY_SIZE - 16, 16, true},
            {"past the end of sound memory", source, SD_MEMORY_SIZE - 16, 32, false},
            {"a destination wrapping round", source, 0xFFFFFFF0, 32, false},
            {"a source outside IOP memory", outside, 0, 16, false},
            {"a source running past IOP memory", (unsigned char *)source + IOP_RAM_SIZE - 16, 0, 32, false},
        };
        for (const auto &c : cases) {
            int answer = 0;
            OnIop([&] { answer = sceSdVoiceTrans(c.channel, c.mode, c.source, c.destination, c.size); });
            EXPECT_EQ(answer > 0, c.accepted) << c.name << ": " << answer;
        }
        // Lets the transfers accepted above finish, so that a refusal from here on is about the
        // range and not a busy channel.
        IopAdvanceTime(1);
        for (const auto &r : ranges) {
            int answer = 0;
            OnIop([&] { answer = sceSdVoiceTrans(0, SD_TRANS_WRITE, r.source, r.destination, r.size); });
            EXPECT_EQ(answer > 0, r.accepted) << r.name << ": " << answer;
            IopAdvanceTime(1);
        }
        unsigned char bytes[32] = {};
        EXPECT_TRUE(IopSdWriteMemory(SD_MEMORY_SIZE - 32, bytes, 32));
        EXPECT_FALSE(IopSdWriteMemory(SD_MEMORY_SIZE - 16, bytes, 32)) << "the tests' own access is bounded too";
        EXPECT_FALSE(IopSdReadMemory(0xFFFFFFF0, bytes, 32));
        EXPECT_NE(console.Text().find("sound: transfer on channel 0 refused: busy"), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find("refused: outside memory"), std::string::npos);
    });
}

TEST(SoundWavFile, HoldsAHeaderAndEverySamplePlayedWhileItWasOpen)
{
    Fresh([] {
        Init();
        // The process number keeps tests that run at the same time from writing the same file.
        std::string path = testing::TempDir() + "sound-" + std::to_string(getpid()) + ".wav";
        ASSERT_TRUE(IopSdWriteWav(path.c_str()));
        Put(BUFFER, SoundVagData(SoundVagTagged(0x5EED, 2, VAG_END_FLAGS, SD_RATE)));
        KeyOn({.voice = 47, .start = BUFFER, .right = 0x2000});
        AdvanceSamples(120);
        ASSERT_TRUE(IopSdWriteWav(nullptr));
        // Played after the file was closed, so these six samples must be missing from it.
        AdvanceSamples(6);
        std::ifstream in(path, std::ios::binary);
        std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(path.c_str());
        ASSERT_EQ(wav.size(), 44u + 120 * 4);
        // Copied out byte by byte, since an offset in the string need not be aligned for the type.
        // The values come out in the host's byte order.
        auto u32 = [&](int at) { unsigned int v; memcpy(&v, wav.data() + at, 4); return v; };
        auto u16 = [&](int at) { unsigned short v; memcpy(&v, wav.data() + at, 2); return (unsigned int)v; };
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The RIFF size leaves out the first 8 bytes: the file has 44 + 480 = 524, so 516 is
        // stored.
        EXPECT_EQ(u32(4), 36u + 480);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(u16(20), 1u) << "integer samples";
        EXPECT_EQ(u16(22), 2u) << "stereo";
        EXPECT_EQ(u32(24), 48000u);
        EXPECT_EQ(u32(28), 48000u * 4);
        EXPECT_EQ(u16(32), 4u);
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(u32(40), 480u);
        std::vector<short> mix = IopSdMix();
        // The mix also holds the six samples made after the file was closed; 120 samples on two
        // sides are 240 shorts.
        mix.resize(240);
        EXPECT_EQ(memcmp(wav.data() + 44, mix.data(), 480), 0);
        EXPECT_EQ(SoundWav(mix), SOUNDBYTES(wav.begin(), wav.end())) << "the writer's file for the same samples";
        std::vector<short> left = Left(mix, 28, 28);
        unsigned int tag, index;
        ASSERT_TRUE(SoundReadTag(left.data(), &tag, &index));
        EXPECT_EQ(tag, 0x5EEDu);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(mix[2 * 28 + 1], mix[2 * 28] / 2) << "the right side at half volume";
    });
}

// The stepped clock's start-up lasts long before the first field, and its
// fields are not 1/60 s: the file by blanks has 800 samples for each blank,
// the sound made just before it, so that a sound keyed on in a blank's span
// starts at that blank's place in the file.
TEST(SoundWavFile, ByBlanksHoldsEightHundredSamplesForEachBlankInItsPlace)
{
    // Fresh would choose the test clock, and this test needs the IOP to follow the stepped host
    // clock, so the process and the toy are set up here.
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        IopClockUse(IOP_CLOCK_GAME);
        static const IOPMODULE runner = {"SOUNDTOY.IRX", "toy", 0x0100, RunnerStart};
        ASSERT_EQ(IopStartModule(&runner), IOP_MODULE_RESIDENT);
        Init();
        std::string path = testing::TempDir() + "blanks-" + std::to_string(getpid()) + ".wav";
        ASSERT_TRUE(IopSdWriteWav(path.c_str(), SD_WAV_BLANKS));
        const int tone_samples = 28 * 100;
        std::vector<short> tone = SoundTone(1000, SD_RATE, tone_samples, 8000);
        Put(BUFFER, SoundVagData(SoundVagFromPcm(tone, VAG_END_FLAGS, SD_RATE)));
        KeyOn({.voice = 0, .start = BUFFER}); // played through the start-up, which the file drops
        // Runs the first tone out before there is any blank. Were it still sounding, the check for
        // silence before the second tone would fail.
        for (int line = 0; line < 20000; line++)
            HostSafePoint();
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        auto until_blank = [](unsigned long long blank) { // a line at a time
            while (HostVideoBlanks() < blank)
                HostSafePoint();
        };
        // From blank 5 to blank 12 there are 7 x 800 = 5600 samples, room enough for the tone's
        // 2800 to end inside the file.
        const int keyed_at = 5, blanks = 12;
        until_blank(keyed_at);
        KeyOn({.voice = 1, .start = BUFFER});
        until_blank(blanks);
        ASSERT_TRUE(IopSdWriteWav(nullptr));
        std::ifstream in(path, std::ios::binary);
        std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(path.c_str());
        ASSERT_EQ(wav.size(), 44u + blanks * 800 * 4) << "1/60 s for each blank";
        const short *samples = (const short *)(wav.data() + 44);
        // Gives the first left sample in the range that is not 0, or -1 for silence.
        auto heard = [&](int from, int to) {
            for (int i = from; i < to; i++)
                if (samples[2 * i] != 0)
                    return i;
            return -1;
        };
        EXPECT_EQ(heard(0, keyed_at * 800), -1) << "the first tone ended during the start-up";
        int start = heard(keyed_at * 800, blanks * 800);
        EXPECT_GE(start, keyed_at * 800);
        EXPECT_LT(start, keyed_at * 800 + 8) << "the second tone starts with its blank";
        // Goes on in steps of 28 samples while any of them sounds, so a single 0 where the tone
        // crosses the middle does not count as its end.
        int end = start;
        while (end < blanks * 800 && heard(end, end + 28) != -1)
            end += 28;
        // Allows 28 for the step of the search and two samples for each of the 7 blanks since the
        // key on, 42 in all.
        EXPECT_NEAR(end - start, tone_samples, 28 + 2 * (blanks - keyed_at)) << "a sample or two cut or held a blank";
    });
}

TEST(SoundVagFile, HeaderThenBlocksThatDecodeToTheirTagsOrTone)
{
    SOUNDBYTES tagged = SoundVagTagged(0xABCD, 3, VAG_END_FLAGS, 11025);
    ASSERT_EQ(tagged.size(), (size_t)VAG_HEADER + 4 * VAG_BLOCK) << "a silent block after the data";
    unsigned int size, rate;
    memcpy(&size, &tagged[4], 4);
    memcpy(&rate, &tagged[8], 4);
    // The size in the header counts the four blocks only, 64 bytes, and leaves out the header
    // itself.
    EXPECT_EQ(size, 4u * VAG_BLOCK);
    EXPECT_EQ(rate, 11025u);
    std::vector<int> flags;
    for (size_t at = VAG_HEADER + 1; at < tagged.size(); at += VAG_BLOCK)
        flags.push_back(tagged[at]);
    // The last data block carries the end flag; the silent block after it has 7.
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 7}));

    std::vector<short> tone = SoundTone(1000, SD_RATE, 20 * VAG_BLOCK_SAMPLES, 12000);
    SOUNDBYTES encoded = SoundVagData(SoundVagFromPcm(tone, VAG_END_FLAGS, SD_RATE));
    Fresh([&] {
        Init();
        Put(BUFFER, SoundVagData(tagged));
        Put(BUFFER + 0x1000, encoded);
        KeyOn({.voice = 6, .start = BUFFER});
        // With its left at 0 this voice is heard on the right only. Voice 6 sounds on both sides
        // for its three blocks, so its samples count in the error measured against the tone there.
        KeyOn({.voice = 30, .start = BUFFER + 0x1000, .left = 0});
        // One block longer than the tone's 20, so that the silence after its end is in the mix.
        AdvanceSamples(21 * VAG_BLOCK_SAMPLES);
        std::vector<std::pair<long long, long long>> tags;
        for (const SDBLOCKPLAYED &block : IopSdBlocksPlayed())
            if (block.voice == 6)
                tags.push_back(TagOf(block));
        EXPECT_EQ(tags, (std::vector<std::pair<long long, long long>>{{0xABCD, 0}, {0xABCD, 1}, {0xABCD, 2}}))
            << "play stops at the end flag, before the silent block";
        std::vector<short> mix = IopSdMix();
        int worst = 0;
        for (size_t i = 0; i < tone.size(); i++)
            worst = std::max(worst, std::abs(mix[2 * i + 1] - tone[i]));
        EXPECT_LT(worst, 12000 / 100) << "the tone within 1% of its amplitude";
        EXPECT_EQ(Played(30).size(), 20u);
        EXPECT_EQ(mix[2 * tone.size() + 1], 0) << "silent after the tone's end";
    });
}

// The toy stream: a voice loops over a sound buffer of two halves while the
// toy refills the half it has left with the stream's next blocks, flagged so
// that the buffer's start is the loop start and its end jumps back to it.
enum { HALF_BLOCKS = 64, STREAM_BLOCKS = 8 * HALF_BLOCKS, HALF_BYTES = HALF_BLOCKS * VAG_BLOCK };
static SOUNDBYTES stream;
static unsigned char *staging;
// The stream block to send next, and the half the voice was in when StreamTick last acted. Both
// start at 0, which fits a voice keyed on at the first half.
static int next_block, playing_half;
// Guards staging, which both halves share: StreamTick starts no refill until the callback has
// cleared this.
static bool transfer_busy;
static int StreamLanded(int)
{
    transfer_busy = false;
    return 1;
}

static void FillHalf(int half)
{
    // At the end of the stream nothing is sent, and the voice goes on looping over what the buffer
    // already holds.
    if (next_block >= STREAM_BLOCKS)
        return;
    memcpy(staging, &stream[VAG_HEADER + next_block * VAG_BLOCK], HALF_BYTES);
    next_block += HALF_BLOCKS;
    // The first half gets 6, 2, 2, so its first block becomes the loop address; the second gets 2,
    // 2, 3, so its last block jumps back there. The blocks between keep the stream's own flags.
    int flags[3] = {half ? 2 : 6, 2, half ? 3 : 2}; // the first two blocks and the last
    staging[1] = (unsigned char)flags[0];
    staging[VAG_BLOCK + 1] = (unsigned char)flags[1];
    staging[HALF_BYTES - (int)VAG_BLOCK + 1] = (unsigned char)flags[2];
    FlushDcache();
    // Set before the transfer is asked for, so that it cannot overwrite the callback's clearing of
    // it.
    transfer_busy = true;
    sceSdVoiceTrans(0, SD_TRANS_WRITE, staging, BUFFER + half * HALF_BYTES, HALF_BYTES);
}

static void StreamTick(void)
{
    // Each half is 64 x 16 = 1024 bytes, so a play address of BUFFER + 1024 gives half 1.
    int half = (sceSdGetAddr(SdVoiceSelector(SD_PLAY_ADDRESS, 12)) - BUFFER) / HALF_BYTES;
    // While a transfer is under way playing_half stays as it is, so the next tick still sees the
    // change and makes the refill then.
    if (half != playing_half && !transfer_busy) {
        FillHalf(playing_half);
        playing_half = half;
    }
}

TEST(SoundStream, ADoubleBufferedTaggedStreamPlaysEveryBlockOnceAndInOrder)
{
    Fresh([] {
        Init();
        stream = SoundVagTagged(0x57EA, STREAM_BLOCKS, VAG_NO_FLAGS, SD_RATE);
        staging = (unsigned char *)AllocSysMemory(IOP_ALLOC_FIRST, HALF_BYTES, nullptr);
        OnIop([] {
            sceSdSetTransCallback(0, StreamLanded);
            FillHalf(0);
        });
        // Channel 0 refuses a second transfer while the first is under way, so time has to pass
        // between the two halves, and again before the key on so that both are in place.
        IopAdvanceTime(1);
        OnIop([] { FillHalf(1); });
        IopAdvanceTime(1);
        KeyOn({.voice = 12, .start = BUFFER});
        // A half lasts 64 x 28 = 1792 samples, about 37 ms, and a tick 16.7 ms, so a half that has
        // been left is noticed and refilled well before the voice comes back to it.
        for (int tick = 0; tick < 60; tick++) {
            IopAdvanceTime(16666);
            OnIop(StreamTick);
        }
        std::vector<long long> indexes;
        // The 512 blocks last about 0.3 s of the second that is played, and the voice then repeats
        // old halves, so only the first STREAM_BLOCKS entries are compared.
        for (const SDBLOCKPLAYED &block : IopSdBlocksPlayed())
            if (block.voice == 12 && (long long)indexes.size() < STREAM_BLOCKS) {
                EXPECT_EQ(TagOf(block).first, 0x57EA);
                indexes.push_back(TagOf(block).second);
            }
        std::vector<long long> expected(STREAM_BLOCKS);
        for (int i = 0; i < STREAM_BLOCKS; i++)
            expected[i] = i;
        EXPECT_EQ(indexes, expected);
    });
}
