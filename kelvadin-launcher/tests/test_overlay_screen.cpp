// The overlay on a private display: the launcher with its window, the
// stand-in emulator full screen, the panels read back from the screen and
// clicked through XTest. The pictures expected are drawn here the way the
// launcher draws them, from the same config and emulator folders.
#include "controls.h"
#include "metadata.h"
#include "overlay.h"
#include "settings.h"
#include "support/road_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const int screenW = 1920, screenH = 1080;

class OverlayScreen : public RoadLauncherTest {
  protected:
    explicit OverlayScreen(XDisplay::WindowManager manager = XDisplay::WindowManager::openbox)
        : x(manager), managed(manager != XDisplay::WindowManager::none) {}
    static void SetUpTestSuite() {
        loadSettings();
        loadMeta();
        loadControls();
    }
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.failure();
        saved = settings;
        settings.gamesDir = games();
        settings.enginePath = engine.executable();
    }
    void TearDown() override {
        settings = saved;
        ctlForget();
    }

    // The launcher with its window, then a game: the stand-in full screen.
    void startGame() {
        engine.behave("run hang\nwindow");
        ASSERT_NO_FATAL_FAILURE(startRoad({{"DISPLAY", x.name()}, {"KD_NO_BROWSER", ""}}));
        ASSERT_TRUE(xquery::waitFor(15000, [&] { return xquery::findWindow(d(), "The Orvane Project") != 0; }))
            << appLog();
        httplib::Result res = play();
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        // Without a window manager nothing gives the game the focus.
        ASSERT_TRUE(xquery::waitFor(15000, [&] {
            engineWindow = xquery::findWindow(d(), "stand-in emulator");
            return engineWindow && xquery::geometry(d(), engineWindow) == xquery::screen(d()) &&
                   (!managed || xquery::inputFocus(d()) == engineWindow);
        })) << "the stand-in's window is not up full screen with the focus";
    }

    // The strip as the launcher draws it for the game now.
    OvImage strip(std::vector<ovButton> &buttons) {
        ctlForget();
        OvItems items = ovItems(game);
        std::string layout = ctlLoad().preset == "arrows" ? "Arrows" : "WASD";
        return ovRenderStrip(items.primary, items.secondary, items.pads, "", ovWidthBudget(screenW),
                             {"Hide", "Keys: " + layout + "  (tap to change)"}, buttons);
    }

    // True when a floating window lies at `at` with the image's size above
    // the game's window, and the screen there shows the image. Without a
    // compositor the premultiplied colours show over black.
    bool shows(xquery::Geometry at, const OvImage &image) {
        at.width = image.w;
        at.height = image.h;
        std::vector<xquery::WindowId> panels = xquery::floating(d());
        auto panel = std::find_if(panels.begin(), panels.end(),
                                  [&](xquery::WindowId w) { return xquery::geometry(d(), w) == at; });
        if (panel == panels.end() || !above(*panel, xquery::topLevel(d(), engineWindow))) return false;
        std::vector<uint8_t> seen = xquery::screenPixels(d(), at), premultiplied = ovPremul(image);
        if (seen.size() != size_t(image.w) * image.h * 3) return false;
        for (size_t i = 0, j = 0; i < seen.size(); i += 3, j += 4)
            if (!std::equal(seen.begin() + i, seen.begin() + i + 3, premultiplied.begin() + j)) return false;
        return true;
    }
    // A translucent background pixel of a panel shows its designed colour
    // premultiplied once, neither darker nor more transparent.
    void expectBackground(xquery::Geometry at, const OvImage &image, int x, int y, OvColour designed) {
        size_t i = (size_t(y) * image.w + x) * 4;
        ASSERT_EQ(std::vector<uint8_t>(image.rgba.begin() + i, image.rgba.begin() + i + 4),
                  (std::vector<uint8_t>{designed.r, designed.g, designed.b, designed.a}));
        std::vector<uint8_t> once;
        for (uint8_t c : {designed.r, designed.g, designed.b}) once.push_back(uint8_t(c * designed.a / 255));
        EXPECT_EQ(xquery::screenPixels(d(), {at.x + x, at.y + y, 1, 1}), once);
    }
    bool above(xquery::WindowId upper, xquery::WindowId lower) {
        std::vector<xquery::WindowId> order = xquery::stacking(d());
        auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    static xquery::Geometry stripAt() { return {24, 56, 0, 0}; }
    // A click in the middle of a strip button.
    void clickOn(const ovButton &b) {
        xquery::click(d(), stripAt().x + (b.x0 + b.x1) / 2, stripAt().y + (b.y0 + b.y1) / 2);
    }
    std::string prefs() const { return readFile(configFile("overlay.json")); }
    _XDisplay *d() const { return x.connection(); }

    XDisplay x;
    const bool managed;
    Settings saved;
    xquery::WindowId engineWindow = 0;
};

} // namespace

