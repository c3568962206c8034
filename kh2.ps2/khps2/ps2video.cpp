// The video module: platform reset, IOP modules, video modes and the double
// buffer, the screen swap and its interrupt handlers, render geometry and
// the user stopwatch.
#include "khps2/ps2video.h"

#include "host/hostbus.h"
#include "host/hostconsole.h"
#include "host/hostdma.h"
#include "host/hostgs.h"
#include "host/hostintc.h"
#include "host/hostiop.h"
#include "host/hostvu.h"
#include "kh3d/khrndr.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"

#include <cstdio>

static const char ps2video_path[] = "..\\kh2.ps2\\khps2\\ps2video";

int PS2_REZ_W, PS2_REZ_H;
int PS2_VCNTR_X, PS2_VCNTR_Y;
int ps2_video_fmt;
int ps2_zb_fmt;
int ps2_video_size;
int khvideo_global_framerate = 60;
int khvideo_progressive_scan;
HOSTGSDBUFF ps2video_display_cfg;
int displayx[2], displayy[2];
int frame;
int odev;
int frameix[2];
int invbi;
int khvideo_private_vbcnt, khvideo_global_vbcnt;
int auto_screen_swap_enabled;
int framestarttime, frameendtime, frametime, elapsed_time;
int ps2video_novsync;
int frame_start_wait;
unsigned int dmachan_vif1;

enum {
    CHCR_TTE = 0x40,
    TIMER_SCAN_LINE = 0x9F,           // H-blanks, restarted by every V-blank
    TIMER_BUS_CLOCK_COUNTING = 0x80,
    FIELD_OFFSET = 8,                 // half a line in 1/16 pixel
    VRAM_BYTES = 0x400000,
    AUTO_SWAP_SETTLED = 50,           // H-blanks after a swap before the handler may take over
    AUTO_SWAP_JUST_SWAPPED = 100,     // H-blanks after the handler's swap within which it lets go
    GIF_AD = 0xE,
    PRIM_SPRITE = 6,
};

int KhPs2HBlankCount(void) { return (int)(HostBusRead32(T1_COUNT) & 0xFFFF); }

void KhPs2Init(void)
{
    HostBusWrite32(VIF0_FBRST, 1);
    HostBusWrite32(VIF1_FBRST, 1);
    HostVuReset(0);
    HostVuReset(1);
    HostGsResetPath();
    HostDmaReset(1);
    // The upper half of every DMA tag on the VIF1 path goes to the VIF.
    dmachan_vif1 = HostDmaGetChan(1);
    HostBusWrite32(dmachan_vif1, HostBusRead32(dmachan_vif1) | CHCR_TTE);
    tbInit();
    KH_ASSERT(ps2video_path, sys_tb != nullptr);
}

// IOP modules: the disc's SYS folder, then the development kit's module
// folder, then the development host, each tried in turn.
typedef struct IOPMODULE {
    const char *paths[5]; // through the file system, null-ended
    const char *host_path;
    const char *message;
} IOPMODULE;

static const IOPMODULE iop_modules[] = {
    {{"SYS\\SIO2MAN.IRX", "SYS\\SIO2MAN.IRX", "/usr/local/sce/iop/modules/SIO2MAN.IRX"},
     "host0:/usr/local/sce/iop/modules/sio2man.irx", "Can't load module sio2man\n"},
    {{"SYS\\PADMAN.IRX", "/usr/local/sce/iop/modules/PADMAN.IRX"},
     "host0:/usr/local/sce/iop/modules/padman.irx", "Can't load module padman\n"},
    {{"SYS\\MCMAN.IRX", "/usr/local/sce/iop/modules/MCMAN.IRX"},
     "host0:/usr/local/sce/iop/modules/mcman.irx", "Can't load module mcman\n"},
    {{"SYS\\MCSERV.IRX", "/usr/local/sce/iop/modules/mcserv.irx"},
     "host0:/usr/local/sce/iop/modules/mcserv.irx", "Can't load module mcserv\n"},
    {{"SYS\\LIBSD.IRX", "/usr/local/sce/iop/modules/libsd.irx"},
     "host0:/usr/local/sce/iop/modules/libsd.irx", "Can't load module libsd\n"},
    {{"SYS\\STREAM.IRX", "/usr/local/sce/iop/modules/stream.irx"},
     "host0:/usr/local/sce/iop/modules/stream.irx", "Can't load module stream\n"},
};

