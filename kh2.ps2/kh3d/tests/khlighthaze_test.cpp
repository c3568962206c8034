// Heat haze and poly haze: the haze points' table, the grid copy's packet
// as words, the scenes each pass opens and skips, the grid's advance, and
// both hazes drawn over a striped scene by the host GS.
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "host/hosttrace.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlighthaze.h"
#include "kh3d/khshadow.h"
#include "kh3d/tests/lighttest.h"

#include <cstring>
#include <string>
#include <vector>

// Rows, columns, then four values: the x angle, the y angle and the speed of each. The 15 x 21
// corners match Hazetab's layout, since whole tables are copied between the two.
typedef unsigned short HAZEGRID[15][21][4];
typedef std::vector<std::pair<unsigned int, uint64_t>> BLENDS; // VIF code, ALPHA_1

// Packets are compared as words, so floats are turned into their bit patterns; equality then means
// the same bits.
static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The bytes are a fixed sequence, so the speeds, and with them the grid, are the same in each run
// of the tests.
static void SeedGrid(void)
{
    std::vector<unsigned char> bytes(1280);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (unsigned char)(i * 7);
    KhRndrShadowInit(bytes.data());
}

// Every entry's angles set; the speeds kept.
static void SetAngles(unsigned short x, unsigned short y)
{
    // Angles are 16-bit, a full turn being 65,536: 0x4000 is a quarter and 0x8000 a half.
    for (auto &row : Hazetab)
        for (unsigned short *e : row)
            e[0] = x, e[1] = y;
}

// The parameter is really a pointer, so the size has to come from Hazetab.
static void SnapshotGrid(HAZEGRID grid) { memcpy(grid, Hazetab, sizeof Hazetab); }

// Each entry's angles moved on by its speed, steps times.
static bool GridAdvanced(const HAZEGRID before, int steps)
{
    // The cast wraps the sum as the table's 16-bit angles do: 0xF000 moved on by 0x2000 is 0x1000.
    // With steps 0 this checks that the grid stood still, and in both cases that the speeds were
    // kept.
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 21; c++) {
            const unsigned short *b = before[r][c], *e = Hazetab[r][c];
            if (e[0] != (unsigned short)(b[0] + steps * b[2]) || e[1] != (unsigned short)(b[1] + steps * b[3]) ||
                e[2] != b[2] || e[3] != b[3])
                return false;
        }
    return true;
}

// 16 x 16 pixels of one alpha, blended, drawn without a depth test; a
// pixel failing the alpha test is still written.
static KHMTL *SpriteMaterial(void)
{
    // Static because the texture's description points at these pixels, which therefore have to
    // outlive the call.
    static unsigned int pixels[16 * 16];
    for (unsigned int &p : pixels)
        p = 0x60FFFFFF;
    KHTEX desc = {3, 16, 16, 0, pixels, nullptr};
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = KhTexCreate(&desc);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->attrib.alpha = 1;
    mtl->attrib.zmode = 3;
    mtl->attrib.lighting = 2;
    mtl->attrib.colour = 1;
    mtl->alpha = 0.999f;
    mtl->attrib2.afail = 1;
    // The settings are complete before the update; a field changed after it would need another
    // one.
    KhMtlUpdate(mtl);
    return mtl;
}

// The sprite's texture goes up with the world scene, as an effect
// material's does in the game: the hazes upload no textures.
static void StartHazeFrame(void)
{
    // Order matters: renderer, light and light materials come up first, then the world scene runs
    // and ends, and the effects are set up after that. The tests note rndrstream_free after this
    // returns, so that their walks leave these packets out.
    StartRenderer();
    KhLightInit();
    KhLightMatInit();
    KHMTL *sprite = SpriteMaterial();
    KhRndrBeginScene(-1);
    KHCAMERA *camera = KhCameraCreate();
    KhCameraSet(camera);
    KhCameraDestroy(camera);
    // Opened and closed without a rectangle: the stream is there for the material's texture, not
    // for a picture.
    KhLightOpenRectStream(sprite);
    KhLightCloseRectStream();
    KhRndrEndScene();
    KhLightFxSetup();
    SeedGrid();
    const float us[2] = {0.0f, 1.0f}, vs[2] = {0.0f, 1.0f};
    // The texture's whole area is used, so the sprites' corners have coordinates of exactly 0 or
    // 1.
    KhLigthSetPolyHazeMat(sprite, us, vs);
}

