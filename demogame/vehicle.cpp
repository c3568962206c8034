// Vehicle dispatch, the drawing of vehicles that are only a character
// model, and the float routines the vehicle models share.
#include "demogame/vehicle.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/creature_draw.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/startup.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_jeep.h"
#include "demogame/vehicle_orvix.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khrand.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>

// Routes each step and draw of a vehicle by the kind in c->obj.vehicle, and draws a plain
// character-model vehicle through a matrix built in mTEMP. The easing routines stack up:
// HalfLifeFraction turns a step length into a fraction, SeekHalfLife applies it to one float, and
// the vector and angle versions build on these two. Headings are float degrees here but 16-bit
// angles in the engine, and DegreesToAngle crosses over for the sine and cosine.
enum {
    FRAND_STEPS = 16384,
    LEVEL_FARM = 13,
    PRINTVEC_X = 100,
    STICK_X = 6, // bytes of the pad's raw record
    STICK_Y = 7,
};
static const float STICK_CENTRE = 127.0f, STICK_GAIN = 1.02f;

int VehicleDebugDraw;

void MoveVehicle(Creature *c, KHPAD *pad)
{
    switch (c->obj.vehicle) {
    case GLIDER:
        MoveGlider(c, pad);
        break;
    case ORVIXSPHERE:
        MoveOrvix(c, pad);
        break;
    default:
        MoveVehicleOther(c, pad);
    }
}

void DrawVehicle(Creature *c)
{
    if (c->obj.vehicle == ORVIXSPHERE)
        DrawOrvixsphere(c);
    else
        DrawVrompJeep(c);
}

// The character's loaded model, null when it has none.
static CharacterModel *VehicleModel(int character)
{
    // The range test comes first because character indexes CRemap; an entry of -1 is then caught
    // before it can index CModel.
    if (character < 0 || character >= MAXCHARACTERS || CRemap[character] == -1)
        return nullptr;
    return &CModel[CRemap[character]];
}

void DrawVehicleCharacterModel(Creature *c, int character)
{
    if (character == GLIDER) {
        DrawGlider(c);
        return;
    }
    CharacterModel *model = VehicleModel(character);
    if (!model)
        return;
    const GameObject *o = &c->obj;
    KHVEC scale = {o->scale, o->scale, o->scale};
    KhMtxSetScale(&mTEMP, &scale);
    // 0x8000 is half a turn in 16-bit angles. The cast wraps the sum, so a yaw of 0xC000 becomes
    // 0x4000.
    KhMtxRotateY(&mTEMP, (unsigned short)(o->yaw + 0x8000));
    KhMtxRotateZ(&mTEMP, o->zrot);
    KhMtxRotateX(&mTEMP, o->xrot);
    KhMtxTranslate(&mTEMP, &o->pos);
    if (character == GYRO)
        DrawCharacterModel(model, c, &mTEMP, nullptr, 1, nullptr, 1);
    else
        KhHGobjRndr(model->obj, &mTEMP, 1, nullptr);
}

void DrawExtraCreatures(void)
{
    if (Level == LEVEL_FARM)
        DrawFarmLevelExtra();
}

void InitVehicle(void)
{
    vehicle_ok = 0;
    VEHICLECONTROL = 0;
    JeepChassis = nullptr;
}

void DrawSphere(const KHVEC *centre, float radius, float f)
{
    if (!VehicleDebugDraw)
        return;
    KHVEC bottom = {centre->x, centre->y - radius * f, centre->z};
    SphereDraw(&bottom, radius, f);
}

void DrawLine(const KHVEC *from, const KHVEC *to, unsigned int colour)
{
    if (VehicleDebugDraw)
        KhRndrLine3dDbg(colour, from->x, from->y, from->z, to->x, to->y, to->z);
}

void DrawCross(const KHVEC *at, float size, unsigned int colour)
{
    // The arms reach size to both sides, so a line is 2 * size long. DrawLine tests the debug
    // switch.
    const KHVEC axes[3] = {{size, 0, 0}, {0, size, 0}, {0, 0, size}};
    for (const KHVEC &axis : axes) {
        KHVEC from, to;
        KhVecSub(&from, at, &axis);
        KhVecAdd(&to, at, &axis);
        DrawLine(&from, &to, colour);
    }
}

