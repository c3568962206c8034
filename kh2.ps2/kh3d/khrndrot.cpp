// The ordering table: batches of blended triangles drawn back to front.
// Each batch's triangles are bucketed by depth into a DMA subroutine in the
// frame buffer, and the batch is filed in one of 4096 depth buckets that
// the scene end empties far to near into the ordering-table stream.
#include "kh3d/khrndr.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "khcore/khmem.h"
#include "khmath/khvecvu0.h"
#include "khps2/asmdma.h"
#include "khps2/vu1.h"

#include <cstdint>
#include <cstring>

enum {
    VIF_NOP = 0, VIF_MSCAL = 0x14000000, VIF_STCYCL_1_1 = 0x01000101,
    UNPACK_V4_32 = 0x6C000000, UNPACK_V4_16 = 0x6D000000, UNPACK_RELATIVE = 0x8000,
    PRIM_TRIANGLE_STRIP = 4, PRIM_TRIANGLE_FAN = 5,
    OT_BUCKETS = 4096, OT_ITEMS = 1024, OT_NODES = 2048,
    CHUNK_TRIANGLES = 14, TRIANGLE_QWORDS = 9, UPLOAD_DATA = 3,
    MPG_DYNAMIC = 0x300,
};

KHOTITEM otitem[OT_BUCKETS];
KHOTITEM otitembuff[OT_ITEMS];
int otitembuffcnt;
float otscale = 2.0f;
OTTRINODE *ot_tri[OT_BUCKETS];
OTTRINODE ot_tribuff[OT_NODES];
OTTRINODE *ot_free;
int ot_highest;
unsigned int (*ot_cliptritag)[4];
unsigned int (*ot_tritag)[4];

static int ot_tri_ready;
static const char khrndr_path[] = "..\\kh2.ps2\\kh3d\\khrndr";

static unsigned int Unpack(unsigned int format, unsigned int count, unsigned int address)
{
    return format | count << 16 | address;
}

static unsigned int Mscal(unsigned int entry) { return VIF_MSCAL | entry; }

