// Pads: set-up of each controller into locked analog mode with its motors
// and pressure-sensitive buttons, decoding of its raw record into button
// words and sticks, and the recording and replay of pad 0 for demos.
#pragma once

#include "host/hostpad.h"

enum {
    // Room for the library's area from the first 64-byte boundary.
    KHPAD_DMA_AREA = PAD_DMA_AREA_SIZE + PAD_DMA_AREA_ALIGN,
    KHPAD_READ_DATA = PAD_READ_SIZE,
    KHPAD_FRAME_SIZE = 20, // the bytes of one read a demo frame keeps
    KHPAD_READY = 9,       // the last set-up state
};

// Button word bits (the record's active-low bytes 2 and 3, inverted).
enum {
    KHPAD_L2 = 0x0001, KHPAD_R2 = 0x0002, KHPAD_L1 = 0x0004, KHPAD_R1 = 0x0008,
    KHPAD_TRIANGLE = 0x0010, KHPAD_CIRCLE = 0x0020, KHPAD_CROSS = 0x0040, KHPAD_SQUARE = 0x0080,
    KHPAD_SELECT = 0x0100, KHPAD_L3 = 0x0200, KHPAD_R3 = 0x0400, KHPAD_START = 0x0800,
    KHPAD_UP = 0x1000, KHPAD_RIGHT = 0x2000, KHPAD_DOWN = 0x4000, KHPAD_LEFT = 0x8000,
};

// Flags.
enum {
    KHPAD_ANALOG = 0x01,    // set-up reached analog mode
    KHPAD_PRESSURE = 0x02,  // pressure mode entered
    KHPAD_VALID = 0x04,     // the record holds a reading
    KHPAD_DEAD_ZONE = 0x08, // pass the sticks through the integer dead zone
};

typedef struct KHPAD {
    unsigned char dma_area[KHPAD_DMA_AREA];
    int port, slot;
    int setup_state;
    int id; // 4 digital, 7 analog
    int left_x, left_y, right_x, right_y; // centred on 0, y up
    float left_fx, left_fy;
    float left_x_scale, left_y_scale;
    float left_x_dead, left_y_dead;
    float right_fx, right_fy;
    float right_x_scale, right_y_scale;
    float right_x_dead, right_y_dead;
    unsigned char actuator_values[6]; // small motor on, large motor speed
    unsigned char actuator_align[6];
    unsigned int buttons; // held
    unsigned int buttons_previous;
    unsigned int buttons_pressed; // newly
    unsigned int flags;
    unsigned char read_data[KHPAD_READ_DATA];
} KHPAD;

KHPAD *KhPs2OpenPad(int port, int slot);
void KhPs2ClosePad(KHPAD *pad);
int KhPs2ReadPad(KHPAD *pad); // -1 when the record holds a reading, else 0
void KhPs2PadSetMotors(KHPAD *pad, int small, int large);
int KhPs2ApplyDeadZone(int raw, int zone);
int DeadZoneValue(int value);

// Demo recording and replay of pad 0. The buffer, also the layout of a .pad
// file: this header, then frames of KHPAD_FRAME_SIZE bytes.
enum { PAD_RECORD = 1, PAD_REPLAY = 2 };

typedef struct KHPADREC {
    int cursor;   // the next frame
    int mode;     // PAD_RECORD or PAD_REPLAY
    int count;    // frames recorded minus 2, set when saving
    int capacity; // frames that may be recorded
} KHPADREC;
static_assert(sizeof(KHPADREC) == 16, "the frames follow at offset 16");

extern KHPADREC *PadRecInfo; // the installed buffer, or null
extern int PadDemoEnd;       // the replay ran out or the real pad was pressed

void InitPadPlayRecord(const char *name, int mode, int frames, void *buffer);
void SavePadRecord(const char *name);
int PadRecPtr(void);
int KhPs2PadDemoEnd(void);
void PadPlayOff(void);
