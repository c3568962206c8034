// The jeep model. Angles of the model are float degrees, speeds units per
// second; every step is one fixed tick. The driving creature is moved by
// the creature collision of the terrain library; the jeep's own record
// carries its heading, velocities, springs and tilt from drive to drive.
#include "demogame/vehicle_jeep.h"

#include "demogame/creatures.h"
#include "demogame/game_obj.h"
#include "demogame/shadcom.h"
#include "demogame/spline.h"
#include "demogame/vehicle.h"
#include "gamelib/terrain/terrain.h"
#include "khmath/khtrig.h"

#include <cmath>

// Moves a driven creature like a car, one MoveVehicleOther call per tick, with the state between
// ticks in the single PlayerBuggy record. The stick becomes heading, steer and throttle, these
// shape the velocity, and the terrain collision then moves the creature by it. Clearance, wheel
// springs and body tilt are measured from the new position, and the contact recorded there decides
// in the next tick whether gravity or the slope rules the vertical speed. The steps read each
// other's fields, so the order counts: driver and old heading first, springs before tilt, velocity
// correction after the collision.
enum {
    CONTACT_STEPS = 7, // the last three steps
    GROUND_CONTACT = 2,
    SHADOW_COLOUR = 127,
    SHADOWED_VEHICLE = 0,
};
static const float STICK_DEAD = 32.0f, STICK_RANGE = 96.0f;
static const float REVERSE_ANGLE = 100.0f, FORWARD_ANGLE = 20.0f, SLOW_TURN_ANGLE = 45.0f, SLOW_SPEED2 = 4.0f;
static const float REVERSE_THROTTLE = 0.5f;
static const float YAW_GAIN = 16.0f, YAW_HALF_LIFE = 0.25f, PIVOT_BEHIND = 0.53f;
static const float MAX_STEER = 45.0f, STEER_HALF_LIFE = 0.1f;
static const float SIDE_FRICTION = 6.0f, FORWARD_FRICTION = 2.5f, TOP_SPEED = 12.0f;
static const float DRIFT_FLIP = 0.1f, DRIFT_SETTLE = 0.05f, DRIFT_BUILD = 0.5f;
static const float GEAR_UP = 0.3f, GEAR_DOWN = 0.05f, DRIVE_HALF_LIFE = 0.2f, ACCEL_HALF_LIFE = 0.1f;
// GRAVITY_STEP comes off the vertical velocity once per step without being scaled by VEHICLE_DT,
// so it holds for one tick rate.
static const float GRAVITY_STEP = 0.5333333f, GROUND_FOLLOW = 0.05f;
static const float TERRAIN_THRESHOLD = 0.003f;
static const float WHEEL_CONTACT = 0.1f, STANDING = 0.025f, TILT_REACH = 0.25f;
static const float VELOCITY_HALF_LIFE = 0.1f;
static const float WHEEL_RAY = 0.4f, WHEEL_RISE = 0.0525f;
static const float FRONT_MIN = 0.19f, FRONT_REST = 0.28f, REAR_MIN = 0.27f, REAR_REST = 0.32f;
static const float TILT_SCALE = 1.6f, ROLL_GAIN = 30.0f, DRIFT_ROLL = 20.0f, PITCH_GAIN = 25.0f, ACCEL_PITCH = 20.0f;
static const float TILT_HALF_LIFE = 0.05f;
static const float STEERING_STEP = 0.025f;

BuggyData PlayerBuggy;
KHVEC vWHEEL[VEHICLE_WHEEL_POINTS];
VehicleData VData[VEHICLE_KINDS] = {{1.0f}, {0.4f}};
KHHGOBJ *JeepChassis;

// Moves by at most 0.025 a call and lands exactly on the target: 0.24 towards 0.25 gives 0.25, not
// 0.265.
void SteeringUpdate(float *value, float target)
{
    if (*value < target)
        *value = fminf(*value + STEERING_STEP, target);
    else
        *value = fmaxf(*value - STEERING_STEP, target);
}

// Rotates one arm by the new and by the old heading and keeps the difference, which is zero
// without a turn.
void CounterCentralRotationJeep(BuggyData *jeep)
{
    const KHVEC pivot = {0.0f, 0.0f, -PIVOT_BEHIND};
    KHVEC now, before;
    KhVecRotateY(&now, &pivot, DegreesToAngle(jeep->heading));
    KhVecRotateY(&before, &pivot, DegreesToAngle(jeep->old_heading));
    KhVecSub(&jeep->turn_offset, &now, &before);
}

