// The online-games list: the shipped list, its decoding and /api/online.
#include "embedded.h"
#include "fakes/catalogue_server.h"
#include "library.h"
#include "online.h"
#include "settings.h"
#include "support/inprocess.h"
#include "titles.h"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;

std::string_view shippedList() { return onlineFolder.find("games.json")->bytes(); }

class OnlineTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        // refreshLibrary then reads its rows from the fake, so each test decides what the
        // catalogue holds.
        settings.benchBase = catalogue.baseURL();
    }
    // The entries of /api/online by title.
    std::map<std::string, json> entries(json *answer = nullptr) {
        json body = json::parse(callRoute(apiOnline).body);
        // The map below sorts by title and holds only the entries, so a test that checks the
        // list's order or the members beside "games" needs the whole answer.
        if (answer) *answer = body;
        std::map<std::string, json> byTitle;
        for (const json &entry : body["games"]) byTitle[entry["title"]] = entry;
        return byTitle;
    }
    FakeCatalogueServer catalogue;
};

} // namespace

TEST_F(OnlineTest, TheShippedListHasOneLiveEntryForTheSupportedGame) {
    std::string fault;
    // Decoding stops at the first fault and returns what came before it, so an empty fault is the
    // proof that the list was read to its end.
    std::vector<onlineGame> list = decodeOnlineList(shippedList(), fault);
    EXPECT_EQ(fault, "");
    int live = 0;
    for (const onlineGame &game : list) {
        EXPECT_FALSE(game.titles.empty()) << game.title;
        // A title has to come back unchanged from baseTitle, which means the list already holds
        // the reduced form and no region tag or file suffix.
        for (const std::string &title : game.titles) EXPECT_EQ(baseTitle(title), title) << game.title;
        if (game.status == "live") ++live;
        else EXPECT_FALSE(game.why.empty()) << game.title;
    }
    EXPECT_EQ(live, 1);
    // The name is matched with or without a file suffix and whatever the region. The match is on
    // the whole title, so the shorter "Midnight Club 3" below is not live.
    EXPECT_TRUE(onlineLive("Midnight Club 3 - DUB Edition Remix (USA).iso"));
    EXPECT_TRUE(onlineLive("Midnight Club 3 - DUB Edition Remix (Europe) (En,Fr)"));
    EXPECT_FALSE(onlineLive("Copperline Circuit (USA).iso"));  // listed, but "soon"
    EXPECT_FALSE(onlineLive("Midnight Club 3 (USA).iso"));
}

TEST_F(OnlineTest, AFaultyListIsKeptUpToItsFirstFault) {
    struct Case {
        const char *text;
        size_t kept;
    } cases[] = {
        {"not json", 0},
        {R"({"note": "no games"})", 0},
        {R"({"games": {}})", 0},
        {R"({"games": [{"title": "A"}, {"title": "B", "players": "8"}, {"title": "C"}]})", 1},
        {R"({"games": [{"title": "A", "host": ["step", {"all": "x", "mac": 2}]}]})", 0},
        {R"({"games": [{"title": "A", "host": ["step", {"all": "x", "mac": "y"}], "tips": ["t"]}, "B"]})", 1},
    };
    for (const Case &c : cases) {
        std::string fault;
        // In the row with three entries, "players" of the second is a string, so only the first is
        // kept; the third is lost although it is well formed. A wrong type deep inside "host"
        // costs the entry just the same.
        EXPECT_EQ(decodeOnlineList(c.text, fault).size(), c.kept) << c.text;
        EXPECT_FALSE(fault.empty()) << c.text;
    }
}

