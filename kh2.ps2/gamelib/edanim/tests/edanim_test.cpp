// Animation parameters: the ".anm" file, the free-slot search, each switch
// type on the special's animation record, and the emitters by rate, frame
// and pose.
#include "gamelib/edanim/edanim.h"

#include "edtools/edmain/edmain.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/animtest.h"

#include <cstring>
#include <functional>

// Checks the animation parameters by what they do to a fixture scene of three specials. Each test
// runs in InFreshProcess and calls StartParams first, which registers the scene and empties the
// slots. Slots are then filled directly through Param, or from a file put together by ParamFile,
// ParamRecord and EmitterRecord. Results are read from the flags and time of lift_anim, the shot
// counts, the slot table and the bytes of saved files.
static KHGSCENE *anim_scene;
static KHINSTANIM lift_anim;

// "lift" (special 0) animated, "door" (1) not, and a name of 20 characters.
static void StartParams(void)
{
    StartLevel();
    // The last name fills all 20 stored bytes and leaves no room for a terminator; its X is the
    // 20th character, just outside the 19 that are matched.
    anim_scene = LoadFixtureScene({{"lift", {2, 0, 0}}, {"door", {4, 0, 0}}, {"abcdefghijklmnopqrsX", {6, 0, 0}}});
    lift_anim = {};
    // The animated pose starts equal to the rest pose, so the two differ only where a test changes
    // one.
    lift_anim.mtx = anim_scene->insts[0].mtx;
    anim_scene->insts[0].anim = &lift_anim;
    edanimRegisterBaseScene(anim_scene);
    edanimParamReset();
}

static AnimParam *Param(int slot, int special)
{
    AnimParam *p = &AnimParams[slot];
    // Zero means no switch type and no emitters, but a switch_id of 0 would name the first switch,
    // hence the -1 below.
    memset(p, 0, sizeof *p);
    p->special = special;
    p->switch_id = -1;
    return p;
}

static std::string EmitterRecord(const char *name, int rate, int on_switch, KHVEC offset)
{
    Bytes b;
    std::string field(name);
    // Pads the name to its fixed field. With two ints and three floats after it, an emitter record
    // takes 36 bytes.
    field.resize(16, '\0');
    b.data += field;
    b.Int(rate).Int(on_switch).Float(offset.x).Float(offset.y).Float(offset.z);
    return b.data;
}

static std::string ParamRecord(const char *name, int emitters, int type = 0)
{
    Bytes b;
    std::string field(name);
    field.resize(20, '\0');
    b.data += field;
    // The order is emitter count, switch type, switch id, distance, delay. Together with the name
    // that makes 40 bytes before the first emitter.
    b.Int(emitters).Int(type).Int(-1).Float(0).Float(0);
    // Name, rate and x offset all carry the index j, so a test can tell which emitter ended up
    // where.
    for (int j = 0; j < emitters; j++)
        b.data += EmitterRecord(("e" + std::to_string(j)).c_str(), j, 0, {(float)j, 0, 0});
    return b.data;
}

static std::string ParamFile(int version, int count, const std::string &records)
{
    return Bytes().Int(version).Int(count).data + records;
}

