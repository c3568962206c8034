// The disc's particle effects: the general types in "stuff\general.ptl" and
// the writer of a level's own effect file with its placed emitters.
#include "demogame/disc/beside.h"
#include "writers/effectwrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

enum { BLEND_ADDITIVE = 0, BLEND_NORMAL = 2, FRAMES_A_SECOND = 60 };

static void Stages(DebStage *stages, std::initializer_list<DebStage> values)
{
    int i = 0;
    for (const DebStage &stage : values)
        stages[i++] = stage;
}

static void ColourStages(DebColourStage *stages, std::initializer_list<DebColourStage> values)
{
    int i = 0;
    for (const DebColourStage &stage : values)
        stages[i++] = stage;
}

// Random offsets and velocities uniform within plus or minus half: the
// generator scales a 31-bit random number.
static KHVEC RandomScale(const KHVEC &half)
{
    const float step = 2.0f / 2147483648.0f;
    return {half.x * step, half.y * step, half.z * step};
}

// The particles an emitter of the type holds at once, from its rate and
// life, as the editor derives it.
static short ParticlesAtOnce(const EffectType &t)
{
    float a_second = t.gen_rate > 0 ? (float)(t.gen_rate * FRAMES_A_SECOND)
                     : t.gen_rate < 0 ? (float)FRAMES_A_SECOND / (float)-t.gen_rate
                                      : 0.0f;
    return (short)std::max(1.0f, std::ceil(a_second * t.life) + 1.0f);
}

