// Co-play drives end to end on a private display: the launcher starts the
// stand-in emulator full-screen, showing pictures made here that step on
// Return; drives press keys into it, probes read it through the real screen
// capture, and the fake account server plays the gate records.
#include "coplay_nav.h"
#include "support/road_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>
#include <png.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

const int screenWidth = 1920, screenHeight = 1080;
const char *const ownProfile = "555000111";
const char *const launcherTitle = "The Orvane Project";

screenImage solid(uint8_t grey) {
    return {screenWidth, screenHeight, std::vector<uint8_t>(size_t(screenWidth) * screenHeight * 3, grey)};
}

void paintRect(screenImage &image, const navRect &r, uint8_t grey) {
    int x0 = int(r.x * image.width), y0 = int(r.y * image.height);
    int x1 = std::min(image.width, x0 + int(r.w * image.width)), y1 = std::min(image.height, y0 + int(r.h * image.height));
    for (int y = y0; y < y1; ++y)
        std::fill_n(&image.rgb[(size_t(y) * image.width + x0) * 3], size_t(x1 - x0) * 3, grey);
}

// The setup screen as the probes know it: bright at the two probe spots,
// and bright bars under the row and mode rectangles.
screenImage setupScreen() {
    screenImage image = solid(20);
    paintRect(image, {0.176, 0.26, 0.051, 0.078}, 230);
    paintRect(image, {0.40, 0.30, 0.05, 0.03}, 250);
    paintRect(image, {0.36, 0.345, 0.20, 0.01}, 250);
    paintRect(image, {0.50, 0.35, 0.03, 0.03}, 200);
    return image;
}

bool writePNG(const screenImage &image, const std::string &path) {
    png_image writer{};
    writer.version = PNG_IMAGE_VERSION;
    writer.width = image.width;
    writer.height = image.height;
    writer.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&writer, path.c_str(), 0, image.rgb.data(), 0, nullptr);
}

// The client windows from the bottom of the stack to the top.
std::vector<unsigned long> stacking(Display *d) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    std::vector<unsigned long> windows;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        auto *ids = reinterpret_cast<unsigned long *>(data);
        windows.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return windows;
}

bool hasState(Display *d, unsigned long window, const std::string &state) {
    std::vector<std::string> states = xquery::states(d, window);
    return std::find(states.begin(), states.end(), state) != states.end();
}

// The window's WM_TRANSIENT_FOR; 0 when it has none.
Window transientFor(Display *d, unsigned long window) {
    Window parent = 0;
    return XGetTransientForHint(d, window, &parent) ? parent : 0;
}

class CoplayOnScreen : public RoadLauncherTest {
  protected:
    CoplayOnScreen() : x(XDisplay::WindowManager::openbox, screenWidth, screenHeight) {}
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.failure();
        fake.gsProfile(ownProfile, "bo");
    }
    // The launcher and its game end while their display is still there: a
    // failed test ends at once, with nothing left drawing on a display
    // going away.
    void TearDown() override {
        RoadLauncherTest::TearDown();
        stop();
    }

    // Starts the launcher and the game online, the stand-in showing the pictures.
    // The launcher's own window, when it has one, is up first, as before a
    // user's Play: a loaded machine starting both at once made the game late.
    void startGame(const std::vector<screenImage> &screens, std::map<std::string, std::string> env = {}) {
        std::string names;
        for (size_t i = 0; i < screens.size(); ++i) {
            std::string name = "screen" + std::to_string(i) + ".png";
            ASSERT_TRUE(writePNG(screens[i], engine.folder() + "/" + name));
            names += " " + name;
        }
        engine.behave("run hang\nwindow\nkeys\nscreens Return" + names);
        env["DISPLAY"] = x.name();
        env["KD_TEST_TIME_DIVISOR"] = "10";
        env["KD_LAN_PROBE_ADDR"] = "127.0.0.1";
        env["KD_GS_PROFILEID"] = ownProfile;
        bool window = env["KD_NO_BROWSER"].empty();
        ASSERT_NO_FATAL_FAILURE(startRoad(env));
        if (window) {
            ASSERT_TRUE(xquery::waitFor(60000, [&] { return xquery::findWindow(x.connection(), launcherTitle) != 0; }))
                << appLog();
        }
        httplib::Result res = play("online=1");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        ASSERT_TRUE(eventually([&] { return engineUp().value("up", false); }, 60000)) << engineUp();
    }
    bool driveEnds() {
        return eventually([&] { return getJSON("/api/coplay/drivestate").value("done", false); }, 120000);
    }
    size_t presses(const std::string &key) const {
        std::vector<std::string> keys = engine.keys();
        return size_t(std::count(keys.begin(), keys.end(), "press " + key + " 0x0"));
    }
    // The stand-in logs a key only once it has handled the events before it,
    // redraws of the whole screen among them, which a loaded machine can hold
    // back past the drive's end.
    size_t pressesOnceLogged(const std::string &key, size_t expected) const {
        eventually([&] { return presses(key) >= expected; }, 20000);
        return presses(key);
    }

    XDisplay x;
};

} // namespace

