// The toolkit's value items: sliders, colour sliders, colour and grey
// picks, gradients with their adjust pop-up and clipboard, texture picks.
#include "edtools/edui/eduipick.h"

#include "edtools/edui/eduidraw.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "khcore/khmem.h"
#include "khps2/ps2ctl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// SHOW_FRAMES is counted down by drawing and STEP_DELAY by input processing, one per call, so both
// last a number of calls and take no account of frame_time.
enum { SHOW_FRAMES = 60, STEP_DELAY = 30 };

// A pressure byte of 255 moves a slider by 255 / 61440, about 0.0042 of its length per call, so a
// full sweep takes 241 calls. The steps below work the same way: PICK_PRESSURE covers 0 to 1 in 17
// calls and STAGE_PRESSURE in 61.
static const float PRESSURE_STEP = 1.0f / 61440.0f; // position per unit of L2 or R2 pressure
static const float PICK_PRESSURE = 1.0f / 4192.0f;
static const float STAGE_PRESSURE = 1.0f / 15360.0f;
static const float STICK_STEP = 1.0f / 8192.0f;
static const unsigned int GREY_LINE = 0x807F7F7F, PICTURE_COLOUR = 0x80808080;

// The gradient clipboard, shared by all gradients: hue, saturation and value for colour gradients,
// and clipg alone for grey ones, so copying in one kind leaves the other kind's entry alone. All
// start at zero, so a paste before any copy gives black.
float cliph, clips, clipv, clipg;

// The step timer and circle's acceleration, one set per slider kind.
typedef struct SLIDERINPUT {
    int step_timer;
    float acceleration;
} SLIDERINPUT;
// These belong to the kind and not to the item: two sliders of one kind share a timer and an
// acceleration, which works while one item at a time takes the input.
static SLIDERINPUT slider_input = {STEP_DELAY, 0.0f}, colour_slider_input = {STEP_DELAY, 0.0f};

static float Clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

static int Pressure(const KHPAD *pad, int byte) { return pad->read_data[byte]; }

int eduiStickValue(int raw)
{
    // The band from 96 to 160 is dead, so a stick at rest gives 0. Outside it the value grows from
    // the band's edge without a jump: raw 0 gives -96 * 255 / 223 = -109 and raw 255 gives 95 *
    // 255 / 223 = 108.
    if (raw < 96)
        return (raw - 96) * 255 / 223;
    if (raw > 160)
        return (raw - 160) * 255 / 223;
    return 0;
}

void eduiHSVToRGB(float hue, float saturation, float value, float *red, float *green, float *blue)
{
    // Without saturation the hue has no effect, so grey levels come out as exactly three equal
    // channels.
    if (saturation == 0.0f) {
        *red = *green = *blue = value;
        return;
    }
    // A hue of 360 is the same red as 0; without the wrap it would fall into a seventh sector that
    // the table does not have.
    if (hue >= 360.0f)
        hue = 0.0f;
    // Each sector spans 60 degrees, and f is how far the hue lies into it. Hue 180 with saturation
    // 1 and value 0.5 gives sector 3 and f 0, so p is 0, q is 0.5 and the row {p, q, value} yields
    // (0, 0.5, 0.5).
    float sector = hue / 60.0f;
    int i = (int)floorf(sector);
    float f = sector - (float)i;
    float p = value * (1.0f - saturation), q = value * (1.0f - saturation * f),
          t = value * (1.0f - saturation * (1.0f - f));
    const float rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
    // Keeps the table index in bounds for a hue below 0 as well; the fraction f is not corrected
    // for such a hue.
    i = std::min(std::max(i, 0), 5);
    *red = rgb[i][0];
    *green = rgb[i][1];
    *blue = rgb[i][2];
}

void eduiRGBToHSV(float red, float green, float blue, float *hue, float *saturation, float *value)
{
    float high = std::max({red, green, blue}), low = std::min({red, green, blue}), span = high - low;
    *value = high;
    *saturation = high > 0.0f ? span / high : 0.0f;
    // Black, white and greys have no hue; 0 is reported, and leaving here also avoids dividing by
    // a span of 0.
    if (span <= 0.0f) {
        *hue = 0.0f;
        return;
    }
    float h;
    // The largest channel picks the 120-degree third and the difference of the other two gives the
    // offset. For (1, 0, 0.5) red is largest, h is -0.5 and so -30 degrees, which is brought round
    // to 330.
    if (high == red)
        h = (green - blue) / span;
    else if (high == green)
        h = 2.0f + (blue - red) / span;
    else
        h = 4.0f + (red - green) / span;
    h *= 60.0f;
    *hue = h < 0.0f ? h + 360.0f : h;
}

// Sliders.

static void SetSliderValue(EDUISLIDER *slider, float value)
{
    // Value and position describe the same point and are set together here. Neither is clamped: a
    // value outside the range gives a position outside 0 to 1, for which the renderers that test
    // the position draw no marker.
    slider->value = value;
    // A slider of range 0 keeps position 0 rather than divide by nothing.
    slider->position = slider->range != 0.0f ? (value - slider->minimum) / slider->range : 0.0f;
}

static void SliderChanged(EDUISLIDER *slider, EDUIMENU *menu, unsigned int buttons)
{
    // Restarting the counter makes the caption show the bare value for a while after each change.
    // The select routine runs last, so it reads the new value and position from the item.
    slider->display_counter = SHOW_FRAMES;
    if (slider->base.select)
        slider->base.select(menu, &slider->base, buttons);
}

// value, brought to the nearest multiple of the granularity.
static float Granular(float value, float granularity)
{
    // Granularity 0 means no snapping and would otherwise be a divisor.
    if (granularity == 0.0f)
        return value;
    // The cast truncates towards zero, so half a step is added away from zero first. With
    // granularity 1, 4.4 becomes 4.9 and then 4, while -2.6 becomes -3.1 and then -3.
    float half = value > 0.0f ? granularity / 2 : -granularity / 2;
    return (float)(int)((value + half) / granularity) * granularity;
}

