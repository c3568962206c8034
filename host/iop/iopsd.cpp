// The sound processor model: voices decoding ADPCM blocks from sound memory,
// a simple envelope, the mix, and transfers from IOP memory. Its state lives
// under the IOP lock; output is made lazily, up to the IOP time, at each call.
#include "host/iop/iopsd.h"

#include "host/hostbus.h"
#include "host/hostconsole.h"
#include "host/hostvideo.h"
#include "host/hostwav.h"
#include "host/iop/iopcore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace iop;

enum {
    BLOCK_BYTES = 16,
    BLOCK_SAMPLES = 28,
    CYCLES_PER_SAMPLE = 768, // 36.864 MHz / 48 kHz
    POSITION_ONE = 4096,     // pitch units per input sample
    BLOCK_POSITIONS = BLOCK_SAMPLES * POSITION_ONE,
};
enum { VOICE_OFF, VOICE_ATTACK, VOICE_SUSTAIN, VOICE_RELEASE };

typedef struct VOICE {
    unsigned short volume_left, volume_right, pitch, envelope1, envelope2;
    unsigned int start, loop, block; // sound-memory addresses
    int phase, level;
    unsigned int position; // into the block, in pitch units
    unsigned char bytes[BLOCK_BYTES]; // the block as it was entered
    short samples[BLOCK_SAMPLES];
    int history1, history2; // the decoder's last two samples
} VOICE;

typedef struct CORE {
    unsigned short master_left, master_right, return_left, return_right;
    unsigned int send_left, send_right, work_area_end;
    unsigned int effect_enable, output_mode;
    SDEFFECTATTR effect;
} CORE;

typedef struct TRANSFER {
    bool busy;
    const unsigned char *source;
    unsigned int destination, size;
    SDTRANSCALLBACK callback;
} TRANSFER;

typedef struct SOUND {
    unsigned char memory[SD_MEMORY_SIZE];
    VOICE voices[SD_VOICES];
    CORE cores[SD_CORES];
    TRANSFER transfers[SD_TRANS_CHANNELS];
    unsigned long long made; // output samples made so far
    HOSTWAV *wav;
    int wav_timing;                  // SD_WAV_*
    unsigned long long wav_blanks;   // the blanks the file has its samples for
    std::vector<short> wav_unpaced;  // made since, for the file by blanks
    bool recording;
    std::vector<SDWRITE> writes;
    std::vector<SDBLOCKPLAYED> blocks;
    std::vector<short> mix;
} SOUND;

// Never destroyed: transfers and the pump may still reach it at exit.
static SOUND &sound = *new SOUND{};

static const int FILTERS[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}; // in 64ths

static int Clamp16(long long value) { return value < -32768 ? -32768 : value > 32767 ? 32767 : (int)value; }

// Whether a whole block at the address lies in sound memory.
static bool BlockInMemory(unsigned int address) { return address <= (unsigned int)SD_MEMORY_SIZE - BLOCK_BYTES; }

int IopSdDecodeSample(int nibble, int shift, int filter, int history1, int history2)
{
    int value = (int)(short)((nibble & 15) << 12) >> shift;
    value += (history1 * FILTERS[filter][0] + history2 * FILTERS[filter][1]) >> 6;
    return Clamp16(value);
}

// Shifts above 12 would drop bits of the nibble, filters above 4 have no
// coefficients: both are taken as their largest meaningful value.
static void BlockShape(const unsigned char *bytes, int *shift, int *filter)
{
    *shift = bytes[0] & 15;
    if (*shift > 12)
        *shift = 12;
    *filter = bytes[0] >> 4;
    if (*filter > 4)
        *filter = 4;
}

static void Silence(VOICE *voice)
{
    voice->phase = VOICE_OFF;
    voice->level = 0;
}

static int VoiceNumber(const VOICE *voice) { return (int)(voice - sound.voices); }

static void EnterBlock(VOICE *voice, unsigned int address, unsigned long long sample)
{
    voice->block = address;
    memcpy(voice->bytes, sound.memory + address, BLOCK_BYTES);
    if (voice->bytes[1] & SD_FLAG_LOOP_START)
        voice->loop = address;
    int shift, filter;
    BlockShape(voice->bytes, &shift, &filter);
    for (int i = 0; i < BLOCK_SAMPLES; i++) {
        int nibble = voice->bytes[2 + i / 2] >> (i % 2 * 4) & 15;
        int value = IopSdDecodeSample(nibble, shift, filter, voice->history1, voice->history2);
        voice->samples[i] = (short)value;
        voice->history2 = voice->history1;
        voice->history1 = value;
    }
    if (sound.recording) {
        SDBLOCKPLAYED played = {sample, VoiceNumber(voice), address, {}};
        memcpy(played.bytes, voice->bytes, BLOCK_BYTES);
        sound.blocks.push_back(played);
    }
}

