// The graphics library over the GS model: register writes go over the bus
// (privileged registers) or straight into GIF path 3 (drawing registers),
// as the library's own packets would reach them.
#include "host/hostgraph.h"

#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <algorithm>

// Turns the graphics library's calls into register writes on the GS model. HostGsResetGraph keeps
// the video mode in shared variables that HostGsSetDefDBuffDc reads, so the reset must come first.
// The latter writes no register; it fills the caller's descriptor with two display environments
// and two finished GIF packets. HostGsSwapDBuffDc then sends one pair, the display half over the
// bus and the packet through GIF path 3. Reading video memory back is split the same way: one call
// packs the rectangle's registers, the next writes them and fetches the pixels.
enum {
    GIF_CTRL = 0x10003000,
    CSR_RESET = 1 << 9,
    PMODE_EN1 = 1, PMODE_MMOD = 1 << 5, PMODE_ALP = 0xFF << 8,
    CHCR_STR = 0x100,
    GIF_AD = 0xE,
    ZTEST_ALWAYS = 1, TEST_ZTE = 1 << 16,
    PRIM_SPRITE = 6,
    LINE_CLOCKS = 2560, // video clocks of a scan line, which MAGH divides among the pixels
    GS_CENTRE = 2048,
};

static const uint64_t ONE_Q = (uint64_t)0x3F800000 << 32; // RGBAQ's Q of 1.0

// What the reset set, for the descriptors made after it.
static int reset_interlace, reset_output, reset_field_frame;

void HostGsResetGraph(int, int interlace, int output, int field_frame)
{
    reset_interlace = interlace;
    reset_output = output;
    reset_field_frame = field_frame;
    HostBusWrite64(GS_CSR, CSR_RESET);
    HostBusWrite64(GS_PMODE, 0); // nothing shown until a display environment is put
    HostBusWrite64(GS_SMODE2, (uint64_t)(interlace & 1) | (uint64_t)(field_frame & 1) << 1);
    HostClockSetVideoStandard(output == HOST_GS_OUTPUT_PAL ? HOST_VIDEO_PAL : HOST_VIDEO_NTSC);
}

static bool Is16Bit(int psm) { return psm == PSMCT16 || psm == PSMCT16S; }

// Pages of 8 KB a frame buffer takes: 64 x 32 pixels of 32 bits, 64 x 64 of 16.
static int Pages(int psm, int width, int height)
{
    int page_height = Is16Bit(psm) ? 64 : 32;
    // Both sides round up to whole pages: 640 x 448 takes 10 * 14 = 140 pages in 32 bits and 10 *
    // 7 = 70 in 16.
    return (width + 63) / 64 * ((height + page_height - 1) / page_height);
}

// An interlaced picture read by frame shows each row in both fields, so a
// field-high buffer fills the frame.
static HOSTGSDISPENV DisplayEnvironment(int fbp, int psm, int width, int height)
{
    bool pal = reset_output == HOST_GS_OUTPUT_PAL;
    // MAGH holds the clocks per pixel less one: 640 pixels give 2560 / 640 - 1 = 3. The inner max
    // keeps a zero width from dividing, and the clamp fits the result in four bits.
    uint64_t magh = std::clamp(LINE_CLOCKS / std::max(width, 1), 1, 16) - 1;
    uint64_t magv = reset_interlace && reset_field_frame == HOST_GS_FRAME ? 1 : 0;
    uint64_t dx = pal ? 656 : 636, dy = (pal ? 36 : 25) * (reset_interlace ? 2 : 1);
    // Sizes less one after magnification: 640 x 224 with magh 3 and magv 1 gives 2559 and 447.
    uint64_t dw = width * (magh + 1) - 1, dh = height * (magv + 1) - 1;
    HOSTGSDISPENV env;
    env.pmode = PMODE_EN1 | PMODE_MMOD | PMODE_ALP;
    env.smode2 = (uint64_t)(reset_interlace & 1) | (uint64_t)(reset_field_frame & 1) << 1;
    env.dispfb = (uint64_t)fbp | (uint64_t)((width + 63) / 64) << 9 | (uint64_t)psm << 15;
    env.display = dx | dy << 12 | magh << 23 | magv << 27 | dw << 32 | dh << 44;
    env.bgcolor = 0;
    return env;
}

