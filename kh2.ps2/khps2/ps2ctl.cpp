// Pads through the pad library, and the demo recorder that sits in their
// read.
#include "khps2/ps2ctl.h"

#include "host/hostpad.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khps2/ps2video.h"

#include <cstdint>
#include <cstring>

static const char ps2ctl_path[] = "..\\kh2.ps2\\khps2\\ps2ctl";

KHPADREC *PadRecInfo;
int PadDemoEnd;

static unsigned char *PadFrame(int index)
{
    return (unsigned char *)(PadRecInfo + 1) + index * KHPAD_FRAME_SIZE;
}

static void *DmaArea(KHPAD *pad)
{
    return (void *)(((uintptr_t)pad->dma_area + PAD_DMA_AREA_ALIGN - 1) &
                    ~(uintptr_t)(PAD_DMA_AREA_ALIGN - 1));
}

KHPAD *KhPs2OpenPad(int port, int slot)
{
    static const unsigned char actuator_align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    KhPs2InitIOP();
    KHPAD *pad = (KHPAD *)KhMemAllocFn(sizeof(KHPAD), ps2ctl_path, __LINE__);
    if (!pad)
        return nullptr;
    memset(pad, 0, sizeof *pad);
    pad->port = port;
    pad->slot = slot;
    pad->left_x_scale = pad->left_y_scale = pad->right_x_scale = pad->right_y_scale = 1.0f;
    pad->left_x_dead = pad->left_y_dead = pad->right_x_dead = pad->right_y_dead = 0.1f;
    memcpy(pad->actuator_align, actuator_align, sizeof actuator_align);
    if (HostPadPortOpen(port, slot, DmaArea(pad)) != 1) {
        KhMemFreeFn(pad, ps2ctl_path, __LINE__);
        return nullptr;
    }
    return pad;
}

void KhPs2ClosePad(KHPAD *pad)
{
    HostPadPortClose(pad->port, pad->slot);
    KhMemFreeFn(pad, ps2ctl_path, __LINE__);
}

void KhPs2PadSetMotors(KHPAD *pad, int small, int large)
{
    if (!(pad->flags & KHPAD_ANALOG))
        return;
    pad->actuator_values[0] = small > 0 ? 1 : 0;
    pad->actuator_values[1] = (unsigned char)large;
    HostPadSetActDirect(pad->port, pad->slot, pad->actuator_values);
}

int DeadZoneValue(int value)
{
    enum { ZONE = 32 };
    if (value >= ZONE)
        return (value - ZONE) * 255 / (255 - ZONE);
    if (value <= -ZONE)
        return (value + ZONE) * 255 / (255 - ZONE);
    return 0;
}

int KhPs2ApplyDeadZone(int raw, int zone)
{
    KH_ASSERT(ps2ctl_path, zone < 255);
    int value = raw - 128;
    if (value > 0)
        value = value < zone ? 0 : value - zone;
    else
        value = value > -zone ? 0 : value + zone;
    return value * 255 / (255 - zone);
}

// Scaled so that a full deflection gives about 1.0, with the inner dead part
// cut away.
static float StickFloat(int value, float scale, float dead)
{
    float f = (float)value * (scale + dead) / 128.0f;
    if (f > 0.0f)
        return f - dead > 0.0f ? f - dead : 0.0f;
    if (f < 0.0f)
        return f + dead < 0.0f ? f + dead : 0.0f;
    return f;
}

static void DecodeSticks(KHPAD *pad)
{
    const unsigned char *data = pad->read_data;
    pad->left_x = data[6] - 128;
    pad->left_y = 128 - data[7];
    pad->right_x = data[4] - 128;
    pad->right_y = 128 - data[5];
    if (pad->flags & KHPAD_DEAD_ZONE) {
        pad->left_x = DeadZoneValue(pad->left_x);
        pad->left_y = DeadZoneValue(pad->left_y);
        pad->right_x = DeadZoneValue(pad->right_x);
        pad->right_y = DeadZoneValue(pad->right_y);
    }
    pad->left_fx = StickFloat(pad->left_x, pad->left_x_scale, pad->left_x_dead);
    pad->left_fy = StickFloat(pad->left_y, pad->left_y_scale, pad->left_y_dead);
    pad->right_fx = StickFloat(pad->right_x, pad->right_x_scale, pad->right_x_dead);
    pad->right_fy = StickFloat(pad->right_y, pad->right_y_scale, pad->right_y_dead);
}

