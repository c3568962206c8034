// The toolkit's value items: slider steps, pressure and acceleration, the
// range-0 slider, gradient stages and their pop-up, the picks' analogue
// input and colour rules, and what they draw.
#include "edtools/edui/eduidraw.h"
#include "edtools/edui/eduipick.h"
#include "edtools/tests/edtest.h"

#include <cmath>
#include <string>
#include <vector>

// Drives the toolkit's value items one input frame at a time and checks the state they reach, then
// draws them and checks the primitives that come out. Input goes either straight to an item
// through Process or, where a pop-up is involved, through eduiMenuProcess. A drawing test takes
// Mark2d before the render call, and Shapes2d then returns what was drawn since, which Only
// narrows by primitive and register list. StartDrawing comes before the pad and the items are
// made, and the drawing tests also call eduiInit. The two static counters are bumped by callbacks,
// so tests zero them before counting.
static int changes;
static void Changed(EDUIMENU *, EDUIITEM *, unsigned int) { changes++; }

// The cast is unchecked, so the item must come from one of the slider create calls.
static EDUISLIDER *Slider(EDUIITEM *item) { return (EDUISLIDER *)item; }

// One frame of input to the item alone, as its menu would pass it.
static int Process(EDUIITEM *item, KHPAD *pad, unsigned int buttons,
                   std::initializer_list<std::pair<int, int>> bytes = {})
{
    // The menu argument of process is null here. That suits items that handle a frame by
    // themselves; a gradient pick that opens its pop-up on cross needs a real menu, so that test
    // uses eduiMenuProcess instead.
    Read(pad, Record(buttons, bytes));
    return item->process(nullptr, item, pad, FRAME_TIME);
}

// Pairs a byte of the input record with its value. The button's own bit still has to be passed in
// the button mask, as the callers do.
static std::pair<int, int> Pressure(int byte, int value) { return {byte, value}; }

CONSOLE_TEST(EduiSlider, R1StepsByTheGranularityAndStopsAtTheMaximum)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        changes = 0;
        // Minimum 1 and range 9 give a maximum of 1 + 9 = 10. The arguments are a range and not an
        // upper limit, which matters for every expected value below.
        EDUIITEM *item = eduiItemSliderCreateInt(0, edui_standard_colours, 0, Changed, 1, 9, 1, "Speed");
        EXPECT_EQ(changes, 1) << "the change routine runs once at creation";
        std::vector<float> values;
        for (int frame = 0; frame < 45; frame++) {
            Process(item, pad, KHPAD_R1);
            // Values are kept per frame so that the repeat can be checked by index: frame 0 is the
            // press, frames 1 to 28 hold, and from frame 29 each frame adds one, so 3 at frame 29
            // becomes 9 at frame 35 and 10 at frame 36. Frames 37 to 44 go on pressing against the
            // maximum.
            values.push_back(Slider(item)->value);
        }
        EXPECT_EQ(values[0], 2.0f) << "the press steps";
        EXPECT_EQ(values[28], 2.0f) << "then only a new press, until the step timer runs out";
        EXPECT_EQ(values[29], 3.0f);
        EXPECT_EQ(values[35], 9.0f);
        EXPECT_EQ(values[36], 10.0f);
        EXPECT_EQ(values.back(), 10.0f) << "it stops at the maximum";
        // Position is the value's share of the range: (10 - 1) / 9 = 1.
        EXPECT_EQ(Slider(item)->position, 1.0f);
        // Without this empty frame the step timer would still be expired from the long hold, and
        // the L1 step would not prove that a release resets it.
        Process(item, pad, 0);
        Process(item, pad, KHPAD_L1);
        EXPECT_EQ(Slider(item)->value, 9.0f) << "letting go resets the step timer";
    });
}

