// Thrown debris pieces: throws, flight with the look-ahead and bounces, the
// small rigid-body model, the level vents, the huts' explosion and the
// falling fire.
#include "demogame/deb3.h"

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/spline.h"
#include "gamelib/debris/debris.h"
#include "gamelib/terrain/terrain.h"
#include "khmath/khtrig.h"

// ObjTab rows
enum {
    // Throws debris pieces from a fixed pool and carries them through flight, bounces, rest and
    // death, along with the level effects that launch them. InitDeb3 must run first: it empties
    // the pool, fills the body classes and picks the level's vent table in rockpt. ProcDeb3 then
    // runs once per step, first the launchers, then every live piece, which flies toward a contact
    // that LookAhead found earlier by a ray cast. Throws, vents and callbacks share the pool,
    // where a life of 0 marks a free record. DrawDeb3 reads the pieces and changes nothing.
    OBJ_BOULDER1 = 55,
    OBJ_ROCK = 58,
    OBJ_COAL = 59,
    OBJ_VOLCANO_LOW = 60,
    OBJ_VOLCANO_LOW1 = 61,
    OBJ_BIT_01 = 67,
    OBJ_EXPLOSION_01 = 70,
};

enum { VOLCANO_LEVEL = 1, COAL_LEVEL = 17 };
// Row 4 of the class table has mass 0, so the kinds in Deb3Info take the massless branches of
// RBodyMove and Bounce.
enum { MASSLESS_BOUNCY = 4 }; // the body class of every kind
// One cast covers 8/60 of a second of flight: a piece at speed 6 looks 0.8 units ahead.
static const int LOOK_AHEAD_STEPS = 8, SETTLE_STEPS = 5;
#define STEPS_PER_SECOND 60.0f
#define FLAT_GROUND 0.7f // a contact normal's y above which a piece settles

// The huts blow up once the camera passes a knot of its spline HUT_SPLINE;
// the blast's emitter then swings round as the trees burn.
enum { HUT_SPLINE = 1, HUT_KNOT = 108, HUT_BLAST_COUNT = 20, HUT_BURNING = 30, TREE_BURN_STEPS = 5 };
enum { BLAST_TILT = 4096, BLAST_SWING = 16384, BLAST_SWING_STEP = 2048 };
static const KHVEC HUT_BLAST = {11.94f, 2.12f, -42.61f};

// Fire falls around the player every FIRE_DELAY steps, except where the
// camera rides the knots FIRE_HELD_FIRST to FIRE_HELD_LAST.
enum { FIRE_HELD_FIRST = 202, FIRE_HELD_LAST = 228, FIRE_DELAY = 10, FIRE_BURN_STEPS = 60 };
// Angles are 16-bit, 65536 to the turn, so this is half a turn.
enum { FIRE_FALL_TURN = -32768 }; // about z: the drop's emission upside down
#define FIRE_HEIGHT 10.0f

// The volcano is drawn low while the camera rides VOLCANO_SPLINE short of
// VOLCANO_LOW_KNOTS, and in its second state on three later splines.
enum { VOLCANO_SPLINE = 1, VOLCANO_LOW_KNOTS = 141, VOLCANO_FAR_SPLINE_A = 6, VOLCANO_FAR_SPLINE_B = 7,
       VOLCANO_FAR_SPLINE_C = 9 };

Deb3Piece deb3[DEB3_PIECES];
int debpt;

// A trail rate of 1 adds one shot every step, -3 one shot every third step. The last number is how
// many contacts may spark before the next one ends the piece.
Deb3Kind Deb3Info[DEB3_KINDS] = {
    {OBJ_ROCK, MASSLESS_BOUNCY, DEB3_BREAKS, 3.0f, 0.3f, ROCK_FLAME, 1, RockSpark, RockBreak, 3},
    {OBJ_COAL, MASSLESS_BOUNCY, DEB3_BREAKS, 3.0f, 0.1f, COAL_SMOKE, 1, CoalSpark, CoalBreak, 3},
    {OBJ_BOULDER1, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 3.6f, 1.0f, ROCK_SMOKE, 1, nullptr, nullptr, 0},
    {OBJ_BIT_01, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, FLAME1, -3, nullptr, nullptr, 0},
    {OBJ_BIT_01 + 1, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, FLAME1, -3, nullptr, nullptr, 0},
    {OBJ_BIT_01 + 2, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, FLAME1, -3, nullptr, nullptr, 0},
    {OBJ_EXPLOSION_01, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, NO_TRAIL, 0, nullptr, nullptr, 0},
    {OBJ_EXPLOSION_01 + 1, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, NO_TRAIL, 0, nullptr, nullptr, 0},
    {OBJ_EXPLOSION_01 + 2, MASSLESS_BOUNCY, DEB3_NO_COLLISION, 6.0f, 1.0f, NO_TRAIL, 0, nullptr, nullptr, 0},
};

