// The object editor driven through the shell by a scripted pad: creating,
// copying and deleting objects, waypoints and emitters, the selection by
// modes, snapping, the menus and their fields, the object file by scheme,
// and a frame drawn for review.
#include "gamelib/edobj/edobjedit.h"

#include "gamelib/edobj/edobj.h"
#include "gamelib/edobj/tests/editordrive.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "writers/objwrite.h"
#include "gamelib/terrain/terrain.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/drawframe.h"

#include <functional>

// The tests run under InFreshProcess, since the editor, the objects and the level all live in
// globals that one test would leave changed for the next. StartEditing sets up the level, then
// EditorDrive opens the object editor and feeds it pad frames. Results are read straight from
// ObjectPath, ObjectInstance and the editor's own variables, not from the screen, except in the
// last test. Where the pad would only get in the way, tests call the create and destroy functions
// or set the editor's variables directly.
static KHGSCENE *edit_scene;

// "lift" (special 0) and "door" (1), the door with a platform piece.
static void StartEditing(void)
{
    StartLevel();
    edit_scene = LoadFixtureScene({{"lift", {0, 0, 0}}, {"door", {9, 0, 0}}});
    // The index 1 is the door's place in the list above, so reordering the specials would give the
    // platform to another one.
    LoadPlatformLevel(edit_scene, {1});
    edobjRegisterBaseScene(edit_scene);
}

// Counts by obj_index, where -1 marks a free slot, so gaps left by deleted objects do not matter.
static int UsedObjects(void)
{
    int used = 0;
    for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
        used += ObjectInstance[slot].obj_index != -1;
    return used;
}

// An object of the special at the camera, selected by the next frame.
static int MakeObject(EditorDrive &drive, int special, KHVEC at)
{
    // Sets the choice directly instead of going through the Instance Select menu. The press is two
    // frames, one that creates the object and an empty one in which it gets selected; the returned
    // slot is whatever is selected then, or -1.
    edobj_instance_type = special;
    PutCamera(at);
    drive.Press(KHPAD_CROSS);
    return edobj_nearest;
}

CONSOLE_TEST(edobjProc, CrossMakesNothingWithoutItsChoiceOrBeyondTheLimits)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        // The press comes before a special has been chosen, so it must leave the slots as they
        // were.
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(UsedObjects(), 0) << "no special chosen";

        int slot = MakeObject(drive, 0, {1, 0, 0});
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(UsedObjects(), 1);
        drive.SelectPress(KHPAD_CROSS);
        ASSERT_EQ(edobj_waypoint_mode, 1);
        // The object came with its first waypoint, so nine more presses would make ten if there
        // were no limit.
        for (int n = 1; n < 10; n++) {
            PutCamera({1, (float)n, 0});
            drive.Press(KHPAD_CROSS);
        }
        EXPECT_EQ(ObjectPath[slot].waypoint_count, EDOBJ_WAYPOINTS) << "8 at most";
        // The same buttons leave waypoint mode again, before particle mode is entered.
        drive.SelectPress(KHPAD_CROSS);
        drive.SelectPress(KHPAD_SQUARE);
        ASSERT_EQ(edobj_particle_mode, 1);
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(ObjectPath[slot].particle_count, 0) << "no effect type chosen";
        edobj_particle_type = SPARK;
        // Ten presses at one place: emitters may share a position, and the presses past the limit
        // add nothing.
        for (int n = 0; n < 10; n++)
            drive.Press(KHPAD_CROSS);
        EXPECT_EQ(ObjectPath[slot].particle_count, EDOBJ_EMITTERS);
        // Index 7 is the last of the eight, so the type chosen reached the whole row of emitters.
        EXPECT_STREQ(ObjectPath[slot].particle_name[7], "spark");
        // A new emitter starts with a rate of 1, one shot a frame.
        EXPECT_EQ(ObjectPath[slot].particle_rate[7], 1);
    });
}

