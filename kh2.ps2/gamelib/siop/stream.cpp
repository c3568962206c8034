// The stream slots: their reset, their buffers, and the starts and stops the
// game queues; the stream thread carries the queued work out.
#include "gamelib/siop/siop.h"

#include "host/iop/iopkernel.h"

namespace iop::siop {

enum { MIN_BUFFER = 64, BUFFER_ALIGN = 32, FASTEST_RELEASE = 0x1FC0 };

STREAMDATA StreamBuffer[MAX_STREAMS];
unsigned int SlotStarts[MAX_STREAMS];

void InitStreamData(void)
{
    FilesOnCD = 0;
    _CdStreamInit();
    CD_SPOT_TRANS = 0;
    StereoStarted = StereoChan1 = StereoChan2 = 0;
    StereoPitch = 0;
    for (STREAMDATA &slot : StreamBuffer) {
        slot.Error = NO_DISC_ERROR;
        slot.Status = 0;
        slot.VolL = slot.VolR = 0;
        slot.IOPAddress = 0;
        slot.PlayingHalf = 0;
        slot.iStatus = STEP_IDLE;
    }
    InitADPCMFiles();
    StartStreamThread();
}

// A buffer's halves are refilled whole and its last block's flags are
// written at offsets taken from its size, so a size that cannot hold both
// halves as whole blocks is refused.
void ADPCM_AllocIOPMemory(int slot, unsigned int spu_address, unsigned int size)
{
    STREAMDATA &s = StreamBuffer[slot];
    if (size < MIN_BUFFER || size % BUFFER_ALIGN) {
        printf("ERROR: IOP Buffer size %x refused for StreamBuffer %x\n", size, slot);
        return;
    }
    if (s.IOPAddress) {
        printf("ERROR: IOP Buffer already allocated for StreamBuffer %x\n", slot);
        return;
    }
    s.IOPAddress = (unsigned int)(unsigned long)AllocSysMemory(IOP_ALLOC_FIRST, size, nullptr);
    s.AllocSize = size;
    s.AllocHalfSize = size / 2;
    s.AllocSPUAddress = spu_address;
}

void ADPCM_FreeIOPMemory(int slot)
{
    STREAMDATA &s = StreamBuffer[slot];
    if (!s.IOPAddress) {
        printf("buffer %x not allocated\n", slot);
        return;
    }
    FreeSysMemory((void *)(unsigned long)s.IOPAddress);
    s.IOPAddress = 0;
}

// The channel word holds the voice in its low byte and the slot in its high
// byte, 0x80 for any free one.
int USR_StartStream(int channel_word, int left, int right, int id, int pitch, int loop, int AR)
{
    int voice = channel_word & 0xFF, named = channel_word >> 8 & 0xFF;
    StopStream(voice);
    int slot = -1;
    if (named == ANY_FREE_SLOT) {
        for (int s = 0; s < UserMaxStreams && slot < 0; s++)
            if (!StreamBuffer[s].Status)
                slot = s;
        if (slot < 0)
            return -2;
    } else {
        if (named >= UserMaxStreams)
            return -3;
        slot = named;
    }
    // The request of the stream this slot held would otherwise start the
    // new one with the old file's position.
    if (IOPRequestLoad == slot)
        CancelRequest();
    SlotStarts[slot]++;
    STREAMDATA &s = StreamBuffer[slot];
    s.iStatus = loop == LOOP_UPLOAD ? STEP_UPLOAD : STEP_START;
    s.USR_Channel = voice;
    s.USR_VolL = left;
    s.USR_VolR = right;
    s.USR_StrID = id;
    s.USR_Pitch = pitch;
    s.USR_LInfo = loop;
    s.USR_AR = AR;
    s.Status = 1;
    return slot;
}

static void StopSlot(STREAMDATA &s)
{
    s.Status = 0;
    sceSdSetParam(SdVoiceSelector(SD_PITCH, s.Channel), 0);
    KeyOffVoice(s.Channel);
    sceSdSetParam(SdVoiceSelector(SD_ENVELOPE2, s.Channel), FASTEST_RELEASE);
    SPU_KeyStatus[s.Channel] = KEY_SILENT;
}

// Below 64 a voice: the first active slot playing it; from 64 on a slot number.
void StopStream(int voice_or_slot)
{
    if (voice_or_slot >= STOP_BY_SLOT) {
        STREAMDATA &s = StreamBuffer[voice_or_slot & 63];
        if (s.Status) {
            StopSlot(s);
            s.iStatus = STEP_IDLE;
        }
        return;
    }
    for (STREAMDATA &s : StreamBuffer)
        if (s.Status && s.Channel == voice_or_slot) {
            StopSlot(s);
            return;
        }
}

} // namespace iop::siop
