// The player controller: pad 0 into the player creature's movement, the
// heroes' jump, spin, slam and crouch machines, and the restart.
#include "demogame/player.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/kaboom.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/surface.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_orvix.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "khmath/khmath.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"

#include <cmath>
#include <initializer_list>

// Turns one step of pad input into the player creature's movement, contacts, move states and
// animation request. MovePlayer reads the stick, turns the facing, and leaves the wanted speed and
// friction in globals before WorkVelocity calls MoveLoop; then the body moves, Contacts settles
// walls, crates and ground, and MoveHero runs jump, spin, slam and crouch. The hero moves come
// after the contacts, so they judge this step's ground, and the vertical speed they set moves the
// body at the next step. ResetPlayer puts the creature back at a restart point and clears the same
// states.
float GRAVITY = -0.005f;
float TERMINALVELOCITY = 0.2f;
// MovePlayer sets these afresh before WorkVelocity, which may lower in_speed against a wall and
// does not restore it.
float in_speed, in_s_friction, in_f_friction;
// 0 after a contact pass in which KeepOnFooting had to undo the whole step, otherwise 1.
int plr_terrain_ok;

// Stand sets the platform bit only together with the standing bit, so a nonzero ground means he
// stands.
enum { GROUND_PLATFORM = 0x1, GROUND_STANDING = 0x2 };
enum { INPUT_DIGITAL = 1, INPUT_ANALOG = 2 };
// Body and super last from the button press through the getting up. Done bars a new slam until he
// stands with the button released.
enum { SLAM_NONE = 0, SLAM_BODY = 1, SLAM_SUPER = 2, SLAM_DONE = 3 };
enum { BOUNCE_NORMAL = 0x1, BOUNCE_HIGH = 0x2 };
// Zero means no jump, and code tests c->jump for that. Holding cross leads from lengthening to
// held; letting go gives released, the one state a double jump can start from. Held, double held
// and ceiling have no case in JumpButton's switch, so nothing more happens in them while cross
// stays down.
enum { JUMP_GROUND = 0, JUMP_LENGTHENING = 1, JUMP_HELD = 2, JUMP_RELEASED = 3, JUMP_DOUBLE = 4,
       JUMP_DOUBLE_HELD = 5, JUMP_CEILING = 6 };
enum { SPIN_CHAIN_MAX = 7 };
// the raw pad record: left stick bytes
enum { PAD_LEFT_X = 6, PAD_LEFT_Y = 7 };
enum { DEBRIS_RIPPLE = 1, DEBRIS_SLAM_A = 14, DEBRIS_SLAM_B = 15, DEBRIS_DUST_A = 18, DEBRIS_DUST_B = 19 };
enum { SFX_SLAM_LAND = 4, SFX_SLIDE = 6, SFX_SPIN = 7, SFX_JUMP = 12, SFX_BOUNCY = 31, SFX_PELLA_SPIN = 32 };
enum { TB_PLAYER_TERRAIN = 4 };
enum { LEVEL_HAZARD_OBJECTS = 1, LEVEL_REWOUND_SCENERY = 17, SCENERY_REWIND_BELOW = 107 };
enum { OBJ_HAZARD_A = 55, OBJ_HAZARD_B = 56 };
enum { DROWN_FRAMES = 60, STICK_IDLE_FRAMES = 60, IDLE_TIMEOUT_SECONDS = 60 };

// A stick byte runs from 0 to 255, so its centre falls between 127 and 128. The dead zone is a
// third of the way out and applies to each axis alone.
static const float STICK_CENTRE = 127.5f, STICK_DEAD = 42.5f;
static const float STICK_WALK = 0.2f, STICK_RUN = 0.6f;
// A quarter and three quarters of the stick's 0 to 255 range.
static const float GLIDER_LEFT = 63.75f, GLIDER_RIGHT = 191.25f;
static const float FRICTION = 0.005f, SLIDE_FRICTION = 0.015f, SPIN_AIR_FRICTION = 0.0016667f;
static const float TERRAIN_THRESHOLD = 0.003f;
static const float WALL_NORMAL_MIN = 0.25f; // across the ground; a ceiling's is less
enum { HELD_BACK_FRAMES = 6 };
static const float STAND_GAP = 0.025f;
static const float DROWN_SINK = 0.04f;
static const float LIFT_STEP = 0.1f;
static const float GYRO_EASE = 0.001f;
static const float SPIN_FALL = 1.0f / 60.0f;
static const float HAZARD_RADIUS = 0.4f;
static const float SLAM_JUDDER = 0.2f;
static const float RESET_ORVIXCAMHEIGHT = 2.5f;
// Added up in an unsigned short, this comes round in about 25 steps: 25 * 2621 = 65525 of 65536.
static const unsigned short SLAM_WHIRL = 2621;

// The player's contact word with moving platforms: its address is its
// identity there.
static TerrainImpactInfo player_impact;

// A null pad reads as no buttons down, so callers need no test of their own.
static unsigned int Held(const KHPAD *pad) { return pad ? pad->buttons : 0; }
static unsigned int Pressed(const KHPAD *pad) { return pad ? pad->buttons_pressed : 0; }
// The button alone among the two.
static bool Alone(unsigned int held, unsigned int button, unsigned int other)
{
    return (held & (button | other)) == button;
}

static bool Standing(const Creature *c) { return c->obj.ground & GROUND_STANDING; }
// Still true while he gets up after landing; SlammingInAir leaves that part out.
static bool Slamming(const Creature *c) { return c->slam == SLAM_BODY || c->slam == SLAM_SUPER; }
static bool SlammingInAir(const Creature *c) { return Slamming(c) && !c->obj.ground; }
static bool StickPushed(const Creature *c) { return c->obj.input_speed > 0.0f; }
static bool StarJump(const Creature *c) { return c->jump && c->jump_kind == JUMP_STAR; }

bool SpinActive(const Creature *c)
{
    // The last spin_recover steps of a spin no longer count as active, although c->spin stays set.
    // With spin_frames 20 and spin_recover 5, spin_end is 25 and the spin is active for counts 0
    // to 19.
    return c->spin && c->moveinfo && c->spin_count < c->spin_end - c->moveinfo->spin_recover;
}

static float RiseSpeed(const Creature *c)
{
    // The speed does not depend on how long cross is held; a longer hold gives more steps at this
    // speed and so a higher jump. jump_frames_max must not be zero.
    return c->moveinfo->jump_height / c->moveinfo->jump_frames_max;
}

