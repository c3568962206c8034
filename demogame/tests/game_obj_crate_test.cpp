// The crate pass of a game object: landings that break or launch, a
// falling steel crate, and the push out of a crate's cell.
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/roster.h"
#include "demogame/surface.h"
#include "gamelib/terrain/terrain.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Puts one player and one crate group into the global tables that the crate pass reads. A test
// adds crates with PutCrate, sets the player's path with PlayerFromTo, runs CrateCollisions and
// then reads the crate and the player back. Tests that loop over cases call SetUp again, so
// whatever a case changes in these tables has to be put back here.
class CratePass : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        ClearGameObjects();
        memset(Character, 0, sizeof Character);
        // Every byte becomes 0xFF, so each entry reads as -1: no model for any character.
        memset(CRemap, -1, sizeof CRemap);
        memset(Mask, 0, sizeof Mask);
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        LDATA = &LData[LEVEL_TEST];
        TimeTrial = 0;
        CRATEGROUPCOUNT = 1;
        CrateGroup[0].count = 0;
        // The group's box has to hold each cell used below: cell -1 in x starts at -0.5, and cell
        // 5 in y ends at 3.0.
        CrateGroup[0].min = {-1.0f, -1.0f, -1.0f};
        CrateGroup[0].max = {2.0f, 3.0f, 2.0f};
        Creature *c = &Character[0];
        pl = &c->obj;
        // Registering wipes the object and fills in its defaults, so it has to come before the
        // fields set below.
        AddGameObject(pl, c);
        c->used = c->on = 1;
        pl->flags = 0x02 | OBJ_PLAYER;
        pl->vehicle = -1;
        pl->mask = &Mask[0];
        // One unit tall with the origin at the feet; with the radius of 0.3 this gives the
        // expected heights and pushes in the tests.
        pl->y_bot = pl->cyl_bot = 0.0f;
        pl->y_top = pl->cyl_top = 1.0f;
        pl->radius = pl->radius_eff = 0.3f;
        pl->old_scale = 1.0f;
        // Starts with no ground below, so a support height found after the pass must have come
        // from a crate.
        pl->shadow_y = TERR_NO_HEIGHT;
    }
    // A present crate of the group at cell (gx, gy, gz), at rest.
    CrateRecord *PutCrate(int type, int gx, int gy, int gz)
    {
        // The group's count doubles as the next free index, so crates fill the table from 0
        // without gaps.
        int i = CrateGroup[0].count++;
        CrateRecord *c = &Crate[i];
        c->on = 1;
        c->type[0] = c->type[1] = (signed char)type;
        c->type[2] = c->type[3] = -1;
        c->newtype = c->showtype = -1;
        c->gx = (short)gx;
        c->gy = (short)gy;
        c->gz = (short)gz;
        // Cells are half a unit high: gy 2 puts the base at 1.0 and gy 5 at 2.5. As oldy equals y,
        // the crate has not moved this frame unless a test changes one of them.
        c->y = c->oldy = gy * 0.5f;
        c->pos = {gx * 0.5f, c->y, gz * 0.5f};
        c->cx = gx * 0.5f + 0.25f;
        c->cz = gz * 0.5f + 0.25f;
        // Neighbour links stay at -1 even when a test sets two crates side by side, so the walled
        // side in the push-out test can't be learnt from them.
        c->above = c->below = c->xplus = c->xminus = c->zplus = c->zminus = c->link = -1;
        c->animchar = c->animaction = -1;
        c->rail = -1;
        c->along = -1;
        return c;
    }
    // The player this frame moving from (x, old_y, z) to (x, y, z).
    void PlayerFromTo(float x, float z, float old_y, float y, float vy)
    {
        pl->oldpos = {x, old_y, z};
        pl->pos = {x, y, z};
        pl->vel = {0.0f, vy, 0.0f};
        // The spans are worked out from the positions, so both positions have to be in place
        // first.
        OldTopBot(pl);
        NewTopBot(pl);
    }
    GameObject *pl;
};

