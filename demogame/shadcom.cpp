// Shadow data files, shadow frames and the gradient shadow quad.
#include "demogame/shadcom.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/rnc.h"
#include "khmath/khsatfloat.h"
#include "khps2/asmdma.h"

#include <cctype>
#include <cstdint>
#include <cstring>

// Loads files of shadow shapes and draws them as flat quads, and draws a plain gradient quad as
// well. ShadDataLoad unpacks a file, has Damage check the tables, then turns offsets into pointers
// in place and gives the records their textures and materials. ShadFindData picks a record for
// ShadRndr, which maps a frame number to a cell of the picture and one of the palettes in palids,
// so ShadComInit must run before it can draw. AddShadow uses none of that data: it needs ShadowMat
// and writes its own GS packet into that material's stream.
enum { VIF_FLUSHE = 0x10000000, VIF_DIRECT = 0x50000000, PRIM_TRISTRIP = 4 };
enum { SHADOW_SORT_KEY = 100, PALETTE_TYPE = 4, PALETTE_COLOURS = 16, PLANE_ALPHA = 32 };
// The most a level's shadow data may take of the console's 32 MB: a caller's
// buffer has no more room, and a larger claim is damage, not data.
enum { SHADDATA_ROOM = 8 << 20 };

static const char shadcom_path[] = "shadcom";

KHMTL *ShadowMat;
int palids[SHADOW_PLANES];

// Reads a little-endian word at any alignment; the cast keeps a top byte of 0x80 or more from
// being shifted into an int's sign.
static unsigned int Word(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned int)p[3] << 24; }

// Every table, record, picture and name must lie inside the size bytes read;
// records start on 16 bytes, as their native pictures must.
static const char *Damage(const unsigned char *file, int size)
{
    // An empty or failed load arrives here as a size below 4 and is turned away before any byte is
    // read.
    if (size < 4)
        return "no record count";
    // The count and two tables of 4-byte offsets must fit, so 3 records need 4 + 8 * 3 = 28 bytes.
    // In long long a huge count cannot wrap round to a small sum.
    long long count = (int)Word(file);
    if (count < 0 || 4 + 8 * count > size)
        return "record count";
    for (int i = 0; i < count; i++) {
        unsigned int record = Word(file + 4 + 4 * i), name = Word(file + 4 + 4 * (count + i));
        // Once this has passed, the record's 16 bytes lie inside the file, so the size left for
        // the picture below cannot be negative.
        if (record % 16 || record + (long long)sizeof(SHADDATA) > size)
            return "record offset";
        if (!KhTexNativeValid(file + record + sizeof(SHADDATA), size - (int)(record + sizeof(SHADDATA))))
            return "picture";
        if (name >= (unsigned int)size || !memchr(file + name, 0, size - name))
            return "name offset";
    }
    return nullptr;
}

static void MakeTexture(SHADDATA *record)
{
    record->texture = KhTexCreateNative(record + 1);
    // A record whose texture fails keeps a null material, which ShadRndr takes as nothing to draw.
    record->material = nullptr;
    if (record->texture <= 0)
        return;
    KHMTL *mtl = KhMtlCreate(1);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 0.999f;
    mtl->attrib.alpha = 1; // blended
    mtl->tid = record->texture;
    mtl->sortkey = SHADOW_SORT_KEY;
    KhMtlUpdate(mtl);
    record->material = mtl;
}

