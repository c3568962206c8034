// Co-play drives against the fake account server's gate records: the login
// gate and its poller, room waits, joins and leaves, the LAN address, and
// the "/api/coplay/" routes. Presses are only logged and every wait is
// divided, so drives of minutes run in seconds.
#include "coplay.h"
#include "gsidentity.h"
#include "launch.h"
#include "logging.h"
#include "session.h"
#include "settings.h"
#include "fakes/account_server.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A game as the launch road notes its start: a child that sleeps until it
// is ended.
class NotedGame {
  public:
    // Starts a real child process, so that there is a pid to signal and reap. The online flag goes
    // into noteEngineStarted, and the number that call returns names this start again when the
    // game ends.
    NotedGame(const std::string &id, bool online) {
        EngineStart started = startEngine("/bin/sleep", {"600"});
        EXPECT_GT(started.pid, 0) << started.err;
        pid = started.pid;
        {
            std::lock_guard lock(hubLock);
            currentGame.id = id;
        }
        start = noteEngineStarted(pid, online);
    }
    // A copy would hold the same pid, and both destructors would then signal and reap it.
    NotedGame(const NotedGame &) = delete;
    NotedGame &operator=(const NotedGame &) = delete;
    ~NotedGame() { end(); }
    // Ends it as its watcher would see it end.
    void end() {
        // Lets end() run twice, as when a test ends the game and the destructor follows. It also
        // keeps a failed start away from kill, where a pid of 0 or -1 would signal a whole group
        // of processes instead of one child.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Comes after waitpid, so the child is already reaped when its exit is noted.
        noteEngineExited(start, false);
        pid = 0;
    }

  private:
    pid_t pid = 0;
    // What noteEngineStarted returned, kept to hand back to noteEngineExited.
    uint64_t start = 0;
};

// Calls the route handlers directly in this process, with the account server replaced by the fake.
// Drives run in the background, so tests learn of their progress from three places: the drive
// state route, the app log, and the requests and events the fake has recorded.
class CoplayDrive : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        setupLogging();
        settings.accountsBase = fake.baseURL();
        settings.fakeInput = true;
        // With 200, a gate wait of 420 s lasts 2.1 s and a room wait of 480 s lasts 2.4 s.
        settings.timeDivisor = 200;
        settings.lanProbeAddr = "127.0.0.1";
        // Probes find no screen to capture and count as not seen.
        if (const char *display = std::getenv("DISPLAY")) savedDisplay = display;
        // The environment belongs to the whole process, so the value saved above is put back in
        // TearDown.
        unsetenv("DISPLAY");
        // The profile id that the launcher's own polls and room records carry; tests compare
        // recorded queries with it.
        own = gsLoad().profileid;
    }
    void TearDown() override {
        // A drive still running would read the settings reset below: with fakeInput off and the
        // divisor at 1 it would go on with real presses at full length. So the drive and other
        // background work must end before anything is restored.
        EXPECT_TRUE(eventually([] { return !driveState().value("running", false); }, 30000));
        waitForBackgroundWork();
        if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
        settings.fakeInput = false;
        settings.timeDivisor = 1;
        InProcessTest::TearDown();
    }

    // Parsing with exceptions off turns a plain-text error body into a discarded value, so a
    // refusal shows up as a failed comparison and not as a parse exception.
    static json call(void (*handler)(const Request &, Response &), const std::map<std::string, std::string> &query = {}) {
        Response res = callRoute(handler, query);
        return json::parse(res.body, nullptr, false);
    }
    static json driveState() { return call(apiCoplayDriveState); }
    // Polls every 5 ms in real time; timeoutMs is not divided by timeDivisor. The condition is
    // tested before the deadline, so it is tried at least once even with a timeout of 0.
    static bool eventually(const std::function<bool()> &condition, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool waitDone() {
        // The defaults are chosen against success: a state lacking either field reads as not done
        // yet, and the wait goes on.
        return eventually([] { return driveState().value("done", false) && !driveState().value("running", true); },
                          30000);
    }
    // Reads the whole file anew on each call. Lines from earlier in the same test are still in it,
    // so a test that loops over cases has to compare counts with a value taken before.
    std::string log() const { return readFile(config + "/app.log"); }
    // Counts places where the text occurs, not whole lines, so the beginning of a message is
    // enough to match it.
    size_t timesLogged(const std::string &line) const {
        std::string text = log();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }
    // The confirm presses so far.
    size_t presses() const { return timesLogged("[input] CRO down=true"); }
    bool logged(const std::string &line) const { return log().find(line) != std::string::npos; }
    // Gives the raw query strings, such as "host=h1", so callers compare with the "host=" prefix
    // included.
    std::vector<std::string> roomHostsAsked() const {
        std::vector<std::string> hosts;
        for (const RecordedRequest &r : fake.requestsTo("GET", "/v1/gate/room")) hosts.push_back(r.query);
        return hosts;
    }
    // Returns the first recorded error event with this code, or a null value when there is none,
    // which callers test with is_null().
    json lastError(const std::string &code) const {
        for (const json &event : fake.events())
            if (event.value("type", "") == "error" && event.value("code", "") == code) return event;
        return nullptr;
    }

    FakeAccountServer fake;
    std::string own;
    // Stays empty when DISPLAY was unset, and TearDown then leaves it unset.
    std::string savedDisplay;
};

} // namespace

