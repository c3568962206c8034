// Keys into the emulator's window: the reload chord and single pad keys
// reach the stand-in emulator's window through XTest, only when the
// emulator is a process the launcher started, and the chord gives the focus
// back to the window that had it; and a binding changed while a game runs
// reaches the running emulator as the reload chord.
#include "controls.h"
#include "launch.h"
#include "native/native.h"
#include "support/engine_folder.h"
#include "support/road_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const std::vector<std::string> reloadChord = {"press Control_L 0x0", "press Shift_L 0x4",   "press F1 0x5",
                                              "release F1 0x5",     "release Shift_L 0x5", "release Control_L 0x4"};

// This test process stands in for the launcher: the emulator is its child.
// Each case runs its own display: with a window manager, as on a desktop,
// and without one, where the window is found by walking the window tree.
class EmulatorKeys : public ::testing::TestWithParam<XDisplay::WindowManager> {
  protected:
    EmulatorKeys() : x(GetParam()) {}
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.failure();
        const char *previous = std::getenv("DISPLAY");
        if (previous) savedDisplay = previous;
        setenv("DISPLAY", x.name().c_str(), 1);
        engine.behave("run hang\nwindow 50 50\nkeys");
    }
    void TearDown() override {
        if (emulator > 0) {
            kill(emulator, SIGTERM);
            waitpid(emulator, nullptr, 0);
        }
        if (savedDisplay.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", savedDisplay.c_str(), 1);
    }

    void startEmulator() {
        EngineStart started =
            startEngine(engine.executable(), {"-nogui", "-fastboot", "-fullscreen", "--", engine.folder() + "/g.iso"});
        ASSERT_GT(started.pid, 0) << started.err;
        emulator = started.pid;
        ASSERT_TRUE(xquery::waitFor(10000, [&] { return xquery::findWindow(x.connection(), "stand-in emulator"); }));
    }
    bool waitForKeys(size_t count) {
        return xquery::waitFor(10000, [&] { return engine.keys().size() >= count; });
    }

    XDisplay x;
    EngineFolder engine;
    std::string savedDisplay;
    pid_t emulator = -1;
};

} // namespace

TEST_P(EmulatorKeys, TheReloadChordIsControlShiftF1) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_EQ(kdInputTrusted(), 1);
    reloadEngineBindings();
    // Never Alt: Control+Alt+F1 would switch the virtual terminal.
    ASSERT_TRUE(waitForKeys(reloadChord.size())) << ::testing::PrintToString(engine.keys());
    EXPECT_EQ(engine.keys(), reloadChord);
}

TEST_P(EmulatorKeys, TheReloadChordGivesTheFocusBackToTheWindowThatHadIt) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // The launcher's own window, in use over the game.
    _XDisplay *d = x.connection();
    ::Window launcher = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
    unsigned long owner = static_cast<unsigned long>(getpid());
    XChangeProperty(d, launcher, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&owner), 1);
    XMapWindow(d, launcher);
    XSync(d, False);
    auto focused = [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus;
    };
    ASSERT_TRUE(xquery::waitFor(10000, [&] {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, launcher, &a) || a.map_state != IsViewable) return false;
        XSetInputFocus(d, launcher, RevertToParent, CurrentTime);
        XSync(d, False);
        return focused() == launcher;
    }));

    reloadEngineBindings();
    ASSERT_TRUE(waitForKeys(reloadChord.size())) << ::testing::PrintToString(engine.keys());
    EXPECT_EQ(engine.keys(), reloadChord);
    EXPECT_TRUE(xquery::waitFor(10000, [&] { return focused() == launcher; })) << "the focus is on " << focused();
    XDestroyWindow(d, launcher);
}

TEST_P(EmulatorKeys, PadCodesPressTheirKeys) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    struct Case {
        const char *pad, *keysym;
    } cases[] = {{"CRO", "Return"}, {"TRI", "i"}, {"CIR", "BackSpace"}, {"DU", "Up"},
                 {"L2", "1"},       {"SEL", "m"}, {"F5", "F5"}};
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        ow_key(padKeyCodes.at(c.pad), 1);
        ow_key(padKeyCodes.at(c.pad), 0);
        expected.push_back(std::string("press ") + c.keysym + " 0x0");
        expected.push_back(std::string("release ") + c.keysym + " 0x0");
    }
    // A code outside the table sends nothing.
    ow_key(0x7F, 1);
    ow_key(padKeyCodes.at("SQU"), 1);
    ow_key(padKeyCodes.at("SQU"), 0);
    expected.insert(expected.end(), {"press j 0x0", "release j 0x0"});
    ASSERT_TRUE(waitForKeys(expected.size())) << ::testing::PrintToString(engine.keys());
    EXPECT_EQ(engine.keys(), expected);
}

