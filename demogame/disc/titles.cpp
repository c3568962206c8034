// The titles: textured ground and a block logo under the fixed camera, which
// looks straight down from above the origin, and the light set.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

// Builds one level's two files from constants: a scene of two pieces standing at the same height,
// and a light file. The scene is made whole before either file is written, and the result is true
// only if both writes succeed.
static const char *const TITLES = "levels\\b\\titles\\titles";

// Positions in the pictures list of WriteTitlesLevel, so the two must keep the same order.
enum { GROUND_PICTURE, LOGO_PICTURE };

bool WriteTitlesLevel(const std::string &disc)
{
    const float y = TITLES_GROUND_Y;
    const std::vector<ScenePicture> pictures = {
        {PATTERN_CHECKS, {0x30, 0x60, 0x20}, {0xA0, 0xF0, 0x70}},
        {PATTERN_RINGS, {0xC0, 0x40, 0x10}, {0xFF, 0xF0, 0x50}},
    };
    const float ground_depth = 0.2f, ground_tile = 1.0f, w = TITLES_GROUND_HALF_WIDTH;
    const SceneBox ground_box = {
        {-w, -ground_depth, TITLES_GROUND_NEAR_Z}, {w, 0, TITLES_GROUND_FAR_Z}, GROUND_PICTURE, ground_tile};
    const ScenePiece ground = {"ground", {0, y, 0}, {ground_box}};
    const float dot = 0.12f, height = 0.25f, logo_tile = 0.5f;
    const ScenePiece logo = {"logo", {0, y, TITLES_LOGO_Z}, BlockLetters("DEMO", dot, height, LOGO_PICTURE, logo_tile)};
    std::string scene = SceneryScene(pictures, {ground, logo});
    const std::vector<LightDesc> lights = {
        {0, {0, y + 2, 0}, {}, {0x30, 0x28, 0x40}},
        {1, {3, y + 8, -3}, {0, y, 0}, {0xF0, 0xE0, 0xC0}},
    };
    std::string path = TITLES;
    // The chain stops at the first failure, so an empty scene writes neither file.
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
