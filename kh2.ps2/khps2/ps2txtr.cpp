// Textures on the GS. Creation does all the work once: each mip level and
// the palette become a ready-made DMA buffer that moves its pixels into
// video memory, with the blocks each needs counted. Per frame an upload only
// chooses the blocks below the top it is given and calls those buffers
// behind a BITBLTBUF that names them.
#include "khps2/ps2txtr.h"

#include "host/hostgs.h"
#include "host/hostvram.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstring>

static const char ps2txtr_path[] = "..\\kh2.ps2\\khps2\\ps2txtr";

#define TX_MSG KhDebugMsgProlog(ps2txtr_path, __LINE__)
#define TX_HALT KhErrorProlog(ps2txtr_path, __LINE__)

int khtex_force_quantisation;
int khmtl_force_mipmap;
unsigned char *txbuff;
int palcnt;
unsigned int palette[256];

enum {
    VIF_NOP = 0,
    GIF_AD = 14,
    MARK_TXTRLOAD = 3,
    TAG_BYTE_RET = 0x60,
    IMAGE_PACKET_BYTES = 512000, // keeps each IMAGE tag's NLOOP below 32768
    LEVEL_HEADER_BYTES = 144,
    PACKET_TAGS_BYTES = 32,      // the DMA tag and the IMAGE tag of each image packet
    PALETTE_DATA_OFFSET = 96,
    PALETTE_SLACK_BYTES = 128,
    PALETTE_PAGE_BYTES = 8192,
    BLOCK_BYTES = 256,
    LARGEST_SOURCE = 512,
    SMALLEST_LEVEL = 8,
    LAST_IMAGE_KIND = 5,
    FIRST_RENDER_TARGET = 6,
    LAST_RENDER_TARGET = 17,
    TEXA_TA0_128 = 0x80,
};

// Kinds 0 to 5 as the GS takes them: format, bits per pixel in video memory
// and in the transfer, the page each format fills, TCC and TEXA mode.
static const struct KindFormat {
    short psm;
    int vram_bits, transfer_bits;
    int page_width, page_height;
    signed char tcc, texa_mode;
} kind_formats[LAST_IMAGE_KIND + 1] = {
    {PSMCT16, 16, 16, 64, 64, 1, 1},
    {PSMCT16, 16, 16, 64, 64, 1, 1},
    {PSMCT24, 32, 24, 64, 32, 0, 1},
    {PSMCT32, 32, 32, 64, 32, 1, 0},
    {PSMT4, 4, 4, 128, 128, 1, 0},
    {PSMT8, 8, 8, 128, 64, 1, 0},
};

// Kinds 6 to 17: views of video memory that something else draws.
static const struct TargetFormat {
    short psm;
    signed char tcc, texa_mode;
    bool green_ramp; // read as indexes through a palette of green = index
    bool reserved;   // has blocks of its own for good
    int page_width;
    int bytes_per_pixel;
} target_formats[LAST_RENDER_TARGET - FIRST_RENDER_TARGET + 1] = {
    {PSMT8, 1, 0, true, false, 128, 2},   {PSMT8, 1, 0, true, false, 128, 2},
    {PSMT8H, 1, 0, true, false, 64, 2},   {PSMCT32, 1, 0, false, true, 64, 4},
    {PSMCT24, 0, 1, false, true, 64, 4},  {PSMCT16, 1, 2, false, true, 64, 2},
    {PSMCT32, 1, 0, false, false, 64, 4}, {PSMCT24, 0, 1, false, false, 64, 4},
    {PSMCT16, 1, 2, false, false, 64, 2}, {PSMZ32, 1, 0, false, false, 64, 4},
    {PSMZ24, 0, 1, false, false, 64, 4},  {PSMZ16, 1, 2, false, false, 64, 2},
};

// The blocks of a 128 x 128 PSMT4 page that an 8-pixel-wide level of
// height 8 n starts in, beside the larger levels of the page.
static const unsigned char psmt4_col96off[16] = {10, 11, 14, 15, 26, 27, 30, 31,
                                                 42, 43, 46, 47, 58, 59, 62, 63};

static unsigned int Address(const void *p) { return (unsigned int)(uintptr_t)p; }