// What the hazes appended to the frame's chain: the strip packets (their
// VIF code, GIF tag and data), the blends set in packets of their own, and
// the sprites' data.
typedef struct STRIPS {
    // The VIF code ahead of the packet, the one that says what to wait for before the data goes
    // on.
    unsigned int vif;
    unsigned int giftag[4];
    std::vector<unsigned int> data;
} STRIPS;

// Holds copies of the data, so a result stays valid whatever later happens to the chain. Order is
// kept within each list but not between the lists.
typedef struct HAZEPACKETS {
    std::vector<STRIPS> strips;
    BLENDS blends;
    std::vector<std::vector<unsigned int>> rects;
} HAZEPACKETS;

// Input and output of Collect, which has no other way to receive them. WalkFrom sets both before a
// walk.
static const unsigned int *walk_from;
static HAZEPACKETS walked;

static const unsigned int *Collect(const unsigned int *tag, const char *)
{
    enum { DMA_CNT = 1, VIF_DIRECT = 0x50, PRIM_TRISTRIP = 4, PRIM_SPRITE = 6 };
    unsigned int id = tag[0] >> 28 & 7, qwc = tag[0] & 0xFFFF;
    // The walk starts at the head of the chain, so packets written before the haze are passed over
    // by address.
    if (tag < walk_from || id != DMA_CNT || tag[3] >> 24 != VIF_DIRECT || qwc < 1)
        return tag;
    const unsigned int *gif = tag + 4, *data = gif + 4;
    unsigned int nloop = gif[0] & 0x7FFF, prim = gif[1] >> 15 & 0x7FF, nreg = gif[1] >> 28;
    // Nine registers are nine quadwords, 36 words a quad. A loop count of 0 still records a strip,
    // with empty data, which is how the tests see a sprite packet that has no sprites.
    if (nreg == 9 && prim == PRIM_TRISTRIP)
        walked.strips.push_back({tag[2], {gif[0], gif[1], gif[2], gif[3]}, {data, data + 36 * nloop}});
    else if (nreg == 1 && gif[2] == 14 && nloop == 1 && data[2] == GS_ALPHA_1)
        walked.blends.push_back({tag[2], data[0] | (uint64_t)data[1] << 32});
    else if (nreg == 5 && prim == PRIM_SPRITE)
        walked.rects.emplace_back(data, data + 20);
    return tag;
}

// The packets appended to the chain at or after from.
static HAZEPACKETS WalkFrom(const unsigned char *from)
{
    walked = {};
    walk_from = (const unsigned int *)from;
    TagWalk(rndrstream_start, Collect);
    return walked;
}

// The command is the top byte. FLUSHE waits for the VU1 program to end; FLUSH waits for the GIF
// transfers of paths 1 and 2 as well.
enum { VIF_FLUSHE = 0x10000000, VIF_FLUSH = 0x11000000 };

// PACKED, PRE, triangle strip, end of packet, RGBAQ then ST and XYZ2 four
// times.
static const unsigned int STRIP_TAG[4] = {0x8000, 0x90024000, 0x25252521, 0x5};

// The left edge of the 640-pixel screen in sixteenths of a pixel, the GS's unit for positions; Oy
// is the top edge of its 224 rows.
static int Ox(void) { return 16 * (PS2_VCNTR_X - 320); }
static int Oy(void) { return 16 * (PS2_VCNTR_Y - 112); }

// The composite: a 640 x 224 rectangle half a pixel up and left, reading
// the copy's 640 x 224 pixels.
static std::vector<unsigned int> CompositeWords(unsigned int colour, unsigned int depth)
{
    // Half a pixel is 8 sixteenths. The far corner adds 640 * 16 = 10240 and 224 * 16 = 3584, so
    // the size stays whole.
    unsigned int x0 = (unsigned int)Ox() - 8, y0 = (unsigned int)Oy() - 8;
    return {0, 0, Bits(1.0f), 0,
            colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24,
            x0, y0, depth, 0,
            Bits(639.5f / 1024.0f), Bits(223.5f / 256.0f), Bits(1.0f), 0,
            x0 + 10240, y0 + 3584, depth, 0};
}

