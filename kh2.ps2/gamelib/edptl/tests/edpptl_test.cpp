// The particle positioner registered with the editor shell and driven by a
// scripted pad: placing, browsing, turning and deleting emitters, the level
// editor file's section, and a frame for review.
#include "gamelib/edptl/tests/positioner.h"

#include "edtools/edcam/edcam.h"
#include "kh3d/tests/drawframe.h"

#include <cstring>

CONSOLE_TEST(Positioner, CreationSearchesFromTheCursorAndWraps)
{
    InFreshProcess([] {
        Positioner p;
        int type = DefineType(1, [](EffectType &) {});
        const KHVEC at = {1, 2, 3};
        // Each round points the cursor at a free slot, which creation must take without searching.
        // That fills 190, 191 and 0, the slots on both sides of the table's end.
        for (int slot : {190, 191, 0}) {
            edpp_nextalloc = slot;
            ASSERT_EQ(edppPtlCreate(&at, type), slot);
        }
        // From 190 the search passes 190 and 191, wraps to 0, finds that used too and takes 1. The
        // cursor is left one past the slot taken, so the next search starts at 2.
        edpp_nextalloc = 190;
        EXPECT_EQ(edppPtlCreate(&at, type), 1);
        EXPECT_EQ(edpp_nextalloc, 2);

        // A new emitter copies the current angles and offset. The angles are ints here but shorts
        // in the slot: 70000 - 65536 leaves 4464.
        edpp_rotz = -100, edpp_roty = 70000, edpp_emitrotz = -5, edpp_emitroty = 9, edpp_offset = 3;
        int s = edppPtlCreate(&at, type);
        const PlacedEmitter &slot = edpp_ptls[s];
        EXPECT_EQ(slot.grav_rot[0], -100);
        EXPECT_EQ(slot.grav_rot[1], (short)70000) << "the low 16 bits";
        EXPECT_EQ(slot.emit_rot[1], 9);
        EXPECT_EQ(slot.start_phase, 3);
        EXPECT_EQ(slot.switch_id, -1);
        EXPECT_STREQ(slot.effect_name, "type1");
    });
}

CONSOLE_TEST(Positioner, AFullTableCreatesNothing)
{
    InFreshProcess([] {
        Positioner p;
        int type = DefineType(1, [](EffectType &) {});
        // A slot counts as used as soon as its key is not -1, so writing 0 fills the table without
        // creating effects.
        for (PlacedEmitter &slot : edpp_ptls)
            slot.key = 0;
        edpp_nextalloc = 37;
        const KHVEC at = {0, 0, 0};
        // The search has to stop once it is back at its starting slot, 37, or it would circle a
        // full table forever. A caller gets -1 and must check for it before using the result as an
        // index.
        EXPECT_EQ(edppPtlCreate(&at, type), -1);
        EXPECT_EQ(edpp_nextalloc, 37) << "back where it began";
    });
}

CONSOLE_TEST(Positioner, CrossPlacesCircleMovesTriangleDeletes)
{
    InFreshProcess([] {
        Positioner p;
        p.Press(KHPAD_CROSS);
        EXPECT_EQ(UsedSlots(), 0) << "no current type, nothing placed";
        edpp_create_type = DefineType(1, [](EffectType &) {});
        const KHVEC start = {4, 5, 6};
        // The camera position is the cursor, so moving the camera is how this test says where an
        // emitter goes.
        edcamSetPosAng(&start, 0, 0);
        p.Press(KHPAD_CROSS);
        ASSERT_EQ(UsedSlots(), 1);
        EXPECT_EQ(edpp_ptls[0].position.x, 4.0f);
        EXPECT_EQ(edpp_nearest, 0) << "the cursor is on it";

        const KHVEC moved = {4.5f, 5, 6};
        edcamSetPos(&moved);
        edpp_emitrotz = -200;
        // Circle is held for one frame here. It gives the highlighted emitter both the cursor's
        // position and the current emitter angles, so -200 arrives together with the move.
        p.Frame(KHPAD_CIRCLE);
        EXPECT_EQ(edpp_ptls[0].position.x, 4.5f) << "it follows the cursor";
        EXPECT_EQ(edpp_ptls[0].emit_rot[0], -200);

        // Deleting clears the highlight as well. Otherwise edpp_nearest would go on naming a free
        // slot, and the next Triangle would act on it.
        p.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(UsedSlots(), 0);
        EXPECT_EQ(edpp_nearest, -1);
        p.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edpp_nearest, -1) << "with nothing highlighted only the highlight clears";
        EXPECT_EQ(p.Frame(KHPAD_START), 1) << "Start gives the pad back to the shell";
    });
}

