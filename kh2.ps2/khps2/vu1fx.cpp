// The screen-space sprite effects of the fx packet: byte pickers that read
// the blue or green bytes of a 32-bit picture through an 8-bit view, the
// four-pass tile effect, and sprite tables of one or two sprites per step.
// Sprites go out as REGLIST packets (ST, XYZ2, ST, XYZ2) in two halves of
// the buffer, so one half is built while the GIF reads the other.
#include "khps2/vu1rndr.h"

#include <cstring>

typedef struct SpriteBatch {
    HOSTVU *vu;
    unsigned int first, stride, max; // the first half's tag, halves apart, sprites per packet
    const uint32_t *tag;             // the record's REGLIST sprite tag
    unsigned int half, count;
    uint32_t z;
} SpriteBatch;

static SpriteBatch Batch(HOSTVU *vu, unsigned int first, unsigned int stride, unsigned int max,
                         unsigned int tag, uint32_t z = 0)
{
    return {vu, vu->top + first, stride, max, VuWords(vu, vu->top + tag), 0, 0, z};
}

// The packet so far with its NLOOP and EOP, then the other half.
static void Send(SpriteBatch *b)
{
    if (!b->count)
        return;
    unsigned int at = b->first + b->half * b->stride;
    uint32_t *tag = VuWords(b->vu, at);
    memcpy(tag, b->tag, 16);
    tag[0] = (tag[0] & ~0xFFFFu) | 0x8000 | b->count;
    HostVuXgKick(b->vu, at);
    b->half ^= 1;
    b->count = 0;
}

// One sprite from (s, t, x, y) to (s, t, x, y); a corner's X and Y (GS
// units) go as X + Y x 65536 beside Z.
static void Add(SpriteBatch *b, const float from[4], const float to[4])
{
    unsigned int at = b->first + b->half * b->stride + 1 + 2 * b->count;
    const float *corners[2] = {from, to};
    for (int k = 0; k < 2; k++) {
        uint32_t *d = VuWords(b->vu, at + k);
        memcpy(d, corners[k], 8);
        d[2] = (uint32_t)VuFtoi(corners[k][2]) + (uint32_t)VuFtoi(corners[k][3]) * 65536u;
        d[3] = b->z;
    }
    if (++b->count == b->max)
        Send(b);
}

// A one-quadword packet behind the record's tag at tag.
static void KickWrite(HOSTVU *vu, unsigned int at, unsigned int tag, const uint32_t value[4])
{
    memcpy(VuWords(vu, at), VuWords(vu, vu->top + tag), 16);
    memcpy(VuWords(vu, at + 1), value, 16);
    HostVuXgKick(vu, at);
}

// The byte pickers: per cell of 8 x 4 pixels three sprites whose texels
// are the cell's bytes of one colour channel.
enum { BG_OUT = 6, BG_STRIDE = 181, BG_MAX = 90 };

typedef struct PickSprite {
    float from[2], to[2]; // pixels from the cell's corner
    float s0, s1, t0;     // s in 1/256, t in 1/2048 past the cell's own
} PickSprite;

static void Pickup(HOSTVU *vu, const PickSprite (&sprites)[3])
{
    static const uint32_t white[4] = {128, 128, 128, 128};
    unsigned int top = vu->top;
    KickWrite(vu, top + 4, 0, white);
    const float *cells = VuFloats(vu, top + 2), *origin = VuFloats(vu, top + 3);
    int first_column = VuFtoi(cells[0]), first_row = VuFtoi(cells[1]);
    int columns = VuFtoi(cells[2]), rows = VuFtoi(cells[3]);
    SpriteBatch batch = Batch(vu, BG_OUT, BG_STRIDE, BG_MAX, 1);
    for (int r = first_row; r < first_row + rows; r++)
        for (int c = first_column; c < first_column + columns; c++) {
            float x = origin[0] + 128.0f * (float)c, y = origin[1] + 64.0f * (float)r;
            float s = (float)c / 64.0f, t = (float)r / 128.0f;
            for (const PickSprite &p : sprites) {
                float t0 = t + p.t0 / 2048.0f;
                const float from[4] = {s + p.s0 / 256.0f, t0, x + 16.0f * p.from[0], y + 16.0f * p.from[1]};
                const float to[4] = {s + p.s1 / 256.0f, t0 + 1.0f / 1024.0f, x + 16.0f * p.to[0],
                                     y + 16.0f * p.to[1]};
                Add(&batch, from, to);
            }
        }
    Send(&batch);
}

void pickup_blue(HOSTVU *vu)
{
    static const PickSprite blue[3] = {
        {{4, 2}, {8, 4}, 2, 3, 137}, {{0, 2}, {4, 4}, 3, 4, 137}, {{0, 0}, {8, 2}, 2, 4, 129}};
    Pickup(vu, blue);
}

