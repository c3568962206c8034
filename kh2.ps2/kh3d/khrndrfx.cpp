// Fx code, particle groups and the starfield: packets prepared elsewhere
// (or built here from an effect record) handed to VU1 through their
// streams.
#include "kh3d/khrndrfx.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstring>
#include <initializer_list>

static const char khrndrfx_path[] = "..\\kh2.ps2\\kh3d\\khrndrfx";

enum {
    VIF_NOP = 0, VIF_FLUSHA = 0x13000000, VIF_MSCAL = 0x14000000, VIF_DIRECT = 0x50000000,
    VIF_UNPACK_V4_32_TOPS = 0x6C008000,
    GIF_AD = 14,
    FX_FIRST = 0x300, FX_BLUE = 0x300, FX_GREEN = 0x302, FX_GB = 0x304, FX_SPRTAB = 0x306, FX_SPR2TAB = 0x308,
    FX_LAST = 0x30A,
};

void *testforcepart;

// The program kicks these: one RGBAQ (without and with PRE), one A+D, and
// a REGLIST sprite of ST, XYZ2, ST, XYZ2.
static const uint64_t FX_T1 = 0x1003000000008001ull, FX_T1P = 0x1003400000008001ull,
                      FX_T2 = 0x4403400000008001ull, FX_REGS_SPRITE = 0x5252;
static const uint64_t ALPHA_SOURCE = 0x0A, ALPHA_SOURCE_PLUS_DEST = 0x8000000068ull;

static unsigned int *Words64(unsigned int *p, uint64_t low, uint64_t high)
{
    return vpQuadword(p, (unsigned int)low, (unsigned int)(low >> 32), (unsigned int)high,
                      (unsigned int)(high >> 32));
}

static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

static unsigned int *Floats(unsigned int *p, float a, float b, float c, float d)
{
    return vpQuadword(p, Bits(a), Bits(b), Bits(c), Bits(d));
}

// RET tag, FLUSHA and an UNPACK of k quadwords to the buffer's base; the
// caller writes them; then MSCAL code.
static unsigned int *OpenData(int k)
{
    unsigned int *packet = (unsigned int *)KhRndrStreamAlloc(k + 2);
    return vpDmaTag_RetEx(packet, VIF_FLUSHA, VIF_UNPACK_V4_32_TOPS | (unsigned int)(k & 0xFF) << 16);
}

static unsigned int *CloseData(unsigned int *packet, unsigned int *p, int code)
{
    p = vpQuadword(p, VIF_MSCAL | (unsigned int)code, VIF_FLUSHA, VIF_NOP, VIF_NOP);
    vpDmaTag_Close(p);
    return packet;
}

unsigned int *KhRndrFxBlueOrGreenData(int code, const KHFXBGDATA *record)
{
    unsigned int *p = OpenData(4), *packet = p - 4;
    p = Words64(p, FX_T1, GS_RGBAQ);
    p = Words64(p, FX_T2, FX_REGS_SPRITE);
    p = Floats(p, record->start_column, record->start_row, record->columns, record->rows);
    p = Floats(p, (float)record->x_origin, 0, 0, 0);
    return CloseData(packet, p, code);
}

// Sixteen 64 x 32 pixel tiles: two per row of eight, each pair one texture
// page across.
unsigned int *KhRndrFxBlueAndGreenData(int code)
{
    unsigned int *p = OpenData(21), *packet = p - 4;
    p = Words64(p, FX_T1, GS_RGBAQ);
    p = Words64(p, FX_T1, GIF_AD);
    p = gsAddressData(p, GS_ALPHA_1, ALPHA_SOURCE);
    p = gsAddressData(p, GS_ALPHA_1, ALPHA_SOURCE_PLUS_DEST);
    p = Words64(p, FX_T2, FX_REGS_SPRITE);
    for (int i = 0; i < 8; i++) {
        float t = (float)i / 8.0f + 0.0625f, x0 = (float)((i & 1) * 5120), y = (float)((i & 6) * 256);
        p = Floats(p, 0, t, x0, y);
        p = Floats(p, 0.015625f, t, x0 + 1024.0f, y);
    }
    return CloseData(packet, p, code);
}

// The colour word four times, shifted so that the program finds each byte
// in the low byte of a word.
static unsigned int *Colour(unsigned int *p, unsigned int colour)
{
    int c = (int)colour;
    return vpQuadword(p, (unsigned int)c, (unsigned int)(c >> 8), (unsigned int)(c >> 16), (unsigned int)(c >> 24));
}

// A group goes as one ST and one XYZ2 of the sprite tag: u, v, x, y.
template <typename Arrays> static unsigned int *Group(unsigned int *p, const Arrays &g, int i)
{
    return Floats(p, g.u[i], g.v[i], g.x[i], g.y[i]);
}

static unsigned int *SetHeader(unsigned int *p, const KHFXSETHEADER *h)
{
    p = Words64(p, FX_T1P, GS_RGBAQ);
    p = Words64(p, FX_T2, FX_REGS_SPRITE);
    p = vpQuadword(p, Bits(h->depth), 0, (unsigned int)h->rows, (unsigned int)h->blocks);
    return Floats(p, h->row_step[2], h->row_step[3], h->row_step[0], h->row_step[1]);
}

// A record past its arrays would send what lies behind it.
static bool BlocksFit(const KHFXSETHEADER *h, int most)
{
    if (h->blocks >= 0 && h->blocks <= most)
        return true;
    KhDebugMsgProlog(khrndrfx_path, __LINE__)("Fx sprite set with %d blocks refused, at most %d", h->blocks, most);
    return false;
}