CONSOLE_TEST(edobjWaypointDestroy, KeepsTheOnlyWaypointAndTheTimeTotalFollowsRemovals)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int slot = MakeObject(drive, 0, {1, 0, 0});
        drive.SelectPress(KHPAD_CROSS);
        // Triangle in waypoint mode removes the selected waypoint, which here is the one the
        // object was made with.
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(ObjectPath[slot].waypoint_count, 1) << "the only waypoint stays";

        const struct {
            const char *what;
            int removed, count, total;
        } cases[] = {
            {"the first of three", 0, 2, 3},
            {"the middle one", 1, 2, 3},
            {"the last one", 2, 2, 3},
        };
        // The total starts at 1 and each waypoint but the last adds 2, so three waypoints give 1 +
        // 2 + 2 = 5 and the two that remain give 3, whichever was removed.
        for (const auto &c : cases) {
            // Each case starts from an empty table, so a removal cannot affect the case after it.
            edobjObjectDestroyAll();
            edobjObjectReset();
            edobj_nearest = edobjObjectCreate(&edobj_cam_pos, 0);
            edobjWaypointCreate(&edobj_cam_pos);
            edobjWaypointCreate(&edobj_cam_pos);
            ASSERT_EQ(ObjectPath[edobj_nearest].total_time, 5) << c.what;
            edobjWaypointDestroy(c.removed);
            const ObjectPathData &p = ObjectPath[edobj_nearest];
            EXPECT_EQ(p.waypoint_count, c.count) << c.what;
            EXPECT_EQ(p.total_time, c.total) << c.what;
            // Matters most when the last waypoint goes: the one before it had a time of 2 and must
            // drop to 0 as the new end of the path.
            EXPECT_EQ(p.wp_time[p.waypoint_count - 1], 0) << c.what;
            // The index would otherwise point at a different waypoint, or past the end.
            EXPECT_EQ(edobj_nearest_waypoint, -1) << c.what;
        }
    });
}

CONSOLE_TEST(edobjObjectCreate, FillsEveryDefaultAndRefusesThe65th)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        edobjObjectReset();
        // What an earlier object left in the slot does not carry over.
        ObjectPath[0].sound_count = 3;
        // The values seeded here all differ from the defaults checked below, so a field that
        // create forgets to set shows up.
        ObjectPath[0].sfx_id[0] = 7;
        ObjectPath[0].switch_delay = 4.0f;
        ObjectPath[0].wp_speed[0] = 0.5f;
        ObjectPath[0].wp_rot[0] = {1, 2, 3};
        const KHVEC at = {2, 3, 4};
        ASSERT_EQ(edobjObjectCreate(&at, 1), 0);
        const ObjectPathData &p = ObjectPath[0];
        EXPECT_EQ(p.special, 1);
        // The slot draws the same scene object as the special it was made from.
        EXPECT_EQ(ObjectInstance[0].obj_index, edit_scene->specials[1].instance->obj_index);
        EXPECT_EQ(p.waypoint_count, 1);
        EXPECT_EQ(p.total_time, 1);
        EXPECT_EQ(p.particle_count, 0);
        EXPECT_FLOAT_EQ(p.anim_speed, 0.01f);
        EXPECT_EQ(p.oscillate, 1);
        EXPECT_EQ(p.loop, 1);
        EXPECT_EQ(p.switch_type, 0);
        EXPECT_EQ(p.switch_id, -1);
        EXPECT_EQ(p.particle_type[0], -1);
        EXPECT_EQ(p.sound_count, 0);
        EXPECT_EQ(p.sfx_id[0], -1);
        EXPECT_EQ(p.switch_delay, 0.0f);
        EXPECT_EQ(p.wp_speed[0], 0.0f);
        EXPECT_EQ(p.wp_rot[0].z, 0.0f);
        // Just below frame 1, so a sound trigger at 1.0 passes on the first evaluated frame, where
        // prev_time must be less than the trigger.
        EXPECT_FLOAT_EQ(p.prev_time, 0.99f);
        EXPECT_NE(p.platform, -1) << "the door is a platform";
        // Row 3 of the matrix holds the position; this is the z of the place given.
        EXPECT_EQ(ObjectInstance[0].mtx.m[3][2], 4.0f);
        // The next search starts after the slot just taken.
        EXPECT_EQ(edobj_next_instance, 1);

        // Slots are handed out in order while the table fills up.
        for (int n = 1; n < EDOBJ_OBJECTS; n++)
            ASSERT_EQ(edobjObjectCreate(&at, 0), n);
        EXPECT_EQ(edobjObjectCreate(&at, 0), -1) << "the 65th";
        EXPECT_EQ(UsedObjects(), EDOBJ_OBJECTS);
        edobjObjectDestroy(20);
        // An index outside the table must not be used as a slot. Starting from 0, the search
        // passes twenty used slots before it reaches the free one.
        edobj_next_instance = 70; // counts as 0
        EXPECT_EQ(edobjObjectCreate(&at, 0), 20) << "the search wraps to the freed slot";
    });
}

