// Voice through its routes: the preferences file and its repair, changes and
// their refusals, the speaking list, the open microphone, push-to-talk and
// the scripts it evaluates, the end of a game's voice, the duck request and
// the microphone asks; and the session record.
#include "duck.h"
#include "fakes/hub_server.h"
#include "hub.h"
#include "session.h"
#include "settings.h"
#include "support/net.h"
#include "support/account_launcher.h"
#include "support/launcher_process.h"
#include "support/voice_fixture.h"
#include "wakeup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The tests under Xvfb cover the watch.
class VoiceRoutes : public VoiceTestWithoutDisplay {
  protected:
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the next route call reads it.
    void writeConfig(const std::string &name, const std::string &text) const {
        std::ofstream(config + "/" + name, std::ios::binary) << text;
    }
    json prefs() { return answer(apiVoicePrefs); }
};

} // namespace

// Each field is checked on its own, so one bad value does not cost the others. Volume accepts 25
// to 600 and sensitivity 0 to 100, and the cases sit on and just outside those ends. A value out
// of range goes back to the default and is not moved to the nearest bound. A number too large for
// an int and a fraction count as bad too.
TEST_F(VoiceRoutes, ThePreferencesFileLoadsRepaired) {
    struct Case {
        const char *file;
        const char *mode;
        int volume, sensitivity;
        bool micOff;
    } cases[] = {
        {"", "open", 300, 60, false},  // no file
        {"not json", "open", 300, 60, false},
        {R"({"mode": "ptt", "volume": 25, "sensitivity": 0, "mic_off": true})", "ptt", 25, 0, true},
        {R"({"mode": "PTT"})", "open", 300, 60, false},  // the comparison is exact
        {R"({"mode": "talk", "volume": 600, "sensitivity": 100})", "open", 600, 100, false},
        {R"({"volume": 24, "sensitivity": 101})", "open", 300, 60, false},
        {R"({"volume": 601, "sensitivity": -1})", "open", 300, 60, false},
        {R"({"volume": 99999999999, "sensitivity": 2.5})", "open", 300, 60, false},
        // A member of the wrong form keeps its default, the others count.
        {R"({"mode": "ptt", "volume": "loud", "mic_off": "yes"})", "ptt", 300, 60, false},
    };
    for (const Case &c : cases) {
        // Drops the preferences held in memory. Without this the next read would answer from the
        // case before and not from the file.
        voiceForget();
        if (*c.file) writeConfig("voice.json", c.file);
        else fs::remove(config + "/voice.json");
        json got = prefs();
        EXPECT_EQ(got["mode"], c.mode) << c.file;
        EXPECT_EQ(got["volume"], c.volume) << c.file;
        EXPECT_EQ(got["sensitivity"], c.sensitivity) << c.file;
        EXPECT_EQ(got["mic_off"], c.micOff) << c.file;
    }
}

TEST_F(VoiceRoutes, PrefsAnswerTheirBoundsKeyAndMicrophone) {
    // Stands for what the window reports about the microphone, and is passed to the page
    // unchanged.
    micAnswer = "ask";
    json got = prefs();
    EXPECT_EQ(got, (json{{"mode", "open"},
                         {"volume", 300},
                         {"sensitivity", 60},
                         {"mic_off", false},
                         {"key", "T"},
                         {"key_works", false},
                         {"needs_permission", false},
                         {"mic", "ask"},
                         {"volume_min", 25},
                         {"volume_max", 600}}));
    writeConfig("voice.json", R"({"mode": "ptt"})");
    voiceForget();
    // Permission for watching the key matters just to push-to-talk: the same question answered
    // false above, in open mode.
    EXPECT_EQ(prefs()["needs_permission"], true);
    micStatusHook.set(nullptr);  // no window
    EXPECT_EQ(prefs()["mic"], "granted");
}

