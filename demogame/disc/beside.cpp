// A level's files for what stands beside its run: the visibility data, its
// effect file and its scene objects.
#include "demogame/disc/beside.h"
#include "demogame/disc/disc.h"
#include "gamelib/edobj/edobj.h"

#include <cstdio>

// A piece is no longer drawn once all of it lies this far behind the camera.
static const float CAMERA_MARGIN = 3.0f;

ObjectDesc SwayingTwinkler(const char *name, float anim_speed, KHVEC rest, KHVEC away, KHVEC turn, int rate,
                           KHVEC specks_from)
{
    ObjectDesc object;
    object.name = name;
    object.anim_speed = anim_speed;
    object.loop = 1;
    object.oscillate = 1;
    WaypointDesc at_rest, moved;
    at_rest.pos = rest;
    at_rest.time = 30;
    moved.pos = {rest.x + away.x, rest.y + away.y, rest.z + away.z};
    moved.rot = turn;
    object.waypoints = {at_rest, moved};
    ObjectEmitterDesc specks;
    specks.name = "twinkle";
    specks.rate = rate;
    specks.offset = specks_from;
    object.emitters = {specks};
    return object;
}

bool WriteBesideFiles(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                      const std::vector<NamedSpline> &splines, const BesideFiles &files)
{
    const NamedSpline *camera = nullptr;
    for (const NamedSpline &spline : splines)
        if (spline.name == "weecam_mid_00")
            camera = &spline;
    if (!camera) {
        fprintf(stderr, "disc: %s has no camera line\n", level_path.c_str());
        return false;
    }
    std::string visibility = VisibilityFile(pieces, *camera, CAMERA_MARGIN, files.drawn_by_objects);
    return !visibility.empty() && WriteDiscFile(disc, level_path + ".vis", visibility) &&
           WriteDiscFile(disc, level_path + ".ptl", LevelEffectFile(files.effect_types, files.emitters)) &&
           WriteDiscFile(disc, level_path + ".obj", ObjectFileBytes(EDOBJ_FILE_VERSION, files.objects));
}