CONSOLE_TEST(EduiSlider, L1AndR1TogetherGoToZeroOnlyWhenTheRangeHoldsIt)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        // The ranges run from 1 to 10, from -1 to 1 and from -3 to -1, so only the second holds 0.
        // In the other two the value must stay put and the change routine must stay silent, rather
        // than the value being clamped to the nearest end.
        const struct {
            float minimum, range, value, expected;
            int changed;
        } cases[] = {{1.0f, 9.0f, 4.0f, 4.0f, 0}, {-1.0f, 2.0f, 0.5f, 0.0f, 1}, {-3.0f, 2.0f, -2.0f, -2.0f, 0}};
        for (const auto &k : cases) {
            EDUIITEM *item =
                eduiItemSliderCreate(0, edui_standard_colours, 0, Changed, "s", k.minimum, k.range, k.value);
            // Creation can run the change routine itself, so the count is cleared after the item
            // is made and covers the button press alone.
            changes = 0;
            Process(item, pad, KHPAD_L1 | KHPAD_R1);
            EXPECT_EQ(Slider(item)->value, k.expected) << k.minimum;
            EXPECT_EQ(changes, k.changed) << k.minimum;
            // Each pass makes its own slider, so it is destroyed here before the next one; the
            // render-style callback takes a null menu as well.
            eduicbItemSliderDestroy(nullptr, item);
        }
    });
}

CONSOLE_TEST(EduiSlider, FullR2CrossesTheRangeIn241FramesAndCircleStartsSlowAndGrows)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIITEM *item = eduiItemSliderCreate(0, edui_standard_colours, 0, nullptr, "s", 0.0f, 1.0f, 0.0f);
        // The factor starts at 0: circle's first frames move nothing.
        Process(item, pad, KHPAD_R2 | KHPAD_CIRCLE,
                {Pressure(EDUI_PRESSURE_R2, 255), Pressure(EDUI_PRESSURE_CIRCLE, 255)});
        // The factor grows by multiplication, and 0 times 1.05 is still 0. Full pressure therefore
        // moves nothing until a frame without L2 or R2 has set the factor.
        EXPECT_EQ(Slider(item)->position, 0.0f);

        Process(item, pad, 0); // a frame without L2 or R2 sets the factor
        std::vector<float> steps;
        for (int frame = 0; frame < 3; frame++) {
            float before = Slider(item)->position;
            Process(item, pad, KHPAD_R2 | KHPAD_CIRCLE,
                    {Pressure(EDUI_PRESSURE_R2, 255), Pressure(EDUI_PRESSURE_CIRCLE, 255)});
            // Differences are stored instead of positions, because the growth of 1.05 per frame
            // shows up as the ratio between successive steps.
            steps.push_back(Slider(item)->position - before);
        }
        // Full pressure alone moves 255 / 61440 a frame. Circle divides that by 100, giving 255 /
        // 6144000, and the factor has already grown once, from 1 to 1.05, when the first step is
        // taken.
        EXPECT_NEAR(steps[0], 255.0f / 6144000.0f * 1.05f, 1e-8f) << "100 times slower";
        EXPECT_NEAR(steps[1] / steps[0], 1.05f, 1e-3f);
        EXPECT_NEAR(steps[2] / steps[1], 1.05f, 1e-3f);

        // Back to the start, so that the slow steps just taken don't shorten the count of frames.
        eduiItemSliderSetValEx(item, 0, 0, 0.0f);
        int frames = 0;
        // The limit of 1000 frames ends the loop if the slider never reaches the end, so a failure
        // shows as a wrong count and not as a hang.
        while (Slider(item)->position < 1.0f && frames < 1000) {
            Process(item, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)});
            frames++;
        }
        // 61440 / 255 is about 240.9, so frame 241 is the first to reach the end. Unclamped, the
        // position would be 241 * 255 / 61440, about 1.0002.
        EXPECT_EQ(frames, 241);
        EXPECT_EQ(Slider(item)->value, 1.0f);
        Process(item, pad, KHPAD_L2, {Pressure(EDUI_PRESSURE_L2, 128)});
        // Measured from exactly 1: the overshoot of about 0.0002 from the last R2 frame would
        // break the tolerance of 1e-6 if it were kept. Half pressure takes off 128 / 61440, about
        // 0.0021.
        EXPECT_NEAR(Slider(item)->position, 1.0f - 128.0f / 61440.0f, 1e-6f);
    });
}