static bool LoadModule(const IOPMODULE *module)
{
    for (int i = 0; module->paths[i]; i++)
        if (KhFileSifLoadModule(module->paths[i], 0, nullptr) >= 0)
            return true;
    return sceSifLoadModule(module->host_path, 0, nullptr) >= 0;
}

void KhPs2InitIOP(void)
{
    static int started;
    if (started)
        return;
    started = 1;
    for (const IOPMODULE &module : iop_modules)
        if (!LoadModule(&module)) {
            HostConsolePrint(module.message);
            HostExit(0);
        }
    char line[64];
    snprintf(line, sizeof line, "sceMcInit result %d\n", HostMcInit());
    HostConsolePrint(line);
    HostPadInit(0);
}

typedef struct VIDEOMODE {
    int lines, rate, interlace, field_frame, output, progressive;
} VIDEOMODE;

static const VIDEOMODE video_modes[8] = {
    {480, 60, 0, HOST_GS_FRAME, HOST_GS_OUTPUT_NTSC, 0},
    {262, 60, 1, HOST_GS_FRAME, 1, 0},
    {262, 60, 1, HOST_GS_FRAME, HOST_GS_OUTPUT_NTSC, 0},
    {312, 50, 1, HOST_GS_FRAME, HOST_GS_OUTPUT_PAL, 0},
    {312, 50, 1, HOST_GS_FIELD, HOST_GS_OUTPUT_PAL, 1},
    {262, 60, 1, HOST_GS_FIELD, HOST_GS_OUTPUT_NTSC, 1},
    {312, 50, 0, HOST_GS_FRAME, HOST_GS_OUTPUT_PAL, 0},
    {262, 60, 0, HOST_GS_FRAME, HOST_GS_OUTPUT_NTSC, 0},
};

static VIDEOMODE VideoMode(int mode)
{
    if (mode >= 0 && mode < 8)
        return video_modes[mode];
    return {262, 60, 1, HOST_GS_FRAME, mode, 0}; // the output value is the mode number
}

