// The positioner's effect editors on the highlighted emitter's type:
// pickers filled from envelopes and read back, the value menus and their
// ranges, the random ranges by generation order, size, rotation, wobble
// and collision spheres.
#include "gamelib/edptl/tests/positioner.h"

#include <cmath>

// A highlighted emitter of a type set up by edit.
template <typename EDIT> static EffectType *Highlighted(EDIT edit)
{
    int type = DefineType(1, edit);
    Place(0, type, {0, 0, 0});
    // The editors open on the type of the emitter in this slot. The pointer returned below leads
    // into the live table, so a test sees what an editor writes and can change fields under an
    // open menu.
    edpp_nearest = 0;
    return &effecttypes[type];
}

// The item must be a gradient picker, since the cast is not checked. Positions come in list order,
// on the same 0 to 1 scale as the envelope times.
static std::vector<float> StagePositions(const EDUIITEM *picker)
{
    std::vector<float> positions;
    for (const EDUIGRADSTAGE *stage = ((const EDUIGRADPICK *)picker)->first; stage; stage = stage->next)
        positions.push_back(stage->position);
    return positions;
}

// In a grey the channels are equal, so the lowest byte is enough: 51 gives 0.2 and 255 gives 1.0.
static float Grey(const EDUIGRADSTAGE *stage) { return (stage->colour & 0xFF) / 255.0f; }

static EDUISLIDER *Slider(const EDUIMENU *menu, const char *text) { return (EDUISLIDER *)ItemNamed(menu, text); }

// Sets the value and calls the select callback, as moving the slider would. The value is not
// clamped here, so the caller has to keep it in range. A missing slider ends only this helper; the
// calling test carries on.
static void Slide(EDUIMENU *menu, const char *text, float value)
{
    EDUISLIDER *slider = Slider(menu, text);
    ASSERT_NE(slider, nullptr) << text;
    slider->value = value;
    slider->base.select(menu, &slider->base, 0);
}

static void KeepOnly(EDUIITEM *picker, int stages)
{
    auto *pick = (EDUIGRADPICK *)picker;
    // The stages are gathered before any is deleted, because deleting while walking the list would
    // lose the next pointer. The first ones are kept, and asking for more than there are deletes
    // nothing.
    std::vector<EDUIGRADSTAGE *> all;
    for (EDUIGRADSTAGE *stage = pick->first; stage; stage = stage->next)
        all.push_back(stage);
    for (size_t i = stages; i < all.size(); i++)
        eduiGradStageDelete(picker, all[i]);
}

CONSOLE_TEST(PositionerEditors, EditorsNeedAHighlight)
{
    InFreshProcess([] {
        Positioner p;
        // No emitter is highlighted here, so each option must leave the Options menu without a
        // child.
        for (const char *option : {"Particle Colour...", "Particle Texture...", "Emitter Settings...",
                                   "Particle Size...", "Particle Rotation...", "Particle Jibber...",
                                   "Collision Spheres..."}) {
            Choose(ptloptmenu, option);
            EXPECT_EQ(ptloptmenu->child, nullptr) << option;
        }
    });
}

