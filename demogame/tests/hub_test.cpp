// The hub over a fixture world: an area's spline with its doorway, five pads
// and the preview's path, a floor under part of it, and the player as a
// creature record moved by the test; the menu character on hand-made and
// loaded models.
#include "demogame/hub.h"

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/tests/chartest.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/worldscene.h"
#include "gamelib/terrain/tests/terrtest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum { EARTH = 0, NEAR_PAD_LEVEL = 13, NEAR_PAD_SLOT = 1, MENU_CHARACTER = 2 };

// The two heights differ so that a start position shows where its height came from: 0.5 when the
// floor below was found, 1.0 when the pad's own height was used.
const float FLOOR_Y = 0.5f, PAD_Y = 1.0f;

// Area 0's spline: the doorway along x at z 0 from -2 to 2; pads along x
// at z 10 with their fronts towards +z (slot 1's 1.5 away, slot 3's
// diagonal, slot 4's beyond the floor); the preview's path along x at z 15.
SceneSpline EarthHub(void)
{
    // The order of the points matters: 0 and 1 are the doorway, slot n has its pad at 2 + 2n and
    // its front at 3 + 2n, and 12 to 16 are the preview's path. Slot 2, for example, uses points 6
    // and 7.
    return {"earth_hub",
            {{-2, 0, 0},
             {2, 0, 0},
             {-8, PAD_Y, 10},
             {-8, PAD_Y, 11},
             {-4, PAD_Y, 10},
             {-4, PAD_Y, 11.5f},
             {0, PAD_Y, 10},
             {0, PAD_Y, 11},
             {4, PAD_Y, 10},
             {5, PAD_Y, 11},
             {8, PAD_Y, 10},
             {8, PAD_Y, 14},
             {-4, 3, 15},
             {-2, 3, 15},
             {0, 3, 15},
             {2, 4, 15},
             {4, 3, 15}}};
}

// The hub's world and floor (x -10 to 10, z 0 to 15), the player on it;
// the engine started.
void LoadHub(void)
{
    WorldScene world;
    world.splines.push_back(EarthHub());
    LoadWorldScene(world);
    // Checks that the spline was bound to its table entry by name. A failure leaves only this
    // function, not the test that called it.
    ASSERT_NE(SplTab[SPL_EARTH_HUB].spline, nullptr);
    // The floor ends at z 15, so a start in front of slot 4, at z 18, has no ground below it.
    LoadTestLevel("HUBFLOOR", TerFileBytes({TerPiece({TerFloorQuad(-10, 0, 10, 15, FLOOR_Y)})}));
    Level = LEVEL_HUB;
    LDATA = &LData[LEVEL_HUB];
    Hub = -1;
    // -1 means that no change is pending. Any other value, 0 included, blocks the doorway and the
    // pads.
    new_level = new_mode = -1;
    hub_vr_level = -1;
    memset(Character, 0, sizeof Character);
    player->used = player->on = 1;
}

void StartHub(void)
{
    // The engine must be running before the world is loaded. LoadHub is separate because the
    // AddCreature test starts its engine through StartCharacters instead.
    StartTerrainTests();
    LoadHub();
}

GameObject *Player(void) { return &player->obj; }

// Sets one update's movement. The doorway test looks at the path from oldpos to pos, so both ends
// have to be given.
void Walk(KHVEC from, KHVEC to)
{
    Player()->oldpos = from;
    Player()->pos = to;
}

TEST(HubFromLevel, FindsTheFirstAreaAndSlotAndKeepsBothGlobalsOnAMiss)
{
    const struct {
        int level, area, hub, slot;
    } cases[] = {
        {13, 0, 0, 1},
        {15, 2, 2, 4},
        {3, 3, 3, 3},
        {LEVEL_TITLES, -1, 5, 6}, // in no area: the globals as they were
        {-1, -1, 5, 6},           // not the empty slots
    };
    for (const auto &c : cases) {
        // No row that finds its level expects 5 or 6, so a hit must have written both globals, and
        // a miss must have written neither.
        temp_hub = 5;
        temp_hublevel = 6;
        EXPECT_EQ(HubFromLevel(c.level), c.area) << c.level;
        EXPECT_EQ(temp_hub, c.hub) << c.level;
        EXPECT_EQ(temp_hublevel, c.slot) << c.level;
    }
}

