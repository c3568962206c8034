// The effect runtime: emitters started, phased and re-filed on the instance
// wheel, bursts into each type's shared instance, particle sets handed out
// and recycled through chunk controls on the chunk wheel, and the draw.
// A set stops being drawn before it returns to the pool: the renderer may
// still read the chain of the frame on screen.
#include "gamelib/debris/debris.h"

#include "gamelib/steptime.h"
#include "kh3d/khrndrfx.h"
#include "khmath/khsatfloat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Debris steps the effects by one frame and DebrisDraw hands the registered chains to the
// renderer. Emitters and chunk controls wait in 32-bucket wheels: each frame one bucket of each is
// walked, and an entry is re-filed as many buckets ahead as it has frames to wait. Emitters walk
// first, so sets they release are filed in the control bucket walked next in the same frame.
// Instances, sets and controls come from stacks of free entries whose counters give the number
// handed out. Bursts bypass the emitter wheel and are timed by controls alone.
enum { SETTLE_FRAMES = 4, MAX_SLEEP = 32767 };

// A handle outside the table gives null, which the setters below treat as nothing to do. It does
// not tell whether the instance is in use.
static DebrisKey *Key(int handle) { return handle >= 0 && handle < DEB_KEYS ? &debkeydata[handle] : nullptr; }
static int Handle(const DebrisKey *key) { return (int)(key - debkeydata); }
static EffectType *TypeOf(const DebrisKey *key) { return &effecttypes[key->type]; }

// Types 1 to 63 start effects; -1 and the template do not.
static EffectType *SpawnType(int type) { return type >= 1 && type < DEB_TYPES ? &effecttypes[type] : nullptr; }

static int LifeFrames(const EffectType *type) { return KhSatInt(type->life * 60.0f); }
// Draws a number even when the range is 0, so each call advances the random sequence.
static int RandomFrames(short range) { return KhSatInt((float)rand() * range / 2147483648.0f); }
static int SphereCount(const EffectType *type) { return std::clamp((int)type->num_spheres, 0, (int)DEB_SPHERES); }

static DEBGENFN OrderOf(const EffectType *type)
{
    // The index comes from the type's data; anything outside the table falls back to the normal
    // order, and AdjusterOf likewise falls back to no adjuster.
    return gensorttab[type->gen_sort >= 0 && type->gen_sort < DEB_GEN_ORDERS ? type->gen_sort : 0];
}

static DEBMOMFN AdjusterOf(const EffectType *type)
{
    return type->gen_code > 0 && type->gen_code < DEB_MOM_ADJUSTERS ? gencodetab[type->gen_code] : nullptr;
}

static KHMTX WithoutTranslation(const KHMTX *m)
{
    // Row 3 holds the translation. The position is kept apart and applied by DebrisDraw, so
    // leaving it in the matrix would count it twice.
    KHMTX r = *m;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    return r;
}

static void Rotation(KHMTX *m, short rot_z, short rot_y)
{
    KhMtxSetIdentity(m);
    KhMtxRotateZ(m, rot_z);
    KhMtxRotateY(m, rot_y);
}

static DebrisKey *TakeKey(int *handle)
{
    // On failure *handle is left untouched, which DebAlloc relies on to return -1. The type field
    // is not set here; StartEmitter does that.
    if (freedebkeyptr >= DEB_KEYS)
        return nullptr;
    *handle = freedebkeys[freedebkeyptr++];
    DebrisKey *key = &debkeydata[*handle];
    key->chunks[0] = nullptr;
    key->chunk_count = 0;
    key->capacity = 0;
    return key;
}

// Takes care of neither sets nor wheel: both must be dealt with first, since the index can be
// handed out again at once.
static void ReturnKey(DebrisKey *key)
{
    key->type = 0;
    key->chunk_count = 0;
    key->capacity = 0;
    key->chunks[0] = nullptr;
    freedebkeys[--freedebkeyptr] = (short)Handle(key);
}

