// Materials: allocation from the heap or a caller's pool, the sorted list,
// the state packet each update builds, the 84-byte file record, uv
// animation, the scene end's material-sorted stream, and a debug view of
// one material.
#include "kh3d/khmtl.h"

#include "host/hostgs.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2txtr.h"
#include "khps2/ps2video.h"
#include "khps2/vu1.h"
#include "khps2/vu1man.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Keeps the drawing state of surfaces as ready-made DMA blocks in one list ordered by sort key and
// texture. A record is created or read, its fields are set, and KhMtlUpdate then builds the state
// block, picks the VU1 program and moves the record to its place in the list. Drawing either calls
// a block directly through KhRndrStreamAddMtl or fills a material's own stream, and
// KhMtlBuildRenderList chains those streams in list order. KhMtlAnimate patches texture offsets
// inside blocks already built. The list head, the pool and the running time are shared by these
// functions.
static const char khmtl_path[] = "..\\kh2.ps2\\kh3d\\khmtl";

enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_STCYCL_1_1 = 0x01000101, VIF_STROW = 0x30000000,
    VIF_DIRECT = 0x50000000, UNPACK_V4_32 = 0x6C000000,
    GIF_AD = 14,
    MARK_MTL = 1,
    TAG_ID_RET = 6,
    STREAM_FLAGS_LIT = 61, STREAM_FLAGS_UNLIT = 60, STREAM_FLAGS_XFORMUV = 62, STREAM_FLAGS_UVXFORM = 124,
    // The z modes are 0 test and write, 1 test without writing, 2 write without testing, 3
    // neither; CreateStateBlock and Zupd both rely on this split.
    ALPHA_NONE = 0, ZMODE_TEST_ONLY = 1, ZMODE_NEITHER = 3,
    LIGHTING_LIT = 0, LIGHTING_XFORMUV = 1, LIGHTING_UNLIT = 2, LIGHTING_ALPHA_COLOUR = 3,
    ATST_GEQUAL = 5, AFAIL_FB_ONLY = 1, AFAIL_RGB_ONLY = 3,
    // TEX1 holds K with four fraction bits, so -90 means -5.625 and -100 means -6.25.
    MIPK_CREATED = -90, MIPK_DEFAULT = -100,
    SORTKEY_CREATED = 32767,
    ZBUF_BASE_AND_PSM = 0x0F0001FF,
};

// The uv words that KhMtlAnimate rewrites, relative to uvdata: the u and v
// words of VU_MTLATTR, then, behind two more words and the STROW code, the
// two row words.
enum { UV_ATTR_U = 0, UV_ATTR_V = 1, UV_ROW_U = 5, UV_ROW_V = 6 };

// Head of the list, lowest key first; null when it is empty.
KHMTL *smlist;
KHMTL *mtl_store;
// A zero mtl_allocmax selects heap allocation; otherwise it is the number of slots in mtl_store,
// and mtl_allocix is the slot handed out last.
int mtl_allocmax, mtl_allocix;
KHMTL *khmtl_defaultmtl3d, *khmtl_defaultmtl2d;
KHMTL *specmtl;
KHMTLREADEVENT KhMtlReadEvent = KhMtlReadEventDefault;
// Switches read while updating or loading. A nonzero khmtl_force_mtlsize makes KhMtlRead take a
// raw image of that many bytes in place of the 84-byte record.
int khmtl_force_colour, khmtl_force_lit, khmtl_lighting_disabled, khmtl_force_mtlsize;

static int initialised;
// Running time shared by the swinging uv modes, so materials with equal speeds stay in step.
static float sinetime;
static KHMTL *iterate_cursor;

// The first two are indexed by attrib.filter: 0 nearest, 1 linear, 2 linear with blending between
// mip levels, 3 as 0. tcaddr is indexed by utc or vtc, where 1 clamps and the other values repeat.
static const unsigned char mmag[4] = {0, 1, 1, 0}, mmin[4] = {0, 1, 5, 0}, tcaddr[4] = {0, 1, 0, 0};
static const int sys_mm_l = 0, sys_mm_k = -69;

// Wrapping arithmetic: the blended sort key 32,768 must not overflow.
static int Key(const KHMTL *mtl)
{
    // The sort key takes the high half and the texture id the low half, so materials sharing a key
    // are grouped by texture: key 2 with texture 5 gives 131077. A negative id counts as 0.
    return (int)((unsigned int)mtl->sortkey * 65536u + (unsigned int)std::max(mtl->tid, 0));
}

