// The game-scene runtime: instance animation steps with the delay, end and
// loop rules, specials and their attribute codes, extension slots, spline
// look-ups and random points, and the cross fade's bookkeeping.
#include "kh3d/khgscn.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gscntest.h"
#include "khmath/khtrig.h"

#include <cstdarg>
#include <vector>

// One instance animated by a constant set that translates by (1, 2, 3), in a
// scene without objects to draw.
struct AnimatedScene {
    // The scene, the instance and the library table below are linked by pointers into this same
    // struct, so it must stay where it was constructed and not be copied.
    KHGSCENE scene = {};
    KHINSTANCE inst = {};
    KHINSTANIM record = {};
    KHANIMDATA *data;
    KHANIMDATA *lib[1];

    AnimatedScene(float end_time, unsigned int flags, float delay = 0, float end_hold = 0)
    {
        const float constants[9] = {1, 2, 3, 0, 0, 0, 1, 1, 1};
        data = OneSetData(ConstantSet(0, constants), end_time);
        lib[0] = data;
        KhMtxSetIdentity(&inst.mtx);
        // An offset of 10 differs from the set's 1, so the x of a pose shows whether both were
        // applied: 10 + 1 = 11.
        inst.mtx.m[3][0] = 10;
        inst.flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
        inst.anim = &record;
        record.speed = 1;
        record.delay = delay;
        record.end_hold = end_hold;
        // Playback starts at frame 1, not 0, so after n steps of 1.0 the time is 1 + n until a
        // rule steps in.
        record.time = 1.0f;
        record.flags = flags;
        scene.inst_count = 1;
        scene.insts = &inst;
        scene.anim_lib = lib;
    }
    ~AnimatedScene() { KhAnimDataDestroy(data); }
    void Steps(int n)
    {
        for (int i = 0; i < n; i++)
            KhGScnUpdate(&scene, 1.0f);
    }
};

TEST(KhGScnUpdate, LoopsBackToTheFirstFrameAndFlipsWhenAskedTo)
{
    KhTrigInit();
    AnimatedScene looping(10, KHINSTANIM_PLAYING | KHINSTANIM_LOOPING);
    // Eight steps give 1 + 8 = 9, still short of the end at 10; the ninth reaches 10 and goes back
    // to 1.
    looping.Steps(8);
    EXPECT_FLOAT_EQ(looping.record.time, 9.0f);
    looping.Steps(1);
    EXPECT_FLOAT_EQ(looping.record.time, 1.0f);
    EXPECT_EQ(looping.record.flags & KHINSTANIM_REVERSED, 0u);
    // The pose: the set's translation plus the instance's.
    EXPECT_FLOAT_EQ(looping.record.mtx.m[3][0], 11.0f);
    EXPECT_FLOAT_EQ(looping.record.mtx.m[3][1], 2.0f);

    AnimatedScene pingpong(10, KHINSTANIM_PLAYING | KHINSTANIM_LOOPING | KHINSTANIM_PINGPONG);
    pingpong.Steps(9);
    // The time is the same as after a plain loop; the reversed flag is what tells the two apart.
    EXPECT_FLOAT_EQ(pingpong.record.time, 1.0f);
    EXPECT_NE(pingpong.record.flags & KHINSTANIM_REVERSED, 0u);
}

TEST(KhGScnUpdate, StopsAtTheEndWithoutALoop)
{
    AnimatedScene once(10, KHINSTANIM_PLAYING);
    // Twelve steps would give 13, so the time is held at the end, 10, and the playing flag is
    // cleared.
    once.Steps(12);
    EXPECT_FLOAT_EQ(once.record.time, 10.0f);
    EXPECT_EQ(once.record.flags & KHINSTANIM_PLAYING, 0u);
    // The end hold keeps the last frame for that many frames before it stops.
    AnimatedScene held(10, KHINSTANIM_PLAYING, 0, 3);
    // 1 + 11 = 12 is past the end at 10 but below 10 + 3 = 13, so the record still counts as
    // playing and its time runs on.
    held.Steps(11);
    EXPECT_FLOAT_EQ(held.record.time, 12.0f);
    EXPECT_NE(held.record.flags & KHINSTANIM_PLAYING, 0u);
}

