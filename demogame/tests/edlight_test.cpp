// The light editor driven frame by frame with a scripted pad: adding ambient
// and directional lights, grabbing, stepping, deleting, the scope and blend
// menus, the sliders, the options menu holding the pad, saving the light
// set, and once through the editor shell.
#include "demogame/edlight.h"
#include "demogame/lights.h"
#include "demogame/tests/placetest.h"
#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/eduipick.h"
#include "khcore/tests/filetest.h"

#include <cmath>
#include <cstring>

// Drives edlightProc and edlightRender directly, without the shell. The constructor resets the
// editor's globals before edlightInit and edlightEnter, and the destructor closes the editor, so
// each case needs just one of these on its stack.
struct LightEditor : PlacementEditorFrames {
    LightEditor() : PlacementEditorFrames(edlightProc, edlightRender)
    {
        LIGHTCOUNT = AMBIENTCOUNT = DIRECTCOUNT = 0;
        edlight_used = 0;
        edlight_type = LIGHT_AMBIENT;
        edlight_set = 0;
        edlightInit();
        edlightEnter(nullptr, nullptr, 0);
    }
    ~LightEditor() { edlightClose(); }
    void MoveTo(KHVEC cursor)
    {
        // The editor keeps its own copy of the cursor, so both are set. They then agree even
        // before the next frame runs.
        edcamSetPos(&cursor);
        edlight_cam_pos = cursor;
    }
    // An ambient light added at the place.
    void AddAt(KHVEC at)
    {
        // The light is ambient only while edlight_type says so. After down has changed the
        // default, the same press adds a directional light and leaves its target still to be
        // placed.
        MoveTo(at);
        Press(KHPAD_CROSS);
    }
};

// Runs a menu item's routine as cross on it does.
static void Choose(EDUIMENU *menu, const char *text)
{
    EDUIITEM *item = FindItem(menu, text);
    // A failed ASSERT returns from this helper only. The calling case carries on with the menu
    // unchanged.
    ASSERT_NE(item, nullptr) << text;
    // A radio item becomes the menu's highlighted item before its routine runs.
    if (item->radio_group)
        eduiMenuHighlight(menu, item);
    item->select(menu, item, KHPAD_CROSS);
}

CONSOLE_TEST(LightEditor, CrossAddsAmbientLightsUpTo256)
{
    InFreshProcess([] {
        LightEditor e;
        // New lights take their colour bytes from these globals.
        Gr = 10, Gg = 20, Gb = 30;
        e.AddAt({1, 2, 3});
        ASSERT_EQ(LIGHTCOUNT, 1);
        const LevelLight &light = Lights[0];
        EXPECT_EQ(light.type, LIGHT_AMBIENT);
        ExpectAt(light.pos, {1, 2, 3}, "at the cursor");
        ExpectAt(light.target, {1, 2, 3}, "its target too");
        // The radius is the distance from the light to its target, which is 0 when an ambient
        // light's target lies on itself.
        EXPECT_EQ(light.radius, 0.0f);
        EXPECT_EQ(light.colour[0], 10);
        EXPECT_EQ(light.colour[2], 30);
        // The float colours start at 1.0 whatever the bytes are; here the green byte is 20. Moving
        // a slider is what ties the two together.
        EXPECT_EQ(light.colour_f[1], 1.0f);
        EXPECT_EQ(light.scope, LIGHT_LOCAL);
        EXPECT_EQ(light.blend, LIGHT_COMBINE);
        EXPECT_EQ(AMBIENTCOUNT, 1);
        EXPECT_EQ(edlight_c_light, 0);

        e.Press(KHPAD_CROSS);
        EXPECT_EQ(LIGHTCOUNT, 1) << "a light is under the cursor";
        // Only the count is raised, and no records are filled in. The new place is well away from
        // the first light, so the refusal comes from the full set and not from a light under the
        // cursor.
        LIGHTCOUNT = 256;
        e.AddAt({-5, 2, 3});
        EXPECT_EQ(LIGHTCOUNT, 256) << "the set is full";
    });
}

