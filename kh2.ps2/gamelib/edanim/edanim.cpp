// Animation parameters: the ".anm" file, the slots, and each update's
// switches and emitters for the specials of the world scene.
#include "gamelib/edanim/edanim.h"

#include "edtools/edmain/edmain.h"
#include "gamelib/edanim/edanimedit.h"
#include "gamelib/edobj/edobj.h"
#include "kh3d/khgscn.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khmath/khmtx.h"
#include "khmath/khsatfloat.h"

#include <algorithm>

// Ties specials of the registered base scene to a switch rule and a list of particle emitters,
// kept in a fixed table of slots. Loading resolves each stored name against that scene, so the
// scene has to be registered first. Each update walks the slots, finds the special, lets the rule
// set the flags of its instance's animation, and then runs the emitters with the flags just set. A
// slot whose special is -1 is free; creating, saving, searching and updating all rely on that
// mark.
static const char edanim_path[] = "..\\kh2.ps2\\gamelib\\edanim";

AnimParam AnimParams[EDANIM_PARAMS];
KHGSCENE *edanim_base_scene;
// Where the search for a free slot begins; only a hint, since edanimParamCreate tests each slot
// before taking it.
int edanim_next_param;
int edanim_particle_mode;
int edanim_nearest = -1;
int edanim_nearest_param_id = -1;
static int localframecount; // times negative emitter rates

// A record is the special's name in 20 bytes, then five four-byte values with the emitter count
// first: 20 + 5 x 4 = 40. The emitters follow it.
enum { RECORD_HEAD_BYTES = 40, EMITTER_COUNT_AT = 20 };

void edanimParamReset(void)
{
    for (AnimParam &param : AnimParams)
        param.special = -1;
    edanim_next_param = 0;
}

void edanimRegisterBaseScene(KHGSCENE *scene) { edanim_base_scene = scene; }

int edanimLookupSpecial(const char *name) { return edobjFindSpecial(edanim_base_scene, name); }

// Walks the records' emitter counts before anything is read, so a damaged
// file leaves every slot as it was.
static bool RecordsFit(KHFILE file, int count)
{
    // Starts behind the version and the count. The sum is 64 bits wide, so a huge emitter count
    // ends up beyond the file size instead of wrapping round.
    long long size = KhFileOpenSize(file), at = 8;
    for (int k = 0; k < count; k++) {
        if (at + RECORD_HEAD_BYTES > size)
            return false;
        KhFileSeek(file, (int)at + EMITTER_COUNT_AT, KHFILE_FROM_START);
        long long emitters = KhFileReadInt(file);
        // A negative count would move the position backwards and let a damaged file pass.
        if (emitters < 0)
            return false;
        at += RECORD_HEAD_BYTES + emitters * EDOBJ_EMITTER_BYTES;
        if (at > size)
            return false;
    }
    // The walk left the file position at the last count; ReadParam reads in sequence and needs it
    // at the first record.
    KhFileSeek(file, 8, KHFILE_FROM_START);
    return true;
}

static void ReadParam(KHFILE file, AnimParam *param)
{
    // One byte longer than the field and zeroed, so a name that fills the whole field still ends.
    char name[EDANIM_SPECIAL_NAME_BYTES + 1] = {};
    KhFileRead(file, name, EDANIM_SPECIAL_NAME_BYTES);
    param->special = edanimLookupSpecial(name);
    int stored = KhFileReadInt(file);
    param->switch_type = KhFileReadInt(file);
    param->switch_id = KhFileReadInt(file);
    param->switch_var = KhFileReadFloat(file);
    param->switch_delay = KhFileReadFloat(file);
    // The slot keeps only as many emitters as its arrays hold; the stored count is still needed to
    // find the next record.
    param->particle_count = std::min(stored, (int)EDANIM_EMITTERS);
    for (int j = 0; j < param->particle_count; j++) {
        edobjReadEmitter(file, param->particle_name[j], &param->particle_rate[j], &param->particle_switch[j],
                         &param->particle_offset[j]);
        // The file holds names, not type numbers, so any type left from the slot's earlier use is
        // dropped.
        param->particle_type[j] = -1;
    }
    // Steps over the emitters that were not kept, so the next record is read from its start; moves
    // by 0 when all of them fit.
    KhFileSeek(file, (stored - param->particle_count) * EDOBJ_EMITTER_BYTES, KHFILE_FROM_CURRENT);
}