// One entry draws a whole chain from its first set. With the table full the result is null and the
// sets go undrawn, but their controls still recycle them.
static RenderEntry *RegisterRenderEntry(KHDMAPTLSET *first, EffectType *type, DebrisKey *owner)
{
    for (RenderEntry &entry : ParticleChunkRenderStack)
        if (!entry.first) {
            entry.first = first;
            entry.type = type;
            entry.owner = owner;
            return &entry;
        }
    return nullptr;
}

// Must not be asked for null, because that would match a free entry; callers check that the
// instance holds sets.
static RenderEntry *EntryStartingWith(const KHDMAPTLSET *set)
{
    for (RenderEntry &entry : ParticleChunkRenderStack)
        if (entry.first == set)
            return &entry;
    return nullptr;
}

static void FreeEntry(RenderEntry *entry)
{
    entry->first = nullptr;
    entry->type = nullptr;
    entry->owner = nullptr;
}

// The entry goes on drawing the instance's particles where they were.
static void KeepView(RenderEntry *entry, const DebrisKey *key)
{
    if (!entry)
        return;
    // Without an owner the entry draws from its own copies, so the instance can move or be reused.
    entry->owner = nullptr;
    entry->matrix = key->draw_matrix;
    entry->position = key->position;
}

// StartControl files here whatever the delay; UpdateControl does the moving when it visits the
// bucket.
static ChunkControl **CurrentChunkBucket(void) { return &debris_chunk_control_stack[debris_chunk_control_stack_index]; }

static void StartControl(KHDMAPTLSET *set, int delay, int state, DebrisKey *owner)
{
    if (freechunkcontrolsptr >= DEB_CHUNK_CONTROLS)
        return;
    ChunkControl *control = freechunkcontrols[freechunkcontrolsptr++];
    *control = {set, delay, state, owner, nullptr};
    AddChunkControlToStack(CurrentChunkBucket(), control);
}

static ChunkControl *FindControl(const KHDMAPTLSET *set, ChunkControl ***bucket)
{
    // The loop variable is a reference, so &head is the address of the real bucket, which the
    // caller needs to unlink the control.
    for (ChunkControl *&head : debris_chunk_control_stack)
        for (ChunkControl *control = head; control; control = control->next)
            if (control->set == set) {
                *bucket = &head;
                return control;
            }
    return nullptr;
}

static void MoveControl(ChunkControl **from, ChunkControl *control, int buckets)
{
    // buckets must stay below 32: the modulo would turn 32 into the current bucket and 33 into the
    // next.
    RemoveChunkControlFromStack(from, control);
    AddChunkControlToStack(&debris_chunk_control_stack[(debris_chunk_control_stack_index + buckets) % DEB_WHEEL_BUCKETS],
                           control);
}

static void MoveKey(DebrisKey **from, DebrisKey *key, int buckets)
{
    RemoveDebrisEffectFromStack(from, key);
    AddDebrisEffectToStack(&debris_emitter_stack[(debris_emitter_stack_index + buckets) % DEB_WHEEL_BUCKETS], key);
}

// The start rule of fixed-period emitters: asleep until the wheel's frame
// count reaches the phase. A phase beyond the period would give a negative
// sleep; it counts as 0. Worked in 64 bits: the phase comes from a file.
static short PhasedSleep(const EffectType *type, int phase)
{
    // The lower bound of 1 avoids a division by zero. With on 10, off 20 and globalframes 100,
    // phase 0 gives x = 10 and a sleep of 20, ending at frame 120, a multiple of 30. Phase 5 gives
    // 25, ending at 125.
    long long period = std::max(type->on_time + type->off_time, 1);
    long long x = globalframes % period - phase;
    return (short)std::clamp(x == 0 ? 0 : period - x, 0LL, (long long)MAX_SLEEP);
}

static bool RandomTiming(const EffectType *type) { return type->rand_on_time || type->rand_off_time; }

