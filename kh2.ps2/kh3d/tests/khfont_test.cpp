// Bitmap fonts: the built-in font, loading and the malformed records
// refused, cutting a font from a picture, and printing and measuring with
// the cursor, scale, pen and alignments.
#include "kh3d/tests/scenetest.h"

#include "kh3d/khfont.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Screen origin in the GS's 4096 x 4096 drawing space, in sixteenths of a pixel: the centre 2048
// less half of a 640 x 224 screen. OFFSET_X is 27648 and OFFSET_Y 30976.
enum { OFFSET_X = (2048 - 320) * 16, OFFSET_Y = (2048 - 112) * 16 };

// Writes little-endian, lowest byte first, over bytes that must already exist: the string is not
// grown. A negative value arrives as its two's complement, so -1 stores four 0xFF bytes.
static void Put32(std::string &s, size_t at, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(value >> 8 * i);
}

static void PutFloat(std::string &s, size_t at, float f)
{
    // Copies the bit pattern; a plain conversion to unsigned would turn 5/32 into 0.
    unsigned int w;
    memcpy(&w, &f, 4);
    Put32(s, at, w);
}

static unsigned int Bits(float f)
{
    unsigned int b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// The fixture picture: 32 x 8 pixels of 8 bits, glyph A's ink in columns
// 1 to 4 and B's in 6 to 11.
static std::string Picture(void)
{
    // 256 entries of four bytes, the fourth being alpha. Only alpha is set, so the colours stay
    // black; the glyphs are told apart by index, 1 for ink and 0 for background.
    std::string palette(1024, '\0');
    for (int i = 0; i < 256; i++)
        palette[4 * i + 3] = 0x10;
    // All eight rows are alike, so the bottom-up row order of a BMP makes no difference, and 32
    // bytes a row need no padding to a multiple of four.
    std::string rows(32 * 8, '\0');
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++)
            rows[y * 32 + x] = (x >= 1 && x <= 4) || (x >= 6 && x <= 11) ? 1 : 0;
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file size is 54 + 1024 + 256 = 1334 and the pixels start at 1078. Both hold only while
    // header, palette and rows are joined in that order.
    Put32(bmp, 2, (unsigned int)(54 + palette.size() + rows.size()));
    Put32(bmp, 10, (unsigned int)(54 + palette.size()));
    Put32(bmp, 14, 40);
    Put32(bmp, 18, 32);
    Put32(bmp, 22, 8);
    bmp[26] = 1;
    bmp[28] = 8;
    return bmp + palette + rows;
}

// The fixture record: cell 8, baseline 6; glyph 0 a blank 2 wide, A 4 wide,
// B 6 wide; the tab draws as B.
static std::string Record(void)
{
    // The layout is 32 bytes of header, a 256-byte map from character code to glyph number, then
    // 20 bytes a glyph, 348 in all. The header words set are the cell height at 12, the baseline
    // at 20 and the glyph count at 28. Codes left at 0 in the map fall to the blank.
    std::string fnt(288 + 3 * 20, '\0');
    Put32(fnt, 12, 8);
    Put32(fnt, 20, 6);
    Put32(fnt, 28, 3);
    fnt[32 + 'A'] = 1;
    fnt[32 + 'B'] = 2;
    fnt[32 + '\t'] = 2;
    // The blank has a width and a height but texture coordinates of zero.
    fnt[288 + 16] = 2;
    fnt[288 + 17] = 8;
    const struct {
        int x, w;
    } glyphs[2] = {{1, 4}, {6, 6}};
    for (int i = 0; i < 2; i++) {
        size_t at = 288 + 20 * (i + 1);
        // Coordinates are fractions of the 32 x 8 picture, and the right edge is one past the last
        // ink column: A runs from 1/32 to 5/32, B from 6/32 to 12/32. The top at offset 4 stays 0,
        // and the bottom stops a row short of the cell, at 7/8.
        PutFloat(fnt, at, glyphs[i].x / 32.0f);
        PutFloat(fnt, at + 8, (glyphs[i].x + glyphs[i].w) / 32.0f);
        PutFloat(fnt, at + 12, 7 / 8.0f);
        fnt[at + 16] = (char)glyphs[i].w;
        fnt[at + 17] = 8;
    }
    return fnt;
}

static void StartFonts(void)
{
    StartRenderer();
    KhFileInit(KHFILE_HOST);
    KhRndrBeginScene(-1);
}

