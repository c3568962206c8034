// Texel fetch and filtering. Every texel and palette entry is read through
// the video memory's layout for its format, so areas drawn in one format and
// read in another give the console's result.
#include "host/hosttexture.h"

#include "host/hostdraw.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

// The CLUT buffer: 512 halfwords. A CT32 entry keeps its low half at n and
// its high half at n + 256; a CT16 entry is one halfword.
static uint16_t clut[512];
static unsigned int cbp0, cbp1; // the CBP of the last loads with CLD 2/4 and 3/5
static unsigned int clut_loads;

// Texels already read for the primitive being drawn, by their position
// modulo 16, so repeated reads skip the address arithmetic. The memory
// behind them is read through the held pages: like the GS's texture
// buffer, it is not refreshed by the primitive's own writes.
static struct {
    unsigned int primitive, key;
    uint32_t texel;
} texel_cache[256];
static unsigned int cache_primitive;

static unsigned int Bits(uint64_t value, int shift, int bits)
{
    return (unsigned int)(value >> shift) & ((1u << bits) - 1);
}

static bool Indexed8(unsigned int psm) { return psm == PSMT8 || psm == PSMT8H; }
static bool Indexed4(unsigned int psm) { return psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH; }

bool HostTextureKnownFormat(unsigned int psm) { return HostVramTransferBits(psm) != 0; }

// A 256-entry palette is stored as a 16 x 16 picture in which, within
// every 32 entries, entries 8 to 15 and 16 to 23 trade places.
static unsigned int PalettePosition(unsigned int entry)
{
    return (entry & ~0x18u) | (entry & 0x08) << 1 | (entry & 0x10) >> 1;
}

// The first CLUT halfword of a 16-entry palette: CSA counts 16 entries.
static unsigned int PaletteOffset(unsigned int cpsm, unsigned int csa)
{
    return (cpsm == PSMCT32 ? csa & 15 : csa) * 16;
}

static bool ClutLoads(unsigned int cld, unsigned int cbp)
{
    switch (cld) {
    case 1:
    case 2:
    case 3: return true;
    case 4: return cbp != cbp0;
    case 5: return cbp != cbp1;
    default: return false; // 0 keeps the buffer; 6 and 7 are reserved
    }
}

void HostTextureTex0Written(uint64_t tex0)
{
    unsigned int psm = Bits(tex0, 20, 6), cbp = Bits(tex0, 37, 14), cpsm = Bits(tex0, 51, 4);
    unsigned int cld = Bits(tex0, 61, 3);
    if (!Indexed8(psm) && !Indexed4(psm))
        return;
    bool load = ClutLoads(cld, cbp);
    if (cld == 2 || cld == 4)
        cbp0 = cbp;
    else if (cld == 3 || cld == 5)
        cbp1 = cbp;
    if (!load)
        return;
    clut_loads++;
    bool wide = Indexed8(psm);
    unsigned int entries = wide ? 256 : 16, width = wide ? 16 : 8;
    unsigned int offset = wide ? 0 : PaletteOffset(cpsm, Bits(tex0, 56, 5));
    // Queued primitives took their palettes already: only their writes
    // into the palette's pages must land first.
    HOSTVRAMPAGES pages = {};
    HostVramAddRectanglePages(cbp, 1, cpsm, 0, 0, width, entries / width, &pages);
    HostDrawWaitForPages(&pages, false);
    for (unsigned int i = 0; i < entries; i++) {
        unsigned int at = wide ? PalettePosition(i) : i;
        unsigned int entry = HostVramReadBesideQueue(cbp, 1, cpsm, at % width, at / width);
        clut[offset + i] = (uint16_t)entry;
        if (cpsm == PSMCT32)
            clut[offset + i + 256] = (uint16_t)(entry >> 16);
    }
}

void HostTextureRestartCache(void) { cache_primitive++; }

