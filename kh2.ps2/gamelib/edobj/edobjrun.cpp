// The scene objects at run time: switches decide whether each animation
// plays, the animation advances and is evaluated into the object's matrix,
// and its emitters and sound triggers fire; the draw after the world scene.
#include "gamelib/edobj/edobj.h"

#include "edtools/edmain/edmain.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khrndr.h"
#include "khmath/khsatfloat.h"

#include <cmath>

// Each update takes the used slots in turn: ApplySwitch sets the flags, Advance moves the clock,
// EvaluationTime turns the clock into a pose time, and Evaluate writes anim->mtx, which Emit,
// Sound and the later draw read. A slot number indexes ObjectInstance and ObjectPath alike, and an
// obj_index of -1 marks it free. Animation time counts up from 1.0 even in a backward pass, which
// is a mirror applied at evaluation.
static float localframecount; // times negative emitter rates and periodic sounds

static bool Playing(const KHINSTANIM *anim) { return anim && anim->flags & KHINSTANIM_PLAYING; }

static void SetPlaying(KHINSTANIM *anim, bool on)
{
    if (on)
        anim->flags |= KHINSTANIM_PLAYING;
    else
        anim->flags &= ~KHINSTANIM_PLAYING;
}

static void SetLooping(KHINSTANIM *anim, bool on)
{
    if (on)
        anim->flags |= KHINSTANIM_LOOPING;
    else
        anim->flags &= ~KHINSTANIM_LOOPING;
}

// A reverse-at-loop run stops with KHINSTANIM_REVERSED still set; unless it is cleared here, the
// next run would start backward.
static void RestartOnce(KHINSTANIM *anim)
{
    anim->time = 1.0f;
    anim->flags = (anim->flags | KHINSTANIM_PLAYING) & ~(KHINSTANIM_IN_DELAY | KHINSTANIM_REVERSED);
}

static bool SwitchOn(int switch_id)
{
    int id = DebrisSwitchId(switch_id); // ids outside the table name no switch
    return id != -1 && object_switches[id];
}

// Measured from the rest matrix, not the animated one, so the trigger area stays put while the
// object moves. Without a player the result is 0, which is near for a switch_var above 0.
float edobjPlayerObjectDistance(int slot)
{
    const KHVEC *player = edmainQueryLocVec();
    if (!player)
        return 0.0f;
    const float *rest = ObjectInstance[slot].mtx.m[3];
    const KHVEC position = {rest[0], rest[1], rest[2]};
    return KhVecDist(&position, player, nullptr);
}

// One-cycle types restart only a stopped animation; continuous types only
// ever start it.
static void ApplySwitch(int slot, KHINSTANIM *anim, int contact, float step)
{
    ObjectPathData *path = &ObjectPath[slot];
    bool stood_on = contact == path->platform;
    switch (path->switch_type) {
    case EDOBJ_SWITCH_NONE: SetPlaying(anim, true); break;
    case EDOBJ_SWITCH: SetPlaying(anim, SwitchOn(path->switch_id)); break;
    case EDOBJ_SWITCH_ONE_CYCLE:
        SetLooping(anim, false);
        if (SwitchOn(path->switch_id) && !Playing(anim))
            RestartOnce(anim);
        break;
    case EDOBJ_SWITCH_CONTINUOUS:
        SetLooping(anim, true);
        if (SwitchOn(path->switch_id))
            SetPlaying(anim, true);
        break;
    case EDOBJ_PROXIMITY: SetPlaying(anim, edobjPlayerObjectDistance(slot) < path->switch_var); break;
    case EDOBJ_PROXIMITY_ONE_CYCLE:
        SetLooping(anim, false);
        if (edobjPlayerObjectDistance(slot) < path->switch_var && !Playing(anim))
            RestartOnce(anim);
        break;
    case EDOBJ_PROXIMITY_CONTINUOUS:
        SetLooping(anim, true);
        if (edobjPlayerObjectDistance(slot) < path->switch_var)
            SetPlaying(anim, true);
        break;
    case EDOBJ_TERRAIN:
        // Here switch_var is a countdown, not a distance: contact refills it, and after the last
        // contact the animation plays on until the steps have used it up.
        if (stood_on)
            path->switch_var = EDOBJ_TERRAIN_HOLD;
        if (path->switch_var > 0.0f) {
            path->switch_var -= step;
            SetPlaying(anim, true);
        } else {
            SetPlaying(anim, false);
        }
        break;
    case EDOBJ_TERRAIN_ONE_CYCLE:
        SetLooping(anim, false);
        if (stood_on && !Playing(anim)) {
            RestartOnce(anim);
            if (path->switch_delay > 0.0f) {
                // Time starts at 1.0, hence the extra 1.0: a switch_delay of 30 lets time run from
                // 1 to 31.
                anim->delay = path->switch_delay + 1.0f;
                anim->flags |= KHINSTANIM_IN_DELAY;
            }
        }
        break;
    case EDOBJ_TERRAIN_CONTINUOUS:
        SetLooping(anim, true);
        if (stood_on)
            SetPlaying(anim, true);
        break;
    default: break;
    }
}