static void StepSlider(EDUISLIDER *slider, int upwards, EDUIMENU *menu, unsigned int held)
{
    // The step is limited to the range first and snapped to the grid afterwards, which also
    // straightens a value left between steps by L2 or R2. With minimum 0, range 10 and granularity
    // 1, R1 takes 3.4 to 4.4 and then to 4, so the position is 0.4.
    float value = upwards ? std::min(slider->value + slider->granularity, slider->minimum + slider->range)
                          : std::max(slider->value - slider->granularity, slider->minimum);
    SetSliderValue(slider, Granular(value, slider->granularity));
    SliderChanged(slider, menu, held);
}

static int ProcessSliderInput(SLIDERINPUT *input, EDUIMENU *menu, EDUIITEM *item, const KHPAD *pad)
{
    EDUISLIDER *slider = (EDUISLIDER *)item;
    unsigned int held = pad->buttons;
    // L1 and R1 together return the slider to 0, but only when its range contains 0. With minimum
    // -5 and range 10 that is position 0.5. This must be tested before the single buttons, or the
    // pair would count as L1.
    if ((held & KHPAD_L1) && (held & KHPAD_R1)) {
        if (slider->minimum <= 0.0f && 0.0f <= slider->minimum + slider->range) {
            SetSliderValue(slider, 0.0f);
            SliderChanged(slider, menu, held);
        }
        // The full delay is restored, so letting go of one button does not at once start repeated
        // steps with the other.
        input->step_timer = STEP_DELAY;
        return 0;
    }
    if (held & (KHPAD_L1 | KHPAD_R1)) {
        unsigned int button = held & KHPAD_L1 ? KHPAD_L1 : KHPAD_R1;
        // The timer stops at 0 and stays there while the button is held. A fresh press steps at
        // once, the next 28 calls do nothing, and from the 30th call on the slider steps on every
        // call.
        if (input->step_timer > 0)
            input->step_timer--;
        if (input->step_timer == 0 || (pad->buttons_pressed & button))
            StepSlider(slider, button == KHPAD_R1, menu, held);
        return 0;
    }
    // Reached only with neither L1 nor R1 held, so releasing the button re-arms the delay for the
    // next press.
    input->step_timer = STEP_DELAY;
    int lower = Pressure(pad, EDUI_PRESSURE_L2), raise = Pressure(pad, EDUI_PRESSURE_R2);
    float speed = PRESSURE_STEP;
    // Circle swaps the fixed speed for one that starts at a hundredth of it and grows by 5 percent
    // per call. It allows fine moves at first and overtakes the fixed speed after 95 calls, since
    // 1.05 to the power 95 is just over 100.
    if ((lower || raise) && Pressure(pad, EDUI_PRESSURE_CIRCLE)) {
        input->acceleration *= 1.05f;
        speed = input->acceleration;
    } else {
        // Letting go of circle, or of both L2 and R2, brings the acceleration back to its slow
        // start.
        input->acceleration = PRESSURE_STEP / 100.0f;
    }
    if (!lower && !raise)
        return 0;
    // L2 wins when both are pressed. The position moves here and the value follows from it, the
    // reverse of SetSliderValue, and no snapping is done: an integer slider can hold 3.7 until the
    // next L1 or R1 step.
    slider->position = lower ? std::max(slider->position - (float)lower * speed, 0.0f)
                             : std::min(slider->position + (float)raise * speed, 1.0f);
    slider->value = slider->minimum + slider->position * slider->range;
    SliderChanged(slider, menu, held);
    return 0; // up and down still move between items
}

int eduicbProcessSlider(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    return ProcessSliderInput(&slider_input, menu, item, pad);
}

int eduicbProcessColourSlider(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    return ProcessSliderInput(&colour_slider_input, menu, item, pad);
}

// The value through the slider's format, as an integer for a format that
// prints one.
static void FormatValue(const EDUISLIDER *slider, char *text, size_t size)
{
    // Finds the first real conversion, passing over doubled percent signs, then skips flags, width
    // and precision to reach its letter. "(%1.03f)" leads to f and "(%d)" to d.
    const char *conversion = strchr(slider->format, '%');
    while (conversion && conversion[1] == '%')
        conversion = strchr(conversion + 2, '%');
    if (conversion)
        conversion += strspn(conversion + 1, "-+ #0123456789.") + 1;
    // The argument's type has to match the conversion, because printf-style calls cannot convert
    // it. The cast drops the fraction, so 3.7 shows as 3.
    if (conversion && (*conversion == 'd' || *conversion == 'i'))
        snprintf(text, size, slider->format, (int)slider->value);
    else
        snprintf(text, size, slider->format, (double)slider->value);
}

// While the display counter runs only the value shows.
static void SliderCaption(EDUISLIDER *slider, char *text, size_t size, int with_value)
{
    char value[64];
    FormatValue(slider, value, sizeof value);
    if (slider->display_counter > 0) {
        // The counter runs down by one for each drawing, so the value stays up for 60 drawings
        // after a change and a slider that is not drawn keeps its count.
        slider->display_counter--;
        snprintf(text, size, "%s", value);
    } else if (with_value) {
        snprintf(text, size, "%s %s", slider->base.text, value);
    } else {
        snprintf(text, size, "%s", slider->base.text);
    }
}

static int RenderSliderWithMarker(EDUIITEM *item, int x, int y, int w, int integer)
{
    EDUISLIDER *slider = (EDUISLIDER *)item;
    item->x = x;
    item->y = y;
    // The state doubles as an index into the colour block, for the pen and the background; the
    // mask keeps it to 0 or 1 whatever the other bits hold.
    int row = eduiRowHeight(), state = item->state & 1;
    unsigned int pen = item->colours[EDUI_PEN + state];
    eduiRect(x, y, w, 2 * row, item->colours[EDUI_BACKGROUND + state]);
    char text[EDUI_TEXT_BYTES + 64];
    SliderCaption(slider, text, sizeof text, 1);
    eduiPrint(x + w / 2, y, row, 2, pen, text);
    // The plain slider maps position 1 to w - 2 because the marker is three lines wide: with w 180
    // it is centred on x + 178 and its last line falls on x + 179, the item's last column. Outside
    // 0 to 1 it is left out.
    if (integer)
        eduiMarker(x + (int)((float)w * slider->position), y + row, y + 2 * row - 1, pen);
    else if (slider->position >= 0.0f && slider->position <= 1.0f)
        eduiMarker(x + (int)((float)(w - 2) * slider->position), y + row, y + 2 * row - 1, pen);
    return 2 * row;
}