// A gate remembers that it was fired, so a drive may come to its wait after the poller has already
// seen the login.
TEST_F(CoplayDrive, GatesAreSafeToFireBeforeWaitingAndTwice) {
    gateWaiter gates;
    gates.fire("login_ok");
    gates.fire("login_ok");
    EXPECT_TRUE(gates.wait("login_ok", 1s));
    // One second divided by 200 gives up after 5 ms, before the thread below exists to fire this
    // gate.
    EXPECT_FALSE(gates.wait("other", 1s));
    std::thread later([&] {
        std::this_thread::sleep_for(20ms);
        gates.fire("other");
    });
    // The limit is 3 s after division, well beyond the 20 ms after which the other thread fires,
    // so success here means that the wait was woken and did not run out.
    EXPECT_TRUE(gates.wait("other", 600s));
    // The thread holds a reference to gates and must end before gates goes out of scope.
    later.join();
    std::string text = log();
    // The first and the last occurrence are at the same place, so the second fire logged nothing
    // more.
    EXPECT_EQ(text.find("[nav] gate reached: login_ok"), text.rfind("[nav] gate reached: login_ok")) << text;
}

TEST_F(CoplayDrive, TheLoginPollerFiresWhenTheServerSeesTheLogin) {
    // The first two polls are told no and the third is told yes. Exactly three requests below show
    // that the poller stops asking once it has fired.
    fake.gateLoginFrom(3);
    gateWaiter gates;
    navStop stop;
    // Runs beside the waiting thread, as in a drive. Both gates and stop are captured by
    // reference, so the join must come before they go out of scope.
    std::thread poller([&] { pollLoginGate(gates, 1700000000123, stop); });
    EXPECT_TRUE(gates.wait("login_ok", 420s));
    poller.join();
    std::vector<RecordedRequest> polls = fake.requestsTo("GET", "/v1/gate");
    ASSERT_EQ(polls.size(), 3u);
    // The second argument of pollLoginGate reaches the server unchanged as "since".
    EXPECT_EQ(polls[0].query, "profileid=" + own + "&since=1700000000123");
    EXPECT_FALSE(polls[0].hasHeader("Authorization"));
    EXPECT_TRUE(polls[0].hasHeader("X-Device-Id"));
    EXPECT_TRUE(logged("[nav] box gate: login_ok (profileid=" + own + ")"));
}