TEST_F(OnlineTest, EntriesKeepTheirMemberOrderAndLeaveEmptyOnesOut) {
    std::string fault;
    std::vector<onlineGame> list = decodeOnlineList(
        R"({"games": [{"tips": ["t"], "title": "A", "status": "live", "titles": ["a"], "players": 4, "blurb": "b",)"
        R"( "join": [{"mac": "m", "all": "x"}], "unit": "race"}]})",
        fault);
    // The lines below index the list, so an empty one must end the test here.
    ASSERT_EQ(list.size(), 1u);
    // The input gives "tips" first and "mac" before "all"; the output has its own fixed order.
    // Members without a value are absent, except "owned", which is written even when false.
    EXPECT_EQ(onlineGameJSON(list[0]).dump(),
              R"({"title":"A","titles":["a"],"status":"live","players":4,"unit":"race","blurb":"b",)"
              R"("join":[{"all":"x","mac":"m"}],"tips":["t"],"owned":false})");
    // Decoding leaves these three unset; they describe the player's copy. Once set, "id" comes
    // before "owned" and the other two after it.
    list[0].id = "A.iso";
    list[0].state = "remote";
    list[0].size = 7;
    EXPECT_EQ(onlineGameJSON(list[0]).dump(),
              R"({"title":"A","titles":["a"],"status":"live","players":4,"unit":"race","blurb":"b",)"
              R"("join":[{"all":"x","mac":"m"}],"tips":["t"],"id":"A.iso","owned":false,"state":"remote","size":7})");
}

TEST_F(OnlineTest, EachEntryFindsThePlayersCopyInTheCatalogue) {
    catalogue.setGames({catalogueRow("Copperline Circuit (USA)", 10), catalogueRow("Copperline Circuit (Europe)", 20),
                        catalogueRow("Midnight Club 3 - DUB Edition Remix (USA)", 30),
                        catalogueRow("Cinderbolt Arena (USA)", 40)});
    // The rows have to be set before this call, as it is what fetches them.
    refreshLibrary();
    // A file counts as whole when its size equals the row's: 20 of 20 here, but 39 of 40 for the
    // arena game, which therefore stays "remote". The whole copy wins over the USA row, although
    // that one is listed first.
    writeGame("Copperline Circuit (Europe).iso", 20);  // the second match is here whole
    writeGame("Cinderbolt Arena (USA).iso", 39);       // not whole
    writeGame("Skyhook Derby (World).chd", 5);         // only in the games folder
    json answer;
    std::map<std::string, json> byTitle = entries(&answer);

    EXPECT_EQ(answer["live"], 1);
    EXPECT_EQ(answer["note"], "We are switching these games back on one at a time. More are added as we go.");
    EXPECT_EQ(answer["games"][0]["status"], "live");  // the list's own order

    json copperline = byTitle["Copperline Circuit"];
    EXPECT_EQ(copperline["id"], "Copperline Circuit (Europe).iso");
    EXPECT_EQ(copperline["size"], 20);
    EXPECT_EQ(copperline["owned"], true);
    EXPECT_EQ(copperline["state"], "ready");

    json live = byTitle["Midnight Club 3 - DUB Edition Remix"];
    // With no copy on disk the entry still carries the id of its catalogue row, so there is
    // something to fetch.
    EXPECT_EQ(live["id"], "Midnight Club 3 - DUB Edition Remix (USA).iso");
    EXPECT_EQ(live["owned"], false);
    EXPECT_EQ(live["state"], "remote");

    EXPECT_EQ(byTitle["Cinderbolt Arena"]["state"], "remote");
    EXPECT_EQ(byTitle["Skyhook Derby"]["state"], "ready");

    // This title is in the list but in neither the catalogue nor the games folder. The members are
    // then left out, not sent as empty or zero.
    json unmatched = byTitle["Tidewatch Tactics"];
    EXPECT_FALSE(unmatched.contains("id"));
    EXPECT_FALSE(unmatched.contains("state"));
    EXPECT_FALSE(unmatched.contains("size"));
    // This line also proves that the entry exists: a title missing from the map gives a null
    // value, which would pass the three checks above but is not equal to false.
    EXPECT_EQ(unmatched["owned"], false);
}
