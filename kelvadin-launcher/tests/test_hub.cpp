// The friends hub client: registration, the relayed routes, the heartbeat
// with its desktop notices, and the exit notice to the hub.
#include "fakes/hub_server.h"
#include "gsidentity.h"
#include "hub.h"
#include "launch.h"
#include "settings.h"
#include "support.h"
#include "support/account_launcher.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "support/road_launcher.h"
#include "support/scoped.h"
#include "text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A notify-send first on PATH that writes each call's arguments as one line,
// separated by tabs.
class NotifyRecorder {
  public:
    // The stream is a temporary that closes at the end of its statement, so the script is complete
    // before it is made executable. The path of the record is written into the script, which
    // therefore needs no environment of its own.
    NotifyRecorder() {
        std::string script = folder.path + "/notify-send";
        // A tab follows each argument, the last one too, which is why noticeCall ends in a tab.
        // The line is put together first and appended by a single printf, so notifiers running at
        // the same time do not mix their arguments.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "line=\"\"\n"
                                 "for a in \"$@\"; do line=\"$line$a\t\"; done\n"
                                 "printf '%s\\n' \"$line\" >> '"
                              << record() << "'\n";
        ::chmod(script.c_str(), 0755);
    }
    // The folder goes in front of the old PATH, so the recorder wins over an installed notify-send
    // while other programs are still found.
    std::string pathValue() const {
        const char *old = std::getenv("PATH");
        return folder.path + (old ? ":" + std::string(old) : "");
    }
    // Reads the record anew each time, so it can be polled. Before the first notice there is no
    // file and the list is empty.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(record());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::string record() const { return folder.path + "/calls.txt"; }
    TempFolder folder;
};

// The notified keys last for the process: a test run again (--gtest_repeat)
// needs keys of its own.
std::string freshKey(const std::string &key) {
    // Counts across all tests of the process: if the first call is freshKey("501") it gives 501-1,
    // and the same call made next gives 501-2.
    static int round = 0;
    return key + "-" + std::to_string(++round);
}

// The arguments notify-send gets for one notice.
std::string noticeCall(const std::string &text) { return "--\tThe Orvane Project\t" + text + "\t"; }

// Runs a route's handler directly, with no socket between, for the routes that read a request body
// besides their query.
Response callWithBody(void (*handler)(const Request &, Response &), const std::map<std::string, std::string> &query,
                      const std::string &body) {
    Request req;
    for (const auto &[name, value] : query) req.params.emplace(name, value);
    req.body = body;
    Response res;
    handler(req, res);
    return res;
}

// Parsing with exceptions off turns a bad body into a discarded value. That fails the comparison
// that follows instead of ending the test with an exception.
json bodyJSON(const Response &res) { return json::parse(res.body, nullptr, false); }

// One hub for the whole suite: the hub state of the process is shared by
// its tests too, and beats started in the background must not reach a hub
// that has gone.
class HubTest : public InProcessTest {
  protected:
    static void SetUpTestSuite() {
        InProcessTest::SetUpTestSuite();
        hub = new FakeHub;
        // Set once for the suite, so a test that points hubBase elsewhere has to put it back
        // itself.
        settings.hubBase = hub->baseURL();
    }
    static void TearDownTestSuite() {
        delete hub;
        hub = nullptr;
    }
    void SetUp() override {
        InProcessTest::SetUp();
        // The hub outlives the single test, so each one begins by resetting it.
        hub->reset();
    }

    // Registers through the route, waits for the beat it starts and forgets
    // the requests so far.
    void registerAs(const std::string &name) {
        // The registration starts a beat in the background. Without the wait, that beat could
        // arrive after clearRequests and be counted among the test's own requests. A failed ASSERT
        // ends only this helper, and the test goes on.
        Response res = callRoute(apiHubRegister, {{"username", name}});
        ASSERT_EQ(res.status, 200) << res.body;
        ASSERT_TRUE(hub->waitFor("POST", "/heartbeat"));
        hub->clearRequests();
    }
    size_t beats() const { return hub->requestsTo("POST", "/heartbeat").size(); }
    // Sets the reply and runs one heartbeat.
    void beatWith(const json &reply) {
        // The beat runs on the calling thread, so once this returns the reply has been taken in
        // and a test can read the state straight away.
        hub->setBeat(reply);
        hubBeatOnce();
    }

    static FakeHub *hub;
};

FakeHub *HubTest::hub = nullptr;

} // namespace

// Of the texts, "1" and "true" in either case count as true and "yes" does not. Numbers count
// unless they are zero, so -2 and 0.5 do. Null, arrays and objects do not, even when they hold
// something.
TEST(HubValues, TruthOfAHubValue) {
    struct Case {
        json value;
        bool truth;
    } cases[] = {
        {true, true},   {false, false},  {"1", true},    {"true", true},   {"TRUE", true},
        {"0", false},   {"yes", false},  {"", false},    {1, true},        {-2, true},
        {0, false},     {0.5, true},     {0.0, false},   {nullptr, false}, {json::array({1}), false},
        {json::object({{"a", 1}}), false},
    };
    for (const Case &c : cases) EXPECT_EQ(hubTrue(c.value), c.truth) << c.value.dump();
}