// The walk stops at the first key that is not lower, so a newcomer goes in front of records with
// an equal key. The key is read only here: changing sortkey or tid in a listed record does not
// move it until it is removed and inserted again.
void KhMtlInsert(KHMTL *mtl)
{
    int key = Key(mtl);
    KHMTL *prev = nullptr, *at = smlist;
    while (at && Key(at) < key) {
        prev = at;
        at = at->next;
    }
    mtl->prev = prev;
    mtl->next = at;
    if (prev)
        prev->next = mtl;
    else
        smlist = mtl;
    if (at)
        at->prev = mtl;
}

// A record that is not in the list is left as it is.
void KhMtlRemove(KHMTL *mtl)
{
    // A record with no prev that is not the head cannot be linked. Clearing both links at the end
    // makes a second removal harmless.
    if (mtl->prev)
        mtl->prev->next = mtl->next;
    else if (smlist == mtl)
        smlist = mtl->next;
    else
        return;
    if (mtl->next)
        mtl->next->prev = mtl->prev;
    mtl->next = mtl->prev = nullptr;
}

static KHMTL *KhMtlAlloc(void)
{
    if (!mtl_allocmax) {
        KHMTL *mtl = (KHMTL *)KhMemAllocFn(sizeof(KHMTL), khmtl_path, __LINE__);
        if (!mtl)
            return nullptr;
        memset(mtl, 0, sizeof *mtl);
        mtl->flags.used = 1;
        mtl->flags.heap = 1;
        return mtl;
    }
    // The search runs round the pool from the slot after the last one handed out, so a slot just
    // released is not the first to be reused.
    for (int slot = (mtl_allocix + 1) % mtl_allocmax; slot != mtl_allocix; slot = (slot + 1) % mtl_allocmax) {
        KHMTL *mtl = &mtl_store[slot];
        if (mtl->flags.used)
            continue;
        // Clearing the slot also clears its pooled flag, which KhMtlDestroy needs to recognise a
        // second release, so it is set again below.
        memset(mtl, 0, sizeof *mtl);
        mtl->flags.used = 1;
        mtl->flags.pooled = 1;
        mtl_allocix = slot;
        return mtl;
    }
    return nullptr;
}

// The stream starts empty and lit; an update picks its program. Its state
// ids match no current id, so the first matrices set (id 0) are sent too.
static void ResetStream(KHMTL *mtl)
{
    memset(&mtl->rstream, 0, sizeof mtl->rstream);
    mtl->rstream.flags = STREAM_FLAGS_LIT;
    mtl->rstream.local_mtx_id = mtl->rstream.view_mtx_id = mtl->rstream.dir_light_id = -2;
    mtl->rstream.mtl = mtl;
}

// Makes n materials but returns just the last; the others are reachable through the list. With n
// of 0 or less nothing is made and the result is null. No state block exists until KhMtlUpdate
// runs.
KHMTL *KhMtlCreate(int n)
{
    KHMTL *mtl = nullptr;
    for (int i = 0; i < n; i++) {
        mtl = KhMtlAlloc();
        if (!mtl)
            KhErrorProlog(khmtl_path, __LINE__)("Unable to allocate material");
        mtl->alpha = 1.0f;
        mtl->mipl = 0;
        mtl->mipk = MIPK_CREATED;
        mtl->vspeed = 1.0f;
        mtl->attrib.filter = 1;
        mtl->attrib.atst = ATST_GEQUAL;
        mtl->attrib.aref = 127;
        mtl->attrib2.afail = AFAIL_RGB_ONLY;
        mtl->attrib2.gouraud = 1;
        mtl->sortkey = SORTKEY_CREATED;
        mtl->tid = 0;
        KhMtlInsert(mtl);
        mtl->specref = nullptr;
        ResetStream(mtl);
        mtl->fxid = mtl->fxid2 = 0;
    }
    return mtl;
}

static uint64_t AlphaBlend(int mode)
{
    switch (mode) {
    case 2: return 0x48; // Cs*As + Cd
    case 3: return 0x42; // Cd - Cs*As
    case 4: return 0x49; // Cd*As + Cd
    case 5: return 0x46; // Cd - Cd*As
    case 6: return 0x89; // Cd*As
    default: return 0x44; // (Cs - Cd)*As + Cd
    }
}

