// The scene cycle: beginning a scene on a colour and z target, the flat and
// gradient clears, ending a scene and the frame swap that hands the chain
// to VU1. Everything goes into the system stream.
#include "kh3d/khrndr.h"

#include "host/hostgs.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khps2/asmdma.h"
#include "khps2/ps2txtr.h"
#include "khps2/ps2video.h"

#include <cstdint>

enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_FLUSH = 0x11000000, VIF_FLUSHA = 0x13000000,
    VIF_DIRECT = 0x50000000,
    GIF_AD = 14,
    MARK_BEGINSCENE_FB = 9, MARK_BEGINSCENE_ZB = 11, MARK_CLEARSCREEN = 15, MARK_GRADCLEARSCREEN = 16,
    PRIM_TRIANGLE_STRIP = 4, PRIM_SPRITE = 6,
    PRMODE_GOURAUD = 8,
    PSMZ = 0x30, // a z format read as colour
    FRAME_BASE_MASK = 0x1FF, FRAME_PSM_SHIFT = 24, FRAME_PSM_MASK = 0x3F,
    ZBUF_PSM_MASK = 0xF,
    TARGET_BACK = -1, TARGET_ZBUFFER = -2, TARGET_FRONT = -3,
};

int debug_flush_vram;
KHMTL *globalmtl;

static void SetMark(unsigned int *tag, int mark) { ((unsigned char *)tag)[2] = (unsigned char)mark; }

// One register write through VIF DIRECT behind a marked CNT tag.
static unsigned int *RegisterPacket(unsigned int *tag, int mark, unsigned int vif0, unsigned int reg, uint64_t value)
{
    unsigned int *p = vpDmaTag_CntEx(tag, vif0, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    p = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(gsAddressData(p, reg, value))));
    SetMark(tag, mark);
    return p;
}

static uint64_t ColourTarget(int colour)
{
    uint64_t frame, zbuf;
    if (colour == TARGET_FRONT) {
        KhPs2GetCurrentFrontBuffer(&frame);
        return frame;
    }
    KhPs2GetCurrentBackBuffer(&frame);
    if (colour != TARGET_ZBUFFER)
        return frame;
    KhPs2GetCurrentZBuffer(&zbuf);
    uint64_t psm = PSMZ | (zbuf >> FRAME_PSM_SHIFT & ZBUF_PSM_MASK);
    frame &= ~((uint64_t)FRAME_BASE_MASK | (uint64_t)FRAME_PSM_MASK << FRAME_PSM_SHIFT);
    return frame | (zbuf & FRAME_BASE_MASK) | psm << FRAME_PSM_SHIFT;
}

static void SetScreenPixelSize(void)
{
    khrndr_pixel_width = PS2_REZ_W;
    khrndr_pixel_height = PS2_REZ_H;
    khrndr_pixel_p2w = Ps2TxValToPowerOfTwo(PS2_REZ_W);
    khrndr_pixel_p2h = Ps2TxValToPowerOfTwo(PS2_REZ_H);
}

// Other than the display's z buffer, the colour buffer's own memory serves
// as z buffer; that state is armed so material switches send it again.
static unsigned int *ZTarget(unsigned int *p, int z)
{
    if (z > 0)
        return KhTexSetZBuffer(p, z);
    KhRndrStreamClearZBState();
    uint64_t zbuf;
    if (z == TARGET_ZBUFFER) {
        KhPs2GetCurrentZBuffer(&zbuf);
        return RegisterPacket(p, MARK_BEGINSCENE_ZB, VIF_FLUSH, GS_ZBUF_1, zbuf);
    }
    uint64_t frame;
    if (z == TARGET_FRONT)
        KhPs2GetCurrentFrontBuffer(&frame);
    else
        KhPs2GetCurrentBackBuffer(&frame);
    int base = (int)(frame & FRAME_BASE_MASK), psm = (int)(frame >> FRAME_PSM_SHIFT & ZBUF_PSM_MASK);
    zbuf = (uint64_t)base | (uint64_t)psm << FRAME_PSM_SHIFT;
    p = RegisterPacket(p, MARK_BEGINSCENE_ZB, VIF_FLUSH, GS_ZBUF_1, zbuf);
    KhRndrStreamSetZBState(base * 32, psm, 0);
    return p;
}

