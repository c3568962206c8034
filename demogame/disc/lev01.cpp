// Level 1: a short corridor from the fixed start to the finish, its rail
// with the camera line behind and above, a row of fruit along the run, a
// light set and the attract mode's recorded run.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"

static const char *const LEVEL1 = "levels\\a\\lev01\\lev01";

// The attract run: a moment standing, then the stick straight ahead.
static std::string AttractRun(void)
{
    enum { STAND = 30, RUN = 600 };
    std::vector<std::string> frames(STAND, PadRecord(0));
    frames.insert(frames.end(), RUN, PadRecord(0, 0, 127));
    return DemoFile(frames);
}

bool WriteLevel1(const std::string &disc)
{
    const KHVEC &s = LEVEL1_START;
    std::vector<NamedSpline> splines = {
        {"start_finish", {s, LEVEL1_FINISH, {s.x, LEVEL1_SAFE_Y, s.z}}},
    };
    const float camera_behind = 6.0f, camera_above = 3.0f;
    for (const NamedSpline &rail :
         StraightRail(s.x, s.y, LEVEL1_NEAR_Z, LEVEL1_FAR_Z, LEVEL1_HALF_WIDTH, camera_behind, camera_above))
        splines.push_back(rail);
    const FloorDesc floor = {s.x - LEVEL1_HALF_WIDTH, LEVEL1_NEAR_Z, s.x + LEVEL1_HALF_WIDTH, LEVEL1_FAR_Z, s.y};
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x40, 0x38, 0x30}},
        {1, {s.x + 6, s.y + 10, s.z - 4}, {s.x, s.y, s.z + 6}, {0xE0, 0xC8, 0xA0}},
    };
    std::string path = LEVEL1;
    return WriteDiscFile(disc, path + ".gsc", SplineScene(splines)) &&
           WriteDiscFile(disc, path + ".ter", FloorCollision({floor})) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Level1Fruit())) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights)) && WriteDiscFile(disc, path + ".pad", AttractRun());
}
