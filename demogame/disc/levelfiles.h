// The three levels' layouts, shared by the disc program that writes them and
// the tests that read them back, and the writers of their small files: the
// fruit row, the light set, pad records and floor collision.
#pragma once

#include "khmath/khvec.h"
#include "writers/terwrite.h"

#include <string>
#include <vector>

// Level 1: a walled course along +z from the fixed start to the finish,
// with a gap to jump across it.
constexpr KHVEC LEVEL1_START = {-34.99f, 1.82f, -90.98f};
constexpr KHVEC LEVEL1_FINISH = {-34.99f, 1.82f, 36.0f};
constexpr float LEVEL1_SAFE_Y = -10.0f;
constexpr float LEVEL1_HALF_WIDTH = 4.0f, LEVEL1_WALL_HEIGHT = 2.5f;
constexpr float LEVEL1_NEAR_Z = -96.98f, LEVEL1_FAR_Z = 42.0f; // the floor's ends
constexpr float LEVEL1_GAP_NEAR_Z = -50.0f, LEVEL1_GAP_FAR_Z = -48.5f;
// A pit too wide to jump near the finish, crossed on the turtle's back.
constexpr float LEVEL1_FERRY_GAP_NEAR_Z = 27.5f, LEVEL1_FERRY_GAP_FAR_Z = 32.0f;
enum { LEVEL1_FRUIT = 5 };
constexpr float LEVEL1_FIRST_FRUIT_Z = -88.48f, LEVEL1_FRUIT_STEP = 1.5f, LEVEL1_FRUIT_LIFT = 0.5f;
// Level 1's bonus section: a walled yard up beside the course's right wall,
// reached by the transporter that stands on the run line and left by the
// one at the yard's far end, which sets the hero down on the run further on.
// Each waits a step above the ground, to be jumped onto (a ride begins on
// a landing), and sets the hero down level with the ground it reaches.
constexpr float LEVEL1_BONUS_X = LEVEL1_START.x + 8.5f, LEVEL1_BONUS_Y = LEVEL1_START.y + 3.5f;
constexpr float LEVEL1_BONUS_HALF_WIDTH = 2.5f, LEVEL1_BONUS_NEAR_Z = 12.0f, LEVEL1_BONUS_FAR_Z = 26.0f;
constexpr float LEVEL1_TRANSPORTER_STEP = 0.3f;
constexpr KHVEC LEVEL1_ENTRY_FROM = {LEVEL1_START.x, LEVEL1_START.y + LEVEL1_TRANSPORTER_STEP, 17.0f};
constexpr KHVEC LEVEL1_ENTRY_TO = {LEVEL1_BONUS_X, LEVEL1_BONUS_Y, 14.0f};
constexpr KHVEC LEVEL1_EXIT_FROM = {LEVEL1_BONUS_X, LEVEL1_BONUS_Y + LEVEL1_TRANSPORTER_STEP, 25.0f};
constexpr KHVEC LEVEL1_EXIT_TO = {LEVEL1_START.x, LEVEL1_START.y, 19.0f};
// Level 1's lift, behind the start to the right, off the way the run goes:
// its top flush with the floor when down and with the shelf behind it,
// against the near wall, when up. Its front faces the start.
constexpr float LEVEL1_LIFT_HALF_WIDTH = 1.0f, LEVEL1_LIFT_LENGTH = 2.5f, LEVEL1_LIFT_RISE = 1.5f;
constexpr float LEVEL1_SHELF_DEPTH = 2.0f;
constexpr KHVEC LEVEL1_LIFT_DOWN = {LEVEL1_START.x + 2.5f, LEVEL1_START.y, LEVEL1_NEAR_Z + LEVEL1_SHELF_DEPTH};
enum { LEVEL1_LIFT_TRAVEL = 90, LEVEL1_LIFT_HOLD = 90 };

// How far inside a course's near wall its camera keeps: less than the
// hero's radius, so that it stays behind him even against that wall.
constexpr float COURSE_CAMERA_INSIDE = 0.1f;

// Level 12: the second hero's shorter course along +z from its fixed start,
// in the fog.
constexpr KHVEC LEVEL12_START = {7.22f, 0.75f, 10.12f};
constexpr KHVEC LEVEL12_FINISH = {7.22f, 0.75f, 62.12f};
constexpr float LEVEL12_SAFE_Y = -10.0f, LEVEL12_HALF_WIDTH = 3.0f;
constexpr float LEVEL12_NEAR_Z = 4.12f, LEVEL12_FAR_Z = 68.12f;

