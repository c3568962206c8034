// Bitmap fonts: loading, cutting from a picture, and printing as one GIF
// packet of sprites per call in the 2D stream.
#include "kh3d/khfont.h"

#include "host/hostgs.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstdio>
#include <cstring>

static const char khfont_path[] = "..\\kh2.ps2\\kh3d\\khfont";

enum {
    VIF_FLUSHE = 0x10000000, VIF_DIRECT = 0x50000000, GIF_AD = 0xE,
    MARK_TEXTPRINT = 14,
    PRIM_SPRITE = 6,
    PALETTISED_8BIT = 5,
    FILTER_POINT = 0, FILTER_BILINEAR = 1, // the material's own default
    MAX_GLYPHS = 256, // map entries are bytes
    MAX_CELL = 4096,  // pixels: taller than any picture a font is cut from
};

KHFONT *KhFntCur;
KHFONT *system_font;
int no_default_font;
int khfnt_init;
int scale_x = 16, scale_y = 16;
int crsr_x = 32768, crsr_y = 32768;
int fnt_fg_rgba[4] = {128, 128, 128, 128};
int KhFntHeight, KhFntBase;
int KhFntPrintLength;
int KhFntPrintHeight;

static void UpdateMetrics(void)
{
    KhFntHeight = (KhFntCur->height * 8 * scale_y) >> 4;
    KhFntBase = (KhFntCur->base * 8 * scale_y) >> 4;
}

void KhFntInit(void)
{
    if (no_default_font || khfnt_init)
        return;
    khfnt_init = 1;
    system_font = KhFntLoadMem(ariel16_fnt, ARIEL16_FNT_BYTES, ariel16_bmp);
    KhFntCur = system_font;
    UpdateMetrics();
}

void KhFntClose(void)
{
    KhFntDestroy(system_font);
    system_font = nullptr;
    khfnt_init = 0;
}

// A record is used only when its glyph table lies within it, every map
// entry names one of its glyphs and its cell's metrics are a picture's.
static bool RecordFits(const KHFONT *font, int size)
{
    if (size < KHFONT_HEADER_BYTES)
        return false;
    if (font->height < 0 || font->height > MAX_CELL || font->base < 0 || font->base > MAX_CELL)
        return false;
    int count = font->nglyphs;
    if (count < 1 || count > MAX_GLYPHS || size < KHFONT_HEADER_BYTES + 20 * count)
        return false;
    for (int c = 0; c < 256; c++)
        if (font->map[c] >= count)
            return false;
    return true;
}

static void FreePicture(KHTEX *picture)
{
    KhMemFreeFn(picture->bits, khfont_path, __LINE__);
    KhMemFreeFn(picture, khfont_path, __LINE__);
}

// Drawn blended over what is there, with no depth test or write.
static KHMTL *CreateMaterial(int tid, int filter)
{
    KHMTL *mtl = KhMtlCreate(1);
    if (!mtl)
        return nullptr;
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 1.0f;
    mtl->attrib.alpha = 1;
    mtl->attrib.reserved_a = 2;
    mtl->attrib.zmode = 3;
    mtl->attrib.colour = 1;
    mtl->attrib.filter = (unsigned int)filter;
    mtl->tid = tid;
    KhMtlUpdate(mtl);
    return mtl;
}

// The texture and the material of a loaded record; null when either cannot
// be made, with nothing left behind.
static KHFONT *Finish(KHFONT *font, KHTEX *picture, int filter)
{
    int tid = KhTexCreateStream(picture);
    font->mtl = tid ? CreateMaterial(tid, filter) : nullptr;
    FreePicture(picture);
    if (!font->mtl) {
        KhTexDestroy(tid);
        KhMemFreeFn(font, khfont_path, __LINE__);
        return nullptr;
    }
    return font;
}

static KHFONT *ReadRecord(const char *path, int size)
{
    KHFILE file = KhFileOpen(path, KHFILE_READ);
    if (!file)
        return nullptr;
    KHFONT *font = (KHFONT *)KhMemAllocFn(size, khfont_path, __LINE__);
    if (font && KhFileRead(file, font, size) != size) {
        KhMemFreeFn(font, khfont_path, __LINE__);
        font = nullptr;
    }
    KhFileClose(file);
    if (font && !RecordFits(font, size)) {
        KhMemFreeFn(font, khfont_path, __LINE__);
        font = nullptr;
    }
    return font;
}