// A handle of -1 takes a new instance and is filled in; any other valid handle restarts that
// instance, which keeps the sets it holds. Null means a bad type, a bad handle or no free
// instance.
static DebrisKey *StartEmitter(int *handle, int type_index, float x, float y, float z)
{
    EffectType *type = SpawnType(type_index);
    if (!type)
        return nullptr;
    DebrisKey *key;
    if (*handle == -1) {
        key = TakeKey(handle);
        if (!key)
            return nullptr;
    } else {
        // Attached already: out of the wheel first, so it is never linked twice.
        key = Key(*handle);
        if (!key)
            return nullptr;
        RemoveDebrisEffectFromStack(FindDebrisEffectStack(key), key);
    }
    key->type = (short)type_index;
    key->active = 1;
    key->sleep = RandomTiming(type) ? 0 : PhasedSleep(type, type->time_offset);
    key->on_timer = (short)(type->on_time + RandomFrames(type->rand_on_time));
    key->gen_fn = OrderOf(type);
    key->mom_fn = AdjusterOf(type);
    key->next_sphere = 0;
    // UpdateSpheres counts down before testing, so 1 lets the first sphere start on the first
    // awake visit.
    key->sphere_timer = 1;
    for (int i = 0; i < SphereCount(type); i++)
        key->spheres[i].age = -1.0f;
    key->start_offset = khvec_zero;
    key->position = {x, y, z};
    KhMtxSetIdentity(&key->draw_matrix);
    KhMtxSetIdentity(&key->emit_matrix);
    // A recycled instance must not keep its last user's shots or switch.
    key->shots_left = 0;
    key->switch_type = 0;
    key->switch_id = -1;
    key->switch_value = 0.0f;
    // The bucket index already points at the next one to be walked, so a start between two frames
    // is visited in the coming frame.
    AddDebrisEffectToStack(&debris_emitter_stack[debris_emitter_stack_index], key);
    return key;
}

void AddDebrisEffect(int *handle, int type, float x, float y, float z) { StartEmitter(handle, type, x, y, z); }

void AddFiniteShotDebrisEffect(int *handle, int type, const KHVEC *position, int shots)
{
    DebrisKey *key = StartEmitter(handle, type, position->x, position->y, position->z);
    if (!key)
        return;
    // Must come after StartEmitter, which clears it. Shots count on-periods, not particles, and 0
    // runs without end. The sleep is cleared so that the first shot does not wait for the phase.
    key->shots_left = shots;
    key->sleep = 0;
}

void DebrisOrientation(int handle, short rot_z, short rot_y)
{
    if (DebrisKey *key = Key(handle))
        Rotation(&key->draw_matrix, rot_z, rot_y);
}

void DebrisOrientationMtx(int handle, const KHMTX *m)
{
    if (DebrisKey *key = Key(handle))
        key->draw_matrix = WithoutTranslation(m);
}

void DebrisPosOrientationMtx(int handle, const KHMTX *m)
{
    if (DebrisKey *key = Key(handle)) {
        key->draw_matrix = WithoutTranslation(m);
        key->position = {m->m[3][0], m->m[3][1], m->m[3][2]};
    }
}

void DebrisEmitterOrientation(int handle, short rot_z, short rot_y)
{
    if (DebrisKey *key = Key(handle))
        Rotation(&key->emit_matrix, rot_z, rot_y);
}

void DebrisEmitterOrientationMtx(int handle, const KHMTX *m)
{
    if (DebrisKey *key = Key(handle))
        key->emit_matrix = WithoutTranslation(m);
}

void DebrisEmiterPos(int handle, float x, float y, float z)
{
    if (DebrisKey *key = Key(handle))
        key->position = {x, y, z};
}

// Emitters with the same period and phase emit in step, whenever started.
void DebrisStartOffset(int handle, int phase)
{
    DebrisKey *key = Key(handle);
    if (!key)
        return;
    EffectType *type = TypeOf(key);
    // With random lengths there is no fixed period to align to, so the emitter starts at once.
    if (RandomTiming(type)) {
        key->sleep = 0;
        return;
    }
    key->sleep = PhasedSleep(type, phase);
    key->on_timer = type->on_time;
}