unsigned int *KhRndrFxSpriteSet(int code, const KHFXSPRITESET *record)
{
    const KHFXSETHEADER *h = &record->header;
    if (!BlocksFit(h, KHFX_SPRITESET_BLOCKS))
        return nullptr;
    unsigned int *p = OpenData(5 * h->blocks + 4), *packet = p - 4;
    p = SetHeader(p, h);
    for (int i = 0; i < h->blocks; i++) {
        p = vpQuadword(p, 0, 0, 0, (unsigned int)record->sprites[i]);
        p = Colour(p, record->colour[i]);
        p = Group(p, record->start, i);
        p = Group(p, record->extent, i);
        p = Group(p, record->step, i);
    }
    return CloseData(packet, p, code);
}

unsigned int *KhRndrFxSprite2Set(int code, const KHFXSPRITE2SET *record)
{
    const KHFXSETHEADER *h = &record->header;
    if (!BlocksFit(h, KHFX_SPRITE2SET_BLOCKS))
        return nullptr;
    unsigned int *p = OpenData(8 * h->blocks + 4), *packet = p - 4;
    p = SetHeader(p, h);
    for (int i = 0; i < h->blocks; i++) {
        p = vpQuadword(p, 0, 0, 0, (unsigned int)record->sprites[i]);
        p = Colour(p, record->colour[i]);
        for (const KHFXGROUP8 *g : {&record->start_a, &record->extent_a, &record->step_a, &record->start_b,
                                    &record->extent_b, &record->step_b})
            p = Group(p, *g, i);
    }
    return CloseData(packet, p, code);
}

static unsigned int *BuildData(int code, const void *record)
{
    switch (code) {
    case FX_BLUE:
    case FX_GREEN:
        return KhRndrFxBlueOrGreenData(code, (const KHFXBGDATA *)record);
    case FX_GB:
        return KhRndrFxBlueAndGreenData(code);
    case FX_SPRTAB:
        return KhRndrFxSpriteSet(code, (const KHFXSPRITESET *)record);
    default:
        return KhRndrFxSprite2Set(code, (const KHFXSPRITE2SET *)record);
    }
}

static unsigned int *XyOffset(unsigned int *p, unsigned int flush, uint64_t offset)
{
    p = vpDmaTag_CntEx(p, flush, VIF_DIRECT | 2);
    p = gsBeginGifPacket(p, 1, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    return vpDmaTag_Close(gsAddressData(p, GS_XYOFFSET_1, offset));
}

// The fx program draws in absolute GS coordinates: the offset is 0 while
// it runs, then the current target's again.
void KhRndrFxCode(int code, const void *record, void *packet, KHMTL *material)
{
    if (code < FX_FIRST || code > FX_LAST || code & 1)
        return;
    unsigned int *data = BuildData(code, record);
    if (!data)
        return;
    KHRNDRSTREAM *stream = rndrstream_fx;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamAddMtl(stream, material);
    unsigned int *p = XyOffset(stream->ptr, VIF_NOP, 0);
    if (packet)
        p = vpDmaTag_Call(p, packet);
    p = vpDmaTag_Call(p, data);
    uint64_t x = (uint64_t)((PS2_VCNTR_X - khrndr_pixel_width / 2) * 16);
    uint64_t y = (uint64_t)((PS2_VCNTR_Y - khrndr_pixel_height / 2) * 16);
    stream->ptr = XyOffset(p, VIF_FLUSHA, x | y << 32);
    KhRndrStreamClose(stream);
}

static unsigned int *Flusha(unsigned int *p) { return vpDmaTag_Close(vpDmaTag_CntEx(p, VIF_FLUSHA, VIF_NOP)); }

// The header's first 32 bytes (its time packet) are copied per draw, so
// each draw of the frame carries its own time.
unsigned char *KhRndrParticleGroup(void *particles, void *header, KHMTL *material, const KHMTX *matrix, float time)
{
    unsigned char *h = (unsigned char *)(testforcepart ? testforcepart : header);
    void *copy = KhRndrStreamAlloc(2);
    memcpy(h + 28, &time, 4);
    memcpy(copy, h, 32);
    KHRNDRSTREAM *stream = rndrstream_ptl;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    stream->ptr = Flusha(stream->ptr);
    KhRndrStreamClose(stream);
    KhRndrSetLocalMtx(matrix, 1);
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    stream->view_mtx_id = -1;
    KhRndrStreamSetViewMtx(stream);
    KhRndrStreamSetLocalMtx(stream);
    KhRndrStreamAddMtl(stream, material);
    unsigned int *p = vpDmaTag_Call(stream->ptr, copy);
    p = vpDmaTag_Call(p, h + 32);
    p = vpDmaTag_Call(p, particles);
    stream->ptr = Flusha(p);
    KhRndrStreamClose(stream);
    return rndrstream_free;
}

// Centred on the camera, the stars move with it and never come closer.
unsigned char *KhRndrStarfield(void *stars, KHMTL *material)
{
    KHMTX local = khmtx_identity;
    KHVEC camera;
    KhCameraGetTrans(&camera);
    KhMtxSetTranslation(&local, &camera);
    KhRndrSetLocalMtx(&local, 2);
    KHRNDRSTREAM *stream = rndrstream_stars;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamSetViewMtx(stream);
    KhRndrStreamSetLocalMtx(stream);
    KhRndrStreamAddMtl(stream, material);
    stream->ptr = vpDmaTag_Call(stream->ptr, stars);
    KhRndrStreamClose(stream);
    return rndrstream_free;
}