// A blank value counts as not given, so the mode " " leaves "ptt" alone, while " 450 " is trimmed
// and stored as a number.
TEST_F(VoiceRoutes, AChangeTouchesOnlyWhatItIsGivenAndIsSaved) {
    writeConfig("voice.json", R"({"mode": "ptt", "volume": 200, "sensitivity": 10, "mic_off": true})");
    json got = answer(apiVoicePrefsSet, {{"volume", " 450 "}, {"mode", " "}});
    // The reply leaves mic_off out, although the file below shows that it was kept.
    EXPECT_EQ(got, (json{{"ok", true}, {"mode", "ptt"}, {"volume", 450}, {"sensitivity", 10}, {"key_works", false}}));
    EXPECT_EQ(json::parse(readFile(config + "/voice.json")),
              (json{{"mode", "ptt"}, {"volume", 450}, {"sensitivity", 10}, {"mic_off", true}}));
    answer(apiVoicePrefsSet, {{"mode", "open"}, {"sensitivity", "100"}, {"mic_off", "0"}});
    EXPECT_EQ(json::parse(readFile(config + "/voice.json")),
              (json{{"mode", "open"}, {"volume", 450}, {"sensitivity", 100}, {"mic_off", false}}));
    // Unlike the install flag, this file may be read by other users of the machine.
    EXPECT_EQ(fileMode(config + "/voice.json"), 0644);
}

TEST_F(VoiceRoutes, ChangesOfDifferentFieldsAtOnceAreAllKept) {
    // Each round changes every field at once, each in a request of its own,
    // as the page posts them; a change saved over by another is lost.
    for (int round = 0; round < 20; ++round) {
        bool odd = round % 2 == 1;
        // From the second round on, each field differs from the round before, so a change that got
        // lost shows as an old value.
        voicePrefs expected{odd ? "ptt" : "open", 100 + round, 10 + round, odd};
        std::map<std::string, std::string> changes[] = {{{"mode", expected.mode}},
                                                        {{"volume", std::to_string(expected.volume)}},
                                                        {{"sensitivity", std::to_string(expected.sensitivity)}},
                                                        {{"mic_off", odd ? "1" : "0"}}};
        std::vector<std::function<void()>> requests;
        // Each request holds a reference into changes, which stays alive until runTogether has
        // returned.
        for (const auto &query : changes)
            requests.push_back([&query] { EXPECT_EQ(callRoute(apiVoicePrefsSet, query).status, 200); });
        runTogether(requests);
        // Checked twice: first as held in memory, then after forgetting it, as read back from the
        // file. A lost update could hit either one alone.
        EXPECT_EQ(voiceLoad(), expected) << "round " << round;
        voiceForget();
        EXPECT_EQ(voiceLoad(), expected) << "round " << round << ", as the file holds them";
    }
}

// Fields are checked in the order mode, volume, sensitivity, mic_off, and the first bad one names
// the refusal. All are checked before anything is stored: in the last case the volume of 100 is
// valid, yet it must not be kept. "3e2" is refused because a number has to be written in plain
// digits.
TEST_F(VoiceRoutes, ARefusedChangeAnswersTheFirstFaultAndSavesNothing) {
    struct Case {
        std::map<std::string, std::string> query;
        const char *refusal;
    } cases[] = {
        {{{"mode", "talk"}}, "unknown way of talking"},
        {{{"mode", "PTT"}}, "unknown way of talking"},
        {{{"mode", "talk"}, {"volume", "5"}, {"mic_off", "x"}}, "unknown way of talking"},
        {{{"volume", "24"}}, "volume out of range"},
        {{{"volume", "601"}}, "volume out of range"},
        {{{"volume", "3e2"}}, "volume out of range"},
        {{{"volume", "loud"}, {"sensitivity", "101"}}, "volume out of range"},
        {{{"sensitivity", "101"}}, "sensitivity out of range"},
        {{{"sensitivity", "-1"}, {"mic_off", "2"}}, "sensitivity out of range"},
        {{{"mic_off", "true"}}, "mic_off must be 0 or 1"},
        {{{"volume", "100"}, {"mic_off", "yes"}}, "mic_off must be 0 or 1"},
    };
    for (const Case &c : cases) {
        Response res = callRoute(apiVoicePrefsSet, c.query);
        EXPECT_EQ(res.status, 400) << c.refusal;
        EXPECT_EQ(res.body, std::string(c.refusal) + "\n");
        // No case leaves a file behind, so the file is still absent for the next one.
        EXPECT_FALSE(fs::exists(config + "/voice.json")) << c.refusal;
        // The value in memory must be untouched as well, not just the file.
        EXPECT_EQ(prefs()["volume"], 300) << c.refusal;
    }
}

