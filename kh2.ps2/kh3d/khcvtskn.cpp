// Skin conversion and the skinning buffer. Triangles are grouped by the
// joints they use so that one upload of at most eight matrices serves many
// packets; within a packet, triangles that share edges become strips and a
// vertex sent once is repeated by reference, which saves VU1 the skinning.
#include "kh3d/khcvtskn.h"

#include "kh3d/khcvtgeo.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Turns the triangles of a skinned object into DMA chains for VU1 and stores them in one linear
// buffer; two colour blend routines follow at the end. CreateSkin builds a record per triangle,
// SortPrimdefs groups the records by palette, KhPs2CreateSkinDma cuts the groups into batches, and
// PlaceSkinChain copies the finished chain into the buffer and makes its call addresses absolute.
// The open packet lives in file statics that the packet functions share, so one chain is built at
// a time. InitSkinning or KhPs2SetTempSkinBuffer must provide the buffer before a conversion.
static const char khcvtskn_path[] = "..\\kh2.ps2\\kh3d\\khcvtskn";

unsigned char *skinbuffer_base;
int skinbuffer_size;
// Next free byte. PlaceSkinChain moves it up past each chain it stores; a single chain cannot be
// given back.
unsigned char *skinbuffer_free;
// Despite the name, these three hold the replaced buffer's base, free position and size while a
// caller's buffer is in use.
unsigned char *tmp_skinbuffer_base;
unsigned char *tmp_skinbuffer_free;
int tmp_skinbuffer_size;

// Records of the geom being converted, before and after grouping. KhPs2CreateSkin points them at
// the stream output buffers, so a conversion overwrites what those held.
KHPRIMDEF *primdefs, *primdefs_sorted;
// Statistics of one object: triangles sent alone, triangles sent in strips, points, and points
// sent by reference. CreateSkin clears them.
int tritot, stritot, totalpts, totaldupes;

enum {
    PACKET_TRIANGLES = 14,
    // Three points for each of 14 triangles. Strips need no more, since n triangles in a strip
    // take n + 2 points.
    PACKET_POINTS = 42,
    PREV_VID_LIMIT = 100,
    MARK_SKINHEADER = 7,
    MARK_SKINMATRIX = 8,
    MARK_SKINDATA = 6,
    VIF_NOP = 0,
    VIF_STCYCL_1_1 = 0x01000101,
    // Writes one quadword in every eight, which interleaves the matrices: quadword r of matrix k
    // lands at IDX_MTXSTORE + k + 8 * r.
    VIF_STCYCL_8_1 = 0x01000108,
    VIF_FLUSHE = 0x10000000,
    VIF_FLUSHA = 0x13000000,
    VIF_MSCNT = 0x17000000,
    MSCAL_SKINRNDR = 0x14000302,
    MSCAL_SKINMOD = 0x1400000C,
    // The UNPACK flag that adds the VIF's current double-buffer base to the address. Matrices and
    // blend data go without it, to fixed addresses.
    UNPACK_TO_BUFFER = 0x8000,
    // Eight matrices of four quadwords fill 0x018 to 0x037, so the blend header at 0x038 is the
    // first address behind them.
    IDX_MTXSTORE = 0x018,
    IDX_BLENDHDR = 0x038,
    IDX_BLENDDATA = 0x039,
};

// ---- the skinning buffer

void InitSkinning(int size)
{
    skinbuffer_base = skinbuffer_free = (unsigned char *)KhMemAllocFn(size, khcvtskn_path, __LINE__);
    skinbuffer_size = size;
}

// Rewinds without freeing or clearing. Chains stored earlier get overwritten by the next
// conversions, so a geom's old skin_chain must not be used after that.
void ResetSkinning(void) { skinbuffer_free = skinbuffer_base; }

// Frees whatever skinbuffer_base points at, so a buffer set through KhPs2SetTempSkinBuffer has to
// be switched back first.
void CloseSkinning(void)
{
    if (skinbuffer_base)
        KhMemFreeFn(skinbuffer_base, khcvtskn_path, __LINE__);
    skinbuffer_base = skinbuffer_free = nullptr;
    skinbuffer_size = 0;
}

// Switches to the caller's buffer and returns the old base; a null buffer switches back, with the
// free position as it was. Only one state is saved, so each switch needs its restore before the
// next one.
unsigned char *KhPs2SetTempSkinBuffer(unsigned char *buffer, int size)
{
    if (!buffer) {
        skinbuffer_base = tmp_skinbuffer_base;
        skinbuffer_free = tmp_skinbuffer_free;
        skinbuffer_size = tmp_skinbuffer_size;
        return skinbuffer_base;
    }
    unsigned char *old = skinbuffer_base;
    tmp_skinbuffer_base = skinbuffer_base;
    tmp_skinbuffer_free = skinbuffer_free;
    tmp_skinbuffer_size = skinbuffer_size;
    skinbuffer_base = skinbuffer_free = buffer;
    skinbuffer_size = size;
    return old;
}

// ---- triangles and their palettes

