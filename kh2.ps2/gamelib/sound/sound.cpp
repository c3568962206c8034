// The sound client: batches of module commands, one remote call per update
// step, the status decode, plays by table row and the resident upload.
#include "gamelib/sound/sound.h"

#include "host/hostconsole.h"
#include "kh3d/khcamera.h"
#include "khmath/khmath.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

// PlaySfx walks its voices through 4 to 23, ROTATION_VOICES of them starting at ROTATION_FIRST,
// and leaves 0 to 3 out of the rotation.
enum { BIND_SPIN = 10000, UPLOAD_IDS = 1000, ROTATION_FIRST = 4, ROTATION_VOICES = 20 };
enum { STREAM_ANY_SLOT = 0x80, LOOP_FROM_TABLE = 2 };
enum { STATUS_UPLOAD_RESULT_ID_UNKNOWN = 1, STATUS_UPLOAD_RESULT_NOT_FOUND = 2 };
// These three values are tied together: four buffers of 0xD700 bytes from 0x5010 end at 0x5010 +
// 0x35C00 = 0x3AC10, exactly where the resident sounds begin. A larger buffer or another slot
// needs RESIDENTS_FROM moved up as well.
enum { SLOT_BUFFERS_FROM = 0x5010, SLOT_BUFFER_BYTES = 0xD700, RESIDENTS_FROM = 0x3AC10 };

// Word 0 counts the queued commands. From word 1 on, each command is its code, its argument count
// and its arguments, packed without gaps.
alignas(64) IOPCommandBatch senddata;
// Words used after word 0, so the next command's code goes into word IOP_Cnt + 1.
int IOP_Cnt;
unsigned short IOPCommandData[IOP_COMMAND_ARGS];
alignas(64) IOPStatusBlock sbuff2;
HOSTSIFCLIENT gCd;

int SOUND_STREAM_CD_ACCESS, SOUND_STREAM_STATUS;
int SOUND_STREAM_SPU_CHAN[SOUND_STREAMS], SOUND_STREAM_ID[SOUND_STREAMS];
int SOUND_STREAM_SPU_ADDR[SOUND_STREAMS], SOUND_STREAM_PLAY_HALF[SOUND_STREAMS];
int SOUND_STREAM_ENV[SOUND_STREAMS];
int SOUND_SFX_TRANSFER_END, SOUND_CD_STATUS, SOUND_IOP_REQUEST_LOAD = -1;
int SOUND_SFX_TRANSFER_STATUS, SOUND_SPU_ADDR, SOUND_STEREO_READY_FLAG;
unsigned char SOUND_SPUKeyStatus[SOUND_VOICES];

int SChan = ROTATION_FIRST;
int Attack = 0, Release = 16;
float soundstartfade = 2.0f, soundendfade = 15.0f;

ADPCM_FILENAME_INFO ADPCM_FileNames[SOUND_FILE_TABLE_CAPACITY] = {ADPCM_FILE_TABLE_ROWS};

// The run-time's printf to the console; no memory is allocated.
static void SoundPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void SoundPrint(const char *format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    HostConsolePrint(line);
}

// Appends one command, taking its arguments from IOPCommandData, which must be filled first. With
// IOP_Cnt at 0, a command with two arguments fills words 1 to 4 and leaves IOP_Cnt at 4, so the
// next code lands in word 5. A command that does not fit is dropped whole and the batch stays as
// it was.
void SetIOPCommand(unsigned short code, short count)
{
    // The staging area holds no more, and a negative count would shrink the
    // batch under the commands already queued.
    if (count < 0 || count > IOP_COMMAND_ARGS || IOP_Cnt + count + 3 >= IOP_BATCH_WORDS) {
        SoundPrint("*** Function:SetIOPCommand - IOP Buffer full ***\n");
        return;
    }
    senddata[IOP_Cnt + 1] = code;
    senddata[IOP_Cnt + 2] = (unsigned short)count;
    for (int arg = 0; arg < count; arg++)
        senddata[IOP_Cnt + 3 + arg] = IOPCommandData[arg];
    IOP_Cnt += count + 2;
    senddata[0]++;
}

