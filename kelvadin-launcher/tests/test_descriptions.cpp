// Descriptions against a fake encyclopedia: which pages are asked for, how
// search results are scored, how texts are cut, and what is cached.
#include "descriptions.h"
#include "fakes/cover_services.h"
#include "metadata.h"
#include "settings.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <filesystem>

// The rule these rows pin down: white space around the text goes first, a text of at most 480
// bytes stays whole, and a longer one is cut. The cut falls after a stop that lies past byte 200
// and has its blank within the first 480 bytes; otherwise it is made at byte 480 and marked with
// an ellipsis. A stop at 201 therefore leaves 202 bytes, while one at 200 leaves 480 and the mark.
TEST(Descriptions, TrimDescCutsLongTextsAtASentenceOrHard) {
    // Replaces two bytes rather than inserting them, so the text keeps its length and the stop
    // sits exactly at stopAt. The expected substr(0, stopAt + 1) keeps the stop and drops the
    // blank after it.
    auto sentences = [](size_t stopAt, size_t length) {
        std::string text(length, 'w');
        text.replace(stopAt, 2, ". ");
        return text;
    };
    struct Case {
        const char *what;
        std::string text, trimmed;
    } cases[] = {
        {"short", "  A short text.\n", "A short text."},
        {"exactly 480 bytes", std::string(480, 'w'), std::string(480, 'w')},
        {"stop at 300", sentences(300, 600), sentences(300, 600).substr(0, 301)},
        {"stop at 150 only", sentences(150, 600), sentences(150, 600).substr(0, 480) + "…"},
        {"stop at 200 is too early", sentences(200, 600), sentences(200, 600).substr(0, 480) + "…"},
        {"stop at 201", sentences(201, 600), sentences(201, 600).substr(0, 202)},
        {"no stop", std::string(481, 'w'), std::string(480, 'w') + "…"},
        // The blank after the stop lies past byte 480.
        {"stop at 479", sentences(479, 600), sentences(479, 600).substr(0, 480) + "…"},
        {"stop at 478", sentences(478, 600), sentences(478, 600).substr(0, 479)},
        {"white space around", "\t " + std::string(480, 'w') + " \n", std::string(480, 'w')},
    };
    for (const Case &c : cases) EXPECT_EQ(trimDesc(c.text), c.trimmed) << c.what;
}

// Only the relative order of the scores is checked, through the index of the winner, so weights
// may change as long as these rows hold. The off-topic row shows how far the penalties reach: a
// page whose title contains the game's name still loses to one that shares nothing with it.
TEST(Descriptions, TheBestSearchResultIsTheGameItself) {
    struct Case {
        const char *what;
        std::vector<WikiPage> pages;
        std::string title;
        int64_t year;
        // Index into pages, or -1 when there is nothing to choose from.
        int best;
    } cases[] = {
        {"a film about the game loses to the game",
         {{"Nimbus (film)", "Nimbus (film)", "2009 film based on the video game"},
          {"Nimbus", "Nimbus", "2004 video game"}},
         "Nimbus", 0, 1},
        {"the exact title beats a longer one",
         {{"Nimbus Netball 2", "Nimbus Netball 2", "video game"}, {"Nimbus Netball", "Nimbus Netball", "video game"}},
         "Nimbus Netball", 0, 1},
        {"the year counts", {{"A", "Nimbus", "video game"}, {"B", "Nimbus", "2004 video game"}}, "Nimbus", 2004, 1},
        {"a game beats other pages", {{"A", "Kite", "a bird"}, {"B", "Kite", "racing game"}}, "Kite", 0, 1},
        {"ties go to the first", {{"A", "Kite", "video game"}, {"B", "Kite", "video game"}}, "Kite", 0, 0},
        {"every off-topic word costs",
         {{"A", "Kite series of novels", "franchise compilation"}, {"B", "Other", "plant"}}, "Kite", 0, 1},
        {"case does not matter", {{"A", "other", "plant"}, {"B", "KITE", "Video Game"}}, "Kite", 0, 1},
        {"no results", {}, "Kite", 0, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(bestWikiPage(c.pages, c.title, c.year), c.best) << c.what;
}

namespace {

// Points the launcher's settings at a fake encyclopedia and a covers folder inside the test's own
// config folder, so cached descriptions can be read back as files.
class Describing : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        settings.coversDir = config + "/covers";
        settings.wikiBase = wiki.baseURL();
        // With an empty result list, a test that sets only a summary reaches it through the
        // fallback titles and not through the search.
        wiki.setSearch(nlohmann::json::array());
    }
    void TearDown() override {
        // One test gives this title a year. Left in place, it would change which page a later
        // test's lookup asks for first.
        metaByTitle.erase("nimbus netball");
        InProcessTest::TearDown();
    }
    // Key and title are the same, so the string that names a search result also names its summary
    // in setSummary and summariesAsked.
    static nlohmann::json page(const std::string &key, const std::string &description) {
        return {{"key", key}, {"title", key}, {"description", description}};
    }
    FakeEncyclopedia wiki;
};

} // namespace

