// The scene-object file writer, from the format's version table.
#include "writers/objwrite.h"

#include "writers/bytes.h"

// Writes a version and an object count, then each object's record back to back, with the version
// choosing the fields. Records carry no length, so a reader must apply the same version tests in
// the same order to find the next one. Names are cut or zero-padded to a fixed width, and one that
// fills its field has no terminator.
static void Name(Bytes &b, const std::string &name, size_t bytes)
{
    std::string field = name.substr(0, bytes);
    field.resize(bytes, '\0');
    b.data += field;
}

static void Vec(Bytes &b, const KHVEC &v) { b.Float(v.x).Float(v.y).Float(v.z); }

std::string ObjectRecordBytes(const ObjectDesc &o, int version)
{
    Bytes b;
    if (version >= 2)
        Name(b, o.name, 20);
    else
        b.Int(o.special_index);
    b.Float(o.anim_speed).Int(o.oscillate);
    if (version >= 6)
        b.Int(o.loop);
    // The list counts sit together here, ahead of the switch fields; the entries follow later as
    // emitters, waypoints, then sounds.
    b.Float(o.anim_pause).Int((int)o.waypoints.size());
    if (version >= 9)
        b.Int((int)o.emitters.size());
    if (version >= 10)
        b.Int((int)o.sounds.size());
    if (version >= 6)
        b.Int(o.switch_type).Int(o.switch_id).Float(o.switch_var);
    if (version >= 8)
        b.Float(o.switch_delay);
    if (version >= 9) {
        for (const ObjectEmitterDesc &e : o.emitters) {
            Name(b, e.name, 16);
            b.Int(e.rate).Int(e.on_switch);
            Vec(b, e.offset);
        }
    } else if (version >= 7) {
        // This form has no count and no offset, so one entry is written even for an object without
        // emitters.
        ObjectEmitterDesc e = o.emitters.empty() ? ObjectEmitterDesc() : o.emitters[0];
        Name(b, e.name, 16);
        b.Int(e.rate).Int(e.on_switch);
    }
    if (version >= 5)
        b.Int(o.start_offset);
    // A waypoint takes 16 bytes up to version 2, 28 at version 3 and 32 from version 4.
    for (const WaypointDesc &w : o.waypoints) {
        Vec(b, w.pos);
        b.Float(w.speed);
        if (version >= 3)
            Vec(b, w.rot);
        if (version >= 4)
            b.Int(w.time);
    }
    if (version >= 10)
        for (const ObjectSoundDesc &s : o.sounds) {
            b.Float(s.id).Float(s.trigger);
            Vec(b, s.offset);
        }
    return b.data;
}

std::string ObjectFileBytes(int version, const std::vector<ObjectDesc> &objects)
{
    Bytes b;
    b.Int(version).Int((int)objects.size());
    for (const ObjectDesc &o : objects)
        b.data += ObjectRecordBytes(o, version);
    return b.data;
}
