// The anim editor driven through the shell by a scripted pad: slots given
// and freed, the selection stepped and lost, emitters placed, the menus and
// the parameter file by scheme, and a frame drawn for review.
#include "gamelib/edanim/edanimedit.h"

#include "gamelib/edanim/edanim.h"
#include "gamelib/edobj/tests/editordrive.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/drawframe.h"

#include <functional>

// "lift" (special 0), "door" (1) and "gate" (2), 4 apart along x.
static void StartEditing(void)
{
    StartLevel();
    edanimRegisterBaseScene(LoadFixtureScene({{"lift", {0, 0, 0}}, {"door", {4, 0, 0}}, {"gate", {8, 0, 0}}}));
}

// A slot counts as used when its special is not -1. Each comparison adds 0 or 1, so the tests can
// check how many slots are taken without relying on which ones.
static int UsedSlots(void)
{
    int used = 0;
    for (const AnimParam &param : AnimParams)
        used += param.special != -1;
    return used;
}

CONSOLE_TEST(edanimProc, CrossGivesASelectedSpecialOneSlotAndTriangleFreesIt)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        // Five units above the special at x 0 is too far to select it, so the first cross has
        // nothing to act on.
        PutCamera({0, 5, 0});
        // A frame with no button held lets the selection follow the camera before the next press.
        drive.Frame(0);
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(UsedSlots(), 0) << "nothing selected";
        PutCamera({4, 0.5f, 0});
        drive.Frame(0);
        ASSERT_EQ(edanim_nearest, 1);
        // Selection and slot are separate: special 1 is selected here, but the id stays -1 until
        // cross gives it a slot.
        EXPECT_EQ(edanim_nearest_param_id, -1);
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(UsedSlots(), 1);
        EXPECT_EQ(AnimParams[0].special, 1);
        // With the table empty the first slot is handed out, and the id points at it within the
        // same press.
        EXPECT_EQ(edanim_nearest_param_id, 0);
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(UsedSlots(), 1) << "a special with a slot gets no second";
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(UsedSlots(), 0);
        EXPECT_EQ(edanim_nearest_param_id, -1);

        // The full table belongs to special 2, not to special 1 at the camera. So special 1 has no
        // slot of its own to be found and no free one to take, and the id has to stay -1.
        for (int slot = 0; slot < EDANIM_PARAMS; slot++)
            AnimParams[slot].special = 2;
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(edanim_nearest_param_id, -1) << "no free slot";
    });
}

CONSOLE_TEST(edanimProc, SelectStepsThroughSpecialsAndMovingAwayLosesThem)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        // The nearest special, at x 8, is 92 units away, so a plain frame selects nothing and the
        // steps start from -1.
        PutCamera({100, 0, 0});
        drive.Frame(0);
        ASSERT_EQ(edanim_nearest, -1);
        // The steps build on each other: each press starts from the special the one before
        // selected, so 2 wraps to 0, 0 wraps back to 2, and 2 goes down to 1. Reordering the rows
        // changes the expected results.
        const struct {
            unsigned int buttons;
            int selected;
        } steps[] = {
            {0, 2},        // the nearest at any distance
            {KHPAD_R1, 0}, // past the last comes 0
            {KHPAD_R2, 2}, // before 0 comes the last
            {KHPAD_R2, 1},
        };
        for (const auto &s : steps) {
            drive.SelectPress(s.buttons);
            EXPECT_EQ(edanim_nearest, s.selected) << s.buttons;
            // The specials stand 4 apart from x 0, so the id gives the place: special 2 is at x 8.
            EXPECT_EQ(edanim_cam_pos.x, 4.0f * s.selected) << "the camera on the special";
        }
        // The distances lie on both sides of the selection's reach. The first camera is 0.5 from
        // special 1, the second is 2 from both 1 and 2 and loses the selection, and the third is
        // about 0.71 from special 2.
        const struct {
            KHVEC camera;
            int selected;
        } moves[] = {{{4.5f, 0, 0}, 1}, {{6, 0, 0}, -1}, {{7.5f, 0, 0.5f}, 2}};
        for (const auto &m : moves) {
            PutCamera(m.camera);
            drive.Frame(0);
            EXPECT_EQ(edanim_nearest, m.selected) << m.camera.x;
        }
    });
}

