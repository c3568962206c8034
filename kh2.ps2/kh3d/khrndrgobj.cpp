// Object drawing: geometry objects into the render streams of their
// materials. Packets are prebuilt, so an object costs a camera test, one
// local matrix and per geom and material one CALL; skinned geoms copy their
// skin chain instead, pointing its matrix uploads at this frame's palette.
#include "kh3d/khrndr.h"

#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khmtxvu0.h"
#include "khps2/asmdma.h"

#include <cstring>

static const char khrndr_path[] = "..\\kh2.ps2\\kh3d\\khrndr";

enum {
    VIF_FLUSHA = 0x13000000, VIF_STCYCL_1_1 = 0x01000101,
    UNPACK_S32_BLENDWTHDR = 0x60000063, // the count, then the weights, to 99
    MARK_GEOMCALL = 4,
    // a tag's fourth byte: id, PCE and IRQ bits
    TAG_BYTE_CNT = 0x10, TAG_BYTE_REF = 0x30, TAG_BYTE_RET = 0x60,
    SHADOW_MASKS = 32,
};

KHMTL *khrndr_forced_mtl;
int gobj_enabled = 1;
int geom_dbg;
int skinskipix = -1;
KHMTX *skinjointmtx;
unsigned int *null_dwa;
KHGSPLINE *KhRndrShadMasks[SHADOW_MASKS];
int KhRndrShadMaskCount;

typedef enum { DRAW_SCENE, DRAW_CHAIN, DRAW_SKIN } DRAWKIND;

// One draw call's stream switching: the stream open and the material last
// selected, both empty at the start and after each record.
typedef struct DRAW {
    DRAWKIND kind;
    const void *weights; // skinned draws: the block CALLed on every opening
    KHRNDRSTREAM *open;
    KHMTL *mtl;
} DRAW;

static int Combine(int result, int test)
{
    if (result == -1)
        return test;
    if ((result == 1 && test != 1) || (result == 0 && test != 0))
        return 2;
    return result;
}

// Marked as a geometry call for the chain walker's listings.
static void AppendCall(KHRNDRSTREAM *stream, const void *packet)
{
    unsigned int *tag = stream->ptr;
    stream->ptr = vpDmaTag_Call(tag, packet);
    tag[0] |= MARK_GEOMCALL << 16;
}

static void CloseOpenStream(DRAW *draw)
{
    if (draw->open)
        KhRndrStreamClose(draw->open);
    draw->open = nullptr;
    draw->mtl = nullptr;
}

static void SelectMaterial(DRAW *draw, KHMTL *mtl, int face)
{
    if (mtl == draw->mtl)
        return;
    draw->mtl = mtl;
    rndrstream_3d = &mtl->rstream;
    if (rndrstream_3d == draw->open)
        return;
    if (draw->open)
        KhRndrStreamClose(draw->open);
    KHRNDRSTREAM *stream = draw->open = rndrstream_3d;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    if (draw->kind == DRAW_SKIN) {
        KhRndrStreamSetViewMtxScissorClip(stream);
        KhRndrStreamSetLocalMtx(stream);
        AppendCall(stream, draw->weights);
    } else {
        KhRndrStreamSetViewMtx(stream);
        KhRndrStreamSetLocalMtxEx(stream, face);
    }
}

// CNT data goes across whole by its count, so data words that look like a
// REF or RET are never taken for tags; a chain without RET halts at the
// buffer's end instead of copying on through memory.
static void CopySkinChain(KHRNDRSTREAM *stream, const unsigned int *q)
{
    unsigned int *p = stream->ptr;
    for (;;) {
        unsigned char id = ((const unsigned char *)q)[3];
        if (id == TAG_BYTE_RET)
            break;
        int qwords = id == TAG_BYTE_CNT ? 1 + (int)(q[0] & 0xFFFF) : 1;
        KhRndrStreamCheckFree(p + 4 * qwords);
        if (id == TAG_BYTE_REF) {
            p = vpDmaTag_RepointCopy(p, q, (const unsigned char *)skinjointmtx + q[1]);
        } else {
            memcpy(p, q, 16 * (size_t)qwords);
            p += 4 * qwords;
        }
        q += 4 * qwords;
    }
    stream->ptr = p;
}

static int GeomSkipped(DRAWKIND kind, int index)
{
    switch (kind) {
    case DRAW_SCENE:
        return geom_dbg != 0 && index != geom_dbg;
    case DRAW_SKIN:
        return skinskipix != -1 && index != skinskipix;
    default:
        return 0;
    }
}

static void DrawGeom(DRAW *draw, const KHGEOM *geom, const KHMTX *mtx, int test)
{
    KHMTL *mtl = draw->kind != DRAW_CHAIN && khrndr_forced_mtl ? khrndr_forced_mtl : geom->mtl;
    if (!mtl && draw->kind != DRAW_SKIN)
        KhDebugMsgProlog(khrndr_path, __LINE__)("Warning - geom has no material");
    for (; mtl; mtl = mtl->specref) {
        SelectMaterial(draw, mtl, 0);
        KHRNDRSTREAM *stream = rndrstream_3d;
        if (draw->kind == DRAW_SKIN) {
            CopySkinChain(stream, geom->skin_chain);
            continue;
        }
        if (geom->packet)
            AppendCall(stream, geom->packet);
        if (draw->kind == DRAW_SCENE && geom->batches) {
            // The batch takes frame memory, which an open stream forbids.
            KhRndrStreamClose(stream);
            KhRndrOTInsertTriBatch(mtx, test, mtl, (unsigned char *)geom->batches + 16, *(int *)geom->batches);
            KhRndrStreamLink(stream);
        }
    }
}

