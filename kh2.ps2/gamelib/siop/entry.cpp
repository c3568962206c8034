// The sound module's start, its remote-call server and the interpreter of
// the game's command batches.
#include "gamelib/siop/siop.h"

#include "host/iop/iopkernel.h"
#include "host/iop/iopmodule.h"
#include "host/iop/iopsif.h"

#include <cstring>

namespace iop::siop {

enum { SERVER_ID = 0x12345, SERVER_PRIORITY = 30, SERVER_STACK = 2048 };
enum { INTR_SPU_DMA0 = 36, INTR_SPU_DMA1 = 40, INTR_SPU = 9 };

// Receive buffer of the remote calls. The game's batch arrives here, and RPC_WORDS is the bound
// AdpcmSetParam checks against while walking it.
unsigned short rpc_arg[RPC_WORDS];
int AnyFiles, ResStatus, UserMaxStreams, SYSTEMWAIT2;
unsigned int StreamMemoryEnd;
unsigned char CD_SPOT_TRANS;

// The RPC library keeps using both structures by address for as long as the server loop runs, so
// they must outlive every call.
static SIFQUEUE queue_data;
static SIFSERVER server_data;

// Body of the server thread. The queue is tied to the calling thread's id, so it has to be set up
// here and not in start; the server is then registered on that queue before the loop begins to
// wait for calls.
static void sce_adpcm_loop(void *)
{
    CpuEnableIntr();
    EnableIntr(INTR_SPU_DMA0);
    EnableIntr(INTR_SPU_DMA1);
    EnableIntr(INTR_SPU);
    sceSifInitRpc(0);
    sceSifSetRpcQueue(&queue_data, GetThreadId());
    sceSifRegisterRpc(&server_data, SERVER_ID, ProcessEECommand, rpc_arg, &queue_data);
    sceSifRpcLoop(&queue_data);
}

// Module entry point. It only prepares the SIF and starts the server thread, then returns; the
// thread goes on serving calls because the module stays resident.
int start(void)
{
    CpuEnableIntr();
    if (!sceSifCheckInit())
        sceSifInit();
    sceSifInitRpc(0);
    int thread = CreateThread(IOP_THREAD_ATTR_C, sce_adpcm_loop, SERVER_PRIORITY, SERVER_STACK);
    // Without the thread nothing would answer the game's calls, so the module asks to be unloaded.
    if (thread <= 0)
        return IOP_MODULE_UNLOAD;
    StartThread(thread, nullptr);
    printf(" Exit MultiStream Thread Load \n");
    return IOP_MODULE_RESIDENT;
}

// Function 0 carries a command batch, which is run to its end before the reply buffer is returned.
// Any other function is only logged, with the first four bytes of its data as the number, and gets
// the same reply buffer.
void *ProcessEECommand(unsigned int function, void *data, int)
{
    if (function == 0) {
        AdpcmSetParam((const unsigned short *)data);
    } else {
        int first;
        memcpy(&first, data, sizeof first);
        printf("Driver error: unknown command %d \n", first);
    }
    return ret;
}

static bool IsVoice(unsigned int voice) { return voice < VOICES; }
static bool IsCore(unsigned int core) { return core < 2; }
static bool IsSlot(unsigned int slot) { return slot < MAX_STREAMS; }

// Numbers from the batch index the voice and reverb tables and pick
// registers, so a number outside them drops the command as an unknown code is.
static void RunCommand(int code, const unsigned short *a)
{
    switch (code) {
    case 0:
        if (AnyFiles && IsVoice(a[1]))
            PlayResidentSFX(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    case 1:
        // Only the low byte is checked as the voice, but the whole word is passed on: 0x0103 is
        // checked as voice 3.
        if (AnyFiles && IsVoice(a[1] & 0xFF)) {
            SYSTEMWAIT2 = 1; // the stream thread leaves the slots alone meanwhile
            USR_StartStream(a[1], a[2], a[3], a[0], a[4], a[5], a[6]);
            SYSTEMWAIT2 = 0;
        }
        break;
    case 2:
        if (IsVoice(a[0]))
            SetChannelVolume(a[0], a[1], a[2]);
        break;
    case 3:
        if (IsVoice(a[0]))
            SetChannelPitch(a[0], a[1]);
        break;
    case 4:
        if (IsVoice(a[0]))
            KeyOffVoice(a[0]);
        break;
    case 5:
        // The word has two ranges: from STOP_BY_SLOT up it names a slot, offset by that constant.
        // The comparison comes first, so the subtraction is never negative when IsSlot sees it.
        if (AnyFiles && (a[0] < STOP_BY_SLOT || IsSlot(a[0] - STOP_BY_SLOT)))
            StopStream(a[0]);
        break;
    case 6:
        // With no files the transfer is not tried and the status is simply 1.
        ResStatus = AnyFiles ? TransferResidentSampleBank(a[0], a[1]) : 1;
        break;
    case 7:
        AdpcmSdInit(0, 0);
        break;
    case 9:
        // Stored before the two status calls, so they already run with the new value.
        LoadFromEE = a[0];
        GetChannelStatus();
        AdpcmGetStatus(0);
        break;
    case 10:
        PauseAll();
        break;
    case 11:
        ResumeAll();
        break;
    case 12:
        InitStreamData();
        break;
    case 13:
        if (IsSlot(a[0]))
            ADPCM_AllocIOPMemory(a[0], (unsigned int)a[1] << 16 | a[2], (unsigned int)a[3] << 16 | a[4]);
        break;
    case 14:
        StreamMemoryEnd = (unsigned int)a[0] << 16 | a[1];
        break;
    case 15:
        if (IsSlot(a[0]))
            ADPCM_FreeIOPMemory(a[0]);
        break;
    case 16:
        // A number of MAX_STREAMS or more leaves the old value in place.
        if (a[0] < MAX_STREAMS)
            UserMaxStreams = a[0];
        break;
    case 17:
        if (IsVoice(a[0]) && IsVoice(a[1]))
            InitCheckStereoStatus(a[0], a[1], a[2]);
        break;
    case 18:
        ClearCheckStereoStatus();
        break;
    case 19:
        if (IsCore(a[0]))
            SOUND_EnableEffects(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    case 20:
        if (IsCore(a[0]))
            SOUND_DisableEffects(a[0]);
        break;
    case 21:
        if (IsCore(a[0]))
            SOUND_SetEffectMasterVolume(a[0], a[1], a[2]);
        break;
    case 22:
        if (IsCore(a[0]))
            SOUND_AllChannelEffectsOn(a[0]);
        break;
    case 23:
        if (IsCore(a[0]))
            SOUND_AllChannelEffectsOff(a[0]);
        break;
    case 24:
        if (IsVoice(a[0]))
            SOUND_SetChannelEffectOn(a[0]);
        break;
    case 25:
        if (IsVoice(a[0]))
            SOUND_SetChannelEffectOff(a[0]);
        break;
    default: // code 8 and codes outside the table
        break;
    }
}

// The walk never leaves rpc_arg: a negative count or a command running past
// its last word ends the batch, and a command too long for the scratch array
// is passed over uncopied.
void AdpcmSetParam(const unsigned short *batch)
{
    static unsigned short args[COMMAND_ARGS];
    // Word 0 is the number of commands; each command is a code, an argument count and that many
    // arguments. The batch 2, 2, 3, 5, 100, 100, 10, 0 sets the volume of voice 5 to 100, 100 and
    // then pauses everything.
    int count = (short)batch[0];
    int at = 1;
    for (int i = 0; i < count; i++) {
        // Both the code and the argument count must lie inside the buffer before either is read.
        if (at + 2 > RPC_WORDS)
            return;
        int code = (short)batch[at];
        int n = (short)batch[at + 1];
        at += 2;
        if (n < 0 || at + n > RPC_WORDS)
            return;
        if (n <= COMMAND_ARGS) {
            memcpy(args, batch + at, n * sizeof *args);
            RunCommand(code, args);
        }
        // Steps by the stated count whatever became of the command, so an unknown or overlong one
        // does not shift those behind it.
        at += n;
    }
}

static const IOPMODULE stream_module = {"STREAM.IRX", "multi_streamer", 0x0102, start};
// The comma expression yields 1 whatever the call returns. The variable exists only so that the
// module is registered during static initialisation.
[[maybe_unused]] static const int registered = (IopRegisterModule(&stream_module), 1);

} // namespace iop::siop
