// The objects at run time: the switch types, the run's end, emitters by
// rate and frame, sound triggers forward, backward and by period, the draw's
// cut and the rewind.
#include "gamelib/edobj/edobj.h"

#include "edtools/edmain/edmain.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "writers/objwrite.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khrndr.h"

#include <functional>

// Kept from StartRun because the draw test has to pass the same scene to edobjRenderObjects.
static KHGSCENE *run_scene;

// Slot 0 names "lift": a path from (0, 0, 0) to (4, 0, 0) in 4 frames, at
// speed 1.0, rewound as a level start leaves it; "door" has a platform
// piece, so slot 0 gets a platform of its own.
static void StartRun(void)
{
    StartLevel();
    run_scene = LoadFixtureScene({{"lift", {0, 0, 0}}, {"door", {9, 0, 0}}});
    LoadPlatformLevel(run_scene, {1, 0});
    edobjRegisterBaseScene(run_scene);
    edobjObjectReset();
    ObjectPathData &p = ObjectPath[0];
    // Zeroing the slot also sets waypoint 0 to the origin and the waypoint speeds to 0. The -1
    // values that follow are needed since 0 would name a real platform, switch or sound.
    p = {};
    p.special = 0;
    p.platform = -1;
    p.anim_speed = 1.0f;
    p.switch_id = -1;
    p.waypoint_count = 2;
    p.wp_pos[1] = {4, 0, 0};
    // One leg of 4 frames: the animation runs from time 1.0 to 5.0, and the fourth update at speed
    // 1.0 reaches its end.
    p.wp_time[0] = 4;
    for (int j = 0; j < EDOBJ_SOUNDS; j++)
        p.sfx_id[j] = -1;
    ObjectInstance[0].obj_index = 0;
}

// Call this after the path's settings are in place. The conversion builds the animation, and the
// rewind then puts it at its start offset, so the order matters.
static void Ready(void)
{
    edobjConvertPathToAnim(0);
    edobjResetAnimsToZero();
}

// Reads the flag of slot 0 as the last update left it.
static bool Playing(void) { return ObjectInstAnim[0].flags & KHINSTANIM_PLAYING; }

// Which of n updates left the object playing, as a string of 0 and 1.
static std::string PlayingRun(int n, const std::function<void(int)> &before = nullptr)
{
    std::string run;
    for (int k = 0; k < n; k++) {
        // The callback gets the update's number and runs first, so a switch it sets acts in that
        // same update.
        if (before)
            before(k);
        edobjUpdateObjects(1.0f);
        run += Playing() ? '1' : '0';
    }
    return run;
}

CONSOLE_TEST(edobjUpdateObjects, StartsAndStopsByEachSwitchType)
{
    InFreshProcess([] {
        // Registered by its address, so it is static to outlive the call.
        static KHVEC far_player = {100, 0, 0};
        // Each digit of run is one update. A one cycle type shows three 1s, since the fourth
        // update reaches the end and stops it. The proximity one starts again in the next update,
        // giving 1110 twice. The continuous types play on past the 4 frames with loop off. The
        // plain switch plays while its switch is on.
        const struct {
            const char *what;
            int type, id;
            float var;
            bool far, loop;
            std::function<void(int)> before;
            std::string run;
        } cases[] = {
            {"None", 0, -1, 0, false, true, nullptr, "11111111"},
            {"Switch, id -1", 1, -1, 0, false, true, [](int) { object_switches[5] = 1; }, "00000000"},
            {"Switch, id 200", 1, 200, 0, false, true, nullptr, "00000000"},
            {"Switch, on for 3", 1, 5, 0, false, true, [](int k) { object_switches[5] = k < 3; }, "11100000"},
            {"Switch One Cycle", 2, 5, 0, false, true, [](int k) { object_switches[5] |= k == 1; }, "01110000"},
            {"Switch Continuous", 3, 5, 0, false, false, [](int k) { object_switches[5] = k == 1; }, "01111111"},
            {"Proximity, no player", 4, -1, 1, false, true, nullptr, "11111111"},
            {"Proximity, far player", 4, -1, 1, true, true, nullptr, "00000000"},
            {"Proximity One Cycle", 5, -1, 1, false, true, nullptr, "11101110"},
            {"Proximity Continuous", 6, -1, 1, false, false, nullptr, "11111111"},
            {"Terrain, never stood on, 0.0", 7, -1, 0, false, true, nullptr, "00000000"},
            {"Terrain, never stood on, 3.0", 7, -1, 3, false, true, nullptr, "11100000"},
            {"unknown type", 10, -1, 0, false, true, nullptr, "00000000"},
        };
        for (const auto &c : cases) {
            StartRun();
            // The callbacks write this switch directly, and one of them merely ORs into it, so
            // each case has to begin with it off.
            object_switches[5] = 0;
            ObjectPath[0].switch_type = c.type;
            ObjectPath[0].switch_id = c.id;
            ObjectPath[0].switch_var = c.var;
            ObjectPath[0].loop = c.loop;
            // Without a player the distance counts as 0, which is within the proximity of 1; the
            // far player stands 100 away.
            edmainRegisterLocVec(c.far ? &far_player : nullptr);
            Ready();
            EXPECT_EQ(PlayingRun(8, c.before), c.run) << c.what;
        }
    });
}

