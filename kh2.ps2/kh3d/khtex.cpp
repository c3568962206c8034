// The texture table and video memory. Render targets of their own keep
// blocks reserved from the bottom; image textures are uploaded, switch by
// switch, into the blocks below a pointer that falls from the top and wraps
// back when it would reach the reservations. Native images are textures
// whose upload packets lie ready in the caller's buffer. A debug contact
// sheet draws them all.
#include "kh3d/khtex.h"

#include "host/hostgs.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstddef>
#include <cstring>

static const char khtex_path[] = "..\\kh2.ps2\\kh3d\\khtex";

enum {
    DEFAULT_SLOTS = 1024,
    FIRST_RENDER_TARGET = 6,
    FIRST_TARGET_WITHOUT_PALETTE = 9,
    VIF_FLUSH = 0x11000000,
    VIF_FLUSHA = 0x13000000,
    GIF_AD = 14,
    MARK_TXTRSET = 2,
    MARK_BEGINSCENE_FBT = 10,
};

int gs_bottom, gs_botfree, gs_top = GS_TOP, gs_ptr = GS_TOP;
int gs_tempaddr;
uint64_t cur_rt;
int khtex_reserve_stack[KHTEX_RESERVATIONS];
int khtex_reserve_sp;
int txupload_on = 1;

KHTEXINFO *tinfo;
int tex_allocmax, ntex, tpid;
static int initialised;
static KHTEXINFO *default_tinfo;

static void StartTable(KHTEXINFO *table, int slots)
{
    tinfo = table;
    tex_allocmax = slots;
    memset(tinfo, 0, tex_allocmax * sizeof(KHTEXINFO));
    tpid = ntex = 0;
    ps2videoGetFreeMem(&gs_bottom, nullptr);
    gs_botfree = gs_bottom;
    gs_ptr = gs_top = GS_TOP;
    initialised = 1;
}

void KhTexInit(void)
{
    if (initialised)
        KhTexClose();
    if (!default_tinfo)
        default_tinfo = (KHTEXINFO *)KhMemAllocFn(DEFAULT_SLOTS * sizeof(KHTEXINFO), khtex_path, __LINE__);
    StartTable(default_tinfo, DEFAULT_SLOTS);
}

int KhTexInitEx(void **buffer, int n)
{
    if (initialised)
        KhTexClose();
    uintptr_t start = ((uintptr_t)*buffer + 15) & ~(uintptr_t)15;
    *buffer = (void *)(start + (uintptr_t)KhTexGetSysBuffSize(n));
    StartTable((KHTEXINFO *)start, n);
    return 1;
}

int KhTexGetSysBuffSize(int n) { return n * (int)sizeof(KHTEXINFO); }

void KhTexClose(void)
{
    for (int slot = 0; slot < tex_allocmax; slot++)
        if (tinfo[slot].used)
            KhTexDestroy(slot + 1);
    tpid = ntex = 0;
    initialised = 0;
}

// The slot at tpid, else the next free one after it, wrapping; -1 when full.
static int FreeSlot(void)
{
    int slot = tpid;
    while (tinfo[slot].used) {
        slot = (slot + 1) % tex_allocmax;
        if (slot == tpid)
            return -1;
    }
    tpid = slot;
    ntex++;
    return slot;
}

// The GS layer builds from gs_desc: the slot's copy, or for a stream
// texture the caller's own descriptor. 0 when there is no slot or the GS
// layer refuses.
static int Create(const KHTEX *desc, KHTEX *gs_desc)
{
    int slot = FreeSlot();
    if (slot < 0)
        return 0;
    KHTEXINFO *entry = &tinfo[slot];
    memset(entry, 0, sizeof *entry);
    if (desc)
        entry->tex = *desc;
    if (!KhPs2TxCreate(gs_desc ? gs_desc : &entry->tex, &entry->gs)) {
        ntex--;
        return 0;
    }
    entry->tex.bits = nullptr;
    entry->used = 1;
    entry->borrowed = desc == nullptr;
    return slot + 1;
}

int KhTexCreate(const KHTEX *desc)
{
    int id = Create(desc, nullptr);
    if (!id)
        KhErrorProlog(khtex_path, __LINE__)("Unable to allocate texture");
    return id;
}

int KhTexCreateStream(KHTEX *desc) { return Create(desc, desc); }

// Ids past the table name no texture, as ids below 1 do.
static KHTEXINFO *Slot(int id) { return id >= 1 && id <= tex_allocmax ? &tinfo[id - 1] : nullptr; }

static KHTEXINFO *InUse(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry && entry->used ? entry : nullptr;
}