// Here the server would report the login from the first poll on, but with status 503. The poller
// therefore runs to its own deadline, logs the fallback and reports an error event.
TEST_F(CoplayDrive, ALoginNeverSeenEndsThePollerWithAnEvent) {
    // A status other than 200 is no answer, whatever its body says.
    fake.gateLoginFrom(1);
    fake.gateStatus(503);
    gateWaiter gates;
    navStop stop;
    pollLoginGate(gates, 1, stop);
    // The poller has already returned, so this short wait merely asks whether the gate was fired.
    EXPECT_FALSE(gates.wait("login_ok", 1ms));
    EXPECT_TRUE(logged("[nav] box gate: login_ok not seen before deadline — fallback timing"));
    ASSERT_TRUE(fake.waitForEvent("error"));
    json event = lastError("login_not_seen");
    ASSERT_FALSE(event.is_null()) << json(fake.events());
    EXPECT_EQ(event["msg"], "no GameSpy login seen for profile " + own);
}

TEST_F(CoplayDrive, RoomRecordsAreReadAndRaiseTheSessionPeak) {
    fake.gateRoom("h1", {.players = 3, .ageS = 7});
    // The peak belongs to a session, so one has to be open before the room is read. The 3 players
    // of the record then become its peakPeers.
    sessionBegin(true);
    roomRecord room = hostRoomActive("h1");
    EXPECT_TRUE(room.found);
    EXPECT_EQ(room.server, "10.1.2.3:6500");
    EXPECT_EQ(room.hostname, "h1's room");
    EXPECT_EQ(room.numplayers, 3);
    EXPECT_EQ(room.age_s, 7);
    EXPECT_EQ(sessionSummary().peakPeers, 3);
    EXPECT_EQ(roomHostsAsked(), std::vector<std::string>{"host=h1"});

    EXPECT_FALSE(hostRoomActive("h2").found);
    EXPECT_FALSE(hostRoomActive("").found);
    // The two requests are those for h1 and h2; h2 was asked about and not found.
    EXPECT_EQ(roomHostsAsked().size(), 2u) << "an empty id is not asked about";
    fake.gateStatus(500);
    // The record of h1 still stands on the server, yet an answer of 500 makes it count as not
    // found.
    EXPECT_FALSE(hostRoomActive("h1").found);
    EXPECT_FALSE(iAmHosting());
}

// The awaited host decides which route is polled. With an id, the room of that host is looked up;
// with an empty one, the hosting route is asked whether any room exists.
TEST_F(CoplayDrive, RoomWaitsAreTargetedOrUntargeted) {
    setAwaitedHost("h1");
    // Two asks find nothing and the third finds the room, which gives the three requests counted
    // below. The 2 players seen then become the baseline that a later join is measured against.
    fake.gateRoom("h1", {.foundFromAsk = 3, .players = 2});
    EXPECT_TRUE(waitForRoom(480s));
    EXPECT_TRUE(logged("[nav] host h1 room is up: 10.1.2.3:6500 (host \"h1's room\", 2 in it) — baseline 2"));
    EXPECT_EQ(roomHostsAsked().size(), 3u);
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/gate/hosting").empty());

    setAwaitedHost("");
    fake.gateHostingFrom(2);
    EXPECT_TRUE(waitForRoom(480s));
    EXPECT_TRUE(logged("[nav] a room is up (untargeted wait: no host profileid supplied)"));
    EXPECT_EQ(fake.requestsTo("GET", "/v1/gate/hosting").at(0).query, "any=1");
    // Still the three requests of the targeted wait, so the untargeted one looked up no single
    // host.
    EXPECT_EQ(roomHostsAsked().size(), 3u);

    // With 0 the server reports no room at all, and the wait ends false when its time is up.
    fake.gateHostingFrom(0);
    EXPECT_FALSE(waitForRoom(10s));
}

