// The account server client inside this process, against the fake server:
// what goes out on each request, what comes back, and the manifest and
// download addresses built on it.
#include "account.h"
#include "accountsrv.h"
#include "fakes/account_server.h"
#include "playable.h"
#include "settings.h"
#include "support/launcher_process.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Each test gets a fresh fixture object, so its own fake server and its own routes and request
// record, while the temporary folder is shared by the suite. The settings object is global to the
// process and outlives a test, which is why SetUp writes both fields again: a test may point
// accountsBase elsewhere without putting it back for the next one.
class AccountClient : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = makeTempFolder();
        settings.gamesDir = folder + "/games";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }
    void SetUp() override {
        settings.gamesDir = folder + "/games";
        settings.accountsBase = fake.baseURL();
    }
    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object.
    static inline std::string folder;
    FakeAccountServer fake;
};

// A loopback port that only counts the connections made to it.
struct ConnectionCounter {
    // The listener must be non-blocking, or connections() would hang in accept once its queue is
    // empty. The call stands in the body because the default values of fd and port are set before
    // it and cannot overwrite its results.
    ConnectionCounter() { fd = testnet::listenLoopback(port, SOCK_NONBLOCK); }
    ~ConnectionCounter() { ::close(fd); }
    // Drains the listen queue until accept returns a negative value. The kernel completes
    // connections in the backlog by itself, so attempts made before this call count too. Each
    // connection is counted once; a second call sees only newer ones.
    int connections() {
        int count = 0;
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++count) ::close(c);
        return count;
    }
    int fd = -1;
    int port = 0;
};

// Sends the body exactly as given, so it can also serve text that is no JSON. Status and body are
// captured by value because the handler runs after this function has returned.
void answerText(FakeServer &fake, const std::string &path, int status, const std::string &body) {
    fake.on("GET", path, [status, body](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
}

} // namespace

TEST_F(AccountClient, JSONRequestsCarryTheDeviceHeadersAndTheTokenOnlyWhenThereIsOne) {
    fake.answer("POST", "/v1/echo", 201, {{"seen", true}});
    SrvAnswer answer = srvJSON("POST", "/v1/echo", "tok-1", nlohmann::json{{"a", "<b>&"}});
    ASSERT_TRUE(answer.reached()) << answer.error;
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.fields, (nlohmann::json{{"seen", true}}));
    // No GET route is set for this path and the answer is ignored; the call is made for the
    // request the fake records.
    srvJSON("GET", "/v1/echo", "");

    std::vector<RecordedRequest> sent = fake.requests();
    // Must stop the test on a mismatch, since sent[0] and sent[1] are indexed below.
    ASSERT_EQ(sent.size(), 2u);
    const devFile &device = deviceIdentity();
    EXPECT_EQ(device.ID.size(), 24u);
    for (const RecordedRequest &r : sent) {
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("X-Device-Id"), device.ID);
        EXPECT_EQ(r.header("X-App-Version"), "1.3.1");
        EXPECT_EQ(r.header("X-Device-Name"), device.Name);
    }
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
    // Compared as parsed JSON, so it does not matter whether the client writes <, > and & plainly
    // or as escapes.
    EXPECT_EQ(sent[0].json(), (nlohmann::json{{"a", "<b>&"}}));
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_FALSE(sent[1].hasHeader("Authorization"));
    EXPECT_EQ(sent[1].body, "");
}

TEST_F(AccountClient, AnswersThatAreNoJSONObjectGiveEmptyFieldsAndKeepTheirStatus) {
    // The bodies are nothing, plain text, two valid JSON values that are not objects, and an
    // object cut short. A 503 still counts as reached: only a failed transport does not.
    for (const char *body : {"", "not json", "[1,2]", "\"text\"", "{\"cut\": "}) {
        answerText(fake, "/v1/odd", 503, body);
        SrvAnswer answer = srvJSON("GET", "/v1/odd", "");
        EXPECT_TRUE(answer.reached()) << body;
        EXPECT_EQ(answer.status, 503) << body;
        // Both checks are needed, as a JSON null or an empty array is also empty() without being
        // an object.
        EXPECT_TRUE(answer.fields.is_object() && answer.fields.empty()) << body;
    }
}