CONSOLE_TEST(edanimUpdateObjects, DrivesTheAnimationByEachSwitchType)
{
    InFreshProcess([] {
        enum { P = KHINSTANIM_PLAYING, R = KHINSTANIM_REVERSED, D = KHINSTANIM_IN_DELAY, L = KHINSTANIM_LOOPING };
        // Static because its address is registered. It stands 98 from "lift" at x = 2, well beyond
        // the distance of 1 set for each case.
        static KHVEC far_player = {100, 0, 0};
        // Each row gives the flags before the update and the flags and time wanted after it. The
        // time starts at 7, so a wanted 1 shows a restart and a wanted 7 shows that it was left
        // alone.
        const struct {
            const char *what;
            int type, id;
            bool on, far;
            unsigned int flags;
            unsigned int want_flags;
            float want_time;
        } cases[] = {
            {"None", 0, 5, true, false, L, L, 7},
            {"Switch, id -1", 1, -1, true, false, P, 0, 7},
            {"Switch, id 200", 1, 200, true, false, P, 0, 7},
            {"Switch, on", 1, 5, true, false, 0, P, 7},
            {"Switch One Cycle, stopped", 2, 5, true, false, L | R | D, P, 1},
            {"Switch One Cycle, playing", 2, 5, true, false, P | L, P, 7},
            {"Switch One Cycle, off", 2, 5, false, false, L, 0, 7},
            {"Switch Continuous, on", 3, 5, true, false, 0, P | L, 7},
            {"Switch Continuous, off", 3, 5, false, false, P, P | L, 7},
            {"Proximity, no player", 4, -1, false, false, 0, P, 7},
            {"Proximity, far", 4, -1, false, true, P, 0, 7},
            {"Proximity One Cycle", 5, -1, false, false, L, P, 1},
            {"Proximity Continuous, far", 6, -1, false, true, 0, L, 7},
            {"Terrain", 7, -1, false, false, P, P, 7},
            {"Terrain One Cycle", 8, -1, false, false, 0, 0, 7},
            {"Terrain Continuous", 9, -1, false, false, 0, 0, 7},
            {"Override NoAnim", 10, -1, false, false, P | L, L, 1},
            {"Override Play", 11, -1, false, false, 0, P, 7},
            {"Override PlayCont", 12, -1, false, false, 0, P | L, 7},
            {"unknown", 13, -1, false, false, L, L, 7},
        };
        StartParams();
        for (const auto &c : cases) {
            // Clears what the previous row set, so the rows don't depend on their order.
            AnimParam *p = Param(0, 0);
            p->switch_type = c.type;
            p->switch_id = c.id;
            p->switch_var = 1.0f;
            object_switches[5] = c.on;
            // With no player registered the distance counts as 0, so the proximity rows see the
            // player as near.
            edmainRegisterLocVec(c.far ? &far_player : nullptr);
            lift_anim.flags = c.flags;
            lift_anim.time = 7;
            edanimUpdateObjects(1.0f);
            EXPECT_EQ(lift_anim.flags, c.want_flags) << c.what;
            EXPECT_FLOAT_EQ(lift_anim.time, c.want_time) << c.what;
        }
        Param(0, 0)->switch_type = EDANIM_OVERRIDE_PLAY;
        // The same switch type started the animation in its table row. In emitter mode the update
        // sets the time back to 1 and leaves the playing flag clear.
        edanim_particle_mode = 1;
        lift_anim.time = 7;
        edanimUpdateObjects(1.0f);
        EXPECT_EQ(lift_anim.flags & KHINSTANIM_PLAYING, 0u) << "the editor's emitter mode holds it";
        EXPECT_FLOAT_EQ(lift_anim.time, 1.0f);
    });
}

CONSOLE_TEST(edanimUpdateObjects, EmitsByRateOnEachWholeFrameOfTheStep)
{
    InFreshProcess([] {
        StartParams();
        // Uses "door", which has no animation record, so its emitters must work without one.
        AnimParam *p = Param(0, 1);
        p->particle_count = 2;
        strcpy(p->particle_name[0], "spark");
        p->particle_type[0] = -1;
        p->particle_rate[0] = -3;
        p->particle_offset[0] = {0, 1, 0};
        strcpy(p->particle_name[1], "smoke");
        p->particle_type[1] = -1;
        p->particle_rate[1] = 5;
        // A rate of 5 would give five shots a frame, but this emitter waits for a playing
        // animation.
        p->particle_switch[1] = 1;
        std::string sparks;
        // Each step of 2 covers two frames: 0 and 1, 2 and 3, 4 and 5, 6 and 7. A rate of -3 fires
        // on multiples of 3, but frame 0 is spent on looking up the effect, so the shots fall in
        // the second and fourth steps.
        for (int k = 0; k < 4; k++) {
            int before = Shots(SPARK);
            edanimUpdateObjects(2.0f);
            sparks += (char)('0' + Shots(SPARK) - before);
        }
        EXPECT_EQ(sparks, "0101") << "looked up in frame 0; then counter 3 and 6";
        EXPECT_EQ(Shots(SMOKE), 0) << "waits for an animation the special lacks";
        KHVEC at = LastShotAt(SPARK);
        EXPECT_FLOAT_EQ(at.x, 4.0f) << "at the special's place without an animation record";
        EXPECT_FLOAT_EQ(at.y, 1.0f);
        int before = Shots(SPARK);
        // Two half steps don't add up to a frame. The counter stays at 8, so the two full steps
        // that follow are frames 8 and 9, and only 9 divides by 3.
        edanimUpdateObjects(0.5f);
        edanimUpdateObjects(0.5f);
        EXPECT_EQ(Shots(SPARK), before) << "a half step emits nothing and keeps the counter";
        edanimUpdateObjects(1.0f);
        EXPECT_EQ(Shots(SPARK), before) << "counter 8";
        edanimUpdateObjects(1.0f);
        EXPECT_EQ(Shots(SPARK), before + 1) << "counter 9";
    });
}

