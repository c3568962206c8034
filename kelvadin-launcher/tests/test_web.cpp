/*
 * Checks the HTTP layer from single functions up to a running server: answer writers, the host and
 * origin check, parsing, byte ranges, request framing and the pool of connection threads. The
 * function tests fill a Request or Response by hand and read the result, with no socket involved.
 * Framing tests feed scripted pieces of bytes through a RequestSource, so they choose where the
 * input breaks and where it ends. Two of the service tests share one server that servicePort
 * starts on first use; the third builds its own to make a thread start fail. Servers run on
 * detached threads and are left alive until the process ends. The pool tests use tasks that block
 * on demand and poll the pool's counters under a time limit.
 */
#include "guard.h"
#include "requestframe.h"
#include "support/net.h"
#include "web.h"
#include "webmessage.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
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
    // An ordered_json keeps insertion order. Sorted output would put aa first, so this row shows
    // that writeJSON does not re-sort what it is given.
    nlohmann::ordered_json row;
    row["id"] = "x";
    row["name"] = "y";
    row["aa"] = 0;
    writeJSON(res, row);
    EXPECT_EQ(res.body, "{\"id\":\"x\",\"name\":\"y\",\"aa\":0}\n");
}

TEST(WriteJSON, ReplacesInvalidUtf8InsteadOfFailing) {
    Response res;
    // 0xFF can never occur in UTF-8 and 0xC3 is a lead byte with nothing after it, so each becomes
    // its own U+FFFD (EF BF BD). E2 80 A8 is valid UTF-8 for U+2028, yet it must leave as an
    // escape.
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
    // A fresh Response, so the empty body is not confused with the error text written above.
    Response empty;
    writeNoContent(empty);
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.body.empty());
}

// The Host must match one of two exact spellings, port included. Ports 877 and 87777 catch a
// comparison by prefix, and LOCALHOST catches one that ignores case. A page reached through a
// rebound DNS name still sends its own name as Host, which is why names that may resolve to
// loopback are refused. An Origin may use the other loopback spelling, but a trailing slash, https
// or another port fails it.
TEST(LocalGuard, AllowsOnlyTheBoundLoopbackHostFromItsOwnOrigin) {
    struct Case {
        const char *host;
        // Null and empty are different inputs: null adds no header, while an empty string adds a
        // header with an empty value. Both are allowed for this field and for origin.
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

// The allowed value comes first in each row, so a check that read only the first copy would let
// the request through. The guard has to notice that there are two.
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
        // The other rows need one good Host, otherwise they would be refused for the missing Host
        // and prove nothing about the repeated header. The Host row adds both of its copies
        // itself.
        if (std::string(c.name) != "Host") req.headers.emplace("Host", "127.0.0.1:8777");
        req.headers.emplace(c.name, c.first);
        req.headers.emplace(c.name, c.second);
        EXPECT_FALSE(localGuardAllows(req, "8777")) << c.name;
    }
}

