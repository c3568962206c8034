// Requests that cannot hang a running launcher: bodies without a length,
// slow and idle clients, the bound on connections, body and head limits,
// ranges, and the methods each route takes.
#include "support/account_launcher.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every route that changes state.
const char *const changingRoutes[] = {
    "/api/account/login", "/api/account/register", "/api/account/logout", "/api/account/claim",
    "/api/download",      "/api/cancel",           "/api/delete",         "/api/play",
    "/api/prepare",       "/api/controls/set",     "/api/controls/permission", "/api/picture/set",
    "/api/picture/seen",  "/api/update/apply",     "/api/track",          "/api/online/prepare",
    "/api/overlay",       "/api/bootfs",           "/api/voice/micsettings", "/api/coplay/drive",
    "/api/coplay/stop",   "/api/coplay/press",  "/api/coplay/testnav",   "/api/coplay/testconnect",
};

// Gives the tests a bare socket, so they can send partial, slow or malformed requests that an HTTP
// client would not produce. The caller owns the descriptor and closes it; -1 means no connection,
// with nothing left to close.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The launcher may close while a test is still sending. MSG_NOSIGNAL turns the SIGPIPE that would
// end the test program into an error, which is ignored because the tests judge by what they read
// back.
void sendText(int fd, const std::string &text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// What arrives until the peer closes or the time passes.
std::string readFor(int fd, std::chrono::milliseconds time, bool *closed = nullptr) {
    std::string got;
    // Fixed once, so a peer that keeps sending small pieces cannot stretch the wait.
    auto deadline = Clock::now() + time;
    if (closed) *closed = false;
    for (;;) {
        // Worked out anew for each poll. Less than a whole millisecond is cut to 0 and ends the
        // wait.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        // Running out of time returns what has arrived and leaves closed false, which is how
        // callers tell an open connection from an ended one.
        if (left <= 0 || ::poll(&p, 1, left) <= 0) return got;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is an orderly end by the peer; a negative result, such as a reset, counts as closed
        // too.
        if (n <= 0) {
            if (closed) *closed = true;
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
}

// True when the peer has closed the connection (it may have sent first).
bool closedBy(int fd, Clock::time_point deadline) {
    // Whatever arrives meanwhile is read and dropped. A deadline already past gives false without
    // looking at the socket, even if the peer has closed it.
    bool closed = false;
    readFor(fd, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), &closed);
    return closed;
}

// Writes a chunk's size as chunked framing wants it, in hexadecimal without a prefix: 28 becomes
// "1c". A 64-bit number needs at most 16 digits and the final zero, so 20 bytes are enough.
std::string hex(size_t number) {
    char text[20];
    std::snprintf(text, sizeof text, "%zx", number);
    return text;
}

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Requests : public AccountLauncherTest {
  protected:
    // After a fatal failure in SetUp googletest skips the test body, so no test here runs against
    // a launcher that did not start.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
    // Ends with its own line break, so callers can append another header or the blank line that
    // closes the head.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
    // Asked at the end of several tests to show that the launcher still serves after the abuse.
    std::string whoami() { return testnet::bodyOf(testnet::get(port, "/whoami")); }
};

} // namespace

TEST_F(Requests, APostWithoutALengthHasNoBodyAndAnswersAtOnce) {
    for (const char *route : changingRoutes) {
        std::string answer = testnet::exchange(port, std::string("POST ") + route + " HTTP/1.1\r\n" + host() + "\r\n");
        // A status of 0 means no answer came. Other than that only 405 is refused here: a route
        // may well reject a request without parameters, as long as it takes POST and does not wait
        // for a body.
        int status = testnet::statusOf(answer);
        EXPECT_NE(status, 0) << route << " did not answer";
        EXPECT_NE(status, 405) << route;
    }
}

TEST_F(Requests, StateChangingRoutesRefuseEveryMethodButPost) {
    // The games folder comes with the first import or download, after the service answers.
    std::filesystem::create_directories(config + "/games");
    // Gives the refused requests something to damage: the query below names this file for the
    // delete route and a new choice for the picture route, and both are checked after the loop.
    std::ofstream(config + "/games/Kite.iso") << "image";
    for (const char *route : changingRoutes)
        for (const char *method : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
            std::string answer = testnet::exchange(
                port, std::string(method) + " " + route + "?id=Kite.iso&v=smoothest HTTP/1.1\r\n" + host() +
                          "Connection: close\r\n\r\n");
            EXPECT_EQ(testnet::statusOf(answer), 405) << method << " " << route;
            // The line break is part of the search, so a longer list such as "POST, PUT" does not
            // match.
            EXPECT_NE(answer.find("Allow: POST\r\n"), std::string::npos) << method << " " << route;
        }
    // Nothing changed.
    EXPECT_TRUE(std::filesystem::exists(config + "/games/Kite.iso"));
    EXPECT_NE(nlohmann::json::parse(get("/api/picture")->body).value("choice", ""), "smoothest");

    // The reverse check: routes that only read refuse POST, and one that both reads and writes
    // refuses PUT and names all the methods it takes.
    struct Case {
        const char *method, *path, *allow;
    } others[] = {
        {"POST", "/api/library", "GET, HEAD"},
        {"POST", "/whoami", "GET, HEAD"},
        {"PUT", "/api/mousespeed", "GET, HEAD, POST"},
    };
    for (const Case &c : others) {
        std::string answer = testnet::exchange(port, std::string(c.method) + " " + c.path + " HTTP/1.1\r\n" +
                                                         host() + "Content-Length: 0\r\n\r\n");
        EXPECT_EQ(testnet::statusOf(answer), 405) << c.path;
        EXPECT_NE(answer.find(std::string("Allow: ") + c.allow + "\r\n"), std::string::npos) << c.path;
    }
}

TEST_F(Requests, SlowAndIdleClientsAreClosedAfterTheirLimits) {
    struct Case {
        const char *name;
        std::string first;  // sent at once
        bool trickle;       // then a byte a second
        std::chrono::seconds within;
    } cases[] = {
        {"a head sent a byte a second", "", true, 14s},
        {"an idle kept-alive connection", "GET /whoami HTTP/1.1\r\n" + host() + "\r\n", false, 8s},
        {"a body that never comes", "POST /api/track HTTP/1.1\r\n" + host() + "Content-Length: 10\r\n\r\n", false, 14s},
    };
    std::vector<std::thread> runs;
    // Each thread writes only its own element, and they are read after the joins, so no lock is
    // needed. -1 stands for a connection that was never closed.
    std::vector<int> closedAfter(std::size(cases), -1);
    // The cases run side by side, so the test takes about as long as its longest limit, 14 s, and
    // not the sum of 36 s. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.emplace_back([&, i] {
            const Case &c = cases[i];
            int fd = connectTo(port);
            auto begin = Clock::now();
            sendText(fd, c.first);
            // Has no blank line at its end, so the head is never complete. At a byte a second, 14
            // s do not even finish the first line; the gaps stay short, so a limit on silence
            // alone would not close this connection.
            std::string trickled = "GET /whoami HTTP/1.1\r\n" + host() + "X-Slow: " + std::string(40, 'x');
            for (size_t sent = 0; Clock::now() - begin < c.within;) {
                if (c.trickle && sent < trickled.size()) sendText(fd, trickled.substr(sent++, 1));
                // Waiting up to a second for the close is also the pause between two bytes. The
                // answer to the idle case's request is dropped here.
                if (closedBy(fd, Clock::now() + 1s)) {
                    closedAfter[i] = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begin).count());
                    break;
                }
            }
            ::close(fd);
        });
    for (std::thread &run : runs) run.join();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_GE(closedAfter[i], 0) << cases[i].name << " still open";
    EXPECT_EQ(whoami(), "kelvadin-launcher-v1");
}

