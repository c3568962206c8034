// The overlay's pictures: canvas primitives, text through FreeType with the
// faces laid into the program, and the scale-down.
#include "overlayimg.h"

#include "embedded.h"
#include "lazylib.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb_image_resize.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

// The drawing code picks colours by index, so the order is fixed: 0 fills the strip, 1 and 2 are a
// glyph's body and rim, 4 to 6 a key cap's face, edge and letters, and 12 to 15 the triangle,
// circle, cross and square.
const OvColour ovPalette[16] = {
    {20, 24, 31, 236},    {35, 39, 46, 255},    {71, 79, 94, 255},    {216, 222, 232, 255},
    {234, 237, 242, 255}, {134, 141, 154, 255}, {35, 39, 46, 255},    {149, 159, 174, 255},
    {241, 244, 249, 255}, {230, 234, 240, 255}, {195, 203, 216, 255}, {58, 66, 81, 255},
    {76, 214, 135, 255},  {255, 107, 102, 255}, {138, 184, 255, 255}, {255, 142, 192, 255},
};

// The canvas has three pixels per point in each direction, and down() later averages them into
// smooth edges: 100 by 26 points become 300 by 78 pixels. It starts fully transparent, and a
// negative size gives an empty canvas.
OvCanvas ovNew(int w, int h) {
    OvCanvas c;
    c.w = std::max(0, 3 * w);
    c.h = std::max(0, 3 * h);
    c.rgba.assign(static_cast<size_t>(c.w) * c.h * 4, 0);
    return c;
}

// Pixels outside the canvas are skipped, so shapes may be drawn across its edge.
void OvCanvas::blend(int px, int py, OvColour c) {
    if (px < 0 || py < 0 || px >= w || py >= h) return;
    uint8_t *p = &rgba[(static_cast<size_t>(py) * w + px) * 4];
    if (c.a == 255) {
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        return;
    }
    // Straight alpha: the colours mix by their weights, so a shape on a
    // transparent pixel keeps its own colour; the panels premultiply once.
    int a = c.a, under = p[3] * (255 - a) / 255, whole = a + under;
    // Zero only when both the colour and the pixel beneath are fully transparent; the divisions
    // below need this check. Over an opaque pixel, alpha 128 leaves under at 127, and whole comes
    // to 255 again.
    if (whole == 0) return;
    p[0] = static_cast<uint8_t>((c.r * a + p[0] * under) / whole);
    p[1] = static_cast<uint8_t>((c.g * a + p[1] * under) / whole);
    p[2] = static_cast<uint8_t>((c.b * a + p[2] * under) / whole);
    p[3] = static_cast<uint8_t>(whole);
}