// The search result has no summary behind it. The text can only come from the page titled with the
// year, and the count of searches shows that a hit there ends the lookup.
TEST_F(Describing, AKnownYearAsksForThatYearsGameFirst) {
    wiki.setSummary("Nimbus Netball (2004 video game)", "The 2004 game.");
    wiki.setSearch({page("Nimbus Netball", "video game")});
    EXPECT_EQ(wikiDescribe("Nimbus Netball", 2004).text, "The 2004 game.");
    EXPECT_EQ(wiki.requestsTo("GET", FakeEncyclopedia::searchPath()).size(), 0u);
}

// No page exists under the year's title, so the lookup goes on to the search. The film is listed
// first and has a summary of its own, which would show up in the text if the first result were
// taken unscored.
TEST_F(Describing, TheSearchsBestResultIsSummarised) {
    wiki.setSearch({page("Nimbus (film)", "2009 film"), page("Nimbus Netball", "2004 video game")});
    wiki.setSummary("Nimbus (film)", "A film.");
    wiki.setSummary("Nimbus Netball", "  A netball game.  ");
    EXPECT_EQ(wikiDescribe("Nimbus Netball", 2004).text, "A netball game.");

    auto searches = wiki.requestsTo("GET", FakeEncyclopedia::searchPath());
    ASSERT_EQ(searches.size(), 1u);
    // Blanks are sent as %20 here, unlike the catalogue address of the downloads, which uses plus
    // signs.
    EXPECT_EQ(searches[0].query, "q=Nimbus%20Netball%20PlayStation%202%20game&limit=6");
    EXPECT_EQ(searches[0].header("User-Agent"), "TheOrvaneProject/1.0 (personal game launcher)");
    // The order matters as much as the content: first the guess from the year, then the winner of
    // the search, and the film's page not at all.
    EXPECT_EQ(wiki.summariesAsked(),
              (std::vector<std::string>{"Nimbus Netball (2004 video game)", "Nimbus Netball"}));
}

// Year 0 means no page titled with a year is tried. What remains is the best search result, then
// the "(video game)" title, then the bare title, ending at the first usable text.
TEST_F(Describing, WithoutAUsableResultTheVideoGamePageThenTheTitleAreTried) {
    struct Case {
        const char *what;
        nlohmann::json pages;
        std::vector<std::pair<std::string, std::string>> summaries;  // title, extract
        std::string described;
        std::vector<std::string> asked;
    } cases[] = {
        {"the best result is a disambiguation page", {page("Kite", "game")}, {{"Kite (video game)", "Flying."}},
         "Flying.", {"Kite", "Kite (video game)"}},
        {"no results", nlohmann::json::array(), {{"Kite", "A bird."}}, "A bird.", {"Kite (video game)", "Kite"}},
        {"nothing anywhere", nlohmann::json::array(), {}, "", {"Kite (video game)", "Kite"}},
    };
    for (const Case &c : cases) {
        // A new server for each case, so summariesAsked holds the requests of that case alone.
        FakeEncyclopedia fresh;
        settings.wikiBase = fresh.baseURL();
        fresh.setSearch(c.pages);
        // Set before the case's own summaries, so that the second case can replace it with a real
        // page. In the last case it stays, which shows that a disambiguation page is asked for but
        // gives no description.
        fresh.setSummary("Kite", "", "disambiguation");
        for (const auto &[title, extract] : c.summaries) fresh.setSummary(title, extract);
        EXPECT_EQ(wikiDescribe("Kite", 0).text, c.described) << c.what;
        EXPECT_EQ(fresh.summariesAsked(), c.asked) << c.what;
    }
}

