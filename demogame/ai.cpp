// The creatures' command interpreter. Each update step a creature runs its
// script until a command blocks, then moves, turns and grounds itself by the
// movement record the commands filled in; two watchers may send the script
// elsewhere, and its hurting locators are checked against the player.
#include "demogame/ai.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate_query.h"
#include "demogame/creature_anim.h"
#include "demogame/game_obj.h"
#include "demogame/kaboom.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/projectile.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "khmath/khmath.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstring>

// Drives one creature through one fixed step of its script. RunScript executes commands that fill
// the creature's ai_move record and stops at a blocking one. Move, Turn and Ground then derive
// position and yaw from that record and from t, the elapsed share of the command's duration. Watch
// comes after them: it adds the step to the time and decides whether pc moves on for the next
// step. Path points come from the shared AITab through Point, and the global player is what
// conditions, watchers, facing and hazards measure against.
unsigned char LevelAIType[AI_TYPES];
int LEVELAITYPES;

static const float STEP_SECONDS = 1.0f / 60.0f;
static const float BOB_HEIGHT = 0.15f;
static const float GONG_RANGE_SQUARED = 5.0f * 5.0f;
static const float MISSING_CLIP_SECONDS = 1.0f;
// Angles here count 65536 to the full turn, so 273 is about 1.5 degrees a step, or roughly a
// quarter turn in a second of 60 steps.
enum { FACE_TURN_STEP = 273, FACE_SEEK_SHIFT = 3 };
enum { GONG_BONGER = 63 };
enum { ACT_TRACK_LEFT = 37, ACT_TRACK_RIGHT = 31 };
enum { OUTCOME_NONE, OUTCOME_ADVANCE, OUTCOME_BRANCH };

static const char *const GongNames[] = {"gongbong1", "gongbong2", "gongbong3"};

// Name and point count must both match. The early return for large counts means a caller that gets
// a type back can store that many points in a placement. The comparison is bounded by the name
// field, so a name that fills it needs no terminator.
int FindAIType(const char *name, int points)
{
    if (points > AI_PATH_POINTS)
        return -1;
    for (int i = 0; i < AI_TYPES; i++)
        if (AIType[i].points == points && strncmp(AIType[i].name, name, sizeof AIType[i].name) == 0)
            return i;
    return -1;
}

// The scan ends at the first AI_END, so the script must contain one, and a label placed after it
// is not found. The first of duplicate labels wins. A missing label gives 0, the same as a label
// at the start, so a jump to it restarts the script.
int FindAILabel(const AICommand *script, int label)
{
    for (int i = 0; script[i].opcode != AI_END; i++)
        if (script[i].opcode == AI_LABEL && script[i].arg == label)
            return i;
    return 0;
}

// Takes the first gong in GongNames order that is in range, not the nearest one. The comparison
// uses squared distances, so 5 units is tested as 25.
void FindGongBongerAnim(const KHVEC *point, KHSPECIALHANDLE *handle)
{
    if (!world_scene)
        return;
    for (const char *name : GongNames) {
        KHSPECIALHANDLE gong;
        KHVEC at;
        if (!KhSpecialFind(world_scene, &gong, name))
            continue;
        KhSpecialGetPos(&gong, &at);
        if (VecXZDist2(&at, point) < GONG_RANGE_SQUARED) {
            *handle = gong;
            return;
        }
    }
}

float RatioDifferenceAlongLine(const KHVEC *a, const KHVEC *b, float r1, float r2)
{
    return (r2 - r1) * VecXZDist(a, b);
}

static float LateralDistance(const KHVEC *player_pos, const KHVEC *a, const KHVEC *b, float lateral)
{
    return fabsf(RatioDifferenceAlongLine(a, b, lateral, RatioAlongLine(player_pos, a, b)));
}

int PlayerLateralInRange(const KHVEC *player_pos, const KHVEC *a, const KHVEC *b, float lateral, float range)
{
    return LateralDistance(player_pos, a, b, lateral) < range;
}

// Not the exact opposite of PlayerLateralInRange: both comparisons are strict, so at exactly range
// neither holds.
int PlayerLateralOutOfRange(const KHVEC *player_pos, const KHVEC *a, const KHVEC *b, float lateral, float range)
{
    return LateralDistance(player_pos, a, b, lateral) > range;
}

// Path point index of the creature's own placement; an index beyond the
// placement's eight names point 0.
static const KHVEC *Point(const Creature *c, int index)
{
    // The unsigned casts make a negative slot or index fail the bound as well, so -1 falls back to
    // entry 0.
    unsigned slot = (unsigned)c->ai_slot < AI_PLACEMENTS ? (unsigned)c->ai_slot : 0;
    return &AITab[slot].points[(unsigned)index < AI_PATH_POINTS ? index : 0];
}

