// The catalogue and the library answer: in this process against the fake
// catalogue and account servers, then the running launcher's first start.
#include "account.h"
#include "downloads.h"
#include "fakes/account_server.h"
#include "fakes/catalogue_server.h"
#include "files.h"
#include "library.h"
#include "playable.h"
#include "settings.h"
#include "support/account_launcher.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "titles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace {

using json = nlohmann::json;

// Calls the library code directly, with no launcher process. A test sets the rows with
// useCatalogue, puts images on disk with writeGame and reads the answer through library or
// rowsById. The two fake servers are members, so they exist before SetUp asks for their addresses
// and are new for each test.
class LibraryTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        // Both addresses must be set before refreshManifest below, which would otherwise ask a
        // server other than this test's fake one.
        settings.benchBase = catalogue.baseURL();
        settings.accountsBase = accounts.baseURL();
        settings.appName = "The Orvane Project";
        // This test's manifest, empty unless it says otherwise: nothing is
        // coming soon.
        refreshManifest(true);
        // The settings object outlives the fixture, so the value is kept here and TearDown puts it
        // back for the tests that follow.
        keptBackCoverBase = settings.backCoverBase;
        settings.backCoverBase = "";
    }
    void TearDown() override {
        settings.backCoverBase = keptBackCoverBase;
        InProcessTest::TearDown();
    }

    // Makes the rows the catalogue list, fetched just now.
    void useCatalogue(const json &rows) {
        catalogue.setGames(rows);
        refreshLibrary();
        // Compares with the same rows decoded and cleaned here. A refresh that failed would leave
        // an earlier list in place, and its size would normally give it away before the test
        // builds on it.
        ASSERT_EQ(libraryNow()->size(), cleanGames(*decodeCatalogue(rows.dump())).size());
    }

    // Calls the route function itself, without HTTP. Parsing runs with exceptions off, so a
    // malformed body becomes a discarded value instead of a throw.
    json library(const std::map<std::string, std::string> &query = {}) {
        Response res = callRoute(apiLibrary, query);
        EXPECT_EQ(res.status, 200);
        return json::parse(res.content(), nullptr, false);
    }

    // The rows of the library answer by id.
    std::map<std::string, json> rowsById(const std::map<std::string, std::string> &query = {}) {
        std::map<std::string, json> rows;
        // The answer needs a name of its own: looping straight over library(query)["games"] would
        // leave the loop with a reference into a temporary already destroyed.
        json answer = library(query);
        for (const json &row : answer["games"]) rows[row["id"]] = row;
        return rows;
    }

    FakeCatalogueServer catalogue;
    FakeAccountServer accounts;
    std::string keptBackCoverBase;
};

std::set<std::string> idsOf(const std::map<std::string, json> &rows) {
    std::set<std::string> ids;
    for (const auto &[id, row] : rows) ids.insert(id);
    return ids;
}

} // namespace