CONSOLE_TEST(edanimUpdateObjects, PlacesEmittersThroughTheAnimatedPoseFromTheRestPose)
{
    InFreshProcess([] {
        StartParams();
        KHMTX turned;
        KhMtxSetRotationY(&turned, 16384);
        // Row 3 of the matrix is the translation, which puts the special at x = 2.
        turned.m[3][0] = 2;
        anim_scene->insts[0].mtx = turned;
        lift_anim.mtx = turned;
        lift_anim.mtx.m[3][2] = 5; // moved along z, not turned further
        AnimParam *p = Param(0, 0);
        p->particle_count = 1;
        strcpy(p->particle_name[0], "spark");
        p->particle_type[0] = SPARK;
        p->particle_rate[0] = 1;
        // The rest rotation is taken out and the equal animated rotation put back, so the offset
        // keeps its direction: x is 2 + 1 = 3 and z is the 5 the pose moved. An offset turned with
        // the whole pose would not land there.
        p->particle_offset[0] = {1, 0, 0};
        edanimUpdateObjects(1.0f);
        KHVEC at = LastShotAt(SPARK);
        EXPECT_NEAR(at.x, 3.0f, 1e-5f) << "world axes at the rest pose";
        EXPECT_NEAR(at.y, 0.0f, 1e-5f);
        EXPECT_NEAR(at.z, 5.0f, 1e-5f);
    });
}

CONSOLE_TEST(edanimFileLoad, ReadsRecordsAndSilencesEmittersForTheirFirstFrame)
{
    InFreshProcess([] {
        StartParams();
        // Covers four situations in one file: a name differing only in its 20th character with one
        // emitter too many, a plain record, a name the scene lacks, and a record without emitters.
        std::string records = ParamRecord("abcdefghijklmnopqrsY", 9, 11) + ParamRecord("door", 1) +
                              ParamRecord("nothing", 0) + ParamRecord("lift", 0, 4);
        PutHostFile("LEVEL.ANM", ParamFile(1, 4, records));
        ASSERT_EQ(edanimFileLoad("level.anm"), 1);
        EXPECT_EQ(AnimParams[0].special, 2) << "matched on the first 19 characters";
        // Nine are stored and eight kept. The reader must still step over the ninth, or the "door"
        // record would be read from the wrong place.
        EXPECT_EQ(AnimParams[0].particle_count, 8);
        EXPECT_EQ(AnimParams[0].switch_type, 11);
        EXPECT_STREQ(AnimParams[0].particle_name[7], "e7");
        EXPECT_EQ(AnimParams[0].particle_type[7], -1);
        EXPECT_EQ(AnimParams[1].special, 1) << "after the ninth emitter, passed over";
        EXPECT_FLOAT_EQ(AnimParams[1].particle_offset[0].x, 0.0f);
        // An unknown name still uses up slot 2, which stays free, so "lift" lands in slot 3.
        EXPECT_EQ(AnimParams[2].special, -1);
        EXPECT_EQ(AnimParams[3].special, 0);
        EXPECT_EQ(AnimParams[3].switch_type, 4);
        EXPECT_EQ(AnimParams[4].special, -1);
        EXPECT_EQ(edanim_next_param, 4);

        // The type is still -1 after the load, so the first update only finds the effect and the
        // second fires the two shots of rate 2.
        strcpy(AnimParams[1].particle_name[0], "spark");
        AnimParams[1].particle_rate[0] = 2;
        edanimUpdateObjects(1.0f);
        EXPECT_EQ(Shots(SPARK), 0) << "the first frame looks the effect up";
        edanimUpdateObjects(1.0f);
        EXPECT_EQ(Shots(SPARK), 2);
    });
}