CONSOLE_TEST(EduiSlider, ARangeOfZeroKeepsPositionZero)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        // With range 0 the usual (value - minimum) / range would be 0 / 0 here, and 2 / 0 once the
        // value is set to 7. The position has to be held at 0 instead.
        EDUIITEM *item = eduiItemSliderCreate(0, edui_standard_colours, 0, nullptr, "s", 5.0f, 0.0f, 5.0f);
        EXPECT_EQ(Slider(item)->position, 0.0f);
        eduiItemSliderSetVal(item, 7.0f);
        EXPECT_EQ(Slider(item)->position, 0.0f);
        Process(item, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)});
        // An infinite position times a range of 0 would give NaN, which this catches. With the
        // position at 0 the pressure frame brings the value back to the minimum, 5, even though 7
        // was set before.
        EXPECT_FALSE(std::isnan(Slider(item)->value));
        EXPECT_EQ(Slider(item)->value, 5.0f);
    });
}

CONSOLE_TEST(EduiSlider, DrawsTheValueWhileTheCounterRunsAndAThreeLineMarker)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        EDUIITEM *item = eduiItemSliderCreate(0, edui_standard_colours, 0, nullptr, "s", 0.0f, 1.0f, 0.5f);
        const unsigned int *mark = Mark2d();
        EXPECT_EQ(eduicbRenderSlider(nullptr, item, 100, 40, 182, 0), 40);
        // The marker is picked out by its primitive and registers, since the same render also
        // draws other things, such as the value.
        std::vector<SHAPE> lines = Only(Shapes2d(mark), PRIM_LINE, LINE_REGS);
        ASSERT_EQ(lines.size(), 3u);
        for (int i = 0; i < 3; i++) {
            // The marker is three vertical lines side by side, at x 189, 190 and 191 for position
            // 0.5. They span y 60 to 79, the lower half of the 40 high item.
            EXPECT_EQ(lines[i].points[0], std::make_pair(100 + 90 + i - 1, 60)) << i;
            EXPECT_EQ(lines[i].points[1], std::make_pair(100 + 90 + i - 1, 79)) << i;
        }
        // No input has been processed, so the counter runs from creation on, and one draw leaves
        // it at 59.
        EXPECT_EQ(Slider(item)->display_counter, 59);
        // This call does not clamp: 2 in a range of 0 to 1 gives a position past the end, which
        // input alone could not reach.
        eduiItemSliderSetValEx(item, 0, 0, 2.0f);
        mark = Mark2d();
        eduicbRenderSlider(nullptr, item, 100, 40, 182, 0);
        EXPECT_TRUE(Only(Shapes2d(mark), PRIM_LINE, LINE_REGS).empty()) << "no marker outside 0 to 1";
        mark = Mark2d();
        eduicbRenderSliderInt(nullptr, item, 100, 40, 182, 0);
        EXPECT_EQ(Only(Shapes2d(mark), PRIM_LINE, LINE_REGS).size(), 3u) << "the integer renderer has no range test";
    });
}

// Unchecked like Slider: the item must be a gradient pick, colour or grey.
static EDUIGRADPICK *Gradient(EDUIITEM *item) { return (EDUIGRADPICK *)item; }

static std::vector<float> Positions(EDUIITEM *item)
{
    // Follows the list from first through next, so the result shows the stages' order in the list
    // as well as their positions. A gradient without stages gives an empty vector.
    std::vector<float> positions;
    for (const EDUIGRADSTAGE *stage = Gradient(item)->first; stage; stage = stage->next)
        positions.push_back(stage->position);
    return positions;
}