bool HostTextureSetUp(HOSTTEXTURE *t, int context, bool uv)
{
    uint64_t tex0 = HostGsRegisterValue(GS_TEX0_1 + context);
    uint64_t tex1 = HostGsRegisterValue(GS_TEX1_1 + context);
    uint64_t clamp = HostGsRegisterValue(GS_CLAMP_1 + context);
    uint64_t texa = HostGsRegisterValue(GS_TEXA);
    const uint64_t miptbp[2] = {HostGsRegisterValue(GS_MIPTBP1_1 + context),
                                HostGsRegisterValue(GS_MIPTBP2_1 + context)};
    // Primitives mostly come in runs of one texture: the last decoded is
    // kept with the registers it came from.
    static struct {
        uint64_t registers[6];
        bool uv, valid;
        HOSTTEXTURE texture;
    } last;
    const uint64_t registers[6] = {tex0, tex1, clamp, texa, miptbp[0], miptbp[1]};
    if (last.valid && last.uv == uv && memcmp(last.registers, registers, sizeof registers) == 0) {
        *t = last.texture;
        return HostTextureKnownFormat(t->psm);
    }
    unsigned int tw = std::min(Bits(tex0, 26, 4), 10u), th = std::min(Bits(tex0, 30, 4), 10u);
    t->psm = Bits(tex0, 20, 6);
    t->cpsm = Bits(tex0, 51, 4);
    t->csa = Bits(tex0, 56, 5);
    t->tcc = tex0 >> 34 & 1;
    t->uv = uv;
    // The region modes draw as plain clamp (2) and repeat (3).
    t->clamp_u = Bits(clamp, 0, 2) == 1 || Bits(clamp, 0, 2) == 2;
    t->clamp_v = Bits(clamp, 2, 2) == 1 || Bits(clamp, 2, 2) == 2;
    t->mag_linear = tex1 >> 5 & 1;
    t->min_mode = Bits(tex1, 6, 3);
    t->max_level = (int)std::min(Bits(tex1, 2, 3), 6u);
    t->min_linear = t->min_mode < 2 ? t->min_mode == 1 : t->min_mode >= 4;
    t->one_filter = t->max_level == 0 && t->min_linear == t->mag_linear;
    t->lod_shift = (int)Bits(tex1, 19, 2);
    t->lod_bias = (int)(Bits(tex1, 32, 12) << 20) / (16.0 * (1 << 20)); // signed 7.4
    t->ta0 = Bits(texa, 0, 8);
    t->ta1 = Bits(texa, 32, 8);
    t->aem = texa >> 15 & 1;
    t->level[0] = {Bits(tex0, 0, 14), Bits(tex0, 14, 6), tw, th};
    for (unsigned int l = 1; l < 7; l++) {
        uint64_t word = miptbp[(l - 1) / 3];
        int shift = (int)(l - 1) % 3 * 20;
        t->level[l] = {Bits(word, shift, 14), Bits(word, shift + 14, 6), tw > l ? tw - l : 0, th > l ? th - l : 0};
    }
    memcpy(last.registers, registers, sizeof registers);
    last.uv = uv;
    last.valid = true;
    last.texture = *t;
    return HostTextureKnownFormat(t->psm);
}

static uint32_t Expand16(const HOSTTEXTURE *t, unsigned int c)
{
    uint32_t rgb = (c & 0x1F) << 3 | (c >> 5 & 0x1F) << 11 | (c >> 10 & 0x1F) << 19;
    unsigned int a = c & 0x8000 ? t->ta1 : t->aem && !(c & 0x7FFF) ? 0 : t->ta0;
    return rgb | a << 24;
}

static uint32_t PaletteEntry(const HOSTTEXTURE *t, unsigned int index)
{
    if (t->cpsm == PSMCT32)
        return clut[index] | (uint32_t)clut[index + 256] << 16;
    return Expand16(t, clut[index]);
}

static uint32_t Expanded(const HOSTTEXTURE *t, unsigned int raw)
{
    switch (t->psm) {
    case PSMCT24:
    case PSMZ24: return raw | (t->aem && !raw ? 0 : t->ta0) << 24;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S: return Expand16(t, raw);
    case PSMT8:
    case PSMT8H: return PaletteEntry(t, raw);
    case PSMT4:
    case PSMT4HL:
    case PSMT4HH: return PaletteEntry(t, PaletteOffset(t->cpsm, t->csa) + raw);
    default: return raw;
    }
}

__attribute__((always_inline)) static inline int Wrap(int i, unsigned int size_log2, bool clamp)
{
    int last = (1 << size_log2) - 1;
    return clamp ? std::clamp(i, 0, last) : i & last;
}

static uint32_t Texel(const HOSTTEXTURE *t, int level, int x, int y)
{
    const HOSTTEXTURELEVEL *l = &t->level[level];
    unsigned int tx = (unsigned int)Wrap(x, l->width_log2, t->clamp_u);
    unsigned int ty = (unsigned int)Wrap(y, l->height_log2, t->clamp_v);
    unsigned int key = (unsigned int)level << 20 | ty << 10 | tx;
    auto *cached = &texel_cache[(tx & 15) | (ty & 15) << 4];
    if (cached->primitive == cache_primitive && cached->key == key)
        return cached->texel;
    cached->primitive = cache_primitive;
    cached->key = key;
    cached->texel = Expanded(t, HostVramReadHeld(l->bp, l->bw, t->psm, tx, ty));
    return cached->texel;
}

