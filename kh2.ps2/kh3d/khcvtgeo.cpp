// Geometry conversion to VU1 packets. Every packet is one CNT of VIF codes
// that unpacks batches into the double-buffered upload area and starts a
// program on each; batches are bounded by what a program's output room
// holds (42 strip vertices, 20 face-on or 10 face-Y sprites, 9 Bezier
// corners). Texture coordinates travel as 4.12 shorts, colours as bytes.
#include "kh3d/khcvtgeo.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khsatfloat.h"
#include "khps2/asmdma.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Turns an object's meshes and sprites into DMA packets in one memory block.
// KhPs2CreateRenderStream and KhPs2CreateFaceOn walk the geometry twice: the size functions add up
// the bytes, then the converters write and move the pointer on, so the two sides must agree on
// batches and bytes. While collection is on, the strip and sprite batches also log their colour
// words in a list behind the packets, through globals that KhCvtGeoBeginColourRef sets up and
// KhCvtGeoEndColourRef closes. The stream converters stand apart and write one record a triangle
// into the caller's buffer.
static const char khcvtgeo_path[] = "..\\kh2.ps2\\kh3d\\khcvtgeo";

// Nonzero from KhCvtGeoBeginColourRef to KhCvtGeoEndColourRef; the batches log their colours only
// in between.
int colourref_enabled;
unsigned int *colourref_start;
// The open block: word 0 is the address of a batch's colours, word 1 the number of entries that
// follow.
unsigned int *refhdr;
unsigned int colourref_offset;
int khgscn_generate_colourref;
// Running totals that the converters add to; nothing here sets them back to zero.
int info_tricount, info_tristripcount, info_stripcount, info_pktcnt;

static unsigned int *colourref_free; // where the next block or entry goes

// The CLIPTAG, GIFTAG and HEADER codes already carry a count of 1, while positions, texture and
// colours leave it 0 for Count to fill. Those three start at 3, 4 and 5 and are unpacked with a
// 3:1 cycle, so vertex k lands at 3 + 3k, 4 + 3k and 5 + 3k.
enum {
    MARK_GOBJDATA = 5,
    VIF_NOP = 0,
    VIF_STCYCL_3_1 = 0x01000103,
    VIF_STCYCL_1_1 = 0x01000101,
    VIF_STMOD_OFFSET = 0x05000001,
    VIF_STMOD_NORMAL = 0x05000000,
    UNPACK_CLIPTAG = 0x6C010056,
    UNPACK_GIFTAG = 0x6C0180D2,
    UNPACK_HEADER = 0x6D018002,
    UNPACK_POSITIONS = 0x6C008003,
    UNPACK_TEXTURE = 0x6D008004,
    UNPACK_COLOURS = 0x6E00C005,
    MSCAL_TRIRNDR = 0x14000300,
    MSCAL_FACEONRNDR = 0x14000304,
    MSCAL_FACEYRNDR = 0x14000306,
    MSCAL_TRIRNDRRND = 0x14000308,
    STRIP_KICK_OFF = 0x8001, // no triangle ends on this vertex
    PACKET_VERTICES = 42,
    FACEON_BATCH = 20,
    FACEY_BATCH = 10,
    BEZIER_CORNERS = 9,
    STREAM_RECORD_BYTES = 160,
    CHUNK = 6000,
};

// GIF register lists, read from the lowest digit: ST, RGBAQ, XYZ2 for a strip vertex. A face-on
// sprite adds a second ST and XYZ2 under the same colour, and face-Y repeats the vertex for four
// corners. The digit counts 3, 5 and 12 must match the nreg given to GifTag.
static const uint64_t REGS_STRIP = 0x512, REGS_FACEON = 0x52512, REGS_FACEY = 0x512512512512ull;
// The GS's primitive numbers for GIF tags. They are not the KHPRIM types, where 5 is a triangle
// list and 6 a list of strips.
enum { PRIM_TRIANGLE = 3, PRIM_STRIP = 4, PRIM_FAN = 5, PRIM_SPRITE = 6 };

// The count field of a VIF code is 8 bits wide, so n must stay below 256; the largest batch here
// is 42.
static unsigned int Count(unsigned int n) { return n << 16; }

static uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// 1.0 becomes 4096 and 1.5 becomes 6144. Cut to a short, that covers -8 up to just under 8, which
// is why a whole-number base is taken off the texture coordinates first.
static int Fixed12(float f) { return KhSatInt(f * 4096.0f); }

// A PACKED GIF tag with EOP and PRE, behind the UNPACK code that places it.
static unsigned int *GifTag(unsigned int *p, unsigned int code, unsigned int nloop, unsigned int prim,
                            unsigned int nreg, uint64_t regs)
{
    *p++ = code;
    // In the tag's second word PRE is bit 14, the primitive starts at bit 15 and the register
    // count at bit 28. The format bits stay 0, which means PACKED. With the code in front, this
    // takes five words.
    return vpQuadword(p, nloop | 1u << 15, 1u << 14 | prim << 15 | nreg << 28, (unsigned int)regs,
                      (unsigned int)(regs >> 32));
}

// Four 16-bit values: the count header.
static unsigned int *Header(unsigned int *p, unsigned int code, unsigned int count)
{
    *p++ = code;
    *p++ = count;
    *p++ = 0;
    // Three words in all: the code and one quadword packed as four shorts, with the count in the
    // first.
    return p;
}

static unsigned int *OpenPacket(unsigned int *p, unsigned int mark)
{
    unsigned int *start = p;
    p = vpDmaTag_CntEx(p, VIF_NOP, VIF_NOP);
    // ORed in after the tag is written, above the 16 bits of its quadword count, so that the count
    // can still be filled in at closing.
    start[0] |= mark << 16;
    return p;
}