CONSOLE_TEST(EduiGradPick, AddPutsAStageHalfwayToTheNextAndTheClipboardCarriesColours)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIMENU *menu = eduiMenuCreate(50, 50, 180, 400, system_font, nullptr, "Gradients");
        EDUIITEM *item = eduiMenuAddItem(menu, eduiItemGradPickCreate(0, edui_standard_colours, nullptr, "Sky"));
        // The stage at 1 is added before the one at 0.5, so the order checked below comes from the
        // positions and not from the order of the calls.
        eduiGradStageAdd(item, 1.0f, 0.0f, 0.0f, 1.0f);
        EDUIGRADSTAGE *half = eduiGradStageAdd(item, 0.5f, 120.0f, 1.0f, 1.0f);
        EXPECT_EQ(Gradient(item)->current, half);

        // Cross opens the pop-up; its "Add" halves the way to the next stage.
        eduiMenuProcess(menu, Read(pad, Record(KHPAD_CROSS)), FRAME_TIME);
        // The pop-up hangs from the menu as its child. Input still goes to the parent menu
        // afterwards, and it reaches the pop-up from there.
        EDUIMENU *popup = menu->child;
        ASSERT_NE(popup, nullptr);
        EXPECT_STREQ(popup->title, "GradPick Adjust");
        ASSERT_NE(popup->first, nullptr);
        EXPECT_EQ(popup->first->kind, EDUI_COLOURPICK);
        EXPECT_EQ(((EDUICOLOURPICK *)popup->first)->hue, 120.0f) << "set to the current stage";
        // The selection is set directly, which spares the test walking the pop-up's rows with the
        // pad.
        popup->current = FindItem(popup, "Add");
        ASSERT_NE(popup->current, nullptr);
        EXPECT_EQ(popup->current->kind, EDUI_GRADPICK);
        // An empty frame between the two crosses, so that the second one counts as a new press and
        // not as the first still held.
        eduiMenuProcess(menu, Read(pad, Record(0)), FRAME_TIME);
        eduiMenuProcess(menu, Read(pad, Record(KHPAD_CROSS)), FRAME_TIME);
        EXPECT_EQ(menu->child, nullptr) << "the pop-up closes";
        // The current stage is at 0.5 and the next at 1, so the new one lands at (0.5 + 1) / 2 =
        // 0.75, and the list stays in order.
        EXPECT_EQ(Positions(item), (std::vector<float>{0.5f, 0.75f, 1.0f}));
        EXPECT_EQ(Gradient(item)->current->position, 0.75f);
        EXPECT_EQ(Gradient(item)->current->hue, 120.0f) << "with the current stage's colour";

        // A stage at a taken position goes after it.
        EDUIGRADSTAGE *again = eduiGradStageAdd(item, 0.5f, 0.0f, 0.0f, 0.0f);
        // Equal positions are allowed, so a position does not identify a stage. The list is now
        // 0.5, 0.5, 0.75 and 1, with the new black stage second.
        EXPECT_EQ(again->prev, half);

        // Copy keeps the pop-up open; paste colours the current stage.
        Gradient(item)->current = half;
        eduiAddGradPickCFG(menu, item);
        popup = menu->child;
        // The pop-up's callbacks are called directly with the pop-up as their menu; the item comes
        // from its rows, as it would on a real press.
        cbgpcfgCopy(popup, FindItem(popup, "Copy"), KHPAD_CROSS);
        EXPECT_EQ(menu->child, popup);
        EXPECT_EQ(cliph, 120.0f);
        // Changing the current stage while the pop-up is open shows that paste looks up the stage
        // when it runs. The target was black, so its new colour can only come from the clipboard.
        Gradient(item)->current = again;
        cbgpcfgPaste(popup, FindItem(popup, "Paste"), KHPAD_CROSS);
        EXPECT_EQ(menu->child, nullptr);
        EXPECT_EQ(again->hue, 120.0f);
        // The packed colour has red in the lowest byte, then green, blue and alpha, so full green
        // is 0x00FF00 under the alpha byte.
        EXPECT_EQ(again->colour, 0x8000FF00u) << "pure green, alpha 0x80 on top";

        EDUIGRADRECORD records[2];
        // The return value may exceed the number of records passed in, here 4 against 2, so a
        // caller must not use it unchecked as the number of records filled.
        EXPECT_EQ(eduiGradPickRead(item, records, 2), 4) << "all stages are counted";
        EXPECT_EQ(records[1].position, 0.5f);
        EXPECT_EQ(records[1].green, 1.0f);
        EXPECT_EQ(records[1].colour, 0x8000FF00u);
    });
}