// 12 and 12.0 give the same text, so a number reads the same whichever way the hub writes it. Null
// becomes the empty text, and an array its compact JSON.
TEST(HubValues, TextFormOfAHubValue) {
    struct Case {
        json value;
        const char *text;
    } cases[] = {
        {"pending", "pending"}, {12, "12"},       {12.0, "12"},        {12.5, "12.5"},
        {-3, "-3"},             {12345678901ULL, "12345678901"},       {true, "true"},
        {false, "false"},       {nullptr, ""},    {json::array({1, "a"}), "[1,\"a\"]"},
    };
    for (const Case &c : cases) EXPECT_EQ(hubText(c.value), c.text) << c.value.dump();
}

TEST_F(HubTest, RegisteringAgainReplacesTheRegistrationInMemoryAndInTheFile) {
    // An older file readable by others comes out private.
    std::string file = config + "/hub.json";
    // None of these values may survive: the file is compared as a whole after each registration.
    std::ofstream(file) << R"({"username":"old","secret":"old-secret","friend_code":"F0"})";
    ::chmod(file.c_str(), 0644);

    // The first name has blanks and a tab around it, to show that the trimmed form is what is
    // sent, kept in memory and written to the file.
    for (const char *name : {"  alice \t", "bob"}) {
        Response res = callRoute(apiHubRegister, {{"username", name}});
        ASSERT_EQ(res.status, 200) << res.body;
        std::string secret = hub->lastSecret();
        json answer = bodyJSON(res);
        EXPECT_EQ(answer["secret"], secret);

        RecordedRequest sent = hub->requestsTo("POST", "/register").back();
        EXPECT_EQ(sent.json(), json({{"username", trimSpace(name)}}));
        // A registration carries no token, not even the second one, made while the first secret is
        // still in memory.
        EXPECT_FALSE(sent.hasHeader("X-OW-Token"));

        EXPECT_EQ(hubSecret(), secret);
        EXPECT_EQ(hubUsername(), trimSpace(name));
        json saved = json::parse(readFile(file), nullptr, false);
        EXPECT_EQ(saved, json({{"username", trimSpace(name)}, {"secret", secret}, {"friend_code", answer["friend_code"]}}));
        EXPECT_EQ(fileMode(file), 0600);
        // The new registration is announced with a beat of its own.
        EXPECT_TRUE(hub->waitFor([&](const RecordedRequest &r) {
            return r.path == "/heartbeat" && r.header("X-OW-Token") == secret;
        }));
    }
}

// A registration counts only with status 200 and ok as a real boolean. The second case looks
// complete, but its ok is the text "true", which is refused here although hubTrue would take it.
// Replies that are no JSON object are relayed as null under the hub's own status.
TEST_F(HubTest, ARefusedRegistrationIsRelayedAndChangesNothing) {
    registerAs("carol");
    // What was registered before is noted first, so that each refusal can be shown to leave both
    // the memory and the file as they were.
    std::string secret = hubSecret();
    std::string saved = readFile(config + "/hub.json");
    struct Case {
        int status;
        std::string body;
        json relayed;
    } cases[] = {
        {409, R"({"ok":false,"error":"name taken"})", {{"ok", false}, {"error", "name taken"}}},
        {200, R"({"ok":"true","username":"x","secret":"s"})", {{"ok", "true"}, {"username", "x"}, {"secret", "s"}}},
        {200, "not json", nullptr},
        {500, R"([1,2])", nullptr},
    };
    for (const Case &c : cases) {
        hub->answerText("/register", c.status, c.body);
        Response res = callRoute(apiHubRegister, {{"username", "dave"}});
        EXPECT_EQ(res.status, c.status) << c.body;
        EXPECT_EQ(bodyJSON(res), c.relayed) << c.body;
        EXPECT_EQ(hubSecret(), secret) << c.body;
        EXPECT_EQ(readFile(config + "/hub.json"), saved) << c.body;
    }
}

// Query values travel as text, apart from two. "accept" becomes a boolean that is true for "1"
// alone, so "true" gives false, as does leaving it out. "after" becomes the whole number at the
// start of its text: "12ab" gives 12, while "x5" or nothing gives 0. An invitation without values
// still sends both members, as empty texts.
TEST_F(HubTest, RelayedCallsSendTheirQueryAsTheHubBody) {
    registerAs("erin");
    struct Case {
        void (*route)(const Request &, Response &);
        std::map<std::string, std::string> query;
        const char *path;
        json body;
    } cases[] = {
        {apiHubAdd, {{"who", "frank"}}, "/friends/add", {{"who", "frank"}}},
        {apiHubRespond, {{"id", "7"}, {"accept", "1"}}, "/friends/respond", {{"id", "7"}, {"accept", true}}},
        {apiHubRespond, {{"id", "7"}, {"accept", "true"}}, "/friends/respond", {{"id", "7"}, {"accept", false}}},
        {apiHubRespond, {{"id", "7"}}, "/friends/respond", {{"id", "7"}, {"accept", false}}},
        {apiHubInvite, {{"to", "gina"}, {"game", "Getaway, The (USA).iso"}}, "/invite",
         {{"to", "gina"}, {"game", "Getaway, The (USA).iso"}}},
        {apiHubInvite, {}, "/invite", {{"to", ""}, {"game", ""}}},
        {apiHubInviteRespond, {{"id", "i9"}, {"accept", "1"}}, "/invite/respond", {{"id", "i9"}, {"accept", true}}},
        {apiSessionPoll, {{"session_id", "s1"}, {"after", "12ab"}}, "/session/poll",
         {{"session_id", "s1"}, {"after", 12}}},
        {apiSessionPoll, {{"session_id", "s1"}}, "/session/poll", {{"session_id", "s1"}, {"after", 0}}},
        {apiSessionPoll, {{"session_id", "s1"}, {"after", "x5"}}, "/session/poll",
         {{"session_id", "s1"}, {"after", 0}}},
        {apiSessionEnd, {{"session_id", "s1"}}, "/session/end", {{"session_id", "s1"}}},
    };
    for (const Case &c : cases) {
        // Several cases share a path, so the list is cleared each time to make front() the request
        // of this case.
        hub->clearRequests();
        Response res = callRoute(c.route, c.query);
        EXPECT_EQ(res.status, 200) << c.path;
        ASSERT_TRUE(hub->waitFor("POST", c.path)) << c.path;
        RecordedRequest sent = hub->requestsTo("POST", c.path).front();
        EXPECT_EQ(sent.json(), c.body) << c.path;
        EXPECT_EQ(sent.header("X-OW-Token"), hubSecret()) << c.path;
        EXPECT_EQ(sent.header("User-Agent"), "TheOrvaneProject/1.0") << c.path;
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << c.path;
    }
}