TEST_F(CoplayOnScreen, ProbesReadTheGamesPictureThroughTheCapture) {
    screenImage picture = setupScreen();
    ASSERT_NO_FATAL_FAILURE(startGame({picture}, {{"KD_NO_BROWSER", "1"}}));
    std::vector<int> modeColumns = signatureOf(picture, modeRect), rowColumns = signatureOf(picture, rowRect);
    ASSERT_NE(modeColumns, std::vector<int>(24, 0)) << "the picture shows nothing to tell apart";
    // The window may be up before the whole picture is drawn.
    json wanted = {{"ok", true}, {"sig", modeColumns}}, seen;
    EXPECT_TRUE(eventually([&] { return (seen = getJSON("/api/coplay/rowsig?row=mode")) == wanted; }, 10000))
        << seen;
    EXPECT_EQ(getJSON("/api/coplay/rowsig"), (json{{"ok", true}, {"sig", rowColumns}}));
    EXPECT_EQ(getJSON("/api/coplay/screen"), (json{{"race_setup", true}}));
    EXPECT_NE(appLog().find("[nav] setup-screen probe: luma 230"), std::string::npos) << appLog();
}

TEST_F(CoplayOnScreen, AHostDriveReachesTheSetupScreenAndConfirmsTheRoom) {
    // Six confirmations and the host-game press lead through dark menus to
    // the setup screen; the room shows up at the second ask.
    std::vector<screenImage> screens(7, solid(20));
    screens.push_back(setupScreen());
    fake.gateLoginFrom(2);
    fake.gateRoom(ownProfile, {.foundFromAsk = 2, .players = 1});
    ASSERT_NO_FATAL_FAILURE(startGame(screens, {{"KD_NO_BROWSER", "1"}}));

    httplib::Result res = post("/api/coplay/drive?role=host", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body), (json{{"ok", true}, {"started", true}}));
    ASSERT_TRUE(driveEnds()) << appLog();
    EXPECT_EQ(getJSON("/api/coplay/drivestate"), (json{{"running", false},
                                                       {"done", true},
                                                       {"ok", true},
                                                       {"phase", "accept race setup until the lobby exists"}}));
    std::string log = appLog();
    EXPECT_NE(log.find("[nav] race-setup screen reached after 1 press(es)"), std::string::npos) << log;
    EXPECT_NE(log.find("[nav] room registered after 1 press(es)"), std::string::npos) << log;
    EXPECT_NE(log.find("[nav] accept race setup until the lobby exists -> hosting confirmed"), std::string::npos);
    EXPECT_NE(log.find("[nav] published LAN address 127.0.0.1 for same-network guests"), std::string::npos);
    EXPECT_EQ(pressesOnceLogged("Return", 6u + 1u + 1u), 6u + 1u + 1u) << ::testing::PrintToString(engine.keys());
    EXPECT_EQ(pressesOnceLogged("Down", 1u), 1u);
    std::vector<RecordedRequest> lan = fake.requestsTo("GET", "/v1/gate/room/lan");
    ASSERT_FALSE(lan.empty());
    EXPECT_EQ(lan[0].query, std::string("host=") + ownProfile + "&lan=127.0.0.1");
}