CONSOLE_TEST(PositionerEditors, PickersFillUpToTimeOneAndWriteBackOnlyTwoToEightStages)
{
    InFreshProcess([] {
        Positioner p;
        EffectType *type = Highlighted([](EffectType &t) {
            // The alpha times run 0, 1/3, 2/3 and then 1.0 for the rest, so its picker stops at
            // the fourth stage. The colour times run in sevenths and reach 1.0 only at the eighth.
            for (int i = 0; i < DEB_STAGES; i++) {
                t.alpha_grad[i] = {i < 4 ? i / 3.0f : 1.0f, 51.0f * i};
                t.colour_grad[i] = {i / 7.0f, 255, 0, 0};
            }
            t.alpha_grad[3].time = 1.0f;
        });
        Choose(ptloptmenu, "Particle Colour...");
        ASSERT_NE(ptlcolmenu, nullptr);
        EXPECT_EQ(StagePositions(grad_alpha_item).size(), 4u) << "up to the stage at 1.0";
        EXPECT_EQ(StagePositions(grad_item).size(), 8u);
        EXPECT_NEAR(Grey(((EDUIGRADPICK *)grad_alpha_item)->first->next), 51.0f / 255.0f, 0.01f);

        DebStage before[DEB_STAGES];
        memcpy(before, type->alpha_grad, sizeof before);
        // A single stage is below the minimum of two, so applying it must leave the whole envelope
        // byte for byte as it was.
        KeepOnly(grad_alpha_item, 1);
        cbPtlApplyGrad(ptlcolmenu, grad_alpha_item, 0);
        EXPECT_EQ(memcmp(before, type->alpha_grad, sizeof before), 0) << "one stage writes nothing";

        Cancel(ptloptmenu);
        EXPECT_EQ(grad_item, nullptr);
        // Changed while the menu is closed, because a picker is filled when its menu opens.
        type->alpha_grad[1].value = 102.0f;
        Choose(ptloptmenu, "Particle Colour...");
        KeepOnly(grad_alpha_item, 3);
        // Changed behind the open picker. Applying three stages writes entries 0 to 2, so entry 5
        // must keep this 9.0.
        type->alpha_grad[5] = {0.75f, 9.0f};
        cbPtlApplyGrad(ptlcolmenu, grad_alpha_item, 0);
        // The value goes through an 8-bit grey on its way to the picker and back, hence the
        // tolerance of 1.
        EXPECT_NEAR(type->alpha_grad[1].value, 102.0f, 1.0f);
        EXPECT_EQ(type->alpha_grad[5].value, 9.0f) << "stages past those read keep theirs";
    });
}

CONSOLE_TEST(PositionerEditors, SuperscaleTwoWidensTheRanges)
{
    InFreshProcess([] {
        Positioner p;
        Highlighted([](EffectType &t) {
            t.on_time = 10;
            t.cut_off_radius = 5.0f;
        });
        // Set before the menus open, so that their sliders are built with the wider ranges.
        superscale = 2;
        Choose(ptloptmenu, "Emitter Settings...");
        ASSERT_NE(ptlemitmenu, nullptr);
        struct Case {
            const char *item, *slider;
            // Points to the menu's global and not to the menu, which does not exist until its item
            // is chosen. The same global must be null again after Cancel.
            EDUIMENU **menu;
            float minimum, maximum;
        } cases[] = {
            {"Emitter Timing...", "On Time", &emittimemenu, 1, 240},
            {"Emitter Timing...", "Random Off Time", &emittimemenu, 0, 240},
            {"CutOff/On Radii...", "CutOff Rad", &ptlcutoffmenu, 0, 50},
            {"Gen Rate...", "Gen Rate", &changegenratemenu, -10, 30},
            {"Gravity...", "Gravity", &ptlgravmenu, -20, 20},
            {"Emitter Vel...", "Emitter Vel", &ptlemitvelmenu, 0, 20},
            {"Particle Life...", "Particle Life", &etimemenu, 0, 10},
        };
        for (const Case &c : cases) {
            Choose(ptlemitmenu, c.item);
            ASSERT_NE(*c.menu, nullptr) << c.item;
            EDUISLIDER *slider = Slider(*c.menu, c.slider);
            ASSERT_NE(slider, nullptr) << c.slider;
            EXPECT_EQ(slider->minimum, c.minimum) << c.slider;
            // A slider stores its lowest value and its width, not its highest value: Gen Rate has
            // -10 and 40, which ends at 30.
            EXPECT_EQ(slider->minimum + slider->range, c.maximum) << c.slider;
            Cancel(ptloptmenu);
            EXPECT_EQ(*c.menu, nullptr) << c.item;
        }
    });
}