CONSOLE_TEST(edobjObjectCreate, ANewObjectsSegmentEndsOnThe201stUpdateAndTurnsBack)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int slot = MakeObject(drive, 0, {0, 0, 0});
        drive.SelectPress(KHPAD_CROSS);
        PutCamera({2, 0, 0});
        drive.Press(KHPAD_CROSS);
        // Pressed before counting starts, so the loop below counts from the state this press
        // leaves.
        drive.Press(KHPAD_START);
        ASSERT_EQ(ObjectPath[slot].waypoint_count, 2);
        // A segment of 2 makes the path run from frame 1 to frame 3.
        ASSERT_EQ(ObjectPath[slot].wp_time[0], 2);
        const KHINSTANIM *anim = ObjectInstance[slot].anim;
        ASSERT_NE(anim, nullptr);
        int turned = 0;
        // The loop ends at the first turn. The bound of 400 is about twice the expected count, so
        // a run that does not turn leaves turned at 0 and fails instead of hanging.
        for (int update = 1; update <= 400 && !turned; update++) {
            edobjUpdateObjects(1.0f);
            if (anim->flags & KHINSTANIM_REVERSED)
                turned = update;
        }
        // The distance of 2 at 0.01 would take 200 updates, but in float each addition rounds
        // slightly down, so after 200 the time is just short of 3.0 and the next one crosses it.
        EXPECT_EQ(turned, 201) << "forward at 0.01 a frame over frames 1 to 3";
    });
}

CONSOLE_TEST(edobjWaypointCreate, GivesTheMiddleOfThreeTheSlopeFactor)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        edobj_nearest = edobjObjectCreate(&edobj_cam_pos, 0);
        // Both ends keep a speed of 0 and the waypoints between them get 0.25. The row for three
        // shows the former end gaining its speed and time when a new waypoint follows it.
        const struct {
            int count;
            std::vector<float> speeds;
            std::vector<int> times;
        } steps[] = {
            {2, {0.0f, 0.0f}, {2, 0}},
            {3, {0.0f, 0.25f, 0.0f}, {2, 2, 0}},
            {4, {0.0f, 0.25f, 0.25f, 0.0f}, {2, 2, 2, 0}},
        };
        // The rows build on one another: each adds one waypoint to the same object.
        for (const auto &s : steps) {
            const KHVEC at = {(float)s.count, 0, 0};
            edobjWaypointCreate(&at);
            const ObjectPathData &p = ObjectPath[edobj_nearest];
            ASSERT_EQ(p.waypoint_count, s.count);
            EXPECT_EQ(std::vector<float>(p.wp_speed, p.wp_speed + s.count), s.speeds) << s.count;
            EXPECT_EQ(std::vector<int>(p.wp_time, p.wp_time + s.count), s.times) << s.count;
            // One frame to start with plus 2 for each segment: four waypoints give 1 + 2 * 3 = 7.
            EXPECT_EQ(p.total_time, 1 + 2 * (s.count - 1));
        }
    });
}

