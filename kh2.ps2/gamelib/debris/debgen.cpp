// Particle generation: the eight orders that write a new particle into its
// instance's sets, the momentum adjusters that bend it, and the per-type
// particle table of 64 rows the VU1 particle program draws from. Random
// numbers come from the C library's rand (0 to 2^31 - 1), in the order drawn.
#include "gamelib/debris/debris.h"

#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Generate runs the steps shared by the placing functions: it picks the next slot round robin,
// stamps birth time and rate, calls the order's placing function, then the instance's adjuster,
// then adds the start offset if the order wants it. A particle thus becomes eight floats that are
// not touched again until the slot is reused. Its look comes from the type's table, which is
// filled on the first particle by sampling the gradients at 64 ages. Rate ties the two together:
// it is rows per second, 64 over life.
enum { SLOT_START = 0, SLOT_BIRTH = 3, SLOT_VELOCITY = 4, SLOT_RATE = 7 };

// The single-precision value nearest 0.7 x 2^31: life stretches by up to
// about 143 %.
static const float STRETCH_DIVISOR = 1503238528.0f;
static const double TWO_TO_31 = 2147483648.0;

// The largest values of rand round up to 2^31 as floats, so a scale of range / 2^31 can reach the
// full range and not just come close to it.
static float R(void) { return (float)rand(); }

static KHVEC Get(const KHDMAPTL *p, int at) { return {p->data[at], p->data[at + 1], p->data[at + 2]}; }

static void Put(KHDMAPTL *p, int at, const KHVEC &v)
{
    p->data[at] = v.x;
    p->data[at + 1] = v.y;
    p->data[at + 2] = v.z;
}

// Draws one number. With life 2 and r = 2^30 the life becomes 2 + 2 x 0.714 = 3.43 seconds and the
// rate 64 / 3.43 = 18.7 rows a second instead of 32.
static float StretchedRate(const EffectType *type)
{
    float r = R();
    return KhSatDiv(64.0f, type->life + type->life * r / STRETCH_DIVISOR);
}

typedef void (*PLACEFN)(DebrisKey *key, EffectType *type, KHDMAPTL *p);

// The steps every order shares around its own placing.
static int Generate(DebrisKey *key, EffectType *type, PLACEFN place, bool offset)
{
    // Indices wrap at capacity, not at the end of the last set, so the oldest particle is
    // overwritten first. The caller must hold at least one set: with capacity 0 the index is still
    // 0 and chunks[0] is written.
    if (key->next_particle >= key->capacity)
        key->next_particle = 0;
    int i = key->next_particle++;
    KHDMAPTL *p = &key->chunks[i / KHDMAPTLSET_SLOTS]->slot[i % KHDMAPTLSET_SLOTS];
    p->data[SLOT_BIRTH] = globaltime;
    // Stamped before placing, because PlacePosRandTime and GenDebMomAdjFromPosRevTree replace it
    // with a stretched rate.
    p->data[SLOT_RATE] = KhSatDiv(64.0f, type->life);
    place(key, type, p);
    // Runs before the offset is added, so adjusters that derive velocity from the start see a
    // position relative to the emitter and not one in the world.
    if (key->mom_fn)
        key->mom_fn(key, type, p);
    if (offset) {
        KHVEC start = Get(p, SLOT_START);
        KhVecAdd(&start, &start, &key->start_offset);
        Put(p, SLOT_START, start);
    }
    // If no table is left the pointer stays null and the next particle tries again; DebrisDraw
    // skips the type until then.
    if (!type->dma_type)
        GenericDebinfoDmaTypeUpdate(type);
    return i;
}

static void PlaceNormal(DebrisKey *key, EffectType *type, KHDMAPTL *p)
{
    const KHVEC &rs = type->rand_start, &rss = type->rand_start_scale;
    const KHVEC &re = type->rand_emit, &res = type->rand_emit_scale;
    // Braced initialisers are evaluated left to right, which fixes the draws as x, y, z. Passing
    // the same calls as function arguments would leave their order open. With rand_start 10 and a
    // scale of 20 / 2^31 the result lies between -10 and 10.
    KHVEC offset = {R() * rss.x - rs.x, R() * rss.y - rs.y, R() * rss.z - rs.z};
    // emit_velocity is added before the rotation, so it acts along the emitter's own y axis.
    KHVEC velocity = {R() * res.x - re.x, R() * res.y - re.y + type->emit_velocity, R() * res.z - re.z};
    KhVecMtxRotate(&offset, &offset, &key->emit_matrix);
    KhVecMtxRotate(&velocity, &velocity, &key->emit_matrix);
    Put(p, SLOT_START, offset);
    Put(p, SLOT_VELOCITY, velocity);
}