TEST_F(HubTest, ASessionSignalSendsTheRequestBodyAsItsPayload) {
    registerAs("hana");
    // The limit counts bytes: a body of 262154 is cut to 262144. In the last case the cut leaves a
    // single byte of a two-byte character, which is replaced by the three bytes of U+FFFD. The
    // payload sent is then 262143 + 3 = 262146 bytes, slightly more than the limit.
    const size_t limit = 256 * 1024;
    struct Case {
        std::string body;
        std::string payload;
    } cases[] = {
        {R"({"sdp":"v=0"})", R"({"sdp":"v=0"})"},
        {std::string(limit + 10, 'a'), std::string(limit, 'a')},
        // The cut falls inside a two-byte sequence, which is sent replaced.
        {std::string(limit - 1, 'a') + "\xC3\xA9", std::string(limit - 1, 'a') + "\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        hub->clearRequests();
        Response res = callWithBody(apiSessionSignal, {{"session_id", "s2"}, {"kind", "offer"}}, c.body);
        EXPECT_EQ(res.status, 200);
        ASSERT_TRUE(hub->waitFor("POST", "/session/signal"));
        json sent = hub->requestsTo("POST", "/session/signal").front().json();
        // nlohmann's dump throws on text that is not valid UTF-8 unless told to replace it, so the
        // case with the split character depends on that replacement.
        ASSERT_TRUE(sent.is_object()) << "the hub got no JSON";
        EXPECT_EQ(sent["session_id"], "s2");
        EXPECT_EQ(sent["kind"], "offer");
        // The payload stays text: even a body that is JSON arrives as a string and not as a nested
        // object.
        EXPECT_EQ(sent["payload"], c.payload);
    }
}

// The status passes through unchanged, but the body only when it is a JSON object within the size
// limit. Anything else becomes null, so the page always gets JSON to read.
TEST_F(HubTest, TheHubsStatusAndReplyAreRelayedWhateverTheyAre) {
    registerAs("ivan");
    // A reply of exactly 1048576 bytes is still relayed, and one byte more gives null. The frame
    // {"pad":""} takes 10 of the bytes, which is why the filler is n - 10 long.
    const size_t limit = 1 << 20;
    // A JSON object of exactly n bytes.
    auto objectOfSize = [](size_t n) { return R"({"pad":")" + std::string(n - 10, 'x') + R"("})"; };
    struct Case {
        const char *what;
        int status;
        std::string body;
        json relayed;
    } cases[] = {
        {"an object", 200, R"({"ok":true,"n":1})", {{"ok", true}, {"n", 1}}},
        {"an error object", 404, R"({"error":"no such friend"})", {{"error", "no such friend"}}},
        {"other JSON", 200, "[1,2]", nullptr},
        {"not JSON", 500, "oops", nullptr},
        {"an empty body", 503, "", nullptr},
        {"an object of 1 MiB", 200, objectOfSize(limit), {{"pad", std::string(limit - 10, 'x')}}},
        {"an object over 1 MiB", 200, objectOfSize(limit + 1), nullptr},
        {"a body far over 1 MiB", 200, objectOfSize(8 * limit), nullptr},
    };
    for (const Case &c : cases) {
        hub->answerText("/friends/add", c.status, c.body);
        Response res = callRoute(apiHubAdd, {{"who", "x"}});
        EXPECT_EQ(res.status, c.status) << c.what;
        EXPECT_EQ(res.get_header_value("Content-Type"), "application/json") << c.what;
        EXPECT_TRUE(res.body.ends_with("\n")) << c.what;
        EXPECT_EQ(bodyJSON(res), c.relayed) << c.what;
    }
}

TEST_F(HubTest, CallsOutsideSessionsStartABeatAndSessionCallsDoNot) {
    registerAs("jon");
    struct Case {
        void (*route)(const Request &, Response &);
        const char *name;
        bool beats;
    } cases[] = {
        {apiHubAdd, "add", true},
        {apiHubRespond, "respond", true},
        {apiHubInvite, "invite", true},
        {apiHubInviteRespond, "invite_respond", true},
        {apiSessionSignal, "session signal", false},
        {apiSessionPoll, "session poll", false},
        {apiSessionEnd, "session end", false},
    };
    for (const Case &c : cases) {
        // The beats of earlier cases stay in the list, so a new one shows only as a count above
        // this number.
        size_t before = beats();
        EXPECT_EQ(callRoute(c.route, {{"session_id", "s"}}).status, 200) << c.name;
        if (c.beats) {
            EXPECT_TRUE(hub->waitFor("POST", "/heartbeat", before + 1)) << c.name;
        } else {
            // When no beat is due there is nothing to wait for, so the test allows 300 ms for an
            // unwanted one to turn up.
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(beats(), before) << c.name;
        }
    }
}

// The status follows the emulator's process and not currentGame. That stays set during the whole
// test, and yet the beats before and after the run say online with an empty game.
TEST_F(HubTest, TheHeartbeatReportsTheGameWhileItRunsAndOnlineOnceItEnded) {
    registerAs("kim");
    CurrentGame saved;
    {
        // hubLock guards currentGame. The inner block gives the lock back before any beat runs
        // below.
        std::lock_guard lock(hubLock);
        saved = currentGame;
        currentGame = {"Getaway.iso", "Getaway"};
    }
    // The game-service profile in use rides along.
    const gsIdentity me = gsLoad();
    // With empty values the comparison below would also accept a beat that sent blanks for the two
    // fields.
    ASSERT_FALSE(me.profileid.empty() || me.nick.empty());
    // Returns true for the expected beat and otherwise what was sent, so a failure prints the
    // body. If there was not exactly one beat, the count is returned instead.
    auto beatSays = [&](const char *status, const char *game) {
        hub->clearRequests();
        hubBeatOnce();
        if (beats() != 1u) return json(beats());
        json sent = hub->requestsTo("POST", "/heartbeat").front().json();
        json wanted = {{"status", status}, {"game", game}, {"gs_profileid", me.profileid}, {"gs_nick", me.nick}};
        return sent == wanted ? json(true) : sent;
    };
    // Back to no emulator.
    auto noGame = [] { noteEngineExited(noteEngineStarted(0, false), false); };
    // A start with pid 0 that is ended at once clears whatever emulator an earlier test left
    // noted.
    noGame();
    EXPECT_EQ(beatSays("online", ""), true) << "before any game";

    // However long it runs: the start's time plays no part.
    EngineStart game = startEngine("/bin/sleep", {"600"});
    ASSERT_GT(game.pid, 0) << game.err;
    // The returned value identifies this start and is what noteEngineExited takes further down.
    uint64_t start = noteEngineStarted(game.pid, false);
    EXPECT_EQ(beatSays("ingame", "Getaway"), true) << "while the game runs";

    ::kill(game.pid, SIGKILL);
    ::waitpid(game.pid, nullptr, 0);
    // The process has been waited for and is gone, but noteEngineExited has not been called yet,
    // so the beat has to notice the end of the game by itself.
    EXPECT_EQ(beatSays("online", ""), true) << "once it ended, before its watcher saw it";
    noteEngineExited(start, false);
    EXPECT_EQ(beatSays("online", ""), true) << "once it ended";

    // The emulator note and currentGame are shared by the whole process, so both are put back for
    // the tests that follow.
    noGame();
    std::lock_guard lock(hubLock);
    currentGame = saved;
}

// A row is announced when its link is pending and "outgoing" is not true in the sense of hubTrue.
// So "0" and 0 are requests from the other side, while "1", 3 and "TRUE" mark requests sent from
// here. Row 101 leaves the member out and row 110 sends it as null, and both count as incoming.
TEST_F(HubTest, APendingFriendRequestIsAnnouncedOncePerRun) {
    NotifyRecorder recorder;
    // Set before the first beat, since the notifier is looked up on PATH. Declared after the
    // recorder, it goes out of scope before the recorder's folder does.
    ScopedEnv path("PATH", recorder.pathValue());
    registerAs("lee");
    struct Case {
        const char *fid;
        const char *link;
        json outgoing;
        bool announced;
    } cases[] = {
        {"101", "pending", nullptr, true},  {"102", "pending", false, true}, {"103", "pending", "0", true},
        {"104", "pending", 0, true},        {"105", "pending", true, false}, {"106", "pending", "1", false},
        {"107", "pending", 3, false},       {"108", "pending", "TRUE", false},
        {"109", "accepted", nullptr, false}, {"110", "pending", nullptr, true},
    };
    json friends = json::array();
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        std::string fid = freshKey(c.fid), name = "friend-" + fid;
        // A null "outgoing" is left out of the row, but for one that sends it.
        json row = FakeHub::friendRow(fid, name, c.link, c.outgoing);
        // Compared with the bare number of the case, because fid already carries the suffix from
        // freshKey.
        if (std::string(c.fid) == "110") row["outgoing"] = nullptr;
        friends.push_back(row);
        if (c.announced) expected.push_back(noticeCall(name + " sent you a friend request"));
    }
    // The same list in every beat.
    for (int beat = 0; beat < 3; ++beat) beatWith({{"friends", friends}, {"invites", json::array()}});
    ASSERT_TRUE(eventually([&] { return recorder.calls().size() >= expected.size(); }));
    // Once the expected notices are there, a little more time lets a repeated one show up, for
    // instance from the second or third beat.
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> calls = recorder.calls();
    // Each notice is a process of its own and they may finish in any order, so the calls are
    // sorted. The expected list is in order already, its names starting with friend-101,
    // friend-102 and so on.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, expected);
}