// Appends exactly three registers: the texture flush, TEX1 and CLAMP. CreateStateBlock counts on
// that number when it sizes its packet.
unsigned int *KhTexWriteMaterialSettings(unsigned int *packet, const KHMTL *mtl)
{
    KHPS2TEX *gs;
    // A texture that cannot be found counts as having no levels, and gs is then not read.
    int levels = KhTexGetPointers(mtl->tid, nullptr, &gs) ? gs->level_count : 0;
    int filter = mtl->attrib.filter, l = mtl->mipl, k = mtl->mipk;
    if (khmtl_force_mipmap) {
        l = sys_mm_l;
        k = sys_mm_k;
    }
    // With 4 levels, filter 2 and l of 0 the low word is 3 << 2 | 1 << 5 | 5 << 6, or 0x16C; the
    // signed k fills the upper word.
    uint64_t tex1 = (uint64_t)std::max(levels - 1, 0) << 2 | (uint64_t)mmag[filter] << 5 |
                    (uint64_t)mmin[filter] << 6 | (uint64_t)(l & 3) << 19 | (uint64_t)(int64_t)k << 32;
    uint64_t clamp = tcaddr[mtl->attrib.utc] | (uint64_t)tcaddr[mtl->attrib.vtc] << 2;
    packet = gsAddressData(packet, GS_TEXFLUSH, 1);
    packet = gsAddressData(packet, mtl->context ? GS_TEX1_2 : GS_TEX1_1, tex1);
    return gsAddressData(packet, mtl->context ? GS_CLAMP_2 : GS_CLAMP_1, clamp);
}

// Modes 1 and 2 show the offset, 3 and 4 swing it by the running time.
static float UvValue(int mode, float off, float speed)
{
    // A speed from a file can make the turn too large or not a number.
    float turn = sinetime * speed * 65536.0f;
    // The mask drops whole turns: time 2.25 at speed 1 gives 147456, which leaves 16384. The limit
    // lies just under 2^63, so the conversion stays in range, and a NaN fails the comparison and
    // gives angle 0.
    int angle = std::fabs(turn) < 9.2e18f ? (int)((long long)turn & 0xFFFF) : 0;
    switch (mode) {
    case 1:
    case 2:
        return off;
    case 3:
        return off * KhTrigSin(angle);
    case 4:
        return off * KhTrigCos(angle);
    default:
        return 0.0f;
    }
}

// Stores the same offset twice: as a float for VU1 and as an integer with 12 fraction bits for the
// VIF row, where 0.25 becomes 1024. Both must change together.
static void WriteUv(float *uvdata, float value, int attr, int row)
{
    uvdata[attr] = value;
    ((int *)uvdata)[row] = KhSatInt(value * 4096.0f);
}