TEST_F(CoplayDrive, AJoinIsMorePlayersThanTheBaselineOfAtLeastOne) {
    setAwaitedHost("h1");
    // First seen empty: the baseline counts as 1, so 2 players means joined.
    fake.gateRoom("h1", {.players = 0});
    // Has to come before joinHostRoom, because this wait records the baseline which that call
    // compares with.
    ASSERT_TRUE(waitForRoom(10s));
    fake.gateRoom("h1", {.players = 2});
    // The baseline of 0 is raised to 1, and 2 is more than 1 at the first look, so the join is
    // confirmed without a press.
    EXPECT_TRUE(joinHostRoom("post", 5));
    EXPECT_TRUE(logged("[nav] already in the host's room (joined during navigation)"));

    // Seen with 2 (ask 1), still 2 before the first press (ask 2): the
    // third player is this one, on the first attempt.
    fake.gateRoom("h1", {.players = 2, .playersLater = 3, .playersLaterFrom = 3});
    ASSERT_TRUE(waitForRoom(10s));
    EXPECT_TRUE(joinHostRoom("post", 5));
    EXPECT_TRUE(logged("[nav] joined the host's room on attempt 1"));
    // Neither of the two confirmed joins reported an error.
    EXPECT_TRUE(fake.events().empty());
}

TEST_F(CoplayDrive, AJoinNeverSeenIsRetriedThenReported) {
    setAwaitedHost("h1");
    // The count stays at 2, equal to the baseline, so no attempt can be confirmed.
    fake.gateRoom("h1", {.players = 2});
    ASSERT_TRUE(waitForRoom(10s));
    EXPECT_FALSE(joinHostRoom("post", 2));
    std::string text = log();
    EXPECT_NE(text.find("[nav] join attempt 1 did not take, retrying"), std::string::npos) << text;
    EXPECT_NE(text.find("[nav] join attempt 2 did not take, retrying"), std::string::npos) << text;
    EXPECT_NE(text.find("[nav] could not confirm the join after 2 attempts"), std::string::npos) << text;
    ASSERT_TRUE(fake.waitForEvent("error"));
    json event = lastError("join_unconfirmed");
    ASSERT_FALSE(event.is_null());
    EXPECT_EQ(event["msg"], "pressed join 2 times, never appeared in host h1's room");
    // Each attempt presses Cross to join and again before retrying.
    size_t presses = 0;
    for (size_t at = text.find("[input] CRO down=true"); at != std::string::npos;
         at = text.find("[input] CRO down=true", at + 1))
        ++presses;
    // Two attempts with two presses each.
    EXPECT_EQ(presses, 4u);
}

TEST_F(CoplayDrive, AnOwnRoomOlderThan15SecondsCountsAsGone) {
    struct Case {
        int ageS;
        bool gone;
    } cases[] = {{16, true}, {15, false}};
    // The record's age is fixed, so asking again does not change the outcome: 16 s is past the
    // limit at the first check, while 15 s stays within it until the attempts are used up.
    for (const Case &c : cases) {
        fake.gateRoom(own, {.ageS = c.ageS});
        EXPECT_EQ(leaveOwnLobby("post"), c.gone) << c.ageS;
    }
    EXPECT_TRUE(logged("[nav] left our own room after 1 attempt(s)"));
    EXPECT_TRUE(logged("[nav] could not leave our own room"));
}

TEST_F(CoplayDrive, TheLANAddressIsPublishedForTheOwnProfile) {
    // The probe address is loopback, so the address found is loopback too, whatever network the
    // machine is on.
    EXPECT_EQ(localLANIP(), "127.0.0.1");
    publishLANAddress();
    std::vector<RecordedRequest> published = fake.requestsTo("GET", "/v1/gate/room/lan");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].query, "host=" + own + "&lan=127.0.0.1");
    EXPECT_TRUE(logged("[nav] published LAN address 127.0.0.1 for same-network guests"));

    fake.gateStatus(500);
    publishLANAddress();
    EXPECT_TRUE(logged("[nav] could not publish LAN address 127.0.0.1:  (code 500)"));

    settings.lanProbeAddr = "not an address";
    EXPECT_EQ(localLANIP(), "");
    publishLANAddress();
    // Two requests are the first one and the one answered with 500. Without a local address
    // nothing is sent.
    EXPECT_EQ(fake.requestsTo("GET", "/v1/gate/room/lan").size(), 2u);
}

