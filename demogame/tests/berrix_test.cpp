// Fruit: the fruit file read and written, the restart rule around the
// checkpoint, crate fruit popping out, knocked fruit, the fruit flying to the
// HUD and the pieces drawn. Sounds, draws, the rail search and the checkpoint
// test are caught at the link.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/surface.h"
#include "demogame/tests/objscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "demogame/tests/drawcatch.h"
#include "demogame/tests/fruitfile.h"

// Holds the sound rows in call order, so a test can check both which sounds played and how many.
std::vector<int> fruit_sounds;
std::vector<FruitDraw> fruit_draws;
// At -1 there is no checkpoint, and the caught test below then answers 1 for any place.
static int fruit_cp_rail = -1, fruit_cp_quad = -1;

extern "C" {
// The linker's wrap option sends calls to this symbol here. The C linkage keeps the already
// mangled name from being mangled again, and that name encodes the parameter types, so a changed
// signature needs a changed name too.
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { fruit_sounds.push_back(row); }
int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m)
{
    // The matrix is copied, so a test can still examine it after the drawing call has returned.
    fruit_draws.push_back({object, *m});
    return 0;
}
// The fixture's rails: a place's rail is its x and its quad its z.
void __wrap__Z8GetALONGPK5KHVECP12RailPositioniii(const KHVEC *p, RailPosition *, int, int, int)
{
    // The answer goes out through two globals and the RailPosition argument is left untouched. A
    // piece at home (0, 1, 7) is thus on rail 0 at quad 7, and the casts drop any fraction.
    temp_iRAIL = (int)p->x;
    temp_iALONG = (int)p->z;
}
// The checkpoint's rule: places off the normal rails are always restored.
int __wrap__Z17AheadOfCheckpointii(int rail, int quad)
{
    // The tests for negative numbers must stand before the Rail lookup, because a piece without a
    // rail carries -1 and would index before the array.
    if (fruit_cp_rail < 0 || rail < 0 || quad < 0 || Rail[rail].kind != RAIL_NORMAL)
        return 1;
    // Both numbers must reach the checkpoint's. With the checkpoint at rail 0, quad 5, quad 5
    // answers 1 and quad 4 answers 0.
    return rail >= fruit_cp_rail && quad >= fruit_cp_quad;
}
}

static const float STEP = 1.0f / 60;

// Each test starts from empty fruit arrays and cleared counters, because the fruit state is global
// and outlives a test. SetUp leaves the level named "fruit" without loading it, so a test puts its
// own FRUIT.BRX or fills Berrix directly.
struct Fruit : ::testing::Test {
    LevelData level = {};
    NamedScene scene{{"berrix"}};

    void SetUp() override
    {
        KhTrigInit();
        // SetUp runs before each test, but the stream buffer is made once for the process. A
        // nonzero size tells that it already exists.
        if (!khrndr_maxstreamsize)
            KhRndrStreamInit(0x10000);
        // Set again for each test because the save test leaves the file system in CD-ROM mode.
        KhFileInit(KHFILE_HOST);
        snprintf(LevelFileName, sizeof LevelFileName, "nofruit");
        // Runs under a level name that has no fruit file, so the poses are set while no pieces are
        // loaded. The name changes to "fruit" only afterwards.
        InitBerrix(); // the poses
        snprintf(LevelFileName, sizeof LevelFileName, "fruit");
        level.draw_distance = 100;
        LDATA = &level;
        TimeTrial = Bonus = 0;
        editor_active = 0;
        CRATEGROUPCOUNT = 0;
        ClearGameObjects();
        // Zeroed rails read as RAIL_NORMAL, which the restart test relies on for rail 0.
        memset(Rail, 0, sizeof Rail);
        fruit_cp_rail = fruit_cp_quad = -1;
        // A zeroed piece reads as BERRIX_GONE, so tests can expect slots they have not touched to
        // be gone.
        memset(Berrix, 0, sizeof Berrix);
        memset(WScr, 0, sizeof WScr);
        BERRIXCOUNT = NEWBERRIXS = i_tempberrix = i_screenberrix = 0;
        plr_berrixs = plr_bonus_berrixs = {};
        force_panel_berrix_update = 0;
        fruit_sounds.clear();
        fruit_draws.clear();
        ObjTab[OBJ_BERRIX].handle = {&scene.scene, scene.Special("berrix")};
    }
    // The handle points into the fixture's scene member, while ObjTab is global. It must be
    // cleared before the scene is destroyed with the fixture.
    void TearDown() override { ObjTab[OBJ_BERRIX].handle = {}; }