static unsigned int FloatBits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The RET tag makes the block a subroutine; after the GS registers come
// the material colour and uv words for VU1 and the row words that the VIF
// adds to the unpacked texture coordinates.
static void CreateStateBlock(KHMTL *mtl)
{
    enum { ZTE = 1 << 16, ZTST_GEQUAL = 2 << 17, ZTST_ALWAYS = 1 << 17 };
    const KHMTLATTRIB &a = mtl->attrib;
    int textured = mtl->tid != 0, blended = a.alpha != ALPHA_NONE;
    unsigned int *tag = (unsigned int *)mtl->stateblock;
    memset(mtl->stateblock, 0, sizeof mtl->stateblock);
    // An untextured block has PRMODE, ALPHA, ZBUF and TEST; a textured one adds the three from
    // KhTexWriteMaterialSettings. The count must match the writes below, because the GIF tag and
    // the DIRECT code are both sized from it.
    int registers = textured ? 7 : 4;
    unsigned int *p = gsBeginGifPacket(tag + 4, registers, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    uint64_t prmode = (uint64_t)mtl->attrib2.gouraud << 3 | (uint64_t)textured << 4 | (uint64_t)blended << 6 |
                      (uint64_t)mtl->attrib2.uvcoords << 8;
    p = gsAddressData(p, GS_PRMODE, prmode);
    // The second context's register follows the first, so adding a context of 0 or 1 selects the
    // right one; ZBUF and TEST work the same way.
    p = gsAddressData(p, GS_ALPHA_1 + mtl->context, AlphaBlend(a.alpha));
    uint64_t zbuf;
    // The z buffer is captured when the block is built, so code that calls the block follows it
    // with KhRndrStreamAddZBState.
    KhPs2GetCurrentZBuffer(&zbuf);
    int zmask = a.zmode == ZMODE_TEST_ONLY || a.zmode == ZMODE_NEITHER;
    p = gsAddressData(p, GS_ZBUF_1 + mtl->context, (zbuf & ZBUF_BASE_AND_PSM) | (uint64_t)zmask << 32);
    // The alpha test is on only for blended materials. The depth test stays enabled and passes
    // everything in modes 2 and 3. A blended material with atst 5, aref 127, afail 3 and zmode 0
    // gives 0x537FB.
    uint64_t test = (uint64_t)blended | (uint64_t)a.atst << 1 | (uint64_t)a.aref << 4 |
                    (uint64_t)mtl->attrib2.afail << 12 | ZTE | (a.zmode < 2 ? ZTST_GEQUAL : ZTST_ALWAYS);
    p = gsAddressData(p, GS_TEST_1 + mtl->context, test);
    if (textured)
        p = KhTexWriteMaterialSettings(p, mtl);
    int gif_qwords = 1 + registers;
    p[0] = VIF_STCYCL_1_1;
    // Unpacks two quadwords: diffuse colour with alpha, then the uv words. Colours are scaled so
    // that 128 means 1.0.
    p[1] = UNPACK_V4_32 | 2 << 16 | VU_AMBMTL;
    for (int i = 0; i < 3; i++)
        p[2 + i] = FloatBits(mtl->diffuse[i] * 128.0f);
    p[5] = FloatBits(mtl->alpha * 128.0f);
    p[10] = VIF_STROW;
    // Points into this block, so KhMtlAnimate can change the offsets without a rebuild. The unpack
    // data ends at p[9], the STROW code is p[10] and its row words start at p[11], which is
    // uvdata[5].
    mtl->uvdata = (float *)&p[6];
    WriteUv(mtl->uvdata, UvValue(mtl->uvmode & 0xF, mtl->uoff, mtl->uspeed), UV_ATTR_U, UV_ROW_U);
    WriteUv(mtl->uvdata, UvValue(mtl->uvmode >> 4, mtl->voff, mtl->vspeed), UV_ATTR_V, UV_ROW_V);
    p = vpVifAlign128(p + 15);
    KH_ASSERT(khmtl_path, (unsigned char *)p <= mtl->stateblock + KHMTL_STATEBLOCK_BYTES);
    // The count leaves out the tag's own quadword. A textured block is 13 quadwords long and gets
    // a count of 12. The mark goes into a byte of the tag that the DMA controller does not use.
    vpDmaTag_Set(tag, (int)(p - tag) / 4 - 1, DMATAG_RET, nullptr);
    ((unsigned char *)tag)[2] = MARK_MTL;
    // These two codes travel in the tag itself: wait for the running VU1 program to end, then pass
    // the GIF tag and its registers to the GS.
    tag[2] = VIF_FLUSHE;
    tag[3] = VIF_DIRECT | (unsigned int)gif_qwords;
}

// Returns the stream flags and stores the matching VU1 program. The colour flag matters only for
// lit materials, and lighting 3 shares the lit flags.
static int ProgramFlags(KHMTL *mtl, unsigned int **mpg)
{
    switch (mtl->attrib.lighting) {
    case LIGHTING_LIT:
        *mpg = mtl->attrib.colour ? vu_load_tric_mpg : vu_load_tri_mpg;
        return STREAM_FLAGS_LIT;
    case LIGHTING_XFORMUV:
        *mpg = vu_load_xformuv_mpg;
        return STREAM_FLAGS_XFORMUV;
    case LIGHTING_UNLIT:
        *mpg = vu_load_tricu_mpg;
        return STREAM_FLAGS_UNLIT;
    default:
        *mpg = vu_load_trica_mpg;
        return STREAM_FLAGS_LIT;
    }
}

static int Zupd(const KHMTL *mtl) { return mtl->attrib.zmode == 0 || mtl->attrib.zmode == 2; }

// Must follow any change to a material's fields, since drawing uses the built block. Pass resort
// as 0 to keep the list position; otherwise the record is inserted anew, which also lists one that
// was not linked.
void KhMtlUpdateEx(KHMTL *mtl, int resort)
{
    // The switches overwrite the material's own attributes, so turning a switch off later does not
    // restore them. Forcing lit comes last and wins over disabled lighting, even for lighting 3,
    // which the first test spares.
    if (khmtl_lighting_disabled && mtl->attrib.lighting < LIGHTING_ALPHA_COLOUR)
        mtl->attrib.lighting = LIGHTING_UNLIT;
    if (khmtl_force_colour)
        mtl->attrib.colour = 1;
    if (khmtl_force_lit)
        mtl->attrib.lighting = LIGHTING_LIT;
    CreateStateBlock(mtl);
    mtl->flags.zupd = Zupd(mtl);
    if (mtl->linkmtl)
        mtl->linkmtl->flags.zupd = Zupd(mtl->linkmtl);
    mtl->rstream.flags = (unsigned int)ProgramFlags(mtl, &mtl->rstream.mpg);
    // Has to come after ProgramFlags, whose program and flags it replaces.
    if (mtl->attrib.uvxform == 1) {
        mtl->rstream.mpg = vu_load_xformuv_mpg;
        mtl->rstream.flags = STREAM_FLAGS_UVXFORM;
    }
    if (resort) {
        KhMtlRemove(mtl);
        KhMtlInsert(mtl);
    }
}

void KhMtlUpdate(KHMTL *mtl) { KhMtlUpdateEx(mtl, 1); }

// Reports an error and updates nothing.
void KhMtlUpdateAll(void) { KhErrorProlog(khmtl_path, __LINE__)("Potentially dangerous - do not use"); }

// Builds an untextured, opaque mid-grey material that neither tests nor writes depth, updated and
// ready to draw.
static KHMTL *CreateDefault(int reserved_a)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->attrib.alpha = ALPHA_NONE;
    mtl->attrib.zmode = ZMODE_NEITHER;
    mtl->attrib.reserved_a = (unsigned int)reserved_a;
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 0.5f;
    mtl->alpha = 1.0f;
    mtl->mipk = MIPK_DEFAULT;
    mtl->mipl = 0;
    KhMtlUpdate(mtl);
    return mtl;
}