void CounterCentralRotation(BuggyData *jeep) { CounterCentralRotationJeep(jeep); }

void TurnChassis(BuggyData *jeep)
{
    // The pull follows the sine of the heading error but stays full beyond 90 degrees, where a
    // sine would weaken again. At full throttle an error of 30 degrees adds 0.5 * 16 = 8 degrees
    // per second to the yaw rate; with no throttle the turn just dies away.
    float e = Rationalise360f(jeep->target_heading - jeep->heading);
    float k = e > 90.0f ? 1.0f : e < -90.0f ? -1.0f : Sin360f(e);
    jeep->yaw_rate += jeep->throttle * k * YAW_GAIN;
    jeep->heading += jeep->yaw_rate * VEHICLE_DT;
    SeekHalfLife(&jeep->yaw_rate, 0.0f, YAW_HALF_LIFE, VEHICLE_DT);
    // The chassis pivots about a point behind its centre.
    CounterCentralRotationJeep(jeep);
}

void SpinWheelsJeep(BuggyData *jeep)
{
    float roll = jeep->local_vel.z * VEHICLE_DT * 360.0f * 2.0f / 10.0f;
    // TurnChassis sums the heading without wrapping it, so this plain difference has no jump at
    // 360 degrees.
    float turn = (jeep->heading - jeep->old_heading) * 0.8f;
    float steer = turn + (jeep->steer - jeep->old_steer) * 0.25f;
    float spin = 4.0f * jeep->throttle * 360.0f * VEHICLE_DT / (jeep->gear + 1.0f);
    float driven = fmaxf(roll, spin);
    float *w = jeep->wheel_spin;
    w[0] = Rationalise360f(w[0] - (roll + steer));
    w[1] = Rationalise360f(w[1] - (roll - steer));
    w[2] = Rationalise360f(w[2] - (driven - turn));
    w[3] = Rationalise360f(w[3] - (driven + turn));
}

void SpinWheels(BuggyData *jeep) { SpinWheelsJeep(jeep); }

void DriveJeep(BuggyData *jeep, const KHPAD *pad)
{
    jeep->stick_throttle = VehicleStick(pad, STICK_DEAD, STICK_RANGE, &jeep->target_heading);
    // Aiming at the present heading makes the error 0, so an idle stick adds no yaw and also ends
    // reversing in the test below.
    if (jeep->stick_throttle < 0.0f) {
        jeep->stick_throttle = 0.0f;
        jeep->target_heading = jeep->heading;
    }

    float d = fabsf(Rationalise360f(jeep->target_heading - jeep->heading));
    jeep->stick_angle = d;
    float w = jeep->vel.x * jeep->vel.x + jeep->vel.z * jeep->vel.z;
    // Reversing starts beyond 100 degrees, or beyond 45 when slower than 2 units per second (w is
    // the squared speed), but ends only within 20. The gap stops flickering: at 60 degrees and
    // speed 3 a forward jeep stays forward and a reversing one stays reversing.
    bool forwards = (!jeep->reversing || d <= FORWARD_ANGLE) && d <= REVERSE_ANGLE &&
                    (w >= SLOW_SPEED2 || d <= SLOW_TURN_ANGLE);
    jeep->reversing = !forwards;
    jeep->throttle = jeep->stick_throttle;
    // Reversing gives no backward drive: ProcessMovement lets the gear sink to 0, and this floor
    // keeps TurnChassis swinging the heading round even on a light stick.
    if (jeep->reversing)
        jeep->throttle = fmaxf(jeep->throttle, REVERSE_THROTTLE);

    TurnChassis(jeep);

    // Measured again after TurnChassis, so the wheels steer by the error that is still left.
    float wanted = Rationalise360f(jeep->target_heading - jeep->heading);
    wanted = fminf(fmaxf(wanted, -MAX_STEER), MAX_STEER);
    SeekAngHalfLife360f(&jeep->steer, wanted, STEER_HALF_LIFE, VEHICLE_DT);

    SpinWheelsJeep(jeep);
    jeep->heading_copy = jeep->heading;
    jeep->drive_dir = jeep->heading + jeep->steer;
    SpinWheelsJeep(jeep);
}

