// The stream thread: woken 60 times a second by a hard timer, it watches
// the drive, polls the stream voices, carries the disc reads on, runs the
// load handshake with the game, sets queued streams up and starts uploads.
#include "gamelib/siop/siop.h"

#include "host/iop/iopkernel.h"

namespace iop::siop {

enum { STREAM_PRIORITY = 29, STREAM_STACK = 4096, TICK_USEC = 16666, SD_DMA_CHANNEL = 0 };
enum { VAG_HEADER_BYTES = 48, LOW_RATE = 11025, TABLE_RATE = 1, TIMER_BITS = 32 };

int SYSTEMWAIT, Direction, TickCount;
unsigned int SPOT_IOPAddress;
TimerCtx timer;
int gSem, gThid;
static int timer_running;
// An upload's temporary buffer waits for its transfer to land.
static int spot_free_pending, transfers_landed, spot_transfer_mark;

static unsigned int TimerFunc(void *common)
{
    TickCount++;
    iSignalSema(gSem);
    return ((TimerCtx *)common)->count;
}

// A timer allocated by a set-up that failed later is kept for the next try.
static int setTimer(TimerCtx *t)
{
    IOPSYSCLOCK clock;
    USec2SysClock(TICK_USEC, &clock);
    t->count = clock.low;
    if (t->timer_id <= 0) {
        t->timer_id = AllocHardTimer(IOP_TIMER_SYSCLOCK, TIMER_BITS, 1);
        if (t->timer_id <= 0) {
            printf("Can NOT allocate hard timer ...\n");
            return -1;
        }
    }
    if (SetTimerHandler(t->timer_id, t->count, TimerFunc, t) != 0) {
        printf("Can NOT set timeup timer handler ...\n");
        return -1;
    }
    if (SetupHardTimer(t->timer_id, IOP_TIMER_SYSCLOCK, 0, 1) != 0) {
        printf("Can NOT setup hard timer ...\n");
        return -1;
    }
    return 0;
}

static int startTimer(TimerCtx *t)
{
    if (StartHardTimer(t->timer_id) != 0) {
        printf("Can NOT start hard timer ...\n");
        return -1;
    }
    return 0;
}

static int _AdpcmDmaInt(int)
{
    SYSTEMWAIT = 0;
    transfers_landed++;
    return 1;
}

static void CdCallback(int reason) { _CdStreamInt(reason); }

// Made once: a second command 12 must not add a second thread or a second
// timer signalling the same semaphore.
void StartStreamThread(void)
{
    if (gSem <= 0)
        gSem = CreateSema(0, 1);
    if (gThid <= 0) {
        gThid = CreateThread(IOP_THREAD_ATTR_C, StreamADPCM, STREAM_PRIORITY, STREAM_STACK);
        if (gThid > 0)
            StartThread(gThid, nullptr);
    }
    sceSdSetTransCallback(SD_DMA_CHANNEL, _AdpcmDmaInt);
    if (!timer_running && setTimer(&timer) == 0 && startTimer(&timer) == 0)
        timer_running = 1;
    sceCdCallback(CdCallback);
}

int OpenADPCMFile(int slot, int row)
{
    STREAMDATA &s = StreamBuffer[slot];
    const ADPCMFILE &file = ADPCM_FileInfo[row];
    s.SectorStart = (int)file.lsn;
    s.FileSize = file.size;
    s.Source = file.Source;
    if (file.size == 0)
        return 1;
    s.FileRemainder = file.size - VAG_HEADER_BYTES;
    return 0;
}

void AbandonUpload(int slot)
{
    if (SPOT_IOPAddress)
        FreeSysMemory((void *)(unsigned long)SPOT_IOPAddress);
    SPOT_IOPAddress = 0;
    CD_SPOT_TRANS = 0;
    StreamBuffer[slot].Status = 0;
}

void UploadTransferStarted(void)
{
    spot_free_pending = 1;
    spot_transfer_mark = transfers_landed;
}

// A pitch of 1 asks for the file's own rate.
static int StreamPitch(int pitch, int row)
{
    if (pitch != TABLE_RATE)
        return pitch;
    int rate = ADPCM_FileNames[row].Pitch;
    return rate < LOW_RATE ? rate : rate * SD_PITCH_UNITY / SD_RATE;
}

static int FailStart(int slot, int loop)
{
    if (loop == LOOP_UPLOAD)
        AbandonUpload(slot);
    StreamBuffer[slot].Status = 0;
    return -1;
}

// A start without a buffer fails as a missing file does, instead of reading
// into address 0.
int StartStream(int slot, int voice, int left, int right, int id, int pitch, int loop, int AR)
{
    STREAMDATA &s = StreamBuffer[slot];
    int row = GetFileID(id);
    unsigned int buffer = s.IOPAddress;
    if (loop == LOOP_UPLOAD) {
        unsigned int size = row < 0 ? 0 : ADPCM_FileInfo[row].size;
        if (size == 0)
            return FailStart(slot, loop);
        SPOT_IOPAddress = (unsigned int)(unsigned long)AllocSysMemory(IOP_ALLOC_FIRST, size - VAG_HEADER_BYTES, nullptr);
        buffer = SPOT_IOPAddress;
        s.IOPBufferSize = size - VAG_HEADER_BYTES;
        s.SPUAddress = StreamMemoryEnd;
    } else {
        s.IOPBufferSize = s.AllocSize;
        s.SPUAddress = s.AllocSPUAddress;
        s.ID = id;
    }
    if (row < 0 || !buffer)
        return FailStart(slot, loop);
    s.AR = AR;
    s.PlayingHalf = 0;
    s.VolL = left;
    s.VolR = right;
    s.IOPLoadAddress = s.IOPCurrentAddress = buffer;
    s.IOPBufferHalfSize = s.AllocHalfSize;
    s.Channel = voice;
    s.IOPCurrentRemainder = s.AllocSize;
    s.FileSeek = VAG_HEADER_BYTES;
    s.LoopInfo = loop == 2 ? ADPCM_FileNames[row].LoopInfo : loop;
    if (loop != LOOP_UPLOAD)
        s.Pitch = StreamPitch(pitch, row);
    if (OpenADPCMFile(slot, row))
        return FailStart(slot, loop);
    return slot;
}

static int QueuedStart(int slot)
{
    const STREAMDATA &s = StreamBuffer[slot];
    return StartStream(slot, s.USR_Channel, s.USR_VolL, s.USR_VolR, s.USR_StrID, s.USR_Pitch, s.USR_LInfo, s.USR_AR);
}

// The slot whose voice plays on past the half to be refilled asks for it; a
// voice whose envelope has fallen to 0 has ended.
static void WatchPlayingSlot(int slot)
{
    STREAMDATA &s = StreamBuffer[slot];
    unsigned int position = GetNAX(s.Channel / SD_CORE_VOICES, s.Channel % SD_CORE_VOICES);
    unsigned int middle = s.SPUAddress + s.AllocHalfSize;
    if ((s.PlayingHalf == 0 && position > middle) || (s.PlayingHalf == 1 && position < middle))
        IOPRequestLoad = slot;
    if (sceSdGetParam(SdVoiceSelector(SD_ENVELOPE_LEVEL, s.Channel)) == 0) {
        SetChannelVolume(s.Channel, 0, 0);
        KeyOffVoice(s.Channel);
        s.Status = 0;
    }
}

// Acts on at most one slot's start, in alternating directions so that no
// slot is always served first.
static void ScanSlots(void)
{
    for (int k = 0; k < UserMaxStreams; k++) {
        int slot = Direction ? UserMaxStreams - 1 - k : k;
        STREAMDATA &s = StreamBuffer[slot];
        if (SYSTEMWAIT || !CD_IDLE || SYSTEMWAIT2 || IOPRequestLoad != -1 || !s.Status)
            continue;
        switch (s.iStatus) {
        case STEP_START:
            if (QueuedStart(slot) >= 0) {
                SYSTEMWAIT = 1;
                SPU_KeyStatus[s.Channel] = KEY_STREAM_REQUESTED;
                IOPRequestLoad = slot;
            } else {
                printf("file not found\n");
            }
            return;
        case STEP_KEY_ON:
            IOPRequestLoad = slot;
            break;
        case STEP_PLAYING:
            WatchPlayingSlot(slot);
            break;
        }
    }
}

// The go waits for the reader and the transfer engine; a start's own hold
// is the transfer hold, so a first fill does not wait for it.
static bool ReadyToGo(int slot)
{
    return CD_IDLE && (!SYSTEMWAIT || StreamBuffer[slot].iStatus == STEP_START);
}

static void Handshake(void)
{
    if (IOPRequestLoad >= 0 && !StreamBuffer[IOPRequestLoad].Status) {
        CancelRequest();
        return;
    }
    if (LoadFromEE != NO_ECHO && LoadFromEE == IOPRequestLoad && LoadEECounter == MyCounter) {
        if (!ReadyToGo(IOPRequestLoad))
            return;
        IOPRequestLoad = -1;
        int slot = LoadFromEE;
        LoadFromEE = NO_ECHO;
        HandleEERequest(slot);
        MyCounter++;
        return;
    }
    if (!StreamBusy) {
        LoadEECounter = MyCounter;
        ScanSlots();
    }
}

// Uploads do not wait for the game's echo.
static void UploadPass(void)
{
    if (spot_free_pending && transfers_landed != spot_transfer_mark) {
        FreeSysMemory((void *)(unsigned long)SPOT_IOPAddress);
        SPOT_IOPAddress = 0;
        spot_free_pending = 0;
    }
    for (int slot = 0; slot < UserMaxStreams; slot++) {
        STREAMDATA &s = StreamBuffer[slot];
        if (!s.Status || s.iStatus != STEP_UPLOAD || SYSTEMWAIT || !CD_IDLE || spot_free_pending)
            continue;
        if (QueuedStart(slot) < 0)
            printf("file not found\n");
        else
            LoadResidentSample(slot);
    }
}

static void Tick(void)
{
    WatchDrive();
    if (!CDErrorCheck)
        CheckTwoStreamsStatus(StereoChan1, StereoChan2, StereoPitch);
    for (STREAMDATA &s : StreamBuffer)
        if (s.Status) {
            s.SPUCurrent = GetNAX(s.Channel / SD_CORE_VOICES, s.Channel % SD_CORE_VOICES);
            s.KeyStat = sceSdGetParam(SdVoiceSelector(SD_ENVELOPE_LEVEL, s.Channel)) & 0xFFFF;
        }
    if (CD_EVENT_OCCURED)
        _CdHandleEvent();
    else
        _CdRetryRefused();
    Handshake();
    UploadPass();
    Direction ^= 1;
}

void StreamADPCM(void *)
{
    for (;;) {
        WaitSema(gSem);
        Tick();
    }
}

} // namespace iop::siop
