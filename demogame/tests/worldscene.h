// World scenes for the camera, rail and visibility tests: named splines and
// instances of one-part objects, written as a game-scene file and read back
// into the scene buffer as the level loop reads a level's world.
#pragma once

#include "demogame/mainloop.h"
#include "demogame/spline.h"
#include "kh3d/tests/gscntest.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"

#include <string>
#include <vector>

struct SceneSpline {
    std::string name;
    std::vector<KHVEC> points;
};

struct SceneInstance {
    KHVEC at;
    int object;
    unsigned int flags = KHINSTANCE_ENABLED; // without it the renderer passes the instance by
};

struct WorldScene {
    std::vector<SceneSpline> splines;
    std::vector<KHVEC> object_origins; // one object of one part per origin
    std::vector<SceneInstance> instances;
    bool with_geometry = false; // each part one geom of a 16-byte packet, for a scene the game reads whole

    std::string Bytes_(void) const
    {
        std::string names;
        Bytes data;
        for (const SceneSpline &spline : splines) {
            data.Int((int)spline.points.size()).Int((int)names.size());
            for (const KHVEC &p : spline.points)
                data.Float(p.x).Float(p.y).Float(p.z);
            names += spline.name + std::string(1, '\0');
        }
        Bytes objects;
        objects.Int((int)object_origins.size()).Int(0);
        for (const KHVEC &origin : object_origins) {
            objects.Int(1).Int(0).Int(0).Int(0);
            objects.Int(0).Int(with_geometry ? 1 : 0).Float(origin.x).Float(origin.y).Float(origin.z);
            objects.Int(0).Int(0).Int(0);
            if (with_geometry)
                objects.Int(0).Int(0).Int(0).Int(16).data += std::string(16, '\0');
            objects.data += PartBox();
        }
        Bytes instance_block;
        instance_block.Int((int)instances.size()).Int(0);
        for (const SceneInstance &instance : instances)
            instance_block.data += Matrix(instance.at.x, instance.at.y, instance.at.z) +
                                   Bytes().Int(instance.object).Int((int)instance.flags).Int(0).Int(0).data;
        std::string blocks;
        if (with_geometry)
            blocks += Block("MS00", Bytes().Int(1).Int(0).data + MaterialImage(-1, false));
        if (!object_origins.empty())
            blocks += Block("OBJ0", objects.data);
        if (!names.empty())
            blocks += Block("NTBL", Bytes().Int((int)names.size()).data + names);
        if (!instances.empty())
            blocks += Block("INST", instance_block.data);
        if (!splines.empty())
            blocks += Block("SST0", Bytes().Int((int)splines.size()).Int((int)data.data.size()).data + data.data);
        return GameScene(blocks);
    }
};

enum { TEST_SCENE_BYTES = 0x100000 };
alignas(16) inline unsigned char test_scene_buffer[TEST_SCENE_BYTES];

// Reads the scene as the level's world and fills the named splines' table.
inline KHGSCENE *LoadWorldScene(const WorldScene &scene)
{
    KhFileInit(KHFILE_HOST);
    PutHostFile("world.gsc", scene.Bytes_());
    int room = TEST_SCENE_BYTES;
    world_scene = KhGScnRead("world.gsc", test_scene_buffer, &room);
    scene_buffer_free = test_scene_buffer + room;
    InitSplineTable();
    return world_scene;
}

// A straight rail along +z, one point every `step` units at height y: its
// left edge at x0 - w, its right edge at x0 + w, its camera line at x0
// moved by mid_offset.
inline std::vector<SceneSpline> StraightRail(const std::string &extension, int points, float y = 0.0f,
                                             float x0 = 0.0f, KHVEC mid_offset = {0, 0, 0}, float step = 2.0f,
                                             float w = 2.0f)
{
    SceneSpline left{"weecam_left_" + extension, {}}, mid{"weecam_mid_" + extension, {}},
        right{"weecam_right_" + extension, {}};
    for (int i = 0; i < points; i++) {
        float z = (float)i * step;
        left.points.push_back({x0 - w, y, z});
        mid.points.push_back({x0 + mid_offset.x, y + mid_offset.y, z + mid_offset.z});
        right.points.push_back({x0 + w, y, z});
    }
    return {left, mid, right};
}

inline void AddSplines(WorldScene *scene, const std::vector<SceneSpline> &splines)
{
    scene->splines.insert(scene->splines.end(), splines.begin(), splines.end());
}