static unsigned int *ClosePacket(unsigned int **p, unsigned int *start, unsigned int *end)
{
    // vpDmaTag_Close is given only the end of the data, so the tag to complete is passed through
    // this global. The caller's pointer then moves to where the next packet begins.
    vpdmatag_curr = start;
    *p = vpDmaTag_Close(end);
    return start;
}

// Rounds up to a whole quadword: 36 becomes 48, while 48 stays.
static int Pad16(int bytes) { return (bytes + 15) & ~15; }

// Strip and list packets add the VIF row (the material's uv offset) to the
// texture words; the lit-alpha program adds the offset itself.
static bool AddsUvOffset(const KHMTL *mtl) { return mtl->attrib.lighting == 3 && !mtl->attrib.uvxform; }

// ---- colours

int KhCvtColourShift(const KHMTL *mtl) { return mtl->tid != 0 && mtl->tid != -1; }

// Red goes in the lowest byte. Each part is masked, so a value above 255 loses its high bits and
// cannot spill into its neighbour.
static unsigned int Rgba(unsigned int r, unsigned int g, unsigned int b, unsigned int a)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

// The vertex colour wins, then the diffuse colour for lighting 2, else black; the last two take
// their alpha from the material. The GS counts 128 as full strength when it modulates a texture
// and in alpha, so textured colours are halved and vertex alpha always is: 255, 128, 64, 255 with
// shift 1 gives 127, 64, 32, 127.
unsigned int KhCvtVertexColour(const KHMTL *mtl, const unsigned char rgba[4], int shift)
{
    unsigned int alpha = (unsigned int)KhSatInt(mtl->alpha * 127.0f);
    if (mtl->attrib.colour)
        return Rgba(rgba[0] >> shift, rgba[1] >> shift, rgba[2] >> shift, rgba[3] >> 1);
    if (mtl->attrib.lighting == 2) {
        unsigned int c[3];
        for (int i = 0; i < 3; i++)
            c[i] = ((unsigned int)KhSatInt(mtl->diffuse[i] * 255.0f) & 0xFF) >> shift;
        return Rgba(c[0], c[1], c[2], alpha);
    }
    return Rgba(0, 0, 0, alpha);
}

// Colour B of a reference: the first two source bytes dimmed to 0.3.
static void Dimmed(unsigned char out[4], const unsigned char source[4])
{
    // These two bytes are red and green for a vertex but blue and green for a sprite, whose colour
    // is stored blue first. 100 and 200 become 30 and 60.
    out[0] = (unsigned char)KhSatInt(source[0] * 0.3f);
    out[1] = (unsigned char)KhSatInt(source[1] * 0.3f);
    out[2] = source[2];
    out[3] = source[3];
}

// ---- colour references

void KhCvtGeoBeginColourRef(unsigned int *start)
{
    colourref_enabled = 1;
    colourref_start = colourref_free = start;
    // No block is open yet. An entry counts itself through refhdr, so KhCvtGeoAddColourRef has to
    // come before the first one.
    refhdr = nullptr;
    colourref_offset = 0;
}

// KhCvtGeoBeginColourRef sets the offset back to 0, so call this after it and before the packets
// are built.
void KhCvtGeoSetColourRefOffset(unsigned int offset) { colourref_offset = offset; }

void KhCvtGeoAddColourRef(const void *packet)
{
    if (!colourref_enabled)
        return;
    refhdr = colourref_free;
    // Opens a block whose count starts at 0. The address is kept in 32 bits with the offset added,
    // and KhCvtGeoFixup can move it later.
    refhdr[0] = (unsigned int)(uintptr_t)packet + colourref_offset;
    refhdr[1] = 0;
    colourref_free += 2;
}

static void AddColourRefEntry(unsigned int a, unsigned int b)
{
    // a is the colour word as it stands in the packet, b its dimmed form. Entries follow their
    // header without a gap, which lets a reader step over a block by its count.
    colourref_free[0] = a;
    colourref_free[1] = b;
    colourref_free += 2;
    refhdr[1]++;
}

unsigned int *KhCvtGeoEndColourRef(void)
{
    // A block with count 0 ends the list. The result points just past it, so the caller can take
    // the size from it.
    colourref_free[0] = colourref_offset;
    colourref_free[1] = 0;
    colourref_enabled = 0;
    return colourref_free += 2;
}

void KhCvtGeoFixup(unsigned int *list, unsigned int base)
{
    // Steps over a header of two words and two words an entry, so 42 entries move it on by 86
    // words. It stops at the block with count 0, whose address is left alone. A block without
    // entries in mid-list would end the walk early.
    for (unsigned int *block = list; block[1]; block += 2 + 2 * block[1])
        block[0] += base;
}

// One closing block, a header a batch and a pair of words an entry: 50 vertices in 2 batches need
// 8 + 16 + 400 = 424 bytes.
static int ColourRefBytes(int batches, int entries) { return 8 + 8 * batches + 8 * entries; }

// ---- triangle lists and strips

typedef struct TEXBASE {
    // Whole numbers taken off a vertex's u and v, a shift that a repeating texture does not show.
    float u, v;
} TEXBASE;

// One output vertex: its index in the vertex array, the word that tells the program whether a
// triangle ends here, and its texture base. The same source vertex may appear with different
// bases.
typedef struct STRIPVTX {
    int vid;
    unsigned int flag;
    TEXBASE base;
} STRIPVTX;