// Ratio 0 is the first point of the line and 1 the second, the same direction PlayerRatioOnLine
// measures in; KhVecLerp takes the end point before the start point.
static void PointOnLine(KHVEC *out, const Creature *c, float ratio)
{
    KhVecLerp(out, Point(c, c->ai_move.i1), Point(c, c->ai_move.i0), ratio);
}

static float PlayerRatioOnLine(const Creature *c)
{
    return RatioAlongLine(&player->obj.pos, Point(c, c->ai_move.i0), Point(c, c->ai_move.i1));
}

// A position with its height midway up the object's cylinder.
static KHVEC Centre(const GameObject *obj)
{
    return {obj->pos.x, (obj->bottom + obj->top) * 0.5f, obj->pos.z};
}

static unsigned short AngleTo(const KHVEC *from, const KHVEC *to)
{
    return (unsigned short)KhAtan2D(to->x - from->x, to->z - from->z);
}

// What the creature faces: the player, or the camera while there is none.
static unsigned short AngleToPlayer(const GameObject *obj)
{
    return AngleTo(&obj->pos, PLAYERCOUNT ? &player->obj.pos : &GameCam.pos);
}

// The ground under the creature into shadow_y, with the surface it stands
// on; a failed probe leaves no ground, so that nothing follows it.
static float SampleGround(GameObject *obj)
{
    float ground = NewShadowMask(&obj->pos, -1);
    obj->shadow_y = ground;
    GetSurfaceInfo(obj, 1, ground);
    // Set again after GetSurfaceInfo, so a failed probe leaves TERR_NO_HEIGHT here whatever that
    // call did to the field.
    if (ground == TERR_NO_HEIGHT)
        obj->shadow_y = TERR_NO_HEIGHT;
    return ground;
}

// The clip of the requested action and its speed, null when the model has none.
static const KHANIMDATA *RequestedClip(const GameObject *obj, float *speed)
{
    // Looks at new_action, so a script has to choose its action before a timing command that
    // depends on the clip. speed is written only when a clip is returned; callers must not read it
    // after null.
    const CharacterModel *m = obj->model;
    int action = obj->anim.new_action;
    if (!m || !ValidAction(action) || !m->anmdata[action] || !m->animlist[action])
        return nullptr;
    *speed = m->animlist[action]->speed;
    return m->anmdata[action];
}

// Seconds that frames of a clip of this speed last.
static float ClipSeconds(float frames, float speed) { return KhSatDiv(frames, speed * 30.0f); }

static bool Condition(const Creature *c, int condition, float value)
{
    const GameObject *pl = &player->obj, *obj = &c->obj;
    const AIMovement *m = &c->ai_move;
    switch (condition) {
    case AI_COND_NEAR:
        return KhVecDist(&pl->pos, &obj->pos, nullptr) < value;
    case AI_COND_FAR:
        return KhVecDist(&pl->pos, &obj->pos, nullptr) > value;
    case AI_COND_NEAR_XZ:
        return VecXZDist(&pl->pos, &obj->pos) < value;
    case AI_COND_FAR_XZ:
        return VecXZDist(&pl->pos, &obj->pos) > value;
    case AI_COND_LATERAL_IN:
        return PlayerLateralInRange(&pl->pos, Point(c, m->i0), Point(c, m->i1), m->lateral, value);
    case AI_COND_LATERAL_OUT:
        return PlayerLateralOutOfRange(&pl->pos, Point(c, m->i0), Point(c, m->i1), m->lateral, value);
    case AI_COND_PLAYER_DYING:
        return pl->dead != 0;
    // An unknown condition counts as not met, so AI_IF_GOTO falls through on it while
    // AI_IFNOT_GOTO jumps.
    default:
        return false;
    }
}