// Base plus a random share of scale, for start and velocity alike. The emitter matrix plays no
// part here, and the order is registered without the start offset.
static void PlacePos(DebrisKey *, EffectType *type, KHDMAPTL *p)
{
    const KHVEC &ps = type->pos_scale, &pb = type->pos_base, &vs = type->vel_scale, &vb = type->vel_base;
    KHVEC start = {R() * ps.x + pb.x, R() * ps.y + pb.y, R() * ps.z + pb.z};
    KHVEC velocity = {R() * vs.x + vb.x, R() * vs.y + vb.y, R() * vs.z + vb.z};
    Put(p, SLOT_START, start);
    Put(p, SLOT_VELOCITY, velocity);
}

// The vertical part of both waterfall orders.
static void PlaceFallHeight(EffectType *type, KHDMAPTL *p)
{
    p->data[SLOT_START + 1] = R() * type->pos_scale.y + type->pos_base.y;
    p->data[SLOT_VELOCITY + 1] = R() * type->vel_scale.y + type->vel_base.y;
}

static void PlaceWaterFall(DebrisKey *, EffectType *type, KHDMAPTL *p)
{
    // Angles count 65536 to a turn. The start lies on a line through the centre at angle 14000, up
    // to 0.3 to either side; the velocity is 1.5 times that start plus a speed of 1.0 to 2.5
    // towards angle 30000.
    float f = (float)((double)rand() * 0.6 / TWO_TO_31 - 0.3);
    float sx = f * KhTrigSin(14000), sz = f * KhTrigCos(14000);
    float g = (float)((double)rand() * 1.5 / TWO_TO_31 + 1.0);
    p->data[SLOT_START] = sx;
    p->data[SLOT_START + 2] = sz;
    p->data[SLOT_VELOCITY] = 1.5f * sx + g * KhTrigSin(30000);
    p->data[SLOT_VELOCITY + 2] = 1.5f * sz + g * KhTrigCos(30000);
    PlaceFallHeight(type, p);
}

// The splash starts on a ring drawn at random and moves out at twice its
// start; the third number drawn is a factor nothing uses.
static void PlaceWaterFallSplash(DebrisKey *, EffectType *type, KHDMAPTL *p)
{
    float magnitude = (float)(0.7 + 0.2 * (double)rand() / TWO_TO_31);
    // rand() / 65536 gives 0 to 32767, so the angle runs from 16384 to 49151. That is the half
    // turn in which the cosine is not positive, so z stays on one side.
    int angle = 16384 + rand() / 65536;
    // Leaving this draw out would shift the numbers that PlaceFallHeight and later particles
    // receive.
    rand();
    float sx = magnitude * KhTrigSin(angle), sz = magnitude * KhTrigCos(angle);
    p->data[SLOT_START] = sx;
    p->data[SLOT_START + 2] = sz;
    p->data[SLOT_VELOCITY] = 2.0f * sx;
    p->data[SLOT_VELOCITY + 2] = 2.0f * sz;
    PlaceFallHeight(type, p);
}

static void PlacePosRandTime(DebrisKey *key, EffectType *type, KHDMAPTL *p)
{
    // Drawn ahead of the six numbers of PlacePos; swapping the two calls would change every value.
    p->data[SLOT_RATE] = StretchedRate(type);
    PlacePos(key, type, p);
}

// Speed m along the emitter's y axis, turned about z by roll, then about y by yaw.
static void PlaceRadialVelocity(DebrisKey *key, KHDMAPTL *p, float m, int yaw, int roll)
{
    KHVEC v = {0.0f, m, 0.0f};
    KhVecRotateZ(&v, &v, roll);
    KhVecRotateY(&v, &v, yaw);
    KhVecMtxRotate(&v, &v, &key->emit_matrix);
    // The particle starts at the centre; Generate then moves it to start_offset, as both radial
    // orders ask for the offset.
    Put(p, SLOT_START, khvec_zero);
    Put(p, SLOT_VELOCITY, v);
}

static float RadialSpeed(const EffectType *type)
{
    // For the radial orders only the x components describe speed; y and z of the same vectors are
    // used as angles.
    return R() * type->rand_emit_scale.x - type->rand_emit.x + type->emit_velocity;
}

static void PlaceRadial(DebrisKey *key, EffectType *type, KHDMAPTL *p)
{
    const KHVEC &re = type->rand_emit, &res = type->rand_emit_scale, &rs = type->rand_start;
    float m = RadialSpeed(type);
    int yaw = KhSatInt(R() * res.y - re.y + rs.y);
    int roll = KhSatInt(R() * res.z - re.z + rs.z);
    PlaceRadialVelocity(key, p, m, yaw, roll);
}

