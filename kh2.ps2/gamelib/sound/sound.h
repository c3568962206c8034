// The game's side of the sound module on the IOP: a batch of 16-bit command
// words sent at most once per update step, the status block decoded into
// globals, the echo that lets the module go on streaming, and plays by row
// of the shared sound file table.
#pragma once
#include "gamelib/adpcmfiles.h"
#include "host/hostiop.h"
#include "khmath/khvec.h"

enum { SOUND_SERVER = 0x12345, SOUND_FUNCTION = 0 };
enum { IOP_BATCH_WORDS = 1024, IOP_STATUS_WORDS = 128, IOP_COMMAND_ARGS = 256 };
enum { SOUND_VOICES = 48, SOUND_STREAMS = 4, SOUND_FILE_TABLE_CAPACITY = 100 };
enum { SOUND_FLUSH_BUSY = -1, SOUND_FLUSH_EMPTY = -2 };
enum { SOUND_KEY_FREE = 0, SOUND_KEY_SOUNDING = 1, SOUND_KEY_STREAM = 2, SOUND_KEY_RESERVED = 3 };
enum { SOUND_NO_ECHO = 0xFFFF };

typedef unsigned short IOPCommandBatch[IOP_BATCH_WORDS]; // word 0 the command count
typedef int IOPStatusBlock[IOP_STATUS_WORDS];

extern IOPCommandBatch senddata;
extern int IOP_Cnt; // words in use after word 0
extern unsigned short IOPCommandData[IOP_COMMAND_ARGS];
extern IOPStatusBlock sbuff2; // the reply of the last finished call
extern HOSTSIFCLIENT gCd;

// Refreshed from sbuff2 by SOUND_CopyIOPBuffer; per stream slot 0 to 3 its
// voice, sound id, play address, playing half and envelope level.
extern int SOUND_STREAM_CD_ACCESS; // disc stage of slots 0 to 3, two bits each
extern int SOUND_STREAM_STATUS;    // bit n while slot n is in use
extern int SOUND_STREAM_SPU_CHAN[SOUND_STREAMS], SOUND_STREAM_ID[SOUND_STREAMS];
extern int SOUND_STREAM_SPU_ADDR[SOUND_STREAMS], SOUND_STREAM_PLAY_HALF[SOUND_STREAMS];
extern int SOUND_STREAM_ENV[SOUND_STREAMS];
extern int SOUND_SFX_TRANSFER_END;    // last upload command: 0 started, 1 id unknown, 2 no file, 3 busy
extern int SOUND_CD_STATUS;           // 1 while a load step runs
extern int SOUND_IOP_REQUEST_LOAD;    // slot whose load waits for the echo, -1 none
extern int SOUND_SFX_TRANSFER_STATUS; // non-zero while an upload runs
extern int SOUND_SPU_ADDR;            // where the next resident goes in sound memory
extern int SOUND_STEREO_READY_FLAG;   // 1 while a stereo start is armed
// 0 free, 1 sounding, 2 kept for a stream until its key-on, 3 reserved by
// SOUND_FindFreeSPUChannel until the next decode.
extern unsigned char SOUND_SPUKeyStatus[SOUND_VOICES];

extern int SChan; // the voice of the next resident effect, 4 to 23
extern int Attack, Release;
extern float soundstartfade, soundendfade;

extern ADPCM_FILENAME_INFO ADPCM_FileNames[SOUND_FILE_TABLE_CAPACITY];

int init_adpcm(void);
int SOUND_InitIOP(void);
void TransferAllSpotFX(void);
void SetIOPCommand(unsigned short code, short count);
int FlushIOPCommand(int mode); // SOUND_FLUSH_BUSY, SOUND_FLUSH_EMPTY or the words sent
void SoundUpdate(void);
void SOUND_CopyIOPBuffer(void);
void PlaySfx(int row, int left, int right, int pitch);
void PlaySfx3d(const KHVEC *position, int row, int left, int right, int pitch);
int SOUND_FindFreeSPUChannel(int first, int last);
int SOUND_SIFTransfer(int function, void *send, int mode);

// One per module command; those with a guard answer -1 and queue nothing
// when it fails, else 0.
int SOUND_PlaySFX(int id, int voice, int left, int right, int pitch, int attack, int release);
int SOUND_PlayStream(int id, int slot, int voice, int left, int right, int pitch, int loop, int attack, int release);
int SOUND_SetChannelVolume(int voice, int left, int right);
int SOUND_SetChannelPitch(int voice, int pitch);
int SOUND_StopSound(int voice);
int SOUND_StopStream(int n); // below 64 a voice, else 64 + a slot
void SOUND_TransferSFX(int id, int index);
void SOUND_InitSPU(void);
void SOUND_GetStatus(int echo);
void SOUND_Pause(void);
void SOUND_Resume(void);
void SOUND_InitStreamData(void);
void SOUND_AllocateStreamBuffer(int slot, unsigned int address, unsigned int size);
void SOUND_SetSPUWriteAddress(unsigned int address);
void SOUND_CloseStreamBuffer(int slot);
void SOUND_SetMaxStreamLimit(int n);
void SOUND_CheckAndStartStereo(int voice1, int voice2, int pitch);
void SOUND_CancelCheckStereo(void);
void SOUND_EnableEffects(int core, int mode, int depth_left, int depth_right, int delay, int feedback);
void SOUND_DisableEffects(int core);
void SOUND_SetEffectMasterVolume(int core, int left, int right);
void SOUND_AllChannelEffectsOn(int core);
void SOUND_AllChannelEffectsOff(int core);
void SOUND_SetChannelEffectOn(int voice);
void SOUND_SetChannelEffectOff(int voice);
