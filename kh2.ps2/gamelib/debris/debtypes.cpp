// The effect type table with its "null" template and built-in flame, the
// particle memory and pools, the level start's set-up and the two lookups.
#include "gamelib/debris/debris.h"

#include "gamelib/glutils/glutils.h"
#include "kh3d/khmtl.h"
#include "khcore/khmem.h"
#include "khmath/khsatfloat.h"

#include <cstdint>
#include <cstring>

EffectType effecttypes[DEB_TYPES];
EffectType *debtab[DEB_TYPES];
int effect_types_used;

DebrisKey debkeydata[DEB_KEYS];
short freedebkeys[DEB_KEYS];
int freedebkeyptr;

unsigned char *debbuffer;
KHDMAPTLSET *freedebchunks[DEB_CHUNKS];
int freedebchkptr;
unsigned char *DmaDebTypes[DEB_TYPES];
int freeDmaDebType;

ChunkControl debris_chunk_controls[DEB_CHUNK_CONTROLS];
ChunkControl *freechunkcontrols[DEB_CHUNK_CONTROLS];
int freechunkcontrolsptr;

DebrisKey *debris_emitter_stack[DEB_WHEEL_BUCKETS];
int debris_emitter_stack_index;
ChunkControl *debris_chunk_control_stack[DEB_WHEEL_BUCKETS];
int debris_chunk_control_stack_index;

RenderEntry ParticleChunkRenderStack[DEB_RENDER_ENTRIES];
KHMTL *DebMat[DEB_MATERIALS];
float globaltime;
int globalframes;
KHVEC *CutoffCameraVec;
int render_debris_enabled = 1;
unsigned char object_switches[DEB_SWITCHES];

static void Ramp(DebStage *stages, float from, float to)
{
    stages[0] = {0.0f, from};
    stages[1] = {1.0f, to};
}

static EffectType NullTemplate(void)
{
    EffectType t;
    memset(&t, 0, sizeof t);
    strcpy(t.name, "null");
    t.gen_rate = 1;
    t.max_particles = 100;
    t.on_time = 1;
    t.aux_distance = 40000.0f;
    t.cut_off_radius = 25.0f;
    t.emit_velocity = 1.0f;
    t.life = 1.0f;
    t.colour_grad[0] = {0.0f, 64.0f, 64.0f, 64.0f};
    t.colour_grad[1] = {1.0f, 0.0f, 0.0f, 0.0f};
    Ramp(t.alpha_grad, 64.0f, 0.0f);
    t.max_size = 500.0f;
    Ramp(t.width_grad, 500.0f, 500.0f);
    Ramp(t.height_grad, 500.0f, 500.0f);
    t.min_rotation = -360.0f;
    t.max_rotation = 360.0f;
    Ramp(t.rotation_grad, 0.0f, 0.0f);
    Ramp(t.aux_grad_a, 0.0f, 0.0f);
    Ramp(t.aux_grad_b, 0.0f, 0.0f);
    t.tex_rect[2] = t.tex_rect[3] = 256.0f;
    t.shared_key = -1;
    return t;
}

// A flame: yellow through red to grey smoke, growing and turning half a turn.
static EffectType Flame(const EffectType &null)
{
    EffectType t = null;
    strcpy(t.name, "flamet");
    t.gen_rate = 2;
    t.max_particles = 240;
    t.life = 2.0f;
    t.colour_grad[0] = {0.0f, 255.0f, 224.0f, 64.0f};
    t.colour_grad[1] = {0.4f, 255.0f, 64.0f, 0.0f};
    t.colour_grad[2] = {1.0f, 96.0f, 96.0f, 96.0f};
    Ramp(t.width_grad, 1500.0f, 3500.0f);
    Ramp(t.height_grad, 1500.0f, 3500.0f);
    Ramp(t.rotation_grad, 0.0f, 32768.0f);
    return t;
}

static struct InitialTypes {
    InitialTypes()
    {
        EffectType null = NullTemplate();
        for (EffectType &slot : effecttypes)
            slot = null;
        effecttypes[1] = Flame(null);
        debtab[0] = &effecttypes[0];
        debtab[1] = &effecttypes[1];
        effect_types_used = 2;
    }
} initial_types;