// Whether the vehicle drives the player: forced on some levels, by the
// rail position on level 8 (with a margin so it does not flicker), else R2.
static void VehicleControl(Creature *c, const KHPAD *pad)
{
    if (!vehicle_ok || c->obj.vehicle == -1) {
        VEHICLECONTROL = 0;
        return;
    }
    // On these levels the vehicle drives from the moment there is one, and R2 is not read.
    switch (Level) {
    case 0: case 11: case 13: case 16: case 18:
        VEHICLECONTROL = 1;
        return;
    case 8: {
        // Between 90 and 91, and between 277 and 278, neither test holds and the last state stays:
        // coming from 89 he still walks at 90.5, while coming from 92 he still drives there.
        float along = c->obj.railpos.along;
        if (along >= 91.0f && along <= 277.0f)
            VEHICLECONTROL = 1;
        else if (along < 90.0f || along > 278.0f)
            VEHICLECONTROL = 0;
        return;
    }
    default:
        // The press is tested, not the hold, so one push of R2 switches once.
        if (Pressed(pad) & KHPAD_R2)
            VEHICLECONTROL = !VEHICLECONTROL;
    }
}

// The stick into input_speed and a camera-relative direction.
static void ReadStick(Creature *c, const KHPAD *pad, KHVEC *dir)
{
    float x = 0.0f, z = 0.0f;
    unsigned int held = Held(pad);
    // In the timer's first 60 frames the input is ignored: x and z stay zero, and so does
    // input_speed.
    if (GameTimer.frames < STICK_IDLE_FRAMES) {
        c->input_mode = INPUT_DIGITAL;
    } else if (held & (KHPAD_LEFT | KHPAD_RIGHT | KHPAD_UP | KHPAD_DOWN)) {
        // Left wins over right and down over up when both are held. The values are full
        // deflections, so the d-pad goes through the same scaling as the stick and comes out at
        // running speed.
        x = held & KHPAD_LEFT ? -STICK_CENTRE : held & KHPAD_RIGHT ? STICK_CENTRE : 0.0f;
        z = held & KHPAD_DOWN ? -STICK_CENTRE : held & KHPAD_UP ? STICK_CENTRE : 0.0f;
        if (x != 0.0f || z != 0.0f)
            c->input_mode = INPUT_DIGITAL;
    } else if (pad) {
        x = pad->read_data[PAD_LEFT_X] - STICK_CENTRE;
        z = STICK_CENTRE - pad->read_data[PAD_LEFT_Y];
        if (fabsf(x) < STICK_DEAD)
            x = 0.0f;
        if (fabsf(z) < STICK_DEAD)
            z = 0.0f;
        // A centred stick leaves input_mode alone, so it remembers the device last used.
        if (x != 0.0f || z != 0.0f)
            c->input_mode = INPUT_ANALOG;
    }
    x /= STICK_CENTRE;
    z /= STICK_CENTRE;
    // A square pad's corners push no harder than its edges.
    float length = fabsf(x) > fabsf(z) ? fabsf(x) : fabsf(z);
    float reach = KhFsqrt(x * x + z * z);
    // Full deflection on both axes has length 1 and reach 1.41, so each part becomes 0.71 and the
    // direction stays the same. The test also avoids dividing by zero for a centred stick.
    if (reach > 0.0f) {
        x *= length / reach;
        z *= length / reach;
    }
    const MoveInfo *info = c->moveinfo;
    // There are three speeds and nothing between them. Byte 200 gives 72.5 / 127.5 = 0.57 and
    // walks; byte 210 gives 0.65 and runs. What passes the dead zone is at least 0.33, so it
    // already walks.
    c->obj.input_speed = length < STICK_WALK ? 0.0f : length < STICK_RUN ? info->walk_speed : info->run_speed;
    KHVEC stick = {x, 0.0f, z};
    // Turned by the camera's yaw, so that the stick's up follows the view. Facing uses this for
    // the direction only; the speed is already in input_speed.
    KhVecRotateY(dir, &stick, (unsigned short)GameCam.yaw);
}

// The facing turns towards the stick, faster for the nimble moves.
static void Facing(Creature *c, const KHVEC *dir)
{
    GameObject *o = &c->obj;
    unsigned short before = o->yaw;
    // A slide keeps turning to the target it began with; the stick cannot steer it.
    if (c->slide) {
        o->yaw = SeekRot(o->yaw, o->target_yaw, 2);
    } else if (ExtraMoves && SlammingInAir(c)) {
        o->yaw -= SLAM_WHIRL;
    } else if (!c->getup && StickPushed(c)) {
        // A zero direction has no angle, so the old target stays.
        if (dir->x != 0.0f || dir->z != 0.0f)
            o->target_yaw = (unsigned short)KhAtan2D(dir->x, dir->z);
        int rate = SlammingInAir(c) || (ExtraMoves && SpinActive(c)) ? 5 : c->crouch ? 4 : c->tiptoe ? 3 : 2;
        o->yaw = SeekRot(o->yaw, o->target_yaw, rate);
    }
    // Going through short gives the shorter way round: from 65000 to 200 it is 736, not -64800.
    o->turn = (short)(unsigned short)(o->yaw - before);
}

// The speed the movement works towards.
static float MoveSpeed(const Creature *c)
{
    // The first test that holds decides, so the order is the priority: getting up beats a slide, a
    // crouch beats a sprint. Moves with a speed of their own use the stick just as pushed or not,
    // and a slide does not even ask that.
    const MoveInfo *info = c->moveinfo;
    float stick = c->obj.input_speed;
    bool pushed = StickPushed(c);
    if (c->obj.character == SUBMARINE)
        return stick;
    if (c->getup)
        return 0.0f;
    // A tenth of the walk or run speed leaves a little steering during the fall.
    if (SlammingInAir(c))
        return stick * 0.1f;
    if (c->obj.hang)
        return pushed && !SpinActive(c) ? info->hang_speed : 0.0f;
    if (c->slide)
        return info->slide_speed;
    if (c->crouch)
        return pushed ? info->crawl_speed : 0.0f;
    if (c->tiptoe)
        return pushed ? info->tiptoe_speed : 0.0f;
    if (c->obj.wading)
        return pushed ? info->wade_speed : 0.0f;
    if (c->sprint)
        return pushed ? info->sprint_speed : 0.0f;
    return stick;
}

// Grip: the surface's, little on a slide, less in a spinning fall.
static float MoveFriction(const Creature *c)
{
    float friction = FRICTION;
    if (c->slide)
        friction = SLIDE_FRICTION;
    else if (c->obj.ground)
        friction = TerSurfaceOf(c->obj.surface)->friction * FRICTION;
    else if (ExtraMoves && SpinActive(c))
        friction = SPIN_AIR_FRICTION;
    // Halves whichever grip was chosen above: in plain air 0.005 becomes 0.0025.
    if (StarJump(c))
        friction *= 0.5f;
    return friction;
}

