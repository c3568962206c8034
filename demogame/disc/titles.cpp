// The titles: the light set of the ground and logo under the fixed camera.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"

static const char *const TITLES = "levels\\b\\titles\\titles";

bool WriteTitlesLevel(const std::string &disc)
{
    const float y = TITLES_GROUND_Y;
    const std::vector<LightDesc> lights = {
        {0, {0, y + 2, 0}, {}, {0x30, 0x28, 0x40}},
        {1, {3, y + 8, -3}, {0, y, 0}, {0xF0, 0xE0, 0xC0}},
    };
    return WriteDiscFile(disc, std::string(TITLES) + ".lgt", LightFile(lights));
}
