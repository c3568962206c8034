// The span rasteriser: a triangle or sprite is decided once (frame and
// depth formats, texturing, sprite or triangle pick one of the row
// routines), then drawn row by row, stepping the attributes along the row
// in the same doubles, in the same order, as the pixel-by-pixel rasteriser,
// so every pixel comes out the same; addresses are walked along the row.
// Rows are shaded four pixels at a time in SSE2, which both builds have,
// the register choices made lane masks once per primitive; one pixel at a
// time where frame and depth share pages.
#include "host/hostdrawsetup.h"

#include "host/hostvram.h"

#include <cmath>
#include <emmintrin.h>

// Frame and depth pixels by their width: 32, 24 (the low three bytes of a
// word) or 16 bits; a depth of 0 is no depth test.
template <int BITS> static uint32_t ReadPixel(const unsigned char *vram, unsigned int address)
{
    if constexpr (BITS == 16)
        return *(const uint16_t *)(vram + address);
    else if constexpr (BITS == 24)
        return *(const uint32_t *)(vram + address) & 0xFFFFFF;
    else
        return *(const uint32_t *)(vram + address);
}

template <int BITS> static void WritePixel(unsigned char *vram, unsigned int address, uint32_t value)
{
    if constexpr (BITS == 16) {
        *(uint16_t *)(vram + address) = (uint16_t)value;
    } else if constexpr (BITS == 24) {
        uint32_t *word = (uint32_t *)(vram + address);
        *word = (*word & 0xFF000000) | (value & 0x00FFFFFF);
    } else {
        *(uint32_t *)(vram + address) = value;
    }
}

// The pipeline after the colour: texture function, tests, blending and the
// writes, for one pixel whose colour, texel and depth are given.
template <int FRAME, int DEPTH, bool TEXTURE>
__attribute__((always_inline)) static inline void ShadePixel(const Pipeline *p, unsigned char *vram,
                                                             const HOSTVRAMROW *frame_row,
                                                             const HOSTVRAMROW *depth_row, int x,
                                                             const int *colour, uint32_t texel, double depth)
{
    int rgba[4] = {colour[0], colour[1], colour[2], colour[3]};
    if constexpr (TEXTURE)
        Modulate(p->texture.tcc, rgba, texel);
    bool write_frame, write_z;
    uint32_t kept;
    if (!AlphaTestLets(p, rgba[3], &write_frame, &write_z, &kept))
        return;
    unsigned int frame_at = HostVramAddress(frame_row, (unsigned int)x);
    uint32_t destination = 0;
    if (p->date || p->abe || kept)
        destination = ReadPixel<FRAME>(vram, frame_at);
    if (p->date && (destination >> (FRAME - 1) & 1) != p->datm)
        return;
    if constexpr (DEPTH != 0) {
        unsigned int depth_at = HostVramAddress(depth_row, (unsigned int)x);
        uint32_t z = DepthValue(depth, p->zmax);
        if (!DepthPasses(p->ztst, z, ReadPixel<DEPTH>(vram, depth_at)))
            return;
        if (write_z)
            WritePixel<DEPTH>(vram, depth_at, z);
    }
    if (!write_frame)
        return;
    WritePixel<FRAME>(vram, frame_at, FrameWord(p, FRAME, rgba, destination, kept));
}

__attribute__((always_inline)) static inline void Colour(const double *f, int *rgba)
{
    for (int i = 0; i < 4; i++)
        rgba[i] = (int)std::clamp(f[ATTR_R + i], 0.0, 255.0);
}

enum { MAX_ROW = 2048 };

// The texture coordinates along pixels first to last of a row whose
// attributes at the first are f.
template <bool SPRITE> static HOSTTEXTUREROW TextureRow(const SpanJob *job, int first, int last, const double *f)
{
    HOSTTEXTUREROW row = {f[ATTR_S], f[ATTR_T], f[ATTR_Q], 0, 0, 0, 0, first, last - first + 1};
    if constexpr (SPRITE) {
        row.s = job->sprite.fa[ATTR_S];
        row.ds = job->sprite.du;
        row.origin = job->sprite.a->x / 16.0;
    } else {
        row.ds = job->triangle.dx[ATTR_S];
        row.dt = job->triangle.dx[ATTR_T];
        row.dq = job->triangle.dx[ATTR_Q];
    }
    return row;
}

enum { TEXTURE_NONE, TEXTURE_LIVE, TEXTURE_HELD };