CONSOLE_TEST(LightEditor, DeletingTheMiddleOfThreeKeepsTheOthersInOrder)
{
    InFreshProcess([] {
        LightEditor e;
        e.AddAt({0, 1, 0});
        e.Press(KHPAD_DOWN); // directional, its target placed next
        // Down turned light 0 directional with its target pending, so the cross at this place sets
        // the target instead of adding a light.
        e.MoveTo({0, 1, 2});
        e.Press(KHPAD_CROSS);
        e.Press(KHPAD_UP);   // new lights ambient again
        e.AddAt({2, 1, 0});
        e.AddAt({4, 1, 0});
        ASSERT_EQ(LIGHTCOUNT, 3);
        // The up press came with the cursor on the target and not on the light, so it changed the
        // type of new lights and left light 0 directional.
        EXPECT_EQ(DIRECTCOUNT, 1);
        // The global light is recorded twice, in its own scope and as an index in
        // edlight_glb_light. Setting both by hand gives the deletion an index that it has to
        // correct.
        Lights[2].scope = LIGHT_GLOBAL;
        edlight_glb_light = 2;

        e.MoveTo({2.1f, 1, 0});
        // An idle frame lets the editor find the light near the cursor, which is what triangle
        // then deletes. Being 0.1 off is close enough.
        e.Frame(0);
        EXPECT_EQ(edlight_i_light, 1);
        e.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(LIGHTCOUNT, 2);
        EXPECT_EQ(edlight_i_light, -1);
        EXPECT_EQ(Lights[0].type, LIGHT_DIRECTIONAL);
        ExpectAt(Lights[0].target, {0, 1, 2}, "the first kept whole");
        ExpectAt(Lights[1].pos, {4, 1, 0}, "the third moved down");
        EXPECT_EQ(AMBIENTCOUNT, 1);
        EXPECT_EQ(DIRECTCOUNT, 1);
        // Light 2 moved into slot 1 when light 1 was removed. An index left at 2 would lie past
        // the end of the set.
        EXPECT_EQ(edlight_glb_light, 1) << "the global light followed its record";
    });
}

CONSOLE_TEST(LightEditor, DirectionalLightsAreAimedAndGrabbed)
{
    InFreshProcess([] {
        LightEditor e;
        e.Press(KHPAD_DOWN);
        EXPECT_EQ(edlight_type, LIGHT_DIRECTIONAL) << "with no light current only the default changes";
        e.AddAt({0, 3, 0});
        ASSERT_EQ(LIGHTCOUNT, 1);
        EXPECT_EQ(edlight_set, 1) << "its target is placed next";
        e.MoveTo({0, 0, 4});
        // While edlight_set is 1 the light is only half placed, so triangle is ignored until cross
        // has fixed the target.
        e.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(LIGHTCOUNT, 1) << "no deleting while a target is placed";
        e.Press(KHPAD_CROSS);
        EXPECT_EQ(edlight_set, 0);
        const LevelLight &light = Lights[0];
        ExpectAt(light.target, {0, 0, 4}, "the target");
        // From (0, 3, 0) to (0, 0, 4) is the square root of 9 + 16, which is 5. The direction is
        // light less target, (0, 3, -4), divided by that length: (0, 0.6, -0.8).
        EXPECT_NEAR(light.radius, 5.0f, 1e-5f);
        ExpectAt(light.dir, {0, 0.6f, -0.8f}, "from the target to the light");

        // The target under the cursor follows it while circle is held.
        e.Frame(0);
        EXPECT_EQ(edlight_d_light, 0);
        // The first frame with circle down takes hold of the target. The loop then uses Frame with
        // circle on every step, because a frame without it would let go.
        e.Frame(KHPAD_CIRCLE);
        for (int step = 1; step <= 30; step++) { // the camera flies 0.1 a frame
            e.MoveTo({0, 0.1f * (float)step, 4});
            e.Frame(KHPAD_CIRCLE);
        }
        ExpectAt(light.target, {0, 3, 4}, "moved");
        // The light is still at (0, 3, 0), so raising the target to (0, 3, 4) shortens the
        // distance to 4 and levels the direction.
        EXPECT_NEAR(light.radius, 4.0f, 1e-5f);
        ExpectAt(light.dir, {0, 0, -1}, "aimed anew");
        // Circle is released here, so that the next press is a new grab and not more of this one.
        e.Frame(0);

        // Circle with nothing under the cursor takes the nearest light.
        e.MoveTo({5, 3, 0});
        e.Frame(KHPAD_CIRCLE);
        // The camera jumps to the light that was grabbed, so the steps below start from the
        // light's place and not from (5, 3, 0).
        ExpectAt(gp_cam.position, {0, 3, 0}, "the camera on the light");
        for (int step = 1; step <= 10; step++) {
            e.MoveTo({0.1f * (float)step, 3, 0.1f * (float)step});
            e.Frame(KHPAD_CIRCLE);
        }
        ExpectAt(light.pos, {1, 3, 1}, "the light follows");
        // The target stayed at (0, 3, 4), so the offset is (1, 0, -3) and the radius is the square
        // root of 10. Moving either end works the radius out again.
        EXPECT_NEAR(light.radius, std::sqrt(1.0f + 9.0f), 1e-5f);
        e.Frame(0);

        // Up makes the current light ambient.
        e.Frame(0);
        // Up changes a light only if one is current. With circle released, the idle frame has
        // found the light under the cursor.
        ASSERT_EQ(edlight_i_light, 0);
        e.Press(KHPAD_UP);
        EXPECT_EQ(light.type, LIGHT_AMBIENT);
        // An ambient light has no aim, so changing the type puts the target back on the light, and
        // the two type counts change with it.
        ExpectAt(light.target, {1, 3, 1}, "on itself");
        EXPECT_EQ(AMBIENTCOUNT, 1);
        EXPECT_EQ(DIRECTCOUNT, 0);
    });
}