CONSOLE_TEST(edanimFileSave, WritesTheUsedSlotsThatReadBackEqual)
{
    InFreshProcess([] {
        StartParams();
        // Slots 5 and 9 leave gaps on purpose: the file stores used slots one after another and no
        // slot numbers, so they come back as 0 and 1.
        AnimParam *door = Param(5, 1);
        door->switch_type = 3, door->switch_id = 7, door->switch_var = 2.5f, door->switch_delay = 4;
        door->particle_count = 1;
        strcpy(door->particle_name[0], "smoke");
        door->particle_rate[0] = -2, door->particle_switch[0] = 1, door->particle_offset[0] = {1, 2, 3};
        Param(9, 2);
        ASSERT_EQ(edanimFileSave("saved.anm"), 1);
        Bytes head;
        head.Int(1).Int(2);
        // Four letters and 16 zero bytes fill the 20-byte name field.
        std::string door_record = std::string("door").append(16, '\0');
        door_record += Bytes().Int(1).Int(3).Int(7).Float(2.5f).Float(4).data + EmitterRecord("smoke", -2, 1, {1, 2, 3});
        // All 20 characters are written without a terminator, and the last is expected as a small
        // x although the fixture spells it X.
        std::string long_record = std::string("abcdefghijklmnopqrsx") + Bytes().Int(0).Int(0).Int(-1).Float(0).Float(0).data;
        EXPECT_TRUE(HostFileBytes("SAVED.ANM") == head.data + door_record + long_record);

        edanimParamReset();
        ASSERT_EQ(edanimFileLoad("saved.anm"), 1);
        EXPECT_EQ(AnimParams[0].special, 1);
        EXPECT_EQ(AnimParams[1].special, 2);
        // Saving what was just read must give the same bytes, which shows that no field is lost or
        // altered on the way.
        ASSERT_EQ(edanimFileSave("again.anm"), 1);
        EXPECT_TRUE(HostFileBytes("AGAIN.ANM") == HostFileBytes("SAVED.ANM"));
    });
}

CONSOLE_TEST(edanimFileLoad, RefusesUnreadableDamagedAndNewerFiles)
{
    InFreshProcess([] {
        StartParams();
        std::string good = ParamFile(1, 1, ParamRecord("lift", 2));
        std::string negative = good;
        // The emitter count follows 8 header bytes and 20 name bytes, so it starts at byte 28.
        // Four bytes of 0xFF make it -1.
        negative[8 + 20] = (char)0xFF, negative[8 + 21] = (char)0xFF, negative[8 + 22] = (char)0xFF,
        negative[8 + 23] = (char)0xFF;
        const struct {
            const char *what;
            std::string bytes;
        } cases[] = {
            {"version 2", ParamFile(2, 1, ParamRecord("lift", 0))},
            {"cut inside an emitter", good.substr(0, good.size() - 1)},
            {"more records counted than stored", ParamFile(1, 2, ParamRecord("lift", 0))},
            {"a negative emitter count", negative},
            {"a negative record count", ParamFile(1, -1, "")},
            {"too short for a header", std::string("\x01\0\0\0", 4)},
        };
        for (const auto &c : cases) {
            // Reset for each case, so the check on slot 0 shows that a refused file leaves nothing
            // behind, even when its first record starts out well, as in the one cut inside an
            // emitter.
            edanimParamReset();
            PutHostFile("BAD.ANM", c.bytes);
            // Captures the output, because a refusal must also print a message with the file's
            // name.
            ConsoleCapture console;
            EXPECT_EQ(edanimFileLoad("bad.anm"), 0) << c.what;
            EXPECT_NE(console.Text().find("bad.anm"), std::string::npos) << c.what;
            EXPECT_EQ(AnimParams[0].special, -1) << c.what;
        }
        EXPECT_EQ(edanimFileLoad("missing.anm"), 0);
    });
}