// The whole copy packet of a grid whose angles are all 0: every corner at
// its place, one and a half pixels down; the four edge strips as laid out.
static std::vector<unsigned int> FreshCopyWords(unsigned int alpha)
{
    std::vector<unsigned int> words;
    // Adds one quad of nine quadwords: the colour, then texture coordinate and position for four
    // corners. The 0x8000 on the first two positions holds back drawing, so each quad starts a new
    // strip and makes two triangles without joining the quad before it.
    auto quad = [&](const int corners[4][2], const float st[4][2]) {
        words.insert(words.end(), {128, 128, 128, alpha});
        for (int k = 0; k < 4; k++)
            words.insert(words.end(), {Bits(st[k][0]), Bits(st[k][1]), Bits(1.0f), 0,
                                       (unsigned int)corners[k][0], (unsigned int)corners[k][1], 0xFFFFFF,
                                       k < 2 ? 0x8000u : 0u});
    };
    // Columns are the outer loop, so quad (c, r) has index c * 14 + r. The grid's quads are 64 x
    // 16 pixels and use 11 of the table's 21 columns.
    for (int c = 0; c < 10; c++)
        for (int r = 0; r < 14; r++) {
            int corners[4][2];
            float st[4][2];
            for (int k = 0; k < 4; k++) {
                // Bit 0 of k picks the right side and bit 1 the lower one: top left, top right,
                // bottom left, bottom right.
                int cc = c + (k & 1), rr = r + (k >> 1);
                corners[k][0] = Ox() + 1024 * cc - 8;
                // 24 is the swing at angle 0, whose cosine is 1, and 8 is the half pixel. Row 0
                // thus lands 16 sixteenths, one pixel, below the top edge.
                corners[k][1] = Oy() + 256 * rr + 24 - 8;
                // 64 pixels of a 1024-wide texture are 1/16, and so are 16 rows of a 256-high one.
                // The coordinates do not move with the corners, and that difference is what
                // distorts the copy.
                st[k][0] = cc / 16.0f;
                st[k][1] = rr / 16.0f;
            }
            quad(corners, st);
        }
    const struct {
        int x0, y0, x1, y1;
        float st[4][2];
    } edges[] = {
        {0, 0, 4, 224, {{0, 0}, {3.5f, 0}, {0, 223.5f}, {3.5f, 223.5f}}},
        {636, 0, 640, 224, {{636, 0}, {639.5f, 0}, {636, 223.5f}, {639, 223.5f}}},
        {0, 0, 640, 3, {{0, 0}, {639.5f, 0}, {0, 2.5f}, {639.5f, 2.5f}}},
        {0, 221, 640, 224, {{0, 221}, {639.5f, 221}, {0, 223.5f}, {639.5f, 223.5f}}},
    };
    // These come after the grid and so are drawn over it. Their corners do not swing and lack the
    // half pixel. At 3 and 4 pixels they are wider than the swing of one and a half, so they cover
    // the border the grid may leave open.
    for (const auto &e : edges) {
        const int corners[4][2] = {{Ox() + 16 * e.x0, Oy() + 16 * e.y0},
                                   {Ox() + 16 * e.x1, Oy() + 16 * e.y0},
                                   {Ox() + 16 * e.x0, Oy() + 16 * e.y1},
                                   {Ox() + 16 * e.x1, Oy() + 16 * e.y1}};
        float st[4][2];
        for (int k = 0; k < 4; k++)
            st[k][0] = e.st[k][0] / 1024.0f, st[k][1] = e.st[k][1] / 256.0f;
        quad(corners, st);
    }
    return words;
}

CONSOLE_TEST(KhLightHaze, CopiesThroughAFreshGridWithEveryCornerOneAndAHalfPixelsDown)
{
    InFreshProcess([] {
        StartHazeFrame();
        // Any colour but 0 lets the haze run. The copy must not take its alpha from here: 0x40 is
        // set, yet 128 is expected in the copy.
        HazeColour = 0x40302010u;
        unsigned char *from = rndrstream_free;
        // Paused, so the table's angles are left as they were seeded.
        KhLightHaze(0x123456, 1);
        HAZEPACKETS packets = WalkFrom(from);
        ASSERT_EQ(packets.strips.size(), 1u);
        const STRIPS &copy = packets.strips[0];
        EXPECT_EQ(copy.vif, (unsigned int)VIF_FLUSHE);
        std::vector<unsigned int> tag(copy.giftag, copy.giftag + 4), expected_tag(STRIP_TAG, STRIP_TAG + 4);
        // The loop count goes in the tag's low 15 bits, next to the end-of-packet bit 0x8000:
        // 0x8090 in all.
        expected_tag[0] |= 144; // 140 grid quads and 4 edge strips
        EXPECT_EQ(tag, expected_tag);
        EXPECT_EQ(copy.data, FreshCopyWords(128));
    });
}

