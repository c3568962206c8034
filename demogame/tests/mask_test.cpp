// The mask power-up: the level rules of gaining and losing masks, the
// mask's flight around the player as a Creature record, its matrices, and
// the feather bursts. Sounds are caught at the link.
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Rows of the sounds played, in call order. The tests compare the whole vector, so a sound played
// twice fails as surely as a wrong one; SetUp empties it.
static std::vector<int> sounds;

// The linker's wrap option sends calls of the mangled name _Z7GameSfxiPK5KHVEC to the same name
// with __wrap_ before it. The name is spelled out by hand and extern "C" keeps it from being
// mangled again, so changing GameSfx's parameters means changing this name and the link option
// too. The position is dropped.
extern "C" void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }

namespace {

enum { SFX_NEW_MASK = 16 };

// One player, Character[0], stands in the object roster with Mask[0] as its mask. Tests that loop
// over cases call SetUp again themselves, so it has to undo whatever a case may have changed.
struct Masks : testing::Test {
    LevelData level = {};
    GameObject *body = nullptr;

    void SetUp() override
    {
        KhTrigInit();
        memset(Character, 0, sizeof Character);
        memset(Mask, 0, sizeof Mask);
        memset(CModel, 0, sizeof CModel);
        // Filling the bytes with -1 makes the integer entries -1 as well, so no character has a
        // model slot until a test maps one.
        memset(CRemap, -1, sizeof CRemap);
        level.draw_distance = 100;
        LDATA = &level;
        GameTimer = {};
        GameCam = {};
        // Straight behind the origin on -z; the test without a rail counts on this direction.
        GameCam.pos = {0.0f, 2.0f, -10.0f};
        best_cRPos = nullptr;
        ResetMaskFeathers();
        sounds.clear();
        // The roster is emptied before the hero goes in, because SetUp runs many times within one
        // test.
        ClearGameObjects();

        Creature *hero = &Character[0];
        hero->used = hero->on = 1;
        AddGameObject(&hero->obj, hero);
        body = &hero->obj;
        body->flags = OBJ_PLAYER;
        body->vehicle = -1;
        body->y_top = 0.9f;
        body->scale = 1.0f;
        body->mask = &Mask[0];
    }