int edanimFileLoad(const char *name)
{
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file) {
        KhDebugMsgProlog(edanim_path, __LINE__)("Unable to open animation parameter file %s", name);
        return 0;
    }
    // A file too short for its header gets a count of -1, which the check below turns down.
    bool has_header = KhFileOpenSize(file) >= 8;
    int version = has_header ? KhFileReadInt(file) : 0;
    int count = has_header ? KhFileReadInt(file) : -1;
    // RecordsFit comes last because it needs a valid count. Up to here no slot has been written,
    // so a failed load changes nothing.
    if (version > EDANIM_FILE_VERSION || count < 0 || !RecordsFit(file, count)) {
        KhDebugMsgProlog(edanim_path, __LINE__)("Unable to read animation parameter file %s", name);
        KhFileClose(file);
        return 0;
    }
    // Records beyond the table are dropped, and slots beyond the records keep what they held.
    int read = std::min(count, (int)EDANIM_PARAMS);
    for (int k = 0; k < read; k++)
        ReadParam(file, &AnimParams[k]);
    KhFileClose(file);
    // This can equal EDANIM_PARAMS when the table is full; edanimParamCreate then starts at 0.
    edanim_next_param = read;
    edanim_particle_mode = 0;
    edanimReselect();
    return 1;
}

int edanimFileSave(const char *name)
{
    // Counted first because the number stands ahead of the records. Free slots are left out, so a
    // special may come back in a lower slot after loading.
    int used = 0;
    for (const AnimParam &param : AnimParams)
        used += param.special != -1;
    KHFILE file = KhFileOpen(name, KHFILE_WRITE);
    if (!file)
        return 0;
    KhFileWriteInt(file, EDANIM_FILE_VERSION);
    KhFileWriteInt(file, used);
    for (const AnimParam &param : AnimParams) {
        if (param.special == -1)
            continue;
        edobjWriteSpecialName(file, edanim_base_scene, param.special);
        // This order must match ReadParam, and the count must stay right behind the name, where
        // RecordsFit looks for it.
        KhFileWriteInt(file, param.particle_count);
        KhFileWriteInt(file, param.switch_type);
        KhFileWriteInt(file, param.switch_id);
        KhFileWriteFloat(file, param.switch_var);
        KhFileWriteFloat(file, param.switch_delay);
        for (int j = 0; j < param.particle_count; j++)
            edobjWriteEmitter(file, param.particle_name[j], param.particle_rate[j], param.particle_switch[j],
                              &param.particle_offset[j]);
    }
    KhFileClose(file);
    return 1;
}

int edanimParamCreate(int special)
{
    int start = edanim_next_param >= 0 && edanim_next_param < EDANIM_PARAMS ? edanim_next_param : 0;
    // Goes once round the table from the start slot. With 3 as the start and slots 3 and 4 taken,
    // slot 5 is used and the next search begins at 6, wrapping at the end.
    for (int n = 0; n < EDANIM_PARAMS; n++) {
        int slot = (start + n) % EDANIM_PARAMS;
        if (AnimParams[slot].special != -1)
            continue;
        AnimParams[slot].special = special;
        AnimParams[slot].particle_count = 0;
        edanim_next_param = (slot + 1) % EDANIM_PARAMS;
        return slot;
    }
    return -1;
}

void edanimParamDestroy(int slot)
{
    if (slot >= 0 && slot < EDANIM_PARAMS)
        AnimParams[slot].special = -1;
}