// Pixels first to last of row y; f holds the attributes at the first. The
// texels of the row come first, then each pixel; held, each pixel's texel
// is read just before the pixel is drawn, as the held pages need. A
// sprite's colour and depth are the same all along, as are a flat
// triangle's colour (its colour's steps are zero); a triangle's other
// attributes step along the row as the pixel-by-pixel rasteriser steps them.
template <int FRAME, int DEPTH, int TEXTURE, bool SPRITE>
static void ShadeRow(const SpanJob *job, int y, int first, int last, double *f)
{
    if (first > last)
        return;
    const Pipeline *p = job->p;
    unsigned char *vram = HostVramMemory();
    HOSTVRAMROW frame_row = HostVramRow(&p->frame, (unsigned int)y);
    HOSTVRAMROW depth_row = HostVramRow(&p->depth, (unsigned int)y);
    HOSTTEXTUREROW row = TextureRow<SPRITE>(job, first, last, f);
    uint32_t texels[TEXTURE == TEXTURE_LIVE ? MAX_ROW : 1];
    if constexpr (TEXTURE == TEXTURE_LIVE)
        job->texture.sample_row(&job->texture, &row, texels);
    auto texel_at = [&](int x) -> uint32_t {
        if constexpr (TEXTURE == TEXTURE_LIVE) {
            return texels[x - first];
        } else if constexpr (TEXTURE == TEXTURE_HELD) {
            HOSTTEXTUREROW pixel = row;
            pixel.first = x;
            pixel.count = 1;
            uint32_t texel;
            job->texture.sample_row(&job->texture, &pixel, &texel);
            if constexpr (!SPRITE) {
                row.s += row.ds;
                row.t += row.dt;
                row.q += row.dq;
            }
            return texel;
        } else {
            (void)x;
            return 0;
        }
    };
    int colour[4];
    Colour(f, colour);
    if (SPRITE || !p->gouraud) {
        for (int x = first; x <= last; x++) {
            ShadePixel<FRAME, DEPTH, TEXTURE != TEXTURE_NONE>(p, vram, &frame_row, &depth_row, x, colour, texel_at(x),
                                                              f[ATTR_Z]);
            if constexpr (!SPRITE)
                f[ATTR_Z] += job->triangle.dx[ATTR_Z];
        }
        return;
    }
    double r = f[ATTR_R], g = f[ATTR_G], b = f[ATTR_B], a = f[ATTR_A], z = f[ATTR_Z];
    const double *dx = job->triangle.dx;
    for (int x = first; x <= last; x++) {
        const double here[4] = {r, g, b, a};
        Colour(here, colour);
        ShadePixel<FRAME, DEPTH, TEXTURE != TEXTURE_NONE>(p, vram, &frame_row, &depth_row, x, colour, texel_at(x), z);
        r += dx[ATTR_R];
        g += dx[ATTR_G];
        b += dx[ATTR_B];
        a += dx[ATTR_A];
        z += dx[ATTR_Z];
    }
}

static inline __m128i Splat(uint32_t value) { return _mm_set1_epi32((int)value); }
static inline __m128i Splat16(unsigned int value) { return _mm_set1_epi16((short)value); }
static inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// MODULATE on four RGBA words: each channel × the texel's ÷ 128, at most
// 255; the channels outside texture_channels stay the colour's.
static inline __m128i Modulate4(__m128i colour, __m128i texel, __m128i texture_channels)
{
    const __m128i zero = _mm_setzero_si128(), most = Splat16(255);
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(colour, zero), _mm_unpacklo_epi8(texel, zero));
    __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(colour, zero), _mm_unpackhi_epi8(texel, zero));
    low = _mm_min_epi16(_mm_srli_epi16(low, 7), most);
    high = _mm_min_epi16(_mm_srli_epi16(high, 7), most);
    return Select(texture_channels, _mm_packus_epi16(low, high), colour);
}

// The operand of each channel: source, destination or 0.
static inline __m128i Operand(__m128i source, __m128i destination, __m128i from_source, __m128i from_destination)
{
    return _mm_or_si128(_mm_and_si128(source, from_source), _mm_and_si128(destination, from_destination));
}

// ((A - B) × C >> 7) + D on two pixels' channels in 16-bit lanes, then
// COLCLAMP's clamp or wrap; the product needs 17 bits, so its shifted low
// 16 come from both halves of the multiply. Alpha stays the source's.
static inline __m128i Blend2(const SpanChoices *c, __m128i source, __m128i destination)
{
    const int alpha_of_each = _MM_SHUFFLE(3, 3, 3, 3);
    __m128i source_alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, alpha_of_each), alpha_of_each);
    __m128i destination_alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(destination, alpha_of_each), alpha_of_each);
    __m128i weight = _mm_or_si128(Operand(source_alpha, destination_alpha, c->c_source, c->c_destination), c->c_fix);
    __m128i difference = _mm_sub_epi16(Operand(source, destination, c->a_source, c->a_destination),
                                       Operand(source, destination, c->b_source, c->b_destination));
    __m128i low = _mm_mullo_epi16(difference, weight), high = _mm_mulhi_epi16(difference, weight);
    __m128i blended = _mm_or_si128(_mm_srli_epi16(low, 7), _mm_slli_epi16(high, 9));
    blended = _mm_add_epi16(blended, Operand(source, destination, c->d_source, c->d_destination));
    blended = Select(c->clamps, _mm_min_epi16(_mm_max_epi16(blended, _mm_setzero_si128()), Splat16(255)),
                     _mm_and_si128(blended, Splat16(0xFF)));
    const __m128i alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return Select(alpha, source, blended);
}

