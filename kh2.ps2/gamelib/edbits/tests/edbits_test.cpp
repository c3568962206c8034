// The editors' shared bits: the level name's registration and the wire
// markers, read back from the 2D stream's line packets.
#include "gamelib/edbits/edbits.h"

#include "kh3d/khcamera.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khstream.h"
#include "kh3d/tests/scenetest.h"
#include "khmath/khtrig.h"

#include <functional>
#include <string>
#include <vector>

// Each case checks the name and the scheme after registering over an older pair.
TEST(edbitsRegisterLevel, CopiesTheNameOrLeavesItEmptyAndSetsTheScheme)
{
    // At 300 characters the name is longer than the 256-byte field, so the cut and the closing
    // null are both put to the test.
    const std::string long_name(300, 'a');
    const struct {
        const char *name;
        signed char scheme;
        std::string expected;
    } cases[] = {
        {"levels\\town", 2, "levels\\town"},
        {nullptr, 1, ""},
        {long_name.c_str(), 2, std::string(255, 'a')}, // cut to the field
    };
    for (const auto &c : cases) {
        // Other values go in first, so a name or scheme left over from before would show up, above
        // all in the null case.
        edbitsRegisterLevel("stale", 0);
        edbitsRegisterLevel(c.name, c.scheme);
        EXPECT_EQ(edbits_level_filename, c.expected) << (c.name ? "named" : "null");
        EXPECT_EQ(edbits_what_game, c.scheme);
    }
}

TEST(edbitsSfxRow, ReadsPitchAndVolumeOfTheTablesRowsOnly)
{
    unsigned char table[EDBITS_SFX_ROWS * EDBITS_SFX_ROW_BYTES] = {};
    // The last row is used because a wrong row size would miss it by the most, and it also proves
    // that the upper bound still lets 79 in.
    unsigned char *row = table + 79 * EDBITS_SFX_ROW_BYTES;
    // The low byte comes first: 0xAD + 3 * 256 is 941, and 0xFF with 0x3F is 0x3FFF.
    row[16] = 0xAD, row[17] = 0x03, row[18] = 0xFF, row[19] = 0x3F;
    int pitch = 0, volume = 0;
    // The table pointer is global, so it is cleared here and not assumed to be null.
    edbitsRegisterSfxTab(nullptr);
    EXPECT_FALSE(edbitsSfxRow(0, &pitch, &volume)) << "no table";
    edbitsRegisterSfxTab(table);
    EXPECT_TRUE(edbitsSfxRow(79, &pitch, &volume));
    EXPECT_EQ(pitch, 941);
    EXPECT_EQ(volume, 0x3FFF);
    // 80 and -1 are the rows just outside either end of the table.
    EXPECT_FALSE(edbitsSfxRow(80, &pitch, &volume));
    EXPECT_FALSE(edbitsSfxRow(-1, &pitch, &volume));
}

static void StartLines(void)
{
    StartRenderer();
    KhRndrBeginScene(-1);
    KHCAMERA *made = KhCameraCreate();
    // The camera's values are copied so that the created one can be given back before the copy is
    // set.
    KHCAMERA camera = *made;
    KhCameraDestroy(made);
    KhCameraSet(&camera);
}

typedef std::vector<std::pair<KHVEC, KHVEC>> LINES;
static void DrawLines(const LINES &lines, unsigned int colour);

// The words of the last n line packets in the 2D stream, drawn from a fresh
// frame; every unclipped line takes the same room.
static std::string Drawn(const std::function<void()> &draw, int n)
{
    // Both the expected and the actual lines are drawn from a new scene, so their packets can be
    // compared word for word.
    KhRndrBeginScene(-1);
    const KHVEC p = {0, 0, 5};
    // The first probe line takes up anything the stream needs only once. The second then measures
    // the room of a single line.
    DrawLines({{p, p}}, 0);
    const unsigned int *first = rndrstream_2d->ptr;
    DrawLines({{p, p}}, 0);
    // The difference counts 32-bit words, hence the factor of 4 when the string's bytes are taken
    // below.
    ptrdiff_t stride = rndrstream_2d->ptr - first;
    draw();
    const unsigned int *end = rndrstream_2d->ptr;
    // Only the last n lines are returned. If draw made fewer than n, the probe lines would slip
    // into the string and the comparison would fail.
    return std::string((const char *)(end - n * stride), n * stride * 4);
}

static void DrawLines(const LINES &lines, unsigned int colour)
{
    for (const auto &line : lines) {
        KHVTX ends[2] = {};
        ends[0].x = line.first.x, ends[0].y = line.first.y, ends[0].z = line.first.z;
        ends[1].x = line.second.x, ends[1].y = line.second.y, ends[1].z = line.second.z;
        memcpy(ends[0].rgba, &colour, 4);
        memcpy(ends[1].rgba, &colour, 4);
        KhRndrLine3d(ends, nullptr, nullptr);
    }
}

