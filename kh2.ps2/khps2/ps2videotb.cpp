// Timing bars: H-blank totals of up to 16 slots per set, accumulated while
// the last whole period's are shown, and drawn as bars with their figures.
#include "host/hostbus.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "khcore/khmem.h"
#include "khps2/ps2video.h"

static const char ps2video_path[] = "..\\kh2.ps2\\khps2\\ps2video";

enum { TIMER_HBLANK_COUNTING = 0x83 };

TBSET *sys_tb;
int tb_peak_reset;

// Red, green, blue and alpha from the most significant byte down.
#define TB_COLOUR(r, g, b) ((unsigned int)(r) << 24 | (unsigned int)(g) << 16 | (unsigned int)(b) << 8 | 128u)
const unsigned int def_cols[16] = {
    TB_COLOUR(0, 0, 0),       TB_COLOUR(68, 68, 68),    TB_COLOUR(0, 0, 136),     TB_COLOUR(0, 0, 255),
    TB_COLOUR(136, 0, 0),     TB_COLOUR(255, 0, 0),     TB_COLOUR(136, 0, 136),   TB_COLOUR(255, 0, 255),
    TB_COLOUR(0, 136, 0),     TB_COLOUR(0, 255, 0),     TB_COLOUR(0, 136, 136),   TB_COLOUR(0, 255, 255),
    TB_COLOUR(136, 136, 0),   TB_COLOUR(255, 255, 0),   TB_COLOUR(136, 136, 136), TB_COLOUR(255, 255, 255),
};

static TBSET *SetOrSystem(TBSET *set) { return set ? set : sys_tb; }

TBSET *tbsetCreate(const unsigned int *colours)
{
    TBSET *set = (TBSET *)KhMemAllocFn(sizeof(TBSET), ps2video_path, __LINE__);
    if (!set)
        return nullptr;
    for (int i = 0; i < 16; i++)
        set->colour[i] = colours ? colours[i] : def_cols[i];
    return set;
}

void tbsetDestroy(TBSET *set) { KhMemFreeFn(set, ps2video_path, __LINE__); }

void tbInit(void)
{
    HostBusWrite32(T1_MODE, TIMER_HBLANK_COUNTING);
    sys_tb = tbsetCreate(nullptr);
}

void tbslotBeginEx(TBSET *set, int slot, const char *label)
{
    set = SetOrSystem(set);
    slot &= 15;
    set->start[slot] = (unsigned int)KhPs2HBlankCount();
    set->label[slot] = label;
}

void tbslotBegin(TBSET *set, int slot) { tbslotBeginEx(set, slot, nullptr); }

// The counter is 16 bits wide: a wrap between begin and end is absorbed.
void tbslotEnd(TBSET *set, int slot)
{
    set = SetOrSystem(set);
    slot &= 15;
    set->totals[slot][1 - set->display[slot]] += ((unsigned int)KhPs2HBlankCount() - set->start[slot]) & 0xFFFF;
}

void tbslotReset(TBSET *set, int slot)
{
    set = SetOrSystem(set);
    slot &= 15;
    set->display[slot] = 1 - set->display[slot];
    set->totals[slot][1 - set->display[slot]] = 0;
}

// The bar, a quad from 5% down the viewport, a full viewport high for a
// total of PS2_REZ_H H-blanks. The colour word holds red in its top byte,
// the vertex red in its first.
static void DrawBar(int slot, unsigned int total, unsigned int colour)
{
    float left = (float)(slot + 1) * 0.025f * 3.0f, right = left + 0.025f;
    float top = 0.05f, bottom = 0.05f + (float)total / (float)PS2_REZ_H;
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    KHVTXTL quad[4];
    for (int i = 0; i < 4; i++) {
        quad[i] = KHVTXTL{};
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].q = 1.0f;
        for (int byte = 0; byte < 4; byte++)
            quad[i].rgba[byte] = (unsigned char)(colour >> (24 - 8 * byte));
    }
    KhRndrQuad2d(quad, nullptr);
}

// The last three digits of the total down the bar's column, the peak and
// the label near the bottom, all centred on the column.
static void DrawFigures(const TBSET *set, int slot, unsigned int total)
{
    int w = PS2_REZ_W, h = PS2_REZ_H;
    int x = 16 * (int)(3 * (slot + 1) * (int)(w * 0.025f) + w * 0.0125f);
    int units = 16 * (int)(h * 0.05f) + 3 * KhFntHeight;
    KhFntPrintEx(x, units - 2 * KhFntHeight, 2, "%d", total / 100 % 10);
    KhFntPrintEx(x, units - KhFntHeight, 2, "%d", total / 10 % 10);
    KhFntPrintEx(x, units, 2, "%d", total % 10);
    if (set->peak[slot])
        KhFntPrintEx(x, 16 * h - 2 * KhFntHeight + KhFntBase, 2, "%d", set->peak[slot]);
    if (set->label[slot])
        KhFntPrintEx(x, 16 * h - KhFntHeight + KhFntBase, 2, "%s", set->label[slot]);
}

// The system set is drawn as it stands; a caller's set is flipped slot by
// slot as it is drawn.
void tbRender(TBSET *set)
{
    bool flipping = set != nullptr;
    set = SetOrSystem(set);
    if (system_font)
        KhFntSet(system_font);
    for (int slot = 0; slot < 16; slot++) {
        unsigned int total = set->totals[slot][set->display[slot]];
        if (total) {
            if (set->peak[slot] < (int)total)
                set->peak[slot] = (int)total;
            DrawBar(slot, total, set->colour[slot]);
            if (system_font)
                DrawFigures(set, slot, total);
        }
        if (flipping)
            tbslotReset(set, slot);
        if (tb_peak_reset)
            set->peak[slot] = 0;
    }
    tb_peak_reset = 0;
}