// Role names are matched exactly, so "HOST" is refused, and the connect route takes fewer roles
// than the drive routes. No game runs here, yet the drive route answers 400 and not 409: the role
// is checked before the game.
TEST_F(CoplayDrive, UnknownRolesAreRefused) {
    struct Case {
        void (*handler)(const Request &, Response &);
        std::string role;
        const char *message;
    } cases[] = {
        {apiCoplayDrive, "pilot", "role must be login, watch, host or guest\n"},
        {apiCoplayDrive, "", "role must be login, watch, host or guest\n"},
        {apiCoplayTestNav, "HOST", "role must be login, watch, host or guest\n"},
        {apiCoplayTestConnect, "login", "role must be host or guest\n"},
    };
    for (const Case &c : cases) {
        Response res = callRoute(c.handler, {{"role", c.role}});
        EXPECT_EQ(res.status, 400) << c.role;
        EXPECT_EQ(res.body, c.message) << c.role;
    }
    EXPECT_TRUE(logged("[nav] refusing drive: unknown role \"pilot\""));
    // The default of true makes a missing field fail the test.
    EXPECT_FALSE(driveState().value("running", true));
}

TEST_F(CoplayDrive, ALoginDriveRunsToDoneWhenTheGateFires) {
    // Without a running online game the drive would be refused with 409.
    NotedGame game("Getaway.iso", true);
    fake.gateLoginFrom(3);
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "login"}}), (json{{"ok", true}, {"started", true}}));
    // The handler has marked the drive as running by the time it answers, so a caller may ask for
    // the state at once.
    EXPECT_TRUE(driveState().value("running", false));
    ASSERT_TRUE(waitDone());
    // The phase keeps the last step's text after the drive has ended.
    EXPECT_EQ(driveState(), (json{{"running", false}, {"done", true}, {"ok", true}, {"phase", "logging in"}}));
    std::string text = log();
    EXPECT_NE(text.find("[nav] drive requested: role=\"login\""), std::string::npos);
    EXPECT_NE(text.find("[nav] gate \"login_ok\" reached"), std::string::npos) << text;
    EXPECT_NE(text.find("[nav] script complete"), std::string::npos);
}

// The running drive must keep its own awaited host: a second request that replaced it would send
// the guest into another room.
TEST_F(CoplayDrive, ASecondDriveWhileOneRunsChangesNothing) {
    NotedGame game("Getaway.iso", true);
    // The guest waits for h1's room, which never comes up: the join fails.
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "guest"}, {"hostgs", "h1"}}), (json{{"ok", true}, {"started", true}}));
    // Makes sure that the first drive is at its room wait, so a changed host would show up in the
    // room requests that follow.
    ASSERT_TRUE(eventually([] { return driveState().value("phase", "") == "waiting for the host's lobby"; }, 20000));
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "guest"}, {"hostgs", "h2"}}), (json{{"ok", true}, {"already", true}}));
    EXPECT_EQ(driveState().value("phase", ""), "waiting for the host's lobby");
    EXPECT_TRUE(logged("[nav] drive already running, ignoring role=\"guest\""));
    ASSERT_TRUE(waitDone());
    json state = driveState();
    EXPECT_FALSE(state.value("ok", true)) << state;
    // No request named h2, so the refused drive left the awaited host alone.
    for (const std::string &asked : roomHostsAsked()) EXPECT_NE(asked, "host=h2");
    std::string text = log();
    EXPECT_NE(text.find("[nav] no host room appeared within 8m0s — proceeding on fallback"), std::string::npos);
    EXPECT_NE(text.find("[nav] join the host's room -> NOT confirmed"), std::string::npos) << text;
    // The event goes out on a thread of its own.
    EXPECT_TRUE(eventually([&] { return !lastError("join_unconfirmed").is_null(); }, 10000));

    // A new drive starts with ok set again.
    fake.gateLoginFrom(1);
    // The watch script is a single step, which makes it a quick way to see that ok was reset after
    // the failed drive.
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "watch"}}), (json{{"ok", true}, {"started", true}}));
    EXPECT_TRUE(driveState().value("ok", false));
    ASSERT_TRUE(waitDone());
}

