// A sample effect type whose stored fields all differ.
#include "gamelib/edptl/tests/effectwriter.h"

#include <cstring>

EffectType SampleType(const char *name, int seed)
{
    EffectType t;
    // Clears the fields not set below and also ends the name, since strncpy adds no terminator
    // when the name fills all the bytes it may copy.
    memset(&t, 0, sizeof t);
    strncpy(t.name, name, DEB_NAME_BYTES - 1);
    // The seed is added to many of the fields, so samples made with different seeds can be told
    // apart.
    float f = (float)seed;
    t.gen_rate = (short)(2 + seed), t.time_offset = (short)seed, t.on_time = 4, t.rand_on_time = 1;
    t.off_time = 6, t.rand_off_time = 2;
    t.gen_sort = 2, t.gen_code = 1, t.blend = 3, t.aux_byte = (signed char)(seed + 9);
    t.aux_distance = 100 + f, t.cut_on_radius = 1 + f, t.cut_off_radius = 500 + f, t.draw_cut_off_radius = 300 + f;
    t.emit_velocity = 2.5f + f;
    KHVEC *vectors[] = {&t.rand_emit, &t.rand_emit_scale, &t.rand_start, &t.rand_start_scale,
                        &t.pos_scale, &t.pos_base,        &t.vel_scale,  &t.vel_base};
    int n = 0;
    for (KHVEC *v : vectors) {
        *v = {f + (float)n, f + (float)n + 0.25f, f + (float)n + 0.5f};
        n++;
    }
    t.gravity = -0.5f - f, t.life = 1.5f;
    t.aux_count = (short)(7 + seed), t.aux_first = 2, t.aux_rate = 3;
    t.aux_packed = 11 + f, t.jib_x_freq = 2, t.jib_x_amp = 30 + f, t.jib_y_freq = 3, t.jib_y_amp = 40 + f;
    for (int i = 0; i < DEB_STAGES; i++) {
        // The first three stages have times 0, 0.5 and 1; the later ones have time 0 but still
        // carry values of their own.
        float time = i < 3 ? 0.5f * (float)i : 0.0f;
        t.colour_grad[i] = {time, 10.0f * (float)i + f, 20.0f + f, 30.0f};
        t.alpha_grad[i] = {time, 100.0f - (float)i};
        t.width_grad[i] = {time, 200.0f + (float)i};
        t.height_grad[i] = {time, 300.0f + (float)i};
        t.rotation_grad[i] = {time, 1000.0f * (float)i};
        t.aux_grad_a[i] = {time, 5.0f + (float)i};
        t.aux_grad_b[i] = {time, 6.0f + (float)i};
        t.coll_grad[i] = {time, 7.0f + (float)i};
    }
    t.min_size = 1, t.max_size = 900, t.min_rotation = -180, t.max_rotation = 180;
    t.tex_rect[0] = 524288 + 16, t.tex_rect[1] = 524288 + 32, t.tex_rect[2] = 524288 + 48;
    t.tex_rect[3] = 524288 + 64;
    t.num_spheres = 2;
    // The clear left 0 here, which is a usable key; -1 is the value for none.
    t.shared_key = -1;
    return t;
}
