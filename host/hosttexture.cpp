// Texel fetch and filtering. Every texel and palette entry is read through
// the video memory's layout for its format, so areas drawn in one format and
// read in another give the console's result.
#include "host/hosttexture.h"

#include "host/hostgs.h"
#include "host/hostvram.h"

#include <algorithm>
#include <cmath>

// The CLUT buffer: 512 halfwords. A CT32 entry keeps its low half at n and
// its high half at n + 256; a CT16 entry is one halfword.
static uint16_t clut[512];
static unsigned int cbp0, cbp1; // the CBP of the last loads with CLD 2/4 and 3/5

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
    bool wide = Indexed8(psm);
    unsigned int entries = wide ? 256 : 16, width = wide ? 16 : 8;
    unsigned int offset = wide ? 0 : PaletteOffset(cpsm, Bits(tex0, 56, 5));
    for (unsigned int i = 0; i < entries; i++) {
        unsigned int at = wide ? PalettePosition(i) : i;
        unsigned int entry = HostVramRead(cbp, 1, cpsm, at % width, at / width);
        clut[offset + i] = (uint16_t)entry;
        if (cpsm == PSMCT32)
            clut[offset + i + 256] = (uint16_t)(entry >> 16);
    }
}

bool HostTextureSetUp(HOSTTEXTURE *t, int context, bool uv)
{
    uint64_t tex0 = HostGsRegisterValue(GS_TEX0_1 + context);
    uint64_t tex1 = HostGsRegisterValue(GS_TEX1_1 + context);
    uint64_t clamp = HostGsRegisterValue(GS_CLAMP_1 + context);
    uint64_t texa = HostGsRegisterValue(GS_TEXA);
    const uint64_t miptbp[2] = {HostGsRegisterValue(GS_MIPTBP1_1 + context),
                                HostGsRegisterValue(GS_MIPTBP2_1 + context)};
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
    cache_primitive++;
    t->level[0] = {Bits(tex0, 0, 14), Bits(tex0, 14, 6), tw, th};
    for (unsigned int l = 1; l < 7; l++) {
        uint64_t word = miptbp[(l - 1) / 3];
        int shift = (int)(l - 1) % 3 * 20;
        t->level[l] = {Bits(word, shift, 14), Bits(word, shift + 14, 6), tw > l ? tw - l : 0, th > l ? th - l : 0};
    }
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

static int Wrap(int i, unsigned int size_log2, bool clamp)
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