// A failed save does not roll the change back: the route answers 500, but the new volume applies
// for as long as it is held in memory.
TEST_F(VoiceRoutes, AChangeThatCannotBeWrittenStillHolds) {
    // The config folder's place is taken by a file.
    std::string blocked = config + "/blocked";
    std::ofstream(blocked) << "x";
    // The config folder is the parent of the games folder, so this makes the plain file stand
    // where the folder should be, and nothing can be created below it.
    settings.gamesDir = blocked + "/games";
    Response res = callRoute(apiVoicePrefsSet, {{"volume", "120"}});
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "could not save\n");
    EXPECT_EQ(prefs()["volume"], 120);
}

// Names are trimmed, and those that are empty or longer than 24 bytes are skipped, not shortened.
// The limit of three counts what is left: the 25-byte name and the gap use up no place, so "cy" is
// still third and "dee" falls off.
TEST_F(VoiceRoutes, TheSpeakingListKeepsThreeNamesThatFit) {
    const std::string long25(25, 'x'), long24(24, 'y');
    struct Case {
        std::string who;
        json speaking;
    } cases[] = {
        {"ann, " + long25 + " ,bo,, cy ,dee", json{"ann", "bo", "cy"}},
        {" " + long24 + ",z ", json{long24, "z"}},
        {"", json::array()},
        {" , ,", json::array()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(answer(apiVoiceSpeaking, {{"who", c.who}}), (json{{"ok", true}}));
        // Read back through the diagnostics route, since the speaking route itself answers nothing
        // but ok.
        EXPECT_EQ(answer(apiVoiceDiag)["speaking"], c.speaking) << c.who;
    }
}

// The lists are compared after parsing, so other blanks or a trailing comma are no change, but
// another order is.
TEST_F(VoiceRoutes, OnlyAChangedSpeakingListWakesTheOverlay) {
    answer(apiVoiceSpeaking, {{"who", ""}});
    // Reading the wake also clears it. This drops one left from the setup, which would otherwise
    // be counted for the first step.
    ovWake.take();
    struct Step {
        const char *who;
        bool wakes;
    } steps[] = {{"ann,bo", true}, {" ann , bo ", false}, {"bo,ann", true}, {"bo", true}, {"bo,,", false}, {"", true}};
    for (const Step &s : steps) {
        answer(apiVoiceSpeaking, {{"who", s.who}});
        EXPECT_EQ(ovWake.take(), s.wakes) << s.who;
    }
}

// A mute sent by the page wins over the preference, and without one the preference decides. A
// closed microphone reads as not muted, even when the request asks for muted.
TEST_F(VoiceRoutes, TheOpenMicrophoneStartsMutedWhenTheUserRacesWithoutItAndFollowsThePagesMute) {
    struct Case {
        const char *micOff, *on, *muted;
        bool open, isMuted;
    } cases[] = {
        {"1", "1", "", true, true},   {"1", "0", "", false, false}, {"0", "1", "", true, false},
        {"1", "true", "", false, false},  // only "1" is on
        // Mute and Unmute in the call, whatever the preference says.
        {"1", "1", "0", true, false}, {"0", "1", "1", true, true}, {"0", "0", "1", false, false},
    };
    for (const Case &c : cases) {
        // Saved first, because opening the microphone reads the preference to decide how it
        // starts.
        ASSERT_EQ(callRoute(apiVoicePrefsSet, {{"mic_off", c.micOff}}).status, 200);
        std::map<std::string, std::string> query = {{"on", c.on}};
        // An empty string in the table means that the page says nothing about muting, so the
        // parameter is left out altogether.
        if (*c.muted) query["muted"] = c.muted;
        answer(apiVoiceOpenMic, query);
        json diag = answer(apiVoiceDiag);
        EXPECT_EQ(diag["mic_open"], c.open) << c.micOff << " " << c.on << " " << c.muted;
        EXPECT_EQ(diag["mic_muted"], c.isMuted) << c.micOff << " " << c.on << " " << c.muted;
    }
}

// Open and muted together make up the state that is compared. The third step keeps the microphone
// open and changes just the mute, so it wakes. In the last the preference changes while the
// microphone is closed, which alters neither.
TEST_F(VoiceRoutes, OnlyAChangedMicrophoneWakesTheOverlay) {
    answer(apiVoiceOpenMic, {{"on", "0"}});
    // Clears the wake that closing the microphone may have caused, so that the steps start from a
    // known state.
    ovWake.take();
    struct Step {
        const char *micOff, *on;
        bool wakes;
    } steps[] = {{"0", "1", true}, {"0", "1", false}, {"1", "1", true}, {"1", "0", true}, {"0", "0", false}};
    for (const Step &s : steps) {
        ASSERT_EQ(callRoute(apiVoicePrefsSet, {{"mic_off", s.micOff}}).status, 200);
        answer(apiVoiceOpenMic, {{"on", s.on}});
        EXPECT_EQ(ovWake.take(), s.wakes) << s.micOff << " " << s.on;
    }
}

// A held key repeats its key-down, and each edge must run its script once, or the page would be
// told to start talking over and over.
TEST_F(VoiceRoutes, PushToTalkTellsThePageOfEachChangeOnly) {
    goMacTalkKey(1);
    goMacTalkKey(1);  // a repeated key-down
    EXPECT_EQ(answer(apiVoiceState)["down"], true);
    goMacTalkKey(0);
    goMacTalkKey(0);
    EXPECT_EQ(answer(apiVoiceState)["down"], false);
    // Four calls, two scripts: the second down and the second up changed nothing.
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript}));

    // Without a window nothing is evaluated and the state still follows.
    evalHook.set(nullptr);
    goMacTalkKey(1);
    EXPECT_EQ(answer(apiVoiceState)["down"], true);
}