static bool WatcherFires(const Creature *c, int n)
{
    const GameObject *pl = &player->obj, *obj = &c->obj;
    const AIMovement *m = &c->ai_move;
    float distance = m->event_distance[n];
    const KHVEC *point = Point(c, m->event_index[n]);
    KHVEC own = Centre(obj), theirs = Centre(pl);
    switch (m->event[n]) {
    case AI_WATCH_NEAR_CENTRE:
        return KhVecDist(&own, &theirs, nullptr) < distance;
    case AI_WATCH_NEAR_FEET: {
        // Without a known ground the creature's own height stands in for it.
        KHVEC ground = {obj->pos.x, obj->shadow_y != TERR_NO_HEIGHT ? obj->shadow_y : obj->pos.y, obj->pos.z};
        KHVEC feet = {pl->pos.x, pl->bottom, pl->pos.z};
        return KhVecDist(&ground, &feet, nullptr) < distance;
    }
    case AI_WATCH_LATERAL_IN:
        return PlayerLateralInRange(&pl->pos, Point(c, m->i0), Point(c, m->i1), m->lateral, distance);
    case AI_WATCH_LATERAL_OUT:
        return PlayerLateralOutOfRange(&pl->pos, Point(c, m->i0), Point(c, m->i1), m->lateral, distance);
    case AI_WATCH_POINT_NEAR_XZ:
        return VecXZDist(&pl->pos, point) < distance;
    case AI_WATCH_POINT_NEAR:
        return KhVecDist(&theirs, point, nullptr) < distance;
    case AI_WATCH_POINT_FAR_XZ:
        return VecXZDist(&pl->pos, point) > distance;
    case AI_WATCH_POINT_FAR:
        return KhVecDist(&theirs, point, nullptr) > distance;
    // This type and the dying one ignore the distance, which is why ArmWatcher leaves it alone for
    // them.
    case AI_WATCH_LANDED_ON:
        return obj->touched_by == pl && obj->touch_kind == TOUCH_LANDED;
    case AI_WATCH_DYING:
        return obj->dead != 0;
    case AI_WATCH_NEAR:
        return KhVecDist(&pl->pos, &obj->pos, nullptr) < distance;
    case AI_WATCH_FAR:
        return KhVecDist(&pl->pos, &obj->pos, nullptr) > distance;
    case AI_WATCH_NEAR_XZ:
        return VecXZDist(&pl->pos, &obj->pos) < distance;
    case AI_WATCH_FAR_XZ:
        return VecXZDist(&pl->pos, &obj->pos) > distance;
    default:
        return false;
    }
}

// Arming resets the branch, flags and pending mark, so the branch, label and flags commands must
// come after AI_EVENT0 or AI_EVENT1 in the script. The path point is not reset and carries over
// from earlier use. The type is a signed low byte: 0xFF becomes -1, AI_WATCH_NONE, which disarms
// the watcher.
static void ArmWatcher(AIMovement *m, int n, const AICommand *cmd)
{
    int type = (signed char)(cmd->arg & 0xFF);
    m->event[n] = (signed char)type;
    m->event_branch[n] = -1;
    m->event_flags[n] = 0;
    m->event_pending[n] = 0;
    bool measured = (type >= AI_WATCH_NEAR_CENTRE && type <= AI_WATCH_POINT_FAR) ||
                    (type >= AI_WATCH_NEAR && type <= AI_WATCH_FAR_XZ);
    if (measured)
        m->event_distance[n] = cmd->value;
}

static void DisarmWatchers(AIMovement *m) { m->event[0] = m->event[1] = AI_WATCH_NONE; }

// Takes the starting position and yaw that glides, spins and turns to a target are measured from,
// and restarts the clock. It runs after each command that does not block and when Watch ends a
// move, so a blocking command starts from the state its predecessor left.
static void StartCommand(Creature *c)
{
    AIMovement *m = &c->ai_move;
    m->oldpos = c->obj.pos;
    m->time = 0.0f;
    m->old_yrot = c->obj.yaw;
}

// AI_IF: the command after it jumps by the result; the end-of-command reset
// then steps past the label, the index or the branch command.
static void RunIf(Creature *c, const AICommand *cmd)
{
    bool met = Condition(c, cmd->arg, cmd->value);
    const AICommand *branch = ++c->pc;
    switch (branch->opcode) {
    case AI_IF_GOTO:
        // RunScript still adds one to pc afterwards: an arg of 10 resumes at command 11, whereas
        // AI_GOTO with 10 lands on command 10 itself. A missing label gives 0 and so resumes at
        // command 1.
        if (met)
            c->pc = c->script + branch->arg;
        break;
    case AI_IF_GOTO_LABEL:
        if (met)
            c->pc = c->script + FindAILabel(c->script, branch->arg);
        break;
    case AI_IFNOT_GOTO:
        if (!met)
            c->pc = c->script + branch->arg;
        break;
    case AI_IFNOT_GOTO_LABEL:
        if (!met)
            c->pc = c->script + FindAILabel(c->script, branch->arg);
        break;
    // Whatever follows AI_IF is consumed as its branch, so a command of another kind placed there
    // is skipped without running.
    default:
        break;
    }
}

