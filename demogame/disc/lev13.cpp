// Level 13, the farm level: a round arena of fields under the glider's
// flight, with a farmhouse, barns, silos, haystacks and hedges, the tornado
// object the blimps' storms draw, the ground as collision and a light set.
#include "demogame/disc/beside.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

#include <cmath>

static const char *const LEVEL13 = "levels\\a\\lev13\\lev13";

enum { FIELD_PICTURE, MEADOW_PICTURE, BARN_PICTURE, ROOF_PICTURE, SILO_PICTURE, HAY_PICTURE, STORM_PICTURE };

static const float GROUND_HALF = 200.0f, FIELD_TILE = 24.0f, TILE = 4.0f;

// The fields: a patchwork of squares, ploughed and green in turn, over the
// ground's whole floor.
static std::vector<SceneBox> Fields(void)
{
    std::vector<SceneBox> boxes;
    const float side = 50.0f, depth = 1.0f;
    for (float x = -GROUND_HALF; x < GROUND_HALF; x += side)
        for (float z = -GROUND_HALF; z < GROUND_HALF; z += side) {
            int k = (int)std::lround((x + z) / side);
            boxes.push_back({{x, -depth, z}, {x + side, 0, z + side}, k % 2 ? FIELD_PICTURE : MEADOW_PICTURE, FIELD_TILE});
        }
    return boxes;
}

// A building of walls and a roof slab, its foot centred on (x, z); low
// enough that the glider's floor clears it.
static void Building(std::vector<SceneBox> *boxes, float x, float z, float half_x, float half_z, float height, int walls)
{
    boxes->push_back({{x - half_x, 0, z - half_z}, {x + half_x, height, z + half_z}, walls, TILE});
    boxes->push_back({{x - half_x - 0.5f, height, z - half_z - 0.5f}, {x + half_x + 0.5f, height + 1.0f, z + half_z + 0.5f},
                      ROOF_PICTURE, TILE});
}

static std::vector<SceneBox> Farm(void)
{
    std::vector<SceneBox> boxes;
    Building(&boxes, 10, 20, 6, 4, 5, BARN_PICTURE);
    Building(&boxes, -25, 10, 8, 5, 7, BARN_PICTURE);
    Building(&boxes, 40, -30, 5, 9, 6, BARN_PICTURE);
    Building(&boxes, -60, -50, 7, 7, 6, BARN_PICTURE);
    const float silos[][2] = {{-12, 28}, {-8, 28}, {52, -18}, {-70, 40}};
    for (const auto &s : silos)
        boxes.push_back({{s[0] - 1.5f, 0, s[1] - 1.5f}, {s[0] + 1.5f, 11, s[1] + 1.5f}, SILO_PICTURE, 3.0f});
    for (int i = 0; i < 12; i++) {
        float a = 0.52f * (float)i, r = 35.0f + 9.0f * (float)(i % 3);
        float x = r * std::cos(a), z = r * std::sin(a);
        boxes.push_back({{x - 1, 0, z - 1}, {x + 1, 1.6f, z + 1}, HAY_PICTURE, 2.0f});
    }
    // Hedges along the field lines near the farm.
    for (float x = -100; x < 100; x += 50)
        boxes.push_back({{x, 0, -0.6f + 50}, {x + 46, 1.5f, 0.6f + 50}, MEADOW_PICTURE, TILE});
    return boxes;
}

// The storm's funnel: rings of blocks widening upwards, its top at its
// origin. The game draws it twice its size with the origin well below the
// storm's blimp, so it hangs from there down to the ground, clear of the
// height the glider flies at to shoot the blimp.
static std::vector<SceneBox> Tornado(void)
{
    std::vector<SceneBox> boxes;
    const int rings = 8, blocks = 8;
    const float block_height = 1.6f, foot = -13.5f, spacing = (-block_height - foot) / (rings - 1);
    for (int r = 0; r < rings; r++) {
        float y = foot + spacing * (float)r, radius = 0.6f + 0.5f * (float)r, half = 0.3f + 0.08f * (float)r;
        for (int b = 0; b < blocks; b++) {
            float a = 6.2831853f * ((float)b + 0.5f * (float)(r % 2)) / blocks;
            float x = radius * std::cos(a), z = radius * std::sin(a);
            boxes.push_back({{x - half, y, z - half}, {x + half, y + block_height, z + half}, STORM_PICTURE, 2.0f});
        }
    }
    return boxes;
}

bool WriteLevel13(const std::string &disc)
{
    const std::vector<ScenePicture> pictures = {
        {PATTERN_NOISE, {0x50, 0x38, 0x18}, {0x98, 0x78, 0x40}},
        {PATTERN_NOISE, {0x20, 0x58, 0x18}, {0x70, 0xB8, 0x48}},
        {PATTERN_BRICKS, {0x70, 0x18, 0x10}, {0xD0, 0x60, 0x48}},
        {PATTERN_CHECKS, {0x30, 0x30, 0x38}, {0x80, 0x80, 0x90}},
        {PATTERN_RINGS, {0x70, 0x70, 0x78}, {0xD8, 0xD8, 0xE0}},
        {PATTERN_NOISE, {0x90, 0x78, 0x20}, {0xF0, 0xD8, 0x70}},
        {PATTERN_NOISE, {0x40, 0x40, 0x48}, {0xA8, 0xA8, 0xB8}},
    };
    const std::vector<ScenePiece> pieces = {
        {"ground", {0, 0, 0}, Fields()},
        {"farm", {0, 0, 0}, Farm()},
        {"tornado", {0, 0, 0}, Tornado()},
    };
    std::string scene = SceneryScene(pictures, pieces);
    const std::vector<LightDesc> lights = {
        {0, {0, 20, 0}, {}, {0x40, 0x38, 0x48}},
        {1, {-80, 120, -60}, {0, 0, 0}, {0xE8, 0xD8, 0xB8}},
    };
    const FloorDesc ground = {-GROUND_HALF, -GROUND_HALF, GROUND_HALF, GROUND_HALF, 0.0f};
    std::string path = LEVEL13;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", FloorCollision({ground})) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights)) &&
           WriteDiscFile(disc, path + ".ptl", LevelEffectFile({FarmExplosion(), FarmFlame()}, {}));
}