CONSOLE_TEST(LightEditor, LeftAndRightStepThroughTheLightsAndWrap)
{
    InFreshProcess([] {
        LightEditor e;
        for (float x : {0.0f, 2.0f, 4.0f})
            e.AddAt({x, 1, 0});
        const struct {
            const char *what;
            KHVEC from;
            unsigned int button;
            KHVEC to;
        } cases[] = {
            {"right with nothing: the first", {9, 1, 0}, KHPAD_RIGHT, {0, 1, 0}},
            {"left with nothing: the last", {9, 1, 0}, KHPAD_LEFT, {4, 1, 0}},
            {"right from the first", {0, 1, 0}, KHPAD_RIGHT, {2, 1, 0}},
            {"right from the last wraps", {4, 1, 0}, KHPAD_RIGHT, {0, 1, 0}},
            {"left from the first wraps", {0, 1, 0}, KHPAD_LEFT, {4, 1, 0}},
        };
        for (const auto &c : cases) {
            e.MoveTo(c.from);
            // Stepping starts from the light under the cursor, which this idle frame finds. At x 9
            // there is none, so right begins with the first light and left with the last.
            e.Frame(0);
            e.Press(c.button);
            ExpectAt(gp_cam.position, c.to, c.what);
        }
    });
}

CONSOLE_TEST(LightEditor, GlobalOnASecondLightMakesTheFirstLocal)
{
    InFreshProcess([] {
        LightEditor e;
        e.AddAt({0, 1, 0});
        e.AddAt({2, 1, 0});
        for (int light : {0, 1}) {
            // Putting the cursor on the light makes it current after one frame, and the menus then
            // apply to that light.
            e.MoveTo(Lights[light].pos);
            e.Frame(0);
            e.Press(KHPAD_SQUARE);
            ASSERT_EQ(edlight_active_menu, edlight_options_menu);
            Choose(edlight_options_menu, "Global Options");
            ASSERT_NE(edlight_glb_menu, nullptr);
            EXPECT_STREQ(edlight_glb_menu->title, "Light Effect");
            Choose(edlight_glb_menu, "Global");
            // Since the submenu has already left the options menu, the single triangle below
            // closes the options menu itself.
            EXPECT_EQ(edlight_glb_menu->parent, nullptr) << "it detached itself";
            e.Press(KHPAD_TRIANGLE); // the options menu closes
            EXPECT_EQ(edlight_active_menu, nullptr);
        }
        EXPECT_EQ(Lights[0].scope, LIGHT_LOCAL);
        EXPECT_EQ(Lights[1].scope, LIGHT_GLOBAL);
        // Only one light can be global. Choosing the second one moved the index and set the first
        // back to local, where it would otherwise still claim the scope.
        EXPECT_EQ(edlight_glb_light, 1);

        // The cursor has not moved since the loop, so light 1 is still current. Unlike the global
        // scope, a blend type affects its own light and no other.
        e.Press(KHPAD_SQUARE);
        Choose(edlight_options_menu, "Blending");
        EXPECT_STREQ(edlight_blend_menu->title, "Blend Type");
        Choose(edlight_blend_menu, "Override");
        EXPECT_EQ(Lights[1].blend, LIGHT_OVERRIDE);
        EXPECT_EQ(Lights[0].blend, LIGHT_COMBINE);
    });
}

