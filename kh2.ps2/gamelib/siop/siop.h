// The sound module's shared state and entry points: the command server, the
// status block and the voice control, inside a namespace of its own since the
// game program holds globals of the same names.
#pragma once
#include "gamelib/adpcmfiles.h"
#include "host/iop/iopcd.h"
#include "host/iop/iopsd.h"

namespace iop::siop {

enum { RPC_WORDS = 1024, COMMAND_ARGS = 256, STATUS_WORDS = 128, VOICES = 48, MAX_STREAMS = 48 };
enum { KEY_SILENT = 0, KEY_SOUNDING = 1, KEY_STREAM_REQUESTED = 2 };
enum { NO_ECHO = 0xFFFF };
enum { FILE_TABLE_CAPACITY = 100, SPOT_ROWS = 200, LAST_SPOT_SLOT = SPOT_ROWS - 2 };
enum { LOOP_UPLOAD = 127, ANY_FREE_SLOT = 0x80, STOP_BY_SLOT = 64 };
enum { STEP_PLAYING = 0, STEP_KEY_ON = 1, STEP_START = 2, STEP_IDLE = 3, STEP_UPLOAD = 4 };
enum { NO_DISC_ERROR = 0x8000 };

// Command server (entry.cpp).
extern unsigned short rpc_arg[RPC_WORDS];
extern int AnyFiles, ResStatus, UserMaxStreams, SYSTEMWAIT2;
extern unsigned int StreamMemoryEnd;
extern unsigned char CD_SPOT_TRANS;
int start(void);
void *ProcessEECommand(unsigned int function, void *data, int size);
void AdpcmSetParam(const unsigned short *batch);

// Stream slots, as the status block reports them.
typedef struct STREAMDATA {
    unsigned int SPUAddress, IOPAddress, IOPBufferSize, IOPBufferHalfSize, IOPCurrentAddress;
    unsigned int IOPCurrentRemainder, IOPLoadAddress, FileSize, FileRemainder, FileSeek;
    unsigned char Status, iStatus, PlayingHalf, Channel, LoopInfo;
    short VolL, VolR, Pitch;
    int ID, SectorStart, SPUCurrent, KeyStat, AR;
    int USR_Channel, USR_VolL, USR_VolR, USR_StrID, USR_Pitch, USR_LInfo, USR_AR;
    unsigned int AllocSize, AllocHalfSize, AllocSPUAddress;
    int Error, Source;
} STREAMDATA;
extern STREAMDATA StreamBuffer[MAX_STREAMS];
extern unsigned int SlotStarts[MAX_STREAMS]; // starts queued in each slot
extern int FilesOnCD;
void InitStreamData(void);
void ADPCM_AllocIOPMemory(int slot, unsigned int spu_address, unsigned int size);
void ADPCM_FreeIOPMemory(int slot);
int USR_StartStream(int channel_word, int left, int right, int id, int pitch, int loop, int AR);
void StopStream(int voice_or_slot);

// The stream thread (thread.cpp).
typedef struct TimerCtx {
    int timer_id;
    unsigned int count; // the tick's interval in system-clock cycles
} TimerCtx;
extern int SYSTEMWAIT, Direction, TickCount, gSem, gThid;
extern unsigned int SPOT_IOPAddress;
extern TimerCtx timer;
void StartStreamThread(void);
void StreamADPCM(void *);
int StartStream(int slot, int voice, int left, int right, int id, int pitch, int loop, int AR);
int OpenADPCMFile(int slot, int row);
void AbandonUpload(int slot);
void UploadTransferStarted(void);

// The disc reader and the drive watch (reader.cpp).
typedef void (*CDENDFUNC)(int);
extern int cd_stage, cd_stream, cd_startsec, cd_localcopy, cd_localstart, cd_source;
extern unsigned int cd_readptr, cd_writeptr, cd_filelen, cd_datalen, cd_readlen;
extern CDREADMODE cd_cdrmode;
extern int CD_IDLE, CD_EVENT_OCCURED, CDErrorCheck, Jcderror;
void _CdStreamInit(void);
int _CdStreamStart(int startsec, unsigned int readptr, unsigned int writeptr, unsigned int filelen, unsigned int size,
                   int slot, CDENDFUNC endfunc);
int _CdStreamInt(int reason);
void _CdHandleEvent(void);
void _CdRetryRefused(void);
void WatchDrive(void);
void CDError_PauseStreams(void);
void CDError_ResumeStreams(void);
void CheckCDStatus(void);
void translate_cderror(int code);

// Load steps and double buffering (load.cpp).
void HandleEERequest(int slot);
int UpdateStream(int slot, unsigned int size, int half, CDENDFUNC endfunc);
int LoadDataFromDisk(int slot, unsigned int size, CDENDFUNC endfunc);
int LoadResidentSample(int slot);

// The sound file table and the resident effects (files.cpp).
typedef struct ADPCMFILE {
    short ID;
    unsigned int size; // header included; 0 when not found
    unsigned int lsn;  // disc sector, a looping host file's handle, or -(row + 256)
    int Source;        // 1 disc, 0 host
} ADPCMFILE;
typedef struct ADPCM_SPOTINFO {
    unsigned char SPUChannel, SPUCore, Status;
    unsigned int ID, SPUAddress;
    short LVol, RVol, Pitch;
    int AR;
} ADPCM_SPOTINFO;
extern ADPCM_FILENAME_INFO ADPCM_FileNames[FILE_TABLE_CAPACITY];
extern ADPCMFILE ADPCM_FileInfo[FILE_TABLE_CAPACITY];
extern ADPCM_SPOTINFO ADPCM_SpotFX[SPOT_ROWS];
extern int CD_SPOT_FILE_ID;
void InitADPCMFiles(void);
int GetFileID(int id);
int TransferResidentSampleBank(int id, int slot);
int SpotFX_LoadAndTransfer(int id, int slot);
unsigned int GetFXSPUAddress(int id);
void PlayResidentSFX(int id, int voice, int left, int right, int pitch, int AR);

// Status block and load handshake (status.cpp).
extern int ret[STATUS_WORDS];
extern unsigned char SPU_KeyStatus[VOICES];
extern int IOPRequestLoad, LoadFromEE, MyCounter, LoadEECounter, StreamBusy;
void GetChannelStatus(void);
int AdpcmGetStatus(int unused);
void CancelRequest(void);

// Voice control and reverb (voice.cpp).
extern unsigned short SPU_PausePitch[VOICES];
extern int StereoStarted, StereoChan1, StereoChan2;
extern unsigned int StereoPitch;
extern int CurrentReverb[2], CurrentRevDepL[2], CurrentRevDepR[2], CurrentRevFeed[2], CurrentRevDelay[2];
extern unsigned int CurrentReverbAddr[2], g_ReverbChans[2];
void SetChannelVolume(int voice, int left, int right);
void SetChannelPitch(int voice, int pitch);
void KeyOffVoice(int voice);
void KeyOnVoice(int voice);
void SetVoiceData(int voice, int pitch, int left, int right, unsigned int address, int AR);
void PauseAll(void);
void ResumeAll(void);
void AdpcmSdInit(int, int);
unsigned int GetNAX(int core, int channel);
void InitCheckStereoStatus(int voice1, int voice2, unsigned int pitch);
void ClearCheckStereoStatus(void);
void CheckTwoStreamsStatus(int voice1, int voice2, unsigned int pitch);
void SOUND_EnableEffects(int core, int mode, int depth_left, int depth_right, int delay, int feedback);
void SOUND_DisableEffects(int core);
void SOUND_SetEffectMasterVolume(int core, int left, int right);
void SOUND_AllChannelEffectsOn(int core);
void SOUND_AllChannelEffectsOff(int core);
void SOUND_SetChannelEffectOn(int voice);
void SOUND_SetChannelEffectOff(int voice);

} // namespace iop::siop