CONSOLE_TEST(HubStart, StandsTwiceThePadToFrontDistanceOutFacingAwayOnTheGroundBelow)
{
    InFreshProcess([] {
        StartHub();
        // The start is the pad plus twice the step to its front. For slot 1, z 10 with the front
        // at 11.5 gives 10 + 2 * 1.5 = 13. For slot 3, (4, 10) with the front at (5, 11) gives (6,
        // 12), and the diagonal is 0x2000, an eighth of the 0x10000 turn.
        const struct {
            const char *what;
            int last_level;
            KHVEC start;
            unsigned short yaw;
            int area, slot;
        } cases[] = {
            {"level 13 (area 0, slot 1): on the floor", 13, {-4, FLOOR_Y, 13}, 0, 0, 1},
            {"a diagonal front", 12, {6, FLOOR_Y, 12}, 0x2000, 0, 3},
            {"beyond the floor: the pad's height", 0, {8, PAD_Y, 18}, 0, 0, 4},
            {"an area without spline: the origin", 7, {0, 0, 0}, 0x1234, 1, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            last_level = c.last_level;
            // A yaw that no pad produces: the row without a spline shows it left alone, the others
            // show it replaced.
            Player()->yaw = 0x1234;
            // Not the origin, so the last row proves that the origin is really written and not
            // just left over.
            KHVEC start = {9, 9, 9};
            HubStart(Player(), 0, &start);
            EXPECT_NEAR(start.x, c.start.x, 1e-4f);
            EXPECT_NEAR(start.y, c.start.y, 1e-4f);
            EXPECT_NEAR(start.z, c.start.z, 1e-4f);
            // A few angle units are allowed for rounding in the trigonometry.
            EXPECT_NEAR(Player()->yaw, c.yaw, 2);
            EXPECT_EQ(temp_hub, c.area);
            EXPECT_EQ(temp_hublevel, c.slot);
        }
    });
}

CONSOLE_TEST(HubSelect, TheDoorwayIsCrossedOnlyWithinItsSegmentAndNotWhileAChangeIsPending)
{
    InFreshProcess([] {
        StartHub();
        // The doorway lies on z 0 between x -2 and 2. Going towards +z enters the area and going
        // towards -z leaves it. A path at x 5 or -5 crosses the line but misses the segment, and
        // one from z 1 to 2 never crosses it.
        const struct {
            const char *what;
            KHVEC from, to;
            int hub_before, pending_level, hub_after;
        } cases[] = {
            {"entering", {0, 0, -1}, {0, 0, 1}, -1, -1, EARTH},
            {"leaving", {0, 0, 1}, {0, 0, -1}, EARTH, -1, -1},
            {"entering beyond the doorway's end", {5, 0, -1}, {5, 0, 1}, -1, -1, -1},
            {"leaving beyond the doorway's end", {-5, 0, 1}, {-5, 0, -1}, EARTH, -1, EARTH},
            {"standing on the line's inner side", {0, 0, 1}, {0, 0, 2}, -1, -1, -1},
            {"entering while a level change is pending", {0, 0, -1}, {0, 0, 1}, -1, 3, -1},
            {"leaving while a level change is pending", {0, 0, 1}, {0, 0, -1}, EARTH, 3, EARTH},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            Hub = c.hub_before;
            new_level = c.pending_level;
            Walk(c.from, c.to);
            HubSelect(Player());
            EXPECT_EQ(Hub, c.hub_after);
        }
        // The last row left a level change pending, which would block the entry by itself. It is
        // cleared so that only the mode change can be the cause.
        new_level = -1;
        new_mode = 0;
        Hub = -1;
        Walk({0, 0, -1}, {0, 0, 1});
        HubSelect(Player());
        EXPECT_EQ(Hub, -1) << "a mode change pending";
    });
}

CONSOLE_TEST(HubLevelSelect, TheNearestPadNamesItsLevelAndIsEnteredStandingOnTheGroundCloseToIt)
{
    InFreshProcess([] {
        StartHub();
        // Naming a pad takes less than 3 units: z 7 is exactly 3 from slot 1's pad and finds
        // nothing. Entering also takes less than the pad-to-front distance, 1.5 for slot 1, so z
        // 12 at 2 units away only names it. Of the ground values tried, only 2 lets the player in;
        // 0, 1 and 3 do not.
        const struct {
            const char *what;
            KHVEC at;
            unsigned char ground;
            int hub, pending_mode, slot, entered;
        } cases[] = {
            {"two pads within 3 units: the nearer", {-1.5f, 0, 10}, 2, EARTH, -1, 2, -1},
            {"two pads at equal distance: the lower slot", {-2, 0, 10}, 2, EARTH, -1, 1, -1},
            {"on the pad, on the ground", {-4, 0, 10.2f}, 2, EARTH, -1, 1, 13},
            {"on the pad, airborne", {-4, 0, 10.2f}, 0, EARTH, -1, 1, -1},
            {"on the pad, on a platform", {-4, 0, 10.2f}, 1, EARTH, -1, 1, -1},
            {"on the pad, on a platform on the ground", {-4, 0, 10.2f}, 3, EARTH, -1, 1, -1},
            {"near but beyond the front point's distance", {-4, 0, 12}, 2, EARTH, -1, 1, -1},
            {"3 units away", {-4, 0, 7}, 2, EARTH, -1, -1, -1},
            {"outside every area", {-4, 0, 10.2f}, 2, -1, -1, -1, -1},
            {"an area without spline", {-4, 0, 10.2f}, 2, 1, -1, -1, -1},
            {"a mode change pending", {-4, 0, 10.2f}, 2, EARTH, 0, -1, -1},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // Leftovers from an earlier pad, so the rows that find none show that slot and text
            // are cleared and not merely never set.
            HubLevel = 4;
            HubLevelText = "stale";
            hub_vr_level = -1;
            new_level = -1;
            new_mode = c.pending_mode;
            Player()->pos = c.at;
            Player()->ground = c.ground;
            HubLevelSelect(Player(), c.hub);
            EXPECT_EQ(HubLevel, c.slot);
            EXPECT_EQ(new_level, c.entered);
            if (c.slot == -1) {
                EXPECT_EQ(HubLevelText, nullptr);
                EXPECT_EQ(hub_vr_level, -1);
                continue;
            }
            EXPECT_EQ(hub_vr_level, c.slot);
            // This compares pointers: the text must be the name table's own entry for the current
            // language, not an equal string elsewhere.
            EXPECT_EQ(HubLevelText, LevelName[HData[EARTH].levels[c.slot]][Language]);
            EXPECT_EQ(HubLevelAngle, 0);
        }
        // The last row left a mode change pending, under which no pad would be found and the angle
        // would not be set.
        new_mode = -1;
        Player()->pos = {4, 0, 10};
        HubLevelSelect(Player(), EARTH);
        EXPECT_NEAR(HubLevelAngle, 0x2000, 2) << "from the pad towards its diagonal front";
    });
}

// The preview of slot 2 in area 0, the player's rail position across the
// hub at `across`, the angles and the HUD wobble at 0.
struct Preview {
    // best_cRPos points at this member, so the object must stay in scope, and must not be copied,
    // for as long as the preview is being moved.
    RailPosition rail = {};
    Preview(float across)
    {
        rail.across = across;
        best_cRPos = &rail;
        Hub = EARTH;
        hub_vr_level = 2;
        // The angles start at 0, so what one update adds can be read off directly.
        hub_vr_xrot = hub_vr_yrot = 0;
        panel_head_xrot = panel_head_yrot = 0;
    }
    // The rail dies with the object, so the global must not go on pointing at it.
    ~Preview() { best_cRPos = nullptr; }
};

CONSOLE_TEST(HubMoveVR, ThePreviewFollowsItsPathAcrossTheHub)
{
    InFreshProcess([] {
        StartHub();
        // Five points make four equal parts. 0.625 * 4 = 2.5 falls halfway between the third point
        // (0, 3) and the fourth (2, 4), which gives (1, 3.5). Values below 0 or above 1 stop at
        // the path's ends.
        const struct {
            float across;
            KHVEC target;
        } cases[] = {
            {0.0f, {-4, 3, 15}},   {0.5f, {0, 3, 15}}, {0.625f, {1, 3.5f, 15}},
            {1.0f, {4, 3, 15}},    {1.5f, {4, 3, 15}}, {-0.5f, {-4, 3, 15}}, // off the rails: its ends
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.across);
            Preview preview(c.across);
            // Starting from the origin, one update covers a tenth of the way, so the expected
            // position is simply the target times 0.1.
            hub_vr_pos = {0, 0, 0};
            Player()->pos = {0, 0, 15};
            HubMoveVR();
            EXPECT_NEAR(hub_vr_pos.x, c.target.x * 0.1f, 1e-5f);
            EXPECT_NEAR(hub_vr_pos.y, c.target.y * 0.1f, 1e-5f);
            EXPECT_NEAR(hub_vr_pos.z, c.target.z * 0.1f, 1e-5f);
        }
        Preview preview(0.5f);
        hub_vr_pos = {7, 7, 7};
        // Must come after the Preview is built, because its constructor sets Hub to the area.
        Hub = -1;
        HubMoveVR();
        EXPECT_EQ(hub_vr_pos.x, 7.0f) << "outside the areas the preview stays";
    });
}

