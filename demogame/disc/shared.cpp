// The files every level shares: the loading picture's halves, the loading
// font, the shadow's gradient, the crate explosion's picture, the particles'
// picture and the general effects.
#include "demogame/disc/beside.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/font5x7.h"
#include "demogame/disc/logo.h"
#include "writers/bmpwrite.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The loading font's characters in the order the game cuts them.
static const char load_font_chars[] = "ABCDEFGHIJ&KLMNOPQRST!UVWXYZ0123456789/?,.:;\"-wlbc";

constexpr int PAL_ENTRIES = 256;
constexpr int OPAQUE = 0x80;
constexpr int FONT_PICTURE = 256;
constexpr int FONT_CELL = 32; // rows of a cell
constexpr int FONT_DOT = 4;   // pixels a dot
constexpr int FONT_GAP = 4;   // empty columns between letters
constexpr int FONT_INK = 1;   // palette entry; 0 is the background
constexpr int SHADOW_SIDE = 64;
constexpr int BOX_SIDE = 256;
constexpr int PARTICLE_SIDE = 256;

static std::string PaletteEntry(LogoRgb colour) { return {(char)colour.b, (char)colour.g, (char)colour.r, (char)OPAQUE}; }

// Rows of an 8-bit picture given top down, stored bottom up.
static std::string Bmp8(const std::string &palette, const std::vector<std::string> &rows_top_down)
{
    std::string rows;
    for (auto row = rows_top_down.rbegin(); row != rows_top_down.rend(); ++row)
        rows += *row;
    return BmpFile(8, (int)rows_top_down[0].size(), (int)rows_top_down.size(), palette, rows);
}

// Half h of the loading picture; its palette is the picture's whole one.
static std::string LogoBmp(int h)
{
    std::string palette;
    for (int entry = 0; entry < LOGO_ENTRIES; entry++)
        palette += PaletteEntry(LogoPaletteColour(entry));
    palette.resize(PAL_ENTRIES * 4, '\0');
    // Past the shown corner the right and bottom edges go on halfway, then
    // the left and top ones: the filter meets those when it wraps round
    // from the first column and row.
    auto edge = [](int at, int shown, int whole) { return at < (shown + whole) / 2 ? std::min(at, shown - 1) : 0; };
    std::vector<std::string> rows(LOGO_HEIGHT, std::string(LOGO_WIDTH, '\0'));
    for (int y = 0; y < LOGO_HEIGHT; y++)
        for (int x = 0; x < LOGO_WIDTH; x++)
            rows[y][x] = (char)LogoPixel(h * LOGO_SHOWN_WIDTH + edge(x, LOGO_SHOWN_WIDTH, LOGO_WIDTH),
                                         edge(y, LOGO_SHOWN_HEIGHT, LOGO_HEIGHT));
    return Bmp8(palette, rows);
}

// Each letter's dots as FONT_DOT square pixels on a cell row of its own
// height, the letters left to right with FONT_GAP empty columns between.
static std::string LoadingFontBmp(void)
{
    std::string palette = PaletteEntry({0, 0, 0}) + PaletteEntry({255, 255, 255});
    palette.resize(PAL_ENTRIES * 4, '\0');
    std::vector<std::string> rows(FONT_PICTURE, std::string(FONT_PICTURE, '\0'));
    const int width = FONT5X7_COLUMNS * FONT_DOT, top = (FONT_CELL - FONT5X7_ROWS * FONT_DOT) / 2;
    int x = FONT_GAP, y = 0;
    for (const char *c = load_font_chars; *c; c++) {
        if (x + width + FONT_GAP > FONT_PICTURE)
            x = FONT_GAP, y += FONT_CELL;
        const unsigned char *letter = Font5x7Rows((unsigned char)*c);
        for (int row = 0; row < FONT5X7_ROWS * FONT_DOT; row++)
            for (int column = 0; column < width; column++)
                if (letter[row / FONT_DOT] & 0x10 >> column / FONT_DOT)
                    rows[y + top + row][x + column] = FONT_INK;
        x += width + FONT_GAP;
    }
    return Bmp8(palette, rows);
}

// Raw 32-bit pictures hold each pixel as R, G, B, A: the loader reverses
// each pixel into the texture's order, alpha first.
static void PutRawPixel(std::string &raw, int at, LogoRgb colour, int alpha)
{
    raw[4 * at] = (char)colour.r;
    raw[4 * at + 1] = (char)colour.g;
    raw[4 * at + 2] = (char)colour.b;
    raw[4 * at + 3] = (char)alpha;
}

// Grey, opaque in the middle and fading to clear at the rim.
static std::string ShadowGradient(void)
{
    std::string raw(SHADOW_SIDE * SHADOW_SIDE * 4, '\0');
    const float middle = (SHADOW_SIDE - 1) / 2.0f;
    for (int y = 0; y < SHADOW_SIDE; y++)
        for (int x = 0; x < SHADOW_SIDE; x++) {
            float rim = std::hypot(x - middle, y - middle) / (SHADOW_SIDE / 2.0f);
            PutRawPixel(raw, y * SHADOW_SIDE + x, {128, 128, 128}, (int)(OPAQUE * std::max(0.0f, 1.0f - rim)));
        }
    return raw;
}

// Planks of a crate: light wood with dark seams and a dark frame.
static std::string CrateBox(void)
{
    constexpr int FRAME = 16, PLANK = 28, SEAM = 3;
    std::string raw(BOX_SIDE * BOX_SIDE * 4, '\0');
    for (int y = 0; y < BOX_SIDE; y++)
        for (int x = 0; x < BOX_SIDE; x++) {
            bool frame = x < FRAME || y < FRAME || x >= BOX_SIDE - FRAME || y >= BOX_SIDE - FRAME;
            bool seam = (y - FRAME) % PLANK < SEAM;
            int grain = (x * 7 + y * 3) % 23;
            LogoRgb wood = {(unsigned char)(180 + grain), (unsigned char)(120 + grain), (unsigned char)(60 + grain / 2)};
            PutRawPixel(raw, y * BOX_SIDE + x, frame ? LogoRgb{90, 55, 25} : seam ? LogoRgb{70, 40, 20} : wood, OPAQUE);
        }
    return raw;
}

// The particles' picture: a soft round speck, grey so that an effect's
// colours show as they are, its edge fading to clear.
static std::string ParticlePage(void)
{
    std::string raw(PARTICLE_SIDE * PARTICLE_SIDE * 4, '\0');
    const float middle = (PARTICLE_SIDE - 1) / 2.0f;
    for (int y = 0; y < PARTICLE_SIDE; y++)
        for (int x = 0; x < PARTICLE_SIDE; x++) {
            float rim = std::max(0.0f, 1.0f - std::hypot(x - middle, y - middle) / (PARTICLE_SIDE / 2.0f));
            PutRawPixel(raw, y * PARTICLE_SIDE + x, {128, 128, 128}, (int)(OPAQUE * rim * rim));
        }
    return raw;
}

bool WriteSharedFiles(const std::string &disc)
{
    for (int h = 0; h < 2; h++)
        if (!WriteDiscFile(disc, LOGO_HALF_NAMES[h], LogoBmp(h)))
            return false;
    return WriteDiscFile(disc, "stuff\\testfont.bmp", LoadingFontBmp()) &&
           WriteDiscFile(disc, "stuff\\gradient.raw", ShadowGradient()) &&
           WriteDiscFile(disc, "stuff\\box.raw", CrateBox()) &&
           WriteDiscFile(disc, "gfx\\particle.raw", ParticlePage()) &&
           WriteDiscFile(disc, "stuff\\general.ptl", GeneralEffectFile());
}
