// The positioner's effect editors: colour, alpha, size and rotation
// envelopes in gradient pickers, texture blending and rectangle, wobble,
// collision spheres and the emitter settings. Each edits the type of the
// highlighted emitter's instance as its items change.
#include "gamelib/edptl/edptl.h"

#include "edtools/edui/eduipick.h"

#include <cstring>
#include <initializer_list>

// The apply callbacks read the pickers and sliders through these pointers, because one callback
// serves several items and must read them all. They are good only while their menu exists; the
// cancel callbacks set them back to null.
EDUIITEM *grad_item, *grad_alpha_item, *grad_size_w_item, *grad_size_h_item, *grad_size_min_item,
    *grad_size_max_item, *grad_rot_item, *grad_rot_min_item, *grad_rot_max_item, *grad_jib_x_freq_item,
    *grad_jib_x_amp_item, *grad_jib_y_freq_item, *grad_jib_y_amp_item, *coll_env_item;
EDUIMENU *ptlcolmenu, *texturemenu, *textureselectmenu, *ptlemitmenu, *ptlemitvelmenu, *ptlgravmenu,
    *ptlvarstartmenu, *ptlvaremitmenu, *changegenratemenu, *etimemenu, *emittimemenu, *ptlcutoffmenu, *ptlsizemenu,
    *ptlrotmenu, *ptljibmenu, *collmenu;

// Texture corners are kept with 2^19 added and 256 to a texture.
#define TEX_UNITS 256.0f

// Cuts towards zero: 12.9 gives 12 and -12.9 gives -12.
static float Trunc(float value) { return (float)(int)value; }