// One strip-program batch: the vertices' positions with the kick flag,
// their texture words through the row offset, and their colours.
static unsigned int *StripBatch(unsigned int *p, const KHVTX *vtx, const STRIPVTX *in, unsigned int n,
                                const KHMTL *mtl)
{
    p = GifTag(p, UNPACK_GIFTAG, n, PRIM_STRIP, 3, REGS_STRIP);
    // The header counts quadwords, and each vertex takes three: position, texture and colour.
    p = Header(p, UNPACK_HEADER, 3 * n);
    *p++ = VIF_STCYCL_3_1;
    *p++ = UNPACK_POSITIONS | Count(n);
    for (unsigned int k = 0; k < n; k++) {
        const KHVTX *v = &vtx[in[k].vid];
        // The fourth word shares normal x with the flag: the low 16 bits of the float give way to
        // it, which costs nx only fine precision.
        p = vpQuadword(p, Bits(v->x), Bits(v->y), Bits(v->z), (Bits(v->nx) & ~0xFFFFu) | in[k].flag);
    }
    // The row is added only while the offset mode is on, so the mode is switched back before the
    // colours, which would be shifted as well. When it isn't needed, NOPs take the place of both
    // codes and the batch keeps its size.
    bool row_offset = !AddsUvOffset(mtl);
    *p++ = row_offset ? VIF_STMOD_OFFSET : VIF_NOP;
    *p++ = UNPACK_TEXTURE | Count(n);
    short *texture = (short *)p;
    for (unsigned int k = 0; k < n; k++) {
        const KHVTX *v = &vtx[in[k].vid];
        *texture++ = (short)Fixed12(v->u - in[k].base.u);
        *texture++ = (short)Fixed12(v->v - in[k].base.v);
        *texture++ = (short)Fixed12(v->ny);
        *texture++ = (short)Fixed12(v->nz);
    }
    // Four shorts a vertex are two words, so p moves on by 2n to follow what was written through
    // texture.
    p += 2 * n;
    *p++ = row_offset ? VIF_STMOD_NORMAL : VIF_NOP;
    *p++ = UNPACK_COLOURS | Count(n);
    // Without vertex colours there is nothing to log a vertex, and the size functions then count
    // only the 8 closing bytes.
    bool references = colourref_enabled && mtl->attrib.colour;
    if (references)
        KhCvtGeoAddColourRef(p);
    int shift = KhCvtColourShift(mtl);
    for (unsigned int k = 0; k < n; k++) {
        const KHVTX *v = &vtx[in[k].vid];
        *p++ = KhCvtVertexColour(mtl, v->rgba, shift);
        // Logged after the write, so p[-1] is the colour just stored; B goes through the same
        // conversion and shift as A.
        if (references) {
            unsigned char dim[4];
            Dimmed(dim, v->rgba);
            AddColourRefEntry(p[-1], KhCvtVertexColour(mtl, dim, shift));
        }
    }
    *p++ = VIF_STCYCL_1_1;
    *p++ = MSCAL_TRIRNDR;
    // 16 fixed words and 7 a vertex, the 64 and 28 bytes that the size functions use. Change one
    // side and the other must follow.
    return p;
}

// The clipper's fan tag, ahead of every batch of a strip-program packet.
static unsigned int *OpenStripPacket(unsigned int *p)
{
    p = OpenPacket(p, MARK_GOBJDATA);
    // Tag and VIF codes take 16 bytes and this GIF tag with its code 20: the 36 in the size
    // formulas. Its loop count is 0 here.
    return GifTag(p, UNPACK_CLIPTAG, 0, PRIM_FAN, 3, REGS_STRIP);
}

static void CheckVertexBuffer(int n)
{
    int batches = (n + PACKET_VERTICES - 1) / PACKET_VERTICES;
    // An estimate on the high side, with 36 bytes a vertex against the 28 written. The limit stays
    // close to what a DMA tag's 16-bit quadword count can describe, 65,535 times 16 bytes.
    int bytes = 4 * (9 * n + 4 + 21 * batches);
    if (bytes > 0xFFFFF)
        KhErrorProlog(khcvtgeo_path, __LINE__)("vertex buffer too big %d (%d vrts)", bytes, n);
}

unsigned int *KhCvtDmaTriCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int count, const KHMTL *mtl)
{
    CheckVertexBuffer(count);
    unsigned int *start = *p, *q = OpenStripPacket(start);
    // 42 divides by 3, so a batch holds 14 whole triangles and none is split between two batches.
    for (int first = 0; first < count; first += PACKET_VERTICES) {
        unsigned int n = (unsigned int)std::min(count - first, (int)PACKET_VERTICES);
        STRIPVTX in[PACKET_VERTICES];
        for (unsigned int k = 0; k < n; k++) {
            unsigned int corner = k % 3;
            if (corner == 0) {
                // s and t from the floor of the triangle's smallest u and v.
                TEXBASE low = {INFINITY, INFINITY};
                // Each triangle gets a base of its own. With u of 3.2, 3.7 and 4.1 the base is 3,
                // and 0.2, 0.7 and 1.1 are sent. The limit n keeps the loop inside the batch when
                // the last triangle is incomplete.
                for (unsigned int c = k; c < std::min(k + 3, n); c++) {
                    low.u = std::min(low.u, vtx[idx[first + c]].u);
                    low.v = std::min(low.v, vtx[idx[first + c]].v);
                }
                in[k].base = {floorf(low.u), floorf(low.v)};
                info_tricount++;
            } else {
                in[k].base = in[k - 1].base;
            }
            in[k].vid = idx[first + k];
            // The list goes out as one strip in which only every third vertex ends a triangle, so
            // neighbouring triangles are not joined.
            in[k].flag = corner < 2 ? STRIP_KICK_OFF : 0;
        }
        q = StripBatch(q, vtx, in, n, mtl);
    }
    return ClosePacket(p, start, q);
}