TEST_F(OverlayScreen, TheStripAndTheChipFloatOverTheFullScreenGameUntilItEnds) {
    ASSERT_NO_FATAL_FAILURE(startGame());
    std::vector<ovButton> buttons;
    OvImage shownStrip = strip(buttons);
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), shownStrip); })) << appLog();
    expectBackground(stripAt(), shownStrip, 4, shownStrip.h / 2, {20, 24, 31, 236});

    httplib::Result res = post("/api/voice/speaking?who=Ana", "");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    std::optional<OvImage> chip = ovRenderSpeakingImage({"Ana"});
    ASSERT_TRUE(chip);
    // Its bottom edge 70 above the screen's.
    xquery::Geometry chipAt = {24, screenH - 70 - chip->h, 0, 0};
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(chipAt, *chip); }));
    expectBackground(chipAt, *chip, chip->w - 5, chip->h / 2, {20, 24, 31, 150});
    EXPECT_EQ(xquery::inputFocus(d()), engineWindow);

    ASSERT_EQ(::kill(engine.starts().at(0)["pid"].get<pid_t>(), SIGTERM), 0);
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return xquery::floating(d()).empty(); }))
        << "a panel outlived the game";
}

TEST_F(OverlayScreen, ClicksHideTheStripAndSwitchTheKeysWhileTheGameKeepsTheFocus) {
    ASSERT_NO_FATAL_FAILURE(startGame());
    std::vector<ovButton> buttons;
    OvImage wasd = strip(buttons);
    ASSERT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), wasd); })) << appLog();
    ASSERT_EQ(buttons.size(), 2u);

    clickOn(buttons[0]);  // "Hide"
    OvImage hint = ovRenderHintImage("Show controls");
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), hint); }));
    EXPECT_TRUE(eventually([&] { return prefs() == R"({"hidden":true})"; })) << prefs();
    EXPECT_EQ(xquery::inputFocus(d()), engineWindow);

    xquery::click(d(), stripAt().x + hint.w / 2, stripAt().y + hint.h / 2);
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), wasd); }));

    // "Keys: WASD  (tap to change)" at its top-left corner, then the next
    // layout's at its bottom-right: the press reaches the strip in its own
    // points, bounds included.
    const ovButton &keys = buttons[1];
    xquery::click(d(), stripAt().x + keys.x0, stripAt().y + keys.y0);
    EXPECT_TRUE(eventually([&] { return appLog().find("[overlay] layout switched to") != std::string::npos; }))
        << appLog();
    std::vector<ovButton> switched;
    OvImage arrows = strip(switched);
    EXPECT_EQ(ctlLoad().preset, "arrows");
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), arrows); }));
    ASSERT_EQ(switched.size(), 2u);
    xquery::click(d(), stripAt().x + switched[1].x1, stripAt().y + switched[1].y1);
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), wasd); }));
    EXPECT_EQ(xquery::inputFocus(d()), engineWindow);
}

TEST_F(OverlayScreen, WithoutTheLauncherWindowNothingIsShown) {
    engine.behave("run hang\nwindow");
    ASSERT_NO_FATAL_FAILURE(startRoad({{"DISPLAY", x.name()}}));  // KD_NO_BROWSER
    httplib::Result res = post("/api/overlay?on=1", "");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(eventually([&] { return appLog().find("[overlay] controls guide up") != std::string::npos; }))
        << appLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(xquery::floating(d()).empty());
    post("/api/overlay?on=0", "");
}

// Without a window manager the game can put itself above the strip; the
// strip's next show puts it back on top.
class OverlayScreenUnmanaged : public OverlayScreen {
  protected:
    OverlayScreenUnmanaged() : OverlayScreen(XDisplay::WindowManager::none) {}
};

TEST_F(OverlayScreenUnmanaged, EveryShowPutsThePanelBackAboveTheGame) {
    ASSERT_NO_FATAL_FAILURE(startGame());
    std::vector<ovButton> buttons;
    OvImage shownStrip = strip(buttons);
    // The game's window may map after the strip's first show and cover it
    // already; either way it goes on top here, again until it covers the
    // strip, whose first show a loaded machine can finish after the log says so.
    ASSERT_TRUE(eventually([&] { return appLog().find("[overlay] controls guide up") != std::string::npos; }))
        << appLog();
    ASSERT_TRUE(xquery::waitFor(15000, [&] {
        xquery::raise(d(), engineWindow);
        return !shows(stripAt(), shownStrip);
    }));
    // A speaker wakes the loop, which shows the strip again.
    httplib::Result res = post("/api/voice/speaking?who=Ana", "");
    ASSERT_TRUE(res);
    EXPECT_TRUE(xquery::waitFor(15000, [&] { return shows(stripAt(), shownStrip); }));
}
