// Usage events, the page's usage marks and the update notice, on the running
// launcher against the fake account server.
#include "support/account_launcher.h"
#include "update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Percent-encodes one query value, so that the multi-byte characters and outer blanks the cases
// need reach the launcher intact.
std::string encode(const std::string &value) { return httplib::detail::encode_query_param(value); }

// Gives the launcher a moment to act on an answer it has already received,
// before checking that it did nothing.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Taken before an action, the count serves as a baseline: the caller then waits for count + 1,
// because the fake keeps the events of earlier starts and cases.
size_t countOf(const std::vector<nlohmann::json> &events, const std::string &type) {
    size_t count = 0;
    for (const nlohmann::json &e : events)
        if (e.value("type", "") == type) ++count;
    return count;
}

// Searches from the newest event back. With no match it gives JSON null, which equals no event
// object, so a comparison on the result fails instead of reading past the list.
nlohmann::json lastOf(const std::vector<nlohmann::json> &events, const std::string &type) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->value("type", "") == type) return *it;
    return nullptr;
}

// The fill constructor of std::string repeats a single byte, and a character such as the euro sign
// takes three.
std::string repeated(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

} // namespace

// A part that is not a plain whole number counts as 0, as does a missing one. So "1.3.1a" reads as
// 1.3.0 and sorts below 1.3.1, "1.-2" equals "1.0", and a number too large to hold loses against
// 1. Blanks around a part are ignored.
TEST(CmpVer, ComparesWholeNumbersPartByPart) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.10", "1.9", 1},     {"1.9", "1.10", -1},     {"1.3", "1.3.0", 0},  {"1.3.1a", "1.3.1", -1},
        {"1.3.1", "1.3.1", 0},  {"2", "1.99.99", 1},     {" 1 . 4 ", "1.3", 1}, {"", "0", 0},
        {"x.y", "0.0", 0},      {"1.-2", "1.0", 0},      {"1..2", "1.0.2", 0}, {"99999999999999999999", "1", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(cmpVer(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

using UsageEvents = AccountLauncherTest;

// Runs the launcher three times on one config folder. The fake server keeps its events across the
// starts, so the second argument of waitForEvent is a running total and not a count for that
// start.
TEST_F(UsageEvents, StartupReportsOpenSpecsTheVersionCheckAndInstallOncePerConfigFolder) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitForEvent("open"));
    ASSERT_TRUE(fake.waitForEvent("specs"));
    ASSERT_TRUE(fake.waitForEvent("install"));
    EXPECT_TRUE(fake.waitFor("GET", "/v1/appversion"));
    std::vector<nlohmann::json> events = fake.events();
    // Compared as a whole object: an open or install event that carried an "m" member would fail
    // here.
    EXPECT_EQ(lastOf(events, "open"), (nlohmann::json{{"type", "open"}, {"game", ""}, {"msg", ""}}));
    EXPECT_EQ(lastOf(events, "install"), (nlohmann::json{{"type", "install"}, {"game", ""}, {"msg", ""}}));
    // The machine's facts travel in "m" as strings, numbers included, which is why cores goes
    // through stoi.
    nlohmann::json facts = lastOf(events, "specs")["m"];
    EXPECT_EQ(facts.value("os", ""), "linux");
    EXPECT_FALSE(facts.value("arch", "").empty());
    EXPECT_GT(std::stoi(facts.value("cores", "0")), 0);
    for (const auto &[name, value] : facts.items()) EXPECT_TRUE(value.is_string()) << name;
    // The flag is written after the event has gone out on its own thread.
    EXPECT_TRUE(eventually([&] { return readFile(configFile("installed.flag")) == "1"; }));
    // The flag may be read and written by its owner and nobody else.
    EXPECT_EQ(fileMode(configFile("installed.flag")), 0600);

    // The flag from the first start is still there, so open and specs come again but install must
    // not.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitForEvent("open", 2));
    ASSERT_TRUE(fake.waitForEvent("specs", 2));
    // An event that must not come cannot be waited for. Open and specs have arrived by now, and
    // the pause gives a wrong install time to show up.
    settle();
    EXPECT_EQ(countOf(fake.events(), "install"), 1u);

    // The flag file alone remembers the report: once it is gone, the next start counts as an
    // install again.
    std::filesystem::remove(configFile("installed.flag"));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(fake.waitForEvent("install", 2));
}

// The type is trimmed and lower-cased before it is matched, so "Screen " passes as "screen". The
// game is cut to 120 bytes and a field to 80, and fields left blank are dropped. For the search
// case, 26 euro signs fill 78 bytes and the remaining 2 are a broken piece of the 27th, which
// becomes one replacement character.
TEST_F(UsageEvents, TrackPassesOnOnlyTheTrackedKindsWithTrimmedAndCutFields) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        std::string query;
        std::string type;  // empty: no event
        nlohmann::json game, fields;
    } cases[] = {
        {"type=Screen%20&view=" + std::string(100, 'v') + "&n=%203%20&step=&q=%20%20&game=" + std::string(200, 'g'),
         "screen", std::string(120, 'g'), {{"view", std::string(80, 'v')}, {"n", "3"}}},
        {"type=clicks&view=x", "", nullptr, nullptr},
        {"type=&view=x", "", nullptr, nullptr},
        // Cut inside a character: the event carries a replacement character.
        {"type=search&q=" + encode(repeated("\xE2\x82\xAC", 40)), "search", "",
         {{"q", repeated("\xE2\x82\xAC", 26) + "\xEF\xBF\xBD"}}},
        {"type=VOICE&ok=1&why=mic%20denied&game=" + encode(" Some Game.iso "), "voice", "Some Game.iso",
         {{"ok", "1"}, {"why", "mic denied"}}},
    };
    for (const Case &c : cases) {
        httplib::Result res = post("/api/track?" + c.query, "");
        ASSERT_TRUE(res) << c.query;
        // An untracked kind gets the same empty 204 as a tracked one, so the page cannot tell the
        // two apart.
        EXPECT_EQ(res->status, 204) << c.query;
        EXPECT_EQ(res->body, "") << c.query;
        if (c.type.empty()) continue;
        // Every event is sent by a task of its own, so they may arrive in any order.
        ASSERT_TRUE(fake.waitForEvent(c.type)) << c.query;
        nlohmann::json event = lastOf(fake.events(), c.type);
        // Whole-object comparison also proves that the blank "step" and "q" of the first case were
        // left out and not sent as empty strings.
        EXPECT_EQ(event, (nlohmann::json{{"type", c.type}, {"game", c.game}, {"msg", ""}, {"m", c.fields}}));
    }
    for (const nlohmann::json &e : fake.events())
        EXPECT_NE(e.value("type", ""), "clicks");
    // A voice event is written to the app log as well, its fields as name:value pairs.
    EXPECT_NE(appLog().find("[voice] [ok:1 why:mic denied]\n"), std::string::npos);
}

