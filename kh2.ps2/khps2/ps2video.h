// The video module of the console layer: platform reset, IOP modules, the
// video modes and double buffer, the screen swap with its frame timing and
// interrupt handlers, timing bars, the screen grab and BMP dumps, and the
// user stopwatch on timer 0.
#pragma once

#include <cstdint>

#include "host/hostgraph.h"
#include "kh3d/khvport.h"

// The render size and the centre of the drawing area in GS coordinates.
extern int PS2_REZ_W, PS2_REZ_H;
extern int PS2_VCNTR_X, PS2_VCNTR_Y;

extern int ps2_video_fmt;            // the mode given to KhPs2InitVideo
extern int ps2_zb_fmt;               // the Z buffer's pixel format
extern int ps2_video_size;           // scan lines of a field: the swap's limit of an on-time frame
extern int khvideo_global_framerate; // fields a second
extern int khvideo_progressive_scan; // field modes: no half-line offset
extern HOSTGSDBUFF ps2video_display_cfg;
extern int displayx[2], displayy[2]; // DISPLAY's DX and DY of both display environments as set up

extern int frame;     // swaps since set-up; its low bit picks the environments
extern int odev;      // the field of the last swap
extern int frameix[2]; // per field, the low bit of frame last shown in it
extern int invbi;     // 1 while the V-blank handler runs
extern int khvideo_private_vbcnt, khvideo_global_vbcnt;
extern int auto_screen_swap_enabled;
extern int framestarttime, frameendtime, frametime, elapsed_time; // H-blanks of timer 1
extern int ps2video_novsync;  // setting: swap without waiting for the V-blank
extern int frame_start_wait;  // setting: H-blanks from a swap before the CPU goes on
extern unsigned int dmachan_vif1; // the bus address of DMA channel 1's registers

void KhPs2Init(void);
void KhPs2InitIOP(void);
void KhPs2InitVideo(int width, int height, int psm, int zpsm, int mode);

// Timer 1's count: H-blanks, 16 bits, so differences are taken modulo 65536.
int KhPs2HBlankCount(void);

int KhPs2ScreenSwap(int swap);
void KhPs2EnableAutoScreenSwap(void);
void KhPs2DisableAutoScreenSwap(void);
int GetElapsedTime(void);

float KhPs2GetRenderWidth(void);
float KhPs2GetRenderHeight(void);
float KhPs2GetRenderXCentre(void);
float KhPs2GetRenderYCentre(void);
float KhPs2GetRenderRange(void);
void KhPs2GetViewport(KHVIEWPORT *viewport);
void ps2videoGetFreeMem(int *blocks, int *free_bytes);

// The GS registers of the buffers the frame being built draws into and
// shows: as a (value, register) pair into a packet, or the value alone.
unsigned int *KhPs2CopyCurrentBackBuffer(unsigned int *packet);
unsigned int *KhPs2CopyCurrentFrontBuffer(unsigned int *packet);
unsigned int *KhPs2CopyCurrentZBuffer(unsigned int *packet);
void KhPs2GetCurrentBackBuffer(uint64_t *value);
void KhPs2GetCurrentFrontBuffer(uint64_t *value);
void KhPs2GetCurrentZBuffer(uint64_t *value);

void KhPs2VideoSetPos(int dx, int dy);
void KhPs2FlushVRam(int r, int g, int b);

// Restarts timer 0 as a stopwatch on the bus clock; from then on it no
// longer counts scan lines.
void timeUserReset(void);
// Bus-clock ticks since the reset, 16 bits.
int timeUserRead(void);

int ifnVBlankE(int cause);
int ifnVif1(int cause);
int idmacVif1(int channel);

// Timing bars: up to 16 phases of a frame in H-blanks of timer 1, each with
// a total being measured and the last whole period's for display.
typedef struct TBSET {
    unsigned int totals[16][2]; // the display index picks the displayed one
    unsigned int start[16];
    int peak[16];
    unsigned int colour[16]; // red in the top byte, alpha in the lowest
    int display[16];
    const char *label[16];
} TBSET;
static_assert(sizeof(TBSET) == 448, "the record's fields, 16 slots each");

extern TBSET *sys_tb;
extern int tb_peak_reset;
extern const unsigned int def_cols[16];

// A null set is the system set; slots are taken modulo 16.
TBSET *tbsetCreate(const unsigned int *colours);
void tbsetDestroy(TBSET *set);
void tbInit(void);
void tbslotBegin(TBSET *set, int slot);
void tbslotBeginEx(TBSET *set, int slot, const char *label);
void tbslotEnd(TBSET *set, int slot);
void tbslotReset(TBSET *set, int slot);
void tbRender(TBSET *set);

// Screen grab and BMP dumps of the frame buffers.
extern float gamma_table[256];
void GenerateGammaTable(float gamma);
void *KhPs2GrabScreen(void *buffer, int which, int x, int y, int w, int h);
void KhPs2VideoScreenDump(const char *name, int both, float gamma);
