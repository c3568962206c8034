// The rolling sphere. Positions are the ball's centre; every step is one
// fixed tick. The ball slides along the world in a few passes, its
// orientation turns by the distance rolled, and on the ground it lays a
// ribbon of edge points that the trail renderer fades.
#include "demogame/vehicle_orvix.h"

#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "demogame/vehicle.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khhgobj.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <cstring>

// Simulates a ball ridden by a creature, one MoveOrvix call per tick, with everything kept in the
// single PlayerOrvix record. Stick and gravity give a wished position, TerrainOrvix slides the
// ball towards it and gathers the turn rolled on the way, and the ground check adds platform
// motion and finds the surface. Only then are the orientation, the creature's position, the hits
// and the trail updated, since they use the results of those steps. The casts share the global
// ShadNorm, so a normal has to be copied before the next cast. The trail is a ring buffer in which
// an empty first coordinate marks a gap.
enum {
    ORVIX_PASSES = 6,
    STICK_IDLE_FRAMES = 60, // the stick is ignored while the level fades in
    UNEMBED_REFINES = 4,
    WALK_BACK_STEPS = 64, // the longest walk back checked
    TRAIL_LEVEL = 0,
};
static const float STICK_DEAD = 40.0f, STICK_RANGE = 88.0f;
static const KHVEC GRAVITY = {0.0f, -10.0f, 0.0f};
static const float SLOW_SPEED = 4.0f, SLOW_FRICTION = 0.05f, FAST_FRICTION = 0.1f;
static const float MAX_TILT = -53.0f, TILT_FALLOFF_SPEED = 3.0f;
static const float CAST_TOLERANCE = 0.01f, CAST_EPSILON = 0.00001f;
static const float STUCK_MOVE2 = 1e-11f, STUCK_DEFLECT = -0.99f;
static const float STUCK_PUSH = 0.001f, STUCK_NUDGE = 0.0007f;
static const float UNEMBED_STEP = 0.03f, UNEMBED_MAX = 0.15f, WALK_BACK_STEP = 0.1f;
static const float LEVEL_NORMAL = 0.01f;
static const float GROUND_PROBE_RISE = 0.01f, GROUND_PROBE_DROP = 0.02f, GROUND_REACH = 0.75f;
static const float LIFT_STEP = 0.1f;
static const float TRAIL_HALF_WIDTH = 0.25f, TRAIL_RAY = 1.0f, TRAIL_SPACING = 0.2f;
// Just under 32, so the cast to int in SetTrailPos gives at most 31 and the shift by 24 bits fits
// an int.
static const float TRAIL_FULL = 31.9999f, TRAIL_FADE_RATE = 12.8f;
static const KHQUAT QUAT_IDENTITY = {0.0f, 0.0f, 0.0f, 1.0f};

OrvixData PlayerOrvix;
// Starts at -1 because MoveOrvix counts up before it works, which makes the first step 0.
int OrvixFrame = -1;
int OrvixFullPasses;
KHTRAILPOINT trail[TRAIL_POINTS];
int trailpt, trailair, IntoTrail;
float CurrentIntensity;

// Casts the ball along move, which is shortened to its free part; the
// contact normal of a hit is left in ShadNorm.
static int CastBall(const KHVEC *from, KHVEC *move, float radius)
{
    return NewRayCastSet(from, move, 1, radius, CAST_TOLERANCE, CAST_EPSILON);
}

// A cast of no length reports only whether the ball already overlaps something. It may overwrite
// ShadNorm, which Unstick makes use of.
static bool Embedded(const KHVEC *at, float radius)
{
    KHVEC none = khvec_zero;
    return CastBall(at, &none, radius) & TERR_HIT_OVERLAP;
}

void InitTrail(void)
{
    for (KHTRAILPOINT &point : trail)
        point.p1[0] = KHTRAIL_EMPTY;
    trailpt = 0;
    trailair = 0;
}

void InitOrvix(Creature *c)
{
    // A creature with no record is linked here and becomes the rider; the rider is then carried
    // over the memset, which would clear it.
    if (!c->vehicle_data) {
        c->vehicle_data = &PlayerOrvix;
        PlayerOrvix.rider = c;
    }
    OrvixFrame = -1;
    OrvixData *ball = &PlayerOrvix;
    Creature *rider = ball->rider;
    memset(ball, 0, sizeof *ball);
    ball->rider = rider;
    ball->pos = c->obj.pos;
    ball->pos.y += 1.0f;
    ball->oldpos = ball->pos;
    // The zeroes left by memset are no rotation: multiplying by them would wipe out the
    // orientation, so each quaternion starts as identity.
    ball->orient = ball->orient_copy = QUAT_IDENTITY;
    for (KHQUAT &q : ball->history)
        q = QUAT_IDENTITY;
    ball->normal = khvec_y;
    ball->platform = -1;
    ball->ground_y = TERR_NO_HEIGHT;
    ball->below = -1;
    ball->run_y = ball->pos.y;
    InitTrail();
}