// An error status or an answer cut off unread leaves the lookup without
// the encyclopedia's word, as an oversized image leaves a cover; "no such
// page" and a body of another form are its word.
TEST_F(Describing, AFailedSearchDescribesNothing) {
    struct Case {
        const char *what;
        int status;
        std::string body;
        // Separates "there is no description" from "could not find out". An oversized body counts
        // as the second although its status is 200, while a 404 counts as the first.
        bool answered;
    } cases[] = {
        {"too many requests", 429, R"({"pages": []})", false},
        {"a failure of its own", 500, R"({"pages": []})", false},
        {"no such page", 404, R"({"pages": []})", true},
        {"not JSON", 200, "<html>", true},
        {"pages of the wrong form", 200, R"({"pages": {"key": "Kite"}})", true},
        {"over 2 MiB", 200, R"({"pages": [], "pad": ")" + std::string(2 * 1024 * 1024, ' ') + "\"}", false},
    };
    for (const Case &c : cases) {
        FakeEncyclopedia fresh;
        settings.wikiBase = fresh.baseURL();
        serveBytes(fresh, FakeEncyclopedia::searchPath(), c.status, c.body, "application/json");
        // This page would be found by the bare title, as it is after an empty result list. That it
        // is not asked for shows that none of these search answers leads on to the fallback
        // titles.
        fresh.setSummary("Kite", "A bird.");
        WikiDescription description = wikiDescribe("Kite", 0);
        EXPECT_EQ(description.text, "") << c.what;
        EXPECT_EQ(description.answered, c.answered) << c.what;
        EXPECT_TRUE(fresh.summariesAsked().empty()) << c.what;
    }
}

// The stop is byte 300, so 301 bytes remain: wikiDescribe returns its text already cut by the rule
// of trimDesc.
TEST_F(Describing, LongSummariesAreTrimmed) {
    std::string summary = std::string(300, 'w') + ". " + std::string(300, 'w');
    wiki.setSummary("Kite", summary);
    EXPECT_EQ(wikiDescribe("Kite", 0).text, summary.substr(0, 301));
}

// The id is checked before any lookup, hence no request at all.
TEST_F(Describing, InfoNeedsAnId) {
    Response res = callRoute(apiInfo);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "missing id\n");
    EXPECT_TRUE(wiki.requests().empty());
}

