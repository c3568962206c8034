// The overlay's pictures: shapes and text drawn on a canvas three times the
// final size, then scaled down by three, which gives smooth edges without
// anti-aliasing each shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OvColour {
    uint8_t r, g, b, a;
};

// Indexed by use: backgrounds, glyph parts, key caps, captions, marks.
extern const OvColour ovPalette[16];

// A picture of w x h points, straight (not premultiplied) RGBA.
struct OvImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

// A canvas of 3w x 3h pixels for a picture of w x h points. Shapes take
// points; blend takes canvas pixels.
struct OvCanvas {
    int w = 0, h = 0;  // in canvas pixels
    std::vector<uint8_t> rgba;

    void rect(int x, int y, int rw, int rh, OvColour c);
    void roundRect(int x, int y, int rw, int rh, int r, OvColour c);
    void ring(int cx, int cy, int r0, int r1, OvColour c);
    void seg(int x0, int y0, int x1, int y1, OvColour c, double thickness);
    void blend(int px, int py, OvColour c);
    // Baseline origin at (x, y) points; nothing without a face.
    void text(int x, int y, const std::string &s, int size, bool bold, OvColour c);
    // The whole canvas resampled to a third of its size.
    OvImage down() const;
};

// One strip item; keys holds one or more labels separated by blanks, one key
// cap each.
struct ovItem {
    std::string keys, caption;
};
// One pad-glyph item: a glyph name of the glyph table and its keys.
struct ovPadItem {
    std::string glyph, keys;
};
// A clickable region of the strip, in strip points from its top-left corner;
// the bounds are inclusive.
struct ovButton {
    std::string label;
    int x0, x1, y0, y1;
};

OvCanvas ovNew(int w, int h);
// The text's advance in points; without a face, byte length x size / 2.
int ovTextW(const std::string &s, int size, bool bold);

// A key cap per blank-separated label, 3 points apart; the total width.
int keycap(OvCanvas &canvas, int x, int y, const std::string &label, int h);
// A pad symbol in an s x s box; an unknown name draws nothing.
void glyph(OvCanvas &canvas, const std::string &name, int x, int y, int s);

// The controls strip within a width budget; `placed` gets the buttons as
// drawn.
OvImage ovRenderStrip(const std::vector<ovItem> &primary, const std::vector<ovItem> &secondary,
                      const std::vector<ovPadItem> &pads, const std::string &note, int budget,
                      const std::vector<std::string> &buttons, std::vector<ovButton> &placed);
// The small picture shown instead of the strip while it is hidden.
OvImage ovRenderHintImage(const std::string &text);
// Who is speaking; none without names.
std::optional<OvImage> ovRenderSpeakingImage(const std::vector<std::string> &names);
// The open microphone and who is speaking.
OvImage ovRenderMicImage(bool muted, const std::vector<std::string> &names);

// Tests switch the faces off so that widths follow the fallback exactly.
void ovSetFacesEnabled(bool on);