int eduicbRenderSlider(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    return RenderSliderWithMarker(item, x, y, w, 0);
}

int eduicbRenderSliderInt(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    return RenderSliderWithMarker(item, x, y, w, 1);
}

int eduicbRenderNumber(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUISLIDER *slider = (EDUISLIDER *)item;
    item->x = x;
    item->y = y;
    int row = eduiRowHeight(), state = item->state & 1;
    eduiRect(x, y, w, row, item->colours[EDUI_BACKGROUND + state]);
    // The display counter is not consulted here, so name and value stand together at all times.
    // The item takes the same input as a slider but is one row high and has no marker.
    char value[64], text[EDUI_TEXT_BYTES + 64];
    FormatValue(slider, value, sizeof value);
    snprintf(text, sizeof text, "%s %s", item->text, value);
    eduiPrint(x, y, row, 0, item->colours[EDUI_PEN + state], text);
    return row;
}

int eduicbRenderColourSlider(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUICOLOURSLIDER *colour_slider = (EDUICOLOURSLIDER *)item;
    EDUISLIDER *slider = &colour_slider->slider;
    item->x = x;
    item->y = y;
    int row = eduiRowHeight(), state = item->state & 1;
    unsigned int pen = item->colours[EDUI_PEN + state];
    eduiRect(x, y, w, row, item->colours[EDUI_BACKGROUND + state]);
    char text[EDUI_TEXT_BYTES + 64];
    SliderCaption(slider, text, sizeof text, 0);
    eduiPrint(x + w / 2, y, row, 2, pen, text);
    // Packs the colour with red in the low byte under an opaque alpha: red 255, green 128 and blue
    // 0 give 0x800080FF. It forms the right end of the bar, which starts from black.
    unsigned int colour = 0x80000000u | (unsigned int)colour_slider->blue << 16 |
                          (unsigned int)colour_slider->green << 8 | colour_slider->red;
    eduiGradRect(x, y + row, w, row, EDUI_BLACK, colour);
    if (slider->position >= 0.0f && slider->position <= 1.0f)
        eduiMarker(x + (int)((float)(w - 2) * slider->position), y + row, y + 2 * row - 1, pen);
    return 2 * row;
}

void eduicbItemSliderDestroy(EDUIMENU *menu, EDUIITEM *item)
{
    // The format string is the slider's own copy and has to go first, because eduicbItemDestroy
    // frees the record that points to it.
    KhMemFree(((EDUISLIDER *)item)->format);
    eduicbItemDestroy(menu, item);
}

int eduiItemSliderSetFmt(EDUIITEM *item, const char *format)
{
    EDUISLIDER *slider = (EDUISLIDER *)item;
    // The new copy is complete before the old one is freed. When memory runs out the slider
    // therefore keeps its former format, and passing in the slider's current format string works
    // too.
    size_t bytes = strlen(format) + 1;
    char *copy = (char *)KhMemAlloc((int)bytes);
    if (!copy)
        return 0;
    memcpy(copy, format, bytes);
    KhMemFree(slider->format);
    slider->format = copy;
    return 1;
}

void eduiItemSliderSetGranularity(EDUIITEM *item, float granularity)
{
    ((EDUISLIDER *)item)->granularity = granularity;
}

static EDUISLIDER *SliderCreate(int size, int kind, EDUIRENDER render, EDUIPROCESS process, intptr_t user,
                                const unsigned int colours[4], int radio_group, EDUISELECT change, const char *text,
                                float minimum, float range, float value, const char *format, float granularity)
{
    // size may be larger than EDUISLIDER for a kind that extends it; such a record must begin with
    // the slider, since it is reached through casts in both directions.
    EDUISLIDER *slider = (EDUISLIDER *)eduiItemCreate(size, kind, user, colours, text);
    if (!slider)
        return nullptr;
    if (!eduiItemSliderSetFmt(&slider->base, format)) {
        // The item is in no menu yet, hence the null menu. The plain destroy routine is used
        // because there is no format copy to free.
        eduicbItemDestroy(nullptr, &slider->base);
        return nullptr;
    }
    slider->base.radio_group = radio_group;
    slider->base.select = change;
    slider->base.process = process;
    slider->base.render = render;
    slider->base.destroy = eduicbItemSliderDestroy;
    slider->minimum = minimum;
    slider->range = range;
    slider->granularity = granularity;
    SetSliderValue(slider, value);
    slider->display_counter = SHOW_FRAMES;
    // The change routine is called once during creation, with a null menu and no buttons, before
    // the caller has the item's pointer. It must cope with both and take what it needs from the
    // item it is given.
    if (change)
        change(nullptr, &slider->base, 0);
    return slider;
}

EDUIITEM *eduiItemSliderCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                               const char *text, float minimum, float range, float value)
{
    return (EDUIITEM *)SliderCreate((int)sizeof(EDUISLIDER), EDUI_SLIDER, eduicbRenderSlider, eduicbProcessSlider, user,
                                    colours, radio_group, change, text, minimum, range, value, "(%1.03f)", 0.001f);
}

EDUIITEM *eduiItemSliderCreateInt(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                                  int minimum, int range, int value, const char *text)
{
    return (EDUIITEM *)SliderCreate((int)sizeof(EDUISLIDER), EDUI_SLIDER, eduicbRenderSliderInt, eduicbProcessSlider,
                                    user, colours, radio_group, change, text, (float)minimum, (float)range,
                                    (float)value, "(%d)", 1.0f);
}