int DebrisSwitchId(int id) { return id >= 0 && id < DEB_SWITCHES ? id : -1; }

void DebrisSetTrigger(int handle, int switch_type, int switch_id, float value)
{
    if (DebrisKey *key = Key(handle)) {
        // UpdateInstance acts on switch type 1 only. It then overwrites active at each visit, so
        // DebrisOn and DebrisOff hold just until the next one.
        key->switch_type = switch_type;
        key->switch_id = DebrisSwitchId(switch_id);
        key->switch_value = value;
    }
}

void DebrisOn(int *handle)
{
    if (DebrisKey *key = Key(*handle))
        key->active = 1;
}

void DebrisOff(int *handle)
{
    if (DebrisKey *key = Key(*handle))
        key->active = 0;
}

void AddDebEff(int handle, void *, int count)
{
    DebrisKey *key = Key(handle);
    // The set check is essential, as generating writes to chunks[0] even at capacity 0. Sleep and
    // camera distance are not considered.
    if (!key || !key->active || !key->chunk_count)
        return;
    for (int i = 0; i < count; i++)
        key->gen_fn(key, TypeOf(key));
}

void DebrisRegisterCutoffCameraVec(KHVEC *camera) { CutoffCameraVec = camera; }

// With no camera the distance is 0, which passes the far limits but fails a cut_on_radius above 0.
float CameraEmitterDistance(const KHVEC *p) { return CutoffCameraVec ? KhVecDist(p, CutoffCameraVec, nullptr) : 0.0f; }

static DebrisKey *SharedInstance(EffectType *type, const KHMTX *draw)
{
    // The draw matrix is taken from the burst that creates the instance; later bursts of the type
    // share it.
    if (type->shared_key != -1)
        return Key(type->shared_key);
    int handle;
    DebrisKey *key = TakeKey(&handle);
    if (!key)
        return nullptr;
    type->shared_key = handle;
    key->next_particle = 0;
    key->gen_fn = OrderOf(type);
    key->mom_fn = AdjusterOf(type);
    key->draw_matrix = WithoutTranslation(draw);
    // Each burst's place goes into its particles through start_offset, so bursts far apart can
    // share one chain. The type field is not set, which makes DebFree ignore this instance.
    key->position = khvec_zero;
    return key;
}

// Each set a burst fills expires life x 60 frames after its last particle
// was written.
static void ExpireBurstSets(DebrisKey *key, EffectType *type, int first_added)
{
    int delay = LifeFrames(type);
    int last = key->chunk_count - 1;
    for (int i = first_added; i < last; i++)
        StartControl(key->chunks[i], delay, 1, key);
    ChunkControl **bucket;
    // The last set may already be timed from an earlier burst. It now holds newer particles, so
    // its control is restarted instead of a second one being added, which would return the set
    // twice.
    if (ChunkControl *control = FindControl(key->chunks[last], &bucket)) {
        control->delay = delay;
        RemoveChunkControlFromStack(bucket, control);
        AddChunkControlToStack(CurrentChunkBucket(), control);
    } else {
        StartControl(key->chunks[last], delay, 1, key);
    }
}