// Returns a reference, so callers can assign through it. An axis other than 0 or 1 means z.
static float &Component(KHVEC &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Pickers and envelopes. A picker is filled from stage 0 up to the stage
// at time 1.0 or stage 7; it is read back only when it holds 2 to 8 stages.

typedef struct Shade {
    // Colour parts run from 0 to 1 here, whatever scale the type keeps them in.
    float time, red, green, blue;
} Shade;

// The callable turns a stage index into a Shade, which lets the colour and the grey envelopes
// share this loop.
template <typename StageShade> static void FillPicker(EDUIITEM *picker, StageShade shade)
{
    for (int i = 0; i < DEB_STAGES; i++) {
        Shade s = shade(i);
        eduiGradStageAddRGB(picker, s.time, s.red, s.green, s.blue);
        // Tested after the stage is added, so the closing stage is shown as well. With times 0,
        // 0.4, 1.0 and 0.7 the picker gets three stages and the fourth is taken as left over. The
        // comparison is exact, so the closing stage has to hold 1.0 itself.
        if (s.time == 1.0f)
            break;
    }
}

// A grey level from a value between lo and hi; 1.0 when they are equal.
static void FillGrey(EDUIITEM *picker, const DebStage *envelope, float unit, float lo, float hi)
{
    FillPicker(picker, [&](int i) {
        // With lo 100 and hi 300 a value of 150 gives 0.25. Dividing by the unit first brings a
        // stored value to the scale of lo and hi; ReadGrey does the reverse.
        float grey = hi == lo ? 1.0f : (envelope[i].value / unit - lo) / (hi - lo);
        return Shade{envelope[i].time, grey, grey, grey};
    });
}

static int ReadPicker(EDUIITEM *picker, EDUIGRADRECORD records[DEB_STAGES])
{
    // The picker is null when it could not be created or its menu has gone. A result of 0 makes
    // the callers' loops do nothing, so the envelope keeps its old stages.
    if (!picker || !edppHighlightedType())
        return 0;
    int n = eduiGradPickRead(picker, records, DEB_STAGES);
    return n >= 2 && n <= DEB_STAGES ? n : 0;
}

// Reads a grey picker into an envelope as (time, lo + grey (hi - lo)).
static void ReadGrey(EDUIITEM *picker, DebStage *envelope, float lo, float hi, float unit, bool truncated)
{
    EDUIGRADRECORD records[DEB_STAGES];
    int n = ReadPicker(picker, records);
    // Only the first n stages are written; those after them keep what they held.
    for (int i = 0; i < n; i++) {
        // In a grey the three parts are equal, so red stands for all. A grey of 0.25 between 100
        // and 300 gives 150, and the unit is applied before any truncation.
        float value = (lo + records[i].red * (hi - lo)) * unit;
        envelope[i] = {records[i].position, truncated ? Trunc(value) : value};
    }
}

static void Rebuild(EffectType *type) { GenericDebinfoDmaTypeUpdate(type); }

// A menu of the editors, shown below its parent once filled; null without
// a highlight.
static EDUIMENU *EditorMenu(EDUIMENU **global, int w, int h, EDUICANCEL cancel, const char *title)
{
    // The menu callbacks fetch the type before they call this and use it only after a menu came
    // back, so this test is also their null check.
    if (!edppHighlightedType())
        return nullptr;
    *global = edppMenuCreate(w, h, cancel, title);
    return *global;
}

static EDUIITEM *AddSlider(EDUIMENU *menu, EDUISELECT change, const char *text, float minimum, float range,
                           float value)
{
    // The range is a span and not the upper end: a minimum of -10 with a range of 20 reaches 10.
    return edppAddItem(menu, eduiItemSliderCreate(1, edpp_colours, 0, change, text, minimum, range, value));
}

static EDUIITEM *AddIntSlider(EDUIMENU *menu, EDUISELECT change, const char *text, int minimum, int range, int value)
{
    // The integer slider takes its text last, unlike the float one, so the arguments are reordered
    // here.
    return edppAddItem(menu, eduiItemSliderCreateInt(1, edpp_colours, 0, change, minimum, range, value, text));
}

// Degrees and sizes show one decimal and step by 0.1.
static EDUIITEM *Tenths(EDUIITEM *slider)
{
    // A null slider is passed through, so this can be wrapped straight around AddSlider.
    if (slider) {
        eduiItemSliderSetFmt(slider, "(%1.01f)");
        eduiItemSliderSetGranularity(slider, 0.1f);
    }
    return slider;
}

static void Cancel(EDUIMENU **global, std::initializer_list<EDUIITEM **> items = {})
{
    // The items belong to the menu, so their pointers are cleared along with it; otherwise a later
    // apply would read destroyed items.
    edppDestroyMenu(global);
    for (EDUIITEM **item : items)
        *item = nullptr;
}

// Particle Colour.

void cbPtlColMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlcolmenu, 180, 250, cbPtlCancelColMenu, "Particle Colour"))
        return;
    // The colour and alpha pickers share one callback, which reads both back whichever of them
    // changed.
    grad_item = edppAddItem(ptlcolmenu, eduiItemGradPickCreate(1, edpp_colours, cbPtlApplyGrad, "Colour Grad"));
    if (grad_item)
        FillPicker(grad_item, [&](int i) {
            const DebColourStage &s = type->colour_grad[i];
            // The type keeps colours from 0 to 255 and the picker from 0 to 1; cbPtlApplyGrad
            // multiplies them back.
            return Shade{s.time, s.r / 255.0f, s.g / 255.0f, s.b / 255.0f};
        });
    grad_alpha_item =
        edppAddItem(ptlcolmenu, eduiItemGreyGradPickCreate(1, edpp_colours, cbPtlApplyGrad, "Alpha Grad"));
    if (grad_alpha_item)
        FillGrey(grad_alpha_item, type->alpha_grad, 1.0f, 0.0f, 255.0f);
    edppMenuShow(menu, ptlcolmenu);
}

void cbPtlApplyGrad(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    EDUIGRADRECORD records[DEB_STAGES];
    // A picker with too few stages gives 0 here, and the old colours stay.
    int n = ReadPicker(grad_item, records);
    for (int i = 0; i < n; i++)
        type->colour_grad[i] = {records[i].position, records[i].red * 255.0f, records[i].green * 255.0f,
                                records[i].blue * 255.0f};
    Rebuild(type);
    ReadGrey(grad_alpha_item, type->alpha_grad, 0.0f, 255.0f, 1.0f, false);
    Rebuild(type);
}

void cbPtlCancelColMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlcolmenu, {&grad_item, &grad_alpha_item}); }

// Texture.

void cbPtlTextureMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&texturemenu, 180, 300, cbPtlCancelTextureMenu, "Texture"))
        return;
    // The first number is the item's user value, which cbPtlSelTextureType stores as the blend
    // mode. It must therefore match the mode tested beside it.
    edppAddCheck(texturemenu, 0, type->blend == 0, cbPtlSelTextureType, "Addative");
    edppAddCheck(texturemenu, 2, type->blend == 2, cbPtlSelTextureType, "Modulation");
    edppAddCheck(texturemenu, 3, type->blend == 3, cbPtlSelTextureType, "Subtractive");
    edppAddSel(texturemenu, 1, cbPtlTextureSelectMenu, "Texture Selector...");
    edppMenuShow(menu, texturemenu);
}

void cbPtlSelTextureType(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType())
        type->blend = (signed char)item->user;
}

