// The pad library answered from a model of each port's controller, with the
// player's input from a script of raw records or the keyboard.
#include "host/hostpad.h"

#include "host/hostvideo.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

enum { REQUEST_NONE, REQUEST_MAIN_MODE, REQUEST_ACT_ALIGN, REQUEST_PRESS_MODE };

// The keyboard pad's controls: 16 buttons and the left stick's 4 ways. Of a
// control's changes that no read has shown yet at most this many are kept:
// a tap just after a read showed the last one's press still shows whole,
// and keys pressed faster than the game reads leave it no further behind.
// Keys left still this many V-blanks while the game read nothing (a level
// loading) show as they are: a tap then is not carried into what follows.
enum { KEYBOARD_CONTROLS = 20, KEYBOARD_UNSHOWN_MOST = 3, KEYBOARD_STILL_BLANKS = 30 };

typedef struct HostPad {
    int kind;
    int open;
    int id;
    int pressure_on;
    int request; // running, REQUEST_NONE when finished
    int request_fails;
    int requested_id; // of a main-mode request
    int answer;       // of the last finished request
    int busy_answers;
    int failing_requests;
    int refuse_analog;
    int failing_reads;
    std::vector<unsigned char> script;
    size_t next_record;
    int keyboard; // played from the keyboard, not the script
    // The keyboard's controls the last read showed, and for each control
    // its changes (down or up) that no read has shown yet.
    unsigned int keys_shown;
    unsigned char keys_unshown[KEYBOARD_CONTROLS];
    unsigned long long keys_changed_blank; // of the last change
    int reads;
    unsigned char actuators[6];
} HostPad;

static void Plug(HostPad *pad, int kind)
{
    pad->kind = kind;
    pad->id = kind == HOST_PAD_NONE ? 0 : PAD_ID_DIGITAL;
    pad->pressure_on = 0;
    pad->request = REQUEST_NONE;
    pad->answer = PAD_REQUEST_COMPLETE;
    memset(pad->actuators, 0, sizeof pad->actuators);
}

static HostPad Plugged(int kind)
{
    HostPad pad = {};
    Plug(&pad, kind);
    return pad;
}

static HostPad pads[HOST_PADS] = {Plugged(HOST_PAD_PRESSURE), Plugged(HOST_PAD_NONE)};

static unsigned int keyboard_controls; // held

static HostPad *Pad(int port, int slot)
{
    return port >= 0 && port < HOST_PADS && slot == 0 ? &pads[port] : nullptr;
}

// The controller as the library sees it: plugged in, and its port open.
static HostPad *Connected(int port, int slot)
{
    HostPad *pad = Pad(port, slot);
    return pad && pad->open && pad->kind != HOST_PAD_NONE ? pad : nullptr;
}

static int HasAnalogMode(const HostPad *pad) { return pad->kind != HOST_PAD_DIGITAL; }

static int Actuators(const HostPad *pad)
{
    return pad->kind == HOST_PAD_ANALOG || pad->kind == HOST_PAD_PRESSURE ? 2 : 0;
}

static int SensesPressure(const HostPad *pad) { return pad->kind == HOST_PAD_PRESSURE; }

int HostPadPortOpen(int port, int slot, void *dma_area)
{
    HostPad *pad = Pad(port, slot);
    if (!pad || pad->open || (uintptr_t)dma_area % PAD_DMA_AREA_ALIGN != 0)
        return 0;
    pad->open = 1;
    return 1;
}

int HostPadPortClose(int port, int slot)
{
    HostPad *pad = Pad(port, slot);
    if (!pad || !pad->open)
        return 0;
    pad->open = 0;
    return 1;
}

int HostPadGetState(int port, int slot)
{
    return Connected(port, slot) ? PAD_STATE_STABLE : PAD_STATE_DISCONNECTED;
}

int HostPadInfoMode(int port, int slot, int term, int offset)
{
    static const int id_table[] = {PAD_ID_DIGITAL, PAD_ID_ANALOG};
    enum { MODES = sizeof id_table / sizeof id_table[0] };
    HostPad *pad = Connected(port, slot);
    if (!pad)
        return 0;
    switch (term) {
    case PAD_INFO_CURRENT_ID:
        return pad->id;
    case PAD_INFO_CURRENT_EXTENDED_ID:
        return SensesPressure(pad) ? pad->id : 0;
    case PAD_INFO_ID_TABLE:
        if (!HasAnalogMode(pad))
            return 0;
        if (offset == -1)
            return MODES;
        return offset >= 0 && offset < MODES ? id_table[offset] : 0;
    }
    return 0;
}