static HOSTGSREG Reg(unsigned int reg, uint64_t value) { return {value, reg}; }

static uint64_t Xyz(int x, int y) { return (uint64_t)(x & 0xFFFF) | (uint64_t)(y & 0xFFFF) << 16; }

static HOSTGSDRAWENV DrawEnvironment(int context, int fbp, int zbp, int psm, int width, int height,
                                     int ztest, int zpsm)
{
    // Offsets count sixteenths of a pixel and put the buffer's middle at 2048: a width of 640
    // gives (2048 - 320) * 16 = 27648.
    int offset_x = (GS_CENTRE - width / 2) * 16, offset_y = (GS_CENTRE - height / 2) * 16;
    HOSTGSDRAWENV env;
    // Context 2's registers sit one address after context 1's, so adding context picks the right
    // one.
    env.frame = Reg(GS_FRAME_1 + context, (uint64_t)fbp | (uint64_t)((width + 63) / 64) << 16 | (uint64_t)psm << 24);
    env.zbuf = Reg(GS_ZBUF_1 + context, (uint64_t)zbp | (uint64_t)(zpsm & 0xF) << 24);
    env.xyoffset = Reg(GS_XYOFFSET_1 + context, (uint64_t)offset_x | (uint64_t)offset_y << 32);
    env.scissor = Reg(GS_SCISSOR_1 + context, (uint64_t)(width - 1) << 16 | (uint64_t)(height - 1) << 48);
    env.prmodecont = Reg(GS_PRMODECONT, 1);
    env.colclamp = Reg(GS_COLCLAMP, 1);
    env.dthe = Reg(GS_DTHE, Is16Bit(psm) ? 1 : 0);
    env.test = Reg(GS_TEST_1 + context, TEST_ZTE | (uint64_t)(ztest & 3) << 17);
    return env;
}

static HOSTGSCLEAR Clear(const HOSTGSDRAWENV *env, int width, int height)
{
    int offset_x = (int)(env->xyoffset.value & 0xFFFF), offset_y = (int)(env->xyoffset.value >> 32 & 0xFFFF);
    HOSTGSCLEAR clear;
    // ALWAYS lets the sprite overwrite any depth; its vertices carry Z 0, so the Z buffer is
    // zeroed along with the colour.
    clear.test = Reg(GS_TEST_1, TEST_ZTE | ZTEST_ALWAYS << 17);
    clear.prim = Reg(GS_PRIM, PRIM_SPRITE);
    clear.rgbaq = Reg(GS_RGBAQ, ONE_Q);
    clear.xyz2_from = Reg(GS_XYZ2, Xyz(offset_x, offset_y));
    // The second XYZ2 completes the sprite and draws it, so the test may go back only after it.
    clear.xyz2_to = Reg(GS_XYZ2, Xyz(offset_x + width * 16, offset_y + height * 16));
    clear.test_back = Reg(GS_TEST_1, env->test.value);
    return clear;
}

enum { ENVIRONMENT_REGS = 2 * sizeof(HOSTGSDRAWENV) / 16, CLEAR_REGS = sizeof(HOSTGSCLEAR) / 16 };

void HostGsSetDefDBuffDc(HOSTGSDBUFF *buffers, int psm, int width, int height, int ztest, int zpsm,
                         int clear)
{
    int pages = Pages(psm, width, height);
    // Each A+D register is one quadword, so this is 16 without the clear and 22 with it; the clear
    // comes last so that a shorter count drops it.
    uint64_t nloop = ENVIRONMENT_REGS + (clear ? CLEAR_REGS : 0);
    for (int i = 0; i < 2; i++) {
        // With 140 pages a buffer, display 0 shows page 0 while draw 0 renders at page 140; both
        // share the Z buffer at page 280.
        int shown = i * pages, drawn = (1 - i) * pages; // display i, draw i
        buffers->display[i] = DisplayEnvironment(shown, psm, width, height);
        HOSTGSDRAWPACKET *packet = &buffers->draw[i];
        packet->giftag[0] = nloop | 1ull << 15 | 1ull << 60; // EOP, PACKED, one register
        packet->giftag[1] = GIF_AD;
        packet->context1 = DrawEnvironment(0, drawn, 2 * pages, psm, width, height, ztest, zpsm);
        packet->context2 = DrawEnvironment(1, drawn, 2 * pages, psm, width, height, ztest, zpsm);
        packet->clear = Clear(&packet->context1, width, height);
    }
}