// "Getaway, The (USA).iso" loses its extension and region and gets its article in front, giving
// "The Getaway", while "Sky Road" stays as it is. The entry that is no object is skipped without
// disturbing the others.
TEST_F(HubTest, AnInvitationIsAnnouncedOnceWithTheGamesDisplayTitle) {
    NotifyRecorder recorder;
    ScopedEnv path("PATH", recorder.pathValue());
    registerAs("mia");
    // A sender whose name begins with "-" is still plain text to notify-send.
    json invites = json::array({
        {{"id", freshKey("501")}, {"from_user", "nils"}, {"game", "Getaway, The (USA).iso"}},
        {{"id", freshKey("502")}, {"from_user", "-x"}, {"game", "Sky Road"}},
        "not an invitation",
    });
    for (int beat = 0; beat < 2; ++beat) beatWith({{"friends", json::array()}, {"invites", invites}});
    // Listed in sorted order, as "-" comes before "n". The leading "--" in each call ends the
    // options, which is what keeps "-x" from being read as one.
    std::vector<std::string> expected = {noticeCall("-x invited you to play Sky Road"),
                                         noticeCall("nils invited you to play The Getaway")};
    ASSERT_TRUE(eventually([&] { return recorder.calls().size() >= expected.size(); }));
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> calls = recorder.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, expected);
}