EDUIITEM *eduiItemNumberCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                               const char *text, float minimum, float range, float value)
{
    return (EDUIITEM *)SliderCreate((int)sizeof(EDUISLIDER), EDUI_SLIDER, eduicbRenderNumber, eduicbProcessSlider, user,
                                    colours, radio_group, change, text, minimum, range, value, "(%1.03f)", 0.001f);
}

EDUIITEM *eduiItemColourSliderCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                                     int red, int green, int blue, const char *text, float minimum, float range,
                                     float value)
{
    // A null change routine is passed so that SliderCreate does not call it while red, green and
    // blue are still unset; it is installed and called once they are stored.
    EDUICOLOURSLIDER *slider = (EDUICOLOURSLIDER *)SliderCreate(
        (int)sizeof(EDUICOLOURSLIDER), EDUI_COLOURSLIDER, eduicbRenderColourSlider, eduicbProcessColourSlider, user,
        colours, radio_group, nullptr, text, minimum, range, value, "(%d)", 1.0f);
    if (!slider)
        return nullptr;
    slider->red = (unsigned char)red;
    slider->green = (unsigned char)green;
    slider->blue = (unsigned char)blue;
    // The change routine sees the colour from its first call.
    slider->slider.base.select = change;
    if (change)
        change(nullptr, &slider->slider.base, 0);
    return &slider->slider.base;
}

void eduiItemSliderSetValEx(EDUIITEM *item, int show, int notify, float value)
{
    EDUISLIDER *slider = (EDUISLIDER *)item;
    SetSliderValue(slider, value);
    if (show)
        slider->display_counter = SHOW_FRAMES;
    // The routine gets a null menu here, as at creation. One that sets its own slider has to do so
    // with notify 0; through eduiItemSliderSetVal, which notifies, it would call itself without
    // end.
    if (notify && item->select)
        item->select(nullptr, item, 0);
}

void eduiItemSliderSetVal(EDUIITEM *item, float value) { eduiItemSliderSetValEx(item, 1, 1, value); }

// Colour and grey picks.

static void UpdatePickColour(EDUICOLOURPICK *pick)
{
    eduiHSVToRGB(pick->hue, pick->saturation, pick->value, &pick->red, &pick->green, &pick->blue);
}

void eduiItemColourPickSetHSV(EDUIITEM *item, float hue, float saturation, float value)
{
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
    pick->hue = hue;
    pick->saturation = saturation;
    pick->value = value;
    // The plane's cross is derived from the colour here, while eduicbProcessColourPick derives hue
    // and value from the cross. Setting hue alone would be undone by the next input call, so both
    // are written together.
    pick->plane_x = hue / 360.0f;
    pick->plane_y = value;
    UpdatePickColour(pick);
}

void eduiItemColourPickSetRGB(EDUIITEM *item, float red, float green, float blue)
{
    float hue, saturation, value;
    eduiRGBToHSV(red, green, blue, &hue, &saturation, &value);
    eduiItemColourPickSetHSV(item, hue, saturation, value);
}

static EDUIITEM *PickCreate(int kind, EDUIPROCESS process, EDUIRENDER render, intptr_t user,
                            const unsigned int colours[4], EDUISELECT confirm, const char *text)
{
    // Both pick kinds share this record and begin at hue 180, full saturation and value 0.5, which
    // is RGB (0, 0.5, 0.5). The routine goes into confirm and not select, and is called only when
    // cross is pressed.
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)eduiItemCreate((int)sizeof(EDUICOLOURPICK), kind, user, colours, text);
    if (!pick)
        return nullptr;
    pick->base.process = process;
    pick->base.render = render;
    pick->confirm = confirm;
    eduiItemColourPickSetHSV(&pick->base, 180.0f, 1.0f, 0.5f);
    pick->plane_x = pick->plane_y = 0.5f;
    return &pick->base;
}

EDUIITEM *eduiItemColourPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text)
{
    return PickCreate(EDUI_COLOURPICK, eduicbProcessColourPick, eduicbRenderColourPick, user, colours, confirm, text);
}

EDUIITEM *eduiItemGreyPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text)
{
    return PickCreate(EDUI_GREYPICK, eduicbProcessGreyPick, eduicbRenderGreyPick, user, colours, confirm, text);
}

// L2 lowers and R2 raises a pick's level; either takes the frame's input.
static int PressureAdjust(const KHPAD *pad, float *level, float low, float high)
{
    // L2 wins when both are pressed. The same step serves every level: a byte of 255 adds about
    // 0.061 per call, so zoom needs 247 calls from 1 to 16.
    int lower = Pressure(pad, EDUI_PRESSURE_L2), raise = Pressure(pad, EDUI_PRESSURE_R2);
    if (lower)
        *level = std::max(*level - (float)lower * PICK_PRESSURE, low);
    else if (raise)
        *level = std::min(*level + (float)raise * PICK_PRESSURE, high);
    return lower || raise;
}

int eduicbProcessColourPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
    // The left stick moves the cross, across for hue and down for value. Full deflection adds
    // about 108 / 8192 = 0.013 per call, so crossing the plane takes 76 calls.
    pick->plane_x = Clamp(pick->plane_x + (float)eduiStickValue(pad->read_data[EDUI_LEFT_STICK_X]) * STICK_STEP, 0, 1);
    pick->plane_y = Clamp(pick->plane_y + (float)eduiStickValue(pad->read_data[EDUI_LEFT_STICK_Y]) * STICK_STEP, 0, 1);
    // While L2 or R2 is pressed, hue, value and RGB are not recomputed and cross is ignored. The
    // cross on the plane still moves, and the colour catches up on the first call with both
    // released.
    if (PressureAdjust(pad, &pick->saturation, 0.0f, 1.0f))
        return 1;
    pick->hue = pick->plane_x * 360.0f;
    pick->value = pick->plane_y;
    UpdatePickColour(pick);
    // Confirmation comes after the colour is updated and is the last use of the item:
    // cbgpcfgCPPress destroys the pop-up together with this pick, so nothing after the call may
    // touch it.
    if ((pad->buttons_pressed & KHPAD_CROSS) && pick->confirm)
        pick->confirm(menu, item, pad->buttons_pressed);
    return 0;
}

int eduicbProcessGreyPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
    if (PressureAdjust(pad, &pick->value, 0.0f, 1.0f))
        return 1;
    // Hue and saturation are forced to 0 on each pass, so a colour given by
    // eduiItemColourPickSetHSV is reduced to its value and the three channels come out equal.
    pick->hue = pick->saturation = 0.0f;
    UpdatePickColour(pick);
    if ((pad->buttons_pressed & KHPAD_CROSS) && pick->confirm)
        pick->confirm(menu, item, pad->buttons_pressed);
    return 0;
}

static unsigned int Grey(float level) { return eduiPackColour(level, level, level); }

// The plane's six ramps, each of eight bands darkening towards the top.
static void RenderHuePlane(int x, int y, int w, int plane)
{
    static const unsigned char ramp[7][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255},
                                             {0, 0, 255}, {255, 0, 255}, {255, 0, 0}};
    int band = plane / 8;
    for (int k = 0; k < 6; k++) {
        // Edges are worked out in sixteenths of a pixel and each ramp's right edge is the next
        // one's left edge, so no gaps appear. With w 100 the first ramp ends at 266 and the second
        // starts there.
        int left = 16 * x + 16 * w * k / 6, right = 16 * x + 16 * w * (k + 1) / 6;
        for (int j = 0; j < 8; j++) {
            // Band j runs from (j - 1) / 8 of full brightness at its top to j / 8 at its bottom.
            // The first band is black throughout and the last ends at 7 / 8, so a channel of 255
            // reaches 223.
            int upper = j == 0 ? 0 : j - 1;
            unsigned char corners[4][4];
            for (int c = 0; c < 3; c++) {
                corners[0][c] = (unsigned char)(ramp[k][c] * upper / 8);
                corners[1][c] = (unsigned char)(ramp[k + 1][c] * upper / 8);
                corners[2][c] = (unsigned char)(ramp[k][c] * j / 8);
                corners[3][c] = (unsigned char)(ramp[k + 1][c] * j / 8);
            }
            for (auto &corner : corners)
                corner[3] = 0x80;
            KhRndrGradRect2di(left, 8 * (y + j * band), right - left, 8 * band, &corners[0][0], uimtls[ui_bgmtl]);
        }
    }
}

// The bar's marker: white over its upper part, black below.
static void SplitMarker(int x, int top, int split, int bottom)
{
    eduiMarker(x, top, split - 1, EDUI_WHITE);
    eduiMarker(x, split, bottom, EDUI_BLACK);
}

int eduicbRenderColourPick(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
    item->x = x;
    item->y = y;
    // Plane, saturation bar and sample together take 3/4, 1/8 and 1/8 of the width, so the item is
    // as tall as it is wide: w 160 gives 120, 20 and 20.
    int plane = 3 * w / 4, bar = w / 8;
    RenderHuePlane(x, y, w, plane);
    int cross_y = y + (int)((float)plane * pick->plane_y), cross_x = x + (int)((float)w * pick->plane_x);
    eduiLine(x, cross_y, x + w - 1, cross_y, EDUI_WHITE);
    eduiLine(cross_x, y, cross_x, y + plane - 1, EDUI_WHITE);
    float red, green, blue;
    // The bar runs from the grey of this value to the same hue and value at full saturation, so
    // the marker's place along it shows the current saturation.
    eduiHSVToRGB(pick->hue, 1.0f, pick->value, &red, &green, &blue);
    eduiGradRect(x, y + plane, w, bar, Grey(pick->value), eduiPackColour(red, green, blue));
    SplitMarker(x + (int)((float)(w - 2) * pick->saturation), y + plane, y + plane + bar / 2, y + plane + bar - 1);
    eduiRect(x, y + plane + bar, w, bar, eduiPackColour(pick->red, pick->green, pick->blue));
    return w;
}

int eduicbRenderGreyPick(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUICOLOURPICK *pick = (EDUICOLOURPICK *)item;
    item->x = x;
    item->y = y;
    eduiGradRect(x, y, w, w / 4, EDUI_BLACK, EDUI_WHITE);
    SplitMarker(x + (int)((float)(w - 2) * pick->value), y, y + w / 8, y + w / 4 - 1);
    return w / 4;
}

// Gradients.

static bool IsGrey(const EDUIITEM *item) { return item->kind == EDUI_GREYGRADPICK; }

static EDUIGRADSTAGE *CurrentStage(EDUIGRADPICK *gradient)
{
    // Selects the first stage when none is selected. The result is null only for a gradient
    // without stages, so callers have to test it.
    if (!gradient->current)
        gradient->current = gradient->first;
    return gradient->current;
}

void eduiGradStageSetHSV(EDUIGRADSTAGE *stage, float hue, float saturation, float value)
{
    stage->hue = hue;
    stage->saturation = saturation;
    stage->value = value;
    float red, green, blue;
    eduiHSVToRGB(hue, saturation, value, &red, &green, &blue);
    // The packed colour is a cached copy used for drawing. Stages should be recoloured through
    // this routine, or the drawn colour no longer matches hue, saturation and value.
    stage->colour = eduiPackColour(red, green, blue);
}

// After every stage at the same position, so stages never swap.
EDUIGRADSTAGE *eduiGradStageAdd(EDUIITEM *item, float position, float hue, float saturation, float value)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    EDUIGRADSTAGE *stage = (EDUIGRADSTAGE *)KhMemAlloc((int)sizeof(EDUIGRADSTAGE));
    if (!stage)
        return nullptr;
    memset(stage, 0, sizeof *stage);
    stage->position = position;
    eduiGradStageSetHSV(stage, hue, saturation, value);
    EDUIGRADSTAGE *before = nullptr, *after = gradient->first;
    // Walks to the first stage beyond the position. Adding 0.5 to stages at 0, 0.5 and 1 stops at
    // the last, so the new stage goes between the old 0.5 and 1. The list stays sorted, which
    // drawing and the movement limits rely on.
    while (after && after->position <= position) {
        before = after;
        after = after->next;
    }
    stage->prev = before;
    stage->next = after;
    (before ? before->next : gradient->first) = stage;
    if (after)
        after->prev = stage;
    // The new stage becomes the selected one, so the next adjustment applies to it.
    gradient->current = stage;
    return stage;
}

