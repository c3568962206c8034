#include "guard.h"
#include "requestframe.h"
#include "support/net.h"
#include "web.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

TEST(WriteJSON, SortsKeysEscapesHtmlAndEndsWithOneNewline) {
    Response res;
    writeJSON(res, nlohmann::json{{"b", "<a href='x'>&</a>"}, {"a", 1}, {"B", true}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res.body, "{\"B\":true,\"a\":1,\"b\":\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\"}\n");
}

TEST(WriteJSON, KeepsTheOrderOfOrderedRecords) {
    Response res;
    nlohmann::ordered_json row;
    row["id"] = "x";
    row["name"] = "y";
    row["aa"] = 0;
    writeJSON(res, row);
    EXPECT_EQ(res.body, "{\"id\":\"x\",\"name\":\"y\",\"aa\":0}\n");
}

TEST(WriteJSON, ReplacesInvalidUtf8InsteadOfFailing) {
    Response res;
    writeJSON(res, nlohmann::json{{"t", std::string("ok\xFF\xC3")}, {"u", "line\xE2\x80\xA8sep"}});
    EXPECT_EQ(res.body, "{\"t\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\",\"u\":\"line\\u2028sep\"}\n");
}

TEST(AnswerForms, ErrorsArePlainTextWithoutSniffing) {
    Response res;
    writeError(res, 409, "busy");
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(res.body, "busy\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
    Response empty;
    writeNoContent(empty);
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.body.empty());
}

TEST(LocalGuard, AllowsOnlyTheBoundLoopbackHostFromItsOwnOrigin) {
    struct Case {
        const char *host;
        const char *site;    // null: header absent
        const char *origin;  // null: header absent
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8777", nullptr, nullptr, true},  // a command-line client
        {"localhost:8777", nullptr, nullptr, true},
        {"127.0.0.1:8777", "same-origin", "http://127.0.0.1:8777", true},
        {"127.0.0.1:8777", "none", nullptr, true},
        {"127.0.0.1:8777", "", "", true},
        {"localhost:8777", "same-origin", "http://localhost:8777", true},
        {"127.0.0.1:8777", nullptr, "http://localhost:8777", true},
        {"127.0.0.1", nullptr, nullptr, false},  // no port
        {"127.0.0.1:8778", nullptr, nullptr, false},
        {"127.0.0.1:877", nullptr, nullptr, false},
        {"127.0.0.1:87777", nullptr, nullptr, false},
        {"127.0.0.2:8777", nullptr, nullptr, false},
        {"LOCALHOST:8777", nullptr, nullptr, false},
        {"attacker.test:8777", nullptr, nullptr, false},  // rebinding
        {"localtest.me:8777", nullptr, nullptr, false},
        {"[::1]:8777", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        {"127.0.0.1:8777", "same-site", "http://127.0.0.1:8777", false},
        {"127.0.0.1:8777", "cross-site", "http://127.0.0.1:8777", false},
        {"127.0.0.1:8777", "Same-Origin", nullptr, false},
        {"127.0.0.1:8777", nullptr, "null", false},
        {"127.0.0.1:8777", nullptr, "http://127.0.0.1:8777/", false},
        {"127.0.0.1:8777", nullptr, "https://127.0.0.1:8777", false},
        {"127.0.0.1:8777", nullptr, "http://127.0.0.1:8778", false},
        {"127.0.0.1:8777", nullptr, "http://evil.test", false},
    };
    for (const Case &c : cases) {
        Request req;
        req.headers.emplace("Host", c.host);
        if (c.site) req.headers.emplace("Sec-Fetch-Site", c.site);
        if (c.origin) req.headers.emplace("Origin", c.origin);
        EXPECT_EQ(localGuardAllows(req, "8777"), c.allowed)
            << c.host << " site=" << (c.site ? c.site : "-") << " origin=" << (c.origin ? c.origin : "-");
    }
}

TEST(LocalGuard, RefusesARepeatedHeaderEvenWhenOneCopyIsAllowed) {
    struct Case {
        const char *name, *first, *second;
    } cases[] = {
        {"Host", "127.0.0.1:8777", "evil.test:8777"},
        {"Origin", "http://127.0.0.1:8777", "http://evil.test"},
        {"Sec-Fetch-Site", "same-origin", "cross-site"},
    };
    for (const Case &c : cases) {
        Request req;
        if (std::string(c.name) != "Host") req.headers.emplace("Host", "127.0.0.1:8777");
        req.headers.emplace(c.name, c.first);
        req.headers.emplace(c.name, c.second);
        EXPECT_FALSE(localGuardAllows(req, "8777")) << c.name;
    }
}

namespace {

// Request bytes handed over in the given pieces, then the end.
class PiecesSource : public RequestSource {
  public:
    explicit PiecesSource(std::vector<std::string> pieces) : pieces(std::move(pieces)) {}
    bool more(std::string &buffer, SteadyClock::time_point) override {
        if (next == pieces.size()) return false;
        buffer += pieces[next++];
        return true;
    }
    void sendInterim(std::string_view bytes) override { interim += bytes; }
    std::string interim;

  private:
    std::vector<std::string> pieces;
    size_t next = 0;
};

size_t smallOrLarge(const std::string &path) { return path == "/small" ? 8 : 64; }

} // namespace

TEST(ReadRequest, FramesTheBodyByLengthOrChunksAndHandsOnOneLength) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        int refusal;
        std::string bytes;  // what the library is handed
        std::string rest;   // what stays for the next request
    } cases[] = {
        {"no length, no body", {"POST /x HTTP/1.1\r\nHost: h\r\n\r\n"}, 0,
         "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", ""},
        {"a length, in pieces, then the next request",
         {"POST /x HTTP/1.1\r\nContent-", "Length: 5\r\n\r\nhel", "loGET /next"}, 0,
         "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "GET /next"},
        {"chunks with an extension and a trailer",
         {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n", "A\r\n0123456789\r\n0\r\nT: v\r\n\r\nNEXT"},
         0, "POST /x HTTP/1.1\r\nContent-Length: 13\r\n\r\nabc0123456789", "NEXT"},
        {"chunks win over a length", {"POST /x HTTP/1.1\r\nContent-Length: 50\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"},
         0, "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", ""},
        {"the same length twice", {"POST /x HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\nab"}, 0,
         "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", ""},
        {"blank lines before the request", {"\r\n\r\nGET / HTTP/1.1\r\n\r\n"}, 0,
         "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ""},
        {"two different lengths", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"}, 400, "", ""},
        {"a length that is no number", {"POST /x HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello"}, 400, "", ""},
        {"a negative length", {"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, 400, "", ""},
        {"a chunk size that is no number", {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, 400, "", ""},
        {"a chunk longer than its size", {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"}, 400, "", ""},
        {"a blank before a field's colon", {"POST /x HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello"}, 400, "", ""},
        {"a folded field", {"POST /x HTTP/1.1\r\nX: a\r\n b\r\n\r\n"}, 400, "", ""},
        {"a line that is no field", {"GET / HTTP/1.1\r\nnonsense\r\n\r\n"}, 400, "", ""},
        {"a coding other than chunks", {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"}, 501, "", ""},
        {"a length past the route's limit", {"POST /small HTTP/1.1\r\nContent-Length: 9\r\n\r\n"}, 413, "", ""},
        {"the limit of the route an encoded path names", {"POST /sm%61ll HTTP/1.1\r\nContent-Length: 9\r\n\r\n"}, 413, "", ""},
        {"chunks past the route's limit", {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n4\r\nfghi\r\n"},
         413, "", ""},
        {"a huge chunk size", {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n"}, 413, "", ""},
        {"a head past its limit", {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'y')}, 431, "", ""},
        {"a head that ends too soon", {"GET / HTTP/1.1\r\nHost: h\r\n"}, -1, "", ""},
        {"a body that ends too soon", {"POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"}, -1, "", ""},
    };
    for (const Case &c : cases) {
        PiecesSource source(c.pieces);
        std::string pending;
        FramedRequest request = readRequest(source, pending, {}, smallOrLarge);
        EXPECT_EQ(request.refusal, c.refusal) << c.name;
        EXPECT_EQ(request.bytes, c.bytes) << c.name;
        if (c.refusal == 0) {
            EXPECT_EQ(pending, c.rest) << c.name;
        }
    }
}

TEST(ReadRequest, AnswersAnExpectedContinueOnlyForABodyItWillRead) {
    struct Case {
        const char *head;
        bool continued;
    } cases[] = {
        {"POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", true},
        {"POST /small HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n", false},
        {"POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const Case &c : cases) {
        PiecesSource source({c.head, "ab"});
        std::string pending;
        FramedRequest request = readRequest(source, pending, {}, smallOrLarge);
        EXPECT_EQ(source.interim, c.continued ? "HTTP/1.1 100 Continue\r\n\r\n" : "") << c.head;
        EXPECT_EQ(request.bytes.find("Expect"), std::string::npos) << c.head;
    }
}

TEST(WebService, RefusesAConnectionItCannotMakeAThreadForAndGoesOn) {
    static std::atomic<int> starts{0};
    // Serves until the test program ends.
    auto *service = new WebService([](std::function<void()> task) {
        if (starts++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(task)).detach();
    });
    int port = testnet::freePort();
    ASSERT_TRUE(service->bind(std::to_string(port)));
    std::thread([service] { service->serve(); }).detach();
    EXPECT_EQ(testnet::get(port, "/whoami"), "");
    EXPECT_EQ(testnet::bodyOf(testnet::get(port, "/whoami")), "kelvadin-launcher-v1");
}

namespace {

// True once the condition holds; gives up after ten seconds.
bool within10s(const std::function<bool()> &condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Tasks that hold their thread until released, noting which thread ran them.
struct HeldTasks {
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    std::vector<std::thread::id> ranOn;

    std::function<void()> task() {
        return [this] {
            std::unique_lock hold(lock);
            ranOn.push_back(std::this_thread::get_id());
            released.wait_for(hold, std::chrono::seconds(30), [this] { return open; });
        };
    }
    size_t started() {
        std::lock_guard hold(lock);
        return ranOn.size();
    }
    void release() {
        std::lock_guard hold(lock);
        open = true;
        released.notify_all();
    }
};

} // namespace

TEST(ConnectionThreads, AFinishedThreadTakesTheNextTask) {
    ConnectionThreads pool(4, std::chrono::seconds(30));
    HeldTasks tasks;
    tasks.release();
    pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return pool.idle() == 1; }));
    pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return tasks.started() == 2 && pool.idle() == 1; }));
    EXPECT_EQ(pool.threads(), 1u);
    EXPECT_EQ(tasks.ranOn[0], tasks.ranOn[1]);
}

TEST(ConnectionThreads, GrowsToItsBoundThenTasksWaitForAThreadToFinish) {
    ConnectionThreads pool(2, std::chrono::seconds(30));
    HeldTasks tasks;
    for (int i = 0; i < 3; ++i) pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return tasks.started() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tasks.started(), 2u);
    EXPECT_EQ(pool.threads(), 2u);
    tasks.release();
    EXPECT_TRUE(within10s([&] { return tasks.started() == 3 && pool.idle() == 2; }));
    EXPECT_EQ(pool.threads(), 2u);
    EXPECT_EQ(std::set<std::thread::id>(tasks.ranOn.begin(), tasks.ranOn.end()).size(), 2u);
}

TEST(ConnectionThreads, IdleThreadsEnd) {
    ConnectionThreads pool(8, std::chrono::milliseconds(20));
    HeldTasks tasks;
    for (int i = 0; i < 3; ++i) pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return tasks.started() == 3; }));
    EXPECT_EQ(pool.threads(), 3u);
    tasks.release();
    EXPECT_TRUE(within10s([&] { return pool.threads() == 0; }));
}