static int PaletteSlot(KHPRIMDEF *def, int joint)
{
    // A joint already in the palette keeps its slot; a new one takes the next, so slots follow the
    // order of first use.
    for (int slot = 0; slot < def->joint_count; slot++)
        if (def->joints[slot] == joint)
            return slot;
    if (def->joint_count == PALETTE_SLOTS) {
        KhDebugMsgProlog(khcvtskn_path, __LINE__)("AddMtxToPrimDef:nummtx exceeded");
        return 0;
    }
    def->joints[def->joint_count] = joint;
    return def->joint_count++;
}

static void CopyPoint(KHPRIMDEF *def, int point, const KHGEOM *geom, int vid)
{
    def->points[point] = ((const KHVTX *)geom->vtx)[vid];
    def->vids[point] = vid;
    // Points past the three corners are a patch's remaining control points. They have no edges to
    // link and get no weights.
    if (point < PRIMDEF_CORNERS)
        def->neighbours[point] = -1;
}

static void SetVtxSkinData(KHPRIMDEF *def, int point, const KHGEOM *geom, int vid)
{
    CopyPoint(def, point, geom, vid);
    if (point >= PRIMDEF_CORNERS)
        return;
    const KHSKIN *skin = (const KHSKIN *)geom->skins;
    // Each skin covers the vertex ids from first_vid up to, but not including, first_vid +
    // vtx_count.
    while (skin && (vid < skin->first_vid || vid >= skin->first_vid + skin->vtx_count))
        skin = skin->next;
    if (!skin) {
        KhDebugMsgProlog(khcvtskn_path, __LINE__)("Unable to determine vtx/skin relationship for vid %d", vid);
        return;
    }
    // Weights are stored vertex by vertex, joint_count to each. With first_vid 10 and three
    // joints, vertex 12 reads its second weight at 2 * 3 + 1 = 7.
    for (int j = 0; j < skin->joint_count; j++)
        def->weights[point][PaletteSlot(def, skin->joints[j])] =
            skin->weights[(vid - skin->first_vid) * skin->joint_count + j];
}

// The per-vertex form: up to three weights, the first zero weight ends them.
static void SetVtxWeights(KHPRIMDEF *def, int point, const KHGEOM *geom, int vid)
{
    CopyPoint(def, point, geom, vid);
    const KHSKINWEIGHT *w = &((const KHSKINWEIGHT *)geom->skin_weights)[vid];
    for (int k = 0; k < 3 && w->weight[k] != 0.0f; k++)
        def->weights[point][PaletteSlot(def, w->joint[k])] = w->weight[k];
}

// Empty slots hold -1, because a zero left by memset would read as joint 0.
static void ClearPrimdef(KHPRIMDEF *def)
{
    memset(def, 0, sizeof *def);
    for (int slot = 0; slot < PALETTE_SLOTS; slot++)
        def->joints[slot] = -1;
}

// Sorts by joint count, most first, with the exchange sort whose order the
// stored images keep, then groups each unplaced triangle with the later
// ones whose joints its palette holds, renumbered to its slots. Returns the
// palette slots of all groups.
static int SortPrimdefs(KHPRIMDEF *in, KHPRIMDEF *out, int count)
{
    std::vector<int> order(count), joints(count);
    for (int i = 0; i < count; i++) {
        order[i] = i;
        joints[i] = in[i].joint_count;
    }
    // Exchanges over a distance can reorder triangles with equal counts: counts 1, 1, 2 end in the
    // order 2, 1, 0. A stable sort would give 2, 0, 1 and so a different chain.
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (joints[i] < joints[j]) {
                std::swap(joints[i], joints[j]);
                std::swap(order[i], order[j]);
            }
    int slots = 0, placed = 0;
    for (int i = 0; i < count; i++) {
        KHPRIMDEF *leader = &in[order[i]];
        if (leader->placed)
            continue;
        leader->placed = 1;
        // The group number is the leader's position in the output, so it is unique, and the
        // members follow the leader directly. KhPs2CreateSkinDma finds group ends by this.
        leader->group = placed;
        out[placed++] = *leader;
        slots += leader->joint_count;
        for (int j = i + 1; j < count; j++) {
            KHPRIMDEF *def = &in[order[j]];
            if (def->placed || def->joint_count > leader->joint_count)
                continue;
            // to[s] is the leader's slot for the triangle's slot s. With leader joints 4, 7, 9 and
            // triangle joints 9, 4 it becomes 2, 0. A joint the leader lacks leaves -1 and rejects
            // the triangle.
            int to[PALETTE_SLOTS];
            bool inside = true;
            for (int s = 0; s < def->joint_count && inside; s++) {
                to[s] = -1;
                for (int t = 0; t < leader->joint_count; t++)
                    if (leader->joints[t] == def->joints[s])
                        to[s] = t;
                inside = to[s] >= 0;
            }
            if (!inside)
                continue;
            def->placed = 1;
            def->group = leader->group;
            KHPRIMDEF *copy = &out[placed++];
            *copy = *def;
            // The copied weights and joints are still in the triangle's own slot order, so both
            // are cleared before being written to the new slots. In the example slots 0 and 2 are
            // filled and slot 1 stays empty.
            memset(copy->weights, 0, sizeof copy->weights);
            for (int s = 0; s < PALETTE_SLOTS; s++)
                copy->joints[s] = -1;
            for (int s = 0; s < def->joint_count; s++) {
                copy->joints[to[s]] = def->joints[s];
                for (int c = 0; c < PRIMDEF_CORNERS; c++)
                    copy->weights[c][to[s]] = def->weights[c][s];
            }
            // Members take the leader's count although some of their slots may hold -1. The matrix
            // list is therefore read from the first record of a group.
            copy->joint_count = leader->joint_count;
        }
    }
    return slots;
}

