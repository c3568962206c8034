// The pad library as the engine calls it: ports that open onto a 256-byte
// area of the caller's, controller modes and their ids, requests that
// finish later (mode, actuator alignment, pressure mode), and reads of the
// raw record. What the player does comes from a script of raw records, one
// per read, or from the keys held in the game window; test knobs choose the
// controller and make requests busy or fail.
#pragma once

enum { HOST_PADS = 2 }; // ports 0 and 1, slot 0 only

enum {
    PAD_DMA_AREA_SIZE = 256,
    PAD_DMA_AREA_ALIGN = 64,
    PAD_READ_SIZE = 32,   // bytes HostPadRead delivers
    PAD_RECORD_SIZE = 20, // the bytes a script record holds: status, type, buttons, sticks, pressures
};

// The raw record's buttons: bits of bytes 2 (high) and 3 (low), which are
// active low.
enum {
    PAD_BUTTON_L2 = 0x0001, PAD_BUTTON_R2 = 0x0002, PAD_BUTTON_L1 = 0x0004, PAD_BUTTON_R1 = 0x0008,
    PAD_BUTTON_TRIANGLE = 0x0010, PAD_BUTTON_CIRCLE = 0x0020, PAD_BUTTON_CROSS = 0x0040,
    PAD_BUTTON_SQUARE = 0x0080, PAD_BUTTON_SELECT = 0x0100, PAD_BUTTON_L3 = 0x0200,
    PAD_BUTTON_R3 = 0x0400, PAD_BUTTON_START = 0x0800, PAD_BUTTON_UP = 0x1000,
    PAD_BUTTON_RIGHT = 0x2000, PAD_BUTTON_DOWN = 0x4000, PAD_BUTTON_LEFT = 0x8000,
};

// HostPadGetState.
enum { PAD_STATE_DISCONNECTED = 0, PAD_STATE_FOUND = 2, PAD_STATE_STABLE = 6 }; // found: its type known

// HostPadGetReqState.
enum { PAD_REQUEST_COMPLETE = 0, PAD_REQUEST_FAILED = 1, PAD_REQUEST_BUSY = 2 };

// HostPadInfoMode terms; with PAD_INFO_ID_TABLE an offset of -1 asks for the
// table's length.
enum { PAD_INFO_CURRENT_ID = 1, PAD_INFO_CURRENT_EXTENDED_ID = 2, PAD_INFO_ID_TABLE = 4 };

// Controller ids.
enum { PAD_ID_DIGITAL = 4, PAD_ID_ANALOG = 7 };

// HostPadSetMainMode: the mode table's entry and the lock.
enum { PAD_MODE_DIGITAL = 0, PAD_MODE_ANALOG = 1, PAD_MODE_LOCK = 3 };

// 1 when the port opened; dma_area must lie on a 64-byte boundary.
int HostPadPortOpen(int port, int slot, void *dma_area);
int HostPadPortClose(int port, int slot);
int HostPadGetState(int port, int slot);
int HostPadInfoMode(int port, int slot, int term, int offset);
int HostPadInfoAct(int port, int slot, int actuator, int term); // (-1, 0): the number of actuators
int HostPadInfoPressMode(int port, int slot);                   // 1 when the buttons sense pressure
// The requests answer 1 when accepted; HostPadGetReqState follows them.
int HostPadSetMainMode(int port, int slot, int offset, int lock);
int HostPadSetActAlign(int port, int slot, const unsigned char *align);
int HostPadEnterPressMode(int port, int slot);
int HostPadGetReqState(int port, int slot);
int HostPadSetActDirect(int port, int slot, const unsigned char *values);
// Fills PAD_READ_SIZE bytes and returns that count; 0 when the read failed.
int HostPadRead(int port, int slot, unsigned char *data);

// The controllers a port can hold. One with an analog mode starts in
// digital mode, as a real one does when plugged in.
enum {
    HOST_PAD_NONE,             // nothing plugged in
    HOST_PAD_DIGITAL,          // id 4, no other mode
    HOST_PAD_ANALOG,           // analog mode, two motors
    HOST_PAD_ANALOG_NO_MOTORS, // analog mode, no actuators
    HOST_PAD_PRESSURE,         // analog mode, two motors, pressure-sensitive buttons
};

// Port 0 holds a HOST_PAD_PRESSURE, port 1 nothing, until set. Plugging a
// controller in (or a new one) starts it afresh.
void HostPadConnect(int port, int kind);

// Records of PAD_RECORD_SIZE bytes, one per read of the port; bytes 0 and 1
// (status and type) come from the controller, the rest as scripted, cut to
// the length of the controller's mode. Past the end the player lets go.
// A script replaces the keyboard on the port.
void HostPadSetScript(int port, const unsigned char *records, int count);
int HostPadLoadScript(int port, const char *path); // 1 when the file was read

// The keyboard pad. The game window holds and lets go of controls as its
// keys go down and up; a control is a button bit or the left stick pushed
// fully one way (opposite ways held together leave it centred). The port
// then holds a HOST_PAD_ANALOG whose records are made from the controls
// held at each read. A control that went down or up between two reads shows
// that change at the second, however soon it was undone, and the keys as
// they are from the read after: a tap is seen once, however short, unless
// the game read nothing for a while after it (HostVideoBlanks).
enum {
    PAD_STICK_LEFT = 0x10000, PAD_STICK_RIGHT = 0x20000, PAD_STICK_UP = 0x40000, PAD_STICK_DOWN = 0x80000,
};
void HostPadUseKeyboard(int port);
void HostPadKeyboardHold(unsigned int controls, int held);
void HostPadKeyboardHoldOnly(unsigned int controls); // these held, every other let go
void HostPadKeyboardLetGo(void); // the window lost the keyboard: nothing stays held

// The next count answers of HostPadGetReqState on the port are busy; the
// next count requests fail; the analog-mode request fails while refused;
// the next count reads fail.
void HostPadBusyAnswers(int port, int count);
void HostPadFailRequests(int port, int count);
void HostPadRefuseAnalog(int port, int refuse);
void HostPadFailReads(int port, int count);

// What went through the port: reads so far and the last direct actuator
// values sent.
int HostPadReads(int port);
const unsigned char *HostPadActuators(int port);