CONSOLE_TEST(PositionerEditors, CutRadiiPushEachOtherEvenWhenTheMenuOpens)
{
    InFreshProcess([] {
        Positioner p;
        EffectType *type = Highlighted([](EffectType &t) {
            // The cut-on radius must not exceed the cut-off radius. It starts above it, 6 against
            // 4, so the rule has something to correct when the menu opens.
            t.cut_off_radius = 4.0f;
            t.cut_on_radius = 6.0f;
            t.gen_rate = 1;
            t.life = 1.0f;
        });
        Choose(ptloptmenu, "Emitter Settings...");
        Choose(ptlemitmenu, "CutOff/On Radii...");
        EXPECT_EQ(type->cut_on_radius, 4.0f) << "opening lowers the cut-on radius";
        // Moving one radius past the other drags the other along: cut-on at 9 lifts cut-off from 4
        // to 9, then cut-off at 2 pulls cut-on down to 2.
        Slide(ptlcutoffmenu, "CutOn Rad", 9.0f);
        EXPECT_EQ(type->cut_off_radius, 9.0f);
        Slide(ptlcutoffmenu, "CutOff Rad", 2.0f);
        EXPECT_EQ(type->cut_on_radius, 2.0f);
        Slide(ptlcutoffmenu, "DrawCutOff Rad", 7.0f);
        EXPECT_EQ(type->draw_cut_off_radius, 7.0f);
        Cancel(ptloptmenu);

        // A deliberately wrong budget. The right one is rate times life times 60 frames a second:
        // 1 x 1.0 x 60 = 60, then 120 at rate 2, and 60 again when the life drops to 0.5.
        type->max_particles = 1;
        Choose(ptlemitmenu, "Gen Rate...");
        EXPECT_EQ(type->max_particles, 60) << "opening recomputes the budget";
        Slide(changegenratemenu, "Gen Rate", 2.0f);
        EXPECT_EQ(type->gen_rate, 2);
        EXPECT_EQ(type->max_particles, 120);
        Cancel(ptloptmenu);
        Choose(ptlemitmenu, "Particle Life...");
        Slide(etimemenu, "Particle Life", 0.5f);
        EXPECT_EQ(type->max_particles, 60);
    });
}

CONSOLE_TEST(PositionerEditors, RandomRangesFollowTheGenerationOrder)
{
    InFreshProcess([] {
        Positioner p;
        EffectType *type = Highlighted([](EffectType &t) { t.gen_sort = 0; });
        // D is the number of angle units in a degree, about 182.04, with 65536 to a full turn. R
        // is 2 to the power 31, the divisor in the stored random scales.
        const float D = 65536.0f / 360.0f, R = 2147483648.0f;
        // The order decides both the item's name and its rows. Order 0 varies along the three
        // axes, 6 and 7 use a length and two rotations, and with order 2 the variation menu opens
        // empty.
        struct Case {
            int order;
            const char *item;
            EDUIMENU **menu;
            std::vector<std::string> labels;
        } cases[] = {
            {0, "Random Start...", &ptlvarstartmenu, {"Rand Start X", "Rand Start Y", "Rand Start Z"}},
            {6, "Base Emit Vector...", &ptlvarstartmenu, {"Base Rot Y", "Base Rot Z"}},
            {0, "Emitter Variation...", &ptlvaremitmenu, {"Rand Emit X", "Rand Emit Y", "Rand Emit Z"}},
            {6, "Emitter Variation...", &ptlvaremitmenu, {"Rand Mag X", "Rand Rot Y", "Rand Rot Z"}},
            {7, "Emitter Variation...", &ptlvaremitmenu, {"Rand Mag X", "Step Rot Y", "Step Rot Z"}},
            {2, "Emitter Variation...", &ptlvaremitmenu, {}},
        };
        for (const Case &c : cases) {
            // The order is changed while the menus are closed, since items and labels are chosen
            // as they open.
            type->gen_sort = (signed char)c.order;
            Choose(ptloptmenu, "Emitter Settings...");
            Choose(ptlemitmenu, c.item);
            ASSERT_NE(*c.menu, nullptr) << c.item << " " << c.order;
            EXPECT_EQ(Labels(*c.menu), c.labels) << c.order;
            Cancel(ptloptmenu);
            Cancel(ptloptmenu);
        }

        type->gen_sort = 7;
        // Stored in angle units, about 5461 for 30 degrees, while the slider shows degrees.
        type->rand_emit = {0, 30.0f * D, 0};
        Choose(ptloptmenu, "Emitter Settings...");
        EXPECT_EQ(Labels(ptlemitmenu)[2], "Base Emit Vector...");
        Choose(ptlemitmenu, "Emitter Variation...");
        EDUISLIDER *step = Slider(ptlvaremitmenu, "Step Rot Y");
        EXPECT_EQ(step->minimum, -90.0f);
        EXPECT_NEAR(step->value, 30.0f, 0.01f) << "degrees";
        EXPECT_STREQ(step->format, "(%1.01f)");
        Slide(ptlvaremitmenu, "Step Rot Y", 45.0f);
        // The expected numbers repeat the cut to a whole number, so both sides round alike. The
        // scale is built from twice the range, 90 degrees for 45, because the variation goes both
        // ways.
        EXPECT_EQ(type->rand_emit.y, (float)(int)(45.0f * D));
        EXPECT_EQ(type->rand_emit_scale.y, (float)(int)(90.0f * D) / R);
        // The magnitude is a length, so it is stored without the angle conversion; its scale is
        // again twice the range, 4 over R.
        Slide(ptlvaremitmenu, "Rand Mag X", 2.0f);
        EXPECT_EQ(type->rand_emit.x, 2.0f);
        EXPECT_EQ(type->rand_emit_scale.x, 4.0f / R);
        float before = type->rand_emit.z;
        // The callback gets a null menu in place of the open variation menu, and must then leave
        // the type alone.
        cbPtlChangeZ(nullptr, ItemNamed(ptlvaremitmenu, "Step Rot Z"), 0);
        EXPECT_EQ(type->rand_emit.z, before) << "another menu changes nothing";
    });
}