// Only the speed is random. The direction comes from the instance's two rotors, which
// GenDebIndexRadialRotor advances after placing, so the first particle uses the rotors as they
// stood.
static void PlaceRadialRotor(DebrisKey *key, EffectType *type, KHDMAPTL *p)
{
    float m = RadialSpeed(type);
    int yaw = KhSatInt(key->rotor_y + type->rand_start.y);
    int roll = KhSatInt(key->rotor_z + type->rand_start.z);
    PlaceRadialVelocity(key, p, m, yaw, roll);
}

static short RotorStep(short rotor, float step)
{
    // A zero step resets the rotor instead of holding it. Otherwise the cast wraps to 16 bits:
    // 32000 + 1000 becomes -32536, which is the same direction on a 65536 turn.
    return step == 0.0f ? 0 : (short)KhSatInt(rotor + step);
}

int GenDebIndex(DebrisKey *key, EffectType *type) { return Generate(key, type, PlaceNormal, true); }
int GenDebIndexSort(DebrisKey *key, EffectType *type) { return GenDebIndex(key, type); }
int GenDebIndexPos(DebrisKey *key, EffectType *type) { return Generate(key, type, PlacePos, false); }
int GenDebIndexWaterFall(DebrisKey *key, EffectType *type) { return Generate(key, type, PlaceWaterFall, false); }

int GenDebIndexWaterFallSplash(DebrisKey *key, EffectType *type)
{
    return Generate(key, type, PlaceWaterFallSplash, false);
}

int GenDebIndexPosRandTime(DebrisKey *key, EffectType *type)
{
    return Generate(key, type, PlacePosRandTime, false);
}

int GenDebIndexRadial(DebrisKey *key, EffectType *type) { return Generate(key, type, PlaceRadial, true); }

int GenDebIndexRadialRotor(DebrisKey *key, EffectType *type)
{
    int i = Generate(key, type, PlaceRadialRotor, true);
    key->rotor_y = RotorStep(key->rotor_y, type->rand_emit.y);
    key->rotor_z = RotorStep(key->rotor_z, type->rand_emit.z);
    return i;
}

// Indexed by a type's gen_sort, so reordering the entries changes how existing types place their
// particles.
const DEBGENFN gensorttab[DEB_GEN_ORDERS] = {
    GenDebIndex,          GenDebIndexSort,         GenDebIndexPos,    GenDebIndexWaterFall,
    GenDebIndexWaterFallSplash, GenDebIndexPosRandTime, GenDebIndexRadial, GenDebIndexRadialRotor,
};

// Horizontal velocity = k x horizontal start.
static void HorizontalFromStart(KHDMAPTL *p, float k)
{
    p->data[SLOT_VELOCITY] = k * p->data[SLOT_START];
    p->data[SLOT_VELOCITY + 2] = k * p->data[SLOT_START + 2];
}

void GenDebMomAdjFromPos(DebrisKey *, EffectType *, KHDMAPTL *p)
{
    p->data[SLOT_VELOCITY] = (float)(2.0 * p->data[SLOT_START]);
    p->data[SLOT_VELOCITY + 2] = (float)(2.0 * p->data[SLOT_START + 2]);
}

// The particle heads for the vertical axis with a speed equal to its distance from it; the
// vertical velocity is kept.
void GenDebMomAdjFromPosRev(DebrisKey *, EffectType *, KHDMAPTL *p) { HorizontalFromStart(p, -1.0f); }
void GenDebMomAdjFromSplash(DebrisKey *, EffectType *, KHDMAPTL *p) { HorizontalFromStart(p, 4.0f); }
void GenDebMomAdjFromAshRock(DebrisKey *, EffectType *, KHDMAPTL *p) { HorizontalFromStart(p, 16.0f); }

void GenDebMomAdjFromPosRevTree(DebrisKey *, EffectType *type, KHDMAPTL *p)
{
    // Adds to the placed velocity instead of replacing it, and lowers the start with distance from
    // the axis. A start of x 3, z 4 is 5 away: y drops by 2 and the velocity gains (-1.8, -2.4).
    // The new rate costs one more random number.
    float sx = p->data[SLOT_START], sz = p->data[SLOT_START + 2];
    p->data[SLOT_VELOCITY] += -0.6f * sx;
    p->data[SLOT_VELOCITY + 2] += -0.6f * sz;
    p->data[SLOT_START + 1] -= (float)(0.4 * sqrt((double)(sx * sx + sz * sz)));
    p->data[SLOT_RATE] = StretchedRate(type);
}