void KhTexDestroy(int id)
{
    KHTEXINFO *entry = InUse(id);
    if (!entry)
        return;
    if (!entry->borrowed) {
        if (entry->tex.bits)
            KhMemFreeFn(entry->tex.bits, khtex_path, __LINE__);
        entry->tex.bits = nullptr;
        KhPs2TxDestroy(&entry->gs);
    }
    entry->used = 0;
    ntex--;
}

short KhTexRef(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry ? (short)++entry->refs : 0;
}

short KhTexUnRef(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry ? (short)--entry->refs : 0;
}

// Queries answer for any slot of the table, in use or not.
int KhTexType(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry ? entry->tex.type : 0;
}

int KhTexWidth(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry ? entry->tex.width : 0;
}

int KhTexHeight(int id)
{
    KHTEXINFO *entry = Slot(id);
    return entry ? entry->tex.height : 0;
}

int KhTexHasAlpha(int id) { return KhTexAlphaBits(KhTexType(id)) != 0; }

int KhTexAlphaBits(int type) { return type == 1 ? 4 : type == 3 ? 8 : 0; }

int KhTexPixelSize(int type)
{
    static const int bits[6] = {16, 16, 24, 32, 4, 8};
    return type >= 0 && type < 6 ? bits[type] : 0;
}

int KhTexPalSize(int type) { return type == 4 ? 64 : type == 5 ? 1024 : 0; }

int KhTexImgSize(int type, int w, int h) { return (w * h * KhTexPixelSize(type)) >> 3; }

int KhTexImgSizeMM(int type, int w, int h, int levels)
{
    int size = KhTexImgSize(type, w, h);
    for (int i = 1; i <= levels; i++)
        size += KhTexImgSize(type, w >> i, h >> i);
    return size;
}

int KhTexGetPointers(int id, KHTEXINFO **entry, KHPS2TEX **gs)
{
    KHTEXINFO *in_use = InUse(id);
    if (!in_use)
        return 0;
    if (entry)
        *entry = in_use;
    if (gs)
        *gs = &in_use->gs;
    return 1;
}

uint64_t KhTexGetTex0(int id)
{
    KHTEXINFO *entry = InUse(id);
    return entry ? Ps2TxGetTex0(&entry->gs) : 0;
}

// A render target keeps its size in blocks in the first element.
int KhTexGetReqSize(int id, int index)
{
    KHTEXINFO *entry = Slot(id);
    if (!entry || index < 0 || index >= KHPS2TEX_LEVELS)
        return 0;
    return (int)entry->gs.level_vram_size[index] * 256;
}

int KhTexReserve(int bytes)
{
    if (khtex_reserve_sp == KHTEX_RESERVATIONS)
        return 0;
    khtex_reserve_stack[khtex_reserve_sp++] = gs_botfree;
    int block = (gs_botfree + GS_PAGE_BLOCKS - 1) & ~(GS_PAGE_BLOCKS - 1);
    gs_botfree = block + (bytes + 255) / 256;
    return block;
}

void KhTexUnReserve(void)
{
    if (khtex_reserve_sp > 0)
        gs_botfree = khtex_reserve_stack[--khtex_reserve_sp];
}

// No use check: render targets are given addresses before they are drawn.
void KhTexAssignAddr(int id, int block)
{
    if (KHTEXINFO *entry = Slot(id))
        entry->gs.assigned_tbp = block;
}

void KhTexFlushTemp(void) { gs_tempaddr = gs_botfree; }

// A render target's first size holds its blocks.
void KhTexAssignTempAddr(int id)
{
    KHTEXINFO *entry = Slot(id);
    if (!entry)
        return;
    gs_tempaddr = (gs_tempaddr + GS_PAGE_BLOCKS - 1) & ~(GS_PAGE_BLOCKS - 1);
    entry->gs.assigned_tbp = gs_tempaddr;
    gs_tempaddr += entry->gs.level_vram_size[0];
}

void KhTexCloneTempAddr(int id, int src)
{
    KHTEXINFO *entry = Slot(id), *source = Slot(src);
    if (entry && source)
        entry->gs.assigned_tbp = source->gs.assigned_tbp;
}