static const KHSPECIAL *SpecialOf(const AnimParam *param)
{
    const KHGSCENE *scene = edanim_base_scene;
    // A free slot's -1 and an index beyond the current scene both give null, so callers need a
    // single check.
    if (!scene || param->special < 0 || param->special >= scene->special_count)
        return nullptr;
    return &scene->specials[param->special];
}

// Where the special stands: its own matrix on an extension slot, else its
// instance's.
static KHVEC SpecialPosition(const KHSPECIAL *special)
{
    // The fourth row of the matrix holds the translation. A special without an instance has only
    // its own matrix to go by.
    const KHMTX *m = special->flags & KHSPECIAL_IN_USE || !special->instance ? &special->mtx : &special->instance->mtx;
    return {m->m[3][0], m->m[3][1], m->m[3][2]};
}

bool edanimSpecialPosition(int special, KHVEC *position)
{
    const KHGSCENE *scene = edanim_base_scene;
    if (!scene || special < 0 || special >= scene->special_count)
        return false;
    *position = SpecialPosition(&scene->specials[special]);
    return true;
}

int edanimFindParam(int special)
{
    // Without the test for -1, asking for no special would find the first free slot.
    for (int slot = 0; special != -1 && slot < EDANIM_PARAMS; slot++)
        if (AnimParams[slot].special == special)
            return slot;
    return -1;
}

float edanimPlayerAnimDistance(int slot)
{
    const KHVEC *player = edmainQueryLocVec();
    const KHSPECIAL *special = slot >= 0 && slot < EDANIM_PARAMS ? SpecialOf(&AnimParams[slot]) : nullptr;
    // With no player or special the distance is 0, which a proximity rule with a positive range
    // takes as near.
    if (!player || !special)
        return 0.0f;
    const KHVEC position = SpecialPosition(special);
    return KhVecDist(&position, player, nullptr);
}

void edanimParticlePlace(int emitter, const KHVEC *position)
{
    int slot = edanim_nearest_param_id;
    if (slot < 0 || slot >= EDANIM_PARAMS || emitter < 0 || emitter >= EDANIM_EMITTERS)
        return;
    const KHSPECIAL *special = SpecialOf(&AnimParams[slot]);
    if (!special)
        return;
    const KHVEC at = SpecialPosition(special);
    // Stored relative to the special and not as a world position, so the emitter moves along with
    // it.
    KhVecSub(&AnimParams[slot].particle_offset[emitter], position, &at);
}

static bool SwitchOn(int switch_id)
{
    int id = DebrisSwitchId(switch_id); // ids outside the table name no switch
    return id != -1 && object_switches[id];
}

static void Restart(KHINSTANIM *anim)
{
    anim->time = 1.0f;
    // Clearing the other flags makes it run forwards once, at once, whatever state the last run
    // left.
    anim->flags = (anim->flags | KHINSTANIM_PLAYING) &
                  ~(KHINSTANIM_LOOPING | KHINSTANIM_REVERSED | KHINSTANIM_IN_DELAY);
}

static void StopAtStart(KHINSTANIM *anim)
{
    anim->time = 1.0f;
    anim->flags &= ~KHINSTANIM_PLAYING;
}

static void SetFlag(KHINSTANIM *anim, unsigned int flag, bool on)
{
    anim->flags = on ? anim->flags | flag : anim->flags & ~flag;
}

