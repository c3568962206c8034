// The colour map and luminance multiply map of a 24-bit picture.
#include "kh3d/khtexcmp.h"

#include <cstdlib>
#include <cstring>

#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"

// Splits a 24-bit picture into a small colour map of 4 x 4 block averages and a full-size map of
// multipliers that restore its brightness. The colour map has to be made first, because the
// multiplier for each pixel is measured against that map magnified back by BilinearExpand. Target
// computes the wanted multiplier, NearestLevel turns it into an index into a fixed ascending
// table, and the index is packed into the bits while the table becomes the palette. Nothing is
// kept between calls; the results are newly allocated pixels and palettes hung on the caller's
// descriptor.
static const char khtexcmp_path[] = "..\\kh2.ps2\\kh3d\\khtexcmp";

enum { TEX_TYPE_PAL4 = 4, LUMINANCE_LEVELS = 16, TWO_BIT_LEVELS = 4 };

// Multipliers around 128, the level that leaves the colour map unchanged;
// denser near it, where most pixels fall.
static const int luminance_offsets[LUMINANCE_LEVELS] = {-128, -84, -52, -32, -20, -12, -8, -4,
                                                        0,    5,   11,  17,  29,  47,  76, 123};
// Added to 128 these give 86, 120, 136 and 170. Both offset tables must stay ascending, since
// NearestLevel stops at the first level that reaches its target.
static const int two_bit_offsets[TWO_BIT_LEVELS] = {-42, -8, 8, 42};
// The weights must add up to 16 to match the shift by 4 in Blend16Pixels; with other sums the
// average would brighten or darken.
static const float blend_weights[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

static int Channel(uint32_t pixel, int c) { return (int)(pixel >> 8 * c & 0xFF); }

// Channels are not masked, so each must already be within 0 to 255 or it spills into its
// neighbour.
static uint32_t Pack(const int rgb[3]) { return (uint32_t)rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16; }

static int Clamp(int v, int size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

// Reads three bytes a pixel whatever the descriptor's type. Coordinates outside the picture repeat
// its edge pixel, which Target relies on along the borders.
static uint32_t PixelAt(const KHTEX *tex, int x, int y)
{
    const unsigned char *p = (const unsigned char *)tex->bits + (Clamp(y, tex->height) * tex->width + Clamp(x, tex->width)) * 3;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

uint32_t Blend16Pixels(const uint32_t block[16])
{
    int rgb[3];
    for (int c = 0; c < 3; c++) {
        float sum = 0.0f;
        for (int i = 0; i < 16; i++)
            sum += (float)Channel(block[i], c) * blend_weights[i];
        int v = (int)sum >> 4;
        rgb[c] = v > 255 ? 255 : v;
    }
    return Pack(rgb);
}

// Cell offsets 0..3 become weights 0.625, 0.875, 0.125, 0.375: the colour
// map sampled at the centre of each full-size pixel.
static float CellWeight(float f)
{
    f += 2.5f;
    if (f >= 4.0f)
        f -= 4.0f;
    if (f < 0.0f)
        f += 4.0f;
    return f * 0.25f;
}

// The four products add up to 1, so a channel cannot pass 255, and the fraction is cut off. For fx
// = fy = 0 both weights are 0.625 and the right bottom pixel counts most, 0.390625.
uint32_t BilinearExpand(const uint32_t pixels[4], float fx, float fy)
{
    float a = CellWeight(fx), b = CellWeight(fy);
    int rgb[3];
    for (int c = 0; c < 3; c++) {
        float v = (1.0f - a) * (1.0f - b) * (float)Channel(pixels[0], c);
        v += a * (1.0f - b) * (float)Channel(pixels[1], c);
        v += (1.0f - a) * b * (float)Channel(pixels[2], c);
        v += a * b * (float)Channel(pixels[3], c);
        rgb[c] = (int)v;
    }
    return Pack(rgb);
}

void KhTexCreateLowResColourMap(const KHTEX *source, KHTEX *destination)
{
    *destination = *source;
    // The copy above keeps the source's other fields, its palette pointer included; only size and
    // bits are replaced. The shift drops up to three columns or rows at the far edges: a width of
    // 130 gives 32. The two descriptors must be distinct, as the source's size is still read after
    // this.
    destination->width = source->width >> 2;
    destination->height = source->height >> 2;
    unsigned char *bits = (unsigned char *)KhMemAllocFn(destination->width * destination->height * 3, khtexcmp_path, __LINE__);
    destination->bits = bits;
    if (!bits)
        return;
    for (int x = 0; x < destination->width; x++)
        for (int y = 0; y < destination->height; y++) {
            uint32_t block[16];
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    block[4 * r + c] = PixelAt(source, 4 * x + c, 4 * y + r);
            uint32_t pixel = Blend16Pixels(block);
            unsigned char *p = bits + (y * destination->width + x) * 3;
            p[0] = (unsigned char)Channel(pixel, 0), p[1] = (unsigned char)Channel(pixel, 1), p[2] = (unsigned char)Channel(pixel, 2);
        }
}

static int Brightest(uint32_t pixel)
{
    int m = Channel(pixel, 0);
    for (int c = 1; c < 3; c++)
        m = Channel(pixel, c) > m ? Channel(pixel, c) : m;
    return m;
}

// The nearest level; a tie goes to the higher one.
static int NearestLevel(const int *levels, int count, int target)
{
    for (int i = 0; i < count - 1; i++)
        if (levels[i + 1] >= target)
            return abs(levels[i] - target) < abs(levels[i + 1] - target) ? i : i + 1;
    return count - 1;
}

// What the luminance at source pixel (x, y) must multiply the magnified
// colour map by, 128 being 1.
static int Target(const KHTEX *colour_map, const KHTEX *source, int x, int y)
{
    int m = Brightest(PixelAt(source, x, y));
    // Picks the left top of the four map pixels around (x, y), matching the weights from x % 4.
    // For x = 5 it is column 0 with weight 0.875, for x = 6 column 1 with 0.125; x = 0 gives -1,
    // which PixelAt clamps.
    int cx = (x + 2) / 4 - 1, cy = (y + 2) / 4 - 1;
    const uint32_t p[4] = {PixelAt(colour_map, cx, cy), PixelAt(colour_map, cx + 1, cy),
                           PixelAt(colour_map, cx, cy + 1), PixelAt(colour_map, cx + 1, cy + 1)};
    int estimate = Brightest(BilinearExpand(p, (float)(x % 4), (float)(y % 4)));
    // A black estimate is divided as 1. With m = 100 and an estimate of 160 the target is 80,
    // which the 16-level table rounds to 76, index 2.
    int target = m * 128 / (estimate ? estimate : 1);
    return target > 255 ? 255 : target;
}

void KhTexCreateLuminanceMultiplyMap(const KHTEX *colour_map, const KHTEX *source, KHTEX *destination,
                                     int two_bit)
{
    int w = source->width, h = source->height;
    int multiple = two_bit ? 4 : 2;
    if (w % multiple) {
        KhDebugMsgProlog(khtexcmp_path, __LINE__)("Luminance map width %d is not a multiple of %d", w, multiple);
        return;
    }
    int set = two_bit ? TWO_BIT_LEVELS : LUMINANCE_LEVELS, entries = two_bit ? 32 : 16;
    int levels[LUMINANCE_LEVELS];
    for (int i = 0; i < set; i++)
        levels[i] = 128 + (two_bit ? two_bit_offsets[i] : luminance_offsets[i]);
    unsigned char *bits = (unsigned char *)KhMemAllocFn(w * h / 2, khtexcmp_path, __LINE__);
    uint32_t *pal = (uint32_t *)KhMemAllocFn(entries * 4, khtexcmp_path, __LINE__);
    if (!bits || !pal)
        return;
    memset(bits, 0, (size_t)(w * h / 2));
    // In the two-bit form entries 0-15 decode the left half's bits, 16-31
    // the right half's.
    for (int i = 0; i < entries; i++) {
        int level = levels[two_bit ? (i < 16 ? i % 4 : (i - 16) / 4) : i];
        // Repeats the level in all four bytes, so 128 becomes 0x80808080; this holds only while
        // levels stay below 256, and the largest is 251.
        pal[i] = (uint32_t)level * 0x01010101u;
    }
    *destination = {TEX_TYPE_PAL4, w, h, 0, bits, pal};
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            int index = NearestLevel(levels, set, Target(colour_map, source, x, y));
            if (!two_bit) {
                // Two pixels share a byte, the even x in the high half, so the row stride w / 2
                // needs an even width.
                unsigned char *p = bits + y * (w / 2) + x / 2;
                *p = x % 2 ? (unsigned char)((*p & 0xF0) | index) : (unsigned char)((*p & 0x0F) | index << 4);
                continue;
            }
            unsigned char *p = bits + y * (w / 4) + (x % (w / 2)) / 2;
            // Pixels half a width apart share one 4-bit index, the left one in its low two bits
            // and the right one in its high two. With w = 8, x = 1 and x = 5 both land in byte 0,
            // at shifts 4 and 6. Left level 3 and right level 1 make index 7, which entry 7
            // decodes as 3 and entry 23 as 1.
            int shift = (x % 2) * 4 + (2 * x >= w) * 2;
            *p = (unsigned char)((*p & ~(3 << shift)) | index << shift);
        }
}
