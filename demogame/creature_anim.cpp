// Animation packets, their evaluation, the heroes' action choice and the
// random idles.
#include "demogame/creature_anim.h"

#include "demogame/objtab.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "kh3d/khanim.h"
#include "kh3d/khhgobj.h"
#include "khmath/khsatfloat.h"

#include <cmath>

// Chooses an action for each of the two heroes from their movement state, carries an animation
// packet through clips and blends, and poses a model from it. The hero functions hand their choice
// over in new_action, where the idle logic may swap a plain idle for a random variant. The packet
// step turns that request into a blend or a cut and advances the clip times. Evaluation only reads
// the packet, and notes what it posed in shared globals, which therefore describe the last model
// evaluated.
int temp_action = -1;
// Goes with temp_action and means nothing while that is -1. In a blend both describe the incoming
// clip.
float temp_time;
KHMTX mTEMP;

enum { IDLE_CLOCK_START = 90 }; // idle-clock units before the first variant
enum { SPIN_DEBRIS_A = 12, SPIN_DEBRIS_B = 13 };
enum { GROUND_STANDING = 0x2 };
enum { SURFACE_ICE = 1 };
enum { INPUT_DIGITAL = 1 };
enum { SLAM_BODY = 1, SLAM_SUPER = 2 };

// An action outside the table counts as one without a clip.
static KHANIMDATA *Skeletal(const CharacterModel *model, int action)
{
    return ValidAction(action) ? model->anmdata[action] : nullptr;
}

static KHANIMDATA *BlendShape(const CharacterModel *model, int action)
{
    return ValidAction(action) ? model->fanmdata[action] : nullptr;
}

// Clip time starts at 1, so a loop ending at 31 steps back by 30: 31.5 becomes 1.5 and the
// fraction survives. A clip that does not loop is held at its end and returns true only on the
// step that arrives there, not on later ones.
bool StepClipTime(const KHANIMDATA *clip, bool loops, float rate, float *time)
{
    float before = *time, end = clip->end_time;
    *time += rate;
    if (loops) {
        // Without the test of end, a clip ending at 1 would subtract zero forever.
        while (*time > end && end > 1.0f)
            *time -= end - 1.0f;
        return false;
    }
    if (*time < end)
        return false;
    *time = end;
    return before < end;
}

// One step of a packet's clip at its entry's rate.
static bool AdvanceClip(const KHANIMDATA *clip, const AnimList *entry, float *time, float step, float speedval)
{
    float rate = step * entry->speed;
    // A speedval of 0.1 gives the entry's own rate, 0.2 twice that.
    if (entry->flags & ANIM_SPEEDVAL)
        rate *= speedval * 10.0f;
    return StepClipTime(clip, entry->flags & ANIM_LOOP, rate, time);
}

// The frame a crouch blend starts from, so that a crouch let go half way
// stands up from half way.
static float CrouchBlendTime(int action, float end)
{
    const MoveInfo *info = player->moveinfo ? player->moveinfo : &VrompMoveInfo;
    float frames = info->crouch_frames, count = player->crouch_count;
    // With 10 crouch frames, a count of 4 and a clip ending at 21, going down starts at 4 * 20 /
    // 10 = 8 and standing up at 6 * 20 / 10 = 12.
    float done = action == ACT_CROUCHDOWN ? count : frames - count;
    return KhSatDiv(done * (end - 1.0f), frames);
}

static void StartBlendOrCut(CharacterModel *m, AnimPacket *p)
{
    int from = p->old_action, to = p->new_action;
    KHANIMDATA *a = Skeletal(m, from), *b = Skeletal(m, to);
    // The clip tests come first because animlist is read only for an action that has a clip. A
    // blend length of 0 or 1 on either side also means a cut.
    if (!a || !b || m->animlist[from]->blend_out_frames <= 1 || m->animlist[to]->blend_in_frames <= 1) {
        p->action = p->new_action;
        p->time = 1.0f;
        return;
    }
    const AnimList *out = m->animlist[from], *in = m->animlist[to];
    p->blending = 1;
    p->blend_action1 = (short)from;
    p->blend_action2 = (short)to;
    p->blend_time1 = p->time;
    // Loops of equal speed and length stay in phase: leaving one at frame 12 enters the other at
    // 12, where other clips start at 1.
    bool same_loop = (out->flags & ANIM_LOOP) && (in->flags & ANIM_LOOP) && out->speed == in->speed &&
                     a->end_time == b->end_time;
    p->blend_time2 = same_loop ? p->time : 1.0f;
    if (m->character == VROMP && player && player->used && (to == ACT_CROUCHDOWN || to == ACT_CROUCHUP))
        p->blend_time2 = CrouchBlendTime(to, b->end_time);
    p->blend_frame = 0;
    // The shorter of the two lengths wins, so 8 out and 5 in blend over 5 steps.
    p->blend_frames = in->blend_in_frames < out->blend_out_frames ? in->blend_in_frames : out->blend_out_frames;
}