void cbPtlCancelTextureMenu(EDUIMENU *, EDUIMENU *)
{
    // The selector may still hang below the Texture menu. It is detached first so that each of the
    // two menus is destroyed once, by its own call.
    if (textureselectmenu && textureselectmenu->parent)
        eduiMenuDetach(textureselectmenu);
    // Needed even when the selector is not on screen, because picking a texture only detaches it
    // and leaves it allocated.
    Cancel(&textureselectmenu);
    Cancel(&texturemenu);
}

// Built on the first opening and kept as it was left until the Texture
// menu goes.
void cbPtlTextureSelectMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    if (!textureselectmenu) {
        // There is no cancel callback here; the Texture menu's cancel is what destroys the
        // selector.
        textureselectmenu = edppMenuCreate(180, 300, nullptr, "Texture Select");
        if (!textureselectmenu)
            return;
        EDUIITEM *item = edppAddItem(
            textureselectmenu, eduiItemTexturePickCreate(1, edpp_colours, cbPtlChangeTextureSelect, "Texture Select"));
        if (EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item) {
            pick->material = DebMat[1];
            // Corners are stored as u0, v0, u1, v1. Taking off the offset and dividing by 256
            // gives fractions of the texture: 64 units past the offset is 0.25.
            pick->u[0] = (type->tex_rect[0] - DEB_TEX_OFFSET) / TEX_UNITS;
            pick->v[0] = (type->tex_rect[1] - DEB_TEX_OFFSET) / TEX_UNITS;
            pick->u[1] = (type->tex_rect[2] - DEB_TEX_OFFSET) / TEX_UNITS;
            pick->v[1] = (type->tex_rect[3] - DEB_TEX_OFFSET) / TEX_UNITS;
        }
    }
    // A selector that already has a parent is on screen, and showing it again would link it twice.
    if (!textureselectmenu->parent)
        edppMenuShow(menu, textureselectmenu);
}

void cbPtlChangeTextureSelect(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    const EDUITEXTUREPICK *pick = (const EDUITEXTUREPICK *)item;
    type->tex_rect[0] = pick->u[0] * TEX_UNITS + DEB_TEX_OFFSET;
    type->tex_rect[1] = pick->v[0] * TEX_UNITS + DEB_TEX_OFFSET;
    type->tex_rect[2] = pick->u[1] * TEX_UNITS + DEB_TEX_OFFSET;
    type->tex_rect[3] = pick->v[1] * TEX_UNITS + DEB_TEX_OFFSET;
    // Detached and not destroyed, so the picker keeps its state and the next opening only has to
    // show it again.
    if (menu && menu->parent)
        eduiMenuDetach(menu);
    Rebuild(type);
}

// Emitter Settings.

void cbPtlEmitMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlemitmenu, 180, 300, cbPtlCancelEmitMenu, "Emitter Settings"))
        return;
    edppAddSel(ptlemitmenu, 1, cbPtlEmitVelMenu, "Emitter Vel...");
    edppAddSel(ptlemitmenu, 1, cbPtlGravMenu, "Gravity...");
    // Both titles lead to the same callback, which picks its sliders by the generation order.
    // Orders other than 0, 6 and 7 get no entry, and cbPtlVarStartMenu turns them away as well.
    if (type->gen_sort == 0)
        edppAddSel(ptlemitmenu, 1, cbPtlVarStartMenu, "Random Start...");
    else if (type->gen_sort == 6 || type->gen_sort == 7)
        edppAddSel(ptlemitmenu, 1, cbPtlVarStartMenu, "Base Emit Vector...");
    edppAddSel(ptlemitmenu, 1, cbPtlVarEmitMenu, "Emitter Variation...");
    edppAddSel(ptlemitmenu, 1, cbChangeGenRateMenu, "Gen Rate...");
    edppAddSel(ptlemitmenu, 1, cbChangeETimeMenu, "Particle Life...");
    edppAddSel(ptlemitmenu, 1, cbPtlEmitTimeMenu, "Emitter Timing...");
    edppAddSel(ptlemitmenu, 1, cbPtlCutOffMenu, "CutOff/On Radii...");
    edppMenuShow(menu, ptlemitmenu);
}

void cbPtlCancelEmitMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlemitmenu); }

// The simple value menus; ranges grow with superscale.

void cbPtlEmitVelMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlemitvelmenu, 180, 250, cbPtlCancelEmitVelMenu, "Emitter Vel"))
        return;
    AddSlider(ptlemitvelmenu, cbPtlChangeEmitVel, "Emitter Vel", 0.0f, 10.0f * superscale, type->emit_velocity);
    edppMenuShow(menu, ptlemitvelmenu);
}