// A jump off a crate, a creature or a bouncy surface; full also ends a slam.
static void StartBounceJump(Creature *c, bool full)
{
    GameObject *o = &c->obj;
    // Marks the bounce as a jump by button, which Slam and the somersault in CountRise both ask
    // for.
    c->jump_button = 1;
    c->jump = JUMP_LENGTHENING;
    c->somersault = c->land_lag = 0;
    c->jump_kind = o->bounce & BOUNCE_HIGH ? JUMP_HIGH : JUMP_NORMAL;
    c->rise_count = 0;
    // One more than flip_after, so that the bounce is long enough for CountRise to start a
    // somersault if the stick is pushed when the rise ends.
    c->rise_frames = c->moveinfo->flip_after + 1;
    // The same factor as in VerticalSpeed, which repeats this speed through the rise while no slam
    // state is set.
    o->vel.y = RiseSpeed(c) * (c->jump_kind == JUMP_HIGH ? 1.5f : 1.0f);
    o->anim.time = 1.0f;
    if (full) {
        // Not back to none: a new slam must wait until he stands with the button up. VerticalSpeed
        // does not renew the rise speed in this state, so gravity works on the bounce from the
        // start.
        c->slam = SLAM_DONE;
        c->getup = 0;
    }
}

// v moved towards want by step, not past it.
static float Approach(float v, float want, float step)
{
    return v < want ? fminf(v + step, want) : fmaxf(v - step, want);
}

// The velocity worked towards the speed he asks for. Against a wall, or
// the world's end, his facing splits in two: what runs along it is the
// speed he works towards, what presses into it the wall takes. Worked in
// the facing's own frame instead, the part along the wall would count as
// sideways and die by friction, and he would stop dead at any slant.
static void WorkVelocity(Creature *c)
{
    GameObject *o = &c->obj;
    KHVEC out = {0.0f, 0.0f, 0.0f}, facing = {KhTrigSin(o->yaw), 0.0f, KhTrigCos(o->yaw)};
    float reach = KhFsqrt(c->held_back.x * c->held_back.x + c->held_back.z * c->held_back.z);
    // Normals from opposite walls can cancel out to almost nothing. Such a sum gives no usable
    // direction, so out stays zero and the plain path below is taken.
    if (c->held_for && reach >= WALL_NORMAL_MIN)
        KhVecScale(&out, &c->held_back, 1.0f / reach);
    // 1 when he faces straight into the wall, 0 along it, negative when he faces away.
    float into = -KhVecDot(&facing, &out);
    if (in_speed <= 0.0f || into <= 0.0f) {
        MoveLoop(o, nullptr);
        return;
    }
    KHVEC along = facing;
    // Adding the normal times into removes the pressing part of the facing and leaves the part
    // along the wall.
    KhVecScaleAccum(&along, &out, into);
    unsigned short heading = (unsigned short)KhAtan2D(along.x, along.z);
    // How fast he already moves into the wall; taken before MoveLoop changes the velocity.
    float speed = in_speed, pressing = -KhVecDot(&o->vel, &out);
    // The share of the speed along the wall. With into 0.6 the root gives 0.8, so a wanted speed
    // of 0.1 becomes 0.08.
    in_speed = speed * KhFsqrt(1.0f - into * into);
    MoveLoop(o, &heading);
    // Into the wall he works towards what of his speed presses there, as
    // he would along his facing, so that at the world's end he creeps up
    // to it.
    float press = Approach(pressing, speed * into, in_f_friction);
    // Replaces the part into the wall by exactly press and leaves the rest. If the velocity
    // presses at 0.02 and press is 0.03, the outward normal is added -0.01 times.
    KhVecScaleAccum(&o->vel, &out, -KhVecDot(&o->vel, &out) - press);
}

// A wall met, or the world's end stopped at, this step: remembered for a
// few steps, since he slides along it without touching it at every step.
static void HeldBackBy(Creature *c, const KHVEC &normal, bool worlds_end)
{
    // MovePlayer counts held_for down before moving, so the full value here means something was
    // already met in this same step. Then the normals add up, as in a corner; otherwise the older
    // memory is dropped first. The memory serves the next five steps, with held_for running from 5
    // to 1.
    if (c->held_for != HELD_BACK_FRAMES) {
        c->held_back = khvec_zero;
        c->at_worlds_end = 0;
    }
    KhVecAdd(&c->held_back, &c->held_back, &normal);
    c->at_worlds_end |= worlds_end;
    c->held_for = HELD_BACK_FRAMES;
}

// The body against the collision world. An idle stick lets the slowest
// drift rest, so the hero does not creep on slopes.
static void MoveThroughTerrain(Creature *c)
{
    GameObject *o = &c->obj;
    // While riding he moves by his velocity alone, with no collision.
    if (o->riding) {
        KhVecAdd(&o->pos, &o->pos, &o->vel);
        o->platform = 0;
        return;
    }
    // Timed only in the first update of a frame; the end below uses the same flag, so that begin
    // and end pair up.
    bool first = FRAME == 0;
    if (first)
        tbslotBegin(app_tbset, TB_PLAYER_TERRAIN);
    float threshold = StickPushed(c) ? 0.0f : TERRAIN_THRESHOLD;
    float height = (o->y_top - o->y_bot) * o->scale;
    // The height as a multiple of the collision sphere's width: a height of 1.2 with a radius of
    // 0.3 gives 2.
    float scale_y = KhSatDiv(height, 2.0f * o->radius_eff);
    NewTerrainScaleY(&o->pos, &o->vel, &player_impact, (short)(c - Character), threshold, o->radius_eff, scale_y);
    // Only the normal's part across the ground counts. A slope of (0.2, 0.98, 0) falls below 0.25
    // and is not a wall; (0.6, 0.8, 0) is one.
    KHVEC wall = {TerrWallNorm.x, 0.0f, TerrWallNorm.z};
    if (KhVecMag(&wall) >= WALL_NORMAL_MIN)
        HeldBackBy(c, wall, false);
    o->platform = TerrainPlatId() != -1;
    if (first)
        tbslotEnd(app_tbset, TB_PLAYER_TERRAIN);
}

// Ground under the centre and under the footprint's rim on each side it
// moved to, so that the body keeps its radius back from where the
// collision world ends.
static bool HasFooting(const GameObject *o, const KHVEC &at)
{
    if (NewShadowMaskPlat(&at, -1) == TERR_NO_HEIGHT)
        return false;
    // copysignf puts the rim point on the side he moves to, so a move to the right tests x + r and
    // not x - r. An axis without movement is not tested, and he can stand near an edge or move
    // away from it.
    float r = o->radius_eff, dx = at.x - o->oldpos.x, dz = at.z - o->oldpos.z;
    KHVEC rim_x = {at.x + copysignf(r, dx), at.y, at.z}, rim_z = {at.x, at.y, at.z + copysignf(r, dz)};
    return (dx == 0 || NewShadowMaskPlat(&rim_x, -1) != TERR_NO_HEIGHT) &&
           (dz == 0 || NewShadowMaskPlat(&rim_z, -1) != TERR_NO_HEIGHT);
}