CONSOLE_TEST(Positioner, SelectBrowsesTheUsedSlotsAndAdoptsTheirSettings)
{
    InFreshProcess([] {
        Positioner p;
        int general = DefineType(1, [](EffectType &t) { t.list = 0; });
        int level = DefineType(2, [](EffectType &t) { t.list = 1; });
        // Slots 3 and 100 lie far apart, so stepping must skip the empty slots between them. The
        // types are on different lists, so that adopting one also has to switch the list.
        Place(3, general, {10, 0, 0});
        Place(100, level, {20, 0, 0});
        edpp_ptls[100].grav_rot[0] = -7;
        edpp_ptls[100].emit_rot[1] = -9;
        edpp_ptls[100].start_phase = 4;
        // The cursor is 1 unit from slot 3 and 9 from slot 100, so Select starts at slot 3.
        const KHVEC near_first = {11, 0, 0};
        edcamSetPos(&near_first);
        edpp_nearest = -1;
        p.Frame(KHPAD_SELECT);
        EXPECT_EQ(edpp_nearest, 3) << "the nearest, without a limit";

        // R1 steps up through the slots and R2 steps down. With two emitters each button passes
        // the end of the table once: R1 going from 100 to 3, and R2 going from 3 to 100.
        struct Step {
            unsigned int buttons;
            int highlight;
        } steps[] = {{KHPAD_R1, 100}, {KHPAD_R1, 3}, {KHPAD_R2, 100}, {KHPAD_R2, 3}};
        for (const Step &step : steps) {
            // Select stays held to keep browsing, while this frame lets go of R1 or R2. Without
            // it, two rows with the same button would look like one long hold instead of two
            // presses.
            p.Frame(KHPAD_SELECT);
            p.Frame(KHPAD_SELECT | step.buttons);
            EXPECT_EQ(edpp_nearest, step.highlight);
        }
        // The rows end on slot 3, so one more step up reaches slot 100, whose angles, phase and
        // type were set apart from the current settings above.
        p.Frame(KHPAD_SELECT);
        p.Frame(KHPAD_SELECT | KHPAD_R1);
        EXPECT_EQ(edpp_create_type, level);
        EXPECT_EQ(edpp_effect_list, 1);
        EXPECT_EQ(edpp_rotz, -7);
        EXPECT_EQ(edpp_emitroty, -9);
        EXPECT_EQ(edpp_offset, 4);
        EXPECT_EQ(gp_cam.position.x, 20.0f) << "the camera on it";
    });
}

CONSOLE_TEST(Positioner, TheDpadTurnsWithinAHalfTurnAndTheOffsetStaysAtZeroOrMore)
{
    InFreshProcess([] {
        Positioner p;
        enum { RIGHT = 8, LEFT = 9, UP = 10, DOWN = 11 };
        // The angles turn by the pressure of a direction, given as pairs of index and value from
        // the enum above, while the offset mode goes by the plain button bits.
        struct Case {
            const char *what;
            int mode, rotz, roty, offset;
            unsigned int buttons;
            std::initializer_list<std::pair<int, int>> pressures;
            // Up adds its pressure and stops at 0: -100 + 255 would be 155. Down stops at -32768,
            // as -32700 - 255 would go past it. The limit applies after each direction, not to the
            // sum: from -10, up 100 stops at 0 and down 30 then gives -30, where the sum of 60
            // would have stopped at 0.
            int want_rotz, want_roty, want_offset;
        } cases[] = {
            {"up stops at the horizontal", 0, -100, 0, 0, 0, {{UP, 255}}, 0, 0, 0},
            {"down stops at a half turn", 0, -32700, 0, 0, 0, {{DOWN, 255}}, -32768, 0, 0},
            {"right less left turns y", 0, 0, 5, 0, 0, {{RIGHT, 200}, {LEFT, 50}}, 0, 155, 0},
            {"up then down in one frame", 0, -10, 0, 0, 0, {{UP, 100}, {DOWN, 30}}, -30, 0, 0},
            {"gravity mode turns the gravity", 1, -100, 0, 0, 0, {{UP, 40}}, -60, 0, 0},
            {"offset up", 2, 0, 0, 3, KHPAD_UP, {}, 0, 0, 4},
            {"offset down stops at 0", 2, 0, 0, 0, KHPAD_DOWN, {}, 0, 0, 0},
        };
        for (const Case &c : cases) {
            edpp_dpad_mode = c.mode;
            // Mode 1 turns the gravity angles and the other modes leave the emitter angles as the
            // pair to check. Both pairs get the same start values, but only the chosen one is
            // compared.
            int &rotz = c.mode == 1 ? edpp_rotz : edpp_emitrotz;
            int &roty = c.mode == 1 ? edpp_roty : edpp_emitroty;
            edpp_rotz = edpp_emitrotz = c.rotz;
            edpp_roty = edpp_emitroty = c.roty;
            edpp_offset = c.offset;
            // An empty frame releases the previous row's buttons, so the offset rows begin with a
            // new press.
            p.Frame(0);
            p.Frame(c.buttons, c.pressures);
            EXPECT_EQ(rotz, c.want_rotz) << c.what;
            EXPECT_EQ(roty, c.want_roty) << c.what;
            EXPECT_EQ(edpp_offset, c.want_offset) << c.what;
        }
    });
}

