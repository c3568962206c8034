// The texture table and video memory. Render targets of their own keep
// blocks reserved from the bottom; image textures are uploaded, switch by
// switch, into the blocks below a pointer that falls from the top and wraps
// back when it would reach the reservations.
#include "kh3d/khtex.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/ps2video.h"

#include <cstring>

static const char khtex_path[] = "..\\kh2.ps2\\kh3d\\khtex";

enum { DEFAULT_SLOTS = 1024, FIRST_RENDER_TARGET = 6, FIRST_TARGET_WITHOUT_PALETTE = 9 };

int gs_bottom, gs_botfree, gs_top = GS_TOP, gs_ptr = GS_TOP;
int khtex_reserve_stack[KHTEX_RESERVATIONS];
int khtex_reserve_sp;
int txupload_on = 1;

KHTEXINFO *tinfo;
int tex_allocmax, ntex, tpid;
static int initialised;
static KHTEXINFO *default_tinfo;

void KhTexInit(void)
{
    if (initialised)
        KhTexClose();
    if (!default_tinfo)
        default_tinfo = (KHTEXINFO *)KhMemAllocFn(DEFAULT_SLOTS * sizeof(KHTEXINFO), khtex_path, __LINE__);
    tinfo = default_tinfo;
    tex_allocmax = DEFAULT_SLOTS;
    memset(tinfo, 0, tex_allocmax * sizeof(KHTEXINFO));
    tpid = ntex = 0;
    ps2videoGetFreeMem(&gs_bottom, nullptr);
    gs_botfree = gs_bottom;
    gs_ptr = gs_top = GS_TOP;
    initialised = 1;
}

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

int KhTexCreate(const KHTEX *desc)
{
    int slot = FreeSlot();
    if (slot < 0)
        KhErrorProlog(khtex_path, __LINE__)("Unable to allocate texture");
    KHTEXINFO *entry = &tinfo[slot];
    memset(entry, 0, sizeof *entry);
    if (desc)
        entry->tex = *desc;
    if (!KhPs2TxCreate(&entry->tex, &entry->gs))
        KhErrorProlog(khtex_path, __LINE__)("Unable to allocate texture");
    entry->tex.bits = nullptr;
    entry->used = 1;
    entry->borrowed = desc == nullptr;
    return slot + 1;
}

static KHTEXINFO *InUse(int id)
{
    if (id < 1 || id > tex_allocmax || !tinfo[id - 1].used)
        return nullptr;
    return &tinfo[id - 1];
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
    if (id >= 1 && id <= tex_allocmax)
        tinfo[id - 1].gs.assigned_tbp = block;
}

unsigned int *KhTexAccomodate(unsigned int *packet, int id)
{
    if (id < 1)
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
    if (gs_ptr - blocks < gs_botfree)
        gs_ptr = gs_top;
    packet = KhPs2TxGenUpload(packet, &entry->gs, gs_ptr);
    gs_ptr -= blocks;
    return packet;
}