EDUIGRADSTAGE *eduiGradStageAddRGB(EDUIITEM *item, float position, float red, float green, float blue)
{
    float hue, saturation, value;
    eduiRGBToHSV(red, green, blue, &hue, &saturation, &value);
    return eduiGradStageAdd(item, position, hue, saturation, value);
}

void eduiGradStageDelete(EDUIITEM *item, EDUIGRADSTAGE *stage)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    (stage->prev ? stage->prev->next : gradient->first) = stage->next;
    if (stage->next)
        stage->next->prev = stage->prev;
    // The selection moves to the following stage, or to the previous one when the last is deleted,
    // and becomes null when the list is empty. It must leave the stage before that is freed.
    gradient->current = stage->next ? stage->next : stage->prev;
    KhMemFree(stage);
}

int eduiGradPickRead(EDUIITEM *item, EDUIGRADRECORD *records, int n)
{
    int count = 0;
    for (const EDUIGRADSTAGE *stage = ((EDUIGRADPICK *)item)->first; stage; stage = stage->next, count++) {
        // Counting goes on after the records are full, so the result is the number of stages and
        // not of records written. Five stages with n 3 fill three records and return 5; n 0 just
        // counts.
        if (count >= n)
            continue;
        EDUIGRADRECORD *record = &records[count];
        record->position = stage->position;
        record->hue = stage->hue;
        record->saturation = stage->saturation;
        record->value = stage->value;
        eduiHSVToRGB(stage->hue, stage->saturation, stage->value, &record->red, &record->green, &record->blue);
        record->colour = stage->colour;
    }
    return count;
}

void eduicbItemGradPickDestroy(EDUIMENU *menu, EDUIITEM *item)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    // Each deletion moves first to the next stage, so the loop ends with an empty list. It has to
    // run before the item is freed, since the item holds the list's head.
    while (gradient->first)
        eduiGradStageDelete(item, gradient->first);
    eduicbItemDestroy(menu, item);
}

static EDUIITEM *GradientCreate(int kind, intptr_t user, const unsigned int colours[4], EDUISELECT change,
                                const char *text)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)eduiItemCreate((int)sizeof(EDUIGRADPICK), kind, user, colours, text);
    if (!gradient)
        return nullptr;
    gradient->base.process = eduicbProcessGradPick;
    gradient->base.render = eduicbRenderGradPick;
    gradient->base.destroy = eduicbItemGradPickDestroy;
    gradient->change = change;
    return &gradient->base;
}

EDUIITEM *eduiItemGradPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT change, const char *text)
{
    return GradientCreate(EDUI_GRADPICK, user, colours, change, text);
}

EDUIITEM *eduiItemGreyGradPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT change, const char *text)
{
    return GradientCreate(EDUI_GREYGRADPICK, user, colours, change, text);
}

int eduicbProcessGradPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    // The change routine runs on each input call, moved or not, and before this call's input is
    // applied, so it sees a stage's movement one call later. It must leave the item alive, as the
    // code below still uses it.
    if (gradient->change)
        gradient->change(menu, item, pad->buttons);
    unsigned int pressed = pad->buttons_pressed;
    // Cross is handled before the test for stages, so the pop-up also opens on an empty gradient
    // and its Add entry can create the first one.
    if (pressed & KHPAD_CROSS) {
        eduiAddGradPickCFG(menu, item);
        return 0;
    }
    EDUIGRADSTAGE *stage = CurrentStage(gradient);
    if (!stage)
        return 0;
    // One action per call, in the order left, right, L2, R2; a press of left or right therefore
    // holds off a stage movement for that call.
    if (pressed & KHPAD_LEFT) {
        if (stage->prev)
            gradient->current = stage->prev;
    } else if (pressed & KHPAD_RIGHT) {
        if (stage->next)
            gradient->current = stage->next;
    } else if (int lower = Pressure(pad, EDUI_PRESSURE_L2)) {
        // A stage stops at its neighbour's position, or at 0 or 1 at the ends. It may coincide
        // with the neighbour but not pass it, which keeps the list sorted.
        float floor = stage->prev ? stage->prev->position : 0.0f;
        stage->position = std::max(stage->position - (float)lower * STAGE_PRESSURE, floor);
        gradient->display_counter = SHOW_FRAMES;
    } else if (int raise = Pressure(pad, EDUI_PRESSURE_R2)) {
        float ceiling = stage->next ? stage->next->position : 1.0f;
        stage->position = std::min(stage->position + (float)raise * STAGE_PRESSURE, ceiling);
        gradient->display_counter = SHOW_FRAMES;
    }
    return 0;
}

int eduicbRenderGradPick(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    item->x = x;
    item->y = y;
    // The item is two half-height rows, the caption above and the gradient below. A font height of
    // 128 gives (128 + 32) / 4 = 40 and halves of 20.
    int height = (KhFntHeight + KhFntHeight / 4) / 4, half = height / 2, state = item->state & 1;
    eduiRect(x, y, w, height, item->colours[EDUI_BACKGROUND + state]);
    char text[EDUI_TEXT_BYTES];
    if (gradient->display_counter && gradient->current) {
        gradient->display_counter--;
        snprintf(text, sizeof text, "%1.03f", (double)gradient->current->position);
    } else {
        snprintf(text, sizeof text, "%s", item->text);
    }
    eduiPrint(x + w / 2, y, half, 2, item->colours[EDUI_PEN + state], text);
    // Bands are drawn only between neighbouring stages, so the background shows before the first
    // and after the last, and a single stage has no band. Two stages at one position give a band
    // of no width and so a hard edge.
    for (const EDUIGRADSTAGE *a = gradient->first; a && a->next; a = a->next) {
        const EDUIGRADSTAGE *b = a->next;
        int left = 16 * x + (int)((float)(16 * w) * a->position), right = 16 * x + (int)((float)(16 * w) * b->position);
        const unsigned int corners[4] = {a->colour, b->colour, a->colour, b->colour};
        KhRndrGradRect2di(left, 8 * (y + half), right - left, 8 * half, (const unsigned char *)corners,
                          uimtls[ui_bgmtl]);
    }
    // The stage boxes come after the bands so that they lie on top. Each is 5 pixels wide and
    // centred on its position, with a white outline for the selected stage.
    for (const EDUIGRADSTAGE *stage = gradient->first; stage; stage = stage->next) {
        int box_x = x + (int)((float)w * stage->position) - 2, box_y = y + half - 2;
        KhRndrRect2di(16 * box_x, 8 * box_y, 16 * 5, 8 * (half + 2), stage->colour, uimtls[0]);
        eduiOutline(box_x, box_y, 5, half + 2, stage == gradient->current ? EDUI_WHITE : EDUI_BLACK);
    }
    return height;
}