// "local" counts every image on disk, compressed ones and partial downloads
// too; "partOf" is there only for a partial download, the size it grows to
// (a compressed image's is its own, kept with the file; 0 when not known).
TEST_F(LibraryTest, EachGameIsReadyOnlyWhenItsWholeImageIsHere) {
    useCatalogue({catalogueRow("Whole (USA)", 40), catalogueRow("Resized (USA)", 40), catalogueRow("Packed (USA)", 40),
                  catalogueRow("Partial (USA)", 40), catalogueRow("Remote (USA)", 40),
                  catalogueRow("Packing (USA)", 40), catalogueRow("Unsized (USA)", 40)});
    writeGame("Whole (USA).iso", 40);
    // An uncompressed image must have the catalogue's size: 30 bytes against 40 leave the game
    // remote, with local 30 and no partOf, since this is not a partial download.
    writeGame("Resized (USA).iso", 30);
    // A .chd makes the .iso row ready although its 9 bytes differ from the catalogue's 40: a
    // compressed image is not measured against the uncompressed size.
    writeGame("Packed (USA).chd", 9);
    writeGame("Partial (USA).iso.part", 20);
    writeGame("Packing (USA).chd.part", 4);
    // Records the size the compressed download will grow to, so partOf is 9 and not the
    // catalogue's 40. The next file gets no such record and reports 0.
    keepPartialTotal(gamePath("Packing (USA).chd.part"), 9);
    writeGame("Unsized (USA).chd.part", 5);
    // No catalogue row has this name, so the row comes from the file alone and its size is the
    // file's 12 bytes.
    writeGame("Local Only (Europe).iso", 12);
    struct Case {
        std::string id, state;
        int64_t size, local;
        json partOf;
    } cases[] = {
        {"Whole (USA).iso", "ready", 40, 40, nullptr},     {"Resized (USA).iso", "remote", 40, 30, nullptr},
        {"Packed (USA).iso", "ready", 40, 9, nullptr},     {"Partial (USA).iso", "remote", 40, 20, 40},
        {"Remote (USA).iso", "remote", 40, 0, nullptr},    {"Local Only (Europe).iso", "ready", 12, 12, nullptr},
        {"Packing (USA).iso", "remote", 40, 4, 9},         {"Unsized (USA).iso", "remote", 40, 5, 0},
    };
    std::map<std::string, json> rows = rowsById();
    // Seven catalogue rows and one local file make eight. This has to come before the loop,
    // because rows[c.id] inserts an entry for a missing id and would change the count.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const Case &c : cases) {
        EXPECT_EQ(rows[c.id]["state"], c.state) << c.id;
        EXPECT_EQ(rows[c.id]["size"], c.size) << c.id;
        EXPECT_EQ(rows[c.id]["local"], c.local) << c.id;
        // A row without partOf yields the null default, which equals the nullptr in the table. The
        // 0 of the unsized download is a number, so there the member must really be present.
        EXPECT_EQ(rows[c.id].value("partOf", json()), c.partOf) << c.id;
    }
}

TEST_F(LibraryTest, TheAnswerSaysWhetherBackCoversAreFetched) {
    useCatalogue(json::array({catalogueRow("Whole (USA)", 40)}));
    for (const auto &[repository, fetched] : {std::pair{"", false}, std::pair{"http://127.0.0.1:9", true}}) {
        // Nothing but this setting changes between the two passes, so an answer kept from the
        // first must not be given again in the second.
        settings.backCoverBase = repository;
        EXPECT_EQ(library()["backCovers"], fetched) << repository;
    }
}

TEST_F(LibraryTest, RowsKeepTheirKeyOrderAndLeaveEmptyFactsOut) {
    // Only the first game is on the manifest, so the other one carries "coming" in the expected
    // text.
    accounts.answer("GET", "/v1/manifest", 200, {{"games", {"Adventures of Cookie & Cream, The (USA).iso"}}});
    refreshManifest(true);
    useCatalogue({catalogueRow("Midnight Club 3 - DUB Edition Remix (USA)", 100),
                  catalogueRow("Adventures of Cookie & Cream, The (USA)", 1622147072)});
    Response res = callRoute(apiLibrary);
    EXPECT_EQ(res.content(),
              R"x({"app":"The Orvane Project","backCovers":false,"count":2,"games":[)x"
              R"x({"id":"Adventures of Cookie \u0026 Cream, The (USA).iso","name":"Adventures of Cookie \u0026 Cream, The (USA)",)x"
              R"x("title":"The Adventures of Cookie \u0026 Cream","size":1622147072,"state":"remote","local":0,)x"
              R"x("genre":"Adventure","developer":"Brackenfold Studios","publisher":"Pellucid Games","year":2002,)x"
              R"x("players":2,"region":"USA","language":"English","pop":980},)x"
              R"x({"id":"Midnight Club 3 - DUB Edition Remix (USA).iso","name":"Midnight Club 3 - DUB Edition Remix (USA)",)x"
              R"x("title":"Midnight Club 3 - DUB Edition Remix","size":100,"state":"remote","local":0,"region":"USA",)x"
              R"x("language":"English","coming":true,"online":true}],"ver":"1.3.1"})x"
              "\n");
}