// The player never leaves the collision world: a step towards its end
// keeps only what runs along the end, the larger way first, or else only
// the rise or fall, so that he slides along it and never hangs in the
// air; only without ground even straight below is the whole step undone
// (false).
static bool KeepOnFooting(Creature *c)
{
    GameObject *o = &c->obj;
    if (o->riding || HasFooting(o, o->pos))
        return true;
    // The candidates undo one horizontal axis each, or both, but keep the new height, so a jump or
    // fall goes on at the edge.
    KHVEC along_z = {o->oldpos.x, o->pos.y, o->pos.z}, along_x = {o->pos.x, o->pos.y, o->oldpos.z};
    const KHVEC down = {o->oldpos.x, o->pos.y, o->oldpos.z};
    bool z_first = fabsf(o->pos.z - o->oldpos.z) >= fabsf(o->pos.x - o->oldpos.x);
    const KHVEC *first = z_first ? &along_z : &along_x, *second = z_first ? &along_x : &along_z;
    for (const KHVEC *at : {first, second, &down}) {
        if (HasFooting(o, *at)) {
            KHVEC end = {0.0f, 0.0f, 0.0f};
            // An axis that was undone loses its speed and adds a unit normal pointing back from
            // the edge: stopped at 5.0 when 5.1 was wanted, end.x is -1. With both axes undone the
            // normal is longer than 1, and WorkVelocity scales it back.
            if (at->x != o->pos.x) {
                end.x = o->pos.x > at->x ? -1.0f : 1.0f;
                o->vel.x = 0;
            }
            if (at->z != o->pos.z) {
                end.z = o->pos.z > at->z ? -1.0f : 1.0f;
                o->vel.z = 0;
            }
            HeldBackBy(c, end, true);
            o->pos = *at;
            return true;
        }
    }
    o->pos = o->oldpos;
    o->vel = khvec_zero;
    return false;
}

// The ground below the new position.
static void GroundBelow(Creature *c)
{
    GameObject *o = &c->obj;
    // Must come before the height is read, since it may move the position.
    if (!KeepOnFooting(c)) {
        plr_terrain_ok = 0;
        return;
    }
    plr_terrain_ok = 1;
    float ground_y = NewShadowMaskPlat(&o->pos, -1);
    // A ride keeps its own ground height. A locked one yields only to higher terrain: locked at
    // 2.0, a terrain at 1.5 is ignored and one at 2.3 is taken.
    bool terrain_gives_ground = !o->riding && !(o->ground_locked && ground_y <= o->shadow_y);
    if (terrain_gives_ground)
        o->shadow_y = ground_y;
    GetSurfaceInfo(o, terrain_gives_ground, ground_y);
}

// Under liquid: the head counts to drowning, the middle to wading.
static void Liquid(Creature *c)
{
    GameObject *o = &c->obj;
    if (o->liquid == -1) {
        o->submerged = 0;
        o->wading = 0;
        return;
    }
    // The top of the body at its current scale.
    float head = o->pos.y + o->y_top * o->scale;
    if (head < o->water_y) {
        // Counts steps in a row: one step with the head out starts again from zero. The counter
        // stops at 60 and does not run on after death.
        if (o->submerged < DROWN_FRAMES)
            o->submerged++;
        if (o->submerged >= DROWN_FRAMES && !o->dead)
            KillPlayer(o, KILL_DROWNED);
    } else {
        o->submerged = 0;
    }
    o->wading = o->pos.y + (o->y_top + o->y_bot) * 0.5f * o->scale < o->water_y;
    KHVEC ripple = {o->pos.x, o->water_y, o->pos.z};
    AddGameDebris(DEBRIS_RIPPLE, &ripple);
}

// A deadly surface under the feet.
static void DeadlySurface(Creature *c)
{
    GameObject *o = &c->obj;
    int cause = KILL_FALLS_APART;
    bool in_liquid = o->liquid != -1;
    // The frozen death needs an entry for ICECUBE in CRemap; without one the later tests choose
    // the cause.
    if (in_liquid && o->character == VROMP && CRemap[ICECUBE] != -1)
        cause = KILL_FROZEN;
    else if (in_liquid && o->submerged > 0)
        cause = KILL_DROWNED;
    o->flash = 0;
    // The mask is used up at one go, whatever its level, before the kill is asked for.
    if (o->mask && o->mask->level > 0) {
        AddMaskFeathers(o->mask);
        o->mask->level = 0;
    }
    KillPlayer(o, cause);
}

// Standing, and what the surface underfoot does.
static void Stand(Creature *c)
{
    GameObject *o = &c->obj;
    TerrainFailsafe(o);
    float feet = o->pos.y + o->y_bot * o->scale;
    // Free ground holds him within a small gap: with the ground at 1.0, feet at 1.02 stand and at
    // 1.03 do not. Locked ground wants the feet at or below it.
    bool standing = o->ground_locked ? feet <= o->shadow_y : feet - o->shadow_y < STAND_GAP;
    o->ground = standing ? GROUND_STANDING | (o->platform ? GROUND_PLATFORM : 0) : 0;
    if (standing) {
        unsigned short flags = TerSurfaceOf(o->surface)->flags;
        if ((flags & SURF_DEADLY) && !o->dead)
            DeadlySurface(c);
        // Only flagged here; Contacts starts the jump once Stand is done.
        if (flags & SURF_BOUNCY) {
            o->bounce |= BOUNCE_HIGH;
            GameSfx(SFX_BOUNCY, &o->pos);
        }
    }
    ObjectRotation(o, 2, 1);
    BerrixCollisions(o);
}

// Contacts after the move: crushes, creatures, crates, ground and liquid.
static void Contacts(Creature *c)
{
    GameObject *o = &c->obj;
    if (PlatformCrush())
        KillPlayer(o, KILL_ON_FOOT);
    // A level above 2 doubles as a timer, losing one each step until 2 is left: 600 lasts 598
    // steps. AttackBits reads the same range as invincible.
    if (o->mask && o->mask->level > 2)
        o->mask->level--;
    BonusTransporter(c);
    if (!o->dead) {
        PlayerCreatureCollisions(o);
        // Done keeps a slam from starting or going on while he hangs.
        if (o->hang)
            c->slam = SLAM_DONE;
        if (Level == LEVEL_HAZARD_OBJECTS &&
            (PlayerObjectAnimCollision(o, ObjTab[OBJ_HAZARD_A].handle.special, HAZARD_RADIUS) ||
             PlayerObjectAnimCollision(o, ObjTab[OBJ_HAZARD_B].handle.special, HAZARD_RADIUS)))
            KillPlayer(o, KILL_ON_FOOT);
        // The body's extents are taken again at the new position, before the crates are tested.
        GetTopBot(c);
        NewTopBot(o);
        CrateCollisions(o);
    }
    if (o->bounce)
        StartBounceJump(c, false);
    else if (temp_crate_y_ceiling_adjust && c->jump) {
        // His head met a crate. A full rise_count ends the powered rise, so gravity takes over,
        // and the ceiling state allows no double jump.
        c->jump = JUMP_CEILING;
        c->rise_count = c->rise_frames;
    }
    if (temp_crate_y_floor_adjust || temp_crate_y_ceiling_adjust || temp_crate_xz_adjust)
        o->pushed = 1;
    // The order matters: the ground height is found first, Liquid updates submerged, and Stand
    // uses both, the latter to choose the cause of death.
    GroundBelow(c);
    Liquid(c);
    Stand(c);
    // Grace for a late jump. The first step off the ground already lowers it to 5 before
    // JumpButton looks, so a jump can still start in the first five steps in the air.
    if (Standing(c))
        c->coyote = 6;
    else if (c->coyote)
        c->coyote--;
    // bounce stays set until MovePlayer clears it after the hero's moves, since JumpButton and
    // SlamLanding still read it.
    if (o->bounce)
        StartBounceJump(c, true);
}