SHADHDR *ShadDataLoad(const char *name, void **buffer)
{
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file)
        return nullptr;
    int size = KhPPGetSize(file);
    if (size < 0 || size > SHADDATA_ROOM) {
        KhFileClose(file);
        KhDebugMsgProlog(shadcom_path, __LINE__)("ShadDataLoad : damaged file %s (unpacked size)", name);
        return nullptr;
    }
    void *block = nullptr;
    // Without a caller's buffer an empty file ends here with no message; with one it goes on to
    // Damage, which reports it.
    if (!buffer) {
        block = size > 0 ? KhMemAllocFn(size + KHPP_SLACK, shadcom_path, __LINE__) : nullptr;
        if (!block) {
            KhFileClose(file);
            return nullptr;
        }
    }
    uintptr_t free = (uintptr_t)(buffer ? *buffer : block);
    // Rounds up to 16 bytes, so 0x1004 becomes 0x1010 and an aligned address stays put.
    unsigned char *start = (unsigned char *)((free + 15) & ~(uintptr_t)15);
    int loaded = size > 0 ? KhPPLoadBuffer(file, start, size + KHPP_SLACK) : 0;
    KhFileClose(file);
    const char *damage = Damage(start, loaded);
    if (damage) {
        KhDebugMsgProlog(shadcom_path, __LINE__)("ShadDataLoad : damaged file %s (%s)", name, damage);
        KhMemFreeFn(block, shadcom_path, __LINE__);
        return nullptr;
    }
    // Moved only after the checks, so a damaged file leaves the caller's buffer pointer where it
    // was.
    if (buffer)
        *buffer = start + loaded;
    SHADHDR *data = (SHADHDR *)start;
    // Each offset is overwritten by its pointer, so this may run only once on a block. It relies
    // on 4-byte pointers, the width of the file's table entries, which the size assertion on
    // SHADDATA also demands.
    for (int i = 0; i < data->count; i++) {
        data->records[i] = (SHADDATA *)(start + (uintptr_t)data->records[i]);
        ShadNames(data)[i] = (char *)(start + (uintptr_t)ShadNames(data)[i]);
        MakeTexture(data->records[i]);
    }
    return data;
}

void ShadDataDestroy(SHADHDR *data) { KhMemFreeFn(data, shadcom_path, __LINE__); }

// The loop stops at the first end or mismatch; the last test then needs both strings to have
// ended, so "ab" does not equal "abc".
int NameEquals(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
            return 0;
    return *a == *b;
}

SHADDATA *ShadFindData(SHADHDR *data, const char *name)
{
    if (!data || data->count < 1)
        return nullptr;
    for (int i = 0; name && i < data->count; i++)
        if (NameEquals(ShadNames(data)[i], name))
            return data->records[i];
    return data->records[0];
}

// Palette k shows the texels whose bit k is set, each frame one bit plane.
void ShadComInit(void)
{
    alignas(16) static unsigned char texel[16];
    alignas(16) static unsigned int palettes[SHADOW_PLANES][PALETTE_COLOURS];
    for (int k = 0; k < SHADOW_PLANES; k++) {
        // For k = 1 the entries 2, 3, 6, 7, 10, 11, 14 and 15 become 0x20FFFFFF and the others
        // stay fully clear.
        for (int i = 0; i < PALETTE_COLOURS; i++)
            palettes[k][i] = i >> k & 1 ? 0x00FFFFFFu | (unsigned int)PLANE_ALPHA << 24 : 0;
        KHTEX desc = {PALETTE_TYPE, 1, 1, 0, texel, palettes[k]};
        palids[k] = KhTexCreate(&desc);
    }
}

static const unsigned char shadcol[4] = {0xFF, 0xFF, 0xFF, 0x7F};