TEST_F(Describing, InfoIsLookedUpOnceByDisplayTitleAndMetadataYear) {
    // The key is the display title in lower case. The id "Nimbus Netball (USA).iso" loses its
    // region and extension, finds this entry, and the year 2004 leads to the page set below.
    metaByTitle["nimbus netball"].year = 2004;
    wiki.setSummary("Nimbus Netball (2004 video game)", "A <netball> game.");
    for (int round = 0; round < 2; ++round) {
        Response res = callRoute(apiInfo, {{"id", "Nimbus Netball (USA).iso"}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
        // Compared as parsed JSON, so it does not matter whether the angle brackets are written
        // plainly or as escapes.
        EXPECT_EQ(nlohmann::json::parse(res.body), (nlohmann::json{{"desc", "A <netball> game."}}));
    }
    // One request for two rounds: the second answer comes from the stored file.
    EXPECT_EQ(wiki.requests().size(), 1u);
    // The brackets of the id become underscores in the file name, while blanks and dots stay.
    std::string cached = readFile(config + "/covers/Nimbus Netball _USA_.iso.info.json");
    EXPECT_EQ(nlohmann::json::parse(cached), (nlohmann::json{{"desc", "A <netball> game."}}));
    EXPECT_NE(cached.back(), '\n');
}

// An answered lookup that found nothing is a result worth keeping. Without the stored empty text,
// each view of such a game would search again.
TEST_F(Describing, AnAnswerOfNothingIsCachedAsAnEmptyDescription) {
    for (int round = 0; round < 2; ++round) {
        Response res = callRoute(apiInfo, {{"id", "Kite.iso"}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, R"({"desc":""})");
    }
    EXPECT_EQ(wiki.requestsTo("GET", FakeEncyclopedia::searchPath()).size(), 1u);
    EXPECT_EQ(readFile(config + "/covers/Kite.iso.info.json"), R"({"desc":""})");
}

TEST_F(Describing, AnUnreachableEncyclopediaIsAskedAgainOnceItAnswers) {
    settings.wikiBase = testnet::closedURL();
    // The caller gets the same 200 and empty text as for a game without a page; only the absence
    // of the file tells the two apart.
    Response res = callRoute(apiInfo, {{"id", "Kite.iso"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"desc":""})");
    EXPECT_FALSE(std::filesystem::exists(config + "/covers/Kite.iso.info.json"));

    settings.wikiBase = wiki.baseURL();
    wiki.setSummary("Kite", "A bird.");
    res = callRoute(apiInfo, {{"id", "Kite.iso"}});
    EXPECT_EQ(res.body, R"({"desc":"A bird."})");
    EXPECT_EQ(readFile(config + "/covers/Kite.iso.info.json"), R"({"desc":"A bird."})");
}

// The counterpart to the unreachable server: here an answer arrives, but its status says nothing
// about the game, so storing it would hide the description for good.
TEST_F(Describing, AnErrorAnswerIsNotStoredAndIsAskedAgain) {
    serveBytes(wiki, FakeEncyclopedia::searchPath(), 429, R"({"title": "Too many requests"})", "application/json");
    Response res = callRoute(apiInfo, {{"id", "Kite.iso"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"desc":""})");
    EXPECT_FALSE(std::filesystem::exists(config + "/covers/Kite.iso.info.json"));

    // Takes the place of the 429 answer, so the next request gets a proper empty list and goes on
    // to the bare title.
    wiki.setSearch(nlohmann::json::array());
    wiki.setSummary("Kite", "A bird.");
    res = callRoute(apiInfo, {{"id", "Kite.iso"}});
    EXPECT_EQ(res.body, R"({"desc":"A bird."})");
    EXPECT_EQ(readFile(config + "/covers/Kite.iso.info.json"), R"({"desc":"A bird."})");
}

TEST_F(Describing, InfoRefusesAnIdThatIsNoGameNameAsCoversDo) {
    for (const char *id : {"../../Kite", "a/b", ".."}) {
        Response res = callRoute(apiInfo, {{"id", id}});
        EXPECT_EQ(res.status, 400) << id;
        EXPECT_EQ(res.body, "that is not a valid game\n") << id;
    }
    EXPECT_TRUE(wiki.requests().empty());
    // The names these ids would get if slashes were merely turned into underscores, as brackets
    // are. None may exist, since the ids are refused and not rewritten.
    for (const char *file : {".._.._Kite.info.json", "a_b.info.json", "...info.json"})
        EXPECT_FALSE(std::filesystem::exists(config + "/covers/" + file)) << file;
}

TEST_F(Describing, ACutInsideACharacterStillGivesValidJSON) {
    // "é" is two bytes; the hard cut at 480 falls between them.
    std::string summary = std::string(479, 'w') + "\xC3\xA9" + std::string(100, 'w');
    wiki.setSummary("Kite", summary);
    Response res = callRoute(apiInfo, {{"id", "Kite.iso"}});
    EXPECT_EQ(res.status, 200);
    // Parsing with exceptions off yields a discarded value for bad JSON, so the assertion below
    // can print the body instead of the test ending in a throw.
    nlohmann::json info = nlohmann::json::parse(res.body, nullptr, false);
    ASSERT_TRUE(info.is_object()) << res.body;
    // The first byte of the split character is left alone at the end of the cut and becomes the
    // replacement character, EF BF BD in UTF-8, followed by the ellipsis.
    EXPECT_EQ(info["desc"], std::string(479, 'w') + "\xEF\xBF\xBD" + "…");
}