TEST_F(LibraryTest, EditionsFoldToTheBestOneUnlessAllAreAsked) {
    json rows = {
        catalogueRow("Glimmerfrost Rally (USA)", 10),  catalogueRow("Glimmerfrost Rally (USA) (v1.03)", 10),
        catalogueRow("Marrowgate Manor (Europe)", 10), catalogueRow("Marrowgate Manor (USA) (Beta)", 10),
        catalogueRow("Lanterns of Oskarvale (USA) (Disc 1)", 10),
        catalogueRow("Lanterns of Oskarvale (USA) (Disc 2)", 10),
        catalogueRow("Quillback Quest (Korea)", 10),   catalogueRow("Quillback Quest (Japan)", 10),
        catalogueRow("Saltmarsh Skirmish (USA) (Not for Resale)", 10),
        catalogueRow("Saltmarsh Skirmish (Europe)", 10),
        catalogueRow("Vromp Wistlebun - The Brask of Quenix (USA)", 10),
    };
    useCatalogue(rows);
    // Being on disk outweighs the beta's penalty: 1000 + 10 - 100 = 910 beats the 5 of the
    // European edition. Without this file the beta would have -90 and lose.
    writeGame("Marrowgate Manor (USA) (Beta).iso", 10);
    writeGame(demoFileName, 5);

    // Eleven catalogue rows fold to seven, and the demo makes eight. In the Saltmarsh pair the
    // American edition has 10 - 100 = -90 against 5. In the Quillback pair the Japanese name wins
    // although the catalogue lists the Korean one first.
    EXPECT_EQ(idsOf(rowsById()), (std::set<std::string>{
                                     "Glimmerfrost Rally (USA) (v1.03).iso",        // 23 against 10
                                     "Marrowgate Manor (USA) (Beta).iso",           // downloaded
                                     "Lanterns of Oskarvale (USA) (Disc 1).iso",    // discs stay apart
                                     "Lanterns of Oskarvale (USA) (Disc 2).iso",
                                     "Quillback Quest (Japan).iso",                 // equal: the first name
                                     "Saltmarsh Skirmish (Europe).iso",             // pre-release loses
                                     "Vromp Wistlebun - The Brask of Quenix (USA).iso",
                                     demoFileName,                                  // never folded
                                 }));
    json all = library({{"all", "1"}});
    // With all=1 nothing is folded: eleven catalogue rows and the demo give 12. Another value,
    // such as "yes" below, leaves the folding on.
    EXPECT_EQ(all["count"], rows.size() + 1);
    EXPECT_EQ(library({{"all", "yes"}})["count"], 8);
}

TEST_F(LibraryTest, OnlyTheDemoShippedWithTheLauncherIsMarkedBundled) {
    // This row resembles the demo in title but comes from the catalogue, so the title alone must
    // not earn the mark. On such a row the member is absent, not false.
    useCatalogue(json::array({catalogueRow("Vromp Wistlebun - The Brask of Quenix (USA)", 10)}));
    writeGame(demoFileName, 5);
    std::map<std::string, json> rows = rowsById();
    EXPECT_EQ(rows[demoFileName].value("bundled", false), true);
    EXPECT_FALSE(rows["Vromp Wistlebun - The Brask of Quenix (USA).iso"].contains("bundled"));
}