// Where play goes after the current block; false when it stops there.
static bool NextBlock(const VOICE *voice, unsigned int *next)
{
    if (voice->bytes[1] & SD_FLAG_LOOP_END) {
        *next = voice->loop;
        return (voice->bytes[1] & SD_FLAG_REPEAT) != 0;
    }
    *next = voice->block + BLOCK_BYTES;
    return BlockInMemory(*next);
}

// The sample after the block's last, for interpolating towards it; the last
// one again where play stops.
static int PeekNextSample(const VOICE *voice)
{
    unsigned int next;
    if (!NextBlock(voice, &next))
        return voice->samples[BLOCK_SAMPLES - 1];
    const unsigned char *bytes = sound.memory + next;
    int shift, filter;
    BlockShape(bytes, &shift, &filter);
    return IopSdDecodeSample(bytes[2] & 15, shift, filter, voice->history1, voice->history2);
}

// The level's change per sample at an attack or release setting: the whole
// way in 4 x setting^2 samples, so 0 is at once and larger settings slower.
static int EnvelopeStep(int setting)
{
    int samples = 4 * setting * setting;
    return setting == 0 ? SD_LEVEL_MAX : (SD_LEVEL_MAX + samples - 1) / samples;
}

static void StepEnvelope(VOICE *voice)
{
    if (voice->phase == VOICE_ATTACK) {
        voice->level += EnvelopeStep(voice->envelope1 >> 8 & 0x7F);
        if (voice->level >= SD_LEVEL_MAX) {
            voice->level = SD_LEVEL_MAX;
            voice->phase = VOICE_SUSTAIN; // decay and sustain level are always at their maximum
        }
    } else if (voice->phase == VOICE_RELEASE) {
        voice->level -= EnvelopeStep(voice->envelope2 & 0x1F);
        if (voice->level <= 0)
            Silence(voice);
    }
}

enum { CHUNK = 512 }; // output samples made at a time

// The file by blanks keeps at least the last second made; a blank takes far
// less.
enum { UNPACED_KEPT = SD_RATE, SAMPLES_PER_BLANK = SD_RATE / 60 };

static void KeepForBlank(const short *out, int count)
{
    std::vector<short> &kept = sound.wav_unpaced;
    kept.insert(kept.end(), out, out + 2 * count);
    if (kept.size() > 4 * UNPACED_KEPT)
        kept.erase(kept.begin(), kept.end() - 2 * UNPACED_KEPT);
}

// The file by blanks holds SAMPLES_PER_BLANK for each blank ended since it
// opened: the sound made last before the blank, anything older dropped, and
// where less was made, its first sample held before it.
static void PaceWavTo(unsigned long long blanks)
{
    if (blanks <= sound.wav_blanks)
        return;
    std::vector<short> &made = sound.wav_unpaced;
    size_t need = (size_t)(blanks - sound.wav_blanks) * SAMPLES_PER_BLANK, frames = made.size() / 2;
    size_t take = frames < need ? frames : need, first = frames - take;
    short hold[2] = {take ? made[2 * first] : (short)0, take ? made[2 * first + 1] : (short)0};
    for (size_t i = take; i < need; i++)
        HostWavAppend(sound.wav, hold, 1);
    HostWavAppend(sound.wav, made.data() + 2 * first, (unsigned int)take);
    made.clear();
    sound.wav_blanks = blanks;
}

// The voice's share of count output samples from sample first on, added to
// its core's sums; play moves on by its pitch after each. One voice at a
// time, as voices do not affect one another.
static void PlayVoice(VOICE *voice, unsigned long long first, int count, int *left, int *right)
{
    int volume_left = (short)voice->volume_left, volume_right = (short)voice->volume_right;
    for (int i = 0; i < count; i++) {
        if (voice->phase != VOICE_SUSTAIN) {
            StepEnvelope(voice);
            if (voice->phase == VOICE_OFF)
                return;
        }
        int index = voice->position / POSITION_ONE, fraction = voice->position % POSITION_ONE;
        int value = voice->samples[index];
        if (fraction) {
            int after = index + 1 < BLOCK_SAMPLES ? voice->samples[index + 1] : PeekNextSample(voice);
            value += (after - value) * fraction >> 12;
        }
        if (voice->level != SD_LEVEL_MAX)
            value = value * voice->level / SD_LEVEL_MAX;
        left[i] += value * volume_left / SD_VOLUME_UNITY;
        right[i] += value * volume_right / SD_VOLUME_UNITY;
        voice->position += voice->pitch;
        while (voice->position >= BLOCK_POSITIONS) {
            voice->position -= BLOCK_POSITIONS;
            unsigned int next;
            if (!NextBlock(voice, &next)) {
                Silence(voice);
                return;
            }
            EnterBlock(voice, next, first + i + 1);
        }
    }
}