// Each channel of a and b weighed (16 - f) : f; two channels at a time,
// each with room for its 12-bit product.
static uint32_t Mix(uint32_t a, uint32_t b, unsigned int f)
{
    uint32_t even = ((a & 0x00FF00FF) * (16 - f) + (b & 0x00FF00FF) * f) >> 4 & 0x00FF00FF;
    uint32_t odd = ((a >> 8 & 0x00FF00FF) * (16 - f) + (b >> 8 & 0x00FF00FF) * f) >> 4 & 0x00FF00FF;
    return even | odd << 8;
}

// The four texels a bilinear filter weighs, each channel in a 16-bit lane,
// the top texel's channels below the bottom one's: the left pair × 16 and
// the right less the left, as a × (16 - f) + b × f is a × 16 + (b - a) ×
// f, the same sum (at most 4,080) with one product; the right pair is
// kept to become the left of the texel after.
typedef struct TexelQuad {
    __m128i left_16, difference, right;
} TexelQuad;

static inline __m128i TexelPair(uint32_t top, uint32_t bottom)
{
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)top), _mm_cvtsi32_si128((int)bottom)),
                             _mm_setzero_si128());
}

static inline TexelQuad QuadOf(__m128i left, __m128i right)
{
    return {_mm_slli_epi16(left, 4), _mm_sub_epi16(right, left), right};
}

// Mix of the top pair across, of the bottom pair across, then of the two
// down.
static inline uint32_t Weigh(const TexelQuad *quad, unsigned int fu, unsigned int fv)
{
    __m128i weight_across = _mm_set1_epi16((short)fu), weight_down = _mm_set1_epi16((short)fv);
    __m128i across = _mm_srli_epi16(_mm_add_epi16(quad->left_16, _mm_mullo_epi16(quad->difference, weight_across)), 4);
    __m128i bottom_less_top = _mm_sub_epi16(_mm_srli_si128(across, 8), across);
    __m128i down = _mm_add_epi16(_mm_slli_epi16(across, 4), _mm_mullo_epi16(bottom_less_top, weight_down));
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(down, 4), _mm_setzero_si128()));
}

static inline uint32_t Bilinear(uint32_t top_left, uint32_t top_right, uint32_t bottom_left, uint32_t bottom_right,
                                unsigned int fu, unsigned int fv)
{
    TexelQuad quad = QuadOf(TexelPair(top_left, bottom_left), TexelPair(top_right, bottom_right));
    return Weigh(&quad, fu, fv);
}

// u and v in 1/16 texel of level 0.
static uint32_t Filtered(const HOSTTEXTURE *t, int level, int u, int v, bool linear)
{
    u >>= level;
    v >>= level;
    if (!linear)
        return Texel(t, level, u >> 4, v >> 4);
    u -= 8;
    v -= 8;
    int x = u >> 4, y = v >> 4;
    unsigned int fu = (unsigned int)u & 15, fv = (unsigned int)v & 15;
    uint32_t top = Mix(Texel(t, level, x, y), Texel(t, level, x + 1, y), fu);
    uint32_t bottom = Mix(Texel(t, level, x, y + 1), Texel(t, level, x + 1, y + 1), fu);
    return Mix(top, bottom, fv);
}

// floor(v), held inside the int range; NaN gives 0. Truncation and a step
// down for negative fractions, as std::floor is a library call here.
static int Floor(double v)
{
    if (v >= -1e9 && v <= 1e9) {
        int i = (int)v;
        return i - (v < i);
    }
    return v > 0 ? 1000000000 : v < 0 ? -1000000000 : 0;
}

