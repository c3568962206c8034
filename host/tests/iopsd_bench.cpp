// The sound processor's cost: one second of output with all 48 voices
// sounding a looped tone, on the test clock.
#include "host/iop/iopkernel.h"
#include "host/iop/iopsd.h"
#include "host/testsupport/soundfiles.h"

#include <benchmark/benchmark.h>

using namespace iop;

static void SetUpVoices(void)
{
    // An ADPCM block packs 28 samples into 16 bytes, so 28 * 64 samples fill 64 blocks with no
    // partial one at the end.
    SOUNDBYTES data = SoundVagData(SoundVagFromPcm(SoundTone(440, SD_RATE, 28 * 64, 3000), VAG_NO_FLAGS, SD_RATE));
    // The second byte of a block holds its loop flags. Marking the first block as loop start and
    // the last, at size - 16, as end with repeat keeps a voice sounding however long the benchmark
    // runs.
    data[1] = SD_FLAG_LOOP_START;
    data[data.size() - 16 + 1] = SD_FLAG_LOOP_END | SD_FLAG_REPEAT;
    IopSdWriteMemory(0x1000, data.data(), (unsigned int)data.size());
    sceSdInit(0);
    for (int core = 0; core < SD_CORES; core++) {
        sceSdSetParam(SD_MASTER_VOLUME_LEFT | core, SD_VOLUME_UNITY);
        sceSdSetParam(SD_MASTER_VOLUME_RIGHT | core, SD_VOLUME_UNITY);
    }
    for (int voice = 0; voice < SD_VOICES; voice++) {
        sceSdSetParam(SdVoiceSelector(SD_VOLUME_LEFT, voice), 0x0800);
        sceSdSetParam(SdVoiceSelector(SD_VOLUME_RIGHT, voice), 0x0800);
        // Pitches that are not whole steps, so that every voice interpolates.
        sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), 3000 + 37 * voice);
        sceSdSetParam(SdVoiceSelector(SD_ENVELOPE1, voice), 0x00FF);
        sceSdSetParam(SdVoiceSelector(SD_ENVELOPE2, voice), 0x1FD0);
        sceSdSetAddr(SdVoiceSelector(SD_START_ADDRESS, voice), 0x1000);
    }
    // Each core takes a 24-bit voice mask, so two calls start all 48. Key on comes last because a
    // voice starts from the address and envelope already set.
    sceSdSetSwitch(SD_KEY_ON | 0, 0xFFFFFF);
    sceSdSetSwitch(SD_KEY_ON | 1, 0xFFFFFF);
}

static void OneSecondOf48Voices(benchmark::State &state)
{
    IopClockUse(IOP_CLOCK_TEST);
    SetUpVoices();
    // Setup stays outside the timed loop, so the same voices play on from one iteration to the
    // next.
    for (auto _ : state) {
        IopAdvanceTime(1000000);
        benchmark::DoNotOptimize(IopSdSampleNow());
    }
}
// Each iteration renders 1000 ms of sound, so a result of 10 ms would be 1% of real time.
BENCHMARK(OneSecondOf48Voices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