void ResetOrvix(Creature *c)
{
    InitOrvix(c);
    const CharacterData *row = &CData[ORVIXSPHERE];
    GameObject *o = &c->obj;
    o->radius = o->radius_eff = row->radius * 0.5f;
    o->size = o->scale = 1.0f;
    o->y_bot = o->cyl_bot = row->y_bot;
    o->y_top = o->cyl_top = row->y_top;
    o->vehicle = ORVIXSPHERE;
}

void ControlOrvix(OrvixData *ball, const KHPAD *pad)
{
    // A missing pad or idle stick ends as throttle 0. The old target heading may then stay,
    // because an untilted pull has no direction to turn.
    float throttle = VehicleStick(GameTimer.frames < STICK_IDLE_FRAMES ? nullptr : pad, STICK_DEAD, STICK_RANGE,
                                  &ball->target_heading);
    ball->throttle = throttle < 0.0f ? 0.0f : throttle;
}

void ProcessMovementOrvix(OrvixData *ball)
{
    float speed = KhVecMag(&ball->vel);
    // Friction is a flat 0.05 when slow and grows with the excess over 4 when fast: at speed 10 it
    // is 0.6 units/s^2. The test below avoids dividing by a speed of 0.
    float friction = speed < SLOW_SPEED ? SLOW_FRICTION : (speed - SLOW_SPEED) * FAST_FRICTION;
    if (speed > 0.0f) {
        float slowed = fmaxf(speed - friction * VEHICLE_DT, 0.0f);
        KhVecScale(&ball->vel, &ball->vel, slowed / speed);
    }

    // The stick tilts the pull towards the heading, less the faster the
    // ball already rolls that way.
    int heading = DegreesToAngle(ball->target_heading);
    KHVEC local;
    KhVecRotateY(&local, &ball->vel, -heading);
    float forward = fmaxf(local.z, 0.0f);
    // The tilt halves for every 3 units per second already rolled towards the heading: 53 degrees
    // at rest, 26.5 at speed 3. Rolling away counts as 0 and gets the full tilt. Gravity is
    // rotated, not added to, so at 53 degrees its 10 splits into about 8 along and 6 down.
    float tilt = MAX_TILT * ball->throttle * exp2f(-forward / TILT_FALLOFF_SPEED);
    KhVecRotateX(&ball->acc, &GRAVITY, DegreesToAngle(tilt));
    KhVecRotateY(&ball->acc, &ball->acc, heading);

    ball->newpos = ball->pos;
    // The position uses the velocity from before this step's acceleration; updating the velocity
    // first would count the acceleration too often.
    KhVecScaleAccum(&ball->newpos, &ball->vel, VEHICLE_DT);
    KhVecScaleAccum(&ball->newpos, &ball->acc, VEHICLE_DT * VEHICLE_DT * 0.5f);
    KhVecScaleAccum(&ball->vel, &ball->acc, VEHICLE_DT);
}

void AdjustOrvixRotations(OrvixData *ball, const KHVEC *move, const KHVEC *normal, float radius)
{
    // Takes the part of the move along the surface and turns the ball by length / radius radians
    // about the axis square to normal and move, so rolling one radius gives one radian. A move
    // straight along the normal has no axis and adds no turn. Each turn goes in front of the
    // earlier ones, so several passes in a step combine in order.
    KHVEC n = *normal;
    if (fabsf(n.x) < LEVEL_NORMAL && fabsf(n.z) < LEVEL_NORMAL)
        n = khvec_y;
    KHVEC rolled = *move;
    KhVecScaleAccum(&rolled, &n, -KhVecDot(move, &n));
    KHVEC axis;
    KhVecCross(&axis, &n, &rolled);
    float length = KhVecMag(&rolled);
    if (KhVecNorm(&axis, &axis) == 0.0f)
        return;
    float half = length / radius * 0.5f;
    float s = sinf(half);
    KHQUAT turn = {axis.x * s, axis.y * s, axis.z * s, cosf(half)}, step;
    KhQuatMul(&step, &turn, &ball->step_rot);
    ball->step_rot = step;
}