// Each argument is cut to its low 16 bits, so -1 travels as 0xFFFF and a wider value has to be
// split by the caller.
static void Queue(unsigned short code, std::initializer_list<int> args)
{
    int at = 0;
    for (int arg : args)
        IOPCommandData[at++] = (unsigned short)arg;
    SetIOPCommand(code, (short)args.size());
}

// Attack sits in the low byte and release in the high byte: the defaults 0 and 16 give 4096, or
// 0x1000.
static int Envelope(int attack, int release) { return attack + release * 256; }

void SOUND_CopyIOPBuffer(void)
{
    SOUND_STREAM_CD_ACCESS = sbuff2[0];
    SOUND_STREAM_STATUS = sbuff2[1];
    for (int slot = 0; slot < SOUND_STREAMS; slot++) {
        SOUND_STREAM_SPU_CHAN[slot] = sbuff2[2 + slot];
        SOUND_STREAM_ID[slot] = sbuff2[6 + slot];
        SOUND_STREAM_SPU_ADDR[slot] = sbuff2[10 + slot];
        SOUND_STREAM_PLAY_HALF[slot] = sbuff2[14 + slot];
        SOUND_STREAM_ENV[slot] = sbuff2[18 + slot];
    }
    SOUND_SFX_TRANSFER_END = sbuff2[22];
    SOUND_CD_STATUS = sbuff2[23];
    SOUND_IOP_REQUEST_LOAD = sbuff2[24];
    SOUND_SFX_TRANSFER_STATUS = sbuff2[26];
    SOUND_SPU_ADDR = sbuff2[27];
    SOUND_STEREO_READY_FLAG = sbuff2[28];
    // Each word holds 16 voices at two bits apiece, the lowest voice in the top bits. Voice 17 is
    // group 1, j = 1, so it comes from bits 29 and 28 of word 30. This overwrites every entry,
    // including marks made by SOUND_FindFreeSPUChannel.
    for (int group = 0; group < 3; group++)
        for (int j = 0; j < 16; j++)
            SOUND_SPUKeyStatus[16 * group + j] = (unsigned int)sbuff2[29 + group] >> (30 - 2 * j) & 3;
}

// Decodes before it sends, so the globals show an earlier call's reply and not the one this call
// brings. Returns the number of words sent, without the count word, or one of the two SOUND_FLUSH
// codes.
int FlushIOPCommand(int mode)
{
    SOUND_CopyIOPBuffer();
    // While a call is still running the batch is kept, and later commands are added behind those
    // already waiting.
    if (HostSifCheckStatRpc(&gCd))
        return SOUND_FLUSH_BUSY;
    if (senddata[0] == 0)
        return SOUND_FLUSH_EMPTY;
    HostSifCallRpc(&gCd, SOUND_FUNCTION, mode, senddata, sizeof senddata, sbuff2, sizeof sbuff2);
    int sent = IOP_Cnt;
    senddata[0] = 0;
    IOP_Cnt = 0;
    return sent;
}

// Sends a caller's block directly, past the command queue. The length is that of senddata, so the
// block must be at least that large.
int SOUND_SIFTransfer(int function, void *send, int mode)
{
    HostSifCallRpc(&gCd, (unsigned int)function, mode, send, sizeof senddata, sbuff2, sizeof sbuff2);
    return sbuff2[0];
}

// Binds until the server answers; a refused bind stops the program.
static void Bind(void)
{
    HostSifInitRpc();
    for (;;) {
        if (HostSifBindRpc(&gCd, SOUND_SERVER) < 0) {
            SoundPrint("error: sceSifBindRpc \n");
            HostHalt();
        }
        for (int spin = 0; spin < BIND_SPIN; spin++)
            asm volatile(""); // a short wait, kept by the compiler
        // An accepted bind is not enough: until the server field is set, the loop binds again.
        if (gCd.server)
            return;
    }
}

int SOUND_InitIOP(void)
{
    Bind();
    return 1;
}

int init_adpcm(void)
{
    Bind();
    SOUND_InitSPU();
    SOUND_InitStreamData();
    for (int slot = 0; slot < SOUND_STREAMS; slot++)
        SOUND_AllocateStreamBuffer(slot, SLOT_BUFFERS_FROM + slot * SLOT_BUFFER_BYTES, SLOT_BUFFER_BYTES);
    SOUND_SetSPUWriteAddress(RESIDENTS_FROM);
    SOUND_SetMaxStreamLimit(SOUND_STREAMS);
    FlushIOPCommand(HOST_SIF_WAIT);
    return 0;
}