CONSOLE_TEST(edanimProc, EmitterModeAddsPlacesAndRemovesEmittersOfTheChosenType)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        PutCamera({4, 0, 0});
        drive.Frame(0);
        // A special is selected but has no slot. Emitters are stored in the slot's parameters, so
        // the mode stays off until cross has given one.
        drive.SelectPress(KHPAD_SQUARE);
        EXPECT_EQ(edanim_particle_mode, 0) << "no slot yet";
        drive.Press(KHPAD_CROSS);
        drive.SelectPress(KHPAD_SQUARE);
        ASSERT_EQ(edanim_particle_mode, 1);
        // The reference is taken only now that the slot exists; before that the id is -1 and would
        // index outside the array.
        AnimParam &param = AnimParams[edanim_nearest_param_id];
        // In emitter mode cross adds an emitter instead of a slot, and without a chosen type it
        // leaves the count at 0.
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(param.particle_count, 0) << "no effect type chosen";

        drive.Press(KHPAD_SQUARE);
        drive.Choose(edanim_active_menu, "Attached Particles...");
        drive.Choose(edanim_active_menu, "Particle Type...");
        EXPECT_EQ(Labels(edanim_particletype_menu), (std::vector<std::string>{"NONE", "spark", "smoke"}));
        drive.Choose(edanim_active_menu, "spark");
        EXPECT_EQ(edanim_particle_type, SPARK);
        // Both presses go to the menus still open. The null check then shows that the pad is back
        // with the editor, so the crosses below add emitters and do not pick menu items.
        drive.Press(KHPAD_TRIANGLE);
        drive.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(edanim_active_menu, nullptr);

        // Ten presses at heights 0 to 9 go past the limit on purpose. The first eight are kept, so
        // emitter n sits at height n, and the last two must change nothing.
        for (int n = 0; n < 10; n++) {
            PutCamera({4, (float)n, 0});
            drive.Press(KHPAD_CROSS);
        }
        ASSERT_EQ(param.particle_count, EDANIM_EMITTERS) << "8 at most";
        // Offsets are relative to the special: the camera at (4, 7, 0) less the special at (4, 0,
        // 0) leaves a y of 7.
        EXPECT_EQ(param.particle_offset[7].y, 7.0f);
        EXPECT_STREQ(param.particle_name[7], "spark");
        // Height 2.2 is 0.2 from emitter 2 and 0.8 from emitter 3, so the nearest is not in doubt.
        PutCamera({4, 2.2f, 0});
        drive.Frame(0);
        ASSERT_EQ(edanim_nearest_particle, 2);
        PutCamera({5, 2.2f, 0});
        // The camera's x of 5 less the special's 4 gives the offset of 1 checked below.
        drive.Frame(KHPAD_CIRCLE);
        EXPECT_EQ(param.particle_offset[2].x, 1.0f) << "circle held places it";
        // Circle is let go for a frame first, so triangle is pressed on its own.
        drive.Frame(0);
        // Triangle removes the nearest emitter, number 2. The former emitter 3 takes its index,
        // which is why index 2 now reads height 3 and the count falls from 8 to 7.
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(param.particle_count, 7);
        EXPECT_EQ(param.particle_offset[2].y, 3.0f) << "the later ones move down";
        // Start leaves the emitter mode and the editor together.
        drive.Press(KHPAD_START);
        EXPECT_EQ(edanim_particle_mode, 0);
        EXPECT_EQ(ed_module_active, 0) << "back in the main menu";
    });
}

CONSOLE_TEST(edanimMenus, SwitchMenusOfferThirteenTypesAndSetTheSlot)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        drive.Press(KHPAD_SQUARE);
        EXPECT_EQ(Labels(edanim_options_menu), (std::vector<std::string>{"Attached Particles...",
                                                                          "Switch Properties...", "Save Params",
                                                                          "Load Params"}));
        drive.Choose(edanim_active_menu, "Switch Properties...");
        // The switch menu edits a slot's fields, so without a slot it is not even created.
        EXPECT_EQ(edanim_switch_menu, nullptr) << "no slot selected";
        // The options menu has to be closed again, or the cross below would go to it and not give
        // the special a slot.
        drive.Press(KHPAD_TRIANGLE);
        PutCamera({0, 0, 0});
        drive.Frame(0);
        drive.Press(KHPAD_CROSS);
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edanim_active_menu, "Switch Properties...");
        ASSERT_NE(edanim_switch_menu, nullptr);
        EXPECT_STREQ(edanim_switch_menu->title, "Switch Menu");
        drive.Choose(edanim_active_menu, "Switch Type...");
        std::vector<std::string> names = Labels(edanim_switchtype_menu);
        // The count together with two names near the end catches an entry that is dropped, added
        // or moved ahead of them.
        ASSERT_EQ(names.size(), 13u);
        EXPECT_EQ(names[10], "Override NoAnim");
        EXPECT_EQ(names[12], "Override PlayCont");
        EXPECT_EQ(FindItem(edanim_switchtype_menu, "None")->state, 1) << "the slot's type is ticked";
        drive.Choose(edanim_active_menu, "Override Play");
        EXPECT_EQ(AnimParams[edanim_nearest_param_id].switch_type, EDANIM_OVERRIDE_PLAY);
        // Choosing a type returns to the switch menu by itself, so this item is found in the
        // active menu without a triangle in between.
        drive.Choose(edanim_active_menu, "Switch ID");
        drive.Press(KHPAD_R1);
        EXPECT_EQ(AnimParams[edanim_nearest_param_id].switch_id, 1) << "a fresh slot's 0, up one";
    });
}