// The submarine: R1 dives, R2 rises, easing to a slow sink.
static void MoveSubmarine(Creature *c, const KHPAD *pad)
{
    unsigned int held = Held(pad);
    float *vy = &c->obj.vel.y;
    // GRAVITY is negative, so subtracting it raises the vertical speed and adding it lowers it.
    // Both buttons together count as neither. The last line closes a tenth of the gap to half of
    // GRAVITY, so without a button the speed settles at -0.0025.
    if (Alone(held, KHPAD_R1, KHPAD_R2))
        *vy -= GRAVITY;
    else if (Alone(held, KHPAD_R2, KHPAD_R1))
        *vy += GRAVITY;
    *vy += (GRAVITY * 0.5f - *vy) * 0.1f;
}

// The action asked of the animation this step.
static void RequestAnimation(Creature *c, const KHPAD *pad)
{
    GameObject *o = &c->obj;
    AnimPacket *p = &o->anim;
    p->old_action = p->action;
    unsigned int held = Held(pad);
    // A vehicle that does not drive him counts as none here, and the character's own animation is
    // used.
    int vehicle = VEHICLECONTROL ? o->vehicle : -1;
    if (vehicle == GLIDER) {
        // Reads the raw stick byte, so the dead zone and camera play no part; without a pad the
        // centre value gives the idle clip.
        float x = pad ? pad->read_data[PAD_LEFT_X] : STICK_CENTRE;
        p->new_action = x < GLIDER_LEFT ? ACT_LEFT : x > GLIDER_RIGHT ? ACT_RIGHT : ACT_IDLE06;
    } else if (vehicle == GYRO) {
        p->new_action = SpinActive(c)                            ? ACT_SPIN2
                        : Alone(held, KHPAD_CROSS, KHPAD_CIRCLE) ? ACT_UP
                        : Alone(held, KHPAD_CIRCLE, KHPAD_CROSS) ? ACT_DOWN
                                                                 : ACT_IDLE06;
    } else if (vehicle == ORVIXSPHERE) {
        p->new_action = o->dead < 2 ? (short)ACT_RUN2 : o->death_action;
    } else if (o->character == SUBMARINE) {
        p->new_action = ACT_IDLE;
    } else if (o->character == PELLA) {
        AnimatePELLA(c);
    } else {
        AnimateVROMP(c);
    }
    // A death shown by another model (his pieces) plays that model's clip.
    CharacterModel *model = o->model;
    // The unsigned cast makes a negative death_model fail the range test.
    if (o->dead && (unsigned)o->death_model < MAXMODELS)
        model = &CModel[(int)o->death_model];
    if (model)
        UpdateAnimPacket(model, p, 0.5f, o->ground_speed);
}

// After any kind of move: cheats, the saved game, the bonus clock.
static void AfterMove(Creature *c)
{
    GameObject *o = &c->obj;
    // Undone at the end of the step, so a death set earlier in it does not reach the animation
    // request.
    if (InvincibilityCHEAT && o->dead) {
        o->dead = 0;
        o->die_time = 0.0f;
    }
    if (Adventure) {
        Game.fruit = (unsigned char)plr_berrixs.count;
        Game.lives = (unsigned char)plr_lives.count;
        // A level above 2 is a running timer, so the saved game gets 2 at most.
        if (o->mask)
            Game.mask = (unsigned char)(o->mask->level < 2 ? o->mask->level : 2);
    }
    BonusTiming(c);
    // Measured from the distance really covered, not from the velocity, so a hero held by a wall
    // shows no speed.
    float dx = o->pos.x - o->oldpos.x, dz = o->pos.z - o->oldpos.z;
    o->ground_speed = KhFsqrt(dx * dx + dz * dz);
}

void MovePlayer(Creature *c, KHPAD *pad)
{
    GameObject *o = &c->obj;
    DriveRumble(&c->rumble, pad);
    VehicleControl(c, pad);
    if (o->flash)
        o->flash--;
    // Taken before anything moves him: the footing tests and the ground speed both measure from
    // here.
    o->oldpos = o->pos;
    // Landings are found by comparing this with the new ground, in LandingPause and Slam.
    o->old_ground = o->ground;
    if (c->held_for)
        c->held_for--;
    GetTopBot(c);
    OldTopBot(o);
    if (o->dead || o->frozen) {
        // The drowned body closes 4 per cent of the gap to the water's surface at each step.
        if (o->dead == KILL_DROWNED)
            o->pos.y += (o->water_y - o->pos.y) * DROWN_SINK;
    } else if (VEHICLECONTROL && o->vehicle != GYRO) {
        MoveVehicle(c, pad);
    } else {
        KHVEC dir;
        ReadStick(c, pad, &dir);
        Facing(c, &dir);
        in_speed = MoveSpeed(c);
        in_s_friction = in_f_friction = MoveFriction(c);
        WorkVelocity(c);
        // With LIFTPLAYER set, holding triangle raises him straight up without gravity building
        // up.
        if (LIFTPLAYER && (Held(pad) & KHPAD_TRIANGLE) && !o->riding) {
            o->vel.y = 0.0f;
            o->ground = 0;
            o->pos.y += LIFT_STEP;
        }
        // Limited just before the move, so a step rises or falls 0.2 at most. The speed that
        // VerticalSpeed or Slam sets later in the step is limited here at the next one.
        if (o->vel.y > TERMINALVELOCITY)
            o->vel.y = TERMINALVELOCITY;
        if (o->vel.y < -TERMINALVELOCITY)
            o->vel.y = -TERMINALVELOCITY;
        MoveThroughTerrain(c);
        Contacts(c);
        if (o->character == SUBMARINE)
            MoveSubmarine(c, pad);
        else if (o->character == PELLA)
            MovePELLA(c, pad);
        else
            MoveVROMP(c, pad);
        o->bounce = 0;
    }
    AfterMove(c);
    // Held in place at the world's end, where nothing shows what stops
    // him, he stands rather than run on the spot.
    if (c->held_for && c->at_worlds_end && Standing(c) && o->ground_speed < c->moveinfo->move_min)
        o->input_speed = 0.0f;
    // After AfterMove, since the clip's speed comes from ground_speed. ReadStick sets input_speed
    // anew at the next walking step, so zeroing it above affects what is shown and not how he
    // moves.
    RequestAnimation(c, pad);
    if (E3TIMEOUT && StepTimeCompare(o->idle_secs, IDLE_TIMEOUT_SECONDS) > 0)
        new_level = LEVEL_TITLES;
}