void cbPtlChangeEmitVel(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType())
        type->emit_velocity = edppSliderValue(item);
}

void cbPtlCancelEmitVelMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlemitvelmenu); }

void cbPtlGravMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlgravmenu, 180, 250, cbPtlCancelGravMenu, "Gravity"))
        return;
    // Minimum and span both grow with superscale, so the slider stays centred on zero: at 2 it
    // runs from -20 to 20.
    AddSlider(ptlgravmenu, cbPtlChangeGrav, "Gravity", -10.0f * superscale, 20.0f * superscale, type->gravity);
    edppMenuShow(menu, ptlgravmenu);
}

void cbPtlChangeGrav(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    type->gravity = edppSliderValue(item);
    // Gravity also has a copy inside the type's DMA data, which is patched in place so the two
    // agree. Using memcpy means the offset need not be aligned for a float. A type without that
    // data needs only its field set.
    if (type->dma_type)
        memcpy(type->dma_type + PTT_GRAVITY, &type->gravity, sizeof type->gravity);
}

void cbPtlCancelGravMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlgravmenu); }

void cbChangeGenRateMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&changegenratemenu, 180, 250, cbCancelChangeGenRateMenu, "Gen Rate"))
        return;
    // Only the span grows with superscale: at 1 the slider runs from -10 to 10, at 2 from -10 to
    // 30.
    AddIntSlider(changegenratemenu, cbPtlChangeGenRate, "Gen Rate", -10, 20 * superscale, type->gen_rate);
    edppMenuShow(menu, changegenratemenu);
}

// A value that changes the type's particle budget.
static void Budget(short EffectType::*field, const EDUIITEM *item)
{
    // The member pointer lets one routine serve the rate and the four timing fields. They are
    // shorts, so a slider's upper end has to stay within 32767. The total is worked out after the
    // store because it depends on the new value.
    if (EffectType *type = edppHighlightedType()) {
        type->*field = (short)edppSliderInt(item);
        UpdateTotalPtls(type);
    }
}

void cbPtlChangeGenRate(EDUIMENU *, EDUIITEM *item, unsigned int) { Budget(&EffectType::gen_rate, item); }

void cbCancelChangeGenRateMenu(EDUIMENU *, EDUIMENU *) { Cancel(&changegenratemenu); }

void cbChangeETimeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&etimemenu, 180, 250, cbCancelChangeETimeMenu, "Particle Life"))
        return;
    AddSlider(etimemenu, cbPtlChangeETime, "Particle Life", 0.0f, 10.0f, type->life);
    edppMenuShow(menu, etimemenu);
}

void cbPtlChangeETime(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType()) {
        // Life is a float and can't go through Budget, but it changes the particle total in the
        // same way.
        type->life = edppSliderValue(item);
        UpdateTotalPtls(type);
    }
}

void cbCancelChangeETimeMenu(EDUIMENU *, EDUIMENU *) { Cancel(&etimemenu); }

void cbPtlEmitTimeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&emittimemenu, 180, 300, cbPtlCancelEmitTimeMenu, "Emitter Timing"))
        return;
    int range = 120 * superscale;
    // On time starts at 1, and its span is one shorter so that it ends at the same value as the
    // other three: 120 when superscale is 1.
    AddIntSlider(emittimemenu, cbPtlChangeIvalOn, "On Time", 1, range - 1, type->on_time);
    AddIntSlider(emittimemenu, cbPtlChangeIvalOnRan, "Random On Time", 0, range, type->rand_on_time);
    AddIntSlider(emittimemenu, cbPtlChangeIvalOff, "Off Time", 0, range, type->off_time);
    AddIntSlider(emittimemenu, cbPtlChangeIvalOffRan, "Random Off Time", 0, range, type->rand_off_time);
    edppMenuShow(menu, emittimemenu);
}

void cbPtlChangeIvalOn(EDUIMENU *, EDUIITEM *item, unsigned int) { Budget(&EffectType::on_time, item); }
void cbPtlChangeIvalOnRan(EDUIMENU *, EDUIITEM *item, unsigned int) { Budget(&EffectType::rand_on_time, item); }
void cbPtlChangeIvalOff(EDUIMENU *, EDUIITEM *item, unsigned int) { Budget(&EffectType::off_time, item); }
void cbPtlChangeIvalOffRan(EDUIMENU *, EDUIITEM *item, unsigned int) { Budget(&EffectType::rand_off_time, item); }

