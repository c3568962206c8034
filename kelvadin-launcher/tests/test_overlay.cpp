// What the controls strip says: the caption rules and the items of a
// made-up control entry.
#include "controls.h"
#include "overlay.h"
#include "support/engine_data_test.h"

#include <gtest/gtest.h>

#include <ostream>

static bool operator==(const ovItem &a, const ovItem &b) { return a.keys == b.keys && a.caption == b.caption; }
static bool operator==(const ovPadItem &a, const ovPadItem &b) { return a.glyph == b.glyph && a.keys == b.keys; }
static std::ostream &operator<<(std::ostream &o, const ovItem &i) { return o << "{" << i.keys << ", " << i.caption << "}"; }
static std::ostream &operator<<(std::ostream &o, const ovPadItem &i) { return o << "{" << i.glyph << ", " << i.keys << "}"; }

TEST(OverlayCaptions, ActionsAreCutToAShortCaption) {
    struct Case {
        const char *action, *want;
    } cases[] = {
        {"Accelerate (hold)", "Accelerate"},
        {"(unused)", ""},
        {"", ""},
        {"Brake / reverse when stopped", "Brake"},
        {"Shift / gear", "Shift / gear"},
        {"An extremely long action name", "An extremely long"},
        // A cut inside a UTF-8 sequence keeps the whole character out.
        {"abcdefghijklmnopq\xc3\xa9 more", "abcdefghijklmnopq"},
    };
    for (const Case &c : cases) EXPECT_EQ(ovCaptionText(c.action), c.want) << c.action;
}

TEST(OverlayCaptions, StickCaptionsDropTheirDirection) {
    struct Case {
        const char *caption, *want;
    } cases[] = {{"Steer left", "Steer"}, {"Walk FORWARD", "Walk"}, {"Lean back", "Lean"},
                 {"Look", "Look"},        {"Steer leftward", "Steer leftward"}, {"left", "left"}};
    for (const Case &c : cases) EXPECT_EQ(ovWholeStick(c.caption), c.want) << c.caption;
}

TEST(OverlayCaptions, CaptionsThatOnlyNameTheButtonSayNothing) {
    struct Case {
        const char *caption;
        bool says;
    } cases[] = {
        {"", false},           {"  ", false},         {"Cross", false},        {"cross to confirm", false},
        {"Start race", false}, {"D-pad", false},      {"R1 button", false},    {"Left stick", false},
        {"Left shoulder", false}, {"Stick click", false}, {"Any face button", false},
        {"Confirm", true},     {"Crossover", true},   {"Starter menu", true},  {"Pause", true},
    };
    for (const Case &c : cases) EXPECT_EQ(ovSaysSomething(c.caption), c.says) << c.caption;
}

TEST(OverlayCaptions, KeysSkipControllerAndMouseBindings) {
    struct Case {
        std::vector<std::string> bindings;
        const char *first, *shortKeys;
    } cases[] = {
        {{}, "", ""},
        {{"SDL-0/FaceSouth", "Pointer-0/X+"}, "", ""},
        {{"SDL-0/FaceSouth", "Pointer-0/X+", "Keyboard/Return", "Keyboard/K"}, "Enter", "Enter / K"},
        {{"Keyboard/Return", "Keyboard/NumpadEnter", "Keyboard/K", "Keyboard/X"}, "Enter", "Enter / K"},
        {{"Keyboard/Up"}, "\xe2\x86\x91", "\xe2\x86\x91"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ovFirstKey(c.bindings), c.first);
        EXPECT_EQ(ovShortKeys(c.bindings), c.shortKeys);
    }
}

TEST(OverlayImage, PremultipliesWithIntegerDivision) {
    OvImage img{3, 1, {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255}};
    EXPECT_EQ(ovPremul(img), (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

class OverlayItemsTest : public EngineDataTest {
  protected:
    static void SetUpTestSuite() { EngineDataTest::SetUpTestSuite(); }
    void SetUp() override {
        EngineDataTest::SetUp();
        ctlForget();
        loadControlsFrom(R"j({"maps": {
            "made up": {"map": {"LLeft": ["A", "Steer left"], "Cross": ["K", "Cross"],
                                "Square": ["J", "Use item (hold)"], "R1": ["E", "R1 button"],
                                "Circle": ["L", "Brake"], "Triangle": ["I", "Look back"],
                                "Start": ["P", "Start race"]}},
            "walker": {"map": {"LUp": ["W", "Walk forward"]}, "keys": {"*": {"Left": [], "Cross": ["Z", ""]}}},
            "bare": {"map": {}}}})j");
    }
    void TearDown() override {
        ctlForget();
        loadControls();
        EngineDataTest::TearDown();
    }
};

TEST_F(OverlayItemsTest, AMadeUpEntryKeepsOnlyCaptionsThatSaySomething) {
    OvItems items = ovItems("Made Up (USA).iso");
    EXPECT_EQ(items.primary, (std::vector<ovItem>{{"A D W S", "Steer"}, {"J", "Use item"}}));
    EXPECT_EQ(items.secondary,
              (std::vector<ovItem>{{"Backspace", "Brake"}, {"I", "Look back"}, {"Esc", "Save, quit"}}));
    EXPECT_EQ(items.pads, (std::vector<ovPadItem>{{"dpad", "\xe2\x86\x91\xe2\x86\x93\xe2\x86\x90\xe2\x86\x92"},
                                                  {"cross", "Enter / Space"},
                                                  {"circle", "Backspace / L"},
                                                  {"triangle", "I"},
                                                  {"square", "J"},
                                                  {"l1", "Q"},
                                                  {"r1", "E"},
                                                  {"l2", "1"},
                                                  {"r2", "2"},
                                                  {"start", "Tab / P"},
                                                  {"select", "M"}}));
}

TEST_F(OverlayItemsTest, MissingCaptionsTakeTheirDefaults) {
    OvItems bare = ovItems("Bare (USA).iso");
    EXPECT_EQ(bare.primary, (std::vector<ovItem>{{"A D W S", "Move"}, {"Enter", "Confirm"}}));
    EXPECT_EQ(bare.secondary, (std::vector<ovItem>{{"Tab", "Pause"}, {"Esc", "Save, quit"}}));

    // The stick falls back to the LUp caption; the game's own keys replace
    // the preset's, and without a Left key there is no dpad glyph.
    OvItems walker = ovItems("Walker (USA).iso");
    EXPECT_EQ(walker.primary, (std::vector<ovItem>{{"A D W S", "Walk"}, {"Z", "Confirm"}}));
    ASSERT_FALSE(walker.pads.empty());
    EXPECT_EQ(walker.pads.front(), (ovPadItem{"cross", "Z"}));
}
