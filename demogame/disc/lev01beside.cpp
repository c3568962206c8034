// Level 1's sights outside its walls, clear of the run: a windmill whose
// sails turn, a lantern that bobs and turns shedding specks, a fountain of
// sparks on a pillar and smoke from a chimney.
#include "demogame/disc/beside.h"
#include "demogame/disc/levelfiles.h"

static const char *const SAILS = "windmill_sails", *const LANTERN = "lantern";
// The walls stand from this far below the run's floor.
static const float WALLS_FOOT = 4.0f;
static const float PI = 3.14159265f;

// Places beside the run: across from its middle line by dx (beyond the
// walls either side), up from its floor by dy, at z.
static KHVEC Beside(float dx, float dy, float z) { return {LEVEL1_START.x + dx, LEVEL1_START.y + dy, z}; }

static const KHVEC WINDMILL = Beside(8.5f, -WALLS_FOOT, -30.0f), SAILS_HUB = Beside(8.5f, 4.8f, -30.75f);
static const KHVEC LANTERN_REST = Beside(-6.5f, 3.5f, 10.0f);
static const KHVEC FOUNTAIN = Beside(6.0f, -WALLS_FOOT, 0.0f), CHIMNEY = Beside(-6.5f, -WALLS_FOOT, -60.0f);
static const float FOUNTAIN_HEIGHT = 6.6f, CHIMNEY_HEIGHT = 8.5f;

// A column standing up from its foot, half wide either way.
static SceneBox Column(float half, float height, int picture)
{
    return {{-half, 0, -half}, {half, height, half}, picture, 1.0f};
}

std::vector<ScenePiece> Level1BesidePieces(int stone_picture, int cloth_picture, int glow_picture)
{
    const float sail = 2.4f, sail_half_width = 0.25f, thin = 0.05f;
    return {
        {"windmill", WINDMILL, {Column(0.6f, 9.5f, stone_picture)}},
        // The sails about their hub, facing the run's camera.
        {SAILS,
         SAILS_HUB,
         {{{-sail, -sail_half_width, -thin}, {sail, sail_half_width, thin}, cloth_picture, 1.0f},
          {{-sail_half_width, -sail, -thin}, {sail_half_width, sail, thin}, cloth_picture, 1.0f},
          {{-0.35f, -0.35f, -0.2f}, {0.35f, 0.35f, 0.1f}, stone_picture, 1.0f}}},
        {LANTERN,
         LANTERN_REST,
         {{{-0.35f, -0.45f, -0.35f}, {0.35f, 0.45f, 0.35f}, glow_picture, 1.0f},
          {{-0.45f, 0.45f, -0.45f}, {0.45f, 0.6f, 0.45f}, stone_picture, 1.0f}}},
        {"fountain", FOUNTAIN, {Column(0.5f, FOUNTAIN_HEIGHT, stone_picture)}},
        {"chimney", CHIMNEY, {Column(0.6f, CHIMNEY_HEIGHT, stone_picture)}},
    };
}

// The sails turn once every 120 updates; the lantern rises, turning half
// round, and sinks back, shedding specks of the general effects.
static std::vector<ObjectDesc> SceneObjects(void)
{
    ObjectDesc sails;
    sails.name = SAILS;
    sails.anim_speed = 0.25f;
    sails.loop = 1;
    // A third of a turn every 10 frames: slopes that keep the speed even
    // through the keys (the end keys' slopes are halved).
    const float third = 2.0f * PI / 3.0f;
    for (int k = 0; k <= 3; k++) {
        WaypointDesc w;
        w.pos = SAILS_HUB;
        w.rot = {0, 0, third * (float)k};
        w.speed = k == 0 || k == 3 ? 2.0f : 0.5f;
        w.time = k < 3 ? 10 : 0;
        sails.waypoints.push_back(w);
    }
    ObjectDesc lantern = SwayingTwinkler(LANTERN, 0.5f, LANTERN_REST, {0, 1.2f, 0}, {0, PI, 0}, -3, {0, 0.7f, 0});
    return {sails, lantern};
}

static std::vector<PlacedEffect> Emitters(void)
{
    return {
        {"sparks", {FOUNTAIN.x, FOUNTAIN.y + FOUNTAIN_HEIGHT + 0.1f, FOUNTAIN.z}},
        {"smoke", {CHIMNEY.x, CHIMNEY.y + CHIMNEY_HEIGHT + 0.1f, CHIMNEY.z}},
    };
}

bool WriteLevel1Beside(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                       const std::vector<NamedSpline> &splines, const ObjectDesc &lift)
{
    std::vector<ObjectDesc> objects = SceneObjects();
    objects.push_back(lift);
    return WriteBesideFiles(disc, level_path, pieces, splines,
                            {{SAILS, LANTERN, lift.name}, {SparkFountain(), RisingSmoke()}, Emitters(), objects});
}