CONSOLE_TEST(LightEditor, TheSlidersRecolourTheCurrentLight)
{
    InFreshProcess([] {
        LightEditor e;
        Gr = Gg = Gb = 255;
        e.AddAt({0, 1, 0});
        // The sliders are there only if a light is current when the menu opens, so the light has
        // to be found before square is pressed.
        e.Frame(0);
        e.Press(KHPAD_SQUARE);
        ASSERT_NE(edlight_g_slider, nullptr);
        EXPECT_EQ(((EDUISLIDER *)edlight_g_slider)->value, 255.0f) << "at the light's colour";
        eduiItemSliderSetValEx(edlight_g_slider, 0, 1, 51.0f);
        EXPECT_EQ(Lights[0].colour[1], 51);
        EXPECT_EQ(Gg, 51) << "new lights take it too";
        // The slider also brings the float into line with its byte: 51 / 255 = 0.2. The red
        // channel was not moved and keeps 1.0.
        EXPECT_FLOAT_EQ(Lights[0].colour_f[1], 0.2f);
        EXPECT_FLOAT_EQ(Lights[0].colour_f[0], 1.0f);
    });
}

CONSOLE_TEST(LightEditor, TheOptionsMenuHoldsThePadAndStartLeaves)
{
    InFreshProcess([] {
        LightEditor e;
        EXPECT_EQ(FindItem(edlight_options_menu, "Red"), nullptr) << "no light current: no sliders";
        e.Press(KHPAD_SQUARE);
        ASSERT_EQ(edlight_active_menu, edlight_options_menu);
        // Frame returns 1 when the editor asks to leave and 0 while it stays. An open menu takes
        // START before the editor sees it.
        EXPECT_EQ(e.Frame(KHPAD_START), 0) << "the menu has the pad";
        e.Frame(0);
        e.MoveTo({3, 1, 0});
        // With the menu closed and no light current, down would make new lights directional, so
        // the type staying ambient shows that the menu took these presses.
        e.Press(KHPAD_DOWN);
        e.Press(KHPAD_DOWN);
        EXPECT_EQ(LIGHTCOUNT, 0);
        EXPECT_EQ(edlight_type, LIGHT_AMBIENT) << "down moved in the menu";
        e.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edlight_active_menu, nullptr);
        EXPECT_EQ(e.Frame(KHPAD_START), 1) << "back to the shell";
    });
}

// The light-set file built here: counts, then per light its type, position,
// a directional light's target, radius, colour bytes, colour floats, a
// directional light's direction, scope and blend.
static std::string LightFile(const std::vector<LevelLight> &lights)
{
    std::string bytes;
    auto put = [&](const void *data, size_t size) { bytes.append((const char *)data, size); };
    // Integers are written as four raw bytes in the host's own order, with no conversion.
    auto put_int = [&](int value) { put(&value, 4); };
    auto put_vec = [&](const KHVEC &v) {
        // The three coordinates are copied out one by one, so anything else a KHVEC may hold stays
        // out of the file.
        const float xyz[3] = {v.x, v.y, v.z};
        put(xyz, sizeof xyz);
    };
    int ambient = 0, directional = 0;
    for (const LevelLight &light : lights)
        (light.type == LIGHT_DIRECTIONAL ? directional : ambient)++;
    // The total comes first and then the count of each type, so the lights have to be counted
    // before the first byte is written.
    put_int((int)lights.size());
    put_int(ambient);
    put_int(directional);
    for (const LevelLight &light : lights) {
        put_int(light.type);
        put_vec(light.pos);
        // The target and the direction are written for directional lights alone, so records differ
        // in length: 43 bytes for an ambient light and 67 for a directional one. With the 12 bytes
        // of counts, a file with one of each takes 122.
        if (light.type == LIGHT_DIRECTIONAL)
            put_vec(light.target);
        put(&light.radius, 4);
        // Three bytes with no padding, so the fields after them do not fall on four-byte
        // boundaries.
        put(light.colour, 3);
        put(light.colour_f, 12);
        if (light.type == LIGHT_DIRECTIONAL)
            put_vec(light.dir);
        put_int(light.scope);
        put_int(light.blend);
    }
    return bytes;
}

