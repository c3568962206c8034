// The sound processor as the IOP's sound library reaches it: 2 MB of sound
// memory, two cores of 24 voices playing 16-byte ADPCM blocks, mixed to
// stereo at 48 kHz, and transfers from IOP memory.
//
// A register is named by a selector: the register's code, the core in the low
// bit and, for a voice register, the voice's channel on its core in bits 1 to
// 5. Every call first brings the output up to the IOP's time, so positions
// and levels read are current. An unknown selector is logged and ignored.
#pragma once

#include <vector>

namespace iop {

enum {
    SD_CORES = 2,
    SD_CORE_VOICES = 24,
    SD_VOICES = 48,
    SD_MEMORY_SIZE = 2 * 1024 * 1024,
    SD_RATE = 48000,
    SD_PITCH_UNITY = 4096, // one input sample per output sample
    SD_PITCH_MAX = 0x3FFF,
    SD_VOLUME_UNITY = 0x3FFF,
    SD_LEVEL_MAX = 0x7FFF, // the envelope's full level
};

// Register codes. Voice registers.
enum {
    SD_VOLUME_LEFT = 0x0000,
    SD_VOLUME_RIGHT = 0x0100,
    SD_PITCH = 0x0200,
    SD_ENVELOPE1 = 0x0300, // attack in bits 8 to 14
    SD_ENVELOPE2 = 0x0400, // release in bits 0 to 4
    SD_ENVELOPE_LEVEL = 0x0500, // read only
    SD_START_ADDRESS = 0x2040,
    SD_PLAY_ADDRESS = 0x2240, // read only: the block being played
};
// Core registers and switches (a switch holds bit c for channel c).
enum {
    SD_MASTER_VOLUME_LEFT = 0x0980,
    SD_MASTER_VOLUME_RIGHT = 0x0A80,
    SD_REVERB_RETURN_LEFT = 0x0B80,
    SD_REVERB_RETURN_RIGHT = 0x0C80,
    SD_KEY_ON = 0x1500,
    SD_KEY_OFF = 0x1600,
    SD_REVERB_SEND_LEFT = 0x1900,
    SD_REVERB_SEND_RIGHT = 0x1B00,
    SD_WORK_AREA_END = 0x1D00,
};
// Core attributes, named by code | core.
enum { SD_ATTR_EFFECT_ENABLE = 2, SD_ATTR_OUTPUT_MODE = 10 };

// A block's flags, in its second byte.
enum { SD_FLAG_LOOP_END = 1, SD_FLAG_REPEAT = 2, SD_FLAG_LOOP_START = 4 };

enum { SD_TRANS_WRITE = 0 }; // IOP memory to sound memory
enum { SD_TRANS_CHANNELS = 2 };

// The selector of a voice register of voice 0 to 47.
inline unsigned int SdVoiceSelector(unsigned int code, int voice)
{
    return code | (voice / SD_CORE_VOICES) | (voice % SD_CORE_VOICES) << 1;
}

typedef struct SDEFFECTATTR {
    int mode;
    short depth_left, depth_right;
    int delay, feedback;
} SDEFFECTATTR;

// Called in interrupt context when a transfer on the channel has landed.
typedef int (*SDTRANSCALLBACK)(int channel);

// Silences every voice and resets every register; sound memory, transfers
// in flight and the transfer callbacks stay.
int sceSdInit(int flag);
void sceSdSetParam(unsigned int selector, unsigned int value);
unsigned int sceSdGetParam(unsigned int selector);
void sceSdSetSwitch(unsigned int selector, unsigned int mask);
void sceSdSetAddr(unsigned int selector, unsigned int address);
unsigned int sceSdGetAddr(unsigned int selector);
void sceSdSetCoreAttr(unsigned int selector, unsigned int value);
int sceSdSetEffectAttr(int core, const SDEFFECTATTR *attr); // 0, or negative for a bad core
// Copies size bytes from IOP memory to sound memory at the next instant the
// IOP clock runs, then calls the channel's callback. Answers size, or a
// negative result (logged) for a busy channel, a mode other than writing, or
// a range outside either memory.
int sceSdVoiceTrans(int channel, int mode, const void *source, unsigned int destination, unsigned int size);
SDTRANSCALLBACK sceSdSetTransCallback(int channel, SDTRANSCALLBACK callback); // the previous one

} // namespace iop

// What tests and the host's settings reach.

// Sends everything played from now on to a 16-bit stereo WAV file, its sizes
// filled in at exit or when a null path closes it; false when the file
// cannot be made. The file's time runs with the IOP clock, or by the game's
// V-blanks: SD_RATE / 60 samples for each blank ended while it is open, the
// sound made last before the blank (the stepped clock's blanks and start-up
// do not last the console's times, and a file by blanks maps sample s to
// blank s / 800 exactly).
enum { SD_WAV_IOP_TIME, SD_WAV_BLANKS };
bool IopSdWriteWav(const char *path, int timing = SD_WAV_IOP_TIME);

// Output samples are counted from the IOP clock's 0: sample n plays at
// n x 768 system-clock cycles.
unsigned long long IopSdSampleNow(void);

// One decoded sample: a nibble (its low four bits, signed), a block's shift
// (0 to 12) and filter (0 to 4), and the two samples before it.
int IopSdDecodeSample(int nibble, int shift, int filter, int history1, int history2);

// Sound memory, bounded: false when the range is not inside it.
bool IopSdReadMemory(unsigned int address, void *data, unsigned int size);
bool IopSdWriteMemory(unsigned int address, const void *data, unsigned int size);

// Records for tests, kept from IopSdRecord(1) (which empties them) until
// IopSdRecord(0), so that a long run keeps none.
enum { SD_LOG_PARAM, SD_LOG_SWITCH, SD_LOG_ADDR, SD_LOG_CORE_ATTR };
typedef struct SDWRITE {
    int call; // SD_LOG_*
    unsigned int selector, value;
    bool operator==(const SDWRITE &) const = default;
} SDWRITE;
typedef struct SDBLOCKPLAYED {
    unsigned long long sample; // the output sample its first sample plays in
    int voice;
    unsigned int address;
    unsigned char bytes[16];
} SDBLOCKPLAYED;
void IopSdRecord(int on);
std::vector<SDWRITE> IopSdWrites(void);
std::vector<SDBLOCKPLAYED> IopSdBlocksPlayed(void);
// The output since recording began, left and right interleaved.
std::vector<short> IopSdMix(void);
// A core's effect record as last set.
iop::SDEFFECTATTR IopSdEffect(int core);