void cbPtlCancelEmitTimeMenu(EDUIMENU *, EDUIMENU *) { Cancel(&emittimemenu); }

void cbPtlCutOffMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlcutoffmenu, 180, 300, cbPtlCancelCutOffMenu, "CutOff/On Radii"))
        return;
    float range = 25.0f * superscale;
    AddSlider(ptlcutoffmenu, cbPtlChangeCutOff, "CutOff Rad", 0.0f, range, type->cut_off_radius);
    AddSlider(ptlcutoffmenu, cbPtlChangeCutOn, "CutOn Rad", 0.0f, range, type->cut_on_radius);
    AddSlider(ptlcutoffmenu, cbPtlChangeDrawCutOff, "DrawCutOff Rad", 0.0f, range, type->draw_cut_off_radius);
    edppMenuShow(menu, ptlcutoffmenu);
}

// The cut-on radius never exceeds the cut-off radius: each pushes the other.
void cbPtlChangeCutOff(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType()) {
        // With cut-off 20 and cut-on 15, moving the cut-off to 10 pulls the cut-on down to 10.
        type->cut_off_radius = edppSliderValue(item);
        if (type->cut_on_radius > type->cut_off_radius)
            type->cut_on_radius = type->cut_off_radius;
    }
}

void cbPtlChangeCutOn(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType()) {
        // The other direction: with cut-off 10, moving the cut-on to 15 raises the cut-off to 15.
        type->cut_on_radius = edppSliderValue(item);
        if (type->cut_off_radius < type->cut_on_radius)
            type->cut_off_radius = type->cut_on_radius;
    }
}

void cbPtlChangeDrawCutOff(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // The draw radius stands apart from the other two and is not held to their order.
    if (EffectType *type = edppHighlightedType())
        type->draw_cut_off_radius = edppSliderValue(item);
}

void cbPtlCancelCutOffMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlcutoffmenu); }

// Random Start (Base Emit Vector for the radial orders) and Emitter
// Variation: sliders by the generation order the menu was built for.

static bool Radial(const EffectType *type) { return type->gen_sort == 6 || type->gen_sort == 7; }

static void AddAngle(EDUIMENU *menu, EDUISELECT change, const char *text, float minimum, float range, float units)
{
    // The type keeps angles in units; dividing by EDPP_DEGREE gives the degrees shown, and
    // ChangeComponent multiplies them back.
    Tenths(AddSlider(menu, change, text, minimum, range, units / EDPP_DEGREE));
}

void cbPtlVarStartMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    // The type is tested here as well as in EditorMenu, because the generation order is read both
    // on this line and for the title argument, before EditorMenu can check anything.
    if (!type || (type->gen_sort != 0 && !Radial(type)))
        return;
    if (!EditorMenu(&ptlvarstartmenu, 180, 300, cbPtlCancelVarStartMenu,
                    type->gen_sort == 0 ? "Random Start" : "Base Emit Vector"))
        return;
    float range = 5.0f * superscale;
    if (type->gen_sort == 0) {
        AddSlider(ptlvarstartmenu, cbPtlChangeX, "Rand Start X", 0.0f, range, type->rand_start.x);
        AddSlider(ptlvarstartmenu, cbPtlChangeY, "Rand Start Y", 0.0f, range, type->rand_start.y);
        AddSlider(ptlvarstartmenu, cbPtlChangeZ, "Rand Start Z", 0.0f, range, type->rand_start.z);
    } else {
        // The radial orders keep two angles in y and z and leave x without a slider. The Y slider
        // runs from -180 to 180 and the Z slider from -180 to 0.
        AddAngle(ptlvarstartmenu, cbPtlChangeY, "Base Rot Y", -180.0f, 360.0f, type->rand_start.y);
        AddAngle(ptlvarstartmenu, cbPtlChangeZ, "Base Rot Z", -180.0f, 180.0f, type->rand_start.z);
    }
    edppMenuShow(menu, ptlvarstartmenu);
}

void cbPtlCancelVarStartMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlvarstartmenu); }

void cbPtlVarEmitMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlvaremitmenu, 180, 300, cbPtlCancelVarEmitMenu, "Emitter Variation"))
        return;
    float range = 5.0f * superscale;
    // The vector's meaning follows the generation order: three distances for 0, a magnitude and
    // two random angles for 6, a magnitude and two step angles for 7. Steps can be negative, from
    // -90 to 90, while random angles start at 0. Another order opens the menu without sliders.
    if (type->gen_sort == 0) {
        AddSlider(ptlvaremitmenu, cbPtlChangeX, "Rand Emit X", 0.0f, range, type->rand_emit.x);
        AddSlider(ptlvaremitmenu, cbPtlChangeY, "Rand Emit Y", 0.0f, range, type->rand_emit.y);
        AddSlider(ptlvaremitmenu, cbPtlChangeZ, "Rand Emit Z", 0.0f, range, type->rand_emit.z);
    } else if (type->gen_sort == 6) {
        AddSlider(ptlvaremitmenu, cbPtlChangeX, "Rand Mag X", 0.0f, range, type->rand_emit.x);
        AddAngle(ptlvaremitmenu, cbPtlChangeY, "Rand Rot Y", 0.0f, 180.0f, type->rand_emit.y);
        AddAngle(ptlvaremitmenu, cbPtlChangeZ, "Rand Rot Z", 0.0f, 180.0f, type->rand_emit.z);
    } else if (type->gen_sort == 7) {
        AddSlider(ptlvaremitmenu, cbPtlChangeX, "Rand Mag X", 0.0f, range, type->rand_emit.x);
        AddAngle(ptlvaremitmenu, cbPtlChangeY, "Step Rot Y", -90.0f, 180.0f, type->rand_emit.y);
        AddAngle(ptlvaremitmenu, cbPtlChangeZ, "Step Rot Z", -90.0f, 180.0f, type->rand_emit.z);
    }
    edppMenuShow(menu, ptlvaremitmenu);
}

void cbPtlCancelVarEmitMenu(EDUIMENU *, EDUIMENU *) { Cancel(&ptlvaremitmenu); }

// One component of the random ranges; the menu tells which vector. The x
// component and the normal order take the value itself, the radial orders'
// y and z take angle units.
static void ChangeComponent(const EDUIMENU *menu, const EDUIITEM *item, int axis)
{
    EffectType *type = edppHighlightedType();
    // The x, y and z callbacks are shared by two menus, so the menu pointer decides between the
    // emit and the start vector. A call from another menu changes nothing.
    if (!type || !menu || (menu != ptlvaremitmenu && menu != ptlvarstartmenu))
        return;
    bool emit = menu == ptlvaremitmenu;
    KHVEC &range = emit ? type->rand_emit : type->rand_start;
    KHVEC &scale = emit ? type->rand_emit_scale : type->rand_start_scale;
    float v = edppSliderValue(item);
    if (axis == 0 || type->gen_sort == 0) {
        Component(range, axis) = v;
        // The scale turns a random number of up to EDPP_RANDOM_RANGE into a span twice the
        // slider's value: for 3 the full span is 6. It is worked out here so that it always
        // matches the range just stored.
        Component(scale, axis) = 2.0f * v / EDPP_RANDOM_RANGE;
    } else if (Radial(type)) {
        // Range and scale are truncated separately, so the span need not be twice the stored
        // range: if the angle comes to 10.7 units, the range is 10 and the span 21.
        Component(range, axis) = Trunc(v * EDPP_DEGREE);
        // For the start vector these angles are a base direction and not a random spread, so its
        // scale is left alone.
        if (emit)
            Component(scale, axis) = Trunc(2.0f * v * EDPP_DEGREE) / EDPP_RANDOM_RANGE;
    }
}

void cbPtlChangeX(EDUIMENU *menu, EDUIITEM *item, unsigned int) { ChangeComponent(menu, item, 0); }
void cbPtlChangeY(EDUIMENU *menu, EDUIITEM *item, unsigned int) { ChangeComponent(menu, item, 1); }
void cbPtlChangeZ(EDUIMENU *menu, EDUIITEM *item, unsigned int) { ChangeComponent(menu, item, 2); }

// Particle Size.

static void FillSize(EDUIITEM *picker, const DebStage *envelope, const EffectType *type)
{
    // Black stands for the type's smallest size and white for its largest, so the same curve looks
    // different once those limits change.
    FillGrey(picker, envelope, 1.0f, type->min_size, type->max_size);
}

void cbPtlSizeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlsizemenu, 220, 300, cbPtlCancelSizeMenu, "Particle Size"))
        return;
    grad_size_w_item =
        edppAddItem(ptlsizemenu, eduiItemGreyGradPickCreate(1, edpp_colours, cbPtlApplySize, "Width Envelope"));
    if (grad_size_w_item)
        FillSize(grad_size_w_item, type->width_grad, type);
    grad_size_h_item =
        edppAddItem(ptlsizemenu, eduiItemGreyGradPickCreate(1, edpp_colours, cbPtlApplySize, "Height Envelope"));
    if (grad_size_h_item)
        FillSize(grad_size_h_item, type->height_grad, type);
    // The two sliders set the limits that both envelopes are measured against, so they share the
    // pickers' callback.
    float range = 5000.0f * superscale;
    grad_size_min_item = Tenths(AddSlider(ptlsizemenu, cbPtlApplySize, "Min Size", 0.0f, range, type->min_size));
    grad_size_max_item = Tenths(AddSlider(ptlsizemenu, cbPtlApplySize, "Max Size", 0.0f, range, type->max_size));
    edppAddSel(ptlsizemenu, 1, cbPtlCopySize, "Copy Width to Height");
    edppAddSel(ptlsizemenu, 2, cbPtlCopySize, "Copy Height to Width");
    edppMenuShow(menu, ptlsizemenu);
}

void cbPtlApplySize(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    // Any change reads all four items, so nothing is written unless every one of them exists.
    if (!type || !grad_size_w_item || !grad_size_h_item || !grad_size_min_item || !grad_size_max_item)
        return;
    // The pickers hold only fractions, so moving a limit rescales both envelopes: a grey of 0.5 is
    // 50 between 0 and 100, and becomes 100 when the maximum goes to 200.
    float lo = edppSliderValue(grad_size_min_item), hi = edppSliderValue(grad_size_max_item);
    ReadGrey(grad_size_w_item, type->width_grad, lo, hi, 1.0f, false);
    type->min_size = lo;
    type->max_size = hi;
    Rebuild(type);
    ReadGrey(grad_size_h_item, type->height_grad, lo, hi, 1.0f, false);
    Rebuild(type);
}

void cbPtlCopySize(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    // The user value is 1 for the width-to-height entry and 2 for the other, as cbPtlSizeMenu set
    // them.
    bool width_to_height = item->user == 1;
    DebStage *to = width_to_height ? type->height_grad : type->width_grad;
    // The whole array is copied, including stages after the closing one.
    memcpy(to, width_to_height ? type->width_grad : type->height_grad, sizeof type->width_grad);
    // The target's picker must show the copied curve too; otherwise the next cbPtlApplySize would
    // read the old curve back over the copy.
    if (EDUIITEM *picker = width_to_height ? grad_size_h_item : grad_size_w_item) {
        EDUIGRADPICK *pick = (EDUIGRADPICK *)picker;
        // Filling only adds stages, so the old ones have to go first. The loop relies on each
        // delete moving the list's head on.
        while (pick->first)
            eduiGradStageDelete(picker, pick->first);
        FillSize(picker, to, type);
    }
    Rebuild(type);
}

void cbPtlCancelSizeMenu(EDUIMENU *, EDUIMENU *)
{
    Cancel(&ptlsizemenu, {&grad_size_w_item, &grad_size_h_item, &grad_size_min_item, &grad_size_max_item});
}

// Particle Rotation: degrees in the sliders, angle units in the envelope.

void cbPtlRotMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptlrotmenu, 180, 300, cbPtlCancelRotMenu, "Particle Rotation"))
        return;
    grad_rot_item =
        edppAddItem(ptlrotmenu, eduiItemGreyGradPickCreate(1, edpp_colours, cbPtlApplyRot, "Rotation Envelope"));
    // The envelope is in angle units while the limits are in degrees, so the unit brings both to
    // degrees before the grey is worked out.
    if (grad_rot_item)
        FillGrey(grad_rot_item, type->rotation_grad, EDPP_DEGREE, type->min_rotation, type->max_rotation);
    grad_rot_min_item =
        Tenths(AddSlider(ptlrotmenu, cbPtlApplyRot, "Min Rotation", -720.0f, 1440.0f, type->min_rotation));
    grad_rot_max_item =
        Tenths(AddSlider(ptlrotmenu, cbPtlApplyRot, "Max Rotation", -720.0f, 1440.0f, type->max_rotation));
    edppMenuShow(menu, ptlrotmenu);
}

void cbPtlApplyRot(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type || !grad_rot_item || !grad_rot_min_item || !grad_rot_max_item)
        return;
    float lo = edppSliderValue(grad_rot_min_item), hi = edppSliderValue(grad_rot_max_item);
    // With equal limits every grey would map to one value and the shape of the curve would be
    // lost. Limits of 30 and 30 become 30 and 30.1, and the raised one is what the type stores.
    if (lo == hi)
        hi += 0.1f; // so the envelope keeps a span
    // Truncated because the envelope holds whole angle units.
    ReadGrey(grad_rot_item, type->rotation_grad, lo, hi, EDPP_DEGREE, true);
    type->min_rotation = lo;
    type->max_rotation = hi;
    Rebuild(type);
}