void AddVariableShotDebrisEffectMtx2(int type_index, const KHVEC *position, int count, const KHMTX *emit,
                                     const KHMTX *draw)
{
    EffectType *type = SpawnType(type_index);
    if (!type || count < 1 || count > DEB_KEY_PARTICLES)
        return;
    float d = CameraEmitterDistance(position);
    // Too near or too far drops the burst altogether. Here the far limit itself is already out,
    // whereas EmissionStep still emits at exactly that distance.
    if (d < type->cut_on_radius || d >= type->cut_off_radius)
        return;
    DebrisKey *key = SharedInstance(type, draw);
    if (!key)
        return;
    int first_added = key->chunk_count;
    int needed = key->next_particle + count;
    if (needed > key->chunk_count * KHDMAPTLSET_SLOTS) {
        // Rounds up to whole sets: with next_particle 40, count 30 and 2 sets of 32 held, 70
        // particles need 3 sets, so extra is 1.
        int extra = (needed + KHDMAPTLSET_SLOTS - 1) / KHDMAPTLSET_SLOTS - key->chunk_count;
        // The count includes this instance's own sets, so the limit also keeps chunk_count within
        // the chunks array.
        if (freedebchkptr + extra >= DEB_BURST_CHUNKS)
            return;
        while (extra-- > 0)
            key->chunks[key->chunk_count++] = freedebchunks[freedebchkptr++];
        // The whole chain is linked anew, old sets included. An entry is needed only for the first
        // set, as it draws everything linked behind it.
        LinkDmaParticalSets(key->chunks, key->chunk_count);
        if (first_added == 0)
            RegisterRenderEntry(key->chunks[0], type, key);
    }
    // Raised before generating; otherwise Generate would wrap to 0 and overwrite particles still
    // alive.
    key->capacity = (short)(key->capacity + count);
    key->start_offset = *position;
    key->emit_matrix = WithoutTranslation(emit);
    for (int i = 0; i < count; i++)
        key->gen_fn(key, type);
    ExpireBurstSets(key, type, first_added);
}

void AddVariableShotDebrisEffectMtx(int type, const KHVEC *position, int count, short rot_z, short rot_y,
                                    const KHMTX *draw)
{
    KHMTX emit;
    Rotation(&emit, rot_z, rot_y);
    AddVariableShotDebrisEffectMtx2(type, position, count, &emit, draw);
}

void AddVariableShotDebrisEffect(int type, const KHVEC *position, int count, short rot_z, short rot_y)
{
    AddVariableShotDebrisEffectMtx(type, position, count, rot_z, rot_y, &khmtx_identity);
}

int DebAlloc(void)
{
    // The instance handed out is on no wheel, so Debris does not visit it.
    int handle = -1;
    TakeKey(&handle);
    return handle;
}

// New sets are written dead, so nothing old shows before it is overwritten.
static void TakeDeadSets(DebrisKey *key, int sets)
{
    for (int i = key->chunk_count; i < sets; i++) {
        KHDMAPTLSET *set = freedebchunks[freedebchkptr++];
        for (KHDMAPTL &slot : set->slot) {
            // Birth 0 with 32768 rows a second passes the 64th row 1/512 second after time 0, so
            // the slot counts as long expired.
            slot.data[3] = 0.0f;
            slot.data[7] = 32768.0f;
        }
        key->chunks[i] = set;
    }
}

// Released sets live out their particles, drawn where the instance was.
static void ReleaseSets(DebrisKey *key, EffectType *type, int sets)
{
    int delay = LifeFrames(type);
    for (int i = sets; i < key->chunk_count; i++)
        StartControl(key->chunks[i], delay, 0, key);
    // With everything released the existing entry already starts at the right set and only loses
    // its owner. Otherwise the tail becomes a chain of its own and needs a new entry.
    if (sets == 0) {
        KeepView(EntryStartingWith(key->chunks[0]), key);
        return;
    }
    LinkDmaParticalSets(&key->chunks[sets], key->chunk_count - sets);
    KeepView(RegisterRenderEntry(key->chunks[sets], type, nullptr), key);
}

int DebReAlloc(DebrisKey *key, int particles)
{
    particles = std::clamp(particles, 0, (int)DEB_KEY_PARTICLES);
    // Rounds up: 33 particles at 32 a set take 2 sets, while capacity stays 33.
    int sets = (particles + KHDMAPTLSET_SLOTS - 1) / KHDMAPTLSET_SLOTS;
    int diff = sets - key->chunk_count;
    EffectType *type = TypeOf(key);
    if (diff > 0) {
        // Refused before anything is changed, so the instance keeps the sets and capacity it had.
        if (freedebchkptr + diff > DEB_EMITTER_CHUNKS)
            return -1;
        bool had_sets = key->chunk_count > 0;
        TakeDeadSets(key, sets);
        if (!had_sets)
            RegisterRenderEntry(key->chunks[0], type, key);
    } else if (diff < 0) {
        // Must run while chunk_count still holds the old number, because that marks the end of the
        // released tail. The kept part is relinked below, which cuts it off from the tail.
        ReleaseSets(key, type, sets);
    }
    key->chunk_count = (short)sets;
    key->capacity = (short)particles;
    if (sets == 0)
        key->chunks[0] = nullptr;
    else if (diff != 0)
        LinkDmaParticalSets(key->chunks, sets);
    return particles;
}