// Samples the segment from pos to safe in steps of WALK_BACK_STEP over
// length, ending at safe itself; the first free point is taken.
static int WalkBack(KHVEC *pos, const KHVEC *safe, float radius, float length)
{
    // A length of 0.25 gives three samples, at 0.4, 0.8 and 1 of the way. The last is always the
    // safe point itself, and with length 0 it is the only one, so the division is never reached.
    // Beyond 64 steps the walk jumps from the last sample to that point.
    int steps = (int)ceilf(length / WALK_BACK_STEP);
    if (steps < 1)
        steps = 1;
    if (steps > WALK_BACK_STEPS)
        steps = WALK_BACK_STEPS;
    KHVEC back;
    KhVecSub(&back, safe, pos);
    for (int i = 1; i <= steps; i++) {
        float t = i == steps ? 1.0f : i * WALK_BACK_STEP / length;
        KHVEC p = *pos;
        KhVecScaleAccum(&p, &back, t);
        if (!Embedded(&p, radius)) {
            *pos = p;
            return 1;
        }
    }
    return 0;
}

int TryUnembeddPointSafe(KHVEC *pos, const KHVEC *safe, float radius)
{
    return WalkBack(pos, safe, radius, KhVecDist(pos, safe, nullptr));
}

int TryUnembeddPointDir(KHVEC *pos, const KHVEC *dir, float radius)
{
    // Tries the given direction, straight up and the diagonal between them, all at one length
    // before the next, so the shortest push wins and the given direction goes first.
    KHVEC dirs[3];
    KhVecNorm(&dirs[0], dir);
    dirs[1] = khvec_y;
    KhVecAdd(&dirs[2], &dirs[0], &dirs[1]);
    KhVecNorm(&dirs[2], &dirs[2]);

    const KHVEC *found = nullptr;
    float length = 0.0f;
    // The extra 0.001 keeps the fifth length, 0.15, from being lost to rounding in the repeated
    // sum.
    for (float tried = UNEMBED_STEP; !found && tried <= UNEMBED_MAX + 0.001f; tried += UNEMBED_STEP)
        for (const KHVEC &d : dirs) {
            KHVEC p = *pos;
            KhVecScaleAccum(&p, &d, tried);
            if (!Embedded(&p, radius)) {
                found = &d;
                length = tried;
                break;
            }
        }
    if (!found)
        return 0;

    // The shortest free push between the last failed length and the found one.
    float failed = length - UNEMBED_STEP, step = UNEMBED_STEP;
    // Halves the gap four times, down to 0.03 / 16, about 0.002. length changes only to values
    // tested free, so the final push never ends inside something.
    for (int pass = 0; pass < UNEMBED_REFINES; pass++) {
        step *= 0.5f;
        KHVEC p = *pos;
        KhVecScaleAccum(&p, found, failed + step);
        if (Embedded(&p, radius))
            failed += step;
        else
            length = failed + step;
    }
    KhVecScaleAccum(pos, found, length);
    return 1;
}

int UnembedRayCastOrvix(OrvixData *ball)
{
    // Pushes out along the last contact normal first, which moves the ball least, then goes back
    // towards oldpos. The horizontal distance sets the number of samples there, though the walk
    // itself includes height.
    if (TryUnembeddPointDir(&ball->pos, &ball->normal, ORVIX_RADIUS))
        return 1;
    if (WalkBack(&ball->pos, &ball->oldpos, ORVIX_RADIUS, KhVecXZDist(&ball->pos, &ball->oldpos, nullptr)))
        return 1;
    // Nowhere free: the ball keeps the place it had.
    ball->pos = ball->oldpos;
    return 0;
}