void GenDebMomAdjFromPosAll(DebrisKey *, EffectType *, KHDMAPTL *p)
{
    KHVEC start = Get(p, SLOT_START);
    // Unlike the other adjusters this one also overwrites the vertical velocity: start (1, 2, 0)
    // gives velocity (5.4, 10.8, 0).
    KhVecScale(&start, &start, 5.4f);
    Put(p, SLOT_VELOCITY, start);
}

const DEBMOMFN gencodetab[DEB_MOM_ADJUSTERS] = {
    nullptr,
    GenDebMomAdjFromPos,
    GenDebMomAdjFromPosRev,
    GenDebMomAdjFromSplash,
    GenDebMomAdjFromAshRock,
    GenDebMomAdjFromPosRevTree,
    GenDebMomAdjFromPosAll,
};

// Which stages a gradient interpolates between at age t. An age no pair
// encloses takes stage 0 before stage 0's time, else the last stage of the
// non-decreasing run from stage 0.
typedef struct StagePick {
    // Equal indices mean a held stage, for which Interpolate returns its value unchanged.
    int lo, hi;
    float frac;
} StagePick;

// times points at the first stage's time and stride counts floats from one stage to the next. The
// first enclosing pair wins, so an age exactly on a shared time belongs to the earlier pair with
// frac 1.
static StagePick PickStages(const float *times, int stride, float t)
{
    auto time = [&](int k) { return times[k * stride]; };
    for (int k = 0; k < DEB_STAGES - 1; k++)
        if (time(k) <= t && t <= time(k + 1))
            return {k, k + 1, KhSatDiv(t - time(k), time(k + 1) - time(k))};
    if (t < time(0))
        return {0, 0, 0.0f};
    // Stops at the first drop in time, which lets a zeroed tail go unused. With times 0, 0.5, 0, 0
    // and so on, age 0.75 holds stage 1.
    int last = 0;
    while (last + 1 < DEB_STAGES && time(last + 1) >= time(last))
        last++;
    return {last, last, 0.0f};
}

static float Interpolate(const float *values, int stride, StagePick k)
{
    float lo = values[k.lo * stride], hi = values[k.hi * stride];
    return lo + k.frac * (hi - lo);
}

static float Gradient(const DebStage *stages, float t)
{
    enum { STRIDE = sizeof(DebStage) / sizeof(float) };
    return Interpolate(&stages[0].value, STRIDE, PickStages(&stages[0].time, STRIDE, t));
}