// A type as the effect editor starts one: the template's values, named, its
// particles drawn with the whole particle picture.
static EffectType NewEffectType(const char *name)
{
    EffectType t;
    memset(&t, 0, sizeof t);
    strncpy(t.name, name, DEB_NAME_BYTES - 1);
    t.gen_rate = 1;
    t.on_time = 1;
    t.aux_distance = 40000.0f;
    t.cut_off_radius = 25.0f;
    t.emit_velocity = 1.0f;
    t.life = 1.0f;
    ColourStages(t.colour_grad, {{0.0f, 64.0f, 64.0f, 64.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    Stages(t.alpha_grad, {{0.0f, 64.0f}, {1.0f, 0.0f}});
    t.max_size = 500.0f;
    Stages(t.width_grad, {{0.0f, 500.0f}, {1.0f, 500.0f}});
    Stages(t.height_grad, {{0.0f, 500.0f}, {1.0f, 500.0f}});
    t.min_rotation = -360.0f;
    t.max_rotation = 360.0f;
    Stages(t.rotation_grad, {{0.0f, 0.0f}, {1.0f, 0.0f}});
    Stages(t.aux_grad_a, {{0.0f, 0.0f}, {1.0f, 0.0f}});
    Stages(t.aux_grad_b, {{0.0f, 0.0f}, {1.0f, 0.0f}});
    t.tex_rect[2] = t.tex_rect[3] = 256.0f;
    t.max_particles = ParticlesAtOnce(t);
    t.shared_key = -1;
    return t;
}

// Bright specks drifting from a moving thing, gone within a second.
static EffectType Twinkle(void)
{
    EffectType t = NewEffectType("twinkle");
    t.gen_rate = -4;
    t.life = 0.8f;
    t.emit_velocity = 0.3f;
    t.rand_emit = {0.6f, 0.4f, 0.6f};
    t.rand_emit_scale = RandomScale(t.rand_emit);
    t.gravity = -0.2f;
    t.cut_off_radius = 60.0f;
    ColourStages(t.colour_grad, {{0.0f, 255.0f, 250.0f, 200.0f}, {1.0f, 255.0f, 190.0f, 60.0f}});
    Stages(t.alpha_grad, {{0.0f, 128.0f}, {1.0f, 0.0f}});
    Stages(t.width_grad, {{0.0f, 900.0f}, {1.0f, 150.0f}});
    Stages(t.height_grad, {{0.0f, 900.0f}, {1.0f, 150.0f}});
    t.max_size = 1000.0f;
    t.blend = BLEND_ADDITIVE;
    t.max_particles = ParticlesAtOnce(t);
    return t;
}

EffectType SparkFountain(void)
{
    EffectType t = NewEffectType("sparks");
    t.gen_rate = 3;
    t.life = 1.2f;
    t.emit_velocity = 7.0f;
    t.rand_emit = {1.0f, 0.8f, 1.0f};
    t.rand_emit_scale = RandomScale(t.rand_emit);
    t.gravity = -5.0f; // half the fall's acceleration: the drawing adds gravity x age squared
    t.cut_off_radius = 60.0f;
    ColourStages(t.colour_grad, {{0.0f, 255.0f, 255.0f, 210.0f}, {0.4f, 255.0f, 180.0f, 40.0f},
                                 {1.0f, 200.0f, 40.0f, 0.0f}});
    Stages(t.alpha_grad, {{0.0f, 128.0f}, {0.6f, 128.0f}, {1.0f, 0.0f}});
    Stages(t.width_grad, {{0.0f, 900.0f}, {1.0f, 350.0f}});
    Stages(t.height_grad, {{0.0f, 900.0f}, {1.0f, 350.0f}});
    t.max_size = 1000.0f;
    t.blend = BLEND_ADDITIVE;
    t.max_particles = ParticlesAtOnce(t);
    return t;
}

EffectType RisingSmoke(void)
{
    EffectType t = NewEffectType("smoke");
    t.gen_rate = -3;
    t.life = 3.0f;
    t.emit_velocity = 0.9f;
    t.rand_emit = {0.25f, 0.2f, 0.25f};
    t.rand_emit_scale = RandomScale(t.rand_emit);
    t.rand_start = {0.2f, 0.0f, 0.2f};
    t.rand_start_scale = RandomScale(t.rand_start);
    t.gravity = 0.05f; // warm smoke rises a little faster as it goes
    t.cut_off_radius = 60.0f;
    ColourStages(t.colour_grad, {{0.0f, 120.0f, 115.0f, 110.0f}, {1.0f, 70.0f, 70.0f, 75.0f}});
    Stages(t.alpha_grad, {{0.0f, 90.0f}, {0.5f, 60.0f}, {1.0f, 0.0f}});
    Stages(t.width_grad, {{0.0f, 2500.0f}, {1.0f, 8000.0f}});
    Stages(t.height_grad, {{0.0f, 2500.0f}, {1.0f, 8000.0f}});
    Stages(t.rotation_grad, {{0.0f, 0.0f}, {1.0f, 16384.0f}});
    t.max_size = 8000.0f;
    t.blend = BLEND_NORMAL;
    t.max_particles = ParticlesAtOnce(t);
    return t;
}

EffectType FarmExplosion(void)
{
    EffectType t = NewEffectType("EXPLOSION2");
    t.gen_rate = 12;
    t.on_time = 3;
    t.life = 1.2f;
    t.emit_velocity = 0.0f;
    t.rand_emit = {8.0f, 8.0f, 8.0f};
    t.rand_emit_scale = RandomScale(t.rand_emit);
    t.cut_off_radius = 250.0f;
    // Drawn over what is behind it, not added: a glow added over the
    // glider's sail or the sky would wash out.
    ColourStages(t.colour_grad, {{0.0f, 255.0f, 200.0f, 60.0f}, {0.25f, 240.0f, 90.0f, 20.0f},
                                 {1.0f, 50.0f, 40.0f, 40.0f}});
    Stages(t.alpha_grad, {{0.0f, 128.0f}, {0.6f, 110.0f}, {1.0f, 0.0f}});
    Stages(t.width_grad, {{0.0f, 5000.0f}, {1.0f, 14000.0f}});
    Stages(t.height_grad, {{0.0f, 5000.0f}, {1.0f, 14000.0f}});
    t.max_size = 14000.0f;
    t.blend = BLEND_NORMAL;
    t.max_particles = (short)(t.gen_rate * t.on_time + 1);
    return t;
}

EffectType FarmFlame(void)
{
    EffectType t = NewEffectType("FLAME");
    t.life = 1.0f;
    t.emit_velocity = 0.5f;
    t.rand_emit = {0.6f, 0.6f, 0.6f};
    t.rand_emit_scale = RandomScale(t.rand_emit);
    t.gravity = 0.3f;
    t.cut_off_radius = 250.0f;
    ColourStages(t.colour_grad, {{0.0f, 255.0f, 200.0f, 60.0f}, {0.25f, 200.0f, 80.0f, 20.0f},
                                 {1.0f, 60.0f, 55.0f, 55.0f}});
    Stages(t.alpha_grad, {{0.0f, 128.0f}, {0.4f, 100.0f}, {1.0f, 0.0f}});
    Stages(t.width_grad, {{0.0f, 1500.0f}, {1.0f, 5000.0f}});
    Stages(t.height_grad, {{0.0f, 1500.0f}, {1.0f, 5000.0f}});
    t.max_size = 5000.0f;
    t.blend = BLEND_NORMAL;
    t.max_particles = ParticlesAtOnce(t);
    return t;
}

std::string GeneralEffectFile(void)
{
    return EffectFileBytes(EDPP_FILE_VERSION, {Twinkle()});
}

std::string LevelEffectFile(const std::vector<EffectType> &types, const std::vector<PlacedEffect> &emitters)
{
    std::vector<PlacedEmitter> placed;
    for (const PlacedEffect &e : emitters) {
        PlacedEmitter p = {};
        p.position = e.pos;
        p.key = -1;
        strncpy(p.effect_name, e.type, DEB_NAME_BYTES - 1);
        p.switch_id = -1;
        placed.push_back(p);
    }
    return EffectFileBytes(EDPP_FILE_VERSION, types, EmitterSection(placed, EDPP_FILE_VERSION));
}