// One sprite over all 4 MB seen as a 1024 x 1024 32-bit buffer.
static void FillVram(unsigned int rgb)
{
    alignas(16) unsigned int packet[4 * 12];
    unsigned int *p = vpDmaTag_EndEx(packet, 0, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    const uint64_t writes[][2] = {
        {GS_PRMODECONT, 1},
        {GS_FRAME_1, 0x100000},
        {GS_XYOFFSET_1, 0},
        {GS_SCISSOR_1, (uint64_t)1024 << 16 | (uint64_t)1024 << 48},
        {GS_TEST_1, 0},
        {GS_PRIM, PRIM_SPRITE},
        {GS_RGBAQ, rgb | (uint64_t)0x3F800000 << 32},
        {GS_XYZF2, 0},
        {GS_XYZF2, 0x4000 | 0x4000 << 16},
    };
    for (const auto &write : writes) {
        p[0] = (unsigned int)write[1];
        p[1] = (unsigned int)(write[1] >> 32);
        p[2] = (unsigned int)write[0];
        p[3] = 0;
        p += 4;
    }
    vpDmaTag_Close(gsCloseGifPacket(p));
    GS_DmaWrite(packet);
}

void KhPs2FlushVRam(int r, int g, int b)
{
    FillVram((unsigned int)(r & 0xFF) | (unsigned int)(g & 0xFF) << 8 | (unsigned int)(b & 0xFF) << 16);
}

void KhPs2InitVideo(int width, int height, int psm, int zpsm, int mode)
{
    VIDEOMODE m = VideoMode(mode);
    ps2_video_fmt = mode;
    ps2_zb_fmt = zpsm;
    ps2_video_size = m.lines;
    khvideo_global_framerate = m.rate;
    khvideo_progressive_scan = m.progressive;
    PS2_VCNTR_X = PS2_VCNTR_Y = 2048;
    PS2_REZ_W = width;
    PS2_REZ_H = m.progressive ? 2 * height : height;

    HostGsResetGraph(0, m.interlace, m.output, m.field_frame);
    HostGsSetDefDBuffDc(&ps2video_display_cfg, psm, PS2_REZ_W, PS2_REZ_H, 3, zpsm, 0);
    odev = HostGsSyncV(0) == 0 ? 1 : 0;
    frame = 0;
    HostBusWrite32(T0_MODE, TIMER_SCAN_LINE);

    HostAddIntcHandler(INTC_VIF1, ifnVif1, 0);
    HostEnableIntc(INTC_VIF1);
    HostAddIntcHandler(INTC_VBLANK_END, ifnVBlankE, -1);
    HostEnableIntc(INTC_VBLANK_END);
    HostAddDmacHandler(1, idmacVif1, 0);
    HostEnableDmac(1);

    for (int i = 0; i < 2; i++) {
        uint64_t display = ps2video_display_cfg.display[i].display;
        displayx[i] = (int)(display & 0xFFF);
        displayy[i] = (int)(display >> 12 & 0x7FF);
    }
    KhPs2FlushVRam(0, 0, 0);
}

static int ElapsedSinceSwap(void)
{
    int elapsed = KhPs2HBlankCount() - framestarttime;
    return elapsed < 0 ? elapsed + 65536 : elapsed;
}

// The half-line offset of the field, or none for a late frame or a field
// mode: context 1 of the environment this swap sends, context 2 of the other.
static int SetFieldOffset(void)
{
    int on_time = (unsigned int)frametime <= (unsigned int)ps2_video_size && !khvideo_progressive_scan;
    int field = on_time ? odev : 0;
    HostGsSetHalfOffset(&ps2video_display_cfg.draw[frame & 1].context1, PS2_VCNTR_X, PS2_VCNTR_Y, field);
    HostGsSetHalfOffset(&ps2video_display_cfg.draw[1 - (frame & 1)].context2, PS2_VCNTR_X, PS2_VCNTR_Y, field);
    khrndr_half_offset = field * FIELD_OFFSET;
    return on_time;
}

int KhPs2ScreenSwap(int swap)
{
    int result = 1;
    if (!invbi) {
        while (VU1_DmaGetStatus())
            ;
        tbslotEnd(sys_tb, 0);
        HostGsSyncPath(0, 0);
    }
    frameendtime = KhPs2HBlankCount();
    frametime = (frameendtime - framestarttime) & 0xFFFF;
    if (swap)
        frame++;
    else
        KhDebugMsgProlog(ps2video_path, __LINE__)("swap not");
    if (!invbi) {
        odev = ps2video_novsync ? 0 : HostGsSyncV(0);
        result = SetFieldOffset();
        frameix[odev] = frame & 1;
    } else {
        odev = 1 - odev;
        frame = frameix[odev];
    }
    if (swap)
        HostGsSwapDBuffDc(&ps2video_display_cfg, frame & 1);
    else
        result = 1;
    framestarttime = KhPs2HBlankCount();
    if (!invbi) {
        while (ElapsedSinceSwap() < frame_start_wait)
            ;
        HostGsSyncPath(0, 0);
    }
    return result;
}

int GetElapsedTime(void)
{
    elapsed_time = ElapsedSinceSwap();
    return elapsed_time;
}

void KhPs2EnableAutoScreenSwap(void)
{
    if (auto_screen_swap_enabled)
        return;
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
    while (GetElapsedTime() < AUTO_SWAP_SETTLED)
        ;
    auto_screen_swap_enabled = 1;
}

// Lets go right after the handler's swap, so that its swap and the next
// normal one cannot overlap.
void KhPs2DisableAutoScreenSwap(void)
{
    if (!auto_screen_swap_enabled)
        return;
    while (GetElapsedTime() >= AUTO_SWAP_JUST_SWAPPED)
        ;
    auto_screen_swap_enabled = 0;
    HostGsSyncPath(0, 0);
}

// The console's handlers re-enable interrupts before they return; the
// host's deliver them one at a time and need nothing of the sort.
int ifnVBlankE(int)
{
    invbi = 1;
    khvideo_private_vbcnt++;
    khvideo_global_vbcnt++;
    if (auto_screen_swap_enabled)
        KhPs2ScreenSwap(1);
    invbi = 0;
    return 1;
}

int ifnVif1(int) { return 0; }

int idmacVif1(int channel)
{
    if (channel == 1) {
        tbslotEnd(sys_tb, 1); // the VU1 chain's transfer time
        vu1_dma_status = 0;
    }
    return 1;
}

float KhPs2GetRenderWidth(void) { return (float)PS2_REZ_W; }

float KhPs2GetRenderHeight(void) { return (float)PS2_REZ_H; }

float KhPs2GetRenderXCentre(void) { return (float)PS2_VCNTR_X; }

float KhPs2GetRenderYCentre(void) { return (float)PS2_VCNTR_Y; }

float KhPs2GetRenderRange(void) { return 4096.0f; }

void KhPs2GetViewport(KHVIEWPORT *viewport)
{
    *viewport = KHVIEWPORT{};
    viewport->x = (PS2_VCNTR_X - PS2_REZ_W / 2) * 16;
    viewport->y = (PS2_VCNTR_Y - PS2_REZ_H / 2) * 16;
    viewport->width = PS2_REZ_W * 16;
    viewport->height = PS2_REZ_H * 16;
    viewport->znear = 8388608.0f;
    viewport->zfar = 0.0f;
}

// Two colour buffers and a Z buffer, all 32-bit, at the bottom of VRAM.
void ps2videoGetFreeMem(int *blocks, int *free_bytes)
{
    int taken = (3 * PS2_REZ_W * PS2_REZ_H + 63) / 64;
    if (blocks)
        *blocks = taken;
    if (free_bytes)
        *free_bytes = VRAM_BYTES - taken * 256;
}

// A chain built while frame is even runs after the next swap, which sends
// draw environment 1: that environment's buffers are the ones it draws into.
static const HOSTGSDRAWENV *BackEnvironment(void)
{
    return &ps2video_display_cfg.draw[(frame & 1) ? 0 : 1].context1;
}

static const HOSTGSDRAWENV *FrontEnvironment(void)
{
    return &ps2video_display_cfg.draw[(frame & 1) ? 1 : 0].context1;
}

static unsigned int *CopyRegister(unsigned int *packet, const HOSTGSREG *reg)
{
    packet[0] = (unsigned int)reg->value;
    packet[1] = (unsigned int)(reg->value >> 32);
    packet[2] = (unsigned int)reg->reg;
    packet[3] = (unsigned int)(reg->reg >> 32);
    return packet + 4;
}

unsigned int *KhPs2CopyCurrentBackBuffer(unsigned int *packet) { return CopyRegister(packet, &BackEnvironment()->frame); }

unsigned int *KhPs2CopyCurrentFrontBuffer(unsigned int *packet) { return CopyRegister(packet, &FrontEnvironment()->frame); }

unsigned int *KhPs2CopyCurrentZBuffer(unsigned int *packet) { return CopyRegister(packet, &BackEnvironment()->zbuf); }

void KhPs2GetCurrentBackBuffer(uint64_t *value) { *value = BackEnvironment()->frame.value; }

void KhPs2GetCurrentFrontBuffer(uint64_t *value) { *value = FrontEnvironment()->frame.value; }

void KhPs2GetCurrentZBuffer(uint64_t *value) { *value = BackEnvironment()->zbuf.value; }

void KhPs2VideoSetPos(int dx, int dy)
{
    for (int i = 0; i < 2; i++) {
        uint64_t *display = &ps2video_display_cfg.display[i].display;
        uint64_t x = (uint64_t)((displayx[i] + dx) & 0xFFF), y = (uint64_t)((displayy[i] + dy) & 0x7FF);
        *display = (*display & ~(uint64_t)0x7FFFFF) | x | y << 12;
    }
}

void timeUserReset(void)
{
    HostBusWrite32(T0_MODE, TIMER_BUS_CLOCK_COUNTING);
    HostBusWrite32(T0_COUNT, 0);
}

int timeUserRead(void) { return (int)(HostBusRead32(T0_COUNT) & 0xFFFF); }