// Runs one command; false when it blocks. shot_kind holds the projectile
// kind for the rest of the step.
static bool RunCommand(Creature *c, const AICommand *cmd, int *shot_kind)
{
    GameObject *obj = &c->obj;
    AIMovement *m = &c->ai_move;
    AnimPacket *anim = &obj->anim;
    int arg = cmd->arg;
    float value = cmd->value;
    switch (cmd->opcode) {
    case AI_INIT:
        memset(m, 0, sizeof *m);
        m->scale = 1.0f;
        // Zero is AI_WATCH_NEAR_CENTRE rather than none, so after the memset both watchers would
        // count as armed without this.
        DisarmWatchers(m);
        if (obj->character == GONG_BONGER)
            FindGongBongerAnim(Point(c, 0), &m->gong);
        break;
    case AI_POS_POINT:
        obj->pos = *Point(c, arg);
        break;
    case AI_POS_GROUND:
        if (obj->shadow_y != TERR_NO_HEIGHT)
            obj->pos.y = obj->shadow_y;
        break;
    case AI_POS_ADDY:
        obj->pos.y += value;
        break;
    case AI_POS_LINE:
        // Kept besides the position because lateral conditions, watchers and tracking all start
        // from it. The target line commands overwrite it too, so it then describes the target's
        // place on the line, not the creature's.
        m->lateral = value;
        PointOnLine(&obj->pos, c, value);
        break;
    case AI_POS_PLAYERLINE:
        m->lateral = PlayerRatioOnLine(c);
        PointOnLine(&obj->pos, c, m->lateral);
        break;
    case AI_TARGET_POINT:
        m->newpos = *Point(c, arg);
        break;
    case AI_TARGET_HERE:
        m->newpos = obj->pos;
        break;
    case AI_TARGET_GROUND:
        if (obj->shadow_y != TERR_NO_HEIGHT)
            m->newpos.y = obj->shadow_y;
        break;
    case AI_TARGET_ADDY:
        m->newpos.y += value;
        break;
    case AI_TARGET_LINE:
        m->lateral = value;
        PointOnLine(&m->newpos, c, value);
        break;
    case AI_TARGET_PLAYERLINE:
        m->lateral = PlayerRatioOnLine(c);
        PointOnLine(&m->newpos, c, m->lateral);
        break;
    case AI_TARGET_BETWEEN: {
        // An arg of 0x0102 with value 0.25 gives the place a quarter of the way from point 1 to
        // point 2.
        const KHVEC *from = Point(c, (signed char)(arg >> 8)), *to = Point(c, arg & 0xFF);
        KhVecLerp(&m->newpos, to, from, value);
        break;
    }
    case AI_FACE_POINT:
        obj->yaw = AngleTo(&obj->pos, Point(c, arg));
        break;
    case AI_FACE_PLAYER:
        obj->yaw = AngleToPlayer(obj);
        break;
    case AI_FACE_RANDOM:
        obj->yaw = (unsigned short)qrand();
        break;
    case AI_TURN:
        obj->yaw = (unsigned short)(obj->yaw + arg);
        break;
    case AI_ROTSPEED:
        m->rotspeed = (unsigned short)arg;
        break;
    case AI_ROTSPEED_RANDOM:
        m->rotspeed = (unsigned short)(qrand() * arg / 65536);
        break;
    case AI_ROTSPEED_FLIP:
        // The arg is a chance in 65536ths: 16384 flips about one time in four. The negated speed
        // wraps, 100 becoming 65436, and adding that to a 16-bit yaw turns it back by 100.
        if (qrand() < (arg & 0xFFFF))
            m->rotspeed = (unsigned short)-m->rotspeed;
        break;
    case AI_GROUND_CLEAR:
        obj->shadow_y = TERR_NO_HEIGHT;
        break;
    case AI_GROUND_SAMPLE:
        SampleGround(obj);
        ObjectRotation(obj, 0, 0);
        obj->xrot_sample = obj->xrot;
        obj->zrot_sample = obj->zrot;
        break;
    case AI_TILT_APPLY:
        obj->xrot = obj->xrot_sample;
        obj->zrot = obj->zrot_sample;
        break;
    case AI_ATTACK:
        obj->attack = (unsigned short)arg;
        break;
    case AI_DEFENCE:
        obj->defence = (unsigned short)arg;
        break;
    case AI_HAZARD:
        m->hazard_mask = (unsigned short)arg;
        m->hazard_radius = value;
        break;
    case AI_TIME:
        m->duration = value;
        break;
    // Needs the target set first; oldpos is where the preceding command left the creature. Six
    // units at a speed of 3 last 2 seconds. The floor of one step matters because a duration of 0
    // means no end at all, so a creature already at its target would otherwise wait for a watcher.
    case AI_TIME_SPEED: {
        KHVEC d;
        KhVecSub(&d, &m->newpos, &m->oldpos);
        m->duration = fmaxf(KhSatDiv(KhVecMag(&d), value), STEP_SECONDS);
        break;
    }
    case AI_TIME_ANIM: {
        float speed;
        const KHANIMDATA *clip = RequestedClip(obj, &speed);
        // With end_time 31 and speed 1, 30 frames at 30 a second last 1 second. A value above 1
        // multiplies that, so 3 allows three passes of the clip; smaller values are ignored.
        m->duration = clip ? ClipSeconds(clip->end_time - 1.0f, speed) : MISSING_CLIP_SECONDS;
        if (value > 1.0f)
            m->duration *= value;
        break;
    }
    case AI_TIME_FRAMES: {
        // A model without the clip has no speed to count frames by.
        float speed;
        m->duration = RequestedClip(obj, &speed) ? ClipSeconds(value - 1.0f, speed) : MISSING_CLIP_SECONDS;
        break;
    }
    case AI_TIME_ANIMREST: {
        float speed;
        const KHANIMDATA *clip = RequestedClip(obj, &speed);
        m->duration = clip ? ClipSeconds(clip->end_time - anim->time, speed) : MISSING_CLIP_SECONDS;
        break;
    }
    case AI_TIME_CLEAR:
        // Zero makes the next blocking command open-ended: t stays 0 and only a watcher can end
        // it.
        m->duration = 0.0f;
        break;
    case AI_TIME_RANDOM:
        m->duration = (float)qrand() * (1.0f / 65535.0f) * value;
        break;
    case AI_TIME_ADD:
        m->duration += value;
        break;
    case AI_ACTION:
        // Setting all three leaves no difference between old and requested action, whereas
        // AI_ACTION_BLEND changes only the request.
        anim->action = anim->old_action = anim->new_action = (short)arg;
        break;
    case AI_ACTION_BLEND:
        anim->new_action = (short)arg;
        break;
    case AI_ANGLE:
        m->angle = m->oldangle = (unsigned short)arg;
        break;
    case AI_ANGLE_RANDOM:
        m->angle = m->oldangle = (unsigned short)qrand();
        break;
    case AI_SPEED:
        m->speed = value;
        break;
    case AI_SPEED_RANDOM:
        m->speed = (float)qrand() * (1.0f / 65535.0f) * value;
        break;
    case AI_SPEED_ADD:
        m->speed += value;
        break;
    case AI_DIRECTION:
        m->direction = (signed char)(arg & 0xFF);
        break;
    case AI_DIRECTION_RANDOM:
        // Picks 0 to arg - 1. For arg 3 the divisor is 21846, so a draw of 65535 gives 2; without
        // the + 1 it would give 3. An arg below 1 gives 0 and avoids dividing by zero.
        m->direction = (signed char)(arg >= 1 ? qrand() / (65535 / arg + 1) : 0);
        break;
    case AI_DISTANCE:
        m->distance = value;
        break;
    case AI_RADIUS:
        m->radius = value;
        break;
    case AI_HEIGHT:
        m->height = value;
        break;
    case AI_MOVEFLAGS:
        m->movflags = (unsigned short)arg;
        break;
    case AI_ROTFLAGS:
        m->rotflags = (unsigned short)arg;
        // The value counts whole turns, 0.5 being half a turn. Its sign is dropped because
        // AI_ROT_NEGATIVE alone sets the direction of a spin.
        if (arg & AI_ROT_SPIN)
            m->spins = fabsf(value);
        break;
    case AI_TERRFLAGS:
        m->terflags = (unsigned short)arg;
        break;
    case AI_ANIMTIME:
        anim->time = value;
        break;
    case AI_HIDE:
        obj->hidden = 1;
        break;
    case AI_SHOW:
        obj->hidden = 0;
        break;
    case AI_LINE_FROM:
        m->i0 = (signed char)(arg & 0xFF);
        break;
    case AI_LINE_TO:
        m->i1 = (signed char)(arg & 0xFF);
        break;
    case AI_OBJFLAGS_SET:
        obj->flags |= (unsigned short)arg;
        break;
    case AI_OBJFLAGS_CLEAR:
        obj->flags &= (unsigned short)~arg;
        break;
    case AI_SHOT_TYPE:
        *shot_kind = arg;
        break;
    case AI_SOUND:
        GameSfx(arg, &obj->pos);
        break;
    case AI_KABOOM:
        AddKaboom(16, &obj->pos, value);
        break;
    case AI_SHOOT:
        if ((unsigned)arg < CREATURE_POIS && obj->model && obj->model->pLOCATOR[arg]) {
            const float *t = c->poi_mtx[arg].m[3];
            KHVEC from = {t[0], t[1], t[2]};
            AddProjectile(&from, &c->poi_delta[arg], *shot_kind, obj->yaw);
        }
        break;
    case AI_DEBRIS:
        AddGameDebris(arg, &obj->pos);
        break;
    case AI_GONG_RESET:
        ResetHGobjAnim(&m->gong);
        break;
    case AI_GONG_START:
        StartHGobjAnim(&m->gong);
        break;
    case AI_SCALE:
        m->scale = value;
        break;
    case AI_EVENT0:
    case AI_EVENT1:
        // The watcher number is the distance from the first opcode of the pair, so each EVENT0 and
        // EVENT1 pair must keep consecutive codes.
        ArmWatcher(m, cmd->opcode - AI_EVENT0, cmd);
        break;
    case AI_EVENT0_BRANCH:
    case AI_EVENT1_BRANCH:
        // 0xFF becomes -1, which Watch reads as going on to the next command instead of branching.
        m->event_branch[cmd->opcode - AI_EVENT0_BRANCH] = (signed char)(arg & 0xFF);
        break;
    case AI_EVENT0_LABEL:
    case AI_EVENT1_LABEL:
        m->event_branch[cmd->opcode - AI_EVENT0_LABEL] = (signed char)FindAILabel(c->script, arg);
        break;
    case AI_EVENT0_POINT:
    case AI_EVENT1_POINT:
        m->event_index[cmd->opcode - AI_EVENT0_POINT] = (signed char)(arg & 0xFF);
        break;
    case AI_EVENT0_FLAGS:
    case AI_EVENT1_FLAGS:
        m->event_flags[cmd->opcode - AI_EVENT0_FLAGS] = (unsigned char)(arg & 0xFF);
        break;
    case AI_IF:
        RunIf(c, cmd);
        break;
    case AI_LABEL:
        break;
    default: // AI_GO, the jumps, the kills, the bare branch commands and unknown codes
        // pc stays on the blocking command, which is met again each step until Watch moves on.
        // StartCommand is not called meanwhile, so the elapsed time and starting position survive
        // between steps.
        return false;
    }
    return true;
}