// Only instances in use as emitters are freed: a stale handle passed again
// would put its index on the free stack twice.
void DebFree(int *handle)
{
    DebrisKey *key = Key(*handle);
    if (!key || key->type == 0)
        return;
    EffectType *type = TypeOf(key);
    int delay = LifeFrames(type);
    // The particles live out their time after the instance is gone. State 0 does not read the
    // owner, so the instance may be reused meanwhile.
    for (int i = 0; i < key->chunk_count; i++)
        StartControl(key->chunks[i], delay, 0, key);
    // Copies the matrix and position, so it has to come before ReturnKey makes the instance
    // available to others.
    if (key->chunk_count)
        KeepView(EntryStartingWith(key->chunks[0]), key);
    RemoveDebrisEffectFromStack(FindDebrisEffectStack(key), key);
    ReturnKey(key);
    *handle = -1;
}

void DebFreeInstantly(int *handle)
{
    DebrisKey *key = Key(*handle);
    if (!key || key->type == 0)
        return;
    // No controls are started: the particles vanish and the sets are available again at once.
    for (int i = 0; i < key->chunk_count; i++) {
        if (RenderEntry *entry = EntryStartingWith(key->chunks[i]))
            FreeEntry(entry);
        freedebchunks[--freedebchkptr] = key->chunks[i];
    }
    RemoveDebrisEffectFromStack(FindDebrisEffectStack(key), key);
    ReturnKey(key);
    *handle = -1;
}

void DebFreeWithoutKey(DebrisKey *key)
{
    int handle = Handle(key);
    DebFree(&handle);
}

// Collision spheres age every frame; one launches along the emitter's y
// axis every life / num_spheres while the instance emits.
static void UpdateSpheres(DebrisKey *key, EffectType *type, int count)
{
    for (int i = 0; i < count; i++) {
        DebSphere *sphere = &key->spheres[i];
        // Exact comparison works, as idle is stored as this very value and running ages start at 0
        // and only grow.
        if (sphere->age == -1.0f)
            continue;
        sphere->age += 1.0f / 60.0f;
        if (StepTimeCompare(sphere->age, type->life) > 0)
            sphere->age = -1.0f;
    }
    // Counts on while the emitter sleeps or is off, so an overdue sphere starts on the first visit
    // that allows it.
    key->sphere_timer--;
    if (key->sleep != 0 || !key->active || key->sphere_timer > 0)
        return;
    DebSphere *sphere = &key->spheres[key->next_sphere];
    KHVEC launch = {0.0f, type->emit_velocity, 0.0f};
    KhVecMtxRotate(&sphere->velocity, &launch, &key->emit_matrix);
    sphere->age = 0.0f;
    key->next_sphere = (short)((key->next_sphere + 1) % count);
    // Spreads the starts over one life: life 2 with 4 spheres gives 120 / 4 = 30 frames. count
    // must not be 0, which UpdateInstance checks.
    key->sphere_timer = (short)KhSatInt(type->life * 60.0f / (float)count);
}