// ---- skin packets

// The packet being written: its GIF tag and count header, filled at its
// end; the open run of points sent in full behind one UNPACK code.
static unsigned int *pktp;   // write position
static unsigned int *pktgt;  // the GIF tag
static unsigned int *pkthdr; // the count header
static unsigned int *pktupaddr; // the open run's UNPACK code, or null
static int pktupfirst;          // the open run's first point
static int pkttot;              // points in the packet
static int pktstride, pktsent;  // quadwords a point holds, and sends in full
static const KHMTL *pktmtl;
static int pktcolourshift;
static bool pktfirst; // the chain's first packet starts the program
static const KHBLEND *pktblend;
static int pktvid[PACKET_POINTS];
// Each word is a weight whose low three bits hold its palette slot. The words wait here because
// EndSkinPacket sends them after all the points.
static unsigned int pktweights[PACKET_POINTS][PALETTE_SLOTS];
static int pktwcnts[PACKET_POINTS];
// A repeated point stays at -1 here, so a reference names a point that carries real data and not
// another reference.
static int packet_unique[PACKET_POINTS]; // ids sent in full, by point; -1 none
static int ptcache[3];                    // the last three ids emitted, newest last
static int pktdupes;
static const int prevvidlimit = PREV_VID_LIMIT;

static uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Hides a small integer in the lowest eight mantissa bits. The value changes slightly, while sign,
// exponent and the upper mantissa stay; low must be within 0 to 255.
static uint32_t WithLowByte(float f, unsigned int low) { return (Bits(f) & ~0xFFu) | low; }

// A five-quadword packet of 14 lone triangles would run over its output
// GIF tag at 0x0D2; 13 keep it below.
static int BatchTriangles(int stride) { return stride == 5 ? PACKET_TRIANGLES - 1 : PACKET_TRIANGLES; }

// Skin programs by the material's choice: the vertex-coloured one
// (lighting 2 or 3 without the uv transform) reads five quadwords a point.
static int SkinStride(const KHMTL *mtl)
{
    // A geom without a material gets the four-quadword layout.
    return mtl && (mtl->attrib.lighting == 2 || mtl->attrib.lighting == 3) && !mtl->attrib.uvxform ? 5 : 4;
}

static void StartSkinPacket(void)
{
    // Word 0 is the UNPACK code and word 1 the first word of the tag, into which EndSkinPacket
    // puts the point count.
    pktgt = pktp;
    *pktp++ = 0x6C0180D2;
    // The tag has a loop count of 0 for now and describes a triangle strip with ST, RGBAQ and XYZ2
    // for each point. Lone triangles go out under it too, which is why their first two points need
    // the no-kick flag.
    pktp = vpQuadword(pktp, 1u << 15, 1u << 14 | 4u << 15 | 3u << 28, 0x512, 0);
    *pktp++ = 0x6D018002;
    // Two header words, then a write cycle: 2 quadwords written of every 4, or 3 of every 5. The
    // skipped ones are left for the weights.
    pkthdr = pktp;
    *pktp++ = 0 | 1u << 16;
    *pktp++ = 0;
    *pktp++ = pktstride == 5 ? 0x01000305 : 0x01000204;
    pktupaddr = nullptr;
    pkttot = pktdupes = 0;
    for (int k = 0; k < PACKET_POINTS; k++)
        packet_unique[k] = -1;
}

static void CloseRun(void)
{
    if (!pktupaddr)
        return;
    // A run of 3 points from point 2, at four quadwords a point with two sent, unpacks 6 quadwords
    // to address 11. The largest packets need 84 or 117 quadwords, which fit the code's eight-bit
    // count.
    unsigned int run = (unsigned int)(pkttot - pktupfirst);
    *pktupaddr = 0x6C000000 | (run * pktsent) << 16 | UNPACK_TO_BUFFER | (pktupfirst * pktstride + 3);
    pktupaddr = nullptr;
}

// Finds the point at which this packet already sent the vertex in full, or -1. A hit also counts
// as a duplicate, so call it once per point.
int PrevPktIdx(int vid)
{
    if (pktdupes >= prevvidlimit)
        return -1;
    for (int k = 0; k < pkttot; k++)
        if (packet_unique[k] == vid) {
            pktdupes++;
            return k;
        }
    return -1;
}