// Floor of both lanes, u from the low and v from the high, as Floor gives
// them: NaN made 0 and the rest held inside its range, then floored.
static inline void Floor2(__m128d at, int *u, int *v)
{
    at = _mm_and_pd(at, _mm_cmpord_pd(at, at));
    at = _mm_min_pd(_mm_max_pd(at, _mm_set1_pd(-1e9)), _mm_set1_pd(1e9));
    __m128i truncated = _mm_cvttpd_epi32(at);
    __m128i above = _mm_castpd_si128(_mm_cmplt_pd(at, _mm_cvtepi32_pd(truncated)));
    __m128i floored = _mm_add_epi32(truncated, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
    *u = _mm_cvtsi128_si32(floored);
    *v = _mm_cvtsi128_si32(_mm_srli_si128(floored, 4));
}

uint32_t HostTextureSample(const HOSTTEXTURE *t, double s, double tc, double q)
{
    int u, v;
    if (t->uv) {
        u = Floor(s);
        v = Floor(tc);
    } else {
        u = Floor(s / q * (16 << t->level[0].width_log2));
        v = Floor(tc / q * (16 << t->level[0].height_log2));
    }
    bool min_linear = t->min_linear;
    if (t->one_filter)
        return Filtered(t, 0, u, v, min_linear);
    double lod = std::log2(1.0 / std::fabs(q)) * (1 << t->lod_shift) + t->lod_bias;
    if (!(lod > 0)) // NaN too
        return Filtered(t, 0, u, v, t->mag_linear);
    if (t->min_mode < 2)
        return Filtered(t, 0, u, v, min_linear);
    bool blends_levels = t->min_mode & 1;
    double chosen = blends_levels ? std::floor(lod) : std::floor(lod + 0.5);
    if (chosen >= t->max_level)
        return Filtered(t, t->max_level, u, v, min_linear);
    int level = (int)chosen;
    uint32_t texel = Filtered(t, level, u, v, min_linear);
    if (!blends_levels)
        return texel;
    unsigned int f = (unsigned int)((lod - chosen) * 16);
    return Mix(texel, Filtered(t, level + 1, u, v, min_linear), f);
}

// The span rasteriser's sampler: the same fetch, expansion and filters,
// with the format and filters chosen once per primitive, addresses looked
// up row by row, the palette expanded beforehand and memory read live.
enum { KIND_32, KIND_24, KIND_16, KIND_8, KIND_4, KIND_8H, KIND_4HL, KIND_4HH };

static int KindOf(unsigned int psm)
{
    switch (psm) {
    case PSMCT24:
    case PSMZ24: return KIND_24;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S: return KIND_16;
    case PSMT8: return KIND_8;
    case PSMT4: return KIND_4;
    case PSMT8H: return KIND_8H;
    case PSMT4HL: return KIND_4HL;
    case PSMT4HH: return KIND_4HH;
    default: return KIND_32;
    }
}

// The address of texel tx of a row of the level: in nibbles for PSMT4,
// else in bytes.
template <int KIND>
__attribute__((always_inline)) static inline unsigned int SpanAddress(const HOSTVRAMROW *row, unsigned int tx)
{
    if constexpr (KIND == KIND_4)
        return HostVramAddress<7, 9>(row, tx);
    else if constexpr (KIND == KIND_8)
        return HostVramAddress<7, 8>(row, tx);
    else
        return HostVramAddress(row, tx);
}

// An odd texel's address after its even neighbour's: the pair shares a
// word's column, one word (eight nibbles for PSMT4) apart, in every layout.
template <int KIND> static inline unsigned int SpanNextAddress(unsigned int address)
{
    return address + (KIND == KIND_4 ? 8 : 4);
}

// The texel at an address, expanded; HELD reads through the held pages.
template <int KIND, bool HELD>
__attribute__((always_inline)) static inline uint32_t SpanRead(const HOSTTEXTURESPAN *span, unsigned int address)
{
    auto memory = [](unsigned int at) { return HELD ? HostVramHeldMemory(at) : HostVramMemory(); };
    if constexpr (KIND == KIND_4) {
        return span->palette[memory(address / 2)[address / 2] >> (address % 2 * 4) & 0xF];
    } else if constexpr (KIND == KIND_8) {
        return span->palette[memory(address)[address]];
    } else if constexpr (KIND == KIND_16) {
        return Expand16(&span->texture, *(const uint16_t *)(memory(address) + address));
    } else {
        uint32_t word = *(const uint32_t *)(memory(address) + address);
        if constexpr (KIND == KIND_32)
            return word;
        else if constexpr (KIND == KIND_24)
            return Expanded(&span->texture, word & 0xFFFFFF);
        else if constexpr (KIND == KIND_8H)
            return span->palette[word >> 24];
        else if constexpr (KIND == KIND_4HL)
            return span->palette[word >> 24 & 0xF];
        else
            return span->palette[word >> 28];
    }
}

template <int KIND, bool HELD>
__attribute__((always_inline)) static inline uint32_t SpanFetch(const HOSTTEXTURESPAN *span, const HOSTVRAMROW *row,
                                                                unsigned int tx)
{
    return SpanRead<KIND, HELD>(span, SpanAddress<KIND>(row, tx));
}

template <int KIND, bool HELD>
__attribute__((always_inline)) static inline uint32_t SpanFiltered(const HOSTTEXTURESPAN *span, int level, int u, int v, bool linear)
{
    const HOSTTEXTURE *t = &span->texture;
    const HOSTTEXTURELEVEL *l = &t->level[level];
    u >>= level;
    v >>= level;
    if (!linear) {
        HOSTVRAMROW row = HostVramRow(&span->level[level], (unsigned int)Wrap(v >> 4, l->height_log2, t->clamp_v));
        return SpanFetch<KIND, HELD>(span, &row, (unsigned int)Wrap(u >> 4, l->width_log2, t->clamp_u));
    }
    u -= 8;
    v -= 8;
    int x = u >> 4, y = v >> 4;
    unsigned int fu = (unsigned int)u & 15, fv = (unsigned int)v & 15;
    unsigned int x0 = (unsigned int)Wrap(x, l->width_log2, t->clamp_u);
    unsigned int x1 = (unsigned int)Wrap(x + 1, l->width_log2, t->clamp_u);
    HOSTVRAMROW top_row = HostVramRow(&span->level[level], (unsigned int)Wrap(y, l->height_log2, t->clamp_v));
    HOSTVRAMROW bottom_row = HostVramRow(&span->level[level], (unsigned int)Wrap(y + 1, l->height_log2, t->clamp_v));
    return Bilinear(SpanFetch<KIND, HELD>(span, &top_row, x0), SpanFetch<KIND, HELD>(span, &top_row, x1),
                    SpanFetch<KIND, HELD>(span, &bottom_row, x0), SpanFetch<KIND, HELD>(span, &bottom_row, x1), fu, fv);
}

// The texel at u and v (1/16 texel of level 0) at the level and filter
// the LOD of the pixel's Q chooses.
template <int KIND, bool HELD>
__attribute__((always_inline)) static inline uint32_t SpanChosen(const HOSTTEXTURESPAN *span, int u, int v, double q)
{
    const HOSTTEXTURE *t = &span->texture;
    bool min_linear = t->min_linear;
    double lod = std::log2(1.0 / std::fabs(q)) * (1 << t->lod_shift) + t->lod_bias;
    if (!(lod > 0)) // NaN too
        return SpanFiltered<KIND, HELD>(span, 0, u, v, t->mag_linear);
    if (t->min_mode < 2)
        return SpanFiltered<KIND, HELD>(span, 0, u, v, min_linear);
    bool blends_levels = t->min_mode & 1;
    double chosen = blends_levels ? std::floor(lod) : std::floor(lod + 0.5);
    if (chosen >= t->max_level)
        return SpanFiltered<KIND, HELD>(span, t->max_level, u, v, min_linear);
    int level = (int)chosen;
    uint32_t texel = SpanFiltered<KIND, HELD>(span, level, u, v, min_linear);
    if (!blends_levels)
        return texel;
    unsigned int f = (unsigned int)((lod - chosen) * 16);
    return Mix(texel, SpanFiltered<KIND, HELD>(span, level + 1, u, v, min_linear), f);
}

// The texel at s and t (UV or ST) at the level and filter the LOD
// chooses.
template <int KIND, bool HELD, bool UV>
__attribute__((always_inline)) static inline uint32_t SpanSample(const HOSTTEXTURESPAN *span, double s, double tc, double q)
{
    const HOSTTEXTURE *t = &span->texture;
    int u, v;
    if constexpr (UV) {
        u = Floor(s);
        v = Floor(tc);
    } else {
        u = Floor(s / q * (16 << t->level[0].width_log2));
        v = Floor(tc / q * (16 << t->level[0].height_log2));
    }
    return SpanChosen<KIND, HELD>(span, u, v, q);
}

// The rows of texels a level-0 filter reads, kept while V stays in the
// same texel row, as it mostly does from one pixel to the next; and the
// texels last read there, kept while U stays in the same texel too, as it
// does where the texture is magnified, and the right pair kept as the left
// when U moves one texel on. Nothing is written while a row is sampled,
// so texels read again would read the same.
template <bool LINEAR> struct TexelRows {
    const HOSTTEXTURESPAN *span;
    int y = INT32_MIN;
    HOSTVRAMROW top = {}, bottom = {};
    int x = INT32_MIN;
    uint32_t texel = 0; // nearest
    TexelQuad quad = {}; // bilinear

    void At(int v)
    {
        if (v == y)
            return;
        y = v;
        x = INT32_MIN;
        const HOSTTEXTURE *t = &span->texture;
        const HOSTTEXTURELEVEL *l = &t->level[0];
        top = HostVramRow(&span->level[0], (unsigned int)Wrap(v, l->height_log2, t->clamp_v));
        if constexpr (LINEAR)
            bottom = HostVramRow(&span->level[0], (unsigned int)Wrap(v + 1, l->height_log2, t->clamp_v));
    }
};

// The level-0 texel at u and v (1/16 texel), nearest or bilinear, through
// rows kept from the pixel before: the same fetches as SpanFiltered.
template <int KIND, bool HELD, bool LINEAR>
__attribute__((always_inline)) static inline uint32_t SpanLevel0(const HOSTTEXTURESPAN *span, TexelRows<LINEAR> *rows,
                                                                 int u, int v)
{
    const HOSTTEXTURE *t = &span->texture;
    unsigned int width_log2 = t->level[0].width_log2;
    if constexpr (!LINEAR) {
        rows->At(v >> 4);
        if (u >> 4 != rows->x) {
            rows->x = u >> 4;
            rows->texel = SpanFetch<KIND, HELD>(span, &rows->top, (unsigned int)Wrap(u >> 4, width_log2, t->clamp_u));
        }
        return rows->texel;
    } else {
        u -= 8;
        v -= 8;
        rows->At(v >> 4);
        if (u >> 4 == rows->x + 1) {
            // One texel on, as mostly: the right pair is the new left.
            unsigned int x1 = (unsigned int)Wrap((u >> 4) + 1, width_log2, t->clamp_u);
            rows->quad = QuadOf(rows->quad.right, TexelPair(SpanFetch<KIND, HELD>(span, &rows->top, x1),
                                                            SpanFetch<KIND, HELD>(span, &rows->bottom, x1)));
        } else if (u >> 4 != rows->x) {
            unsigned int x0 = (unsigned int)Wrap(u >> 4, width_log2, t->clamp_u);
            unsigned int x1 = (unsigned int)Wrap((u >> 4) + 1, width_log2, t->clamp_u);
            unsigned int top0 = SpanAddress<KIND>(&rows->top, x0), bottom0 = SpanAddress<KIND>(&rows->bottom, x0);
            unsigned int top1, bottom1;
            if (x1 == x0 + 1 && !(x0 & 1)) {
                top1 = SpanNextAddress<KIND>(top0);
                bottom1 = SpanNextAddress<KIND>(bottom0);
            } else {
                top1 = SpanAddress<KIND>(&rows->top, x1);
                bottom1 = SpanAddress<KIND>(&rows->bottom, x1);
            }
            rows->quad = QuadOf(TexelPair(SpanRead<KIND, HELD>(span, top0), SpanRead<KIND, HELD>(span, bottom0)),
                                TexelPair(SpanRead<KIND, HELD>(span, top1), SpanRead<KIND, HELD>(span, bottom1)));
        }
        rows->x = u >> 4;
        return Weigh(&rows->quad, (unsigned int)u & 15, (unsigned int)v & 15);
    }
}

// A sprite's row at level 0: T and Q are the same all along, so V and the
// rows of texels it reads are worked out once; S is worked out for two
// pixels at a time, in the same doubles as one at a time. Bilinear, the
// texels are kept from pixel to pixel as a triangle's are. With UNIT_Q, Q
// is 1, and S ÷ 1 is S to the last bit: the division is left out.
template <int KIND, bool HELD, bool UV, bool LINEAR, bool UNIT_Q>
static void SpanSampleSpriteRow(const HOSTTEXTURESPAN *span, const HOSTTEXTUREROW *row, uint32_t *__restrict texels)
{
    const HOSTTEXTURE *t = &span->texture;
    const HOSTTEXTURELEVEL *l = &t->level[0];
    int v = UV ? Floor(row->t) : Floor(row->t / row->q * (16 << l->height_log2));
    TexelRows<LINEAR> rows = {span};
    rows.At(LINEAR ? (v - 8) >> 4 : v >> 4);
    const __m128d s = _mm_set1_pd(row->s), ds = _mm_set1_pd(row->ds), origin = _mm_set1_pd(row->origin);
    const __m128d q = _mm_set1_pd(row->q), scale = _mm_set1_pd((double)(16 << l->width_log2));
    auto texel = [&](int u) __attribute__((always_inline)) {
        if constexpr (!LINEAR)
            return SpanFetch<KIND, HELD>(span, &rows.top, (unsigned int)Wrap(u >> 4, l->width_log2, t->clamp_u));
        else
            return SpanLevel0<KIND, HELD, true>(span, &rows, u, v);
    };
    for (int i = 0; i < row->count; i += 2) {
        __m128d x = _mm_set_pd(row->first + i + 1, row->first + i);
        __m128d at = _mm_add_pd(s, _mm_mul_pd(ds, _mm_sub_pd(x, origin)));
        if constexpr (!UV)
            at = _mm_mul_pd(UNIT_Q ? at : _mm_div_pd(at, q), scale);
        int u, next_u;
        Floor2(at, &u, &next_u);
        if (i + 1 == row->count) {
            texels[i] = texel(u);
            break;
        }
        if constexpr (!LINEAR) {
            // Neighbouring texels, the even one first, share a column of
            // a word: one address gives both.
            unsigned int x0 = (unsigned int)Wrap(u >> 4, l->width_log2, t->clamp_u);
            unsigned int x1 = (unsigned int)Wrap(next_u >> 4, l->width_log2, t->clamp_u);
            unsigned int address = SpanAddress<KIND>(&rows.top, x0);
            texels[i] = SpanRead<KIND, HELD>(span, address);
            texels[i + 1] = SpanRead<KIND, HELD>(span, x1 == x0 + 1 && !(x0 & 1) ? SpanNextAddress<KIND>(address)
                                                                                 : SpanAddress<KIND>(&rows.top, x1));
        } else {
            texels[i] = texel(u);
            texels[i + 1] = texel(next_u);
        }
    }
}

// A row's texels: a triangle's coordinates step from pixel to pixel, S
// with T in one register; a sprite's S is worked out at each pixel. The
// texels written alias nothing read, so the texture's fields stay in
// registers.
template <int KIND, bool HELD, bool UV, int FILTER, bool SPRITE>
static void SpanSampleRow(const HOSTTEXTURESPAN *span, const HOSTTEXTUREROW *row, uint32_t *__restrict texels)
{
    if constexpr (SPRITE && FILTER < 2 && UV) {
        SpanSampleSpriteRow<KIND, HELD, UV, FILTER == 1, false>(span, row, texels);
    } else if constexpr (SPRITE && FILTER < 2) {
        if (row->q == 1.0) // as a sprite's Q mostly is
            SpanSampleSpriteRow<KIND, HELD, UV, FILTER == 1, true>(span, row, texels);
        else
            SpanSampleSpriteRow<KIND, HELD, UV, FILTER == 1, false>(span, row, texels);
    } else if constexpr (!UV && !SPRITE) {
        const HOSTTEXTURE *t = &span->texture;
        const __m128d scale = _mm_set_pd((double)(16 << t->level[0].height_log2), (double)(16 << t->level[0].width_log2));
        const __m128d step = _mm_set_pd(row->dt, row->ds);
        __m128d st = _mm_set_pd(row->t, row->s);
        // Q in both lanes, stepped in both alike.
        const __m128d q_step = _mm_set1_pd(row->dq);
        __m128d qq = _mm_set1_pd(row->q);
        TexelRows<FILTER == 1> rows = {span};
        for (int i = 0; i < row->count; i++) {
            __m128d at = _mm_mul_pd(_mm_div_pd(st, qq), scale);
            int u, v;
            Floor2(at, &u, &v);
            if constexpr (FILTER < 2)
                texels[i] = SpanLevel0<KIND, HELD, FILTER == 1>(span, &rows, u, v);
            else
                texels[i] = SpanChosen<KIND, HELD>(span, u, v, _mm_cvtsd_f64(qq));
            st = _mm_add_pd(st, step);
            qq = _mm_add_pd(qq, q_step);
        }
    } else {
        double s = row->s, t = row->t, q = row->q;
        TexelRows<FILTER == 1> rows = {span};
        for (int i = 0; i < row->count; i++) {
            if constexpr (SPRITE)
                s = row->s + row->ds * ((row->first + i) - row->origin);
            if constexpr (UV && FILTER < 2)
                texels[i] = SpanLevel0<KIND, HELD, FILTER == 1>(span, &rows, Floor(s), Floor(t));
            else
                texels[i] = SpanSample<KIND, HELD, UV>(span, s, t, q);
            if constexpr (!SPRITE) {
                s += row->ds;
                t += row->dt;
                q += row->dq;
            }
        }
    }
}

template <int KIND, bool HELD> static HOSTTEXTURESAMPLER SamplerOfKind(bool uv, int filter, bool sprite)
{
#define SAMPLERS(UV, SPRITE) {SpanSampleRow<KIND, HELD, UV, 0, SPRITE>, SpanSampleRow<KIND, HELD, UV, 1, SPRITE>, \
                              SpanSampleRow<KIND, HELD, UV, 2, SPRITE>}
    static const HOSTTEXTURESAMPLER samplers[2][2][3] = {
        {SAMPLERS(false, false), SAMPLERS(false, true)},
        {SAMPLERS(true, false), SAMPLERS(true, true)},
    };
#undef SAMPLERS
    return samplers[uv][sprite][filter];
}