static unsigned int Bits(float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static void WriteCorners(unsigned char *table, int left, int top, int right, int bottom)
{
    const int uv[8] = {left, top, right, top, left, bottom, right, bottom};
    memcpy(table + PTT_CORNER_UV, uv, sizeof uv);
}

// Words 0 to 5 of a row: the corner offsets of the particle's quad, x
// components pre-multiplied for the 640-pixel screen.
static void WriteRowShape(unsigned int *row, float hw, float hh, float h, float s, float c, float jx, float jy)
{
    // Rotates the top corners (-hw, -hh) and (hw, -hh) into words 0, 1 and 4, 5; words 2, 3 hold
    // the edge vector (0, h) that leads to the bottom corners. Only x is scaled by 2.5. For a 20 x
    // 10 quad at angle 0 this gives (-25, -5), (0, 10) and (25, -5).
    const float k = 640.0f * (1.0f / 256.0f);
    row[0] = Bits((-hw * c - hh * s + jx) * k);
    row[1] = Bits(hw * s - hh * c + jy);
    row[2] = Bits(h * s * k);
    row[3] = Bits(h * c);
    row[4] = Bits((hw * c - hh * s + jx) * k);
    row[5] = Bits(-hw * s - hh * c + jy);
}

// The colour and alpha bytes replace the low 8 bits of words 0 to 3.
static void WriteRowColour(unsigned int *row, const int rgba[4])
{
    // Must follow WriteRowShape, which writes whole words. Losing the low mantissa bits changes a
    // coordinate by less than one part in 32768.
    for (int w = 0; w < 4; w++)
        row[w] = (row[w] & ~0xFFu) | ((unsigned int)rgba[w] & 0xFF);
}

static unsigned int *Row(unsigned char *table, int i) { return (unsigned int *)(table + PTT_ROWS + PTT_ROW_BYTES * i); }

static float Wobble(float amplitude, float frequency, float t)
{
    // Frequency counts turns per particle life: at 1, row 16 (t 0.25) gives angle 16384, a quarter
    // turn and the full amplitude.
    return amplitude * KhTrigSin(KhSatInt(frequency * t * 65536.0f) & 0xFFFF);
}

void GenericDebinfoDmaTypeUpdate(EffectType *type)
{
    if (!type->dma_type) {
        // Tables are handed out once and kept by the type; a later call with a table present
        // rewrites it in place.
        if (freeDmaDebType >= DEB_TYPES)
            return;
        type->dma_type = DmaDebTypes[freeDmaDebType++];
    }
    unsigned char *table = type->dma_type;
    memcpy(table + PTT_GRAVITY, &type->gravity, sizeof type->gravity);
    const float *rect = type->tex_rect;
    WriteCorners(table, KhSatInt(rect[0] * 16.0f), KhSatInt(rect[1] * 16.0f), KhSatInt(rect[2] * 16.0f),
                 KhSatInt(rect[3] * 16.0f));
    enum { COLOUR_STRIDE = sizeof(DebColourStage) / sizeof(float) };
    for (int i = 0; i < PTL_EFFECT_TABLE_ENTRIES; i++) {
        // The age is i / 64, so the last row is at 0.984 and a stage set at 1.0 is approached but
        // not reached.
        float t = (float)i * 0.015625f;
        float w = Gradient(type->width_grad, t), h = Gradient(type->height_grad, t);
        int angle = KhSatInt(Gradient(type->rotation_grad, t));
        // The cosine is read from the sine table a quarter turn ahead; the mask keeps the index
        // inside it for negative or large angles.
        float s = KhTrigSin(angle), c = KhTrigTable[(angle + 16384) & 0xFFFF];
        float jx = Wobble(type->jib_x_amp, type->jib_x_freq, t);
        float jy = Wobble(type->jib_y_amp, type->jib_y_freq, t);
        unsigned int *row = Row(table, i);
        WriteRowShape(row, w / 2.0f, h / 2.0f, h, s, c, jx, jy);
        const DebColourStage *colour = type->colour_grad;
        StagePick k = PickStages(&colour[0].time, COLOUR_STRIDE, t);
        const int rgba[4] = {
            KhSatInt(Interpolate(&colour[0].r, COLOUR_STRIDE, k)),
            KhSatInt(Interpolate(&colour[0].g, COLOUR_STRIDE, k)),
            KhSatInt(Interpolate(&colour[0].b, COLOUR_STRIDE, k)),
            KhSatInt(Gradient(type->alpha_grad, t)),
        };
        WriteRowColour(row, rgba);
    }
}

// A water ring: a 150 x 150 square turning 1/128 of a turn per row, faint
// blue, fading out over the last third.
void SplashEffect(unsigned char *table)
{
    const float gravity = -0.6f;
    memcpy(table + PTT_GRAVITY, &gravity, sizeof gravity);
    WriteCorners(table, 3072, 1024, 3568, 1520);
    for (int i = 0; i < PTL_EFFECT_TABLE_ENTRIES; i++) {
        float q = KhTrigSin(512 * i), p = KhTrigSin(16384 + 512 * i);
        unsigned int *row = Row(table, i);
        WriteRowShape(row, 75.0f, 75.0f, 150.0f, q, p, 0.0f, 0.0f);
        // Has to stand between the two calls: WriteRowShape would overwrite it, and WriteRowColour
        // stores alpha in this word's low bits.
        row[3] = Bits(-p * 150.0f);
        // The two branches meet at row 40, where 128 - 80 is also 48; from there alpha falls by 2
        // a row to 2 at row 63.
        const int rgba[4] = {30, 32, 48, i <= 40 ? 48 : 128 - 2 * i};
        WriteRowColour(row, rgba);
    }
}

// The splash's body: a square growing from 150 at a fixed quarter turn.
void SplashBodyEffect(unsigned char *table)
{
    const float gravity = 0.0f;
    memcpy(table + PTT_GRAVITY, &gravity, sizeof gravity);
    WriteCorners(table, 0, 0, 1008, 1008);
    float s = KhTrigSin(16384), c = KhTrigCos(16384);
    for (int i = 0; i < PTL_EFFECT_TABLE_ENTRIES; i++) {
        float half = (float)(75 + 2 * i), full = (float)(150 + 4 * i);
        unsigned int *row = Row(table, i);
        WriteRowShape(row, half, half, full, s, c, 0.0f, 0.0f);
        // Alpha falls from 80 at row 0 to 1 at row 63, while the side grows from 150 to 402.
        const int rgba[4] = {30, 32, 48, (5120 - 80 * i) / 64};
        WriteRowColour(row, rgba);
    }
}