CONSOLE_TEST(edobjProc, MovingAwayDeselectsUnlessAnotherObjectIsNear)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int first = MakeObject(drive, 0, {0, 0, 0});
        int second = MakeObject(drive, 0, {3, 0, 0});
        ASSERT_EQ(edobj_nearest, second);
        // The objects stand at x 0 and 3. From 1.6 they are 1.6 and 1.4 away, so neither is within
        // reach; the last camera is about 0.28 from the first object.
        const struct {
            KHVEC camera;
            int selected;
        } cases[] = {
            {{3.5f, 0, 0}, second}, // within 1.0
            {{1.6f, 0, 0}, -1},     // more than 1.0 from both
            {{0.2f, 0, 0.2f}, first},
        };
        for (const auto &c : cases) {
            PutCamera(c.camera);
            // A frame without buttons is enough, since the selection follows the camera by itself.
            drive.Frame(0);
            EXPECT_EQ(edobj_nearest, c.selected) << c.camera.x;
        }
    });
}

CONSOLE_TEST(edobjProc, SelectStepsThroughUsedSlotsAndPutsTheCameraOnTheSelection)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        // Fills slots 0, 1 and 2 in order; deleting slot 1 leaves a gap that the stepping has to
        // skip.
        for (float x : {0.0f, 10.0f, 20.0f})
            MakeObject(drive, 0, {x, 0, 0});
        edobjObjectDestroy(1);
        // Thirty units from the nearest object, so nothing is selected when the table starts.
        PutCamera({50, 0, 0});
        drive.Frame(0);
        ASSERT_EQ(edobj_nearest, -1);
        const struct {
            unsigned int buttons;
            int selected;
            float camera_x;
        } steps[] = {
            {0, 2, 20},             // none selected: the nearest at any distance
            {KHPAD_R1, 0, 0},       // after 63 comes 0; slot 1 is free
            {KHPAD_R2, 2, 20},      // before 0 comes 63, down to 2
            {KHPAD_R2, 0, 0},
        };
        // Each row starts from the selection the row before it left, so the order of the rows
        // matters. The last one goes from 2 past the free slot 1 to 0.
        for (const auto &s : steps) {
            drive.SelectPress(s.buttons);
            EXPECT_EQ(edobj_nearest, s.selected) << s.buttons;
            // The camera has to land on the selection, or the next frame would deselect it for
            // being too far away.
            EXPECT_EQ(edobj_cam_pos.x, s.camera_x) << s.buttons;
        }
    });
}

CONSOLE_TEST(edobjProc, CopiesMovesAndDeletesWithTheirPlatformsAndAnimations)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int door = MakeObject(drive, 1, {0, 0, 0});
        // Waypoint mode is needed just long enough to give the door a second waypoint; with one
        // waypoint there would be no animation to copy.
        drive.SelectPress(KHPAD_CROSS);
        PutCamera({0, 2, 0});
        drive.Press(KHPAD_CROSS);
        drive.SelectPress(KHPAD_CROSS);
        ASSERT_EQ(edobj_waypoint_mode, 0);
        // Back beside the door's first waypoint, so that the door is the selection when copy mode
        // is entered.
        PutCamera({0, 0, 0});
        drive.SelectPress(KHPAD_CIRCLE);
        ASSERT_EQ(edobj_copy_mode, 1);
        PutCamera({5, 1, 0});
        drive.Press(KHPAD_CROSS);
        int copy = door == 0 ? 1 : 0;
        ASSERT_EQ(ObjectPath[copy].special, 1);
        // The copy is made at height 1 from a door at height 0, so its second waypoint goes from 2
        // to 3.
        EXPECT_EQ(ObjectPath[copy].wp_pos[1].y, 3.0f) << "the copied path moved along";
        // The copy needs a platform and an animation of its own; if they were shared, deleting one
        // object would take them from the other.
        EXPECT_NE(ObjectPath[copy].platform, ObjectPath[door].platform);
        EXPECT_NE(ObjectAnim[copy], ObjectAnim[door]);
        // Leaves copy mode, so that the buttons below act on objects again.
        drive.SelectPress(KHPAD_CIRCLE);

        // Circle held in object mode moves the whole path to the camera.
        PutCamera({5.2f, 1, 0});
        drive.Frame(0);
        ASSERT_EQ(edobj_nearest, copy);
        PutCamera({6, 1, 0});
        drive.Frame(KHPAD_CIRCLE);
        drive.Frame(0);
        // Both waypoints were at x 5 and moved together by 1, so the path keeps its shape.
        EXPECT_EQ(ObjectPath[copy].wp_pos[0].x, 6.0f);
        EXPECT_EQ(ObjectPath[copy].wp_pos[1].x, 6.0f);

        // Read before the delete, so that the platform can be asked for afterwards.
        int platform = ObjectPath[copy].platform;
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edobj_nearest, -1);
        EXPECT_EQ(ObjectInstance[copy].obj_index, -1);
        EXPECT_EQ(ObjectAnim[copy], nullptr);
        EXPECT_EQ(ObjectInstance[copy].anim, nullptr);
        EXPECT_EQ(DeletePlatinst(platform), 0) << "already free";
    });
}