CONSOLE_TEST(LightEditor, SaveLightDataWritesTheSetOrReportsTheFailure)
{
    InFreshProcess([] {
        LightEditor e;
        Gr = 200, Gg = 100, Gb = 0;
        e.AddAt({1, 2, 3});
        e.MoveTo({6, 2, 0});
        e.Press(KHPAD_DOWN); // away from it: new lights directional
        e.AddAt({-1, 2, 0});
        e.MoveTo({-1, 2, 2});
        e.Press(KHPAD_CROSS);
        ASSERT_EQ(LIGHTCOUNT, 2);

        // The expected records are written out by hand instead of being copied from Lights, so an
        // error in the editor's own records would show as well.
        LevelLight ambient = {}, directional = {};
        ambient.type = LIGHT_AMBIENT;
        ambient.pos = ambient.target = {1, 2, 3};
        directional.type = LIGHT_DIRECTIONAL;
        directional.pos = {-1, 2, 0};
        directional.target = {-1, 2, 2};
        directional.radius = 2.0f;
        // Light less target is (0, 0, -2). Divided by the radius of 2, that gives a unit vector
        // pointing from the target back to the light.
        directional.dir = {0, 0, -1};
        for (LevelLight *light : {&ambient, &directional}) {
            light->colour[0] = 200, light->colour[1] = 100, light->colour[2] = 0;
            // Adding a light leaves the floats at 1.0, even though the bytes here are 200, 100 and
            // 0.
            light->colour_f[0] = light->colour_f[1] = light->colour_f[2] = 1.0f;
            light->scope = LIGHT_LOCAL;
            light->blend = LIGHT_COMBINE;
        }

        // Away from both lights, so none is current when the menu opens.
        e.MoveTo({6, 2, 0});
        e.Press(KHPAD_SQUARE);
        e.Press(KHPAD_CROSS); // "Save Light Data", the first item
        EDUIMENU *message = Deepest(edlight_options_menu);
        // If nothing had opened, the deepest menu would be the options menu itself, and its first
        // item would be mistaken for a message.
        ASSERT_NE(message, edlight_options_menu);
        EXPECT_STREQ(message->first->text, "Saved OK");
        EXPECT_EQ(HostFileBytes("PLACED.LGT"), LightFile({ambient, directional}));
        e.Press(KHPAD_TRIANGLE);

        snprintf(LevelFileName, sizeof LevelFileName, "no/such/folder/placed");
        // Triangle closed only the message. The options menu is still on its first item, so cross
        // saves again, now to a folder that does not exist.
        e.Press(KHPAD_CROSS);
        message = Deepest(edlight_options_menu);
        ASSERT_NE(message, edlight_options_menu);
        EXPECT_STREQ(message->first->text, "File Save Error");
        EXPECT_EQ(message->first->colours[0], 0x800000C0u) << "the failure pen";
    });
}

// Line n of the info texts, 16 pixels a line from the top, 64 from the left.
static std::string InfoLine(int n) { return PrintedAt(64 * 16, n * 16 * 16); }

CONSOLE_TEST(LightEditor, TheInfoTextsDescribeTheCurrentLightOrTheDefaults)
{
    InFreshProcess([] {
        LightEditor e;
        e.MoveTo({1, 2, 3});
        printed_lines.clear();
        e.Frame(0);
        // With no light under the cursor, the lines describe what the next light would get. The
        // light's number counts from 1, so 0 here means none.
        const std::vector<std::string> empty = {"B\\PLACED.LGT", "LIGHTCOUNT:   0/256", "CURRENT LIGHT: 0",
                                                "R:   0   G:   0    B:    0", "DEFAULT TYPE: AMBIENT",
                                                "COLOUR WILL COMBINE"};
        for (size_t n = 0; n < empty.size(); n++)
            EXPECT_EQ(InfoLine((int)n + 1), empty[n]) << n;
        EXPECT_EQ(PrintedAt(64 * 16, 208 * 16), "CURSOR:   X: 1.00   Y: 2.00   Z: 3.00");

        Gr = 1, Gg = 2, Gb = 3;
        e.Press(KHPAD_CROSS);
        e.Press(KHPAD_DOWN);
        e.MoveTo({1, 2, 5.5f});
        // Places the target 2.5 from the light along z, which is the radius shown below.
        e.Press(KHPAD_CROSS);
        // Back onto the light, since the texts describe the light under the cursor and not the one
        // last placed.
        e.MoveTo({1, 2, 3});
        // The presses above may have printed frames of their own, so the record is cleared before
        // the one frame that is checked.
        printed_lines.clear();
        e.Frame(0);
        const std::vector<std::string> current = {"B\\PLACED.LGT", "LIGHTCOUNT:   1/256", "CURRENT LIGHT: 1",
                                                  "R:   1   G:   2    B:    3", "SELECTED LIGHT TYPE: DIRECTIONAL",
                                                  "CURRENT RADIUS: 2.50", "LIGHT IS LOCAL", "COLOUR WILL COMBINE"};
        for (size_t n = 0; n < current.size(); n++)
            EXPECT_EQ(InfoLine((int)n + 1), current[n]) << n;
    });
}