unsigned int *KhTexAccomodate(unsigned int *packet, int id)
{
    if (!Slot(id))
        return packet;
    KHTEXINFO *entry = InUse(id);
    if (!txupload_on) {
        // While the screen effects run only palettes go up, at the top:
        // image textures' and those of the 8-bit views of targets.
        if (!entry || entry->tex.type >= FIRST_TARGET_WITHOUT_PALETTE)
            return packet;
        gs_ptr = gs_top;
        return KhPs2TxUploadPal(packet, &entry->gs, gs_top);
    }
    if (!entry)
        KhErrorProlog(khtex_path, __LINE__)("Attempted to accomodate released texture");
    if (entry->tex.type >= FIRST_RENDER_TARGET)
        return packet;
    int blocks = entry->gs.total_blocks;
    if (blocks > gs_top - gs_botfree) {
        // Placed anywhere it would cover the reservations or the display.
        KhDebugMsgProlog(khtex_path, __LINE__)("Texture %d needs %d blocks, the upload ring has %d", id, blocks,
                                               gs_top - gs_botfree);
        return packet;
    }
    if (gs_ptr - blocks < gs_botfree)
        gs_ptr = gs_top;
    packet = KhPs2TxGenUpload(packet, &entry->gs, gs_ptr);
    gs_ptr -= blocks;
    return packet;
}

// A CNT tag whose second VIF code is a DIRECT, and an A+D GIF tag; the
// first VIF code waits for the GS to finish what came before.
static unsigned int *OpenSettings(unsigned int *p, unsigned int flush, int mark)
{
    unsigned int *tag = p;
    p = vpDmaTag_CntEx(p, flush, 0);
    tag[0] |= (unsigned int)mark << 16;
    vtBeginDirect(tag + 3, 0);
    return gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
}

static unsigned int *CloseSettings(unsigned int *end)
{
    return vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(end)));
}

static unsigned int *SetState(unsigned int *packet, int id, const KHPS2TEX *pal, signed char context)
{
    KHTEXINFO *entry = InUse(id);
    if (!entry)
        KhErrorProlog(khtex_path, __LINE__)("Attempted to set released texture");
    unsigned int *p = OpenSettings(packet, VIF_FLUSHA, MARK_TXTRSET);
    return CloseSettings(Ps2TxSetStateData(p, &entry->gs, pal, context));
}

unsigned int *KhTexSet(unsigned int *packet, int id, signed char context)
{
    if (id == 0 || id > tex_allocmax)
        return packet;
    if (id < 0)
        return CloseSettings(Ps2TxSetSurfaceStateData(OpenSettings(packet, VIF_FLUSH, 0), id));
    return SetState(packet, id, nullptr, context);
}

// The palette's texture need not be in use: its record still names a CLUT.
unsigned int *KhTexSetPal(unsigned int *packet, int id, int palid, signed char context)
{
    KHTEXINFO *pal = Slot(palid);
    if (!Slot(id) || !pal)
        return packet;
    return SetState(packet, id, &pal->gs, context);
}

unsigned int *KhTexSetRenderTarget(unsigned int *packet, int id)
{
    KHTEXINFO *entry = InUse(id);
    if (!entry)
        return packet;
    const KHPS2TEX *gs = &entry->gs;
    int block = gs->level_tbp[0] ? (int)gs->level_tbp[0] : gs->assigned_tbp ? gs->assigned_tbp : gs_botfree;
    uint64_t frame = (uint64_t)(block >> 5) | (uint64_t)gs->level_tbw[0] << 16 | (uint64_t)(unsigned short)gs->psm << 24;
    unsigned int *p = OpenSettings(packet, VIF_FLUSHA, MARK_BEGINSCENE_FBT);
    p = gsAddressData(p, GS_TEXFLUSH, 0);
    p = CloseSettings(gsAddressData(p, GS_FRAME_1, frame));
    khrndr_pixel_width = entry->tex.width;
    khrndr_pixel_height = entry->tex.height;
    khrndr_pixel_p2w = gs->tw;
    khrndr_pixel_p2h = gs->th;
    cur_rt = frame;
    return p;
}

// The z buffer lives at the texture's own blocks; an assigned address is
// not looked at here.
unsigned int *KhTexSetZBuffer(unsigned int *packet, int id)
{
    KHTEXINFO *entry = InUse(id);
    if (!entry)
        return packet;
    const KHPS2TEX *gs = &entry->gs;
    KhRndrStreamSetZBState(gs->level_tbp[0] ? (int)gs->level_tbp[0] : gs_botfree, gs->psm, 0);
    return KhRndrStreamAddZBState(packet, 1);
}

void KhTexPalChange(int id, const unsigned int *pal)
{
    if (KHTEXINFO *entry = InUse(id))
        KhPs2ChangeTexPal(&entry->gs, pal);
}

void KhTexPalChangeStreamTemp(int id, const unsigned int *pal)
{
    if (KHTEXINFO *entry = InUse(id))
        KhPs2ChangeTexPalStreamTemp(&entry->gs, pal);
}