// A target texture that is gone would leave the previous target bound and
// the scene would draw over it, so such a scene does not open.
int KhRndrBeginSceneEx(int colour, int z, int halfoffset)
{
    if (colour > 0 && !KhTexGetPointers(colour, nullptr, nullptr))
        return 0;
    KhRndrStreamLink(rndrstream_system);
    unsigned int *p = rndrstream_system->ptr;
    if (colour > 0) {
        p = KhTexSetRenderTarget(p, colour);
    } else {
        p = RegisterPacket(p, MARK_BEGINSCENE_FB, VIF_FLUSHA, GS_FRAME_1, ColourTarget(colour));
        SetScreenPixelSize();
    }
    rndrstream_system->ptr = ZTarget(p, z);
    KhRndrStreamClose(rndrstream_system);
    int width = khrndr_pixel_width, height = khrndr_pixel_height;
    KhRndrSetXYOffset((2048 - width / 2) * 16, (2048 - height / 2) * 16 + (halfoffset ? khrndr_half_offset : 0));
    KhRndrSetScissor(0, 0, width - 1, height - 1);
    return 1;
}

int KhRndrBeginScene(int target)
{
    return KhRndrBeginSceneEx(target, TARGET_ZBUFFER, target == TARGET_BACK);
}

void KhRndrEndSceneEx(int parts)
{
    if (parts & 1)
        KhMtlBuildRenderList();
    if (parts & 2)
        KhRndrOTFlush();
    KhRndrStreamFlush();
}

void KhRndrEndScene(void) { KhRndrEndSceneEx(3); }

void KhRndrFlush(int parts) { KhRndrEndSceneEx(parts); }

// The clear test never passes alpha, so the fail action picks what is
// written; the depth test always passes.
static uint64_t ClearTest(int mode)
{
    enum { ATE = 1, AFAIL_FB_ONLY = 1 << 12, AFAIL_ZB_ONLY = 2 << 12, ZTE = 1 << 16, ZTST_ALWAYS = 1 << 17 };
    uint64_t test = ZTE | ZTST_ALWAYS;
    if (mode == KHRNDR_CLEAR_COLOUR)
        test |= ATE | AFAIL_FB_ONLY;
    else if (mode == KHRNDR_CLEAR_Z)
        test |= ATE | AFAIL_ZB_ONLY;
    return test;
}

// 1.0 is the far plane, depth 0 on the GS.
static unsigned int ClearDepth(float depth) { return (unsigned int)(int64_t)((1.0f - depth) * 8388608.0f); }

// Clears land after everything drawn so far, on the display's z buffer
// with the scene's z state restored behind it.
static unsigned int *BeginClear(void)
{
    KhRndrEndScene();
    KhRndrStreamLink(rndrstream_system);
    KhRndrStreamSetMisc(rndrstream_system);
    uint64_t zbuf;
    KhPs2GetCurrentZBuffer(&zbuf);
    unsigned int *p = RegisterPacket(rndrstream_system->ptr, 0, VIF_NOP, GS_ZBUF_1, zbuf & ~((uint64_t)1 << 32));
    return KhRndrStreamAddZBState(p, 1);
}

static void EndClear(unsigned int *p)
{
    rndrstream_system->ptr = p;
    KhRndrStreamClose(rndrstream_system);
}

// Packed RGBAQ: one byte of the colour per word.
static unsigned int *Rgba(unsigned int *p, unsigned int colour, unsigned int alpha)
{
    return vpQuadword(p, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, alpha);
}