CONSOLE_TEST(EduiGradPick, PressureMovesAStageNoFurtherThanItsNeighbours)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIITEM *item = eduiItemGreyGradPickCreate(0, edui_standard_colours, nullptr, "Fog");
        Process(item, pad, KHPAD_L2, {Pressure(EDUI_PRESSURE_L2, 255)});
        // With an empty list there is no current stage either, and the frame must pass without
        // reading one.
        EXPECT_EQ(Gradient(item)->first, nullptr) << "no stages, nothing to move";
        eduiGradStageAdd(item, 0.2f, 0.0f, 0.0f, 0.0f);
        eduiGradStageAdd(item, 0.3f, 0.0f, 0.0f, 1.0f);
        eduiGradStageAdd(item, 0.9f, 0.0f, 0.0f, 1.0f);
        // Adding a stage selects it, so the one at 0.9 is current here; the middle stage is chosen
        // by hand because it has a neighbour on each side.
        Gradient(item)->current = Gradient(item)->first->next;
        Process(item, pad, KHPAD_L2, {Pressure(EDUI_PRESSURE_L2, 255)});
        // A stage moves four times as fast as a slider: 255 / 15360 is about 0.0166 a frame, so
        // 0.3 becomes about 0.2834.
        EXPECT_NEAR(Gradient(item)->current->position, 0.3f - 255.0f / 15360.0f, 1e-6f);
        EXPECT_EQ(Gradient(item)->display_counter, 60);
        for (int frame = 0; frame < 100; frame++)
            Process(item, pad, KHPAD_L2, {Pressure(EDUI_PRESSURE_L2, 255)});
        // The gap of 0.1 is used up in about seven frames, so most of the 100 push against the
        // neighbour. The stage takes exactly the neighbour's position, and the two keep their
        // order.
        EXPECT_EQ(Positions(item), (std::vector<float>{0.2f, 0.2f, 0.9f})) << "stopped at its predecessor";
        Process(item, pad, 0);
        // Right selects the next stage, the one at 0.9, which has no successor and is limited by
        // the end of the gradient instead.
        Process(item, pad, KHPAD_RIGHT);
        for (int frame = 0; frame < 100; frame++)
            Process(item, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)});
        EXPECT_EQ(Positions(item), (std::vector<float>{0.2f, 0.2f, 1.0f})) << "the last stops at 1";
        Process(item, pad, KHPAD_LEFT);
        // Left is released between presses so that each one moves the selection: from the third
        // stage to the second, then the first, and the last press has nowhere to go.
        Process(item, pad, 0);
        Process(item, pad, KHPAD_LEFT);
        Process(item, pad, 0);
        Process(item, pad, KHPAD_LEFT);
        EXPECT_EQ(Gradient(item)->current, Gradient(item)->first) << "left stops at the first";
        eduiGradStageDelete(item, Gradient(item)->first->next->next);
        // The first stage was current before the call, so deleting a stage moves the selection
        // even when that stage was not the selected one.
        EXPECT_EQ(Gradient(item)->current, Gradient(item)->first->next) << "deleting the last selects its predecessor";
    });
}