KHFONT *KhFntLoad(const char *name)
{
    // A name cut to fit would name another file.
    char path[256];
    bool fits = snprintf(path, sizeof path, "%s.fnt", name) < (int)sizeof path;
    int size = fits ? KhFileSize(path) : 0;
    KHFONT *font = size > 0 ? ReadRecord(path, size) : nullptr;
    if (!font)
        KhErrorProlog(khfont_path, __LINE__)("unable to create font %s", name);
    snprintf(path, sizeof path, "%s.bmp", name);
    KHTEX *picture = KhTexReadBitmap(path);
    if (!picture || !(font = Finish(font, picture, FILTER_BILINEAR)))
        KhErrorProlog(khfont_path, __LINE__)("unable to create font %s", name);
    return font;
}

// The built-in font's picture samples its texels as they are.
KHFONT *KhFntLoadMem(const void *data, int size, const void *bmp)
{
    KHFONT *font = size > 0 ? (KHFONT *)KhMemAllocFn(size, khfont_path, __LINE__) : nullptr;
    if (font) {
        memcpy(font, data, size);
        if (!RecordFits(font, size)) {
            KhMemFreeFn(font, khfont_path, __LINE__);
            font = nullptr;
        }
    }
    KHTEX *picture = font ? KhTexReadBitmapMem(bmp) : nullptr;
    if (!picture || !(font = Finish(font, picture, FILTER_POINT)))
        KhErrorProlog(khfont_path, __LINE__)("unable to create memfont");
    return font;
}

// Scanning a picture for glyphs, one cell row of h pixels at a time.
typedef struct GlyphScan {
    const KHTEX *picture;
    int h, background;
    int x, y;
} GlyphScan;

static bool ColumnEmpty(const GlyphScan *scan)
{
    const unsigned char *pixels = (const unsigned char *)scan->picture->bits;
    for (int row = scan->y; row < scan->y + scan->h; row++)
        if (pixels[row * scan->picture->width + scan->x] != scan->background)
            return false;
    return true;
}

static void NextColumn(GlyphScan *scan)
{
    if (++scan->x < scan->picture->width)
        return;
    scan->x = 0;
    scan->y += scan->h;
    if (scan->y + scan->h > scan->picture->height)
        KhErrorProlog(khfont_path, __LINE__)("Off end of map guvnor");
}

static KHGLYPH CutGlyph(GlyphScan *scan)
{
    float width = (float)scan->picture->width, height = (float)scan->picture->height;
    while (ColumnEmpty(scan))
        NextColumn(scan);
    KHGLYPH glyph = {};
    glyph.uleft = (float)scan->x / width;
    glyph.vtop = (float)scan->y / height;
    int left = scan->x;
    while (!ColumnEmpty(scan))
        NextColumn(scan);
    glyph.uright = (float)scan->x / width;
    glyph.vbottom = (float)(scan->y + scan->h - 1) / height;
    glyph.gwidth = (unsigned char)(scan->x - left);
    glyph.gheight = (unsigned char)scan->h;
    return glyph;
}

// The background entry turns transparent and every other one at least
// half opaque.
static void MakeBackgroundClear(KHTEX *picture, int background)
{
    unsigned char *pal = (unsigned char *)picture->pal;
    for (int i = 0; i < 256; i++)
        pal[4 * i + 3] = i == background ? 0 : pal[4 * i + 3] | 0x7F;
}