TEST(KhGScnUpdate, LeavesTheDelayWhereTheTimeReachesIt)
{
    AnimatedScene delayed(10, KHINSTANIM_PLAYING | KHINSTANIM_IN_DELAY, 5);
    // Three steps bring the time from 1 to 4, short of the delay of 5. The fourth reaches 5, which
    // ends the delay and restarts the time at the first frame.
    delayed.Steps(3);
    EXPECT_NE(delayed.record.flags & KHINSTANIM_IN_DELAY, 0u);
    delayed.Steps(1);
    EXPECT_EQ(delayed.record.flags & KHINSTANIM_IN_DELAY, 0u);
    EXPECT_FLOAT_EQ(delayed.record.time, 1.0f); // 5 - (5 - 1)
}

// A loop whose end time plus end hold is 1.0 or less would step forever.
TEST(KhGScnUpdate, PosesALoopOfOneFrameAtTheFirstFrame)
{
    AnimatedScene tiny(1.0f, KHINSTANIM_PLAYING | KHINSTANIM_LOOPING | KHINSTANIM_PINGPONG);
    // Each step counts as one turn of the loop: the time stays at 1 while the direction flips, set
    // by the first step and cleared by the second.
    tiny.Steps(1);
    EXPECT_FLOAT_EQ(tiny.record.time, 1.0f);
    EXPECT_NE(tiny.record.flags & KHINSTANIM_REVERSED, 0u);
    tiny.Steps(1);
    EXPECT_EQ(tiny.record.flags & KHINSTANIM_REVERSED, 0u);
}

