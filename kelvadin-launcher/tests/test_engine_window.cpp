// The engine's window on screen: the search for a large enough window of a
// process, with and without a window manager, and the launcher reporting a
// game up once the stand-in emulator's window shows.
#include "native/native.h"
#include "support/road_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>

#include <cstdlib>

namespace {

// _NET_WM_PID of the test's windows: the search compares the property only.
const long enginePid = 424242;

// Runs each test on a display of its own, with the parameter choosing whether openbox manages it.
// kd_engine_window_up is handed only a pid and finds the display through DISPLAY, so SetUp exports
// the name before a test asks anything.
class EngineWindowTest : public ::testing::TestWithParam<XDisplay::WindowManager> {
  protected:
    EngineWindowTest() : x(GetParam()) {}
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.failure();
        setenv("DISPLAY", x.name().c_str(), 1);
        d = x.connection();
    }
    void TearDown() override {
        // Runs before the member x goes away, so the connection behind d is still open here. The
        // sync makes the server finish the destruction before the test ends.
        for (::Window w : windows) XDestroyWindow(d, w);
        XSync(d, False);
    }

    // A window of the size owned by the pid, mapped (and viewable) or not.
    ::Window open(int width, int height, long pid, bool map = true) {
        ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0);
        // Xlib reads property data of format 32 as an array of C longs, even where a long has 64
        // bits. The value therefore has to lie in a long, since a pointer to a 32-bit int would be
        // read past its end.
        unsigned long owner = static_cast<unsigned long>(pid);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&owner), 1);
        windows.push_back(w);
        if (!map) {
            // The search may look through another connection, so the window and its property must
            // have reached the server before this returns.
            XSync(d, False);
            return w;
        }
        // With a window manager the window shows only once it is framed. A
        // window manager that has only just started may drop the first
        // request, so it is asked again.
        bool shown = xquery::waitFor(5000, [&] {
            // Mapping a window that is already mapped does nothing, so repeating the request is
            // harmless. Each round gives the window 300 ms to appear, within 5 s in total.
            XMapWindow(d, w);
            XSync(d, False);
            return xquery::waitFor(300, [&] {
                // IsViewable also requires the ancestors to be mapped, which covers a frame put
                // around the window. The size is compared because a window manager may resize what
                // it frames, and the cases depend on exact pixels.
                XWindowAttributes a;
                return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width == width &&
                       a.height == height;
            });
        });
        EXPECT_TRUE(shown) << width << "x" << height;
        return w;
    }
    void close(::Window w) {
        XDestroyWindow(d, w);
        XSync(d, False);
        // Forgetting the window keeps TearDown from destroying it a second time, which would raise
        // a BadWindow error, and Xlib's default handler ends the process on that.
        std::erase(windows, w);
    }

    XDisplay x;
    _XDisplay *d = nullptr;
    std::vector<::Window> windows;
};

} // namespace

TEST_P(EngineWindowTest, AWindowOfThePidCoveringNinetyByEightyPercentIsUp) {
    // The screen is 1920 x 1080: 90 % is 1728 wide, 80 % is 864 high. The
    // sizes leave room for a window manager's frame, which would otherwise
    // shrink the window to fit.
    struct Case {
        int width, height;
        bool up;
    } cases[] = {
        {1728, 864, true},  {1800, 1000, true}, {1727, 1000, false},
        {1800, 863, false}, {1632, 918, false},  // 85 % of both
        {960, 540, false},
    };
    // Each window is closed before the next opens, so a large one cannot answer for a smaller one.
    // Both limits are inclusive and must hold together: 1727 x 1000 fails by one pixel of width,
    // 1800 x 863 by one of height, and 1632 x 918 is tall enough but too narrow.
    for (const Case &c : cases) {
        ::Window w = open(c.width, c.height, enginePid);
        EXPECT_EQ(kd_engine_window_up(enginePid), c.up ? 1 : 0) << c.width << "x" << c.height;
        close(w);
    }
}

