// The graphics library as the engine base calls it: the GS reset, the
// double-buffer descriptor with its display and drawing environments, the
// V-sync and path waits, the half-line drawing offset, the swap, and
// transfers from video memory. The records are this library's own.
#pragma once

#include <cstdint>

// A register write in A+D form, as a PACKED GIF loop takes it: the value,
// then the register's address.
typedef struct HOSTGSREG {
    uint64_t value, reg;
} HOSTGSREG;

// The read circuit's registers for one buffer.
typedef struct HOSTGSDISPENV {
    uint64_t pmode, smode2, dispfb, display, bgcolor;
} HOSTGSDISPENV;

// One context's drawing environment.
typedef struct HOSTGSDRAWENV {
    HOSTGSREG frame, zbuf, xyoffset, scissor, prmodecont, colclamp, dthe, test;
} HOSTGSDRAWENV;

// A sprite over the whole buffer with the depth test off, then the test back.
typedef struct HOSTGSCLEAR {
    HOSTGSREG test, prim, rgbaq, xyz2_from, xyz2_to, test_back;
} HOSTGSCLEAR;

// One buffer's GIF packet: the tag, context 1, context 2 and the clear,
// which the tag leaves out when the descriptor was made without clearing.
typedef struct alignas(16) HOSTGSDRAWPACKET {
    uint64_t giftag[2];
    HOSTGSDRAWENV context1, context2;
    HOSTGSCLEAR clear;
} HOSTGSDRAWPACKET;

// Display environment 0 and draw environment 1 use the first frame buffer,
// display environment 1 and draw environment 0 the second.
typedef struct alignas(16) HOSTGSDBUFF {
    HOSTGSDISPENV display[2];
    HOSTGSDRAWPACKET draw[2];
} HOSTGSDBUFF;

enum { HOST_GS_FIELD = 0, HOST_GS_FRAME = 1 };
enum { HOST_GS_OUTPUT_NTSC = 2, HOST_GS_OUTPUT_PAL = 3 };

// Resets the GS and sets its output: interlaced or not, the standard, and
// whether an interlaced picture is read by field or by frame.
void HostGsResetGraph(int mode, int interlace, int output, int field_frame);

// Fills the descriptor for two frame buffers of the format and size from
// the bottom of video memory, a Z buffer after them with the depth test
// given, and clears when clear is non-zero.
void HostGsSetDefDBuffDc(HOSTGSDBUFF *buffers, int psm, int width, int height, int ztest, int zpsm,
                         int clear);

// Waits for the next vertical blank; returns the parity of the field that
// begins.
int HostGsSyncV(int mode);

// Sets the environment's drawing offset to (centre - size / 2) x 16, with
// half a line more when field is 1; the size is the scissor's.
void HostGsSetHalfOffset(HOSTGSDRAWENV *draw, int centre_x, int centre_y, int field);

// Shows buffer `which` through its display environment and sends its draw
// environment.
void HostGsSwapDBuffDc(HOSTGSDBUFF *buffers, int which);

// Waits until the transfers to the GS (DMA channels 1 and 2) have ended.
int HostGsSyncPath(int mode, int timeout);

// Resets the path into the GS: VIF1 and the GIF.
void HostGsResetPath(void);

// A transfer of a rectangle of video memory to the host.
typedef struct HOSTGSSTOREIMAGE {
    uint64_t bitbltbuf, trxpos, trxreg;
} HOSTGSSTOREIMAGE;
void HostGsSetDefStoreImage(HOSTGSSTOREIMAGE *image, int bp, int bw, int psm, int x, int y, int w, int h);
void HostGsExecStoreImage(const HOSTGSSTOREIMAGE *image, void *destination);