// A ball that cannot move: nudges it off the surface, or out of a crease.
static void Unstick(OrvixData *ball, const KHVEC *n, KHVEC *move)
{
    // Still the normal of the previous contact, because TerrainOrvix stores the new one only after
    // this call.
    const KHVEC *last = &ball->normal;
    KHVEC p = ball->pos;
    if (KhVecDot(n, last) >= 0.0f) {
        KhVecScaleAccum(&p, n, STUCK_PUSH);
        if (!Embedded(&p, ORVIX_RADIUS)) {
            ball->pos = p;
            return;
        }
        // The failed overlap test has just left the blocker's normal in ShadNorm; the second
        // attempt leans away from both surfaces.
        KHVEC other = ShadNorm;
        p = ball->pos;
        KhVecScaleAccum(&p, n, STUCK_NUDGE);
        KhVecScaleAccum(&p, &other, STUCK_NUDGE);
    } else {
        // Normals facing each other mean a crease. Motion and velocity keep just their part along
        // it, since anything else would run into one of the walls again.
        KHVEC crease;
        KhVecCross(&crease, n, last);
        KhVecNorm(&crease, &crease);
        KhVecScale(move, &crease, KhVecDot(move, &crease));
        KhVecScale(&ball->vel, &crease, KhVecDot(&ball->vel, &crease));
        KhVecScaleAccum(&p, n, STUCK_NUDGE);
        KhVecScaleAccum(&p, last, STUCK_NUDGE);
    }
    // The nudge counts only if it ends free; otherwise the ball stays where it was.
    if (!Embedded(&p, ORVIX_RADIUS))
        ball->pos = p;
}

void TerrainOrvix(OrvixData *ball)
{
    KHVEC move;
    KhVecSub(&move, &ball->newpos, &ball->pos);
    // Each pass moves up to the next contact and leaves the rest of the move, flattened onto that
    // surface, for the following pass. A pass without a hit ends the step.
    for (int pass = 0; pass < ORVIX_PASSES; pass++) {
        KHVEC free = move;
        int hit = CastBall(&ball->pos, &free, ORVIX_RADIUS);
        if (hit & TERR_HIT_OVERLAP) {
            UnembedRayCastOrvix(ball);
            free = move;
            hit = CastBall(&ball->pos, &free, ORVIX_RADIUS);
        }
        // Copied at once, as the overlap tests in Unstick overwrite it.
        KHVEC n = ShadNorm;
        ball->hit = hit;
        // oldpos becomes the start of this pass, not of the whole step; the walk back and the
        // trail's direction both rely on it.
        ball->oldpos = ball->pos;
        KhVecSub(&move, &move, &free);
        KhVecAdd(&ball->pos, &ball->pos, &free);
        // The free stretch was rolled on the previous surface, so the old normal is used and the
        // new one is stored at the end of the pass.
        AdjustOrvixRotations(ball, &free, &ball->normal, ORVIX_RADIUS);
        if (!hit)
            return;

        ball->contact |= 1;
        // Removes the speed along the normal, so the ball slides on without a bounce.
        KhVecScaleAccum(&ball->vel, &n, -KhVecDot(&n, &ball->vel));
        float d = KhVecDot(&n, &move);
        KhVecScaleAccum(&move, &n, -d);
        // From the second pass on, a free move of under about 0.000003 units counts as stuck.
        if (pass > 0 && d > STUCK_DEFLECT && KhVecMagSqr(&free) < STUCK_MOVE2)
            Unstick(ball, &n, &move);
        ball->normal = n;
    }
    OrvixFullPasses++;
}

void KillOrvixsphere(Creature *c)
{
    c->obj.flash = 0;
    KillGameObject(&c->obj, KILL_VEHICLE);
}

void CheckOrvixGround(OrvixData *ball)
{
    KHVEC probe = ball->pos, drop = {0.0f, -GROUND_PROBE_DROP, 0.0f};
    // Starts 0.01 above the ball and reaches 0.01 below it, so a resting ball touches without
    // starting in overlap.
    probe.y += GROUND_PROBE_RISE;
    int hit = CastBall(&probe, &drop, ORVIX_RADIUS);
    ball->platform = TerrainPlatId();
    if (hit && ball->platform != -1) {
        PlatformData *record;
        KHMTX *now;
        TerrainPlatGetMtx(ball->platform, &record, &now);
        if (record && now) {
            // The platform's own motion since its old matrix also turns the ball, as if it had
            // rolled that far on level ground.
            KHVEC was, is, moved;
            KhMtxGetTranslation(&record->oldmtx, &was);
            KhMtxGetTranslation(now, &is);
            KhVecSub(&moved, &is, &was);
            AdjustOrvixRotations(ball, &moved, &khvec_y, ORVIX_RADIUS);
        }
    }

    ball->ground_y = NewShadowMask(&ball->pos, -1);
    // ShadowInfo has to follow NewShadowMask directly, as it tells about the ground that call
    // found.
    ball->below = ball->ground_y != TERR_NO_HEIGHT ? ShadowInfo() : -1;
    bool near_ground = ball->ground_y != TERR_NO_HEIGHT && (ball->contact & 1) &&
                       ball->pos.y - ball->ground_y < GROUND_REACH;
    ball->surface = near_ground ? ball->below : 0;
    // Deadly ground does not update run_y, which therefore keeps the height last rolled at
    // elsewhere.
    if (near_ground && ball->surface != ORVIX_SURFACE_DEADLY)
        ball->run_y = ball->pos.y;
    if (ball->surface == ORVIX_SURFACE_DEADLY && ball->rider)
        KillOrvixsphere(ball->rider);
}