int KhCvtSizeDmaTriCFromIdx(const short *, int count, const KHMTL *mtl, int *colourref_bytes)
{
    int batches = (count + PACKET_VERTICES - 1) / PACKET_VERTICES;
    if (colourref_bytes)
        *colourref_bytes = mtl->attrib.colour ? ColourRefBytes(batches, count) : 8;
    // Must match what KhCvtDmaTriCFromIdx writes. 60 indices make 2 batches: 36 + 128 + 1680 =
    // 1844, padded to 1856.
    return Pad16(36 + 64 * batches + 28 * count);
}

// Strip packets: whole strips while they fit 42 vertices together; a strip
// of 43 or more goes as pieces of 40 new vertices, each after the first
// starting 2 back so the strip runs on. Each run below (a whole strip or a
// piece) starts with two non-drawing vertices and has its own texture base.
typedef struct STRIPRUN {
    const short *idx;
    // Includes the two vertices repeated at the start of a later piece.
    int count;
    int left;    // vertices of a long strip after this piece
    bool starts; // a whole strip, or a long strip's first piece
} STRIPRUN;

// A position in a list of strips, each a count word followed by that many indices. at stands on a
// count word; while long_next is set, at has already passed the strip being cut.
typedef struct STRIPCUTTER {
    const short *at, *end;
    const short *long_next; // the long strip's next new vertex, or null
    int long_left;
} STRIPCUTTER;

enum { LONG_STRIP = 43, LONG_PIECE = 40, MAX_RUNS = PACKET_VERTICES / 2 + 1 };

// The count word at the cutter, kept inside the list.
static int StripCount(const STRIPCUTTER *cut)
{
    // A negative count becomes 0, and one too large is cut to the words left after the count. The
    // cutter must stand before end, or the upper bound falls below the lower one.
    return std::clamp((int)cut->at[0], 0, (int)(cut->end - cut->at) - 1);
}

// The next packet's runs; returns their count, 0 when the list is done.
static int NextStripPacket(STRIPCUTTER *cut, STRIPRUN *runs, int *vertices)
{
    int n = 0, total = 0;
    if (!cut->long_next && cut->at < cut->end) {
        int c = StripCount(cut);
        if (c < LONG_STRIP) {
            // Takes strips while the sum stays at 42 or less. Strips of 20, 15 and 10 give a
            // packet of 35, as 45 would not fit, and the 10 opens the next packet.
            do {
                runs[n++] = {cut->at + 1, c, 0, true};
                total += c;
                cut->at += 1 + c;
                c = cut->at < cut->end ? StripCount(cut) : 0;
            } while (cut->at < cut->end && total + c < LONG_STRIP);
        } else {
            // The cutter moves past the whole strip at once, and the pieces are then served from
            // long_next. A strip of 100 goes out as 40, 42 and 22 vertices, the later pieces each
            // repeating two.
            cut->long_next = cut->at + 1;
            cut->long_left = c;
            cut->at += 1 + c;
            int piece = std::min(c, (int)LONG_PIECE);
            runs[n++] = {cut->long_next, piece, c - piece, true};
            total = piece;
            cut->long_next += piece;
            cut->long_left -= piece;
        }
    } else if (cut->long_next) {
        int piece = std::min(cut->long_left, (int)LONG_PIECE);
        // The two repeated vertices draw nothing themselves but let the first new vertex complete
        // its triangle across the cut. As 40 is even, the strip's alternating winding also carries
        // on unchanged.
        runs[n++] = {cut->long_next - 2, piece + 2, cut->long_left - piece, false};
        total = piece + 2;
        cut->long_next += piece;
        cut->long_left -= piece;
    }
    // With the long strip used up, the next call goes back to the list.
    if (cut->long_next && cut->long_left == 0)
        cut->long_next = nullptr;
    if (n && (total < 2 || total > PACKET_VERTICES))
        KhErrorProlog(khcvtgeo_path, __LINE__)("invalid pkt count");
    *vertices = total;
    return n;
}

static float StripBase(float low, float high)
{
    float base = floorf(low);
    // Moves a wide range so that part of it falls below zero and the signed short is used on both
    // sides. For u from 0.5 to 10.5 the floor 0 becomes 8, and -7.5 to 2.5 is sent.
    if (high - base > 8.0f || base < -8.0f)
        base += 8.0f;
    return base;
}

static void CheckTexture(float value, float base, char axis, int left)
{
    // Only reports: the vertex is converted with the same base whatever the result.
    float d = value - base;
    if (d > 15.0f)
        KhDebugMsgProlog(khcvtgeo_path, __LINE__)("texture %c out of range > 15 (%f) [%d] <%f>", axis, d, left, base);
    else if (d < -16.0f)
        KhDebugMsgProlog(khcvtgeo_path, __LINE__)("texture %c out of range < -16 (%f) [%d] <%f>", axis, d, left, base);
}

// A run's vertices with their kick flags and its texture base.
static void RunVertices(STRIPVTX *out, const KHVTX *vtx, const STRIPRUN *run)
{
    float ulow = INFINITY, vlow = INFINITY, uhigh = -INFINITY, vhigh = -INFINITY;
    for (int k = 0; k < run->count; k++) {
        const KHVTX *v = &vtx[run->idx[k]];
        ulow = std::min(ulow, v->u);
        vlow = std::min(vlow, v->v);
        uhigh = std::max(uhigh, v->u);
        vhigh = std::max(vhigh, v->v);
    }
    // One base serves the whole run because its triangles share vertices; a change of base inside
    // it would tear the texture.
    TEXBASE base = {StripBase(ulow, uhigh), StripBase(vlow, vhigh)};
    for (int k = 0; k < run->count; k++) {
        const KHVTX *v = &vtx[run->idx[k]];
        CheckTexture(v->u, base.u, 'U', run->left);
        CheckTexture(v->v, base.v, 'V', run->left);
        // The first two vertices of a run draw nothing, so c vertices make c - 2 triangles and
        // separate strips in one batch stay apart.
        out[k] = {run->idx[k], k < 2 ? (unsigned int)STRIP_KICK_OFF : 0, base};
        info_tristripcount += k >= 2;
    }
}