// Native images: a 16-byte header, the palette block for indexed kinds,
// then one block per level; each block is 16 bytes of header (its size,
// then three words) and a ready-made upload packet.
enum { NATIVE_HEADER_BYTES = 16, NATIVE_BLOCK_HEADER_BYTES = 16, LAST_KIND = 17, BLOCK_BYTES = 256 };

static unsigned int Word(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned int)p[3] << 24; }

static void PutWord(unsigned char *p, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(value >> 8 * i);
}

static bool Indexed(int type) { return type == 4 || type == 5; }

// The level count must fit the record's arrays and every block must be a
// whole number of quadwords holding its header; size is what is known to
// be readable.
static bool NativeImageValid(const unsigned char *image, long long size)
{
    if (size < NATIVE_HEADER_BYTES) {
        KhDebugMsgProlog(khtex_path, __LINE__)("Native texture of %lld bytes has no header", size);
        return false;
    }
    int type = image[12], levels = image[14];
    if (levels < 1 || levels > KHPS2TEX_LEVELS || type > LAST_KIND) {
        KhDebugMsgProlog(khtex_path, __LINE__)("Native texture of type %d with %d levels refused", type, levels);
        return false;
    }
    long long at = NATIVE_HEADER_BYTES;
    for (int block = Indexed(type) ? -1 : 0; block < levels; block++) {
        unsigned int bytes = at + NATIVE_BLOCK_HEADER_BYTES <= size ? Word(image + at) : 0;
        if (bytes < NATIVE_BLOCK_HEADER_BYTES || bytes % 16 || at + bytes > size) {
            KhDebugMsgProlog(khtex_path, __LINE__)("Native texture block of %u bytes refused", bytes);
            return false;
        }
        at += bytes;
    }
    return true;
}

static int Halvings(int value)
{
    int count = 0;
    for (; value >= 2; value >>= 1)
        count++;
    return count;
}

static int CreateNative(unsigned char *image, long long size)
{
    if (!NativeImageValid(image, size))
        return 0;
    int slot = FreeSlot();
    if (slot < 0)
        return 0;
    KHTEXINFO *entry = &tinfo[slot];
    memset(entry, 0, offsetof(KHTEXINFO, spare));
    entry->used = entry->borrowed = 1;
    KHTEX *tex = &entry->tex;
    tex->type = image[12];
    tex->width = (int)Word(image);
    tex->height = (int)Word(image + 4);
    tex->mmcount = image[14] - 1;
    KHPS2TEX *gs = &entry->gs;
    gs->level_count = image[14];
    gs->psm = image[13];
    gs->tcc = (signed char)image[15];
    gs->total_blocks = (unsigned short)Word(image + 8);
    gs->tw = Halvings(tex->width);
    gs->th = Halvings(tex->height);
    unsigned char *block = image + NATIVE_HEADER_BYTES;
    if (Indexed(tex->type)) {
        gs->pal_packet = (unsigned int *)(block + NATIVE_BLOCK_HEADER_BYTES);
        gs->pal_packet_size = (int)Word(block) - NATIVE_BLOCK_HEADER_BYTES;
        gs->pal_vram_bytes = (int)Word(block + 4);
        gs->cbw = (int)Word(block + 8);
        gs->cpsm = (int)Word(block + 12);
        block += Word(block);
    }
    for (int level = 0; level < gs->level_count; level++) {
        gs->level_packet[level] = (unsigned int *)(block + NATIVE_BLOCK_HEADER_BYTES);
        gs->level_packet_size[level] = Word(block) - NATIVE_BLOCK_HEADER_BYTES;
        gs->level_vram_size[level] = Word(block + 4);
        gs->level_tbw[level] = Word(block + 8);
        // Less than a block: the level sits at that offset inside a larger
        // level's area, and the upload places it there.
        if (level && gs->level_vram_size[level] < BLOCK_BYTES)
            gs->shared_levels |= 1 << level;
        block += Word(block);
    }
    return slot + 1;
}

int KhTexCreateNative(void *image) { return CreateNative((unsigned char *)image, INT64_MAX); }

int KhTexNativeImageFits(const void *image, int size) { return NativeImageValid((const unsigned char *)image, size); }

int KhTexReadNative(const char *path, void *buffer, int size, int *loaded)
{
    int skipped = (int)((16 - (uintptr_t)buffer % 16) % 16);
    unsigned char *image = (unsigned char *)buffer + skipped;
    int bytes = size > skipped ? KhFileLoadBuffer(path, image, size - skipped) : 0;
    if (!bytes)
        return 0;
    if (loaded)
        *loaded = bytes + skipped;
    return CreateNative(image, bytes);
}