// Types 1 to 3 follow the switch and 4 to 6 the player's distance, the same
// way: plays while on, once per start, or on until the animation's end.
static void ApplySwitch(int slot, KHINSTANIM *anim)
{
    const AnimParam *param = &AnimParams[slot];
    int type = param->switch_type;
    bool on = false;
    if (type >= EDANIM_SWITCH && type <= EDANIM_SWITCH_CONTINUOUS)
        on = SwitchOn(param->switch_id);
    else if (type >= EDANIM_PROXIMITY && type <= EDANIM_PROXIMITY_CONTINUOUS)
        on = edanimPlayerAnimDistance(slot) < param->switch_var;
    switch (type) {
    case EDANIM_SWITCH:
    case EDANIM_PROXIMITY: SetFlag(anim, KHINSTANIM_PLAYING, on); break;
    case EDANIM_SWITCH_ONE_CYCLE:
    case EDANIM_PROXIMITY_ONE_CYCLE:
        // Looping is cleared on each update so that the cycle can end. If the switch is still on
        // when PLAYING drops, the animation starts again from the beginning.
        SetFlag(anim, KHINSTANIM_LOOPING, false);
        if (on && !(anim->flags & KHINSTANIM_PLAYING))
            Restart(anim);
        break;
    case EDANIM_SWITCH_CONTINUOUS:
    case EDANIM_PROXIMITY_CONTINUOUS:
        SetFlag(anim, KHINSTANIM_LOOPING, true);
        // Turning the switch off clears nothing here, so an animation already running carries on.
        if (on)
            SetFlag(anim, KHINSTANIM_PLAYING, true);
        break;
    case EDANIM_OVERRIDE_NOANIM: StopAtStart(anim); break;
    case EDANIM_OVERRIDE_PLAY: SetFlag(anim, KHINSTANIM_PLAYING, true); break;
    case EDANIM_OVERRIDE_PLAYCONT: anim->flags |= KHINSTANIM_PLAYING | KHINSTANIM_LOOPING; break;
    default: break; // none, the terrain types and unknown ones
    }
}

// The offsets are in world axes at the rest pose, so the instance's own
// rotation and scale are taken out before the animated matrix applies.
static void EmitterMatrix(const KHSPECIAL *special, KHMTX *m)
{
    const KHINSTANCE *instance = special->instance;
    // Reads the instance without a test; edanimUpdateObjects passes over specials that have none.
    if (instance->anim) {
        KHMTX inverse;
        KhMtxInvRSS(&inverse, &instance->mtx);
        KhMtxMul(m, &inverse, &instance->anim->mtx);
        return;
    }
    *m = khmtx_identity;
    // Without an animation only the position is used, since the offsets are already in world axes.
    const KHVEC position = {instance->mtx.m[3][0], instance->mtx.m[3][1], instance->mtx.m[3][2]};
    KhMtxSetTranslation(m, &position);
}

static void Emit(AnimParam *param, const KHSPECIAL *special, float step)
{
    const KHINSTANIM *anim = special->instance->anim;
    KHMTX m;
    EmitterMatrix(special, &m);
    int frames = KhSatInt(step);
    // A step of two frames runs each emitter twice, with successive frame numbers, so emission
    // does not thin out when updates are long.
    for (int f = 0; f < frames; f++)
        for (int j = 0; j < param->particle_count; j++) {
            // The type goes in by address, so whatever edobjEmitterFrame writes there stays in the
            // slot for later updates.
            const ObjectEmitter emitter = {param->particle_name[j], &param->particle_type[j],
                                           param->particle_rate[j], param->particle_switch[j],
                                           &param->particle_offset[j]};
            edobjEmitterFrame(&emitter, &m, localframecount + f, anim && anim->flags & KHINSTANIM_PLAYING);
        }
}

void edanimUpdateObjects(float step)
{
    if (!edanim_base_scene)
        return;
    for (int i = 0; i < EDANIM_PARAMS; i++) {
        const KHSPECIAL *special = SpecialOf(&AnimParams[i]);
        if (!special || !special->instance)
            continue;
        KHINSTANIM *anim = special->instance->anim;
        if (anim) {
            ApplySwitch(i, anim);
            // Has to follow ApplySwitch, which may just have set PLAYING. In this mode the
            // animation is held at its start and the emitters see it as not playing.
            if (edanim_particle_mode)
                StopAtStart(anim);
        }
        Emit(&AnimParams[i], special, step);
    }
    // Advanced after the loop, so all slots count from the same frame. From 10, a step of 2 hands
    // out 10 and 11, and the next update begins at 12.
    localframecount += KhSatInt(step);
}