// The texture page and its four derived materials.
static void CreateParticleMaterials(void)
{
    DebMat[0] = CreateAlphaBlendTexture256_32("gfx\\particle.raw", 1, 2, 256, 0);
    DebMat[1] = CreateCopyMat(DebMat[0], 0, 0, 3, 0);
    DebMat[2] = CreateCopyMat(DebMat[0], 1, 1, 1, 1);
    DebMat[3] = CreateCopyMat(DebMat[0], 1, 3, 1, 1);
    DebMat[4] = CreateCopyMat(DebMat[0], 0, 1, 1, 1);
}

// The derivations every defined type receives at a level start. Texture
// corners get their offset only while below it, so types kept from level
// to level (the template above all) do not drift.
static void DeriveTypeFields(EffectType *t)
{
    if (t->aux_rate == 0)
        t->aux_rate = 1;
    float packed = (float)((t->aux_count * 60) / t->aux_rate);
    uint32_t bits;
    memcpy(&bits, &packed, sizeof bits);
    bits = (bits & ~0x7FFu) | ((uint32_t)(t->aux_count * (t->aux_first - 1)) & 0x3FF);
    memcpy(&t->aux_packed, &bits, sizeof bits);
    t->alpha_grad[0].value = KhSatDiv(t->alpha_grad[0].value, t->life);
    for (float &corner : t->tex_rect)
        if (corner < DEB_TEX_OFFSET)
            corner += DEB_TEX_OFFSET;
}

void SetupDebris(void)
{
    // Render chains CALL the sets and tables, and DMA reads only main
    // memory: one block, taken once and kept.
    if (!debbuffer)
        debbuffer = (unsigned char *)KhMemAlloc(DEB_BUFFER_BYTES);
    memset(debbuffer, 0, DEB_BUFFER_BYTES);
    memset(freedebchunks, 0, sizeof freedebchunks);
    memset(freedebkeys, 0, sizeof freedebkeys);
    memset(debkeydata, 0, sizeof debkeydata);

    CreateParticleMaterials();
    for (int i = 0; i < DEB_TYPES && debtab[i]; i++)
        DeriveTypeFields(debtab[i]);
    // The pools and tables below start again, so no type may keep a shared
    // instance or a particle table from the last level.
    for (EffectType &type : effecttypes) {
        type.shared_key = -1;
        type.dma_type = nullptr;
    }

    freeDmaDebType = 0;
    unsigned char *p = (unsigned char *)(((uintptr_t)debbuffer + 8 + 15) & ~(uintptr_t)15);
    int bytes;
    for (int i = 0; i < DEB_CHUNKS; i++, p += bytes)
        freedebchunks[i] = CreateDmaParticleSet(p, &bytes);
    freedebchkptr = 0;

    for (int i = 0; i < DEB_KEYS; i++)
        freedebkeys[i] = (short)i;
    freedebkeyptr = 0; // the instances were zeroed above: free, no particle, no shots

    memset(debris_emitter_stack, 0, sizeof debris_emitter_stack);
    memset(debris_chunk_control_stack, 0, sizeof debris_chunk_control_stack);
    debris_emitter_stack_index = debris_chunk_control_stack_index = 0;
    for (int i = 0; i < DEB_CHUNK_CONTROLS; i++)
        freechunkcontrols[i] = &debris_chunk_controls[i];
    freechunkcontrolsptr = 0;

    for (int i = 0; i < DEB_TYPES; i++, p += bytes)
        DmaDebTypes[i] = (unsigned char *)CreateDmaPartEffectList(p, &bytes);

    for (RenderEntry &entry : ParticleChunkRenderStack) {
        entry.first = nullptr;
        entry.type = nullptr;
        entry.owner = nullptr;
    }
}

void DebrisSetup(void) { SetupDebris(); }

int LookupDebrisEffect(const char *name)
{
    for (int i = 1; i < DEB_TYPES; i++)
        if (debtab[i] && strncmp(debtab[i]->name, name, DEB_NAME_BYTES) == 0)
            return i;
    return -1;
}

int DebrisFindAllOfType(short type, KHVEC **out, int max, int skip, int only_with_particles)
{
    int seen = 0;
    for (DebrisKey &key : debkeydata) {
        if (seen - skip >= max)
            break;
        if (key.type != type || (only_with_particles && key.chunk_count == 0))
            continue;
        if (seen >= skip)
            out[seen - skip] = &key.position;
        seen++;
    }
    return seen - skip;
}