// Appends one corner as point pkttot. There is no check against PACKET_POINTS; the batch size
// keeps the count within the arrays.
static void AddPointDataToPacket(const KHPRIMDEF *def, int corner, bool no_kick)
{
    if (corner < 0 || corner >= PRIMDEF_CORNERS)
        KhErrorProlog(khcvtskn_path, __LINE__)("point idx out of range");
    int vid = def->vids[corner], k = pkttot;
    ptcache[0] = ptcache[1];
    ptcache[1] = ptcache[2];
    ptcache[2] = vid;
    pktvid[k] = vid;
    int count = 0, heaviest = 0;
    float most = 0.0f;
    for (int slot = 0; slot < PALETTE_SLOTS; slot++) {
        float w = def->weights[corner][slot];
        if (w == 0.0f)
            continue;
        // Zero weights are left out and the rest packed together, so each word has to name its own
        // slot. Three bits are enough for slots 0 to 7.
        pktweights[k][count++] = (Bits(w) & ~7u) | (unsigned int)slot;
        if (w > most) {
            most = w;
            heaviest = slot;
        }
    }
    pktwcnts[k] = count;
    int earlier = PrevPktIdx(vid);
    // A reference is one word of two 16-bit values, each spread over a quadword: the earlier
    // point's number plus one, then the no-kick flag. The low byte of the first quadword's fourth
    // word is thus at least 1, where a point sent in full has 0.
    if (earlier >= 0) {
        // The run must end before the reference code is written, and while pkttot still equals k,
        // so that its length leaves this point out.
        CloseRun();
        *pktp++ = 0x61028000 + (unsigned int)(k * pktstride + 3);
        *pktp++ = (unsigned int)(1 + earlier) | (no_kick ? 1u : 0u) << 16;
    } else {
        if (!pktupaddr) {
            // Reserves the word for the UNPACK code; CloseRun fills it once the run's length is
            // known.
            pktupaddr = pktp++;
            pktupfirst = k;
        }
        const KHVTX *v = &def->points[corner];
        pktp = vpQuadword(pktp, Bits(v->x), Bits(v->y), Bits(v->z), WithLowByte(v->nx, 0));
        // The low bytes carry the heaviest slot in u, the weight count split between v and ny, and
        // the no-kick flag in nz. Six weights give 4 in v and 2 in ny.
        pktp = vpQuadword(pktp, WithLowByte(v->u, (unsigned int)heaviest), WithLowByte(v->v, std::min(count, 4)),
                          WithLowByte(v->ny, std::max(count - 4, 0)), WithLowByte(v->nz, no_kick));
        if (pktstride == 5) {
            unsigned int c = KhCvtVertexColour(pktmtl, v->rgba, pktcolourshift);
            pktp = vpQuadword(pktp, Bits((float)(c & 0xFF)), Bits((float)(c >> 8 & 0xFF)),
                              Bits((float)(c >> 16 & 0xFF)), Bits((float)(c >> 24)));
        }
        packet_unique[k] = vid;
    }
    pkttot++;
}

// n weight words to VU1 address a of the upload buffer: the formats that
// carry exactly that many words, a quadword at a time.
static void WriteWeights(const unsigned int *words, int n, unsigned int a)
{
    static const unsigned int format[5] = {0, 0x60, 0x64, 0x68, 0x6C};
    // A point without weights sends nothing.
    if (n < 1 || n > 8)
        return;
    // Eight words go as two quadwords under one code. Five to seven need two codes, since the
    // second quadword has a narrower format: six words send four to a and two to a + 1.
    if (n == 8) {
        *pktp++ = 0x6C020000 | UNPACK_TO_BUFFER | a;
    } else {
        int first = std::min(n, 4);
        *pktp++ = format[first] << 24 | 1u << 16 | UNPACK_TO_BUFFER | a;
        memcpy(pktp, words, 4 * first);
        pktp += first;
        if (n <= 4)
            return;
        words += 4;
        n -= 4;
        a++;
        *pktp++ = format[n] << 24 | 1u << 16 | UNPACK_TO_BUFFER | a;
    }
    memcpy(pktp, words, 4 * n);
    pktp += n;
}

// Per shape, the deltas of the packet's points sent in full, each with the
// slot it moves; returns whether any shape had one.
static bool GenModData(void)
{
    *pktp++ = VIF_FLUSHA;
    bool carried = false;
    for (int i = 0; i < pktblend->shape_count; i++) {
        const KHVEC *deltas = pktblend->shapes[i];
        if (!deltas)
            continue;
        // The UNPACK code needs its count ahead of the data, so the deltas are counted first. Both
        // loops must skip the same points or the count would not match what follows.
        int d = 0;
        for (int k = 0; k < PACKET_POINTS; k++)
            if (packet_unique[k] >= 0) {
                const KHVEC *delta = &deltas[packet_unique[k]];
                d += delta->x != 0.0f || delta->y != 0.0f || delta->z != 0.0f;
            }
        if (!d)
            continue;
        KhDebugMsgProlog(khcvtskn_path, __LINE__)("VTX Blending - ix: %d cnt:%d", i, d);
        *pktp++ = 0x6E010000 | IDX_BLENDHDR;
        *pktp++ = (unsigned int)i | (unsigned int)(d + 58) << 8;
        *pktp++ = 0x6C000000 | (unsigned int)d << 16 | IDX_BLENDDATA;
        for (int k = 0; k < PACKET_POINTS; k++) {
            if (packet_unique[k] < 0)
                continue;
            const KHVEC *delta = &deltas[packet_unique[k]];
            if (delta->x == 0.0f && delta->y == 0.0f && delta->z == 0.0f)
                continue;
            KhDebugMsgProlog(khcvtskn_path, __LINE__)("offset (%d) %f %f %f", packet_unique[k], delta->x, delta->y,
                                                      delta->z);
            // The fourth word is the point's own offset in the packet, 3 + k * pktstride, matching
            // the address its data was unpacked to.
            pktp = vpQuadword(pktp, Bits(delta->x), Bits(delta->y), Bits(delta->z), (unsigned int)(3 + k * pktstride));
        }
        *pktp++ = MSCAL_SKINMOD;
        *pktp++ = VIF_MSCNT;
        carried = true;
    }
    return carried;
}