// The memory of announced notices holds noticeKeysKept keys. One id followed by that many newer
// ones pushes out exactly that first id.
TEST_F(HubTest, AHubSendingEverNewIdsMakesTheOldestNoticesForgotten) {
    auto beatInviting = [](const std::vector<std::string> &ids) {
        json invites = json::array();
        for (const std::string &id : ids) invites.push_back({{"id", id}, {"from_user", "flo"}, {"game", "Sky Road"}});
        return json{{"friends", json::array()}, {"invites", invites}};
    };
    std::string first = freshKey("flood");
    std::vector<std::string> flood;
    for (size_t i = 0; i < noticeKeysKept; ++i) flood.push_back(freshKey("flood"));
    // The notices are checked where the beat hands them over, so thousands
    // of them start no notifier.
    std::lock_guard lock(hubLock);
    // The lock is held from here to the end of the test, so no background beat can add keys
    // between these calls, whose results depend on their order.
    EXPECT_EQ(newNotices(beatInviting({first})).size(), 1u);
    EXPECT_EQ(newNotices(beatInviting(flood)).size(), noticeKeysKept);
    // The front of the flood is its oldest id. That it is still known shows that no more was
    // dropped than needed.
    EXPECT_EQ(newNotices(beatInviting({flood.front(), flood.back()})).size(), 0u) << "the newest are still known";
    // Must come last: announcing this id again takes up a place in the full memory and would push
    // out the oldest id of the flood.
    EXPECT_EQ(newNotices(beatInviting({first})).size(), 1u) << "the oldest was forgotten";
}

// Which of the eight requests wins is left open. What must hold is that the file and the memory
// name the same winner, with its name and its secret together. Repeating the race gives a wrong
// order of the two writes more chances to show.
TEST_F(HubTest, RegistrationsAtOnceLeaveTheFileHoldingTheOneInMemory) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::function<void()>> requests;
        for (int i = 0; i < 8; ++i)
            requests.push_back([i] {
                EXPECT_EQ(callRoute(apiHubRegister, {{"username", "racer" + std::to_string(i)}}).status, 200);
            });
        runTogether(requests);
        json saved = json::parse(readFile(config + "/hub.json"), nullptr, false);
        EXPECT_EQ(saved["username"], hubUsername()) << "round " << round;
        EXPECT_EQ(saved["secret"], hubSecret()) << "round " << round;
    }
    // Each registration starts a beat: all are done before the next test.
    EXPECT_TRUE(hub->waitFor("POST", "/heartbeat", 5 * 8, 20000));
}

