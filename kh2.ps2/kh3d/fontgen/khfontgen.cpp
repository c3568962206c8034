// Build-time tool: renders a font from a TrueType face into the engine's
// font record and its 4-bit picture: the built-in font (cell 16), which the
// engine embeds, or a larger one for a disc. The same face and FreeType give
// the same bytes on every build.
//
//   khfontgen <face.ttf> <out.fnt> <out.bmp> [cell]
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Cell height and baseline, pixels, and the square picture's side; the
// baseline and the picture grow with the cell from the built-in font's.
int cell = 16, base = 13, picture = 128;
constexpr int GLYPHS = 96;                   // the blank, then the drawn glyphs
constexpr int BLANK_WIDTH = 3;
constexpr int RECORD_BYTES = 288 + 20 * GLYPHS;

// Drawn in this order as glyphs 1 to 95; the backquote is drawn but left
// unmapped, so it uses the blank as every code outside the font does.
std::vector<int> DrawnCodes()
{
    std::vector<int> codes;
    for (int c = 33; c <= 126; c++)
        codes.push_back(c);
    codes.push_back(163);
    return codes;
}

struct Glyph {
    int x = 0, row = 0, width = 0; // width: the advance plus the empty column after it
    std::vector<uint8_t> ink;      // cell rows of width pixels, 1 = ink
};

// Renders one code unsmoothed into its cell; false when its ink does not
// fit above and below the baseline.
bool Render(FT_Face face, int code, Glyph *glyph)
{
    if (FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    int rows = (int)bitmap.rows, columns = (int)bitmap.width;
    int top = base - slot->bitmap_top;
    if (rows && (top < 0 || top + rows > cell))
        return false;
    int left = slot->bitmap_left > 0 ? slot->bitmap_left : 0;
    int advance = (int)((slot->advance.x + 32) >> 6);
    int box = advance > left + columns ? advance : left + columns;
    glyph->width = box + 1;
    glyph->ink.assign((size_t)cell * glyph->width, 0);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
            const unsigned char *line = bitmap.buffer + y * bitmap.pitch;
            if (line[x >> 3] & (0x80 >> (x & 7)))
                glyph->ink[(size_t)(top + y) * glyph->width + left + x] = 1;
        }
    return true;
}

// Rows of cells from column 1, so that the top-left texel stays empty for
// the blank glyph to sample.
bool Pack(std::vector<Glyph> &glyphs)
{
    int x = 1, row = 0;
    for (Glyph &g : glyphs) {
        if (g.width + 1 > picture)
            return false;
        if (x + g.width > picture) {
            x = 1;
            row++;
        }
        if ((row + 1) * cell > picture)
            return false;
        g.x = x;
        g.row = row;
        x += g.width;
    }
    return true;
}

bool RenderAll(FT_Face face, int pixels, std::vector<Glyph> *glyphs)
{
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels))
        return false;
    glyphs->clear();
    for (int code : DrawnCodes()) {
        Glyph g;
        if (!Render(face, code, &g))
            return false;
        glyphs->push_back(g);
    }
    return Pack(*glyphs);
}

void Put32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(v >> (8 * i));
}

void PutFloat(std::vector<uint8_t> &out, size_t at, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, at, v);
}

std::vector<uint8_t> Record(const std::vector<Glyph> &glyphs)
{
    std::vector<uint8_t> out(RECORD_BYTES, 0);
    PutFloat(out, 8, cell / 480.0f);
    Put32(out, 12, cell);
    PutFloat(out, 16, base / 480.0f);
    Put32(out, 20, base);
    Put32(out, 28, GLYPHS);
    std::vector<int> codes = DrawnCodes();
    for (size_t i = 0; i < codes.size(); i++)
        if (codes[i] != '`')
            out[32 + codes[i]] = (uint8_t)(i + 1);
    size_t blank = 288;
    out[blank + 16] = BLANK_WIDTH;
    out[blank + 17] = cell;
    for (size_t i = 0; i < glyphs.size(); i++) {
        const Glyph &g = glyphs[i];
        size_t at = 288 + 20 * (i + 1);
        int top = g.row * cell;
        PutFloat(out, at, (float)g.x / picture);
        PutFloat(out, at + 4, (float)top / picture);
        PutFloat(out, at + 8, (float)(g.x + g.width) / picture);
        PutFloat(out, at + 12, (float)(top + cell - 1) / picture);
        out[at + 16] = (uint8_t)g.width;
        out[at + 17] = cell;
    }
    return out;
}

// 4-bit BMP: rows bottom-up, the first pixel of a byte in its high nibble;
// entry 1 is white with alpha 128, stored as the engine reads it from memory.
std::vector<uint8_t> Picture(const std::vector<Glyph> &glyphs)
{
    const int bmp_bytes = 14 + 40 + 16 * 4 + picture * picture / 2;
    std::vector<uint8_t> pixels((size_t)picture * picture, 0);
    for (const Glyph &g : glyphs)
        for (int y = 0; y < cell; y++)
            for (int x = 0; x < g.width; x++)
                pixels[(size_t)(g.row * cell + y) * picture + g.x + x] = g.ink[(size_t)y * g.width + x];
    std::vector<uint8_t> out(bmp_bytes, 0);
    const int offset = 14 + 40 + 16 * 4;
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, bmp_bytes);
    Put32(out, 10, offset);
    Put32(out, 14, 40);
    Put32(out, 18, picture);
    Put32(out, 22, picture);
    out[26] = 1;
    out[28] = 4;
    Put32(out, 34, picture * picture / 2);
    Put32(out, 46, 16);
    const uint8_t white[4] = {255, 255, 255, 128};
    memcpy(&out[54 + 4], white, 4);
    for (int row = 0; row < picture; row++) {
        const uint8_t *line = &pixels[(size_t)(picture - 1 - row) * picture];
        uint8_t *dest = &out[offset + (size_t)row * picture / 2];
        for (int x = 0; x < picture; x += 2)
            dest[x / 2] = (uint8_t)(line[x] << 4 | line[x + 1]);
    }
    return out;
}

bool Write(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s face.ttf out.fnt out.bmp [cell]\n", argv[0]);
        return 2;
    }
    if (argc == 5) {
        int given = atoi(argv[4]);
        if (given < 16 || given > 64 || given % 16) {
            fprintf(stderr, "khfontgen: the cell is 16, 32, 48 or 64 pixels\n");
            return 2;
        }
        base = base * given / cell;
        picture = picture * given / cell;
        cell = given;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        fprintf(stderr, "khfontgen: cannot open %s\n", argv[1]);
        return 1;
    }
    // The largest size whose glyphs fit the cell and the picture.
    std::vector<Glyph> glyphs;
    int pixels = cell * 2;
    while (pixels > 0 && !RenderAll(face, pixels, &glyphs))
        pixels--;
    if (pixels == 0) {
        fprintf(stderr, "khfontgen: no size of %s fits\n", argv[1]);
        return 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!Write(argv[2], Record(glyphs)) || !Write(argv[3], Picture(glyphs))) {
        fprintf(stderr, "khfontgen: cannot write the font\n");
        return 1;
    }
    printf("khfontgen: %d pixels\n", pixels);
    return 0;
}