static int RoundUp(int value, int unit) { return (value + unit - 1) / unit * unit; }

// A DMA tag whose second VIF code is a DIRECT over the packet's data.
static unsigned int *OpenDirect(unsigned int *p, bool ret)
{
    unsigned int *tag = p;
    p = ret ? vpDmaTag_RetEx(p, VIF_NOP, 0) : vpDmaTag_CntEx(p, VIF_NOP, 0);
    vtBeginDirect(tag + 3, 0);
    return p;
}

static unsigned int *CloseDirect(unsigned int *end)
{
    return vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(end)));
}

static unsigned int *BeginAd(unsigned int *p) { return gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD); }

static unsigned int *BeginImage(unsigned int *p) { return gsBeginGifPacket(p, 0, 1, 0, 0, GIF_IMAGE, 0); }

// A host-to-local transfer of a width x height rectangle to the top-left
// corner of the buffer that BITBLTBUF names.
static unsigned int *TransferRegisters(unsigned int *p, int width, int height)
{
    p = gsAddressData(p, GS_TRXPOS, 0);
    p = gsAddressData(p, GS_TRXREG, (uint64_t)(width & 0xFFF) | (uint64_t)(height & 0xFFF) << 32);
    return gsAddressData(p, GS_TRXDIR, 0);
}

int Ps2TxValToPowerOfTwo(int value)
{
    int exponent = 0;
    while (exponent < 31 && 1 << exponent < value)
        exponent++;
    return value < 2 ? 0 : exponent;
}

static void PowerOfTwoMessage(const char *what, int value)
{
    static const char stars[] = "*********************************************";
    if (value && (value & (value - 1)))
        TX_MSG("\n%s\nTexture %s MUST be a power of two, not %d\n%s", stars, what, value, stars);
}

// 256-entry CLUTs go to video memory so that the GS's CSM1 read finds entry
// i in slot i: inside each group of 32, entries 8-15 and 16-23 trade places.
static int Csm1Slot(int entry) { return ((entry >> 3 ^ entry >> 4) & 1) ? entry ^ 0x18 : entry; }

static void WriteClut(unsigned int *clut, int entries, const unsigned int *pal)
{
    if (entries == 16)
        memcpy(clut, pal, 16 * 4);
    else
        for (int i = 0; i < 256; i++)
            clut[Csm1Slot(i)] = pal[i];
}

static int ClutEntries(const KHPS2TEX *tex) { return tex->psm == PSMT4 ? 16 : 256; }

static unsigned int *ClutData(unsigned int *packet) { return packet + PALETTE_DATA_OFFSET / 4; }

int GenPaletteLoad(const KHTEX *desc, KHPS2TEX *tex)
{
    int entries = desc->type == 4 ? 16 : desc->type >= 5 && desc->type <= 8 ? 256 : 0;
    if (!entries || !desc->pal)
        return 0;
    tex->pal_vram_bytes = PALETTE_PAGE_BYTES;
    int bytes = entries * 4 + PALETTE_SLACK_BYTES;
    unsigned int *buffer = (unsigned int *)KhMemAllocFn(bytes, ps2txtr_path, __LINE__);
    if (!buffer)
        return 0;
    tex->pal_packet = buffer;
    tex->pal_packet_size = bytes;
    tex->cbw = 1;
    tex->cpsm = PSMCT32;
    unsigned int *p = OpenDirect(buffer, true);
    p = gsCloseGifPacket(TransferRegisters(BeginAd(p), entries == 16 ? 8 : 16, entries == 16 ? 2 : 16));
    p = BeginImage(p);
    WriteClut(p, entries, (const unsigned int *)desc->pal);
    CloseDirect(p + entries);
    tex->total_blocks += PALETTE_PAGE_BYTES / BLOCK_BYTES;
    return 1;
}

// Where a level's pixels come from: one after another from the level's
// start, or, with no levels in the descriptor, every step-th pixel of every
// step-th row of the top image.
typedef struct LevelSource {
    const unsigned char *bits;
    int kind;
    int first;        // the level's first pixel (levels one after another)
    int source_width; // the top image's row length (sampled)
    int step;         // 0 for levels one after another
} LevelSource;