CONSOLE_TEST(HubMoveVR, ThePreviewShrinksBeyond8UnitsToNothingIn30FramesAndGrowsBackWithin7)
{
    InFreshProcess([] {
        StartHub();
        Preview preview(0.5f);
        // Already at the middle of its path, where 0.5 across puts it, so following does not
        // change the distances used below.
        hub_vr_pos = {0, 3, 15};
        hub_vr_scale = hub_vr_newscale = 1.0f;
        Player()->pos = {0, 0, 6.5f}; // 8.5 away
        HubMoveVR();
        EXPECT_EQ(hub_vr_newscale, 0.0f);
        EXPECT_EQ(hub_vr_scale, 1.0f) << "the scale moves before the distance is read";
        // The scale changes by a thirtieth in each update, so it is still above 0 after 29 and
        // reaches it on the 30th. The call before the loop only set the target.
        for (int frame = 1; frame < 30; frame++) {
            HubMoveVR();
            ASSERT_GT(hub_vr_scale, 0.0f) << frame;
        }
        HubMoveVR();
        EXPECT_EQ(hub_vr_scale, 0.0f);
        HubMoveVR();
        EXPECT_EQ(hub_vr_scale, 0.0f) << "held at its target";

        // Between 7 and 8 units the last target is kept, so a player standing near one limit does
        // not make the preview flicker. The same distance is tried again below with the preview
        // shown.
        Player()->pos = {0, 0, 7.5f}; // 7.5: between the two
        HubMoveVR();
        EXPECT_EQ(hub_vr_newscale, 0.0f);
        // The distance is measured on the ground. With the 3 units of height counted in, 6.5 would
        // be about 7.16, beyond the limit of 7, and the preview would not come back.
        Player()->pos = {0, 0, 8.5f}; // 6.5
        HubMoveVR();
        EXPECT_EQ(hub_vr_newscale, 1.0f);
        for (int frame = 1; frame < 30; frame++) {
            HubMoveVR();
            ASSERT_LT(hub_vr_scale, 1.0f) << frame;
        }
        HubMoveVR();
        EXPECT_EQ(hub_vr_scale, 1.0f);
        Player()->pos = {0, 0, 7.5f};
        HubMoveVR();
        EXPECT_EQ(hub_vr_newscale, 1.0f) << "between the two it stays shown";

        // Losing the pad sets the scale and its target to 0 at once, without the 30-frame shrink.
        hub_vr_level = -1;
        HubMoveVR();
        EXPECT_EQ(hub_vr_scale, 0.0f) << "no pad";
        EXPECT_EQ(hub_vr_newscale, 0.0f);
    });
}