TEST_F(CoplayDrive, AGuestDriveWithoutAHostWaitsForAnyRoom) {
    NotedGame game("Getaway.iso", true);
    // A room is reported from the first ask. The login is not, so the guest gets past its login
    // step when that wait runs out.
    fake.gateHostingFrom(1);
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "guest"}}), (json{{"ok", true}, {"started", true}}));
    ASSERT_TRUE(waitDone());
    EXPECT_TRUE(logged("[nav] guest drive: host profileid = \"\""));
    EXPECT_TRUE(logged("[nav] a room is up (untargeted wait: no host profileid supplied)"));
    EXPECT_TRUE(logged("[nav] room list reached"));
    // Only this player's own room is asked about (did Down get dropped?).
    for (const std::string &asked : roomHostsAsked()) EXPECT_EQ(asked, "host=" + own);
}

TEST_F(CoplayDrive, AHostDriveStoppedAtSetupEndsWithTheHostGameStep) {
    NotedGame game("Getaway.iso", true);
    fake.gateLoginFrom(1);
    // The city and mode are given although the stop comes before them: the checks below show that
    // neither the choices nor the race setup step is reached.
    EXPECT_EQ(call(apiCoplayDrive, {{"role", "host"}, {"stop", "setup"}, {"city", "1"}, {"mode", "3"}}),
              (json{{"ok", true}, {"started", true}}));
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(driveState().value("phase", ""), "login done -> HOST GAME (verified)");
    std::string text = log();
    EXPECT_NE(text.find("[nav] login done -> HOST GAME (verified)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("choose city"), std::string::npos);
    EXPECT_EQ(text.find("accept race setup"), std::string::npos);
    // The setup probe found no screen: five tries of one press each.
    size_t presses = 0;
    for (size_t at = text.find("[input] CRO down=true"); at != std::string::npos;
         at = text.find("[input] CRO down=true", at + 1))
        ++presses;
    // Six confirm presses of the sign-in, then the five tries of the step that waits for the setup
    // screen.
    EXPECT_EQ(presses, 6u + 5u);
}

// Refusals come before any press. Whether an online game runs is checked ahead of its name, so a
// game played offline is refused as not online even when it is the one asked for.
TEST_F(CoplayDrive, ADriveGoesOnlyIntoTheRunningOnlineGameItIsAskedFor) {
    struct Case {
        const char *what;
        std::optional<bool> online;  // the running game's; none runs without
        std::string game;            // the drive's game
        const char *refusal;         // empty: the drive starts
    } cases[] = {
        {"no game", std::nullopt, "", "no online game is running\n"},
        {"a game played offline", false, "", "no online game is running\n"},
        {"a game played offline, asked for", false, "Getaway.iso", "no online game is running\n"},
        {"another online game", true, "Other.iso", "another game is running\n"},
        {"the online game asked for", true, "Getaway.iso", ""},
        {"the online game, none asked for", true, "", ""},
    };
    fake.gateLoginFrom(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // NotedGame cannot be copied, so it is built in place. It ends with each pass of the loop,
        // and the next row starts without a running game.
        std::optional<NotedGame> game;
        if (c.online) game.emplace("Getaway.iso", *c.online);
        // The log grows over all rows, so presses are compared with the count before this one.
        size_t before = presses();
        Response res = callRoute(apiCoplayDrive, {{"role", "login"}, {"game", c.game}});
        if (*c.refusal) {
            EXPECT_EQ(res.status, 409);
            EXPECT_EQ(res.body, c.refusal);
            EXPECT_FALSE(driveState().value("running", true));
            EXPECT_EQ(presses(), before);
        } else {
            EXPECT_EQ(json::parse(res.body, nullptr, false), (json{{"ok", true}, {"started", true}}));
            ASSERT_TRUE(waitDone());
            EXPECT_TRUE(driveState().value("ok", false));
            // The login script presses Cross six times; its last step waits for the gate.
            EXPECT_EQ(presses(), before + 6);
        }
    }
}

// A stop has to reach both the script runner and the login poller. With the divisor at 20, pauses
// of 2.5 s between presses last 125 ms, which leaves room to stop after the first press and before
// the sixth.
TEST_F(CoplayDrive, AStoppedDrivePressesNothingMoreAndItsPollerEndsWithIt) {
    // Slow enough for the stop to land among the sign-in's confirm presses;
    // the login is never seen.
    settings.timeDivisor = 20;
    struct Case {
        const char *what;
        std::function<void(NotedGame &)> stop;
        const char *reason;
    } cases[] = {
        {"Cancel on the page", [](NotedGame &) { callRoute(apiCoplayStop); }, "cancelled"},
        {"the end of its game", [](NotedGame &game) { game.end(); }, "the game ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Ends inside the parenthesis, so the text matches whatever follows the reason.
        const std::string pollerEnd = std::string("[nav] box gate: no longer watched, the drive stopped (") + c.reason;
        size_t pollersEnded = timesLogged(pollerEnd);
        NotedGame game("Getaway.iso", true);
        size_t before = presses();
        ASSERT_EQ(call(apiCoplayDrive, {{"role", "login"}}), (json{{"ok", true}, {"started", true}}));
        // Waits for the first press, so the stop lands in a drive that is truly under way.
        ASSERT_TRUE(eventually([&] { return presses() > before; }, 20000));
        c.stop(game);
        size_t pressed = presses();
        ASSERT_TRUE(waitDone());
        // At most the press under way at the stop.
        EXPECT_LE(presses(), pressed + 1);
        // If all six presses had been made, the stop would have proved nothing.
        EXPECT_LT(presses(), before + 6) << "the stop came after the last press";
        EXPECT_EQ(driveState().value("ok", true), false);
        EXPECT_TRUE(logged(std::string("[nav] drive stopped: ") + c.reason)) << log();
        EXPECT_FALSE(logged("[nav] script complete"));
        // Its poller ends with it: nothing of it reaches a later game.
        EXPECT_TRUE(eventually([&] { return timesLogged(pollerEnd) == pollersEnded + 1; }, 20000)) << log();

        // The next game gets a drive of its own.
        game.end();
        // In the second row the first game was ended twice by now, which the pid check in end()
        // allows for.
        NotedGame later("Getaway.iso", true);
        EXPECT_EQ(call(apiCoplayDrive, {{"role", "watch"}}), (json{{"ok", true}, {"started", true}}));
        // Left alone, this drive would wait 30 s for its gate (600 s divided by 20), and its
        // "script complete" line would fail the check in the next row.
        call(apiCoplayStop);
        ASSERT_TRUE(waitDone());
    }
    // Both pollers ended because of the stop and not at their own deadline, so no player is
    // reported as missing a login.
    EXPECT_FALSE(logged("login_ok not seen before deadline"));
    EXPECT_TRUE(lastError("login_not_seen").is_null());
}

// Reading the pending connect takes it away, so a page that polls acts on it once. A peer left out
// is answered as "your friend".
TEST_F(CoplayDrive, ThePendingConnectIsAnsweredOnce) {
    EXPECT_EQ(call(apiCoplayPending), json::object());
    EXPECT_EQ(call(apiCoplayTestConnect, {{"role", "guest"}, {"game", "g.iso"}}),
              (json{{"ok", true}, {"role", "guest"}}));
    EXPECT_EQ(call(apiCoplayPending),
              (json{{"role", "guest"}, {"game", "g.iso"}, {"peer", "your friend"}, {"hostgs", ""}}));
    EXPECT_EQ(call(apiCoplayPending), json::object());
    call(apiCoplayTestConnect, {{"role", "host"}, {"peer", "rita"}});
    EXPECT_EQ(call(apiCoplayPending).value("peer", ""), "rita");
}

// The accepted range is 0 to 10000 with both ends included. Negative numbers, text, fractions and
// numbers too large to hold fall back to the default; "1.5" is not cut to 1.
TEST_F(CoplayDrive, PressTimingsOutOfRangeTakeTheirDefaults) {
    struct Case {
        std::map<std::string, std::string> query;
        const char *logLine;
    } cases[] = {
        {{{"hold", "-5"}}, "hold=190ms gap=460ms focus=700ms"},
        {{{"hold", "20000"}, {"gap", "10001"}, {"focus", "abc"}}, "hold=190ms gap=460ms focus=700ms"},
        {{{"hold", "99999999999999999999999"}, {"gap", "1.5"}}, "hold=190ms gap=460ms focus=700ms"},
        {{{"hold", "0"}, {"gap", "10000"}, {"focus", "250"}}, "hold=0s gap=10s focus=250ms"},
    };
    for (Case &c : cases) {
        // Spaces are trimmed and the blank entry between the commas is dropped, which leaves CRO
        // and DD.
        c.query["keys"] = " CRO, ,DD ";
        c.query["method"] = "x";
        json answer = call(apiCoplayPress, c.query);
        EXPECT_EQ(answer,
                  (json{{"ok", true}, {"keys", json::array({"CRO", "DD"})}, {"method", "x"}, {"nofocus", false}}));
        std::string line = std::string("[nav] probe pressed [CRO DD] (method=\"x\" nofocus=false ") + c.logLine + ")";
        // The answer does not wait for the presses, so the log line has to be awaited.
        EXPECT_TRUE(eventually([&] { return logged(line); }, 10000)) << line << "\n" << log();
    }
    EXPECT_EQ(call(apiCoplayPress, {{"keys", "TRI"}, {"nofocus", "1"}}).value("nofocus", false), true);
    // Key up is the last part of a press, so the test does not end in the middle of one.
    EXPECT_TRUE(eventually([&] { return logged("[input] TRI down=false"); }, 10000));
}

TEST_F(CoplayDrive, FixedAnswers) {
    EXPECT_EQ(call(apiCoplayOptions),
              (json{{"cities", json::array({"San Diego", "Tokyo"})},
                    {"modes", json::array({"Cruise", "Ordered Race", "Circuit Race", "Capture The Flag", "Tag",
                                           "Paint", "Track Race"})}}));
    EXPECT_EQ(call(apiCoplayConns), (json{{"ports", nullptr}}));
    // There is no screen to capture, so there is no signature to give.
    EXPECT_EQ(call(apiCoplayRowSig, {{"row", "mode"}}), (json{{"ok", false}, {"sig", nullptr}}));
}

TEST_F(CoplayDrive, ATestScriptLeavesTheDriveStateAlone) {
    fake.gateLoginFrom(1);
    // A test script needs no running game. Without "hidden" it uses the ext method, which sends no
    // keys.
    EXPECT_EQ(call(apiCoplayTestNav, {{"role", "host"}}), (json{{"ok", true}, {"steps", 8}, {"hidden", false}}));
    EXPECT_FALSE(driveState().value("running", true));
    ASSERT_TRUE(eventually([&] { return logged("[nav] script complete"); }, 30000)) << log();
    EXPECT_FALSE(logged("[input]")) << "the ext method presses nothing";
    EXPECT_EQ(call(apiCoplayTestNav, {{"role", "guest"}, {"hidden", "1"}, {"hostgs", "h9"}}),
              (json{{"ok", true}, {"steps", 10}, {"hidden", true}}));
    // Two different positions mean that a second script has completed; the first one's line is
    // still in the log.
    ASSERT_TRUE(eventually([&] { return log().find("[nav] script complete") != log().rfind("[nav] script complete"); },
                           30000));
    EXPECT_TRUE(logged("[input] CRO down=true"));
    std::vector<std::string> asked = roomHostsAsked();
    // The host id given to the test route reached the guest script's room wait.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "host=h9"), asked.end());
}