TEST_F(LibraryTest, EditionScoresFavourWhatIsHereThenRegionThenVersion) {
    // The score is a sum. A game that is ready, downloading or queued gets 1000, while remote and
    // error add nothing. A pre-release mark takes off 100, whatever the case of its letters. USA
    // adds 10, Europe, World and Australia 5, Japan 0. The versions shown fit ten times the major
    // number plus the minor: 1.03 adds 13, so the USA edition has 23, and 2.10 adds 30.
    struct Case {
        std::string name, state;
        int64_t score;
    } cases[] = {
        {"Game (USA)", "remote", 10},
        {"Game (USA) (v1.03)", "remote", 23},
        {"Game (Europe) (v2.10)", "ready", 1000 + 5 + 30},
        {"Game (World) (Demo)", "downloading", 1000 - 100 + 5},
        {"Game (Australia) (Beta)", "queued", 1000 - 100 + 5},
        {"Game (Japan) (Sample)", "error", -100},
        {"Game (Demolition)", "remote", 0},  // a word, not "demo"
        {"Game (USA) (Not For Resale)", "remote", -90},
    };
    for (const Case &c : cases) EXPECT_EQ(dupScore(c.name, c.state, parseRegionLang(c.name).region), c.score) << c.name;
    // Editions with equal keys are folded together. The key is the name in lower case without its
    // bracketed parts, the space before them kept, plus the disc number. The next line shows that
    // extra spaces in the disc mark do not matter and that the version stays out of the key.
    EXPECT_EQ(dupKey("Game (USA) (Disc 2)"), "game |disc2");
    EXPECT_EQ(dupKey("Game (USA) (disc  12) (v1.1)"), "game |disc12");
    // The demo's key holds its full name behind a prefix of its own, so it cannot equal the key of
    // the retail game with the same title.
    EXPECT_EQ(dupKey("Vromp Wistlebun - The Brask of Quenix (E3 Demo)"),
              "|demo|Vromp Wistlebun - The Brask of Quenix (E3 Demo)");
}

TEST_F(LibraryTest, ComingSoonIsForRemoteGamesTheManifestLacks) {
    accounts.answer("GET", "/v1/manifest", 200, {{"games", {"Offered (USA).iso"}}});
    refreshManifest(true);
    useCatalogue({catalogueRow("Offered (USA)", 10), catalogueRow("Unoffered (USA)", 10),
                  catalogueRow("Unoffered Here (USA)", 10)});
    // Ten bytes match the catalogue's size, so this game is ready. That alone keeps "coming" off
    // its row, as the manifest lacks it just like the plain Unoffered one.
    writeGame("Unoffered Here (USA).iso", 10);
    writeGame(demoFileName, 5);
    std::map<std::string, json> rows = rowsById();
    EXPECT_FALSE(rows["Offered (USA).iso"].contains("coming"));
    EXPECT_EQ(rows["Unoffered (USA).iso"]["coming"], true);
    EXPECT_FALSE(rows["Unoffered Here (USA).iso"].contains("coming"));
    EXPECT_FALSE(rows[demoFileName].contains("coming"));
    EXPECT_EQ(rows[demoFileName]["state"], "ready");
}

TEST_F(LibraryTest, TheSharedAnswerFollowsEveryChangeOfWhatItIsMadeOf) {
    useCatalogue({catalogueRow("Changing (USA)", 40), catalogueRow("Other (USA)", 40)});
    std::vector<std::future<std::string>> callers;
    // Sixteen threads ask at once, so several may find no answer built yet; all must still receive
    // the same text. Each task copies the body into a string before its Response is destroyed.
    for (int i = 0; i < 16; ++i)
        callers.push_back(
            std::async(std::launch::async, [] { return std::string(callRoute(apiLibrary).content()); }));
    std::string first = callers[0].get();
    // Starts at 1 because get() may be called only once on a future, and the first one was used up
    // above.
    for (size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), first);

    using Rows = std::map<std::string, json>;
    const std::string changing = "Changing (USA).iso";
    // The cases build on each other and must keep this order: each change starts from the files,
    // queue and lists left by those before it. The shows functions take a non-const map because
    // they use operator[], which may insert.
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool(Rows &)> shows;
    } cases[] = {
        {"a partial download appears", [&] { writeGame(changing + ".part", 10); },
         [&](Rows &rows) { return rows[changing]["local"] == 10; }},
        {"it grows", [&] { writeGame(changing + ".part", 20); },
         [&](Rows &rows) { return rows[changing]["local"] == 20; }},
        {"a download is asked for", [&] { downloads.enqueueAs(changing, changing, 40, "http://127.0.0.1:1/x"); },
         [&](Rows &rows) { return rows[changing]["state"] != "remote"; }},
        {"the image arrives",
         [&] {
             // Takes the download out of the queue before the image is written, so that the row's
             // state comes from the file again and not from the queued item.
             downloads.forget(changing);
             writeGame(changing, 40);
         },
         [&](Rows &rows) { return rows[changing]["state"] == "ready"; }},
        {"an image only found here", [&] { writeGame("Local (Japan).iso", 5); },
         [&](Rows &rows) { return rows.count("Local (Japan).iso") == 1; }},
        {"the manifest changes",
         [&] {
             // The manifest was empty until now. Once it offers only the changing game, the other
             // one, still remote, becomes a coming one.
             accounts.answer("GET", "/v1/manifest", 200, {{"games", {changing}}});
             refreshManifest(true);
         },
         [&](Rows &rows) { return rows["Other (USA).iso"].value("coming", false); }},
        {"the catalogue changes",
         [&] { useCatalogue({catalogueRow("Changing (USA)", 40), catalogueRow("New (USA)", 40)}); },
         [&](Rows &rows) { return rows.count("New (USA).iso") == 1 && rows.count("Other (USA).iso") == 0; }},
    };
    // The answer is read after every single change, so one kept too long fails under the name of
    // the change it missed.
    for (const Case &c : cases) {
        c.change();
        Rows rows = rowsById();
        EXPECT_TRUE(c.shows(rows)) << c.what;
    }
}