static void EndSkinPacket(void)
{
    if (!pkttot)
        return;
    CloseRun();
    pkthdr[0] = (unsigned int)(pkttot * pktstride) | 1u << 16;
    pktgt[1] |= (unsigned int)pkttot;
    *pktp++ = VIF_STCYCL_1_1;
    // Weights take the last two quadwords of a point: point 0 starts at 3 and has them at 5 with
    // four quadwords a point, at 6 with five. Repeated points send their weights as well.
    for (int k = 0; k < pkttot; k++)
        WriteWeights(pktweights[k], pktwcnts[k], (unsigned int)((pktstride + 1) + k * pktstride));
    // MSCNT resumes where the last program stopped. The chain's first packet, and one that has
    // just run the blend program, must enter the skin program by address instead. The blend deltas
    // also rely on the 1:1 write cycle set above, as they lie in consecutive quadwords.
    bool blended = pktblend && GenModData();
    *pktp++ = pktfirst || blended ? MSCAL_SKINRNDR : VIF_MSCNT;
    pktfirst = false;
    totaldupes += pktdupes;
    totalpts += pkttot;
}

// ---- strips within a batch

typedef struct SKINBATCH {
    KHPRIMDEF *tris;
    int count;
    int mark[PACKET_TRIANGLES]; // 0 free, else the position in its strip
    bool emitted[PACKET_TRIANGLES];
} SKINBATCH;