CONSOLE_TEST(edobjUpdateObjects, ClearsTheSwitchAtTheEndOfAOneCycleRun)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].switch_type = EDOBJ_SWITCH_ONE_CYCLE;
        ObjectPath[0].switch_id = 5;
        Ready();
        object_switches[5] = 1;
        // The switch stays on during the run. The fourth update reaches the end, stops the object
        // and turns the switch off, which keeps the run from starting over.
        EXPECT_EQ(PlayingRun(4), "1110");
        EXPECT_EQ(object_switches[5], 0);
        EXPECT_NEAR(ObjectInstAnim[0].mtx.m[3][0], 4.0f, 0.001f) << "stopped at its end pose";
        object_switches[5] = 1;
        EXPECT_EQ(PlayingRun(4), "1110") << "once more each time the switch turns on";
    });
}

CONSOLE_TEST(edobjUpdateObjects, StartsTerrainTypesOnContactWithItsPlatform)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].switch_type = EDOBJ_TERRAIN;
        ObjectPath[0].loop = 1;
        Ready();
        int platform = ObjectPath[0].platform;
        // Platform 0 has to be ruled out because a PlatImpactId of 0 stands for no contact.
        ASSERT_GT(platform, 0);
        // A contact with a platform that is not the object's own must not start it.
        PlatImpactId = 1; // another platform
        EXPECT_EQ(PlayingRun(1), "0");
        PlatImpactId = platform;
        EXPECT_EQ(PlayingRun(12), "111111111100") << "the contact's update and 9 more";
        EXPECT_EQ(PlatImpactId, 0) << "the contact is taken";

        ObjectPath[0].switch_type = EDOBJ_TERRAIN_CONTINUOUS;
        // The rewind also forgets the earlier contact, so the object waits for a new one, as the
        // next line checks.
        Ready();
        EXPECT_EQ(PlayingRun(2), "00");
        PlatImpactId = platform;
        EXPECT_EQ(PlayingRun(12), std::string(12, '1')) << "one contact starts it for good";
    });
}

CONSOLE_TEST(edobjUpdateObjects, WaitsInTheStartDelayOfATerrainOneCycleRun)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].switch_type = EDOBJ_TERRAIN_ONE_CYCLE;
        ObjectPath[0].switch_delay = 5.0f;
        Ready();
        PlatImpactId = ObjectPath[0].platform;
        // The delay of 5 runs on the animation's own clock from 1.0 to 6.0. The first update
        // reaches 2 and three more reach 5. The last step of 1.5 gives 6.5, and the 0.5 beyond the
        // delay carries over into the run, 1.0 + 0.5 = 1.5.
        const float times[] = {2, 3, 4, 5, 1.5f};
        ObjectPath[0].anim_speed = 1.0f;
        edobjUpdateObjects(1.0f);
        EXPECT_TRUE(ObjectInstAnim[0].flags & KHINSTANIM_IN_DELAY);
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(ObjectInstAnim[0].time, times[k]) << "update " << k + 1;
            // The clock advances during the delay but the pose must not.
            EXPECT_FLOAT_EQ(ObjectInstAnim[0].mtx.m[3][0], 0.0f) << "at its start pose";
            edobjUpdateObjects(k == 3 ? 1.5f : 1.0f);
        }
        EXPECT_FALSE(ObjectInstAnim[0].flags & KHINSTANIM_IN_DELAY);
        EXPECT_FLOAT_EQ(ObjectInstAnim[0].time, 1.5f) << "1.0 plus the overshoot past 6.0";
    });
}

CONSOLE_TEST(edobjUpdateObjects, PassesBackwardOnceWhenOscillatingWithoutLooping)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].oscillate = 1;
        ObjectPath[0].loop = 0;
        Ready();
        std::string xs;
        for (int k = 0; k < 10; k++) {
            edobjUpdateObjects(1.0f);
            // Adding 0.5 before the cast rounds to the nearest unit, since positions between the
            // waypoints need not be whole. The path spans 0 to 4, so one digit is enough for each
            // update.
            xs += (char)('0' + (int)(ObjectInstAnim[0].mtx.m[3][0] + 0.5f));
        }
        EXPECT_EQ(xs, "1234321000") << "forward, then backward, then at rest at the start";
        EXPECT_FALSE(Playing());
    });
}