    // A mask at its owner's side, in flight.
    MaskData *Flying(int level_now)
    {
        MaskData *mask = &Mask[0];
        KHVEC at = {0.7f, 0.8f, 0.0f};
        SetMask(mask, GUARDIAN, &at);
        // Written after SetMask, which leaves the level at 1 and would overwrite it.
        mask->level = (short)level_now;
        // On frame 0 the mask would jump to its goal; a later frame gives the eased flight.
        GameTimer.frames = 100;
        return mask;
    }
};

TEST_F(Masks, EachMaskRaisesTheLevelAndAThirdMakesTheTenSecondInvincibility)
{
    // The level counts masks up to 2; the third gives 2 plus 600 updates, ten seconds at 60 a
    // second. A mask gained during the invincibility, as from 400, sets it back to 602 and does
    // not add to it.
    struct Case {
        int before, after;
    } cases[] = {{0, 1}, {1, 2}, {2, 602}, {3, 602}, {400, 602}};
    for (const Case &k : cases) {
        SetUp();
        Mask[0].level = (short)k.before;
        KHVEC at = {1, 2, 3};
        NewMask(&Mask[0], &at);
        EXPECT_EQ(Mask[0].level, k.after) << "from " << k.before;
        EXPECT_EQ(sounds, std::vector<int>{SFX_NEW_MASK});
    }
}

// CrateOff just counts the broken crates in mask_crates; UpdatePlayerStats turns the count into
// masks and clears it. Three in one update therefore take the level from 0 through 1 and 2 to 602.
TEST_F(Masks, ThreeMaskCratesBrokenInOneUpdateGiveTheInvincibility)
{
    memset(Crate, 0, sizeof Crate);
    memset(CrateGroup, 0, sizeof CrateGroup);
    InitCrateExplosions();
    CRATEGROUPCOUNT = 1;
    CrateGroup[0].count = 3;
    mask_crates = 0;
    for (int i = 0; i < 3; i++) {
        CrateRecord *c = &Crate[i];
        c->on = 1;
        c->type[0] = c->type[1] = CRATE_MASK;
        c->type[2] = c->type[3] = c->newtype = c->showtype = -1;
        // The crates stand at x 2, 3 and 4, so the mask's position tells which one it rose from.
        c->cx = 2.0f + i;
        c->cz = 4.0f;
        c->link = -1;
        ASSERT_EQ(CrateOff(&CrateGroup[0], c, 0, 0), 1);
    }
    EXPECT_EQ(mask_crates, 3);
    UpdatePlayerStats(player);
    EXPECT_EQ(mask_crates, 0);
    EXPECT_EQ(Mask[0].level, 602);
    EXPECT_EQ(Mask[0].pos.x, 4.0f) << "the first mask rose from the last crate broken";
}

TEST_F(Masks, TheFirstMaskRisesFromTheCrateNotFromThePlayer)
{
    // The owner stands well away from the crate, so a mask placed at the wrong one shows in x.
    body->pos = {5.0f, 0.0f, 5.0f};
    KHVEC crate = {1.0f, 0.25f, 1.0f}, later = {9.0f, 9.0f, 9.0f};
    NewMask(&Mask[0], &crate);
    EXPECT_EQ(Mask[0].pos.x, 1.0f);
    EXPECT_EQ(Mask[0].char_id, GUARDIAN);
    EXPECT_EQ(Mask[0].anim, ACT_IDLE);
    EXPECT_EQ(Mask[0].face_anim, ACT_IDLE);
    EXPECT_EQ(Mask[0].anim_time, 1.0f);
    NewMask(&Mask[0], &later);
    EXPECT_EQ(Mask[0].pos.x, 1.0f) << "a second mask does not move the first";

    GameTimer.frames = 30;
    UpdateMask(&Mask[0], body);
    // One update covers a twentieth of the way to the goal: with a goal near x 5 the mask goes
    // from 1.0 to about 1.2, far below the limit of 2.0 checked next.
    EXPECT_NEAR(Mask[0].pos.x, 1.0f + 0.05f * (Mask[0].goal.x - 1.0f), 1e-4f) << "it eases towards the player";
    EXPECT_LT(Mask[0].pos.x, 2.0f);
}

TEST_F(Masks, OnTheGameTimersFirstFrameTheMaskJumpsToItsGoal)
{
    MaskData *mask = Flying(1);
    GameTimer.frames = 0;
    UpdateMask(mask, body);
    EXPECT_EQ(mask->pos.x, mask->goal.x);
    EXPECT_EQ(mask->pos.y, mask->goal.y);
    EXPECT_EQ(mask->pitch, 0);
    // near its owner: 0.7 out on the orbit and 0.1 under the top, wobbling by 0.1
    float dx = mask->goal.x, dz = mask->goal.z;
    EXPECT_NEAR(sqrtf(dx * dx + dz * dz), 0.7f, 0.15f);
    // The owner's y_top of 0.9 less 0.1 gives the 0.8; the tolerance leaves room for the wobble.
    EXPECT_NEAR(mask->goal.y, 0.8f, 0.051f);
    EXPECT_EQ(mask->matrix.m[3][0], mask->pos.x) << "placed at its position";
}

// Angles count 65536 to the turn, so 1092 is about 6 degrees, the most the orbit moves in one
// update. The expected sides are 60, 120, 240 and 300 degrees for the views ahead and behind, and
// 45, 135, 225 and 315 for left and right.
TEST_F(Masks, TheOrbitKeepsToTheSideTheRailsViewGivesTurningAtMost1092)
{
    struct Case {
        int view;
        float across;
        int yaw;
        unsigned short side;
    } cases[] = {
        {VIEW_AHEAD, 0.7f, 0, 43691},     {VIEW_AHEAD, 0.7f, 32768, 54613}, {VIEW_BEHIND, 0.2f, 0, 21845},
        {VIEW_AHEAD, 0.2f, 32768, 10923}, {VIEW_LEFT, 0.5f, 0, 24576},      {VIEW_LEFT, 0.5f, 32768, 8192},
        {VIEW_RIGHT, 0.5f, 0, 40960},     {VIEW_RIGHT, 0.5f, 32768, 57344},
    };
    for (const Case &k : cases) {
        SetUp();
        MaskData *mask = Flying(1);
        RailPosition best = {};
        best.view = (unsigned char)k.view;
        best.across = k.across;
        best.angle = 0;
        best_cRPos = &best;
        body->yaw = (unsigned short)k.yaw;
        // 500 past the side is less than one step, so the orbit lands on it exactly and does not
        // swing beyond.
        mask->orbit = (unsigned short)(k.side + 500);
        UpdateMask(mask, body);
        EXPECT_EQ(mask->orbit, k.side) << "view " << k.view << " yaw " << k.yaw;
        // 3000 short is more than one step, so the update covers just 1092 of it: for side 43691
        // the orbit goes from 40691 to 41783.
        mask->orbit = (unsigned short)(k.side - 3000);
        UpdateMask(mask, body);
        EXPECT_EQ(mask->orbit, (unsigned short)(k.side - 3000 + 1092)) << "view " << k.view << " yaw " << k.yaw;
    }
}

TEST_F(Masks, WithoutARailTheMaskKeepsToTheCamerasSide)
{
    MaskData *mask = Flying(1);
    mask->pos = {0.0f, 0.8f, 0.0f};
    // the camera straight behind on -z: the direction to it is a half turn
    for (int turn : {0, 1}) {
        body->yaw = (unsigned short)(turn ? 60000 : 1000);
        // The orbit starts at the expected place, an eighth of a turn to one side of the camera's
        // direction, and must stay. Had the other side been chosen, 16384 away, it would have
        // moved by 1092.
        mask->orbit = (unsigned short)(turn ? 32768 - 8192 : 32768 + 8192);
        // Put back over the origin, since the update before moved the mask and the direction to
        // the camera would no longer be an exact half turn.
        mask->pos = {0.0f, 0.8f, 0.0f};
        UpdateMask(mask, body);
        EXPECT_EQ(mask->orbit, (unsigned short)(turn ? 32768 - 8192 : 32768 + 8192)) << "yaw " << body->yaw;
    }
}

TEST_F(Masks, AnIdleOwnerSendsTheMaskLookingAroundAMovingOneStraightAhead)
{
    MaskData *mask = Flying(1);
    body->idle_secs = 5.0f;
    mask->look_mode = 0;
    // The short first span brings the first change after about 0.1 s. The next span is under 5 s,
    // so the second change falls well within the 600 updates, which are 10 s.
    mask->look_span = 0.1f;
    int changes = 0, last = 0;
    for (int update = 0; update < 600; update++) {
        UpdateMask(mask, body);
        EXPECT_LE(mask->look_mode, 2);
        if (mask->look_mode != last) {
            changes++;
            last = mask->look_mode;
            EXPECT_EQ(mask->look_time, 0.0f);
            EXPECT_GE(mask->look_span, 3.0f);
            EXPECT_LT(mask->look_span, 5.0f);
        }
    }
    EXPECT_GE(changes, 2) << "a new mode every 3 to 5 s, never the same again";

    // An owner that moves again ends the looking at once, whatever is left of the span.
    body->idle_secs = 0.0f;
    mask->look_mode = 2;
    UpdateMask(mask, body);
    EXPECT_EQ(mask->look_mode, 0);
    EXPECT_EQ(mask->look_time, 0.0f);
}

TEST_F(Masks, TheMaskTurnsToItsOwnersFacingSlowerWhileIdle)
{
    struct Case {
        float idle;
        // 546 is about 3 degrees an update and 273 half of that. The owner's yaw of 20000 is out
        // of reach in one update, so the full step shows.
        int step;
    } cases[] = {{0.0f, 546}, {1.0f, 273}};
    for (const Case &k : cases) {
        SetUp();
        MaskData *mask = Flying(1);
        body->idle_secs = k.idle;
        // A long span keeps a change of look mode out of this one update.
        mask->look_span = 100.0f;
        mask->yaw = 0;
        body->yaw = 20000;
        UpdateMask(mask, body);
        EXPECT_EQ(mask->yaw, k.step) << "idle " << k.idle;
    }
}

TEST_F(Masks, AnInvincibleMaskRidesOnTheHeadOrShakesOnTheSpot)
{
    MaskData *mask = Flying(602);
    KHMTX head;
    // An eighth of a turn, so that a matrix that took over the place but not the rotation would
    // fail.
    KhMtxSetRotationY(&head, 0x2000);
    head.m[3][0] = 4.0f;
    head.m[3][1] = 5.0f;
    head.m[3][2] = 6.0f;
    KHMTX m;
    MakeMaskMatrix(mask, &m, nullptr, &head, 1.0f);
    EXPECT_EQ(mask->pos.y, 5.0f);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_FLOAT_EQ(m.m[r][c], head.m[r][c]);

    // Through the update: the player's head locator; another owner has
    // none to ride on.
    static int locator;
    // The address of an int stands for the locator. It is there to be non-null; nothing may be
    // read through it as a KHPOINTOFINTEREST.
    CModel[0].pLOCATOR[0] = (KHPOINTOFINTEREST *)&locator;
    body->model = &CModel[0];
    Character[0].poi_mtx[0] = head;
    UpdateMask(mask, body);
    EXPECT_EQ(mask->pos.x, 4.0f) << "on the player's head";
    EXPECT_EQ(mask->matrix.m[3][2], 6.0f);
    // The second creature gets the same model and the same head matrix as the player, so the
    // different result comes from who the owner is and not from a lacking locator.
    Creature *other = &Character[1];
    other->used = other->on = 1;
    AddGameObject(&other->obj, other);
    other->obj.model = &CModel[0];
    other->obj.scale = 1.0f;
    other->poi_mtx[0] = head;
    mask->pos = {1.0f, 1.0f, 1.0f};
    UpdateMask(mask, &other->obj);
    EXPECT_LT(mask->pos.x, 2.0f) << "shaking where it is";

    mask->pos = {1.0f, 1.0f, 1.0f};
    KHMTX a, b;
    // The same mask is drawn at two frames: its place stays the same while the rotation part
    // differs, so the shake depends on the frame count.
    GameTimer.frames = 0;
    MakeMaskMatrix(mask, &a, nullptr, nullptr, 1.0f);
    GameTimer.frames = 4;
    MakeMaskMatrix(mask, &b, nullptr, nullptr, 1.0f);
    EXPECT_EQ(a.m[3][0], 1.0f);
    EXPECT_NE(a.m[0][1], b.m[0][1]) << "shaking";
}

TEST_F(Masks, TheShadowLiesFlatOnTheGroundUnderTheMask)
{
    MaskData *mask = Flying(1);
    mask->pos = {2.0f, 1.0f, 3.0f};
    mask->shadow_y = 0.0f;
    KHMTX m, shadow;
    MakeMaskMatrix(mask, &m, &shadow, nullptr, 1.0f);
    EXPECT_EQ(shadow.m[3][0], 2.0f);
    // The shadow lies 0.025 above the ground height in shadow_y.
    EXPECT_FLOAT_EQ(shadow.m[3][1], 0.025f);
    EXPECT_EQ(shadow.m[3][2], 3.0f);
    EXPECT_EQ(shadow.m[1][1], 0.0f) << "flattened";

    // Starts as zeros, so a shadow written by mistake would show the mask's 2.0 in its x.
    KHMTX untouched = {};
    mask->shadow_y = TERR_NO_HEIGHT;
    MakeMaskMatrix(mask, &m, &untouched, nullptr, 1.0f);
    EXPECT_EQ(untouched.m[3][0], 0.0f) << "no ground, no shadow";
}

TEST_F(Masks, AHubMaskFacesThePlayerAndCastsNoShadow)
{
    MaskData *mask = &CutMask[0];
    KHVEC at = {0.0f, 0.45f, 5.0f};
    SetMask(mask, GUARDIAN, &at);
    EXPECT_EQ(mask->level, 1);
    EXPECT_EQ(mask->anim, ACT_IDLE);
    EXPECT_EQ(mask->shadow_y, TERR_NO_HEIGHT);
    body->pos = {0.0f, 0.0f, 0.0f};
    panel_head_xrot = panel_head_yrot = 0;
    // The scale of 2.0 shows in the matrix. A single half turn would give -2.0 on the z axis; the
    // second one, towards the player, brings it back to 2.0.
    MakeCutMaskMatrix(mask, 2.0f);
    EXPECT_EQ(mask->matrix.m[3][2], 5.0f);
    // looking down -z at the player: the half turn of the model cancels
    EXPECT_NEAR(mask->matrix.m[2][2], 2.0f, 1e-3f);
    EXPECT_EQ(mask->shadow_y, TERR_NO_HEIGHT);
}

TEST_F(Masks, ALostMaskBurstsIntoFeathersAndTheOwnerBlinks)
{
    MaskData *mask = Flying(2);
    KHVEC at = {3.0f, 1.0f, 2.0f};
    mask->pos = at;
    mask->shadow_y = 0.5f;
    // The matrix has to be built before the loss, because the burst is checked against the place
    // held in it.
    MakeMaskMatrix(mask, &mask->matrix, &mask->shadow_matrix, nullptr, 1.0f);
    body->vel = {0.1f, 0.2f, 0.3f};
    LoseMask(body);
    EXPECT_EQ(mask->level, 1);
    // The owner stops along the ground but keeps its vertical speed, so a jump or fall goes on.
    EXPECT_EQ(body->vel.x, 0.0f);
    EXPECT_EQ(body->vel.y, 0.2f);
    EXPECT_EQ(body->vel.z, 0.0f);
    // 180 updates are three seconds at 60 a second.
    EXPECT_EQ(body->flash, 180);
    EXPECT_EQ(i_maskfeathers, 1);
    EXPECT_EQ(MaskFeathers[0].matrix.m[3][0], 3.0f) << "at the mask's place";
    EXPECT_EQ(MaskFeathers[0].shadow_y, 0.5f);
    EXPECT_EQ(MaskFeathers[0].end, 30.0f) << "no feathers model";
}

TEST_F(Masks, FeathersPlayAtHalfSpeedToTheDieClipsLengthLessOne)
{
    static KHANIMDATA die = {9.0f, nullptr, 0, nullptr};
    static int model_object;
    // Mapping FEATHERS to slot 0, with an object and a die clip there, replaces the default end of
    // 30.0 with the clip's length 9.0 less one.
    CRemap[FEATHERS] = 0;
    CModel[0].obj = (KHHGOBJ *)&model_object;
    CModel[0].anmdata[ACT_DIE] = &die;
    MaskData *mask = Flying(1);
    AddMaskFeathers(mask);
    EXPECT_EQ(MaskFeathers[0].end, 8.0f);
    // 15 updates of 0.5 give 7.5. The next reaches 8.0 and the one after would pass it, so the
    // time is held there.
    for (int update = 0; update < 15; update++)
        UpdateMaskFeathers();
    EXPECT_EQ(MaskFeathers[0].time, 7.5f);
    UpdateMaskFeathers();
    UpdateMaskFeathers();
    EXPECT_EQ(MaskFeathers[0].time, 8.0f) << "held at its end";

    // The first burst took record 0. Four more take 1, 2, 3 and then 0 again, which leaves 1 as
    // the next record.
    for (int burst = 0; burst < MASK_FEATHERS; burst++)
        AddMaskFeathers(mask);
    EXPECT_EQ(i_maskfeathers, 1);
    EXPECT_EQ(MaskFeathers[0].time, 0.0f) << "the fifth burst took the oldest record";
    ResetMaskFeathers();
    EXPECT_EQ(i_maskfeathers, 0);
    EXPECT_EQ(MaskFeathers[1].end, 0.0f);
}

TEST_F(Masks, AnimationsRunAtHalfSpeedAndWrapByTheirLengthLessOne)
{
    static KHANIMDATA body_clip = {5.0f, nullptr, 0, nullptr}, face_clip = {3.0f, nullptr, 0, nullptr};
    static int model_object;
    MaskData *mask = Flying(1);
    AnimateMask(mask);
    EXPECT_EQ(mask->anim_time, 1.0f) << "no model loaded";
    CRemap[GUARDIAN] = 0;
    CModel[0].obj = (KHHGOBJ *)&model_object;
    CModel[0].anmdata[ACT_IDLE] = &body_clip;
    CModel[0].fanmdata[ACT_IDLE] = &face_clip;
    // The body goes from 1.0 to exactly 5.0 and does not wrap, as just a time past the length
    // does. The face reaches 3.5 at the fifth update, goes back by 2.0 to 1.5, and is at 3.0 after
    // the eighth.
    for (int update = 0; update < 8; update++)
        AnimateMask(mask);
    EXPECT_EQ(mask->anim_time, 5.0f);
    EXPECT_EQ(mask->face_time, 3.0f) << "wrapped once from 3.5 to 1.5";
    AnimateMask(mask);
    EXPECT_EQ(mask->anim_time, 1.5f) << "past 5.0 by 0.5, back by 4.0";
}

TEST_F(Masks, OnAVehicleLevelTheMaskAbsorbsNoHit)
{
    level.flags = LEVEL_VEHICLE;
    Mask[0].level = 2;
    KillPlayer(body, KILL_BLOWN_UP);
    EXPECT_EQ(Mask[0].level, 2) << "the mask stays in its record";
    EXPECT_NE(body->dead, 0);
    // A burst would have left a non-zero end here, 30.0 without a feathers model.
    EXPECT_EQ(MaskFeathers[0].end, 0.0f) << "no feathers";
}

} // namespace
