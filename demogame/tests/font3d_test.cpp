// The 3D letters over a letter scene from the fixture writer: which
// characters find a letter, where a text's letters and box fall for each
// alignment, and the letters' wobble. The drawing of a letter is the HUD's;
// this program stands in for it and keeps what it was asked to draw.
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "host/testsupport/consoletest.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"

#include <cstring>
#include <string>
#include <vector>

// Checks which letters Text3D asks to have drawn, and the box it leaves in the font3d globals,
// against positions worked out by hand. Tests that need a scene call LoadLetters first: it loads
// six letters, builds the remap table and zeroes the timer. Text3D then reaches the
// DrawPanel3DObject defined here, which appends to the shared list drawn, and the test reads that
// list back. The list grows from call to call, so it has to be cleared between texts that are
// judged apart.
struct DrawnLetter {
    unsigned short xrot, yrot;
    KHSPECIAL *special;
    float x, y, z, sx, sy, sz;
};
// Kept in the order of the calls, so an index counts drawn letters and not characters: for "A C",
// drawn[1] is the C.
static std::vector<DrawnLetter> drawn;

void DrawPanel3DObject(unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special, float x, float y,
                       float z, float sx, float sy, float sz)
{
    // A wrong scene is reported but does not stop the recording, so the checks on the list still
    // have all the letters to work on.
    EXPECT_EQ(scene, font3d_scene);
    drawn.push_back({xrot, yrot, special, x, y, z, sx, sy, sz});
}

// What the letters read of the game's state.
FrameTimer GlobalTimer;
KHGSCENE *font3d_scene;
alignas(16) static unsigned char letter_buffer[FONT3D_BUFFER_BYTES];
// LoadFont3D has to place its scene at the first byte of this memory; its test compares the two
// addresses.
unsigned char *font3d_buffer = letter_buffer;

// The letters A, B, C, 1, the third and the percent sign, as a letter
// scene names them.
static const std::vector<FixtureMesh> letters = {
    {"a", {0, 0, 0}}, {"b", {1, 0, 0}}, {"c", {2, 0, 0}}, {"no1", {3, 0, 0}}, {"third", {4, 0, 0}}, {"percent", {5, 0, 0}},
};

// The scene must be loaded before the table is built from it. A failed ASSERT_NE returns from this
// helper alone, and the calling test carries on.
static void LoadLetters(void)
{
    StartLevel();
    font3d_scene = LoadFixtureScene(letters);
    ASSERT_NE(font3d_scene, nullptr);
    InitFont3DTable(font3d_scene);
    drawn.clear();
    GlobalTimer = {};
}

static const char *SpecialName(KHSPECIAL *special)
{
    // Stops at the entry whose code is 0, which the Font3DTable test pins at index FONT3D_ENTRIES.
    // A special found nowhere gives "?", which equals no expected name.
    for (int i = 0; Font3DTab[i].code; i++)
        if (Font3DTab[i].handle.special == special)
            return Font3DTab[i].name;
    return "?";
}

TEST(Font3DTable, EndsAfterItsLettersAndMapsEachToItsEntry)
{
    EXPECT_EQ(Font3DTab[FONT3D_ENTRIES].code, 0);
    const struct {
        int code;
        const char *name;
    } named[] = {{'0', "no0"}, {'9', "no9"}, {'A', "a"}, {'Z', "z"}, {'%', "percent"}, {'/', "forward_slash"},
                 {'?', "question_mark"}, {':', "colon"}, {'.', "fullstop"}, {0xF8, "third"}};
    for (const auto &c : named) {
        int found = -1;
        // Runs on after a match, so if two entries shared a code the last one would be compared.
        for (int i = 0; i < FONT3D_ENTRIES; i++)
            if (Font3DTab[i].code == c.code)
                found = i;
        ASSERT_NE(found, -1) << c.name;
        EXPECT_STREQ(Font3DTab[found].name, c.name);
    }
}