TEST_F(Requests, PastTheBoundTheOldestIdleConnectionsCloseAndTheServiceAnswers) {
    // The test holds 276 connections at once, so at least the first 20 have to go.
    const int bound = 256, extra = 20;
    std::vector<int> held;
    for (int i = 0; i < bound + extra; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    // Answered once the launcher has taken in every held connection before
    // it, which may take a while on a loaded machine.
    std::string first = testnet::exchange(port, "GET /whoami HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n", 10000);
    EXPECT_EQ(testnet::bodyOf(first), "kelvadin-launcher-v1");
    // One deadline for all 20 connections together, not 2 s for each.
    auto deadline = Clock::now() + 2s;
    int oldestClosed = 0;
    for (int i = 0; i < extra; ++i) oldestClosed += closedBy(held[i], deadline) ? 1 : 0;
    EXPECT_EQ(oldestClosed, extra);
    // The newest are still served.
    int fd = held.back();
    sendText(fd, "GET /whoami HTTP/1.1\r\n" + host() + "\r\n");
    EXPECT_EQ(testnet::bodyOf(readFor(fd, 1s)), "kelvadin-launcher-v1");
    for (int c : held) ::close(c);
}

TEST_F(Requests, BodiesAreReadByTheirFraming) {
    // With the account server accepting the login, a 200 from the login route shows that the body
    // came through whole.
    fake.answer("POST", "/v1/login", 200, {{"token", "user-1"}});
    std::string json = R"({"email":"a@b.c","password":"pw"})";
    // Left without its blank line so that each case can add its own framing header.
    std::string login = "POST /api/account/login HTTP/1.1\r\n" + host();
    // Sent right behind a body or a bad request. An answer to it shows that reading stopped
    // exactly at the body's end; where only an error is expected, it must stay unanswered.
    std::string next = "GET /whoami HTTP/1.1\r\n" + host() + "\r\n";
    struct Case {
        const char *name;
        std::string request;
        // The chunked case splits the 33 bytes of JSON into 5 and 28, so its second chunk is
        // headed "1c". 4097 is one byte past 4 KB, and 1001 is the same number in hexadecimal. In
        // the overlong body, the bytes past the stated length are read as a new request and earn
        // the 400.
        std::vector<int> statuses;  // the answers in order
        bool closes;
    } cases[] = {
        {"a chunked body, then the next request", login + "Transfer-Encoding: chunked\r\n\r\n5\r\n" +
                                                       json.substr(0, 5) + "\r\n" + hex(json.size() - 5) +
                                                       "\r\n" + json.substr(5) + "\r\n0\r\n\r\n" + next,
         {200, 200}, false},
        {"a body longer than its length says", login + "Content-Length: " + std::to_string(json.size()) +
                                                   "\r\n\r\n" + json + "garbage\r\n\r\n",
         {200, 400}, true},
        {"a body past the account routes' 4 KB", login + "Content-Length: 4097\r\n\r\n", {413}, true},
        {"chunks past the account routes' 4 KB", login + "Transfer-Encoding: chunked\r\n\r\n1001\r\n" +
                                                     std::string(4097, 'x'),
         {413}, true},
        {"a 64 MB body elsewhere", "POST /api/track HTTP/1.1\r\n" + host() + "Content-Length: 67108864\r\n\r\n" +
                                       std::string(1 << 20, 'x'),
         {413}, true},
        {"a coding other than chunks", login + "Transfer-Encoding: gzip\r\n\r\n", {501}, true},
        {"a head past 64 KB in many lines", "GET /whoami HTTP/1.1\r\n" + host() + [] {
             std::string lines;
             // Each line is only 52 to 55 bytes, but 2000 of them pass 100000, so it is the head's
             // total that exceeds 64 KB and not a single line.
             for (int i = 0; i < 2000; ++i) lines += "X-Line-" + std::to_string(i) + ": " + std::string(40, 'y') + "\r\n";
             return lines;
         }() + "\r\n",
         {431}, true},
        {"a request line the library cannot parse", "garbage\r\n\r\n" + next, {400}, true},
        {"a target past the library's limit", "GET /whoami?q=" + std::string(20000, 'x') + " HTTP/1.1\r\n" + host() +
                                                  "\r\n" + next,
         {414}, true},
    };
    for (const Case &c : cases) {
        int fd = connectTo(port);
        sendText(fd, c.request);
        bool closed = false;
        // A connection that stays open uses up the full 3 s, and that is what leaves closed false
        // for the chunked case.
        std::string got = readFor(fd, 3s, &closed);
        ::close(fd);
        std::vector<int> statuses;
        // Collects the status of every answer on the connection. "HTTP/1.1 " is nine characters,
        // so the number starts at at + 9, and atoi stops at the space behind it.
        for (size_t at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1))
            statuses.push_back(std::atoi(got.c_str() + at + 9));
        EXPECT_EQ(statuses, c.statuses) << c.name << "\n" << got.substr(0, 300);
        EXPECT_EQ(closed, c.closes) << c.name;
    }
    EXPECT_EQ(whoami(), "kelvadin-launcher-v1");
}

TEST_F(Requests, SeveralRangesGetTheWholeFileAndOneRangeItsPart) {
    std::string page = testnet::bodyOf(testnet::get(port, "/"));
    // Makes sure that all the ranges below lie inside the page; the highest byte they ask for is
    // 399.
    ASSERT_GT(page.size(), 1000u);
    // Builds 400 ranges of one byte each, 0-0 to 399-399, all valid, so the full answer is due to
    // their number and not to a bad range.
    std::string ranges = "bytes=0-0";
    for (int i = 1; i < 400; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    std::string whole = testnet::get(port, "/", "Range: " + ranges + "\r\n");
    EXPECT_EQ(testnet::statusOf(whole), 200);
    EXPECT_EQ(testnet::bodyOf(whole), page);
    std::string part = testnet::get(port, "/", "Range: bytes=10-19\r\n");
    EXPECT_EQ(testnet::statusOf(part), 206);
    // Both ends of a range are included, so 10-19 is ten bytes.
    EXPECT_EQ(testnet::bodyOf(part), page.substr(10, 10));
    EXPECT_EQ(countOf(whole, "Content-Range"), 0);
}