// One corner's entry turned; the quads meeting there move that corner by
// the sine of its x angle and the cosine of its y angle, 24 sixteenths.
CONSOLE_TEST(KhLightHaze, ACornerSwingsBySineAndCosineOfItsAngles)
{
    // The swing is 24 times the sine of the x angle and 24 times the cosine of the y angle. 0xC000
    // has sine -1 and 0x8000 cosine -1, so both move by -24, while angle 0 gives 0 across and 24
    // down.
    const struct {
        const char *name;
        unsigned short ax, ay;
        int dx, dy;
    } cases[] = {
        {"a quarter turn in x, in y", 0x4000, 0x4000, 24, 0},
        {"three quarters in x, half in y", 0xC000, 0x8000, -24, -24},
        {"unturned", 0, 0, 0, 24},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartHazeFrame();
            SetAngles(0, 0);
            // Row first, then column: the corner at column 2, row 3, which is 2 * 1024 across and
            // 3 * 256 down.
            Hazetab[3][2][0] = c.ax, Hazetab[3][2][1] = c.ay;
            HazeColour = 0x80808080u;
            unsigned char *from = rndrstream_free;
            KhLightHaze(0, 1);
            const std::vector<unsigned int> &data = WalkFrom(from).strips.at(0).data;
            // Quad (column 2, row 3) has the corner first; quad (1, 2) last.
            const unsigned int *first = &data[36 * (2 * 14 + 3)], *last = &data[36 * (1 * 14 + 2)];
            EXPECT_EQ((int)first[8], Ox() + 2048 - 8 + c.dx) << c.name;
            EXPECT_EQ((int)first[9], Oy() + 768 - 8 + c.dy) << c.name;
            EXPECT_EQ((int)last[32], Ox() + 2048 - 8 + c.dx) << c.name;
            EXPECT_EQ((int)last[33], Oy() + 768 - 8 + c.dy) << c.name;
            // The second corner belongs to column 3, whose x angle is 0, so it has no movement
            // across.
            EXPECT_EQ((int)first[16], Ox() + 3072 - 8) << c.name << ": its neighbour stays";
        });
}

CONSOLE_TEST(KhLightHaze, DrawsUnlessItsColourIsZeroAndAdvancesTheGridUnlessPaused)
{
    // Paused and colour 0 differ: a paused haze is still drawn with its angles held, while colour
    // 0 skips the drawing and the advance together.
    const struct {
        const char *name;
        unsigned int colour;
        int paused;
        bool drawn;
        int steps;
    } cases[] = {
        {"colour 0: nothing, the grid still", 0, 0, false, 0},
        {"paused: drawn with the grid frozen", 0x80808080u, 1, true, 0},
        {"running: drawn, the grid one step on", 0x40302010u, 0, true, 1},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartHazeFrame();
            HazeColour = c.colour;
            HAZEGRID before;
            SnapshotGrid(before);
            // Cleared so that the 1 left by a haze that draws can be told from a value that was
            // there before.
            txupload_on = 0;
            unsigned char *from = rndrstream_free;
            KhLightHaze(0x345678, c.paused);
            EXPECT_TRUE(GridAdvanced(before, c.steps)) << c.name;
            if (!c.drawn) {
                EXPECT_EQ(rndrstream_free, from) << c.name << ": no scene";
                EXPECT_EQ(txupload_on, 0) << c.name << ": left as it was";
                return;
            }
            EXPECT_EQ(txupload_on, 1) << c.name;
            HAZEPACKETS packets = WalkFrom(from);
            EXPECT_EQ(packets.strips.size(), 1u) << c.name;
            // One blend packet, the composite's; the copy of the heat haze sets none by itself.
            EXPECT_EQ(packets.blends, BLENDS({{VIF_FLUSH, 0x44}})) << c.name;
            ASSERT_EQ(packets.rects.size(), 1u) << c.name;
            // The colour and depth passed in must reach the composite unchanged.
            EXPECT_EQ(packets.rects[0], CompositeWords(c.colour, 0x345678)) << c.name;
        });
}