// The heroes' moves: hero 1 lacks hanging, the crouch family, the star and
// double jumps, the super slam and chained spins.
struct HeroMoves {
    bool hangs, crouches, star_jumps, double_jumps, super_slams, chains_spins;
    bool slam_pulls_rising_only; // a body slam's extra pull
    int spin_sound;
    int slam_kaboom; // 0: a super slam's only
};
// The values go by position, so a new field in HeroMoves must be added to both tables at the same
// place.
static const HeroMoves VROMP_MOVES = {true, true, true, true, true, true, true, SFX_SPIN, 0};
static const HeroMoves PELLA_MOVES = {false, false, false, false, false, false, false, SFX_PELLA_SPIN, KABOOM_PELLA_SLAM};

// The gyro-copter: cross climbs, circle sinks, neither settles.
static void MoveGyro(Creature *c, unsigned int held)
{
    float *vy = &c->obj.vel.y;
    // A fifth of gravity, 0.001 a step, so from rest the full speed takes 200 steps. With neither
    // button, or both, the speed eases by the same amount and stops at exactly zero.
    if (Alone(held, KHPAD_CROSS, KHPAD_CIRCLE)) {
        *vy -= GRAVITY * 0.2f;
        if (*vy > TERMINALVELOCITY)
            *vy = TERMINALVELOCITY;
    } else if (Alone(held, KHPAD_CIRCLE, KHPAD_CROSS)) {
        *vy += GRAVITY * 0.2f;
        if (*vy < -TERMINALVELOCITY)
            *vy = -TERMINALVELOCITY;
    } else if (*vy > 0.0f) {
        *vy = *vy > GYRO_EASE ? *vy - GYRO_EASE : 0.0f;
    } else if (*vy < 0.0f) {
        *vy = *vy < -GYRO_EASE ? *vy + GYRO_EASE : 0.0f;
    }
}

// true: hanging on, the jump, rise and vertical steps are skipped.
static bool Hang(Creature *c, const KHPAD *pad)
{
    // Catching hold ends a jump in progress, so that it does not go on rising once he lets go.
    if (c->jump) {
        c->jump = JUMP_CEILING;
        c->rise_count = c->rise_frames;
    }
    // Letting go returns false, so gravity already works in this same step, starting from no
    // vertical speed.
    if (Pressed(pad) & KHPAD_CROSS) {
        c->obj.hang = 0;
        c->obj.vel.y = 0.0f;
        return false;
    }
    if (Held(pad) & (KHPAD_CIRCLE | KHPAD_R1))
        c->obj.hang = 2;
    return true;
}

static void VerticalSpeed(Creature *c, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    // The speed is set, not added to, so gravity does not pile up during the rise: each such step
    // ends at the rise speed less one step of the pull below.
    if (c->jump && c->rise_count < c->rise_frames && !c->slam)
        o->vel.y = RiseSpeed(c) * (c->jump_kind == JUMP_HIGH ? 1.5f : 1.0f);
    // One branch applies, so a slam's pull replaces ordinary gravity. A body slam whose extra pull
    // is for rising only falls back to the later branches once he comes down.
    if (c->slam == SLAM_SUPER)
        o->vel.y += 3.0f * GRAVITY;
    else if (c->slam == SLAM_BODY && (o->vel.y > 0.0f || !moves->slam_pulls_rising_only))
        o->vel.y += 2.0f * GRAVITY;
    else if (ExtraMoves && o->vel.y < 0.0f && SpinActive(c)) {
        // a spin in the air hovers down
        if (o->vel.y > -SPIN_FALL)
            o->vel.y = -SPIN_FALL;
        else if (!(c->spin & 1) && c->spin <= SPIN_CHAIN_MAX)
            o->vel.y += GRAVITY * 0.2f;
    } else if (!(o->ground & GROUND_PLATFORM))
        o->vel.y += GRAVITY;
}

static void CountRise(Creature *c)
{
    if (!c->jump) {
        c->somersault = 0;
        return;
    }
    // Stops at 1 rather than 0, so it stays set until the jump is over.
    if (c->somersault > 1)
        c->somersault--;
    if (c->rise_count >= c->rise_frames)
        return;
    // The test passes once, in the step where the count reaches rise_frames. While cross is held
    // JumpButton raises rise_frames by one a step too, so the count catches up only after the
    // lengthening stops.
    if (++c->rise_count < c->rise_frames)
        return;
    bool double_jump = c->jump == JUMP_DOUBLE || c->jump == JUMP_DOUBLE_HELD;
    // A short hop does not flip: the rise must have grown beyond flip_after, unless it is a double
    // jump.
    if (c->jump_button && c->jump_kind != JUMP_STAR && (double_jump || c->rise_frames > c->moveinfo->flip_after) &&
        StickPushed(c))
        c->somersault = (unsigned char)c->moveinfo->somersault_frames;
}

static void Dust(const GameObject *o)
{
    AddGameDebris(DEBRIS_DUST_A, &o->pos);
    AddGameDebris(DEBRIS_DUST_B, &o->pos);
}

static void StartJump(Creature *c, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    const MoveInfo *info = c->moveinfo;
    // For a hero with star jumps the crouch or slide decides the kind; for the other it is whether
    // the stick is pushed.
    if (moves->star_jumps)
        c->jump_kind = c->crouch || c->slide ? JUMP_STAR : JUMP_NORMAL;
    else
        c->jump_kind = StickPushed(c) ? JUMP_NORMAL : JUMP_STANDING;
    c->rise_frames = c->jump_kind == JUMP_STAR ? info->star_frames : info->jump_frames;
    c->rise_count = 0;
    c->jump = JUMP_LENGTHENING;
    c->somersault = c->land_lag = 0;
    // The star jump uses up the crouch or slide. Without jump_button it can lead to neither a slam
    // nor a somersault.
    if (c->jump_kind == JUMP_STAR) {
        c->crouch = 0;
        c->slide = 0;
        c->jump_button = 0;
    } else {
        c->jump_button = 1;
    }
    Dust(o);
    // Cleared at once, so the rest of this step's moves already see him in the air.
    o->ground = 0;
    o->anim.time = 1.0f;
    // Makes the next step count as if cross were still down, so a very short tap also gets one
    // step of lengthening.
    c->jump_latch = 1;
    GameSfx(SFX_JUMP, &o->pos);
}