KHFONT *KhFntCreate(const char *path, int h, int baseline, int background, const char *list)
{
    KHTEX *picture = KhTexReadBitmap(path);
    if (!picture)
        return nullptr;
    if (picture->type != PALETTISED_8BIT)
        KhErrorProlog(khfont_path, __LINE__)("Can only create fonts from 8 bit palettized");
    MakeBackgroundClear(picture, background);
    static KHGLYPH glyphs[MAX_GLYPHS];
    unsigned char map[256] = {};
    GlyphScan scan = {picture, h, background, 0, 0};
    // A cell row that does not fit the picture has no columns to scan.
    if (h < 1 || h > picture->height)
        KhErrorProlog(khfont_path, __LINE__)("Off end of map guvnor");
    int count = 0;
    for (; list[count] && count < MAX_GLYPHS; count++) {
        unsigned char c = (unsigned char)list[count];
        if (c == ' ')
            glyphs[count] = {0.0f, 0.0f, 0.0f, 0.0f, (unsigned char)(h >> 2), (unsigned char)h, {0, 0}};
        else
            glyphs[count] = CutGlyph(&scan);
        map[c] = (unsigned char)count;
    }
    if (list[count])
        KhDebugMsgProlog(khfont_path, __LINE__)("font %s: characters past the first %d ignored", path, MAX_GLYPHS);
    KHFONT *font = (KHFONT *)KhMemAllocFn(KHFONT_HEADER_BYTES + 20 * count + 20, khfont_path, __LINE__);
    if (!font)
        KhErrorProlog(khfont_path, __LINE__)("could not allocate font");
    memset(font, 0, KHFONT_HEADER_BYTES);
    memcpy(font->map, map, sizeof map);
    memcpy(font->glyphs, glyphs, sizeof(KHGLYPH) * count);
    font->height = h;
    font->base = baseline;
    font->nglyphs = count;
    int tid = KhTexCreateStream(picture);
    if (!tid)
        KhErrorProlog(khfont_path, __LINE__)("could not create font texture");
    font->mtl = CreateMaterial(tid, FILTER_BILINEAR);
    if (!font->mtl)
        KhErrorProlog(khfont_path, __LINE__)("could not create font material");
    FreePicture(picture);
    return font;
}

// A destroyed font that stayed current would be read after its release, so
// destroying the current font leaves none current.
void KhFntDestroy(KHFONT *font)
{
    if (!font)
        return;
    if (font->mtl) {
        if (font->mtl->tid)
            KhTexDestroy(font->mtl->tid);
        KhMtlDestroy(font->mtl);
    }
    if (KhFntCur == font)
        KhFntCur = nullptr;
    KhMemFreeFn(font, khfont_path, __LINE__);
}

int KhFntSet(KHFONT *font)
{
    KhFntCur = font ? font : system_font;
    if (KhFntCur)
        UpdateMetrics();
    return KhFntBase;
}

void KhFntScale(int sx, int sy)
{
    scale_x = sx;
    scale_y = sy;
    if (KhFntCur)
        UpdateMetrics();
}

void KhFntSetPen(unsigned int colour)
{
    for (int i = 0; i < 4; i++)
        fnt_fg_rgba[i] = (int)(colour >> (8 * i) & 0xFF);
}

// The drawing offset: the screen's top-left corner in drawing coordinates.
static int OffsetX(void) { return (PS2_VCNTR_X - (PS2_REZ_W >> 1)) * 16; }
static int OffsetY(void) { return (PS2_VCNTR_Y - (PS2_REZ_H >> 1)) * 16; }

void KhFntMoveAbs(int x, int y)
{
    crsr_x = x + OffsetX();
    crsr_y = y - KhFntBase + OffsetY();
}

void KhFntMoveRel(int dx, int dy)
{
    crsr_x += dx;
    crsr_y += dy;
}

void KhFntPos(int *x, int *y)
{
    *x = crsr_x - OffsetX();
    *y = crsr_y - OffsetY();
}

static const KHGLYPH *GlyphOf(unsigned char c) { return &KhFntCur->glyphs[KhFntCur->map[c]]; }