// Sideways speed has priority and forward speed gets the rest of the circle: with max 12 and x
// 7.2, z is cut to 9.6. Clamping x first keeps the root's argument from going negative.
void LimitSpeedZbyXZ(KHVEC *v, float max)
{
    v->x = fminf(fmaxf(v->x, -max), max);
    v->z = fminf(v->z, sqrtf(max * max - v->x * v->x));
}

void ProcessMovement(BuggyData *jeep)
{
    // In the frame of drive_dir x is skid and z is travel; the stronger friction on x is what
    // bends the path towards the steered direction.
    KHVEC v;
    KhVecRotateY(&v, &jeep->vel, DegreesToAngle(-jeep->drive_dir));

    float side = v.x;
    ApplyFriction(&v.x, SIDE_FRICTION, VEHICLE_DT);
    jeep->side_decel = (side - v.x) / VEHICLE_DT / SIDE_FRICTION;

    // A skid that changes side starts its drift afresh.
    if ((jeep->side_decel < -DRIFT_FLIP && jeep->side_drift > DRIFT_FLIP) ||
        (jeep->side_decel > DRIFT_FLIP && jeep->side_drift < -DRIFT_FLIP))
        jeep->side_drift = 0.0f;
    // Drift builds with a half-life of 0.5 s but settles with 0.05 s once it exceeds the present
    // side deceleration.
    float h = fabsf(jeep->side_drift) > fabsf(jeep->side_decel) ? DRIFT_SETTLE : DRIFT_BUILD;
    SeekHalfLife(&jeep->side_drift, jeep->side_decel, h, VEHICLE_DT);

    ApplyFriction(&v.z, FORWARD_FRICTION, VEHICLE_DT);
    float coasting = v.z;

    if (jeep->reversing)
        SeekHalfLife(&jeep->gear, 0.0f, GEAR_DOWN, VEHICLE_DT);
    else
        SeekHalfLife(&jeep->gear, 1.0f, GEAR_UP, VEHICLE_DT);

    float target = jeep->throttle * TOP_SPEED * jeep->gear;
    // The drive can only add speed; above the target, friction alone slows the jeep.
    if (v.z < target)
        SeekHalfLife(&v.z, target, DRIVE_HALF_LIFE, VEHICLE_DT);

    // coasting was taken after friction, so this is the drive's share alone. Reversing lifts it
    // halfway to 1, so 0 becomes 0.5, and TiltBuggyJeep pitches the body by it.
    float a = (v.z - coasting) / VEHICLE_DT / TOP_SPEED;
    if (jeep->reversing && a < 1.0f)
        a = (a + 1.0f) / 2.0f;
    SeekHalfLife(&jeep->accel, a, ACCEL_HALF_LIFE, VEHICLE_DT);

    LimitSpeedZbyXZ(&v, TOP_SPEED);
    jeep->local_vel = v;
    KhVecRotateY(&jeep->vel, &v, DegreesToAngle(jeep->drive_dir));
    if (jeep->driver)
        jeep->driver->obj.yaw = (unsigned short)DegreesToAngle(-jeep->drive_dir);
}

void CalcBuggyYVel(BuggyData *jeep)
{
    // The mask dates from the previous step, since the clearance is measured only after the move.
    if (!jeep->contact_mask) {
        jeep->vel.y -= GRAVITY_STEP;
        return;
    }
    const KHVEC *n = &jeep->driver->obj.norm;
    // The height part of the horizontal velocity projected onto the slope. With normal (0, 0.8,
    // -0.6) and z speed 10 it is 6 * 0.8 = 4.8, a climb.
    float t = -(jeep->vel.x * n->x + jeep->vel.z * n->z) * n->y;
    SeekHalfLife(&jeep->vel.y, t, GROUND_FOLLOW, VEHICLE_DT);
}

void UpdateVelocity(BuggyData *jeep, const KHVEC *displacement, float dt)
{
    KHVEC a;
    KhVecScale(&a, displacement, 1.0f / dt);
    // The target keeps the vertical speed and takes from the real displacement just the part along
    // the present heading of travel. At speed 10 with only 4 achieved, the velocity seeks 4, and a
    // sideways slide along a wall adds nothing.
    KHVEC p = {0.0f, jeep->vel.y, 0.0f};
    KHVEC dir = {jeep->vel.x, 0.0f, jeep->vel.z};
    if (KhVecNorm(&dir, &dir) > 0.0f) {
        float along = a.x * dir.x + a.z * dir.z;
        p.x = dir.x * along;
        p.z = dir.z * along;
    }
    // Motion the world blocked drains the velocity.
    SeekHalfLifeNUVEC(&jeep->vel, &p, VELOCITY_HALF_LIFE, dt);
}