static void EmissionStep(DebrisKey *key, EffectType *type)
{
    float d = CameraEmitterDistance(&key->position);
    // Off or out of range gives all sets back, so a distant emitter costs no particle memory; they
    // are taken again on return.
    if (!key->active || d < type->cut_on_radius || d > type->cut_off_radius) {
        if (key->chunk_count)
            DebReAlloc(key, 0);
        return;
    }
    if (!key->chunk_count)
        DebReAlloc(key, type->max_particles);
    // Still empty when the pool refused or max_particles is 0. The step emits nothing and asks
    // again next time.
    if (!key->chunk_count)
        return;
    if (type->gen_rate > 0)
        for (int i = 0; i < type->gen_rate; i++)
            key->gen_fn(key, type);
    else if (type->gen_rate < 0 && globalframes % -type->gen_rate == 0)
        key->gen_fn(key, type);
}

// Returns false when the last shot freed the instance.
static bool StepTiming(DebrisKey *key, EffectType *type)
{
    key->sleep = 1;
    if (--key->on_timer > 0)
        return true;
    int silent = type->off_time + RandomFrames(type->rand_off_time);
    // With on 10 and off 20 the tenth emitting frame, frame 9, sets a sleep of 21, so emission
    // resumes at frame 30. The period is on plus off, as PhasedSleep assumes.
    key->sleep = (short)std::clamp(1 + silent, 1, (int)MAX_SLEEP);
    key->on_timer = (short)(type->on_time + RandomFrames(type->rand_on_time));
    if (key->shots_left != 0 && --key->shots_left == 0) {
        int handle = Handle(key);
        // Unlinks the key and returns it to the free stack, so the caller must not touch it
        // afterwards; false tells it so.
        DebFree(&handle);
        return false;
    }
    return true;
}

static void UpdateInstance(DebrisKey **bucket, DebrisKey *key)
{
    EffectType *type = TypeOf(key);
    if (key->switch_type == 1 && key->switch_id >= 0 && key->switch_id < DEB_SWITCHES)
        key->active = object_switches[key->switch_id];
    int spheres = SphereCount(type);
    // Comes before emission, while sleep still tells whether this is an emitting frame.
    if (spheres > 0)
        UpdateSpheres(key, type, spheres);
    if (key->sleep == 0) {
        EmissionStep(key, type);
        if (!StepTiming(key, type))
            return;
    }
    // With spheres it is visited every frame; otherwise it sleeps on the wheel.
    if (spheres > 0) {
        // Spheres need ageing each frame, so the key moves one bucket and counts its sleep down by
        // one.
        MoveKey(bucket, key, 1);
        key->sleep--;
    } else if (key->sleep < DEB_WHEEL_BUCKETS) {
        // A sleep of 40 first drops to 8 and stays in its bucket for a full round of 32 frames,
        // then moves 8 buckets on and emits when reached: 32 + 8 = 40.
        MoveKey(bucket, key, key->sleep);
        key->sleep = 0;
    } else {
        key->sleep -= DEB_WHEEL_BUCKETS;
    }
}

// A burst set whose time is up leaves its instance's chain.
static void DropExpiredSet(DebrisKey *owner, KHDMAPTLSET *set)
{
    int i = 0;
    while (i < owner->chunk_count && owner->chunks[i] != set)
        i++;
    if (i == owner->chunk_count)
        return;
    memmove(&owner->chunks[i], &owner->chunks[i + 1], sizeof owner->chunks[0] * (size_t)(owner->chunk_count - i - 1));
    owner->chunk_count--;
    if (owner->chunk_count) {
        // Later sets move down one place, so the index moves with them: 70, slot 6 of the third
        // set of 32, becomes 38, slot 6 of the second.
        owner->next_particle = std::max(owner->next_particle - KHDMAPTLSET_SLOTS, 0);
        owner->capacity = (short)std::max(owner->capacity - KHDMAPTLSET_SLOTS, 0);
        LinkDmaParticalSets(owner->chunks, owner->chunk_count);
    } else {
        owner->next_particle = 0;
        owner->capacity = 0;
        owner->chunks[0] = nullptr;
    }
    // Only the loss of the first set concerns the render entry, which moves on to the new first
    // set or is freed with the last one. The next burst then registers again.
    if (i != 0)
        return;
    if (RenderEntry *entry = EntryStartingWith(set)) {
        if (owner->chunk_count)
            entry->first = owner->chunks[0];
        else
            FreeEntry(entry);
    }
}