static int SourcePixel(const LevelSource *s, int x, int y, int level_width)
{
    return s->step ? y * s->step * s->source_width + x * s->step : s->first + y * level_width + x;
}

// Sampled 4-bit sources hold their first pixel in the high nibble; levels
// given one after another are already in the GS's order, low nibble first.
static unsigned int SourceNibble(const LevelSource *s, int pixel)
{
    int shift = s->step ? (pixel & 1 ? 0 : 4) : (pixel & 1) * 4;
    return s->bits[pixel >> 1] >> shift & 0xF;
}

// One row in the GS's byte order. A 4-bit row of odd width leaves its last
// byte half filled (half set) for the next row to finish.
static unsigned char *ConvertRow(unsigned char *out, const LevelSource *s, int y, int width, bool *half)
{
    for (int x = 0; x < width; x++) {
        int pixel = SourcePixel(s, x, y, width);
        const unsigned char *b;
        switch (s->kind) {
        case 0:
        case 1:
            b = s->bits + 2 * pixel;
            *out++ = b[0];
            *out++ = b[1];
            break;
        case 2: // B, G, R
            b = s->bits + 3 * pixel;
            *out++ = b[2];
            *out++ = b[1];
            *out++ = b[0];
            break;
        case 3: // A, B, G, R; the GS takes 128 as opaque
            b = s->bits + 4 * pixel;
            *out++ = b[3];
            *out++ = b[2];
            *out++ = b[1];
            *out++ = b[0] / 2;
            break;
        case 4:
            if (*half)
                *out++ |= SourceNibble(s, pixel) << 4;
            else
                *out = SourceNibble(s, pixel);
            *half = !*half;
            break;
        default:
            *out++ = s->bits[pixel];
            break;
        }
    }
    return out;
}

static unsigned char *PadTo16(unsigned char *out)
{
    while (Address(out) % 16)
        *out++ = 0;
    return out;
}

// The header packet, then image packets split at row boundaries so that
// none passes IMAGE_PACKET_BYTES by more than a row; the last returns to
// the caller. Returns the end.
static unsigned int *WriteLevel(unsigned int *buffer, const LevelSource *s, int width, int height)
{
    unsigned int *p = CloseDirect(TransferRegisters(BeginAd(OpenDirect(buffer, false)), width, height));
    unsigned char *packet = (unsigned char *)p;
    unsigned char *out = (unsigned char *)BeginImage(OpenDirect(p, false));
    bool half = false;
    for (int y = 0; y < height; y++) {
        out = ConvertRow(out, s, y, width, &half);
        if (!half && y + 1 < height && out - packet > IMAGE_PACKET_BYTES && Address(out) % 16 == 0) {
            packet = (unsigned char *)CloseDirect((unsigned int *)out);
            out = (unsigned char *)BeginImage(OpenDirect((unsigned int *)packet, false));
        }
    }
    if (half)
        out++;
    p = CloseDirect((unsigned int *)PadTo16(out));
    ((unsigned char *)vpdmatag_curr)[3] = TAG_BYTE_RET;
    return p;
}

// The block offset of a small level inside the area of the last level with
// one of its own, where the larger levels leave those blocks free; 0 when
// the level needs an area of its own. 16-bit levels have no such places.
static int SmallLevelOffset(int psm, int width, int height)
{
    switch (psm) {
    case PSMCT32:
    case PSMCT24:
        return width == 16 ? 16 : width == 8 ? 20 : 0;
    case PSMT8:
        return width == 32 ? 16 : width == 16 ? 20 : width == 8 ? 21 : 0;
    case PSMT4: {
        if (width != 8)
            return width == 32 ? 8 : width == 16 ? 10 : 0;
        int n = height / 8 > 1 ? height / 8 : 1;
        return n < 16 ? psmt4_col96off[n] : 0; // taller levels do not fit the page's gaps
    }
    default:
        return 0;
    }
}

