// What the toolkit's files share: drawing in toolkit pixels (x reaches the
// integer 2D calls times 16, y times 8) with the toolkit's materials, and
// label placement from the current font's height.
#pragma once

enum {
    EDUI_BLACK = 0x80000000,
    EDUI_WHITE = 0x80FFFFFF,
};

int eduiRowHeight(void); // R = (F + F / 4) / 8, F the current font's height
int eduiHalfRow(void);   // H = (F + F / 4) / 16
// The renderer y of a label's baseline, centred in a row `row` high at y.
int eduiLabelY(int y, int row);
void eduiPrint(int x, int y, int row, int alignment, unsigned int pen, const char *text);
void eduiRect(int x, int y, int w, int h, unsigned int colour);                       // background material
void eduiGradRect(int x, int y, int w, int h, unsigned int left, unsigned int right); // background material
void eduiLine(int x0, int y0, int x1, int y1, unsigned int colour);                   // material 0
void eduiOutline(int x, int y, int w, int h, unsigned int colour);                    // material 0
void eduiMarker(int x, int top, int bottom, unsigned int colour);                     // lines at x - 1, x and x + 1
unsigned int eduiPackColour(float red, float green, float blue);                      // each channel trunc(c x 255)