// The depth test on four pixels: a lane mask of those that pass. Depths
// compare unsigned, so both sides are moved down by 2^31.
static inline int DepthPasses4(unsigned int ztst, __m128i z, __m128i stored)
{
    const __m128i sign = Splat(0x80000000u);
    z = _mm_xor_si128(z, sign);
    stored = _mm_xor_si128(stored, sign);
    switch (ztst) {
    case ZTST_NEVER: return 0;
    case ZTST_ALWAYS: return 15;
    case ZTST_GEQUAL: return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(stored, z))) & 15;
    default: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(z, stored)));
    }
}

// A frame's pixels as RGBA words: a 24-bit frame's alpha reads 0x80, a
// 16-bit frame's channels widen to eight bits.
template <int FRAME> static inline __m128i FrameColours(__m128i pixels)
{
    if constexpr (FRAME == 24)
        return _mm_or_si128(pixels, Splat(0x80000000u));
    if constexpr (FRAME == 16) {
        __m128i red = _mm_slli_epi32(_mm_and_si128(pixels, Splat(0x1F)), 3);
        __m128i green = _mm_slli_epi32(_mm_and_si128(pixels, Splat(0x3E0)), 6);
        __m128i blue = _mm_slli_epi32(_mm_and_si128(pixels, Splat(0x7C00)), 9);
        __m128i alpha = _mm_slli_epi32(_mm_and_si128(pixels, Splat(0x8000)), 16);
        return _mm_or_si128(_mm_or_si128(red, green), _mm_or_si128(blue, alpha));
    }
    return pixels;
}

// RGBA words in the frame's format.
template <int FRAME> static inline __m128i FramePixels(__m128i colours)
{
    if constexpr (FRAME == 16) {
        __m128i red = _mm_and_si128(_mm_srli_epi32(colours, 3), Splat(0x1F));
        __m128i green = _mm_and_si128(_mm_srli_epi32(colours, 6), Splat(0x3E0));
        __m128i blue = _mm_and_si128(_mm_srli_epi32(colours, 9), Splat(0x7C00));
        __m128i alpha = _mm_and_si128(_mm_srli_epi32(colours, 16), Splat(0x8000));
        return _mm_or_si128(_mm_or_si128(red, green), _mm_or_si128(blue, alpha));
    }
    return colours;
}

// The colour at f, R with G and B with A in one register each, as four
// 32-bit channels.
static inline __m128i ColourChannels(__m128d red_green, __m128d blue_alpha)
{
    const __m128d lowest = _mm_setzero_pd(), highest = _mm_set1_pd(255.0);
    __m128i rg = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(red_green, lowest), highest));
    __m128i ba = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(blue_alpha, lowest), highest));
    return _mm_unpacklo_epi64(rg, ba);
}

// The colour at f as an RGBA word.
static inline uint32_t ColourWord(__m128d red_green, __m128d blue_alpha)
{
    __m128i channels = _mm_packs_epi32(ColourChannels(red_green, blue_alpha), _mm_setzero_si128());
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(channels, channels));
}

// The colours of a Gouraud triangle's row as RGBA words, stepping from
// pixel to pixel as the pixel-by-pixel rasteriser steps them; two words
// packed at once, so one may be written past the row.
static void RowColours(const SpanJob *job, const double *f, int count, uint32_t *colours)
{
    const double *dx = job->triangle.dx;
    __m128d red_green = _mm_set_pd(f[ATTR_G], f[ATTR_R]), blue_alpha = _mm_set_pd(f[ATTR_A], f[ATTR_B]);
    const __m128d step_red_green = _mm_set_pd(dx[ATTR_G], dx[ATTR_R]);
    const __m128d step_blue_alpha = _mm_set_pd(dx[ATTR_A], dx[ATTR_B]);
    for (int i = 0; i < count; i += 2) {
        __m128i first = ColourChannels(red_green, blue_alpha);
        red_green = _mm_add_pd(red_green, step_red_green);
        blue_alpha = _mm_add_pd(blue_alpha, step_blue_alpha);
        __m128i second = ColourChannels(red_green, blue_alpha);
        red_green = _mm_add_pd(red_green, step_red_green);
        blue_alpha = _mm_add_pd(blue_alpha, step_blue_alpha);
        __m128i channels = _mm_packs_epi32(first, second);
        _mm_storel_epi64((__m128i *)(colours + i), _mm_packus_epi16(channels, channels));
    }
}

// A triangle's depths along its row, in the buffer's format; two at once
// where the largest fits a signed conversion, so one may be written past
// the row.
static void RowDepths(const SpanJob *job, const double *f, int count, uint32_t *depths)
{
    double z = f[ATTR_Z];
    const double dz = job->triangle.dx[ATTR_Z];
    const uint32_t zmax = job->p->zmax;
    if (zmax > INT32_MAX) {
        for (int i = 0; i < count; i++) {
            depths[i] = DepthValue(z, zmax);
            z += dz;
        }
        return;
    }
    // DepthValue without a branch: NaN and below 0 give 0.
    const __m128d lowest = _mm_setzero_pd(), highest = _mm_set1_pd((double)zmax);
    for (int i = 0; i < count; i += 2) {
        double next = z + dz;
        __m128d pair = _mm_set_pd(next, z);
        z = next + dz;
        _mm_storel_epi64((__m128i *)(depths + i), _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(pair, lowest), highest)));
    }
}