TEST_F(LibraryTest, ExcludedBlankAndSizelessRowsAreNeverListed) {
    // Each bad row is meant to fall for one reason. The excluded one has a good name and size, so
    // only its id can rule it out. The missing name and the null row are dropped alone, without
    // the whole list being refused, as the good row that stays shows.
    json rows = {catalogueRow("Kept (USA)", 10),
                 {{"id", "Midnight Club 3 - DUB Edition (USA) [SLUS-21029].iso"}, {"name", "Excluded"}, {"size", 10}},
                 {{"id", "Blank (USA).iso"}, {"name", " \t "}, {"size", 10}},
                 {{"id", "Nameless (USA).iso"}, {"size", 10}},
                 catalogueRow("Empty (USA)", 0),
                 catalogueRow("Negative (USA)", -5),
                 nullptr};
    catalogue.setGames(rows);
    refreshLibrary();
    EXPECT_EQ(idsOf(rowsById()), (std::set<std::string>{"Kept (USA).iso"}));
}

TEST_F(LibraryTest, AGoodCatalogueIsKeptAndCachedAndNothingElseReplacesIt) {
    json good = {catalogueRow("Good (USA)", 10), catalogueRow("Also Good (Europe)", 20)};
    catalogue.setGames(good);
    refreshLibrary();
    // Decoded from the same text the server sends, so memory and cache are both held to what
    // decodeCatalogue makes of it.
    std::vector<BenchGame> expected = *decodeCatalogue(good.dump());
    ASSERT_EQ(*libraryNow(), expected);
    std::string cache = configFilePath("library.json");
    EXPECT_EQ(fileMode(cache), 0644);
    // decodeCatalogue returns an optional, and an empty one never equals a vector, so a cache file
    // that cannot be decoded fails here too.
    EXPECT_EQ(decodeCatalogue(readFile(cache)), expected);

    // Each body must be refused as a whole, leaving the list in memory and the cache file as they
    // were. One member of a wrong type is enough to refuse a list. 9223372036854775808 is one more
    // than a signed 64-bit integer holds. The lists with nothing left after cleaning do decode,
    // yet must not replace a good one, and the last case has a good body that its status 500 rules
    // out.
    struct Case {
        const char *what;
        int status;
        std::string body;
    } cases[] = {
        {"garbage", 200, "<html>busy</html>"},
        {"an empty body", 200, ""},
        {"an object", 200, R"({"games": []})"},
        {"a text id", 200, R"([{"id": 5, "name": "A", "size": 1}])"},
        {"a list name", 200, R"([{"id": "A.iso", "name": ["A"], "size": 1}])"},
        {"a text size", 200, R"([{"id": "A.iso", "name": "A", "size": "12"}])"},
        {"a fractional size", 200, R"([{"id": "A.iso", "name": "A", "size": 1.5}])"},
        {"a size past 64 bits", 200, R"([{"id": "A.iso", "name": "A", "size": 9223372036854775808}])"},
        {"a row that is a text", 200, R"(["A.iso"])"},
        {"an empty list", 200, "[]"},
        {"only rows that are cleaned away", 200, R"([null, {"id": "A.iso", "name": null, "size": null}])"},
        {"an error status", 500, R"([{"id": "A.iso", "name": "A", "size": 1}])"},
    };
    for (const Case &c : cases) {
        catalogue.answerGames(c.status, c.body);
        refreshLibrary();
        EXPECT_EQ(*libraryNow(), expected) << c.what;
        EXPECT_EQ(decodeCatalogue(readFile(cache)), expected) << c.what;
    }
    // Nothing is expected to listen on port 1, so here the connection itself fails, unlike the
    // cases above where the server did answer.
    settings.benchBase = "http://127.0.0.1:1";
    refreshLibrary();
    EXPECT_EQ(*libraryNow(), expected) << "an unreachable server";

    // Members it does not know are no fault.
    catalogue.answerGames(200, R"([{"id": "New.iso", "name": "New", "size": 3, "md5": "x"}])");
    settings.benchBase = catalogue.baseURL();
    refreshLibrary();
    // A good list must still get through after all those failures, which shows that the refusals
    // above did not simply stop every update.
    EXPECT_EQ(*libraryNow(), (std::vector<BenchGame>{{"New.iso", "New", 3}}));
}