CONSOLE_TEST(HubMoveVR, ThePreviewTurnsToThePlayerWithTheHudWobble)
{
    InFreshProcess([] {
        StartHub();
        // From the preview at (0, 3, 15), a head 5 units higher and 5 away is 45 degrees up, or
        // -0x2000. The wobble crosses over: its x part is added to the turn (0x4000 + 0x300) and
        // its y part to the pitch (-0x200).
        const struct {
            const char *what;
            KHVEC player;
            float head;
            short wobble_x, wobble_y;
            int xrot_goal, yrot_goal;
        } cases[] = {
            {"straight along +z, the head level", {0, 0, 20}, 3, 0, 0, 0, 0},
            {"along +x", {5, 0, 15}, 3, 0, 0, 0, 0x4000},
            {"the head above: pitched up", {0, 0, 20}, 8, 0, 0, -0x2000, 0},
            {"with the wobble", {5, 0, 15}, 3, 0x300, -0x200, -0x200, 0x4300},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            Preview preview(0.5f);
            hub_vr_pos = {0, 3, 15};
            // Set after the Preview is built, since its constructor clears both wobble angles.
            panel_head_xrot = c.wobble_x;
            panel_head_yrot = c.wobble_y;
            Player()->pos = c.player;
            Player()->top = c.head;
            HubMoveVR();
            // Shift 2 goes a quarter of the way.
            EXPECT_NEAR((short)hub_vr_xrot, (short)(c.xrot_goal & 0xffff) / 4, 3);
            // The casts bring the goal back to a signed angle before dividing: 0x4300 gives
            // 0x10c0, and -0x2000 gives -0x800 instead of a large positive number.
            EXPECT_NEAR((short)hub_vr_yrot, (short)(c.yrot_goal & 0xffff) / 4, 3);
        }
    });
}