TEST(KhGScnUpdate, SkipsHiddenDisabledAndSingledOutInstances)
{
    const struct {
        const char *name;
        unsigned int flags;
        // Copied to gscn_dbg. With 0 the instance flags decide; 3 picks out an instance other than
        // the one in this scene.
        int dbg;
    } cases[] = {
        {"hidden", KHINSTANCE_ENABLED, 0},
        {"disabled", KHINSTANCE_VISIBLE, 0},
        {"another singled out", KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedScene scene(10, KHINSTANIM_PLAYING);
        scene.inst.flags = c.flags;
        gscn_dbg = c.dbg;
        scene.Steps(2);
        // The setting is global, so it goes back to 0 before the next case or test runs an update.
        gscn_dbg = 0;
        // Two steps would have moved the time to 3; a value of 1 shows that the record was not
        // touched.
        EXPECT_FLOAT_EQ(scene.record.time, 1.0f);
    }
}

// ---- specials

struct SpecialScene {
    KHGSCENE scene = {};
    KHINSTANCE insts[2] = {};
    KHSPECIAL specials[2] = {};
    // Has no initialiser, unlike the arrays above; the constructor hands the slots to KhGScnAddExt
    // before a test uses them.
    KHSPECIAL slots[3];
    SpecialScene()
    {
        for (int i = 0; i < 2; i++) {
            KhMtxSetIdentity(&insts[i].mtx);
            insts[i].mtx.m[3][0] = 5.0f * (i + 1);
            insts[i].flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
            // The special keeps its own copy of the matrix beside the pointer to the instance, so
            // the two can differ later.
            specials[i].mtx = insts[i].mtx;
            specials[i].instance = &insts[i];
        }
        // The cast drops const from a literal, so the names may be read but must not be written.
        specials[0].name = (char *)"crate01";
        specials[1].name = (char *)"launch";
        scene.inst_count = scene.special_count = 2;
        scene.insts = insts;
        scene.specials = specials;
        KhGScnAddExt(&scene, 3, slots);
    }
};

TEST(KhSpecialFind, FindsANameInOtherCaseAndFillsTheHandleOnlyWhenFound)
{
    SpecialScene s;
    KHSPECIALHANDLE handle = {nullptr, nullptr};
    // A failed search returns 0 and leaves the handle as it was, here still null.
    EXPECT_EQ(KhSpecialFind(&s.scene, &handle, "nothing"), 0);
    EXPECT_EQ(handle.special, nullptr);
    ASSERT_EQ(KhSpecialFind(&s.scene, &handle, "LAUNCH"), 1);
    EXPECT_EQ(handle.special, &s.specials[1]);
    KHVEC pos;
    // Zero is the return value here even though the position is filled in. The x of 10 is that of
    // the second instance, 5 * (1 + 1).
    EXPECT_EQ(KhSpecialGetPos(&handle, &pos), 0);
    EXPECT_FLOAT_EQ(pos.x, 10.0f);
}

TEST(KhExtSpecialDuplicate, HandsOutSlotsFromTheOneAfterTheCursor)
{
    SpecialScene s;
    KHSPECIALHANDLE source = {&s.scene, &s.specials[0]}, dest;
    // The cursor starts at slot 0 and the search begins one past it, so slot 0 comes last, after
    // the wrap.
    const int order[] = {1, 2, 0};
    for (int expected : order) {
        ASSERT_EQ(KhExtSpecialDuplicate(&dest, &source), 1);
        EXPECT_EQ(dest.special, &s.slots[expected]);
        EXPECT_EQ(dest.special->flags, (unsigned)(KHSPECIAL_IN_USE | KHSPECIAL_SHOWN));
        EXPECT_EQ(dest.special->instance, &s.insts[0]);
    }
    // With the three slots in use, the call reports 0 instead of reusing one.
    EXPECT_EQ(KhExtSpecialDuplicate(&dest, &source), 0);
    KHSPECIALHANDLE freed = {&s.scene, &s.slots[2]};
    // The cursor is at slot 0 by now, so the next search passes slot 1, still in use, and takes
    // the freed slot 2.
    KhExtSpecialDelete(&freed);
    ASSERT_EQ(KhExtSpecialDuplicate(&dest, &source), 1);
    EXPECT_EQ(dest.special, &s.slots[2]);
}

static KHMTX Translation(float x, float y, float z)
{
    KHMTX m;
    KhMtxSetIdentity(&m);
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

static void ExpectMatrix(const KHMTX &got, const KHMTX &want)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << r << "," << c;
}

// Each code on an extension slot (own matrix at (1, 0, 0)) against a matrix
// worked out by hand; the instance is at (5, 0, 0).
TEST(KhSpecialSetAttr, EditsTheSpecialsMatrixCodeByCode)
{
    KhTrigInit();
    // Static, so that the lambdas below can use it without a capture; one with a capture would not
    // convert to a plain function pointer.
    static KHMTX given = Translation(0, 4, 0);
    static KHVEC v = {1, 2, 3};
    static KHVEC scale = {2, 3, 4};
    // A quarter turn about z, 0x4000 in the angle unit used here, with the slot's translation (1,
    // 0, 0) left in the last row.
    KHMTX quarter_z = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
    const struct {
        const char *name;
        // A function for each case, because the argument after the code varies in type, pointer or
        // integer, and a variadic call must be given the right one.
        void (*apply)(const KHSPECIALHANDLE *);
        // The slot starts at (1, 0, 0). Code 7 adds (1, 2, 3) and gives (2, 2, 3), while code 8
        // clears first and gives (1, 2, 3). Code 16 turns the translation to (0, 1, 0), while 13
        // and 19 leave it. Code 20 drops the translation, while 21 scales it from 1 to 2. Codes 3
        // and 4 agree because two translations commute. Code 30 ends the list as 22 does, so the 1
        // after it has no effect.
        KHMTX want;
    } cases[] = {
        {"2 given", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 2, &given, 22); }, Translation(0, 4, 0)},
        {"3 given x instance", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 3, &given, 22); }, Translation(5, 4, 0)},
        {"4 instance x given", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 4, &given, 22); }, Translation(5, 4, 0)},
        {"6 translation", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 6, &v, 22); }, Translation(1, 2, 3)},
        {"7 translate", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 7, &v, 22); }, Translation(2, 2, 3)},
        {"8 cleared, pre-translate", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 8, &v, 22); }, Translation(1, 2, 3)},
        {"9 pre-translate", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 9, &v, 22); }, Translation(2, 2, 3)},
        {"13 rotation z keeps translation", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 13, 0x4000, 22); },
         quarter_z},
        {"16 rotate z turns translation",
         [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 16, 0x4000, 22); },
         {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}}}},
        {"19 pre-rotate z", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 19, 0x4000, 22); }, quarter_z},
        {"20 scale set", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 20, &scale, 22); },
         {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}}},
        {"21 scale", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 21, &scale, 22); },
         {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {2, 0, 0, 1}}}},
        {"an end code above 22", [](const KHSPECIALHANDLE *h) { KhSpecialSetAttr(h, 30, 1, 22); }, Translation(1, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no edit carries over to the next.
        SpecialScene s;
        KHSPECIALHANDLE source = {&s.scene, &s.specials[0]}, slot;
        ASSERT_EQ(KhExtSpecialDuplicate(&slot, &source), 1);
        // Replaces the matrix the slot got when duplicated, so that the slot at x = 1 and its
        // instance at x = 5 can be told apart in the results.
        slot.special->mtx = Translation(1, 0, 0);
        c.apply(&slot);
        ExpectMatrix(slot.special->mtx, c.want);
    }
}