// At the end a looping run starts over (turning round with reverse-at-loop),
// a reverse-at-loop run makes one backward pass, and any other run stops and
// clears its switch.
static void Advance(int slot, KHINSTANIM *anim, float end_time, float step)
{
    anim->time += step * anim->speed;
    if (anim->flags & KHINSTANIM_IN_DELAY && anim->delay <= anim->time) {
        anim->flags &= ~KHINSTANIM_IN_DELAY;
        // Takes off the wait but keeps the overshoot: delay 31 and time 31.5 give 1.5.
        anim->time -= anim->delay - 1.0f;
    }
    // With end_time 3 and end_hold 5 the clock goes on to 8, while EvaluationTime holds the pose.
    if (anim->flags & KHINSTANIM_IN_DELAY || anim->time < end_time + anim->end_hold)
        return;
    if (anim->flags & KHINSTANIM_LOOPING) {
        if (anim->flags & KHINSTANIM_PINGPONG)
            anim->flags ^= KHINSTANIM_REVERSED;
        anim->time = 1.0f;
    } else if (anim->flags & KHINSTANIM_PINGPONG && !(anim->flags & KHINSTANIM_REVERSED)) {
        anim->flags |= KHINSTANIM_REVERSED;
        anim->time = 1.0f;
    } else {
        anim->flags &= ~KHINSTANIM_PLAYING;
        // Without this a one-cycle switch would still be on at the next update, and ApplySwitch
        // would start the run again.
        int id = DebrisSwitchId(ObjectPath[slot].switch_id);
        if (id != -1)
            object_switches[id] = 0;
    }
}

// A playing run counts as frame 1 during its delay and is clamped to end_time during end_hold.
// Reversed, the time is mirrored: with end_time 3, 1 gives 3 and 3 gives 1.
static float EvaluationTime(const KHINSTANIM *anim, float end_time)
{
    float t = anim->time;
    if (anim->flags & KHINSTANIM_PLAYING)
        t = anim->flags & KHINSTANIM_IN_DELAY ? 1.0f : fminf(t, end_time);
    if (anim->flags & KHINSTANIM_REVERSED)
        t = end_time + 1.0f - t;
    return t;
}

// The curves move the object relative to its rest position, which is added last. When the chunk is
// out of range or has no curve set, the matrix is that position alone.
static void Evaluate(int slot, KHINSTANIM *anim, const KHANIMDATA *data, float t)
{
    KHANIMTIME at;
    KhAnimDataCalcTime(data, &at, t);
    KHMTX m = khmtx_identity;
    if (at.chunk >= 0 && at.chunk < data->chunk_count && data->chunks[at.chunk]->set_count > 0)
        KhAnimCurveSetApplyToMatrix(data->chunks[at.chunk]->sets[0], &at, &m);
    anim->mtx = m;
    const float *rest = ObjectInstance[slot].mtx.m[3];
    const KHVEC translation = {rest[0], rest[1], rest[2]};
    KhMtxTranslate(&anim->mtx, &translation);
}

// The type is a pointer so that the lookup by name is stored in the owner's array. The call that
// looks it up emits nothing, and a result of -1 is tried again at the next call.
void edobjEmitterFrame(const ObjectEmitter *emitter, const KHMTX *m, int counter, bool playing)
{
    if (*emitter->type == -1) {
        if (emitter->name[0])
            *emitter->type = LookupDebrisEffect(emitter->name);
        return;
    }
    if (emitter->on_switch && !playing)
        return;
    // A rate of 3 gives three shots a call, -4 one shot when the counter is 0, 4, 8. The wider
    // type lets the lowest int be negated, and every > 0 keeps a rate of 0 from dividing by zero.
    long long every = -(long long)emitter->rate;
    int shots = emitter->rate > 0 ? emitter->rate : every > 0 && counter % every == 0 ? 1 : 0;
    if (!shots)
        return;
    KHVEC position;
    KhVecMtxTransform(&position, emitter->offset, m);
    AddVariableShotDebrisEffectMtx2(*emitter->type, &position, shots, m, &khmtx_identity);
}

// The object selected in particle mode emits and is drawn at its rest matrix, and skips the draw's
// distance test.
static bool EditorHolds(int slot) { return edobj_particle_mode && slot == edobj_nearest; }