// The creatures' update on the hub, once per update.
void HubUpdate(void)
{
    // The order matters: this call settles the area that the pad search is given on the next line,
    // and that search sets the pad whose preview is moved last, so all three agree within one
    // update.
    HubSelect(Player());
    HubLevelSelect(Player(), Hub);
    HubMoveVR();
}

CONSOLE_TEST(Hub, APlayerWalksInThroughTheDoorwayStopsAtAPadAndWalksIntoItsLevel)
{
    InFreshProcess([] {
        StartHub();
        RailPosition rail = {};
        rail.across = 0.5f; // the preview's path point 14, in front of slot 2
        best_cRPos = &rail;
        Player()->ground = 2;
        Player()->top = 2.0f;
        Player()->pos = {0, FLOOR_Y, -3};
        auto step_to = [](float z) {
            // The walk also stops when a level change appears, so a later check can see where the
            // player was let in. Steps of 0.25 are exact in binary, so the positions do not drift.
            while (Player()->pos.z < z && new_level == -1) {
                Player()->oldpos = Player()->pos;
                Player()->pos.z += 0.25f;
                HubUpdate();
            }
        };
        step_to(-0.5f);
        EXPECT_EQ(Hub, -1);
        step_to(0.5f);
        EXPECT_EQ(Hub, EARTH) << "through the doorway";
        EXPECT_EQ(HubLevelText, nullptr);
        // Near enough to be named but not entered, and 6.25 from the preview, within the 7 units
        // that make it grow.
        step_to(8.75f); // 1.25 from slot 2's pad, its front 1 away
        ASSERT_EQ(new_level, -1);
        EXPECT_EQ(HubLevel, 2);
        // Standing still long enough for both movements: the scale needs 30 updates, and after 90
        // a gap of 15 units has shrunk to about 0.001.
        for (int update = 0; update < 90; update++)
            HubUpdate();
        EXPECT_EQ(HubLevelText, LevelName[17][Language]);
        EXPECT_EQ(hub_vr_level, 2);
        EXPECT_EQ(hub_vr_scale, 1.0f) << "the preview shown";
        EXPECT_NEAR(hub_vr_pos.z, 15.0f, 0.01f);
        step_to(10.0f);
        EXPECT_EQ(new_level, 17);
        // The step to z 9 is exactly 1 from the pad, the same as its front, and does not count. At
        // 9.25 the distance is 0.75 and the level is entered.
        EXPECT_NEAR(Player()->pos.z, 9.25f, 1e-5f);
        best_cRPos = nullptr;
    });
}