// Pixels first to last of row y four at a time: colours, texels and the
// tests' outcomes side by side, frame and depth read and written per
// pixel through the row's addresses. For primitives whose frame and depth
// share no page, so the order of a group's reads and writes cannot matter;
// a held texture's row is read before any of it is drawn where that reads
// only pages copied before the row began.
template <int FRAME, int DEPTH, int TEXTURE, bool SPRITE, bool BLEND>
static void ShadeQuads(const SpanJob *job, int y, int first, int last, double *f)
{
    if (first > last)
        return;
    const Pipeline *p = job->p;
    const SpanChoices *c = &job->choices;
    unsigned char *vram = HostVramMemory();
    HOSTVRAMROW frame_row = HostVramRow(&p->frame, (unsigned int)y);
    HOSTVRAMROW depth_row = HostVramRow(&p->depth, (unsigned int)y);
    int count = last - first + 1;
    // A sprite's colour and depth are the same all along, as are a flat
    // triangle's colour (its colour's steps are zero).
    bool colour_steps = !SPRITE && p->gouraud;
    alignas(16) uint32_t colours[MAX_ROW + 3], texels[TEXTURE != TEXTURE_NONE ? MAX_ROW + 3 : 1];
    alignas(16) uint32_t depths[DEPTH && !SPRITE ? MAX_ROW : 1];
    if (colour_steps)
        RowColours(job, f, count, colours);
    const __m128i same_colour = Splat(ColourWord(_mm_set_pd(f[ATTR_G], f[ATTR_R]), _mm_set_pd(f[ATTR_A], f[ATTR_B])));
    if constexpr (DEPTH != 0 && !SPRITE)
        RowDepths(job, f, count, depths);
    const uint32_t same_depth = DepthValue(f[ATTR_Z], p->zmax);
    for (int i = count; i < count + 3; i++) // the last group's lanes past the row
        colours[i] = texels[TEXTURE != TEXTURE_NONE ? i : 0] = 0;
    if constexpr (TEXTURE != TEXTURE_NONE) {
        HOSTTEXTUREROW row = TextureRow<SPRITE>(job, first, last, f);
        unsigned int copies = TEXTURE == TEXTURE_HELD ? HostVramHeldCopies() : 0;
        job->texture.sample_row(&job->texture, &row, texels);
        // Held, a page first read here would have been read, pixel by
        // pixel, after the row's earlier pixels wrote to it: where the row
        // writes such a page, it is drawn pixel by pixel instead, its
        // copies forgotten.
        if (TEXTURE == TEXTURE_HELD && HostVramHeldCopies() != copies) {
            HOSTVRAMPAGES written = {};
            HostVramAddPages(&p->frame, (unsigned int)first, (unsigned int)y, (unsigned int)last, (unsigned int)y,
                             &written);
            if (DEPTH != 0 && !p->zmsk)
                HostVramAddPages(&p->depth, (unsigned int)first, (unsigned int)y, (unsigned int)last,
                                 (unsigned int)y, &written);
            if (HostVramCopiedSinceMeet(copies, &written)) {
                HostVramForgetHeldCopies(copies);
                ShadeRow<FRAME, DEPTH, TEXTURE_HELD, SPRITE>(job, y, first, last, f);
                return;
            }
        }
    }
    // Held here, as the pixels' writes could alias the job's fields; the
    // lanes are read where they are used.
    const bool reads_destination = c->reads_destination, date = p->date, datm = p->datm;
    const unsigned int ztst = p->ztst;
    const int fail_drops = c->fail_drops, fail_skips_frame = c->fail_skips_frame, fail_skips_z = c->fail_skips_z;
    const int z_writes = c->z_writes;
    if constexpr (TEXTURE == TEXTURE_NONE && !BLEND) {
        if (!colour_steps && c->fills) {
            uint32_t word = (uint32_t)_mm_cvtsi128_si32(FramePixels<FRAME>(same_colour));
            for (int i = 0; i < count; i++) {
                unsigned int x = (unsigned int)(first + i);
                if (DEPTH != 0 && z_writes)
                    WritePixel<DEPTH>(vram, HostVramAddress(&depth_row, x), SPRITE ? same_depth : depths[i]);
                WritePixel<FRAME>(vram, HostVramAddress(&frame_row, x), word);
            }
            return;
        }
    }
    for (int i = 0; i < count; i += 4) {
        __m128i colour = colour_steps ? _mm_load_si128((const __m128i *)(colours + i)) : same_colour;
        if constexpr (TEXTURE != TEXTURE_NONE)
            colour = Modulate4(colour, _mm_load_si128((const __m128i *)(texels + i)), c->texture_channels);
        __m128i alpha = _mm_srli_epi32(colour, 24);
        __m128i passes = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(alpha, c->aref), c->alpha_less),
                                      _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(alpha, c->aref), c->alpha_equal),
                                                   _mm_and_si128(_mm_cmpgt_epi32(alpha, c->aref), c->alpha_greater)));
        __m128i fails = _mm_andnot_si128(passes, c->alpha_tested);
        int failing = _mm_movemask_ps(_mm_castsi128_ps(fails));
        int live = (count - i >= 4 ? 15 : (1 << (count - i)) - 1) & ~(failing & fail_drops);
        int writes_frame = ~(failing & fail_skips_frame);
        int writes_z = z_writes & ~(failing & fail_skips_z);
        unsigned int frame_at[4], depth_at[4];
        alignas(16) uint32_t destination[4] = {0, 0, 0, 0};
        unsigned int x = (unsigned int)(first + i);
        if ((x & 63) <= 60) {
            HostVramAddress4(&frame_row, x, frame_at);
            if constexpr (DEPTH != 0)
                HostVramAddress4(&depth_row, x, depth_at);
        } else { // across a page's edge
            for (unsigned int k = 0; k < 4; k++) {
                frame_at[k] = HostVramAddress(&frame_row, x + k);
                if constexpr (DEPTH != 0)
                    depth_at[k] = HostVramAddress(&depth_row, x + k);
            }
        }
        if (count - i >= 4) {
            // Four pixels of the row: frame and depth read for all four,
            // the tests side by side, then the depth written where it
            // passed.
            if (reads_destination)
                for (int k = 0; k < 4; k++)
                    destination[k] = ReadPixel<FRAME>(vram, frame_at[k]);
            if (date) {
                __m128i alpha_bit = _mm_and_si128(_mm_srli_epi32(_mm_load_si128((const __m128i *)destination), FRAME - 1),
                                                  Splat(1));
                live &= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alpha_bit, Splat(datm))));
            }
            if constexpr (DEPTH != 0) {
                __m128i z = SPRITE ? Splat(same_depth) : _mm_loadu_si128((const __m128i *)(depths + i));
                if (ztst != ZTST_ALWAYS) {
                    alignas(16) uint32_t stored[4];
                    for (int k = 0; k < 4; k++)
                        stored[k] = ReadPixel<DEPTH>(vram, depth_at[k]);
                    live &= DepthPasses4(ztst, z, _mm_load_si128((const __m128i *)stored));
                }
                int z_written = live & writes_z;
                if (z_written) {
                    alignas(16) uint32_t zs[4];
                    _mm_store_si128((__m128i *)zs, z);
                    for (int k = 0; k < 4; k++)
                        if (z_written >> k & 1)
                            WritePixel<DEPTH>(vram, depth_at[k], zs[k]);
                }
            }
        } else {
            for (int k = 0; k < 4; k++) {
                if (!(live >> k & 1))
                    continue;
                if (reads_destination)
                    destination[k] = ReadPixel<FRAME>(vram, frame_at[k]);
                if (date && (destination[k] >> (FRAME - 1) & 1) != datm) {
                    live &= ~(1 << k);
                    continue;
                }
                if constexpr (DEPTH != 0) {
                    uint32_t z = SPRITE ? same_depth : depths[i + k];
                    if (ztst != ZTST_ALWAYS && !DepthPasses(ztst, z, ReadPixel<DEPTH>(vram, depth_at[k])))
                        live &= ~(1 << k);
                    else if (writes_z >> k & 1)
                        WritePixel<DEPTH>(vram, depth_at[k], z);
                }
            }
        }
        live &= writes_frame;
        if (!live)
            continue;
        __m128i read = _mm_load_si128((const __m128i *)destination);
        if constexpr (BLEND) {
            const __m128i zero = _mm_setzero_si128();
            __m128i behind = FrameColours<FRAME>(read);
            __m128i low = Blend2(c, _mm_unpacklo_epi8(colour, zero), _mm_unpacklo_epi8(behind, zero));
            __m128i high = Blend2(c, _mm_unpackhi_epi8(colour, zero), _mm_unpackhi_epi8(behind, zero));
            colour = _mm_packus_epi16(low, high);
        }
        __m128i kept = _mm_or_si128(c->fbmsk, _mm_and_si128(fails, c->fail_kept));
        alignas(16) uint32_t words[4];
        _mm_store_si128((__m128i *)words, Select(kept, read, FramePixels<FRAME>(colour)));
        for (int k = 0; k < 4; k++)
            if (live >> k & 1)
                WritePixel<FRAME>(vram, frame_at[k], words[k]);
    }
}