// The jump button, cross.
static void JumpButton(Creature *c, const KHPAD *pad, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    const MoveInfo *info = c->moveinfo;
    // A bounce counts as a held button for its step, so it is not taken for a release.
    if (!(Held(pad) & KHPAD_CROSS) && !c->jump_latch && !o->bounce) {
        // The ground state comes back only here, with cross up, so holding the button through a
        // landing does not jump again.
        if (Standing(c))
            c->jump = JUMP_GROUND;
        else if (c->jump == JUMP_LENGTHENING || c->jump == JUMP_HELD)
            c->jump = JUMP_RELEASED;
        else if (c->jump == JUMP_DOUBLE)
            c->jump = JUMP_DOUBLE_HELD;
        return;
    }
    c->jump_latch = 0;
    float height = (o->y_top - o->y_bot) * o->scale;
    switch (c->jump) {
    case JUMP_GROUND:
        // clearance must exceed his own height, or there is no room to rise.
        if ((Standing(c) || c->coyote > 0) && !c->getup && o->clearance > height && !o->riding)
            StartJump(c, moves);
        break;
    case JUMP_LENGTHENING:
        // Each held step adds one rise step up to the maximum; a star jump has a fixed length.
        if (c->jump_kind == JUMP_STAR || c->rise_frames >= info->jump_frames_max)
            c->jump = JUMP_HELD;
        else
            c->rise_frames++;
        break;
    case JUMP_RELEASED:
        // Only while he still rises, and only after cross was let go once. It stops his run, and
        // with an idle stick it takes the star kind but the ordinary starting length.
        if (moves->double_jumps && ExtraMoves && o->vel.y > 0.0f && !SpinActive(c)) {
            c->jump_kind = StickPushed(c) ? JUMP_NORMAL : JUMP_STAR;
            c->rise_count = 0;
            c->rise_frames = info->jump_frames;
            c->jump = JUMP_DOUBLE;
            Dust(o);
            o->vel.x = o->vel.z = 0.0f;
            o->anim.time = 1.0f;
        }
        break;
    case JUMP_DOUBLE:
        if (c->rise_frames < info->jump_frames_max)
            c->rise_frames++;
        else
            c->jump = JUMP_DOUBLE_HELD;
        break;
    }
}

// The pause after touching down with the stick idle.
static void LandingPause(Creature *c)
{
    if (c->land_lag) {
        c->land_lag--;
        return;
    }
    bool fresh_jump = c->jump == JUMP_LENGTHENING && c->rise_count == 0;
    // A landing is standing now without having stood at the step's start. With the stick pushed
    // there is no pause, and he runs on.
    if (Standing(c) && !(c->obj.old_ground & GROUND_STANDING) && !StickPushed(c) && !fresh_jump) {
        c->land_lag = (unsigned char)c->moveinfo->land_frames;
        AddGameDebris(DEBRIS_DUST_A, &c->obj.pos);
    }
}

static void Spin(Creature *c, const KHPAD *pad, const HeroMoves *moves)
{
    const MoveInfo *info = c->moveinfo;
    if (c->spin_window)
        c->spin_window--;
    if (c->spin && c->spin_count < c->spin_end)
        c->spin_count++;
    // Spin's value tells the button as well as the count: 1 is the first spin with square down, 2
    // the same with it up, 3 the second spin, and so on. A finished spin is cleared only with the
    // button up, so holding it does not spin again.
    if (!(Held(pad) & KHPAD_SQUARE)) {
        if (c->spin && c->spin_count >= c->spin_end)
            c->spin = 0;
        else if (ExtraMoves && (c->spin & 1))
            c->spin++;
        return;
    }
    if (!c->spin) {
        if (Slamming(c) || c->crouch || c->slide)
            return;
        c->spin_count = 0;
        c->spin = 1;
        // Includes the recovery, which SpinActive takes off again.
        c->spin_end = info->spin_frames + info->spin_recover;
        c->spin_window = info->spin_window;
        GameSfx(moves->spin_sound, &c->obj.pos);
    } else if (moves->chains_spins && ExtraMoves && c->spin < SPIN_CHAIN_MAX && !(c->spin & 1) && c->spin_window > 0) {
        // An even value shows that square was let go in between. With the limit of 7, the chain
        // goes through 3, 5 and 7, so three spins can follow the first, each lengthening the end
        // and opening a new window.
        c->spin++;
        c->spin_end += info->spin_chain;
        c->spin_window = info->spin_window;
        GameSfx(SFX_SPIN, &c->obj.pos);
    }
}

static void SlamLanding(Creature *c, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    // A slam onto something that bounces him ends without the getting up, the sound or the shock.
    if (o->bounce) {
        c->slam = SLAM_DONE;
        return;
    }
    // While this runs the stick neither moves nor turns him, and he cannot jump.
    c->getup = c->moveinfo->getup_frames;
    GameSfx(SFX_SLAM_LAND, &o->pos);
    if (moves->slam_kaboom)
        AddKaboom(moves->slam_kaboom, &o->pos, 0.0f);
    else if (c->slam == SLAM_SUPER)
        AddKaboom(KABOOM_SUPER_SLAM, &o->pos, 0.0f);
    else
        JudderGameCamera(&GameCam, SLAM_JUDDER);
    AddGameDebris(DEBRIS_SLAM_A, &o->pos);
    AddGameDebris(DEBRIS_SLAM_B, &o->pos);
}

static void Slam(Creature *c, const KHPAD *pad, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    // At zero the state becomes done, and the last test below can clear it in the same call if the
    // button is up.
    if (c->getup && --c->getup == 0)
        c->slam = SLAM_DONE;
    if (!c->getup && Slamming(c) && Standing(c) && !(o->old_ground & GROUND_STANDING))
        SlamLanding(c, moves);
    bool button = Held(pad) & (KHPAD_CIRCLE | KHPAD_R1);
    // A slam needs a button jump, cross held or released, that is still rising and is not a double
    // jump.
    if (button && !c->slam && c->jump_button && c->jump >= JUMP_LENGTHENING && c->jump <= JUMP_RELEASED &&
        !SpinActive(c) && o->vel.y > 0.0f) {
        bool super = moves->super_slams && ExtraMoves;
        c->slam = super ? SLAM_SUPER : SLAM_BODY;
        // He first hops up; the stronger pull in VerticalSpeed then brings him down.
        o->vel.y = (super ? 4.0f : 2.0f) * RiseSpeed(c);
        c->slam_count = 0;
    }
    if (Slamming(c))
        c->slam_count++;
    if (!button && Standing(c) && !c->getup)
        c->slam = SLAM_NONE;
}