TEST(ParseRequest, SplitsTheHeadAndDecodesThePathAndQuery) {
    using Params = std::multimap<std::string, std::string>;
    // A status of 0 means the request was parsed; other values are the HTTP status to refuse it
    // with. For refusals the method, path and params columns are not compared.
    struct Case {
        const char *name;
        std::string framed;
        int status;
        std::string method, path;
        // Comparing whole multimaps also checks the order of equal keys, so x=1 must stay ahead of
        // x=2. In y=a+b%26c the pair is split off before %26 is decoded; decoding first would cut
        // the value at the ampersand. A pair without a name is dropped, and j=1=2 splits at its
        // first equals sign only.
        Params params;
    } cases[] = {
        {"a decoded path and query, a repeated key kept in order",
         "GET /a%20b/%7e?x=1&y=a+b%26c&x=2 HTTP/1.1\r\n\r\n", 0, "GET", "/a b/~",
         {{"x", "1"}, {"x", "2"}, {"y", "a b&c"}}},
        {"a plus in the path stays", "GET /a+b HTTP/1.1\r\n\r\n", 0, "GET", "/a+b", {}},
        {"a bad escape stays as sent", "GET /%zz%4?k=%g1 HTTP/1.1\r\n\r\n", 0, "GET", "/%zz%4", {{"k", "%g1"}}},
        {"nameless and valueless pairs", "GET /?=v&k&&j=1=2 HTTP/1.1\r\n\r\n", 0, "GET", "/",
         {{"j", "1=2"}, {"k", ""}}},
        {"a fragment is dropped", "GET /x#f?y=1 HTTP/1.1\r\n\r\n", 0, "GET", "/x", {}},
        {"HEAD and the old version", "HEAD /x HTTP/1.0\r\n\r\n", 0, "HEAD", "/x", {}},
        {"blanks between the parts", "GET  /x   HTTP/1.1\r\n\r\n", 0, "GET", "/x", {}},
        {"a method nobody knows", "BREW /x HTTP/1.1\r\n\r\n", 400, "", "", {}},
        {"a method in lower case", "get /x HTTP/1.1\r\n\r\n", 400, "", "", {}},
        {"no version", "GET /x\r\n\r\n", 400, "", "", {}},
        {"another version", "GET /x HTTP/2.0\r\n\r\n", 400, "", "", {}},
        {"a fourth part", "GET /x HTTP/1.1 more\r\n\r\n", 400, "", "", {}},
        {"a stray line feed in the request line", "GET /x\nY HTTP/1.1\r\n\r\n", 400, "", "", {}},
        {"a stray line feed in a field", "GET /x HTTP/1.1\r\nA: b\nC: d\r\n\r\n", 400, "", "", {}},
        {"a field of 8 KB", "GET /x HTTP/1.1\r\nA: " + std::string(8190, 'a') + "\r\n\r\n", 400, "", "", {}},
        {"a request line of 8 KB", "GET /" + std::string(8180, 'a') + " HTTP/1.1\r\n\r\n", 414, "", "", {}},
    };
    for (const Case &c : cases) {
        Request req;
        EXPECT_EQ(parseRequest(c.framed, req), c.status) << c.name;
        if (c.status != 0) continue;
        EXPECT_EQ(req.method, c.method) << c.name;
        EXPECT_EQ(req.path, c.path) << c.name;
        EXPECT_EQ(req.params, c.params) << c.name;
    }
}

TEST(ParseRequest, KeepsEveryFieldCaseBlindAndTheBody) {
    Request req;
    ASSERT_EQ(parseRequest("POST /x HTTP/1.1\r\nhOsT:  h:1 \r\nX-A: 1\r\nx-a: 2\r\nEmpty:\r\n"
                           "Content-Length: 5\r\n\r\nab\r\n\r\n",
                           req),
              0);
    // Blanks on both sides of the value are stripped, and the name is found although it was sent
    // as hOsT.
    EXPECT_EQ(req.get_header_value("Host"), "h:1");
    EXPECT_EQ(req.get_header_value_count("X-A"), 2u);
    // A lookup gives an empty string for a missing field, so only the count tells a field sent
    // with no value from one not sent.
    EXPECT_EQ(req.get_header_value_count("Empty"), 1u);
    EXPECT_EQ(req.get_header_value("Missing"), "");
    // The first empty line ends the head; a later one belongs to the body and must not cut it
    // short.
    EXPECT_EQ(req.body, "ab\r\n\r\n");
}

// The return value and the range answer separate questions. True without a range means the whole
// content is to be sent, as with no header or with several ranges; false means the header is
// malformed. The 20-digit start does not fit in a long long and must be refused, not wrapped.
TEST(RangeAsked, HonoursOneWellFormedRange) {
    struct Case {
        const char *header;  // null: none
        bool wellFormed;
        // An open side is -1: 5- becomes (5, -1), from byte 5 to the end, while -4 becomes (-1,
        // 4), the last four bytes.
        std::optional<std::pair<long long, long long>> range;
    } cases[] = {
        {nullptr, true, std::nullopt},
        {"bytes=0-3", true, std::pair(0LL, 3LL)},
        {"bytes=5-", true, std::pair(5LL, -1LL)},
        {"bytes=-4", true, std::pair(-1LL, 4LL)},
        {"bytes=0-0, 2-3", true, std::nullopt},  // several: the whole answer
        {"bytes=3-1", false, std::nullopt},
        {"bytes=a-1", false, std::nullopt},
        {"bytes=1", false, std::nullopt},
        {"items=0-1", false, std::nullopt},
        {"bytes=99999999999999999999-", false, std::nullopt},
    };
    for (const Case &c : cases) {
        Request req;
        if (c.header) req.headers.emplace("Range", c.header);
        std::optional<ByteRange> range;
        EXPECT_EQ(rangeAsked(req, range), c.wellFormed) << (c.header ? c.header : "none");
        // Has to be an ASSERT: the comparisons below dereference c.range whenever range is set.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << (c.header ? c.header : "none");
        if (range) {
            EXPECT_EQ(range->first, c.range->first) << c.header;
            EXPECT_EQ(range->last, c.range->second) << c.header;
        }
    }
}