// The adjust pop-up.

static void ClosePopup(EDUIMENU *popup)
{
    // Detaching comes first so that the parent's chain no longer leads to the menu about to be
    // destroyed. The items go with the pop-up, so a callback must finish with its item and menu
    // before calling this.
    eduiMenuDetach(popup);
    eduiMenuDestroy(popup);
}

// The pop-up's items carry the gradient's pointer in their user value, so the gradient has to
// outlive the pop-up.
static EDUIGRADPICK *GradientOf(const EDUIITEM *item) { return (EDUIGRADPICK *)item->user; }

// Only destruction is needed on cancel: the routine is handed the former parent separately, as the
// menu has already left the chain.
void eduicbPickCFGCancel(EDUIMENU *menu, EDUIMENU *) { eduiMenuDestroy(menu); }

void cbgpcfgCPPress(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    const EDUICOLOURPICK *pick = (const EDUICOLOURPICK *)item;
    // The pick is read before ClosePopup, which frees it. On an empty gradient nothing is stored
    // and the pop-up just closes.
    if (EDUIGRADSTAGE *stage = CurrentStage(GradientOf(item)))
        eduiGradStageSetHSV(stage, pick->hue, pick->saturation, pick->value);
    ClosePopup(menu);
}

void cbgpcfgAdd(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EDUIGRADPICK *gradient = GradientOf(item);
    EDUIGRADSTAGE *stage = CurrentStage(gradient);
    if (!stage) {
        // The first stage of an empty gradient is white at position 0.
        eduiGradStageAdd(&gradient->base, 0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        // The new stage copies the selected one's colour and goes halfway to the next stage, or to
        // 1 when there is none. Between 0.2 and 0.6 it lands at 0.4; after a last stage at 0.5 it
        // lands at 0.75.
        float next = stage->next ? stage->next->position : 1.0f;
        eduiGradStageAdd(&gradient->base, (stage->position + next) / 2, stage->hue, stage->saturation, stage->value);
    }
    ClosePopup(menu);
}

void cbgpcfgDel(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EDUIGRADPICK *gradient = GradientOf(item);
    if (EDUIGRADSTAGE *stage = CurrentStage(gradient))
        eduiGradStageDelete(&gradient->base, stage);
    ClosePopup(menu);
}

void cbgpcfgCopy(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EDUIGRADPICK *gradient = GradientOf(item);
    const EDUIGRADSTAGE *stage = CurrentStage(gradient);
    if (!stage)
        return;
    // Copy leaves the pop-up open, unlike the other entries, so the sample beside Paste shows the
    // copied colour at once.
    if (IsGrey(&gradient->base)) {
        clipg = stage->value;
    } else {
        cliph = stage->hue;
        clips = stage->saturation;
        clipv = stage->value;
    }
}

void cbgpcfgPaste(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EDUIGRADPICK *gradient = GradientOf(item);
    if (EDUIGRADSTAGE *stage = CurrentStage(gradient)) {
        if (IsGrey(&gradient->base))
            eduiGradStageSetHSV(stage, 0.0f, 0.0f, clipg);
        else
            eduiGradStageSetHSV(stage, cliph, clips, clipv);
    }
    ClosePopup(menu);
}

static unsigned int ClipboardColour(int grey)
{
    if (grey)
        return Grey(clipg);
    float red, green, blue;
    eduiHSVToRGB(cliph, clips, clipv, &red, &green, &blue);
    return eduiPackColour(red, green, blue);
}

int eduicbRenderSelWithClipColour(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight)
{
    int row = eduicbRenderSel(menu, item, x, y, w, highlight);
    int label = KhFntPrintLen("%s", item->text) / 16;
    // The sample sits 4 pixels right of the label, measured from the row's centre, with a margin
    // of 2 above and below. Its kind test works because AddPopupItem gave this item the gradient's
    // kind.
    eduiRect(x + w / 2 + label / 2 + 4, y + 2, row - 4, row - 4, ClipboardColour(IsGrey(item)));
    return row;
}

EDUIITEM *eduiItemSelWithClipColourCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                                          EDUISELECT select, const char *text)
{
    EDUIITEM *item = eduiItemSelCreate(user, colours, state, radio_group, select, text);
    if (item)
        item->render = eduicbRenderSelWithClipColour;
    return item;
}

static void AddPopupItem(EDUIMENU *popup, EDUIITEM *item, int kind)
{
    // An entry that could not be created is left out and the pop-up still opens with the rest.
    if (!item)
        return;
    item->kind = kind; // the pop-up's items act for this kind of gradient
    eduiMenuAddItem(popup, item);
}