CONSOLE_TEST(EduiPicks, StickBytesHaveADeadBandAndHuesFollowTheSixSextants)
{
    // Raw 96 to 160 reads as 0, and the value starts again at 1 or -1 just outside, so there is no
    // jump at the edge. The ends differ, -109 against 108, as raw 0 lies 128 below the centre and
    // 255 only 127 above it.
    const struct {
        int raw, value;
    } sticks[] = {{128, 0}, {96, 0}, {160, 0}, {95, -1}, {0, -109}, {161, 1}, {255, 108}};
    for (const auto &k : sticks)
        EXPECT_EQ(eduiStickValue(k.raw), k.value) << k.raw;
    // Multiples of 60 give the pure and mixed primaries, and 360 is red again like 0. With
    // saturation 0 all three channels equal the value, whatever the hue. Hue 30 is halfway from
    // red to yellow, so green is half of the value 0.5, or 0.25.
    const struct {
        float hue, saturation, value, red, green, blue;
    } colours[] = {
        {0, 1, 1, 1, 0, 0},
        {60, 1, 1, 1, 1, 0},
        {120, 1, 1, 0, 1, 0},
        {180, 1, 1, 0, 1, 1},
        {240, 1, 1, 0, 0, 1},
        {300, 1, 1, 1, 0, 1},
        {360, 1, 1, 1, 0, 0},
        {90, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {30, 1, 0.5f, 0.5f, 0.25f, 0},
    };
    for (const auto &k : colours) {
        float red, green, blue;
        eduiHSVToRGB(k.hue, k.saturation, k.value, &red, &green, &blue);
        EXPECT_NEAR(red, k.red, 1e-6f) << k.hue;
        EXPECT_NEAR(green, k.green, 1e-6f) << k.hue;
        EXPECT_NEAR(blue, k.blue, 1e-6f) << k.hue;
        // These rows can't be turned back: red from hue 360 is the same colour as from hue 0, and
        // a grey holds no trace of its hue.
        if (k.hue >= 360 || k.saturation == 0)
            continue;
        float hue, saturation, value;
        eduiRGBToHSV(k.red, k.green, k.blue, &hue, &saturation, &value);
        EXPECT_NEAR(hue, k.hue, 1e-4f);
        EXPECT_NEAR(saturation, k.saturation, 1e-6f);
        EXPECT_NEAR(value, k.value, 1e-6f);
    }
}

// Counts confirmations from the picks; the callback ignores its arguments, so it serves colour,
// grey and texture picks alike.
static int confirmed;
static void Confirmed(EDUIMENU *, EDUIITEM *, unsigned int) { confirmed++; }

CONSOLE_TEST(EduiPicks, TheColourPickTakesThePlaneFromTheStickAndSaturationFromPressure)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIITEM *item = eduiItemColourPickCreate(0, edui_standard_colours, Confirmed, "Colour");
        EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
        EXPECT_EQ(pick->hue, 180.0f);
        // The plane's x is the hue as a fraction of 360, so 0.5 goes with hue 180.
        EXPECT_EQ(pick->plane_x, 0.5f);
        EXPECT_EQ(Process(item, pad, KHPAD_L2, {Pressure(EDUI_PRESSURE_L2, 131)}), 1) << "pressure takes the input";
        // 131 / 4192 is exactly 1 / 32, so the saturation falls from 1 to 0.96875 in one frame.
        EXPECT_NEAR(pick->saturation, 1.0f - 131.0f / 4192.0f, 1e-6f);
        // The stick moves the plane but returns 0, unlike pressure, so the return value doesn't
        // tell whether the pick has changed.
        EXPECT_EQ(Process(item, pad, 0, {{EDUI_LEFT_STICK_X, 255}, {EDUI_LEFT_STICK_Y, 0}}), 0);
        // Raw 255 becomes 108 after the dead band, and raw 0 becomes -109. Hue therefore rises to
        // about 184.7 while the value drops to about 0.487.
        EXPECT_NEAR(pick->plane_x, 0.5f + 108.0f / 8192.0f, 1e-6f);
        EXPECT_NEAR(pick->hue, pick->plane_x * 360.0f, 1e-4f);
        EXPECT_NEAR(pick->value, 0.5f - 109.0f / 8192.0f, 1e-6f);
        confirmed = 0;
        Process(item, pad, KHPAD_CROSS);
        EXPECT_EQ(confirmed, 1);

        EDUIITEM *grey = eduiItemGreyPickCreate(0, edui_standard_colours, Confirmed, "Grey");
        Process(grey, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)});
        // On a grey pick the triggers change the value, where the colour pick uses them for
        // saturation: 0.5 + 255 / 4192 is about 0.561.
        EXPECT_NEAR(((EDUICOLOURPICK *)grey)->value, 0.5f + 255.0f / 4192.0f, 1e-6f);
        Process(grey, pad, KHPAD_CROSS);
        EXPECT_EQ(((EDUICOLOURPICK *)grey)->saturation, 0.0f) << "a grey pick has no hue or saturation";
        // The count was not cleared between the two picks, so 2 means one confirmation from each.
        EXPECT_EQ(confirmed, 2);
    });
}