// The copy's surface gone (a new level's textures, say): the copy scene
// does not open, but the grid moves on and the composite is still laid.
CONSOLE_TEST(KhLightHaze, ACopySurfaceThatIsGoneSkipsTheCopyOnly)
{
    // The two hazes copy through different surface entries, 5 and 4, but the check below expects
    // neither to draw on the area of entry 4.
    const struct {
        const char *name;
        bool poly;
        int surface;
    } cases[] = {
        {"heat haze", false, 5},
        {"poly haze", true, 4},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartHazeFrame();
            // Read before the destroy, because in the second case this is the very texture that
            // goes.
            unsigned int area3 = TextureArea(KhLgtHSurf[4]);
            HAZEGRID before;
            SnapshotGrid(before);
            KhTexDestroy(KhLgtHSurf[c.surface]);
            unsigned char *from = rndrstream_free;
            if (c.poly) {
                KHVEC at = {0, 0, 10};
                KhLightAddHazePoly(&at, 0.6f, 1.2f);
                KhLightPolyHaze(0);
                // The points are used up even though no sprite could be drawn, so they do not pile
                // up over the frames.
                EXPECT_EQ(KhLightHazePolyCnt, 0) << c.name;
            } else {
                HazeColour = 0x80808080u;
                KhLightHaze(0x345678, 0);
            }
            EXPECT_EQ(txupload_on, 1) << c.name;
            EXPECT_TRUE(GridAdvanced(before, 1)) << c.name;
            HAZEPACKETS packets = WalkFrom(from);
            // Empty for both kinds: the poly haze's sprites go into the copy's scene and are
            // dropped with it.
            EXPECT_TRUE(packets.strips.empty()) << c.name;
            EXPECT_EQ(packets.rects.size(), 1u) << c.name << ": the composite";
            for (const auto &t : DrawAndListTargets())
                EXPECT_NE(t.first, area3) << c.name << ": no scene on the copy's area";
        });
}

CONSOLE_TEST(KhLightAddHazePoly, TakesThirtyTwoAndIgnoresTheThirtyThird)
{
    InFreshProcess([] {
        KhLightInit();
        // The x position and the height differ from point to point, so an entry stored in the
        // wrong place would be noticed.
        for (int i = 0; i < KHLIGHT_HAZEPOLYS; i++) {
            KHVEC at = {(float)i, 2, 3};
            KhLightAddHazePoly(&at, 0.6f, 1.2f + (float)i);
        }
        ASSERT_EQ(KhLightHazePolyCnt, KHLIGHT_HAZEPOLYS);
        EXPECT_EQ(KhLgtPolyHazeData[31].position.x, 31.0f);
        EXPECT_EQ(KhLgtPolyHazeData[31].halfwidth, 0.6f);
        EXPECT_EQ(KhLgtPolyHazeData[31].height, 1.2f + 31);
        // A copy of the full table. The extra call must leave all of it alone, not merely the
        // count, as an entry written past the end would damage other memory.
        KHHAZEPOLY table[KHLIGHT_HAZEPOLYS];
        memcpy(table, KhLgtPolyHazeData, sizeof table);
        KHVEC at = {9, 9, 9};
        KhLightAddHazePoly(&at, 5, 5);
        EXPECT_EQ(KhLightHazePolyCnt, KHLIGHT_HAZEPOLYS);
        EXPECT_EQ(memcmp(table, KhLgtPolyHazeData, sizeof table), 0);

        // The light code keeps a pointer to this local material, so it is valid just until the
        // lambda returns.
        KHMTL material = {};
        const float us[2] = {0.625f, 0.75f}, vs[2] = {0.25f, 0.5f};
        KhLigthSetPolyHazeMat(&material, us, vs);
        EXPECT_EQ(KhLightHazePolymtl, &material);
        // Two values for each axis become one for each corner, in the strip's order: u alternates
        // and v changes after two.
        const float want_us[4] = {0.625f, 0.75f, 0.625f, 0.75f}, want_vs[4] = {0.25f, 0.25f, 0.5f, 0.5f};
        EXPECT_EQ(memcmp(KhLightHazePolyus, want_us, sizeof want_us), 0) << "left, right, left, right";
        EXPECT_EQ(memcmp(KhLightHazePolyvs, want_vs, sizeof want_vs), 0) << "top, top, bottom, bottom";

        // A second start clears both, so neither points nor the material carry over.
        KhLightInit();
        EXPECT_EQ(KhLightHazePolyCnt, 0);
        EXPECT_EQ(KhLightHazePolymtl, nullptr);
    });
}

