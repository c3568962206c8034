// Relay probes against a fake relay and the fake account server: the probe
// packet, which answers count, the smallest time in whole milliseconds, and
// a pass from the list to the reports.
#include "fakes/account_server.h"
#include "fakes/relay.h"
#include "netconfig.h"
#include "relayprobe.h"
#include "settings.h"
#include "support/account_launcher.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Mode = FakeRelay::Mode;

namespace {

const char *const deviceHeaders[] = {"X-Device-Id", "X-App-Version", "X-Device-Name"};

// Waits and deadlines a tenth as long: a silent relay costs 0.75 s.
class RelayProbes : public ::testing::Test {
  protected:
    // The settings are global, so the prober called directly in these tests fetches its list from
    // the fake account server and runs on the shortened times.
    void SetUp() override {
        settings.accountsBase = fake.baseURL();
        settings.timeDivisor = 10;
    }
    // The divisor and measureRoundTrip outlive a test, so both go back here; a fixed time left in
    // place would make later tests report it instead of a measured one.
    void TearDown() override {
        settings.timeDivisor = 1;
        measureRoundTrip = realMeasure;
    }

    // Every probe answered in exactly this time.
    void fixRoundTrip(std::chrono::nanoseconds time) {
        // The lambda ignores the time point it is given, so which answers count still depends on
        // the relay, while the time reported for them no longer depends on the machine.
        measureRoundTrip = [time](std::chrono::steady_clock::time_point) { return time; };
    }