// Edge e runs from corner e to the next one, with corner 2 going back to 0. The direction does not
// matter.
static bool SameEdge(const KHPRIMDEF *a, int ea, const KHPRIMDEF *b, int eb)
{
    int a0 = a->vids[ea], a1 = a->vids[(ea + 1) % 3], b0 = b->vids[eb], b1 = b->vids[(eb + 1) % 3];
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// Links the first free edge of i that matches a free edge of j; one pair
// at most.
static bool ShareEdge(SKINBATCH *batch, int i, int j)
{
    KHPRIMDEF *a = &batch->tris[i], *b = &batch->tris[j];
    for (int ea = 0; ea < 3; ea++) {
        // An edge that has a partner is skipped, so a third triangle on the same edge stays
        // unlinked there.
        if (a->neighbours[ea] != -1)
            continue;
        for (int eb = 0; eb < 3; eb++)
            if (b->neighbours[eb] == -1 && SameEdge(a, ea, b, eb)) {
                a->neighbours[ea] = j;
                b->neighbours[eb] = i;
                return true;
            }
    }
    return false;
}

// Neighbours still free or only starting a strip.
static int OpenNeighbours(const SKINBATCH *batch, int t)
{
    int count = 0;
    for (int e = 0; e < 3; e++) {
        int n = batch->tris[t].neighbours[e];
        count += n >= 0 && batch->mark[n] < 2;
    }
    return count;
}

static bool HasVid(const KHPRIMDEF *def, int vid)
{
    return def->vids[0] == vid || def->vids[1] == vid || def->vids[2] == vid;
}

// Returns the free triangle that continues the strip, or -1 when it ends.
static int FindStripNext(const SKINBATCH *batch, int start, int length)
{
    int best = -1, most = 0;
    if (length == 1) {
        for (int e = 0; e < 3; e++) {
            int n = batch->tris[start].neighbours[e];
            if (n < 0 || batch->mark[n])
                continue;
            // Links go both ways and the start is marked 1, which still counts as open. A free
            // neighbour therefore scores at least 1, and one is found whenever it exists.
            int open = OpenNeighbours(batch, n);
            if (open > most) {
                most = open;
                best = n;
            }
        }
        return best;
    }
    // From the third triangle on, the last two points sent decide, not the links: the strip can
    // only go on over that edge.
    for (int t = 0; t < batch->count; t++)
        if (!batch->mark[t] && HasVid(&batch->tris[t], ptcache[1]) && HasVid(&batch->tris[t], ptcache[2]))
            return t;
    return -1;
}

// The second triangle of a strip sends the first one, its unshared corner
// first; every triangle then sends the corner the last two points lack.
static void AddStripTri(SKINBATCH *batch, int t, int previous, bool second)
{
    const KHPRIMDEF *def = &batch->tris[t];
    if (second) {
        // Row c starts with corner c, which leaves the shared edge as the last two points. For
        // triangles 5, 6, 7 and 7, 6, 8 the unshared vertex is 5, so 5, 6, 7 are sent and then 8.
        static const int order[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
        const KHPRIMDEF *first = &batch->tris[previous];
        int unshared = 0;
        for (int c = 0; c < 3; c++)
            if (!HasVid(def, first->vids[c])) {
                unshared = c;
                break;
            }
        for (int i = 0; i < 3; i++)
            AddPointDataToPacket(first, order[unshared][i], i < 2);
        batch->emitted[previous] = true;
        stritot++;
    }
    int corner = -1;
    for (int c = 0; c < 3; c++)
        if (def->vids[c] != ptcache[1] && def->vids[c] != ptcache[2]) {
            if (corner >= 0)
                KhErrorProlog(khcvtskn_path, __LINE__)("more than one unused");
            corner = c;
        }
    if (corner < 0)
        KhErrorProlog(khcvtskn_path, __LINE__)("errm, all are used");
    AddPointDataToPacket(def, corner, false);
    batch->emitted[t] = true;
    stritot++;
}

// Builds strips until no free triangle has an open neighbour. Each pass marks at least its start,
// so the loop ends.
static void GenStrips(SKINBATCH *batch)
{
    for (;;) {
        ptcache[0] = ptcache[1] = ptcache[2] = -1;
        int start = -1, fewest = 0;
        for (int t = 0; t < batch->count; t++) {
            if (batch->mark[t])
                continue;
            int open = OpenNeighbours(batch, t);
            // Starting where the fewest neighbours are open uses up triangles at the rim of a
            // patch before they are cut off; ties go to the lower index.
            if (open && (start < 0 || open < fewest)) {
                start = t;
                fewest = open;
            }
        }
        if (start < 0)
            return;
        batch->mark[start] = 1;
        int length = 1, last = start, next;
        while ((next = FindStripNext(batch, start, length)) >= 0) {
            batch->mark[next] = ++length;
            AddStripTri(batch, next, last, length == 2);
            last = next;
        }
        // The start was held at 1 so that it counted as open. Its strip's length takes it out,
        // except after a strip of one, whose triangle SkinBatch sends alone.
        batch->mark[start] = length;
    }
}

static void SkinBatch(KHPRIMDEF *tris, int count)
{
    SKINBATCH batch = {tris, count, {}, {}};
    // Neighbours are indices within this batch, so links must not carry over from elsewhere.
    for (int t = 0; t < count; t++)
        tris[t].neighbours[0] = tris[t].neighbours[1] = tris[t].neighbours[2] = -1;
    bool linked = false;
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            linked |= ShareEdge(&batch, i, j);
    StartSkinPacket();
    if (linked)
        GenStrips(&batch);
    // Triangles that joined no strip go out with all three corners, and only the last one draws.
    for (int t = 0; t < count; t++)
        if (!batch.emitted[t]) {
            for (int c = 0; c < 3; c++)
                AddPointDataToPacket(&tris[t], c, c < 2);
            tritot++;
        }
    EndSkinPacket();
}

// ---- chains

unsigned int *KhPs2CreateSkinDma(unsigned int **p, KHGEOM *geom, KHPRIMDEF *sorted, int count)
{
    unsigned int *start = *p;
    int groups = 0, slots = 0;
    for (int i = 0; i < count; i++)
        if (i == 0 || sorted[i].group != sorted[i - 1].group) {
            groups++;
            slots += sorted[i].joint_count;
        }
    unsigned int *header = start;
    // The packet blocks start behind the tag list: two tags and the matrix references for each
    // group, and one closing tag. Two groups with 3 and 2 joints need 2 * 2 + 5 + 1 = 10
    // quadwords.
    pktp = start + 4 * (2 * groups + slots + 1);
    pktstride = SkinStride(geom->mtl);
    pktsent = pktstride == 5 ? 3 : 2;
    pktmtl = geom->mtl;
    pktcolourshift = geom->mtl ? KhCvtColourShift(geom->mtl) : 0;
    pktblend = (const KHBLEND *)geom->blend;
    pktfirst = true;
    for (int first = 0, end; first < count; first = end) {
        const KHPRIMDEF *leader = &sorted[first];
        for (end = first + 1; end < count && sorted[end].group == leader->group; end++)
            ;
        header = vpQuadword(header, (unsigned int)DMATAG_CNT << 28 | MARK_SKINHEADER << 16, 0, VIF_STCYCL_8_1, VIF_NOP);
        // Each reference sends a 64-byte matrix, and its address is only the offset joint * 64.
        // The first one carries FLUSHE, so that VU1 finishes with the old matrices before they are
        // overwritten.
        for (int k = 0; k < leader->joint_count; k++)
            header = vpQuadword(header, (unsigned int)DMATAG_REF << 28 | MARK_SKINMATRIX << 16 | 4,
                                (unsigned int)leader->joints[k] * 64, k == 0 ? VIF_FLUSHE : VIF_NOP,
                                0x6C040000 | (IDX_MTXSTORE + k));
        // The call address is an offset from the chain's start, which lets the chain be copied
        // before KhCvtSknInstFix.
        header = vpQuadword(header, (unsigned int)DMATAG_CALL << 28, (unsigned int)((char *)pktp - (char *)start), 0, 0);
        unsigned int *block = pktp;
        pktp = vpDmaTag_RetEx(pktp, VIF_STCYCL_1_1, VIF_NOP);
        block[0] |= MARK_SKINDATA << 16;
        int per = BatchTriangles(pktstride);
        for (int batch = first; batch < end; batch += per)
            SkinBatch(&sorted[batch], std::min(end - batch, per));
        vpdmatag_curr = block;
        pktp = vpDmaTag_Close(pktp);
    }
    vpDmaTag_Ret(header);
    *p = pktp;
    return start;
}

// Adds or removes the chain's own address in its CALL tags, up to the first RET. Stepping one
// quadword at a time works because the tag list holds no inline data. Fix a chain once, and undo
// it at the address where it was fixed.
static void RelocateCalls(unsigned int *chain, int sign)
{
    for (unsigned int *tag = chain; (tag[0] >> 24) != 0x60; tag += 4)
        if ((tag[0] >> 24) == 0x50)
            tag[1] += (unsigned int)sign * (unsigned int)(uintptr_t)chain;
}

void KhCvtSknInstFix(unsigned int *chain) { RelocateCalls(chain, 1); }
void KhCvtSknInstUnFix(unsigned int *chain) { RelocateCalls(chain, -1); }

// ---- conversion

// Bytes a chain of these grouped triangles can take at most: its header,
// and per batch a packet of 42 points sent in full with eight weights
// each, blend data for every shape, and its block's tag and padding.
static int SkinChainBound(const KHGEOM *geom, const KHPRIMDEF *sorted, int count)
{
    const KHBLEND *blend = (const KHBLEND *)geom->blend;
    int shapes = blend ? blend->shape_count : 0;
    // Without blend shapes this is 64 + 42 * 100 + 4 = 4268 bytes a packet, whatever the number of
    // points really used.
    int packet = 64 + PACKET_POINTS * (4 + 3 * 16 + 8 + 40) + 4 + shapes * (16 + 16 * PACKET_POINTS);
    int bytes = 16, batches = 0;
    for (int first = 0, end; first < count; first = end) {
        for (end = first + 1; end < count && sorted[end].group == sorted[first].group; end++)
            ;
        bytes += 16 * (2 + sorted[first].joint_count) + 32;
        int per = BatchTriangles(SkinStride(geom->mtl));
        batches += (end - first + per - 1) / per;
    }
    return bytes + batches * packet;
}

// Writes the chain where the buffer is free, or gives the warning and
// leaves the geom without one when it would pass the buffer's end.
static void PlaceSkinChain(KHGEOM *geom, KHPRIMDEF *sorted, int count)
{
    // The true size is known only after writing, so the chain is built in scratch memory sized by
    // the bound and then copied.
    unsigned int *scratch =
        (unsigned int *)KhMemAllocFn(SkinChainBound(geom, sorted, count), khcvtskn_path, __LINE__);
    unsigned int *end = scratch;
    KhPs2CreateSkinDma(&end, geom, sorted, count);
    int bytes = (int)((char *)end - (char *)scratch);
    if (skinbuffer_free + bytes > skinbuffer_base + skinbuffer_size) {
        KhWarningProlog(khcvtskn_path, __LINE__)("Warning - skin buffer has overflowed");
        geom->skin_chain = nullptr;
        geom->packet_size = 0;
    } else {
        memcpy(skinbuffer_free, scratch, (size_t)bytes);
        geom->skin_chain = (unsigned int *)skinbuffer_free;
        geom->packet_size = bytes;
        skinbuffer_free += bytes;
        // Addresses are made absolute only here, at the chain's final place.
        KhCvtSknInstFix(geom->skin_chain);
    }
    KhMemFreeFn(scratch, khcvtskn_path, __LINE__);
}

// The largest joint count of the geom's triangles and the most frequent.
static void PeakMessage(const KHPRIMDEF *defs, int count)
{
    int tally[PALETTE_SLOTS + 1] = {}, peak = 0, common = 0;
    for (int i = 0; i < count; i++) {
        tally[defs[i].joint_count]++;
        peak = std::max(peak, defs[i].joint_count);
    }
    for (int n = 1; n <= PALETTE_SLOTS; n++)
        if (tally[n] > tally[common])
            common = n;
    KhDebugMsgProlog(khcvtskn_path, __LINE__)("Peak mtx-poly %d most common mtx-poly %d", peak, common);
}

typedef enum { SKIN_NORM, SKIN_SMOOTH, SKIN_SMOOTH_OLD } SKINFORM;

// One triangle's record from its primitive's indices; false when it is
// dropped.
static bool BuildPrimdef(KHPRIMDEF *def, const KHGEOM *geom, const unsigned short *idx, SKINFORM form)
{
    // Puts the patch corners 0, 3 and 5 first, so that points 0 to 2 are corners in each form. The
    // older smooth form stops after these three.
    static const int smooth_order[PRIMDEF_POINTS] = {0, 3, 5, 1, 2, 4};
    ClearPrimdef(def);
    if (form == SKIN_NORM) {
        if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2]) {
            KhDebugMsgProlog(khcvtskn_path, __LINE__)("Warning: collapsed polygon detected");
            return false;
        }
    }
    int points = form == SKIN_SMOOTH ? PRIMDEF_POINTS : PRIMDEF_CORNERS;
    for (int p = 0; p < points; p++) {
        int vid = form == SKIN_NORM ? idx[p] : idx[smooth_order[p]];
        if (form != SKIN_SMOOTH && !geom->skins && geom->skin_weights)
            SetVtxWeights(def, p, geom, vid);
        else
            SetVtxSkinData(def, p, geom, vid);
    }
    return true;
}