CONSOLE_TEST(Positioner, SnappingReadsTheSnappedCursor)
{
    InFreshProcess([] {
        Positioner p;
        const KHVEC at = {1.3f, 0, 0};
        edcamSetPos(&at);
        // The snapped position is written by hand after the camera is placed. Both positions stay
        // as they are through the two frames, so only the snap flag decides whether the cursor
        // reads 1.0 or 1.3.
        gp_cam.snapped_position = {1.0f, 0, 0};
        edpp_snap_enabled = 1;
        p.Frame(KHPAD_SELECT); // the camera stays while Select is held
        EXPECT_EQ(edpp_cam_pos.x, gp_cam.snapped_position.x);
        edpp_snap_enabled = 0;
        p.Frame(KHPAD_SELECT);
        EXPECT_EQ(edpp_cam_pos.x, 1.3f);
    });
}

CONSOLE_TEST(Positioner, EnteringPutsTheCameraAtThePlayerOnlyTheFirstTime)
{
    InFreshProcess([] {
        Positioner p;
        // The shell is given the address of the player's position, so it is static to outlive the
        // registration.
        static KHVEC player = {7, 8, 9};
        edmainRegisterLocVec(&player);
        edpp_first_time_this_level = 1;
        edppEnter(nullptr, nullptr, 0);
        EXPECT_EQ(gp_cam.position.x, 7.0f);
        EXPECT_EQ(entry_position.z, 9.0f);
        EXPECT_EQ(CutoffCameraVec, &gp_cam.position) << "cut-off distances from the cursor";
        const KHVEC elsewhere = {1, 1, 1};
        edcamSetPos(&elsewhere);
        // The first entry used up the first-time flag, so this one must leave the camera where it
        // was moved. The menu option takes it to the player's place regardless of the flag.
        edppEnter(nullptr, nullptr, 0);
        EXPECT_EQ(gp_cam.position.x, 1.0f);
        ChooseOption(p, "Jump To Game Location");
        EXPECT_EQ(gp_cam.position.x, 7.0f);
    });
}

// The level editor file's "ptlp" block through the shell's Save All and
// Reload All.
CONSOLE_TEST(Positioner, TheSectionGoesThroughSaveAllAndReloadAll)
{
    InFreshProcess([] {
        Positioner p;
        int a = DefineType(1, [](EffectType &) {}), b = DefineType(2, [](EffectType &) {});
        cbMMSaveAll(ed_main_menu, ed_main_menu->first, 0);
        // The block's tag is at byte 8, its length at 12 and its data from 16, which is where the
        // emitter count comes first.
        std::string bytes = HostFileBytes("LEVEL.EDT");
        ASSERT_EQ(bytes.substr(8, 4), "ptlp");
        EXPECT_EQ(IntAt(bytes, 16), 0) << "no emitters: the single word 0";

        Place(5, a, {1, 2, 3});
        Place(9, b, {4, 5, 6});
        cbMMSaveAll(ed_main_menu, ed_main_menu->first, 0);
        bytes = HostFileBytes("LEVEL.EDT");
        // A record is three floats and a type, 16 bytes. The count and two records make 4 + 32 =
        // 36, rounded up to 48 as the next multiple of 16.
        EXPECT_EQ(IntAt(bytes, 12), 48) << "the count and two records, padded";
        EXPECT_EQ(IntAt(bytes, 16), 2);
        // Clearing the table first means that the two emitters found after the reload can only
        // come from the file. Slot numbers are not saved: placing in 9 left the cursor at 10, so
        // the emitters of 5 and 9 return in 10 and 11, in their old order.
        edppDestroyAllParticles();
        cbMMReloadAll(ed_main_menu, ed_main_menu->first, 0);
        ASSERT_EQ(UsedSlots(), 2);
        EXPECT_EQ(edpp_ptls[10].type, a) << "created again from the allocation cursor";
        EXPECT_EQ(edpp_ptls[10].position.z, 3.0f);
        EXPECT_EQ(edpp_ptls[11].type, b);
        EXPECT_EQ(edpp_ptls[11].position.x, 4.0f);
    });
}