TEST_F(AccountClient, AnAnswerPastTheLimitIsRefusedAndLogged) {
    // A JSON object padded with blanks to the size; 0 for one that never ends.
    auto serveObjectOf = [this](size_t size) {
        // The size is captured by value because the handler runs after serveObjectOf has returned.
        fake.on("GET", "/v1/me", [size](const httplib::Request &, httplib::Response &res) {
            if (size > 0) {
                // The object is 15 bytes long, so size - 15 blanks follow it. Blanks after a JSON
                // value are legal, so the padded text still parses. Size 0 has to take the other
                // branch, since the subtraction would wrap around.
                std::string body = R"({"email":"a@b"})";
                res.set_content(body + std::string(size - body.size(), ' '), "application/json");
                return;
            }
            // Chunked answers carry no Content-Length, so the client can only notice the excess by
            // counting what arrives. The provider never calls done; it goes on until a write fails
            // because the client has hung up. Offset 0 sends the opening brace, later calls send
            // 64 KiB of blanks each.
            res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink &sink) {
                static const std::string blanks(64 * 1024, ' ');
                return offset == 0 ? sink.write("{", 1) : sink.write(blanks.data(), blanks.size());
            });
        });
    };
    // An answer of exactly the limit is kept and one byte more is refused, which pins the
    // comparison; the endless one shows that reading stops without an end of the body.
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{srvAnswerLimit, true}, {srvAnswerLimit + 1, false}, {0, false}};
    for (const Case &c : cases) {
        serveObjectOf(c.size);
        // Only one stderr capture can be active at a time, so each round has to end its own with
        // GetCapturedStderr before the next begins.
        testing::internal::CaptureStderr();
        SrvAnswer answer = srvJSON("GET", "/v1/me", "t");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.reached(), c.kept) << c.size;
        EXPECT_EQ(answer.text("email"), c.kept ? "a@b" : "") << c.size;
        // The number is 8 * 1024 * 1024 written out as digits, not built from srvAnswerLimit, so
        // this text does not follow a change of that constant.
        bool logged = log.find("[account] GET /v1/me: the answer passed 8388608 bytes and was refused") !=
                      std::string::npos;
        EXPECT_EQ(logged, !c.kept) << log;
    }
}

TEST_F(AccountClient, AServerThatIsNotThereIsATransportError) {
    // Relies on nothing listening on this port when the request is made, so that the connection
    // itself fails and no HTTP status exists.
    settings.accountsBase = "http://127.0.0.1:" + std::to_string(testnet::freePort());
    SrvAnswer answer = srvJSON("GET", "/v1/me", "t");
    EXPECT_FALSE(answer.reached());
    EXPECT_FALSE(answer.ok());
    EXPECT_FALSE(answer.error.empty());
}

TEST_F(AccountClient, OnlyHttpAndHttpsAreFetchedRedirectsIncluded) {
    fake.answer("GET", "/v1/target", 200, {{"arrived", true}});
    fake.on("GET", "/v1/moved", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", fake.baseURL() + "/v1/target");
    });
    // Shows first that a redirect to http is followed to its target; without this, a client
    // refusing every redirect would pass the loop below.
    EXPECT_TRUE(srvJSON("GET", "/v1/moved", "").fields.value("arrived", false));

    // Any other protocol would connect to this port.
    ConnectionCounter other;
    std::string hostPort = "127.0.0.1:" + std::to_string(other.port);
    // The last element is spelled as std::string because all elements of the list must have one
    // type. The file address opens no connection, so for it only reached() can tell.
    for (const std::string &location : {"ftp://" + hostPort + "/x", "dict://" + hostPort + "/d:x",
                                        "gopher://" + hostPort + "/x", "telnet://" + hostPort,
                                        std::string("file:///etc/hostname")}) {
        // Location is captured by reference, so the route may be requested only within this round;
        // the next round sets it anew before its own request.
        fake.on("GET", "/v1/moved", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", location);
        });
        EXPECT_FALSE(srvJSON("GET", "/v1/moved", "").reached()) << location;
        // The same address is now tried directly as the base with an empty path. The base must go
        // back to the fake afterwards, because the next round's redirect starts there.
        settings.accountsBase = location;
        EXPECT_FALSE(srvJSON("GET", "", "").reached()) << location;
        settings.accountsBase = fake.baseURL();
    }
    // A refused request and a failed exchange both leave reached() false; only the count shows
    // that no connection was even tried.
    EXPECT_EQ(other.connections(), 0);
}