TEST(KhSpecialSetAttr, CodeZeroSwitchesBySettingsLowestBit)
{
    SpecialScene s;
    KHSPECIALHANDLE scene_special = {&s.scene, &s.specials[0]}, slot;
    // 2 has its lowest bit clear, so it switches off although it is not zero; 3 switches on. On a
    // scene special this changes the enabled flag of the instance and leaves the visible flag
    // alone.
    KhSpecialSetAttr(&scene_special, KHSPECIAL_ATTR_SHOW, 2, KHSPECIAL_ATTR_END);
    EXPECT_EQ(s.insts[0].flags, (unsigned)KHINSTANCE_VISIBLE);
    KhSpecialSetAttr(&scene_special, KHSPECIAL_ATTR_SHOW, 3, KHSPECIAL_ATTR_END);
    EXPECT_EQ(s.insts[0].flags, (unsigned)(KHINSTANCE_VISIBLE | KHINSTANCE_ENABLED));
    ASSERT_EQ(KhExtSpecialDuplicate(&slot, &scene_special), 1);
    // On an extension slot the same code clears the shown flag of the slot itself. The slot stays
    // in use, so hiding does not free it.
    KhSpecialSetAttr(&slot, KHSPECIAL_ATTR_SHOW, 0, KHSPECIAL_ATTR_END);
    EXPECT_EQ(slot.special->flags, (unsigned)KHSPECIAL_IN_USE);
}

// A scene special edits its instance's matrix; the stored one is the copy
// made at load.
TEST(KhSpecialSetAttr, AScenesSpecialEditsItsInstanceFromItsStoredCopy)
{
    const struct {
        // Code 1 restores the whole stored matrix, 5 its translation alone, and 10 its rotation
        // alone, which leaves the instance's own x of 5 in place.
        int code;
        KHMTX want;
    } cases[] = {
        {1, {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}}}},
        {5, Translation(7, 0, 0)},
        {10, {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        SpecialScene s;
        // Makes the stored copy differ from the instance in both rotation and translation (7
        // against 5), so each part of the result can be traced to its source.
        s.specials[0].mtx = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}}};
        KHSPECIALHANDLE handle = {&s.scene, &s.specials[0]};
        KhSpecialSetAttr(&handle, c.code, KHSPECIAL_ATTR_END);
        ExpectMatrix(s.insts[0].mtx, c.want);
    }
}

// ---- splines

TEST(KhSplineFind, FindsByNameInOtherCaseAndBySubstringUpToALimit)
{
    KHVEC points[2] = {{0, 0, 0}, {10, 0, 0}};
    KHGSPLINE splines[3] = {{2, 12, (char *)"rail_a", points}, {2, 12, (char *)"rail_b", points},
                            {2, 12, (char *)"rail_c", points}};
    KHGSCENE scene = {};
    scene.spline_count = 3;
    scene.splines = splines;
    EXPECT_EQ(KhSplineFind(&scene, "RAIL_B"), &splines[1]);
    // This search compares the whole name, so a mere prefix finds nothing.
    EXPECT_EQ(KhSplineFind(&scene, "rail"), nullptr);
    KHGSPLINE *found[3] = {};
    // Three names match, but the limit of 2 stops the search, and the third entry of the array
    // must stay unwritten.
    EXPECT_EQ(KhSplineFindAllSub(&scene, "RAIL", found, 2), 2);
    EXPECT_EQ(found[1], &splines[1]);
    EXPECT_EQ(found[2], nullptr);
    EXPECT_EQ(KhSplineFindAllSub(&scene, "rail", found, 0), 0);
}