static void MakeSamples(unsigned long long until)
{
    short out[2 * CHUNK];
    while (sound.made < until) {
        int count = until - sound.made < CHUNK ? (int)(until - sound.made) : CHUNK;
        long long left[CHUNK] = {}, right[CHUNK] = {};
        for (int core = 0; core < SD_CORES; core++) {
            int core_left[CHUNK] = {}, core_right[CHUNK] = {};
            for (int channel = 0; channel < SD_CORE_VOICES; channel++) {
                VOICE *voice = &sound.voices[core * SD_CORE_VOICES + channel];
                if (voice->phase != VOICE_OFF)
                    PlayVoice(voice, sound.made, count, core_left, core_right);
            }
            int master_left = (short)sound.cores[core].master_left, master_right = (short)sound.cores[core].master_right;
            for (int i = 0; i < count; i++) {
                left[i] += (long long)core_left[i] * master_left / SD_VOLUME_UNITY;
                right[i] += (long long)core_right[i] * master_right / SD_VOLUME_UNITY;
            }
        }
        for (int i = 0; i < count; i++) {
            out[2 * i] = (short)Clamp16(left[i]);
            out[2 * i + 1] = (short)Clamp16(right[i]);
        }
        if (sound.wav && sound.wav_timing == SD_WAV_BLANKS)
            KeepForBlank(out, count);
        else if (sound.wav)
            HostWavAppend(sound.wav, out, count);
        if (sound.recording)
            sound.mix.insert(sound.mix.end(), out, out + 2 * count);
        sound.made += count;
    }
}

// Brings the output up to the IOP's time; every access starts here.
static void CatchUp(void) { MakeSamples(IopNowLocked() / CYCLES_PER_SAMPLE); }

static void Log(int call, unsigned int selector, unsigned int value)
{
    if (sound.recording)
        sound.writes.push_back({call, selector, value});
}

static void Unknown(const char *call, unsigned int selector)
{
    char line[96];
    snprintf(line, sizeof line, "sound: %s: unknown selector 0x%04X ignored\n", call, selector);
    HostConsolePrint(line);
}

static unsigned int CodeOf(unsigned int selector) { return selector & ~0x3Fu; }
static int CoreOf(unsigned int selector) { return selector & 1; }
static unsigned int ChannelOf(unsigned int selector) { return selector >> 1 & 0x1F; }

// Null for a selector whose channel bits name no voice.
static VOICE *VoiceOf(unsigned int selector)
{
    if (ChannelOf(selector) >= SD_CORE_VOICES || selector >> 16)
        return nullptr;
    return &sound.voices[CoreOf(selector) * SD_CORE_VOICES + ChannelOf(selector)];
}

// Null unless the selector names a core register without channel bits.
static CORE *CoreRegisterOf(unsigned int selector)
{
    return ChannelOf(selector) == 0 && selector >> 16 == 0 ? &sound.cores[CoreOf(selector)] : nullptr;
}

static unsigned short *VoiceParam(VOICE *voice, unsigned int code)
{
    switch (code) {
    case SD_VOLUME_LEFT: return &voice->volume_left;
    case SD_VOLUME_RIGHT: return &voice->volume_right;
    case SD_PITCH: return &voice->pitch;
    case SD_ENVELOPE1: return &voice->envelope1;
    case SD_ENVELOPE2: return &voice->envelope2;
    }
    return nullptr;
}

static unsigned short *CoreParam(CORE *core, unsigned int code)
{
    switch (code) {
    case SD_MASTER_VOLUME_LEFT: return &core->master_left;
    case SD_MASTER_VOLUME_RIGHT: return &core->master_right;
    case SD_REVERB_RETURN_LEFT: return &core->return_left;
    case SD_REVERB_RETURN_RIGHT: return &core->return_right;
    }
    return nullptr;
}

static unsigned short *Param(unsigned int selector)
{
    VOICE *voice = VoiceOf(selector);
    unsigned short *param = voice ? VoiceParam(voice, CodeOf(selector)) : nullptr;
    CORE *core = CoreRegisterOf(selector);
    return param ? param : core ? CoreParam(core, CodeOf(selector)) : nullptr;
}