CONSOLE_TEST(PositionerEditors, EqualSizeBoundsShowFullGreyAndCopiesRefillThePicker)
{
    InFreshProcess([] {
        Positioner p;
        EffectType *type = Highlighted([](EffectType &t) {
            // With equal bounds there is no span to divide by when a size is turned into a grey,
            // so the picker must show full grey for each stage.
            t.min_size = t.max_size = 2.0f;
            for (int i = 0; i < DEB_STAGES; i++) {
                // The width uses all eight stages, while the height reaches time 1.0 at its
                // second, so a copy is visible as a jump from two stages to eight.
                t.width_grad[i] = {i / 7.0f, 2.0f};
                t.height_grad[i] = {i < 2 ? i * 1.0f : 1.0f, 2.0f};
            }
        });
        Choose(ptloptmenu, "Particle Size...");
        ASSERT_NE(ptlsizemenu, nullptr);
        EXPECT_EQ(ptlsizemenu->w, 220);
        for (const EDUIGRADSTAGE *stage = ((EDUIGRADPICK *)grad_size_w_item)->first; stage; stage = stage->next)
            EXPECT_EQ(Grey(stage), 1.0f);
        EXPECT_EQ(StagePositions(grad_size_h_item).size(), 2u);

        Choose(ptlsizemenu, "Copy Width to Height");
        EXPECT_EQ(StagePositions(grad_size_h_item).size(), 8u);
        EXPECT_EQ(type->height_grad[5].time, 5 / 7.0f);

        // Raising the maximum rescales the envelope from the greys: 2 + 1.0 x (10 - 2) = 10.
        Slide(ptlsizemenu, "Max Size", 10.0f);
        EXPECT_EQ(type->max_size, 10.0f);
        EXPECT_EQ(type->min_size, 2.0f);
        EXPECT_NEAR(type->width_grad[3].value, 10.0f, 0.05f) << "grey 1.0 reaches the new maximum";
        Cancel(ptloptmenu);
        EXPECT_EQ(grad_size_w_item, nullptr);
        EXPECT_EQ(grad_size_max_item, nullptr);
    });
}

CONSOLE_TEST(PositionerEditors, EqualRotationBoundsAreStoredATenthApart)
{
    InFreshProcess([] {
        Positioner p;
        const float D = 65536.0f / 360.0f;
        EffectType *type = Highlighted([&](EffectType &t) {
            // The bounds are kept in degrees, but the envelope values are in angle units, so 90
            // degrees is about 16384 there and shows as full grey.
            t.min_rotation = 0.0f;
            t.max_rotation = 90.0f;
            for (int i = 0; i < DEB_STAGES; i++)
                t.rotation_grad[i] = {i < 2 ? i * 1.0f : 1.0f, i == 0 ? 0.0f : 90.0f * D};
        });
        Choose(ptloptmenu, "Particle Rotation...");
        ASSERT_NE(grad_rot_item, nullptr);
        EXPECT_NEAR(Grey(((EDUIGRADPICK *)grad_rot_item)->first->next), 1.0f, 0.01f);
        Slide(ptlrotmenu, "Min Rotation", 45.0f);
        // Both bounds would now be 45, so the maximum is stored as 45.1, which keeps the span from
        // being zero. The full-grey stage follows it: 45.1 x D, cut to 8210.
        Slide(ptlrotmenu, "Max Rotation", 45.0f);
        EXPECT_EQ(type->min_rotation, 45.0f);
        EXPECT_EQ(type->max_rotation, 45.1f);
        EXPECT_EQ(type->rotation_grad[1].value, (float)(int)(45.1f * D));
    });
}