CONSOLE_TEST(edobjUpdateObjects, EmitsByRateOnWholeFramesOfTheCounter)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].particle_count = 2;
        strcpy(ObjectPath[0].particle_name[0], "spark");
        // A negative rate emits once per that many frames, here 3. A positive one, as for the
        // smoke, emits that many in each update.
        ObjectPath[0].particle_rate[0] = -3;
        ObjectPath[0].particle_offset[0] = {0, 1, 0};
        strcpy(ObjectPath[0].particle_name[1], "smoke");
        ObjectPath[0].particle_rate[1] = 2;
        // This ties the smoke to the playing animation. The sparks leave it at 0 and are emitted
        // while the object stands still too.
        ObjectPath[0].particle_switch[1] = 1;
        ObjectPath[0].particle_type[1] = -1;
        ObjectPath[0].switch_type = EDOBJ_SWITCH;
        ObjectPath[0].switch_id = 5;
        Ready();
        std::string sparks, smoke;
        const float steps[] = {1, 1, 1, 1, 1, 1, 0.5f, 1, 1, 1};
        for (float step : steps) {
            // One character is added per update, so the string's length is the update's number.
            // The switch is therefore on for the last two updates.
            object_switches[5] = sparks.size() >= 8;
            // Shots counts up over the whole run, so the difference around the update is what that
            // update emitted.
            int before = Shots(SPARK), smoke_before = Shots(SMOKE);
            edobjUpdateObjects(step);
            sparks += (char)('0' + Shots(SPARK) - before);
            smoke += (char)('0' + Shots(SMOKE) - smoke_before);
        }
        EXPECT_EQ(sparks, "0001000100") << "looked up first; counter 3, nothing in the half step, then 6";
        EXPECT_EQ(smoke, "0000000022") << "only while the animation plays";
        EXPECT_FLOAT_EQ(LastShotAt(SPARK).y, 1.0f) << "the offset through the object's matrix";
    });
}

CONSOLE_TEST(edobjUpdateObjects, SoundsTriggersCrossedForwardBackwardAndByPeriod)
{
    InFreshProcess([] {
        // The first update reaches time 2 and the second reaches 3, where the trigger sounds.
        // Looping repeats that 4 updates later. Oscillating turns back at 5 after update 4 and
        // crosses 3 again in update 6. A trigger of -4 is a period, sounding in updates 4 and 8. A
        // value between -1 and 0 and an index past the table sound nothing.
        const struct {
            const char *what;
            float trigger;
            int oscillate, loop;
            int sfx_id;
            std::string plays;
        } cases[] = {
            {"at 3.0, forward, looping", 3, 0, 1, 3, "0100010001"},
            {"at 3.0, both ways", 3, 1, 0, 3, "0100010000"},
            {"every 4 frames", -4, 0, 1, 3, "0001000100"},
            {"between -1 and 0", -0.5f, 0, 1, 3, "0000000000"},
            {"a row past the table", 3, 0, 1, 80, "0000000000"},
        };
        for (const auto &c : cases) {
            StartRun();
            ObjectPath[0].oscillate = c.oscillate;
            ObjectPath[0].loop = c.loop;
            ObjectPath[0].sound_count = 1;
            ObjectPath[0].sfx_id[0] = c.sfx_id;
            ObjectPath[0].sfx_trigger[0] = c.trigger;
            ObjectPath[0].wp_pos[1] = {1, 0, 0}; // within the sound's fade-free distance all the way
            Ready();
            PlaceCamera({0.5f, 0, 0});
            std::string plays;
            for (int k = 0; k < 10; k++) {
                // Emptied before each update so that a sound is credited to the update that queued
                // it.
                ClearSounds();
                edobjUpdateObjects(1.0f);
                bool played = QueuedSounds() == ExpectedSound(3, 103, 903);
                // An update without a sound still leaves one entry in the queue, so a question
                // mark stands for a longer queue that differs from the expected one.
                plays += played ? '1' : QueuedSounds().size() > 1 ? '?' : '0';
            }
            EXPECT_EQ(plays, c.plays) << c.what;
        }
    });
}