// A block of the native image: its header, then the packet padded to a
// quadword. A block that ends right at the buffer's end fits.
static unsigned char *PutBlock(unsigned char *out, const unsigned char *end, const void *packet, int packet_bytes,
                               unsigned int word1, unsigned int word2, unsigned int word3)
{
    int padded = (packet_bytes + 15) & ~15;
    if (NATIVE_BLOCK_HEADER_BYTES + padded > end - out)
        KhErrorProlog(khtex_path, __LINE__)("Recovery buffer overflow");
    PutWord(out, NATIVE_BLOCK_HEADER_BYTES + padded);
    PutWord(out + 4, word1);
    PutWord(out + 8, word2);
    PutWord(out + 12, word3);
    out += NATIVE_BLOCK_HEADER_BYTES;
    if (packet_bytes > 0)
        memcpy(out, packet, packet_bytes);
    memset(out + packet_bytes, 0, padded - packet_bytes);
    return out + padded;
}

int KhTexRecoverNativeData(int id, void *buffer, int size)
{
    KHTEXINFO *entry = InUse(id);
    if (!entry)
        return 0;
    unsigned char *start = (unsigned char *)buffer, *end = start + size;
    if (size < NATIVE_HEADER_BYTES)
        KhErrorProlog(khtex_path, __LINE__)("Recovery buffer overflow");
    const KHPS2TEX *gs = &entry->gs;
    PutWord(start, entry->tex.width);
    PutWord(start + 4, entry->tex.height);
    PutWord(start + 8, gs->total_blocks);
    start[12] = (unsigned char)entry->tex.type;
    start[13] = (unsigned char)gs->psm;
    start[14] = (unsigned char)gs->level_count;
    start[15] = (unsigned char)gs->tcc;
    unsigned char *out = start + NATIVE_HEADER_BYTES;
    if (Indexed(entry->tex.type))
        out = PutBlock(out, end, gs->pal_packet, gs->pal_packet_size, gs->pal_vram_bytes, gs->cbw, gs->cpsm);
    for (int level = 0; level < gs->level_count; level++)
        out = PutBlock(out, end, gs->level_packet[level], gs->level_packet_size[level], gs->level_vram_size[level],
                       gs->level_tbw[level], 0);
    return (int)(out - start);
}

// The debug contact sheet.

int khtex_display_lod;
KHMTL *pgmtl[64];
static int pgmtl_cleared;

static KHMTL *PageMaterial(int index, int tid)
{
    if (!pgmtl[index])
        pgmtl[index] = KhMtlCreate(1);
    KHMTL *mtl = pgmtl[index];
    mtl->attrib.alpha = KhTexHasAlpha(tid) ? 1 : 0;
    mtl->attrib.filter = 2;
    mtl->attrib.zmode = 3;
    mtl->attrib.colour = 1;
    for (int i = 0; i < 3; i++)
        mtl->ambient[i] = mtl->diffuse[i] = 1.0f;
    mtl->tid = tid;
    mtl->mipl = 0;
    mtl->mipk = (short)(khtex_display_lod * 16);
    KhMtlUpdate(mtl);
    return mtl;
}

// Pages are counted down as the walk fills them; only page 0 of what is
// left is drawn.
void KhTexDisplayTexturePage(int page, float depth)
{
    enum { PAGE_TEXTURES = 64 };
    const float start = 0.1f, end = 0.9f, gap = 0.01f;
    if (!pgmtl_cleared) {
        memset(pgmtl, 0, sizeof pgmtl);
        pgmtl_cleared = 1;
    }
    if (page < 0)
        return;
    float x = start, y = start, row = 0.0f;
    int drawn = 0;
    for (int slot = 0; slot < tex_allocmax && page >= 0; slot++) {
        if (!tinfo[slot].used)
            continue;
        float w = KhVpVirtualWidth((float)(tinfo[slot].tex.width * 16));
        float h = KhVpVirtualHeight((float)(tinfo[slot].tex.height * 8));
        row = row > h ? row : h;
        if (x + w >= end) {
            x = start;
            y += row + gap;
            row = 0.0f;
        }
        if (y + h >= end || drawn == PAGE_TEXTURES) {
            y = start;
            page--;
            drawn = 0;
        }
        row = row > h ? row : h;
        if (page == 0) {
            KHRECTUV rect = {x, y, w, h, depth, 0.0f, 0.0f, 1.0f, 1.0f, PageMaterial(drawn, slot + 1)};
            KhRndrRect(&rect);
            drawn++;
        }
        x += w + gap;
    }
}