CONSOLE_TEST(EduiPicks, TheColourPickDrawsSixRampsOfEightBandsACrosshairABarAndASwatch)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        EDUIITEM *item = eduiItemColourPickCreate(0, edui_standard_colours, nullptr, "Colour");
        const unsigned int *mark = Mark2d();
        EXPECT_EQ(eduicbRenderColourPick(nullptr, item, 60, 40, 192, 0), 192);
        std::vector<SHAPE> shapes = Shapes2d(mark);
        std::vector<SHAPE> ramps = Only(shapes, PRIM_TRISTRIP, GRAD_REGS);
        // Shapes come ramp by ramp, eight bands each, so band b of ramp r is at index r * 8 + b.
        // The six ramps share the width of 192, 32 each.
        ASSERT_EQ(ramps.size(), 6u * 8 + 1) << "the plane's bands and the bar";
        EXPECT_EQ(ramps[0].colour & 0xFFFFFF, 0u) << "black at the top";
        EXPECT_EQ(ramps[7].points[0], std::make_pair(60, 40 + 7 * 18)) << "band 7 of 144 / 8";
        EXPECT_EQ(ramps[7].colour, 0x800000BFu) << "6/8 of red";
        EXPECT_EQ(ramps[8].points[0], std::make_pair(60 + 32, 40)) << "the second ramp";
        std::vector<SHAPE> lines = Only(shapes, PRIM_LINE, LINE_REGS);
        // Two crosshair lines, then two groups of three: white from index 2 and black from index
        // 5. Index 3 is the middle line of the white group, which is why its x is the exact marker
        // position.
        ASSERT_EQ(lines.size(), 2u + 6u);
        EXPECT_EQ(lines[0].points[0], std::make_pair(60, 40 + 72)) << "the crosshair at plane y 0.5";
        EXPECT_EQ(lines[1].points[0], std::make_pair(60 + 96, 40));
        EXPECT_EQ(lines[2].colour, (unsigned int)EDUI_WHITE);
        EXPECT_EQ(lines[5].colour, (unsigned int)EDUI_BLACK);
        EXPECT_EQ(lines[3].points[0], std::make_pair(60 + 190, 40 + 144)) << "full saturation";
        std::vector<SHAPE> swatch = Only(shapes, PRIM_SPRITE, SPRITE_REGS);
        ASSERT_EQ(swatch.size(), 1u);
        EXPECT_EQ(swatch[0].points[0], std::make_pair(60, 40 + 144 + 24));
        // Hue 180 at value 0.5 gives green and blue 127, or 0x7F, and no red.
        EXPECT_EQ(swatch[0].colour, 0x807F7F00u) << "cyan at half value";
    });
}

CONSOLE_TEST(EduiTexturePick, ZoomSlowsTheCornerAndSelectSnapsItToTheTexelGrid)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        std::vector<float> moves;
        // Both zooms get a fresh pick and the same stick frame, so the two moves from the starting
        // u of 0.4 differ by the zoom alone.
        for (float zoom : {1.0f, 16.0f}) {
            EDUIITEM *item = eduiItemTexturePickCreate(0, edui_standard_colours, Confirmed, "Texture");
            EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item;
            pick->zoom = zoom;
            Process(item, pad, 0, {{EDUI_LEFT_STICK_X, 255}});
            moves.push_back(pick->u[0] - 0.4f);
        }
        EXPECT_NEAR(moves[0] / moves[1], 16.0f, 1e-3f);

        EDUIITEM *item = eduiItemTexturePickCreate(0, edui_standard_colours, Confirmed, "Texture");
        EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item;
        EXPECT_EQ(Process(item, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)}), 1);
        EXPECT_NEAR(pick->zoom, 1.0f + 255.0f / 4192.0f, 1e-6f);
        for (int frame = 0; frame < 400; frame++)
            Process(item, pad, KHPAD_R2, {Pressure(EDUI_PRESSURE_R2, 255)});
        // Each frame adds about 0.061, so going from 1 to 16 takes about 247 frames; the 400 run
        // past that and show the limit.
        EXPECT_EQ(pick->zoom, 16.0f);
        pick->u[0] = 0.4012f;
        pick->v[0] = 0.3990f;
        Process(item, pad, KHPAD_SELECT);
        // The grid has 256 steps and rounds to the nearest: 0.4012 * 256 is about 102.7 and goes
        // up to 103, while 0.3990 * 256 is about 102.1 and goes down to 102.
        EXPECT_EQ(pick->u[0], 103.0f / 256.0f);
        EXPECT_EQ(pick->v[0], 102.0f / 256.0f);
        Process(item, pad, KHPAD_SQUARE);
        EXPECT_EQ(pick->corner, 1);
        Process(item, pad, 0, {{EDUI_LEFT_STICK_Y, 255}});
        EXPECT_GT(pick->v[1], 0.5f) << "the other corner moves now";
        EXPECT_EQ(pick->v[0], 102.0f / 256.0f);
    });
}

