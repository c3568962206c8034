// Game-scene runtime: animating instances, drawing a scene with its shown
// extension specials, finding specials and splines by name, editing a
// special's matrix, the cross fade and rebinding texture animations.
#include "kh3d/khgscn.h"

#include "kh3d/khanim.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "khcore/khstring.h"

#include <cstdarg>
#include <cstdlib>

// Runs a loaded game scene: it poses animated instances, draws them along with extension specials
// and optional splines, and lets callers look up and edit specials by handle. KhGScnUpdate writes
// each posed matrix into the instance's animation record and KhGScnRndr3 draws from there, while
// KhGScnRndr2 does both in one walk. Extension specials are slots in an array supplied by the
// caller, each with its own matrix. The cross fade keeps its cursor in the scene, so its work can
// be spread over many calls.
int gscn_dbg;
// Non-zero draws the splines as lines after the instances and extensions.
int gscn_showsplines;
// Colours written by the latest KhGSceneProcessCrossFade call, which resets it first.
int verts_this_frame;

// Folds only the letters A to Z. The end test follows the comparison, so "Door" and "doors" part
// where one ends and the other has an s.
static bool SameName(const char *a, const char *b)
{
    for (;; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? *a + 'a' - 'A' : *a;
        char y = *b >= 'A' && *b <= 'Z' ? *b + 'a' - 'A' : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// A non-zero gscn_dbg leaves only the instance of that index; as 0 means off, instance 0 cannot be
// singled out.
static bool Shown(const KHGSCENE *scene, int index)
{
    const unsigned int both = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
    return (!gscn_dbg || gscn_dbg == index) && (scene->insts[index].flags & both) == both;
}

// Null when the instance has no animation record or the scene no library; callers test the result
// before posing.
static KHANIMDATA *InstanceAnimation(const KHGSCENE *scene, const KHINSTANCE *instance)
{
    if (!instance->anim || !scene->anim_lib)
        return nullptr;
    return scene->anim_lib[instance->anim->anim_index];
}

// The frame at which the record is posed after a step of dt.
static float StepTime(KHINSTANIM *record, float end, float dt)
{
    // A stopped record keeps its time and is posed there again.
    if (!(record->flags & KHINSTANIM_PLAYING))
        return record->time;
    record->time += dt * record->speed;
    if (record->flags & KHINSTANIM_IN_DELAY) {
        // Frame 1 is held until the delay has run out.
        if (record->delay > record->time)
            return 1.0f;
        record->flags &= ~KHINSTANIM_IN_DELAY;
        // The excess carries over, with the delay mapped to frame 1: a delay of 10 reached at time
        // 12.5 continues at 3.5.
        record->time -= record->delay - 1.0f;
    }
    // The end frame is held for end_hold more frames before the animation loops or stops.
    float last = end + record->end_hold;
    float pose;
    if (last > record->time) {
        pose = record->time < end ? record->time : end;
    } else if (record->flags & KHINSTANIM_LOOPING) {
        // A loop of one frame or less would never get below its end.
        if (last <= 1.0f) {
            if (record->flags & KHINSTANIM_PINGPONG)
                record->flags ^= KHINSTANIM_REVERSED;
            record->time = 1.0f;
            return 1.0f;
        }
        // Wraps to frame 1 and keeps the overshoot: with end 20 and hold 5, time 26 becomes 2. The
        // loop handles steps longer than a whole cycle, and in ping-pong mode each wrap flips the
        // direction.
        while (last <= record->time) {
            if (record->flags & KHINSTANIM_PINGPONG)
                record->flags ^= KHINSTANIM_REVERSED;
            record->time += 1.0f - last;
        }
        pose = record->time;
    } else {
        record->flags &= ~KHINSTANIM_PLAYING;
        record->time = end;
        pose = end;
    }
    // Mirrors the frame within 1 to end, so with end 20 frame 3 plays as 18. The record's time
    // itself keeps running forwards.
    if (record->flags & KHINSTANIM_REVERSED)
        pose = end + 1.0f - pose;
    return pose;
}

// Rebuilds the record's matrix from identity on each call. Of the instance's own matrix only the
// position is used, applied after the curves; its rotation and scale do not enter.
static void PoseInstance(KHINSTANCE *instance, const KHANIMDATA *data, float dt)
{
    KHINSTANIM *record = instance->anim;
    float pose = StepTime(record, data->end_time, dt);
    KHANIMTIME t;
    KhAnimDataCalcTime(data, &t, pose);
    KhMtxSetIdentity(&record->mtx);
    // A negative chunk means there is nothing to apply, which leaves identity plus the instance's
    // position.
    if (t.chunk >= 0)
        KhAnimCurveSetApplyToMatrix(data->chunks[t.chunk]->sets[0], &t, &record->mtx);
    KHVEC translation = {instance->mtx.m[3][0], instance->mtx.m[3][1], instance->mtx.m[3][2]};
    KhMtxTranslate(&record->mtx, &translation);
}

// Instances that are not shown are skipped, so their animation time stands still until they are
// shown again.
void KhGScnUpdate(KHGSCENE *scene, float dt)
{
    for (int i = scene->inst_count - 1; i >= 0; i--) {
        if (!Shown(scene, i))
            continue;
        KHINSTANCE *instance = &scene->insts[i];
        if (const KHANIMDATA *data = InstanceAnimation(scene, instance))
            PoseInstance(instance, data, dt);
    }
}

// Only bit 0 of value counts: 1 and 3 set the flag, 0 and 2 clear it.
static void SetLowBit(unsigned int *flags, unsigned int bit, int value)
{
    *flags = (*flags & ~bit) | (value & 1 ? bit : 0);
}

// An extension borrows the object of its source instance but is drawn with the slot's own matrix.
static void DrawExtensionsAndSplines(const KHGSCENE *scene)
{
    for (int i = scene->ext_count - 1; i >= 0; i--) {
        KHSPECIAL *slot = &scene->ext_specials[i];
        const unsigned int both = KHSPECIAL_IN_USE | KHSPECIAL_SHOWN;
        if ((slot->flags & both) == both)
            SetLowBit(&slot->flags, KHSPECIAL_DRAWN,
                      KhRndrGScnObj(scene->objs[slot->instance->obj_index], &slot->mtx));
    }
    if (!gscn_showsplines)
        return;
    for (int i = scene->spline_count - 1; i >= 0; i--) {
        const KHGSPLINE *spline = &scene->splines[i];
        const unsigned char *point = (const unsigned char *)spline->points;
        // Points are point_size bytes apart and begin with their position. n points give n - 1
        // lines, so a spline of fewer than two draws nothing.
        for (int k = 0; k + 1 < spline->point_count; k++, point += spline->point_size) {
            const KHVEC *a = (const KHVEC *)point, *b = (const KHVEC *)(point + spline->point_size);
            KHVTX ends[2] = {};
            ends[0].x = a->x, ends[0].y = a->y, ends[0].z = a->z;
            ends[1].x = b->x, ends[1].y = b->y, ends[1].z = b->z;
            for (KHVTX &end : ends)
                end.rgba[0] = end.rgba[1] = end.rgba[2] = end.rgba[3] = 0xFF;
            KhRndrLine3d(ends, nullptr, nullptr);
        }
    }
}

static void DrawInstances(KHGSCENE *scene, bool with_anim)
{
    for (int i = scene->inst_count - 1; i >= 0; i--) {
        if (!Shown(scene, i))
            continue;
        KHINSTANCE *instance = &scene->insts[i];
        // The record's matrix is whatever the last pose left, so KhGScnUpdate should run before a
        // draw with animation.
        const KHMTX *mtx = with_anim && instance->anim ? &instance->anim->mtx : &instance->mtx;
        SetLowBit(&instance->flags, KHINSTANCE_DRAWN, KhRndrGScnObj(scene->objs[instance->obj_index], mtx));
    }
}

void KhGScnRndr3(KHGSCENE *scene)
{
    DrawInstances(scene, true);
    DrawExtensionsAndSplines(scene);
}

// Draws each shown instance at its own matrix and ignores any animation record.
void KhGScnRndr(KHGSCENE *scene)
{
    DrawInstances(scene, false);
    DrawExtensionsAndSplines(scene);
}

// Poses and draws in the same walk. Calling KhGScnUpdate as well in the same frame would advance
// the animations twice.
void KhGScnRndr2(KHGSCENE *scene, float dt)
{
    for (int i = scene->inst_count - 1; i >= 0; i--) {
        if (!Shown(scene, i))
            continue;
        KHINSTANCE *instance = &scene->insts[i];
        const KHGOBJ *obj = scene->objs[instance->obj_index];
        if (!instance->anim) {
            SetLowBit(&instance->flags, KHINSTANCE_DRAWN, KhRndrGScnObj(obj, &instance->mtx));
            continue;
        }
        // Without animation data the record's previous matrix stays and is still used for the draw
        // below.
        if (const KHANIMDATA *data = InstanceAnimation(scene, instance))
            PoseInstance(instance, data, dt);
        KhRndrGScnObj(obj, &instance->anim->mtx);
    }
    DrawExtensionsAndSplines(scene);
}

// Releases the texture animations, then the materials, then the textures. The scene record and its
// arrays are not freed, and their pointers stay as they were.
void KhGScnRemove(KHGSCENE *scene)
{
    if (scene->texanims)
        KhTexAnimRemoveList(scene->texanims);
    for (int i = 0; i < scene->mtl_count; i++)
        KhMtlDestroy(scene->mtls[i]);
    for (int i = 0; i < scene->tex_count; i++)
        KhTexDestroy(scene->tex_ids[i]);
}

// Moves the instance matrices only. An animated instance follows at its next pose, since
// PoseInstance reads the position from there.
void KhGScnTranslate(KHGSCENE *scene, const KHVEC *offset)
{
    for (int i = 0; i < scene->inst_count; i++) {
        scene->insts[i].mtx.m[3][0] += offset->x;
        scene->insts[i].mtx.m[3][1] += offset->y;
        scene->insts[i].mtx.m[3][2] += offset->z;
    }
}

// ---- specials

void KhGScnAddExt(KHGSCENE *scene, int count, KHSPECIAL *slots)
{
    scene->ext_count = count;
    scene->ext_specials = slots;
    scene->ext_cursor = 0;
    for (int i = 0; i < count; i++)
        slots[i] = {};
}

// The first match wins. On failure the handle is left unwritten, so test the result before using
// it.
int KhSpecialFind(KHGSCENE *scene, KHSPECIALHANDLE *handle, const char *name)
{
    for (int i = 0; i < scene->special_count; i++)
        if (SameName(scene->specials[i].name, name)) {
            handle->scene = scene;
            handle->special = &scene->specials[i];
            return 1;
        }
    return 0;
}

// A slot in use has its own matrix; otherwise the handle stands for the scene instance, and edits
// through it move that instance.
static KHMTX *SpecialMatrix(const KHSPECIALHANDLE *handle)
{
    KHSPECIAL *special = handle->special;
    return special->flags & KHSPECIAL_IN_USE ? &special->mtx : &special->instance->mtx;
}

// Returns 1 if the position came from the special's own matrix, 0 if from its instance.
int KhSpecialGetPos(const KHSPECIALHANDLE *handle, KHVEC *pos)
{
    const KHMTX *m = SpecialMatrix(handle);
    *pos = KHVEC{m->m[3][0], m->m[3][1], m->m[3][2]};
    return (handle->special->flags & KHSPECIAL_IN_USE) != 0;
}

void KhSpecialGetMtx(const KHSPECIALHANDLE *handle, KHMTX *mtx) { *mtx = *SpecialMatrix(handle); }

int KhSpecialDrawAt(const KHSPECIALHANDLE *handle, const KHMTX *mtx)
{
    return KhRndrGScnObj(handle->scene->objs[handle->special->instance->obj_index], mtx);
}

// Searches round the ring from the slot after the cursor: with 4 slots and the cursor at 2 it
// tries 3, 0, 1, 2. Returns 0 when all are taken. ext_count must be at least 1, as the cursor is
// taken modulo it.
int KhExtSpecialDuplicate(KHSPECIALHANDLE *dest, const KHSPECIALHANDLE *source)
{
    KHGSCENE *scene = source->scene;
    int start = scene->ext_cursor;
    do {
        scene->ext_cursor = (scene->ext_cursor + 1) % scene->ext_count;
        KHSPECIAL *slot = &scene->ext_specials[scene->ext_cursor];
        if (slot->flags & KHSPECIAL_IN_USE)
            continue;
        *slot = *source->special;
        slot->flags |= KHSPECIAL_IN_USE | KHSPECIAL_SHOWN;
        dest->scene = scene;
        dest->special = slot;
        return 1;
    } while (scene->ext_cursor != start);
    return 0;
}

// The slot becomes free for KhExtSpecialDuplicate. A handle kept after this resolves to the source
// instance's matrix, so it should no longer be used for edits.
void KhExtSpecialDelete(const KHSPECIALHANDLE *handle) { handle->special->flags &= ~KHSPECIAL_IN_USE; }

// Tests the address rather than the in-use flag, so it tells slots from scene specials whatever
// their state.
static bool IsExtension(const KHSPECIALHANDLE *handle)
{
    const KHGSCENE *scene = handle->scene;
    return handle->special >= scene->ext_specials && handle->special < scene->ext_specials + scene->ext_count;
}

static void SetTranslation(KHMTX *m, const KHVEC *t)
{
    m->m[3][0] = t->x;
    m->m[3][1] = t->y;
    m->m[3][2] = t->z;
}

// The position is saved because set may overwrite the whole matrix.
static void SetRotationKeepingTranslation(KHMTX *m, void (*set)(KHMTX *, int), int angle)
{
    KHVEC t = {m->m[3][0], m->m[3][1], m->m[3][2]};
    set(m, angle);
    SetTranslation(m, &t);
}

// Takes a run of codes, each followed by its argument if it has one, and applies them in order, so
// later edits act on earlier results. Codes 1, 5 and 10 take no argument. The list must end with a
// code below 0 or from KHSPECIAL_ATTR_END up; a missing end or a wrong argument type would make
// va_arg read the wrong values.
void KhSpecialSetAttr(const KHSPECIALHANDLE *handle, ...)
{
    KHSPECIAL *special = handle->special;
    KHMTX *m = SpecialMatrix(handle);
    // For a slot in use this is the same matrix as m, so codes 1, 5 and 10 change nothing. For a
    // scene special it differs from the instance matrix that m points to, and those codes restore
    // from it.
    const KHMTX *stored = &special->mtx;
    const KHMTX *instance_mtx = &special->instance->mtx;
    va_list args;
    va_start(args, handle);
    for (;;) {
        int code = va_arg(args, int);
        if (code < 0 || code >= KHSPECIAL_ATTR_END)
            break;
        switch (code) {
        case KHSPECIAL_ATTR_SHOW: {
            int value = va_arg(args, int);
            // A slot hides by itself; a scene special switches its instance, which also stops
            // KhGScnUpdate from advancing it.
            if (IsExtension(handle))
                SetLowBit(&special->flags, KHSPECIAL_SHOWN, value);
            else
                SetLowBit(&special->instance->flags, KHINSTANCE_ENABLED, value);
            break;
        }
        case 1:
            *m = *stored;
            break;
        case 2:
            *m = *va_arg(args, const KHMTX *);
            break;
        case 3: {
            // The product is built aside because m may be the same matrix as instance_mtx, an
            // operand. Codes 3 and 4 differ only in the order of the factors.
            KHMTX product;
            KhMtxMul(&product, va_arg(args, const KHMTX *), instance_mtx);
            *m = product;
            break;
        }
        case 4: {
            KHMTX product;
            KhMtxMul(&product, instance_mtx, va_arg(args, const KHMTX *));
            *m = product;
            break;
        }
        case 5: {
            KHVEC t = {stored->m[3][0], stored->m[3][1], stored->m[3][2]};
            SetTranslation(m, &t);
            break;
        }
        case 6:
            SetTranslation(m, va_arg(args, const KHVEC *));
            break;
        case 7:
            KhMtxTranslate(m, va_arg(args, const KHVEC *));
            break;
        case 8: {
            const KHVEC zero = {0.0f, 0.0f, 0.0f};
            // The old position is cleared first, so only the argument and the upper 3x3 decide the
            // new one.
            SetTranslation(m, &zero);
            KhMtxPreTranslate(m, va_arg(args, const KHVEC *));
            break;
        }
        case 9:
            KhMtxPreTranslate(m, va_arg(args, const KHVEC *));
            break;
        case 10:
            // Restores the upper 3x3 part and leaves the current position alone.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    m->m[r][c] = stored->m[r][c];
            break;
        case 11:
            // Angles arrive as int and are cut to 16 bits, so 65536 acts as 0.
            SetRotationKeepingTranslation(m, KhMtxSetRotationX, (short)va_arg(args, int));
            break;
        case 12:
            SetRotationKeepingTranslation(m, KhMtxSetRotationY, (short)va_arg(args, int));
            break;
        case 13:
            SetRotationKeepingTranslation(m, KhMtxSetRotationZ, (short)va_arg(args, int));
            break;
        case 14:
            KhMtxRotateX(m, (short)va_arg(args, int));
            break;
        case 15:
            KhMtxRotateY(m, (short)va_arg(args, int));
            break;
        case 16:
            KhMtxRotateZ(m, (short)va_arg(args, int));
            break;
        case 17:
            KhMtxPreRotateX(m, (short)va_arg(args, int));
            break;
        case 18:
            KhMtxPreRotateY(m, (short)va_arg(args, int));
            break;
        case 19:
            KhMtxPreRotateZ(m, (short)va_arg(args, int));
            break;
        case 20:
            KhMtxSetScale(m, va_arg(args, const KHVEC *));
            break;
        case 21:
            KhMtxScale(m, va_arg(args, const KHVEC *));
            break;
        }
    }
    va_end(args);
}

// ---- splines

KHGSPLINE *KhSplineFind(const KHGSCENE *scene, const char *name)
{
    for (int i = 0; i < scene->spline_count; i++)
        if (SameName(scene->splines[i].name, name))
            return &scene->splines[i];
    return nullptr;
}

// Stops once max entries are stored, so a result equal to max may mean that further splines match.
int KhSplineFindAllSub(const KHGSCENE *scene, const char *text, KHGSPLINE **found, int max)
{
    int count = 0;
    for (int i = 0; i < scene->spline_count && count < max; i++)
        if (KhStrIStr(scene->splines[i].name, text))
            found[count++] = &scene->splines[i];
    return count;
}

// Picks a point and its successor and blends between them. The last point pairs with the first, so
// the spline is treated as closed. Segments are chosen without regard to length, so short ones
// receive points more densely.
void KhSplineGetRandomPoint(const KHGSPLINE *spline, KHVEC *point)
{
    if (spline->point_count < 1) {
        *point = KHVEC{0.0f, 0.0f, 0.0f};
        return;
    }
    int i = rand() % spline->point_count;
    int j = (i + 1) % spline->point_count;
    // Fifteen random bits give t from 0 up to 32767/32768, just short of the next point.
    float t = (float)(rand() & 0x7FFF) * (1.0f / 32768.0f);
    const unsigned char *points = (const unsigned char *)spline->points;
    KhVecLerp(point, (const KHVEC *)(points + i * spline->point_size), (const KHVEC *)(points + j * spline->point_size),
              t);
}

// ---- cross fade

static int NextObject(const KHGSCENE *scene, int index) { return index + 1 == scene->obj_count ? 0 : index + 1; }

// Asking for the current level again changes nothing, so a fade under way is not restarted by
// repeated calls. The budget is the number of objects handled per KhGSceneProcessCrossFade call,
// with 0 for no limit.
void KhGSceneSetCrossFade(KHGSCENE *scene, short level, short budget)
{
    if (level == scene->fade_level)
        return;
    scene->fade_level = level;
    scene->fade_budget = budget;
    scene->fade_stop = scene->fade_cursor;
    scene->fade_cursor = NextObject(scene, scene->fade_cursor);
}

void KhGSceneProcessCrossFade(KHGSCENE *scene)
{
    verts_this_frame = 0;
    // The cursor stays in the scene, so a call that runs out of budget is continued by the next
    // one. Once it meets fade_stop, further calls write nothing.
    for (int done = 0; scene->fade_cursor != scene->fade_stop && (!scene->fade_budget || done < scene->fade_budget);
         done++) {
        verts_this_frame += KhGobjApplyCrossFade(scene->objs[scene->fade_cursor], scene->fade_level);
        scene->fade_cursor = NextObject(scene, scene->fade_cursor);
    }
}

// Looks up each animation's program again by its stored name. first is read as an array of count
// records, and each needs a valid env.
void KhSceneReAssignTexAnims(KHTEXANIM *first, int count)
{
    if (!first)
        return;
    for (int i = 0; i < count; i++) {
        KHTEXANIMENV *env = first[i].env;
        env->prog = KhTexAnimProgFind(first[i].prog_name);
        // The reset follows the new program pointer, so the environment does not carry on from its
        // state under the former one.
        KhTexAnimEnvReset(env);
    }
}