static void Emit(int slot, const KHMTX *m, float step)
{
    ObjectPathData *path = &ObjectPath[slot];
    const KHINSTANCE *instance = &ObjectInstance[slot];
    if (EditorHolds(slot))
        m = &instance->mtx;
    // A step of 2.0 runs two passes with consecutive counters, so a period that falls inside a
    // long step is not missed.
    int frames = KhSatInt(step);
    for (int f = 0; f < frames; f++)
        for (int j = 0; j < path->particle_count; j++) {
            const ObjectEmitter emitter = {path->particle_name[j], &path->particle_type[j], path->particle_rate[j],
                                           path->particle_switch[j], &path->particle_offset[j]};
            edobjEmitterFrame(&emitter, m, KhSatInt(localframecount + (float)f), Playing(instance->anim));
        }
}

static bool TriggerPassed(const ObjectPathData *path, float trigger, float t, float step)
{
    // A negative trigger is a period: with -30, a count going from 29 to 30 changes the quotient
    // from 0 to 1 and fires.
    if (trigger < 0.0f) {
        long long every = -(long long)KhSatInt(trigger);
        return every > 0 && KhSatInt(localframecount) / every < KhSatInt(localframecount + step) / every;
    }
    // Open at the start and closed at the end, so a trigger met exactly does not fire again from
    // the next interval.
    if (path->prev_time < trigger && trigger <= t)
        return true;
    // Tied to oscillate because a plain loop's jump from its end back to 1 would otherwise look
    // like a backward pass over the triggers between.
    return path->oscillate && t <= trigger && trigger < path->prev_time;
}

static void Sound(int slot, const KHMTX *m, float t, float step)
{
    ObjectPathData *path = &ObjectPath[slot];
    if (!edSfxTab)
        return;
    for (int j = 0; j < path->sound_count; j++) {
        int pitch, volume;
        if (!edbitsSfxRow(path->sfx_id[j], &pitch, &volume)) // -1 and rows the table lacks
            continue;
        if (!TriggerPassed(path, path->sfx_trigger[j], t, step))
            continue;
        KHVEC position;
        KhVecMtxTransform(&position, &path->sfx_offset[j], m);
        PlaySfx3d(&position, path->sfx_id[j], volume, volume, pitch);
    }
    path->prev_time = t;
}

void edobjUpdateObjects(float step)
{
    KHVEC normal;
    int surface, layers;
    int contact = PlatImpactInfo(&normal, &surface, &layers);
    for (int i = 0; i < EDOBJ_OBJECTS; i++) {
        KHINSTANCE *instance = &ObjectInstance[i];
        if (instance->obj_index == -1)
            continue;
        KHINSTANIM *anim = instance->anim;
        // An object without animation data stays at 1.0; its periodic sounds still fire, since
        // they go by localframecount.
        float t = 1.0f;
        const KHANIMDATA *data = anim ? ObjectAnim[anim->anim_index] : nullptr;
        if (data) {
            ApplySwitch(i, anim, contact, step);
            if (anim->flags & KHINSTANIM_PLAYING)
                Advance(i, anim, data->end_time, step);
            t = EvaluationTime(anim, data->end_time);
            Evaluate(i, anim, data, t);
        }
        const KHMTX *m = anim ? &anim->mtx : &instance->mtx;
        Emit(i, m, step);
        Sound(i, m, t, step);
    }
    // Grows after the last slot, because TriggerPassed adds the step itself and the slots must
    // share one count.
    localframecount += step;
}

int edobjRenderCutoffTest(const KHVEC *point) { return KhCameraDist(point) <= EDOBJ_DRAW_CUTOFF; }

void edobjRenderObjects(KHGSCENE *scene)
{
    for (int i = 0; i < EDOBJ_OBJECTS; i++) {
        KHINSTANCE *instance = &ObjectInstance[i];
        if (instance->obj_index == -1 || instance->obj_index >= scene->obj_count)
            continue;
        const KHMTX *m = instance->anim ? &instance->anim->mtx : &instance->mtx;
        if (EditorHolds(i)) {
            m = &instance->mtx;
        } else {
            const KHVEC position = {m->m[3][0], m->m[3][1], m->m[3][2]};
            if (!edobjRenderCutoffTest(&position))
                continue;
        }
        int drawn = KhRndrGScnObj(scene->objs[instance->obj_index], m);
        instance->flags = (instance->flags & ~KHINSTANCE_DRAWN) | (drawn & 1 ? KHINSTANCE_DRAWN : 0);
    }
}

// Leaves animated objects stopped with start_offset as a zero-based clock. The zero delay makes
// Advance add 1 to it on the first playing update, so offset 5 becomes frame 6 plus the step.
void edobjResetAnimsToZero(void)
{
    for (int i = 0; i < EDOBJ_OBJECTS; i++) {
        ObjectPath[i].particle_type[0] = -1;
        KHINSTANIM *anim = ObjectInstance[i].anim;
        if (ObjectInstance[i].obj_index == -1 || !anim)
            continue;
        anim->delay = 0.0f;
        anim->flags = (anim->flags | KHINSTANIM_IN_DELAY) & ~(KHINSTANIM_PLAYING | KHINSTANIM_REVERSED);
        anim->time = (float)ObjectPath[i].start_offset;
    }
}