template <bool HELD> static HOSTTEXTURESAMPLER SamplerOf(int kind, bool uv, int filter, bool sprite)
{
    switch (kind) {
    case KIND_24: return SamplerOfKind<KIND_24, HELD>(uv, filter, sprite);
    case KIND_16: return SamplerOfKind<KIND_16, HELD>(uv, filter, sprite);
    case KIND_8: return SamplerOfKind<KIND_8, HELD>(uv, filter, sprite);
    case KIND_4: return SamplerOfKind<KIND_4, HELD>(uv, filter, sprite);
    case KIND_8H: return SamplerOfKind<KIND_8H, HELD>(uv, filter, sprite);
    case KIND_4HL: return SamplerOfKind<KIND_4HL, HELD>(uv, filter, sprite);
    case KIND_4HH: return SamplerOfKind<KIND_4HH, HELD>(uv, filter, sprite);
    default: return SamplerOfKind<KIND_32, HELD>(uv, filter, sprite);
    }
}

// The palettes as textures see them, expanded to 32 bits, in turn: the
// last is kept until the CLUT or what the expansion reads changes, as
// primitives mostly share one, and queued primitives read theirs in place
// while later ones expand others. The queue empties before the first is
// written over again, so no queued primitive reads one being rewritten.
enum { PALETTES = 256 };
static uint32_t palettes[PALETTES][256];
static unsigned int palettes_expanded;