static void KhMtlCreateDefault(void)
{
    khmtl_defaultmtl3d = CreateDefault(0);
    khmtl_defaultmtl2d = CreateDefault(2);
}

void KhMtlDestroy(KHMTL *mtl)
{
    // A free slot's links are stale: unlinking it would corrupt the list.
    if (mtl->flags.pooled && !mtl->flags.used) {
        KhDebugMsgProlog(khmtl_path, __LINE__)("Attempted to release a material that is already free");
        return;
    }
    // The texture reference is given back while the record is still intact. Freeing comes last
    // because the flags that decide it are in the record. A record listed through KhMtlAdd is only
    // unlinked, as its memory belongs to the caller.
    if (mtl->tid)
        KhTexUnRef(mtl->tid);
    KhMtlRemove(mtl);
    mtl->flags.used = 0;
    if (mtl->flags.heap)
        KhMemFreeFn(mtl, khmtl_path, __LINE__);
}

// Empties the list and makes new defaults, so material pointers held elsewhere, including copies
// of the old default pointers, must be dropped.
void KhMtlRelease(void)
{
    if (mtl_allocmax) {
        for (int i = 0; i < mtl_allocmax; i++)
            mtl_store[i].flags.used = 0;
        smlist = nullptr;
    } else {
        // Destroying the head moves smlist on, so the loop ends with an empty list.
        while (smlist)
            KhMtlDestroy(smlist);
    }
    KhMtlCreateDefault();
}

void KhMtlClose(void)
{
    if (!initialised)
        return;
    KhMtlRelease();
    initialised = 0;
}

// The defaults that closing made again go too, so nothing leaks.
static void StartSystem(void)
{
    // Must run before mtl_allocmax is cleared, since that value decides how the old records are
    // released. If a pool is still open this writes into it, so its memory has to remain valid
    // until KhMtlClose or the next init.
    KhMtlClose();
    if (!mtl_allocmax)
        while (smlist)
            KhMtlDestroy(smlist);
    smlist = nullptr;
    mtl_store = nullptr;
    mtl_allocmax = mtl_allocix = 0;
    // A handler set before initialising is lost here; set it afterwards.
    KhMtlReadEvent = KhMtlReadEventDefault;
    initialised = 1;
}

void KhMtlInit(void)
{
    StartSystem();
    KhMtlCreateDefault();
}

// The defaults are made once, in the pool.
void KhMtlInitEx(void **buffer, int n)
{
    StartSystem();
    // Rounds the start up to 16 bytes, for example 0x1004 to 0x1010, since DMA tags need quadword
    // alignment. The caller's pointer is then moved past the n records. Two of those slots go to
    // the defaults.
    KHMTL *pool = (KHMTL *)(((uintptr_t)*buffer + 15) & ~(uintptr_t)15);
    *buffer = pool + n;
    memset(pool, 0, sizeof(KHMTL) * (size_t)n);
    for (int i = 0; i < n; i++)
        pool[i].flags.pooled = 1;
    mtl_store = pool;
    mtl_allocmax = n;
    // Makes the first search begin at slot 0: with 8 slots, (7 + 1) % 8 is 0.
    mtl_allocix = n - 1;
    KhMtlCreateDefault();
}