CONSOLE_TEST(EduiGradPick, DrawsShadedSpansBetweenStagesAndABoxPerStage)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        EDUIITEM *item = eduiItemGradPickCreate(0, edui_standard_colours, nullptr, "Sky");
        eduiGradStageAddRGB(item, 0.25f, 1.0f, 0.0f, 0.0f);
        eduiGradStageAddRGB(item, 0.75f, 0.0f, 0.0f, 1.0f);
        const unsigned int *mark = Mark2d();
        // G = (128 + 32) / 4 = 40, its lower half from y + 20.
        EXPECT_EQ(eduicbRenderGradPick(nullptr, item, 100, 40, 200, 0), 40);
        std::vector<SHAPE> shapes = Shapes2d(mark);
        std::vector<SHAPE> spans = Only(shapes, PRIM_TRISTRIP, GRAD_REGS);
        ASSERT_EQ(spans.size(), 1u) << "one span between two stages";
        // The stages at 0.25 and 0.75 of the width 200 lie at x 150 and 250. Nothing shaded is
        // drawn before the first stage or after the last.
        EXPECT_EQ(spans[0].points[0], std::make_pair(150, 60));
        EXPECT_EQ(spans[0].points[3], std::make_pair(250, 80));
        EXPECT_EQ(spans[0].colour, 0x800000FFu) << "from the first stage's colour";
        std::vector<SHAPE> rects = Only(shapes, PRIM_SPRITE, SPRITE_REGS);
        ASSERT_EQ(rects.size(), 3u) << "the background and two boxes";
        // The box surrounds its stage's x of 150, from 148 to 153, and begins 2 above the span.
        // The background is rects[0], so stage i has its box at rects[i + 1].
        EXPECT_EQ(rects[1].points[0], std::make_pair(148, 58));
        EXPECT_EQ(rects[1].points[1], std::make_pair(153, 80));
        std::vector<SHAPE> outlines = Only(shapes, PRIM_LINESTRIP, LINE_RECT_REGS);
        ASSERT_EQ(outlines.size(), 2u);
        EXPECT_EQ(outlines[0].colour, (unsigned int)EDUI_BLACK);
        EXPECT_EQ(outlines[1].colour, (unsigned int)EDUI_WHITE) << "the current stage, the last added";
    });
}

CONSOLE_TEST(EduiTexturePick, DrawsTheZoomedWindowAroundTheSelectedCorner)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        EDUIITEM *item = eduiItemTexturePickCreate(0, edui_standard_colours, nullptr, "Texture");
        EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item;
        pick->zoom = 4.0f;
        const unsigned int *mark = Mark2d();
        EXPECT_EQ(eduicbRenderTexturePick(nullptr, item, 100, 20, 160, 0), 160 + 20);
        std::vector<SHAPE> shapes = Shapes2d(mark);
        std::vector<SHAPE> rects = Only(shapes, PRIM_SPRITE, SPRITE_REGS);
        // The picture is a square as wide as the item, 160, and the row below adds 20. That gives
        // the returned height of 180 and puts the row at y 20 + 160.
        ASSERT_EQ(rects.size(), 2u) << "the picture and the row below";
        EXPECT_EQ(rects[0].colour, 0x80808080u);
        EXPECT_EQ(rects[1].points[0], std::make_pair(100, 180));
        // Window 0.25 wide from 0.4 - 0.125: corner 0 at its middle, corner 1
        // at (0.5 - 0.275) / 0.25 = 0.9 of it.
        std::vector<SHAPE> lines = Only(shapes, PRIM_LINE, LINE_REGS);
        ASSERT_EQ(lines.size(), 4u);
        // Lines come in pairs, horizontal then vertical, corner 0 first. The selected corner is
        // white and the other one grey, so the colours depend on which corner is current.
        EXPECT_EQ(lines[0].points[0], std::make_pair(100, 20 + 80));
        EXPECT_EQ(lines[1].points[0], std::make_pair(100 + 80, 20));
        EXPECT_EQ(lines[0].colour, (unsigned int)EDUI_WHITE);
        EXPECT_EQ(lines[2].points[0], std::make_pair(100, 20 + 144));
        EXPECT_EQ(lines[2].colour, 0x807F7F7Fu);
    });
}
