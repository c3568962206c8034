// The launch road: the claim and the launch state, the died-at-boot and
// processor-time rules, the reasons a game cannot start, and the play
// route's answers and events on a running launcher with the stand-in
// emulator.
#include "launch.h"
#include "fakes/account_server.h"
#include "window.h"
#include "settings.h"
#include "support/engine_folder.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/processes.h"
#include "support/road_launcher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A child of the test that lives until it is ended.
class Child {
  public:
    Child() {
        pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~Child() { reap(); }
    // Ends it but leaves it unreaped, as an emulator whose watcher has not
    // run yet.
    void end() const { ::kill(pid, SIGKILL); }
    void reap() {
        if (reaped) return;
        end();
        waitpid(pid, nullptr, 0);
        reaped = true;
    }
    pid_t pid;

  private:
    bool reaped = false;
};

// Back to no emulator and no claim.
void clearLaunchState() { noteEngineExited(noteEngineStarted(0, false), false); }

class LaunchStateTest : public ::testing::Test {
  protected:
    void SetUp() override { clearLaunchState(); }
    void TearDown() override { clearLaunchState(); }
};

} // namespace

TEST_F(LaunchStateTest, TheClaimIsSingleFlightUntilReleased) {
    ASSERT_TRUE(claimLaunch());
    EXPECT_FALSE(claimLaunch());
    releaseLaunch();
    EXPECT_TRUE(claimLaunch());
    releaseLaunch();
}

TEST_F(LaunchStateTest, ARunningEmulatorHoldsTheClaimUntilItsProcessEnds) {
    Child emulator;
    ASSERT_TRUE(claimLaunch());
    noteEngineStarted(emulator.pid, false);  // the start ends the launch
    EXPECT_TRUE(engineRunning());
    EXPECT_FALSE(claimLaunch());

    // Dead but not yet seen by its watcher: the claim is free all the same.
    emulator.end();
    ASSERT_TRUE(eventually([] { return !engineRunning(); }));
    EXPECT_TRUE(claimLaunch());
    EXPECT_FALSE(claimLaunch()) << "a launch under way holds the claim";
    releaseLaunch();
}

TEST_F(LaunchStateTest, AnEmulatorThatDiedAtBootIsNotRunningAndFreesTheClaim) {
    Child emulator;
    uint64_t start = noteEngineStarted(emulator.pid, true);
    noteEngineExited(start, true);
    // Even a live process behind the old pid does not count any more.
    EXPECT_FALSE(engineRunning());
    EXPECT_TRUE(claimLaunch());
    releaseLaunch();
    // The next start clears died.
    noteEngineStarted(emulator.pid, false);
    EXPECT_TRUE(engineRunning());
}

TEST_F(LaunchStateTest, TheWatcherOfAnOlderEmulatorLeavesANewerOneAlone) {
    Child older, newer;
    uint64_t olderStart = noteEngineStarted(older.pid, false);
    older.reap();
    noteEngineStarted(newer.pid, false);
    noteEngineExited(olderStart, true);
    EXPECT_TRUE(engineRunning()) << "the newer emulator was cleared or marked died";
    EXPECT_FALSE(claimLaunch());
}

TEST(LaunchRules, AnExitUnderEightSecondsIsADeathAtBoot) {
    struct Case {
        double seconds;
        bool died;
    } cases[] = {{0, true}, {0.3, true}, {7.9, true}, {7.999, true}, {8.0, false}, {8.1, false}, {3600, false}};
    for (const Case &c : cases)
        EXPECT_EQ(diedAtBoot(std::chrono::duration<double>(c.seconds)), c.died) << c.seconds;
}

TEST(LaunchRules, ProcessorTimeIsUserPlusSystemSeconds) {
    struct rusage usage {};
    usage.ru_utime = {12, 500000};
    usage.ru_stime = {1, 250000};
    EXPECT_DOUBLE_EQ(processorSeconds(usage), 13.75);
    EXPECT_DOUBLE_EQ(processorSeconds(rusage{}), 0);
}

namespace {

class WhyNotTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        savedEngine = settings.enginePath;
        settings.enginePath = engine.executable();
    }
    void TearDown() override {
        settings.enginePath = savedEngine;
        InProcessTest::TearDown();
    }
    EngineFolder engine;
    std::string savedEngine;
};

} // namespace