// Uploads ids in sequence until the module reports one as unknown, so a gap in the numbering ends
// the run early. An id whose file is missing is only reported, and the run goes on.
void TransferAllSpotFX(void)
{
    SoundPrint("Transfering resident SFX....\n");
    int found = 0;
    for (int index = 0; index < UPLOAD_IDS; index++) {
        int id = ADPCM_FIRST_RESIDENT_ID + index;
        SOUND_TransferSFX(id, index);
        SOUND_GetStatus(SOUND_NO_ECHO);
        FlushIOPCommand(HOST_SIF_WAIT);
        // The flush decoded the status before its call, so this second decode is what picks up the
        // reply to this upload.
        SOUND_CopyIOPBuffer();
        // The flag is the one decoded before each pass's call, so one more
        // poll follows the end of the upload.
        while (SOUND_SFX_TRANSFER_STATUS) {
            // On the first pass the batch is empty, so this flush only decodes; the status request
            // queued below goes out on the next pass.
            FlushIOPCommand(HOST_SIF_WAIT);
            SOUND_GetStatus(SOUND_NO_ECHO);
        }
        if (SOUND_SFX_TRANSFER_END == STATUS_UPLOAD_RESULT_ID_UNKNOWN) {
            SoundPrint("End of transfer. Found %d resident SFX\n", found);
            return;
        }
        if (SOUND_SFX_TRANSFER_END == STATUS_UPLOAD_RESULT_NOT_FOUND)
            SoundPrint("File Not Found (id %x)\n", id);
        else
            found++;
    }
}

void SoundUpdate(void)
{
    // Echoes the slot from the last decoded load request, with -1 sent as 0xFFFF. The stream
    // thread holds a load back until the echo matches its own request. The command also keeps the
    // batch from being empty, so the flush has something to send.
    SOUND_GetStatus(SOUND_IOP_REQUEST_LOAD & 0xFFFF);
    FlushIOPCommand(HOST_SIF_NOWAIT);
}

void PlaySfx(int row, int left, int right, int pitch)
{
    // Rows come from scene files too: a row past the sounds reads the
    // terminator or beyond the table.
    if (row < 0 || row >= ADPCM_FILE_ROWS)
        return;
    int id = ADPCM_FileNames[row].ID;
    if (id < ADPCM_FIRST_RESIDENT_ID)
        SOUND_PlayStream(id, STREAM_ANY_SLOT, 0, left, right, pitch, LOOP_FROM_TABLE, Attack, Release);
    else
        SOUND_PlaySFX(id, SChan, left, right, pitch, Attack, Release);
    // Steps 4, 5 and so on to 23, then (23 - 3) % 20 + 4 = 4 again. Streamed rows advance it too,
    // although they do not use it.
    SChan = (SChan - 3) % ROTATION_VOICES + ROTATION_FIRST;
}

void PlaySfx3d(const KHVEC *position, int row, int left, int right, int pitch)
{
    const float *camera = global_camera.mtx.m[3];
    float dx = position->x - camera[0], dy = position->y - camera[1], dz = position->z - camera[2];
    float distance = KhFsqrt(dx * dx + dy * dy + dz * dz);
    if (soundendfade < distance)
        return;
    // Here the distance is above the start and not above the end, so the divisor is positive. The
    // fade is squared: at 8.5, halfway from 2 to 15, it is 0.5 * 0.5 = 0.25, and a volume of 1000
    // becomes 250.
    if (soundstartfade < distance) {
        float fade = (soundendfade - distance) / (soundendfade - soundstartfade);
        fade *= fade;
        left = (int)(left * fade);
        right = (int)(right * fade);
    }
    PlaySfx(row, left, right, pitch);
}