// The player's creature on the hub: coming back from a level with a pad,
// twice the pad-to-front distance out from that pad facing away from it;
// from elsewhere at the hub's fixed start.
CONSOLE_TEST(AddCreature, ThePlayerComingBackToTheHubStandsInFrontOfThePadOfTheLevelLeft)
{
    InFreshProcess([] {
        static const signed char models[] = {VROMP, -1};
        StartCharacters(LEVEL_HUB, models);
        PutCharacters({{ModelMember(VROMP), ModelBytes()}});
        LoadCharacterModels();
        KhTrigInit();
        // LoadHub and not StartHub, since StartCharacters has already started the engine.
        LoadHub();
        ResetGame(); // each level's hub
        const KHVEC fixed = {0.0f, 7.85f, 2.5f};
        // Level 7 is found in area 1, slot 0, but that area has no spline. The player then gets
        // the fixed start, not the origin that HubStart alone would give.
        const struct {
            const char *what;
            int last_level;
            KHVEC start;
            unsigned short yaw;
            int hub, slot;
        } cases[] = {
            {"from level 1 (slot 0)", 1, {-8, FLOOR_Y, 12}, 0, 0, 0},
            {"from level 13 (slot 1): twice the pad-to-front distance out", 13, {-4, FLOOR_Y, 13}, 0, 0, 1},
            {"from level 17 (slot 2)", 17, {0, FLOOR_Y, 12}, 0, 0, 2},
            {"from level 12 (slot 3): a diagonal front", 12, {6, FLOOR_Y, 12}, 0x2000, 0, 3},
            {"from level 0 (slot 4): beyond the floor, the pad's height", 0, {8, PAD_Y, 18}, 0, 0, 4},
            {"from level 7, in an area without pads: the fixed start", 7, fixed, 0, 1, 0},
            {"from the titles: the fixed start", LEVEL_TITLES, fixed, 0, -1, -1},
            {"from game over: the fixed start", LEVEL_GAMEOVER, fixed, 0, -1, -1},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            memset(Character, 0, sizeof Character);
            // A level in no area leaves these two as they were, so the rows for the titles and
            // game over can expect -1 only if they are reset here.
            temp_hub = temp_hublevel = -1;
            last_level = c.last_level;
            ASSERT_EQ(AddCreature(VROMP, 0, -1), 1);
            EXPECT_NEAR(Player()->pos.x, c.start.x, 1e-4f);
            EXPECT_NEAR(Player()->pos.y, c.start.y, 1e-4f);
            EXPECT_NEAR(Player()->pos.z, c.start.z, 1e-4f);
            EXPECT_EQ(Player()->startpos.z, Player()->pos.z) << "a restart on the hub begins there too";
            EXPECT_NEAR(Player()->yaw, c.yaw, 2);
            EXPECT_EQ(temp_hub, c.hub);
            EXPECT_EQ(temp_hublevel, c.slot);
            EXPECT_EQ(Hub, -1) << "until a doorway is crossed";
            // Each row adds its own player, so this one has to go before the next.
            RemoveCreature(player);
        }
    });
}

// What the renderer was handed for scene objects.
std::vector<std::pair<const KHGOBJ *, KHMTX>> drawn_objects;

} // namespace

// It stands outside the unnamed namespace, whose internal linkage would hide the symbol from the
// linker's wrapping. It returns 0, and the frame is still expected after the preview, so drawing
// must not depend on this result.
extern "C" int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m)
{
    drawn_objects.push_back({object, *m});
    return 0;
}