static KHFONT *LoadFixture(void)
{
    // Files are stored under upper-case names and asked for in lower case without an extension.
    // StartFonts must have run first. The font becomes current and also goes back to the caller,
    // who may destroy it.
    PutHostFile("FIX.FNT", Record());
    PutHostFile("FIX.BMP", Picture());
    KHFONT *font = KhFntLoad("fix");
    KhFntSet(font);
    return font;
}

// The packet of a second print: the first has switched the material.
static unsigned int *PrintPacket(const std::function<void()> &print)
{
    // The callback runs twice, so it must set its own cursor and counters, or the second packet
    // would start where the first ended. The write point taken between the runs is where the
    // second packet begins.
    print();
    unsigned int *at = WritePoint(rndrstream_2d);
    print();
    return at;
}

struct SPRITEXY {
    int x0, y0, x1, y1;
};

// The sprites of a print packet, corner by corner.
static std::vector<SPRITEXY> Sprites(const unsigned int *packet)
{
    // Twelve words lie ahead of the sprite tag: the DMA tag, the A+D tag and the colour write. The
    // low 15 bits are the loop count, without the EOP bit. A loop is one ST and one XYZ2, a glyph
    // two loops or 16 words, so its corners are at words 4 and 12.
    const unsigned int *gif = packet + 12;
    unsigned int loops = gif[0] & 0x7FFF;
    std::vector<SPRITEXY> sprites;
    for (unsigned int i = 0; i < loops / 2; i++) {
        const unsigned int *q = gif + 4 + 16 * i;
        sprites.push_back({(int)q[4], (int)q[5], (int)q[12], (int)q[13]});
    }
    return sprites;
}

TEST(KhFntInit, LoadsTheBuiltInFontWithItsMetrics)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        ASSERT_NE(system_font, nullptr);
        EXPECT_EQ(KhFntCur, system_font);
        EXPECT_EQ(system_font->height, 16);
        EXPECT_EQ(system_font->base, 13);
        EXPECT_EQ(system_font->nglyphs, 96);
        // Metrics are eight units a row at scale 16: 16 * 8 = 128 and 13 * 8 = 104. Scale 32
        // doubles both.
        EXPECT_EQ(KhFntHeight, 128);
        EXPECT_EQ(KhFntBase, 104);
        KhFntScale(32, 32);
        EXPECT_EQ(KhFntHeight, 256);
        EXPECT_EQ(KhFntBase, 208);
        KhFntScale(16, 16);

        const KHGLYPH &blank = system_font->glyphs[0];
        EXPECT_EQ(blank.gwidth, 3);
        EXPECT_EQ(blank.uleft + blank.vtop + blank.uright + blank.vbottom, 0.0f);
        for (int c : {0, 9, 32, 96, 127, 162, 255})
            EXPECT_EQ(system_font->map[c], 0) << c << " is unmapped";
        // Glyph 0 is skipped below and never marked. The 94 codes from 33 to 126 less the
        // backquote, plus 163, mark 94 of the 96 glyphs, so one glyph besides the blank has no
        // code.
        std::vector<bool> used(96);
        for (int c = 0; c < 256; c++) {
            int g = system_font->map[c];
            if (g == 0)
                continue;
            EXPECT_TRUE((c >= 33 && c <= 126 && c != '`') || c == 163) << c;
            EXPECT_FALSE(used[g]) << "one glyph per code";
            used[g] = true;
            const KHGLYPH &glyph = system_font->glyphs[g];
            EXPECT_GT(glyph.uright, glyph.uleft) << c;
            EXPECT_FLOAT_EQ(glyph.uright - glyph.uleft, glyph.gwidth / 128.0f) << c;
            EXPECT_FLOAT_EQ(glyph.vbottom - glyph.vtop, 15 / 128.0f) << c;
            EXPECT_EQ(glyph.gheight, 16);
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), true), 94) << "93 codes from 33 to 126, and 163";

        // The picture: 4-bit, palette entry 1 white at alpha 128 as stored,
        // the top-left texel (high nibble of the last stored row's first byte) empty.
        EXPECT_EQ(ariel16_bmp[28], 4);
        // 54 bytes of header, 16 palette entries of 4 and 128 rows of 64 bytes make 8310. Pixels
        // therefore start at 118, and since rows are stored bottom-up, row 127 is the top one.
        EXPECT_EQ(ariel16_bmp[2] | ariel16_bmp[3] << 8, 8310);
        const unsigned char white[8] = {0, 0, 0, 0, 255, 255, 255, 128};
        EXPECT_EQ(memcmp(ariel16_bmp + 54, white, 8), 0);
        EXPECT_EQ(ariel16_bmp[118 + 127 * 64] >> 4, 0);

        KHFONT *loaded = system_font;
        KhFntInit();
        EXPECT_EQ(system_font, loaded) << "loaded once";
        KhFntClose();
        EXPECT_EQ(system_font, nullptr);
        EXPECT_EQ(KhFntCur, nullptr) << "the closed font is no longer current";
        // Set after the close, when no font is left, so a null system_font shows that KhFntInit
        // honoured the flag.
        no_default_font = 1;
        KhFntInit();
        EXPECT_EQ(system_font, nullptr);
    });
}