static void KeyOn(VOICE *voice)
{
    voice->loop = voice->start;
    voice->history1 = voice->history2 = 0;
    voice->position = 0;
    voice->level = 0;
    if (!BlockInMemory(voice->start)) {
        // An address that was never given to a sample (-1) plays nothing.
        Silence(voice);
        return;
    }
    voice->phase = VOICE_ATTACK;
    EnterBlock(voice, voice->start, sound.made);
}

static void KeyOff(VOICE *voice)
{
    if (voice->phase != VOICE_OFF)
        voice->phase = VOICE_RELEASE;
}

static void ResetRegisters(void)
{
    for (VOICE &voice : sound.voices)
        voice = VOICE{};
    for (CORE &core : sound.cores)
        core = CORE{};
}

namespace iop {

// Transfers and their callbacks outlive it: a module may set its callback
// up before it initialises the library.
int sceSdInit(int)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    ResetRegisters();
    return 0;
}

void sceSdSetParam(unsigned int selector, unsigned int value)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    Log(SD_LOG_PARAM, selector, value);
    unsigned short *param = Param(selector);
    if (!param) {
        Unknown("set param", selector);
        return;
    }
    *param = (unsigned short)value;
    if (CodeOf(selector) == SD_PITCH && *param > SD_PITCH_MAX)
        *param = SD_PITCH_MAX;
}

unsigned int sceSdGetParam(unsigned int selector)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    if (CodeOf(selector) == SD_ENVELOPE_LEVEL && VoiceOf(selector))
        return VoiceOf(selector)->level;
    unsigned short *param = Param(selector);
    if (!param) {
        Unknown("get param", selector);
        return 0;
    }
    return *param;
}

void sceSdSetSwitch(unsigned int selector, unsigned int mask)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    Log(SD_LOG_SWITCH, selector, mask);
    CORE *core = CoreRegisterOf(selector);
    VOICE *voices = &sound.voices[CoreOf(selector) * SD_CORE_VOICES];
    mask &= (1u << SD_CORE_VOICES) - 1;
    switch (core ? CodeOf(selector) : ~0u) {
    case SD_KEY_ON:
    case SD_KEY_OFF:
        for (int channel = 0; channel < SD_CORE_VOICES; channel++)
            if (mask >> channel & 1) {
                if (CodeOf(selector) == SD_KEY_ON)
                    KeyOn(&voices[channel]);
                else
                    KeyOff(&voices[channel]);
            }
        break;
    case SD_REVERB_SEND_LEFT: core->send_left = mask; break;
    case SD_REVERB_SEND_RIGHT: core->send_right = mask; break;
    default: Unknown("set switch", selector);
    }
}

void sceSdSetAddr(unsigned int selector, unsigned int address)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    Log(SD_LOG_ADDR, selector, address);
    VOICE *voice = VoiceOf(selector);
    CORE *core = CoreRegisterOf(selector);
    if (voice && CodeOf(selector) == SD_START_ADDRESS)
        voice->start = address;
    else if (core && CodeOf(selector) == SD_WORK_AREA_END)
        core->work_area_end = address;
    else
        Unknown("set address", selector);
}

unsigned int sceSdGetAddr(unsigned int selector)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    VOICE *voice = VoiceOf(selector);
    CORE *core = CoreRegisterOf(selector);
    if (voice && CodeOf(selector) == SD_START_ADDRESS)
        return voice->start;
    if (voice && CodeOf(selector) == SD_PLAY_ADDRESS)
        return voice->block;
    if (core && CodeOf(selector) == SD_WORK_AREA_END)
        return core->work_area_end;
    Unknown("get address", selector);
    return 0;
}

void sceSdSetCoreAttr(unsigned int selector, unsigned int value)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    Log(SD_LOG_CORE_ATTR, selector, value);
    CORE *core = &sound.cores[selector & 1];
    if ((selector & ~1u) == SD_ATTR_EFFECT_ENABLE)
        core->effect_enable = value;
    else if ((selector & ~1u) == SD_ATTR_OUTPUT_MODE)
        core->output_mode = value;
    else
        Unknown("set core attribute", selector);
}

int sceSdSetEffectAttr(int core, const SDEFFECTATTR *attr)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    if (core < 0 || core >= SD_CORES || !attr)
        return -1;
    sound.cores[core].effect = *attr;
    return 0;
}

} // namespace iop

static void Refuse(const char *why, int channel)
{
    char line[96];
    snprintf(line, sizeof line, "sound: transfer on channel %d refused: %s\n", channel, why);
    HostConsolePrint(line);
}