TEST_F(CoplayOnScreen, ALoginDrivePressesIntoTheFullScreenGameUnderTheCover) {
    fake.gateLoginFrom(5);
    ASSERT_NO_FATAL_FAILURE(startGame({solid(20)}, {{"KD_NO_BROWSER", ""}}));
    Display *d = x.connection();
    xquery::WindowId cover = 0, game = 0;
    ASSERT_TRUE(xquery::waitFor(60000, [&] { return (cover = xquery::findWindow(d, launcherTitle)) != 0; }));
    ASSERT_TRUE(xquery::waitFor(60000, [&] { return (game = xquery::findWindow(d, "stand-in emulator")) != 0; }));
    ASSERT_TRUE(xquery::waitFor(30000, [&] { return hasState(d, game, "_NET_WM_STATE_FULLSCREEN"); }));
    httplib::Result on = post("/api/bootfs?on=1", "");
    ASSERT_TRUE(on);
    // Above in the window manager's order and in the server's, over the
    // whole screen.
    auto coverOnTop = [&] {
        auto above = [](const std::vector<unsigned long> &order, unsigned long upper, unsigned long lower) {
            auto upperAt = std::find(order.begin(), order.end(), upper);
            auto lowerAt = std::find(order.begin(), order.end(), lower);
            return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
        };
        return above(stacking(d), cover, game) &&
               above(xquery::stacking(d), xquery::topLevel(d, cover), xquery::topLevel(d, game)) &&
               xquery::geometry(d, cover) == xquery::screen(d);
    };
    ASSERT_TRUE(xquery::waitFor(30000, coverOnTop)) << "the cover is not above the game";

    httplib::Result res = post("/api/coplay/drive?role=login", "");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // Watched through the whole drive, presses and all.
    bool coverStayed = true;
    ASSERT_TRUE(xquery::waitFor(120000, [&] {
        coverStayed = coverStayed && coverOnTop();
        return getJSON("/api/coplay/drivestate").value("done", false);
    })) << appLog();
    EXPECT_TRUE(coverStayed) << "a press lifted the game over the cover";
    EXPECT_TRUE(hasState(d, game, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(xquery::topLevel(d, xquery::inputFocus(d)), xquery::topLevel(d, game)) << "the game lost the focus";
    json state = getJSON("/api/coplay/drivestate");
    EXPECT_TRUE(state.value("ok", false)) << state;
    EXPECT_EQ(state.value("phase", ""), "logging in");
    EXPECT_EQ(pressesOnceLogged("Return", 6u), 6u) << ::testing::PrintToString(engine.keys());
    EXPECT_NE(appLog().find("[nav] gate \"login_ok\" reached"), std::string::npos) << appLog();
    EXPECT_EQ(fake.requestsTo("GET", "/v1/gate").size(), 5u);

    // Once the cover goes, the launcher's window is an ordinary one again.
    httplib::Result off = post("/api/bootfs?on=0", "");
    ASSERT_TRUE(off);
    EXPECT_TRUE(xquery::waitFor(10000, [&] {
        return transientFor(d, cover) == 0 && !hasState(d, cover, "_NET_WM_STATE_FULLSCREEN") &&
               !hasState(d, cover, "_NET_WM_STATE_ABOVE");
    })) << "the cover still holds on: transient for " << transientFor(d, cover) << ", states "
        << ::testing::PrintToString(xquery::states(d, cover));
}