namespace {

TEST(HubDrawItems, DrawsTheLevelsPreviewThenTheFrameOnlyWhileShownInAnArea)
{
    NamedScene scene({"frame", "level 17"});
    KHGSCENE *scene_ptr = &scene.scene;
    // Kept to be put back at the end, because the entries are about to point at locals of this
    // test.
    const ObjectTable saved_frame = ObjTab[29], saved_level = ObjTab[30 + 17];
    // scene_var is the address of a scene pointer, which is why a named local is needed and not
    // just the scene's address.
    ObjTab[29].scene_var = ObjTab[30 + 17].scene_var = &scene_ptr;
    ObjTab[29].handle.special = &scene.specials[0];
    // Level n has its preview at entry 30 + n, and slot 2 of area 0 holds level 17. The frame is
    // first in the scene but drawn second, so the two objects' indices are swapped in the checks
    // below.
    ObjTab[30 + 17].handle.special = &scene.specials[1];
    const struct {
        const char *what;
        int hub, slot;
        float scale;
        size_t drawn;
    } cases[] = {
        {"slot 2 of area 0 (level 17)", EARTH, 2, 0.5f, 2},
        {"scaled to nothing", EARTH, 2, 0.0f, 0},
        {"outside the areas", -1, 2, 0.5f, 0},
        {"no pad", EARTH, -1, 0.5f, 0},
        {"an empty slot", EARTH, 5, 0.5f, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drawn_objects.clear();
        Hub = c.hub;
        hub_vr_level = c.slot;
        hub_vr_scale = c.scale;
        hub_vr_pos = {1, 2, 3};
        hub_vr_xrot = hub_vr_yrot = 0;
        HubDrawItems();
        ASSERT_EQ(drawn_objects.size(), c.drawn);
        if (c.drawn == 0)
            continue;
        EXPECT_EQ(drawn_objects[0].first, scene.objs[1]) << "the level's preview first";
        EXPECT_EQ(drawn_objects[1].first, scene.objs[0]);
        // Both objects must share one placement: the scale on the diagonal and the preview's
        // position in the matrix's last row.
        for (const auto &[object, m] : drawn_objects) {
            EXPECT_FLOAT_EQ(m.m[0][0], c.scale);
            EXPECT_FLOAT_EQ(m.m[3][0], 1.0f);
            EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
            EXPECT_FLOAT_EQ(m.m[3][2], 3.0f);
        }
    }
    ObjTab[29] = saved_frame;
    ObjTab[30 + 17] = saved_level;
    Hub = -1;
    hub_vr_level = -1;
}

// The menu character on a hand-made model in slot 1: continue, quit and
// idle clips of 4 frames.
struct MenuCharacter : testing::Test {
    HandModel hand{MENU_CHARACTER,
                   {{ACT_LOSE, {0, 0, 1, 0, 4}}, {ACT_WIN, {0, 0, 1, 0, 4}}, {ACT_IDLE, {0, 0, 1, ANIM_LOOP, 4}}}};
    // Gives the model a non-null object without loading one. It is only an int, so a test that
    // really draws must use a loaded model, as the DrawTempCharacter test does.
    int fake_object = 0;
    void SetUp() override
    {
        CModel[1] = hand.model;
        // Must follow the copy above, which would overwrite it.
        CModel[1].obj = (KHHGOBJ *)&fake_object;
        // Both characters share slot 1, so a difference between them comes from the character
        // number and not from the model.
        CRemap[MENU_CHARACTER] = CRemap[99] = 1;
        Game.lives = 0;
        new_level = new_mode = -1;
    }
    void TearDown() override
    {
        // The slot's pointers lead into this fixture's own data, which goes away after the test.
        memset(&CModel[1], 0, sizeof CModel[1]);
        CRemap[MENU_CHARACTER] = CRemap[99] = -1;
        temp_character = -1;
        Level = -1;
    }
    // Updates until the level changes; the updates taken, 0 when none.
    static int UpdatesToLevelChange(int limit)
    {
        // Counting starts at 1, so a result of 0 can only mean that the limit was reached without
        // a change.
        for (int updates = 1; updates <= limit; updates++) {
            UpdateTempCharacter();
            if (new_level != -1)
                return updates;
        }
        return 0;
    }
};

TEST_F(MenuCharacter, TheGameOverChoiceLeavesWhenItsAnimationEnds)
{
    // With its clip the choice must wait for the four frames to play, at least 5 updates from time
    // 1. Without the clip it still has to leave, so the menu cannot hang. The hub row shows that
    // the same clip ending anywhere but game over changes neither level nor lives.
    const struct {
        const char *what;
        int level, action;
        bool clip;
        int lives, leaves_to, min_updates;
    } cases[] = {
        {"continue: 4 lives and the hub", LEVEL_GAMEOVER, ACT_LOSE, true, 4, LEVEL_HUB, 5},
        {"quit: the titles", LEVEL_GAMEOVER, ACT_WIN, true, 0, LEVEL_TITLES, 5},
        {"the same clip ending on the hub", LEVEL_HUB, ACT_LOSE, true, 0, -1, 0},
        {"continue without its clip", LEVEL_GAMEOVER, ACT_LOSE, false, 4, LEVEL_HUB, 2},
        {"quit without its clip", LEVEL_GAMEOVER, ACT_WIN, false, 0, LEVEL_TITLES, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row left a level change pending and perhaps lives, either of which would
        // spoil this row's result.
        SetUp();
        if (!c.clip)
            CModel[1].anmdata[c.action] = nullptr;
        Level = c.level;
        ResetTempCharacter(MENU_CHARACTER, 63);
        EXPECT_EQ(TempAnim.time, 1.0f);
        // The choice is requested after the reset, as the menu's next action, and the updates have
        // to take it up themselves.
        TempAnim.new_action = (short)c.action;
        int updates = UpdatesToLevelChange(40);
        EXPECT_EQ(new_level, c.leaves_to);
        EXPECT_EQ(Game.lives, c.lives);
        if (c.leaves_to != -1) {
            EXPECT_GE(updates, c.min_updates) << "not before the clip has played";
            // Leaving also puts the idle action back and clears the finished flag, so the same
            // ending is not acted on twice.
            EXPECT_EQ(TempAnim.new_action, ACT_IDLE);
            EXPECT_EQ(TempAnim.finished, 0);
        }
    }
}

TEST_F(MenuCharacter, NothingMovesWithoutACharacterOrItsModel)
{
    // -1 is no character at all, and 5 is one that this fixture gives no model.
    for (int character : {-1, 5}) {
        ResetTempCharacter(character, ACT_IDLE);
        // Planted after the reset, so any animation step would show as a changed time.
        TempAnim.time = 2.0f;
        TempAnim.action = 3;
        UpdateTempCharacter();
        EXPECT_EQ(TempAnim.time, 2.0f) << character;
        EXPECT_EQ(TempAnim.old_action, ACT_IDLE) << character;
    }
}

TEST_F(MenuCharacter, Character99IsAnimated)
{
    Level = 13;
    // The reset starts the time at 1, so anything above that shows that the clip has advanced.
    ResetTempCharacter(99, ACT_IDLE);
    UpdateTempCharacter();
    EXPECT_GT(TempAnim.time, 1.0f);
}

// Menu characters on a loaded model, the draws caught.
std::vector<KHMTX> rendered;

} // namespace

// The linker's wrap option binds this name to the real function, so the wrapper below can record a
// draw and still carry it out.
extern "C" int __real__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(
    const KHHGOBJ *, const KHMTX *, int, const short *, const KHMTX *, unsigned int *const *);
extern "C" int __wrap__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(
    const KHHGOBJ *obj, const KHMTX *world, int n, const short *list, const KHMTX *joints, unsigned int *const *weights)
{
    // Only the world matrix is kept, as a copy taken before the real call.
    rendered.push_back(*world);
    return __real__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(obj, world, n, list, joints, weights);
}

namespace {

CONSOLE_TEST(DrawTempCharacter, PosedAlwaysDrawnWhenToldLargerOnTheHubAndNeverCharacter99)
{
    InFreshProcess([] {
        static const signed char models[] = {MENU_CHARACTER, -1};
        StartCharacters(LEVEL_GAMEOVER, models);
        PutCharacters({{ModelMember(MENU_CHARACTER), ModelBytes()}});
        LoadCharacterModels();
        ASSERT_NE(CRemap[MENU_CHARACTER], -1);
        // Character 99 gets a model that is known to be loaded, so its not being drawn cannot come
        // from a missing one.
        CRemap[99] = CRemap[MENU_CHARACTER];
        const struct {
            const char *what;
            int level, character, now;
            size_t drawn;
            float scale, y;
        } cases[] = {
            {"game over", LEVEL_GAMEOVER, MENU_CHARACTER, 1, 1, 1.0f, 0.0f},
            {"the hub", LEVEL_HUB, MENU_CHARACTER, 1, 1, 5.0f, 11.0f},
            {"posed only", LEVEL_HUB, MENU_CHARACTER, 0, 0, 0, 0},
            {"character 99", 13, 99, 1, 0, 0, 0},
            {"none", LEVEL_TITLES, -1, 1, 0, 0, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            Level = c.level;
            ResetTempCharacter(c.character, ACT_IDLE);
            rendered.clear();
            // A planted value: posing replaces it, so the check below can tell a character that
            // was posed but not drawn from one that was skipped altogether.
            temp_action = -2;
            DrawTempCharacter(c.now);
            ASSERT_EQ(rendered.size(), c.drawn);
            // Posing does not depend on the draw flag: the row with 0 still expects it, while
            // character 99 and no character at all do not.
            bool posed = c.character == MENU_CHARACTER;
            EXPECT_EQ(temp_action != -2, posed);
            if (c.drawn) {
                // The diagonal holds the bare scale only because the figure is not turned. On the
                // hub it is five times as large and also moved, to y 11 and z 30.25.
                EXPECT_FLOAT_EQ(rendered[0].m[0][0], c.scale);
                EXPECT_FLOAT_EQ(rendered[0].m[1][1], c.scale);
                EXPECT_FLOAT_EQ(rendered[0].m[3][1], c.y);
                EXPECT_FLOAT_EQ(rendered[0].m[3][2], c.level == LEVEL_HUB ? 30.25f : 0.0f);
            }
        }
    });
}

} // namespace
