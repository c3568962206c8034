// The hub: a floor around the fixed start, area 0's spline with the doorway
// across the walk ahead and level 1's pad beyond it, one rail along the
// walk, the preview's two objects' places and a light set.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"

static const char *const HUB = "levels\\b\\hub\\hub";

// Points 0 and 1 the doorway, then pad and front point of the five slots
// (slot 0 level 1's, straight ahead), then the preview's path.
std::vector<KHVEC> HubSplinePoints(void)
{
    const float y = HUB_START.y, w = HUB_DOORWAY_HALF_WIDTH;
    std::vector<KHVEC> points = {{-w, y, HUB_DOORWAY_Z}, {w, y, HUB_DOORWAY_Z}};
    const KHVEC pads[5] = {HUB_LEVEL1_PAD, {-6, y, 12}, {6, y, 12}, {-6, y, 20}, {6, y, 20}};
    for (const KHVEC &pad : pads) {
        points.push_back(pad);
        points.push_back({pad.x, pad.y, pad.z - HUB_PAD_FRONT});
    }
    const float preview_y = y + 2.0f, preview_z = 16.0f;
    for (int i = 0; i < 5; i++)
        points.push_back({-8.0f + 4.0f * (float)i, preview_y, preview_z});
    return points;
}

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