void ShadRndr(const KHMTX *matrix, const SHADDATA *record, float frame, float scale)
{
    if (!record || !record->material || record->columns < 1 || record->rows < 1)
        return;
    int frames = record->columns * record->rows * SHADOW_PLANES;
    // Frames count from 1 and are held to the first and last. With 4 columns and 2 rows there are
    // 32: frame 7 gives index 6, so cell 1 and plane 2, with u from 0.25 to 0.5 and v from 0 to
    // 0.5.
    int index = KhSatInt(frame) - 1;
    index = index < 0 ? 0 : index >= frames ? frames - 1 : index;
    int cell = index / SHADOW_PLANES, plane = index % SHADOW_PLANES;
    float left = (float)(cell % record->columns) / record->columns;
    float right = (float)(cell % record->columns + 1) / record->columns;
    float top = (float)(cell / record->columns) / record->rows;
    float bottom = (float)(cell / record->columns + 1) / record->rows;
    KHVTX vtx[4] = {
        {-1, 0, 1, 0, 0, 0, {}, left, top},
        {1, 0, 1, 0, 0, 0, {}, right, top},
        {-1, 0, -1, 0, 0, 0, {}, left, bottom},
        {1, 0, -1, 0, 0, 0, {}, right, bottom},
    };
    for (KHVTX &v : vtx)
        memcpy(v.rgba, shadcol, sizeof shadcol);
    KHMTX m = *matrix;
    // Scales only the upper 3 by 3 part of a copy, so the quad grows about its own origin and the
    // caller's matrix is unchanged.
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            m.m[row][column] *= scale;
    // Tested before the stream is linked, so a missing palette leaves no half-built draw behind.
    if (palids[plane] <= 0)
        return;
    KHMTL *mtl = record->material;
    KHRNDRSTREAM *stream = &mtl->rstream;
    KhRndrStreamLink(stream);
    KhRndrStreamAddMtl(stream, mtl);
    // The palette's colours must be in video memory beside the texture.
    stream->ptr = KhTexAccomodate(stream->ptr, palids[plane]);
    stream->ptr = KhTexAccomodate(stream->ptr, record->texture);
    // All four planes share the record's texture, so the palette has to be chosen again for each
    // draw.
    stream->ptr = KhTexSetPal(stream->ptr, record->texture, palids[plane], (signed char)mtl->context);
    KhRndrStreamClose(stream);
    KhRndrStreamTriStrip3dClip(vtx, 4, &m, stream);
}

static unsigned int Bits(float f)
{
    unsigned int word;
    memcpy(&word, &f, sizeof word);
    return word;
}

// Screen units and a depth pulled towards the camera, more so up close, so
// the quad wins over the ground it lies on.
static unsigned int *ScreenVertex(unsigned int *p, const KHVEC *point, float u, float v, unsigned int colour)
{
    KHVEC4 in = {point->x, point->y, point->z, 1.0f}, out;
    KhVec4MtxTransform(&out, &in, KhCameraGetVPCSMtx());
    float q = KhSatRecip(out.w);
    // The added pull falls with the square of the distance: at w = 100 it is 200, at w = 1000 only
    // 2.
    float depth = out.z * q + 2000000.0f * q * q;
    p = vpQuadword(p, Bits(u), Bits(v), Bits(1.0f), 0);
    p = vpQuadword(p, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24);
    return vpQuadword(p, (unsigned int)KhSatInt(out.x * q), (unsigned int)KhSatInt(out.y * q),
                      (unsigned int)KhSatInt(depth), 0);
}

// Each vertex sends ST first: a PACKED RGBAQ takes its Q from the last ST.
void AddShadow(const KHVEC *position, unsigned int colour, int xrot, int yrot, int zrot, float size)
{
    if (!ShadowMat || KhCameraClipTestPoints(position, 1, nullptr))
        return;
    KHMTX m;
    KhMtxSetRotationY(&m, yrot);
    KhMtxRotateZ(&m, zrot);
    KhMtxRotateX(&m, xrot);
    // The quad is two thirds as deep as it is wide: size 3 gives 6 by 4.
    float depth = size * 2.0f / 3.0f;
    const KHVEC corners[4] = {{-size, 0, -depth}, {size, 0, -depth}, {-size, 0, depth}, {size, 0, depth}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    KHRNDRSTREAM *stream = &ShadowMat->rstream;
    KhRndrStreamLink(stream);
    KhRndrStreamAddMtl(stream, ShadowMat);
    unsigned int *tag = stream->ptr;
    // FLUSHE makes the VIF wait for VU1's program to end before DIRECT passes this packet to the
    // GS. The DIRECT code is the tag's fourth word, hence tag + 3 below.
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHE, VIF_DIRECT);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 1, PRIM_TRISTRIP, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    for (int i = 0; i < 4; i++) {
        KHVEC point;
        KhVecMtxRotate(&point, &corners[i], &m);
        KhVecAdd(&point, &point, position);
        p = ScreenVertex(p, &point, uv[i][0], uv[i][1], colour);
    }
    // Closed from the inside out, GIF packet, DIRECT, then DMA tag, since each outer length covers
    // what lies within.
    stream->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    KhRndrStreamClose(stream);
}