CONSOLE_TEST(Positioner, ReadingSkipsUndefinedTypesAndCountsBeyondTheBlock)
{
    InFreshProcess([] {
        Positioner p;
        int type = DefineType(1, [](EffectType &) {});
        // The count in the file is only an upper limit: with 1000 announced, reading ends with the
        // two records the block holds, and -1 reads none. A record with an unusable type is passed
        // over without ending the read.
        struct Case {
            const char *what;
            int count;
            std::vector<int> types;
            int placed;
        } cases[] = {
            {"defined types", 2, {type, type}, 2},
            {"an empty slot, 0 and 64 are skipped", 4, {type, 3, 0, 64}, 1},
            {"a count past the block", 1000, {type, type}, 2},
            {"a negative count", -1, {type}, 0},
        };
        for (const Case &c : cases) {
            std::string section = Int(c.count);
            for (int t : c.types)
                section += Float(1) + Float(2) + Float(3) + Int(t);
            PutHostFile("LEVEL.EDT", LevelFile("ptlp", section));
            // Reloading replaces the emitters of the row before. If it added to them, the third
            // row would find 5 instead of 2.
            cbMMReloadAll(ed_main_menu, ed_main_menu->first, 0);
            EXPECT_EQ(UsedSlots(), c.placed) << c.what;
        }
    });
}

CONSOLE_TEST(Positioner, ACollisionSpherePastTheLastStageTakesItsRadius)
{
    InFreshProcess([] {
        EffectType type = {};
        // The first stages are age 0 with radius 1, 0.25 with 2 and 0.5 with 3. Later stages
        // repeat age 0.5 with growing radii, so the ages stop rising at the third stage and that
        // one counts as the last.
        for (int i = 0; i < DEB_STAGES; i++)
            type.coll_grad[i] = {i < 3 ? i * 0.25f : 0.5f, 1.0f + i};
        // Age 0.125 is halfway from 0 to 0.25, which gives a radius of 1.5. Age 0.9 lies past the
        // last rising stage and keeps its radius of 3, not the 4 or more of the repeated ones.
        struct Case {
            float age, radius;
        } cases[] = {{0.0f, 1.0f}, {0.125f, 1.5f}, {0.5f, 3.0f}, {0.9f, 3.0f}};
        for (const Case &c : cases)
            EXPECT_FLOAT_EQ(edppCollisionRadius(&type, c.age), c.radius) << c.age;
    });
}

CONSOLE_TEST(Positioner, AFrameForReview)
{
    InFreshProcess([] {
        Positioner p;
        int type = DefineType(1, [](EffectType &t) {
            strcpy(t.name, "smoke");
            t.rand_start = {1, 0.5f, 1};
        });
        edpp_create_type = type;
        const KHVEC at = {0, 0, 4};
        edcamSetPosAng(&at, 0, 0);
        // The emitter has to be placed before the menu is opened, since Cross would pick a menu
        // item afterwards.
        p.Press(KHPAD_CROSS);
        p.Press(KHPAD_SQUARE);
        ASSERT_EQ(edpp_active_menu, ptloptmenu);
        FRAME pixels = DrawScene([] { edppRender(); });
        WritePng("particle-positioner.png", pixels);
        // Only the number of pixels that differ from the background is checked, so a small change
        // of layout passes and a missing box or menu is left to whoever looks at the image.
        int drawn = 0;
        for (unsigned int pixel : pixels)
            drawn += pixel != BACKGROUND;
        EXPECT_GT(drawn, 1000) << "the info box and the menu";
    });
}