CONSOLE_TEST(edanimFiles, SaveAndLoadByTheSchemeAndReportWhatHappened)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        PutCamera({8, 0, 0});
        drive.Frame(0);
        drive.Press(KHPAD_CROSS);
        ASSERT_EQ(UsedSlots(), 1);
        PutHostFile("LEVELS/TOWN/KEEP", "");
        // The cases run in order and share the host files and the slots: the second loads what the
        // first saved. It empties the slots beforehand, so the one slot counted afterwards can
        // only have come from the file.
        const struct {
            const char *what;
            signed char scheme;
            std::function<void()> prepare;
            const char *command, *message;
            int used_after;
        } cases[] = {
            {"save, a file per editor", 1, nullptr, "Save Params", "Saved OK", 1},
            {"load it back", 1, [] { edanimParamReset(); }, "Load Params", "Loaded OK", 1},
            {"save, a file per level", 2, nullptr, "Save Params", "Saved OK", 1},
            {"a missing file leaves the slots", 2, [] { PutHostFile("LEVELS/TOWN.ANM", ""); }, "Load Params",
             "Loaded OK", 1},
            {"a damaged file", 2, [] { PutHostFile("LEVELS/TOWN.ANM", std::string("\1\0\0\0\5\0\0\0", 8)); },
             "Load Params", "File Load Error", 1},
            {"no scheme", 3, nullptr, "Save Params", "File Save Error", 1},
            {"no scheme to load", 3, nullptr, "Load Params", "File Load Error", 1},
        };
        for (const auto &c : cases) {
            // The scheme picks the file name, so it is registered before each command: 1 uses
            // ANIMS.DAT in the level's folder, 2 uses TOWN.ANM beside it, and 3 yields no name and
            // an error message.
            edbitsRegisterLevel("levels\\town", c.scheme);
            // A null prepare makes an empty std::function, and calling that would throw.
            if (c.prepare)
                c.prepare();
            drive.Press(KHPAD_SQUARE);
            drive.Choose(edanim_active_menu, c.command);
            EXPECT_EQ(Message(), c.message) << c.what;
            EXPECT_EQ(UsedSlots(), c.used_after) << c.what;
            // The two presses close the message and the options menu. The next case needs both
            // gone, because its square must open the menu afresh.
            drive.Press(KHPAD_TRIANGLE);
            drive.Press(KHPAD_TRIANGLE);
            ASSERT_EQ(edanim_active_menu, nullptr) << c.what;
        }
        EXPECT_GT(HostFileBytes("LEVELS/TOWN/ANIMS.DAT").size(), 8u);
        // The slot was given at x 8, where special 2 stands, so the load brought back the right
        // special and not just a used slot.
        EXPECT_EQ(AnimParams[0].special, 2);
    });
}

CONSOLE_TEST(edanimReview, DrawsTheCursorInfoBoxEmittersAndMenu)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edanimdesc);
        PutCamera({4, 0, 0});
        drive.Frame(0);
        drive.Press(KHPAD_CROSS);
        drive.SelectPress(KHPAD_SQUARE);
        // The type is set directly, which spares the walk through the menus; without a type the
        // cross below would add no emitter.
        edanim_particle_type = SPARK;
        PutCamera({4, 1, 0});
        drive.Press(KHPAD_CROSS);
        drive.Press(KHPAD_SQUARE);
        // The open scene is ended before DrawScene draws the frame, and a new one is begun at the
        // end so that the renderer is again inside a scene.
        KhRndrEndScene();
        FRAME pixels = DrawScene([] { edmainRender(); });
        WritePng("edanim-editor.png", pixels);
        // The point is given in sixteenths of a pixel, so 9300 and 3000 become column 581 and row
        // 187, inside the box's grey fill. The mask drops the alpha byte before the comparison.
        EXPECT_EQ(pixels[(3000 / 16) * W + 9300 / 16] & 0xFFFFFF, 0x808080u) << "the info box";
        KhRndrBeginScene(-1);
    });
}