static void GifTag(unsigned int *p, int nloop, int prim)
{
    gsBeginGifPacket(p, nloop, 1, 1, prim, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
}

// Keys convert with saturation before the clamp, so NaN (first bucket)
// and huge keys stay defined.
static int Bucket(float key)
{
    if (!(key >= 0.0f))
        return 0;
    if (key >= OT_BUCKETS - 1)
        return OT_BUCKETS - 1;
    return (int)key;
}

void KhRndrOTInit(void)
{
    // The flush's and the batches' REF tags point into these templates, and
    // DMA reads only main memory: they live in the engine's heap.
    if (!ot_cliptritag) {
        ot_cliptritag = (unsigned int (*)[4])KhMemAllocFn(2 * 16, khrndr_path, __LINE__);
        ot_tritag = (unsigned int (*)[4])KhMemAllocFn(3 * 16, khrndr_path, __LINE__);
    }
    vpDmaTag_Set(ot_cliptritag[0], 1, DMATAG_REF, ot_cliptritag[1]);
    ot_cliptritag[0][2] = VIF_NOP;
    ot_cliptritag[0][3] = Unpack(UNPACK_V4_32, 1, VU_CLIPKICKBUFF);
    GifTag(ot_cliptritag[1], 0, PRIM_TRIANGLE_FAN);

    vpDmaTag_Set(ot_tritag[0], 2, DMATAG_REF, ot_tritag[1]);
    ot_tritag[0][2] = VIF_NOP;
    ot_tritag[0][3] = Unpack(UNPACK_V4_32, 1, (unsigned int)UNPACK_RELATIVE | GIFPKTBASE);
    GifTag(ot_tritag[1], 3, PRIM_TRIANGLE_STRIP);
    unsigned int header[4] = {Unpack(UNPACK_V4_16, 1, (unsigned int)UNPACK_RELATIVE | IDX_HDR), 9, 0, Mscal(MPG_DUMMY)};
    memcpy(ot_tritag[2], header, sizeof header);

    otitembuffcnt = OT_ITEMS;
    memset(otitem, 0, sizeof otitem);
}

void OTTriInit(void)
{
    memset(ot_tri, 0, sizeof ot_tri);
    ot_highest = 0;
}

int OTTriInsert(void *data, float key)
{
    if (ot_free == ot_tribuff)
        return 0;
    int bucket = Bucket(key);
    OTTRINODE *node = --ot_free;
    node->tri = data;
    node->next = ot_tri[bucket];
    ot_tri[bucket] = node;
    if (bucket > ot_highest)
        ot_highest = bucket;
    return 1;
}

void KhRndrOTInsertItem(KHOTITEM *item)
{
    int bucket = Bucket(item->depth * otscale);
    item->next = otitem[bucket].next;
    otitem[bucket].next = item;
}

// One chunk: the GIF tag to the upload buffer, the header that tells the
// program how many vertex quadwords follow and that they need clipping,
// the triangles' own REF tags aimed at consecutive slots, and the kick.
static unsigned int *WriteChunk(unsigned int *p, OTTRINODE **nodes, int count)
{
    p = vpDmaTag_Set(p, 2, DMATAG_CNT, nullptr);
    p[-2] = VIF_NOP;
    p[-1] = Unpack(UNPACK_V4_32, 1, (unsigned int)UNPACK_RELATIVE | GIFPKTBASE);
    GifTag(p, 3 * count, PRIM_TRIANGLE_STRIP);
    p += 4;
    p[0] = Unpack(UNPACK_V4_16, 1, (unsigned int)UNPACK_RELATIVE | IDX_HDR);
    p[1] = (unsigned int)(TRIANGLE_QWORDS * count) | 1u << 16; // vertex quadwords, force clipping
    p[2] = 0;
    p[3] = VIF_STCYCL_1_1;
    p += 4;
    for (int k = 0; k < count; k++) {
        const unsigned int *tag = (const unsigned int *)nodes[k]->tri;
        unsigned int address = UNPACK_RELATIVE | (unsigned int)(UPLOAD_DATA + TRIANGLE_QWORDS * k);
        p = vpDmaTag_Copy(p, tag);
        p[-1] = (tag[3] & 0xFFFF0000) | address;
    }
    return vpDmaTag_CntEx(p, VIF_NOP, Mscal(MPG_DYNAMIC));
}

static unsigned int *WriteTriangleSubroutine(unsigned int *p)
{
    OTTRINODE *chunk[CHUNK_TRIANGLES];
    int count = 0;
    for (int bucket = ot_highest; bucket >= 0; bucket--) {
        for (OTTRINODE *node = ot_tri[bucket]; node; node = node->next) {
            chunk[count++] = node;
            if (count == CHUNK_TRIANGLES) {
                p = WriteChunk(p, chunk, count);
                count = 0;
            }
        }
        ot_tri[bucket] = nullptr;
    }
    if (count)
        p = WriteChunk(p, chunk, count);
    ot_highest = 0;
    return vpDmaTag_Ret(p);
}

void KhRndrOTInsertTriBatch(const KHMTX *mtx, int clip, KHMTL *mtl, void *tris, int n)
{
    enum { TRIANGLE_BYTES = 160 };
    if (!ot_tri_ready) {
        OTTriInit();
        ot_tri_ready = 1;
    }
    if (n > OT_NODES)
        return;
    ot_free = ot_tribuff + OT_NODES;
    KHMTX view, m;
    KhMtxInv(&view, KhCameraGetMtx());
    if (mtx)
        KhMtxMul(&m, mtx, &view);
    else
        m = view;
    if (otitembuffcnt == 0)
        return;
    static float keys[OT_NODES];
    float depth = n > 0 ? XFormVuTriZ(&keys[n - 1], (char *)tris + (n - 1) * TRIANGLE_BYTES, &m, n) : float_max;
    for (int i = n - 1; i >= 0; i--)
        OTTriInsert((char *)tris + i * TRIANGLE_BYTES, keys[i]);

    KHMTX *copy = (KHMTX *)KhRndrStreamAlloc(4);
    if (mtx)
        *copy = *mtx;
    else
        KhMtxSetIdentity(copy);
    KHOTITEM *item = &otitembuff[--otitembuffcnt];
    item->packet = (unsigned int *)rndrstream_free;
    item->mtx = copy;
    item->mtl = mtl;
    item->clip = clip;
    item->depth = depth;
    unsigned int *end = WriteTriangleSubroutine(item->packet);
    KhRndrStreamAlloc((int)(end - item->packet) / 4);
    KhRndrOTInsertItem(item);
}

// Material, program and matrix go out only where they change between
// batches; the first of each in a flush always does.
void KhRndrOTFlush(void)
{
    if (otitembuffcnt == OT_ITEMS)
        return;
    KHRNDRSTREAM *stream = rndrstream_ot_sort;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamSetViewMtx(stream);
    stream->ptr = vpDmaTag_Copy(stream->ptr, ot_cliptritag[0]);
    KHMTL *last_mtl = nullptr;
    unsigned int *last_mpg = nullptr;
    KHMTX *last_mtx = nullptr;
    int last_clip = 0;
    for (int bucket = OT_BUCKETS - 1; bucket >= 0; bucket--) {
        for (KHOTITEM *item = otitem[bucket].next; item; item = item->next) {
            if (item->mtl != last_mtl) {
                KhRndrStreamAddMtl(stream, item->mtl);
                last_mtl = item->mtl;
                unsigned int *mpg = item->mtl ? item->mtl->rstream.mpg : nullptr;
                if (mpg && mpg != last_mpg) {
                    stream->ptr = vpDmaTag_Call(stream->ptr, mpg);
                    last_mpg = mpg;
                }
            }
            // Each batch has its own copy, so equal matrices compare by value.
            if (!last_mtx || memcmp(item->mtx, last_mtx, sizeof *last_mtx) || item->clip != last_clip) {
                KhRndrSetLocalMtx(item->mtx, item->clip);
                KhRndrStreamSetLocalMtx(stream);
                last_mtx = item->mtx;
                last_clip = item->clip;
            }
            stream->ptr = vpDmaTag_Call(stream->ptr, item->packet);
        }
        otitem[bucket].next = nullptr;
    }
    KhRndrStreamClose(stream);
    otitembuffcnt = OT_ITEMS;
}