// The pump's end of a transfer: the data land, then the callback runs.
static void TransferLanded(void *argument)
{
    int channel = (int)(long)argument;
    IOPHOLD hold = IopHold();
    CatchUp();
    TRANSFER *transfer = &sound.transfers[channel];
    memcpy(sound.memory + transfer->destination, transfer->source, transfer->size);
    transfer->busy = false;
    SDTRANSCALLBACK callback = transfer->callback;
    hold.unlock();
    if (callback)
        callback(channel);
}

namespace iop {

int sceSdVoiceTrans(int channel, int mode, const void *source, unsigned int destination, unsigned int size)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    if (channel < 0 || channel >= SD_TRANS_CHANNELS) {
        Refuse("no such channel", channel);
        return -1;
    }
    TRANSFER *transfer = &sound.transfers[channel];
    if (transfer->busy) {
        Refuse("busy", channel);
        return -2;
    }
    if (mode != SD_TRANS_WRITE) {
        Refuse("only writes to sound memory are made", channel);
        return -3;
    }
    if (destination > SD_MEMORY_SIZE || size > SD_MEMORY_SIZE - destination || !IopRamHolds(source, size)) {
        Refuse("outside memory", channel);
        return -4;
    }
    *transfer = {true, (const unsigned char *)source, destination, size, transfer->callback};
    IopScheduleLocked(TransferLanded, (void *)(long)channel);
    return (int)size;
}

SDTRANSCALLBACK sceSdSetTransCallback(int channel, SDTRANSCALLBACK callback)
{
    IOPHOLD hold = IopHold();
    if (channel < 0 || channel >= SD_TRANS_CHANNELS)
        return nullptr;
    SDTRANSCALLBACK previous = sound.transfers[channel].callback;
    sound.transfers[channel].callback = callback;
    return previous;
}

} // namespace iop

// The file by blanks closes with the samples of every blank ended, the last
// one too: the program ends inside the blank that reaches its limit.
static void CloseWav(void)
{
    if (!sound.wav)
        return;
    if (sound.wav_timing == SD_WAV_BLANKS)
        PaceWavTo(HostVideoBlanks());
    HostWavClose(sound.wav);
    sound.wav = nullptr;
    sound.wav_unpaced.clear();
}

static void CloseWavAtExit(void)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    CloseWav();
}

// A safe point after a blank has ended brings the file by blanks up to it.
static void PaceWavAtBlank(void)
{
    if (sound.wav_timing != SD_WAV_BLANKS || HostVideoBlanks() == sound.wav_blanks)
        return;
    IOPHOLD hold = IopHold();
    CatchUp();
    if (sound.wav)
        PaceWavTo(HostVideoBlanks());
}

bool IopSdWriteWav(const char *path, int timing)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    CloseWav();
    sound.wav = path ? HostWavOpen(path) : nullptr;
    sound.wav_timing = timing;
    sound.wav_blanks = HostVideoBlanks();
    static bool hooked;
    if (sound.wav && !hooked) {
        hooked = true;
        atexit(CloseWavAtExit);
        HostBusAddSafePointHook(PaceWavAtBlank);
    }
    return sound.wav != nullptr || !path;
}

unsigned long long IopSdSampleNow(void)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    return sound.made;
}

static bool InMemory(unsigned int address, unsigned int size)
{
    return address <= SD_MEMORY_SIZE && size <= SD_MEMORY_SIZE - address;
}

bool IopSdReadMemory(unsigned int address, void *data, unsigned int size)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    if (!InMemory(address, size))
        return false;
    memcpy(data, sound.memory + address, size);
    return true;
}

bool IopSdWriteMemory(unsigned int address, const void *data, unsigned int size)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    if (!InMemory(address, size))
        return false;
    memcpy(sound.memory + address, data, size);
    return true;
}

void IopSdRecord(int on)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    sound.recording = on != 0;
    sound.writes.clear();
    sound.blocks.clear();
    sound.mix.clear();
}

std::vector<SDWRITE> IopSdWrites(void)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    return sound.writes;
}

// Voices are played one after another over a stretch of output, so their
// blocks are put back in time order here.
std::vector<SDBLOCKPLAYED> IopSdBlocksPlayed(void)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    std::vector<SDBLOCKPLAYED> blocks = sound.blocks;
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const SDBLOCKPLAYED &a, const SDBLOCKPLAYED &b) { return a.sample < b.sample; });
    return blocks;
}

std::vector<short> IopSdMix(void)
{
    IOPHOLD hold = IopHold();
    CatchUp();
    return sound.mix;
}

SDEFFECTATTR IopSdEffect(int core)
{
    IOPHOLD hold = IopHold();
    return core >= 0 && core < SD_CORES ? sound.cores[core].effect : SDEFFECTATTR{};
}