CONSOLE_TEST(KhFntPrint, WritesOnePacketOfSpritesWithThePen)
{
    InFreshProcess([] {
        StartFonts();
        KHFONT *font = LoadFixture();
        EXPECT_EQ(KhFntBase, 48);
        // The pen's lowest byte is red: 0x40, 0x80, 0xFF and 0x00 come out as 64, 128, 255 and 0.
        KhFntSetPen(0x00FF8040);
        EXPECT_EQ(fnt_fg_rgba[0], 64);
        EXPECT_EQ(fnt_fg_rgba[1], 128);
        EXPECT_EQ(fnt_fg_rgba[2], 255);
        EXPECT_EQ(fnt_fg_rgba[3], 0);
        int length = 0;
        const unsigned int *p = PrintPacket([&] {
            // KhFntPrint returns this running total, so it is cleared in each run; otherwise the
            // second run would add to the length of the first.
            KhFntPrintLength = 0;
            KhFntMoveAbs(1600, 800);
            length = KhFntPrint("%c%s", 'A', "B");
        });
        EXPECT_EQ(rndrstream_2d->mtl, font->mtl);
        EXPECT_EQ(p[0] >> 28, 1u) << "CNT";
        EXPECT_EQ(p[0] >> 16 & 0xFF, 14u) << "TEXTPRINT";
        EXPECT_EQ(p[2], 0x10000000u);
        // The DIRECT code must carry the same quadword count as the DMA tag, since both cover the
        // same data.
        EXPECT_EQ(p[3], 0x50000000u | (p[0] & 0xFFFF));
        EXPECT_EQ(p[4], 0x8001u) << "one A+D write, EOP";
        EXPECT_EQ(p[5], 1u << 28);
        EXPECT_EQ(p[6], 0xEu);
        EXPECT_EQ(p[8], 0x00FF8040u) << "the pen";
        EXPECT_EQ(p[9], Bits(1.0f)) << "Q 1.0, whatever the last ST left";
        EXPECT_EQ(p[10], 1u) << "RGBAQ";
        EXPECT_EQ(p[12] & 0xFFFF, 0x8004u) << "two loops a glyph";
        EXPECT_EQ(p[13], 2u << 28 | 6u << 15 | 1u << 14) << "NREG 2, SPRITE, PRE";
        EXPECT_EQ(p[14], 0x52u) << "ST, XYZ2";
        EXPECT_EQ(p[16], Bits(1 / 32.0f)) << "A's uleft";
        EXPECT_EQ(p[18], Bits(1.0f));
        EXPECT_EQ(p[24], Bits(5 / 32.0f)) << "A's uright";
        EXPECT_EQ(p[25], Bits(7 / 8.0f)) << "A's vbottom";
        // The cursor marks the baseline, so a sprite's top lies KhFntBase above it: 6 rows * 8 =
        // 48.
        const int x = OFFSET_X + 1600, y = OFFSET_Y + 800 - 48;
        std::vector<SPRITEXY> sprites = Sprites(p);
        ASSERT_EQ(sprites.size(), 2u);
        EXPECT_EQ(sprites[0].x0, x);
        EXPECT_EQ(sprites[0].y0, y);
        EXPECT_EQ(sprites[0].x1, x + 48) << "width - 1 pixels";
        EXPECT_EQ(sprites[0].y1, y + 56) << "height - 1 half lines";
        // B starts where A's sprite ends: each glyph advances by its width less one, A by 3 * 16 =
        // 48 and B by 5 * 16 = 80, which gives the length of 128.
        EXPECT_EQ(sprites[1].x0, x + 48);
        EXPECT_EQ(sprites[1].x1, x + 48 + 80);
        EXPECT_EQ(length, 128);
        EXPECT_EQ(crsr_x, x + 128);

        p = PrintPacket([] {
            KhFntScale(32, 32);
            KhFntMoveAbs(0, 0);
            KhFntPrint("A");
        });
        sprites = Sprites(p);
        EXPECT_EQ(sprites[0].x1 - sprites[0].x0, 96);
        EXPECT_EQ(sprites[0].y1 - sprites[0].y0, 112);
    });
}