// Every line ends ST, RGBAQ, XYZ2 for each end, then the link tag.
static std::vector<unsigned int> EndWords(int end, int offset)
{
    // Each end takes three groups of four words, so XYZ2 of end 1 lies 4 words before the pointer
    // and that of end 0 lies 16 before it. An offset of -4 steps back to the same end's RGBAQ.
    const unsigned int *xyz = rndrstream_2d->ptr - 4 * (4 - 3 * end);
    return {xyz[offset], xyz[offset + 1], xyz[offset + 2], xyz[offset + 3]};
}

CONSOLE_TEST(edbitsDrawCube, DrawsSixteenEdgesOfTheScaledTurnedCube)
{
    InFreshProcess([] {
        StartLines();
        // The four bytes all differ, so channels in the wrong order would be noticed.
        const unsigned int colour = 0x80604020;
        const float x = 0.5f, y = -0.25f, z = 6.0f;
        // Half a unit each way, a quarter turn about y: x becomes -z.
        auto corner = [&](float cx, float cy, float cz) { return KHVEC{x + cz * 0.5f, y + cy * 0.5f, z - cx * 0.5f}; };
        // The loops are written out again here because the order of the lines counts too. As an
        // example, corner (1, -1, 1) ends up at (1, -0.75, 5.5) after scaling, turning and moving.
        const float loops[4][5][3] = {
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
            {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}},
            {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}},
            {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        };
        LINES expected;
        for (const auto &loop : loops)
            for (int i = 0; i < 4; i++)
                expected.push_back({corner(loop[i][0], loop[i][1], loop[i][2]),
                                    corner(loop[i + 1][0], loop[i + 1][1], loop[i + 1][2])});
        std::string want = Drawn([&] { DrawLines(expected, colour); }, 16);
        // Angles use 65536 for a full turn, so 16384 is the quarter turn that the corner function
        // above works out by hand.
        std::string got = Drawn([&] { edbitsDrawCube(0, 16384, colour, nullptr, x, y, z, 0.5f, 0.5f, 0.5f); }, 16);
        EXPECT_EQ(got.size(), want.size());
        // Comparing inside EXPECT_TRUE keeps raw packet bytes out of the failure message.
        EXPECT_TRUE(got == want) << "the same sixteen lines in the same order";
        EXPECT_EQ(EndWords(1, -4), (std::vector<unsigned int>{0x20, 0x40, 0x60, 0x80})) << "the colour on each end";
    });
}

CONSOLE_TEST(edbitsMarkers, ShrinkToZeroLengthLinesAtTheCentre)
{
    InFreshProcess([] {
        StartLines();
        // The cube's angles are not zero on purpose: a corner scaled to zero must stay zero
        // through both turns and land exactly on the centre.
        const struct {
            const char *name;
            std::function<void()> draw;
            int lines;
        } cases[] = {
            {"cube of scale 0", [] { edbitsDrawCube(5000, 9000, 0xFF, nullptr, 0.5f, 0.5f, 6, 0, 0, 0); }, 16},
            {"cross of size 0", [] { edbitsDrawDiagonalCross(0xFF, nullptr, 0.5f, 0.5f, 6, 0); }, 4},
        };
        for (const auto &c : cases) {
            const KHVEC centre = {0.5f, 0.5f, 6};
            std::string want = Drawn([&] { DrawLines(LINES(c.lines, {centre, centre}), 0xFF); }, c.lines);
            std::string got = Drawn(c.draw, c.lines);
            EXPECT_TRUE(got == want) << c.name;
            // This reads the last line drawn, which is the marker's own because it was drawn after
            // the expected lines.
            EXPECT_EQ(EndWords(0, 0), EndWords(1, 0)) << c.name << ": both ends at one point";
        }
    });
}

CONSOLE_TEST(edbitsDrawDiagonalCross, DrawsTheFourBodyDiagonalsThroughTheCentre)
{
    InFreshProcess([] {
        StartLines();
        const KHVEC c = {1, 0, 8};
        // With centre (1, 0, 8) and size 2, the first line runs from (3, 2, 10) to (-1, -2, 6).
        // The end on the positive z side comes first in each pair, as the packets are compared in
        // order.
        const float s = 2;
        LINES expected = {
            {{c.x + s, c.y + s, c.z + s}, {c.x - s, c.y - s, c.z - s}},
            {{c.x - s, c.y + s, c.z + s}, {c.x + s, c.y - s, c.z - s}},
            {{c.x + s, c.y - s, c.z + s}, {c.x - s, c.y + s, c.z - s}},
            {{c.x - s, c.y - s, c.z + s}, {c.x + s, c.y + s, c.z - s}},
        };
        std::string want = Drawn([&] { DrawLines(expected, 0x11223344); }, 4);
        std::string got = Drawn([&] { edbitsDrawDiagonalCross(0x11223344, nullptr, c.x, c.y, c.z, s); }, 4);
        EXPECT_TRUE(got == want);
    });
}