static void DrawRecord(DRAW *draw, const KHGOBJ *gobj, const KHMTX *mtx, int test)
{
    KhRndrSetLocalMtx(mtx, test);
    int index = 0;
    for (const KHGEOM *geom = gobj->geom; geom; geom = geom->next, index++)
        if (!GeomSkipped(draw->kind, index))
            DrawGeom(draw, geom, mtx, test);
    if (draw->kind == DRAW_SKIN)
        return;
    for (const KHFACEONGEOM *faceon = gobj->faceon_geom; faceon; faceon = faceon->next) {
        if (!faceon->mtl) {
            KhDebugMsgProlog(khrndr_path, __LINE__)("Warning - fgeom has no material");
            continue;
        }
        SelectMaterial(draw, faceon->mtl, 1);
        if (faceon->packet)
            AppendCall(rndrstream_3d, faceon->packet);
    }
}

// Parts of an object with two or more of them sit at their own origins.
static int DrawPart(DRAW *draw, const KHGOBJ *gobj, const KHMTX *mtx, int offset)
{
    KHMTX part_mtx;
    if (offset) {
        KHMTX translation;
        KhMtxSetIdentity(&translation);
        KhMtxSetTranslation(&translation, &gobj->origin);
        KhMtxMul(&part_mtx, &translation, mtx);
        mtx = &part_mtx;
    }
    int test = KhCameraClipTestExtents(&gobj->bound_min, &gobj->bound_max, mtx);
    if (test != KH_CAMBOX_OUTSIDE) {
        DrawRecord(draw, gobj, mtx, test);
        CloseOpenStream(draw);
    }
    return test;
}

int KhRndrGScnObj(const KHGOBJ *set, const KHMTX *mtx)
{
    if (!gobj_enabled)
        return 1;
    int count = set->part_count;
    if (count == 0)
        return -1;
    DRAW draw = {DRAW_SCENE, nullptr, nullptr, nullptr};
    int result = -1;
    for (int i = 0; i < count; i++)
        result = Combine(result, DrawPart(&draw, &set[i], mtx, count >= 2));
    return result;
}

int KhRndrGobj(const KHGOBJ *gobj, const KHMTX *mtx)
{
    if (!gobj)
        return -1;
    DRAW draw = {DRAW_CHAIN, nullptr, nullptr, nullptr};
    int offset = gobj->next_part != nullptr;
    int result = -1;
    for (; gobj; gobj = gobj->next_part)
        result = Combine(result, DrawPart(&draw, gobj, mtx, offset));
    return result;
}

// The palette of joint matrices is skinjointmtx, filled by the caller in
// this frame's buffer; the joint count and matrices passed are not read.
int KhRndrGobjSkin(const KHGOBJ *gobj, const KHMTX *mtx, int, const KHMTX *, const void *weights)
{
    KHMTX test_mtx;
    KhMtxMulVU0(&test_mtx, &skinjointmtx[0], mtx);
    int test = KhCameraClipTestExtents(&gobj->bound_min, &gobj->bound_max, &test_mtx);
    if (test == KH_CAMBOX_OUTSIDE)
        return test;
    DRAW draw = {DRAW_SKIN, weights ? weights : null_dwa, nullptr, nullptr};
    DrawRecord(&draw, gobj, mtx, test);
    CloseOpenStream(&draw);
    return test;
}

// A RET packet that uploads the weight count and the weights to VU1.
static void BuildWeightsBlock(unsigned int *block, int qwords, int n)
{
    memset(block, 0, 16 * (size_t)qwords);
    vpDmaTag_Set(block, qwords - 1, DMATAG_RET, nullptr);
    block[2] = VIF_FLUSHA;
    block[3] = VIF_STCYCL_1_1;
    block[4] = UNPACK_S32_BLENDWTHDR | (unsigned int)(n + 1) << 16;
    block[5] = (unsigned int)n;
}

// The caller writes the n weights after the count, at word 6.
unsigned int *KhRndrCreateBlendShapeDeformerWeightsArray(int n)
{
    int qwords = (n + 10) >> 2;
    unsigned int *block = (unsigned int *)KhRndrStreamAlloc(qwords);
    BuildWeightsBlock(block, qwords, n);
    return block;
}

// In main memory, where DMA reads; allocated once.
void KhRndrDeformerWeightsArrayInit(void)
{
    if (!null_dwa)
        null_dwa = (unsigned int *)KhMemAllocFn(2 * 16, khrndr_path, __LINE__);
    BuildWeightsBlock(null_dwa, 2, 0);
}

void KhRndrSplineSearch(const KHGSCENE *scene)
{
    KhRndrShadMaskCount += KhSplineFindAllSub(scene, "stencil", KhRndrShadMasks + KhRndrShadMaskCount,
                                              SHADOW_MASKS - KhRndrShadMaskCount);
}