// Once the mode is open the key's release may no longer be noticed, so saving the mode has to
// release it. Without that the page would go on believing the key is down. It works even though
// open was the mode already.
TEST_F(VoiceRoutes, TurningPushToTalkOffReleasesAHeldKey) {
    goMacTalkKey(1);
    answer(apiVoicePrefsSet, {{"mode", "open"}});
    EXPECT_EQ(answer(apiVoiceState)["down"], false);
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript}));
}

// Ending a game empties the speaking list, lets go of the talk key and tells the page to stop. The
// second call finds nothing left to clear but still counts as an end of its own.
TEST_F(VoiceRoutes, EachEndedGameRaisesTheEpochAndEndsTheRoom) {
    answer(apiVoiceSpeaking, {{"who", "ann"}});
    goMacTalkKey(1);
    // Compared as a difference below, because the epoch belongs to the process and other cases may
    // have raised it.
    json before = answer(apiVoiceState);
    // The speaking list and the key may have asked for a wake. Dropping it here makes the next one
    // the work of the ended game.
    ovWake.take();
    voiceStopForSession("game ended");
    EXPECT_TRUE(ovWake.take());
    voiceStopForSession("game ended");
    json after = answer(apiVoiceState);
    EXPECT_EQ(after["epoch"].get<uint64_t>(), before["epoch"].get<uint64_t>() + 2);
    EXPECT_EQ(after["down"], false);
    EXPECT_EQ(answer(apiVoiceDiag)["speaking"], json::array());
    // The key was up by the second end, so its release script ran once, while the stop script ran
    // for each end.
    EXPECT_EQ(records(), (std::vector<std::string>{pttDownScript, pttUpScript, stopScript, stopScript}));
}

// The file names no mode, so push-to-talk is off by default. The key comes from the shortcuts file
// exactly as written there, in lower case.
TEST_F(VoiceRoutes, TheStateAnswersPreferencesKeyAndEpoch) {
    writeConfig("voice.json", R"({"volume": 90, "sensitivity": 7, "mic_off": true})");
    writeConfig("shortcuts.json", R"({"talk": "y"})");
    json state = answer(apiVoiceState);
    EXPECT_EQ(state, (json{{"ptt", false},
                           {"key", "y"},
                           {"down", false},
                           {"volume", 90},
                           {"sensitivity", 7},
                           {"mic_off", true},
                           {"epoch", voiceEpoch()}}));
    json diag = answer(apiVoiceDiag);
    EXPECT_EQ(diag["talk_key"], "y");
    // No display means no key watch, and no game runs here, so the process numbers stay 0.
    EXPECT_EQ(diag["key_watched"], false);
    EXPECT_EQ(diag["engine_pid"], 0);
    EXPECT_EQ(diag["foreground_pid"], 0);
    EXPECT_EQ(diag["game_is_in_front"], false);
}