CONSOLE_TEST(edobjProc, SnapsToHalfUnitsFromTheOriginTakenWhenSnapYTurnsOn)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        // The height of 3.2 is off any half-unit grid that starts at 0, so the results show that
        // the grid starts at the camera.
        PutCamera({0.3f, 3.2f, 0});
        drive.Frame(0);
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Snap Y");
        ASSERT_EQ(edobj_snap_y, 1);
        EXPECT_EQ(edobj_snap_vec.y, 3.2f);
        drive.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(edobj_active_menu, nullptr);
        const struct {
            // The results fit 3.2 + 0.5 * k, with k being (y - 3.2) / 0.5 + 0.5 cut toward zero.
            // For 4.0 that is 2.1, so k is 2 and the result 4.2; for 2.4 it is -1.1, so k is -1
            // and the result 2.7; for 2.6 it is -0.7, which gives 0 and stays at 3.2.
            float y, snapped;
        } cases[] = {{4.0f, 4.2f}, {2.9f, 3.2f}, {2.6f, 3.2f}, {2.4f, 2.7f}}; // k truncated toward zero
        for (const auto &c : cases) {
            PutCamera({0.3f, c.y, 0});
            drive.Frame(0);
            EXPECT_FLOAT_EQ(edobj_cam_pos.y, c.snapped) << c.y;
            EXPECT_EQ(edobj_cam_pos.x, 0.3f) << "x and z follow Snap XZ";
        }
        edobj_instance_type = 0;
        // The camera itself is put at 4.0; the 4.2 expected below comes from the snapping.
        PutCamera({0.3f, 4.0f, 0});
        drive.Press(KHPAD_CROSS);
        ASSERT_NE(edobj_nearest, -1);
        EXPECT_FLOAT_EQ(ObjectPath[edobj_nearest].wp_pos[0].y, 4.2f) << "made at the snapped place";

        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Snap Y");
        EXPECT_EQ(edobj_snap_y, 0);
        // While snapping is on, the camera and the cursor can differ. Turning it off must not make
        // the cursor jump from 4.2 back to 4.0.
        EXPECT_FLOAT_EQ(gp_cam.position.y, 4.2f) << "the camera takes the snapped place";
    });
}