CONSOLE_TEST(edanimFileLoad, ReadsTheFirst64Records)
{
    InFreshProcess([] {
        StartParams();
        std::string records;
        // One record more than there are slots; the extra one is left out and the load still
        // succeeds.
        for (int k = 0; k < 65; k++)
            records += ParamRecord("door", 0);
        PutHostFile("MANY.ANM", ParamFile(1, 65, records));
        ASSERT_EQ(edanimFileLoad("many.anm"), 1);
        EXPECT_EQ(AnimParams[63].special, 1);
        // This is one past the last slot, so edanimParamCreate has to cope with such a start, as
        // its own test does with 70.
        EXPECT_EQ(edanim_next_param, 64);
    });
}

CONSOLE_TEST(edanimParamCreate, TakesTheNextFreeSlotWrappingRound)
{
    InFreshProcess([] {
        StartParams();
        // Each row gives where the search starts, the slots in use, the slot expected and the next
        // start. After slot 63 that start is 0. A start of 70 begins again at 0 instead of
        // wrapping to 6, and since slot 0 is used the result is 1.
        const struct {
            const char *what;
            int next;
            std::vector<int> used;
            int slot, next_after;
        } cases[] = {
            {"from the start", 0, {}, 0, 1},
            {"past used slots", 2, {2, 3}, 4, 5},
            {"wrapping from 63", 63, {63}, 0, 1},
            {"the last slot", 63, {}, 63, 0},
            {"a search start past the table", 70, {0}, 1, 2},
        };
        for (const auto &c : cases) {
            edanimParamReset();
            for (int used : c.used)
                AnimParams[used].special = 1;
            edanim_next_param = c.next;
            EXPECT_EQ(edanimParamCreate(1), c.slot) << c.what;
            EXPECT_EQ(AnimParams[c.slot].particle_count, 0) << c.what;
            EXPECT_EQ(edanim_next_param, c.next_after) << c.what;
        }
        // Special 0 is a valid index, so these slots count as used; only -1 marks a free one.
        for (int i = 0; i < EDANIM_PARAMS; i++)
            AnimParams[i].special = 0;
        EXPECT_EQ(edanimParamCreate(1), -1) << "all in use";
        // Now slot 10 is the only free one, so it must be found wherever the search starts.
        edanimParamDestroy(10);
        EXPECT_EQ(edanimParamCreate(1), 10);
    });
}

CONSOLE_TEST(edanimPlayerAnimDistance, MeasuresFromTheSpecialAndPlacesEmittersBesideIt)
{
    InFreshProcess([] {
        StartParams();
        // Slot and special have different numbers, so mixing them up would show.
        Param(3, 1);
        EXPECT_FLOAT_EQ(edanimPlayerAnimDistance(3), 0.0f) << "no player registered";
        // The special stands at {4, 0, 0}, so the differences are 0, 3 and 4 and the distance is
        // 5.
        static KHVEC player = {4, 3, 4};
        edmainRegisterLocVec(&player);
        EXPECT_FLOAT_EQ(edanimPlayerAnimDistance(3), 5.0f);

        const KHVEC at = {5, 1, 1};
        // Without a selected slot the call must change nothing.
        edanimParticlePlace(2, &at);
        EXPECT_FLOAT_EQ(AnimParams[3].particle_offset[2].x, 0.0f) << "no slot selected";
        // Both indices are needed to select the slot. The offset is then {5, 1, 1} less {4, 0, 0},
        // which is {1, 1, 1}.
        edanim_nearest = 1;
        edanim_nearest_param_id = 3;
        edanimParticlePlace(2, &at);
        EXPECT_FLOAT_EQ(AnimParams[3].particle_offset[2].x, 1.0f);
        EXPECT_FLOAT_EQ(AnimParams[3].particle_offset[2].z, 1.0f);
    });
}