void eduiAddGradPickCFG(EDUIMENU *menu, EDUIITEM *item)
{
    // The pop-up is placed from where the gradient was last drawn, 10 pixels right and down, so
    // the item's x and y must be current.
    EDUIMENU *popup =
        eduiMenuCreate(item->x + 10, item->y + 10, 180, 250, menu->font, eduicbPickCFGCancel, "GradPick Adjust");
    if (!popup)
        return;
    EDUIGRADPICK *gradient = (EDUIGRADPICK *)item;
    intptr_t user = (intptr_t)item;
    EDUIITEM *picker = IsGrey(item) ? eduiItemGreyPickCreate(user, item->colours, cbgpcfgCPPress, "Colourpick")
                                    : eduiItemColourPickCreate(user, item->colours, cbgpcfgCPPress, "Colourpick");
    if (picker) {
        // The picker opens on the selected stage's colour, so confirming without a change keeps
        // it. For an empty gradient it keeps its own starting colour. It bypasses AddPopupItem and
        // so keeps its own kind.
        if (const EDUIGRADSTAGE *stage = CurrentStage(gradient))
            eduiItemColourPickSetHSV(picker, stage->hue, stage->saturation, stage->value);
        eduiMenuAddItem(popup, picker);
    }
    AddPopupItem(popup, eduiItemSelCreate(user, item->colours, 0, 0, cbgpcfgAdd, "Add"), item->kind);
    AddPopupItem(popup, eduiItemSelCreate(user, item->colours, 0, 0, cbgpcfgDel, "Del"), item->kind);
    AddPopupItem(popup, eduiItemSelCreate(user, item->colours, 0, 0, cbgpcfgCopy, "Copy"), item->kind);
    AddPopupItem(popup, eduiItemSelWithClipColourCreate(user, item->colours, 0, 0, cbgpcfgPaste, "Paste"), item->kind);
    // Attached only once filled; from here the pop-up is the deepest menu of the chain and takes
    // the input.
    eduiMenuAttach(menu, popup);
}

// Texture picks.

EDUIITEM *eduiItemTexturePickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text)
{
    EDUITEXTUREPICK *pick =
        (EDUITEXTUREPICK *)eduiItemCreate((int)sizeof(EDUITEXTUREPICK), EDUI_TEXTUREPICK, user, colours, text);
    if (!pick)
        return nullptr;
    pick->base.process = eduicbProcessTexturePick;
    pick->base.render = eduicbRenderTexturePick;
    pick->confirm = confirm;
    pick->u[0] = pick->v[0] = 0.4f;
    pick->u[1] = pick->v[1] = 0.5f;
    // Zoom starts at 1 and is held between 1 and 16 from then on; it is used as a divisor and must
    // not be 0.
    pick->zoom = 1.0f;
    return &pick->base;
}

int eduicbProcessTexturePick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item;
    int corner = pick->corner;
    // The window covers 1 / zoom of the picture, so dividing the step by the zoom keeps the line's
    // speed on screen much the same and gives finer control when zoomed in.
    float step = STICK_STEP / pick->zoom;
    pick->u[corner] = Clamp(pick->u[corner] + (float)eduiStickValue(pad->read_data[EDUI_LEFT_STICK_X]) * step, 0, 1);
    pick->v[corner] = Clamp(pick->v[corner] + (float)eduiStickValue(pad->read_data[EDUI_LEFT_STICK_Y]) * step, 0, 1);
    // A zoom change ends the call here, so select, square and cross are ignored, though the stick
    // has already moved the corner.
    if (PressureAdjust(pad, &pick->zoom, 1.0f, 16.0f))
        return 1;
    unsigned int pressed = pad->buttons_pressed;
    // Snaps the corner to the nearest 1/256: 0.4 * 256 is 102.4, which becomes 102 and so 0.3984.
    // It precedes confirmation, so pressing both together confirms the snapped corner.
    if (pressed & KHPAD_SELECT) {
        pick->u[corner] = floorf(pick->u[corner] * 256.0f + 0.5f) / 256.0f;
        pick->v[corner] = floorf(pick->v[corner] * 256.0f + 0.5f) / 256.0f;
    }
    // Flips between corner 0 and 1. The snap above used the index taken at the start, so both
    // buttons in one call snap the old corner and then switch.
    if (pressed & KHPAD_SQUARE)
        pick->corner ^= 1;
    if ((pressed & KHPAD_CROSS) && pick->confirm)
        pick->confirm(menu, item, pressed);
    return 0;
}

int eduicbRenderTexturePick(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUITEXTUREPICK *pick = (EDUITEXTUREPICK *)item;
    item->x = x;
    item->y = y;
    int selected = pick->corner, row = eduiRowHeight(), state = item->state & 1;
    // The window is centred on the selected corner but kept inside the picture. At zoom 4 it is
    // 0.25 wide: u 0.4 gives 0.275 to 0.525, while u 0.1 would start at -0.025 and is moved to 0.
    float size = 1.0f / pick->zoom;
    float window_u = Clamp(pick->u[selected] - size / 2, 0, 1 - size);
    float window_v = Clamp(pick->v[selected] - size / 2, 0, 1 - size);
    KhRndrRectUV2di(16 * x, 8 * y, 16 * w, 8 * w, PICTURE_COLOUR, pick->material, window_u, window_v, window_u + size,
                    window_v + size);
    for (int corner = 0; corner < 2; corner++) {
        // Texture positions become fractions of the window. With the window at 0.275 and 0.25
        // wide, a corner at 0.5 lies 0.9 across. A corner outside the window is held at its edge,
        // so its lines stay visible.
        float across = Clamp((pick->u[corner] - window_u) / size, 0, 1);
        float down = Clamp((pick->v[corner] - window_v) / size, 0, 1);
        unsigned int colour = corner == selected ? EDUI_WHITE : GREY_LINE;
        int line_y = y + (int)((float)w * down), line_x = x + (int)((float)w * across);
        eduiLine(x, line_y, x + w - 1, line_y, colour);
        eduiLine(line_x, y, line_x, y + w - 1, colour);
    }
    eduiRect(x, y + w, w, row, item->colours[EDUI_BACKGROUND + state]);
    char text[64];
    // The caption gives the selected corner in units of 1/256, the same grid the snap uses, so a
    // snapped corner reads as whole numbers.
    snprintf(text, sizeof text, "%1.03f,%1.03f", (double)(pick->u[selected] * 256.0f),
             (double)(pick->v[selected] * 256.0f));
    eduiPrint(x + w / 2, y + w, row, 2, item->colours[EDUI_PEN + state], text);
    return w + row;
}
