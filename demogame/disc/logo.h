// The loading picture: a dusk sky over dark hills, a golden medallion with
// a star and the demo's name below it, drawn over both 512 by 256 8-bit
// halves, of which the corner of 320 by 224 is shown. The disc program, the
// disc test and the frame checks all read it from here.
#pragma once

#include <cmath>

enum {
    LOGO_WIDTH = 512,
    LOGO_HEIGHT = 256,
    LOGO_SHOWN_WIDTH = 320,
    LOGO_SHOWN_HEIGHT = 224,
    LOGO_PICTURE_WIDTH = 2 * LOGO_SHOWN_WIDTH, // both halves side by side
    LOGO_EMBLEM_X = 320,
    LOGO_EMBLEM_Y = 58,
    LOGO_EMBLEM_RADIUS = 60, // across; half that down, as a row is shown twice as high
    LOGO_RING_WIDTH = 10,
    LOGO_NAME_TOP = 112,
    LOGO_NAME_DOT = 8, // pixels across a dot of the name's letters, half that down
    LOGO_HORIZON = 104,
};

// Palette entries, each region a run of shades.
enum {
    LOGO_SKY = 0,        // 96 shades top to horizon
    LOGO_SKY_SHADES = 96,
    LOGO_GROUND = 96,    // 40 shades down the hills
    LOGO_GROUND_SHADES = 40,
    LOGO_RING = 136,     // 32 shades round the ring's section
    LOGO_RING_SHADES = 32,
    LOGO_FACE = 168,     // 32 shades from the face's middle out
    LOGO_FACE_SHADES = 32,
    LOGO_STAR = 200,     // 24 shades from the star's middle out
    LOGO_STAR_SHADES = 24,
    LOGO_LETTER = 224,   // 16 shades down the letters
    LOGO_LETTER_SHADES = 16,
    LOGO_SHADOW = 240,   // the letters' drop shadow
    LOGO_SPARK = 241,    // a star in the sky
    LOGO_ENTRIES = 242,
};

struct LogoRgb {
    unsigned char r, g, b;
};

inline const char *const LOGO_HALF_NAMES[2] = {"gfx\\logo_l.bmp", "gfx\\logo_r.bmp"};
inline const char LOGO_NAME[] = "DEMO";