unsigned int *KhCvtDmaTriStripCFromIdx(unsigned int **p, const KHVTX *vtx, const short *strips, int words,
                                       const KHMTL *mtl)
{
    // words also counts the strips' count words, not just their vertices.
    CheckVertexBuffer(words);
    unsigned int *start = *p, *q = OpenStripPacket(start);
    STRIPCUTTER cut = {strips, strips + words, nullptr, 0};
    STRIPRUN runs[MAX_RUNS];
    int n, runcount;
    while ((runcount = NextStripPacket(&cut, runs, &n)) > 0) {
        STRIPVTX in[PACKET_VERTICES];
        int at = 0;
        for (int r = 0; r < runcount; r++) {
            RunVertices(in + at, vtx, &runs[r]);
            at += runs[r].count;
            // Later pieces of a long strip add 0, so the total counts strips and not runs.
            info_stripcount += runs[r].starts;
        }
        info_pktcnt++;
        q = StripBatch(q, vtx, in, (unsigned int)n, mtl);
    }
    return ClosePacket(p, start, q);
}

int KhCvtSizeDmaTriStripCFromIdx(const short *strips, int words, const KHMTL *mtl, int *colourref_bytes)
{
    CheckVertexBuffer(words);
    STRIPCUTTER cut = {strips, strips + words, nullptr, 0};
    STRIPRUN runs[MAX_RUNS];
    int n, packets = 0, vertices = 0;
    // Runs the same cutter as the converter, so batches and repeated vertices agree by
    // construction. One strip of 100 gives 3 batches with 104 vertices: 36 + 192 + 2912 = 3140,
    // padded to 3152.
    while (NextStripPacket(&cut, runs, &n) > 0) {
        packets++;
        vertices += n;
    }
    if (colourref_bytes)
        *colourref_bytes = mtl->attrib.colour ? ColourRefBytes(packets, vertices) : 8;
    return Pad16(36 + 64 * packets + 28 * vertices);
}

// ---- sprites

// One face-on or face-Y batch: centres, sizes as the program scales them,
// and the stored blue-first colours turned to red first.
static unsigned int *SpriteBatch(unsigned int *p, const KHFACEONSPRITE *points, unsigned int n, const KHMTL *mtl,
                                 bool face_y)
{
    // Face-Y sends four strip corners a sprite, face-on the two corners of a GS sprite, hence 12
    // and 5 registers a loop.
    if (face_y)
        p = GifTag(p, 0x6C018000, n, PRIM_STRIP, 12, REGS_FACEY);
    else
        p = GifTag(p, 0x6C018000, n, PRIM_SPRITE, 5, REGS_FACEON);
    p = Header(p, 0x6D018001, 3 * n);
    *p++ = VIF_STCYCL_3_1;
    *p++ = 0x68008004 | Count(n);
    for (unsigned int k = 0; k < n; k++) {
        memcpy(p, &points[k].pos, 12);
        p += 3;
    }
    *p++ = 0x64008005 | Count(n);
    for (unsigned int k = 0; k < n; k++) {
        // Face-Y passes half sizes, the reach from the centre to each side. Face-on passes scaled,
        // negated ones: a width of 1 becomes -4900 and a height of 1 becomes -2300.
        float w = points[k].width, h = points[k].height;
        if (face_y) {
            *p++ = Bits(w * 0.5f);
            *p++ = Bits(h * 0.5f);
        } else {
            *p++ = Bits(-w * 1960.0f * 640.0f * 0.00390625f);
            *p++ = Bits(-h * 2300.0f);
        }
    }
    *p++ = 0x6E00C006 | Count(n);
    // Sprites always carry their own colours, so unlike strips they are logged whatever the
    // material says, and SpritePacketBytes counts them the same way.
    if (colourref_enabled)
        KhCvtGeoAddColourRef(p);
    int shift = KhCvtColourShift(mtl);
    for (unsigned int k = 0; k < n; k++) {
        const unsigned char *c = points[k].bgra;
        *p++ = Rgba(c[2] >> shift, c[1] >> shift, c[0] >> shift, c[3] >> 1);
        if (colourref_enabled) {
            unsigned char dim[4];
            Dimmed(dim, c);
            // Dimmed while still blue first and turned to red first afterwards, in the same order
            // as the colour in the packet.
            AddColourRefEntry(p[-1], Rgba(dim[2] >> shift, dim[1] >> shift, dim[0] >> shift, dim[3] >> 1));
        }
    }
    *p++ = VIF_STCYCL_1_1;
    *p++ = face_y ? MSCAL_FACEYRNDR : MSCAL_FACEONRNDR;
    return p;
}

static unsigned int *SpritePacket(unsigned int **p, const KHFACEONSPRITE *points, int count, const KHMTL *mtl,
                                  bool face_y)
{
    if (!p || !*p)
        return nullptr;
    // Face-Y is drawn as strips and gets the clipper's tag in front, 36 bytes of head; face-on has
    // the 16 bytes of the DMA tag alone.
    unsigned int *start = *p, *q = face_y ? OpenStripPacket(start) : OpenPacket(start, 0);
    int batch = face_y ? FACEY_BATCH : FACEON_BATCH;
    for (int first = 0; first < count; first += batch)
        q = SpriteBatch(q, points + first, (unsigned int)std::min(count - first, batch), mtl, face_y);
    return ClosePacket(p, start, q);
}

