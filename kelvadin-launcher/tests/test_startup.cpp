// The launcher as a running program: start-up, the second-instance probe,
// ports, signals, and the web service on its socket.
#include "logging.h"
#include "startup.h"
#include "support/account_launcher.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

namespace {

// A loopback listener that answers every connection with fixed bytes, or
// never answers when the bytes are empty.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::string answer) : answer(std::move(answer)) {
        // Shares its port, as the HTTP library's servers do by default.
        fd = testnet::listenLoopback(port, 0, true);
        // Started last, because the thread uses fd and the answer at once.
        worker = std::thread([this] { run(); });
    }
    // The order matters. The flag is set first, then the shutdown wakes the worker from accept so
    // that join can return. The held connections are closed after the join, when no other thread
    // uses the list, and the listening socket goes last so its number cannot be reused under a
    // running accept.
    ~ScriptedServer() {
        stopping = true;
        ::shutdown(fd, SHUT_RDWR);
        worker.join();
        for (int c : held) ::close(c);
        ::close(fd);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    int port = 0;

  private:
    void run() {
        while (!stopping) {
            int c = ::accept(fd, nullptr, nullptr);
            // The shutdown in the destructor makes accept fail, which is how the thread normally
            // ends.
            if (c < 0) return;
            if (answer.empty()) {
                // Kept open without a byte sent, so the client sees a live connection and has to
                // give up by its own time limit. Closing it would end the wait early.
                held.push_back(c);
                continue;
            }
            // The request is read but not looked at. Closing a socket with unread bytes can reset
            // the connection and cost the client the answer. MSG_NOSIGNAL turns a client that has
            // already left into a failed send instead of a signal that would end the test process.
            char buf[2048];
            ::recv(c, buf, sizeof buf, 0);
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    std::string answer;
    int fd = -1;
    // Written by the destructor's thread and read by the worker, hence atomic.
    std::atomic<bool> stopping{false};
    // Belongs to the worker until it is joined, and to the destructor after that.
    std::vector<int> held;
    std::thread worker;
};

// The length is taken from the body, 20 for the launcher's own text, so the client knows where the
// answer ends without waiting for the close.
std::string okAnswer(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// White space around the text is ignored, but the rest must be equal and not merely begin the
// same: "and more" still lies within 64 bytes and is refused. The chunked row joins 9 and 11 bytes
// into the 20 expected. With 64 spaces in front, the name starts just past the part that is read.
TEST(IsOurServer, AcceptsOnlyTheLauncherAnswerWithinItsFirst64Bytes) {
    struct Case {
        std::string answer;
        bool ours;
    } cases[] = {
        {okAnswer("kelvadin-launcher-v1"), true},
        {okAnswer("  kelvadin-launcher-v1\r\n"), true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nkelvadin-\r\nb\r\nlauncher-v1\r\n0\r\n\r\n", true},
        {okAnswer("kelvadin-launcher-v2"), false},
        {okAnswer("kelvadin-launcher-v1 and more"), false},
        {okAnswer(std::string(64, ' ') + "kelvadin-launcher-v1"), false},  // cut before the text
        {okAnswer(""), false},
        {"not http at all", false},
    };
    for (const Case &c : cases) {
        // A fresh server on its own port for each row; it is stopped when the row ends.
        ScriptedServer server(c.answer);
        EXPECT_EQ(isOurServer(server.address()), c.ours) << c.answer;
    }
}

TEST(IsOurServer, GivesUpOnAServerThatNeverAnswersOrAClosedPort) {
    // An empty answer makes the server hold the connection, so the probe returning at all shows
    // that it has a time limit.
    ScriptedServer silent("");
    EXPECT_FALSE(isOurServer(silent.address()));
    // Nothing listens on a port that was just found free, so here the connection itself fails.
    EXPECT_FALSE(isOurServer("127.0.0.1:" + std::to_string(testnet::freePort())));
}

// One launcher serves every test of this suite.
class RunningLauncher : public ::testing::Test {
  protected:
    // The port is picked here and handed over through KD_PORT, so the tests know where to connect.
    // Because process and log are shared, tests that search the log use marker texts of their own.
    static void SetUpTestSuite() {
        port = testnet::freePort();
        launcher = new LauncherProcess({{"KD_PORT", std::to_string(port)}});
        ASSERT_TRUE(launcher->waitServing(port)) << launcher->standardError();
    }
    static void TearDownTestSuite() {
        delete launcher;
        // Cleared after the delete, so the static pointer does not outlive the process object it
        // owned.
        launcher = nullptr;
    }
    static std::string get(const std::string &path, const std::string &headers = "") {
        return testnet::get(port, path, headers);
    }
    static inline int port = 0;
    static inline LauncherProcess *launcher = nullptr;
};

TEST_F(RunningLauncher, WhoamiAnswersTheExactText) {
    std::string answer = get("/whoami");
    EXPECT_EQ(testnet::statusOf(answer), 200);
    // This is the same text that isOurServer accepts, so changing one side alone would stop a
    // second start from recognising a running launcher.
    EXPECT_EQ(testnet::bodyOf(answer), "kelvadin-launcher-v1");
    EXPECT_NE(answer.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
}

TEST_F(RunningLauncher, UnknownPathsGetThe404PageWithoutCaching) {
    // A trailing slash makes /api/library/ a different, unknown path, a folder such as /fonts/
    // gives no listing, and a path that climbs out with ".." gets the same page as any other miss.
    for (const char *path : {"/api/nothing", "/api/library/", "/missing.png", "/fonts/", "/../etc/passwd"}) {
        std::string answer = get(path);
        EXPECT_EQ(testnet::statusOf(answer), 404) << path;
        EXPECT_EQ(testnet::bodyOf(answer), "404 page not found\n") << path;
        EXPECT_NE(answer.find("Cache-Control: no-store, must-revalidate\r\n"), std::string::npos) << path;
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << path;
    }
}

TEST_F(RunningLauncher, TheRootServesThePage) {
    std::string answer = get("/");
    EXPECT_EQ(testnet::statusOf(answer), 200);
    EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Cache-Control: no-store, must-revalidate\r\n"), std::string::npos);
    EXPECT_NE(testnet::bodyOf(answer).find("<html"), std::string::npos);
}

TEST_F(RunningLauncher, ClientLogFoldsLineBreaksAndKeepsTheFirst200Bytes) {
    std::string msg;
    for (int i = 0; i < 2000; ++i) msg += static_cast<char>('a' + i % 26);
    // Both breaks lie within the first 200 bytes, so they fall in the part that is kept.
    msg[3] = '\n';
    msg[7] = '\r';
    // Encoded because a raw line break would end the request line.
    std::string encoded = httplib::detail::encode_query_param(msg);
    // The parameter is given twice, and only the first value may reach the log.
    std::string answer = get("/api/clientlog?msg=" + encoded + "&msg=second");
    EXPECT_EQ(testnet::statusOf(answer), 200);
    EXPECT_EQ(testnet::bodyOf(answer), "ok");
    // Each break turns into one space, so the length stays 200: the line begins "abc efg i". The
    // newline searched for right after the text proves the cut.
    std::string expected = msg.substr(0, 200);
    expected[3] = expected[7] = ' ';
    std::string log = launcher->appLog();
    EXPECT_NE(log.find("[guest-ui] " + expected + "\n"), std::string::npos);
    EXPECT_EQ(log.find("second"), std::string::npos);
}

// Every request connects to the right port and differs only in its headers. The first host has a
// digit too many, so 5000 would become 50000; the others are another loopback address, a name
// without a port, an origin on another port and a cross-site mark.
TEST_F(RunningLauncher, RefusedRequestsReachNoHandler) {
    std::string p = std::to_string(port);
    struct Case {
        std::string host, headers;
    } cases[] = {
        {"127.0.0.1:" + p + "0", ""},
        {"127.0.0.2:" + p, ""},
        {"localhost", ""},
        {"127.0.0.1:" + p, "Origin: http://127.0.0.1:" + p + "1\r\n"},
        {"127.0.0.1:" + p, "Sec-Fetch-Site: cross-site\r\n"},
    };
    for (const Case &c : cases) {
        std::string answer = testnet::get(port, "/api/clientlog?msg=refused-entry", c.headers, c.host);
        EXPECT_EQ(testnet::statusOf(answer), 403) << c.host << c.headers;
        EXPECT_EQ(testnet::bodyOf(answer), "forbidden\n");
    }
    // The client log route would have written this text, so its absence shows that the requests
    // were stopped before the handler.
    EXPECT_EQ(launcher->appLog().find("refused-entry"), std::string::npos);
}

// The rows are a line that is no request, a request line without a version, a target of over 20000
// bytes and a header of over 70000. Each must get its own status.
TEST_F(RunningLauncher, BadRequestsGetAStatusAndTheServiceGoesOn) {
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {"garbage\r\n\r\n", 400},
        {"GET /whoami\r\n\r\n", 400},
        {"GET /whoami?q=" + std::string(20000, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\n\r\n",
         414},
        {"GET /whoami HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX: " + std::string(70000, 'y') +
             "\r\n\r\n",
         431},
    };
    for (const Case &c : cases) {
        std::string answer = testnet::exchange(port, c.request);
        EXPECT_EQ(testnet::statusOf(answer), c.status) << c.request.substr(0, 40);
        // An ordinary request after each bad one shows that the service was not brought down or
        // blocked by it.
        EXPECT_EQ(testnet::bodyOf(get("/whoami")), "kelvadin-launcher-v1");
    }
}

// Each connection sends the 22 bytes of a request line and then stops, so the server is left
// waiting for headers. If each one tied up a thread from a small pool, the complete request below
// would have to wait for them. They stay open until it has been answered.
TEST_F(RunningLauncher, IdleConnectionsDoNotStarveNewRequests) {
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::send(fd, "GET /whoami HTTP/1.1\r\n", 22, MSG_NOSIGNAL);  // and never the rest
        idle.push_back(fd);
    }
    EXPECT_EQ(testnet::bodyOf(get("/whoami")), "kelvadin-launcher-v1");
    for (int fd : idle) ::close(fd);
}

TEST(LauncherStartup, LogsItsStartInTheConfigFolderOfAGamesFolderWithATrailingSlash) {
    int port = testnet::freePort();
    std::string games = makeTempFolder();
    {
        // The config folder is the parent of the games folder, so app.log lands directly in the
        // temporary folder despite the trailing slash. The logged games= text keeps the slash as
        // given.
        LauncherProcess launcher({{"KD_PORT", std::to_string(port)}, {"KD_GAMES_DIR", games + "/games/"}});
        ASSERT_TRUE(launcher.waitServing(port));
        std::string log = readFile(games + "/app.log");
        // The start line has to open the log: date, time with six decimals, tag, then the text.
        std::regex first(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \[app\] The Orvane Project starting on linux\n)");
        EXPECT_TRUE(std::regex_search(log, first)) << log;
        std::string serving = "The Orvane Project launcher on http://127.0.0.1:" + std::to_string(port) +
                              "  (bench=http://catalogue.orvane.invalid:8900 games=" + games + "/games/)\n";
        EXPECT_NE(log.find(serving), std::string::npos) << log;
        // The same line goes to the log file and to standard error.
        EXPECT_NE(launcher.standardError().find(serving), std::string::npos);
    }
    std::filesystem::remove_all(games);
}

TEST(LauncherStartup, TerminationSignalsEndWithStatusZero) {
    for (int sig : {SIGTERM, SIGINT}) {
        int port = testnet::freePort();
        LauncherProcess launcher({{"KD_PORT", std::to_string(port)}});
        ASSERT_TRUE(launcher.waitServing(port));
        launcher.signal(sig);
        ASSERT_TRUE(launcher.waitExit());
        // A status of 0 means that the program caught the signal and left by itself, since a
        // process killed by a signal has no ordinary exit status.
        EXPECT_EQ(launcher.exitStatus(), 0) << sig;
    }
}

TEST(LauncherStartup, ABusyPortThatIsNoLauncherEndsWithoutTryingOthers) {
    // It accepts and stays silent, so the port is taken but the probe finds no launcher behind it.
    ScriptedServer busy("");
    LauncherProcess launcher({{"KD_PORT", std::to_string(busy.port)}});
    ASSERT_TRUE(launcher.waitExit());
    EXPECT_EQ(launcher.exitStatus(), 0);
    EXPECT_NE(launcher.appLog().find("could not bind any port\n"), std::string::npos);
    // This line is written when a launcher serves, so its absence shows that no other port was
    // taken instead.
    EXPECT_EQ(launcher.appLog().find("launcher on"), std::string::npos);
}

TEST(LauncherStartup, ASecondStartNamesTheRunningLauncherAndEndsLeavingItsLogWhole) {
    int port = testnet::freePort();
    LauncherProcess first({{"KD_PORT", std::to_string(port)}});
    ASSERT_TRUE(first.waitServing(port));
    // Taken once the first launcher is serving, as the text that must survive the second start.
    const std::string before = first.appLog();
    ASSERT_NE(before.find("launcher on http://"), std::string::npos) << before;

    // The same port lets the second start find the first, and a games folder under the first one's
    // config folder makes both write to one app.log.
    LauncherProcess second({{"KD_PORT", std::to_string(port)}, {"KD_GAMES_DIR", first.configFolder() + "/games"}});
    ASSERT_TRUE(second.waitExit()) << "a second start without a window never ended";
    EXPECT_EQ(second.exitStatus(), 0);
    const std::string named = "launcher already running on http://127.0.0.1:" + std::to_string(port) + "\n";
    EXPECT_NE(second.standardError().find("[app] second start: " + named), std::string::npos)
        << second.standardError();

    // The running launcher's lines stay, the second start's follow them, and
    // its own later lines go after both.
    EXPECT_EQ(testnet::bodyOf(testnet::get(port, "/api/clientlog?msg=after-the-second")), "ok");
    const std::string after = first.appLog();
    // Zero means that the log still begins with the whole earlier text, so nothing was cut or
    // rewritten.
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << after;
    // Searching from the old length finds only what was added since.
    size_t secondLine = after.find(named, before.size());
    ASSERT_NE(secondLine, std::string::npos) << after;
    EXPECT_GT(after.find("[guest-ui] after-the-second\n"), secondLine) << after;
    EXPECT_EQ(after.find("starting on linux", before.size()), std::string::npos) << after;
    EXPECT_EQ(testnet::bodyOf(testnet::get(port, "/whoami")), "kelvadin-launcher-v1");
}

using StateFiles = AccountLauncherTest;

// Each folder gets a subfolder, so it is not empty and cannot simply be removed like an empty one.
// They must exist before start(), so that the launcher meets them from its first read on.
TEST_F(StateFiles, AFolderInPlaceOfAStateFileCountsAsAMissingOne) {
    for (const char *name : {"account.json", "device.json", "controls.json", "picture-auto.json", "picture.txt",
                             "mousespeed.txt", "library.json"})
        std::filesystem::create_directories(configFile(name) + "/inside");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char *path : {"/api/account/status", "/api/library", "/api/controls/config",
                             "/api/controls?id=Game%20(USA).iso", "/api/picture", "/api/mousespeed"}) {
        httplib::Result res = get(path);
        // An empty result means that no answer came at all; it is checked first because res->
        // below needs one.
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    }
    EXPECT_TRUE(launcher->running());
}

// The log of the test process itself, in a config folder of its own.
class AppLog : public InProcessTest {
  protected:
    // The base class goes first, so that the config folder is in place when the log is set up.
    void SetUp() override {
        InProcessTest::SetUp();
        setupLogging();
    }
    void TearDown() override {
        // The limit outlives the test object, so it is set to 10 MiB here; otherwise the small
        // limit of one test would silence the log in later ones.
        setLogLimit(10 << 20);
        InProcessTest::TearDown();
    }
    std::string log() const { return readFile(config + "/app.log"); }
};

TEST_F(AppLog, EachValueIsCutTo200BytesButNeverInsideACharacter) {
    const std::string ascii(300, 'a');
    std::string wide;
    while (wide.size() < 300) wide += "\xC3\xA9";  // two bytes each, the 200th byte starts one
    // The x moves every two-byte character to an odd offset, so byte 200 would split one. The cut
    // falls back to 199: the x and 99 whole characters.
    std::string shifted = "x" + wide;
    logf("[test] plain %v end", ascii);
    logf("[test] quoted %q end", ascii);
    // Each value has its own 200 bytes, and the two do not share one allowance. The quotes that %q
    // adds above are not counted either.
    logf("[test] two %s|%s end", ascii, ascii);
    logf("[test] wide %s end", shifted);
    std::string text = log();
    EXPECT_NE(text.find("[test] plain " + ascii.substr(0, 200) + " end\n"), std::string::npos);
    EXPECT_NE(text.find("[test] quoted \"" + ascii.substr(0, 200) + "\" end\n"), std::string::npos);
    EXPECT_NE(text.find("[test] two " + ascii.substr(0, 200) + "|" + ascii.substr(0, 200) + " end\n"),
              std::string::npos);
    EXPECT_NE(text.find("[test] wide " + shifted.substr(0, 199) + " end\n"), std::string::npos);
}

TEST_F(AppLog, PastItsLimitTheLogSaysSoOnceAndKeepsOnlyErrors) {
    const size_t limit = 4096;
    setLogLimit(limit);
    // Even the shortest of these lines has 27 bytes with its newline, so 200 of them exceed 5400
    // and pass the limit of 4096 before any time stamp is counted.
    for (int i = 0; i < 200; ++i) logf("[test] line %d of the flood", i);
    logErrorf("[test] a failure after the limit: %v", "cause");
    logf("[test] one more ordinary line");
    std::string text = log();
    // The note and the errors may go past the limit, so the bound is twice its size and not the
    // limit itself.
    EXPECT_LT(text.size(), 2 * limit);
    EXPECT_NE(text.find("[test] line 0 of the flood\n"), std::string::npos);
    EXPECT_EQ(text.find("[test] line 199 of the flood"), std::string::npos);
    EXPECT_EQ(text.find("one more ordinary line"), std::string::npos);
    EXPECT_NE(text.find("[test] a failure after the limit: cause\n"), std::string::npos);
    const std::string note = "the log reached its limit";
    size_t first = text.find(note);
    ASSERT_NE(first, std::string::npos);
    // Starting one past the first match finds a second note if there is one.
    EXPECT_EQ(text.find(note, first + 1), std::string::npos);
    // The note belongs to the moment the limit is passed, so it stands before the later error.
    EXPECT_LT(first, text.find("a failure after the limit"));
}
