// A level's visibility file: which pieces of the world scene the camera
// line's knots see, as zones round the pieces' places and knot ranges.
#include "demogame/disc/beside.h"
#include "writers/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The game finds an instance's zone by the instance's place alone, so a
// zone is a small square round it; pieces at one place share it.
static const float ZONE_HALF_SIDE = 0.05f;

struct PieceGroup {
    float x, z;
    float min_x, min_z, max_x, max_z; // what the group's boxes cover
};

static void Cover(PieceGroup *group, const ScenePiece &piece)
{
    for (const SceneBox &box : piece.boxes) {
        group->min_x = std::min(group->min_x, piece.pos.x + box.lo.x + std::min(box.lean_x, 0.0f));
        group->max_x = std::max(group->max_x, piece.pos.x + box.hi.x + std::max(box.lean_x, 0.0f));
        group->min_z = std::min(group->min_z, piece.pos.z + box.lo.z);
        group->max_z = std::max(group->max_z, piece.pos.z + box.hi.z);
    }
}

// Whether some corner of the group lies no more than margin behind the
// knot's place, against the line's direction there.
static bool SeenFrom(const PieceGroup &group, const std::vector<KHVEC> &line, size_t knot, float margin)
{
    const KHVEC &ahead = line[std::min(knot + 1, line.size() - 1)], &behind = line[knot > 0 ? knot - 1 : 0];
    float dx = ahead.x - behind.x, dz = ahead.z - behind.z, length = std::hypot(dx, dz);
    if (length == 0.0f)
        return true;
    dx /= length, dz /= length;
    const KHVEC &at = line[knot];
    for (float x : {group.min_x, group.max_x})
        for (float z : {group.min_z, group.max_z})
            if ((x - at.x) * dx + (z - at.z) * dz >= -margin)
                return true;
    return false;
}

std::string VisibilityFile(const std::vector<ScenePiece> &pieces, const NamedSpline &camera, float margin,
                           const std::vector<std::string> &hidden)
{
    auto is_hidden = [&](const ScenePiece &piece) {
        return std::find(hidden.begin(), hidden.end(), piece.name) != hidden.end();
    };
    std::vector<PieceGroup> groups;
    for (const ScenePiece &piece : pieces) {
        if (is_hidden(piece))
            continue;
        auto same_place = [&](const PieceGroup &g) { return g.x == piece.pos.x && g.z == piece.pos.z; };
        auto group = std::find_if(groups.begin(), groups.end(), same_place);
        if (group == groups.end())
            group = groups.insert(groups.end(), {piece.pos.x, piece.pos.z, piece.pos.x, piece.pos.z, piece.pos.x,
                                                 piece.pos.z});
        Cover(&*group, piece);
    }
    for (const ScenePiece &piece : pieces)
        for (const PieceGroup &g : groups)
            if (is_hidden(piece) && std::fabs(piece.pos.x - g.x) <= ZONE_HALF_SIDE &&
                std::fabs(piece.pos.z - g.z) <= ZONE_HALF_SIDE) {
                fprintf(stderr, "disc: hidden piece %s stands in a seen piece's zone\n", piece.name.c_str());
                return "";
            }
    Bytes zones, ranges;
    int range_count = 0;
    for (size_t g = 0; g < groups.size(); g++) {
        const float x0 = groups[g].x - ZONE_HALF_SIDE, x1 = groups[g].x + ZONE_HALF_SIDE;
        const float z0 = groups[g].z - ZONE_HALF_SIDE, z1 = groups[g].z + ZONE_HALF_SIDE;
        zones.Int(4);
        for (const auto &corner : {std::pair{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}})
            zones.Float(corner.first).Float(0).Float(corner.second);
        // One range for each run of knots that see the group.
        for (size_t knot = 0; knot < camera.points.size();) {
            if (!SeenFrom(groups[g], camera.points, knot, margin)) {
                knot++;
                continue;
            }
            size_t last = knot;
            while (last + 1 < camera.points.size() && SeenFrom(groups[g], camera.points, last + 1, margin))
                last++;
            ranges.Int(0).Int((int)g).Int((int)knot).Int((int)last);
            range_count++;
            knot = last + 1;
        }
    }
    const int NAMED_FORM = -1;
    Bytes file;
    file.Int(NAMED_FORM).Int((int)groups.size());
    file.data += zones.data;
    file.Int(range_count);
    file.data += ranges.data;
    file.Int(1);
    file.data += camera.name + '\0';
    return file.data;
}