static void CreateSkin(KHGOBJ *gobj, SKINFORM form)
{
    int slots = 0, triangles = 0;
    unsigned char *used_from = skinbuffer_free;
    tritot = stritot = totalpts = totaldupes = 0;
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        if ((!geom->skins && !geom->skin_weights) || !geom->prims)
            continue;
        const KHPRIM *prim = geom->prims;
        int per = form == SKIN_NORM ? 3 : 6, count = prim->count / per;
        // A record array has to fit into one stream output buffer, so larger geoms are skipped and
        // keep the chain fields they had.
        if (count > khrndr_maxstreamsize / (int)sizeof(KHPRIMDEF)) {
            KhDebugMsgProlog(khcvtskn_path, __LINE__)("skin of %d triangles is past the scratch buffers", count);
            continue;
        }
        int kept = 0;
        // A dropped triangle does not advance kept, so the next record overwrites it.
        for (int t = 0; t < count; t++)
            kept += BuildPrimdef(&primdefs[kept], geom, prim->idx + per * t, form);
        slots += SortPrimdefs(primdefs, primdefs_sorted, kept);
        // Grouping has given members their leader's joint count, so the message describes palettes
        // as uploaded.
        if (form != SKIN_NORM)
            PeakMessage(primdefs_sorted, kept);
        PlaceSkinChain(geom, primdefs_sorted, kept);
        triangles += kept;
    }
    if (!slots)
        return;
    static const char stars[] = "********************************************************";
    KhDebugMsgProlog(khcvtskn_path, __LINE__)("%s", stars);
    KhDebugMsgProlog(khcvtskn_path, __LINE__)("total mtx for gobj %d total prims %d IDsize %d", slots, triangles, 0);
    KhDebugMsgProlog(khcvtskn_path, __LINE__)("Tris %d StripTris %d Pts %d Dupes %d Used %d bytes", tritot, stritot,
                                              totalpts, totaldupes, (int)(skinbuffer_free - used_from));
    KhDebugMsgProlog(khcvtskn_path, __LINE__)("%s", stars);
}