int GenTextureLoad(const KHTEX *desc, KHPS2TEX *tex)
{
    int level = tex->level_count;
    if (desc->type < 0 || desc->type > LAST_IMAGE_KIND || level >= KHPS2TEX_LEVELS)
        return 0;
    const KindFormat *f = &kind_formats[desc->type];
    int width = desc->width, height = desc->height, skipped = 0;
    while (width > LARGEST_SOURCE || height > LARGEST_SOURCE) {
        width >>= 1;
        height >>= 1;
        skipped++;
    }
    if (width == 0 || height == 0)
        return 0;
    width >>= level;
    height >>= level;
    if (width < SMALLEST_LEVEL || height < SMALLEST_LEVEL)
        return 0;

    LevelSource source = {(const unsigned char *)desc->bits, desc->type, 0, desc->width, 0};
    if (desc->mmcount)
        for (int i = 0; i < level; i++)
            source.first += (desc->width >> i) * (desc->height >> i);
    else
        source.step = 1 << (level + skipped);

    int tbw = RoundUp(width, f->page_width) / 64;
    int rows = height > f->page_height ? height : f->page_height;
    int vram_size = RoundUp(tbw * 64 * rows * f->vram_bits / 8, BLOCK_BYTES);
    int image_bytes = (width * height * f->transfer_bits + 7) / 8;
    int packets = (image_bytes + LEVEL_HEADER_BYTES + IMAGE_PACKET_BYTES - 1) / IMAGE_PACKET_BYTES;
    int size = RoundUp(image_bytes, 16) + LEVEL_HEADER_BYTES + PACKET_TAGS_BYTES * packets;
    unsigned int *buffer = (unsigned int *)KhMemAllocFn(size, ps2txtr_path, __LINE__);
    tex->level_packet[level] = buffer;
    if (!buffer)
        return 0;
    tex->level_packet_size[level] = size;
    tex->level_tbw[level] = tbw;
    tex->psm = f->psm;
    tex->tcc = f->tcc;
    tex->texa_mode = f->texa_mode;
    unsigned int *end = WriteLevel(buffer, &source, width, height);
    KH_ASSERT(ps2txtr_path, (end - buffer) * 4 <= size);

    int offset = level ? SmallLevelOffset(f->psm, width, height) : 0;
    if (offset) {
        tex->level_vram_size[level] = offset;
        tex->shared_levels |= 1 << level;
    } else {
        tex->level_vram_size[level] = vram_size;
        tex->total_blocks += vram_size / BLOCK_BYTES;
    }
    tex->level_count++;
    return 1;
}

// A reduced colour as a palette word, R in the low byte.
static unsigned int ReducedColour(int kind, const unsigned char *b)
{
    if (kind == 2) // B, G, R
        return (b[2] & 0xF8u) | (b[1] & 0xF8u) << 8 | (b[0] & 0xF0u) << 16 | 128u << 24;
    unsigned int alpha = (b[0] & 0xF0u) * 255 / 240; // A, B, G, R
    return (b[3] & 0xF0u) | (b[2] & 0xF8u) << 8 | (b[1] & 0xF0u) << 16 | (alpha < 128 ? alpha : 128) << 24;
}

void QuantizeTexture(const KHTEX *desc)
{
    static const char stars[] = "***********************************************";
    if (!txbuff)
        txbuff = (unsigned char *)KhMemAllocFn(TXBUFF_PIXELS, ps2txtr_path, __LINE__);
    palcnt = 0;
    if (desc->type != 2 && desc->type != 3) {
        TX_MSG("Cannot quantise alpha textures");
        return;
    }
    if (desc->height < 1 || desc->width < 1 || !desc->bits || !txbuff)
        return;
    // The index image has one byte a pixel in txbuff.
    if ((long long)desc->width * desc->height > TXBUFF_PIXELS) {
        TX_MSG("Cannot quantise %d x %d, more than %d pixels", desc->width, desc->height, (int)TXBUFF_PIXELS);
        return;
    }
    const unsigned char *bits = (const unsigned char *)desc->bits;
    int bytes_per_pixel = desc->type == 2 ? 3 : 4;
    for (int y = 0; y < desc->height; y++)
        for (int x = 0; x < desc->width; x++) {
            int pixel = y * desc->width + x;
            unsigned int colour = ReducedColour(desc->type, bits + bytes_per_pixel * pixel);
            int index = 0;
            while (index < palcnt && palette[index] != colour)
                index++;
            if (index == palcnt) {
                if (palcnt == 256) {
                    palcnt = 0;
                    TX_MSG("%s", stars);
                    TX_MSG("*********too many colours at (%d, %d)**********", x, y);
                    TX_MSG("%s", stars);
                    return;
                }
                palette[palcnt++] = colour;
            }
            txbuff[pixel] = (unsigned char)index;
        }
}