    // One update of the frame loop's fruit steps.
    void Update()
    {
        // NEWBERRIXS counts the screen fruit added since the last update, so it returns to 0 after
        // both steps have run. Without that, the limit of 32 would cover the whole test instead of
        // one update.
        UpdateBerrix();
        UpdateScreenBerrixs();
        NEWBERRIXS = 0;
    }
};

// Piece i at (i, i + 0.5, -i).
static std::string BerrixFile(int count, int pieces)
{
    // The count written and the number of pieces are separate arguments, so a file can promise
    // more or fewer pieces than it holds.
    std::vector<KHVEC> at;
    for (int i = 0; i < pieces; i++)
        at.push_back({(float)i, i + 0.5f, -(float)i});
    return BerrixFileOf(count, at);
}

TEST_F(Fruit, LoadsThePiecesTheFileHoldsAtMost256)
{
    // A file is a 4-byte count and 12 bytes a piece. The piece cut short keeps 4 + 12 + 7 = 23
    // bytes, one whole piece and 7 bytes of the next, so one is loaded. The two-byte file is built
    // with an explicit length, since its zero byte would otherwise end the string.
    const struct {
        const char *what;
        std::string file;
        int loaded;
    } cases[] = {
        {"300 pieces", BerrixFile(300, 300), 256},
        {"a count beyond the pieces held", BerrixFile(10, 3), 3},
        {"a count beyond 256 and the pieces held", BerrixFile(100000, 260), 256},
        {"a piece cut short", BerrixFile(2, 2).substr(0, 4 + 12 + 7), 1},
        {"no pieces", BerrixFile(0, 2), 0},
        {"a negative count", BerrixFile(-4, 2), 0},
        {"shorter than the count", std::string("\x02\x00", 2), 0},
        {"empty", std::string(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PutHostFile("FRUIT.BRX", c.file);
        // A stale count shows that LoadBerrix sets the number itself, also when the answer is 0.
        BERRIXCOUNT = 77;
        LoadBerrix();
        ASSERT_EQ(BERRIXCOUNT, c.loaded);
        if (c.loaded) {
            const KHVEC &last = Berrix[c.loaded - 1].home;
            // The last piece has index loaded - 1. For 3 loaded it is (2, 2.5, -2), which floats
            // hold exactly, so plain equality is enough.
            EXPECT_TRUE(last.x == c.loaded - 1 && last.y == c.loaded - 0.5f && last.z == 1 - c.loaded);
        }
    }
    snprintf(LevelFileName, sizeof LevelFileName, "nofruit");
    LoadBerrix();
    EXPECT_EQ(BERRIXCOUNT, 0) << "a level without a fruit file";
}

TEST_F(Fruit, SavedFileLoadsBackAndAFailedSaveAnswersZero)
{
    BERRIXCOUNT = 3;
    for (int i = 0; i < 3; i++)
        Berrix[i].home = {i * 1.5f, 2.0f, -0.25f * i};
    ASSERT_EQ(SaveBerrix(), 1);
    // BerrixFile(3, 0) supplies just the count. The three 12-byte homes follow it directly, so a
    // save writes the home positions and none of the other piece fields.
    EXPECT_EQ(HostFileBytes("FRUIT.BRX"), BerrixFile(3, 0) + std::string((const char *)&Berrix[0].home, 12) +
                                              std::string((const char *)&Berrix[1].home, 12) +
                                              std::string((const char *)&Berrix[2].home, 12));
    // Wiped so that the values checked next can come from nowhere but the file.
    memset(Berrix, 0, sizeof Berrix);
    LoadBerrix();
    ASSERT_EQ(BERRIXCOUNT, 3);
    EXPECT_EQ(Berrix[2].home.x, 3.0f);
    EXPECT_EQ(Berrix[2].home.z, -0.5f);

    snprintf(LevelFileName, sizeof LevelFileName, "no/such/folder/fruit");
    EXPECT_EQ(SaveBerrix(), 0) << "a file that cannot be opened";
    KhFileInitEx(KHFILE_CDROM, 0);
    snprintf(LevelFileName, sizeof LevelFileName, "fruit");
    EXPECT_EQ(SaveBerrix(), 0) << "the disc is read-only";
}

TEST_F(Fruit, InitStartsEveryPieceFromTheFile)
{
    PutHostFile("FRUIT.BRX", BerrixFile(2, 2));
    // Piece 300 lies beyond the 256 a file can fill, so it shows that InitBerrix resets the whole
    // array and not just the loaded part.
    Berrix[300].state = BERRIX_KNOCKED;
    InitBerrix();
    ASSERT_EQ(BERRIXCOUNT, 2);
    EXPECT_EQ(Berrix[0].state, BERRIX_RESTING);
    EXPECT_EQ(Berrix[1].state, BERRIX_RESTING);
    EXPECT_TRUE(Berrix[1].pos.x == 1 && Berrix[1].target.y == 1.5f);
    EXPECT_EQ(Berrix[1].shadow_y, 2000000.0f) << "no ground below";
    EXPECT_EQ(Berrix[2].state, BERRIX_GONE);
    EXPECT_EQ(Berrix[300].state, BERRIX_GONE);
    EXPECT_EQ(Berrix[300].rail, -1);
    EXPECT_EQ(Berrix[300].along, -1);
    // SetUp has already run InitBerrix once. The same values after a second run show that the
    // poses are set, not added to.
    for (const BerrixPose &pose : WInfo) {
        EXPECT_EQ(pose.spin, 1638);
        EXPECT_EQ(pose.scale, 0.75f);
    }
}

// Rail 0 normal with the checkpoint at quad 5, rail 1 the bonus rail.
TEST_F(Fruit, RestartKeepsWhatWasCollectedBehindTheCheckpoint)
{
    Rail[1].kind = RAIL_BONUS;
    fruit_cp_rail = 0;
    fruit_cp_quad = 5;
    // The state column is what the piece was before the restart and the after column what
    // ResetBerrix must leave. The caught checkpoint test answers 1 for the bonus rail, so there
    // the outcome turns on whether the bonus is over.
    const struct {
        const char *what;
        int rail, quad;
        unsigned char state, bonus, after;
    } cases[] = {
        {"ahead, collected", 0, 7, BERRIX_GONE, 0, BERRIX_RESTING},
        {"at the checkpoint, collected", 0, 5, BERRIX_GONE, 0, BERRIX_RESTING},
        {"behind, collected", 0, 4, BERRIX_GONE, 0, BERRIX_GONE},
        {"behind, not collected", 0, 4, BERRIX_RESTING, 0, BERRIX_RESTING},
        {"behind, knocked away", 0, 4, BERRIX_KNOCKED, 0, BERRIX_GONE},
        {"without a rail, collected", -1, -1, BERRIX_GONE, 0, BERRIX_RESTING},
        {"bonus rail, collected, bonus not over", 1, 0, BERRIX_GONE, BONUS_PLAYING, BERRIX_RESTING},
        {"bonus rail, collected, bonus over", 1, 0, BERRIX_GONE, BONUS_DONE, BERRIX_GONE},
        {"bonus rail, not collected, bonus over", 1, 0, BERRIX_RESTING, BONUS_DONE, BERRIX_RESTING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BERRIXCOUNT = 1;
        // The home encodes the place for the caught rail search: x becomes the rail and z the
        // quad. For "behind, collected" that is rail 0, quad 4, short of quad 5, so the piece
        // stays gone.
        Berrix[0].home = {(float)c.rail, 1.0f, (float)c.quad};
        // Put away from home so that the move back can be seen.
        Berrix[0].pos = {9, 9, 9};
        Berrix[0].state = c.state;
        Berrix[PLACED_BERRIX].state = BERRIX_RESTING;
        Bonus = c.bonus;
        ResetBerrix();
        EXPECT_EQ(Berrix[0].state, c.after);
        EXPECT_EQ(Berrix[0].rail, c.rail);
        EXPECT_EQ(Berrix[0].along, c.quad);
        EXPECT_TRUE(Berrix[0].pos.x == Berrix[0].home.x && Berrix[0].pos.y == 1.0f) << "back home";
        EXPECT_EQ(Berrix[PLACED_BERRIX].state, BERRIX_GONE) << "crate fruit is dropped";
    }
}

TEST_F(Fruit, CrateFruitArcsOutAndLandsAfterThreeQuartersOfASecond)
{
    CrateRecord crate = {};
    // The caught search would give rail 1, quad 3 for the spot (1, 2, 3). Finding 2 and 9 on the
    // pieces shows that they take their place from the crate's record.
    crate.rail = 2;
    crate.along = 9;
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        // Clearing the pieces and the ring index makes each round start at PLACED_BERRIX, where
        // the checks look.
        memset(Berrix, 0, sizeof Berrix);
        i_tempberrix = 0;
        AddTempBerrix(&crate, n, 1, 2, 3);
        float highest = 0;
        int landed_on = 0;
        for (int update = 1; update <= 60 && !landed_on; update++) {
            Update();
            highest = fmaxf(highest, Berrix[PLACED_BERRIX].pos.y);
            if (Berrix[PLACED_BERRIX].state == BERRIX_RESTING)
                landed_on = update;
        }
        // Three quarters of a second is 45 updates of 1/60. The piece starts at height 2, so the
        // arc of 1.0 peaks at 3.
        EXPECT_EQ(landed_on, 45);
        EXPECT_NEAR(highest, 3.0f, 0.01f) << "an arc 1.0 high";
        for (int i = 0; i < n; i++) {
            const BerrixData &piece = Berrix[PLACED_BERRIX + i];
            EXPECT_EQ(piece.state, BERRIX_RESTING) << i;
            EXPECT_TRUE(piece.pos.x == piece.target.x && piece.pos.y == 2 && piece.pos.z == piece.target.z) << i;
            float dx = piece.pos.x - 1, dz = piece.pos.z - 3;
            if (n == 1)
                EXPECT_TRUE(dx == 0 && dz == 0) << "one piece lands on the crate's spot";
            else
                EXPECT_LE(dx * dx + dz * dz, 0.25f * 0.25f) << i;
            EXPECT_EQ(piece.rail, 2);
            EXPECT_EQ(piece.along, 9);
        }
        EXPECT_EQ(Berrix[PLACED_BERRIX + n].state, BERRIX_GONE);
    }
}

TEST_F(Fruit, CrateFruitTakesTheOldestOfItsRingAndNoneInATimeTrial)
{
    AddTempBerrix(nullptr, 0, 0, 0, 0);
    EXPECT_EQ(i_tempberrix, 0) << "no pieces";
    TimeTrial = 1;
    AddTempBerrix(nullptr, 3, 0, 0, 0);
    EXPECT_EQ(i_tempberrix, 0) << "time trial";
    TimeTrial = 0;
    // Filling all 64 slots brings the ring index back to 0. The next piece therefore takes the
    // first slot and leaves the index at 1.
    AddTempBerrix(nullptr, 64, 0, 0, 0);
    AddTempBerrix(nullptr, 1, 5, 6, 7);
    EXPECT_EQ(i_tempberrix, 1);
    EXPECT_EQ(Berrix[PLACED_BERRIX].home.x, 5.0f) << "the 65th overwrites the first";
    EXPECT_EQ(Berrix[PLACED_BERRIX].rail, -1) << "a crate without a record has no rail";
}

TEST_F(Fruit, KnockedPieceFliesShrinkingForTwoSeconds)
{
    // BERRIXCOUNT is 0 here, yet piece 5 must be moved and drawn: a knocked piece is handled by
    // its state and not by the level's count.
    BerrixData *piece = &Berrix[5];
    piece->state = BERRIX_RESTING;
    piece->pos = {0, 1, 0};
    FlyBerrix(piece);
    EXPECT_EQ(piece->state, BERRIX_KNOCKED);
    EXPECT_EQ(fruit_sounds, std::vector<int>{57});
    float speed = sqrtf(piece->vel.x * piece->vel.x + piece->vel.y * piece->vel.y + piece->vel.z * piece->vel.z);
    // Velocity is in units per update, so 0.1666667 is 10 units a second. The pitch of 1024, at
    // 65536 to a full turn, is 5.625 degrees, which makes the upward part about 0.016.
    EXPECT_NEAR(speed, 0.1666667f, 1e-5f);
    EXPECT_NEAR(piece->vel.y, 0.1666667f * KhTrigSin(1024), 1e-6f) << "pitched up";

    int gone_on = 0;
    for (int update = 1; update <= 130 && !gone_on; update++) {
        Update();
        // Sixty updates are half of the two-second flight, so the pose's scale of 0.75 has shrunk
        // to 0.375.
        if (update == 60) {
            fruit_draws.clear();
            DrawBerrix();
            ASSERT_EQ(fruit_draws.size(), 1u);
            KHVEC scale;
            KhMtxGetScale(&scale, &fruit_draws[0].m);
            EXPECT_NEAR(scale.x, 0.75f * 0.5f, 1e-3f) << "half size after a second";
        }
        if (piece->state == BERRIX_GONE)
            gone_on = update;
    }
    EXPECT_EQ(gone_on, 120);
}

TEST_F(Fruit, KnockedPieceEndsOnACreature)
{
    ClearGameObjects();
    Creature *other = &Character[1];
    memset(other, 0, sizeof *other);
    ASSERT_TRUE(AddGameObject(&other->obj, other));
    CountGameObjects();
    other->used = 1;
    other->obj.flags = OBJ_CREATURE;
    other->obj.pos = {0, 0, 1.0f};
    other->obj.y_top = 2;
    other->obj.scale = 1;
    other->obj.radius_eff = 0.5f;
    // The velocity is set by hand instead of through FlyBerrix, so the path is known: 0.1 an
    // update along z puts the piece at 0.5 on the fifth, 0.5 from the creature's centre. With two
    // seconds of life left, time alone could not end it within 20 updates.
    BerrixData *piece = &Berrix[0];
    piece->pos = {0, 1, 0};
    piece->state = BERRIX_KNOCKED;
    piece->life = 2.0f;
    piece->vel = {0, 0, 0.1f};
    int gone_on = 0;
    for (int update = 1; update <= 20 && !gone_on; update++) {
        Update();
        if (piece->state == BERRIX_GONE)
            gone_on = update;
    }
    EXPECT_EQ(gone_on, 5) << "within the creature's reach after 0.5";
    ClearGameObjects();
}

TEST_F(Fruit, BodyKnocksTheFirstPieceItTouches)
{
    // The body's radius of 0.5 and a margin of 0.1 give a sideways reach of 0.6, so 0.59 hits and
    // 0.61 misses. The same margin widens the height range from 0 to 2 into -0.1 to 2.1.
    const struct {
        const char *what;
        KHVEC at;
        unsigned char state;
        int hit;
    } cases[] = {
        {"resting, at the centre", {0, 1, 0}, BERRIX_RESTING, 1},
        {"popping", {0, 1, 0}, BERRIX_POPPING, 1},
        {"already knocked", {0, 1, 0}, BERRIX_KNOCKED, 0},
        {"just inside the reach", {0.59f, 1, 0}, BERRIX_RESTING, 1},
        {"beyond the reach", {0.61f, 1, 0}, BERRIX_RESTING, 0},
        {"within 0.1 above the head", {0, 2.09f, 0}, BERRIX_RESTING, 1},
        {"beyond 0.1 above the head", {0, 2.15f, 0}, BERRIX_RESTING, 0},
        {"within 0.1 below the feet", {0, -0.09f, 0}, BERRIX_RESTING, 1},
    };
    GameObject body = {};
    body.y_top = 2;
    body.scale = 1;
    body.radius_eff = 0.5f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(Berrix, 0, sizeof Berrix);
        Berrix[3].pos = c.at;
        Berrix[3].state = c.state;
        // A second piece in the same place shows that one call knocks a single piece, the one with
        // the lower index.
        Berrix[4] = Berrix[3];
        EXPECT_EQ(HitBerrix(&body), c.hit);
        if (c.hit) {
            EXPECT_EQ(Berrix[3].state, BERRIX_KNOCKED);
            EXPECT_EQ(Berrix[4].state, c.state) << "only the first";
        }
    }
}

TEST_F(Fruit, ScreenFruitIsCreditedAQuarterSecondLater)
{
    const struct {
        int bonus;
        PanelItem *counter;
        float end_x, end_y;
        int force;
    } cases[] = {
        {0, &plr_berrixs, BERRIXOBJSX, PANELSY, 60},
        {BONUS_PLAYING, &plr_bonus_berrixs, BONUSBERRIXOBJSX, BONUSPANELSY, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bonus);
        Bonus = c.bonus;
        *c.counter = {};
        force_panel_berrix_update = 0;
        AddScreenBerrix(1, 2, 3);
        Update();
        // The index names the next slot to fill, so the newest fruit is one before it. Adding
        // SCREEN_BERRIXS first keeps the remainder from going negative when the index has wrapped
        // to 0.
        const ScreenBerrix &fruit = WScr[(i_screenberrix + SCREEN_BERRIXS - 1) % SCREEN_BERRIXS];
        EXPECT_EQ(fruit.time, 0.25f);
        EXPECT_EQ(fruit.bonus, c.bonus != 0);
        EXPECT_TRUE(fruit.end_x == c.end_x && fruit.end_y == c.end_y);
        EXPECT_EQ(force_panel_berrix_update, c.force);
        // The first update only starts the flight and leaves the full 0.25 seconds. Fourteen more
        // leave 1/60, and the one after the loop uses it up and credits the fruit.
        for (int update = 1; update < 15; update++)
            Update();
        EXPECT_EQ(c.counter->count, 0) << "still flying after 14 updates";
        Update();
        EXPECT_EQ(c.counter->count, 1) << "credited on the 15th";
        EXPECT_EQ(fruit.time, 0.0f);
    }
}

TEST_F(Fruit, The33rdScreenFruitOfAnUpdateIsDropped)
{
    for (int i = 0; i < 33; i++)
        AddScreenBerrix((float)i, 0, 0);
    EXPECT_EQ(NEWBERRIXS, 32);
    // Sixteen updates are the one that starts the flight and the fifteen it lasts, so all 32 kept
    // fruit have been credited by then.
    for (int update = 0; update < 16; update++)
        Update();
    EXPECT_EQ(plr_berrixs.count, 32);
}

TEST_F(Fruit, DrawnWithinReachAndMirroredOverReflectingGround)
{
    level.draw_distance = 500;
    BERRIXCOUNT = 3;
    Berrix[0] = {};
    Berrix[0].pos = {3, 1, 4};
    Berrix[0].state = BERRIX_RESTING;
    Berrix[0].mirror = 1;
    Berrix[0].shadow_y = 0.5f;
    // At (25, 0, 0.5) the piece is about 25.005 from the origin, just out of reach. Piece 2 is
    // near enough but gone, so the two draws are piece 0 and its mirror image.
    Berrix[1].pos = {25, 0, 0.5f};
    Berrix[1].state = BERRIX_RESTING;
    Berrix[2].pos = {0, 0, 24.9f};
    Berrix[2].state = BERRIX_GONE;
    UpdateBerrix();
    DrawBerrix();
    ASSERT_EQ(fruit_draws.size(), 2u) << "within 25 whatever the level's draw distance";
    const KHMTX &m = fruit_draws[0].m, &mirrored = fruit_draws[1].m;
    EXPECT_EQ(m.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 1 + WInfo[0].bob);
    // A reflection in ground at height g turns y into 2g - y. With the ground at 0.5, a piece at
    // height 1 would appear at 0.
    EXPECT_FLOAT_EQ(mirrored.m[3][1], 2 * 0.5f - m.m[3][1]);
    // The second column feeds the height, so negating it in the three axis rows turns the image
    // upside down and leaves x and z alone.
    for (int row = 0; row < 3; row++)
        EXPECT_EQ(mirrored.m[row][1], -m.m[row][1]) << row;

    fruit_draws.clear();
    editor_active = 1;
    DrawBerrix();
    // Piece 0 counts twice with its image, and piece 1 is now drawn in spite of its distance. The
    // gone piece is still left out.
    EXPECT_EQ(fruit_draws.size(), 3u) << "an editor sees every piece";
    editor_active = 0;
    fruit_draws.clear();
    TimeTrial = 1;
    DrawBerrix();
    EXPECT_TRUE(fruit_draws.empty()) << "no fruit in a time trial";
}

// A mirroring floor at height 0 from x -4 to 0 and a plain one at 1 from 0 to 4.
static std::string MirrorAndPlainFloors(void)
{
    TerPolyDesc mirror = TerFloorQuad(-4, -4, 0, 4, 0), plain = TerFloorQuad(0, -4, 4, 4, 1);
    mirror.surface = SURFACE_MIRROR;
    plain.surface = 0;
    return TerFileBytes({TerPiece({mirror, plain})});
}

TEST_F(Fruit, RestingPiecesFindTheGroundBelowAndWhetherItMirrors)
{
    // The engine starts once a process, and its level stays loaded.
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("FRUITGROUND", MirrorAndPlainFloors());
        const struct {
            const char *what;
            KHVEC home;
            float ground;
            unsigned char mirror;
        } cases[] = {
            {"over the mirror", {-2, 0.5f, 0}, 0, 1},
            {"over plain ground", {2, 1.5f, 0}, 1, 0},
            {"over nothing", {9, 1, 0}, 2000000.0f, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            BERRIXCOUNT = 1;
            Berrix[0].home = c.home;
            // Preset to 1 so that the plain floor and the empty space must clear it.
            Berrix[0].mirror = 1;
            ResetBerrix();
            EXPECT_FLOAT_EQ(Berrix[0].shadow_y, c.ground);
            EXPECT_EQ(Berrix[0].mirror, c.mirror);
            AddTempBerrix(nullptr, 1, c.home.x, c.home.y, c.home.z);
            const BerrixData &popped = Berrix[PLACED_BERRIX + (i_tempberrix + TEMP_BERRIX - 1) % TEMP_BERRIX];
            EXPECT_FLOAT_EQ(popped.shadow_y, c.ground) << "crate fruit";
            // Crate fruit finds its ground height as placed fruit does, but keeps mirror at 0 even
            // over the mirroring floor.
            EXPECT_EQ(popped.mirror, 0);
        }
    });
}