TEST_F(WhyNotTest, NamesTheFirstMissingPieceForPeople) {
    EXPECT_EQ(whyEngineWontStart(), "");
    fs::remove_all(engine.biosFolder());
    EXPECT_EQ(whyEngineWontStart(),
              "A file the console needs is missing or damaged, usually because this computer was low on space when "
              "the app was installed. Free up some space and press Play again and it will repair itself.");
    fs::remove(engine.executable());
    EXPECT_EQ(whyEngineWontStart(),
              "The game engine is missing from this installation. Reinstalling the app will put it back.");
}

namespace {

// What the watcher handed to the picture ladder.
struct Fed {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    double cpu = 0, wall = 0;
} fed;

// The whole road inside the test process, where the watcher's hand-over to
// the picture ladder can be seen.
class InProcessPlayTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        clearLaunchState();
        saved = settings;
        settings.enginePath = engine.executable();
        settings.accountsBase = accounts.baseURL();
        savedSink = gameLoadSink;
        gameLoadSink = [](double cpu, double wall) {
            std::lock_guard lock(fed.mutex);
            fed.cpu = cpu;
            fed.wall = wall;
            fed.done = true;
            fed.changed.notify_all();
        };
    }
    void TearDown() override {
        waitForBackgroundWork();
        keepAwakeHook.set(nullptr);
        micStatusHook.set(nullptr);
        askMicHook.set(nullptr);
        gameLoadSink = savedSink;
        settings = saved;
        clearLaunchState();
        InProcessTest::TearDown();
    }

    EngineFolder engine;
    FakeAccountServer accounts;
    Settings saved;
    void (*savedSink)(double, double) = nullptr;
};

} // namespace

TEST_F(InProcessPlayTest, TheWatcherFeedsTheChildsProcessorAndWallSecondsToTheLadder) {
    writeGame("Burner, The (USA).iso", 16);
    engine.behave("run burn 0.5");
    {
        std::lock_guard lock(fed.mutex);
        fed.done = false;
    }
    std::mutex awakeMutex;
    std::vector<bool> awake;
    keepAwakeHook.set([&](bool on) {
        std::lock_guard lock(awakeMutex);
        awake.push_back(on);
    });
    {
        std::lock_guard lock(hubLock);
        currentGame.title.clear();
    }
    Response res = callRoute(apiPlay, {{"id", "Burner, The (USA).iso"}});
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, "{\"ok\":true}\n");
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(hubLock);
        return currentGame.title == "The Burner";
    }));
    {
        std::lock_guard lock(hubLock);
        EXPECT_EQ(currentGame.id, "Burner, The (USA).iso");
    }
    {
        std::unique_lock lock(fed.mutex);
        ASSERT_TRUE(fed.changed.wait_for(lock, std::chrono::seconds(20), [] { return fed.done; }));
        // The stand-in stops after half a second of its own processor time;
        // the launcher's own is not counted.
        EXPECT_GE(fed.cpu, 0.5);
        EXPECT_LT(fed.cpu, 5.0);
        EXPECT_GE(fed.wall, fed.cpu * 0.9);
    }
    ASSERT_TRUE(accounts.waitForEvent("playend"));
    // Every way out of the watcher has run once the last event is sent.
    ASSERT_TRUE(accounts.waitFor([](const RecordedRequest &r) {
        return isEvent(r, "error") && r.json().value("code", "") == "engine_died_on_boot";
    }));
    EXPECT_FALSE(engineRunning());
    std::lock_guard lock(awakeMutex);
    EXPECT_EQ(awake, (std::vector<bool>{true, false}));
}

TEST_F(InProcessPlayTest, AnOnlineStartAsksForTheMicrophoneOnlyWhenNotYetAskedEvenIfRefused) {
    int asked = 0;
    std::string status;
    micStatusHook.set([&] { return status; });
    askMicHook.set([&] { ++asked; });
    ASSERT_TRUE(claimLaunch());  // a launch under way: every request below gets 409
    struct Case {
        std::string status, online;
        int asks;
    } cases[] = {{"ask", "1", 1}, {"granted", "1", 0}, {"refused", "1", 0}, {"ask", "", 0}, {"ask", "true", 0}};
    for (const Case &c : cases) {
        status = c.status;
        asked = 0;
        Response res = callRoute(apiPlay, {{"id", "Any (USA).iso"}, {"online", c.online}});
        EXPECT_EQ(res.status, 409);
        EXPECT_EQ(asked, c.asks) << c.status << " online=" << c.online;
    }
    releaseLaunch();
}