int KhPs2CreateRenderTarget(KHTEX *desc, KHPS2TEX *tex)
{
    if (desc->type < FIRST_RENDER_TARGET || desc->type > LAST_RENDER_TARGET)
        TX_HALT("unsupported rendertarget type");
    const TargetFormat *f = &target_formats[desc->type - FIRST_RENDER_TARGET];
    memset(tex, 0, sizeof *tex);
    tex->tw = Ps2TxValToPowerOfTwo(desc->width);
    tex->th = Ps2TxValToPowerOfTwo(desc->height);
    tex->psm = f->psm;
    tex->tcc = f->tcc;
    tex->texa_mode = f->texa_mode;
    int size = RoundUp(desc->width * desc->height * f->bytes_per_pixel, 16);
    if (f->reserved)
        tex->level_tbp[0] = KhTexReserve(size);
    tex->level_tbw[0] = RoundUp(desc->width, f->page_width) / 64;
    tex->level_vram_size[0] = (size + BLOCK_BYTES - 1) / BLOCK_BYTES;
    if (f->green_ramp) {
        unsigned int ramp[256];
        for (unsigned int i = 0; i < 256; i++)
            ramp[i] = i << 8;
        KHTEX view = *desc;
        view.pal = ramp;
        GenPaletteLoad(&view, tex);
    }
    return 1;
}

int KhPs2TxCreate(KHTEX *desc, KHPS2TEX *tex)
{
    if (desc->type < 0 || desc->type > LAST_RENDER_TARGET)
        TX_HALT("unsupported texture format");
    if (desc->type >= FIRST_RENDER_TARGET)
        return KhPs2CreateRenderTarget(desc, tex);
    memset(tex, 0, sizeof *tex);
    palcnt = 0;
    KHTEX quantised;
    const KHTEX *source = desc;
    if (khtex_force_quantisation) {
        QuantizeTexture(desc);
        if (palcnt) {
            desc->type = 5;
            // txbuff holds the top image only: the levels are sampled from it.
            quantised = *desc;
            quantised.mmcount = 0;
            quantised.bits = txbuff;
            quantised.pal = palette;
            source = &quantised;
            TX_MSG("Quantized - %d colours", palcnt);
        }
    }
    tex->tw = Ps2TxValToPowerOfTwo(source->width);
    tex->th = Ps2TxValToPowerOfTwo(source->height);
    PowerOfTwoMessage("width", source->width);
    PowerOfTwoMessage("height", source->height);
    if (source->bits) {
        GenTextureLoad(source, tex);
        if (desc->mmcount)
            for (int i = 1; i < desc->mmcount; i++)
                GenTextureLoad(source, tex);
        else if (khmtl_force_mipmap)
            while (GenTextureLoad(source, tex))
                ;
    }
    GenPaletteLoad(source, tex);
    return 1;
}

int KhPs2TxDestroy(KHPS2TEX *tex)
{
    for (int level = 0; level < tex->level_count; level++) {
        if (tex->level_packet[level])
            KhMemFreeFn(tex->level_packet[level], ps2txtr_path, __LINE__);
        tex->level_packet[level] = nullptr;
    }
    if (tex->pal_packet)
        KhMemFreeFn(tex->pal_packet, ps2txtr_path, __LINE__);
    tex->pal_packet = nullptr;
    return 0;
}

int GetTexturePreLoad(void)
{
    TX_HALT("dont call this");
    return 0;
}

static uint64_t Bitbltbuf(unsigned int dbp, unsigned int bw, unsigned int psm)
{
    return (uint64_t)(bw & 0x3F) << 16 | (uint64_t)(psm & 0x3F) << 24 | (uint64_t)(dbp & 0x3FFF) << 32 |
           (uint64_t)(bw & 0x3F) << 48 | (uint64_t)(psm & 0x3F) << 56;
}