int KhMtlGetSysBuffSize(int n) { return n * (int)sizeof(KHMTL); }

// Lists a record whose memory the caller owns and keeps. Its key must already be set, as it
// decides the place in the list. With uvdata null, KhMtlAnimate passes over it until an update
// builds its block.
void KhMtlAdd(KHMTL *mtl)
{
    mtl->flags.used = 1;
    mtl->flags.pooled = 0;
    mtl->flags.heap = 0;
    mtl->uvdata = nullptr;
    mtl->specref = nullptr;
    mtl->rstream.base = mtl->rstream.ptr = nullptr;
    mtl->next = mtl->prev = nullptr;
    mtl->rstream.mtl = mtl;
    KhMtlInsert(mtl);
}

// Pass nonzero to start at the head, then 0 for each following material; null marks the end. There
// is one cursor, so walks cannot be nested, and removing the current material clears its next link
// and ends the walk.
KHMTL *KhMtlIterate(int first)
{
    if (first)
        iterate_cursor = smlist;
    else if (iterate_cursor)
        iterate_cursor = iterate_cursor->next;
    return iterate_cursor;
}

int KhMtlValid(const KHMTL *mtl) { return mtl->flags.used; }
int KhMtlGetZupd(const KHMTL *mtl) { return mtl->flags.zupd; }
unsigned int *KhMtlGetStateBlockDma(KHMTL *mtl) { return (unsigned int *)mtl->stateblock; }

int KhMtlReadEventDefault(KHMTL *) { return 0; }

void KhMtlReadEventSetHandler(KHMTLREADEVENT handler)
{
    // A null handler restores the default, which keeps the pointer callable.
    KhMtlReadEvent = handler ? handler : KhMtlReadEventDefault;
}

static unsigned int Bits(uint64_t word, int from, int count)
{
    return (unsigned int)(word >> from) & ((1u << count) - 1);
}

// The file keeps its own bit layout for the attribute word.
static void SetFromRecord(KHMTL *mtl, const unsigned char *record)
{
    uint64_t word;
    // The fields are copied bytewise, so the record needs no alignment.
    memcpy(&word, record, sizeof word);
    KHMTLATTRIB &a = mtl->attrib;
    a.alpha = Bits(word, 32, 2);
    a.filter = Bits(word, 34, 2);
    a.uvxform = 0;
    a.utc = Bits(word, 38, 2);
    a.vtc = Bits(word, 40, 2);
    a.reserved_a = Bits(word, 42, 2);
    a.zmode = Bits(word, 44, 2);
    a.lighting = Bits(word, 46, 2);
    a.colour = Bits(word, 48, 1);
    a.reserved_b = Bits(word, 49, 1);
    a.atst = Bits(word, 50, 3);
    a.aref = Bits(word, 53, 8);
    memcpy(mtl->ambient, record + 8, 12);
    memcpy(mtl->diffuse, record + 20, 12);
    memcpy(mtl->fxpar, record + 32, 20);
    memcpy(&mtl->alpha, record + 52, 4);
    memcpy(&mtl->tid, record + 56, 4);
    short sortkey;
    memcpy(&sortkey, record + 60, 2);
    mtl->sortkey = sortkey;
    mtl->fxid = record[62];
    mtl->fxid2 = record[63];
    unsigned short mipk;
    memcpy(&mipk, record + 64, 2);
    // The file's mip values are added to those KhMtlCreate set: a stored 20 gives -90 + 20 = -70.
    mtl->mipk = (short)(unsigned short)(mtl->mipk + mipk);
    mtl->mipl = (unsigned char)(mtl->mipl + record[66]);
    // The low four bits are the u mode and the high four the v mode: 0x31 holds u still at its
    // offset and swings v.
    mtl->uvmode = record[67];
    memcpy(&mtl->uoff, record + 68, 4);
    memcpy(&mtl->voff, record + 72, 4);
    memcpy(&mtl->uspeed, record + 76, 4);
    memcpy(&mtl->vspeed, record + 80, 4);

    KHMTLATTRIB2 &a2 = mtl->attrib2;
    a2.afail = Bits(word, 61, 2);
    a2.uvcoords = Bits(word, 63, 1);
    a2.arefcut = 0;
    // A blended material that passes only alpha 255 is recorded in arefcut and then tested against
    // 127 instead.
    if (a.alpha != ALPHA_NONE && a.atst == ATST_GEQUAL && a.aref == 255) {
        a2.arefcut = 1;
        a.aref = 127;
    }
    a2.gouraud = 1;
    // Pixels failing the alpha test then leave the frame buffer's alpha unchanged as well as
    // depth.
    if (a2.afail == AFAIL_FB_ONLY)
        a2.afail = AFAIL_RGB_ONLY;
}