// The row routine of a primitive: four pixels at a time, or with frame and
// depth in shared pages, one at a time.
typedef struct RowKind {
    int texture;
    bool sprite, blend, quads;
} RowKind;

template <int FRAME, int DEPTH> static SPANROW RowOf(const RowKind *kind)
{
#define QUADS(TEXTURE, SPRITE) \
    {ShadeQuads<FRAME, DEPTH, TEXTURE, SPRITE, false>, ShadeQuads<FRAME, DEPTH, TEXTURE, SPRITE, true>}
    static const SPANROW quads[3][2][2] = {
        {QUADS(TEXTURE_NONE, false), QUADS(TEXTURE_NONE, true)},
        {QUADS(TEXTURE_LIVE, false), QUADS(TEXTURE_LIVE, true)},
        {QUADS(TEXTURE_HELD, false), QUADS(TEXTURE_HELD, true)},
    };
#undef QUADS
    static const SPANROW rows[3][2] = {
        {ShadeRow<FRAME, DEPTH, TEXTURE_NONE, false>, ShadeRow<FRAME, DEPTH, TEXTURE_NONE, true>},
        {ShadeRow<FRAME, DEPTH, TEXTURE_LIVE, false>, ShadeRow<FRAME, DEPTH, TEXTURE_LIVE, true>},
        {ShadeRow<FRAME, DEPTH, TEXTURE_HELD, false>, ShadeRow<FRAME, DEPTH, TEXTURE_HELD, true>},
    };
    if (kind->quads)
        return quads[kind->texture][kind->sprite][kind->blend];
    return rows[kind->texture][kind->sprite];
}

