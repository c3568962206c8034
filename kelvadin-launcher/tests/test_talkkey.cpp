// The talk key under a private X display: XTest presses reach push-to-talk
// through the raw-event watch, Control, Alt and Super block a press while
// Shift does not, a new talk key works at once, and a key the watch cannot
// follow stops it with a log line.
#include "support/scoped.h"
#include "support/voice_fixture.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using json = nlohmann::json;

class TalkKey : public VoiceTest {
  protected:
    // x is declared before display, so its name is ready here. Destruction runs the other way
    // round, and DISPLAY is put back before the private display goes.
    TalkKey() : display("DISPLAY", x.name()) {}
    void SetUp() override {
        // The display has to be up before the base class prepares the voice side.
        ASSERT_TRUE(x.ready()) << x.failure();
        VoiceTest::SetUp();
    }
    void TearDown() override {
        VoiceTest::TearDown();  // stops the watch before the display goes
    }

    // The key symbol is turned into whatever key code this display uses for it. XSync waits until
    // the server has handled the event, so presses arrive in the order they were made.
    void press(KeySym sym, bool down) {
        _XDisplay *d = x.connection();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
        XSync(d, False);
    }
    void tap(KeySym sym) {
        press(sym, true);
        press(sym, false);
    }
    bool down() { return answer(apiVoiceState)["down"].get<bool>(); }
    // The watch sees events on its own thread, so the state is polled and not read once.
    bool waitDown(bool wanted) { return xquery::waitFor(5000, [&] { return down() == wanted; }); }
    // Gives the watch time to see presses that must change nothing.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
    // A failed assertion only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test too.
    void pushToTalk() {
        json set = answer(apiVoicePrefsSet, {{"mode", "ptt"}});
        ASSERT_EQ(set["key_works"], true) << set;
        ASSERT_EQ(answer(apiVoiceState)["ptt"], true);
    }

    XDisplay x;
    ScopedEnv display;
};

} // namespace

TEST_F(TalkKey, PressingAndReleasingTheKeyMovesPushToTalk) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    press(XK_t, true);
    EXPECT_TRUE(waitDown(true));
    press(XK_t, false);
    EXPECT_TRUE(waitDown(false));
    // One script for the press and one for the release, in that order.
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript}));
}

TEST_F(TalkKey, ControlAltOrSuperHeldBlockAPressShiftDoesNot) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    // Each modifier is let go before the next is pressed, so each has to block the tap by itself.
    for (KeySym held : {XK_Control_L, XK_Control_R, XK_Alt_L, XK_Super_L}) {
        press(held, true);
        tap(XK_t);
        press(held, false);
    }
    press(XK_Shift_L, true);
    press(XK_t, true);
    EXPECT_TRUE(waitDown(true));
    press(XK_t, false);
    press(XK_Shift_L, false);
    EXPECT_TRUE(waitDown(false));
    // Only the press with Shift counted.
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript}));
}

TEST_F(TalkKey, AReleaseCountsEvenWithControlHeld) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    press(XK_t, true);
    EXPECT_TRUE(waitDown(true));
    press(XK_Control_L, true);
    // Modifiers are checked on the press only. If Control could also block the release, talking
    // would stay on after the key was let go.
    press(XK_t, false);
    EXPECT_TRUE(waitDown(false));
    press(XK_Control_L, false);
}

TEST_F(TalkKey, ANewTalkKeyWorksAtOnce) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    ASSERT_EQ(answer(apiShortcutsSet, {{"which", "talk"}, {"key", "y"}})["talk"], "Y");
    // The old key is tapped first; if it still counted, the records would hold two pairs and not
    // one.
    tap(XK_t);
    press(XK_y, true);
    EXPECT_TRUE(waitDown(true));
    press(XK_y, false);
    EXPECT_TRUE(waitDown(false));
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript}));
}

TEST_F(TalkKey, AKeyTheWatchCannotFollowStopsIt) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    // The log line goes to standard error, and only the route that writes it is captured.
    testing::internal::CaptureStderr();
    json set = answer(apiShortcutsSet, {{"which", "talk"}, {"key", "insert"}});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set, (json{{"ok", true}, {"guide", "H"}, {"talk", "INSERT"}}));
    EXPECT_NE(log.find("[voice] \"INSERT\" cannot be watched on a Mac; staying on the open microphone"),
              std::string::npos)
        << log;
    // Neither the new key nor the old T may have any effect, so the watch must have stopped and
    // not kept its former key.
    for (KeySym key : {XK_Insert, XK_t}) tap(key);
    settle();
    EXPECT_FALSE(down());
    EXPECT_TRUE(records().empty());
}

TEST_F(TalkKey, TurningPushToTalkOffStopsTheWatch) {
    ASSERT_NO_FATAL_FAILURE(pushToTalk());
    answer(apiVoicePrefsSet, {{"mode", "open"}});
    EXPECT_EQ(answer(apiVoiceState)["ptt"], false);
    tap(XK_t);
    settle();
    EXPECT_TRUE(records().empty());
}

namespace {

// The hook runs on the watch's thread while the test reads these, so both are atomic. -1 differs
// from the 0 and 1 the hook passes.
std::atomic<int> lastTalkKey{-1};
std::atomic<int> talkKeyCalls{0};

// The value is stored before the count goes up, so a test that has seen the new count also sees
// the value that belongs to it.
void recordTalkKey(int down) {
    lastTalkKey = down;
    ++talkKeyCalls;
}

} // namespace

// The native watch alone, with a hook of the test's own.
TEST_F(TalkKey, StartingAgainOnlyChangesTheKeyAndStopEndsTheThread) {
    ow_watch_hook(recordTalkKey);
    talkKeyCalls = 0;
    ow_watch_start(macKeyCode("T"));
    // The second call finds the thread running and only swaps the key: the tap of T adds nothing,
    // and the press of Y brings the count to 1.
    ow_watch_start(macKeyCode("Y"));
    tap(XK_t);
    press(XK_y, true);
    ASSERT_TRUE(xquery::waitFor(5000, [] { return talkKeyCalls == 1; }));
    EXPECT_EQ(lastTalkKey, 1);
    ow_watch_stop();  // returns once the thread has ended
    press(XK_y, false);
    settle();
    EXPECT_EQ(talkKeyCalls, 1);
    // A later start makes a new thread.
    ow_watch_start(macKeyCode("Y"));
    // A tap makes two calls, press and release, so one full tap takes the count from 1 to 3. It is
    // repeated because taps made before the new thread listens are lost.
    ASSERT_TRUE(xquery::waitFor(5000, [&] {
        tap(XK_y);
        return talkKeyCalls >= 3;
    }));
    ow_watch_stop();
    // Puts the program's own hook back, so that later tests reach push-to-talk again.
    ow_watch_hook(goMacTalkKey);
}

TEST(ListenProbe, NeedsADisplayThatOffersXInput2) {
    XDisplay x{XDisplay::WindowManager::none};
    ASSERT_TRUE(x.ready()) << x.failure();
    // The private display grants listening. No server runs under :4242, so the probe must answer 0
    // there and not fail. The check and the request agree in both cases.
    for (const auto &[name, granted] : {std::pair{x.name(), 1}, std::pair{std::string(":4242"), 0}}) {
        ScopedEnv display("DISPLAY", name);
        EXPECT_EQ(ow_listen_granted(), granted) << name;
        EXPECT_EQ(ow_listen_request(), granted) << name;
    }
}
