// The effect file writer, from the format's rules.
#include "writers/effectwrite.h"


namespace {
// Serialises effect types and placed emitters field by field into a growing string, with the
// version number deciding which fields appear. EffectFileBytes joins the version, the records from
// EffectRecord and, for old versions, a pointer table, then appends an emitter section the caller
// has already built, usually with EmitterSection for the same version. Numbers wider than a byte
// are copied in the host's byte order, so the bytes are little-endian only on a little-endian
// machine.
struct Out {
    std::string bytes;
    void Raw(const void *p, size_t n) { bytes.append((const char *)p, n); }
    void I32(int v) { Raw(&v, 4); }
    void I16(int v)
    {
        short s = (short)v;
        Raw(&s, 2);
    }
    void I8(int v) { bytes += (char)v; }
    void F32(float v) { Raw(&v, 4); }
    void Floats(const float *v, int n)
    {
        for (int i = 0; i < n; i++)
            F32(v[i]);
    }
    void Vec(const KHVEC &v) { Floats(&v.x, 3); }
};
} // namespace

std::string EffectRecord(const EffectType &t, int version, bool card)
{
    Out o;
    o.Raw(t.name, 16);
    for (short v : {t.gen_rate, t.max_particles, t.time_offset, t.on_time, t.rand_on_time, t.off_time, t.rand_off_time})
        o.I16(v);
    for (signed char v : {t.gen_sort, t.gen_code, t.blend, t.aux_byte})
        o.I8(v);
    o.F32(t.aux_distance);
    // The memory-card form gained the two radii earlier: at version 4 or 5 a card record has them
    // and a file record does not.
    if (version >= (card ? 4 : 6)) {
        o.F32(t.cut_on_radius);
        o.F32(t.cut_off_radius);
    }
    if (version >= 10)
        o.F32(t.draw_cut_off_radius);
    if (version <= 6) {
        o.I32(0x11111111);
        o.I32(0x22222222);
    }
    o.F32(t.emit_velocity);
    for (const KHVEC *v : {&t.rand_emit, &t.rand_emit_scale, &t.rand_start, &t.rand_start_scale, &t.pos_scale,
                           &t.pos_base, &t.vel_scale, &t.vel_base})
        o.Vec(*v);
    o.F32(t.gravity);
    o.F32(t.life);
    o.I16(t.aux_count);
    o.I8(t.aux_first);
    o.I8(t.aux_rate);
    for (float v : {t.aux_packed, t.jib_x_freq, t.jib_x_amp, t.jib_y_freq, t.jib_y_amp})
        o.F32(v);
    // Reads on from the first key's time through the whole array, so the keys must be nothing but
    // packed floats; 32 here covers the full colour gradient.
    o.Floats(&t.colour_grad[0].time, 32);
    o.Floats(&t.alpha_grad[0].time, 16);
    o.F32(t.min_size);
    o.F32(t.max_size);
    o.Floats(&t.width_grad[0].time, 16);
    o.Floats(&t.height_grad[0].time, 16);
    o.F32(t.min_rotation);
    o.F32(t.max_rotation);
    o.Floats(&t.rotation_grad[0].time, 16);
    o.Floats(&t.aux_grad_a[0].time, 16);
    o.Floats(&t.aux_grad_b[0].time, 16);
    o.Floats(t.tex_rect, 4);
    if (version >= 3) {
        o.Floats(&t.coll_grad[0].time, 16);
        o.I8(t.num_spheres);
    }
    return o.bytes;
}

std::string EmitterSection(const std::vector<PlacedEmitter> &emitters, int version)
{
    Out o;
    // The old section has no count, so its size must not vary: the list is padded with free slots,
    // marked by key -1, and emitters past EDPP_EMITTERS are dropped.
    if (version < 5) {
        for (int i = 0; i < EDPP_EMITTERS; i++) {
            PlacedEmitter e = {};
            e.key = -1;
            if (i < (int)emitters.size())
                e = emitters[i];
            o.Vec(e.position);
            o.I32(e.type);
            o.I32(e.key);
            o.I32(e.emit_rot[0]);
            o.I32(e.emit_rot[1]);
        }
        return o.bytes;
    }
    o.I32((int)emitters.size());
    for (const PlacedEmitter &e : emitters) {
        o.Vec(e.position);
        // Both forms take 8 bytes, four shorts or two ints, but versions 5 and 6 lose grav_rot.
        if (version >= 7) {
            for (short v : {e.grav_rot[0], e.grav_rot[1], e.emit_rot[0], e.emit_rot[1]})
                o.I16(v);
        } else {
            o.I32(e.emit_rot[0]);
            o.I32(e.emit_rot[1]);
        }
        if (version >= 8)
            o.I32(e.start_phase);
        // From version 5 an emitter refers to its effect by name; the type index and key are no
        // longer written.
        o.Raw(e.effect_name, 16);
        if (version >= 9) {
            o.I32(e.switch_type);
            o.I32(e.switch_id);
            o.F32(e.switch_value);
        }
    }
    return o.bytes;
}

std::string EffectFileBytes(int version, const std::vector<EffectType> &records, const std::string &emitters,
                            const std::vector<int> &defined)
{
    Out o;
    o.I32(version);
    // A version 1 file does not say how many records follow, so the caller must pass the number
    // its reader expects.
    if (version >= 2)
        o.I32((int)records.size());
    for (const EffectType &t : records)
        o.bytes += EffectRecord(t, version);
    if (version < 4) {
        int table[DEB_TYPES] = {};
        // A defined slot only needs a distinct non-zero value: slot 2 gets 0x00400000 + 1600 =
        // 0x00400640, the others stay 0. Slots must lie in 0 to DEB_TYPES - 1, as nothing checks
        // them here.
        for (int slot : defined)
            table[slot] = 0x00400000 + slot * 800;
        o.Raw(table, sizeof table);
    }
    return o.bytes + emitters;
}