template <int FRAME> static SPANROW RowOf(int depth, const RowKind *kind)
{
    switch (depth) {
    case 32: return RowOf<FRAME, 32>(kind);
    case 24: return RowOf<FRAME, 24>(kind);
    case 16: return RowOf<FRAME, 16>(kind);
    default: return RowOf<FRAME, 0>(kind);
    }
}

static SPANROW RowOf(int frame, int depth, const RowKind *kind)
{
    switch (frame) {
    case 24: return RowOf<24>(depth, kind);
    case 16: return RowOf<16>(depth, kind);
    default: return RowOf<32>(depth, kind);
    }
}

static __m128i Lanes16(bool choice) { return Splat16(choice ? 0xFFFF : 0); }

static void SetUpChoices(const Pipeline *p, SpanChoices *c)
{
    bool less = AlphaPasses(p->atst, 0, 1), equal = AlphaPasses(p->atst, 1, 1), greater = AlphaPasses(p->atst, 2, 1);
    uint32_t fail_kept = p->afail == AFAIL_RGB_ONLY ? p->alpha_mask : 0;
    c->alpha_tested = Splat(p->ate ? ~0u : 0);
    c->alpha_less = Splat(less ? ~0u : 0);
    c->alpha_equal = Splat(equal ? ~0u : 0);
    c->alpha_greater = Splat(greater ? ~0u : 0);
    c->aref = Splat(p->aref);
    c->fail_kept = Splat(fail_kept);
    c->fbmsk = Splat(p->fbmsk);
    c->texture_channels = Splat(p->texture.tcc ? ~0u : 0x00FFFFFF);
    c->a_source = Lanes16(p->blend_a == BLEND_SOURCE);
    c->a_destination = Lanes16(p->blend_a == BLEND_DESTINATION);
    c->b_source = Lanes16(p->blend_b == BLEND_SOURCE);
    c->b_destination = Lanes16(p->blend_b == BLEND_DESTINATION);
    c->d_source = Lanes16(p->blend_d == BLEND_SOURCE);
    c->d_destination = Lanes16(p->blend_d == BLEND_DESTINATION);
    c->c_source = Lanes16(p->blend_c == BLEND_SOURCE);
    c->c_destination = Lanes16(p->blend_c == BLEND_DESTINATION);
    c->c_fix = Splat16(p->blend_c >= BLEND_FIX ? (unsigned int)p->fix : 0);
    c->clamps = Lanes16(p->colclamp);
    c->fail_drops = p->afail == AFAIL_KEEP ? 15 : 0;
    c->fail_skips_frame = p->afail == AFAIL_ZB_ONLY ? 15 : 0;
    c->fail_skips_z = p->afail == AFAIL_FB_ONLY || p->afail == AFAIL_RGB_ONLY ? 15 : 0;
    c->z_writes = p->zmsk ? 0 : 15;
    c->reads_destination = p->date || p->abe || p->fbmsk || (p->ate && fail_kept);
    bool every_alpha_passes = !p->ate || (less && equal && greater);
    c->fills = every_alpha_passes && !c->reads_destination && (!p->zte || p->ztst == ZTST_ALWAYS);
}

// A texture coordinate of level 0 in 1/16 texel as the sampler works it
// out; false when it cannot be bounded.
static bool Coordinate(double st, double q, unsigned int size_log2, int *at)
{
    double scaled = st / q * (16 << size_log2);
    if (!(scaled > -1e9 && scaled < 1e9)) // NaN too
        return false;
    *at = (int)std::floor(scaled);
    return true;
}