// Packed XYZ2: x and y in 12.4, z.
static unsigned int *Xyz(unsigned int *p, int x, int y, unsigned int z)
{
    return vpQuadword(p, (unsigned int)x & 0xFFFF, (unsigned int)y & 0xFFFF, z, 0);
}

// The sprite covers the scissor rectangle with its right and bottom edges.
void KhRndrClear(int mode, unsigned int colour, float depth)
{
    unsigned int *tag = BeginClear();
    unsigned long long scissor = *KhRndrStreamGetScissor();
    const int *offset = KhRndrStreamGetOffset();
    int x0 = (int)(scissor & 0x7FF), x1 = (int)(scissor >> 16 & 0x7FF);
    int y0 = (int)(scissor >> 32 & 0x7FF), y1 = (int)(scissor >> 48 & 0x7FF);
    unsigned int z = ClearDepth(depth);
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_NOP, VIF_DIRECT | 6);
    SetMark(tag, MARK_CLEARSCREEN);
    p = gsBeginGifPacket(p, 1, 1, 1, PRIM_SPRITE, GIF_PACKED, 5, GIF_AD, GIF_AD, GS_RGBAQ, GS_XYZ2, GS_XYZ2);
    p = gsAddressData(p, GS_PRMODE, 0);
    p = gsAddressData(p, GS_TEST_1, ClearTest(mode));
    p = Rgba(p, colour, colour >> 24);
    p = Xyz(p, x0 * 16 + offset[0], y0 * 16 + offset[1], z);
    p = Xyz(p, (x1 + 1) * 16 + offset[0], (y1 + 1) * 16 + offset[1], z);
    EndClear(vpDmaTag_Close(p));
}

// Top colour along the viewport's top edge, bottom colour along its bottom,
// both opaque.
void KhRndrGradClear(int mode, unsigned int top, unsigned int bottom, float depth)
{
    enum { OPAQUE = 0x80 };
    unsigned int *tag = BeginClear();
    unsigned int z = ClearDepth(depth);
    int left = (int)KhVpPixelWidth(0.0f), right = (int)KhVpPixelWidth(1.0f);
    int upper = (int)KhVpPixelHeight(0.0f), lower = (int)KhVpPixelHeight(1.0f);
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_NOP, VIF_NOP);
    SetMark(tag, MARK_GRADCLEARSCREEN);
    p = vpQuadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_DIRECT | 12);
    p = gsBeginGifPacket(p, 1, 0, 0, 0, GIF_PACKED, 2, GIF_AD, GIF_AD);
    p = gsAddressData(p, GS_PRMODE, PRMODE_GOURAUD);
    p = gsAddressData(p, GS_TEST_1, ClearTest(mode));
    p = gsBeginGifPacket(p, 4, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED, 2, GS_RGBAQ, GS_XYZ2);
    p = Xyz(Rgba(p, top, OPAQUE), left, upper, z);
    p = Xyz(Rgba(p, top, OPAQUE), right, upper, z);
    p = Xyz(Rgba(p, bottom, OPAQUE), left, lower, z);
    p = Xyz(Rgba(p, bottom, OPAQUE), right, lower, z);
    EndClear(vpDmaTag_Close(p));
}

// A frame drawn into the front buffer keeps the display where it is.
int KhRndrSwapScreen(int target)
{
    KhPs2DisableAutoScreenSwap();
    int result = KhPs2ScreenSwap(target == TARGET_FRONT ? 0 : 1);
    KhRndrVu1Draw();
    if (debug_flush_vram) {
        debug_flush_vram = 0;
        KhPs2FlushVRam(255, 0, 255);
    }
    KhRndrSwapStreamBuffers();
    return result;
}

void KhRndrGlobalMtl(KHMTL *mtl) { globalmtl = mtl; }

// Fog is drawn by the fog pass.
void KhRndrFogColour(int, int, int) {}
void KhRndrFogDistance(float, float) {}
void KhRndrFogMode(int) {}