static void RunScript(Creature *c)
{
    // Starts at 0 on every step, so AI_SHOT_TYPE has to run in the same step as the AI_SHOOT it is
    // meant for.
    int shot_kind = 0;
    while (RunCommand(c, c->pc, &shot_kind)) {
        StartCommand(c);
        c->obj.vel = khvec_zero;
        // Makes the angle reached so far the base of the next circle, which then continues from
        // there rather than from its old start.
        c->ai_move.oldangle = c->ai_move.angle;
        c->pc++;
    }
    // Jumps are followed until pc rests on some other command. That command is not run here: this
    // step still moves by the record as it stands.
    for (;;) {
        if (c->pc->opcode == AI_GOTO_LABEL)
            c->pc = c->script + FindAILabel(c->script, c->pc->arg);
        else if (c->pc->opcode == AI_GOTO)
            c->pc = c->script + c->pc->arg;
        else
            break;
    }
}

// Both curves run from 0 to 1 as t does; at t 0.5 this one gives about 0.71 and EaseOut about
// 0.29.
static float EaseIn(float t) { return sinf(t * (float)M_PI_2); }        // fast start
static float EaseOut(float t) { return 1.0f - cosf(t * (float)M_PI_2); } // slow start

static void Move(Creature *c, float t)
{
    GameObject *obj = &c->obj;
    AIMovement *m = &c->ai_move;
    if (m->movflags & AI_MOVE_CIRCLE) {
        // Speed is in turns per second: 0.5 after half a second gives 16384, a quarter turn. The
        // angle is worked out from oldangle each step, not accumulated, so no rounding builds up.
        int turned = KhSatInt(m->time * 65536.0f * m->speed);
        m->angle = (unsigned short)(m->direction ? m->oldangle - turned : m->oldangle + turned);
        // A quarter turn from the radius, so the creature faces along its path in either
        // direction. Turn runs later and can override this yaw.
        obj->yaw = (unsigned short)(m->direction ? m->angle - 0x4000 : m->angle + 0x4000);
        obj->pos.x = m->newpos.x + KhTrigSin(m->angle) * m->radius;
        obj->pos.y = m->newpos.y;
        obj->pos.z = m->newpos.z + KhTrigCos(m->angle) * m->radius;
    } else if (m->movflags & AI_MOVE_GLIDE) {
        float f = m->movflags & AI_MOVE_FAST_START ? EaseIn(t) : m->movflags & AI_MOVE_SLOW_START ? EaseOut(t) : t;
        KhVecLerp(&obj->pos, &m->newpos, &m->oldpos, f);
    } else if (m->movflags & AI_MOVE_TRACK) {
        const KHVEC *a = Point(c, m->i0), *b = Point(c, m->i1);
        float step = KhSatDiv(m->speed * STEP_SECONDS, VecXZDist(a, b));
        float r = RatioAlongLine(&player->obj.pos, a, b);
        // Within one step of the player's place the creature stays put, with its action unchanged,
        // instead of hopping back and forth across it.
        if (fabsf(m->lateral - r) > step) {
            if (r < m->lateral) {
                m->lateral -= step;
                obj->anim.new_action = ACT_TRACK_LEFT;
            } else if (r > m->lateral) {
                m->lateral += step;
                obj->anim.new_action = ACT_TRACK_RIGHT;
            }
            PointOnLine(&obj->pos, c, m->lateral);
        }
    }
    // The angle times 8 gives eight waves per full circle: at 2048 it is 16384, the crest, 0.15
    // up. Circle and glide set the height afresh each step, so there the bob is an offset that
    // does not add up.
    if (m->movflags & AI_MOVE_BOB)
        obj->pos.y += KhTrigSin((m->angle * 8) & 0xFFFF) * BOB_HEIGHT;
}

