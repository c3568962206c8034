// The launcher program's window under Xvfb with openbox: title, size and
// minimum size, the page shown, the boot cover over the whole screen, and a
// second start showing the running launcher's page.
#include "support/launcher_process.h"
#include "support/net.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

bool has(const std::vector<std::string> &states, const char *state) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

} // namespace

TEST(LauncherWindow, ShowsThePageAndCoversTheScreenWhileAGameBoots) {
    XDisplay x;
    ASSERT_TRUE(x.ready()) << x.failure();
    int port = testnet::freePort();
    // The launcher has to open on the display that x owns, so x is made first. Declared earlier,
    // it also outlives the launcher.
    LauncherProcess launcher({{"DISPLAY", x.name()}, {"KD_PORT", std::to_string(port)}, {"KD_NO_BROWSER", ""}});
    ASSERT_TRUE(launcher.waitServing(port, 10000)) << launcher.standardError();

    auto *d = x.connection();
    xquery::WindowId window = 0;
    // The lambda stores each poll's answer in window, so the id that ends the wait is the one the
    // later checks use. Zero means no window yet.
    ASSERT_TRUE(xquery::waitFor(10000, [&] { return (window = xquery::findWindow(d, "The Orvane Project")) != 0; }))
        << launcher.standardError();
    // Taken before any cover, this is the frame restored() measures against; read later, it could
    // be the covering one.
    const xquery::Geometry normal = xquery::geometry(d, window);
    EXPECT_EQ(normal.width, 1280);
    EXPECT_EQ(normal.height, 800);
    EXPECT_EQ(xquery::minimumSize(d, window), (xquery::Geometry{0, 0, 900, 620}));
    std::string loaded = "[window] page loaded: http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_TRUE(xquery::waitFor(10000, [&] { return launcher.appLog().find(loaded) != std::string::npos; }))
        << launcher.appLog();

    // Gives only the HTTP status. The change to the window is checked apart, by polling covered or
    // restored.
    auto bootFS = [&](const char *query) {
        return testnet::statusOf(testnet::post(port, std::string("/api/bootfs") + query));
    };
    auto covered = [&] {
        auto states = xquery::states(d, window);
        return xquery::geometry(d, window) == xquery::screen(d) && has(states, "_NET_WM_STATE_FULLSCREEN") &&
               has(states, "_NET_WM_STATE_ABOVE");
    };
    // Geometry alone would not prove that the title bar came back. _NET_FRAME_EXTENTS lists left,
    // right, top and bottom, so index 2 above zero means there is a frame at the top again.
    auto restored = [&] {
        auto states = xquery::states(d, window);
        auto extents = xquery::frameExtents(d, window);
        bool decorated = extents.size() == 4 && extents[2] > 0;
        return xquery::geometry(d, window) == normal && !has(states, "_NET_WM_STATE_FULLSCREEN") &&
               !has(states, "_NET_WM_STATE_ABOVE") && decorated;
    };

    // Off without a cover before it changes nothing.
    EXPECT_EQ(bootFS("?on=0"), 204);
    // The window is already in its restored state here, so waitFor would succeed at its first poll
    // and miss a late change. The fixed pause gives a wrong change time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(restored());

    EXPECT_EQ(bootFS("?on=1"), 204);
    EXPECT_TRUE(xquery::waitFor(5000, covered)) << "the window does not cover the screen";
    // A second cover keeps the frame saved by the first.
    EXPECT_EQ(bootFS("?on=1"), 204);
    EXPECT_EQ(bootFS("?on=0"), 204);
    // Had the second cover saved the frame anew, this would bring back the screen-sized one
    // instead of 1280 by 800, and the wait would run out.
    EXPECT_TRUE(xquery::waitFor(5000, restored)) << "the window did not get its frame back";

    EXPECT_EQ(launcher.appLog().find("could not attach the microphone"), std::string::npos);
    EXPECT_NE(launcher.appLog().find("[kdmic] attached to web view"), std::string::npos);
}

TEST(LauncherWindow, ASecondStartShowsTheRunningLauncherPageUntilItsWindowCloses) {
    XDisplay x;
    ASSERT_TRUE(x.ready()) << x.failure();
    int port = testnet::freePort();
    LauncherProcess first({{"KD_PORT", std::to_string(port)}});
    // The second start is given the same port and has to find the first one answering there, so it
    // must not begin earlier.
    ASSERT_TRUE(first.waitServing(port)) << first.standardError();
    LauncherProcess second({{"DISPLAY", x.name()},
                            {"KD_PORT", std::to_string(port)},
                            {"KD_NO_BROWSER", ""},
                            {"KD_GAMES_DIR", first.configFolder() + "/games"}});

    auto *d = x.connection();
    xquery::WindowId window = 0;
    ASSERT_TRUE(xquery::waitFor(10000, [&] { return (window = xquery::findWindow(d, "The Orvane Project")) != 0; }))
        << second.standardError();
    // The second start's lines go to the running launcher's log.
    std::string loaded = "[window] page loaded: http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_TRUE(xquery::waitFor(10000, [&] { return first.appLog().find(loaded) != std::string::npos; }))
        << first.appLog();

    // The window belongs to the second process: closing it must end that process with status 0 and
    // leave the first one running.
    xquery::close(d, window);
    ASSERT_TRUE(second.waitExit(10000)) << "the second start outlived its window";
    EXPECT_EQ(second.exitStatus(), 0);
    EXPECT_TRUE(first.running());
}