int HostGsSyncV(int) { return HostClockWaitVBlank(); }

void HostGsSetHalfOffset(HOSTGSDRAWENV *draw, int centre_x, int centre_y, int field)
{
    int width = (int)(draw->scissor.value >> 16 & 0x7FF) + 1, height = (int)(draw->scissor.value >> 48 & 0x7FF) + 1;
    uint64_t x = (uint64_t)((centre_x - width / 2) * 16);
    // Eight sixteenths are half a line: centre 2048 and height 448 give 29184, or 29192 for field
    // 1.
    uint64_t y = (uint64_t)((centre_y - height / 2) * 16 + (field ? 8 : 0));
    draw->xyoffset.value = (x & 0xFFFF) | (y & 0xFFFF) << 32;
}

void HostGsSwapDBuffDc(HOSTGSDBUFF *buffers, int which)
{
    const HOSTGSDISPENV *display = &buffers->display[which & 1];
    HostBusWrite64(GS_PMODE, display->pmode);
    HostBusWrite64(GS_SMODE2, display->smode2);
    HostBusWrite64(GS_DISPFB1, display->dispfb);
    HostBusWrite64(GS_DISPLAY1, display->display);
    HostBusWrite64(GS_BGCOLOR, display->bgcolor);
    const HOSTGSDRAWPACKET *packet = &buffers->draw[which & 1];
    // The tag's own quadword plus NLOOP, so 17 or 23 quadwords go out.
    HostGifSend(HOST_GIF_PATH3, (const uint32_t *)packet, 1 + (unsigned int)(packet->giftag[0] & 0x7FFF));
}

int HostGsSyncPath(int, int)
{
    while ((HostBusRead32(D1_CHCR) | HostBusRead32(D2_CHCR)) & CHCR_STR)
        ;
    return 0;
}

void HostGsResetPath(void)
{
    HostBusWrite32(VIF1_FBRST, 1);
    HostBusWrite32(GIF_CTRL, 1);
}

void HostGsSetDefStoreImage(HOSTGSSTOREIMAGE *image, int bp, int bw, int psm, int x, int y, int w, int h)
{
    // Only the source fields are set. bp counts blocks of 256 bytes, not pages: page 140 is bp 140
    // * 32 = 4480.
    image->bitbltbuf = (uint64_t)bp | (uint64_t)bw << 16 | (uint64_t)psm << 24;
    image->trxpos = (uint64_t)x | (uint64_t)y << 16;
    image->trxreg = (uint64_t)w | (uint64_t)h << 32;
}

void HostGsExecStoreImage(const HOSTGSSTOREIMAGE *image, void *destination)
{
    HostGsWrite(HOST_GIF_PATH3, GS_BITBLTBUF, image->bitbltbuf);
    HostGsWrite(HOST_GIF_PATH3, GS_TRXPOS, image->trxpos);
    HostGsWrite(HOST_GIF_PATH3, GS_TRXREG, image->trxreg);
    // TRXDIR goes last, since writing it starts the transfer from the three registers above.
    HostGsWrite(HOST_GIF_PATH3, GS_TRXDIR, 1); // local to host
    unsigned int pixels = (unsigned int)(image->trxreg & 0xFFF) * (unsigned int)(image->trxreg >> 32 & 0xFFF);
    unsigned int bits = HostVramTransferBits((unsigned int)(image->bitbltbuf >> 24 & 0x3F));
    // Rounds part bytes up: 3 x 3 pixels of 4 bits are 36 bits, so 5 bytes; destination must have
    // room for them all.
    HostGsReadImage((unsigned char *)destination, (pixels * bits + 7) / 8);
}