static void Turn(Creature *c, float t)
{
    GameObject *obj = &c->obj;
    AIMovement *m = &c->ai_move;
    unsigned short y0 = obj->yaw;
    if (m->rotflags & AI_ROT_SPIN) {
        // Measured from old_yrot: 1.5 spins with t 0.5 and no easing put the yaw 49152, three
        // quarters of a turn, from the start.
        float a = m->spins * 65536.0f;
        float d = a * (m->rotflags & AI_ROT_FAST_START   ? EaseIn(t)
                       : m->rotflags & AI_ROT_SLOW_START ? EaseOut(t)
                                                         : t);
        if (m->rotflags & AI_ROT_NEGATIVE)
            d = -d;
        obj->yaw = (unsigned short)(m->old_yrot + KhSatInt(d));
    } else if (m->rotflags & AI_ROT_TO_TARGET) {
        int d = RotDiff(m->old_yrot, AngleTo(&obj->pos, &m->newpos));
        if (m->rotflags & AI_ROT_POSITIVE) {
            // Takes the long way round where needed: -16384 becomes 49152, the same heading
            // reached by growing the angle. The negative flag does the reverse below.
            if (d < 0)
                d += 65536;
        } else if ((m->rotflags & AI_ROT_NEGATIVE) && d > 0) {
            d -= 65536;
        }
        obj->yaw = (unsigned short)(m->old_yrot + KhSatInt((float)d * t));
    } else if (m->rotflags & AI_ROT_FACE_PLAYER) {
        unsigned short g = AngleToPlayer(obj);
        obj->yaw = m->rotflags & AI_ROT_SEEK ? SeekRot(obj->yaw, g, FACE_SEEK_SHIFT)
                                             : TurnRot(obj->yaw, g, FACE_TURN_STEP);
    } else if (m->rotflags & AI_ROT_STEADY) {
        obj->yaw = (unsigned short)(obj->yaw + m->rotspeed);
    }
    obj->turn = (short)RotDiff(y0, obj->yaw);
    // Cleared on every step; Ground, which must therefore run after Turn, sets it again when it
    // puts the creature on the ground.
    obj->ground = 0;
}

