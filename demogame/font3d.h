// 3D letters: the characters of the letter scene "fonts\font.gsc", one
// special object each, laid out along a line in HUD units with a slow
// wobble of their own.
#pragma once

#include "kh3d/khgscn.h"

enum { FONT3D_ENTRIES = 42 };

typedef struct Font3DEntry {
    int code; // 0 ends the table
    KHSPECIALHANDLE handle; // filled at load when the letter scene has the special
    const char *name;
} Font3DEntry;

extern Font3DEntry Font3DTab[FONT3D_ENTRIES + 1];
extern signed char Font3DRemap[256]; // Font3DTab entry of each character code, -1 none

// What the last Text3D call laid out: the letter advance and height, and the text's box.
extern float font3d_dx, font3d_dy;
extern float font3d_xleft, font3d_xmid, font3d_xright, font3d_ytop, font3d_ymid, font3d_ybottom;
extern float FONT3DSIZE, FONT3DYMUL;

// Text3D flags: which side of the text its reference point is on
enum {
    TEXT3D_BELOW = 1,       // the text hangs from y
    TEXT3D_ALIGN_LEFT = 2,  // the text starts at x
    TEXT3D_ABOVE = 4,       // the text stands on y
    TEXT3D_ALIGN_RIGHT = 8, // the text ends at x
};

void InitFont3DTable(KHGSCENE *scene); // null: no letters
void LoadFont3D(void);
// A null text only puts the box on (x, y); sx, sy and sz scale the letters.
void Text3D(const char *text, int flags, float x, float y, float sx, float sy, float sz);