int HostPadInfoAct(int port, int slot, int actuator, int)
{
    HostPad *pad = Connected(port, slot);
    return pad && actuator == -1 ? Actuators(pad) : 0;
}

int HostPadInfoPressMode(int port, int slot)
{
    HostPad *pad = Connected(port, slot);
    return pad && SensesPressure(pad);
}

// A request is accepted when the controller can do it and none is running;
// whether it fails is settled now, its effect when it completes.
static HostPad *Request(int port, int slot, int request, int (*possible)(const HostPad *pad))
{
    HostPad *pad = Connected(port, slot);
    if (!pad || !possible(pad) || pad->request != REQUEST_NONE)
        return nullptr;
    pad->request = request;
    pad->request_fails = pad->failing_requests > 0 || (request == REQUEST_MAIN_MODE && pad->refuse_analog);
    if (pad->failing_requests > 0)
        pad->failing_requests--;
    return pad;
}

int HostPadSetMainMode(int port, int slot, int offset, int)
{
    if (offset != PAD_MODE_DIGITAL && offset != PAD_MODE_ANALOG)
        return 0;
    HostPad *pad = Request(port, slot, REQUEST_MAIN_MODE, HasAnalogMode);
    if (pad)
        pad->requested_id = offset == PAD_MODE_ANALOG ? PAD_ID_ANALOG : PAD_ID_DIGITAL;
    return pad != nullptr;
}

int HostPadSetActAlign(int port, int slot, const unsigned char *)
{
    return Request(port, slot, REQUEST_ACT_ALIGN, Actuators) != nullptr;
}

int HostPadEnterPressMode(int port, int slot)
{
    return Request(port, slot, REQUEST_PRESS_MODE, SensesPressure) != nullptr;
}

int HostPadGetReqState(int port, int slot)
{
    HostPad *pad = Connected(port, slot);
    if (!pad)
        return PAD_REQUEST_FAILED;
    if (pad->busy_answers > 0) {
        pad->busy_answers--;
        return PAD_REQUEST_BUSY;
    }
    if (pad->request == REQUEST_NONE)
        return pad->answer;
    if (pad->request_fails) {
        pad->answer = PAD_REQUEST_FAILED;
    } else {
        pad->answer = PAD_REQUEST_COMPLETE;
        if (pad->request == REQUEST_MAIN_MODE) {
            pad->id = pad->requested_id;
            pad->pressure_on = 0; // a new mode leaves pressure mode
        } else if (pad->request == REQUEST_PRESS_MODE) {
            pad->pressure_on = 1;
        }
    }
    pad->request = REQUEST_NONE;
    return pad->answer;
}

int HostPadSetActDirect(int port, int slot, const unsigned char *values)
{
    HostPad *pad = Connected(port, slot);
    if (!pad)
        return 0;
    memcpy(pad->actuators, values, sizeof pad->actuators);
    return 1;
}

// The raw record's type byte: the mode in the high nibble, the length of
// the data after it in 16-bit words in the low one.
static int TypeByte(const HostPad *pad)
{
    if (pad->id == PAD_ID_DIGITAL)
        return 0x41;
    return pad->pressure_on ? 0x79 : 0x73;
}

static int RecordLength(const HostPad *pad) { return 2 + 2 * (TypeByte(pad) & 0x0F); }

// A stick byte: 0 pushed to the low end, 255 to the high one, 128 at rest.
static unsigned char KeyboardStick(unsigned int controls, unsigned int to_low, unsigned int to_high)
{
    bool low = controls & to_low, high = controls & to_high;
    return low == high ? 0x80 : low ? 0x00 : 0xFF;
}

// What a read shows of the keyboard: each control's next change that no
// read has shown, else the control as it is. A game that reads its pad a
// few times a second still sees a quick tap, down at one read and up at
// the next, however soon it was let go.
static unsigned int KeyboardShown(HostPad *pad)
{
    if (HostVideoBlanks() - pad->keys_changed_blank > KEYBOARD_STILL_BLANKS) {
        memset(pad->keys_unshown, 0, sizeof pad->keys_unshown);
        pad->keys_shown = keyboard_controls;
    }
    for (int control = 0; control < KEYBOARD_CONTROLS; control++)
        if (pad->keys_unshown[control] > 0) {
            pad->keys_unshown[control]--;
            pad->keys_shown ^= 1u << control;
        }
    return pad->keys_shown;
}