CONSOLE_TEST(edobjMenus, OffersTheirItemsAndChangeTheSelectedObject)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        drive.Press(KHPAD_SQUARE);
        ASSERT_EQ(edobj_active_menu, edobj_options_menu);
        EXPECT_STREQ(edobj_options_menu->title, "Options");
        // Compares the whole list in order, so an item that is added, renamed or moved fails here.
        EXPECT_EQ(Labels(edobj_options_menu),
                  (std::vector<std::string>{"Instance Select", "Anim Properties...", "Waypoint Properties...",
                                            "Attached Particles...", "Save Objects", "Load Objects", "Reset Anims",
                                            "Snap Y", "Snap XZ"}));
        drive.Choose(edobj_active_menu, "Instance Select");
        ASSERT_NE(edobj_instance_menu, nullptr);
        EXPECT_EQ(Labels(edobj_instance_menu), (std::vector<std::string>{"None", "lift", "door"}));
        EXPECT_EQ(edobj_instance_menu->x, 80);
        EXPECT_EQ(edobj_instance_menu->y, 110);
        // The state of 1 marks the current choice, which is still none.
        EXPECT_EQ(FindItem(edobj_instance_menu, "None")->state, 1);
        drive.Choose(edobj_active_menu, "door");
        EXPECT_EQ(edobj_instance_type, 1);
        EXPECT_EQ(edobj_instance_menu, nullptr);
        EXPECT_EQ(edobj_active_menu, nullptr) << "choosing closes the chain";

        // The special chosen in the menu is the one the press creates.
        drive.Press(KHPAD_CROSS);
        int slot = edobj_nearest;
        ASSERT_NE(slot, -1);
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Anim Properties...");
        EXPECT_EQ(edobj_animprop_menu, nullptr) << "a path of one waypoint has no animation";

        // Closes the options menu first, so the presses below reach the editor and not the menu.
        drive.Press(KHPAD_TRIANGLE);
        drive.SelectPress(KHPAD_CROSS);
        // The second waypoint gives the path an animation. The camera then goes back to the first
        // one, because the properties menu works on the selected waypoint.
        PutCamera({0, 3, 0});
        drive.Press(KHPAD_CROSS);
        PutCamera({0, 0, 0});
        drive.Frame(0);
        ASSERT_EQ(edobj_nearest_waypoint, 0);
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Waypoint Properties...");
        ASSERT_NE(edobj_wayprop_menu, nullptr);
        EXPECT_EQ(Labels(edobj_wayprop_menu),
                  (std::vector<std::string>{"Speed", "X Rot", "Y Rot", "Z Rot", "Time to next WP"}));
        const EDUISLIDER *time = Slider(edobj_wayprop_menu, "Time to next WP");
        EXPECT_EQ(time->minimum, 1.0f);
        // The limit keeps the total at 31 or less: the total is 3 and this segment has 2 of it, so
        // the segment may grow to 30 and bring the total to 31.
        EXPECT_EQ(time->minimum + time->range, 2.0f + 31.0f - 3.0f) << "wp_time + 31 - total_time";
        const EDUISLIDER *x_rot = Slider(edobj_wayprop_menu, "X Rot");
        EXPECT_EQ(x_rot->minimum, -1440.0f);
        EXPECT_STREQ(x_rot->format, "(%1.01f)");
        EXPECT_FLOAT_EQ(x_rot->granularity, 0.1f);
        // Puts the menu's cursor on the slider, which R1 then raises by one a press.
        drive.Choose(edobj_active_menu, "Time to next WP");
        for (int n = 0; n < 3; n++)
            drive.Press(KHPAD_R1);
        EXPECT_EQ(ObjectPath[slot].wp_time[0], 5);
        // The total follows the slider: three more on the segment take it from 3 to 6.
        EXPECT_EQ(ObjectPath[slot].total_time, 6);
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edobj_wayprop_menu, nullptr) << "cancelling destroys the sub-menu";

        drive.Choose(edobj_active_menu, "Anim Properties...");
        ASSERT_NE(edobj_animprop_menu, nullptr);
        EXPECT_EQ(Labels(edobj_animprop_menu), (std::vector<std::string>{"Anim Speed", "Anim Pause", "Start Offset",
                                                                           "Switch Menu...", "Oscillate"}));
        // A new object oscillates, so one choice turns it off.
        drive.Choose(edobj_active_menu, "Oscillate");
        EXPECT_EQ(ObjectPath[slot].oscillate, 0);
        // The flag in the animation is set from the path, so seeing it change shows that the path
        // was converted again after the edit.
        EXPECT_FALSE(ObjectInstAnim[slot].flags & KHINSTANIM_PINGPONG) << "converted";
        drive.Choose(edobj_active_menu, "Switch Menu...");
        EXPECT_EQ(Labels(edobj_switch_menu),
                  (std::vector<std::string>{"Switch Type...", "Switch ID", "Switch Delay", "Switch Var"}));
        drive.Choose(edobj_active_menu, "Switch Type...");
        ASSERT_NE(edobj_switchtype_menu, nullptr);
        // One entry for each switch type that ApplySwitch handles, from no switch to the three
        // terrain types.
        EXPECT_EQ(Labels(edobj_switchtype_menu).size(), 10u);
        EXPECT_EQ(Labels(edobj_switchtype_menu).back(), "Terrain Continuous");
        drive.Choose(edobj_active_menu, "Proximity");
        EXPECT_EQ(ObjectPath[slot].switch_type, EDOBJ_PROXIMITY);
        // Picking a type closes its list, as the choice is complete.
        EXPECT_EQ(edobj_switchtype_menu, nullptr);
    });
}

