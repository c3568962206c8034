// Placed-emitter and effect-table upkeep: freeing the slots, forgetting the
// types, closing gaps in the type table, particle budgets and the emitter
// nearest the positioner's cursor.
#include "gamelib/edptl/edptl.h"

#include "edtools/edmain/edmain.h"
#include "khmath/khsatfloat.h"

#include <algorithm>
#include <climits>

PlacedEmitter edpp_ptls[EDPP_EMITTERS];
int edpp_nearest = -1;
int edpp_nextalloc;
KHVEC edpp_cam_pos;

static bool Used(const PlacedEmitter &slot) { return slot.key != -1; }

static DebrisKey *Instance(const PlacedEmitter &slot)
{
    return slot.key >= 0 && slot.key < DEB_KEYS ? &debkeydata[slot.key] : nullptr;
}

void ParticleReset(void)
{
    for (PlacedEmitter &slot : edpp_ptls)
        slot.key = -1;
    edpp_nextalloc = 0;
}

void edppDestroyAllParticles(void)
{
    for (PlacedEmitter &slot : edpp_ptls)
        if (Used(slot)) {
            DebFreeInstantly(&slot.key);
            slot.key = -1;
        }
}

void edppDestroyAllEffects(void)
{
    for (int i = 1; i < DEB_TYPES; i++)
        debtab[i] = nullptr;
    effect_types_used = 1;
}

void edppRegisterPointerToGameCharLocation(KHVEC *position) { edmainRegisterLocVec(position); }

void edppDetermineNearest(float limit)
{
    if (edpp_nearest >= 0 && edpp_nearest < EDPP_EMITTERS && Used(edpp_ptls[edpp_nearest]) &&
        KhVecDistSqr(&edpp_ptls[edpp_nearest].position, &edpp_cam_pos, nullptr) == 0.0f)
        return;
    edpp_nearest = -1;
    for (int i = 0; i < EDPP_EMITTERS; i++) {
        if (!Used(edpp_ptls[i]))
            continue;
        float d = KhVecDistSqr(&edpp_ptls[i].position, &edpp_cam_pos, nullptr);
        if (limit < 0.0f || d < limit) {
            edpp_nearest = i;
            limit = d;
        }
    }
}

// Moves type j into the gap at i; its placed emitters and render entries follow.
static void MoveType(int j, int i)
{
    for (PlacedEmitter &slot : edpp_ptls) {
        if (!Used(slot) || slot.type != j)
            continue;
        slot.type = i;
        DebrisKey *key = Instance(slot);
        if (key && key->type == j)
            key->type = (short)i;
    }
    debtab[i] = &effecttypes[i];
    for (RenderEntry &entry : ParticleChunkRenderStack)
        if (entry.first && entry.type == &effecttypes[j])
            entry.type = &effecttypes[i];
    effecttypes[i] = effecttypes[j];
    effecttypes[j] = effecttypes[0];
    debtab[j] = nullptr;
    // The positioner names types by index too.
    if (edpp_create_type == j)
        edpp_create_type = i;
    if (edptl_clipboard_entry == j)
        edptl_clipboard_entry = i;
}

void TidyAllEffects(void)
{
    if (effect_types_used < 2)
        return;
    for (int i = 1; i < effect_types_used && i < DEB_TYPES; i++) {
        if (debtab[i])
            continue;
        int j = i + 1;
        while (j < DEB_TYPES && !debtab[j])
            j++;
        if (j == DEB_TYPES)
            return;
        MoveType(j, i);
    }
}

// The particles emitted over the first `frames` frames (none or more) of an
// emitting window; the window's frame count restarts at each window.
static long long Emitted(const EffectType *type, long long frames)
{
    if (type->gen_rate >= 0)
        return frames * type->gen_rate;
    return (frames - type->gen_rate - 1) / -type->gen_rate; // one at frame 0, then one every -gen_rate
}

// The particles one particle life can see emitted, over the type's on and
// off cycle: a window of on time plus random on time, then off time silent.
// No off time, or a window that never closes, emits all life long; an
// off time below zero never reopens the window. Worked out per whole cycle,
// as a hostile life runs to billions of frames, and held to what the budget
// can store.
static short ParticleBudget(const EffectType *type)
{
    long long frames = KhSatInt(type->life * 60.0f);
    if (frames <= 0)
        return 0;
    int window = type->on_time + type->rand_on_time;
    long long count;
    if (type->off_time == 0 || window < 0)
        count = Emitted(type, frames);
    else if (type->off_time < 0)
        count = Emitted(type, std::min<long long>(frames, window));
    else {
        long long cycle = window + type->off_time;
        count = frames / cycle * Emitted(type, window) + Emitted(type, std::min<long long>(frames % cycle, window));
    }
    return (short)std::min<long long>(count, SHRT_MAX);
}

void UpdateTotalPtls(EffectType *type)
{
    short budget = ParticleBudget(type);
    type->max_particles = budget > 0 ? budget : 1;
    for (PlacedEmitter &slot : edpp_ptls) {
        DebrisKey *key = Used(slot) ? Instance(slot) : nullptr;
        if (key && key->type != 0 && &effecttypes[key->type] == type)
            DebReAlloc(key, type->max_particles);
    }
}
