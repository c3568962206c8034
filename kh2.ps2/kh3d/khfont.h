// The renderer's text as the engine base uses it. No font exists yet, so
// the system font is null and nothing is printed.
#pragma once

typedef struct KHFONT KHFONT;

extern KHFONT *system_font;
extern int KhFntHeight, KhFntBase; // 1/16 pixel, of the current font

// Makes the font (null: the system font) current; returns KhFntBase.
int KhFntSet(KHFONT *font);

// Prints at (x, y) in 1/16 pixel from the render area's top-left corner:
// alignment 0 left edge at x, 1 right edge, 2 centred.
void KhFntPrintEx(int x, int y, int alignment, const char *format, ...) __attribute__((format(printf, 4, 5)));
