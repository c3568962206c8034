// The hub: a walled floor around the fixed start, its walls solid, the
// doorway across the walk ahead with level 1's pad beyond it, area 0's
// spline, one rail over the floor, the menu character's plinth on the far
// wall, the preview's frame and a picture for each of area 0's levels, and
// a light set.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

static const char *const HUB = "levels\\b\\hub\\hub";

enum { FLOOR_PICTURE, WALL_PICTURE, PAD_PICTURE, FRAME_PICTURE, PLINTH_PICTURE, FIRST_VIEW_PICTURE };

// Area 0's levels, each with its preview's name and picture: a glimpse of the
// level's own colours.
static const struct {
    const char *name;
    ScenePicture picture;
} views[] = {
    {"view_01", {PATTERN_NOISE, {0x18, 0x50, 0x18}, {0x80, 0xE0, 0x60}}},
    {"view_13", {PATTERN_RINGS, {0x10, 0x10, 0x50}, {0x70, 0x90, 0xF0}}},
    {"view_17", {PATTERN_BRICKS, {0x40, 0x30, 0x28}, {0xE0, 0xC0, 0xA0}}},
    {"view_12", {PATTERN_CHECKS, {0x50, 0x10, 0x10}, {0xF0, 0x90, 0x40}}},
    {"view_00", {PATTERN_NOISE, {0x20, 0x40, 0x60}, {0xB0, 0xE8, 0xF8}}},
};

static const float FLOOR_DEPTH = 0.5f, TILE = 2.0f;
// Up from the wall's top to where the game stands the menu character.
static const float PLINTH_HEIGHT = HUB_MENU_CHARACTER_FEET_Y - HUB_START.y - HUB_WALL_HEIGHT;

// The walls about the room and the doorway's wall across the walk: two
// pieces either side of the opening and a lintel over it; on the far wall
// the plinth the menu character stands on; the kerb along the floor's back
// edge, over the drop to the back wall.
static std::vector<SceneBox> Walls(float y)
{
    const float top = y + HUB_WALL_HEIGHT, t = HUB_WALL_THICKNESS, door_top = y + HUB_DOORWAY_HEIGHT;
    const float x0 = HUB_MIN_X, x1 = HUB_MAX_X, z0 = HUB_BACK_WALL_Z, z1 = HUB_MAX_Z, bottom = y - HUB_DROP_DEPTH;
    const float dz = HUB_DOORWAY_Z, dw = HUB_DOORWAY_HALF_WIDTH;
    const float plinth = 1.2f, overhang = 0.15f, pz = HUB_MENU_CHARACTER_Z - t / 2;
    return {
        {{x0 - t, bottom, z0 - t}, {x0, top, z1 + t}, WALL_PICTURE, TILE},
        {{x1, bottom, z0 - t}, {x1 + t, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, bottom, z0 - t}, {x1, top, z0}, WALL_PICTURE, TILE},
        {{x0, y - FLOOR_DEPTH, z1}, {x1, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, y, dz}, {-dw, top, dz + t}, WALL_PICTURE, TILE},
        {{dw, y, dz}, {x1, top, dz + t}, WALL_PICTURE, TILE},
        {{-dw, door_top, dz}, {dw, top, dz + t}, WALL_PICTURE, TILE},
        {{-plinth, top, pz - overhang}, {plinth, top + PLINTH_HEIGHT, pz + t + overhang}, PLINTH_PICTURE, TILE},
        {{x0, y, HUB_MIN_Z}, {x1, y + HUB_KERB_HEIGHT, HUB_MIN_Z + HUB_KERB_THICKNESS}, WALL_PICTURE, TILE},
    };
}

// The five pads, flush with the floor, at the area spline's pad points.
static std::vector<SceneBox> Pads(float y)
{
    const float half = 1.2f, inset = 0.01f;
    std::vector<SceneBox> pads;
    std::vector<KHVEC> points = HubSplinePoints();
    for (int slot = 0; slot < 5; slot++) {
        const KHVEC &pad = points[2 + 2 * slot];
        pads.push_back({{pad.x - half, y - inset, pad.z - half}, {pad.x + half, y + inset, pad.z + half}, PAD_PICTURE,
                        2 * half});
    }
    return pads;
}