static void UpdateControl(ChunkControl **bucket, ChunkControl *control)
{
    // A delay of 90 goes to 58 and 26 in two rounds of 32 frames, then moves 26 buckets on with
    // delay 0: 64 + 26 = 90 frames in all.
    if (control->delay >= DEB_WHEEL_BUCKETS) {
        control->delay -= DEB_WHEEL_BUCKETS;
        return;
    }
    if (control->delay > 0) {
        MoveControl(bucket, control, control->delay);
        control->delay = 0;
        return;
    }
    switch (control->state) {
    case 3:
        // Last step: nothing has drawn the set for at least one settle wait, so set and control
        // both go back to their stacks.
        freedebchunks[--freedebchkptr] = control->set;
        RemoveChunkControlFromStack(bucket, control);
        freechunkcontrols[--freechunkcontrolsptr] = control;
        control->set = nullptr;
        return;
    case 2:
        // The set's own link is cut only after the first wait, since a chain still being read may
        // run through it.
        LinkDmaParticalSets(&control->set, 1);
        break;
    case 1:
        DropExpiredSet(control->owner, control->set);
        break;
    default:
        // Of a released chain only the first set finds an entry; the others were drawn through it
        // and find none.
        if (RenderEntry *entry = EntryStartingWith(control->set))
            FreeEntry(entry);
        break;
    }
    // Burst sets go 1, 2, 3 and wait twice; released sets go from 0 straight to 3 and wait once.
    control->state = control->state == 1 ? 2 : 3;
    MoveControl(bucket, control, SETTLE_FRAMES);
}

void Debris(int paused)
{
    // While paused neither time nor wheels advance, so particles stand still and no set expires.
    if (paused || !render_debris_enabled)
        return;
    globaltime = (float)((double)globaltime + 1.0 / 60.0);
    globalframes++;
    DebrisKey **keys = &debris_emitter_stack[debris_emitter_stack_index];
    for (DebrisKey *key = *keys, *next; key; key = next) {
        // Read beforehand, because UpdateInstance may re-file the key in another bucket or free
        // it, and either changes its link.
        next = key->next_in_wheel;
        UpdateInstance(keys, key);
    }
    debris_emitter_stack_index = (debris_emitter_stack_index + 1) % DEB_WHEEL_BUCKETS;
    ChunkControl **controls = CurrentChunkBucket();
    // Controls started by the emitters above are already in this bucket, so their delay counts
    // from this frame.
    for (ChunkControl *control = *controls, *next; control; control = next) {
        next = control->next;
        UpdateControl(controls, control);
    }
    debris_chunk_control_stack_index = (debris_chunk_control_stack_index + 1) % DEB_WHEEL_BUCKETS;
}

static KHMTL *Material(int blend) { return blend >= 0 && blend < DEB_MATERIALS ? DebMat[blend] : nullptr; }

void DebrisDraw(void)
{
    if (!render_debris_enabled)
        return;
    for (RenderEntry &entry : ParticleChunkRenderStack) {
        // Free entries, and types that got no particle table, have nothing to draw.
        if (!entry.first || !entry.type || !entry.type->dma_type)
            continue;
        // A live instance is followed as it moves; a released chain keeps the view that KeepView
        // copied.
        const KHMTX *view = entry.owner ? &entry.owner->draw_matrix : &entry.matrix;
        const KHVEC *position = entry.owner ? &entry.owner->position : &entry.position;
        float cut = entry.type->draw_cut_off_radius;
        if (cut > 0.0f && CameraEmitterDistance(position) > cut)
            continue;
        // Works on a copy, so the translation does not build up in the stored matrix from frame to
        // frame.
        KHMTX m = *view;
        KhMtxTranslate(&m, position);
        KhRndrParticleGroup(entry.first, entry.type->dma_type, Material(entry.type->blend), &m, globaltime);
    }
}