inline LogoRgb LogoMix(LogoRgb a, LogoRgb b, float t)
{
    auto channel = [t](unsigned char x, unsigned char y) { return (unsigned char)(x + (y - x) * t + 0.5f); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Three colours, a at 0, b at 0.5 and c at 1.
inline LogoRgb LogoRamp(LogoRgb a, LogoRgb b, LogoRgb c, float t)
{
    return t < 0.5f ? LogoMix(a, b, t * 2) : LogoMix(b, c, t * 2 - 1);
}

inline LogoRgb LogoPaletteColour(int entry)
{
    auto at = [](int e, int first, int shades) { return (float)(e - first) / (shades - 1); };
    if (entry < LOGO_GROUND)
        return LogoRamp({12, 10, 46}, {92, 40, 112}, {244, 150, 72}, at(entry, LOGO_SKY, LOGO_SKY_SHADES));
    if (entry < LOGO_RING)
        return LogoMix({40, 78, 44}, {6, 18, 12}, at(entry, LOGO_GROUND, LOGO_GROUND_SHADES));
    if (entry < LOGO_FACE)
        return LogoRamp({120, 70, 10}, {255, 226, 120}, {150, 90, 16}, at(entry, LOGO_RING, LOGO_RING_SHADES));
    if (entry < LOGO_STAR)
        return LogoMix({40, 92, 190}, {10, 20, 70}, at(entry, LOGO_FACE, LOGO_FACE_SHADES));
    if (entry < LOGO_LETTER)
        return LogoMix({255, 252, 220}, {236, 160, 20}, at(entry, LOGO_STAR, LOGO_STAR_SHADES));
    if (entry < LOGO_SHADOW)
        return LogoMix({255, 236, 110}, {200, 92, 16}, at(entry, LOGO_LETTER, LOGO_LETTER_SHADES));
    if (entry == LOGO_SHADOW)
        return {20, 8, 24};
    if (entry == LOGO_SPARK)
        return {250, 250, 236};
    return {0, 0, 0};
}

inline int LogoShade(int first, int shades, float t)
{
    int s = (int)(t * (shades - 1) + 0.5f);
    return first + (s < 0 ? 0 : s >= shades ? shades - 1 : s);
}

// The name's letters, rows top down with bit 4 the leftmost dot.
inline const unsigned char *LogoLetterRows(char c)
{
    static const unsigned char d[7] = {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E};
    static const unsigned char e[7] = {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
    static const unsigned char m[7] = {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11};
    static const unsigned char o[7] = {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
    return c == 'D' ? d : c == 'E' ? e : c == 'M' ? m : o;
}

// Whether the name covers pixel (x, y) of the whole picture.
inline bool LogoInName(int x, int y)
{
    const int letters = (int)sizeof LOGO_NAME - 1, columns = letters * 6 - 1;
    int left = LOGO_EMBLEM_X - columns * LOGO_NAME_DOT / 2;
    int column = (x - left) / LOGO_NAME_DOT, row = (y - LOGO_NAME_TOP) / (LOGO_NAME_DOT / 2);
    if (x < left || y < LOGO_NAME_TOP || column >= columns || row >= 7 || column % 6 == 5)
        return false;
    return LogoLetterRows(LOGO_NAME[column / 6])[row] & 0x10 >> column % 6;
}

// Whether (x, y) lies inside a five-pointed star of outer radius r about
// (cx, cy), point up.
inline bool LogoInStar(float x, float y, float cx, float cy, float r)
{
    const float pi = 3.14159265f, inner = r * 0.42f;
    float angle = std::atan2(x - cx, cy - y); // 0 straight up, clockwise
    float distance = std::hypot(x - cx, y - cy);
    float sector = 2 * pi / 5, a = std::fmod(angle + 2 * pi, sector);
    float half = sector / 2, t = std::fabs(a - half) / half; // 0 at a notch, 1 at a point
    // The edge from notch to point is straight: its distance along the ray.
    float px = r * std::sin(half), py = r * std::cos(half); // point at angle half
    float nx = 0, ny = inner;                               // notch at angle 0
    float ray = (1 - t) * half;                             // angle off the point
    float ex = px - nx, ey = py - ny;
    float dx = std::sin(half - ray), dy = std::cos(half - ray);
    float edge = (nx * ey - ny * ex) / (dx * ey - dy * ex);
    return distance <= edge;
}

// The hills' top edge over column x.
inline int LogoHillTop(int x)
{
    return LOGO_HORIZON + (int)(5 * std::sin(x * 0.018f) + 3 * std::sin(x * 0.047f + 1.3f));
}

// The palette entry of pixel (x, y) of the whole shown picture, x from 0 to
// LOGO_PICTURE_WIDTH - 1 across both halves.
inline int LogoPixel(int x, int y)
{
    const float dx = (float)(x - LOGO_EMBLEM_X), dy = 2.0f * (float)(y - LOGO_EMBLEM_Y);
    const float distance = std::hypot(dx, dy), radius = (float)LOGO_EMBLEM_RADIUS, ring = (float)LOGO_RING_WIDTH;
    const float cx = (float)LOGO_EMBLEM_X, cy = (float)LOGO_EMBLEM_Y;
    if (distance <= radius) {
        float inner = radius - ring;
        if (distance > inner)
            return LogoShade(LOGO_RING, LOGO_RING_SHADES, (distance - inner) / ring);
        if (LogoInStar((float)x, cy + dy, cx, cy, inner - 4))
            return LogoShade(LOGO_STAR, LOGO_STAR_SHADES, distance * distance / ((inner - 4) * (inner - 4)));
        return LogoShade(LOGO_FACE, LOGO_FACE_SHADES, distance / inner);
    }
    if (LogoInName(x, y))
        return LogoShade(LOGO_LETTER, LOGO_LETTER_SHADES, (float)((y - LOGO_NAME_TOP) / (LOGO_NAME_DOT / 2)) / 6); // a shade a dot row
    if (LogoInName(x - 3, y - 2))
        return LOGO_SHADOW;
    int hill = LogoHillTop(x);
    if (y >= hill)
        return LogoShade(LOGO_GROUND, LOGO_GROUND_SHADES, (float)(y - hill) / (LOGO_SHOWN_HEIGHT - LOGO_HORIZON + 8));
    // A sparse, fixed scatter of stars in the upper sky.
    unsigned hash = (unsigned)x * 2654435761u ^ (unsigned)y * 40503u;
    if (y < LOGO_HORIZON / 2 && (hash >> 7) % 331 == 0)
        return LOGO_SPARK;
    return LogoShade(LOGO_SKY, LOGO_SKY_SHADES, (float)y / (LOGO_HORIZON + 11));
}

// Points of the whole picture in flat parts (their neighbours share their
// colour), which the frame checks find on screen.
struct LogoProbe {
    const char *what;
    int x, y;
};
inline const LogoProbe LOGO_PROBES[] = {
    {"the sky's top", 40, 6},
    {"the sky's top", 600, 6},
    {"the sky near the hills", 40, 90},
    {"the hills", 600, 214},
    {"the star's middle", LOGO_EMBLEM_X, LOGO_EMBLEM_Y},
    {"the medallion's face", LOGO_EMBLEM_X, LOGO_EMBLEM_Y + 17}, // below the star, between two points
    {"the name's first stroke", LOGO_EMBLEM_X - 23 * LOGO_NAME_DOT / 2 + 3, LOGO_NAME_TOP + 3 * LOGO_NAME_DOT / 2 + 2},
};