// Overwrites the pixels, alpha included, where the other shapes blend. A translucent rectangle
// therefore replaces what lies beneath it instead of tinting it.
void OvCanvas::rect(int x, int y, int rw, int rh, OvColour c) {
    if (rw < 1 || rh < 1) return;
    int x0 = std::max(0, 3 * x), x1 = std::min(w, 3 * (x + rw));
    int y0 = std::max(0, 3 * y), y1 = std::min(h, 3 * (y + rh));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            uint8_t *p = &rgba[(static_cast<size_t>(py) * w + px) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
}

// Distance from a pixel to the rounded corner's centre along one axis; 0 in
// the straight part.
static int cornerDistance(int p, int start, int length, int r) {
    // For start 0, length 10 and r 2, pixel 0 gives 6, pixel 5 gives 1, pixels 6 to 23 give 0,
    // pixel 24 gives 1 and pixel 29 gives 6. The + 1 at the far end makes both corners mirror each
    // other.
    if (p < 3 * start + 3 * r) return 3 * start + 3 * r - p;
    if (p >= 3 * (start + length - r)) return p - 3 * (start + length - r) + 1;
    return 0;
}

// A pixel is cut off only where both distances are above 0, that is, in a corner; along the
// straight sides one of them is 0 and the other at most 3 * r.
void OvCanvas::roundRect(int x, int y, int rw, int rh, int r, OvColour c) {
    int x0 = std::max(0, 3 * x), x1 = std::min(w, 3 * (x + rw));
    int y0 = std::max(0, 3 * y), y1 = std::min(h, 3 * (y + rh));
    for (int py = y0; py < y1; ++py) {
        int dy = cornerDistance(py, y, rh, r);
        for (int px = x0; px < x1; ++px) {
            int dx = cornerDistance(px, x, rw, r);
            if (dx * dx + dy * dy <= 9 * r * r) blend(px, py, c);
        }
    }
}

// Both radii are inclusive and in points, and r0 = 0 gives a filled disc. Squared distances are
// compared, so no root is needed.
void OvCanvas::ring(int cx, int cy, int r0, int r1, OvColour c) {
    int ox = 3 * cx, oy = 3 * cy, outer = 3 * r1;
    for (int py = std::max(0, oy - outer); py <= std::min(h - 1, oy + outer); ++py)
        for (int px = std::max(0, ox - outer); px <= std::min(w - 1, ox + outer); ++px) {
            int d2 = (px - ox) * (px - ox) + (py - oy) * (py - oy);
            if (d2 >= 9 * r0 * r0 && d2 <= 9 * r1 * r1) blend(px, py, c);
        }
}

// Each pixel is measured against the nearest point of the line. Clamping t to the ends gives round
// caps, and a line of no length becomes a dot.
void OvCanvas::seg(int x0, int y0, int x1, int y1, OvColour c, double thickness) {
    double ax = 3 * x0, ay = 3 * y0, bx = 3 * x1, by = 3 * y1;
    // Half the thickness in canvas pixels: 2.4 points are 7.2 pixels, so 3.6 to each side. grow
    // only widens the box that is searched, so rounding cannot clip the edge.
    double reach = 1.5 * thickness, grow = reach + 1;
    int left = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - grow)));
    int right = std::min(w - 1, static_cast<int>(std::ceil(std::max(ax, bx) + grow)));
    int top = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - grow)));
    int bottom = std::min(h - 1, static_cast<int>(std::ceil(std::max(ay, by) + grow)));
    double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    for (int py = top; py <= bottom; ++py)
        for (int px = left; px <= right; ++px) {
            double t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
            if (dx * dx + dy * dy <= reach * reach) blend(px, py, c);
        }
}

namespace {

// The resampler and FreeType load with the first picture: the overlay draws
// only while a game runs.
using Resize = decltype(&stbir_resize_uint8_generic);

// The static is set once, even when several threads ask at the same time. The pointer is used
// after library has gone out of scope, which relies on LazyLibrary leaving the library loaded.
// down() checks for null.
Resize resampler() {
    static const Resize loaded = [] {
        LazyLibrary library("libstb.so.0");
        Resize resize = nullptr;
        library.find(resize, "stbir_resize_uint8_generic");
        return resize;
    }();
    return loaded;
}

// decltype takes each signature from the FreeType header, so calls through this table are
// type-checked like direct ones.
struct FreeType {
    decltype(&FT_Init_FreeType) initFreeType;
    decltype(&FT_New_Memory_Face) newMemoryFace;
    decltype(&FT_Set_Char_Size) setCharSize;
    decltype(&FT_Done_Face) doneFace;
    decltype(&FT_Get_Char_Index) getCharIndex;
    decltype(&FT_Load_Char) loadChar;
};

// Null when FreeType cannot be loaded.
const FreeType *freeType() {
    static const FreeType *const loaded = []() -> const FreeType * {
        LazyLibrary library("libfreetype.so.6");
        // Static because its address is handed out for the rest of the run. It is all or nothing:
        // unless complete() holds, the caller gets null and not a table with gaps.
        static FreeType api;
        library.find(api.initFreeType, "FT_Init_FreeType");
        library.find(api.newMemoryFace, "FT_New_Memory_Face");
        library.find(api.setCharSize, "FT_Set_Char_Size");
        library.find(api.doneFace, "FT_Done_Face");
        library.find(api.getCharIndex, "FT_Get_Char_Index");
        library.find(api.loadChar, "FT_Load_Char");
        return library.complete() ? &api : nullptr;
    }();
    return loaded;
}

}  // namespace