// Where the texture coordinates may lie, in 1/16 texel: inside the range
// of the vertices' UV, or of a sprite's S and T ÷ its one Q; false when
// unknown (a triangle's Q varies).
static bool TextureRange(const SpanJob *job, int *u, int *v)
{
    const Pipeline *p = job->p;
    int corners = job->type == PRIM_SPRITE ? 2 : 3;
    if (!p->fst && job->type != PRIM_SPRITE)
        return false;
    u[0] = v[0] = INT32_MAX;
    u[1] = v[1] = INT32_MIN;
    for (int i = 0; i < corners; i++) {
        const Vertex *c = &job->v[i];
        int cu = (int)c->u, cv = (int)c->v;
        if (!p->fst) {
            double q = job->v[1].q; // a sprite's Q is its second corner's
            if (!Coordinate(c->s, q, p->texture.level[0].width_log2, &cu) ||
                !Coordinate(c->t, q, p->texture.level[0].height_log2, &cv))
                return false;
        }
        u[0] = std::min(u[0], cu);
        u[1] = std::max(u[1], cu);
        v[0] = std::min(v[0], cv);
        v[1] = std::max(v[1], cv);
    }
    return true;
}

bool DrawSpanSetUp(SpanJob *job, SpanPages *pages, const Pipeline *p, unsigned int type, const Vertex *v)
{
    job->ready.store(0, std::memory_order_relaxed);
    job->p = p;
    job->type = type;
    for (int i = 0; i < 3; i++)
        job->v[i] = v[i];
    int x0, x1;
    if (type == PRIM_SPRITE) {
        DrawSpriteBounds(p, &v[0], &v[1], &x0, &x1, &job->y0, &job->y1);
        x1--;
        job->y1--;
    } else if (!DrawTriangleBounds(p, &v[0], &v[1], &v[2], &x0, &x1, &job->y0, &job->y1)) {
        x0 = job->y0 = 0;
        x1 = job->y1 = -1;
    }
    if (x0 > x1 || job->y0 > job->y1) { // nothing to draw
        x0 = job->y0 = 0;
        x1 = job->y1 = -1;
    }
    job->x0 = x0;
    job->x1 = x1;
    int depth = 0;
    if (p->zte) {
        depth = (int)HostVramTransferBits(p->zpsm);
        if (depth == 0)
            return false;
    }
    if (job->y0 > job->y1) // the queue drops it: nothing more to work out
        return true;
    // A depth test that always passes and writes nothing leaves the depth
    // buffer alone: the rows skip it, four pixels at a time wherever it
    // lies, and its pages are none of the job's.
    bool depth_used = depth && (p->ztst != ZTST_ALWAYS || !p->zmsk);
    unsigned int ux0 = (unsigned int)x0, ux1 = (unsigned int)x1, uy0 = (unsigned int)job->y0,
                 uy1 = (unsigned int)job->y1;
    pages->writes = {};
    pages->reads = {};
    HostVramAddPages(&p->frame, ux0, uy0, ux1, uy1, &pages->writes);
    pages->touches = pages->writes;
    job->rows_apart = HostVramRowsApart(&p->frame, ux1, uy0, uy1);
    bool frame_meets_depth = false;
    if (depth_used) {
        HOSTVRAMPAGES depth_pages = {};
        HostVramAddPages(&p->depth, ux0, uy0, ux1, uy1, &depth_pages);
        // Frame and depth in the same pages: a row's depth may lie in
        // another row's frame.
        frame_meets_depth = HostVramPagesMeet(&pages->writes, &depth_pages);
        job->rows_apart = job->rows_apart && HostVramRowsApart(&p->depth, ux1, uy0, uy1) && !frame_meets_depth;
        HostVramPagesJoin(&pages->touches, &depth_pages);
        if (!p->zmsk)
            HostVramPagesJoin(&pages->writes, &depth_pages);
    }
    job->depth_bits = depth_used ? (unsigned int)depth : 0;
    job->quads = !frame_meets_depth;
    job->held = false;
    if (p->tme) {
        int u[2], v[2];
        if (TextureRange(job, u, v))
            HostTextureMarkPages(&p->texture, u, v, &pages->reads);
        else
            HostTextureMarkPages(&p->texture, nullptr, nullptr, &pages->reads);
        // A primitive reading pages it writes reads them as it found them.
        job->held = HostVramPagesMeet(&pages->reads, &pages->writes);
        job->palette = HostTextureSpanPalette(&p->texture);
    }
    return true;
}

void DrawSpanFinishSetUp(SpanJob *job)
{
    const Pipeline *p = job->p;
    bool sprite = job->type == PRIM_SPRITE;
    if (job->y0 <= job->y1) {
        if (sprite)
            DrawSpriteRect(p, &job->v[0], &job->v[1], &job->sprite);
        else
            DrawTrianglePlanes(p, &job->v[0], &job->v[1], &job->v[2], &job->triangle);
    }
    RowKind kind = {TEXTURE_NONE, sprite, p->abe, job->quads};
    if (p->tme) {
        HostTextureSpanSetUp(&p->texture, job->palette, sprite, job->held, &job->texture);
        kind.texture = job->held ? TEXTURE_HELD : TEXTURE_LIVE;
    }
    SetUpChoices(p, &job->choices);
    job->row = RowOf((int)p->bits, (int)job->depth_bits, &kind);
}