// A raw image written by KhMtlWrite comes from another address: at most one
// record is read, and what points into memory is made valid as KhMtlAdd does
// while the allocation stays this one's.
static void ReadRawImage(KHMTL *mtl, KHFILE file)
{
    // Unlinked before the read overwrites the links and the key; otherwise its neighbours could no
    // longer be joined up.
    KhMtlRemove(mtl);
    auto flags = mtl->flags;
    KhFileRead(file, mtl, std::min(khmtl_force_mtlsize, (int)sizeof(KHMTL)));
    mtl->flags.used = 1;
    mtl->flags.pooled = flags.pooled;
    mtl->flags.heap = flags.heap;
    mtl->uvdata = nullptr;
    mtl->next = mtl->prev = nullptr;
    mtl->rstream.base = mtl->rstream.ptr = nullptr;
    mtl->rstream.mtl = mtl;
    mtl->linkmtl = nullptr;
    KhMtlInsert(mtl);
}

// The result still needs KhMtlUpdate, which builds its state block and moves it to the place its
// final sort key asks for.
KHMTL *KhMtlRead(KHFILE file)
{
    KHMTL *mtl = KhMtlCreate(1);
    // Kept aside because a raw image overwrites this pointer with one from another run.
    KHMTL *specref = mtl->specref;
    if (khmtl_force_mtlsize) {
        ReadRawImage(mtl, file);
    } else {
        unsigned char record[KHMTL_RECORD_BYTES] = {};
        KhFileRead(file, record, sizeof record);
        SetFromRecord(mtl, record);
    }
    if (mtl->attrib.alpha != ALPHA_NONE)
        mtl->sortkey += 1; // blended after opaque of the same key
    if (khmtl_force_mipmap)
        mtl->attrib.filter = 2;
    mtl->specref = specref;
    if (mtl->tid != -1)
        for (float &c : mtl->diffuse)
            c *= 0.5f;
    return mtl;
}

// Writes the structure as it lies in memory, pointers included; KhMtlRead takes this form when
// khmtl_force_mtlsize is set, not as the 84-byte record.
int KhMtlWrite(KHFILE file, const KHMTL *mtl)
{
    KhFileWrite(file, mtl, sizeof *mtl);
    return (int)sizeof *mtl;
}

// Mode 2 scrolls, kept in [0, 1).
static void AnimateUv(KHMTL *mtl, int mode, float *off, float speed, float dt, int attr, int row)
{
    if (mode == 0 || !mtl->uvdata)
        return;
    // The new offset is stored in the material, so a later update continues from it. Floor also
    // handles negative speeds: 0.1 moved by -0.2 becomes 0.9. The swinging modes leave the offset
    // alone, as it is their amplitude.
    if (mode == 2) {
        *off += speed * dt;
        *off -= std::floor(*off);
    }
    WriteUv(mtl->uvdata, UvValue(mode, *off, speed), attr, row);
}

void KhMtlAnimate(float seconds)
{
    // Advanced once before the loop, so the whole list sees the same time.
    sinetime += seconds;
    for (KHMTL *mtl = smlist; mtl; mtl = mtl->next) {
        AnimateUv(mtl, mtl->uvmode & 0xF, &mtl->uoff, mtl->uspeed, seconds, UV_ATTR_U, UV_ROW_U);
        AnimateUv(mtl, mtl->uvmode >> 4, &mtl->voff, mtl->vspeed, seconds, UV_ATTR_V, UV_ROW_V);
    }
}

static unsigned int Address(const void *p) { return (unsigned int)(uintptr_t)p; }