// The state route serves what the latest successful beat brought and does not ask the hub itself.
// "reached" tells whether the latest beat got through, so old lists can be shown as old.
TEST_F(HubTest, TheStateAnswersFromMemoryAndKeepsTheLastListsMarkedOldWhileTheHubIsDown) {
    registerAs("olga");
    // The beat that the registration started stores its own lists; it must
    // not land after the ones below.
    std::this_thread::sleep_for(200ms);
    json friends = json::array({FakeHub::friendRow("201", "pia", "accepted", false, "ingame", "Sky Road"),
                                FakeHub::friendRow("202", "quin", "accepted", false, "offline")});
    json invites = json::array({{{"id", "i1"}, {"from_user", "pia"}, {"game", "Sky Road"}}});
    json sessions = json::array({{{"session_id", "s9"}, {"with", "pia"}}});
    // The reply also has a member "other". It is absent from the expected state, since only the
    // known lists are passed on.
    beatWith({{"friends", friends}, {"invites", invites}, {"sessions", sessions}, {"other", 1}});
    json expected = {{"registered", true},
                     {"me", {{"username", "olga"}, {"friend_code", json::parse(readFile(config + "/hub.json"))["friend_code"]}}},
                     {"friends", friends},
                     {"invites", invites},
                     {"sessions", sessions},
                     {"reached", true}};
    EXPECT_EQ(bodyJSON(callRoute(apiHubState)), expected);

    // A beat the hub refuses, or one that reaches no hub, keeps the lists
    // and says they are old, until a beat gets through again.
    expected["reached"] = false;
    // The refusal carries an empty friends list. That must not replace the stored one, because the
    // status says that the beat failed.
    hub->answerText("/heartbeat", 503, R"({"friends":[]})");
    hubBeatOnce();
    // Cleared after the beat, so any request found below was made by the state route.
    hub->clearRequests();
    EXPECT_EQ(bodyJSON(callRoute(apiHubState)), expected);
    EXPECT_TRUE(hub->requests().empty()) << "the state asked the hub";

    // Brings "reached" back to true, so that the false after the next beat can only come from the
    // hub that cannot be reached.
    beatWith({{"friends", friends}, {"invites", invites}, {"sessions", sessions}});
    EXPECT_EQ(bodyJSON(callRoute(apiHubState))["reached"], true);
    // No background beat may be running while hubBase is swapped, or it could go to the wrong
    // address.
    waitForBackgroundWork();
    settings.hubBase = "http://127.0.0.1:" + std::to_string(testnet::freePort());
    hubBeatOnce();
    settings.hubBase = hub->baseURL();
    EXPECT_EQ(bodyJSON(callRoute(apiHubState)), expected);

    // Null members keep the defaults; a missing "sessions" is left out.
    expected["reached"] = true;
    // A null list and an absent one differ: "friends" falls back to an empty array, while
    // "sessions" disappears from the state instead of keeping s9 from the beat before.
    beatWith({{"friends", nullptr}, {"invites", invites}});
    expected["friends"] = json::array();
    expected.erase("sessions");
    EXPECT_EQ(bodyJSON(callRoute(apiHubState)), expected);
}

// "refused" follows the latest beat: a 401 sets it, a 503 clears it although the hub still counts
// as not reached, and a 200 clears it and sets "reached". The member is absent when there is no
// refusal.
TEST_F(HubTest, ABeatRefusedWith401SaysTheHubNoLongerKnowsTheNameUntilItIsRegisteredAgain) {
    registerAs("nora");
    // The beat started by the registration must be taken in first, or it could overwrite the
    // result of a scripted one.
    std::this_thread::sleep_for(200ms);
    struct Step {
        int status;
        bool reached, refused;
    } steps[] = {{401, false, true}, {503, false, false}, {401, false, true}, {200, true, false}};
    for (const Step &s : steps) {
        hub->answerText("/heartbeat", s.status, R"({"ok":false,"error":"who?"})");
        // Comes after answerText, so that the successful beat gets a proper list in place of the
        // error body.
        if (s.status == 200) hub->setBeat({{"friends", json::array()}});
        hubBeatOnce();
        json state = bodyJSON(callRoute(apiHubState));
        EXPECT_EQ(state["reached"], s.reached) << s.status;
        EXPECT_EQ(state.value("refused", false), s.refused) << s.status;
    }

    // Registering again clears the refusal and the old name's lists at once.
    hub->answerText("/heartbeat", 401, "{}");
    hubBeatOnce();
    // The new registration starts a beat at once. If the hub still answered 401, that beat could
    // set the refusal again before the state is read.
    hub->setBeat({{"friends", json::array({FakeHub::friendRow("401", "ola", "accepted", false, "online")})}});
    Response res = callRoute(apiHubRegister, {{"username", "nora2"}});
    ASSERT_EQ(res.status, 200) << res.body;
    // Read without waiting for the new beat, since the registration itself has to clear the
    // refusal.
    json state = bodyJSON(callRoute(apiHubState));
    EXPECT_FALSE(state.contains("refused")) << state;
    EXPECT_EQ(state["me"]["username"], "nora2");
    ASSERT_TRUE(hub->waitFor("POST", "/heartbeat"));
    // Lets the beat finish, so that it does not reach into the next test.
    waitForBackgroundWork();
}

TEST_F(HubTest, SupportRelaysOneJSONObjectAndRefusesAnythingElse) {
    registerAs("pete");
    // Besides texts that are no single object, the list ends with a proper object of 65536 + 10 =
    // 65546 bytes. It is refused for its size, not cut short as a session signal would be.
    for (std::string body : {std::string(""), std::string("[1]"), std::string("\"text\""), std::string("{\"a\":"),
                             std::string("{} {}"), R"({"pad":")" + std::string(64 * 1024, 'x') + R"("})"}) {
        Response res = callWithBody(apiSupport, {}, body);
        EXPECT_EQ(res.status, 400) << body.substr(0, 20);
        EXPECT_EQ(res.body, "could not read that\n");
    }
    // The refusals come from the launcher itself, before the hub is asked.
    EXPECT_TRUE(hub->requestsTo("POST", "/support").empty());

    json message = {{"subject", "help"}, {"text", "the game does not start"}};
    Response res = callWithBody(apiSupport, {}, message.dump());
    EXPECT_EQ(res.status, 200);
    ASSERT_EQ(hub->requestsTo("POST", "/support").size(), 1u);
    EXPECT_EQ(hub->requestsTo("POST", "/support").front().json(), message);
}

