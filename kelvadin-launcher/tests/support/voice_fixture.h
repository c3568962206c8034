// In-process tests of voice and the shortcut keys: fresh preference caches in
// a fresh config folder, push-to-talk up, the watch stopped, and the window
// hooks replaced by recorders, so scripts and microphone asks are checked
// without a window.
#pragma once

#include "controls.h"
#include "native.h"
#include "shortcuts.h"
#include "support/inprocess.h"
#include "voice.h"
#include "voiceprefs.h"
#include "window.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

class VoiceTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        forgetAll();
        evalHook.set([this](const std::string &script) { record(script); });
        askMicHook.set([this] { record("askMic"); });
        allowMicHook.set([this] {
            record("allowMic");
            return micAttaches;
        });
        micStatusHook.set([this] { return micAnswer; });
        clearRecords();
    }
    void TearDown() override {
        waitForBackgroundWork();
        evalHook.set(nullptr);
        askMicHook.set(nullptr);
        allowMicHook.set(nullptr);
        micStatusHook.set(nullptr);
        forgetAll();
        InProcessTest::TearDown();
    }

    // Scripts evaluated in the page and hooks called, in order.
    std::vector<std::string> records() {
        std::lock_guard lock(recordLock);
        return recorded;
    }
    void clearRecords() {
        std::lock_guard lock(recordLock);
        recorded.clear();
    }

    static nlohmann::json answer(void (*route)(const Request &, Response &),
                                 const std::map<std::string, std::string> &query = {}) {
        return nlohmann::json::parse(callRoute(route, query).body);
    }

    static constexpr const char *pttDownScript = "window.owVoicePTT&&owVoicePTT(true)";
    static constexpr const char *pttUpScript = "window.owVoicePTT&&owVoicePTT(false)";
    static constexpr const char *stopScript = "window.owVoiceStop&&owVoiceStop()";

    bool micAttaches = true;
    std::string micAnswer = "granted";

  private:
    void record(const std::string &what) {
        std::lock_guard lock(recordLock);
        recorded.push_back(what);
    }
    static void forgetAll() {
        ow_watch_stop();
        setPTT(false);
        voiceForget();
        scForget();
        ctlForget();
    }

    std::mutex recordLock;
    std::vector<std::string> recorded;
};

// Without a display the talk key cannot be watched: push-to-talk is never
// active, whatever the environment the tests run in.
class VoiceTestWithoutDisplay : public VoiceTest {
  protected:
    void SetUp() override {
        if (const char *display = std::getenv("DISPLAY")) savedDisplay = display;
        unsetenv("DISPLAY");
        VoiceTest::SetUp();
    }
    void TearDown() override {
        VoiceTest::TearDown();
        if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
    }

  private:
    std::string savedDisplay;
};
