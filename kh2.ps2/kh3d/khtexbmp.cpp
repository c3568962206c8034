// BMP pictures into texture descriptors, from host files or from memory:
// the palette made R, G, B, A, the rows turned top to bottom, and for
// 24-bit pictures point-sampled mip levels behind the top image.
#include "kh3d/khtex.h"

#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"

#include <climits>
#include <cstring>

static const char khtex_path[] = "..\\kh2.ps2\\kh3d\\khtex";

enum { BMP_HEADER_BYTES = 14 + 40, BMP_MIP_TYPE = 2, LAST_SHIFT = 31 };

// A picture in an open file, or in memory with no known end.
typedef struct BmpSource {
    KHFILE file;
    const unsigned char *data;
    long long size;
} BmpSource;

static bool ReadAt(const BmpSource *source, long long offset, void *dest, long long bytes)
{
    if (offset < 0 || offset + bytes > source->size)
        return false;
    if (!source->file) {
        memcpy(dest, source->data + offset, bytes);
        return true;
    }
    KhFileSeek(source->file, (int)offset, 0);
    return KhFileRead(source->file, dest, (int)bytes) == bytes;
}

static int Word(const unsigned char *p) { return (int)(p[0] | p[1] << 8 | p[2] << 16 | (unsigned int)p[3] << 24); }

static int TypeOfBitCount(int bit_count)
{
    switch (bit_count) {
    case 4: return 4;
    case 8: return 5;
    case 24: return 2;
    case 32: return 3;
    default: return -1;
    }
}

static long long LevelBytes(int type, int width, int height, int level)
{
    return (long long)(width >> level) * (height >> level) * KhTexPixelSize(type) >> 3;
}

static KHTEX *Refuse(KHTEX *desc, void *bits)
{
    if (bits)
        KhMemFreeFn(bits, khtex_path, __LINE__);
    KhMemFreeFn(desc, khtex_path, __LINE__);
    return nullptr;
}

// Swaps the rows pairwise from the outside in; rows of a 4-bit picture of
// odd width end half a byte into the next, so the stride rounds up.
static void TurnUpright(unsigned char *image, int width, int height, int bits_per_pixel)
{
    int stride = (int)(((long long)width * bits_per_pixel + 7) / 8);
    unsigned char *row = (unsigned char *)KhMemAllocFn(stride, khtex_path, __LINE__);
    if (!row)
        return;
    for (int top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
        memcpy(row, image + top * stride, stride);
        memcpy(image + top * stride, image + bottom * stride, stride);
        memcpy(image + bottom * stride, row, stride);
    }
    KhMemFreeFn(row, khtex_path, __LINE__);
}

// Level i takes pixel (x 2^i, y 2^i) of the top image for each of its own.
static unsigned char *SampleLevel(unsigned char *out, const unsigned char *top, int width, int height, int level)
{
    for (int y = 0; y < height >> level; y++)
        for (int x = 0; x < width >> level; x++) {
            memcpy(out, top + 3 * ((long long)(y << level) * width + (x << level)), 3);
            out += 3;
        }
    return out;
}

// path names a file in the messages; null for a picture in memory.
static KHTEX *ReadBitmap(const BmpSource *source, int levels, const char *path)
{
    KHTEX *desc = (KHTEX *)KhMemAllocFn(sizeof(KHTEX), khtex_path, __LINE__);
    if (!desc)
        return nullptr;
    unsigned char header[BMP_HEADER_BYTES];
    if (!ReadAt(source, 0, header, BMP_HEADER_BYTES))
        return Refuse(desc, nullptr);
    int offset = Word(header + 10), width = Word(header + 18), height = Word(header + 22);
    int bit_count = header[28] | header[29] << 8;
    int type = TypeOfBitCount(bit_count);
    if (type < 0) {
        if (path)
            KhErrorProlog(khtex_path, __LINE__)("KhTexLoadBitmap:Bad BitCount <%d> on loading bitmap <%s>", bit_count,
                                                 path);
        KhErrorProlog(khtex_path, __LINE__)("KhTexLoadBitmap:Bad BitCount <%d> on loading memory bitmap", bit_count);
    }
    // More pixels than a file can hold would overflow the sizes below.
    if (width < 1 || height < 1 || (long long)width * height > INT_MAX)
        return Refuse(desc, nullptr);
    int bits_per_pixel = KhTexPixelSize(type), pal_bytes = KhTexPalSize(type);
    int last_level = levels < LAST_SHIFT ? levels : LAST_SHIFT; // deeper levels hold no pixels
    long long top_bytes = LevelBytes(type, width, height, 0);
    long long image_bytes = top_bytes;
    for (int level = 1; level <= last_level; level++)
        image_bytes += LevelBytes(type, width, height, level);
    // Room for turning rows of half bytes upright.
    long long slack = ((long long)width * bits_per_pixel + 7) / 8 * height - top_bytes;
    long long block_bytes = image_bytes + pal_bytes + slack;
    unsigned char pal[1024];
    if (block_bytes > INT_MAX || offset < 0 || offset + top_bytes > source->size ||
        !ReadAt(source, BMP_HEADER_BYTES, pal, pal_bytes))
        return Refuse(desc, nullptr);
    if (path)
        for (int i = 0; i < pal_bytes; i += 4) {
            unsigned char blue = pal[i];
            pal[i] = pal[i + 2];
            pal[i + 2] = blue;
        }

    unsigned char *bits = (unsigned char *)KhMemAllocFn((int)block_bytes, khtex_path, __LINE__);
    if (!bits)
        return Refuse(desc, nullptr);
    if (!ReadAt(source, offset, bits, top_bytes))
        return Refuse(desc, bits);
    TurnUpright(bits, width, height, bits_per_pixel);
    unsigned char *out = bits + top_bytes;
    for (int level = 1; level <= last_level; level++) {
        if (type != BMP_MIP_TYPE)
            KhErrorProlog(khtex_path, __LINE__)("Doh");
        out = SampleLevel(out, bits, width, height, level);
    }
    *desc = {type, width, height, levels, bits, nullptr};
    if (pal_bytes) {
        memcpy(out, pal, pal_bytes);
        desc->pal = out;
    }
    return desc;
}

KHTEX *KhTexReadBitmap(const char *path) { return KhTexReadBitmapMM(path, 0); }

KHTEX *KhTexReadBitmapMM(const char *path, int levels)
{
    KH_ASSERT(khtex_path, path);
    KHFILE file = KhFileOpen(path, KHFILE_READ);
    if (!file)
        return nullptr;
    BmpSource source = {file, nullptr, KhFileOpenSize(file)};
    KHTEX *desc = ReadBitmap(&source, levels, path);
    KhFileClose(file);
    return desc;
}

KHTEX *KhTexReadBitmapMem(const void *data)
{
    BmpSource source = {0, (const unsigned char *)data, LLONG_MAX};
    return ReadBitmap(&source, 0, nullptr);
}
