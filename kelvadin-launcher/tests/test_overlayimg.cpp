// The overlay's drawing: primitives and blending by hand-computed pixels on
// tiny canvases, text measures with and without faces, and the scale-down.
#include "overlayimg.h"
#include "support/overlay_pictures.h"
#include "support/overlay_samples.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;

// Takes canvas pixels, three to a point, and checks no bounds, so callers keep inside the canvas.
// Rows lie one after another at four bytes a pixel: on a canvas 12 wide, (1, 2) starts at byte (2
// * 12 + 1) * 4 = 100.
Pixel at(const OvCanvas &c, int px, int py) {
    const uint8_t *p = &c.rgba[(static_cast<size_t>(py) * c.w + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Here the coordinates are whole points, since an image has a third of the canvas's width and
// height.
Pixel at(const OvImage &img, int x, int y) {
    const uint8_t *p = &img.rgba[(static_cast<size_t>(y) * img.w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

constexpr OvColour white{255, 255, 255, 255};

// Switches the faces for one test; they are on by default.
struct Faces {
    // The switch is global and the destructor turns the faces on whatever they were before, so a
    // nested guard would end the outer one's setting early. Being a destructor, it also runs when
    // an ASSERT leaves the test.
    explicit Faces(bool on) { ovSetFacesEnabled(on); }
    ~Faces() { ovSetFacesEnabled(true); }
};

}  // namespace

TEST(OverlayCanvas, IsThreeTimesThePictureAndTransparent) {
    OvCanvas c = ovNew(4, 2);
    EXPECT_EQ(c.w, 12);
    EXPECT_EQ(c.h, 6);
    for (int py = 0; py < c.h; ++py)
        for (int px = 0; px < c.w; ++px) EXPECT_EQ(at(c, px, py), (Pixel{0, 0, 0, 0}));
}

// The second case by hand: the lower pixel keeps 150 * (255 - 225) / 255 = 17 of weight, so alpha
// is 225 + 17 = 242 and red is (230 * 225 + 20 * 17) / 242 = 215. Over an opaque pixel the weights
// add up to 255: (255 * 100 + 10 * 155) / 255 = 106.
TEST(OverlayCanvas, BlendMixesStraightColoursByWeightRoundsDownAndOpaqueReplaces) {
    struct Case {
        Pixel under;
        OvColour colour;
        Pixel want;
    } cases[] = {
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},  // not darkened on a transparent pixel
        {{20, 24, 31, 150}, {230, 234, 240, 225}, {215, 219, 225, 242}},
        {{10, 20, 30, 255}, {255, 0, 0, 100}, {106, 12, 18, 255}},
        {{10, 20, 30, 40}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {{90, 90, 90, 100}, {0, 0, 0, 0}, {90, 90, 90, 100}},
    };
    for (const Case &k : cases) {
        OvCanvas c = ovNew(1, 1);
        // rect takes points and replaces, so all nine canvas pixels hold exactly the lower colour,
        // alpha included.
        c.rect(0, 0, 1, 1, {uint8_t(k.under[0]), uint8_t(k.under[1]), uint8_t(k.under[2]), uint8_t(k.under[3])});
        // blend takes canvas pixels. The two coordinates differ, so swapping them would touch (2,
        // 1) and leave the probed pixel unchanged.
        c.blend(1, 2, k.colour);
        EXPECT_EQ(at(c, 1, 2), k.want);
    }
}

TEST(OverlayCanvas, BlendOutsideTheCanvasDoesNothing) {
    OvCanvas c = ovNew(1, 1);
    // One step past each side of the 3 x 3 canvas. (3, 0) needs a check of its own: its offset is
    // still inside the buffer and would land on the first pixel of the next row.
    for (auto [px, py] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}}) c.blend(px, py, white);
    for (uint8_t v : c.rgba) EXPECT_EQ(v, 0);
}

TEST(OverlayCanvas, RectSetsWithoutBlendingAndClips) {
    OvCanvas c = ovNew(2, 2);
    c.rect(1, 0, 5, 1, {10, 20, 30, 100});
    c.rect(0, 1, 0, 5, white);  // no width: nothing
    for (int py = 0; py < 6; ++py)
        for (int px = 0; px < 6; ++px) {
            // The rectangle starts at point 1 and is cut at the canvas's right edge, which leaves
            // canvas columns 3 to 5 of the first three rows.
            Pixel want = (px >= 3 && py < 3) ? Pixel{10, 20, 30, 100} : Pixel{0, 0, 0, 0};
            EXPECT_EQ(at(c, px, py), want) << px << "," << py;
        }
}

TEST(OverlayCanvas, ShapesCoverTheHandComputedPixels) {
    struct Probe {
        // Probes are in canvas pixels while the shapes are drawn in points, so a centre of (2, 2)
        // is probed at (6, 6).
        int px, py;
        bool on;
    };
    struct Case {
        const char *shape;
        // A plain function pointer is enough because the lambdas capture nothing; white is a
        // constant at namespace scope.
        void (*draw)(OvCanvas &);
        std::vector<Probe> probes;
    } cases[] = {
        // Radius 1 on 2 x 2 points: the corners are cut at 3 canvas pixels.
        {"round", [](OvCanvas &c) { c.roundRect(0, 0, 2, 2, 1, white); },
         {{0, 0, false}, {2, 0, false}, {0, 2, false}, {1, 1, true}, {1, 2, true}, {3, 2, true},
          {4, 4, true}, {5, 5, false}}},
        // The straight part between the corners reaches the edge.
        {"long round", [](OvCanvas &c) { c.roundRect(0, 0, 4, 2, 1, white); }, {{6, 0, true}, {2, 0, false}}},
        // Both radii are inclusive.
        {"ring", [](OvCanvas &c) { c.ring(2, 2, 1, 2, white); },
         {{6, 6, false}, {6, 4, false}, {6, 3, true}, {6, 0, true}, {0, 0, false}}},
        {"disc", [](OvCanvas &c) { c.ring(2, 2, 0, 1, white); }, {{6, 6, true}, {6, 3, true}, {6, 2, false}}},
        // A capsule of reach 1.5 around (3,3)-(9,3), round at the ends.
        {"seg", [](OvCanvas &c) { c.seg(1, 1, 3, 1, white, 1.0); },
         {{6, 3, true}, {6, 4, true}, {6, 5, false}, {2, 3, true}, {1, 3, false}, {10, 4, true}, {11, 3, false}}},
    };
    // Distances decide each probe. In "round", measured from (3, 3), (1, 1) is 2.83 away and
    // inside radius 3, while (2, 0) is 3.16 away and outside. In "ring" the radii are 3 and 6
    // pixels: (6, 4) at distance 2 is in the hole, (6, 3) and (6, 0) lie exactly on the two edges.
    // In "seg", (10, 4) is 1.41 past the end and inside the reach of 1.5.
    for (const Case &k : cases) {
        OvCanvas c = ovNew(4, 4);
        k.draw(c);
        // Coverage is all or nothing at these probes: white is opaque, so the alpha is 255 or 0.
        // Softer edges come later, from the scale-down.
        for (const Probe &p : k.probes)
            EXPECT_EQ(at(c, p.px, p.py)[3], p.on ? 255 : 0) << k.shape << " at " << p.px << "," << p.py;
    }
}

TEST(OverlayCanvas, ShapesBlendOverWhatIsThere) {
    OvCanvas c = ovNew(1, 1);
    c.rect(0, 0, 1, 1, {10, 20, 30, 255});
    // An inner radius of 0 makes this a disc that covers its centre. The numbers are those of the
    // third blend case, so a shape that set its pixels would leave (255, 0, 0, 100) instead.
    c.ring(0, 0, 0, 1, {255, 0, 0, 100});
    EXPECT_EQ(at(c, 0, 0), (Pixel{106, 12, 18, 255}));
}

TEST(OverlayText, WithoutFacesWidthIsBytesTimesHalfTheSize) {
    Faces off(false);
    struct Case {
        const char *s;
        int size;
        int want;
    } cases[] = {{"Hello", 11, 27}, {"", 12, 0}, {"\xc3\xa9", 10, 10}, {"Keys: WASD", 9, 45}};
    // Bytes count, not characters: the two-byte letter at size 10 is 2 * 10 / 2 = 10 wide. Odd
    // products round down, as in 5 * 11 / 2 = 27.
    for (const Case &k : cases) EXPECT_EQ(ovTextW(k.s, k.size, true), k.want) << k.s;
    OvCanvas c = ovNew(20, 20);
    // Text still has a width without faces but draws nothing, which is why the layout tests below
    // can probe a cap's middle and find its plain colour.
    c.text(1, 15, "Hello", 12, false, white);
    for (uint8_t v : c.rgba) EXPECT_EQ(v, 0);
}

TEST(OverlayText, FacesMeasureAndDrawInsideTheTextBox) {
    Faces on(true);
    for (const char *s : {"Confirm", "Pause", "W", "Microphone on"}) {
        // The widths depend on the faces in use, so the test compares them with each other rather
        // than with fixed numbers.
        int regular = ovTextW(s, 11, false), bold = ovTextW(s, 11, true);
        EXPECT_GT(regular, 0) << s;
        EXPECT_GE(bold, regular) << s;
    }
    EXPECT_EQ(ovTextW("", 11, true), 0);

    // Drawn between the cap height above the baseline and the baseline.
    int width = ovTextW("Move", 12, true);
    // Four points of room on both sides of the text, so that a glyph straying out of its box lands
    // on the canvas and is counted rather than clipped.
    OvCanvas c = ovNew(width + 8, 30);
    c.text(4, 20, "Move", 12, true, ovPalette[8]);
    int inside = 0, outside = 0;
    for (int py = 0; py < c.h; ++py)
        for (int px = 0; px < c.w; ++px) {
            if (at(c, px, py)[3] == 0) continue;
            // The text starts at point 4 with its baseline at 20, so the box runs from row 24 to
            // row 60 in canvas pixels. The extra 3 on the right allows one point of overhang. The
            // word has no descenders, so nothing belongs below the baseline.
            bool inBox = px >= 3 * 4 && px < 3 * (4 + width) + 3 && py >= 3 * (20 - 12) && py <= 3 * 20;
            ++(inBox ? inside : outside);
        }
    // Without this lower limit an empty canvas would pass the check for strays.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

TEST(OverlayText, ArrowsTheMainFacesLackAreDrawnAsArrows) {
    Faces on(true);
    // Returns the whole canvas, so two texts compare equal when their pictures match byte for
    // byte.
    auto drawn = [](const char *s) {
        OvCanvas c = ovNew(24, 24);
        c.text(2, 18, s, 14, true, white);
        return c.rgba;
    };
    // A private-use character has no glyph in any face: the missing-glyph box.
    auto box = drawn("\xee\x80\x80");
    for (const char *arrow : {"\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x90", "\xe2\x86\x92"})
        EXPECT_NE(drawn(arrow), box) << arrow;
    // One substitute glyph shared by the arrows could differ from the box and pass the loop; up
    // and down must also differ from each other.
    EXPECT_NE(drawn("\xe2\x86\x91"), drawn("\xe2\x86\x93"));
}

TEST(OverlayDown, IsAThirdOfTheCanvas) {
    OvCanvas c = ovNew(5, 2);
    c.rect(0, 0, 5, 2, {40, 80, 120, 200});
    OvImage img = c.down();
    ASSERT_EQ(img.w, 5);
    ASSERT_EQ(img.h, 2);
    // The border points are checked too: mixing in transparency from beyond the canvas would lower
    // their alpha below 200.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(img, x, y), (Pixel{40, 80, 120, 200}));
}

TEST(OverlayDown, EveryCanvasPixelOfAPointContributesToIt) {
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            OvCanvas c = ovNew(3, 3);
            // Lights one of the nine canvas pixels of the middle point, 3 to 5 each way. Their
            // weights may differ, so the alpha just has to be above zero.
            c.blend(3 + dx, 3 + dy, white);
            OvImage img = c.down();
            EXPECT_GT(at(img, 1, 1)[3], 0) << dx << "," << dy;
        }
}

TEST(OverlayDown, TransparentPixelsDoNotDarkenEdges) {
    OvCanvas c = ovNew(6, 1);
    // Points 0 to 2 are white and the rest stay transparent black. Averaging the colours without
    // weighing them by alpha would pull the white towards grey at the border.
    c.rect(0, 0, 3, 1, white);
    OvImage img = c.down();
    for (int x = 0; x < img.w; ++x) {
        Pixel p = at(img, x, 0);
        if (p[3] >= 16) {
            EXPECT_GE(p[0], 250) << "point " << x << " alpha " << p[3];
        }
    }
    // All nine canvas pixels of point 2 are white, so an alpha below 255 means that the filter
    // also reaches into the neighbouring transparent point.
    EXPECT_LT(at(img, 2, 0)[3], 255);
}

// Layout with the faces off: every text is byte length x size / 2 wide.
class OverlayLayout : public ::testing::Test {
  protected:
    // The switch outlives the test, so TearDown has to undo it for tests that measure with real
    // faces.
    void SetUp() override { ovSetFacesEnabled(false); }
    void TearDown() override { ovSetFacesEnabled(true); }
};

TEST_F(OverlayLayout, KeyCapsHaveAMinimumWidthAndSitThreePointsApart) {
    struct Case {
        const char *label;
        int width;
    } cases[] = {{"W", 24}, {"Space", 27 + 14}, {"W Space", 24 + 3 + 41}, {"A  D", 24 + 3 + 24}};
    // The label is split at spaces into one cap per key. "W" would need 5 + 14 = 19 points and is
    // raised to 24; "Space" takes 27 + 14 = 41. The double space in "A  D" adds no empty cap.
    for (const Case &c : cases) {
        OvCanvas canvas = ovNew(80, 30);
        EXPECT_EQ(keycap(canvas, 0, 0, c.label, 24), c.width) << c.label;
    }
    // Two caps: the face of each, and the gap between them left clear.
    OvCanvas canvas = ovNew(60, 30);
    keycap(canvas, 0, 0, "W W", 24);
    // The caps span points 0 to 24 and 27 to 51, so the probes at 12 and 39 hit their middles, 25
    // the gap and 52 the space after the second.
    int mid = 3 * 10;
    EXPECT_EQ(at(canvas, 3 * 12, mid), (Pixel{234, 237, 242, 255}));
    EXPECT_EQ(at(canvas, 3 * 25, mid)[3], 0);
    EXPECT_EQ(at(canvas, 3 * 39, mid), (Pixel{234, 237, 242, 255}));
    EXPECT_EQ(at(canvas, 3 * 52, mid)[3], 0);
}

TEST_F(OverlayLayout, PrimaryItemsWrapIntoCentredRowsWithinTheBudget) {
    // Each item is as wide as its 10-letter caption: 60 points.
    std::vector<ovItem> four(4, ovItem{"A", "Accelerate"});
    // A leftover entry shows that rendering empties the list even when there are no buttons;
    // otherwise clicks could be matched against an earlier strip.
    std::vector<ovButton> placed{{"stale", 0, 1, 0, 1}};
    struct Case {
        int budget, rows, width;
    } cases[] = {{200, 2, 2 * 60 + 26 + 36}, {400, 1, 4 * 60 + 3 * 26 + 36}};
    // Items stand 26 apart with 18 points of margin on each side. Two take 146 and a third would
    // make 232, over the budget of 200, so four items wrap into two rows; at 400 the whole 318
    // fits in one.
    for (const Case &c : cases) {
        OvImage img = ovRenderStrip(four, {}, {}, "", c.budget, {}, placed);
        EXPECT_EQ(img.w, c.width) << c.budget;
        EXPECT_EQ(img.h, 54 * c.rows + 24) << c.budget;
        EXPECT_TRUE(placed.empty());
    }
    // Two rows of two, each starting at (182 - 146) / 2 = 18; the first cap
    // is centred in its 60 points at 18 + 18, one row below the other.
    OvImage img = ovRenderStrip(four, {}, {}, "", 200, {}, placed);
    for (int y : {20, 20 + 54}) {
        EXPECT_GT(at(img, 48, y)[0], 200) << y;  // cap face
        EXPECT_LT(at(img, 30, y)[0], 40) << y;   // background
    }
}

TEST_F(OverlayLayout, PadsSitBesideTheButtonsWhenTheBudgetAllows) {
    // Pads 25, 25 and 49 wide; buttons 50 and 176 wide.
    std::vector<ovPadItem> pads{{"cross", "K"}, {"circle", "L"}, {"start", "Tab"}};
    std::vector<std::string> buttons{"Hide", "Keys: WASD  (tap to change)"};
    std::vector<ovButton> placed;

    // Left half 63, right half 49, buttons 236: 436 wide, buttons after the
    // left half at (436 - 400) / 2 + 63 + 26.
    OvImage wide = ovRenderStrip({}, {}, pads, "", 1200, buttons, placed);
    EXPECT_EQ(wide.w, 436);
    EXPECT_EQ(wide.h, 24 + 34);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].label, "Hide");
    EXPECT_EQ((std::array{placed[0].x0, placed[0].x1, placed[0].y0, placed[0].y1}), (std::array{107, 157, 16, 40}));
    // Buttons stand 10 apart: 157 + 10 = 167, and 167 + 176 = 343.
    EXPECT_EQ((std::array{placed[1].x0, placed[1].x1}), (std::array{167, 343}));

    // Too narrow: the pads get a row of their own above centred buttons.
    OvImage narrow = ovRenderStrip({}, {}, pads, "", 300, buttons, placed);
    EXPECT_EQ(narrow.w, 236 + 36);
    EXPECT_EQ(narrow.h, 24 + 24 + 34);
    ASSERT_EQ(placed.size(), 2u);
    // The buttons' 236 points fill the width between the margins, so the first starts at 18. The
    // pads' row is 24 high and moves the buttons down from 16 to 40.
    EXPECT_EQ((std::array{placed[0].x0, placed[0].x1, placed[0].y0, placed[0].y1}), (std::array{18, 68, 40, 64}));
}

TEST_F(OverlayLayout, SecondaryRowsAndTheNoteAddTheirHeights) {
    std::vector<ovItem> primary{{"W", "Go"}};
    std::vector<ovItem> secondary{{"Esc", "Save, quit"}};  // 15 + 50 + 6 = 71
    std::vector<ovButton> placed;
    OvImage img = ovRenderStrip(primary, secondary, {}, "note", 1200, {}, placed);
    // The widest row sets the width, here the secondary one.
    EXPECT_EQ(img.w, 71 + 36);
    EXPECT_EQ(img.h, 54 + 20 + 37 + 14);
    // A long note widens the strip.
    OvImage noted = ovRenderStrip(primary, {}, {}, std::string(40, 'n'), 1200, {}, placed);
    EXPECT_EQ(noted.w, 200 + 36);
}

TEST_F(OverlayLayout, ChipsAndTheHintTakeTheirTextWidth) {
    // No speakers means no picture at all, so callers must test the optional before using it.
    EXPECT_FALSE(ovRenderSpeakingImage({}).has_value());
    auto speaking = ovRenderSpeakingImage({"Ana", "Bo"});  // "Ana, Bo": 7 x 11 / 2 = 38
    ASSERT_TRUE(speaking.has_value());
    EXPECT_EQ(speaking->w, 38 + 40);
    EXPECT_EQ(speaking->h, 26);
    OvImage hint = ovRenderHintImage("Show controls");  // 13 x 11 / 2 = 71
    EXPECT_EQ(hint.w, 71 + 26);
    EXPECT_EQ(hint.h, 25);
    EXPECT_EQ(ovRenderMicImage(true, {"Ana"}).w, 28 * 11 / 2 + 40);
    // Unlike the speaking chip, this one is drawn with nobody speaking: 13 * 11 / 2 = 71, plus 40
    // around the text.
    EXPECT_EQ(ovRenderMicImage(false, {}).w, 13 * 11 / 2 + 40);
}

// The pictures with the real faces, for a person to look at.
TEST(OverlayPictures, AreWrittenForAPersonToLookAt) {
    writeOverlayPicture("strip.png", fullStripAt(1920));
    writeOverlayPicture("hint.png", ovRenderHintImage("Show controls"));
    std::optional<OvImage> speaking = ovRenderSpeakingImage({"Ana", "Bo", "Carmen"});
    ASSERT_TRUE(speaking);
    writeOverlayPicture("speaking.png", *speaking);
    writeOverlayPicture("microphone.png", ovRenderMicImage(false, {"Ana"}));
}