CONSOLE_TEST(KhLightPolyHaze, RunsWithPointsOrPausedAndClearsThemUnlessPaused)
{
    // Paused without points still runs the copy and composite, with a sprite packet of loop count
    // 0. Unpaused without points is the one case that adds nothing.
    const struct {
        const char *name;
        int points, paused;
        bool drawn;
    } cases[] = {
        {"no points: nothing", 0, 0, false},
        {"no points but paused: the copy and composite, no sprite", 0, 1, true},
        {"points, paused: drawn, kept, the grid still", 2, 1, true},
        {"points: drawn, cleared, the grid one step on", 2, 0, true},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartHazeFrame();
            for (int i = 0; i < c.points; i++) {
                KHVEC at = {(float)i - 0.5f, 0, 10};
                KhLightAddHazePoly(&at, 0.6f, 1.2f);
            }
            HAZEGRID before;
            SnapshotGrid(before);
            txupload_on = 0;
            unsigned int scratch = ps2_scratch_free;
            unsigned char *from = rndrstream_free;
            KhLightPolyHaze(c.paused);
            EXPECT_EQ(ps2_scratch_free, scratch) << c.name << ": the block released";
            // The grid moves when the haze was drawn and not paused; in the first row it was not
            // drawn, so no step is expected although it is running.
            EXPECT_TRUE(GridAdvanced(before, c.paused || !c.drawn ? 0 : 1)) << c.name;
            EXPECT_EQ(KhLightHazePolyCnt, c.paused ? c.points : 0) << c.name;
            if (!c.drawn) {
                EXPECT_EQ(rndrstream_free, from) << c.name;
                EXPECT_EQ(txupload_on, 0) << c.name;
                return;
            }
            EXPECT_EQ(txupload_on, 1) << c.name;
            HAZEPACKETS packets = WalkFrom(from);
            ASSERT_EQ(packets.strips.size(), 2u) << c.name << ": the copy, then the sprites";
            const std::vector<unsigned int> &copy = packets.strips[0].data;
            // The copy writes alpha 0 over the whole area, and the sprites then add theirs, which
            // confines the haze to them.
            EXPECT_EQ(copy, FreshCopyWords(0)) << c.name << ": alpha 0 everywhere";
            const STRIPS &sprites = packets.strips[1];
            EXPECT_EQ(sprites.vif, (unsigned int)VIF_FLUSHE) << c.name;
            // The loop count is the number of sprites; both points stand in view, half a unit to
            // either side of the middle.
            EXPECT_EQ(sprites.giftag[0], STRIP_TAG[0] | (unsigned int)c.points) << c.name;
            // The waits differ too: the sprites' blend stands behind a FLUSHE, the composite's
            // behind a FLUSH.
            EXPECT_EQ(packets.blends, BLENDS({{VIF_FLUSHE, 0x48}, {VIF_FLUSH, 0x44}}))
                << c.name << ": the sprites', the composite's";
            ASSERT_EQ(packets.rects.size(), 1u) << c.name;
            EXPECT_EQ(packets.rects[0], CompositeWords(0x80808080u, 0x1FFFFFF)) << c.name;
        });
}

// Where a world point lands, in GS units, and its w.
static void Screen(const KHVEC *at, float d[4])
{
    // Row vector times matrix. The result is not divided by w; the callers do that with d[3].
    const float(*m)[4] = KhCameraGetVPCSMtx()->m;
    for (int c = 0; c < 4; c++)
        d[c] = at->x * m[0][c] + at->y * m[1][c] + at->z * m[2][c] + m[3][c];
}

// The sprite's half width in GS units at the top's w.
static float HalfWidth(float halfwidth, float w)
{
    float zx, zy;
    KhCameraGetClippingRatios(&zx, &zy);
    // Perspective scaling: at twice the w the sprite is half as wide.
    return halfwidth * (float)KhVpGetCurrentViewport()->width / (w * 2 * zx);
}

// The x of a point at depth z whose sprite's left edge lies at GS x edge.
static float XWithLeftEdgeAt(float edge, float z)
{
    // At a fixed depth the undivided x is linear in the point's x, so two samples, at 0 and 1,
    // give the line. The left edge is x / w minus the half width; the function solves that for x.
    // It assumes the half width of 0.6 that the test below uses.
    KHVEC a = {0, 0, z}, b = {1, 0, z};
    float sa[4], sb[4];
    Screen(&a, sa);
    Screen(&b, sb);
    float centre = edge * sa[3] + HalfWidth(0.6f, sa[3]) * sa[3];
    return (centre - sa[0]) / (sb[0] - sa[0]);
}