// True means that ducking was already in the state asked for, and false that the request changed
// it. An empty value reads as off: it follows "0" and so answers true, and the "1" after it is a
// change again.
TEST_F(VoiceRoutes, TheDuckRequestAnswersWhetherItWasAlreadySo) {
    struct Step {
        const char *on;
        bool ok;
    } steps[] = {{"1", false}, {"1", true}, {"0", false}, {"", true}, {"1", false}};
    for (const Step &s : steps)
        EXPECT_EQ(answer(apiVoiceDuck, {{"on", s.on}}), (json{{"ok", s.ok}, {"available", false}})) << s.on;
    // The last step left the duck on. Releasing it directly must also reset the remembered state,
    // so asking for off finds it off already.
    duckRelease();
    EXPECT_EQ(answer(apiVoiceDuck, {{"on", "0"}})["ok"], true);
}

// The permission handler has to be attached before the page asks, or the request would find nobody
// to answer it. The recorded order of the two hooks checks this.
TEST_F(VoiceRoutes, TheMicrophoneRouteAttachesThenAsks) {
    micAnswer = "refused";
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer(apiVoiceMic), (json{{"ok", true}, {"mic", "refused"}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("not attached"), std::string::npos);
    EXPECT_EQ(records(), (std::vector<std::string>{"allowMic", "askMic"}));

    // A handler that fails to attach is logged, but the route goes on and still answers.
    micAttaches = false;
    testing::internal::CaptureStderr();
    answer(apiVoiceMic);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[voice] the microphone permission handler is not attached; the page's request will not be "
                       "answered"),
              std::string::npos)
        << log;

    // Without a window: nothing to ask, and the microphone reads granted.
    allowMicHook.set(nullptr);
    askMicHook.set(nullptr);
    micStatusHook.set(nullptr);
    EXPECT_EQ(answer(apiVoiceMic), (json{{"ok", true}, {"mic", "granted"}}));
}

namespace {

// One hub for the suite, registered once: the registration is the
// process's, as the hub tests' is.
class VoiceHub : public VoiceTestWithoutDisplay {
  protected:
    // The base class prepares its own suite state first. The hub made here is owned by the suite
    // and outlives the single cases, so the registration stays valid from one to the next.
    static void SetUpTestSuite() {
        VoiceTestWithoutDisplay::SetUpTestSuite();
        hub = new FakeHub;
    }
    static void TearDownTestSuite() {
        delete hub;
        hub = nullptr;
    }
    // The base setup runs first, and the hub address is set after it. Resetting the hub before
    // registering drops answers that an earlier case prepared. The secret stays in the process, so
    // the first case to run registers and later ones skip it.
    void SetUp() override {
        VoiceTestWithoutDisplay::SetUp();
        settings.hubBase = hub->baseURL();
        hub->reset();
        if (hubSecret().empty()) {
            ASSERT_EQ(callRoute(apiHubRegister, {{"username", "vera"}}).status, 200);
            // The beat it started reads the settings that cases change.
            waitForBackgroundWork();
        }
        // Only the voice paths are looked at: the beats that registration
        // and relays start in the background may come at any time.
        hub->clearRequests();
    }
    // The one request to the path, once it has come.
    RecordedRequest sentTo(const std::string &path) {
        // When nothing arrives in time, this records a failure and hands back an empty request, so
        // the caller's comparisons fail too and no element is taken from an empty list.
        EXPECT_TRUE(hub->waitFor("POST", path)) << path;
        std::vector<RecordedRequest> sent = hub->requestsTo("POST", path);
        return sent.empty() ? RecordedRequest{} : sent.front();
    }

    // Static because the suite functions run without a fixture object. It is null outside the
    // suite.
    static FakeHub *hub;
};

FakeHub *VoiceHub::hub = nullptr;

} // namespace