// The preview: a frame about its origin and each level's picture inside it,
// all drawn where the preview stands; their places here are never shown.
static std::vector<ScenePiece> Preview(float y)
{
    const float w = 1.6f, h = 1.0f, bar = 0.15f, d = 0.1f;
    const KHVEC at = {0, y + 2.0f, 16.0f};
    ScenePiece frame = {"screen", at, {
        {{-w - bar, h, -d}, {w + bar, h + bar, d}, FRAME_PICTURE, 0.5f},
        {{-w - bar, -h - bar, -d}, {w + bar, -h, d}, FRAME_PICTURE, 0.5f},
        {{-w - bar, -h, -d}, {-w, h, d}, FRAME_PICTURE, 0.5f},
        {{w, -h, -d}, {w + bar, h, d}, FRAME_PICTURE, 0.5f},
    }};
    std::vector<ScenePiece> pieces = {frame};
    int picture = FIRST_VIEW_PICTURE;
    for (const auto &view : views)
        pieces.push_back({view.name, at, {{{-w, -h, -d / 2}, {w, h, d / 2}, picture++, 2 * h}}});
    return pieces;
}

bool WriteHubLevel(const std::string &disc)
{
    const float y = HUB_START.y;
    std::vector<NamedSpline> splines = {{"earth_hub", HubSplinePoints()}};
    // The rail spans the floor wall to wall, so the camera follows the
    // player everywhere on it, and begins a step over the drop, so that the
    // camera's look back along its line has room at the kerb.
    const float rail_half_width = HUB_MAX_X, rail_step = 2.0f;
    for (const NamedSpline &rail : StraightRail(0.0f, y, HUB_MIN_Z - rail_step, HUB_MAX_Z, rail_half_width,
                                                HUB_CAMERA_BEHIND, HUB_CAMERA_ABOVE, rail_step))
        splines.push_back(rail);
    std::vector<ScenePicture> pictures = {
        {PATTERN_CHECKS, {0x30, 0x30, 0x48}, {0x98, 0x90, 0xB0}},
        {PATTERN_BRICKS, {0x50, 0x28, 0x18}, {0xC8, 0xB0, 0x90}},
        {PATTERN_RINGS, {0x10, 0x40, 0x80}, {0x60, 0xD0, 0xF0}},
        {PATTERN_NOISE, {0x60, 0x48, 0x10}, {0xF0, 0xD0, 0x60}},
        {PATTERN_RINGS, {0x50, 0x40, 0x10}, {0xD8, 0xB8, 0x50}},
    };
    for (const auto &view : views)
        pictures.push_back(view.picture);
    const FloorDesc floor = {HUB_MIN_X, HUB_MIN_Z, HUB_MAX_X, HUB_MAX_Z, y};
    const float drop_floor_y = y - HUB_DROP_DEPTH;
    const SceneBox drop_floor = {{HUB_MIN_X, drop_floor_y - FLOOR_DEPTH, HUB_BACK_WALL_Z},
                                 {HUB_MAX_X, drop_floor_y, HUB_MIN_Z},
                                 FLOOR_PICTURE,
                                 TILE};
    const std::vector<SceneBox> walls = Walls(y);
    std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, {FloorBox(floor, FLOOR_DEPTH, FLOOR_PICTURE, TILE)}},
        {"drop", {0, 0, 0}, {drop_floor}}, // seen, never stood on
        {"walls", {0, 0, 0}, walls},
        {"pads", {0, 0, 0}, Pads(y)},
    };
    for (const ScenePiece &piece : Preview(y))
        pieces.push_back(piece);
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {0, y + 4, 0}, {}, {0x38, 0x38, 0x48}},
        {1, {-6, y + 12, -6}, {0, y, 8}, {0xD0, 0xD0, 0xB0}},
    };
    std::string path = HUB;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", FloorAndWallsCollision(floor, walls)) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