// TEXFLUSH and BITBLTBUF, then a call of the prepared buffer, which sets
// the rest of the transfer and sends the pixels.
static unsigned int *UploadCall(unsigned int *p, int mark, uint64_t bitbltbuf, const unsigned int *buffer)
{
    unsigned int *tag = p;
    p = BeginAd(OpenDirect(p, false));
    tag[0] |= (unsigned int)mark << 16;
    p = gsAddressData(p, GS_TEXFLUSH, 1);
    p = gsAddressData(p, GS_BITBLTBUF, bitbltbuf);
    return vpDmaTag_Call(CloseDirect(p), buffer);
}

unsigned int *KhPs2TxGenUpload(unsigned int *p, KHPS2TEX *tex, int top)
{
    int base = top;
    tex->top_block = top;
    if (tex->pal_packet) {
        tex->cbp = top - PALETTE_PAGE_BYTES / BLOCK_BYTES;
        // The CLUT's source fields stay 0: only the destination is read.
        uint64_t bitbltbuf = Bitbltbuf(tex->cbp, tex->cbw, tex->cpsm) & ~(uint64_t)0xFFFFFFFF;
        p = UploadCall(p, MARK_TXTRLOAD, bitbltbuf, tex->pal_packet);
        base = tex->cbp;
    }
    for (int level = 0; level < tex->level_count; level++) {
        if (tex->shared_levels & 1 << level) {
            tex->level_tbp[level] = base + tex->level_vram_size[level];
        } else {
            KH_ASSERT(ps2txtr_path, tex->level_vram_size[level] >= BLOCK_BYTES);
            base -= tex->level_vram_size[level] / BLOCK_BYTES;
            tex->level_tbp[level] = base;
        }
        p = UploadCall(p, 0, Bitbltbuf(tex->level_tbp[level], tex->level_tbw[level], tex->psm),
                       tex->level_packet[level]);
    }
    tex->base_block = base;
    KH_ASSERT(ps2txtr_path, top - base == tex->total_blocks);
    return p;
}

unsigned int *KhPs2TxUploadPal(unsigned int *p, KHPS2TEX *tex, int top)
{
    const unsigned int *packet = tex->pal_frame_packet ? tex->pal_frame_packet : tex->pal_packet;
    tex->top_block = top;
    if (!packet) {
        tex->base_block = top;
        return p;
    }
    tex->cbp = top - PALETTE_PAGE_BYTES / BLOCK_BYTES;
    p = UploadCall(p, 0, Bitbltbuf(tex->cbp, tex->cbw, tex->cpsm) & ~(uint64_t)0xFFFFFFFF, packet);
    tex->base_block = tex->cbp;
    return p;
}

static uint64_t Tex0(const KHPS2TEX *tex, unsigned int tbp, const KHPS2TEX *clut, unsigned int cld)
{
    return (uint64_t)(tbp & 0x3FFF) | (uint64_t)(tex->level_tbw[0] & 0x3F) << 14 |
           (uint64_t)(tex->psm & 0x3F) << 20 | (uint64_t)(tex->tw & 0xF) << 26 | (uint64_t)(tex->th & 0xF) << 30 |
           (uint64_t)(tex->tcc & 1) << 34 | (uint64_t)(clut->cbp & 0x3FFF) << 37 |
           (uint64_t)(clut->cpsm & 0xF) << 51 | (uint64_t)cld << 61;
}

// Three levels from the first given: TBP and TBW of each.
static uint64_t MipTbp(const KHPS2TEX *tex, int first)
{
    uint64_t value = 0;
    for (int i = 0; i < 3; i++)
        value |= ((uint64_t)(tex->level_tbp[first + i] & 0x3FFF) | (uint64_t)(tex->level_tbw[first + i] & 0x3F) << 14)
                 << (20 * i);
    return value;
}

enum { CLD_LOAD = 2 };