static void DecodeButtons(KHPAD *pad)
{
    unsigned int buttons = ((unsigned int)pad->read_data[2] << 8 | pad->read_data[3]) ^ 0xFFFF;
    pad->buttons_pressed = buttons & (buttons ^ pad->buttons_previous);
    pad->buttons_previous = buttons;
    pad->buttons = buttons;
}

static void RestartSetup(KHPAD *pad)
{
    pad->setup_state = 0;
    pad->flags &= ~(KHPAD_ANALOG | KHPAD_PRESSURE | KHPAD_VALID);
}

// A request is asked after twice: a first answer of failed goes back, a
// second of complete goes on, anything else waits.
static int AfterRequest(KHPAD *pad, int failed, int waiting, int complete)
{
    if (HostPadGetReqState(pad->port, pad->slot) == PAD_REQUEST_FAILED)
        return failed;
    if (HostPadGetReqState(pad->port, pad->slot) == PAD_REQUEST_COMPLETE)
        return complete;
    return waiting;
}

// One step towards locked analog mode with the motors assigned and, where
// the buttons sense pressure, pressure mode.
static int SetupStep(KHPAD *pad)
{
    int port = pad->port, slot = pad->slot;
    switch (pad->setup_state) {
    case 0: {
        RestartSetup(pad);
        pad->id = HostPadInfoMode(port, slot, PAD_INFO_CURRENT_ID, 0);
        if (pad->id == 0)
            return 0;
        int extended_id = HostPadInfoMode(port, slot, PAD_INFO_CURRENT_EXTENDED_ID, 0);
        if (extended_id > 0)
            pad->id = extended_id;
        if (pad->id == PAD_ID_DIGITAL)
            return 1;
        return pad->id == PAD_ID_ANALOG ? 4 : KHPAD_READY;
    }
    case 1:
        return HostPadInfoMode(port, slot, PAD_INFO_ID_TABLE, -1) != 0 ? 2 : KHPAD_READY;
    case 2:
        return HostPadSetMainMode(port, slot, PAD_MODE_ANALOG, PAD_MODE_LOCK) == 1 ? 3 : 2;
    case 3:
        return AfterRequest(pad, 2, 3, 0);
    case 4:
        // A controller without motors leaves here for ready: mark it analog
        // now, or its sticks would never be decoded.
        if (pad->id == PAD_ID_ANALOG)
            pad->flags |= KHPAD_ANALOG;
        if (HostPadInfoAct(port, slot, -1, 0) == 0)
            return KHPAD_READY;
        return HostPadSetActAlign(port, slot, pad->actuator_align) == 1 ? 5 : 4;
    case 5:
        return AfterRequest(pad, 4, 5, 6);
    case 6:
        pad->flags |= KHPAD_ANALOG;
        return HostPadInfoPressMode(port, slot) == 1 ? 7 : KHPAD_READY;
    case 7:
        return HostPadEnterPressMode(port, slot) == 1 ? 8 : 7;
    case 8: {
        int next = AfterRequest(pad, 7, 8, KHPAD_READY);
        if (next == KHPAD_READY)
            pad->flags |= KHPAD_PRESSURE;
        return next;
    }
    }
    return KHPAD_READY;
}

// Reads the controller into the record; 1 when it delivered a reading.
static int ReadController(KHPAD *pad)
{
    unsigned char type = pad->read_data[1];
    if (HostPadRead(pad->port, pad->slot, pad->read_data) < 1) {
        // Marked as a frame without input: the button bytes, active low,
        // would otherwise decode as every button held.
        pad->read_data[2] = pad->read_data[3] = 0;
        pad->flags &= ~KHPAD_VALID;
        return 0;
    }
    DecodeButtons(pad);
    if (pad->flags & KHPAD_ANALOG)
        DecodeSticks(pad);
    pad->flags |= KHPAD_VALID;
    if (type != 0 && pad->read_data[1] != type) { // another kind of controller
        RestartSetup(pad);
        pad->buttons = 0;
    }
    return 1;
}