static unsigned int Word(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

// A glyph pixel covers one screen pixel across and half a line down.
static unsigned int *PrintChar(unsigned int *p, unsigned char c, int *advance)
{
    const KHGLYPH *g = GlyphOf(c);
    int dx = ((g->gwidth - 1) * 16 * scale_x) >> 4, dy = ((g->gheight - 1) * 8 * scale_y) >> 4;
    p[0] = Word(g->uleft);
    p[1] = Word(g->vtop);
    p[2] = Word(1.0f);
    p = vpQuadword(p + 4, (unsigned int)crsr_x, (unsigned int)crsr_y, 0, 0);
    p[0] = Word(g->uright);
    p[1] = Word(g->vbottom);
    p[2] = Word(1.0f);
    p = vpQuadword(p + 4, (unsigned int)(crsr_x + dx), (unsigned int)(crsr_y + dy), 0, 0);
    *advance = dx;
    return p;
}

static void EndLine(int line)
{
    if (line > KhFntPrintLength)
        KhFntPrintLength = line;
    crsr_y += KhFntHeight;
    KhFntPrintHeight += KhFntHeight;
}

// One packet: the material, the pen, then one sprite per glyph.
static int DrawText(const char *text)
{
    if (!KhFntCur)
        return KhFntPrintLength;
    KhRndrStreamLink(rndrstream_2d);
    KhRndrStreamAddMtl(rndrstream_2d, KhFntCur->mtl);
    unsigned int *tag = rndrstream_2d->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHE, VIF_DIRECT);
    ((unsigned char *)tag)[2] = MARK_TEXTPRINT;
    vtBeginDirect(tag + 3, 0);
    // The pen goes as an A+D write carrying Q = 1.0: a PACKED RGBAQ would
    // take the Q of whatever was drawn last, and the glyphs' ST would divide
    // by it.
    p = gsBeginGifPacket(p, 1, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    unsigned int pen = 0;
    for (int i = 0; i < 4; i++)
        pen |= (unsigned int)(fnt_fg_rgba[i] & 0xFF) << 8 * i;
    p = vpQuadword(p, pen, Word(1.0f), GS_RGBAQ, 0);
    p = gsBeginGifPacket(p, 0, 1, 1, PRIM_SPRITE, GIF_PACKED, 2, GS_ST, GS_XYZ2);
    int start_x = crsr_x, line = 0;
    for (const char *c = text; *c; c++) {
        if (*c == '\n' || *c == '\r') {
            EndLine(line);
            crsr_x = *c == '\n' ? start_x : 0;
            line = 0;
        } else if (*c != '\t') {
            int advance;
            p = PrintChar(p, (unsigned char)*c, &advance);
            line += advance;
            crsr_x += advance;
            if (line > KhFntPrintLength)
                KhFntPrintLength = line;
        }
    }
    rndrstream_2d->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    KhRndrStreamClose(rndrstream_2d);
    return KhFntPrintLength;
}

// Measures count each glyph's full width; drawing advances one pixel less.
static int MeasureText(const char *text)
{
    KhFntPrintHeight = KhFntHeight;
    KhFntPrintLength = 0;
    if (!KhFntCur)
        return 0;
    int line = 0;
    for (const char *c = text; *c; c++) {
        if (*c == '\n' || *c == '\r') {
            if (line > KhFntPrintLength)
                KhFntPrintLength = line;
            KhFntPrintHeight += KhFntHeight;
            line = 0;
        } else {
            line += GlyphOf((unsigned char)*c)->gwidth * 16 * scale_x;
        }
    }
    if (line > KhFntPrintLength)
        KhFntPrintLength = line;
    KhFntPrintLength >>= 4;
    return KhFntPrintLength;
}

// Longer text is cut to what the buffer holds.
static void Format(char text[KHFONT_TEXT_BYTES], const char *format, va_list args)
{
    vsnprintf(text, KHFONT_TEXT_BYTES, format, args);
}

int KhFntPrintV(const char *format, va_list args)
{
    char text[KHFONT_TEXT_BYTES];
    Format(text, format, args);
    return DrawText(text);
}

int KhFntPrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = KhFntPrintV(format, args);
    va_end(args);
    return length;
}

int KhFntPrintEx(int x, int y, int alignment, const char *format, ...)
{
    char text[KHFONT_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    Format(text, format, args);
    va_end(args);
    int length = MeasureText(text);
    if (alignment == 0)
        KhFntMoveAbs(x, y);
    else if (alignment == 1)
        KhFntMoveAbs(x - length, y);
    else if (alignment == 2)
        KhFntMoveAbs(x - (length >> 1), y);
    return DrawText(text);
}

int KhFntPrintLenV(const char *format, va_list args)
{
    char text[KHFONT_TEXT_BYTES];
    Format(text, format, args);
    return MeasureText(text);
}

int KhFntPrintLen(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = KhFntPrintLenV(format, args);
    va_end(args);
    return length;
}