CONSOLE_TEST(edobjMenus, AttachEmittersOfTheChosenTypeAndSetTheirRate)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int slot = MakeObject(drive, 0, {0, 0, 0});
        // Particle mode, so that cross places emitters on the selected object.
        drive.SelectPress(KHPAD_SQUARE);
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Attached Particles...");
        EXPECT_EQ(Labels(edobj_particle_menu), std::vector<std::string>{"Particle Type..."}) << "no emitter yet";
        drive.Choose(edobj_active_menu, "Particle Type...");
        EXPECT_EQ(Labels(edobj_particletype_menu), (std::vector<std::string>{"NONE", "spark", "smoke"}));
        drive.Choose(edobj_active_menu, "smoke");
        EXPECT_EQ(edobj_particle_type, SMOKE);
        // Choosing a type has closed the type list; these two close the particle menu and the
        // options menu.
        drive.Press(KHPAD_TRIANGLE);
        drive.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(edobj_active_menu, nullptr);
        PutCamera({0, 1, 0});
        drive.Press(KHPAD_CROSS);
        ASSERT_EQ(ObjectPath[slot].particle_count, 1);
        // The object stands at the origin, so the offset equals the camera's position.
        EXPECT_EQ(ObjectPath[slot].particle_offset[0].y, 1.0f);
        // The new emitter is selected in the frame after it is made.
        drive.Frame(0);
        ASSERT_EQ(edobj_nearest_particle, 0);
        PutCamera({0, 1.5f, 0});
        drive.Frame(KHPAD_CIRCLE);
        EXPECT_EQ(ObjectPath[slot].particle_offset[0].y, 1.5f) << "circle held moves it";
        drive.Frame(0);

        drive.Press(KHPAD_SQUARE);
        drive.Choose(edobj_active_menu, "Attached Particles...");
        // This entry was not in the list above, before the object had an emitter.
        drive.Choose(edobj_active_menu, "Current Particle Settings...");
        EXPECT_EQ(Labels(edobj_localparticle_menu), (std::vector<std::string>{"Particle Rate", "Only On Moving"}));
        drive.Press(KHPAD_L1);
        drive.Press(KHPAD_L1);
        // Two steps down from the 1 it was made with: 0 emits nothing, and -1 means one shot at
        // each count.
        EXPECT_EQ(ObjectPath[slot].particle_rate[0], -1);
        drive.Choose(edobj_active_menu, "Only On Moving");
        // With this set, edobjEmitterFrame emits only while the object's animation plays.
        EXPECT_EQ(ObjectPath[slot].particle_switch[0], 1);
        // Three presses close the settings, particle and options menus; with no menu open, the
        // fourth reaches the editor and deletes the emitter.
        drive.Press(KHPAD_TRIANGLE);
        drive.Press(KHPAD_TRIANGLE);
        drive.Press(KHPAD_TRIANGLE);
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(ObjectPath[slot].particle_count, 0) << "triangle removes the selected emitter";
    });
}