// The record of the controls shown; no pressures, as the controller senses
// none.
static void KeyboardRecord(unsigned int controls, unsigned char *record)
{
    unsigned int released = ~controls & 0xFFFF;
    memset(record, 0, PAD_RECORD_SIZE);
    record[2] = (unsigned char)(released >> 8);
    record[3] = (unsigned char)released;
    record[4] = record[5] = 0x80; // the right stick at rest
    record[6] = KeyboardStick(controls, PAD_STICK_LEFT, PAD_STICK_RIGHT);
    record[7] = KeyboardStick(controls, PAD_STICK_UP, PAD_STICK_DOWN); // up is the low end
}

int HostPadRead(int port, int slot, unsigned char *data)
{
    static const unsigned char let_go[PAD_RECORD_SIZE] = {0, 0, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    HostPad *pad = Connected(port, slot);
    if (!pad)
        return 0;
    pad->reads++;
    if (pad->failing_reads > 0) {
        pad->failing_reads--;
        return 0;
    }
    unsigned char keys[PAD_RECORD_SIZE];
    const unsigned char *record = let_go;
    if (pad->keyboard) {
        KeyboardRecord(KeyboardShown(pad), keys);
        record = keys;
    } else if ((pad->next_record + 1) * PAD_RECORD_SIZE <= pad->script.size()) {
        record = &pad->script[pad->next_record++ * PAD_RECORD_SIZE];
    }
    memset(data, 0, PAD_READ_SIZE);
    data[1] = (unsigned char)TypeByte(pad);
    memcpy(data + 2, record + 2, RecordLength(pad) - 2);
    return PAD_READ_SIZE;
}

void HostPadConnect(int port, int kind)
{
    if (HostPad *pad = Pad(port, 0))
        Plug(pad, kind);
}

void HostPadSetScript(int port, const unsigned char *records, int count)
{
    if (HostPad *pad = Pad(port, 0)) {
        pad->script.assign(records, records + (size_t)count * PAD_RECORD_SIZE);
        pad->next_record = 0;
        pad->keyboard = 0;
    }
}

int HostPadLoadScript(int port, const char *path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return 0;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    HostPadSetScript(port, bytes.data(), (int)(bytes.size() / PAD_RECORD_SIZE));
    return 1;
}

void HostPadUseKeyboard(int port)
{
    if (HostPad *pad = Pad(port, 0)) {
        Plug(pad, HOST_PAD_ANALOG);
        pad->keyboard = 1;
        pad->keys_shown = keyboard_controls;
        memset(pad->keys_unshown, 0, sizeof pad->keys_unshown);
    }
}

// Dropping a control's two oldest unshown changes leaves it where it is.
void HostPadKeyboardHoldOnly(unsigned int controls)
{
    unsigned int changed = keyboard_controls ^ controls;
    if (!changed)
        return;
    for (HostPad &pad : pads) {
        for (int control = 0; control < KEYBOARD_CONTROLS; control++)
            if (changed & 1u << control && ++pad.keys_unshown[control] > KEYBOARD_UNSHOWN_MOST)
                pad.keys_unshown[control] -= 2;
        pad.keys_changed_blank = HostVideoBlanks();
    }
    keyboard_controls = controls;
}

void HostPadKeyboardHold(unsigned int controls, int held)
{
    HostPadKeyboardHoldOnly(held ? keyboard_controls | controls : keyboard_controls & ~controls);
}

void HostPadKeyboardLetGo(void) { HostPadKeyboardHoldOnly(0); }

void HostPadBusyAnswers(int port, int count)
{
    if (HostPad *pad = Pad(port, 0))
        pad->busy_answers = count;
}

void HostPadFailRequests(int port, int count)
{
    if (HostPad *pad = Pad(port, 0))
        pad->failing_requests = count;
}

void HostPadRefuseAnalog(int port, int refuse)
{
    if (HostPad *pad = Pad(port, 0))
        pad->refuse_analog = refuse;
}

void HostPadFailReads(int port, int count)
{
    if (HostPad *pad = Pad(port, 0))
        pad->failing_reads = count;
}

int HostPadReads(int port)
{
    HostPad *pad = Pad(port, 0);
    return pad ? pad->reads : 0;
}

const unsigned char *HostPadActuators(int port)
{
    HostPad *pad = Pad(port, 0);
    return pad ? pad->actuators : nullptr;
}