TEST_F(CratePass, ALandingBreaksAPlainCrateOnlyFastEnoughUnlessJumping)
{
    // What counts is the crate's speed less the player's: 0 - (-0.05) = 0.05 leaves the crate
    // whole, while 0.05 - (-0.05) = 0.1 breaks it just as a fall of 0.1 does. With jump set, a
    // difference of 0.01 is enough.
    struct Case {
        int jump;
        float crate_vy, player_vy;
        bool breaks;
    } cases[] = {
        {0, 0.0f, -0.05f, false}, {0, 0.0f, -0.1f, true},   {0, 0.05f, -0.05f, true},
        {1, 0.0f, -0.01f, true},  {1, -0.01f, -0.01f, false}, // no difference at all
    };
    for (const Case &k : cases) {
        SetUp();
        CrateRecord *c = PutCrate(CRATE_PLAIN, 0, 0, 0);
        c->vy = k.crate_vy;
        Character[0].jump = (unsigned char)k.jump;
        // The feet go from 0.55 to 0.45, through the crate's top at 0.5. The path is the same in
        // each case; only the speeds differ.
        PlayerFromTo(0.25f, 0.25f, 0.55f, 0.45f, k.player_vy);
        CrateCollisions(pl);
        EXPECT_EQ(c->on, k.breaks ? 0 : 1) << "jump " << k.jump << " speeds " << k.crate_vy << " " << k.player_vy;
        // From here on the results are the same whether the crate broke or not: breaking it does
        // not cancel the landing.
        EXPECT_EQ(pl->pos.y, 0.5f) << "landed on its top";
        EXPECT_EQ(pl->vel.y, 0.0f);
        EXPECT_EQ(pl->ground, 2);
        EXPECT_EQ(pl->surface, SURFACE_ACTOR_TOP);
        EXPECT_EQ(pl->shadow_y, 0.5f);
        EXPECT_EQ(temp_crate_y_floor_adjust, 1);
    }
}

TEST_F(CratePass, AnArrowCrateLaunchesWithoutBreaking)
{
    CrateRecord *c = PutCrate(CRATE_ARROW, 0, 0, 0);
    // A gentle crossing, 0.52 to 0.49 at speed 0.01, so the launch does not depend on a hard
    // landing.
    PlayerFromTo(0.25f, 0.25f, 0.52f, 0.49f, -0.01f);
    CrateCollisions(pl);
    EXPECT_EQ(c->on, 1);
    EXPECT_EQ(pl->bounce, CRATE_BOUNCE | CRATE_LAUNCH);
    EXPECT_EQ(pl->pos.y, 0.5f);
}

TEST_F(CratePass, StandingOnACrateNeitherReactsNorBounces)
{
    CrateRecord *c = PutCrate(CRATE_ARROW, 0, 0, 0);
    // Set beforehand so that the 0 below shows the pass clearing it.
    pl->bounce = 1;
    // The feet start exactly on the top at 0.5 and not above it, which makes this standing and not
    // a new landing. The dip to 0.495 is lifted back to 0.5.
    PlayerFromTo(0.25f, 0.25f, 0.5f, 0.495f, -0.005f);
    CrateCollisions(pl);
    EXPECT_EQ(c->on, 1);
    EXPECT_EQ(pl->bounce, 0);
    EXPECT_EQ(pl->pos.y, 0.5f);
}

TEST_F(CratePass, AFallingSteelCrateKillsOrTakesTheMask)
{
    // In these cases the player dies only under a moving crate with mask level 0 and no flash.
    // Levels 2 and 3 both save the player, but only level 2 turns the crate's speed round, from
    // -0.05 to 0.14.
    struct Case {
        short mask;
        unsigned char flash;
        float vy;
        bool killed;
        float vy_after;
    } cases[] = {
        {0, 0, -0.05f, true, -0.05f},
        {2, 0, -0.05f, false, 0.14f},  // bounces up off the mask
        {3, 0, -0.05f, false, -0.05f}, // invincible
        {0, 1, -0.05f, false, -0.05f}, // flashing
        {0, 0, 0.0f, false, 0.0f},     // resting: only a bump
    };
    for (const Case &k : cases) {
        SetUp();
        CrateRecord *c = PutCrate(CRATE_STEEL, 0, 2, 0);
        c->flags = CRATE_FLAG_FALLS;
        // The base comes down from 1.0, level with the player's head, to 0.95. The overlap of 0.05
        // is thus the crate's doing, as the player stands still.
        c->oldy = 1.0f;
        c->y = 0.95f;
        c->vy = k.vy;
        Mask[0].level = k.mask;
        pl->flash = k.flash;
        pl->ground = 2;
        PlayerFromTo(0.25f, 0.25f, 0.0f, 0.0f, 0.0f);
        CrateCollisions(pl);
        EXPECT_EQ(pl->dead != 0, k.killed) << k.mask << " " << int(k.flash) << " " << k.vy;
        EXPECT_FLOAT_EQ(c->vy, k.vy_after);
        EXPECT_EQ(c->on, 1) << "steel never breaks";
        EXPECT_EQ(pl->pos.y, 0.0f) << "standing: not pushed down";
    }
}