static void Ground(Creature *c, float t)
{
    GameObject *obj = &c->obj;
    AIMovement *m = &c->ai_move;
    if (!(m->terflags & AI_TERR_PROBE))
        return;
    float ground = SampleGround(obj);
    if (ground != TERR_NO_HEIGHT) {
        // The position height that rests the model's bottom on the ground: with ground 10, y_bot
        // -1 and scale 2 it is 12. Any of the placements below replaces the height Move set, bob
        // included.
        float standing = ground - obj->y_bot * obj->scale;
        if (m->terflags & AI_TERR_GROUND) {
            obj->pos.y = standing;
            obj->ground = 3;
        } else if (m->terflags & AI_TERR_HEIGHT) {
            obj->pos.y = standing + m->height;
        } else if (m->terflags & AI_TERR_RISE) {
            obj->pos.y = standing + m->height * t;
        }
    }
    ObjectRotation(obj, 2, 0);
}

// The move's end or a watcher: both watchers are disarmed, and the script
// advances or branches.
static void Watch(Creature *c)
{
    AIMovement *m = &c->ai_move;
    // Time grows after the move, so the first step of a command is made with t at 0.
    m->time += STEP_SECONDS;
    int outcome = OUTCOME_NONE, branch = -1;
    if (m->duration > 0.0f && StepTimeCompare(m->time, m->duration) >= 0) {
        m->time = m->duration;
        outcome = OUTCOME_ADVANCE;
        DisarmWatchers(m);
    } else {
        for (int n = 0; n < 2 && outcome == OUTCOME_NONE; n++) {
            // Watchers are looked at only when the time has not run out, and watcher 0 goes first;
            // once it fires, watcher 1 is not tested in that step.
            if (m->event[n] == AI_WATCH_NONE || !WatcherFires(c, n))
                continue;
            DisarmWatchers(m);
            if (m->event_flags[n] & AI_WATCH_DEFER) {
                // Firing disarmed the watcher, so the deferred branch never comes.
                m->event_pending[n] = 1;
                break;
            }
            // Still valid after disarming, which clears only the watcher types.
            branch = m->event_branch[n];
            outcome = branch == -1 ? OUTCOME_ADVANCE : OUTCOME_BRANCH;
        }
    }
    if (outcome == OUTCOME_NONE)
        return;
    StartCommand(c);
    // Unlike a jump in RunIf, a watcher's branch lands on the very command it names, with nothing
    // stepping past it.
    c->pc = outcome == OUTCOME_BRANCH ? c->script + branch : c->pc + 1;
}