CONSOLE_TEST(edobjFiles, SaveAndLoadByTheSchemeAndReportWhatHappened)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        MakeObject(drive, 1, {1, 2, 3});
        // The rows run in order on one set of objects, so used_after also depends on the rows
        // above. A load with no scheme ends with 0 although an object was there before: the
        // objects are gone even when the load fails. A null file means that no file is checked.
        const struct {
            const char *what;
            signed char scheme;
            const char *file;
            std::function<void()> prepare;
            const char *command, *message;
            int used_after;
        } cases[] = {
            {"save, a file per level", 2, "LEVELS/TOWN.OBJ", nullptr, "Save Objects", "Saved OK", 1},
            {"load it back", 2, nullptr, [] { edobjObjectDestroyAll(); }, "Load Objects", "Loaded OK", 1},
            {"save, a file per editor", 1, "LEVELS/TOWN/OBJECTS.DAT", nullptr, "Save Objects", "Saved OK", 1},
            {"no scheme", 0, nullptr, nullptr, "Save Objects", "File Save Error", 1},
            {"load without a scheme", 0, nullptr, nullptr, "Load Objects", "File Load Error", 0},
            {"a missing file", 2, nullptr, [] { PutHostFile("LEVELS/TOWN.OBJ", ""); }, "Load Objects",
             "Loaded OK", 0},
            {"a damaged file", 2, nullptr,
             [] {
                 ObjectDesc lift;
                 lift.name = "lift";
                 // Cut to 20 bytes, so the file ends before the object it announces is complete.
                 PutHostFile("LEVELS/TOWN.OBJ", ObjectFileBytes(10, {lift}).substr(0, 20));
             },
             "Load Objects", "File Load Error", 0},
            {"a newer file", 2, nullptr, [] { PutHostFile("LEVELS/TOWN.OBJ", ObjectFileBytes(11, {})); },
             "Load Objects", "File Load Error", 0},
        };
        // Puts a file into LEVELS/TOWN before the row that saves OBJECTS.DAT there.
        PutHostFile("LEVELS/TOWN/KEEP", "");
        for (const auto &c : cases) {
            // The level name is given in lower case with a backslash; the expected files show it
            // in upper case with forward slashes.
            edobjRegisterLevel("levels\\town", c.scheme);
            if (c.prepare)
                c.prepare();
            drive.Press(KHPAD_SQUARE);
            drive.Choose(edobj_active_menu, c.command);
            unsigned int pen = 0;
            EXPECT_EQ(Message(&pen), c.message) << c.what;
            // The expected pen follows from the message itself: a text that ends in OK has one
            // colour, any other text the error colour.
            EXPECT_EQ(pen, strcmp(c.message + strlen(c.message) - 2, "OK") == 0 ? 0x8000C000u : 0x800000C0u)
                << c.what;
            EXPECT_EQ(UsedObjects(), c.used_after) << c.what;
            if (c.file) {
                EXPECT_GT(HostFileBytes(c.file).size(), 8u) << c.what;
            }
            // One press closes the message box and one the options menu. The next row's square
            // must find no menu open.
            drive.Press(KHPAD_TRIANGLE);
            drive.Press(KHPAD_TRIANGLE);
            ASSERT_EQ(edobj_active_menu, nullptr) << c.what;
        }
    });
}

CONSOLE_TEST(edobjReview, DrawsTheCursorInfoBoxSelectionAndMenu)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edobjdesc);
        int slot = MakeObject(drive, 0, {0, 0, -4});
        drive.SelectPress(KHPAD_CROSS);
        // A second waypoint, so that the frame also has a path to show; the camera then returns to
        // the object to keep it selected.
        PutCamera({2, 1, -4});
        drive.Press(KHPAD_CROSS);
        PutCamera({0, 0, -4});
        drive.Frame(0);
        ASSERT_EQ(ObjectPath[slot].waypoint_count, 2);
        drive.Press(KHPAD_SQUARE);
        // Ends the scene that EditorDrive opened before DrawScene makes its own frame; the scene
        // is opened again at the end for the rest of the run.
        KhRndrEndScene();
        // Draws without processing the pad, so the picture shows the state left by the press
        // above.
        FRAME pixels = DrawScene([] { edmainRender(); });
        WritePng("edobj-editor.png", pixels);
        // The info box's grey, right of its text.
        EXPECT_EQ(pixels[(3000 / 16) * W + 9300 / 16] & 0xFFFFFF, 0x808080u) << "the info box";
        KhRndrBeginScene(-1);
    });
}