CONSOLE_TEST(LightEditor, TempDrawLightsCrossesEveryLightInItsColourAndAimsTheDirectionalOnes)
{
    InFreshProcess([] {
        LightEditor e;
        struct {
            int type;
            KHVEC pos, target;
            unsigned char colour[3];
            // The colour as the lines carry it: red in the lowest byte, then green and blue, with
            // 0x80 on top. For (0, 16, 32) that is 0x10 in the second byte and 0x20 in the third,
            // giving 0x80201000.
            unsigned int word;
        } cases[] = {
            {LIGHT_AMBIENT, {1, 2, 3}, {1, 2, 3}, {255, 0, 0}, 0x800000ffu},
            {LIGHT_DIRECTIONAL, {-2, 1, 0}, {-2, 1, 4}, {0, 16, 32}, 0x80201000u},
        };
        debug_lines.clear();
        TempDrawLights();
        EXPECT_TRUE(debug_lines.empty()) << "no lights, no lines";
        LIGHTCOUNT = 0;
        for (const auto &c : cases) {
            // The records are filled in directly, without the editor. Radius and direction stay
            // zero, so the lines have to follow from the type, the two points and the colour.
            LevelLight &light = Lights[LIGHTCOUNT++];
            light = {};
            light.type = c.type;
            light.pos = c.pos;
            light.target = c.target;
            memcpy(light.colour, c.colour, sizeof light.colour);
        }
        TempDrawLights();
        ASSERT_EQ(debug_lines.size(), 7u) << "two crosses of three lines and one aim";
        for (const auto &c : cases) {
            // The two lights have different colours, so the colour word alone separates their
            // lines.
            std::vector<DebugLine> lines = LinesOf(c.word);
            ASSERT_EQ(lines.size(), c.type == LIGHT_DIRECTIONAL ? 4u : 3u) << c.word;
            for (int axis = 0; axis < 3; axis++) {
                // The middle of a cross line must be the light's place whatever the length of its
                // arms, so the check does not depend on the size of the cross.
                KHVEC middle = {(lines[axis].a.x + lines[axis].b.x) / 2, (lines[axis].a.y + lines[axis].b.y) / 2,
                                (lines[axis].a.z + lines[axis].b.z) / 2};
                ExpectAt(middle, c.pos, "the cross about the light");
            }
            if (c.type == LIGHT_DIRECTIONAL) {
                // The aim is the fourth line in the light's colour, after the three of the cross.
                ExpectAt(lines[3].a, c.pos, "the aim from the light");
                ExpectAt(lines[3].b, c.target, "to its target");
            }
        }
    });
}

CONSOLE_TEST(LightEditor, RunsThroughTheShell)
{
    InFreshProcess([] {
        KHPAD *pad = StartPlacementWorld();
        // Reset here by hand because this case does not use LightEditor: the shell itself calls
        // the editor's routines.
        LIGHTCOUNT = AMBIENTCOUNT = DIRECTCOUNT = 0;
        edlight_used = 0;
        // The editor is registered before edmainInit, and it must then appear as the first item of
        // the main menu, which cross chooses below.
        edmainRegister(&edlightdesc);
        ASSERT_EQ(edmainInit(system_font, "level.edt"), 1);
        auto frame = [&](unsigned int buttons) { ShellFrame(pad, buttons); };
        ASSERT_STREQ(ed_main_menu->first->text, "Light Editor");
        frame(KHPAD_CROSS);
        ASSERT_EQ(ed_module_active, 1);
        const KHVEC at = {2, 1, -1};
        // Only the camera is moved, where MoveTo also sets edlight_cam_pos. The light can land
        // here only if the editor takes its cursor from the camera.
        edcamSetPos(&at);
        frame(KHPAD_CROSS);
        ASSERT_EQ(LIGHTCOUNT, 1);
        ExpectAt(Lights[0].pos, at, "added at the cursor");
        frame(KHPAD_START);
        EXPECT_EQ(ed_module_active, 0) << "back to the main menu";
        edmainClose();
    });
}