TEST_F(AccountClient, LargeGetsStreamTheBodyWithDeviceHeadersAndNoToken) {
    std::string image(3 << 20, '\0');
    // Bytes step by 7 and shift by one every 4096 bytes: byte 1 is 7, byte 4096 is 1 instead of 0.
    // The pattern repeats only after 1 MiB, so a lost, doubled or swapped block shows in the
    // comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 4096);
    // A copy: the route outlives the case's own.
    fake.on("GET", "/v1/gs/memcard", [image](const httplib::Request &, httplib::Response &res) {
        res.set_content(image, "application/octet-stream");
    });
    std::string received;
    // The callback may run many times with parts of the body, so it appends. Its return value says
    // whether to go on.
    SrvTransfer transfer = srvGet("/v1/gs/memcard", [&](std::string_view bytes) {
        received.append(bytes);
        return true;
    });
    EXPECT_TRUE(transfer.error.empty()) << transfer.error;
    EXPECT_EQ(transfer.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 3 MiB strings.
    EXPECT_TRUE(received == image);
    RecordedRequest sent = fake.requestsTo("GET", "/v1/gs/memcard").at(0);
    EXPECT_EQ(sent.header("X-Device-Id"), deviceIdentity().ID);
    EXPECT_EQ(sent.header("X-Device-Name"), deviceIdentity().Name);
    EXPECT_FALSE(sent.hasHeader("Authorization"));

    // A transfer stopped by the callback must report an error, or a partial body would look
    // complete. A 404 is the opposite case: the exchange worked, so error stays empty and the
    // caller has to look at the status.
    SrvTransfer stopped = srvGet("/v1/gs/memcard", [](std::string_view) { return false; });
    EXPECT_FALSE(stopped.error.empty());
    SrvTransfer missing = srvGet("/v1/gs/nothing", [](std::string_view) { return true; });
    EXPECT_TRUE(missing.error.empty());
    EXPECT_EQ(missing.status, 404);
}

TEST_F(AccountClient, EventsGoWithoutTokenOrDeviceNameButWithThePlatform) {
    // The message ends with the first two bytes of a three-byte UTF-8 character. The JSON library
    // throws on such text when writing it in its default mode, so it has to be replaced on the way
    // out. The request is looked up right after the call, so it must have arrived by the time
    // srvEvent returns.
    srvEvent({{"type", "open"}, {"game", ""}, {"msg", "cut \xE2\x82"}});
    RecordedRequest sent = fake.requestsTo("POST", "/v1/event").at(0);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("X-Device-Id"), deviceIdentity().ID);
    EXPECT_EQ(sent.header("X-App-Version"), "1.3.1");
    EXPECT_EQ(sent.header("X-OS"), "linux");
    EXPECT_FALSE(sent.hasHeader("X-Device-Name"));
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    // A text cut inside a character is sent with a replacement character.
    EXPECT_EQ(sent.json().value("msg", ""), "cut \xEF\xBF\xBD");
}