static void HurtPlayer(Creature *c)
{
    GameObject *obj = &c->obj, *pl = &player->obj;
    const AIMovement *m = &c->ai_move;
    if (obj->dead || pl->dead || !m->hazard_mask || !obj->model)
        return;
    float r = m->hazard_radius * obj->scale;
    for (int i = 0; i < CREATURE_POIS; i++) {
        // Bit i of the mask stands for locator i, so a mask of 5 tests locators 0 and 2. Locators
        // the model lacks are passed over.
        if (!(m->hazard_mask & (1 << i)) || !obj->model->pLOCATOR[i])
            continue;
        const float *p = c->poi_mtx[i].m[3];
        // The player is treated as an upright cylinder: first the heights must overlap, then the
        // ground-plane distance must be below the summed radii. Exactly touching at the side is no
        // hit.
        if (p[1] + r < pl->bottom || p[1] - r > pl->top)
            continue;
        float dx = p[0] - pl->pos.x, dz = p[2] - pl->pos.z, reach = pl->radius_eff + r;
        if (dx * dx + dz * dz >= reach * reach)
            continue;
        // When KillPlayer returns zero the creature is killed instead. Either way the loop ends,
        // so one step attempts at most one hit on the player.
        if (!KillPlayer(pl, pl->vehicle != -1 ? KILL_VEHICLE : KILL_ON_FOOT))
            KillGameObject(obj, KILL_SILENT);
        return;
    }
}

static void Animate(Creature *c)
{
    GameObject *obj = &c->obj;
    CharacterModel *model = obj->model;
    // Half a frame at 60 steps a second makes the 30 frames a second that ClipSeconds reckons
    // with; the two must change together or timed commands drift from their clips.
    float step = 0.5f;
    if (obj->dead) {
        // Without a death action the creature keeps its pose, as the step becomes 0.
        if (obj->death_action != -1)
            obj->anim.new_action = obj->death_action;
        else
            step = 0.0f;
        if ((unsigned)obj->death_model < MAXMODELS)
            model = &CModel[(int)obj->death_model];
    }
    if (model)
        UpdateAnimPacket(model, &obj->anim, step, obj->ground_speed);
}

void MoveCreature(Creature *c)
{
    GameObject *obj = &c->obj;
    // Comes before everything else because watchers and HurtPlayer read the player's bottom and
    // top.
    GetTopBot(player);
    NewTopBot(&player->obj);

    if (obj->dead) {
        if (obj->dead == KILL_FLYING) {
            KhVecAdd(&obj->pos, &obj->pos, &obj->vel);
            // Striking a creature or a crate uses up the remaining dying time at once. Crates are
            // tried only when no creature was hit, and HitBerrix is called only when neither was.
            if (HitCreatures(obj) || HitCrates(obj))
                obj->die_time = obj->die_duration;
            else
                HitBerrix(obj);
        }
        Animate(c);
        return;
    }

    // Taken before the script runs, so the velocity worked out below also includes any position
    // the script sets directly, and is in units per step, not per second.
    obj->oldpos = obj->pos;
    obj->anim.old_action = obj->anim.action;
    OldTopBot(obj);
    if (!c->pc)
        c->pc = c->script;
    // Without a script the creature is neither moved nor animated, and it cannot hurt the player.
    if (!c->pc)
        return;

    RunScript(c);

    AIMovement *m = &c->ai_move;
    float t = m->duration > 0.0f ? m->time / m->duration : 0.0f;
    Move(c, t);
    Turn(c, t);
    Ground(c, t);
    KhVecSub(&obj->vel, &obj->pos, &obj->oldpos);
    obj->ground_speed = KhFsqrt(obj->vel.x * obj->vel.x + obj->vel.z * obj->vel.z);

    Watch(c);
    // Tested after Watch, so a kill command that Watch has just stepped onto takes effect in this
    // same step. Its arg is passed on as the kind of kill.
    if (c->pc->opcode == AI_KILL || c->pc->opcode == AI_END)
        KillGameObject(obj, c->pc->arg);
    HurtPlayer(c);
    Animate(c);
}