TEST_P(EngineWindowTest, OnlyAViewableWindowOfThatVeryPidCounts) {
    // This window has the right pid and size but stays unmapped, while the next one is viewable
    // under a neighbouring pid. Only the second may be reported.
    open(1800, 1000, enginePid, false);
    ::Window other = open(1800, 1000, enginePid + 1);
    // A framing window manager makes the window a child of its frame instead of the root. Without
    // this check the openbox run could pass without covering a nested window.
    if (GetParam() == XDisplay::WindowManager::openbox) {
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(d, other, &root, &parent, &children, &count);
        if (children) XFree(children);
        EXPECT_NE(parent, root) << "the window manager did not frame the window";
    }
    EXPECT_EQ(kd_engine_window_up(enginePid), 0);
    EXPECT_EQ(kd_engine_window_up(enginePid + 1), 1);
    // Zero and negative pids name no single process and must give 0.
    EXPECT_EQ(kd_engine_window_up(0), 0);
    EXPECT_EQ(kd_engine_window_up(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, EngineWindowTest,
                         ::testing::Values(XDisplay::WindowManager::openbox, XDisplay::WindowManager::none),
                         [](const auto &info) {
                             // GoogleTest appends this text to the test names, so it has to be
                             // unique and made of letters, digits or underscores.
                             return info.param == XDisplay::WindowManager::openbox ? "openbox" : "bare";
                         });

TEST(EngineWindow, NoDisplayMeansNotUp) {
    const char *display = std::getenv("DISPLAY");
    // A copy is needed because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    std::string saved = display ? display : "";
    // First a display that cannot be opened, then no display name at all. Both must read as "not
    // up".
    setenv("DISPLAY", ":2147483", 1);
    EXPECT_EQ(kd_engine_window_up(1), 0);
    unsetenv("DISPLAY");
    EXPECT_EQ(kd_engine_window_up(1), 0);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

namespace {

// Here the launcher is given the display's name through the environment passed to startRoad, and
// the test's own DISPLAY is left alone.
class GameOnScreen : public RoadLauncherTest {
  protected:
    void SetUp() override { ASSERT_TRUE(x.ready()) << x.failure(); }
    // A fatal assertion only leaves the function it stands in, so the tests wrap this call in
    // ASSERT_NO_FATAL_FAILURE once more.
    void startOnScreen() { ASSERT_NO_FATAL_FAILURE(startRoad({{"DISPLAY", x.name()}})); }
    bool up() { return engineUp().value("up", false); }
    ::Window standIn() { return xquery::findWindow(x.connection(), "stand-in emulator"); }

    XDisplay x;
};

} // namespace

TEST_F(GameOnScreen, TheGameIsUpOnceTheEnginesFullScreenWindowShows) {
    engine.behave("run hang\nwindow");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    EXPECT_FALSE(up());
    httplib::Result res = play();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // The whole object is compared, so an extra or missing field fails as well. The window appears
    // some time after play() has returned, hence the polling for up to 10 s.
    EXPECT_TRUE(eventually(
        [&] { return engineUp() == nlohmann::json{{"up", true}, {"died", false}, {"online", false}, {"running", true}}; }, 10000))
        << engineUp();
    ASSERT_TRUE(engine.waitForStarts(1));
    ::kill(engine.starts()[0]["pid"].get<int>(), SIGTERM);
    // The && asks for the playend event only once the game is no longer up, so both have to hold
    // in the same round.
    EXPECT_TRUE(eventually([&] { return !up() && fake.waitForEvent("playend", 1, 0); }));
}

TEST_F(GameOnScreen, ASmallWindowIsNotTheGameUp) {
    engine.behave("run hang\nwindow 50 50");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    httplib::Result res = play();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // Waiting for the window first gives the next check its meaning: before the window exists,
    // "up" would be false whatever its size.
    ASSERT_TRUE(xquery::waitFor(10000, [&] { return standIn() != 0; }));
    EXPECT_EQ(engineUp(), (nlohmann::json{{"up", false}, {"died", false}, {"online", false}, {"running", true}}));
}

// The controls' reload chord reaches the engine as Control+Shift+F1.
TEST_F(GameOnScreen, TheStandInRecordsKeysWithTheirModifiers) {
    engine.behave("run hang\nwindow\nkeys");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    ASSERT_EQ(play()->status, 200);
    ASSERT_TRUE(eventually([&] { return up(); }, 10000));
    _XDisplay *d = x.connection();
    ::Window w = standIn();
    ASSERT_NE(w, 0u);
    // Faked keys go to the window holding the input focus, so sending them earlier could lose the
    // first ones.
    ASSERT_TRUE(xquery::waitFor(5000, [&] {
        ::Window focus;
        int revert;
        XGetInputFocus(d, &focus, &revert);
        return focus == w;
    }));
    // XTest takes keycodes, so the keysym is translated through the display's own keyboard map.
    auto key = [&](KeySym sym, bool down) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime); };
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    key(XK_F1, true);
    key(XK_F1, false);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    XSync(d, False);
    ASSERT_TRUE(xquery::waitFor(5000, [&] { return engine.keys().size() >= 6; }));
    // X reports the modifiers as they were just before each event, with Shift as 0x1 and Control
    // as 0x4. Control's own press therefore shows 0x0, F1 shows 0x4 + 0x1 = 0x5, and Shift's
    // release still shows 0x5.
    EXPECT_EQ(engine.keys(), (std::vector<std::string>{"press Control_L 0x0", "press Shift_L 0x4", "press F1 0x5",
                                                       "release F1 0x5", "release Shift_L 0x5",
                                                       "release Control_L 0x4"}));
}