TEST_F(LibraryTest, AnAskNamingTheAnswersTagIsAnsweredNotModified) {
    useCatalogue(json::array({catalogueRow("Tagged (USA)", 40)}));
    // Builds the request by hand and adds the header only when a tag is given, so ask("") is a
    // plain first request.
    auto ask = [](const std::string &ifNoneMatch) {
        Request req;
        if (!ifNoneMatch.empty()) req.headers.emplace("If-None-Match", ifNoneMatch);
        Response res;
        apiLibrary(req, res);
        return res;
    };
    Response first = ask("");
    std::string tag = first.get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(first.get_header_value("Cache-Control"), "no-cache");
    // Every caller is handed the one answer, not a copy of it.
    EXPECT_EQ(ask("").sharedBody, first.sharedBody);

    // A tag matches when it is marked weak, stands in a list or is covered by the star. The last
    // case drops the final character inside the quotes, so "abc" would become "ab": a mere prefix
    // must not match.
    struct Case {
        std::string ifNoneMatch;
        int status;
    } cases[] = {
        {tag, 304},
        {"W/" + tag, 304},
        {"\"other\", " + tag, 304},
        {"*", 304},
        {"\"other\"", 200},
        {tag.substr(0, tag.size() - 2) + "\"", 200},
    };
    for (const Case &c : cases) {
        Response res = ask(c.ifNoneMatch);
        EXPECT_EQ(res.status, c.status) << c.ifNoneMatch;
        EXPECT_EQ(res.get_header_value("ETag"), tag) << c.ifNoneMatch;
        // A 304 still carries the tag, checked above, but no body; a 200 must have one.
        EXPECT_EQ(res.content().empty(), c.status == 304) << c.ifNoneMatch;
    }

    // A change makes a new answer with a new tag; the old tag then gets it whole.
    writeGame("Tagged (USA).iso", 40);
    Response changed = ask(tag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.get_header_value("ETag"), tag);
    // The new image has the catalogue's 40 bytes, so the whole answer must already show the game
    // as ready.
    EXPECT_EQ(json::parse(changed.content())["games"][0]["state"], "ready");
}

TEST_F(LibraryTest, RequestsWithinTwentyFiveSecondsOfAFetchAskNoMore) {
    useCatalogue(json::array({catalogueRow("Good (USA)", 10)}));
    library();
    library();
    // The one fetch is the refresh made by useCatalogue. The server is new for this test, so its
    // count began at zero, and neither library request may add to it.
    EXPECT_EQ(catalogue.fetches(), 1u);
}