TEST_P(EmulatorKeys, OnlyAWindowOfAProcessWeStartedGetsKeys) {
    // Older windows than the emulator's: the launcher's own and a stranger's.
    _XDisplay *d = x.connection();
    std::vector<::Window> others;
    for (long pid : {static_cast<long>(getpid()), 1L}) {
        ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
        unsigned long owner = static_cast<unsigned long>(pid);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&owner), 1);
        XSelectInput(d, w, KeyPressMask);
        XMapWindow(d, w);
        others.push_back(w);
    }
    XSync(d, False);
    ASSERT_TRUE(xquery::waitFor(5000, [&] {
        for (::Window w : others) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
        }
        return true;
    }));

    ASSERT_NO_FATAL_FAILURE(startEmulator());
    reloadEngineBindings();
    ASSERT_TRUE(waitForKeys(reloadChord.size())) << ::testing::PrintToString(engine.keys());
    XSync(d, False);
    for (::Window w : others) {
        XEvent event;
        EXPECT_FALSE(XCheckWindowEvent(d, w, KeyPressMask, &event)) << w;
        XDestroyWindow(d, w);
    }
}

TEST_P(EmulatorKeys, NoEmulatorWindowNoKeys) {
    // Without a window of ours nothing is pressed, so whatever has the focus
    // gets nothing either.
    _XDisplay *d = x.connection();
    ::Window focus = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
    XSelectInput(d, focus, KeyPressMask);
    XMapWindow(d, focus);
    XSync(d, False);
    ASSERT_TRUE(xquery::waitFor(5000, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, focus, &a) && a.map_state == IsViewable;
    }));
    XSetInputFocus(d, focus, RevertToParent, CurrentTime);
    XSync(d, False);
    reloadEngineBindings();
    ow_key(padKeyCodes.at("CRO"), 1);
    ow_key(padKeyCodes.at("CRO"), 0);
    XSync(d, False);
    XEvent event;
    EXPECT_FALSE(XCheckWindowEvent(d, focus, KeyPressMask, &event));
    XDestroyWindow(d, focus);
}

INSTANTIATE_TEST_SUITE_P(Desktops, EmulatorKeys,
                         ::testing::Values(XDisplay::WindowManager::openbox, XDisplay::WindowManager::none),
                         [](const auto &info) {
                             return info.param == XDisplay::WindowManager::openbox ? "WithWindowManager"
                                                                                    : "WithoutWindowManager";
                         });

namespace {

class ControlsWhilePlaying : public RoadLauncherTest {
  protected:
    void SetUp() override { ASSERT_TRUE(x.ready()) << x.failure(); }
    XDisplay x;
};

} // namespace

TEST_F(ControlsWhilePlaying, AChangedBindingReloadsTheRunningEmulator) {
    engine.behave("run hang\nwindow\nkeys");
    ASSERT_NO_FATAL_FAILURE(startRoad({{"DISPLAY", x.name()}}));
    ASSERT_EQ(play()->status, 200);
    ASSERT_TRUE(eventually([&] { return engineUp().value("up", false); }, 10000)) << engineUp();
    // The pads were written before the start.
    EXPECT_NE(readFile(engine.ini()).find("[Pad1]\nType = DualShock2\nUp = Keyboard/Up\n"), std::string::npos);

    httplib::Result res = post("/api/controls/set?input=Cross&key=G", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"ok", true}, {"applied", true}, {"live", true}}));
    EXPECT_NE(readFile(engine.ini()).find("Cross = Keyboard/G\nCross = SDL-0/FaceSouth\n"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return engine.keys().size() >= reloadChord.size(); }, 10000))
        << ::testing::PrintToString(engine.keys());
    EXPECT_EQ(engine.keys(), reloadChord);
}
