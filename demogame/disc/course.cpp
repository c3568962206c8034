// The on-foot courses' shared files: crates and creatures.
#include "demogame/disc/course.h"

#include "writers/bytes.h"

static Bytes &Vec(Bytes &b, const KHVEC &v) { return b.Float(v.x).Float(v.y).Float(v.z); }

// Low byte first; a negative value keeps its two's complement bits, so -1 goes out as FF FF.
static Bytes &Short(Bytes &b, int value) { return b.Byte(value & 0xFF).Byte((value >> 8) & 0xFF); }

std::string CourseCrateFile(const std::vector<CourseCrateStack> &stacks)
{
    enum { VERSION = 4, NONE = -1 };
    const float cell = 0.5f, no_ground = 2000000.0f;
    Bytes out;
    out.Int(VERSION);
    Short(out, (int)stacks.size());
    // Counts the crates of the stacks already written, so that crate numbers run on through the
    // whole file instead of restarting with each stack.
    int first = 0;
    for (const CourseCrateStack &stack : stacks) {
        Vec(out, stack.base);
        Short(out, first);
        Short(out, (int)stack.crates.size());
        Short(out, 0);
        // Looks a cell up among this stack's crates only and gives the crate's number in the file,
        // or NONE for an empty cell. After a stack of 3 crates, the next one's second crate is 3 +
        // 1 = 4.
        auto at = [&](int gx, int gy, int gz) {
            for (size_t i = 0; i < stack.crates.size(); i++) {
                const CoursePlacedCrate &c = stack.crates[i];
                if (c.gx == gx && c.gy == gy && c.gz == gz)
                    return first + (int)i;
            }
            return (int)NONE;
        };
        for (const CoursePlacedCrate &c : stack.crates) {
            Vec(out, {stack.base.x + cell * c.gx, stack.base.y + cell * c.gy, stack.base.z + cell * c.gz});
            out.Float(no_ground);
            for (int g : {c.gx, c.gy, c.gz})
                Short(out, g);
            out.Byte(c.type).Byte(c.trial_type).Byte(c.solid_type).Byte(NONE);
            // Neighbours go out as above, below, +z, -z, +x, -x, and the link follows as a seventh
            // short.
            for (int n : {at(c.gx, c.gy + 1, c.gz), at(c.gx, c.gy - 1, c.gz), at(c.gx, c.gy, c.gz + 1),
                          at(c.gx, c.gy, c.gz - 1), at(c.gx + 1, c.gy, c.gz), at(c.gx - 1, c.gy, c.gz), (int)c.link})
                Short(out, n);
        }
        // Moved on only after the crates are written, because the lookup adds it to each index.
        first += (int)stack.crates.size();
    }
    return out.data;
}

std::string CourseAIFile(const std::vector<CourseCreature> &creatures)
{
    enum { NAME_BYTES = 16 };
    Bytes out;
    out.Int((int)creatures.size());
    for (const CourseCreature &creature : creatures) {
        std::string name = creature.type;
        // Pads a short name with zeros and cuts a longer one; a name of exactly 16 characters has
        // no closing zero.
        name.resize(NAME_BYTES, '\0');
        out.data += name;
        out.Int((int)creature.points.size());
        for (const KHVEC &p : creature.points)
            Vec(out, p);
    }
    return out.data;
}