// The running launcher: the lists it shows before any catalogue is known.
class LibraryStartTest : public AccountLauncherTest {
  protected:
    // A failed request gives JSON null instead of ending the test. The ids function turns that
    // into an empty set, so a poll that waits for a game just tries again.
    json library() {
        httplib::Result res = get("/api/library");
        if (!res || res->status != 200) return nullptr;
        return json::parse(res->body, nullptr, false);
    }
    // The catalogue's rows: the demo disc's import runs beside the start and
    // may land between two answers.
    static std::set<std::string> ids(const json &answer) {
        std::set<std::string> found;
        if (answer.is_object())
            for (const json &row : answer["games"])
                if (!row.value("bundled", false)) found.insert(row["id"].get<std::string>());
        return found;
    }
    FakeCatalogueServer catalogue;
};

TEST_F(LibraryStartTest, WithoutNetworkOrCacheTheFallbackIsListedCleaned) {
    // With nothing expected to listen on port 1 and no cache file yet, the built-in fallback is
    // the only list left to show.
    start({{"KD_BENCH", "http://127.0.0.1:1"}});
    json answer = library();
    std::set<std::string> listed = ids(answer);
    // It stands in for the server's list, which the page asks for again soon.
    EXPECT_EQ(answer["interim"], true);
    EXPECT_TRUE(listed.count("Adventures of Cookie & Cream, The (USA).iso"));
    EXPECT_FALSE(listed.count("Untitled Disc (USA).iso"));      // its name is blank
    EXPECT_FALSE(listed.count("Placeholder Entry (USA).iso"));  // its size is 0
}

TEST_F(LibraryStartTest, AnswersGoOutUncompressedWhateverTheRequestAccepts) {
    start({{"KD_BENCH", "http://127.0.0.1:1"}});
    // The answer is read as raw text, so no client can unpack the body or hide the header before
    // the checks see it.
    std::string answer = testnet::get(port, "/api/library", "Accept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(testnet::statusOf(answer), 200);
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos);
    EXPECT_TRUE(json::parse(testnet::bodyOf(answer), nullptr, false).is_object());
}