TEST_F(AccountClient, TheManifestIsFetchedAtMostOnceAMinuteUnlessForced) {
    // The entries 7 and null are no names and are skipped without losing b.iso after them.
    fake.answer("GET", "/v1/manifest", 200, {{"games", {"a.iso", 7, nullptr, "b.iso"}}});
    // Forced, because the time of the last fetch and the known names outlast a single test. The
    // unforced call that follows falls within the minute and sends nothing.
    refreshManifest(true);
    refreshManifest(false);
    EXPECT_EQ(fake.requestsTo("GET", "/v1/manifest").size(), 1u);
    EXPECT_EQ(onR2("a.iso"), std::optional<bool>(true));
    EXPECT_EQ(onR2("b.iso"), std::optional<bool>(true));
    EXPECT_EQ(onR2("c.iso"), std::optional<bool>(false));

    // A failed fetch keeps what was known.
    fake.answer("GET", "/v1/manifest", 500, {{"games", nlohmann::json::array()}});
    refreshManifest(true);
    EXPECT_EQ(fake.requestsTo("GET", "/v1/manifest").size(), 2u);
    EXPECT_EQ(onR2("a.iso"), std::optional<bool>(true));

    // An empty manifest cannot tell.
    for (nlohmann::json answer : {nlohmann::json{{"games", nlohmann::json::array()}}, nlohmann::json{{"games", "x"}},
                                  nlohmann::json::object()}) {
        fake.answer("GET", "/v1/manifest", 200, answer);
        refreshManifest(true);
        EXPECT_EQ(onR2("a.iso"), std::nullopt) << answer;
    }
}

TEST_F(AccountClient, ComingSoonIsOnlyForKnownAbsentGamesThatAreNotHere) {
    fake.answer("GET", "/v1/manifest", 200, {{"games", {"listed.iso"}}});
    refreshManifest(true);
    // True needs a game missing from the manifest and a state of remote or error; the other states
    // given here yield false for the same game. The demo file is not listed either, yet must give
    // false.
    struct Case {
        std::string id, state;
        bool coming;
    } cases[] = {
        {"unlisted.iso", "remote", true},
        {"unlisted.iso", "error", true},
        {"unlisted.iso", "downloading", false},
        {"unlisted.iso", "queued", false},
        {"unlisted.iso", "ready", false},
        {"listed.iso", "remote", false},
        {demoFileName, "remote", false},
    };
    for (const Case &c : cases) EXPECT_EQ(comingSoon(c.id, c.state), c.coming) << c.id << " " << c.state;

    Response res;
    denyComing(res);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    // Compared as text, so member order and spacing count too.
    EXPECT_EQ(res.body, R"({"error":"coming","message":"This game is coming soon"})");
}

TEST_F(AccountClient, DownloadAddressesTakeOnlyWellFormedMembers) {
    // r2DownloadURL takes no token; it sends the saved one, which the Authorization check at the
    // end looks for.
    saveAccount("", "tok-d");
    // Each member falls back by itself: a wrong type gives an empty address or size 0. A size of
    // 12.7 is cut to 12, while -5, the text "40" and 1e300, which int64_t cannot hold, give 0. The
    // key's ending decides compressed regardless of case, as games/A.CHD shows. With status 500
    // even well-formed members are ignored.
    struct Case {
        int status;
        nlohmann::json answer;
        std::string url;
        int64_t size;
        bool compressed;
    } cases[] = {
        {200, {{"url", "https://files.test/a"}, {"size", 123}, {"key", "games/A.CHD"}}, "https://files.test/a", 123,
         true},
        {200, {{"url", "https://files.test/a"}, {"size", 12.7}, {"key", "a.iso"}}, "https://files.test/a", 12, false},
        {200, {{"url", 5}, {"size", -5}, {"key", 1}}, "", 0, false},
        {200, {{"size", "40"}}, "", 0, false},
        {200, {{"size", 1e300}}, "", 0, false},
        {500, {{"url", "https://files.test/a"}, {"size", 9}, {"key", "a.chd"}}, "", 0, false},
    };
    for (const Case &c : cases) {
        fake.answer("POST", "/v1/download", c.status, c.answer);
        r2Download download = r2DownloadURL("a.iso");
        EXPECT_EQ(download.url, c.url) << c.answer;
        EXPECT_EQ(download.size, c.size) << c.answer;
        EXPECT_EQ(download.compressed, c.compressed) << c.answer;
    }
    RecordedRequest sent = fake.requestsTo("POST", "/v1/download").at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-d");
    EXPECT_EQ(sent.json(), (nlohmann::json{{"id", "a.iso"}}));
}