static int SpritePacketBytes(int count, int batch, int head, int *colourref_bytes)
{
    int batches = (count + batch - 1) / batch;
    if (colourref_bytes)
        *colourref_bytes = ColourRefBytes(batches, count);
    // A batch has 14 fixed words and 6 a sprite. 25 face-on sprites make 2 batches: 16 + 112 + 600
    // = 728, padded to 736.
    return Pad16(head + 56 * batches + 24 * count);
}

unsigned int *KhCvtDmaFaceOn(unsigned int **p, const KHFACEONSPRITE *points, int count, const KHMTL *mtl)
{
    return SpritePacket(p, points, count, mtl, false);
}

int KhCvtSizeDmaFaceOn(const KHFACEONSPRITE *, int count, const KHMTL *, int *colourref_bytes)
{
    return SpritePacketBytes(count, FACEON_BATCH, 16, colourref_bytes);
}

unsigned int *KhCvtDmaFaceY(unsigned int **p, const KHFACEONSPRITE *points, int count, const KHMTL *mtl)
{
    return SpritePacket(p, points, count, mtl, true);
}

int KhCvtSizeDmaFaceY(const KHFACEONSPRITE *, int count, const KHMTL *, int *colourref_bytes)
{
    return SpritePacketBytes(count, FACEY_BATCH, 36, colourref_bytes);
}

// ---- Bezier triangles

static unsigned int BezierColourByte(unsigned char c, float scale)
{
    // Scales and stops at 255: with 16 a byte of 15 gives 240 and 16 already 255; with 128 an
    // alpha of 1 gives 128 and 2 gives 255.
    return (unsigned int)std::min(KhSatInt(c * scale), 255);
}

unsigned int *KhCvtDmaBezTriCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int corners,
                                     const KHMTL *)
{
    // A patch is six indices: corners at 0, 3 and 5, with the points between them at 1, 2 and 4.
    static const int corner_at[3] = {0, 3, 5}, edge_at[3] = {1, 2, 4};
    unsigned int *start = *p, *q = OpenPacket(start, MARK_GOBJDATA);
    for (int first = 0; first < corners; first += BEZIER_CORNERS) {
        unsigned int n = (unsigned int)std::min(corners - first, (int)BEZIER_CORNERS), patches = n / 3;
        // corners counts three a patch but the list holds six indices, so the offset doubles:
        // corner 9 starts at index 18, the fourth patch.
        const short *patch = idx + 2 * first;
        q = GifTag(q, UNPACK_GIFTAG, n, PRIM_TRIANGLE, 3, REGS_STRIP);
        q = GifTag(q, 0x6C018001, 3, PRIM_TRIANGLE, 3, REGS_STRIP);
        q = Header(q, UNPACK_HEADER, 3 * n);
        *q++ = VIF_STCYCL_3_1;
        *q++ = UNPACK_POSITIONS | Count(n);
        for (unsigned int i = 0; i < patches; i++)
            for (int c = 0; c < 3; c++) {
                const KHVTX *v = &vtx[patch[6 * i + corner_at[c]]];
                // Normal x keeps all its bits here: the corners form separate triangles and need
                // no kick flag.
                q = vpQuadword(q, Bits(v->x), Bits(v->y), Bits(v->z), Bits(v->nx));
            }
        *q++ = UNPACK_TEXTURE | Count(n);
        short *texture = (short *)q;
        for (unsigned int i = 0; i < patches; i++) {
            // The base comes from the patch's three corners alone, as the edge points send no
            // texture coordinates.
            float ulow = INFINITY, vlow = INFINITY;
            for (int c = 0; c < 3; c++) {
                ulow = std::min(ulow, vtx[patch[6 * i + corner_at[c]]].u);
                vlow = std::min(vlow, vtx[patch[6 * i + corner_at[c]]].v);
            }
            for (int c = 0; c < 3; c++) {
                const KHVTX *v = &vtx[patch[6 * i + corner_at[c]]];
                *texture++ = (short)Fixed12(v->u - floorf(ulow));
                *texture++ = (short)Fixed12(v->v - floorf(vlow));
                *texture++ = (short)Fixed12(v->ny);
                *texture++ = (short)Fixed12(v->nz);
            }
        }
        q += 2 * n;
        *q++ = UNPACK_COLOURS | Count(n);
        for (unsigned int i = 0; i < patches; i++)
            for (int c = 0; c < 3; c++) {
                const unsigned char *rgba = vtx[patch[6 * i + corner_at[c]]].rgba;
                *q++ = Rgba(BezierColourByte(rgba[0], 16.0f), BezierColourByte(rgba[1], 16.0f),
                            BezierColourByte(rgba[2], 16.0f), BezierColourByte(rgba[3], 128.0f));
            }
        *q++ = VIF_STCYCL_1_1;
        // Follows the corner data directly. With 9 corners this fills quadwords 3 to 29, the tag
        // goes to 30 and the edge points start at 31. The 1:1 cycle set just before makes the
        // points land next to each other.
        q = GifTag(q, 0x6C018000 | (3 * n + 3), 4 * n, PRIM_TRIANGLE, 3, REGS_STRIP);
        *q++ = 0x68008000 | Count(n) | (3 * n + 4);
        for (unsigned int i = 0; i < patches; i++)
            for (int c = 0; c < 3; c++) {
                memcpy(q, &vtx[patch[6 * i + edge_at[c]]].x, 12);
                q += 3;
            }
        *q++ = MSCAL_TRIRNDRRND;
    }
    return ClosePacket(p, start, q);
}