// Row y's pixels, first to last, and the attributes at its first pixel.
static inline void RowStart(const SpanJob *job, int y, int *first, int *last, double f[ATTRIBUTES])
{
    if (job->type == PRIM_SPRITE) {
        const SpriteRect *r = &job->sprite;
        for (int i = 0; i < ATTRIBUTES; i++)
            f[i] = r->f[i];
        f[ATTR_T] = SpriteT(r, y);
        *first = r->x0;
        *last = r->x1 - 1;
        return;
    }
    DrawTriangleRow(&job->triangle, y, first, last, f);
}

void DrawSpanRow(const SpanJob *job, int y)
{
    double f[ATTRIBUTES];
    int first, last;
    RowStart(job, y, &first, &last, f);
    job->row(job, y, first, last, f);
}

// Row y's pixels, first to last, and the texture coordinates along them.
static HOSTTEXTUREROW RowAt(const SpanJob *job, int y, int *first, int *last)
{
    double f[ATTRIBUTES];
    RowStart(job, y, first, last, f);
    return job->type == PRIM_SPRITE ? TextureRow<true>(job, *first, *last, f) : TextureRow<false>(job, *first, *last, f);
}

static unsigned int PageOf(const HOSTVRAMROW *row, int x) { return HostVramAddress(row, (unsigned int)x) / 8192; }

static bool Holds(const HOSTVRAMPAGES *pages, unsigned int page) { return pages->bits[page / 64] >> (page % 64) & 1; }

static void Add(HOSTVRAMPAGES *pages, unsigned int page) { pages->bits[page / 64] |= 1ull << (page % 64); }

// Row y's texels read piece by piece, each piece up to the first pixel
// drawn in a page of frame or depth, as the row steps its coordinates:
// the pages the row reads and writes, and those of its writes that it
// reads by (or at) the first pixel that may write them.
static void NoteRow(const SpanJob *job, int y, HOSTVRAMPAGES *read, HOSTVRAMPAGES *written,
                    HOSTVRAMPAGES *read_in_time)
{
    int first, last;
    HOSTTEXTUREROW at = RowAt(job, y, &first, &last);
    if (first > last)
        return;
    HOSTVRAMROW frame_row = HostVramRow(&job->p->frame, (unsigned int)y);
    HOSTVRAMROW depth_row = HostVramRow(&job->p->depth, (unsigned int)y);
    bool writes_depth = job->p->zte && !job->p->zmsk;
    uint32_t texels[MAX_ROW];
    int sampled_to = first - 1;
    auto sample_to = [&](int x) {
        HOSTTEXTUREROW piece = at;
        piece.first = sampled_to + 1;
        piece.count = x - sampled_to;
        job->texture.sample_row(&job->texture, &piece, texels);
        if (job->type != PRIM_SPRITE)
            for (int i = 0; i < piece.count; i++) {
                at.s += at.ds;
                at.t += at.dt;
                at.q += at.dq;
            }
        sampled_to = x;
    };
    host_vram_held_reads = read;
    // Frame and depth pages are 64 pixels wide.
    for (int column = first >> 6; column <= last >> 6; column++) {
        int x = std::max(first, column * 64);
        sample_to(x);
        unsigned int frame_page = PageOf(&frame_row, x);
        unsigned int pages[2] = {frame_page, writes_depth ? PageOf(&depth_row, x) : frame_page};
        for (unsigned int page : pages) {
            if (Holds(written, page))
                continue;
            if (Holds(read, page))
                Add(read_in_time, page);
            Add(written, page);
        }
    }
    if (sampled_to < last)
        sample_to(last);
    host_vram_held_reads = nullptr;
}

void DrawSpanNoteReads(const SpanJob *job, int y0, int y1, SpanReadNotes *notes)
{
    *notes = {};
    for (int y = y0; y <= y1; y++) {
        HOSTVRAMPAGES read = {}, written = {}, read_in_time = {};
        NoteRow(job, y, &read, &written, &read_in_time);
        for (unsigned int i = 0; i < HOST_VRAM_PAGES / 64; i++) {
            uint64_t first_read = read.bits[i] & ~notes->read.bits[i];
            notes->read_late.bits[i] |= first_read & (notes->written.bits[i] | (written.bits[i] & ~read_in_time.bits[i]));
            notes->read.bits[i] |= read.bits[i];
            notes->written.bits[i] |= written.bits[i];
        }
    }
}

bool DrawSpanReadsBeforeWrites(const SpanReadNotes *notes, int count)
{
    HOSTVRAMPAGES read = {}, written = {};
    for (int n = 0; n < count; n++) {
        uint64_t late = 0;
        for (unsigned int i = 0; i < HOST_VRAM_PAGES / 64; i++) {
            uint64_t first_read = notes[n].read.bits[i] & ~read.bits[i];
            late |= (first_read & written.bits[i]) | (notes[n].read_late.bits[i] & ~read.bits[i]);
            read.bits[i] |= notes[n].read.bits[i];
            written.bits[i] |= notes[n].written.bits[i];
        }
        if (late)
            return false;
    }
    return true;
}