    FakeAccountServer fake;
    // Taken when the fixture is built, before a test body can call fixRoundTrip, so it holds the
    // function TearDown has to put back.
    decltype(measureRoundTrip) realMeasure = measureRoundTrip;
};

uint64_t bigEndian(const std::string &bytes) {
    uint64_t value = 0;
    // Each byte pushes the earlier ones up by eight bits: 01 02 becomes 1 * 256 + 2 = 258. The
    // loop variable must be unsigned, as a signed byte of 0x80 or more would be sign-extended and
    // set all the higher bits. Eight bytes fill the value exactly.
    for (unsigned char c : bytes) value = value << 8 | c;
    return value;
}

uint64_t nanosecondsNow() {
    // The system clock, not the steady one, because the result is compared with the stamps inside
    // the probes, and those count from the same epoch.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

} // namespace

TEST_F(RelayProbes, SendFiveStampedProbesAndCountOnlyAnExactEcho) {
    struct Case {
        Mode mode;
        bool answered;
    } cases[] = {
        {Mode::echoAll, true},
        {Mode::answerLonger, false},
        {Mode::answerAltered, false},
        {Mode::silent, false},
    };
    for (const Case &c : cases) {
        FakeRelay relay(c.mode);
        // Read on both sides of the call, these two times bracket the five stamps: before <= first
        // <= ... <= fifth <= after.
        uint64_t before = nanosecondsNow();
        std::optional<long long> milliseconds = probeOne("127.0.0.1", relay.port());
        uint64_t after = nanosecondsNow();
        EXPECT_EQ(milliseconds.has_value(), c.answered) << static_cast<int>(c.mode);

        // The relay's thread may log the last probe after the prober gave up
        // waiting for its answer on a loaded machine.
        eventually([&] { return relay.received().size() >= 5; }, 60000);
        std::vector<std::string> probes = relay.received();
        ASSERT_EQ(probes.size(), 5u) << static_cast<int>(c.mode);
        // Starting from the time before the call lets one comparison serve for the first stamp as
        // well as for the order of the rest. Equal stamps pass, since the clock may not advance
        // between two readings.
        uint64_t previous = before;
        for (const std::string &probe : probes) {
            // Eight bytes of tag and eight of stamp. The assertion also guards the substr(8)
            // below, which throws on a probe shorter than eight bytes.
            ASSERT_EQ(probe.size(), 16u);
            EXPECT_EQ(probe.substr(0, 8), "OWPROBE1");
            uint64_t sent = bigEndian(probe.substr(8));
            EXPECT_GE(sent, previous);
            EXPECT_LE(sent, after);
            previous = sent;
        }
    }
}

TEST_F(RelayProbes, AnUnansweredProbeWaitsOutItsDeadlineAndAnAnswerIsFollowedByAPause) {
    // Over the divisor of 10: a deadline of 150 ms, a pause of 12 ms.
    struct Case {
        Mode mode;
        // Only a lower bound, so a slow machine, which can only widen the gaps, does not fail the
        // test.
        std::chrono::nanoseconds shortestGap;
    } cases[] = {
        {Mode::echoAll, 12ms},
        {Mode::silent, 150ms},
    };
    for (const Case &c : cases) {
        FakeRelay relay(c.mode);
        std::vector<uint64_t> sent;
        probeOne("127.0.0.1", relay.port());
        for (const std::string &probe : relay.received()) sent.push_back(bigEndian(probe.substr(8)));
        ASSERT_EQ(sent.size(), 5u);
        // Five stamps give four gaps, hence the start at 1. Stamps and bounds are both in
        // nanoseconds: 12 ms is compared as 12000000.
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE(sent[i] - sent[i - 1], static_cast<uint64_t>(c.shortestGap.count())) << static_cast<int>(c.mode);
    }
}

TEST_F(RelayProbes, OnlyTheSecondAndFourthAnsweredReportTheSmallerOfThoseTwo) {
    // Held answers of 10 and 300 ms, in both orders: the report is the 10 ms
    // one, whichever came first. The wide gap keeps a loaded machine's delays
    // from blurring the two, so the deadlines are only halved here.
    settings.timeDivisor = 2;
    // One delay for each probe in turn; the second and fourth are the ones that matter. A deadline
    // of 150 ms at a divisor of 10 is 750 ms at 2, which leaves room for the answer held 300 ms.
    // At 10 that answer would come too late to count.
    const std::vector<std::chrono::milliseconds> orders[] = {{0ms, 300ms, 0ms, 10ms}, {0ms, 10ms, 0ms, 300ms}};
    for (const auto &delays : orders) {
        FakeRelay relay(Mode::echoSecondAndFourth, delays);
        std::optional<long long> milliseconds = probeOne("127.0.0.1", relay.port());
        ASSERT_TRUE(milliseconds.has_value());
        // An answer held for 10 ms cannot measure less, and rounding down keeps it at 10 or more.
        // The upper bound only has to rule out the 300 ms answer, so it leaves 290 ms for delays.
        EXPECT_GE(*milliseconds, 10);
        EXPECT_LT(*milliseconds, 300);
        // Missing answers do not cut the series short: all five probes go out although three stay
        // unanswered.
        EXPECT_EQ(relay.received().size(), 5u);
    }
}

TEST_F(RelayProbes, TheSmallestTimeIsRoundedDownToWholeMilliseconds) {
    struct Case {
        std::chrono::nanoseconds roundTrip;
        // 1999us gives 1, so the time is cut and not rounded to the nearest. 900us gives 0, which
        // is still an answer: an optional holding 0 differs from an empty one, and an empty one
        // would fail the comparison below.
        long long milliseconds;
    } cases[] = {{900us, 0}, {1999us, 1}, {2ms, 2}, {37400us, 37}};
    FakeRelay relay(Mode::echoAll);
    for (const Case &c : cases) {
        fixRoundTrip(c.roundTrip);
        EXPECT_EQ(probeOne("127.0.0.1", relay.port()), c.milliseconds) << c.roundTrip.count();
    }
}

TEST_F(RelayProbes, ARelayWithoutAUsableAddressFailsWithoutSending) {
    decltype(lookupHost) savedLookup = lookupHost;
    lookupHost = [](const std::string &host) {
        // An address is its four raw bytes in network order, here 127.0.0.1. The length is passed
        // because the string would otherwise end at the first zero byte, after 7f.
        return host == "relay.test" ? std::vector<std::string>{std::string("\x7f\0\0\x01", 4)}
                                    : std::vector<std::string>{};
    };
    FakeRelay relay(Mode::echoAll);
    struct Case {
        std::string host;
        // Wider than a port, so that values out of range reach probeOne unchanged. With a relay on
        // 40000 the case below passes 105536, whose low 16 bits are 40000 again.
        long long port;
        bool answered;
    } cases[] = {
        {"relay.test", relay.port(), true},  // a name resolved to the relay
        {"127.0.0.1", 0, false},
        {"", relay.port(), false},
        {"127.0.0.1", 65536 + relay.port(), false},  // would wrap round to the relay
        {"nowhere.test", relay.port(), false},
    };
    for (const Case &c : cases) {
        // The relay is shared by the cases and its log keeps growing, so each case is judged by
        // what it adds: five probes or none.
        size_t before = relay.received().size();
        EXPECT_EQ(probeOne(c.host, c.port).has_value(), c.answered) << c.host << ":" << c.port;
        EXPECT_EQ(relay.received().size() - before, c.answered ? 5u : 0u) << c.host << ":" << c.port;
    }
    // lookupHost is global and TearDown does not restore it, so the test does so itself.
    lookupHost = savedLookup;
}

TEST_F(RelayProbes, APassReportsEachAnsweringRelayInListOrderWithoutDeviceHeaders) {
    fixRoundTrip(3400us);
    FakeRelay near(Mode::echoAll), quiet(Mode::silent), far(Mode::echoAll);
    fake.relays({FakeAccountServer::relayRow("eu-west", "127.0.0.1", near.port()),
                 FakeAccountServer::relayRow("eu-zero", "127.0.0.1", 0),
                 FakeAccountServer::relayRow("us-east", "127.0.0.1", quiet.port()),
                 FakeAccountServer::relayRow("ap-south", "127.0.0.1", far.port())});

    testing::internal::CaptureStderr();
    probeRelays();
    std::string log = testing::internal::GetCapturedStderr();

    const char *const lines[] = {"[relay] eu-west is 3ms away", "[relay] eu-zero did not answer probes",
                                 "[relay] us-east did not answer probes", "[relay] ap-south is 3ms away"};
    // Each search starts where the last line was found, so a line logged too early is missed and
    // the test fails. This checks the order as well as the presence.
    size_t at = 0;
    for (const char *line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }

    std::vector<RecordedRequest> sent = fake.requests();
    // One request for the list and one report for each of the two relays that answered; the silent
    // one and the one with port 0 are logged but not reported.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "GET /v1/relays");
    const char *const regions[] = {"eu-west", "ap-south"};
    for (int i = 0; i < 2; ++i) {
        const RecordedRequest &ping = sent[1 + i];
        EXPECT_EQ(ping.method + " " + ping.path, "POST /v1/relay/ping");
        EXPECT_EQ(ping.header("Content-Type"), "application/json");
        // The whole object is compared, so an additional field would fail too. The fixed 3400us
        // arrives as 3.
        EXPECT_EQ(ping.json(), (nlohmann::json{{"region", regions[i]}, {"rtt_ms", 3}}));
    }
    for (const RecordedRequest &r : sent)
        for (const char *header : deviceHeaders) EXPECT_FALSE(r.hasHeader(header)) << r.path << " " << header;
}

TEST_F(RelayProbes, AListThatCannotBeFetchedIsLoggedAndEndsThePass) {
    FakeRelay relay(Mode::echoAll);
    // A usable list with a live relay. The 503 case sends it as its body, so a pass that
    // overlooked the status would probe the relay and be caught by the checks at the end of the
    // loop.
    nlohmann::json listed = {{"relays", nlohmann::json::array({FakeAccountServer::relayRow("eu-west", "127.0.0.1", relay.port())})}};
    struct Case {
        const char *name;
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {"refused", 503, listed.dump(), "relay list returned 503"},
        {"not JSON", 200, "<html>", "parse error"},
        {"not a list", 200, R"({"relays": {"eu": 1}})", "the relays are not a list"},
        {"port as text", 200, R"({"relays": [{"region": "eu", "host": "127.0.0.1", "probe_port": "9"}]})",
         "probe_port is not an integer"},
        {"no server", 0, "", ""},
    };
    for (const Case &c : cases) {
        // Clears the log so that the check for reports covers this case alone.
        fake.clearRequests();
        // A copy: the route outlives the case.
        fake.on("GET", "/v1/relays", [c](const httplib::Request &, httplib::Response &res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        // Status 0 marks the case without a server: the base then names a loopback port where
        // nothing is expected to listen.
        settings.accountsBase = c.status ? fake.baseURL() : "http://127.0.0.1:1";

        testing::internal::CaptureStderr();
        probeRelays();
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_NE(log.find("[relay] could not fetch the relay list: "), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.error), std::string::npos) << c.name << "\n" << log;
        EXPECT_TRUE(fake.requestsTo("POST", "/v1/relay/ping").empty()) << c.name;
        EXPECT_TRUE(relay.received().empty()) << c.name;
    }
}

// The launcher measures at start-up, before any page asks for anything.
class RelaysAtStart : public AccountLauncherTest {};

TEST_F(RelaysAtStart, TheFirstPassRunsAtStartUp) {
    FakeRelay relay(Mode::echoAll);
    // The list must be in place before start(), since the launcher fetches it while starting up.
    fake.relays({FakeAccountServer::relayRow("eu-west", "127.0.0.1", relay.port())});
    start();
    ASSERT_TRUE(fake.waitFor("POST", "/v1/relay/ping"));
    EXPECT_EQ(fake.requestsTo("POST", "/v1/relay/ping")[0].json().value("region", ""), "eu-west");
    // The report is sent after the probing is over, so once it has arrived the count is final and
    // needs no further wait.
    EXPECT_EQ(relay.received().size(), 5u);
}