// Call once per step. old_action is read but not written here, so as long as it differs from
// new_action, each call outside a blend starts the change again.
void UpdateAnimPacket(CharacterModel *m, AnimPacket *p, float step, float speedval)
{
    // A request made during a blend waits for the blend's end.
    if (p->blending) {
        // The step that starts a blend leaves blend_frame at 0. With 4 blend frames the weights
        // are 0, 1/4, 1/2 and 3/4, and the next step plays the incoming clip alone, from the time
        // it had reached.
        if (++p->blend_frame == p->blend_frames) {
            p->action = p->blend_action2;
            p->time = p->blend_time2;
            p->blending = 0;
        }
    } else if (p->new_action == p->old_action) {
        p->action = p->new_action;
    } else {
        StartBlendOrCut(m, p);
    }
    // Cleared on every step, so a reader has to catch it before the next one.
    p->finished = 0;
    if (!p->blending) {
        KHANIMDATA *clip = Skeletal(m, p->action);
        if (clip && AdvanceClip(clip, m->animlist[p->action], &p->time, step, speedval))
            p->finished = 1;
        return;
    }
    // Both clips keep running during a blend, but only the incoming one can report its end.
    KHANIMDATA *a = Skeletal(m, p->blend_action1), *b = Skeletal(m, p->blend_action2);
    if (!a || !b)
        return;
    AdvanceClip(a, m->animlist[p->blend_action1], &p->blend_time1, step, speedval);
    if (AdvanceClip(b, m->animlist[p->blend_action2], &p->blend_time2, step, speedval))
        p->finished = 1;
}

static float BlendWeight(const AnimPacket *p) { return KhSatDiv(p->blend_frame, p->blend_frames); }

// Blend shapes and skeleton are looked up separately, so an action may have either without the
// other. A blend lacking one of its two clips gives null weights or the pose without animation,
// not the remaining clip.
void EvalModelAnim(CharacterModel *m, AnimPacket *p, const KHMTX *world, KHMTX *joints, unsigned int ***dwa_out,
                   KHMTX *poi_out)
{
    KHHGOBJ *obj = m->obj;
    unsigned int **weights = nullptr;
    if (p->blending) {
        KHANIMDATA *a = BlendShape(m, p->blend_action1), *b = BlendShape(m, p->blend_action2);
        if (a && b)
            weights = KhHGobjEvalDwaBlend(0, nullptr, a, b, p->blend_time1, p->blend_time2, BlendWeight(p));
    } else if (KHANIMDATA *f = BlendShape(m, p->action)) {
        weights = KhHGobjEvalDwa(0, nullptr, f, p->time);
    }
    if (dwa_out)
        *dwa_out = weights;

    KHANIMDATA *a = Skeletal(m, p->blending ? p->blend_action1 : p->action), *b = Skeletal(m, p->blend_action2);
    if (p->blending && a && b) {
        KhHGobjEvalAnimBlend(obj, a, b, 0, nullptr, joints, p->blend_time1, p->blend_time2, BlendWeight(p));
        temp_action = p->blend_action2;
        temp_time = p->blend_time2;
    } else if (!p->blending && a) {
        KhHGobjEvalAnim(obj, a, 0, nullptr, joints, p->time);
        temp_action = p->action;
        temp_time = p->time;
    } else {
        KhHGobjEval(obj, 0, nullptr, joints);
        temp_action = -1;
    }

    if (!poi_out)
        return;
    // Needs the joints evaluated above. Entries of poi_out without a locator keep their old
    // contents.
    for (int i = 0; i < CREATURE_POIS; i++)
        if (m->pLOCATOR[i])
            KhHGobjPOIMtx(obj, i, world, joints, &poi_out[i]);
}