CONSOLE_TEST(KhFntPrint, NewlineReturnsToTheStartAndCarriageReturnToTheOrigin)
{
    InFreshProcess([] {
        StartFonts();
        LoadFixture();
        // A newline goes back to the x given to KhFntMoveAbs; a carriage return sets the raw
        // cursor to 0, without even OFFSET_X. Both move down a line. The tab adds neither a sprite
        // nor an advance, so B follows A directly at 48.
        const struct {
            const char *text;
            int second_x;
            size_t sprites;
        } cases[] = {
            {"A\nB", OFFSET_X + 1600, 2},
            {"A\rB", 0, 2},
            {"A\tB", OFFSET_X + 1600 + 48, 2},
        };
        for (const auto &c : cases) {
            const unsigned int *p = PrintPacket([&] {
                // Printing adds a line height for each break, so one line leaves this at 0,
                // whereas KhFntPrintLen counts the first line too.
                KhFntPrintHeight = 0;
                KhFntMoveAbs(1600, 800);
                KhFntPrint("%s", c.text);
            });
            std::vector<SPRITEXY> sprites = Sprites(p);
            ASSERT_EQ(sprites.size(), c.sprites) << "a tab draws nothing";
            int lines = c.text[1] == '\t' ? 0 : 1;
            EXPECT_EQ(sprites[1].x0, c.second_x) << c.text[1] + 0;
            EXPECT_EQ(sprites[1].y0, sprites[0].y0 + lines * KhFntHeight) << c.text[1] + 0;
            EXPECT_EQ(KhFntPrintHeight, lines * KhFntHeight);
        }
    });
}

CONSOLE_TEST(KhFntPrintLen, MeasuresFullWidthsAndLines)
{
    InFreshProcess([] {
        StartFonts();
        LoadFixture();
        // Measuring takes the full width at 16 units a pixel, so AB is (4 + 6) * 16 = 160 although
        // printing it advances only 128. The length is that of the widest line, not the sum, and a
        // trailing break counts as one more line.
        const struct {
            const char *text;
            int length, lines;
        } cases[] = {
            {"", 0, 1},
            {"A", 64, 1},
            {"AB", 160, 1},
            {"A\tA", 64 + 96 + 64, 1}, // the tab measures as the glyph it maps to
            {"AB\nA", 160, 2},
            {"A\rAB\n", 160, 3},
            {"C", 32, 1}, // unmapped: the blank
        };
        unsigned char *free = rndrstream_free;
        for (const auto &c : cases) {
            EXPECT_EQ(KhFntPrintLen("%s", c.text), c.length) << c.text;
            EXPECT_EQ(KhFntPrintLength, c.length);
            EXPECT_EQ(KhFntPrintHeight, c.lines * KhFntHeight) << c.text;
        }
        EXPECT_EQ(rndrstream_free, free) << "measuring draws nothing";

        std::string longer(2000, 'A');
        EXPECT_EQ(KhFntPrintLen("%s", longer.c_str()), 1023 * 64) << "cut at 1023 characters";
        KhFntMoveAbs(0, 0);
        // Printing adds to the total left by the measurement above, so it is cleared first. The
        // same cut applies, at A's printed advance of 48.
        KhFntPrintLength = 0;
        EXPECT_EQ(KhFntPrint("%s", longer.c_str()), 1023 * 48);
    });
}

