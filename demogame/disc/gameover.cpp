// Game over: a dim stage for the menu character, which stands at the origin:
// a floor, a back wall and two pillars framing it on the left of the fixed
// view ("plopcam"), where the menu's words leave room on the right; and a
// light set that lights the character from the front.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

static const char *const GAMEOVER = "levels\\b\\gameover\\gameover";

enum { FLOOR_PICTURE, WALL_PICTURE, PILLAR_PICTURE };

bool WriteGameOverLevel(const std::string &disc)
{
    const std::vector<ScenePicture> pictures = {
        {PATTERN_CHECKS, {0x20, 0x08, 0x10}, {0x60, 0x20, 0x30}},
        {PATTERN_BRICKS, {0x18, 0x10, 0x28}, {0x70, 0x58, 0x90}},
        {PATTERN_RINGS, {0x30, 0x20, 0x08}, {0xC0, 0x90, 0x30}},
    };
    const FloorDesc floor = {-8.0f, -2.0f, 8.0f, 9.0f, 0.0f};
    const float wall_z = 8.0f, wall_height = 6.0f, tile = 2.0f;
    std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, {FloorBox(floor, 0.3f, FLOOR_PICTURE, tile)}},
        {"wall", {0, 0, 0}, {{{-8.0f, 0, wall_z}, {8.0f, wall_height, wall_z + 0.5f}, WALL_PICTURE, tile}}},
        {"pillars", {0, 0, 0},
         {{{-3.4f, 0, 5.0f}, {-2.8f, 4.0f, 5.6f}, PILLAR_PICTURE, 1.0f},
          {{-0.6f, 0, 5.0f}, {0.0f, 4.0f, 5.6f}, PILLAR_PICTURE, 1.0f}}},
    };
    // The view: from in front and to the right of the character, close
    // enough to show its face, level, so that it stands a quarter of the way
    // across between the pillars.
    const std::vector<NamedSpline> splines = {{"plopcam", {{0.6f, 0.5f, -2.2f}, {0.6f, 0.35f, 0.0f}}}};
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {0, 2, 0}, {}, {0x30, 0x20, 0x30}},
        {1, {-3, 5, -6}, {0, 0.5f, 0}, {0xC0, 0x90, 0x70}},
    };
    std::string path = GAMEOVER;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
