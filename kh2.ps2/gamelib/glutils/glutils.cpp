// Raw picture loaders. Their pixel buffers live on the stack while the
// texture is made: 256 KB for the large pictures, within the console stack.
#include "gamelib/glutils/glutils.h"

#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"

#include <cstring>

static const char glutils_path[] = "..\\kh2.ps2\\gamelib\\glutils";

enum {
    TEXTURE_32BIT = 3,
    LARGE_SIDE = 256,
    SMALL_SIDE = 64,
    LARGE_BYTES = LARGE_SIDE * LARGE_SIDE * 4,
    SMALL_BYTES = SMALL_SIDE * SMALL_SIDE * 4,
    PARTICLE_SORT_KEY = 256,
    SEE_THROUGH_15BIT = 0x03E0,
    OPAQUE_ALPHA = 128,
    CLAMP_BOTH = 5,          // utc and vtc as one 4-bit value
    RESERVED_A_PARTICLE = 2, // bit 45 set, bit 44 clear
    AFAIL_FRAMEBUFFER = 1,
};

// A missing or short file leaves the bytes it lacks 0.
static void LoadRaw(const char *path, unsigned char *pixels, int size)
{
    memset(pixels, 0, (size_t)size);
    KhFileLoadBuffer(path, pixels, size);
}

static void ReverseEachPixel(unsigned char *pixels, int bytes)
{
    for (int i = 0; i < bytes; i += 4) {
        unsigned char b0 = pixels[i], b1 = pixels[i + 1];
        pixels[i] = pixels[i + 3];
        pixels[i + 1] = pixels[i + 2];
        pixels[i + 2] = b1;
        pixels[i + 3] = b0;
    }
}

static KHMTL *ParticleMaterial(int alpha_mode, int z_mode)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 0.999f;
    mtl->attrib.alpha = (unsigned int)alpha_mode & 15;
    mtl->attrib.reserved_a = RESERVED_A_PARTICLE;
    mtl->attrib.zmode = (unsigned int)z_mode & 3;
    return mtl;
}

// The settings of the 15-bit loader and of copies: clamped, failing alpha
// tests keep the frame buffer, and a flag also turns gouraud shading off.
static void ClampedSettings(KHMTL *mtl, int flag)
{
    mtl->attrib.utc = CLAMP_BOTH & 3;
    mtl->attrib.vtc = CLAMP_BOTH >> 2;
    mtl->attrib2.afail = AFAIL_FRAMEBUFFER;
    if (flag) {
        mtl->attrib2.uvcoords = 1;
        mtl->attrib2.gouraud = 0;
    }
}

static KHMTL *Textured(KHMTL *mtl, unsigned char *pixels, int side, int mip_count, int sort_key)
{
    KHTEX desc = {TEXTURE_32BIT, side, side, mip_count, pixels, nullptr};
    mtl->tid = KhTexCreate(&desc);
    mtl->sortkey = sort_key;
    KhMtlUpdate(mtl);
    return mtl;
}

static KHMTL *Texture32(const char *path, int side, int mip_count, int flag, int alpha_mode, int sort_key,
                        int z_mode, unsigned char *pixels)
{
    int bytes = side * side * 4;
    LoadRaw(path, pixels, bytes);
    ReverseEachPixel(pixels, bytes);
    KHMTL *mtl = ParticleMaterial(alpha_mode, z_mode);
    if (flag)
        mtl->attrib2.uvcoords = 1;
    return Textured(mtl, pixels, side, mip_count, sort_key);
}

KHMTL *CreateAlphaBlendTexture256_32(const char *path, int flag, int alpha_mode, int sort_key, int z_mode)
{
    alignas(16) unsigned char pixels[LARGE_BYTES];
    return Texture32(path, LARGE_SIDE, 1, flag, alpha_mode, sort_key, z_mode, pixels);
}

KHMTL *CreateAlphaBlendTexture64(const char *path, int flag, int alpha_mode, int sort_key)
{
    alignas(16) unsigned char pixels[SMALL_BYTES];
    return Texture32(path, SMALL_SIDE, 0, flag, alpha_mode, sort_key, 1, pixels);
}

// Each 2-byte pixel becomes a 4-byte pixel at the same index; going from the
// last pixel down, no pixel is overwritten before it is read.
static void Expand15Bit(unsigned char *pixels)
{
    for (int i = LARGE_SIDE * LARGE_SIDE - 1; i >= 0; i--) {
        unsigned int v = (unsigned int)pixels[2 * i] << 8 | pixels[2 * i + 1];
        if (v == SEE_THROUGH_15BIT)
            v = 0;
        unsigned char *out = pixels + 4 * i;
        out[0] = OPAQUE_ALPHA;
        out[1] = (unsigned char)((v >> 10 & 31) * 255 / 31);
        out[2] = (unsigned char)((v >> 5 & 31) * 255 / 31);
        out[3] = (unsigned char)((v & 31) * 255 / 31);
    }
}

KHMTL *CreateAlphaBlendTexture256(const char *path, int flag, int alpha_mode)
{
    alignas(16) unsigned char pixels[LARGE_BYTES];
    LoadRaw(path, pixels, LARGE_BYTES);
    Expand15Bit(pixels);
    KHMTL *mtl = ParticleMaterial(alpha_mode, 1);
    ClampedSettings(mtl, flag);
    return Textured(mtl, pixels, LARGE_SIDE, 0, PARTICLE_SORT_KEY);
}

KHMTL *CreateSubtractiveTexture(const char *path)
{
    KHTEX *bitmap = KhTexReadBitmap(path);
    KHMTL *mtl = KhMtlCreate(1);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 0.999f;
    mtl->attrib.alpha = 3;
    mtl->attrib.zmode = 1;
    if (bitmap) {
        mtl->tid = KhTexCreate(bitmap);
        KhMemFreeFn(bitmap->bits, glutils_path, __LINE__);
        KhMemFreeFn(bitmap, glutils_path, __LINE__);
    }
    KhMtlUpdate(mtl);
    return mtl;
}

KHMTL *CreateCopyMat(KHMTL *source, int flag, int alpha_mode, int z_mode, int filter)
{
    KHMTL *mtl = ParticleMaterial(alpha_mode, z_mode);
    mtl->attrib.filter = (unsigned int)filter & 3;
    ClampedSettings(mtl, flag);
    mtl->tid = source->tid;
    mtl->sortkey = source->sortkey;
    KhMtlUpdate(mtl);
    return mtl;
}