CONSOLE_TEST(KhLightPolyHaze, StampsASpriteFromFootToTopAndDropsThoseItCannotDrawWhole)
{
    // The left limit is GS x 0, not the edge of the visible screen, and a sprite that crosses it
    // is dropped rather than cut. A left_edge of 0 means x is taken as given, so an edge exactly
    // on the limit cannot be asked for here.
    const struct {
        const char *name;
        float left_edge; // GS x of the sprite's left side; 0: use x
        KHVEC at;
        bool drawn;
    } cases[] = {
        {"in view", 0, {-1, 0.5f, 10}, true},
        {"behind the camera", 0, {0, 0, -5}, false},
        {"too near: w at most 0.2", 0, {0, 0, 0.1f}, false},
        {"crossing the left limit 0", -20, {0, 0, 10}, false},
        {"just inside the left limit", 20, {0, 0, 10}, true},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartHazeFrame();
            KHVEC at = c.at;
            if (c.left_edge)
                at.x = XWithLeftEdgeAt(c.left_edge, at.z);
            KhLightAddHazePoly(&at, 0.6f, 1.2f);
            unsigned char *from = rndrstream_free;
            KhLightPolyHaze(0);
            HAZEPACKETS packets = WalkFrom(from);
            ASSERT_EQ(packets.strips.size(), 2u) << c.name;
            const std::vector<unsigned int> &sprite = packets.strips[1].data;
            // A dropped sprite leaves the packet in place with no data; 36 words are one whole
            // quad.
            ASSERT_EQ(sprite.size(), c.drawn ? 36u : 0u) << c.name;
            if (!c.drawn)
                return;
            float top[4], foot[4];
            KHVEC top_at = {at.x, at.y + 1.2f, at.z};
            Screen(&top_at, top);
            Screen(&at, foot);
            // The top's w sets the width for the foot as well, so both ends are equally wide.
            float hw = HalfWidth(0.6f, top[3]);
            const float corners[4][3] = {{top[0] / top[3] - hw, top[1] / top[3], top[2] / top[3]},
                                         {top[0] / top[3] + hw, top[1] / top[3], top[2] / top[3]},
                                         {foot[0] / foot[3] - hw, foot[1] / foot[3], foot[2] / foot[3]},
                                         {foot[0] / foot[3] + hw, foot[1] / foot[3], foot[2] / foot[3]}};
            // Black with alpha 160. The four corners follow in the grid's order, with texture
            // coordinates 0 or 1 from the bits of k and positions cut to whole numbers by the int
            // casts.
            std::vector<unsigned int> want = {0, 0, 0, 160};
            for (int k = 0; k < 4; k++)
                want.insert(want.end(), {Bits((float)(k & 1)), Bits((float)(k >> 1)), Bits(1.0f), 0,
                                         (unsigned int)(int)corners[k][0], (unsigned int)(int)corners[k][1],
                                         (unsigned int)(int)corners[k][2], k < 2 ? 0x8000u : 0u});
            EXPECT_EQ(sprite, want) << c.name;
        });
}

// Drawing through the host GS. The frame and z buffer are written
// directly: 16-pixel vertical stripes, light and dark, and a depth per
// pixel; the heat haze's weight (the fog amount in the copy's alpha) too.
enum { LIGHT = 0x80C0C0C0, DARK = 0x80202020 };

// The buffers' register values, set by PaintScene. Pixel reads through the first, so PaintScene
// has to run before it.
static uint64_t frame_value, zbuf_value;

static void PaintScene(unsigned int (*depth)(unsigned int x))
{
    KhPs2GetCurrentBackBuffer(&frame_value);
    KhPs2GetCurrentZBuffer(&zbuf_value);
    // The register keeps just the low four bits of the depth format; the 0x30 restores the rest,
    // so the pixels are written in the layout the GS will read.
    unsigned int zpsm = (unsigned int)(zbuf_value >> 24 & 0xF) | 0x30;
    for (unsigned int y = 0; y < 224; y++)
        for (unsigned int x = 0; x < 640; x++) {
            HostVramWrite(BaseBlock(frame_value), FrameWidth(frame_value), PSMCT32, x, y, x / 16 % 2 ? DARK : LIGHT);
            HostVramWrite(BaseBlock(zbuf_value), 10, zpsm, x, y, depth(x));
        }
}

// The colour PaintScene gave column x, without alpha: columns 0 to 15 are light, 16 to 31 dark,
// and so on.
static unsigned int Painted(unsigned int x) { return x / 16 % 2 ? DARK & 0xFFFFFF : LIGHT & 0xFFFFFF; }

// Alpha is masked off, as the passes may change it without changing the picture.
static unsigned int Pixel(unsigned int x, unsigned int y)
{
    return HostVramRead(BaseBlock(frame_value), FrameWidth(frame_value), PSMCT32, x, y) & 0xFFFFFF;
}