static void CrouchAndSlide(Creature *c, const KHPAD *pad)
{
    GameObject *o = &c->obj;
    const MoveInfo *info = c->moveinfo;
    float height = (o->y_top - o->y_bot) * o->scale;
    bool standing = Standing(c);
    // Too little room above keeps him down without the button, so he does not stand up in a low
    // passage.
    if ((Held(pad) & (KHPAD_R1 | KHPAD_CIRCLE)) || (standing && o->clearance <= height)) {
        // crouch_count goes up to crouch_frames here and back to zero after release, and
        // crouch_anim is set while it is on the way.
        c->crouch_anim = c->crouch_count < info->crouch_frames;
        if (c->crouch_anim)
            c->crouch_count++;
        if (standing && c->slide) {
            // A slide that runs out with the button still held goes over into a crouch and stops
            // him.
            if (--c->slide == 0) {
                c->crouch = 1;
                o->vel.x = o->vel.z = 0.0f;
            }
        } else if (standing && !c->crouch_latch) {
            // With the stick pushed he slides, otherwise he crouches.
            if (StickPushed(c) && !c->crouch) {
                c->slide = info->slide_frames;
                GameSfx(SFX_SLIDE, &o->pos);
            } else {
                c->crouch = 1;
            }
        }
        // Set in the air too, so a button held through a landing starts neither a slide nor a
        // crouch. It clears when he stands, not sliding, with the button up.
        c->crouch_latch = 1;
        return;
    }
    c->crouch_anim = c->crouch_count > 0;
    if (c->crouch_anim)
        c->crouch_count--;
    c->crouch = 0;
    // After release a slide still runs its length, then stops him without a crouch.
    if (c->slide && --c->slide == 0)
        o->vel.x = o->vel.z = 0.0f;
    if (standing && !c->slide)
        c->crouch_latch = 0;
}

static void AttackBits(Creature *c)
{
    GameObject *o = &c->obj;
    // Built anew from the finished states. The contacts came earlier in the step, so it is the
    // next step's collisions that meet these bits.
    unsigned short attack = 0;
    if (SpinActive(c))
        attack |= ATTACK_SPIN;
    if (SlammingInAir(c))
        attack |= ExtraMoves ? ATTACK_SUPERSLAM : ATTACK_SLAM;
    if (c->slide)
        attack |= ATTACK_SLIDE;
    if (!o->ground && o->vel.y < 0.0f)
        attack |= ATTACK_FALL;
    if (o->mask && o->mask->level > 2)
        attack |= ATTACK_INVINCIBLE;
    o->attack = attack;
}

static void MoveHero(Creature *c, KHPAD *pad, const HeroMoves *moves)
{
    GameObject *o = &c->obj;
    if (!o->riding) {
        if (VEHICLECONTROL && o->vehicle == GYRO) {
            MoveGyro(c, Held(pad));
        } else if (!(moves->hangs && o->hang && Hang(c, pad))) {
            // VerticalSpeed reads rise_count before CountRise raises it. JumpButton comes last, so
            // a jump started here gets its rise speed at the next step.
            VerticalSpeed(c, moves);
            CountRise(c);
            JumpButton(c, pad, moves);
        }
    }
    LandingPause(c);
    Spin(c, pad, moves);
    Slam(c, pad, moves);
    if (moves->crouches) {
        // Asked after JumpButton, so a jump begun in this step already rules out tiptoe and
        // sprint.
        bool standing = Standing(c);
        c->tiptoe = ExtraMoves && (Held(pad) & KHPAD_L2) && standing;
        c->sprint = ExtraMoves && (Held(pad) & KHPAD_R2) && standing;
        CrouchAndSlide(c, pad);
    }
    AttackBits(c);
}

void MoveVROMP(Creature *c, KHPAD *pad) { MoveHero(c, pad, &VROMP_MOVES); }

void MovePELLA(Creature *c, KHPAD *pad) { MoveHero(c, pad, &PELLA_MOVES); }

// Back at the start, the checkpoint or the bonus
// return point, standing still.
static void PlaceAtRestart(Creature *c)
{
    GameObject *o = &c->obj;
    if (Level == LEVEL_REWOUND_SCENERY && cpALONG != -1 && cpALONG < SCENERY_REWIND_BELOW)
        edobjResetAnimsToZero();
    const KHVEC *bonus_pos = &LDATA->bonus_pos;
    // A bonus_pos of three zeros means there is none. The flag is spent when used, so the next
    // restart goes to the checkpoint or the start.
    if (bonus_restart && (bonus_pos->x != 0.0f || bonus_pos->y != 0.0f || bonus_pos->z != 0.0f)) {
        o->pos = *bonus_pos;
        bonus_restart = 0;
    } else {
        o->pos = cpALONG != -1 ? cpPOS : o->startpos;
    }
    // Put on the ground where there is some; otherwise the stored height stays.
    float ground_y = NewShadowPlat(&o->pos);
    if (ground_y != TERR_NO_HEIGHT)
        o->pos.y = ground_y;
    // Old and new position and extents are made equal, so that the first step does not see the way
    // here as a movement.
    o->oldpos = o->pos;
    GetTopBot(c);
    NewTopBot(o);
    OldTopBot(o);
    o->vel = khvec_zero;
    ComplexRailPosition(&o->pos, -1, -1, &o->railpos);
    // Near a rail he faces along it; off the rails he keeps his old facing.
    if (o->railpos.rail != -1)
        o->yaw = o->target_yaw = o->railpos.angle;
    if (o->vehicle == ORVIXSPHERE)
        ResetOrvix(c);
}

static void ClearMoves(Creature *c)
{
    GameObject *o = &c->obj;
    o->radius_eff = o->radius;
    o->anim.action = o->anim.old_action = o->anim.new_action = ACT_IDLE;
    o->anim.blending = 0;
    o->anim.time = 1.0f;
    // Standing both now and before, so the restart does not count as a landing.
    o->ground = o->old_ground = GROUND_PLATFORM | GROUND_STANDING;
    o->idle_secs = 0.0f;
    o->size = o->scale = 1.0f;
    o->riding = o->submerged = o->bounce = 0;
    o->turn = 0;
    o->attack = 0;
    c->jump = c->slam = c->spin = c->crouch = c->crouch_latch = c->crouch_anim = 0;
    c->tiptoe = c->sprint = c->somersault = c->land_lag = 0;
    c->getup = c->spin_window = c->slide = c->crouch_count = 0;
    c->idle_phase = 0;
    // Enough to forget a wall, since the stored normal is read only while this is nonzero.
    c->held_for = 0;
    ORVIXCAMHEIGHT = RESET_ORVIXCAMHEIGHT;
}

void ResetPlayer(int full)
{
    Creature *c = player;
    if (c && c->used) {
        GameObject *o = &c->obj;
        // Without full he keeps his place and moves, and just the death, the frozen state, the
        // size and the crate results are cleared.
        if (full) {
            PlaceAtRestart(c);
            ClearMoves(c);
        }
        crates_destroyed = bonus_crates_destroyed = 0;
        o->dead = 0;
        o->frozen = 0;
        o->size = 1.0f;
        // Help after the fifth lost life, given only when his mask is at level zero.
        if (o->mask && o->mask->level == 0 && LivesLost > 4)
            NewMask(o->mask, &o->pos);
    }
    // Done even without a player: the counters come into view for 60 frames.
    force_panel_items_update = force_panel_berrix_update = force_panel_crate_update = force_panel_lives_update = 60;
    check_time = check_duration = point_time = point_duration = 0.0f;
}