void PrintVec(int row, const KHVEC *v)
{
    if (VehicleDebugDraw)
        KhFntPrintEx(PRINTVEC_X, row * SHEIGHT / 2, 0, "Vec    %1.3f %1.3f %1.3f", v->x, v->y, v->z);
}

float HalfLifeFraction(float h, float dt)
{
    // A zero half-life cannot be divided by; 1 lands the seek on its target in one step.
    if (h == 0.0f)
        return 1.0f;
    // dt = h gives 0.5 and dt = 2h gives 0.75, the same as two steps of h, so easing does not
    // depend on how the time is split.
    return 1.0f - 1.0f / exp2f(dt / h);
}

void SeekHalfLife(float *value, float target, float h, float dt)
{
    *value += (target - *value) * HalfLifeFraction(h, dt);
}

void SeekHalfLifeNUVEC(KHVEC *value, const KHVEC *target, float h, float dt)
{
    SeekHalfLife(&value->x, target->x, h, dt);
    SeekHalfLife(&value->y, target->y, h, dt);
    SeekHalfLife(&value->z, target->z, h, dt);
}

// Wrapping the difference before scaling turns the short way: from 350 to 10 it is +20, not -340.
// The result is not wrapped and can pass 360.
void SeekAngHalfLife360f(float *degrees, float target, float h, float dt)
{
    *degrees += Rationalise360f(target - *degrees) * HalfLifeFraction(h, dt);
}

float Rationalise360f(float degrees)
{
    // fmodf keeps the sign of its argument: 190 gives 10 - 180 = -170, but -190 gives -10 - 180 =
    // -190, which the return lifts to 170.
    float r = fmodf(degrees + 180.0f, 360.0f) - 180.0f;
    return r < -180.0f ? r + 360.0f : r;
}

void ApplyFriction(float *value, float friction, float dt)
{
    // Must not be negative, or the value would be pushed away from 0. With a step of 0.2, 0.5 goes
    // to 0.3, 0.1 and then 0.
    float step = friction * dt;
    if (*value > step)
        *value -= step;
    else if (*value < -step)
        *value += step;
    else
        *value = 0.0f;
}

// The mask wraps whole turns and negatives: -90 scales to -16384, which becomes 0xC000.
int DegreesToAngle(float degrees) { return KhSatInt(degrees * (65536.0f / 360.0f)) & 0xFFFF; }

float Sin360f(float degrees) { return KhTrigSin(DegreesToAngle(degrees)); }
float Cos360f(float degrees) { return KhTrigCos(DegreesToAngle(degrees)); }

float frand(void) { return (float)(KhRand(&game_rand) % FRAND_STEPS) / (float)FRAND_STEPS; }

float fsign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

float DotProduct(const KHVEC *a, const KHVEC *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void CrossProduct(KHVEC *out, const KHVEC *a, const KHVEC *b)
{
    // Built in a local so that out may be the same vector as a or b.
    KHVEC r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}

float VehicleStick(const KHPAD *pad, float dead, float range, float *heading)
{
    if (!pad)
        return -1.0f;
    // The raw bytes run from 0 to 255, so the centred values span -127 to 128; z is negated,
    // making the smaller byte values positive.
    float x = pad->read_data[STICK_X] - STICK_CENTRE, z = -(pad->read_data[STICK_Y] - STICK_CENTRE);
    float m = sqrtf(x * x + z * z);
    if (m < dead)
        return -1.0f;
    *heading = (float)((GameCam.yaw + KhAtan2D(x, z)) & 0xFFFF) / (65536.0f / 360.0f);
    // A push exactly at dead gives 0, distinct from the -1 of no push. With dead 27 and range 102,
    // a push of 127 gives 100 * 1.02 / 102 = 1; the cap holds diagonals, which reach further.
    return fminf((m - dead) * STICK_GAIN / range, 1.0f);
}

int MyInitModel(Creature *record, int character, int action)
{
    CharacterModel *model = VehicleModel(character);
    if (!model)
        return 0;
    record->obj.model = model;
    // Setting the three to one action leaves no change of action pending.
    record->obj.anim.action = record->obj.anim.old_action = record->obj.anim.new_action = (short)action;
    record->obj.anim.time = 1.0f;
    record->obj.anim.blending = record->obj.anim.finished = 0;
    return 1;
}

void MyDrawModel(Creature *record, const KHMTX *matrix)
{
    DrawCharacterModel(record->obj.model, record, matrix, nullptr, 1, nullptr, 1);
}