// The hub: a floor around the fixed start, the doorway across the walk ahead
// and level 1's pad beyond it.
constexpr KHVEC HUB_START = {0.0f, 7.85f, 2.5f};
constexpr float HUB_DOORWAY_Z = 6.0f, HUB_DOORWAY_HALF_WIDTH = 4.0f, HUB_DOORWAY_HEIGHT = 2.2f;
constexpr float HUB_WALL_HEIGHT = 3.0f, HUB_WALL_THICKNESS = 0.5f;
constexpr KHVEC HUB_LEVEL1_PAD = {0.0f, 7.85f, 9.5f};
constexpr float HUB_PAD_FRONT = 2.0f; // a pad's front point lies this far towards the doorway
constexpr float HUB_MIN_X = -12.0f, HUB_MAX_X = 12.0f, HUB_MIN_Z = -8.0f, HUB_MAX_Z = 30.0f;
// Behind the floor's back edge, where a kerb stops the walk, the room drops
// away to its back wall: the camera stands over the drop, behind the player
// and inside the room, wherever he walks.
// The kerb stands higher than the hero's middle, a wall to him; a jump onto
// it lands on its top, which, wider than his radius, holds him there.
constexpr float HUB_KERB_HEIGHT = 0.6f, HUB_KERB_THICKNESS = 0.5f;
constexpr float HUB_BACK_WALL_Z = -17.5f, HUB_DROP_DEPTH = 4.0f;
// The camera line along the rail: this far behind the player and up.
constexpr float HUB_CAMERA_BEHIND = 8.0f, HUB_CAMERA_ABOVE = 6.0f;
// The hub's watchers as the game draws them: the menu character at 5 times
// its model, its feet on the far wall, where no camera looks past it at the
// player, and the masks at 7.5 times
// theirs, turning about their places; and the room the hub leaves them,
// which its views keep in sight.
constexpr float HUB_MENU_CHARACTER_Z = HUB_MAX_Z + HUB_WALL_THICKNESS / 2, HUB_MENU_CHARACTER_FEET_Y = 11.0f;
constexpr float HUB_MENU_CHARACTER_SCALE = 5.0f, HUB_MASK_SCALE = 7.5f;
constexpr float HUB_MENU_CHARACTER_HEIGHT = 3.2f, HUB_MENU_CHARACTER_REACH = 1.0f, HUB_MASK_REACH = 2.1f;

// Level 1's fruit rows along the run and in the bonus yard, and the hub's
// area spline, as written.
std::vector<KHVEC> Level1Fruit(void);
std::vector<KHVEC> Level1BonusFruit(void);
std::vector<KHVEC> HubSplinePoints(void);

// The titles: ground below the fixed camera, which looks straight down from
// 4 above the origin, and the logo on it; the ground ends short of the top
// of the picture, which shows the level's gradient sky.
constexpr float TITLES_GROUND_Y = 0.0f;
constexpr float TITLES_GROUND_HALF_WIDTH = 6.0f, TITLES_GROUND_NEAR_Z = -6.0f, TITLES_GROUND_FAR_Z = 0.15f;
constexpr float TITLES_LOGO_Z = 0.05f; // the logo's top row

struct NamedSpline {
    std::string name;
    std::vector<KHVEC> points;
};

// A rail (by its name's extension, "00" the first) along +z from near_z to
// far_z, one point every `step`: its edges half_width either side of x, its
// camera line `behind` back and `above` up.
std::vector<NamedSpline> StraightRail(float x, float y, float near_z, float far_z, float half_width, float behind,
                                      float above, float step = 2.0f, const std::string &extension = "00");

// A straight rail whose camera line, where it would pass the wall behind the
// course's near end, keeps from z `from` on instead, still moving a little
// with the player and rising: inside the course and behind him wherever he
// stands.
std::vector<NamedSpline> CameraLineFrom(std::vector<NamedSpline> rail, float from);

// The fruit file: the count, then each piece's x, y and z.
std::string FruitFile(const std::vector<KHVEC> &pieces);

struct LightDesc {
    int type; // 0 ambient, 1 directional
    KHVEC pos, target;
    unsigned char colour[3];
};

// The light-set file: the count, the ambient and directional counts, then the
// records; a directional light looks from pos at target.
std::string LightFile(const std::vector<LightDesc> &lights);

// A raw pad record (the host's PAD_BUTTON_* bits held) with the left stick
// at (x, y), -128 to 127, y up.
std::string PadRecord(unsigned buttons, int stick_x = 0, int stick_y = 0);

// A demo file of the recorded frames: the header (cursor, mode 1, count,
// capacity), then the frames.
std::string DemoFile(const std::vector<std::string> &frames);

// A floor quad's collision file: the given floors as one static piece.
struct FloorDesc {
    float x0, z0, x1, z1, y;
};
std::string FloorCollision(const std::vector<FloorDesc> &floors);
// A horizontal quad of plain ground facing up; the collision writer's own
// quads are ice.
TerPolyDesc GroundQuad(float x0, float z0, float x1, float z1, float y);