static void RecordFrame(KHPAD *pad)
{
    if (PadRecInfo->cursor >= PadRecInfo->capacity)
        return;
    if (!(pad->flags & KHPAD_VALID))
        pad->read_data[2] = 0;
    // A save takes 2 off the cursor, so one made in the first two frames
    // leaves it below 0: those frames count but are not kept, rather than
    // land in front of the buffer.
    if (PadRecInfo->cursor >= 0)
        memcpy(PadFrame(PadRecInfo->cursor), pad->read_data, KHPAD_FRAME_SIZE);
    PadRecInfo->cursor++;
}

static void ReplayFrame(KHPAD *pad, unsigned int previous_at_entry, int real_reading)
{
    pad->buttons_previous = previous_at_entry;
    pad->flags |= KHPAD_VALID;
    // Only a press read from the real pad in this call stops the demo; the
    // held word otherwise still holds the last replayed frame.
    if (real_reading && (pad->buttons & 0xFFFF))
        PadDemoEnd = 1;
    if (PadRecInfo->cursor < PadRecInfo->count - 2) {
        memcpy(pad->read_data, PadFrame(PadRecInfo->cursor++), KHPAD_FRAME_SIZE);
    } else {
        memcpy(pad->read_data, PadFrame(PadRecInfo->cursor), KHPAD_FRAME_SIZE);
        PadDemoEnd = 1;
    }
    if (pad->read_data[2] == 0) {
        pad->flags &= ~KHPAD_VALID;
        return;
    }
    DecodeButtons(pad);
    DecodeSticks(pad);
}

int KhPs2ReadPad(KHPAD *pad)
{
    unsigned int previous_at_entry = pad->buttons_previous;
    int real_reading = 0;
    int state = HostPadGetState(pad->port, pad->slot);
    if (state == PAD_STATE_DISCONNECTED)
        RestartSetup(pad);
    else if (pad->setup_state < KHPAD_READY)
        pad->setup_state = SetupStep(pad);
    else if (state == PAD_STATE_STABLE || state == PAD_STATE_FOUND)
        real_reading = ReadController(pad);

    if (PadRecInfo && pad->port == 0) {
        if (PadRecInfo->mode == PAD_RECORD)
            RecordFrame(pad);
        else if (PadRecInfo->mode == PAD_REPLAY)
            ReplayFrame(pad, previous_at_entry, real_reading);
    }
    return pad->flags & KHPAD_VALID ? -1 : 0;
}

void InitPadPlayRecord(const char *name, int mode, int frames, void *buffer)
{
    if (!PadRecInfo)
        PadRecInfo = (KHPADREC *)buffer;
    int buffer_size = frames * KHPAD_FRAME_SIZE;
    memset(PadRecInfo, 0, buffer_size);
    PadDemoEnd = 0;
    if (name && mode == PAD_REPLAY) {
        int size = KhFileLoadBuffer(name, PadRecInfo, buffer_size);
        if (size == 0)
            PadDemoEnd = 1;
        // The replay reads up to frame count - 2: keep that inside the file
        // (which the loader already kept inside the buffer).
        int frames_in_file =
            size < (int)sizeof(KHPADREC) ? 0 : (size - (int)sizeof(KHPADREC)) / KHPAD_FRAME_SIZE;
        if (PadRecInfo->count > frames_in_file + 1)
            PadRecInfo->count = frames_in_file + 1;
    }
    PadRecInfo->mode = mode;
    PadRecInfo->capacity = frames - 2;
    PadRecInfo->cursor = 0;
}

void SavePadRecord(const char *name)
{
    if (!PadRecInfo || !name || PadRecInfo->mode != PAD_RECORD)
        return;
    PadRecInfo->count = PadRecInfo->cursor - 2;
    PadRecInfo->cursor = PadRecInfo->count;
    KHFILE file = KhFileOpen(name, KHFILE_WRITE);
    if (!file)
        return;
    KhFileWrite(file, PadRecInfo, (PadRecInfo->count + 2) * KHPAD_FRAME_SIZE);
    KhFileClose(file);
}

int PadRecPtr(void) { return PadRecInfo ? PadRecInfo->cursor : 0; }

int KhPs2PadDemoEnd(void) { return PadDemoEnd; }

void PadPlayOff(void) { PadRecInfo = nullptr; }
