// What the controls strip says (the caption rules and the items of a
// made-up control entry) and the overlay loop against a recording double of
// the panels.
#include "controls.h"
#include "overlay.h"
#include "playable.h"
#include "support/overlay_pictures.h"
#include "support/engine_data_test.h"
#include "voice.h"
#include "wakeup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <thread>

// These operators stand in the global namespace, beside the types, because the comparison of two
// vectors finds them by argument-dependent lookup. Inside the unnamed namespace the library
// templates would not see them.
static bool operator==(const ovItem &a, const ovItem &b) { return a.keys == b.keys && a.caption == b.caption; }
static bool operator==(const ovPadItem &a, const ovPadItem &b) { return a.glyph == b.glyph && a.keys == b.keys; }
// GoogleTest prints values through this operator, so a failed comparison shows keys and captions
// and not raw bytes.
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
    // A slash cuts only a text that is too long: "Shift / gear" stays whole while "Brake / reverse
    // when stopped" ends at "Brake". The last row has 17 letters before a two-byte character, so a
    // cut after 18 bytes would split it.
    for (const Case &c : cases) EXPECT_EQ(ovCaptionText(c.action), c.want) << c.action;
}

TEST(OverlayCaptions, StickCaptionsDropTheirDirection) {
    struct Case {
        const char *caption, *want;
    } cases[] = {{"Steer left", "Steer"}, {"Walk FORWARD", "Walk"}, {"Lean back", "Lean"},
                 {"Look", "Look"},        {"Steer leftward", "Steer leftward"}, {"left", "left"}};
    // The direction goes only if it is a whole last word, in any case, with something before it.
    // So "Steer leftward" and a lone "left" stay as they are.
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
    // The words are compared whole: "Start race" names the button, "Starter menu" does not. A
    // button name followed by other words still says nothing, as in "cross to confirm".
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
        // At most two keys are shown and equal labels count once. Return and NumpadEnter both read
        // "Enter", so the four bindings of the fourth row give "Enter / K", and X is left out.
        EXPECT_EQ(ovShortKeys(c.bindings), c.shortKeys);
    }
}