void NewRotateBuggy(Creature *c)
{
    GameObject *o = &c->obj;
    const KHVEC *n = &o->norm;
    int a = KhAtan2D(n->z, n->y);
    KHVEC flat;
    KhVecRotateX(&flat, n, -a);
    int b = KhAtan2D(flat.x, flat.y);
    // The samples close a sixteenth of the gap per step and the visible angles below a quarter, so
    // a change of slope is smoothed twice. Off the ground the visible angles return to level while
    // the samples keep following the normal.
    o->xrot_sample = (unsigned short)(o->xrot_sample + (RotDiff(o->xrot_sample, a) >> 4));
    o->zrot_sample = (unsigned short)(o->zrot_sample + (RotDiff(o->zrot_sample, -b) >> 4));

    float clearance = o->pos.y + o->y_bot * o->scale - o->shadow_y;
    int xrot = clearance < TILT_REACH ? o->xrot_sample : 0;
    int zrot = clearance < TILT_REACH ? o->zrot_sample : 0;
    o->xrot = (unsigned short)(o->xrot + (RotDiff(o->xrot, xrot) >> 2));
    o->zrot = (unsigned short)(o->zrot + (RotDiff(o->zrot, zrot) >> 2));
}

void GenerateVehicleMatrix(KHMTX *out, KHMTX *rotation, const BuggyData *jeep, int tilt, int offset)
{
    const GameObject *o = &jeep->driver->obj;
    KHVEC scale = {o->scale, o->scale, o->scale};
    KhMtxSetScale(out, &scale);
    if (offset)
        KhMtxTranslate(out, &jeep->rel_offset);
    if (tilt) {
        KhMtxRotateX(out, DegreesToAngle(jeep->pitch));
        KhMtxRotateZ(out, DegreesToAngle(jeep->roll));
    }
    // Body tilt is applied before the heading, so it stays in the chassis' own axes; the ground
    // angles come after it because they are measured in world axes.
    KhMtxRotateY(out, DegreesToAngle(jeep->heading + 180.0f));
    KhMtxRotateZ(out, o->zrot);
    KhMtxRotateX(out, o->xrot);
    if (rotation)
        *rotation = *out;
    KhMtxTranslate(out, &o->pos);
}

void CalcWheelSpringLengthsJeep(BuggyData *jeep, int tilt)
{
    KHMTX world, rotation;
    GenerateVehicleMatrix(&world, &rotation, jeep, tilt, 0);
    const KHVEC down = {0.0f, -WHEEL_RAY, 0.0f};
    KHVEC ray;
    KhVecMtxRotate(&ray, &down, &rotation);
    // Rays start slightly above the mounts, and their length is read after the cast has shortened
    // them. The copied rotation holds the scale too, so ray and mount grow with the creature.
    for (int i = 0; i < JEEP_WHEELS; i++) {
        KHVEC mount = vWHEEL[i], start;
        mount.y += WHEEL_RISE;
        KhVecMtxRotate(&start, &mount, &rotation);
        KhVecAdd(&start, &start, &jeep->driver->obj.pos);
        jeep->wheel_ray[i] = ray;
        jeep->wheel_hit[i] = NewRayCast(&start, &jeep->wheel_ray[i], 0.0f);
        float length = KhVecMag(&jeep->wheel_ray[i]);
        bool front = i < 2;
        // Negative means compressed. A front length of 0.1 counts as 0.19 and gives -0.09; a
        // length of 0.28 gives 0.
        jeep->spring[i] = front ? fmaxf(length, FRONT_MIN) - FRONT_REST : fmaxf(length, REAR_MIN) - REAR_REST;
    }
}

void CalcWheelSpringLengths(BuggyData *jeep, int tilt) { CalcWheelSpringLengthsJeep(jeep, tilt); }

void TiltSeek(BuggyData *jeep)
{
    SeekAngHalfLife360f(&jeep->pitch, jeep->target_pitch, jeep->tilt_half_life, VEHICLE_DT);
    SeekAngHalfLife360f(&jeep->roll, jeep->target_roll, jeep->tilt_half_life, VEHICLE_DT);
}