static bool Standing(const Creature *c) { return c->obj.ground & GROUND_STANDING; }

// In a jump, unless standing again with the rise over.
static bool InJump(const Creature *c) { return c->jump && !(Standing(c) && c->rise_count >= c->rise_frames); }

// On digital input the stick speed drops to zero at once, so the actual speed across the ground
// keeps the moving action until it falls below move_min.
static bool PadStillMoving(const Creature *c)
{
    return c->input_mode == INPUT_DIGITAL && hypotf(c->obj.vel.x, c->obj.vel.z) >= c->moveinfo->move_min;
}

// The ground moves shared by both heroes once nothing else applies.
static int StandOrMove(const Creature *c)
{
    float s = c->obj.input_speed;
    if (s == 0.0f && !PadStillMoving(c))
        return ACT_IDLE;
    if (c->tiptoe)
        return ACT_TIPTOE;
    if (c->sprint)
        return ACT_SPRINT;
    // An exact comparison: any input speed other than walk_speed itself gives the run.
    return s == c->moveinfo->walk_speed ? ACT_WALK : ACT_RUN;
}

static bool CrouchBlendsFrom(int action)
{
    return action == ACT_CROUCHIDLE || action == ACT_IDLE || action == ACT_CROUCHDOWN || action == ACT_CROUCHUP;
}

// -1: nothing of the ground moves applies.
static int VrompGroundAction(Creature *c)
{
    float s = c->obj.input_speed;
    bool grounded = !c->jump || Standing(c);
    if (c->land_lag && s == 0.0f)
        return ACT_LAND;
    // The crouch transitions play only from these four actions, so a crouch entered from a run
    // goes straight to the crawl or crouch idle.
    if (c->crouch_anim && s == 0.0f && grounded && CrouchBlendsFrom(c->obj.anim.action))
        return c->crouch ? ACT_CROUCHDOWN : ACT_CROUCHUP;
    if (c->crouch && grounded)
        return s > 0.0f ? ACT_CRAWL : ACT_CROUCHIDLE;
    if (c->obj.wading && Standing(c) && s > 0.0f)
        return ACT_WADE;
    // On ice without input he skids while still sliding at move_min or more; below that the
    // ordinary idle applies.
    if (c->obj.surface == SURFACE_ICE) {
        if (s > 0.0f)
            return ACT_SKATE;
        if (c->obj.ground_speed >= c->moveinfo->move_min)
            return ACT_SKID;
    }
    return -1;
}

// The order of the tests is the priority: death, hanging, getting up, slams and the slide all
// override a jump, and a jump overrides the ground moves.
static int VrompAction(Creature *c)
{
    if (c->obj.dead >= 2)
        return c->obj.death_action;
    if (c->obj.hang)
        return c->obj.hang == 2 ? ACT_PULL : c->obj.input_speed > 0.0f ? ACT_SWING : ACT_HANG;
    if (c->getup)
        return ACT_GETUP;
    if (c->slam == SLAM_SUPER)
        return ACT_SUPERSLAM;
    if (c->slam == SLAM_BODY)
        return ACT_SLAM;
    if (c->slide)
        return ACT_SLIDE;
    if (InJump(c)) {
        if (c->somersault)
            return ACT_SOMERSAULT;
        if (c->jump_kind == JUMP_STAR)
            return ACT_STARJUMP;
        return c->jump == 5 ? ACT_SOMERSAULT : ACT_JUMP;
    }
    int ground = VrompGroundAction(c);
    return ground != -1 ? ground : StandOrMove(c);
}

void AnimateVROMP(Creature *c)
{
    AnimPacket *p = &c->obj.anim;
    int action = VrompAction(c);
    // Compares the action playing with the one just chosen, so the flag affects the choice from
    // the next call on.
    if ((p->action == ACT_CROUCHIDLE && action == ACT_IDLE) || (p->action == ACT_IDLE && action == ACT_CROUCHIDLE))
        c->crouch_anim = 1;
    p->new_action = (short)action;
    UpdateCharacterIdle(c);
    if (!c->obj.dead && SpinActive(c)) {
        AddGameDebris2(SPIN_DEBRIS_A, &c->obj.pos, 1, 0, (unsigned short)qrand());
        AddGameDebris2(SPIN_DEBRIS_B, &c->obj.pos, 1, 0, (unsigned short)qrand());
    }
}