// The mask wraps the index only while TRAIL_POINTS is a power of two.
static int NextTrail(int index) { return (index + 1) & (TRAIL_POINTS - 1); }

static void TrailMid(const float *a, const float *b, float *x, float *z)
{
    *x = (a[0] + b[0]) * 0.5f;
    *z = (a[2] + b[2]) * 0.5f;
}

void SetTrailPos(int index, const KHVEC points[2], int landed)
{
    // The entries after index are the oldest, next to be overwritten. They fade from 0 upwards,
    // always from base_glow, so that repeated calls do not multiply the fading.
    for (int k = 1; k <= TRAIL_FADE_IN; k++) {
        KHTRAILPOINT *older = &trail[(index + k) & (TRAIL_POINTS - 1)];
        older->glow = (int)((float)older->base_glow * (float)(k - 1) / (float)TRAIL_FADE_IN);
    }
    KHTRAILPOINT *e = &trail[index & (TRAIL_POINTS - 1)];
    memcpy(e->p1, &points[0], sizeof e->p1);
    memcpy(e->p2, &points[1], sizeof e->p2);

    IntoTrail = landed ? 0 : IntoTrail < TRAIL_FADE_IN ? IntoTrail + 1 : TRAIL_FADE_IN;
    // The brightness grows with the number of edges since the landing. Its sign follows the half
    // circle the ribbon points into, and CurrentIntensity moves at most 12.8 per edge, so a full
    // flip from 31.9999 to -31.9999 takes five edges.
    float target = (float)IntoTrail * TRAIL_FULL / (float)TRAIL_FADE_IN;
    // Which edge is lit follows the ribbon's direction.
    int across = KhAtan2D(points[1].x - points[0].x, points[1].z - points[0].z);
    if ((across - 0x2000) & 0x8000)
        target = -target;
    if (landed) {
        CurrentIntensity = target;
    } else if (CurrentIntensity < target) {
        CurrentIntensity = fminf(CurrentIntensity + TRAIL_FADE_RATE, target);
    } else {
        CurrentIntensity = fmaxf(CurrentIntensity - TRAIL_FADE_RATE, target);
    }
    e->glow = e->base_glow = (int)CurrentIntensity * (1 << 24);
}

void FadeOutLastTrail(int index, int n)
{
    for (int i = 0; i < n; i++) {
        KHTRAILPOINT *e = &trail[(index - i) & (TRAIL_POINTS - 1)];
        if (e->p1[0] == KHTRAIL_EMPTY)
            return;
        // The newest edge becomes the dimmest: with n = 3 the three get 1/4, 1/2 and 3/4 of their
        // base glow. An empty entry ends the walk, as it begins a gap.
        e->glow = (int)((float)e->base_glow * (i + 1) / (n + 1));
    }
}