unsigned int *Ps2TxSetStateData(unsigned int *p, const KHPS2TEX *tex, const KHPS2TEX *pal, int context)
{
    const KHPS2TEX *clut = pal ? pal : tex;
    if (clut->cbw)
        p = gsAddressData(p, GS_TEXCLUT, clut->cbw);
    p = gsAddressData(p, GS_TEXFLUSH, 1);
    unsigned int tbp = tex->level_tbp[0] ? tex->level_tbp[0] : tex->assigned_tbp ? tex->assigned_tbp : gs_botfree;
    p = gsAddressData(p, context ? GS_TEX0_2 : GS_TEX0_1, Tex0(tex, tbp, clut, clut->cbw ? CLD_LOAD : 0));
    if (tex->texa_mode == 1)
        p = gsAddressData(p, GS_TEXA, TEXA_TA0_128);
    else if (tex->texa_mode == 2)
        p = gsAddressData(p, GS_TEXA, (uint64_t)TEXA_TA0_128 << 32);
    if (tex->level_count >= 2)
        p = gsAddressData(p, context ? GS_MIPTBP1_2 : GS_MIPTBP1_1, MipTbp(tex, 1));
    if (tex->level_count >= 5)
        p = gsAddressData(p, context ? GS_MIPTBP2_2 : GS_MIPTBP2_1, MipTbp(tex, 4));
    return p;
}

uint64_t Ps2TxGetTex0(const KHPS2TEX *tex) { return Tex0(tex, tex->level_tbp[0], tex, tex->pal_packet ? CLD_LOAD : 0); }

unsigned int *Ps2TxSetSurfaceStateData(unsigned int *p, int surface)
{
    uint64_t value;
    unsigned int psm;
    switch (surface) {
    case -1:
        KhPs2GetCurrentBackBuffer(&value);
        psm = value >> 24 & 0x3F;
        break;
    case -3:
        KhPs2GetCurrentFrontBuffer(&value);
        psm = value >> 24 & 0x3F;
        break;
    case -2:
        KhPs2GetCurrentZBuffer(&value);
        psm = (value >> 24 & 0xF) | 0x30;
        break;
    default:
        return p;
    }
    uint64_t tex0 = (value & 0x1FF) * 32 | (uint64_t)((khrndr_pixel_width / 64) & 0x3F) << 14 | (uint64_t)psm << 20 |
                    (uint64_t)(khrndr_pixel_p2w & 0xF) << 26 | (uint64_t)(khrndr_pixel_p2h & 0xF) << 30 |
                    (uint64_t)(psm == PSMCT32) << 34;
    p = gsAddressData(p, GS_TEXFLUSH, 1);
    p = gsAddressData(p, GS_TEX0_1, tex0);
    return gsAddressData(p, GS_TEXA, TEXA_TA0_128);
}

void KhPs2ChangeTexPal(KHPS2TEX *tex, const unsigned int *pal)
{
    if (tex->pal_packet)
        WriteClut(ClutData(tex->pal_packet), ClutEntries(tex), pal);
}

// The tags and register writes of the palette buffer, copied into this
// frame's render stream for a CLUT of the frame's own.
static unsigned int *FramePalette(KHPS2TEX *tex)
{
    unsigned int *copy = (unsigned int *)KhRndrStreamAlloc(tex->pal_packet_size / 16);
    memcpy(copy, tex->pal_packet, PALETTE_DATA_OFFSET);
    tex->pal_frame_packet = copy;
    return copy;
}

void KhPs2ChangeTexPalStreamTemp(KHPS2TEX *tex, const unsigned int *pal)
{
    if (tex->pal_packet)
        WriteClut(ClutData(FramePalette(tex)), ClutEntries(tex), pal);
}

void KhPs2TintTexPalStreamTemp(KHPS2TEX *tex, unsigned int tint)
{
    if (!tex->pal_packet)
        return;
    const unsigned char *own = (const unsigned char *)ClutData(tex->pal_packet);
    unsigned char *tinted = (unsigned char *)ClutData(FramePalette(tex));
    for (int i = 0; i < 4 * ClutEntries(tex); i++) {
        unsigned int scaled = own[i] * (tint >> (8 * (i % 4)) & 0xFF) >> 7;
        tinted[i] = (unsigned char)(scaled < 255 ? scaled : 255);
    }
}