TEST_F(CratePass, AJumpIntoACrateStopsUnderIt)
{
    CrateRecord *c = PutCrate(CRATE_STEEL, 0, 2, 0);
    pl->ground = 0;
    // Being one unit tall, the player's head goes from 0.95 to 1.05 and meets the base at 1.0, so
    // the feet are put back to 1.0 - 1.0 = 0.
    PlayerFromTo(0.25f, 0.25f, -0.05f, 0.05f, 0.1f);
    CrateCollisions(pl);
    EXPECT_EQ(c->on, 1);
    EXPECT_EQ(pl->pos.y, 0.0f) << "its top at the crate's base";
    EXPECT_EQ(pl->vel.y, 0.0f);
    EXPECT_EQ(temp_crate_y_ceiling_adjust, 1);
}

TEST_F(CratePass, ASideContactPushesOutTheShallowestFreeWay)
{
    // The crate spans 0 to 0.5 and the radius is 0.3, so the free places are -0.3 and 0.8 on each
    // axis. From x -0.1 the low side is 0.2 away. In the last case that way is walled, and the
    // next shortest is z from 0.5 to 0.8, a push of 0.3.
    struct Case {
        const char *what;
        float x, z;
        bool wall_behind; // a crate in the cell the shallow way, also touched
        float x_after, z_after;
    } cases[] = {
        {"out through the low x side", -0.1f, 0.3f, false, -0.3f, 0.3f},
        {"out through the high z side", 0.3f, 0.65f, false, 0.3f, 0.8f},
        {"the other axis when the shallow way is walled", -0.1f, 0.5f, true, -0.1f, 0.8f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        PutCrate(CRATE_STEEL, 0, 0, 0);
        if (k.wall_behind)
            PutCrate(CRATE_STEEL, -1, 0, 0);
        pl->ground = 2;
        PlayerFromTo(k.x, k.z, 0.0f, 0.0f, 0.0f);
        // Set after PlayerFromTo, which writes the whole velocity. Both axes move, so that a
        // stopped one can be told.
        pl->vel = {0.05f, 0.0f, -0.05f};
        CrateCollisions(pl);
        EXPECT_NEAR(pl->pos.x, k.x_after, 1e-5f);
        EXPECT_NEAR(pl->pos.z, k.z_after, 1e-5f);
        EXPECT_EQ(temp_crate_xz_adjust, 1);
        // An axis was pushed if its expected place differs from its start, and a pushed axis must
        // have lost its speed. The speed on the other axis is not checked.
        if (k.x_after != k.x) {
            EXPECT_EQ(pl->vel.x, 0.0f);
        }
        if (k.z_after != k.z) {
            EXPECT_EQ(pl->vel.z, 0.0f);
        }
    }
}

TEST_F(CratePass, ACrateBelowTheFeetBecomesTheSupport)
{
    PutCrate(CRATE_PLAIN, 0, 0, 0);
    PutCrate(CRATE_PLAIN, 0, 5, 0);
    // The feet are at 1.0, half a unit above the lower crate's top and 2.5 - 1.0 = 1.5 below the
    // upper crate's base. Neither is touched, so the player gets a support height and a clearance
    // but is not moved.
    PlayerFromTo(0.25f, 0.25f, 1.0f, 1.0f, 0.0f);
    CrateCollisions(pl);
    EXPECT_EQ(pl->shadow_y, 0.5f);
    EXPECT_EQ(pl->ground_locked, 1);
    EXPECT_EQ(pl->surface, SURFACE_ACTOR_TOP);
    EXPECT_FLOAT_EQ(pl->clearance, 1.5f) << "the crate above, from the feet";
    EXPECT_EQ(pl->pos.y, 1.0f);
}

} // namespace