using UpdateNotice = AccountLauncherTest;

// Each case restarts the launcher with another offer. The running version is 1.3.1, so an equal
// version is not newer, and a version given as a number does not count as one.
TEST_F(UpdateNotice, OnlyANewerVersionOfferedOverHttpsForThisPlatformIsShown) {
    struct Case {
        nlohmann::json offer;
        // True where a newer version for this platform comes with a URL that is not https, which
        // must be reported. The other offers just lead to no update.
        bool refusedAsInsecure;
    } cases[] = {
        {{{"version", "9.0"}, {"linux", "http://files.test/orvane.pkg"}}, true},
        {{{"version", "9.0"}, {"linux", "file:///tmp/orvane.pkg"}}, true},
        {{{"version", "9.0"}, {"mac", "https://files.test/orvane.dmg"}}, false},
        {{{"version", "1.3.1"}, {"linux", "https://files.test/orvane.pkg"}}, false},
        {{{"version", 9}, {"linux", "https://files.test/orvane.pkg"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offer.dump());
        // Set before the start, because the launcher asks for the version while starting up.
        fake.answer("GET", "/v1/appversion", 200, c.offer);
        // Both baselines are needed: earlier cases have already left errors and version checks on
        // the same fake server.
        size_t errors = countOf(fake.events(), "error");
        size_t checks = fake.requestsTo("GET", "/v1/appversion").size();
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(fake.waitFor("GET", "/v1/appversion", checks + 1));
        std::string url = c.offer.value("linux", "");
        if (c.refusedAsInsecure) {
            ASSERT_TRUE(fake.waitForEvent("error", errors + 1));
            EXPECT_EQ(lastOf(fake.events(), "error"),
                      (nlohmann::json{{"type", "error"}, {"game", ""}, {"msg", url}, {"code", "update_insecure_url"}}));
            EXPECT_NE(appLog().find("[update] refusing " + url + ": update downloads must use https\n"),
                      std::string::npos);
        } else {
            // Nothing is reported for these offers, so there is no event to wait for before
            // looking at the result.
            settle();
        }
        httplib::Result res = get("/api/update");
        ASSERT_TRUE(res);
        EXPECT_FALSE(nlohmann::json::parse(res->body)["available"].get<bool>());
        // Applying must be refused too, and not merely hidden from the page, since the route can
        // be called without the notice.
        res = post("/api/update/apply", "");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(res->body, "no update available\n");
    }
}

// Puts a script named xdg-open first in the PATH and reads back what it was called with.
TEST_F(UpdateNotice, AnHttpsUpdateShowsItsBarAndOpensInTheBrowserAsOneArgument) {
    std::string bin = config + "/bin";
    std::filesystem::create_directories(bin);
    {
        // The script writes the number of its arguments and then each on a line. It writes to a
        // temporary name and renames it, so the test, which waits for the final name to exist,
        // cannot read a half-written file.
        std::ofstream opener(bin + "/xdg-open");
        opener << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
               << config << "/opened.tmp\"\nmv \"" << config << "/opened.tmp\" \"" << config << "/opened\"\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // The upper-case scheme must still count as https. The blank, the semicolon and the $() would
    // split the URL or run as commands if it went through a shell.
    std::string url = "HTTPS://files.test/Orvane 1.10.pkg;touch pwned&x=$(id)";
    fake.answer("GET", "/v1/appversion", 200,
                {{"version", "1.10"},
                 {"linux", url},
                 {"linux_sha256", " ABCDEF "},
                 {"notes", " Faster. "},
                 {"bar", " A new version is ready "},
                 {"bar_button", " Get it "},
                 {"mac", "https://files.test/other.dmg"}});
    // The old PATH stays behind the new folder, because the script needs mv.
    ASSERT_NO_FATAL_FAILURE(start({{"PATH", bin + ":" + std::getenv("PATH")}}));
    ASSERT_TRUE(eventually([&] { return appLog().find("[update] newer version") != std::string::npos; }));
    EXPECT_NE(appLog().find("[update] newer version 1.10 available (have 1.3.1, checksum published: true)\n"),
              std::string::npos);

    httplib::Result res = get("/api/update");
    ASSERT_TRUE(res);
    // The bar text and its button are trimmed and the notes are passed on as they came. The
    // checksum is not part of the answer.
    EXPECT_EQ(res->body, nlohmann::json({{"available", true},
                                         {"version", "1.10"},
                                         {"current", "1.3.1"},
                                         {"notes", " Faster. "},
                                         {"bar", "A new version is ready"},
                                         {"bar_button", "Get it"},
                                         {"os", "linux"}})
                                 .dump() +
                             "\n");

    res = post("/api/update/apply", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"mode\":\"download\",\"ok\":true}\n");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(config + "/opened"); }));
    // One argument, byte for byte the URL that was offered.
    EXPECT_EQ(readFile(config + "/opened"), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(config + "/games/pwned"));
}

// With a PATH of one empty folder no xdg-open can be found, so starting the opener fails after the
// update itself was accepted.
TEST_F(UpdateNotice, AnOpenerThatCannotStartIsReportedAndAnswered500) {
    std::string empty = config + "/nobin";
    std::filesystem::create_directories(empty);
    fake.answer("GET", "/v1/appversion", 200, {{"version", "1.10"}, {"linux", "https://files.test/orvane.pkg"}});
    ASSERT_NO_FATAL_FAILURE(start({{"PATH", empty}}));
    ASSERT_TRUE(eventually([&] { return appLog().find("[update] newer version") != std::string::npos; }));
    // Taken once the update is known, so the wait below needs an error that arrives after this
    // point.
    size_t errors = countOf(fake.events(), "error");
    httplib::Result res = post("/api/update/apply", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "could not open download\n");
    ASSERT_TRUE(fake.waitForEvent("error", errors + 1));
    EXPECT_EQ(lastOf(fake.events(), "error")["code"], "update_open_failed");
}