void KhPs2CreateSkinNorm(KHGOBJ *gobj) { CreateSkin(gobj, SKIN_NORM); }
void KhPs2CreateSkinSmooth(KHGOBJ *gobj) { CreateSkin(gobj, SKIN_SMOOTH); }
void KhPs2CreateSkinSmoothOld(KHGOBJ *gobj) { CreateSkin(gobj, SKIN_SMOOTH_OLD); }

// Sets the record arrays that the form-specific functions need, then lets the first geom's
// primitive type choose the form for the whole object: 5 for triangles, 8 for six-index patches.
// Other types convert nothing.
void KhPs2CreateSkin(KHGOBJ *gobj)
{
    primdefs = (KHPRIMDEF *)KhStreamGetOutputBuffer(0);
    primdefs_sorted = (KHPRIMDEF *)KhStreamGetOutputBuffer(1);
    if (!gobj->geom || !gobj->geom->prims)
        return;
    if (gobj->geom->prims->type == 5)
        KhPs2CreateSkinNorm(gobj);
    else if (gobj->geom->prims->type == 8)
        KhPs2CreateSkinSmooth(gobj);
}

// Frees the three blocks behind skin_data and the pointer array itself. Chains belong to the
// skinning buffer and are left alone.
void KhPs2DestroySkin(KHGOBJ *gobj)
{
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        void **blocks = (void **)geom->skin_data;
        if (!blocks)
            continue;
        for (int i = 0; i < 3; i++)
            if (blocks[i])
                KhMemFreeFn(blocks[i], khcvtskn_path, __LINE__);
        KhMemFreeFn(blocks, khcvtskn_path, __LINE__);
        geom->skin_data = nullptr;
    }
}

// ---- colour blends

static unsigned int BlendBytes(unsigned int a, unsigned int b, int weight)
{
    unsigned int out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned int x = a >> shift & 0xFF, y = b >> shift & 0xFF;
        // Each byte is blended on its own, and weight must be within 0 to 255. The shift divides
        // by 256, so blending 255 with 255 gives 65025 >> 8 = 254.
        out |= ((x * (unsigned int)(255 - weight) + y * (unsigned int)weight) >> 8 & 0xFF) << shift;
    }
    return out;
}

unsigned int KhGobjColourBlend(unsigned int colour0, unsigned int colour1, int weight)
{
    // The two end weights return the colours unchanged, which BlendBytes would not: a byte of 128
    // at weight 0 comes out as 127.
    if (weight == 0)
        return colour0;
    if (weight == 255)
        return colour1;
    return BlendBytes(colour0, colour1, weight);
}

int KhGobjColourBlendGobj(void *list, int weight)
{
    int written = 0;
    // A block is a target address, a count and that many colour pairs, so a count of 3 takes 8
    // words. A count of 0 ends the list, and the results go to consecutive words at the target.
    for (unsigned int *block = (unsigned int *)list; block[1]; block += 2 + 2 * block[1]) {
        unsigned int *colour = (unsigned int *)(uintptr_t)block[0];
        for (unsigned int i = 0; i < block[1]; i++)
            colour[i] = BlendBytes(block[2 + 2 * i], block[3 + 2 * i], weight);
        written += (int)block[1];
    }
    return written;
}