TEST(InitFont3DTable, MapsOnlyTheLettersTheSceneHas)
{
    LoadLetters();
    // The mesh named "a" serves the code of 'A', so 'a' itself stays unmapped. 0x78 is 0xF8
    // without its top bit, and would be mapped if codes were cut to seven bits.
    const struct {
        int code;
        bool mapped;
    } cases[] = {{'A', true}, {'C', true},   {'1', true},  {0xF8, true}, {'%', true},
                 {'D', false}, {'a', false}, {'0', false}, {' ', false}, {0x78, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        int entry = Font3DRemap[c.code];
        // -1 marks a code without a letter; going on would index Font3DTab with it.
        if (!c.mapped) {
            EXPECT_EQ(entry, -1);
            continue;
        }
        ASSERT_NE(entry, -1);
        EXPECT_EQ(Font3DTab[entry].code, c.code);
        EXPECT_EQ(Font3DTab[entry].handle.scene, font3d_scene);
        EXPECT_NE(Font3DTab[entry].handle.special, nullptr);
    }
    // The codes LoadLetters has just mapped must return to -1 as well, so a null scene still has
    // to rewrite the table.
    InitFont3DTable(nullptr);
    for (int code = 0; code < 256; code++)
        ASSERT_EQ(Font3DRemap[code], -1) << "without a scene nothing has a letter: " << code;
}

TEST(LoadFont3D, ReadsTheLetterSceneFromItsFile)
{
    LoadLetters();
    std::string scene = HostFileBytes("FIXTURE.GSC");
    ASSERT_FALSE(scene.empty());
    PutHostFile("FONTS/FONT.GSC", scene);
    font3d_scene = nullptr;
    // Zero is a valid entry index, not the mark for no letter, so the check on 'Z' passes only if
    // LoadFont3D fills the table again.
    memset(Font3DRemap, 0, sizeof Font3DRemap);
    LoadFont3D();
    ASSERT_NE(font3d_scene, nullptr);
    EXPECT_EQ((void *)font3d_scene, (void *)font3d_buffer);
    EXPECT_NE(Font3DRemap['B'], -1);
    EXPECT_EQ(Font3DRemap['Z'], -1);
}

// The text "ABC" at (1, 2) with sx 1 and sy 0.5: letters 0.1 apart, 0.1 high.
TEST(Text3D, PlacesLettersAndBoxByTheAlignmentFlags)
{
    LoadLetters();
    // Three letters 0.1 apart are 0.3 wide. Centred on x = 1 they start at 0.85, which puts the
    // first centre at 0.9; starting at the point gives 1.05, and ending there 0.7 + 0.05 = 0.75.
    // Above or below moves y by half the height, 0.05.
    const struct {
        const char *what;
        int flags;
        float first_x, y; // the first letter's centre
    } cases[] = {
        {"0 centres the text on the point", 0, 0.9f, 2.0f},
        {"1 hangs it from the point", TEXT3D_BELOW, 0.9f, 1.95f},
        {"4 stands it on the point", TEXT3D_ABOVE, 0.9f, 2.05f},
        {"5 centres it again", TEXT3D_BELOW | TEXT3D_ABOVE, 0.9f, 2.0f},
        {"2 starts it at the point", TEXT3D_ALIGN_LEFT, 1.05f, 2.0f},
        {"8 ends it at the point", TEXT3D_ALIGN_RIGHT, 0.75f, 2.0f},
        {"10 centres it again", TEXT3D_ALIGN_LEFT | TEXT3D_ALIGN_RIGHT, 0.9f, 2.0f},
        {"6 starts it at the point and stands it on it", TEXT3D_ALIGN_LEFT | TEXT3D_ABOVE, 1.05f, 2.05f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        // The last three arguments are scales: 0.07 times 1, 0.5 and 2 gives the sizes expected
        // below. No depth is passed; the letters are expected at z = 1.
        Text3D("ABC", c.flags, 1.0f, 2.0f, 1.0f, 0.5f, 2.0f);
        EXPECT_FLOAT_EQ(font3d_dx, 0.1f);
        EXPECT_FLOAT_EQ(font3d_dy, 0.1f);
        ASSERT_EQ(drawn.size(), 3u);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(drawn[i].x, c.first_x + 0.1f * i, 1e-5f) << i;
            EXPECT_FLOAT_EQ(drawn[i].y, c.y);
            EXPECT_FLOAT_EQ(drawn[i].z, 1.0f);
            EXPECT_FLOAT_EQ(drawn[i].sx, 0.07f);
            EXPECT_FLOAT_EQ(drawn[i].sy, 0.035f);
            EXPECT_FLOAT_EQ(drawn[i].sz, 0.14f);
        }
        EXPECT_STREQ(SpecialName(drawn[0].special), "a");
        EXPECT_STREQ(SpecialName(drawn[2].special), "c");
        // The box reaches half a letter step beyond the outer centres: with flags 0, from 0.85 to
        // 1.15.
        EXPECT_NEAR(font3d_xleft, c.first_x - 0.05f, 1e-5f);
        EXPECT_NEAR(font3d_xright, c.first_x + 0.25f, 1e-5f);
        EXPECT_NEAR(font3d_xmid, c.first_x + 0.1f, 1e-5f);
        EXPECT_NEAR(font3d_ytop, c.y + 0.05f, 1e-5f);
        EXPECT_NEAR(font3d_ybottom, c.y - 0.05f, 1e-5f);
        EXPECT_NEAR(font3d_ymid, c.y, 1e-5f);
    }
}

TEST(Text3D, CharactersWithoutALetterLeaveTheirGap)
{
    LoadLetters();
    const struct {
        const char *what;
        const char *text;
        std::vector<std::string> letters;
        std::vector<int> places; // letter positions in the text
    } cases[] = {
        {"lower case has no letters", "AbC", {"a", "c"}, {0, 2}},
        {"nor has a space", "A C", {"a", "c"}, {0, 2}},
        {"a letter the scene lacks", "ADC", {"a", "c"}, {0, 2}},
        {"the third is a character of its own", "1\xF8%", {"no1", "third", "percent"}, {0, 1, 2}},
        {"codes above 127 are not negative", "\xF8\xF0", {"third"}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        Text3D(c.text, TEXT3D_ALIGN_LEFT, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
        ASSERT_EQ(drawn.size(), c.letters.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_EQ(SpecialName(drawn[i].special), c.letters[i]);
            EXPECT_NEAR(drawn[i].x, 0.05f + 0.1f * c.places[i], 1e-5f);
        }
        EXPECT_NEAR(font3d_xright, 0.1f * strlen(c.text), 1e-5f) << "the box spans the gaps";
    }
}

TEST(Text3D, NullTextPutsTheBoxOnThePointAndEmptyTextDrawsNothing)
{
    LoadLetters();
    // Leaves a box 0.3 wide behind, so the null text must overwrite the edges to pass.
    Text3D("ABC", 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    drawn.clear();
    Text3D(nullptr, 0, 0.25f, -0.5f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(drawn.empty());
    for (float edge : {font3d_xleft, font3d_xmid, font3d_xright})
        EXPECT_FLOAT_EQ(edge, 0.25f);
    for (float edge : {font3d_ytop, font3d_ymid, font3d_ybottom})
        EXPECT_FLOAT_EQ(edge, -0.5f);
    Text3D("", TEXT3D_ALIGN_RIGHT, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(drawn.empty());
    EXPECT_FLOAT_EQ(font3d_xleft, 0.5f);
    EXPECT_FLOAT_EQ(font3d_xright, 0.5f);
}

// The cast goes through int because a negative float cannot be converted directly to an unsigned
// type; -2731 wraps to 62805.
static unsigned short Rotation(int angle) { return (unsigned short)(int)(KhTrigSin(angle) * 2731.0f); }

// The phases start from the global timer and step on by letter.
TEST(Text3D, NeighbouringLettersWobbleOutOfPhase)
{
    LoadLetters();
    for (int frames : {0, 75, 299, 1000}) {
        SCOPED_TRACE(frames);
        GlobalTimer.frames = frames;
        drawn.clear();
        Text3D("AAAA", 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
        ASSERT_EQ(drawn.size(), 4u);
        // The two phases repeat after 300 and 240 frames. At 1000 frames the remainders are 100
        // and 40, giving 21845 and 10922. Taking the remainder first keeps the product within an
        // int.
        int a = frames % 300 * 65536 / 300, b = frames % 240 * 65536 / 240;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(drawn[i].xrot, Rotation(a + 2750 * i)) << i;
            EXPECT_EQ(drawn[i].yrot, Rotation(b + 1955 * i + 0x4000)) << i;
            if (i) {
                EXPECT_TRUE(drawn[i].xrot != drawn[i - 1].xrot && drawn[i].yrot != drawn[i - 1].yrot) << i;
            }
        }
    }
}