void pickup_green(HOSTVU *vu)
{
    static const PickSprite green[3] = {
        {{4, 0}, {8, 2}, 0, 1, 5}, {{0, 0}, {4, 2}, 1, 2, 5}, {{0, 2}, {8, 4}, 0, 2, 13}};
    Pickup(vu, green);
}

// Four passes over each of sixteen 64 x 32 pixel tiles, 128 sprites each.
enum { GB_ORIGINS = 5, GB_TILES = 16, GB_COLOUR = 21, GB_ALPHA = 23, GB_OUT = 25, GB_STRIDE = 161, GB_MAX = 80 };

void pickup_gb(HOSTVU *vu)
{
    static const struct {
        uint32_t colour[4];
        float row_st[2][2]; // s, t offsets of rows A and B
    } passes[4] = {
        {{128, 0, 0, 0}, {{0.00830078125f, 0.00048828125f}, {0.00048828125f, 0.00244140625f}}},
        {{0, 0, 128, 128}, {{0.03955078125f, 0.00048828125f}, {0.03173828125f, 0.00244140625f}}},
        {{0, 128, 0, 128}, {{0.00048828125f, 0.00634765625f}, {0.00830078125f, 0.00439453125f}}},
        {{0, 0, 0, 128}, {{0.03173828125f, 0.00634765625f}, {0.03955078125f, 0.00439453125f}}},
    };
    unsigned int top = vu->top;
    for (unsigned int tile = 0; tile < GB_TILES; tile++) {
        const float *origin = VuFloats(vu, top + GB_ORIGINS + tile);
        for (int pass = 0; pass < 4; pass++) {
            KickWrite(vu, top + GB_COLOUR, 0, passes[pass].colour);
            KickWrite(vu, top + GB_ALPHA, 1, VuWords(vu, top + (pass ? 3 : 2)));
            SpriteBatch batch = Batch(vu, GB_OUT, GB_STRIDE, GB_MAX, 4);
            for (int group = 0; group < 4; group++)
                for (int row = 0; row < 8; row++)
                    for (int column = 0; column < 2; column++)
                        for (int ab = 0; ab < 2; ab++) {
                            const float *st = passes[pass].row_st[ab];
                            const float from[4] = {
                                origin[0] + 0.125f * group + 0.0625f * column + st[0],
                                origin[1] + 0.0078125f * row + st[1],
                                origin[2] + 16.0f * (16 * group + 8 * column),
                                origin[3] + 16.0f * (4 * row + 2 * ab),
                            };
                            const float to[4] = {from[0] + 0.0068359375f, from[1] + 0.0009765625f,
                                                 from[2] + 16.0f * 7.5f, from[3] + 16.0f * 1.5f};
                            Add(&batch, from, to);
                        }
            Send(&batch);
        }
    }
}

// Sprite tables: a header (depth, -, rows per block, blocks), the row step,
// then per block the sprites per row, the colour and one or two sprites'
// start, extent and step, all as (s, t, x, y). Each row's packet is sent
// before the next row begins.
enum { TAB_HDR = 2, TAB_ROWSTEP = 3, TAB_BLOCKS = 4, TAB_MAX = 60, TAB_STRIDE = 124 };

static void SpriteTable(HOSTVU *vu, unsigned int sprites_per_step, unsigned int first)
{
    unsigned int top = vu->top, block_qwords = 2 + 3 * sprites_per_step;
    const uint32_t *header = VuWords(vu, top + TAB_HDR);
    uint32_t z = (uint32_t)VuFtoi(VuFloats(vu, top + TAB_HDR)[0]);
    int rows = (int32_t)header[2], blocks = (int32_t)header[3];
    const float *row_step = VuFloats(vu, top + TAB_ROWSTEP);
    for (int block = 0; block < blocks; block++) {
        unsigned int at = top + TAB_BLOCKS + block_qwords * block;
        int count = (int32_t)VuWords(vu, at)[3];
        KickWrite(vu, first - 2 + top, 0, VuWords(vu, at + 1));
        SpriteBatch batch = Batch(vu, first, TAB_STRIDE, TAB_MAX, 1, z);
        for (int row = 0; row < rows; row++) {
            for (int k = 0; k < count; k++)
                for (unsigned int sprite = 0; sprite < sprites_per_step; sprite++) {
                    const float *start = VuFloats(vu, at + 2 + 3 * sprite);
                    const float *extent = VuFloats(vu, at + 3 + 3 * sprite), *step = VuFloats(vu, at + 4 + 3 * sprite);
                    float from[4], to[4];
                    for (int lane = 0; lane < 4; lane++) {
                        from[lane] = start[lane] + row_step[lane] * (float)row + step[lane] * (float)k;
                        to[lane] = from[lane] + extent[lane];
                    }
                    Add(&batch, from, to);
                }
            Send(&batch);
        }
    }
}

void pickup_sprtab(HOSTVU *vu) { SpriteTable(vu, 1, 87); }

void pickup_spr2tab(HOSTVU *vu) { SpriteTable(vu, 2, 71); }
