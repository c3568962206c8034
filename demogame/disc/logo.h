// The loading picture: two 512 by 256 8-bit halves of which the corner of
// 320 by 224 is shown, each a smooth gradient between four corner colours
// with a flat emblem in the middle. What the frame checks look for.
#pragma once

enum {
    LOGO_WIDTH = 512,
    LOGO_HEIGHT = 256,
    LOGO_SHOWN_WIDTH = 320,
    LOGO_SHOWN_HEIGHT = 224,
    LOGO_STEPS = 15,        // gradient steps each way
    LOGO_EMBLEM_RADIUS = 40, // about the shown corner's middle
};

struct LogoRgb {
    unsigned char r, g, b;
};

struct LogoHalf {
    const char *name; // on the disc
    LogoRgb top_left, top_right, bottom_left, bottom_right;
    LogoRgb emblem;
    bool round; // a disc, else a square of the radius
};

inline const LogoHalf LOGO_HALVES[2] = {
    {"gfx\\logo_l.bmp", {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {240, 240, 240}, true},
    {"gfx\\logo_r.bmp", {40, 200, 200}, {200, 40, 200}, {200, 120, 40}, {120, 40, 200}, {16, 16, 16}, false},
};

// The colour of gradient step (i, j), i across and j down, 0 to
// LOGO_STEPS - 1.
inline LogoRgb LogoGradient(const LogoHalf &half, int i, int j)
{
    auto mix = [&](unsigned char tl, unsigned char tr, unsigned char bl, unsigned char br) {
        float u = (float)i / (LOGO_STEPS - 1), v = (float)j / (LOGO_STEPS - 1);
        float top = tl + (tr - tl) * u, bottom = bl + (br - bl) * u;
        return (unsigned char)(top + (bottom - top) * v + 0.5f);
    };
    return {mix(half.top_left.r, half.top_right.r, half.bottom_left.r, half.bottom_right.r),
            mix(half.top_left.g, half.top_right.g, half.bottom_left.g, half.bottom_right.g),
            mix(half.top_left.b, half.top_right.b, half.bottom_left.b, half.bottom_right.b)};
}

// Whether pixel (x, y) of the shown corner is the emblem's.
inline bool LogoInEmblem(const LogoHalf &half, int x, int y)
{
    int dx = x - LOGO_SHOWN_WIDTH / 2, dy = y - LOGO_SHOWN_HEIGHT / 2;
    if (half.round)
        return dx * dx + dy * dy <= LOGO_EMBLEM_RADIUS * LOGO_EMBLEM_RADIUS;
    return dx >= -LOGO_EMBLEM_RADIUS && dx < LOGO_EMBLEM_RADIUS && dy >= -LOGO_EMBLEM_RADIUS && dy < LOGO_EMBLEM_RADIUS;
}
