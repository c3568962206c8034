// Level 12's sights beyond its walls in the fog, clear of the run: a blue
// crystal that turns and sways above the left wall shedding specks, and a
// fountain of sparks on a pillar to the right.
#include "demogame/disc/beside.h"
#include "demogame/disc/levelfiles.h"

static const char *const CRYSTAL = "crystal_light";
static const float PI = 3.14159265f;

// Places beside the run: across from its middle line by dx, up from its
// floor by dy, along it from the start by dz.
static KHVEC Beside(float dx, float dy, float dz)
{
    return {LEVEL12_START.x + dx, LEVEL12_START.y + dy, LEVEL12_START.z + dz};
}

static const KHVEC CRYSTAL_REST = Beside(-5.5f, 4.0f, 30.0f), PILLAR = Beside(5.5f, -1.0f, 12.0f);
static const float PILLAR_HEIGHT = 5.0f;

std::vector<ScenePiece> Level12BesidePieces(int stone_picture, int glow_picture)
{
    return {
        {CRYSTAL, CRYSTAL_REST,
         {{{-0.3f, -0.6f, -0.3f}, {0.3f, 0.6f, 0.3f}, glow_picture, 1.0f},
          {{-0.5f, -0.15f, -0.5f}, {0.5f, 0.15f, 0.5f}, glow_picture, 1.0f}}},
        {"pillar", PILLAR, {{{-0.5f, 0, -0.5f}, {0.5f, PILLAR_HEIGHT, 0.5f}, stone_picture, 1.0f}}},
    };
}

// The crystal sways a unit along the run and back, turning a full turn
// each way, shedding specks of the general effects.
static ObjectDesc Crystal(void)
{
    return SwayingTwinkler(CRYSTAL, 0.25f, CRYSTAL_REST, {0, 0.5f, 1.0f}, {0, 2.0f * PI, 0}, -4, {0, 0, 0});
}

bool WriteLevel12Beside(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                        const std::vector<NamedSpline> &splines)
{
    const std::vector<PlacedEffect> emitters = {{"sparks", {PILLAR.x, PILLAR.y + PILLAR_HEIGHT + 0.1f, PILLAR.z}}};
    return WriteBesideFiles(disc, level_path, pieces, splines, {{CRYSTAL}, {SparkFountain()}, emitters, {Crystal()}});
}