namespace {

using PlayRoute = RoadLauncherTest;

const char *const alreadyRunning = R"({"ok":false,"error":"already running"})";

} // namespace

TEST_F(PlayRoute, StartsTheEngineWithTheImageAndRefusesASecondGameWhileItRuns) {
    engine.behave("run hang");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    httplib::Result res = play();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"ok\":true}\n");
    ASSERT_TRUE(engine.waitForStarts(1));
    nlohmann::json started = engine.starts()[0];
    EXPECT_EQ(started["argv"],
              nlohmann::json({"-nogui", "-fastboot", "-fullscreen", "--", gamePath()}));
    EXPECT_EQ(started["cwd"], engine.folder());
    EXPECT_EQ(started["ppid"], launcher->pid());
    EXPECT_EQ(started["fds"], nlohmann::json({0, 1, 2})) << "the launcher's own files leaked into the engine";
    // The settings are written before the start.
    std::string ini = started["ini"].get<std::string>();
    for (const char *line : {"BIOS = scph.bin", "StartFullscreen = true",
                             "ReloadInputBindings = Keyboard/Control & Keyboard/Shift & Keyboard/F1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    ASSERT_TRUE(fake.waitForEvent("play"));
    EXPECT_EQ(lastEvent("play"), (nlohmann::json{{"type", "play"}, {"game", game}, {"msg", ""}}));
    const std::string startedLine = "[play] started " + game + " from " + fs::path(gamePath()).filename().string() +
                                    " (pid " + std::to_string(started["pid"].get<int>()) + ")";
    EXPECT_NE(appLog().find(startedLine), std::string::npos) << appLog();

    // Byte for byte, with nothing added.
    for (const char *query : {"", "online=1"}) {
        res = play(query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 409);
        EXPECT_EQ(res->body, alreadyRunning);
        EXPECT_EQ(res->body.size(), 38u);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    }
    EXPECT_NE(appLog().find("[play] did not start " + game + ": a game is already running"), std::string::npos);
    nlohmann::json up = engineUp();
    EXPECT_EQ(up, (nlohmann::json{{"up", false}, {"died", false}, {"online", false}, {"running", true}}))
        << "no window, so not up, but running and not died";

    // The running emulator's settings and memory card are left alone.
    const std::string card = engine.folder() + "/memcards/Mcd001.ps2";
    fs::create_directories(engine.folder() + "/memcards");
    std::ofstream(card, std::ios::binary) << std::string(528, 'c');
    auto bytesOf = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string iniBefore = bytesOf(engine.ini());
    res = post("/api/online/prepare", "");
    ASSERT_TRUE(res);
    nlohmann::json prepared = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_EQ(prepared.value("ok", true), false);
    EXPECT_EQ(prepared.value("ini", ""), engine.ini());
    EXPECT_NE(appLog().find("[online] prepare skipped: a game is running"), std::string::npos);
    EXPECT_EQ(bytesOf(engine.ini()), iniBefore);
    EXPECT_EQ(bytesOf(card), std::string(528, 'c'));
    EXPECT_EQ(engine.starts().size(), 1u);
}

TEST_F(PlayRoute, OfTwoPlaysAtOnceOneStartsAndTheOtherIsRefused) {
    engine.behave("run hang");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    int statuses[2] = {0, 0};
    auto playInto = [&](int &status) {
        httplib::Result res = play();
        status = res ? res->status : 0;
    };
    std::thread first(playInto, std::ref(statuses[0]));
    std::thread second(playInto, std::ref(statuses[1]));
    first.join();
    second.join();
    std::sort(std::begin(statuses), std::end(statuses));
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(statuses[1], 409);
    ASSERT_TRUE(engine.waitForStarts(1));
    EXPECT_EQ(engine.starts().size(), 1u);
}

TEST_F(PlayRoute, ALauncherOpenedAgainDuringAGameRefusesASecondOneUntilTheGameEnds) {
    engine.behave("run hang\noutlive");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    httplib::Result res = play();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(1));
    const pid_t gamePid = engine.starts()[0]["pid"].get<int>();

    // The user closes the launcher and the game plays on; the closed one is
    // kept until the end, as its group holds the game.
    std::unique_ptr<LauncherProcess> closed = std::move(launcher);
    closed->signal(SIGTERM);
    ASSERT_TRUE(closed->waitExit(10000));
    ASSERT_TRUE(processLive(gamePid));

    ASSERT_NO_FATAL_FAILURE(start({{"KD_PCSX2", engine.executable()}}));
    EXPECT_EQ(engineUp().value("running", false), true);
    res = play();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(res->body, alreadyRunning);
    EXPECT_EQ(engine.starts().size(), 1u);
    EXPECT_NE(appLog().find("[play] " + game + ", started by an earlier run, is still running (pid " +
                            std::to_string(gamePid) + ")"),
              std::string::npos)
        << appLog();

    // Once that game ends, Play starts one again.
    ::kill(gamePid, SIGKILL);
    EXPECT_TRUE(eventually([&] { return engineUp().value("running", true) == false; }, 10000));
    res = play();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(engine.waitForStarts(2));
}