int KhCvtSizeDmaBezTriCFromIdx(const short *, int corners)
{
    int bytes = 16;
    // 25 fixed words a batch and 30 a patch. 12 corners make batches of 9 and 3: 16 + 460 + 220 =
    // 696, padded to 704.
    for (int first = 0; first < corners; first += BEZIER_CORNERS)
        bytes += 100 + 120 * (std::min(corners - first, (int)BEZIER_CORNERS) / 3);
    return Pad16(bytes);
}

// ---- triangle stream records

// A self-contained DMA REF of one triangle's nine quadwords, for the
// ordering table: integers throughout, no texture base.
static unsigned int *StreamRecord(unsigned int *p, const KHVTX *vtx, int a, int b, int c, const KHMTL *mtl)
{
    const int corners[3] = {a, b, c};
    // The reference points at the quadword right behind the tag, so the record holds its own
    // address and cannot be moved once written. Tag and nine quadwords make 160 bytes.
    p = vpQuadword(p, 9 | DMATAG_REF << 28, (unsigned int)(uintptr_t)(p + 4), VIF_NOP, 0x6C098003);
    bool material_colour = mtl->attrib.lighting == 2;
    int shift = KhCvtColourShift(mtl);
    for (int k = 0; k < 3; k++) {
        const KHVTX *v = &vtx[corners[k]];
        // The flag shares the word with normal x and takes 16 bits for material colours but 8
        // otherwise. The first two corners are marked, so the triangle is drawn on the third.
        uint32_t nx = Bits(v->nx);
        if (material_colour)
            nx = (nx & ~0xFFFFu) | (k < 2 ? STRIP_KICK_OFF : 0);
        else
            nx = (nx & ~0xFFu) | (k < 2 ? 1 : 0);
        p = vpQuadword(p, Bits(v->x), Bits(v->y), Bits(v->z), nx);
        p = vpQuadword(p, (unsigned int)Fixed12(v->u), (unsigned int)Fixed12(v->v), (unsigned int)Fixed12(v->ny),
                       (unsigned int)Fixed12(v->nz));
        unsigned int colour = KhCvtVertexColour(mtl, v->rgba, shift);
        // Each colour byte gets a full word, because this record is unpacked as 32-bit values.
        p = vpQuadword(p, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24);
    }
    return p;
}

static void CheckStreamEnd(const unsigned int *p)
{
    // DMA needs quadword alignment. A record is a whole number of quadwords, so a misaligned start
    // shows up here at the end.
    if ((uintptr_t)p & 15)
        KhErrorProlog(khcvtgeo_path, __LINE__)("Blaaargh");
}

int KhCvtTriStreamCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int count, const KHMTL *mtl)
{
    int records = 0;
    // One or two indices left over at the end are ignored: 7 indices give 2 records.
    for (int i = 0; i + 2 < count; i += 3, records++)
        *p = StreamRecord(*p, vtx, idx[i], idx[i + 1], idx[i + 2], mtl);
    CheckStreamEnd(*p);
    return records;
}

int KhCvtTriStripStreamCFromIdx(unsigned int **p, const KHVTX *vtx, const short *strips, int words,
                                const KHMTL *mtl)
{
    int records = 0;
    STRIPCUTTER list = {strips, strips + words, nullptr, 0};
    while (list.at < list.end) {
        int c = StripCount(&list);
        const short *idx = list.at + 1;
        // Each window of three neighbouring indices makes a record, so a strip of 5 gives 3 and a
        // strip under 3 gives none.
        for (int j = 0; j + 2 < c; j++, records++)
            *p = StreamRecord(*p, vtx, idx[j], idx[j + 1], idx[j + 2], mtl);
        list.at += 1 + c;
    }
    CheckStreamEnd(*p);
    return records;
}

// ---- loading

static bool Skinned(const KHGEOM *geom) { return geom->skins || geom->skin_weights; }

// A run of whole strips within one chunk's words; a strip that no chunk
// holds stops the load.
static int StripChunkWords(const short *strips, int words)
{
    // Two strips of 3,000 indices take 3,001 words each, so the first chunk ends after one of
    // them. The result is above 0 whenever words is, as the first strip either fits or raises the
    // error; ForEachChunk needs that to move forward.
    int used = 0;
    while (used < words) {
        int c = std::clamp((int)strips[used], 0, words - used - 1);
        if (c + 1 > CHUNK)
            KhErrorProlog(khcvtgeo_path, __LINE__)("strip too long (%d)", c);
        if (used + 1 + c > CHUNK)
            break;
        used += 1 + c;
    }
    return used;
}

// Calls each chunk of a geom's primitives: list chunks of 6,000 indices,
// strip chunks of as many whole strips as fit 6,000 words.
template <typename Chunk> static void ForEachChunk(const KHGEOM *geom, Chunk chunk)
{
    // Each chunk becomes a packet of its own. 6,000 divides by 3, so cutting a list there splits
    // no triangle.
    for (const KHPRIM *prim = geom->prims; prim; prim = prim->next) {
        const short *idx = (const short *)prim->idx;
        if (prim->type == 5)
            for (int first = 0; first < prim->count; first += CHUNK)
                chunk(prim->type, idx + first, std::min(prim->count - first, (int)CHUNK));
        else if (prim->type == 6)
            for (int first = 0, words; first < prim->count; first += words) {
                words = StripChunkWords(idx + first, prim->count - first);
                chunk(prim->type, idx + first, words);
            }
        else
            KhErrorProlog(khcvtgeo_path, __LINE__)("Unsupported prim type");
    }
}

