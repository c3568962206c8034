// Placed-emitter and effect-table upkeep: freeing the slots, forgetting the
// types, closing gaps in the type table, particle budgets and the emitter
// nearest the positioner's cursor.
#include "gamelib/edptl/edptl.h"

#include "edtools/edmain/edmain.h"
#include "khmath/khsatfloat.h"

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

// The particles one particle life can see emitted, over the type's on and
// off cycle.
static int ParticleBudget(const EffectType *type)
{
    int frames = KhSatInt(type->life * 60.0f);
    int count = 0, k = 0, silent = 1;
    int window = type->off_time == 0 ? frames : type->on_time + type->rand_on_time;
    for (int n = 0; n < frames; n++) {
        if (window != 0) {
            if (type->gen_rate >= 0)
                count += type->gen_rate;
            else if (k % -type->gen_rate == 0)
                count++;
            if (--window == 0)
                silent = type->off_time;
            k++;
        } else if (--silent == 0) {
            k = 0;
            window = type->on_time + type->rand_on_time;
        }
    }
    return count;
}

void UpdateTotalPtls(EffectType *type)
{
    short budget = (short)ParticleBudget(type);
    type->max_particles = budget > 0 ? budget : 1;
    for (PlacedEmitter &slot : edpp_ptls) {
        DebrisKey *key = Used(slot) ? Instance(slot) : nullptr;
        if (key && key->type != 0 && &effecttypes[key->type] == type)
            DebReAlloc(key, type->max_particles);
    }
}