Deb3Profile Deb3Emit[DEB3_PROFILES] = {
    {4, -3.5f, 0, 0, 0, 1, 0.5f, 1, 10},
    {4, -3.5f, 0.25f, 0, 0, 0.5f, 0.5f, 1, 10},
    {16, -7, 4, 0, 4, 16, 0, 16, 10},
    {8, -3.5f, 0, 0, 0, 8, 4, 8, 10},
    {8, -7, 0, 0, 0, 8, 4, 8, 5},
};

RBodyClass rbclass[RBODY_CLASSES];

// Five rocks, 10 steps apart, in every 300 steps while the player is within 10 units. The
// differing start timers keep the vents from firing together.
#define ROCK_VENT(x, y, z, timer) {{x, y, z}, timer, 300, 5, 10, 0, 0, 0, 0, 10}
Deb3Vent HotRocks[] = {
    ROCK_VENT(6.7f, 11.84f, -20.7f, 0),   ROCK_VENT(-1.34f, 9.06f, -22.01f, 100),
    ROCK_VENT(7.96f, 18.09f, 15.46f, 200), ROCK_VENT(11.33f, 18.08f, 12.19f, 0),
    ROCK_VENT(9.87f, 12.74f, -17.59f, 100),
    {{-0.3f, 26.44f, -0.04f}, 0, 30, 1, 10, 2, 2, 0, 0, -1}, // the boulder, whoever is near
    {{DEB3_VENT_END, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
#undef ROCK_VENT

Deb3Vent HotCoals[] = {
    {{-25.74f, 0.61f, -2.53f}, 0, 400, 5, 40, 1, 1, 4096, 0, 10},
    {{DEB3_VENT_END, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Null on a level without vents. It also serves as the level test: the huts, the falling fire and
// the volcano run only while it points at HotRocks.
Deb3Vent *rockpt;

const char *const HutList[HUTS] = {
    "hut_00", "hut_01", "hut_02", "hut_03", "hut_04", "hut_05", "hut_06", "hut_07", "hut_08",
    "hut_09", "hut_10", "hut_11", "hut_12", "hut_13", "hut_14", "hut_15", "hut_16", "hut_17",
    "hut_18", "hut_19", "hut_20", "hut_21", "hut_22", "hut_23", "hut_24", "hut_25",
};

int hutexplode; // 0 standing, 1 to 19 counting to the blast, HUT_BURNING after it
int hutframe;   // steps since the blast
int exkey = -1; // the blast's effect instance
int exroty;     // the blast emitter's swing left

FireDrop firedrop[FIRE_DROPS];
int firedroppt, dropfire;

// A random number in [-128, 127].
static int RandomSpread(void) { return (qrand() - 32768) >> 8; }

static KHVEC Position(const Deb3Piece *piece)
{
    return {piece->mtx.m[3][0], piece->mtx.m[3][1], piece->mtx.m[3][2]};
}

static void SetPosition(Deb3Piece *piece, const KHVEC *pos)
{
    piece->mtx.m[3][0] = pos->x;
    piece->mtx.m[3][1] = pos->y;
    piece->mtx.m[3][2] = pos->z;
}

static const RBodyClass *BodyClass(const Deb3Piece *piece) { return &rbclass[piece->kind->body]; }

// ---- the body model

void RBodyInitClasses(void)
{
    static const struct {
        float inertia[3]; // the inverse tensor's diagonal
        float mass, restitution, spin_scale;
    } classes[RBODY_CLASSES] = {
        {{0.4f, 0.4f, 0.4f}, 1.0f, 0.5f, 0.1f}, {{60, 60, 60}, 0.1f, 0.9f, 0.2f},
        {{24, 60, 24}, 0.1f, 0.75f, 0.2f},      {{0, 0, 0}, 0, 0.9f, 0},
        {{0, 0, 0}, 0, 0.75f, 10.0f},
    };
    for (int i = 0; i < RBODY_CLASSES; i++) {
        RBodyClass &body = rbclass[i];
        // Mass 0 marks a body without rigid rotation. Its tensor is zeroed, and code that divides
        // by the mass must not be reached with it.
        if (classes[i].mass == 0) {
            KhMtxSetZero(&body.inverse_inertia);
        } else {
            KhMtxSetIdentity(&body.inverse_inertia);
            for (int axis = 0; axis < 3; axis++)
                body.inverse_inertia.m[axis][axis] = classes[i].inertia[axis];
        }
        body.mass = classes[i].mass;
        body.restitution = classes[i].restitution;
        body.spin_scale = classes[i].spin_scale;
    }
}

// R^-1 x the class's tensor x R.
static void WorldInverseInertia(Deb3Piece *piece)
{
    // Depends on the piece's orientation, so it has to be worked out again whenever the matrix has
    // turned.
    KHMTX inverse, turned;
    KhMtxInvR(&inverse, &piece->mtx);
    KhMtxMulR(&turned, &inverse, &BodyClass(piece)->inverse_inertia);
    KhMtxMulR(&piece->world_inverse_inertia, &turned, &piece->mtx);
}

void RBodyMove(Deb3Piece *piece, float dt)
{
    // Spin means two things. For a body with mass it is angular momentum, from which angular_vel
    // is derived; for a massless one it is the angle turned per step about each axis, not scaled
    // by dt and cut to whole units.
    const RBodyClass *body = BodyClass(piece);
    bool rigid = body->mass != 0;
    if (rigid) {
        // R' = R + [w] R: each axis row a moves by w x a, and a S(w) = a x w.
        KHVEC w;
        KhVecScale(&w, &piece->angular_vel, dt);
        KHMTX skew, change;
        KhMtxSkewSymmetric(&skew, &w);
        KhMtxMulR(&change, &piece->mtx, &skew);
        KhMtxSubR(&piece->mtx, &piece->mtx, &change);
    } else if (body->spin_scale != 0) {
        KhMtxPreRotateX(&piece->mtx, (int)piece->spin.x);
        KhMtxPreRotateY(&piece->mtx, (int)piece->spin.y);
        KhMtxPreRotateZ(&piece->mtx, (int)piece->spin.z);
    }
    KHVEC pos = Position(piece);
    // The position moves by the old velocity and gravity acts afterwards. Rising at 4 with gravity
    // -7, a step of 1/60 lifts the piece by 0.067 and leaves it rising at 3.88.
    KhVecScaleAccum(&pos, &piece->vel, dt);
    SetPosition(piece, &pos);
    piece->vel.y += piece->gravity * dt;
    if (rigid) {
        // Adding the small turn stretches the axes a little, so they are squared up first; the
        // tensor is then taken from the clean matrix and the angular velocity from the tensor.
        // This order has to stay.
        KhMtxOrth(&piece->mtx);
        WorldInverseInertia(piece);
        KhVecInvMtxRotate(&piece->angular_vel, &piece->spin, &piece->world_inverse_inertia);
    }
}

void RBodyImpact(Deb3Piece *piece, const KHVEC *point, const KHVEC *normal)
{
    // Needs a body with mass, as it divides by it; Bounce returns before this call for the
    // massless ones. It also relies on world_inverse_inertia matching the present orientation.
    const RBodyClass *body = BodyClass(piece);
    const KHMTX *inertia = &piece->world_inverse_inertia;
    KHVEC pos = Position(piece), r, c, t, torque;
    KhVecSub(&r, point, &pos);
    KhVecCross(&c, &r, &piece->angular_vel);
    // The velocity of the struck point, which is the centre's velocity plus what the rotation adds
    // there.
    KhVecAdd(&c, &c, &piece->vel);
    KhVecCross(&torque, &r, normal);
    KhVecInvMtxRotate(&t, &torque, inertia);
    KhVecCross(&t, &t, &r);
    // The impulse size that turns the point's speed along the normal round, scaled by the
    // restitution. With mass 0.1, restitution 0.9, no rotation and a blow in line with the centre,
    // a speed of 2 gives j = -1.9 * 2 / 10 = -0.38, which changes the speed by -3.8 to -1.8.
    float j = -(body->restitution + 1) * KhVecDot(&c, normal) / (1 / body->mass + KhVecDot(&t, normal));
    KHVEC impulse;
    KhVecScale(&impulse, normal, j);
    KhVecScaleAccum(&piece->vel, &impulse, 1 / body->mass);
    KHVEC momentum;
    KhVecCross(&momentum, &impulse, &r);
    KhVecAdd(&piece->spin, &piece->spin, &momentum);
    // The spin is the whole angular momentum, so the velocity follows from it
    // alone, as after a move.
    KhVecInvMtxRotate(&piece->angular_vel, &piece->spin, inertia);
}

// ---- throws

// Where the piece will be eight steps on, shortened to the first contact;
// a countdown of 0 means the contact is here already.
static void LookAhead(Deb3Piece *piece)
{
    KHVEC pos = Position(piece), ahead;
    KhVecScale(&ahead, &piece->vel, LOOK_AHEAD_STEPS / STEPS_PER_SECOND);
    float full = KhVecMag(&ahead);
    // The cast is a straight line that leaves gravity out, which is why it is repeated at least
    // every eight steps. Kinds without collision skip it and so never get a contact.
    int hit = piece->kind->flags & DEB3_NO_COLLISION ? 0 : NewRayCast(&pos, &ahead, piece->kind->radius);
    if (!hit)
        piece->flags |= DEB3_IN_AIR;
    // A piece that has flown free may have come to touch the world at the
    // start of a cast; before that the throw's own start does not count.
    bool usable = (hit >= 1 && hit < TERR_HIT_OVERLAP) || (hit >= TERR_HIT_OVERLAP && piece->flags & DEB3_IN_AIR);
    if (!usable) {
        // No contact: fly the full eight steps, then look again. The marker in the normal's y
        // keeps Fly from bouncing when the countdown runs out.
        piece->countdown = LOOK_AHEAD_STEPS;
        piece->contact_normal.y = DEB3_NO_CONTACT;
        piece->rest_count = 0;
        return;
    }
    KhVecAdd(&piece->target, &pos, &ahead);
    piece->contact_normal = ShadNorm;
    // The share of the ray left gives the steps to contact: 0.8 cut to 0.3 makes 3, and cut to
    // 0.05 makes 0, which counts as touching. A piece standing still has no ray, so 0 also avoids
    // dividing by zero.
    piece->countdown = full == 0 ? 0 : (short)(KhVecMag(&ahead) * LOOK_AHEAD_STEPS / full);
}

static Deb3Piece *FreePiece(void)
{
    // The search goes on from the record after the last one handed out. Live pieces are not
    // overwritten: with the pool full the result is null and the throw is dropped.
    for (int tried = 0; tried < DEB3_PIECES; tried++) {
        Deb3Piece *piece = &deb3[debpt];
        debpt = (debpt + 1) % DEB3_PIECES;
        if (!piece->life)
            return piece;
    }
    return nullptr;
}

// turn null: the throw of AddDeb3, else turned by its x (pitch) and y (yaw).
static Deb3Piece *Throw(const KHVEC *pos, int kind_row, int profile_row, const KHANGVEC *angles,
                        const KHANGVEC *turn)
{
    // The unsigned casts turn negative rows into huge ones, so one comparison rejects both ends.
    if ((unsigned)kind_row >= DEB3_KINDS || (unsigned)profile_row >= DEB3_PROFILES)
        return nullptr;
    Deb3Piece *piece = FreePiece();
    if (!piece)
        return nullptr;
    const Deb3Kind *kind = &Deb3Info[kind_row];
    const Deb3Profile *profile = &Deb3Emit[profile_row];
    piece->kind = kind;

    KHVEC at = {pos->x + profile->spread_x * RandomSpread() / 128.0f,
                pos->y + profile->spread_y * RandomSpread() / 128.0f,
                pos->z + profile->spread_z * RandomSpread() / 128.0f};
    const KHANGVEC orientation = angles ? *angles : KHANGVEC{qrand(), qrand(), qrand()};
    KhMtxSetRotateXYZ(&piece->mtx, &orientation);
    SetPosition(piece, &at);

    int rx = RandomSpread(), ry = RandomSpread(), rz = RandomSpread();
    // The divisor is 120 while the spread reaches 128, so speeds can slightly exceed the profile's
    // numbers: an up of 4 with an up_spread of 0.5 gives 3.73 to 4.80.
    KHVEC vel = {profile->horizontal_x * rx / 120, (profile->up_spread * ry + profile->up * 128) / 120,
                 profile->horizontal_z * rz / 120};
    // Pitch is applied before yaw, so the throw is tilted first and then swung to its heading.
    // Without a turn, a negative horizontal_x sends the piece along its own yaw at speed
    // horizontal_z.
    if (turn) {
        KhVecRotateX(&vel, &vel, turn->x);
        KhVecRotateY(&vel, &vel, turn->y);
    } else if (profile->horizontal_x < 0) {
        vel.x = profile->horizontal_z * KhTrigSin(orientation.y);
        vel.z = profile->horizontal_z * KhTrigCos(orientation.y);
    }
    piece->vel = vel;

    // Starts at zero even for a spinning body with mass; the first RBodyMove derives it from the
    // spin.
    piece->angular_vel = khvec_zero;
    piece->gravity = 2 * profile->half_gravity;
    piece->spin = khvec_zero;
    if (profile->spin != 0) {
        // The scale follows the two meanings of spin: 10 gives a massless piece up to 1280 angle
        // units a step, about 7 degrees, but a body with mass a momentum of at most 0.5.
        float spin = BodyClass(piece)->mass != 0 ? profile->spin / 2560 : profile->spin;
        piece->spin = {RandomSpread() * spin, RandomSpread() * spin, RandomSpread() * spin};
    }
    WorldInverseInertia(piece);

    piece->flags = 0;
    piece->rest_count = 0;
    piece->offset = khvec_zero;
    // Seconds become steps, 3 giving 180. The result must be at least 1, because 0 would leave the
    // record free, and must fit a short.
    piece->life = (short)(kind->life * STEPS_PER_SECOND);
    piece->sparks = kind->sparks;
    // Comes last because it reads the kind, position, velocity and flags set above.
    LookAhead(piece);
    return piece;
}

Deb3Piece *AddDeb3(const KHVEC *pos, int kind, int profile, const KHANGVEC *angles)
{
    return Throw(pos, kind, profile, angles, nullptr);
}

Deb3Piece *AddDeb3Ang(const KHVEC *pos, int kind, int profile, const KHANGVEC *angles, int pitch, int yaw)
{
    const KHANGVEC turn = {pitch, yaw, 0};
    return Throw(pos, kind, profile, angles, &turn);
}

// ---- flight

// The piece is moved onto its contact; the jump is drawn away over the
// following steps.
static void Snap(Deb3Piece *piece)
{
    // The jump goes into offset, so position plus offset stays where it was: moved from 5 to 4.8,
    // a piece is still drawn at 4.8 + 0.2. ProcDeb3 then halves the offset each step.
    KHVEC pos = Position(piece), jump;
    KhVecSub(&jump, &pos, &piece->target);
    KhVecAdd(&piece->offset, &piece->offset, &jump);
    SetPosition(piece, &piece->target);
}

static void Bounce(Deb3Piece *piece, const KHMTX *before)
{
    // Snapping first lets the impact callback place its spark at the contact.
    Snap(piece);
    if (piece->kind->impact)
        piece->kind->impact(piece);
    const RBodyClass *body = BodyClass(piece);
    if (body->mass == 0) {
        FullReflect(&piece->contact_normal, &piece->vel, &piece->vel);
        // Scales the whole reflected velocity, the part along the surface too: with restitution
        // 0.75 a speed of 4 becomes 3.
        KhVecScale(&piece->vel, &piece->vel, body->restitution);
        if (body->spin_scale != 0)
            piece->spin = {RandomSpread() * body->spin_scale, RandomSpread() * body->spin_scale,
                           RandomSpread() * body->spin_scale};
        return;
    }
    // The corner that led into the surface since the last step takes the blow.
    KHVEC into, point;
    KhVecScale(&into, &piece->contact_normal, -1);
    CubeImpact(&piece->mtx, before, &into, &point, piece->kind->radius / 2);
    // The reversed normal does no harm, since the impulse comes out the same for either sign.
    RBodyImpact(piece, &point, &into);
}

// Within reach of the player's top: the piece ends, marked as having touched.
static void TouchPlayer(Deb3Piece *piece)
{
    const GameObject &body = player->obj;
    KHVEC top = {body.pos.x, body.pos.y + body.y_top * body.scale, body.pos.z}, pos = Position(piece);
    float half_height = (body.y_top - body.y_bot) * body.scale / 2;
    if (KhVecDist(&pos, &top, nullptr) < piece->kind->radius / 2 + half_height) {
        // A life of 1 ends the piece within this same step: ProcDeb3 counts it down to 0 after Fly
        // and calls the kind's death.
        piece->life = 1;
        piece->flags |= DEB3_TOUCHED_PLAYER;
    }
}

static void Fly(Deb3Piece *piece)
{
    // Kept from before the move because CubeImpact compares the two orientations.
    const KHMTX before = piece->mtx;
    RBodyMove(piece, 1 / STEPS_PER_SECOND);
    if (piece->kind->flags & (DEB3_HITS_PLAYER | DEB3_HITS_PLAYER_2))
        TouchPlayer(piece);
    if (--piece->countdown > 0)
        return;
    // Below 0 the piece sat at its contact already: no new blow.
    if (piece->countdown == 0 && piece->contact_normal.y != DEB3_NO_CONTACT)
        Bounce(piece, &before);
    // Must follow the bounce, so that the new cast uses the reflected velocity.
    LookAhead(piece);
    if (piece->countdown > 0) {
        piece->rest_count = 0;
        return;
    }
    Snap(piece);
    // Settling takes five looks in a row that find the piece touching, with the ground no steeper
    // than about 45 degrees. On a steeper slope the count keeps growing, and the piece settles as
    // soon as it touches flatter ground.
    if (++piece->rest_count < SETTLE_STEPS || piece->contact_normal.y <= FLAT_GROUND)
        return;
    if (piece->kind->flags & DEB3_BREAKS)
        piece->life = 1;
    else
        piece->flags |= DEB3_RESTING;
}

static void Trail(const Deb3Piece *piece)
{
    const Deb3Kind *kind = piece->kind;
    if (piece->flags & DEB3_RESTING || kind->trail == NO_TRAIL)
        return;
    // Uses the drawn position, offset included, so the trail does not jump away from the piece
    // after a snap.
    KHVEC at = Position(piece);
    KhVecAdd(&at, &at, &piece->offset);
    int effect = GDeb[kind->trail].effect;
    if (kind->trail_rate >= 1)
        AddVariableShotDebrisEffect(effect, &at, kind->trail_rate, 0, 0);
    else if (kind->trail_rate < 0 && piece->life % -kind->trail_rate == 0)
        AddVariableShotDebrisEffect(effect, &at, 1, 0, 0);
}

// ---- the level's launchers

static bool PlayerWithin(const KHVEC *point, float radius)
{
    return KhVecDistSqr(&player->obj.pos, point, nullptr) < radius * radius;
}

static void RunVents(void)
{
    for (Deb3Vent *vent = rockpt; vent->pos.x != DEB3_VENT_END; vent++) {
        float old = vent->timer;
        // The timer runs on even while the player is away, so the vents keep their stagger; throws
        // that fall due meanwhile are lost.
        vent->timer -= 1;
        if (vent->timer <= 0)
            vent->timer += vent->period;
        // A negative radius means no distance test.
        if (vent->radius >= 0 && !PlayerWithin(&vent->pos, vent->radius))
            continue;
        for (int k = 1; k <= (int)vent->count; k++) {
            float at = vent->spacing * k;
            // True in the one step in which the timer passes a multiple of the spacing. With
            // spacing 10 and count 5 the throws come at 50, 40, 30, 20 and 10. Count times spacing
            // must stay below the period, or the highest multiples are never passed.
            if (at < old && vent->timer <= at) {
                AddDeb3Ang(&vent->pos, (int)vent->kind, (int)vent->profile, nullptr, (int)vent->pitch,
                           (int)vent->yaw);
                break;
            }
        }
    }
}

// The camera spline's index in the world scene, -1 for none.
static int CameraSplineIndex(void)
{
    // The index is the distance from the start of the array, so a pointer outside the world
    // scene's splines is turned away first.
    if (!world_scene || !pVIS || pVIS < world_scene->splines || pVIS >= world_scene->splines + world_scene->spline_count)
        return -1;
    return (int)(pVIS - world_scene->splines);
}

static void ExplodeHuts(void)
{
    // Fires once, since hutexplode is no longer 0 afterwards. The count below starts in this same
    // step, so the blast comes 18 steps later.
    if (!hutexplode && CameraSplineIndex() == HUT_SPLINE && iVIS >= HUT_KNOT) {
        hutexplode = 1;
        for (const char *name : HutList) {
            KHSPECIALHANDLE hut;
            if (KhSpecialFind(world_scene, &hut, name))
                StartHGobjAnim(&hut);
        }
    }
    if (hutexplode > 0 && hutexplode < HUT_BLAST_COUNT && ++hutexplode == HUT_BLAST_COUNT) {
        exkey = -1;
        AddFiniteShotDebrisEffect(&exkey, GDeb[HUT_EXPLODE].effect, &HUT_BLAST, 1);
        exroty = BLAST_SWING;
        hutexplode = HUT_BURNING;
    }
    if (hutexplode != HUT_BURNING)
        return;
    // Burns on steps 0, 5, 10 and so on, until InitDeb3 resets the state.
    if (hutframe++ % TREE_BURN_STEPS == 0)
        AddVariableShotDebrisEffect(GDeb[TREE_BURN].effect, &HUT_BLAST, 1, 0, 0);
    // Eight steps of swing, from 16384 down to 2048.
    if (exroty > 0) {
        DebrisEmitterOrientation(exkey, BLAST_TILT, (short)exroty);
        exroty -= BLAST_SWING_STEP;
    }
}

// From -4 to just under 4 units.
static float RandomFireOffset(void) { return (qrand() - 32768) / 8192.0f; }

static void DropFire(void)
{
    // Reloading the delay here keeps fire from falling the moment the camera leaves the held
    // knots.
    if (pVIS && iVIS >= FIRE_HELD_FIRST && iVIS <= FIRE_HELD_LAST)
        dropfire = FIRE_DELAY;
    if (--dropfire >= 1)
        return;
    const KHVEC &near = player->obj.pos;
    KHVEC above = {near.x + RandomFireOffset(), near.y + FIRE_HEIGHT, near.z + RandomFireOffset()};
    float ground = NewShadow(&above);
    if (ground == TERR_NO_HEIGHT) {
        dropfire = 1; // try again next step
        return;
    }
    // A drop waits up to 60 steps and a new one comes every 10, so six can be pending. With fewer
    // than six records a waiting drop would be overwritten.
    FireDrop *drop = &firedrop[firedroppt];
    firedroppt = (firedroppt + 1) % FIRE_DROPS;
    // Below 0 it lands in the lava's surface at 0.
    drop->pos = {above.x, ground < 0 ? 0 : ground, above.z};
    drop->timer = FIRE_BURN_STEPS;
    drop->effect = ground < 0 ? FIRE_STEAM : FIRE_IMPACT;
    KHVEC from = drop->pos;
    from.y += FIRE_HEIGHT;
    // The fall is shown at once, while its landing effect waits in the record until LandFire has
    // counted the timer down.
    AddVariableShotDebrisEffect(GDeb[FIRE_DROP].effect, &from, 1, FIRE_FALL_TURN, 0);
    dropfire = FIRE_DELAY;
}

static void LandFire(void)
{
    for (FireDrop &drop : firedrop) {
        if (drop.timer <= 0)
            continue;
        drop.timer -= 1;
        if (drop.timer <= 0)
            AddGameDebris(drop.effect, &drop.pos);
    }
}

static void LaunchObjects(void)
{
    if (!rockpt)
        return;
    RunVents();
    if (rockpt != HotRocks)
        return;
    ExplodeHuts();
    DropFire();
    LandFire();
}

// ---- per level, per step, per frame

void InitDeb3(void)
{
    for (FireDrop &drop : firedrop)
        drop = {};
    firedroppt = 0;
    dropfire = 0;
    hutexplode = 0;
    hutframe = 0;
    exroty = 0;
    for (Deb3Piece &piece : deb3)
        piece = {};
    debpt = 0;
    RBodyInitClasses();
    // Set once per level; the launchers and DrawVolcano depend on it.
    rockpt = Level == VOLCANO_LEVEL ? HotRocks : Level == COAL_LEVEL ? HotCoals : nullptr;
}

void ProcDeb3(void)
{
    // Launching first means that a piece thrown now also flies its first step now.
    LaunchObjects();
    for (Deb3Piece &piece : deb3) {
        if (!piece.life)
            continue;
        // Halved before the flight, so a jump made in this step is drawn in full once before it
        // fades.
        KhVecScale(&piece.offset, &piece.offset, 0.5f);
        if (!(piece.flags & DEB3_RESTING))
            Fly(&piece);
        Trail(&piece);
        // Resting pieces age too. When death runs, the record already counts as free but still
        // holds the piece's last state for the callback to read.
        if (--piece.life == 0 && piece.kind->death)
            piece.kind->death(&piece);
    }
}

static void DrawObjectRow(int row, const KHMTX *mtx)
{
    const KHSPECIALHANDLE &handle = ObjTab[row].handle;
    if (handle.special && SpecialObject(handle.scene, handle.special))
        KhSpecialDrawAt(&handle, mtx);
}

static void DrawVolcano(void)
{
    int spline = CameraSplineIndex();
    int row = spline == VOLCANO_SPLINE && iVIS < VOLCANO_LOW_KNOTS ? OBJ_VOLCANO_LOW
              : spline == VOLCANO_FAR_SPLINE_A || spline == VOLCANO_FAR_SPLINE_B || spline == VOLCANO_FAR_SPLINE_C
                  ? OBJ_VOLCANO_LOW1
                  : -1;
    if (row < 0 || !ObjTab[row].handle.special)
        return;
    KHMTX own;
    KhSpecialGetMtx(&ObjTab[row].handle, &own);
    DrawObjectRow(row, &own);
}

void DrawDeb3(void)
{
    for (const Deb3Piece &piece : deb3) {
        if (!piece.life)
            continue;
        // Works on a copy, so the fading offset never reaches the position that the flight uses.
        KHMTX drawn = piece.mtx;
        KHVEC at = Position(&piece);
        KhVecAdd(&at, &at, &piece.offset);
        drawn.m[3][0] = at.x, drawn.m[3][1] = at.y, drawn.m[3][2] = at.z;
        DrawObjectRow(piece.kind->object, &drawn);
    }
    if (rockpt == HotRocks)
        DrawVolcano();
}

// ---- the kinds' callbacks

static void Spark(Deb3Piece *piece, int row)
{
    // With 3 sparks the first three contacts each show one, and the fourth ends the piece, whose
    // death then runs in the same step.
    if (--piece->sparks < 0) {
        piece->life = 1;
        return;
    }
    KHVEC at = Position(piece);
    AddGameDebris(row, &at);
}

void RockSpark(Deb3Piece *piece) { Spark(piece, ROCK_IMPACT); }
void CoalSpark(Deb3Piece *piece) { Spark(piece, COAL_IMPACT); }

void RockBreak(Deb3Piece *piece)
{
    KHVEC at = Position(piece);
    AddGameDebris(ROCK_IMPACT, &at);
}

void CoalBreak(Deb3Piece *piece)
{
    KHVEC at = Position(piece);
    AddGameDebris(COAL_BREAK, &at);
}