CONSOLE_TEST(KhFntPrintEx, PlacesTheMeasuredTextByTheAlignment)
{
    InFreshProcess([] {
        StartFonts();
        LoadFixture();
        // Alignment works from the measured 160, not the printed 128: 1 takes off all of it and 2
        // half. A value such as 7 ignores the given position.
        const struct {
            int alignment, first_x;
        } cases[] = {
            {0, OFFSET_X + 3200},
            {1, OFFSET_X + 3200 - 160}, // the measured width ends at x
            {2, OFFSET_X + 3200 - 80},
            {7, 1234}, // the cursor where it was
        };
        for (const auto &c : cases) {
            const unsigned int *p = PrintPacket([&] {
                // A raw cursor value, already in drawing space, so OFFSET_X is not added to the
                // expected x.
                crsr_x = 1234;
                KhFntPrintEx(3200, 1600, c.alignment, "AB");
            });
            EXPECT_EQ(Sprites(p)[0].x0, c.first_x) << c.alignment;
            if (c.alignment != 7) {
                EXPECT_EQ(Sprites(p)[0].y0, OFFSET_Y + 1600 - KhFntBase);
            }
        }
        int x, y;
        KhFntMoveAbs(100, 200);
        KhFntPos(&x, &y);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 200 - KhFntBase) << "the top of the cell";
        KhFntMoveRel(16, -8);
        KhFntPos(&x, &y);
        EXPECT_EQ(x, 116);
    });
}

CONSOLE_TEST(KhFntPrint, WithoutACurrentFontDrawsNothing)
{
    InFreshProcess([] {
        StartFonts();
        KHFONT *font = LoadFixture();
        // With no font, KhFntPrint returns the total untouched, here 77, while KhFntPrintLen
        // returns 0.
        KhFntPrintLength = 77;
        KhFntDestroy(font);
        EXPECT_EQ(KhFntCur, nullptr);
        // Null asks for the system font, and KhFntInit has not run in this process, so there is
        // none to fall back on.
        EXPECT_EQ(KhFntSet(nullptr), KhFntBase) << "no system font: none current";
        EXPECT_EQ(KhFntCur, nullptr);
        unsigned char *free = rndrstream_free;
        EXPECT_EQ(KhFntPrint("AB"), 77);
        EXPECT_EQ(KhFntPrintLen("AB"), 0);
        EXPECT_EQ(rndrstream_free, free);
        // The scale is stored even without a font, but the height derived from it keeps its old
        // value.
        int height = KhFntHeight;
        KhFntScale(32, 32);
        EXPECT_EQ(KhFntHeight, height);
        EXPECT_EQ(scale_x, 32);
    });
}

TEST(KhFntCreate, CutsGlyphsLeftToRightWithASpaceFirst)
{
    InFreshProcess([] {
        StartFonts();
        PutHostFile("CUT.BMP", Picture());
        KHFONT *font = KhFntCreate("cut.bmp", 8, 6, 0, " AB");
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->nglyphs, 3);
        EXPECT_EQ(font->height, 8);
        EXPECT_EQ(font->base, 6);
        ASSERT_NE(font->mtl, nullptr);
        EXPECT_NE(font->mtl->tid, 0);
        // The cut yields the same metrics as the hand-made record. A space uses up no ink, so A
        // still gets the first run of columns, 1 to 4, and B the second, 6 to 11.
        const struct {
            int c;
            float uleft, uright, vbottom;
            int gwidth;
        } cases[] = {{' ', 0, 0, 0, 2}, {'A', 1 / 32.0f, 5 / 32.0f, 7 / 8.0f, 4}, {'B', 6 / 32.0f, 12 / 32.0f, 7 / 8.0f, 6}};
        for (int i = 0; i < 3; i++) {
            const auto &c = cases[i];
            EXPECT_EQ(font->map[c.c], i);
            const KHGLYPH &g = font->glyphs[i];
            EXPECT_EQ(g.uleft, c.uleft) << c.c;
            EXPECT_EQ(g.vtop, 0.0f) << c.c;
            EXPECT_EQ(g.uright, c.uright) << c.c;
            EXPECT_EQ(g.vbottom, c.vbottom) << c.c;
            EXPECT_EQ(g.gwidth, c.gwidth) << c.c;
            EXPECT_EQ(g.gheight, 8);
        }
        // A character outside the list maps to glyph 0, which is blank here only because the list
        // starts with a space.
        EXPECT_EQ(font->map['C'], 0);
        KhFntDestroy(font);

        // A missing picture gives null here, whereas KhFntLoad halts on one.
        EXPECT_EQ(KhFntCreate("none.bmp", 8, 6, 0, "A"), nullptr);

        // Spaces need no ink, so the list can pass 256 characters without running off the small
        // picture.
        std::string many(300, ' ');
        ConsoleCapture console;
        font = KhFntCreate("cut.bmp", 8, 6, 0, many.c_str());
        EXPECT_EQ(font->nglyphs, 256) << "map entries are bytes";
        EXPECT_NE(console.Text().find("font cut.bmp: characters past the first 256 ignored"), std::string::npos);
    });
}