// Unlike VrompAction, a spin is tested here, ahead of everything but death.
static int PellaAction(Creature *c)
{
    if (c->obj.dead >= 2)
        return c->obj.death_action;
    if (SpinActive(c))
        return ACT_SPIN;
    if (c->getup)
        return ACT_GETUP;
    if (c->slam == SLAM_BODY)
        return ACT_SLAM;
    if (InJump(c)) {
        if (c->somersault)
            return ACT_SOMERSAULT;
        return c->jump_kind == JUMP_STANDING ? ACT_JUMP2 : ACT_JUMP;
    }
    // jump_kind is still read after touchdown, to match the landing to the jump.
    if (c->land_lag && c->obj.input_speed == 0.0f)
        return c->jump_kind == JUMP_STANDING ? ACT_LAND2 : ACT_LAND;
    return StandOrMove(c);
}

void AnimatePELLA(Creature *c)
{
    c->obj.anim.new_action = (short)PellaAction(c);
    UpdateCharacterIdle(c);
}

static void ResetIdle(Creature *c)
{
    c->idle_action = ACT_IDLE;
    c->idle_duration = IDLE_CLOCK_START;
    c->idle_prev = -1;
    c->obj.idle_secs = 0.0f;
    c->idle_phase = 0;
    c->idle_time = 0.0f;
}

// Expects new_action freshly chosen on each call. A variant left there from the last call would
// not equal ACT_IDLE and would reset the idle state.
void UpdateCharacterIdle(Creature *c)
{
    AnimPacket *p = &c->obj.anim;
    if (p->new_action != ACT_IDLE || SpinActive(c)) {
        ResetIdle(c);
        return;
    }
    c->obj.idle_secs += 1.0f / 60.0f;
    const CharacterModel *m = c->obj.model;
    float speed = m && Skeletal(m, c->idle_action) ? m->animlist[c->idle_action]->speed : 1.0f;
    // Entry speeds are per 1/30 s and this step is 1/60 s, hence the half. At speed 1 the 90
    // starting units last about 3 seconds.
    c->idle_time += 0.5f * speed;
    if (c->idle_time > c->idle_duration) {
        if (c->idle_phase == 0) {
            NewCharacterIdle(c);
        } else {
            // idle_time runs on here, so after a variant of 30 units about 60 remain until the
            // next.
            c->idle_action = ACT_IDLE;
            c->idle_duration = IDLE_CLOCK_START;
            c->idle_phase = 0;
        }
    }
    // Outside a variant the plain idle plays, also for a record that no
    // reset has set up yet.
    p->new_action = c->idle_phase ? c->idle_action : (short)ACT_IDLE;
}

void NewCharacterIdle(Creature *c)
{
    const CharacterModel *m = c->obj.model;
    if (!m)
        return;
    // One slot per action, so the list cannot overflow.
    short candidates[MAXACTIONS];
    int n = 0;
    for (int a = 0; a < MAXACTIONS; a++)
        if (m->anmdata[a] && (m->animlist[a]->flags & ANIM_IDLE))
            candidates[n++] = (short)a;
    if (n == 0)
        return;
    int choice = candidates[0];
    // With 4 candidates the divisor is 16384, which maps 0 to 65535 onto 0 to 3. A lone candidate
    // skips the loop, which would never end once it equals idle_prev.
    if (n > 1)
        do
            choice = candidates[qrand() / (65535 / n + 1)];
        while (choice == c->idle_prev);
    const AnimList *entry = m->animlist[choice];
    int repeats = 1;
    if (c->obj.character == VROMP && (entry->flags & ANIM_LOOP)) {
        if (choice == ACT_IDLE04)
            repeats = 10;
        else if (choice == ACT_IDLE05)
            repeats = 3;
    }
    c->idle_repeats = (unsigned char)repeats;
    c->idle_action = (short)choice;
    c->idle_prev = (short)choice;
    c->idle_phase = 1;
    c->idle_time = 0.0f;
    // A loop ending at 61 and played 10 times lasts 600 units.
    c->idle_duration = (m->anmdata[choice]->end_time - 1.0f) * (float)repeats;
}