TEST(KhSplineGetRandomPoint, GivesPointsOnTheSegmentAndTheOriginWithoutPoints)
{
    KHVEC points[2] = {{0, 0, 0}, {10, 0, 0}};
    KHGSPLINE two = {2, 12, (char *)"two", points};
    srand(7);
    // The segment lies along x, so a point on it has x from 0 to 10 and y of exactly 0, whatever
    // is drawn.
    for (int i = 0; i < 20; i++) {
        KHVEC p;
        KhSplineGetRandomPoint(&two, &p);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 10.0f);
        EXPECT_EQ(p.y, 0.0f);
    }
    KHGSPLINE none = {0, 12, (char *)"none", nullptr};
    // Starts at ones, so that a call which returned without writing would leave a sum of 3 and
    // fail.
    KHVEC p = {1, 1, 1};
    KhSplineGetRandomPoint(&none, &p);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
}

TEST(KhGSceneSetCrossFade, StartsAFadeOnlyForANewLevel)
{
    KHGSCENE scene = {};
    scene.obj_count = 3;
    scene.fade_level = 4;
    scene.fade_cursor = 2;
    // The level is already 4, so the call changes nothing: even the budget stays 0 although 1 was
    // passed.
    KhGSceneSetCrossFade(&scene, 4, 1);
    EXPECT_EQ(scene.fade_cursor, 2);
    EXPECT_EQ(scene.fade_budget, 0);
    KhGSceneSetCrossFade(&scene, 9, 1);
    // The old cursor becomes the place to stop, and the new one is the object after it, wrapped
    // round the ring: (2 + 1) % 3 = 0.
    EXPECT_EQ(scene.fade_stop, 2);
    EXPECT_EQ(scene.fade_cursor, 0);
    EXPECT_EQ(scene.fade_level, 9);
}

// Four objects of one colour each, faded to level 255 from cursor 0: the
// ring is walked from object 1, at most budget objects a call, and stops
// short of the object the cursor stood on.
TEST(KhGSceneProcessCrossFade, WalksTheRingWithinTheBudgetUpToWhereItStarted)
{
    const struct {
        short budget;
        // The fade stops at object 0 and begins at 1. With a budget of 2 the calls take objects 1
        // and 2, then 3, then none. A budget of 0 sets no limit, so the first call takes the three
        // together.
        std::vector<int> counts; // verts_this_frame after each call
    } cases[] = {
        {2, {2, 1, 0}},
        {0, {3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.budget);
        uint32_t colours[4] = {0x80808080, 0x80808080, 0x80808080, 0x80808080};
        uint32_t lists[4][6];
        KHGOBJ objects[4] = {};
        KHGOBJ *objs[4];
        for (int i = 0; i < 4; i++) {
            // One entry of three words, the address of the colour, a count of 1 and a colour
            // value, followed by three zero words. With one colour to an object, the vertex count
            // equals the number of objects faded.
            uint32_t list[6] = {(uint32_t)(uintptr_t)&colours[i], 1, 0x80808080, 0, 0, 0};
            memcpy(lists[i], list, sizeof list);
            objects[i].colour_refs = lists[i];
            objs[i] = &objects[i];
        }
        KHGSCENE scene = {};
        scene.obj_count = 4;
        scene.objs = objs;
        KhGSceneSetCrossFade(&scene, 255, c.budget);
        for (int count : c.counts) {
            KhGSceneProcessCrossFade(&scene);
            // The count is that of the latest call and not a running total, so it falls to 0 once
            // the fade has finished.
            EXPECT_EQ(verts_this_frame, count);
        }
        // The walk ends before it comes back to object 0, so this colour keeps its first value
        // while the others reach 0.
        EXPECT_EQ(colours[0], 0x80808080u) << "where the fade started";
        for (int i = 1; i < 4; i++)
            EXPECT_EQ(colours[i], 0u) << i;
    }
}