void cbPtlCancelRotMenu(EDUIMENU *, EDUIMENU *)
{
    Cancel(&ptlrotmenu, {&grad_rot_item, &grad_rot_min_item, &grad_rot_max_item});
}

// Particle Jibber.

static const struct {
    // Each row ties a slider's global pointer to the field it edits, and both the menu and the
    // apply callback walk this table. A new row also needs its pointer added to the list in
    // cbPtlCancelJibMenu, or that pointer would outlive its slider.
    EDUIITEM **item;
    const char *text;
    float range;
    float EffectType::*field;
} jibber_sliders[] = {
    {&grad_jib_x_freq_item, "Jibber X Freq", 32.0f, &EffectType::jib_x_freq},
    {&grad_jib_x_amp_item, "Jibber X Amp", 1000.0f, &EffectType::jib_x_amp},
    {&grad_jib_y_freq_item, "Jibber Y Freq", 32.0f, &EffectType::jib_y_freq},
    {&grad_jib_y_amp_item, "Jibber Y Amp", 1000.0f, &EffectType::jib_y_amp},
};

void cbPtlJibMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&ptljibmenu, 180, 300, cbPtlCancelJibMenu, "Particle Jibber"))
        return;
    for (const auto &slider : jibber_sliders)
        *slider.item = AddSlider(ptljibmenu, cbPtlApplyJib, slider.text, 0.0f, slider.range, type->*slider.field);
    edppMenuShow(menu, ptljibmenu);
}

void cbPtlApplyJib(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    // One callback serves all the sliders and stores each that exists; a field whose slider could
    // not be created keeps its value.
    for (const auto &slider : jibber_sliders)
        if (*slider.item)
            type->*slider.field = edppSliderValue(*slider.item);
    Rebuild(type);
}

void cbPtlCancelJibMenu(EDUIMENU *, EDUIMENU *)
{
    Cancel(&ptljibmenu, {&grad_jib_x_freq_item, &grad_jib_x_amp_item, &grad_jib_y_freq_item, &grad_jib_y_amp_item});
}

// Collision Spheres: radii are sizes over 10,000.

#define COLLISION_SCALE 10000.0f

void cbPtlCollMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!EditorMenu(&collmenu, 180, 300, cbPtlCancelCollMenu, "Collision Spheres"))
        return;
    coll_env_item =
        edppAddItem(collmenu, eduiItemGreyGradPickCreate(1, edpp_colours, cbPtlApplyCollEnv, "Collision Envelope"));
    // The limits come from the particle sizes, so sizes from 0 to 5000 make the picker span radii
    // from 0 to 0.5.
    if (coll_env_item)
        FillGrey(coll_env_item, type->coll_grad, 1.0f, type->min_size / COLLISION_SCALE,
                 type->max_size / COLLISION_SCALE);
    // The upper end is the number of spheres a type can hold; cbChangeNumCollSpheres stores the
    // value as a signed char.
    AddIntSlider(collmenu, cbChangeNumCollSpheres, "Num Spheres", 0, DEB_SPHERES, type->num_spheres);
    edppAddSel(collmenu, 1, cbPtlDefaultCollEnv, "Default Envelope");
    edppMenuShow(menu, collmenu);
}

void cbPtlApplyCollEnv(EDUIMENU *, EDUIITEM *, unsigned int)
{
    // The limits are taken from the type's present sizes each time, so after a size change the
    // same grey gives a different radius.
    if (EffectType *type = edppHighlightedType())
        ReadGrey(coll_env_item, type->coll_grad, type->min_size / COLLISION_SCALE, type->max_size / COLLISION_SCALE,
                 1.0f, false);
}

void cbChangeNumCollSpheres(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (EffectType *type = edppHighlightedType())
        type->num_spheres = (signed char)edppSliderInt(item);
}

void cbPtlDefaultCollEnv(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Every stage of the width envelope is copied with its time, its value scaled down: a width of
    // 2500 gives a radius of 0.25.
    if (EffectType *type = edppHighlightedType())
        for (int i = 0; i < DEB_STAGES; i++)
            type->coll_grad[i] = {type->width_grad[i].time, type->width_grad[i].value / COLLISION_SCALE};
    // The picker still shows the old curve, so the menu is closed; opening it again fills the
    // picker from the new envelope.
    edppCloseMenu(menu);
}

void cbPtlCancelCollMenu(EDUIMENU *, EDUIMENU *) { Cancel(&collmenu, {&coll_env_item}); }