// One block for an object's packets and, when the scene converter asks for
// them, their colour references right behind; collection begins there.
static unsigned int *AllocatePackets(int packet_bytes, int colourref_bytes, void **refs)
{
    bool references = khgscn_generate_colourref != 0;
    // Packets and references share one allocation, so freeing the packets frees the references
    // too. packet_bytes is a sum of padded sizes, which puts the list on a quadword step from the
    // start of the block.
    char *block = (char *)KhMemAllocFn(packet_bytes + (references ? colourref_bytes : 0), khcvtgeo_path, __LINE__);
    if (references) {
        *refs = block + packet_bytes;
        KhCvtGeoBeginColourRef((unsigned int *)*refs);
    }
    return (unsigned int *)block;
}

static void EndReferences(const void *refs, int *size)
{
    // Without collection the size is left as it was.
    if (colourref_enabled)
        *size = (int)((const char *)KhCvtGeoEndColourRef() - (const char *)refs);
}

void KhPs2CreateRenderStream(KHGOBJ *gobj)
{
    // First pass, sizes only. Both passes must skip the same geoms and cut the same chunks, or the
    // second would write past the block.
    int packet_bytes = 0, colourref_bytes = 0;
    bool rigid = false;
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        if (Skinned(geom))
            continue;
        rigid = true;
        ForEachChunk(geom, [&](int type, const short *idx, int count) {
            int refs;
            packet_bytes += type == 5 ? KhCvtSizeDmaTriCFromIdx(idx, count, geom->mtl, &refs)
                                      : KhCvtSizeDmaTriStripCFromIdx(idx, count, geom->mtl, &refs);
            // Each chunk counts 8 closing bytes although the finished list has one closing block,
            // so the list may end short of its room.
            colourref_bytes += refs;
        });
        // Room for the RET tag that closes each geom's chain.
        packet_bytes += 16;
    }
    // With nothing but skinned geoms no block is made, and the packet pointers stay untouched.
    if (!rigid)
        return;
    unsigned int *p = AllocatePackets(packet_bytes, colourref_bytes, &gobj->colour_refs);
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        if (Skinned(geom))
            continue;
        // The geom's packets follow each other and end in a RET, so the chain can be called from a
        // display list and returns to it.
        geom->packet = p;
        ForEachChunk(geom, [&](int type, const short *idx, int count) {
            if (type == 5)
                KhCvtDmaTriCFromIdx(&p, (const KHVTX *)geom->vtx, idx, count, geom->mtl);
            else
                KhCvtDmaTriStripCFromIdx(&p, (const KHVTX *)geom->vtx, idx, count, geom->mtl);
        });
        p = vpDmaTag_RetEx(p, VIF_NOP, VIF_NOP);
        geom->packet_size = (int)((char *)p - (char *)geom->packet);
    }
    EndReferences(gobj->colour_refs, &gobj->colour_refs_size);
}

template <typename Points> static void ForEachFaceOnChunk(const KHFACEONGEOM *geom, Points points)
{
    // 6,000 is a multiple of both sprite batch sizes, so a chunk border causes no extra short
    // batch.
    for (int first = 0; first < geom->sprite_count; first += CHUNK)
        points(geom->sprites + first, std::min(geom->sprite_count - first, (int)CHUNK));
}

void KhPs2CreateFaceOn(KHGOBJ *gobj)
{
    if (!gobj->faceon_geom)
        return;
    int packet_bytes = 0, colourref_bytes = 0;
    for (KHFACEONGEOM *geom = gobj->faceon_geom; geom; geom = geom->next) {
        ForEachFaceOnChunk(geom, [&](const KHFACEONSPRITE *points, int count) {
            int refs;
            // A type other than 0 or 1 is sized as face-on here but skipped in the second pass,
            // which leaves its room unused.
            packet_bytes += geom->faceon_type == 1 ? KhCvtSizeDmaFaceY(points, count, geom->mtl, &refs)
                                                   : KhCvtSizeDmaFaceOn(points, count, geom->mtl, &refs);
            colourref_bytes += refs;
        });
        packet_bytes += 16;
    }
    // A block of its own, with its references in the second pair of fields, apart from those of
    // the meshes.
    unsigned int *p = AllocatePackets(packet_bytes, colourref_bytes, &gobj->colour_refs_2);
    for (KHFACEONGEOM *geom = gobj->faceon_geom; geom; geom = geom->next) {
        KhDebugMsgProlog(khcvtgeo_path, __LINE__)("mtl alpha=%d", geom->mtl ? (int)geom->mtl->attrib.alpha : 0);
        if (geom->faceon_type != 0 && geom->faceon_type != 1) {
            KhDebugMsgProlog(khcvtgeo_path, __LINE__)("unknown faceon type =%d", geom->faceon_type);
            continue;
        }
        geom->packet = p;
        ForEachFaceOnChunk(geom, [&](const KHFACEONSPRITE *points, int count) {
            SpritePacket(&p, points, count, geom->mtl, geom->faceon_type == 1);
        });
        p = vpDmaTag_RetEx(p, VIF_NOP, VIF_NOP);
    }
    EndReferences(gobj->colour_refs_2, &gobj->colour_refs_2_size);
}

void KhPs2DestroyRenderStream(KHGOBJ *gobj)
{
    // The one allocation starts at the first packet built.
    KHGEOM *first = gobj->geom;
    // Skinned geoms have no packet from KhPs2CreateRenderStream and may stand at the front of the
    // list, so the first geom is not always the owner.
    while (first && !first->packet)
        first = first->next;
    if (!first)
        return;
    KhMemFreeFn(first->packet, khcvtgeo_path, __LINE__);
    // The other packets pointed into the freed block. With all of them null, a second call finds
    // no packet and returns.
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next)
        geom->packet = nullptr;
}