namespace {

// A web service in this process, serving until the test program ends.
int servicePort() {
    // A function-local static runs its initialiser once, so later callers get the same port and
    // server. A failed bind is remembered as 0, which is why callers check for 0 first.
    static const int port = [] {
        // Not deleted on purpose: the detached thread keeps using the service after this lambda
        // returns.
        auto *service = new WebService();
        int port = testnet::freePort();
        if (!service->bind(std::to_string(port))) return 0;
        std::thread([service] { service->serve(); }).detach();
        return port;
    }();
    return port;
}

// Everything the service sends on one connection until it closes it.
std::string answersUntilClosed(int port, const std::string &requests) {
    // Sends everything in one go, which lets a test put several requests on one connection. An
    // empty result can mean that the connection failed or that nothing was answered.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        // Stops when the peer closes, on an error, or after ten seconds without data. A service
        // that wrongly keeps the connection open therefore costs a delay and does not hang the
        // test.
        for (ssize_t n = 0; ::poll(&p, 1, 10000) > 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

} // namespace

TEST(WebService, AnswersAsTheRequestAsks) {
    int port = servicePort();
    ASSERT_NE(port, 0);
    std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Carries the empty line that ends the head. The HTTP/1.0 row and the unknown-method row end
    // the head without it, so the Connection: close in their answers is the service's own
    // decision.
    const std::string close = "Connection: close\r\n\r\n";
    struct Case {
        const char *name;
        std::string request;
        int status;
        std::vector<std::string> parts;  // in the answer's head
        std::string body;
    } cases[] = {
        {"GET", "GET /whoami HTTP/1.1\r\n" + host + close, 200,
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 20\r\n", "Connection: close\r\n"}, "kelvadin-launcher-v1"},
        {"HEAD: the length without the body", "HEAD /whoami HTTP/1.1\r\n" + host + close, 200,
         {"Content-Length: 20\r\n", "Accept-Ranges: bytes\r\n"}, ""},
        {"header names in any case", "GET /whoami HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nconnection: CLOSE\r\n\r\n",
         200, {}, "kelvadin-launcher-v1"},
        {"the old version closes by itself", "GET /whoami HTTP/1.0\r\n" + host + "\r\n", 200,
         {"Connection: close\r\n"}, "kelvadin-launcher-v1"},
        {"the guard", "GET /whoami HTTP/1.1\r\nHost: evil.test:" + std::to_string(port) + "\r\n" + close, 403,
         {"HTTP/1.1 403 Forbidden\r\n"}, "forbidden\n"},
        {"a path without a route", "GET /no/such/file HTTP/1.1\r\n" + host + close, 404,
         {"HTTP/1.1 404 Not Found\r\n", "Content-Type: text/plain; charset=utf-8\r\n"}, "404 page not found\n"},
        {"a method the route does not take", "DELETE /whoami HTTP/1.1\r\n" + host + close, 405,
         {"Allow: GET, HEAD\r\n"}, "method not allowed\n"},
        {"a method nobody knows", "BREW /whoami HTTP/1.1\r\n" + host + "\r\n", 400,
         {"Connection: close\r\n"}, "bad request\n"},
        {"a malformed request line", "GET /whoami\r\n" + host + "\r\n", 400, {}, "bad request\n"},
        {"one range", "GET /whoami HTTP/1.1\r\n" + host + "Range: bytes=9-16\r\n" + close, 206,
         {"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 9-16/20\r\n"}, "launcher"},
        {"the last bytes", "GET /whoami HTTP/1.1\r\n" + host + "Range: bytes=-2\r\n" + close, 206,
         {"Content-Range: bytes 18-19/20\r\n"}, "v1"},
        {"a range past the end", "GET /whoami HTTP/1.1\r\n" + host + "Range: bytes=20-\r\n" + close, 416,
         {"Content-Range: bytes */20\r\n"}, "range not satisfiable\n"},
        {"a malformed range", "GET /whoami HTTP/1.1\r\n" + host + "Range: bytes=x\r\n" + close, 416, {},
         "range not satisfiable\n"},
    };
    for (const Case &c : cases) {
        std::string answer = testnet::exchange(port, c.request);
        EXPECT_EQ(testnet::statusOf(answer), c.status) << c.name << "\n" << answer;
        for (const std::string &part : c.parts) EXPECT_NE(answer.find(part), std::string::npos) << c.name << ": " << part;
        EXPECT_EQ(testnet::bodyOf(answer), c.body) << c.name;
    }
}

TEST(WebService, KeepsTheConnectionForTheNextRequest) {
    int port = servicePort();
    ASSERT_NE(port, 0);
    std::string get = "GET /whoami HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Both requests arrive together, so the service must keep the bytes it read beyond the first
    // one and answer them next. Only the second asks to close, which ends the read.
    std::string answers = answersUntilClosed(port, get + "\r\n" + get + "Connection: close\r\n\r\n");
    // Searching from offset 1 skips the status line at offset 0 and finds the second answer.
    // Cutting there ties Keep-Alive to the first answer and Connection: close to the second.
    size_t second = answers.find("HTTP/1.1 200 OK", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_NE(answers.substr(0, second).find("Keep-Alive: timeout=5, max=1000\r\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("Connection: close\r\n", second), std::string::npos) << answers;
}

namespace {

// Request bytes handed over in the given pieces, then the end.
class PiecesSource : public RequestSource {
  public:
    explicit PiecesSource(std::vector<std::string> pieces) : pieces(std::move(pieces)) {}
    // Adds one piece per call, so a test decides where the input is split. False once the pieces
    // run out stands for a peer that has finished sending. The time limit is ignored, as nothing
    // here waits.
    bool more(std::string &buffer, SteadyClock::time_point) override {
        if (next == pieces.size()) return false;
        buffer += pieces[next++];
        return true;
    }
    // Keeps interim answers apart from the request bytes, so a test can see whether one was sent
    // and exactly what it said.
    void sendInterim(std::string_view bytes) override { interim += bytes; }
    std::string interim;

  private:
    std::vector<std::string> pieces;
    size_t next = 0;
};

// Body limit by path: 8 bytes for /small, 64 for the rest. It compares the plain path, so the
// /sm%61ll row gets 413 only if readRequest decodes the path before asking.
size_t smallOrLarge(const std::string &path) { return path == "/small" ? 8 : 64; }

} // namespace

// However the body was framed, the result carries one Content-Length at the end of the head. In
// the chunked row, sizes 3 and A (ten) give 13, and the extension and trailer are dropped. Chunks
// on /small add up to 5 + 4 = 9, over the limit of 8, and are refused although no last chunk came.
// The huge size has twenty hex digits, more than 64 bits hold, and must give 413 instead of
// wrapping to a small number.
TEST(ReadRequest, FramesTheBodyByLengthOrChunksAndHandsOnOneLength) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        // 0 means a whole request was framed, -1 that the input ended too soon, and other values
        // are the HTTP status to refuse with. The 9-byte length on /small comes without a body, so
        // 413 instead of -1 shows that the head alone decides.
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
        // What stays in pending is compared for accepted requests only; these rows set no
        // expectation for it after a refusal.
        if (c.refusal == 0) {
            EXPECT_EQ(pending, c.rest) << c.name;
        }
    }
}

// The client is told to go on only when there is a body and it fits: 2 bytes within 64 qualifies,
// 9 on /small is over its 8, and a length of 0 leaves nothing to wait for.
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
        // The body is a separate piece, as from a client that holds it back until the interim
        // answer arrives.
        PiecesSource source({c.head, "ab"});
        std::string pending;
        FramedRequest request = readRequest(source, pending, {}, smallOrLarge);
        EXPECT_EQ(source.interim, c.continued ? "HTTP/1.1 100 Continue\r\n\r\n" : "") << c.head;
        // The Expect field has been dealt with by now, so it must not be passed on to the parser.
        EXPECT_EQ(request.bytes.find("Expect"), std::string::npos) << c.head;
    }
}

TEST(WebService, RefusesAConnectionItCannotMakeAThreadForAndGoesOn) {
    // Static because the detached service can still call the starter after this test has returned.
    static std::atomic<int> starts{0};
    // Serves until the test program ends.
    auto *service = new WebService([](std::function<void()> task) {
        // Throws what std::thread throws when the system has no thread to give, and does so for
        // the first connection only.
        if (starts++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(task)).detach();
    });
    int port = testnet::freePort();
    ASSERT_TRUE(service->bind(std::to_string(port)));
    std::thread([service] { service->serve(); }).detach();
    // The first client gets an empty answer. The second must be served, which shows that the
    // exception did not end the accepting loop.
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
    // Guards open and ranOn, which the pool's threads and the test thread both touch.
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    // Gets one entry as each task starts, so its size counts started tasks, not finished ones.
    // Tests read it without the lock only after the pool is idle again.
    std::vector<std::thread::id> ranOn;

    // The task holds a pointer to this object, so a test has to see its tasks finish before the
    // object goes out of scope.
    std::function<void()> task() {
        return [this] {
            std::unique_lock hold(lock);
            ranOn.push_back(std::this_thread::get_id());
            // Waiting gives up the lock, so several tasks can be held at once. The flag makes a
            // release that came before the wait count too, and the 30 second cap frees the thread
            // if a failed test never releases.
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
    // The idle time of 30 seconds is longer than the waits below, so the thread cannot end between
    // the two tasks.
    ConnectionThreads pool(4, std::chrono::seconds(30));
    HeldTasks tasks;
    tasks.release();
    pool.run(tasks.task());
    // Without this wait the second task could arrive while the first thread is still busy, and the
    // pool might rightly start another.
    ASSERT_TRUE(within10s([&] { return pool.idle() == 1; }));
    pool.run(tasks.task());
    // Both parts are needed: idle can still read 1 from before the second task was taken.
    ASSERT_TRUE(within10s([&] { return tasks.started() == 2 && pool.idle() == 1; }));
    EXPECT_EQ(pool.threads(), 1u);
    EXPECT_EQ(tasks.ranOn[0], tasks.ranOn[1]);
}

TEST(ConnectionThreads, GrowsToItsBoundThenTasksWaitForAThreadToFinish) {
    ConnectionThreads pool(2, std::chrono::seconds(30));
    HeldTasks tasks;
    // With a bound of 2, the third task must queue. The first two are held, so no thread can come
    // free early.
    for (int i = 0; i < 3; ++i) pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return tasks.started() == 2; }));
    // Gives a wrongly started third task time to show itself. A slow machine can only hide such a
    // mistake here, not cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tasks.started(), 2u);
    EXPECT_EQ(pool.threads(), 2u);
    tasks.release();
    EXPECT_TRUE(within10s([&] { return tasks.started() == 3 && pool.idle() == 2; }));
    EXPECT_EQ(pool.threads(), 2u);
    // Three tasks on two distinct threads: the queued one ran on a thread that had finished its
    // first task.
    EXPECT_EQ(std::set<std::thread::id>(tasks.ranOn.begin(), tasks.ranOn.end()).size(), 2u);
}

TEST(ConnectionThreads, IdleThreadsEnd) {
    ConnectionThreads pool(8, std::chrono::milliseconds(20));
    HeldTasks tasks;
    // Held tasks cannot share a thread, so three must exist at once. They are counted before the
    // release, because 20 ms of idling afterwards is enough for them to end.
    for (int i = 0; i < 3; ++i) pool.run(tasks.task());
    ASSERT_TRUE(within10s([&] { return tasks.started() == 3; }));
    EXPECT_EQ(pool.threads(), 3u);
    tasks.release();
    EXPECT_TRUE(within10s([&] { return pool.threads() == 0; }));
}