TEST(KhFntCreate, RefusesPicturesItCannotCut)
{
    InFreshProcess([] {
        StartFonts();
        PutHostFile("CUT.BMP", Picture());
        std::string four = Picture();
        // Only the depth in the header changes; the pixel data stays as it was.
        four[28] = 4;
        PutHostFile("FOUR.BMP", four);
        // The picture has two runs of ink, so the third letter of ABA finds none; a cell of 9 rows
        // is taller than its 8.
        const struct {
            const char *path, *list;
            int h;
            const char *message;
        } cases[] = {
            {"cut.bmp", "ABA", 8, "Off end of map guvnor"},
            {"cut.bmp", "A", 9, "Off end of map guvnor"},
            {"four.bmp", "A", 8, "Can only create fonts from 8 bit palettized"},
        };
        for (const auto &c : cases) {
            // A new capture for each case, so a message from an earlier one cannot satisfy the
            // check. A halt reaches the test as the exception HostHalted.
            ConsoleCapture console;
            EXPECT_THROW(KhFntCreate(c.path, c.h, 6, 0, c.list), HostHalted) << c.list;
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << c.path << " " << c.list;
        }
    });
}

// A record is read only as far as it reaches.
TEST(KhFntLoad, RefusesMissingAndMalformedRecords)
{
    InFreshProcess([] {
        StartFonts();
        // The picture is sound, so a refusal in the loop can only be due to the record.
        PutHostFile("BAD.BMP", Picture());
        std::string good = Record();
        // The first 300 bytes hold just 12 of the first glyph's 20, while the count still says 3,
        // which needs 348.
        std::string count_zero = good, count_high = good, beyond = good, short_table = good.substr(0, 300);
        Put32(count_zero, 28, 0);
        Put32(count_high, 28, 257);
        // Three glyphs are numbered 0 to 2, so 3 is the lowest number outside the table.
        beyond[32 + 'Z'] = 3;
        std::string tall = good, deep = good; // their metrics overflowed once scaled
        Put32(tall, 12, 1744830592);
        Put32(deep, 20, -1);
        const struct {
            const char *name;
            std::string fnt;
        } cases[] = {
            {"empty", ""},
            {"header only", good.substr(0, 200)},
            {"no glyphs", count_zero},
            {"too many glyphs", count_high},
            {"table cut short", short_table},
            {"map beyond the table", beyond},
            {"a cell taller than any picture", tall},
            {"a baseline above the cell", deep},
        };
        for (const auto &c : cases) {
            PutHostFile("BAD.FNT", c.fnt);
            ConsoleCapture console;
            EXPECT_THROW(KhFntLoad("bad"), HostHalted) << c.name;
            EXPECT_NE(console.Text().find("unable to create font bad"), std::string::npos) << c.name;
            // The same bytes given from memory must be refused too, under the other message.
            EXPECT_THROW(KhFntLoadMem(c.fnt.data(), (int)c.fnt.size(), ariel16_bmp), HostHalted) << c.name;
            EXPECT_NE(console.Text().find("unable to create memfont"), std::string::npos) << c.name;
        }
        ConsoleCapture console;
        EXPECT_THROW(KhFntLoad("missing"), HostHalted);
        EXPECT_NE(console.Text().find("unable to create font missing"), std::string::npos);
        PutHostFile("NOPIC.FNT", good);
        EXPECT_THROW(KhFntLoad("nopic"), HostHalted);
        EXPECT_NE(console.Text().find("unable to create font nopic"), std::string::npos);

        // The unaltered record is accepted from memory, so the refusals above come from the
        // changes made to it.
        KHFONT *font = KhFntLoadMem(good.data(), (int)good.size(), ariel16_bmp);
        EXPECT_EQ(font->nglyphs, 3);
        EXPECT_EQ(font->mtl->attrib.filter, 0u) << "point sampling from memory";
    });
}