namespace {

// The launcher as a process with the fake hub at KD_HUB and a recording
// notify-send first on its PATH.
class HubLauncherTest : public AccountLauncherTest {
  protected:
    void startWithHub(std::map<std::string, std::string> env = {}) {
        // An address given by the test wins, as try_emplace does not overwrite it. PATH is always
        // set, so no test can start a real notifier.
        env.try_emplace("KD_HUB", hub.baseURL());
        env["PATH"] = notices.pathValue();
        start(env);
    }
    void writeHubFile(const std::string &text) {
        // The folder may not exist yet when the file is written ahead of the launcher's first
        // start.
        std::filesystem::create_directories(config);
        std::ofstream(configFile("hub.json")) << text;
    }
    // These routes take their values from the query, so the body stays empty.
    httplib::Result postTo(const std::string &path) { return post(path, ""); }

    FakeHub hub;
    NotifyRecorder notices;
};

// The secret is a distinctive text, so finding it in a log cannot be a coincidence.
const char *const registeredFile = R"({"username":"rita","secret":"s3cret-of-rita","friend_code":"FC-9"})";

} // namespace

// A registration counts only if its secret is text and not empty. A damaged file is treated like
// an absent one and does not keep the launcher from starting.
TEST_F(HubLauncherTest, WithoutARegistrationTheRoutesAnswer401AndNothingBeats) {
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"no file", ""},
        {"not JSON", "{\"username\":"},
        {"an empty secret", R"({"username":"u","secret":"","friend_code":"F"})"},
        {"a secret that is no text", R"({"username":"u","secret":5,"friend_code":"F"})"},
    };
    for (const Case &c : cases) {
        // The config folder is kept between the cases, so the file of the case before has to go.
        std::filesystem::remove(configFile("hub.json"));
        if (!c.file.empty()) writeHubFile(c.file);
        startWithHub();
        httplib::Result state = get("/api/hub/state");
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(json::parse(state->body), json({{"registered", false}})) << c.what;
        for (const char *path : {"/api/hub/add?who=x", "/api/session/poll?session_id=s", "/api/hub/invite"}) {
            httplib::Result res = postTo(path);
            ASSERT_TRUE(res) << c.what;
            EXPECT_EQ(res->status, 401) << c.what << " " << path;
            EXPECT_EQ(res->body, "not registered\n") << c.what << " " << path;
        }
        // A registered launcher beats right after its start, so 300 ms without any request shows
        // that this one does not.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(hub.requests().empty()) << c.what;
    }
}

TEST_F(HubLauncherTest, ARegistrationOnDiskBeatsAtOnceAndTheSecretIsNeverLogged) {
    writeHubFile(registeredFile);
    // Gives the beat a profile that differs from the shared one, to show that the launcher reads
    // it from the file.
    std::ofstream(configFile("gamespy.json")) << R"({"profileid":"555666777","nick":"ana"})";
    // Lists are served as they were before the first beat answers.
    hub.answerText("/heartbeat", 500, "{}");
    startWithHub();
    ASSERT_TRUE(hub.waitFor("POST", "/heartbeat"));
    RecordedRequest beat = hub.requestsTo("POST", "/heartbeat").front();
    EXPECT_EQ(beat.header("X-OW-Token"), "s3cret-of-rita");
    EXPECT_EQ(beat.json(),
              json({{"status", "online"}, {"game", ""}, {"gs_profileid", "555666777"}, {"gs_nick", "ana"}}));

    // The refused beat has been taken once the state says so.
    json state;
    // The hub having received the beat does not mean that the launcher has handled the answer,
    // hence the polling. The default of true makes a state without the member count as not ready.
    ASSERT_TRUE(eventually([&] {
        httplib::Result res = get("/api/hub/state");
        state = res ? json::parse(res->body, nullptr, false) : json();
        return state.is_object() && state.value("reached", true) == false;
    })) << state;
    // "sessions" is absent here, not empty, since no beat has brought that list yet.
    EXPECT_EQ(state, json({{"registered", true},
                           {"me", {{"username", "rita"}, {"friend_code", "FC-9"}}},
                           {"friends", json::array()},
                           {"invites", json::array()},
                           {"reached", false}}));

    // A new registration, a friend request and relayed calls: none of them
    // leaves a secret in the log.
    hub.setBeat({{"friends", json::array({FakeHub::friendRow("301", "sam", "pending")})}});
    // The hub's next beats carry a pending request, so this registration leads to a desktop notice
    // as well as a new secret.
    httplib::Result registered = postTo("/api/hub/register?username=rita2");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 200);
    EXPECT_TRUE(postTo("/api/hub/add?who=sam"));
    ASSERT_TRUE(eventually([&] { return notices.calls().size() == 1; }));
    EXPECT_EQ(notices.calls().front(), noticeCall("sam sent you a friend request"));
    // Waiting for this line makes sure that the log has got past the registration and the notice
    // before it is searched for secrets.
    ASSERT_TRUE(eventually([&] { return appLog().find("[notify] friend request from sam") != std::string::npos; }));
    // Both secrets are looked for, the one read from the file and the one the hub has just handed
    // out, in the log file and on standard error.
    for (const std::string &secret : {std::string("s3cret-of-rita"), hub.lastSecret()}) {
        EXPECT_EQ(appLog().find(secret), std::string::npos) << secret;
        EXPECT_EQ(launcher->standardError().find(secret), std::string::npos) << secret;
    }
}