// Each block of 3 by 3 canvas pixels comes down to one point of the picture.
OvImage OvCanvas::down() const {
    OvImage out;
    out.w = w / 3;
    out.h = h / 3;
    // Filled first, so that without the resampler the caller still gets a picture of the right
    // size, fully transparent.
    out.rgba.assign(static_cast<size_t>(out.w) * out.h * 4, 0);
    Resize resize = resampler();
    if (out.w == 0 || out.h == 0 || !resize) return out;
    // Straight alpha in, straight alpha out: the resampler weighs colours by
    // alpha itself, so transparent pixels do not darken the edges.
    resize(rgba.data(), w, h, 0, out.rgba.data(), out.w, out.h, 0, 4, 3, 0, STBIR_EDGE_CLAMP,
           STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

// ---- text ----------------------------------------------------------------

namespace {

std::atomic<bool> facesEnabled{true};
std::once_flag fontOnce;
const FreeType *fontApi = nullptr;
FT_Library fontLibrary = nullptr;
// FreeType faces are not safe to share between threads: every use of a face,
// measuring or drawing, holds this lock.
std::mutex faceLock;
// Keyed by (size, bold, fallback) and guarded by faceLock. Entries are kept for the rest of the
// run, and a null one marks a face that could not be made.
std::map<std::tuple<int, bool, bool>, FT_Face> faces;
// Advances by (size, bold, character): layout measures every text several
// times, and loading a hinted glyph is the costly part.
std::map<std::tuple<int, bool, char32_t>, long> advances;

// Decodes UTF-8; a broken sequence becomes U+FFFD so that a bad name still
// draws something.
std::vector<char32_t> codepoints(const std::string &s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The number of bytes that follow, read from the lead byte's top bits: 0xE2 >> 4 is 14, so
        // two follow. A continuation byte in lead position matches none of the patterns and gives
        // -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        // The last byte of the sequence must lie within the string; this is checked before the
        // loop reads ahead.
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(ok ? cp : U'\uFFFD');
        // A broken sequence advances by one byte, so the good text behind it survives: a lone 0xE2
        // followed by "A" gives U+FFFD and then "A".
        i += ok ? extra + 1 : 1;
    }
    return out;
}

// The face of (size, bold), from the main family or its fallback, or null;
// call with faceLock held.
FT_Face faceFor(int size, bool bold, bool fallback) {
    if (!facesEnabled || size < 1) return nullptr;
    // Tried once per run. If FreeType is missing or does not start, fontLibrary stays null and
    // later calls return null without another attempt.
    std::call_once(fontOnce, [] {
        fontApi = freeType();
        if (!fontApi || fontApi->initFreeType(&fontLibrary) != 0) fontLibrary = nullptr;
    });
    if (!fontLibrary) return nullptr;
    auto key = std::make_tuple(size, bold, fallback);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    FT_Face face = nullptr;
    const char *name = fallback ? (bold ? "fallback-bold.ttf" : "fallback.ttf") : (bold ? "bold.ttf" : "regular.ttf");
    if (const EmbeddedFile *file = fontFolder.find(name)) {
        auto bytes = file->bytes();
        // FreeType does not copy the font: it reads from these bytes for as long as the face
        // exists, so the embedded data must stay in place.
        if (fontApi->newMemoryFace(fontLibrary, reinterpret_cast<const FT_Byte *>(bytes.data()),
                                   static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
            face = nullptr;
        // One point of size is three canvas pixels.
        if (face && fontApi->setCharSize(face, 0, 3 * size * 64, 72, 72) != 0) {
            // A face without its size cannot be used, so it is released and stored as null.
            fontApi->doneFace(face);
            face = nullptr;
        }
    }
    faces[key] = face;  // a failure is remembered too
    return face;
}

// The face that draws cp: the main family lacks the arrows the key caps
// show, so a character it has no glyph for comes from the fallback family.
FT_Face faceWith(FT_Face main, int size, bool bold, char32_t cp) {
    // Glyph index 0 means that the face lacks the character. If the fallback lacks it too, the
    // main face is returned and draws its own missing-character sign.
    if (fontApi->getCharIndex(main, cp) != 0) return main;
    FT_Face fallback = faceFor(size, bold, true);
    return fallback && fontApi->getCharIndex(fallback, cp) != 0 ? fallback : main;
}

}  // namespace

// With faces off, ovTextW estimates widths and text() draws nothing, so layout can run without any
// font.
void ovSetFacesEnabled(bool on) { facesEnabled = on; }

// The width is in points, while the glyphs are measured at canvas size. It takes faceLock, which
// is not recursive, so code that already holds the lock must not call it.
int ovTextW(const std::string &s, int size, bool bold) {
    std::lock_guard<std::mutex> hold(faceLock);
    FT_Face face = faceFor(size, bold, false);
    // Without a face, half the size is assumed per byte: "Start" at size 11 gives 5 * 11 / 2 = 27.
    if (!face) return static_cast<int>(s.size()) * size / 2;
    long advance = 0;  // 26.6 fixed point
    for (char32_t cp : codepoints(s)) {
        // added is true only the first time a character is seen at this size and weight, and only
        // then is the glyph loaded. If that fails, the stored advance stays 0, which agrees with
        // text() not moving its pen for such a glyph.
        auto [it, added] = advances.try_emplace({size, bold, cp}, 0);
        FT_Face drawn = added ? faceWith(face, size, bold, cp) : nullptr;
        if (drawn && fontApi->loadChar(drawn, cp, FT_LOAD_DEFAULT) == 0) it->second = drawn->glyph->advance.x;
        advance += it->second;
    }
    // Rounded up to whole canvas pixels, then down to points: an advance of 1300 gives 21 pixels
    // and 7 points.
    long pixels = (advance + 63) / 64;
    return static_cast<int>(pixels / 3);
}

// y is the baseline, not the top of the letters. The lock is held for the whole text because each
// load overwrites the face's one glyph slot, which is read until the glyph has been drawn.
void OvCanvas::text(int x, int y, const std::string &s, int size, bool bold, OvColour c) {
    std::lock_guard<std::mutex> hold(faceLock);
    FT_Face face = faceFor(size, bold, false);
    if (!face) return;
    long pen = 3L * x * 64;  // 26.6 fixed point
    int baseline = 3 * y;
    for (char32_t cp : codepoints(s)) {
        FT_Face drawn = faceWith(face, size, bold, cp);
        if (fontApi->loadChar(drawn, cp, FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = drawn->glyph;
        const FT_Bitmap &bm = g->bitmap;
        // The bitmap's offsets are relative to the pen on the baseline. bitmap_top counts upwards
        // while canvas rows count downwards, hence the subtraction below.
        int left = static_cast<int>(pen / 64) + g->bitmap_left;
        int top = baseline - g->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col) {
                // One byte of coverage per pixel, 0 to 255. Rows are pitch bytes apart, which can
                // be more than the width.
                int cover = bm.buffer[row * bm.pitch + col];
                if (cover == 0) continue;
                OvColour dot = c;
                // Coverage scales the colour's own alpha: 235 at a coverage of 128 gives 117, so
                // smooth letter edges also work with translucent text.
                dot.a = static_cast<uint8_t>(c.a * cover / 255);
                blend(left + static_cast<int>(col), top + static_cast<int>(row), dot);
            }
        pen += g->advance.x;
    }
}

// ---- key caps, glyphs and pictures ----------------------------------------

namespace {

// Runs of blanks give no empty parts. When no blank is left, end becomes the string's size, and
// start then steps past it, which ends the loop.
std::vector<std::string> splitBlanks(const std::string &s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = std::min(s.find(' ', start), s.size());
        if (end > start) parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// At least as wide as high, so a single letter gets a square cap; longer labels have 7 points free
// on either side.
int capWidth(const std::string &label, int h) { return std::max(ovTextW(label, 11, true) + 14, h); }

// Must add up as keycap does at height 24, with 3 points between caps: three square caps make 3 *
// 24 + 2 * 3 = 78. Otherwise the caps would sit off-centre over their caption.
int keysWidth(const std::string &keys) {
    int total = 0, n = 0;
    for (const std::string &label : splitBlanks(keys)) total += capWidth(label, 24) + (n++ ? 3 : 0);
    return total;
}

int primaryWidth(const ovItem &item) { return std::max(keysWidth(item.keys), ovTextW(item.caption, 12, true)); }
// The 6 is the gap that ovRenderStrip leaves between keys and caption.
int secondaryWidth(const ovItem &item) {
    return ovTextW(item.keys, 10, true) + ovTextW(item.caption, 10, false) + 6;
}
bool isWideGlyph(const std::string &name) { return name == "start" || name == "select"; }
// The glyph's width plus 5 points before the keys. START and SELECT are 14 wider than the 15-point
// glyphs, so the keys begin at 34 or 20, the offsets drawPads uses.
int padWidth(const ovPadItem &pad) { return ovTextW(pad.keys, 10, true) + (isWideGlyph(pad.glyph) ? 29 : 15) + 5; }
int buttonWidth(const std::string &label) { return ovTextW(label, 11, true) + 28; }

// Sum of the widths with `gap` between them.
int spanWidth(const std::vector<int> &widths, size_t from, size_t to, int gap) {
    // The gap counts between items and not after the last: widths 30, 40 and 50 with a gap of 10
    // make 140.
    int total = 0;
    for (size_t i = from; i < to; ++i) total += widths[i] + (i > from ? gap : 0);
    return total;
}

// Item widths broken into rows within the budget: [first, end) of each row.
std::vector<std::pair<size_t, size_t>> rowsOf(const std::vector<int> &widths, int gap, int budget) {
    std::vector<std::pair<size_t, size_t>> rows;
    int sofar = 0;  // items with a gap after each
    for (size_t i = 0; i < widths.size(); ++i) {
        // The gap after a row's last item counts against the budget as well. Three items of 100
        // with a gap of 10 and a budget of 220 break into two and one, since two already use up
        // 220. An item wider than the budget gets a row of its own.
        if (rows.empty() || (i > rows.back().first && sofar + widths[i] + gap > budget)) {
            rows.push_back({i, i});
            sofar = 0;
        }
        rows.back().second = i + 1;
        sofar += widths[i] + gap;
    }
    return rows;
}

int widestRow(const std::vector<int> &widths, const std::vector<std::pair<size_t, size_t>> &rows, int gap) {
    int widest = 0;
    for (auto [from, to] : rows) widest = std::max(widest, spanWidth(widths, from, to, gap));
    return widest;
}

void centredText(OvCanvas &canvas, int cx, int baseline, const std::string &s, int size, OvColour c) {
    canvas.text(cx - ovTextW(s, size, true) / 2, baseline, s, size, true, c);
}

// Pads from `from` to `to`, glyphs at glyphY and keys at keysY; x advances.
void drawPads(OvCanvas &canvas, const std::vector<ovPadItem> &pads, size_t from, size_t to, int &x, int glyphY,
              int keysY) {
    for (size_t i = from; i < to; ++i) {
        glyph(canvas, pads[i].glyph, x, glyphY, 15);
        canvas.text(x + (isWideGlyph(pads[i].glyph) ? 34 : 20), keysY, pads[i].keys, 10, true, ovPalette[9]);
        // x ends 13 points beyond the last pad, which the caller has to allow for when it places
        // something next.
        x += padWidth(pads[i]) + 13;
    }
}

}  // namespace

// Draws one cap for each blank-separated part, side by side, and returns the width they take.
int keycap(OvCanvas &canvas, int x, int y, const std::string &label, int h) {
    int total = 0, n = 0;
    for (const std::string &part : splitBlanks(label)) {
        if (n++) total += 3;
        int cx = x + total, textW = ovTextW(part, 11, true), w = capWidth(part, h);
        // The darker shape goes first, 2 points lower; the face then covers all but its lower
        // edge, which makes the key look raised. At a height of 24 the face ends at y + 22 and the
        // edge at y + 26.
        canvas.roundRect(cx, y + 2, w, h, 5, ovPalette[5]);
        canvas.roundRect(cx, y, w, h - 2, 5, ovPalette[4]);
        canvas.text(cx + (w - textW) / 2, y + (h - 2) / 2 + 4, part, 11, true, ovPalette[6]);
        total += w;
    }
    return total;
}

// Everything derives from the size s by whole-number division: at 15, the centre lies 7 points in,
// the body's radius d is 7, the rim starts at 6, and the symbols reach q = 3 from the centre. A
// name without a branch draws nothing.
void glyph(OvCanvas &canvas, const std::string &name, int x, int y, int s) {
    int cx = x + s / 2, cy = y + s / 2, d = s / 2, g = d - 1, q = s / 4;
    auto base = [&] {
        canvas.ring(cx, cy, 0, d, ovPalette[1]);
        canvas.ring(cx, cy, g, d, ovPalette[2]);
    };
    if (name == "l1" || name == "l2" || name == "r1" || name == "r2") {
        canvas.roundRect(x, y + 3, s, s - 6, 6, ovPalette[1]);
        std::string letters = {static_cast<char>(name[0] - 'a' + 'A'), name[1]};
        centredText(canvas, cx, cy + 4, letters, 10, ovPalette[3]);
    } else if (name == "dpad") {
        OvColour arm{57, 64, 77, 255};
        // Two crossing bars, each two fifths of the size wide: at 15, 3 points to either side of
        // the centre line, and so 6 in all. The disc marks the middle.
        canvas.roundRect(cx - s / 5, y, 2 * s / 5, s, 3, arm);
        canvas.roundRect(x, cy - s / 5, s, 2 * s / 5, 3, arm);
        canvas.ring(cx, cy, 0, 3, {32, 36, 44, 255});
    } else if (name == "cross") {
        base();
        canvas.seg(cx - q, cy - q, cx + q, cy + q, ovPalette[14], 2.4);
        canvas.seg(cx + q, cy - q, cx - q, cy + q, ovPalette[14], 2.4);
    } else if (name == "circle") {
        base();
        canvas.ring(cx, cy, q - 1, q + 1, ovPalette[13]);
    } else if (name == "square") {
        base();
        int l = cx - q, r = cx + q, t = cy - q, b = cy + q;
        canvas.seg(l, t, r, t, ovPalette[15], 2.2);
        canvas.seg(r, t, r, b, ovPalette[15], 2.2);
        canvas.seg(r, b, l, b, ovPalette[15], 2.2);
        canvas.seg(l, b, l, t, ovPalette[15], 2.2);
    } else if (name == "triangle") {
        base();
        // The triangle is moved up by one point, since its weight lies at the foot and it would
        // look too low in the ring.
        int top = cy - q - 1, foot = cy + q - 1;
        canvas.seg(cx, top, cx + q, foot, ovPalette[12], 2.2);
        canvas.seg(cx + q, foot, cx - q, foot, ovPalette[12], 2.2);
        canvas.seg(cx - q, foot, cx, top, ovPalette[12], 2.2);
    } else if (name == "lstick" || name == "rstick") {
        base();
        canvas.ring(cx, cy, 0, d - 4, {49, 55, 65, 255});
        centredText(canvas, cx, cy + 4, name == "lstick" ? "L" : "R", 9, ovPalette[3]);
    } else if (isWideGlyph(name)) {
        OvColour rim = ovPalette[2];
        // The same shape is laid over the body at alpha 70, so it lightens the whole pill instead
        // of drawing an outline.
        rim.a = 70;
        canvas.roundRect(x, cy - 8, s + 14, 16, 8, ovPalette[1]);
        canvas.roundRect(x, cy - 8, s + 14, 16, 8, rim);
        centredText(canvas, x + (s + 14) / 2, cy + 3, name == "start" ? "START" : "SELECT", 8, ovPalette[3]);
    }
}

// Measures everything first, as the canvas needs its final size, and draws in a second pass. The
// gaps and row heights appear in both passes as plain numbers, so a change in one must be made in
// the other too, or content is cut off or sits off-centre.
OvImage ovRenderStrip(const std::vector<ovItem> &primary, const std::vector<ovItem> &secondary,
                      const std::vector<ovPadItem> &pads, const std::string &note, int budget,
                      const std::vector<std::string> &buttons, std::vector<ovButton> &placed) {
    std::vector<int> primaryW, secondaryW, padW, buttonW;
    for (const ovItem &item : primary) primaryW.push_back(primaryWidth(item));
    for (const ovItem &item : secondary) secondaryW.push_back(secondaryWidth(item));
    for (const ovPadItem &pad : pads) padW.push_back(padWidth(pad));
    for (const std::string &label : buttons) buttonW.push_back(buttonWidth(label));
    auto primaryRows = rowsOf(primaryW, 26, budget), secondaryRows = rowsOf(secondaryW, 18, budget);

    // The 36 is a margin of 18 points on each side, here and in the widths below.
    int W = std::max(widestRow(primaryW, primaryRows, 26), widestRow(secondaryW, secondaryRows, 18)) + 36;
    if (!note.empty()) W = std::max(W, ovTextW(note, 10, false) + 36);
    int Z = spanWidth(buttonW, 0, buttonW.size(), 10);
    if (!buttons.empty()) W = std::max(W, Z + 36);
    // With an odd number of pads the left group gets the extra one: 11 pads split into 6 and 5.
    size_t half = (pads.size() + 1) / 2;
    int L = spanWidth(padW, 0, half, 13), R = spanWidth(padW, half, pads.size(), 13);
    // The pads flank the buttons if the row fits: 88 is two gaps of 26 plus the 36 of margins.
    // Otherwise the pads get a row of their own above the buttons.
    bool beside = !pads.empty() && !buttons.empty() && budget >= L + R + Z + 88;
    bool padRow = !pads.empty() && !beside;
    int padsTotal = spanWidth(padW, 0, pads.size(), 13);
    if (beside) W = std::max(W, L + R + Z + 88);
    if (padRow) W = std::max(W, padsTotal + 36);

    // Must match the steps of y below. 24 is 12 points at the top and 12 at the bottom; secondary
    // rows add 13 for the dividing line, hence 37. One primary row, two secondary rows and a
    // button row, with no note and no pad row, make 54 + 77 + 34 = 165.
    int H = static_cast<int>(primaryRows.size()) * 54 +
            (secondaryRows.empty() ? 24 : static_cast<int>(secondaryRows.size()) * 20 + 37) + (note.empty() ? 0 : 14) +
            (padRow ? 24 : 0) + (buttons.empty() ? 0 : 34);

    OvCanvas canvas = ovNew(W, H);
    canvas.roundRect(0, 0, W, H, 12, ovPalette[0]);
    int y = 12;
    for (auto [from, to] : primaryRows) {
        int x = (W - spanWidth(primaryW, from, to, 26)) / 2;
        for (size_t i = from; i < to; ++i) {
            // The column is as wide as the broader of caps and caption, and each is centred in it
            // separately.
            keycap(canvas, x + (primaryW[i] - keysWidth(primary[i].keys)) / 2, y + 2, primary[i].keys, 24);
            int captionW = ovTextW(primary[i].caption, 12, true);
            canvas.text(x + (primaryW[i] - captionW) / 2, y + 43, primary[i].caption, 12, true, ovPalette[8]);
            x += primaryW[i] + 26;
        }
        y += 54;
    }
    if (!secondaryRows.empty()) {
        canvas.rect(28, y + 6, W - 56, 1, ovPalette[11]);
        y += 13;
        for (auto [from, to] : secondaryRows) {
            int x = (W - spanWidth(secondaryW, from, to, 18)) / 2;
            for (size_t i = from; i < to; ++i) {
                canvas.text(x, y + 14, secondary[i].keys, 10, true, ovPalette[9]);
                int keysW = ovTextW(secondary[i].keys, 10, true);
                canvas.text(x + keysW + 6, y + 14, secondary[i].caption, 10, false, ovPalette[10]);
                x += secondaryW[i] + 18;
            }
            y += 20;
        }
    }
    if (!note.empty()) {
        canvas.text((W - ovTextW(note, 10, false)) / 2, y + 11, note, 10, false, ovPalette[7]);
        y += 14;
    }
    // Cleared even when there are no buttons, so the caller cannot be left with places from an
    // earlier strip.
    placed.clear();
    if (padRow) {
        int x = (W - padsTotal) / 2;
        drawPads(canvas, pads, 0, pads.size(), x, y + 5, y + 16);
        y += 24;
    }
    if (!buttons.empty()) {
        int x = (W - Z) / 2;
        if (beside) {
            // The 52 is the two gaps of 26 between the buttons and the pads on each side; the
            // whole row is centred as one block.
            x = (W - L - Z - R - 52) / 2;
            drawPads(canvas, pads, 0, half, x, y + 9, y + 20);
            x += 26 - 13;  // drawPads left a gap of 13 after the last pad
        }
        int top = y + 4;
        for (size_t i = 0; i < buttons.size(); ++i) {
            int w = buttonW[i];
            canvas.roundRect(x, top, w, 24, 11, {43, 51, 65, 235});
            canvas.text(x + (w - ovTextW(buttons[i], 11, true)) / 2, top + 16, buttons[i], 11, true,
                        {232, 237, 245, 245});
            // In points of the finished picture, not canvas pixels, because goOvClickedAt compares
            // them with clicks in strip points.
            placed.push_back({buttons[i], x, x + w, top, top + 24});
            x += w + 10;
        }
        if (beside) {
            // The loop left a gap of 10 after the last button; this widens it to the 26 used on
            // the other side.
            x += 26 - 10;
            drawPads(canvas, pads, half, pads.size(), x, y + 9, y + 20);
        }
    }
    return canvas.down();
}

// A rounded pill with a text; the chips add their level bars.
static OvCanvas pill(const std::string &text, int extra, int h, OvColour fill) {
    // extra is the room around the text: 26 is 13 on either side for the hint, and 40 is 28 on the
    // left, where the bars sit, and 12 on the right.
    int w = ovTextW(text, 11, true) + extra;
    OvCanvas canvas = ovNew(w, h);
    canvas.roundRect(0, 0, w, h, h / 2, fill);
    return canvas;
}

static void levelBars(OvCanvas &canvas) {
    // Each bar is centred on y = 13, the middle of a 26-point chip: the tops lie at 10, 8 and 9.
    // The last bar ends at x = 24, clear of the text at 28.
    int heights[] = {6, 11, 8};
    for (int i = 0; i < 3; ++i) canvas.rect(14 + 4 * i, 13 - heights[i] / 2, 2, heights[i], {95, 208, 143, 235});
}

static std::string joinNames(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

OvImage ovRenderHintImage(const std::string &text) {
    OvCanvas canvas = pill(text, 26, 25, {20, 24, 31, 205});
    canvas.text(13, 16, text, 11, true, {230, 234, 240, 240});
    return canvas.down();
}

std::optional<OvImage> ovRenderSpeakingImage(const std::vector<std::string> &names) {
    // No picture at all when nobody speaks; refreshChip hides the chip on that answer.
    if (names.empty()) return std::nullopt;
    std::string text = joinNames(names);
    OvCanvas canvas = pill(text, 40, 26, {20, 24, 31, 150});
    levelBars(canvas);
    canvas.text(28, 17, text, 11, true, {230, 234, 240, 225});
    return canvas.down();
}

OvImage ovRenderMicImage(bool muted, const std::vector<std::string> &names) {
    // Muted wins over everything, then the speakers' names, and "Microphone on" is shown when
    // nobody speaks. An open microphone therefore always has a picture, unlike the speaking chip.
    std::string text = muted ? "Microphone off for this race" : names.empty() ? "Microphone on" : joinNames(names);
    OvCanvas canvas = pill(text, 40, 26, {20, 24, 31, 170});
    // A flat dash takes the place of the bars, with the same span from 14 to 24, so the text
    // starts at the same point in both states.
    if (muted) canvas.rect(14, 12, 10, 2, {138, 146, 158, 225});
    else levelBars(canvas);
    canvas.text(28, 17, text, 11, true, {230, 234, 240, 230});
    return canvas.down();
}
