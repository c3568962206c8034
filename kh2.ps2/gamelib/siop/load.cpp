// A stream's load steps: the first fill, the key-on, the refills of the half
// the voice has left, the end of a play-once file and the wrap of a looping
// one; and the resident upload's read and transfer. Each step is a transfer
// of data already read followed by the read of the next piece, and ends in
// the completion routines the reader calls.
#include "gamelib/siop/siop.h"

#include "host/iop/iopio.h"
#include "host/iop/iopkernel.h"

namespace iop::siop {

enum { BLOCK = 16, VAG_HEADER_BYTES = 48, HOST_PLAY_ONCE_BASE = 256, SD_DMA_CHANNEL = 0 };
enum { HALF_FIRST = 0, HALF_SECOND = 1, WHOLE_BUFFER = 2, PLAYED_OUT = 3 };
enum { LOOP_FOREVER = 0, LOOP_ONCE = 1, LOOP_LAST_READ = 2 };
enum {
    FLAGS_END = SD_FLAG_LOOP_END,
    FLAGS_REPEAT = SD_FLAG_REPEAT,
    FLAGS_START = SD_FLAG_LOOP_START | SD_FLAG_REPEAT,
    FLAGS_WRAP = SD_FLAG_LOOP_END | SD_FLAG_REPEAT,
    FLAGS_STOP_HERE = SD_FLAG_LOOP_START | SD_FLAG_REPEAT | SD_FLAG_LOOP_END,
};

static unsigned int ldd_size, ldd_remain;
static CDENDFUNC endfunc_load;
// The one reopened play-once host file: its handle, the slot reading it and
// the marker that slot held before.
static int reopened_fd = -1, reopened_slot, reopened_marker;

static unsigned char *At(unsigned int address) { return (unsigned char *)(unsigned long)address; }

static void SetFlags(unsigned int address, unsigned char flags)
{
    At(address)[1] = flags;
    FlushDcache();
}

// The slot whose step or upload runs: one at a time, so the completion
// routines need no argument.
static int step_slot;
static unsigned int step_start; // the slot's start the step belongs to
static STREAMDATA &StepSlot(void) { return StreamBuffer[step_slot]; }

static void BeginStep(int slot)
{
    step_slot = slot;
    step_start = SlotStarts[slot];
}

// A start queued in the slot while the step ran owns the slot now: the
// step's end leaves its step and status to it.
static bool StepOwnsSlot(void) { return SlotStarts[step_slot] == step_start; }

static void cdend2(int)
{
    if (StepOwnsSlot())
        StepSlot().iStatus = STEP_KEY_ON;
    StreamBusy = 0;
}

static void cdend1(int) { UpdateStream(step_slot, StepSlot().AllocSize, WHOLE_BUFFER, cdend2); }

static void cdend3(int)
{
    if (StepOwnsSlot())
        StepSlot().iStatus = STEP_PLAYING;
    StreamBusy = 0;
}

static void cdend4(int)
{
    StepSlot().PlayingHalf = HALF_SECOND;
    StreamBusy = 0;
}

static void cdend5(int)
{
    StepSlot().PlayingHalf = HALF_FIRST;
    StreamBusy = 0;
}

static void cdend7(int)
{
    STREAMDATA &s = StepSlot();
    if (StepOwnsSlot())
        s.Status = 0;
    StreamMemoryEnd += s.FileSize;
    UploadTransferStarted();
    CD_SPOT_TRANS = 0;
}

static void cdend6(int) { UpdateStream(step_slot, StepSlot().IOPBufferSize, WHOLE_BUFFER, cdend7); }

// Every wrap inside the read leaves the end flags of the file's last two
// blocks behind it; cleared, play runs on into the file's beginning.
static void cdend10(int)
{
    STREAMDATA &s = StepSlot();
    unsigned int data = s.FileSize - VAG_HEADER_BYTES;
    for (unsigned int wrap = ldd_remain; wrap <= ldd_size; wrap += data)
        for (unsigned int back : {15u, 31u})
            if (wrap >= back + 1)
                SetFlags(s.IOPCurrentAddress + wrap - back - 1, 0);
    s.FileSeek = VAG_HEADER_BYTES + (ldd_size - ldd_remain) % data;
    s.FileRemainder = s.FileSize - s.FileSeek;
    endfunc_load(1);
}

static void cdend11(int)
{
    STREAMDATA &s = StepSlot();
    s.FileSeek += ldd_size;
    s.FileRemainder -= ldd_size;
    endfunc_load(1);
}

// The voice stops at the block before the last.
static void cdend12(int)
{
    STREAMDATA &s = StepSlot();
    s.LoopInfo = LOOP_LAST_READ;
    if (ldd_remain >= 2 * BLOCK)
        SetFlags(s.IOPCurrentAddress + ldd_remain - 2 * BLOCK, FLAGS_END);
    if (ldd_remain >= BLOCK)
        SetFlags(s.IOPCurrentAddress + ldd_remain - BLOCK, FLAGS_STOP_HERE);
    endfunc_load(1);
}

void HandleEERequest(int slot)
{
    STREAMDATA &s = StreamBuffer[slot];
    if (!s.Status)
        return;
    BeginStep(slot);
    switch (s.iStatus) {
    case STEP_START:
        StreamBusy = 1;
        LoadDataFromDisk(slot, s.AllocSize, cdend1);
        break;
    case STEP_KEY_ON:
        StreamBusy = 1;
        SetVoiceData(s.Channel, s.Pitch, s.VolL, s.VolR, s.SPUAddress, s.AR);
        KeyOnVoice(s.Channel);
        SPU_KeyStatus[s.Channel] = KEY_SOUNDING;
        if (s.PlayingHalf == PLAYED_OUT) {
            s.iStatus = STEP_PLAYING;
            StreamBusy = 0;
        } else {
            LoadDataFromDisk(slot, s.AllocHalfSize, cdend3);
        }
        break;
    case STEP_PLAYING:
        FlushDcache();
        if (s.PlayingHalf == HALF_FIRST) {
            StreamBusy = 1;
            UpdateStream(slot, s.AllocHalfSize, HALF_FIRST, cdend4);
        } else if (s.PlayingHalf == HALF_SECOND) {
            StreamBusy = 1;
            UpdateStream(slot, s.AllocHalfSize, HALF_SECOND, cdend5);
        }
        break;
    }
}

static void Transfer(unsigned int source, unsigned int destination, unsigned int size)
{
    sceSdVoiceTrans(SD_DMA_CHANNEL, SD_TRANS_WRITE, At(source), destination, size);
}

int UpdateStream(int slot, unsigned int size, int half, CDENDFUNC endfunc)
{
    STREAMDATA &s = StreamBuffer[slot];
    SYSTEMWAIT = 1;
    if (s.LoopInfo == LOOP_LAST_READ) {
        // The last data, already marked where the voice stops; the ring stays.
        unsigned int to = half == WHOLE_BUFFER ? HALF_FIRST : half;
        Transfer(s.IOPCurrentAddress, s.SPUAddress + to * s.AllocHalfSize, size);
        SYSTEMWAIT = 0;
        StreamBusy = 0;
        endfunc(1);
        s.PlayingHalf = PLAYED_OUT; // after the routine, which would name the next half
        return 1;
    }
    // The voice cycles over the whole buffer: the first block starts the
    // loop, the end of the second half jumps back to it.
    if (half == WHOLE_BUFFER) {
        if (s.LoopInfo != LOOP_UPLOAD) {
            SetFlags(s.IOPAddress, FLAGS_START);
            SetFlags(s.IOPAddress + BLOCK, FLAGS_REPEAT);
            SetFlags(s.IOPAddress + size - BLOCK, FLAGS_WRAP);
        }
        Transfer(s.IOPLoadAddress, s.SPUAddress, size);
    } else {
        unsigned int from = s.IOPCurrentAddress;
        SetFlags(from, half == HALF_FIRST ? FLAGS_START : FLAGS_REPEAT);
        SetFlags(from + BLOCK, FLAGS_REPEAT);
        SetFlags(from + size - BLOCK, half == HALF_FIRST ? FLAGS_REPEAT : FLAGS_WRAP);
        Transfer(from, s.SPUAddress + half * s.AllocHalfSize, size);
    }
    s.IOPLoadAddress = s.IOPCurrentAddress;
    s.IOPCurrentAddress += size;
    s.IOPCurrentRemainder -= size;
    if (s.IOPCurrentRemainder == 0) {
        s.IOPCurrentRemainder = s.AllocSize;
        s.IOPCurrentAddress = s.IOPAddress;
    }
    s.IOPLoadAddress = s.IOPCurrentAddress;
    if (half == WHOLE_BUFFER) {
        endfunc(1);
        return 1;
    }
    return LoadDataFromDisk(slot, s.AllocHalfSize, endfunc);
}

// The module keeps one reopened host file; the slot that held the previous
// one gets its marker back, so that it reopens its own file next time.
static int ReopenHostFile(int slot)
{
    STREAMDATA &s = StreamBuffer[slot];
    if (reopened_fd >= 0) {
        close(reopened_fd);
        STREAMDATA &previous = StreamBuffer[reopened_slot];
        if (previous.Source == 0 && previous.SectorStart == reopened_fd)
            previous.SectorStart = reopened_marker;
        reopened_fd = -1;
    }
    int row = -s.SectorStart - HOST_PLAY_ONCE_BASE;
    int fd = row >= 0 && row < FILE_TABLE_CAPACITY ? open(ADPCM_FileNames[row].Filename, IOP_O_RDONLY) : -1;
    if (fd < 0)
        return -1;
    reopened_fd = fd;
    reopened_slot = slot;
    reopened_marker = s.SectorStart;
    s.SectorStart = fd;
    return 0;
}

// A step whose file cannot be read ends as a stop would end it.
static void AbandonStep(int slot)
{
    STREAMDATA &s = StreamBuffer[slot];
    printf("file not found\n");
    if (s.LoopInfo == LOOP_UPLOAD) {
        AbandonUpload(slot);
        return;
    }
    if (s.iStatus == STEP_START)
        SYSTEMWAIT = 0; // the start hold
    StopStream(STOP_BY_SLOT + slot);
    StreamBusy = 0;
}

int LoadDataFromDisk(int slot, unsigned int size, CDENDFUNC endfunc)
{
    STREAMDATA &s = StreamBuffer[slot];
    if (s.LoopInfo == LOOP_LAST_READ) {
        endfunc(1);
        return 0;
    }
    if (s.SectorStart < -(HOST_PLAY_ONCE_BASE - 1) && ReopenHostFile(slot) < 0) {
        AbandonStep(slot);
        return 0;
    }
    ldd_size = size;
    ldd_remain = s.FileRemainder;
    endfunc_load = endfunc;
    CDENDFUNC done;
    unsigned int length = size;
    if (size < s.FileRemainder) {
        done = cdend11;
    } else if (s.LoopInfo == LOOP_FOREVER) {
        done = cdend10;
    } else if (s.LoopInfo == LOOP_ONCE) {
        length = s.FileRemainder;
        done = cdend12;
    } else if (s.LoopInfo == LOOP_UPLOAD) {
        length = s.FileRemainder;
        done = cdend11;
    } else {
        return -1;
    }
    _CdStreamStart(s.SectorStart, s.FileSeek, s.IOPCurrentAddress, s.FileSize, length, slot, done);
    return 0;
}

// The upload pass's read: the whole sample, then its transfer.
int LoadResidentSample(int slot)
{
    BeginStep(slot);
    return LoadDataFromDisk(slot, StreamBuffer[slot].IOPBufferSize, cdend6);
}

} // namespace iop::siop