TEST_F(PlayRoute, ARecordOfAGameThatIsNoLongerRunningHoldsNothingBack) {
    engine.behave("run hang");
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    struct Case {
        const char *what;
        std::string record;
    } cases[] = {
        {"its pid taken by another program since",
         R"({"pid":)" + std::to_string(getpid()) + R"(,"began":1,"id":"Game (USA).iso","online":false})"},
        {"a game that has ended", R"({"pid":)" + std::to_string(ended) + R"(,"began":1,"id":"Game (USA).iso"})"},
        {"a damaged record", R"({"pid":"1","began":-4})"},
        {"no JSON", "running"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(configFile("running-game.json"), c.record);
        ASSERT_NO_FATAL_FAILURE(startRoad());
        EXPECT_FALSE(pathExists(configFile("running-game.json")));
        EXPECT_EQ(engineUp().value("running", true), false);
        httplib::Result res = play();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
        ASSERT_TRUE(engine.waitForStarts(1));
        nlohmann::json record = nlohmann::json::parse(readFile(configFile("running-game.json")), nullptr, false);
        EXPECT_EQ(record.value("pid", 0), engine.starts().back()["pid"].get<int>()) << record;
        stop();
        std::filesystem::remove(engine.folder() + "/stand-in-record.jsonl");
    }
}

TEST_F(PlayRoute, AnEngineThatDiesAtBootIsReportedWithItsReasonAndFreesTheClaim) {
    engine.behave("run live 0.3");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    httplib::Result res = play();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(waitForError("engine_died_on_boot"));
    nlohmann::json died = lastError("engine_died_on_boot");
    EXPECT_EQ(died.value("game", ""), game);
    std::string message = died.value("msg", "");
    EXPECT_TRUE(std::regex_match(message, std::regex(R"(exited after [0-7]\.\ds)"))) << message;
    ASSERT_TRUE(fake.waitForEvent("playend"));
    nlohmann::json end = lastEvent("playend");
    ASSERT_TRUE(end["secs"].is_number_integer()) << end;
    EXPECT_LT(end["secs"].get<int>(), 8);
    end.erase("secs");
    EXPECT_EQ(end, (nlohmann::json{{"type", "playend"}, {"game", game}, {"msg", ""}}))
        << "a single-player game ends with only secs";
    EXPECT_EQ(engineUp(), (nlohmann::json{{"up", false}, {"died", true}, {"online", false}, {"running", false}, {"why", ""}}));
    EXPECT_NE(appLog().find("[play] engine exited immediately after "), std::string::npos) << appLog();

    // A second start that dies, while the BIOS went missing, says why.
    engine.behave("run hang");
    res = play("online=1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(2));
    fs::rename(engine.biosFolder(), engine.folder() + "/bios-away");
    ::kill(engine.starts()[1]["pid"].get<int>(), SIGTERM);
    const std::string why =
        "A file the console needs is missing or damaged, usually because this computer was low on space when the "
        "app was installed. Free up some space and press Play again and it will repair itself.";
    ASSERT_TRUE(eventually([&] { return engineUp().value("died", false); }));
    EXPECT_EQ(engineUp(), (nlohmann::json{{"up", false}, {"died", true}, {"online", true}, {"running", false}, {"why", why}}));
    ASSERT_TRUE(fake.waitFor(
        [&](const RecordedRequest &r) {
            return isEvent(r, "error") && r.json().value("msg", "").ends_with("s | " + why);
        }));
}

TEST_F(PlayRoute, EveryRefusalAnswersPlainTextPostsItsEventAndGivesTheClaimBack) {
    ASSERT_NO_FATAL_FAILURE(startRoad());
    const std::string biosText =
        "A file the console needs is missing and the app could not restore it. This is our problem to fix, not "
        "something you need to find yourself. Please get in touch and we will sort it out.";
    struct Case {
        std::string name;
        std::function<void()> arrange, restore;
        std::string query;
        int status;
        std::string body, code, message;
        std::string logged;  // after "[play] did not start "
    } cases[] = {
        {"unsafe id", [] {}, [] {}, "id=..%2Fgames%2Fx.iso", 400, "that is not a valid game", "", "", ""},
        {"empty id", [] {}, [] {}, "id=", 400, "that is not a valid game", "", "", ""},
        {"not downloaded", [] {}, [] {}, "id=Elsewhere.iso", 404, "not downloaded", "", "",
         "Elsewhere.iso: not downloaded"},
        {"engine missing", [&] { fs::rename(engine.executable(), engine.executable() + ".away"); },
         [&] { fs::rename(engine.executable() + ".away", engine.executable()); }, "id=" + encode(game), 500,
         "Game engine not found at " + engine.executable(), "engine_missing", engine.executable(),
         game + ": no game engine at " + engine.executable()},
        {"no usable BIOS", [&] { fs::resize_file(engine.biosFolder() + "/scph.bin", 3145727); },
         [&] { fs::resize_file(engine.biosFolder() + "/scph.bin", 3145728); }, "id=" + encode(game), 500, biosText,
         "bios_missing", "the console file is missing and could not be restored",
         game + ": the console file is missing and could not be restored"},
        {"engine not runnable", [&] { fs::permissions(engine.executable(), fs::perms::owner_read | fs::perms::owner_write); },
         [&] { fs::permissions(engine.executable(), fs::perms::owner_all); }, "id=" + encode(game), 500,
         "launch failed: Permission denied", "launch_failed", "Permission denied",
         game + ": launch failed: Permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        httplib::Result res = post("/api/play?" + c.query, "");
        c.restore();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body + "\n");
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        if (!c.logged.empty()) {
            EXPECT_NE(appLog().find("[play] did not start " + c.logged), std::string::npos) << appLog();
        }
        if (c.code.empty()) continue;
        ASSERT_TRUE(waitForError(c.code));
        EXPECT_EQ(lastError(c.code), (nlohmann::json{{"type", "error"}, {"game", game}, {"msg", c.message},
                                                     {"code", c.code}}));
    }
    EXPECT_TRUE(engine.starts().empty());
    // None of them kept the claim.
    engine.behave("run exit");
    httplib::Result res = play();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(PlayRoute, AnOnlineSignInStartWithoutASaveStateColdBoots) {
    engine.behave("run exit");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    httplib::Result res = play("online=1&state=1&dns=10.0.0.1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(1));
    EXPECT_EQ(engine.starts()[0]["argv"],
              nlohmann::json({"-nogui", "-fastboot", "-fullscreen", "--", gamePath()}));
    ASSERT_TRUE(waitForError("no_login_state"));
    EXPECT_NE(appLog().find("[play] online: no sign-in savestate available ("), std::string::npos);
    // "state" without online asks for no save state.
    ASSERT_TRUE(fake.waitForEvent("playend"));
    res = play("state=1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(2));
    EXPECT_EQ(engine.starts()[1]["argv"], engine.starts()[0]["argv"]);
    ASSERT_TRUE(fake.waitForEvent("playend", 2));
    size_t signIns = 0;
    for (const nlohmann::json &e : fake.events()) signIns += e.value("code", "") == "no_login_state";
    EXPECT_EQ(signIns, 1u);
}

TEST_F(PlayRoute, PrepareOverlayAndOnlinePrepareAnswer) {
    ASSERT_NO_FATAL_FAILURE(startRoad());
    struct Case {
        std::string path;
        int status;
        std::string body;
        bool reads = false;
    } cases[] = {
        {"/api/prepare?id=", 204, ""},
        {"/api/prepare", 204, ""},
        {"/api/prepare?id=" + encode(game), 204, ""},
        {"/api/prepare?id=..", 400, "that is not a valid game\n"},
        {"/api/overlay?on=1", 200, "{\"ok\":true}\n"},
        {"/api/overlay?on=1&id=" + encode(game), 200, "{\"ok\":true}\n"},
        {"/api/overlay?on=1&id=..%2Fx", 400, "that is not a valid game\n"},
        {"/api/overlay", 200, "{\"ok\":true}\n"},
        {"/api/engineup", 200, "{\"up\":false,\"died\":false,\"online\":false,\"running\":false}\n", true},
    };
    for (const Case &c : cases) {
        httplib::Result res = c.reads ? get(c.path) : post(c.path, "");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->body, c.body) << c.path;
    }
    httplib::Result res = post("/api/online/prepare?dns=10.0.0.1", "");
    ASSERT_TRUE(res);
    nlohmann::json prepared = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(prepared.is_object()) << res->body;
    EXPECT_EQ(prepared.value("ini", ""), engine.ini());
    for (const char *key : {"ok", "err", "device"}) EXPECT_TRUE(prepared.contains(key)) << key;
    EXPECT_TRUE(engine.starts().empty());
}

TEST_F(PlayRoute, ALiveGameGetsItsNetworkSectionAndOnlyLiveLaunchesMoveTheWarning) {
    engine.behave("run exit");
    ASSERT_NO_FATAL_FAILURE(startRoad());
    // A copy of the first game the laid-in online list marks live.
    std::string live;
    httplib::Result listed = get("/api/online");
    ASSERT_TRUE(listed);
    const nlohmann::json list = nlohmann::json::parse(listed->body, nullptr, false);
    for (const nlohmann::json &entry : list.value("games", nlohmann::json::array()))
        if (live.empty() && entry.value("status", "") == "live") live = entry.value("title", "") + " (USA).iso";
    ASSERT_FALSE(live.empty()) << listed->body;
    std::ofstream(games() + "/" + live) << "image";
    auto netConfig = [&] {
        httplib::Result res = get("/api/netconfig");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    };
    auto playLive = [&](size_t starts) {
        httplib::Result res = post("/api/play?dns=10.0.0.1&id=" + encode(live), "");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        ASSERT_TRUE(engine.waitForStarts(starts));
        ASSERT_TRUE(fake.waitForEvent("playend", starts));
    };
    EXPECT_EQ(netConfig().value("ok", false), true);
    EXPECT_EQ(netConfig().value("ini", ""), engine.ini());

    // An ini that cannot be read: the launch still starts and the warning is set.
    const std::string saved = engine.ini() + ".saved";
    fs::rename(engine.ini(), saved);
    fs::create_directories(engine.ini());
    ASSERT_NO_FATAL_FAILURE(playLive(1));
    ASSERT_TRUE(waitForError("net_config_failed"));
    EXPECT_EQ(lastError("net_config_failed").value("game", ""), live);
    EXPECT_NE(appLog().find("[online] auto-config failed for " + live + " at " + engine.ini() + ": "),
              std::string::npos);
    EXPECT_EQ(netConfig().value("ok", true), false);
    EXPECT_FALSE(netConfig().value("note", "").empty());

    // The prepare route writes but never moves the warning, nor does a game that is not live.
    httplib::Result res = post("/api/online/prepare?dns=10.0.0.1", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body, nullptr, false).value("ok", true), false);
    fs::remove(engine.ini());
    fs::rename(saved, engine.ini());
    res = post("/api/online/prepare?dns=10.0.0.1", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body, nullptr, false).value("ok", false), true) << res->body;
    EXPECT_EQ(netConfig().value("ok", true), false);
    res = play();
    ASSERT_TRUE(res);
    ASSERT_TRUE(fake.waitForEvent("playend", 2));
    EXPECT_EQ(netConfig().value("ok", true), false);

    // A live launch that writes the section clears it; the emulator reads the section at start.
    ASSERT_NO_FATAL_FAILURE(playLive(3));
    EXPECT_EQ(netConfig().value("ok", false), true);
    std::string ini = engine.starts()[2]["ini"].get<std::string>();
    for (const char *line : {"[DEV9/Eth]", "EthEnable = true", "DNS1 = 10.0.0.1", "DNS2 = 10.0.0.1", "ModeDNS2 = Manual"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
}