// Searches first to last, both included. Returns -1 when no voice is free, -2 or -3 for a bad
// range.
int SOUND_FindFreeSPUChannel(int first, int last)
{
    if (first >= SOUND_VOICES)
        return -2;
    if (last < first || last >= SOUND_VOICES)
        return -3;
    for (int voice = first; voice <= last; voice++)
        if (SOUND_SPUKeyStatus[voice] == SOUND_KEY_FREE) {
            // Marked in the local copy so that a second search before the next status decode does
            // not return the same voice.
            SOUND_SPUKeyStatus[voice] = SOUND_KEY_RESERVED;
            return voice;
        }
    return -1;
}

// A result of 0 means only that the voice number passed the check; a full batch still drops the
// command.
int SOUND_PlaySFX(int id, int voice, int left, int right, int pitch, int attack, int release)
{
    if (voice >= SOUND_VOICES)
        return -1;
    Queue(0, {id, voice, left, right, pitch, Envelope(attack, release)});
    return 0;
}

int SOUND_PlayStream(int id, int slot, int voice, int left, int right, int pitch, int loop, int attack, int release)
{
    if (voice >= SOUND_VOICES)
        return -1;
    // Slot and voice share a word, slot in the high byte: slot 0x80 with voice 0 gives 0x8000.
    Queue(1, {id, voice + slot * 256, left, right, pitch, loop, Envelope(attack, release)});
    return 0;
}

int SOUND_SetChannelVolume(int voice, int left, int right)
{
    if (voice >= SOUND_VOICES)
        return -1;
    Queue(2, {voice, left, right});
    return 0;
}

int SOUND_SetChannelPitch(int voice, int pitch)
{
    if (voice >= SOUND_VOICES)
        return -1;
    Queue(3, {voice, pitch});
    return 0;
}

int SOUND_StopSound(int voice)
{
    if (voice >= SOUND_VOICES)
        return -1;
    Queue(4, {voice});
    return 0;
}

int SOUND_StopStream(int n)
{
    if (n < 0)
        return -1;
    Queue(5, {n});
    return 0;
}

void SOUND_TransferSFX(int id, int index) { Queue(6, {id, index}); }
void SOUND_InitSPU(void) { Queue(7, {}); }
void SOUND_GetStatus(int echo) { Queue(9, {echo}); }
void SOUND_Pause(void) { Queue(10, {}); }
void SOUND_Resume(void) { Queue(11, {}); }
void SOUND_InitStreamData(void) { Queue(12, {}); }

// 32-bit values travel as two words, high half first.
void SOUND_AllocateStreamBuffer(int slot, unsigned int address, unsigned int size)
{
    // For slot 1 at 0x12710 with 0xD700 bytes, the words are 1, 1, 0x2710, 0 and 0xD700.
    Queue(13, {slot, (int)(address >> 16), (int)(address & 0xFFFF), (int)(size >> 16), (int)(size & 0xFFFF)});
}

void SOUND_SetSPUWriteAddress(unsigned int address) { Queue(14, {(int)(address >> 16), (int)(address & 0xFFFF)}); }
void SOUND_CloseStreamBuffer(int slot) { Queue(15, {slot}); }
void SOUND_SetMaxStreamLimit(int n) { Queue(16, {n}); }
void SOUND_CheckAndStartStereo(int voice1, int voice2, int pitch) { Queue(17, {voice1, voice2, pitch}); }
void SOUND_CancelCheckStereo(void) { Queue(18, {}); }

// The module sets the core's reverb return volume to 0 while it switches the effect on, so
// SOUND_SetEffectMasterVolume has to be queued after this one.
void SOUND_EnableEffects(int core, int mode, int depth_left, int depth_right, int delay, int feedback)
{
    Queue(19, {core, mode, depth_left, depth_right, delay, feedback});
}

void SOUND_DisableEffects(int core) { Queue(20, {core}); }
void SOUND_SetEffectMasterVolume(int core, int left, int right) { Queue(21, {core, left, right}); }
// Replaces the core's whole send mask, so single-voice settings made earlier are lost.
void SOUND_AllChannelEffectsOn(int core) { Queue(22, {core}); }
void SOUND_AllChannelEffectsOff(int core) { Queue(23, {core}); }
// The voice number selects the core as well: voice 30 is bit 6 of core 1's mask, and the other
// bits keep their state.
void SOUND_SetChannelEffectOn(int voice) { Queue(24, {voice}); }
void SOUND_SetChannelEffectOff(int voice) { Queue(25, {voice}); }