static const uint32_t *ExpandPalette(const HOSTTEXTURE *t, unsigned int entries)
{
    static struct {
        unsigned int loads, entries, cpsm, csa, ta0, ta1;
        bool aem;
        const uint32_t *entry;
    } expanded = {~0u, 0, 0, 0, 0, 0, false, nullptr};
    if (expanded.loads != clut_loads || expanded.entries != entries || expanded.cpsm != t->cpsm ||
        expanded.csa != t->csa || expanded.ta0 != t->ta0 || expanded.ta1 != t->ta1 || expanded.aem != t->aem) {
        if (palettes_expanded % PALETTES == 0)
            HostDrawWait();
        uint32_t *entry = palettes[palettes_expanded++ % PALETTES];
        unsigned int offset = entries == 16 ? PaletteOffset(t->cpsm, t->csa) : 0;
        for (unsigned int i = 0; i < entries; i++)
            entry[i] = PaletteEntry(t, offset + i);
        expanded.loads = clut_loads;
        expanded.entries = entries;
        expanded.cpsm = t->cpsm;
        expanded.csa = t->csa;
        expanded.ta0 = t->ta0;
        expanded.ta1 = t->ta1;
        expanded.aem = t->aem;
        expanded.entry = entry;
    }
    return expanded.entry;
}