static void WriteFramePng(const std::string &name)
{
    std::vector<unsigned char> rgb(640 * 224 * 3);
    for (unsigned int y = 0; y < 224; y++)
        for (unsigned int x = 0; x < 640; x++)
            for (int c = 0; c < 3; c++)
                rgb[(y * 640 + x) * 3 + c] = (unsigned char)(Pixel(x, y) >> (8 * c));
    // The picture is for looking at; the test itself depends just on its being written.
    EXPECT_EQ(HostPngWrite(PicturePath(name).c_str(), rgb.data(), 640, 224), 1);
}

// A scene near on the left half, far on the right; a grid turned a
// quarter in x shifts the copy one and a half pixels right.
CONSOLE_TEST(KhLightHaze, ShiftsTheSceneOnlyWhereItLiesBeyondTheCompositeDepth)
{
    InFreshProcess([] {
        StartHazeFrame();
        // A quarter turn in both has sine 1 and cosine 0: 24 sixteenths right and no movement
        // down.
        SetAngles(0x4000, 0x4000);
        HazeColour = 0x80808080u;
        // The haze's packets are built first and the buffers painted after, since nothing is drawn
        // before DrawFrame. Larger depths are nearer: 0x800000 on the left lies in front of the
        // composite at 0x400000, and 0x100000 on the right behind it.
        KhLightHaze(0x400000, 1);
        PaintScene([](unsigned int x) { return x < 320 ? 0x800000u : 0x100000u; });
        // Full weight everywhere, so any difference between the halves comes from the depth test.
        for (unsigned int y = 0; y < 224; y++)
            for (unsigned int x = 0; x < 640; x++)
                HostVramWrite(TextureArea(KhLgtHSurf[4]), 10, PSMCT32, x, y, 0x80000000u);
        DrawFrame();
        HostGsSyncPath(0, 0);
        WriteFramePng("kh3d-heathaze.png");

        // The ranges stop 8 pixels short of the screen's sides and of the middle, clear of the
        // edge strips and of the step in depth.
        int near_changed = 0, far_changed = 0;
        for (unsigned int x = 8; x < 312; x++)
            near_changed += Pixel(x, 100) != Painted(x);
        for (unsigned int x = 328; x < 632; x++)
            far_changed += Pixel(x, 100) != Painted(x);
        EXPECT_EQ(near_changed, 0) << "nearer than the composite depth";
        EXPECT_GT(far_changed, 0);
        // Column 336 starts stripe 21, a dark one, so a shift to the right brings in light from
        // stripe 20. Column 344 is 8 pixels in, farther than the shift reaches.
        EXPECT_NE(Pixel(336, 100), Painted(336)) << "a stripe's first pixel takes some of the one before";
        EXPECT_EQ(Pixel(344, 100), Painted(344)) << "the middle of a stripe stays";
    });
}

// One point above the screen's middle, the scene far everywhere: only
// pixels inside its sprite move.
CONSOLE_TEST(KhLightPolyHaze, ShiftsTheSceneOnlyInsideTheSprites)
{
    InFreshProcess([] {
        StartHazeFrame();
        SetAngles(0x4000, 0x4000);
        // The foot at -0.6 and a height of 1.2 place the sprite evenly about y = 0.
        KHVEC at = {0, -0.6f, 5};
        KhLightAddHazePoly(&at, 0.6f, 1.2f);
        KhLightPolyHaze(0);
        // One depth for the whole screen, so the sprite's alpha alone decides where the picture
        // shifts.
        PaintScene([](unsigned int) { return 0x100000u; });
        DrawFrame();
        HostGsSyncPath(0, 0);
        WriteFramePng("kh3d-polyhaze.png");

        EXPECT_NE(Pixel(320, 112), Painted(320)) << "a stripe edge inside the sprite";
        EXPECT_EQ(Pixel(328, 112), Painted(328)) << "a stripe's middle inside it";
        // The columns 64, 576 and 320 are each the first of a stripe, where even a small shift
        // would alter the colour; a stripe's middle would prove nothing.
        const struct {
            const char *name;
            unsigned int x, y;
        } outside[] = {{"left of it", 64, 112}, {"right of it", 576, 112}, {"above it", 320, 4}};
        for (const auto &o : outside)
            EXPECT_EQ(Pixel(o.x, o.y), Painted(o.x)) << o.name;
    });
}