// Each drawn material's packets go into the sorted stream, which then runs
// through the material's own stream; that stream's open link tag comes
// back to the sorted stream where the next drawn material starts.
void KhMtlBuildRenderList(void)
{
    KHRNDRSTREAM *sorted = rndrstream_mtl_sort;
    KhRndrStreamLink(sorted);
    // These remember what the chain has set so far, so a texture or VU1 program is sent again only
    // when it changes; the list order makes equal textures adjacent within a sort key.
    int resident = 0, selected = 0;
    unsigned int *called = nullptr, *pending = nullptr;
    unsigned int *p = sorted->ptr;
    for (KHMTL *mtl = smlist; mtl; mtl = mtl->next) {
        KHRNDRSTREAM *own = &mtl->rstream;
        // A stream that was not started or holds nothing adds no packets.
        if (own->base && own->base != own->ptr) {
            if (pending)
                pending[1] = Address(p);
            if (mtl->tid != resident) {
                p = KhTexAccomodate(p, mtl->tid);
                resident = mtl->tid;
            }
            if (mtl->tid != selected) {
                p = KhTexSet(p, mtl->tid, (signed char)mtl->context);
                selected = mtl->tid;
            }
            if (own->mpg != called) {
                p = vpDmaTag_Call(p, own->mpg);
                called = own->mpg;
            }
            p = vpDmaTag_Call(p, KhMtlGetStateBlockDma(mtl));
            p = KhRndrStreamAddZBState(p, KhMtlGetZupd(mtl));
            // The chain leaves the sorted stream here. The way back is unknown until the next
            // material's packets begin, so the tag at own->ptr is remembered and its address word
            // filled in then.
            p = vpDmaTag_Next(p, own->base);
            pending = own->ptr;
        }
        // Done for undrawn materials too. The packets already chained stay in place; the cleared
        // pointers make the next scene start fresh, and ids of -2 force its matrices to be sent
        // again.
        own->base = own->ptr = nullptr;
        own->local_mtx_id = own->view_mtx_id = own->dir_light_id = -2;
        own->spare_id = -2;
        own->const_addr = nullptr;
    }
    // The last material's stream returns to the tail of the sorted stream, which is written back
    // before closing.
    if (pending)
        pending[1] = Address(p);
    sorted->ptr = p;
    KhRndrStreamClose(sorted);
}

// Returns 0 and leaves the stream alone if the material is not in use, else 1. A null material
// just forgets the current one, so the next call sends its state block again even if it is the
// same material.
int KhRndrStreamAddMtl(KHRNDRSTREAM *stream, KHMTL *mtl)
{
    if (!mtl) {
        stream->mtl = nullptr;
        return 1;
    }
    if (!KhMtlValid(mtl))
        return 0;
    if (mtl != stream->mtl && (stream->flags & RNDRSTREAM_MTL)) {
        // The texture is tracked apart from the material, so two materials sharing one switch
        // state without selecting it again.
        if (mtl->tid != stream->tid) {
            stream->tid = mtl->tid;
            stream->ptr = KhTexAccomodate(stream->ptr, mtl->tid);
            stream->ptr = KhTexSet(stream->ptr, mtl->tid, (signed char)mtl->context);
        }
        stream->ptr = vpDmaTag_Call(stream->ptr, KhMtlGetStateBlockDma(mtl));
        // The block rewrote ZBUF; a scene that moved the z buffer keeps it.
        stream->ptr = KhRndrStreamAddZBState(stream->ptr, KhMtlGetZupd(mtl));
    }
    stream->mtl = mtl;
    return 1;
}

// Selects a texture without a material: no state block is called and stream->mtl keeps its value.
uint64_t KhRndrStreamAddTex(KHRNDRSTREAM *stream, int tid, int context)
{
    stream->ptr = KhTexAccomodate(stream->ptr, tid);
    stream->ptr = KhTexSet(stream->ptr, tid, (signed char)context);
    return KhTexGetTex0(tid);
}

// Shows the material at position n, counted from 0 in list order, and returns 0 past the end, so a
// caller can step until then. Re-sorting changes which material a number means.
int KhMtlDisplayMtl(int n)
{
    KHMTL *mtl = smlist;
    for (int i = 0; i < n && mtl; i++)
        mtl = mtl->next;
    if (!mtl)
        return 0;
    KHRECTUV rect = {0.25f, 0.25f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, mtl};
    KhRndrRect(&rect);
    if (system_font) {
        KhFntSet(system_font);
        KhFntScale(32, 32);
        KhFntPrintEx(480, 320, 0, "MTL ID %03d MTL ADDR %08x", n, (unsigned int)(uintptr_t)mtl);
    }
    return 1;
}