CONSOLE_TEST(PositionerEditors, JibberTextureAndCollisionSpheres)
{
    InFreshProcess([] {
        Positioner p;
        EffectType *type = Highlighted([](EffectType &t) {
            t.min_size = 0.0f;
            // The widths of 5000 set below are half of 10,000, which gives the 0.5 that the
            // default collision envelope is checked for.
            t.max_size = 10000.0f;
            t.tex_rect[0] = DEB_TEX_OFFSET + 64.0f;
            t.tex_rect[3] = DEB_TEX_OFFSET + 256.0f;
            for (int i = 0; i < DEB_STAGES; i++)
                t.width_grad[i] = {i / 7.0f, 5000.0f};
        });
        Choose(ptloptmenu, "Particle Jibber...");
        Slide(ptljibmenu, "Jibber Y Amp", 300.0f);
        EXPECT_EQ(type->jib_y_amp, 300.0f);
        EXPECT_EQ(Slider(ptljibmenu, "Jibber X Freq")->range, 32.0f);
        Cancel(ptloptmenu);
        EXPECT_EQ(grad_jib_y_amp_item, nullptr);

        Choose(ptloptmenu, "Particle Texture...");
        Choose(texturemenu, "Subtractive");
        EXPECT_EQ(type->blend, 3);
        Choose(texturemenu, "Texture Selector...");
        ASSERT_NE(textureselectmenu, nullptr);
        auto *pick = (EDUITEXTUREPICK *)textureselectmenu->first;
        // Texture edges are kept as an offset plus 0 to 256, and the picker works with fractions:
        // 64 / 256 = 0.25 and 256 / 256 = 1.0. Confirming 0.5 writes back 128.
        EXPECT_EQ(pick->u[0], 0.25f);
        EXPECT_EQ(pick->v[1], 1.0f);
        pick->u[1] = 0.5f;
        // Confirming takes the selector out of the menu tree but does not destroy it, so the
        // pointer stays valid and the next opening shows the same picker.
        pick->confirm(textureselectmenu, &pick->base, 0);
        EXPECT_EQ(type->tex_rect[2], DEB_TEX_OFFSET + 128.0f);
        EXPECT_EQ(textureselectmenu->parent, nullptr) << "detached, kept";
        Choose(texturemenu, "Texture Selector...");
        EXPECT_EQ((EDUITEXTUREPICK *)textureselectmenu->first, pick) << "the same picker again";
        Cancel(ptloptmenu); // the selector, which has no cancel of its own
        Cancel(ptloptmenu);
        EXPECT_EQ(textureselectmenu, nullptr) << "gone with the Texture menu";

        Choose(ptloptmenu, "Collision Spheres...");
        Slide(collmenu, "Num Spheres", 3.0f);
        EXPECT_EQ(type->num_spheres, 3);
        Choose(collmenu, "Default Envelope");
        EXPECT_EQ(collmenu, nullptr) << "closed";
        EXPECT_EQ(type->coll_grad[2].value, 0.5f) << "width over 10,000";
        EXPECT_EQ(type->coll_grad[2].time, 2 / 7.0f);
        // Opened again so that its picker is filled from the envelope just made from the widths.
        Choose(ptloptmenu, "Collision Spheres...");
        EXPECT_NEAR(Grey(((EDUIGRADPICK *)coll_env_item)->first), 0.5f, 0.01f);
        // 0.5 has no exact 8-bit grey, so the value written back may be slightly off, hence the
        // tolerance.
        cbPtlApplyCollEnv(collmenu, coll_env_item, 0);
        EXPECT_NEAR(type->coll_grad[0].value, 0.5f, 0.01f);
    });
}