const uint32_t *HostTextureSpanPalette(const HOSTTEXTURE *t)
{
    int kind = KindOf(t->psm);
    return kind >= KIND_8 ? ExpandPalette(t, kind == KIND_8 || kind == KIND_8H ? 256 : 16) : nullptr;
}

void HostTextureSpanSetUp(const HOSTTEXTURE *t, const uint32_t *palette, bool sprite, bool held,
                          HOSTTEXTURESPAN *span)
{
    span->texture = *t;
    span->palette = palette;
    for (int l = 0; l <= t->max_level; l++)
        HostVramLayoutOf(t->level[l].bp, t->level[l].bw, t->psm, &span->level[l]);
    int kind = KindOf(t->psm);
    int filter = t->one_filter ? t->min_linear : 2;
    span->sample_row = held ? SamplerOf<true>(kind, t->uv, filter, sprite) : SamplerOf<false>(kind, t->uv, filter, sprite);
}

// Texels first to last along one axis of a level whose coordinates span
// [low, high] in 1/16 texel of level 0: a texel either side for the
// filter and for rounding, all of them once the range wraps.
static void TexelRange(const int *low_high, int level, unsigned int size_log2, bool clamp, unsigned int *first,
                       unsigned int *last)
{
    int size = 1 << size_log2;
    int low = low_high ? (low_high[0] >> (4 + level)) - 1 : 0;
    int high = low_high ? (low_high[1] >> (4 + level)) + 1 : size - 1;
    if (clamp) {
        low = std::clamp(low, 0, size - 1);
        high = std::clamp(high, 0, size - 1);
    } else if (low < 0 || high >= size) {
        low = 0;
        high = size - 1;
    }
    *first = (unsigned int)low;
    *last = (unsigned int)high;
}