// The host wins over auto, and a host of blanks counts as none. Auto has to be exactly "1", and
// only the token route passes it on. The host is trimmed and encoded, so "Ann Smith&x=1" stays one
// value: the "&" and "=" inside it cannot begin a second parameter.
TEST_F(VoiceHub, TokenAndHereAskTheHubWithTheHostOrAutoInTheQuery) {
    struct Case {
        void (*route)(const Request &, Response &);
        std::map<std::string, std::string> query;
        const char *path, *sentQuery;
    } cases[] = {
        {apiVoiceToken, {{"host", " Ann Smith&x=1 "}}, "/voice/token", "host=Ann+Smith%26x%3D1"},
        {apiVoiceToken, {{"host", "bo"}, {"auto", "1"}}, "/voice/token", "host=bo"},
        {apiVoiceToken, {{"host", "  "}, {"auto", "1"}}, "/voice/token", "auto=1"},
        {apiVoiceToken, {{"auto", "true"}}, "/voice/token", ""},
        {apiVoiceToken, {}, "/voice/token", ""},
        {apiVoiceHere, {{"host", "cy"}, {"auto", "1"}}, "/voice/here", "host=cy"},
        {apiVoiceHere, {{"auto", "1"}}, "/voice/here", ""},
    };
    for (const Case &c : cases) {
        // The request returned is the first one recorded for the path, so those of the case before
        // have to go.
        hub->clearRequests();
        Response res = callRoute(c.route, c.query);
        EXPECT_EQ(res.status, 200) << c.path << "?" << c.sentQuery;
        RecordedRequest sent = sentTo(c.path);
        EXPECT_EQ(sent.query, c.sentQuery) << c.path;
        // The parameters travel in the query, and the body is the JSON value null.
        EXPECT_EQ(sent.body, "null") << c.path;
        EXPECT_EQ(sent.header("X-OW-Token"), hubSecret()) << c.path;
    }
}

// Status and content both pass through, so a refusal by the hub reaches the page with its own 403
// and its reason. Bodies are compared as parsed JSON, which leaves the order of the members open.
TEST_F(VoiceHub, TheTokenReplyReachesThePageAsTheHubSentIt) {
    json reply = {{"ok", true}, {"url", "wss://voice.example/room"}, {"token", "t0k"}, {"host", "vera"}};
    hub->answerText("/voice/token", 200, reply.dump());
    Response res = callRoute(apiVoiceToken);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(json::parse(res.body), reply);
    hub->answerText("/voice/token", 403, R"({"ok":false,"error":"not in a game"})");
    res = callRoute(apiVoiceToken);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(json::parse(res.body), (json{{"ok", false}, {"error", "not in a game"}}));
}

TEST_F(VoiceHub, LeavingVoiceReleasesTheDuckAndTellsTheHub) {
    answer(apiVoiceDuck, {{"on", "1"}});
    Response res = callRoute(apiVoiceGone);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(sentTo("/voice/gone").body, "null");
    // True for a request to turn the duck off means that it was off already, so leaving must have
    // released it.
    EXPECT_EQ(answer(apiVoiceDuck, {{"on", "0"}})["ok"], true);
}

// Ending a game does not wait for the hub. The request goes out in the background, which is why it
// is awaited here.
TEST_F(VoiceHub, AnEndedGameClearsTheRoomNote) {
    voiceStopForSession("game ended");
    RecordedRequest sent = sentTo("/voice/gone");
    EXPECT_EQ(sent.body, "null");
    EXPECT_EQ(sent.header("X-OW-Token"), hubSecret());
}

// The two callers differ: the route waits for the hub and answers 502, while ending a game returns
// at once and can report the failure only in the log.
TEST_F(VoiceHub, AHubThatCannotBeReachedIsLogged) {
    // Nothing listens on a port that was just found free, so the connection is refused instead of
    // timing out.
    settings.hubBase = "http://127.0.0.1:" + std::to_string(testnet::freePort());
    EXPECT_EQ(callRoute(apiVoiceGone).status, 502);
    // Capturing begins after the route call, so that the log holds just the lines of the ended
    // game.
    testing::internal::CaptureStderr();
    voiceStopForSession("game ended");
    // The note is cleared in the background; a refused connection fails at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[voice] could not clear the room note after game ended: "), std::string::npos) << log;
    EXPECT_NE(log.find("[voice] session ended (game ended)"), std::string::npos) << log;
}

// The peak rises with a higher count and does not fall with a lower one: after 2 and 4, the values
// 3, 0 and -5 leave it at 4. A new session starts again from 0 and takes its own online flag.
TEST(SessionRecord, KeepsTheOnlineFlagAndThePeakFromEachStart) {
    sessionBegin(true);
    for (int n : {2, 4, 3, 0, -5}) noteSessionPlayers(n);
    SessionSummary summary = sessionSummary();
    EXPECT_TRUE(summary.online);
    EXPECT_EQ(summary.peakPeers, 4);
    sessionBegin(false);
    summary = sessionSummary();
    EXPECT_FALSE(summary.online);
    EXPECT_EQ(summary.peakPeers, 0);
}
