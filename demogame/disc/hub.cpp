// The hub: a floor around the fixed start, area 0's spline with the doorway
// across the walk ahead and level 1's pad beyond it, one rail along the
// walk and a light set.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"

static const char *const HUB = "levels\\b\\hub\\hub";

bool WriteHubLevel(const std::string &disc)
{
    const float y = HUB_START.y;
    std::vector<NamedSpline> splines = {{"earth_hub", HubSplinePoints()}};
    const float rail_half_width = 10.0f, camera_behind = 7.0f, camera_above = 4.0f;
    for (const NamedSpline &rail :
         StraightRail(0.0f, y, HUB_MIN_Z + 4.0f, HUB_MAX_Z - 2.0f, rail_half_width, camera_behind, camera_above))
        splines.push_back(rail);
    const FloorDesc floor = {HUB_MIN_X, HUB_MIN_Z, HUB_MAX_X, HUB_MAX_Z, y};
    const std::vector<LightDesc> lights = {
        {0, {0, y + 4, 0}, {}, {0x38, 0x38, 0x48}},
        {1, {-6, y + 12, -6}, {0, y, 8}, {0xD0, 0xD0, 0xB0}},
    };
    std::string path = HUB;
    return WriteDiscFile(disc, path + ".gsc", SplineScene(splines)) &&
           WriteDiscFile(disc, path + ".ter", FloorCollision({floor})) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