void TiltBuggyJeep(BuggyData *jeep)
{
    const float *s = jeep->spring;
    // Wheels 1 and 2 form one side, 0 and 3 the other. With 0.05 on the first pair and 0 on the
    // second, side is 0.16 and the roll 4.8 degrees.
    float side = ((s[1] + s[2]) - (s[0] + s[3])) * TILT_SCALE;
    float pitch = ((s[0] + s[1]) - (s[2] + s[3])) * TILT_SCALE;
    // A drifting jeep leans with the skid rather than with its acceleration.
    float k = fminf(2.0f * fabsf(jeep->side_drift), 1.0f);
    jeep->tilt_half_life = TILT_HALF_LIFE;
    jeep->target_roll = side * ROLL_GAIN + jeep->side_drift * DRIFT_ROLL;
    jeep->target_pitch = pitch * PITCH_GAIN + (1.0f - k) * jeep->accel * ACCEL_PITCH;
    TiltSeek(jeep);
}

void TiltBuggy(BuggyData *jeep) { TiltBuggyJeep(jeep); }

void CalcWheelTerrain(BuggyData *) {}
void LimitSpringLengthsAndSetRelOffset(BuggyData *) {}

void MoveVehicleOther(Creature *c, KHPAD *pad)
{
    BuggyData *jeep = &PlayerBuggy;
    GameObject *o = &c->obj;
    c->vehicle_data = jeep;
    // Both old values must be saved before DriveJeep, which changes heading and steer and compares
    // against them.
    jeep->old_heading = jeep->heading;
    jeep->old_steer = jeep->steer;
    jeep->driver = c;

    DriveJeep(jeep, pad);
    ProcessMovement(jeep);
    CalcBuggyYVel(jeep);

    // The contact word begins at the creature's platform byte.
    TerrainImpactInfo *contact = (TerrainImpactInfo *)&o->platform;
    short owner = (short)(c - Character);
    KhVecScale(&o->vel, &jeep->vel, VEHICLE_DT);
    KHVEC turn = jeep->turn_offset;
    // The turn's shift is a separate move from a copy, so it stays out of o->vel, which
    // UpdateVelocity later reads as the distance driven.
    NewTerrain(&o->pos, &turn, contact, owner, TERRAIN_THRESHOLD, o->radius_eff);
    NewTerrain(&o->pos, &o->vel, contact, owner, TERRAIN_THRESHOLD, o->radius_eff);

    if (!o->ground_locked) {
        o->shadow_y = NewShadowMask(&o->pos, -1);
        GetSurfaceInfo(o, 1, o->shadow_y);
    }
    TerrainFailsafe(o);

    float clearance = o->pos.y + o->y_bot * o->scale - o->shadow_y;
    jeep->clearance = clearance;
    // Newest contact enters at bit 0. After one touch the mask runs 1, 2, 4, 0, so gravity waits
    // out short hops. The shift is unsigned because the history may fill the sign bit.
    jeep->contact_history = (int)((unsigned int)jeep->contact_history << 1 | (clearance < WHEEL_CONTACT));
    jeep->contact_mask = jeep->contact_history & CONTACT_STEPS;
    o->ground = clearance < STANDING ? GROUND_CONTACT : 0;

    NewRotateBuggy(c);
    // The tilt is computed from the springs of an untilted body, otherwise it would feed on its
    // own result. The second cast refreshes rays, hits and springs for the tilted one.
    CalcWheelSpringLengthsJeep(jeep, 0);
    TiltBuggyJeep(jeep);
    CalcWheelSpringLengthsJeep(jeep, 1);
    UpdateVelocity(jeep, &o->vel, VEHICLE_DT);
    jeep->xrot_sample = o->xrot_sample;
    jeep->zrot_sample = o->zrot_sample;
}

void DrawVrompJeep(Creature *c)
{
    const GameObject *o = &c->obj;
    if (!c->vehicle_data || o->vehicle != SHADOWED_VEHICLE)
        return;
    KHVEC at = {o->pos.x, o->shadow_y, o->pos.z};
    // The sampled angles follow the ground even in a jump, so the shadow stays on the slope.
    AddShadow(&at, SHADOW_COLOUR, o->xrot_sample, o->yaw, o->zrot_sample, VData[o->vehicle].shadow_scale * o->size);
}