static void MarkPages(const HOSTTEXTURE *t, const int *u_range, const int *v_range, HOSTVRAMPAGES *pages)
{
    // Without mipmapping only level 0 is read.
    int levels = t->min_mode >= 2 ? t->max_level : 0;
    for (int l = 0; l <= levels; l++) {
        HOSTVRAMLAYOUT layout;
        const HOSTTEXTURELEVEL *level = &t->level[l];
        unsigned int x0, x1, y0, y1;
        TexelRange(u_range, l, level->width_log2, t->clamp_u, &x0, &x1);
        TexelRange(v_range, l, level->height_log2, t->clamp_v, &y0, &y1);
        if (HostVramLayoutOf(level->bp, level->bw, t->psm, &layout))
            HostVramAddPages(&layout, x0, y0, x1, y1, pages);
    }
}

void HostTextureMarkPages(const HOSTTEXTURE *t, const int *u_range, const int *v_range, HOSTVRAMPAGES *pages)
{
    if (u_range && v_range) {
        MarkPages(t, u_range, v_range, pages);
        return;
    }
    // The whole texture, as every triangle through ST asks: kept for the
    // texture last asked, as primitives mostly come in runs of one.
    static struct {
        bool valid;
        HOSTTEXTURE texture;
        HOSTVRAMPAGES pages;
    } whole;
    if (!whole.valid || memcmp(&whole.texture, t, sizeof *t) != 0) {
        whole.pages = {};
        MarkPages(t, nullptr, nullptr, &whole.pages);
        memcpy(&whole.texture, t, sizeof *t);
        whole.valid = true;
    }
    HostVramPagesJoin(pages, &whole.pages);
}