CONSOLE_TEST(edobjUpdateObjects, SoundsATriggerAt1OnceAfterLoadingAStillObject)
{
    InFreshProcess([] {
        StartRun();
        // A single waypoint gives no animation, so the sound has to work for an object that does
        // not move. Loading from a file matters here, since the load sets prev_time to 0.99.
        ObjectDesc still;
        still.name = "lift";
        still.waypoints = {{{2, 0, 0}, 0, {0, 0, 0}, 0}};
        still.sounds = {{3, 1.0f, {0, 1, 0}}};
        PutHostFile("STILL.OBJ", ObjectFileBytes(10, {still}));
        ASSERT_EQ(edobjFileLoadObjects("still.obj"), 1);
        // The camera sits at the object's position plus the sound's offset, (2, 0, 0) + (0, 1, 0).
        PlaceCamera({2, 1, 0});
        std::string plays;
        for (int k = 0; k < 3; k++) {
            ClearSounds();
            edobjUpdateObjects(1.0f);
            plays += QueuedSounds() == ExpectedSound(3, 103, 903) ? '1' : '0';
        }
        // The first update crosses 1.0 coming from 0.99. After that prev_time is no longer below
        // the trigger, so it does not sound again.
        EXPECT_EQ(plays, "100");
        edbitsRegisterSfxTab(nullptr);
        // Armed again, so that the silence below is due to the missing table and not to a trigger
        // already passed.
        ObjectPath[0].prev_time = 0.99f;
        ClearSounds();
        edobjUpdateObjects(1.0f);
        EXPECT_EQ(QueuedSounds().size(), 1u) << "no table: no trigger is looked at";
    });
}

CONSOLE_TEST(edobjRenderObjects, DrawsObjectsUpTo40UnitsFromTheCamera)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].waypoint_count = 1;
        Ready();
        gobj_enabled = 0; // the draw then reports every object as drawn
        // The limit itself still counts as near enough: 40.0 is drawn and 40.01 is not.
        const struct {
            float camera_x;
            bool drawn;
        } cases[] = {{40.0f, true}, {40.01f, false}};
        for (const auto &c : cases) {
            // Cleared so that the flag found afterwards comes from this draw.
            ObjectInstance[0].flags = 0;
            PlaceCamera({c.camera_x, 0, 0});
            edobjRenderObjects(run_scene);
            EXPECT_EQ(ObjectInstance[0].flags == KHINSTANCE_DRAWN, c.drawn) << c.camera_x;
            // The same distance is measured the other way round, with the camera at the origin and
            // the point moved. The test function has to agree with the draw.
            const KHVEC at = {c.camera_x, 0, 0};
            PlaceCamera({0, 0, 0});
            EXPECT_EQ(edobjRenderCutoffTest(&at), c.drawn) << c.camera_x;
        }
        // In the editor's particle mode the nearest object is the selected one and skips the
        // distance cut, here at 100 units.
        edobj_particle_mode = 1;
        edobj_nearest = 0;
        ObjectInstance[0].flags = 0;
        PlaceCamera({100, 0, 0});
        edobjRenderObjects(run_scene);
        EXPECT_EQ(ObjectInstance[0].flags, (unsigned)KHINSTANCE_DRAWN) << "the editor's selected object, at any distance";
    });
}

CONSOLE_TEST(edobjResetAnimsToZero, RewindsToTheStartOffsetInItsDelay)
{
    InFreshProcess([] {
        StartRun();
        ObjectPath[0].start_offset = 2;
        ObjectPath[0].oscillate = 1;
        ObjectPath[0].particle_count = 1;
        strcpy(ObjectPath[0].particle_name[0], "spark");
        Ready();
        // Six updates bring the oscillating object past its turning point and let the emitter be
        // looked up, so the rewind has both states to undo.
        for (int k = 0; k < 6; k++)
            edobjUpdateObjects(1.0f);
        EXPECT_TRUE(ObjectInstAnim[0].flags & KHINSTANIM_REVERSED);
        EXPECT_EQ(ObjectPath[0].particle_type[0], SPARK);
        edobjResetAnimsToZero();
        // A reference, so the check after the next update reads the advanced time.
        const KHINSTANIM &a = ObjectInstAnim[0];
        EXPECT_EQ(a.flags & (KHINSTANIM_PLAYING | KHINSTANIM_REVERSED | KHINSTANIM_IN_DELAY),
                  (unsigned)KHINSTANIM_IN_DELAY);
        EXPECT_FLOAT_EQ(a.time, 2.0f);
        EXPECT_FLOAT_EQ(a.delay, 0.0f);
        // The emitter's type is forgotten as well and will be looked up by name again.
        EXPECT_EQ(ObjectPath[0].particle_type[0], -1);
        edobjUpdateObjects(1.0f);
        EXPECT_FLOAT_EQ(a.time, 4.0f) << "the start offset plus 1.0 plus the advance";
    });
}

CONSOLE_TEST(edobjPlayerObjectDistance, MeasuresFromTheRestPositionOrIs0WithoutAPlayer)
{
    InFreshProcess([] {
        StartRun();
        Ready();
        // No player has been registered yet, which gives 0 and not an error or a huge distance.
        EXPECT_FLOAT_EQ(edobjPlayerObjectDistance(0), 0.0f);
        static KHVEC player = {0, 3, 4};
        edmainRegisterLocVec(&player);
        // The object rests at the origin, so the distance is the root of 3 * 3 + 4 * 4 = 25.
        EXPECT_FLOAT_EQ(edobjPlayerObjectDistance(0), 5.0f);
    });
}