TEST(OverlayImage, PremultipliesWithIntegerDivision) {
    // The first pixel has alpha 128: 200 * 128 / 255 is 100.39 and becomes 100, since the division
    // drops the rest. Alpha 0 clears the colour and alpha 255 leaves it alone.
    OvImage img{3, 1, {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255}};
    EXPECT_EQ(ovPremul(img), (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

class OverlayItemsTest : public EngineDataTest {
  protected:
    static void SetUpTestSuite() { EngineDataTest::SetUpTestSuite(); }
    void SetUp() override {
        EngineDataTest::SetUp();
        std::ofstream(ini) << "[Pad1]\nType = DualShock2\n";
        ctlForget();
        // The raw string needs its own delimiter "j", because "(hold)" is followed by a quote and
        // that pair would end a plain raw string. The map loaded here replaces the one for the
        // whole process.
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
        // The program's own map is loaded again so that later tests do not see the made-up
        // entries.
        loadControls();
        EngineDataTest::TearDown();
    }
};

TEST_F(OverlayItemsTest, AMadeUpEntryKeepsOnlyCaptionsThatSaySomething) {
    OvItems items = ovItems("Made Up (USA).iso");
    // "Steer left" loses its direction and "Use item (hold)" its bracket. The captions of Cross,
    // R1 and Start only name their button and are dropped, so neither the confirm nor the pause
    // item appears.
    EXPECT_EQ(items.primary, (std::vector<ovItem>{{"A D W S", "Steer"}, {"J", "Use item"}}));
    EXPECT_EQ(items.secondary,
              (std::vector<ovItem>{{"Backspace", "Brake"}, {"I", "Look back"}, {"Esc", "Save, quit"}}));
    // The glyph list depends on keys, not on captions, so "r1" is here although its caption was
    // dropped. The entry's own key follows the preset's, as in "Backspace / L". K is missing from
    // "cross" because Enter and Space already fill the two places.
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

// A missing caption is not the same as one that says nothing. Without any entry for Cross or Start
// the defaults "Confirm" and "Pause" are used, while the made-up game above, which has such
// entries, gets neither.
TEST_F(OverlayItemsTest, MissingCaptionsTakeTheirDefaults) {
    OvItems bare = ovItems("Bare (USA).iso");
    EXPECT_EQ(bare.primary, (std::vector<ovItem>{{"A D W S", "Move"}, {"Enter", "Confirm"}}));
    EXPECT_EQ(bare.secondary, (std::vector<ovItem>{{"Tab", "Pause"}, {"Esc", "Save, quit"}}));

    // The stick falls back to the LUp caption; the game's own keys replace
    // the preset's, and without a Left key there is no dpad glyph.
    OvItems walker = ovItems("Walker (USA).iso");
    EXPECT_EQ(walker.primary, (std::vector<ovItem>{{"A D W S", "Walk"}, {"Z", "Confirm"}}));
    // front() on an empty vector is undefined, so this check has to stop the test.
    ASSERT_FALSE(walker.pads.empty());
    EXPECT_EQ(walker.pads.front(), (ovPadItem{"cross", "Z"}));
}

// The demo's strip with the control map laid into the program.
class DemoStripTest : public EngineDataTest {
  protected:
    static void SetUpTestSuite() { EngineDataTest::SetUpTestSuite(); }
    void SetUp() override {
        EngineDataTest::SetUp();
        ctlForget();
        // Unlike the fixture above, this one reads the program's own map, so the captions checked
        // are those a player sees.
        loadControls();
    }
    void TearDown() override {
        ctlForget();
        EngineDataTest::TearDown();
    }
};

TEST_F(DemoStripTest, EachCaptionReadsWholeAndEscapeEndsTheDemo) {
    const controlEntry *entry = controlsFor(demoFileName).second;
    ASSERT_TRUE(entry);
    // A caption is its whole action, or the part before a bracket or a
    // slash; never cut inside a word.
    for (const auto &[input, texts] : entry->map) {
        const std::string &action = texts[1];
        std::string caption = ovCaptionText(action);
        // An action that is only a bracket, such as "(unused)", gives no caption and has nothing
        // to check.
        if (caption.empty()) continue;
        bool whole = caption == action || action.starts_with(caption + " (") || action.starts_with(caption + " /");
        EXPECT_TRUE(whole) << input << ": \"" << caption << "\" of \"" << action << "\"";
    }
    // The application's own player runs the demo: it has no menu to save in.
    OvItems items = ovItems(demoFileName);
    ASSERT_FALSE(items.secondary.empty());
    EXPECT_EQ(items.secondary.back(), (ovItem{"Esc", "End the demo"}));
    // A game the control map does not know gets the usual last item, which shows that the other
    // wording belongs to the demo alone.
    EXPECT_EQ(ovItems("Unheard Of (USA).iso").secondary.back(), (ovItem{"Esc", "Save, quit"}));

    std::vector<ovButton> placed;
    // The strip is also drawn with the real captions and written out as a picture to look at. No
    // check depends on the picture or on the button bounds in placed.
    writeOverlayPicture("demo-strip.png", ovRenderStrip(items.primary, items.secondary, items.pads, "",
                                                         ovWidthBudget(1920), {"Hide", "Keys: WASD  (tap to change)"},
                                                         placed));
}

TEST(OverlayBudget, IsMostOfTheScreenOrAFixedWidthOnSmallOnes) {
    struct Case {
        int screen, budget;
    } cases[] = {{0, 1200}, {700, 1200}, {706, 600}, {800, 680}, {1920, 1632}};
    // The budget is 85 percent of the width, rounded down, as long as that reaches 600: 706 gives
    // 600.1 and so 600. 700 gives 595, which is too little, so the fixed 1200 is used, as it is
    // for an unknown width of 0.
    for (const Case &c : cases) EXPECT_EQ(ovWidthBudget(c.screen), c.budget) << c.screen;
}

namespace {

// A recording double of the panels.
struct PanelEvent {
    std::string what;  // "show", "chip", "hide", "hidechip"
    int w = 0, h = 0, top = 0;
};
// The overlay loop records from its own thread while the test reads, so this lock guards every use
// of events.
std::mutex recordLock;
std::condition_variable recorded;
std::vector<PanelEvent> events;
int fakeScreenW = 1920;

void record(PanelEvent e) {
    {
        // The inner block ends the lock before the notification, so a woken test does not at once
        // block on the mutex again.
        std::lock_guard hold(recordLock);
        events.push_back(std::move(e));
    }
    recorded.notify_all();
}

// The double keeps only the kind and size of each picture and ignores its pixels. The functions
// are given by position and have to stay in the order of the OvPanels members.
const OvPanels recordingPanels = {
    [](const uint8_t *, int w, int h, int top) { record({"show", w, h, top}); },
    [](const uint8_t *, int w, int h) { record({"chip", w, h, 0}); },
    [] { record({"hide"}); },
    [] { record({"hidechip"}); },
    [] { return fakeScreenW; },
    [] { return 1; },
};

}  // namespace

class OverlayLoopTest : public OverlayItemsTest {
  protected:
    void SetUp() override {
        OverlayItemsTest::SetUp();
        // Without font faces the width of a text follows from its number of characters, which is
        // what lets the tests state exact sizes.
        ovSetFacesEnabled(false);
        ovUsePanels(recordingPanels);
        // The list is shared by all tests of this fixture and must start empty, since
        // waitForEvents counts from its beginning.
        std::lock_guard hold(recordLock);
        events.clear();
    }
    void TearDown() override {
        // The count is taken before the stop, so the wait below is met only by an event that
        // follows it. That event shows the loop has let go of the panels before the controls
        // underneath are taken away.
        size_t hidden = countOf("hidechip");
        overlayStop();
        waitForEvents(hidden + 1, "hidechip");
        // Who is speaking is kept outside the fixture, so a name left behind would show a chip in
        // the next test.
        callRoute(apiVoiceSpeaking, {{"who", ""}});
        ovSetFacesEnabled(true);
        OverlayItemsTest::TearDown();
    }
    // Waits until `count` events of that kind have come; the last of them.
    static PanelEvent waitForEvents(size_t count, const std::string &what) {
        std::unique_lock hold(recordLock);
        PanelEvent last;
        // Count is the number since the start of the test, not the number of new events. After
        // five seconds the default event is returned, with an empty kind and zero sizes, so the
        // caller's comparison fails instead of hanging.
        recorded.wait_for(hold, std::chrono::seconds(5), [&] {
            size_t seen = 0;
            for (const PanelEvent &e : events)
                if (e.what == what && ++seen == count) last = e;
            return seen >= count;
        });
        return last;
    }
    // Waits until the last picture shown is that wide.
    static bool waitForShownWidth(int w) {
        std::unique_lock hold(recordLock);
        return recorded.wait_for(hold, std::chrono::seconds(5), [&] {
            // The search runs backwards to find the latest strip or hint. This suits a test that
            // cannot know how many pictures come before the one it expects.
            auto last = std::find_if(events.rbegin(), events.rend(), [](const PanelEvent &e) { return e.what == "show"; });
            return last != events.rend() && last->w == w;
        });
    }
    // It takes recordLock itself and the mutex is not recursive, so it must not be called while
    // the lock is held.
    static size_t countOf(const std::string &what) {
        std::lock_guard hold(recordLock);
        return std::count_if(events.begin(), events.end(), [&](const PanelEvent &e) { return e.what == what; });
    }
    std::string prefs() const {
        std::ifstream in(config + "/overlay.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The strip's buttons for the game, as the loop draws them.
    static std::vector<ovButton> buttonsOf(const std::string &id, const std::string &layout) {
        OvItems items = ovItems(id);
        std::vector<ovButton> placed;
        // The strip is drawn again with the loop's own inputs to learn where the buttons lie. The
        // layout name is part of a button's text, so it must match the current preset or the
        // bounds would be off. "Hide" comes first and the keys button second.
        ovRenderStrip(items.primary, items.secondary, items.pads, "", ovWidthBudget(fakeScreenW),
                      {"Hide", "Keys: " + layout + "  (tap to change)"}, placed);
        return placed;
    }
};

// The hint's size with the faces off: 13 characters at 11 / 2 each are 71 in integer arithmetic,
// and 26 more make a width of 97.
const int hintW = 13 * 11 / 2 + 26, hintH = 25;

TEST_F(OverlayLoopTest, ClicksHideAndShowTheStripAndTheChoiceOutlivesTheGame) {
    const std::string id = "Made Up (USA).iso";
    overlayStart(id);
    overlayStart(id);  // ignored: one loop per game
    PanelEvent strip = waitForEvents(1, "show");
    EXPECT_EQ(strip.top, 56);
    EXPECT_GT(strip.w, hintW);

    goOvClickedAt(-5, -5);  // outside both buttons
    PanelEvent hint = waitForEvents(2, "show");
    EXPECT_EQ((std::array{hint.w, hint.h}), (std::array{hintW, hintH}));
    // The file is read as soon as the hint has been recorded, so the loop has to save the choice
    // before it draws.
    EXPECT_EQ(prefs(), R"({"hidden":true})");

    overlayStop();
    waitForEvents(1, "hide");
    EXPECT_EQ(waitForEvents(1, "hidechip").what, "hidechip");
    // One loop ran: one stop hid the panels once, and nothing answers now.
    ovWake.send();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(countOf("show"), 2u);
    EXPECT_EQ(countOf("hide"), 1u);
    // With no loop running the wake-up is still pending, so it is taken back here and does not
    // reach the loop started next.
    ovWake.take();

    // The next game starts hidden; a click on the hint shows the strip.
    overlayStart(id);
    PanelEvent again = waitForEvents(3, "show");
    EXPECT_EQ((std::array{again.w, again.h}), (std::array{hintW, hintH}));
    // The click lies inside the hint. The strip that returns must be as wide as the first one,
    // which shows that hiding changed none of its contents.
    goOvClickedAt(5, 5);
    EXPECT_EQ(waitForEvents(4, "show").w, strip.w);
    EXPECT_EQ(prefs(), R"({"hidden":false})");
}

TEST_F(OverlayLoopTest, TheKeysButtonSwitchesTheLayoutAndShowsTheStrip) {
    const std::string id = "Made Up (USA).iso";
    // The saved choice has to exist before the loop starts, as it decides what the first picture
    // is.
    std::ofstream(config + "/overlay.json") << R"({"hidden":true})";
    overlayStart(id);
    waitForEvents(1, "show");
    ovHideReq.send();
    // The click may be sent only after this second picture, since it is meant for a button of the
    // strip as it is drawn then.
    waitForEvents(2, "show");
    std::vector<ovButton> buttons = buttonsOf(id, "WASD");
    ASSERT_EQ(buttons.size(), 2u);
    goOvClickedAt(buttons[1].x1, buttons[1].y1);  // the bounds are inclusive
    waitForEvents(3, "show");
    EXPECT_EQ(ctlLoad().preset, "arrows");
    // A click on the keys button also stores the strip as shown, so the next game does not start
    // hidden again.
    EXPECT_EQ(prefs(), R"({"hidden":false})");
    // A click on "Hide" hides.
    buttons = buttonsOf(id, "Arrows");
    // The first corner is tried here and the opposite one above, so both ends of the bounds are
    // covered.
    goOvClickedAt(buttons[0].x0, buttons[0].y0);
    EXPECT_TRUE(waitForShownWidth(hintW));
}

TEST_F(OverlayLoopTest, TheChipFollowsWhoIsSpeaking) {
    overlayStart("Bare (USA).iso");
    waitForEvents(1, "show");
    callRoute(apiVoiceSpeaking, {{"who", "Ana"}});
    PanelEvent chip = waitForEvents(1, "chip");
    // Three letters at 11 / 2 each are 16 in integer arithmetic, and 40 more make a width of 56.
    EXPECT_EQ((std::array{chip.w, chip.h}), (std::array{3 * 11 / 2 + 40, 26}));
    callRoute(apiVoiceSpeaking, {{"who", ""}});
    waitForEvents(1, "hidechip");
    // The chip is hidden once for the empty name and not repeatedly. TearDown starts from this
    // count when it waits for the one that follows the stop.
    EXPECT_EQ(countOf("hidechip"), 1u);
}
