// 3D letters.
#include "demogame/font3d.h"

#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "khmath/khtrig.h"

#include <cstring>

// Draws a string as a row of 3D letter objects and records the box it covered. LoadFont3D reads
// the letter scene and InitFont3DTable finds the letters' objects in it, filling Font3DRemap,
// which Text3D uses to turn a character code into a table entry. That load has to come before the
// first text. The font3d_ box and advance are shared and overwritten by the next Text3D call, so a
// caller must read them before then.
enum {
    XWOBBLE_PERIOD = 300, // updates
    YWOBBLE_PERIOD = 240,
    XWOBBLE_STEP = 2750, // per letter, so that neighbours never turn together
    YWOBBLE_STEP = 1955,
};

static const float WOBBLE = 2731.0f; // about 15 degrees at most
static const float LETTER_DEPTH = 1.0f;

#define LETTER(code, name) {code, {}, name}
// The entry with code 0 stops the loop in InitFont3DTable. Space and lower-case letters have no
// entry, so they take up room without drawing.
Font3DEntry Font3DTab[FONT3D_ENTRIES + 1] = {
    LETTER('0', "no0"), LETTER('1', "no1"), LETTER('2', "no2"), LETTER('3', "no3"), LETTER('4', "no4"),
    LETTER('5', "no5"), LETTER('6', "no6"), LETTER('7', "no7"), LETTER('8', "no8"), LETTER('9', "no9"),
    LETTER('A', "a"),   LETTER('B', "b"),   LETTER('C', "c"),   LETTER('D', "d"),   LETTER('E', "e"),
    LETTER('F', "f"),   LETTER('G', "g"),   LETTER('H', "h"),   LETTER('I', "i"),   LETTER('J', "j"),
    LETTER('K', "k"),   LETTER('L', "l"),   LETTER('M', "m"),   LETTER('N', "n"),   LETTER('O', "o"),
    LETTER('P', "p"),   LETTER('Q', "q"),   LETTER('R', "r"),   LETTER('S', "s"),   LETTER('T', "t"),
    LETTER('U', "u"),   LETTER('V', "v"),   LETTER('W', "w"),   LETTER('X', "x"),   LETTER('Y', "y"),
    LETTER('Z', "z"),   LETTER('%', "percent"), LETTER('/', "forward_slash"), LETTER('?', "question_mark"),
    LETTER(':', "colon"), LETTER('.', "fullstop"), LETTER(0xF8, "third"),
    LETTER(0, nullptr),
};
#undef LETTER

signed char Font3DRemap[256];
float font3d_dx, font3d_dy;
float font3d_xleft, font3d_xmid, font3d_xright, font3d_ytop, font3d_ymid, font3d_ybottom;
float FONT3DSIZE = 0.07f, FONT3DYMUL = 2.0f;

void InitFont3DTable(KHGSCENE *scene)
{
    // Done before the null check: 0 is the entry of the digit 0, so a map left zeroed would draw
    // that digit for unknown characters.
    memset(Font3DRemap, -1, sizeof Font3DRemap);
    if (!scene)
        return;
    for (int i = 0; Font3DTab[i].code; i++)
        if (KhSpecialFind(scene, &Font3DTab[i].handle, Font3DTab[i].name))
            Font3DRemap[Font3DTab[i].code] = (signed char)i;
}

void LoadFont3D(void)
{
    int room = FONT3D_BUFFER_BYTES;
    font3d_scene = KhGScnRead("fonts\\font.gsc", font3d_buffer, &room);
    InitFont3DTable(font3d_scene);
}

static void SetBox(float left, float right, float top, float bottom)
{
    font3d_xleft = left;
    font3d_xright = right;
    font3d_xmid = (left + right) * 0.5f;
    font3d_ytop = top;
    font3d_ybottom = bottom;
    font3d_ymid = (top + bottom) * 0.5f;
}

// Going through int makes a negative angle wrap: -2731 becomes 62805, the same turn backwards.
static unsigned short Wobble(float turn) { return (unsigned short)(int)(turn * WOBBLE); }

void Text3D(const char *text, int flags, float x, float y, float sx, float sy, float sz)
{
    if (!text) {
        SetBox(x, x, y, y);
        return;
    }
    float dx = sx * 0.1f, dy = sy * 0.1f * FONT3DYMUL;
    font3d_dx = dx;
    font3d_dy = dy;
    int n = (int)strlen(text);
    switch (flags & (TEXT3D_BELOW | TEXT3D_ABOVE)) {
    case TEXT3D_ABOVE:
        y += dy / 2;
        break;
    case TEXT3D_BELOW:
        y -= dy / 2;
        break;
    }
    // Centre of the first letter. Four letters with dx 0.1 at x 0 begin at -0.35 right-aligned,
    // 0.05 left-aligned and -0.15 centred.
    float first;
    switch (flags & (TEXT3D_ALIGN_LEFT | TEXT3D_ALIGN_RIGHT)) {
    case TEXT3D_ALIGN_RIGHT:
        first = x - dx * n + dx / 2;
        break;
    case TEXT3D_ALIGN_LEFT:
        first = x + dx / 2;
        break;
    default:
        first = x - (dx * n / 2 - dx / 2);
    }
    int t = GlobalTimer.frames;
    // Taking the remainder first keeps the product within int; frame 75 of 300 gives 16384, a
    // quarter turn.
    unsigned short a = (unsigned short)(t % XWOBBLE_PERIOD * 65536 / XWOBBLE_PERIOD);
    unsigned short b = (unsigned short)(t % YWOBBLE_PERIOD * 65536 / YWOBBLE_PERIOD);
    float centre = first;
    for (int i = 0; i < n; i++) {
        // unsigned: character 248 is a letter of its own
        int entry = Font3DRemap[(unsigned char)text[i]];
        if (entry != -1)
            DrawPanel3DObject(Wobble(KhTrigSin(a)), Wobble(KhTrigCos(b)), font3d_scene, Font3DTab[entry].handle.special,
                              centre, y, LETTER_DEPTH, FONT3DSIZE * sx, FONT3DSIZE * sy, FONT3DSIZE * sz);
        a += XWOBBLE_STEP;
        b += YWOBBLE_STEP;
        centre += dx;
    }
    // An empty text gives a box of zero width, since both sides come to first - dx / 2.
    SetBox(first - dx / 2, first + (n - 1) * dx + dx / 2, y + dy / 2, y - dy / 2);
}
