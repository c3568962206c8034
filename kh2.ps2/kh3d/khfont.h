// Bitmap fonts: a 256-entry character map and a table of glyph rectangles
// on one texture, drawn as textured sprites in the 2D stream; loaded from a
// .fnt and .bmp pair, from memory (the built-in font), or cut from a
// palettised picture. Text goes through a formatted print with a cursor,
// a scale, a pen colour and left, right or centred placement.
#pragma once

#include <cstdarg>
#include <cstddef>

typedef struct KHMTL KHMTL;

// A glyph's rectangle on the texture as fractions of the picture: uright is
// the column just right of the glyph, vbottom its last row.
typedef struct KHGLYPH {
    float uleft, vtop, uright, vbottom;
    unsigned char gwidth, gheight; // pixels
    unsigned char pad[2];
} KHGLYPH;
static_assert(sizeof(KHGLYPH) == 20, "the file's glyph entry");

// Also the .fnt file: little-endian, 288 + 20 x glyph count bytes.
typedef struct KHFONT {
    int reserved[2];
    float height_ratio; // not read
    int height;         // cell height, pixels
    float base_ratio;   // not read
    int base;           // pixels from the cell's top to the baseline
    KHMTL *mtl;         // set on loading; the file's value is ignored
    int nglyphs;
    unsigned char map[256]; // glyph of each character code
    KHGLYPH glyphs[1];      // nglyphs of them
} KHFONT;
static_assert(offsetof(KHFONT, map) == 32 && offsetof(KHFONT, glyphs) == 288, "the .fnt layout");

enum { KHFONT_HEADER_BYTES = 288, KHFONT_TEXT_BYTES = 1024 };

// The built-in font's files, laid into the program at build time.
extern "C" const unsigned char ariel16_fnt[], ariel16_bmp[];
enum { ARIEL16_FNT_BYTES = 2208 };

extern KHFONT *KhFntCur;
extern KHFONT *system_font;
extern int no_default_font; // non-zero: KhFntInit loads no built-in font
extern int khfnt_init;
extern int scale_x, scale_y;  // 16 is natural size
extern int crsr_x, crsr_y;    // GS drawing coordinates, 1/16 pixel: the next glyph's top-left
extern int fnt_fg_rgba[4];    // the pen; 128 is 1.0
extern int KhFntHeight, KhFntBase; // 1/16 pixel, of the current font and scale
extern int KhFntPrintLength; // widest line of the last text printed or measured, 1/16 pixel
extern int KhFntPrintHeight; // lines x KhFntHeight of the last text measured

void KhFntInit(void);
void KhFntClose(void);
KHFONT *KhFntLoad(const char *name); // name.fnt and name.bmp
KHFONT *KhFntLoadMem(const void *font, int size, const void *bmp);
// Cuts glyphs for the characters of list (at most 256) out of an 8-bit
// picture, in order, left to right, one cell row of h pixels after another.
KHFONT *KhFntCreate(const char *path, int h, int baseline, int background, const char *list);
void KhFntDestroy(KHFONT *font);
int KhFntSet(KHFONT *font); // null: the system font; returns KhFntBase
void KhFntScale(int sx, int sy);
void KhFntSetPen(unsigned int colour); // bytes 0 to 3: red, green, blue, alpha

// Positions in 1/16 pixel from the screen's top-left corner.
void KhFntMoveAbs(int x, int y); // y is the baseline
void KhFntMoveRel(int dx, int dy);
void KhFntPos(int *x, int *y); // the top of the cell

// Formatted text, cut at KHFONT_TEXT_BYTES - 1 characters. The prints
// return KhFntPrintLength; alignment 0 puts the left edge at x, 1 the
// right edge, 2 the centre, others keep the cursor.
int KhFntPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
int KhFntPrintV(const char *format, va_list args);
int KhFntPrintEx(int x, int y, int alignment, const char *format, ...) __attribute__((format(printf, 4, 5)));
int KhFntPrintLen(const char *format, ...) __attribute__((format(printf, 1, 2)));
int KhFntPrintLenV(const char *format, va_list args);