void ProcessOrvixTrail(OrvixData *ball)
{
    KHVEC points[2];
    bool on_ground = false;
    if (ball->platform == -1) {
        KHVEC moved, side;
        KhVecSub(&moved, &ball->pos, &ball->oldpos);
        KhVecCross(&side, &moved, &khvec_y);
        KhVecNorm(&side, &side);
        on_ground = true;
        // Both edges need ground within 1 unit below the ball's centre height; if one misses, the
        // ribbon breaks. On a moving platform none is laid.
        for (int i = 0; i < 2; i++) {
            KHVEC ray = {0.0f, -TRAIL_RAY, 0.0f};
            points[i] = ball->pos;
            KhVecScaleAccum(&points[i], &side, i == 0 ? TRAIL_HALF_WIDTH : -TRAIL_HALF_WIDTH);
            if (!NewRayCastSet(&points[i], &ray, 1, 0.0f, CAST_TOLERANCE, CAST_EPSILON))
                on_ground = false;
            KhVecAdd(&points[i], &points[i], &ray);
        }
    }

    if (on_ground) {
        if (!trailair) {
            float x, z, px, pz;
            TrailMid(&points[0].x, &points[1].x, &x, &z);
            TrailMid(trail[trailpt].p1, trail[trailpt].p2, &px, &pz);
            // A new edge needs more than 0.2 units of level travel, so a slow ball does not use up
            // the ring.
            if ((x - px) * (x - px) + (z - pz) * (z - pz) > TRAIL_SPACING * TRAIL_SPACING) {
                trailpt = NextTrail(trailpt);
                SetTrailPos(trailpt, points, 0);
            }
        } else {
            // A landing: a fresh segment after the gap.
            trailair = 0;
            // Two edges at the same place start the new segment, leaving the empty entry before
            // them as the gap.
            for (int i = 0; i < 2; i++) {
                trailpt = NextTrail(trailpt);
                SetTrailPos(trailpt, points, 1);
            }
        }
        return;
    }
    // Only the first step in the air adds a gap; later ones keep marking the same entry.
    if (!trailair) {
        KHTRAILPOINT *e = &trail[trailpt];
        if (e->p1[0] != KHTRAIL_EMPTY)
            e->glow /= 2;
        trailpt = NextTrail(trailpt);
    }
    trailair = 1;
    trail[trailpt].p1[0] = KHTRAIL_EMPTY;
}

void MoveOrvix(Creature *c, KHPAD *pad)
{
    // A rider still linked to another vehicle's record starts afresh.
    if (c->vehicle_data != &PlayerOrvix) {
        c->vehicle_data = nullptr;
        ResetOrvix(c);
    }
    OrvixData *ball = &PlayerOrvix;
    GameObject *o = &c->obj;

    if (LIFTPLAYER && pad && (pad->buttons & KHPAD_TRIANGLE)) {
        ball->vel.y = 0.0f;
        ball->pos.y += LIFT_STEP;
    }
    OrvixFrame++;
    // Bit 0 is this step's contact, set in TerrainOrvix, and bit 1 the previous one's. The test
    // for 3 below therefore still counts the first step after leaving the ground.
    ball->contact <<= 1;
    ball->step_rot = QUAT_IDENTITY;
    ControlOrvix(ball, pad);

    ProcessMovementOrvix(ball);
    TerrainOrvix(ball);
    CheckOrvixGround(ball);

    KHQUAT turned;
    if (ball->contact & 3) {
        KhQuatMul(&turned, &ball->step_rot, &ball->orient);
        // Shifts from the far end so that no entry is overwritten before it is copied; entry 0 is
        // the spin reused in the air.
        for (int i = ORVIX_HISTORY - 1; i > 0; i--)
            ball->history[i] = ball->history[i - 1];
        ball->history[0] = ball->step_rot;
    } else {
        // In the air the ball keeps the spin it last had.
        KhQuatMul(&turned, &ball->history[0], &ball->orient);
    }
    // Normalising each step keeps rounding errors from building up in the orientation.
    KhQuatNormalise(&ball->orient, &turned);
    ball->orient_copy = ball->orient;

    KHVEC was = o->pos;
    o->pos = ball->pos;
    // The creature's position is the bottom of the ball, one radius under the centre.
    o->pos.y -= ORVIX_RADIUS;
    unsigned short old_yaw = o->yaw;
    int facing = KhAtan2D(o->pos.x - was.x, o->pos.z - was.z) - 0x8000;
    o->yaw = SeekRot(o->yaw, facing, 5);
    o->turn = (short)RotDiff(old_yaw, o->yaw);

    HitCreatures(o);
    if (HitCrates(o) && (temp_crate_type == CRATE_TNT || temp_crate_type == CRATE_NITRO))
        KillPlayer(o, KILL_VEHICLE);
    BerrixCollisions(o);
    ProcessOrvixTrail(ball);
}

void DrawOrvixsphere(Creature *c)
{
    const OrvixData *ball = &PlayerOrvix;
    // Draws only for a creature linked to this record and only if the model is loaded, since -1
    // would index outside CModel.
    if (c->vehicle_data != ball || CRemap[ORVIXSPHERE] == -1)
        return;
    KHMTX world;
    KhQuatToMtx(&ball->orient, &world);
    KhMtxTranslate(&world, &ball->pos);
    KhHGobjRndr(CModel[CRemap[ORVIXSPHERE]].obj, &world, 1, nullptr);
}

void DrawVehicleTrail(void)
{
    if (Level == TRAIL_LEVEL)
        KhRndrTrail(trailpt, trail, TRAIL_POINTS);
}