TEST_F(HubLauncherTest, AnUnreachableHubAnswers502) {
    writeHubFile(registeredFile);
    // A port that was just free, so nothing is expected to listen there. This entry replaces the
    // address of the fake hub.
    startWithHub({{"KD_HUB", "http://127.0.0.1:" + std::to_string(testnet::freePort())}});
    // The registration on disk gets the two other calls past the 401, and registering needs none,
    // so all three fail at the connection.
    for (const char *path : {"/api/hub/add?who=x", "/api/hub/register?username=x", "/api/session/end"}) {
        httplib::Result res = postTo(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 502) << path;
        EXPECT_EQ(res->body, "hub unreachable\n") << path;
    }
}

TEST_F(HubLauncherTest, SIGTERMTellsTheHubThatThisMachineLeftVoice) {
    writeHubFile(registeredFile);
    startWithHub();
    // The first beat shows that the launcher has read its registration. A signal sent sooner could
    // find it with no token to use.
    ASSERT_TRUE(hub.waitFor("POST", "/heartbeat"));
    launcher->signal(SIGTERM);
    ASSERT_TRUE(launcher->waitExit());
    EXPECT_EQ(launcher->exitStatus(), 0);
    std::vector<RecordedRequest> gone = hub.requestsTo("POST", "/voice/gone");
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.front().header("X-OW-Token"), "s3cret-of-rita");
    // The notice has no content of its own, so its body is the JSON null, and the token tells the
    // hub who left.
    EXPECT_EQ(gone.front().body, "null");
}

TEST_F(HubLauncherTest, SIGTERMWaitsAboutTwoSecondsForAHubThatNeverAnswers) {
    writeHubFile(registeredFile);
    // Far longer than the 10 s the test waits, so an exit in time can only come from the
    // launcher's own limit.
    hub.answerSlowly("/voice/gone", 60s, 200, {{"ok", true}});
    startWithHub();
    ASSERT_TRUE(hub.waitFor("POST", "/heartbeat"));
    // Taken before the signal, so the measured time covers the whole shutdown.
    auto sent = std::chrono::steady_clock::now();
    launcher->signal(SIGTERM);
    ASSERT_TRUE(launcher->waitExit(10000));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(launcher->exitStatus(), 0);
    EXPECT_TRUE(hub.waitFor("POST", "/voice/gone"));
    // The lower bound shows that the hub was given its chance to answer. The upper one leaves room
    // for the rest of the shutdown on a slow machine.
    EXPECT_GE(waited, 1.8);
    EXPECT_LT(waited, 6.0);
}

namespace {

// The launcher with an engine and a game to play, together with a hub that records the beats this
// leads to.
class HubRoadTest : public RoadLauncherTest {
  protected:
    FakeHub hub;
};

} // namespace

TEST_F(HubRoadTest, AStartedGameBeatsAtOnceAsInGameWithItsTitleAndAsOnlineWhenItEnds) {
    std::filesystem::create_directories(config);
    std::ofstream(configFile("hub.json")) << registeredFile;
    // Makes the engine stay up until it is killed below, so the end of the game comes at a moment
    // the test chooses.
    engine.behave("run hang");
    // A fatal failure inside startRoad ends only that helper. The macro makes it end the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(
        startRoad({{"KD_HUB", hub.baseURL()}, {"KD_GS_PROFILEID", "222333444"}, {"KD_GS_NICK", "zed"}}));
    ASSERT_TRUE(hub.waitFor("POST", "/heartbeat"));
    httplib::Result res = play();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Sooner than the next beat of the 8 s loop.
    EXPECT_TRUE(hub.waitFor(
        [](const RecordedRequest &r) {
            // The whole body is compared, so the beat must carry the game's title and the profile
            // from the two variables, and nothing else.
            return r.path == "/heartbeat" && r.json() == json({{"status", "ingame"},
                                                                {"game", "Game"},
                                                                {"gs_profileid", "222333444"},
                                                                {"gs_nick", "zed"}});
        },
        1, 4000));

    // The engine's record of its start is read for the pid below, so it has to be there first.
    ASSERT_TRUE(engine.waitForStarts(1));
    // The beat from before the game was an online one and is still in the list. Without clearing
    // it, the wait below would be satisfied before the game ended.
    hub.clearRequests();
    ::kill(engine.starts().at(0).value("pid", 0), SIGKILL);
    // The 4 s limit is half the loop's 8 s, so waiting for the loop alone would often be too late.
    // The end of the game has to start a beat of its own.
    EXPECT_TRUE(hub.waitFor(
        [](const RecordedRequest &r) {
            return r.path == "/heartbeat" && r.json() == json({{"status", "online"},
                                                                {"game", ""},
                                                                {"gs_profileid", "222333444"},
                                                                {"gs_nick", "zed"}});
        },
        1, 4000));
}