TEST_F(LibraryStartTest, ANotModifiedAnswerGoesOutWithItsTagAndNoBody) {
    start({{"KD_BENCH", "http://127.0.0.1:1"}});
    // Finds a header in the raw answer by its exact spelling, and only before the blank line that
    // ends the headers. The 4 added to the name's length skips the line break before it and the
    // colon and space after it: for "ETag" that is 8 characters. A missing header gives an empty
    // string, which the Content-Length check below relies on.
    auto headerOf = [](const std::string &answer, const std::string &name) {
        size_t at = answer.find("\r\n" + name + ": ");
        if (at == std::string::npos || at > answer.find("\r\n\r\n")) return std::string();
        at += name.size() + 4;
        return answer.substr(at, answer.find("\r\n", at) - at);
    };
    std::string first = testnet::get(port, "/api/library");
    ASSERT_EQ(testnet::statusOf(first), 200);
    std::string tag = headerOf(first, "ETag");
    ASSERT_FALSE(tag.empty());
    // The library may still change just after the start (the demo disc's
    // import, the catalogue's fallback): a changed answer comes whole with
    // its new tag, which the next ask names.
    std::string again;
    // Up to 100 tries with a pause of 100 ms allow the library about ten seconds to settle. If it
    // never does, the last answer is still a 200 and the status check after the loop fails.
    for (int tries = 0; tries < 100; tries++) {
        again = testnet::get(port, "/api/library", "If-None-Match: " + tag + "\r\n");
        if (testnet::statusOf(again) != 200) break;
        std::string newer = headerOf(again, "ETag");
        // A whole answer is right only when the library has changed, and then its tag must be new.
        // The same tag with status 200 would mean If-None-Match was ignored.
        ASSERT_NE(newer, tag) << "an unchanged answer was sent whole";
        tag = newer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(testnet::statusOf(again), 304);
    EXPECT_EQ(headerOf(again, "ETag"), tag);
    EXPECT_EQ(headerOf(again, "Content-Length"), "") << "a 304 has no body to measure";
    EXPECT_EQ(testnet::bodyOf(again), "");
}

TEST_F(LibraryStartTest, AFetchedCatalogueIsCachedForTheNextStart) {
    json rows = {catalogueRow("Fetched (USA)", 10), catalogueRow("Fetched Too (USA)", 20)};
    catalogue.setGames(rows);
    start({{"KD_BENCH", catalogue.baseURL()}});
    library();  // the first request starts the fetch
    ASSERT_TRUE(eventually([&] { return ids(library()).count("Fetched (USA).iso") != 0; }));
    EXPECT_FALSE(library().contains("interim"));
    // The list shows before its cache file is written: wait for the whole file.
    ASSERT_TRUE(eventually([&] {
        // A missing or half-written file does not parse to an array, and with exceptions off that
        // only means another try.
        return nlohmann::json::parse(readFile(configFile("library.json")), nullptr, false).is_array();
    }));
    EXPECT_EQ(fileMode(configFile("library.json")), 0644);

    // Set before the second start, so that the server cannot supply the list and the rows must
    // come from the cache file.
    catalogue.answerGames(503, "down");
    start({{"KD_BENCH", catalogue.baseURL()}});
    json cached = library();
    std::set<std::string> listed = ids(cached);
    EXPECT_TRUE(listed.count("Fetched (USA).iso"));
    EXPECT_TRUE(listed.count("Fetched Too (USA).iso"));
    // This game is in the built-in fallback, so finding it here would mean the fallback was
    // preferred to the cache.
    EXPECT_FALSE(listed.count("Adventures of Cookie & Cream, The (USA).iso"));
    EXPECT_EQ(cached["interim"], true);

    // The server's list, the same as the cached one, is no longer interim.
    catalogue.setGames(rows);
    // The limit of 30 s is longer than the 25 s after a fetch in which requests start no other, so
    // the polling has time to bring about the next fetch.
    ASSERT_TRUE(eventually([&] { return !library().contains("interim"); }, 30000));
    EXPECT_EQ(ids(library()), listed);
}

TEST_F(LibraryStartTest, AnUnansweredManifestNeverHoldsTheLibraryAndAFailureWaitsAMinute) {
    // Keeps the manifest request hanging until the test lets go. The future is shared so that each
    // call of the handler can wait on its own copy, and the counter is held by shared_ptr because
    // the handler may outlive this test body.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto answered = std::make_shared<std::atomic<int>>(0);
    fake.on("GET", "/v1/manifest", [released, answered](const httplib::Request &, httplib::Response &res) {
        // The limit frees the server's thread even if the release never comes.
        released.wait_for(std::chrono::seconds(20));
        res.status = 500;
        ++*answered;
    });
    // Releases the handler when a failed ASSERT leaves the test early. The done flag keeps the
    // destructor from setting the promise a second time after now() was called, which would throw
    // and, from a destructor, end the program.
    struct ReleaseAtEnd {
        std::promise<void> &promise;
        bool done = false;
        void now() {
            if (!done) promise.set_value();
            done = true;
        }
        ~ReleaseAtEnd() { now(); }
    } releaseAtEnd{release};
    start({{"KD_BENCH", "http://127.0.0.1:1"}});
    // Each answer comes at once: the exchange gives up after 3 s, the account
    // server would hold the manifest for 15.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testnet::statusOf(testnet::get(port, "/api/library")), 200);
    // Proves that the launcher did ask for the manifest; otherwise the quick answers above would
    // say nothing about a manifest left hanging.
    ASSERT_TRUE(fake.waitFor("GET", "/v1/manifest"));

    releaseAtEnd.now();
    // The failure has to be produced before the next requests, or they would only show again that
    // a pending manifest holds nothing up.
    ASSERT_TRUE(eventually([&] { return *answered == 1; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testnet::statusOf(testnet::get(port, "/api/library")), 200);
    // Six library requests, three of them after the failure, have led to a single manifest
    // request, so the failure was not retried at once.
    EXPECT_EQ(fake.requestsTo("GET", "/v1/manifest").size(), 1u);
}
