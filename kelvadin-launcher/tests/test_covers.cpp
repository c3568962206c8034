// Covers against fakes of the thumbnail server, the cover-art service and
// the back-cover repository: what is fetched, what is cached, and when a
// service is asked again.
#include "covers.h"
#include "fakes/cover_services.h"
#include "metadata.h"
#include "settings.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

const std::string gameID = "Velvet Fang & Co (USA).iso";
const std::string gameName = "Velvet Fang & Co (USA)";
const std::string gameTitle = "Velvet Fang & Co";
const std::string safeStem = "Velvet Fang _ Co _USA_.iso";
const std::string serial = "ORVN_900.01";

// Public: the case tables script the fakes.
class Covers : public InProcessTest {
  public:
    void SetUp() override {
        InProcessTest::SetUp();
        settings.coversDir = config + "/covers";
        settings.thumbnailBase = thumbnails.baseURL();
        settings.coverArtBase = coverArt.baseURL();
        settings.backCoverBase = backCovers.baseURL();
        settings.coverArtKey = "";
        backCoverSerials[gameID] = serial;
    }
    void TearDown() override {
        backCoverSerials.erase(gameID);
        coverAliases.erase(gameID);
        InProcessTest::TearDown();
    }

    Response cover(const std::string &kind, const std::string &id = gameID) {
        return callRoute(apiCover, {{"id", id}, {"kind", kind}});
    }
    std::string coverFile(const std::string &name) const { return config + "/covers/" + name; }
    bool hasCoverFile(const std::string &name) const { return std::filesystem::exists(coverFile(name)); }
    size_t requestsToServices() const {
        return thumbnails.requests().size() + coverArt.requests().size() + backCovers.requests().size();
    }

    FakeThumbnailServer thumbnails;
    FakeCoverArtService coverArt;
    FakeBackCoverRepository backCovers;
};

// Each kind of image with where it comes from and where it is kept.
struct KindCase {
    std::string kind;
    std::string thumbnailFolder;  // empty: the back-cover repository
    std::string stem;             // the cache file's name without ".png" or ".none"
};

const KindCase kinds[] = {
    {"", "Named_Boxarts", safeStem},
    {"box", "Named_Boxarts", safeStem},
    {"snap", "Named_Snaps", safeStem + ".snap"},
    {"title", "Named_Titles", safeStem + ".title"},
    {"back", "", safeStem + ".back"},
};

void PrintTo(const KindCase &c, std::ostream *out) { *out << '"' << c.kind << '"'; }

class CoverKinds : public Covers, public ::testing::WithParamInterface<KindCase> {};

std::string kindName(const ::testing::TestParamInfo<KindCase> &info) {
    return info.param.kind.empty() ? "none" : info.param.kind;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(, CoverKinds, ::testing::ValuesIn(kinds), kindName);

TEST_P(CoverKinds, AreFetchedOnceThenServedFromTheCache) {
    const KindCase &c = GetParam();
    const std::string image = "png of " + c.kind;
    FakeServer &service = c.thumbnailFolder.empty() ? static_cast<FakeServer &>(backCovers) : thumbnails;
    if (c.thumbnailFolder.empty()) backCovers.setBackCover(serial, image);
    else thumbnails.setImage(c.thumbnailFolder, gameName, image);

    for (int round = 0; round < 2; ++round) {
        Response res = cover(c.kind);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, image);
        EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(res.get_header_value("Cache-Control"), "max-age=604800");
    }
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(readFile(coverFile(c.stem + ".png")), image);
    struct stat info;
    ASSERT_EQ(::stat(coverFile(c.stem + ".png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_P(CoverKinds, AServiceLackingTheImageLeavesAMarkerThatStopsRepeatRequests) {
    const KindCase &c = GetParam();
    for (int round = 0; round < 2; ++round) {
        Response res = cover(c.kind);
        EXPECT_EQ(res.status, 404);
        EXPECT_EQ(res.body, "404 page not found\n");
    }
    EXPECT_EQ(requestsToServices(), 1u);
    EXPECT_EQ(readFile(coverFile(c.stem + ".none")), "1");
    EXPECT_FALSE(hasCoverFile(c.stem + ".png"));
}

TEST_P(CoverKinds, AMarkerIsRetriedUnderACoverAliasExceptForBackCovers) {
    const KindCase &c = GetParam();
    const std::string alias = "Velvet Fang _ Co (USA)";
    std::filesystem::create_directories(config + "/covers");
    std::ofstream(coverFile(c.stem + ".none")) << "1";
    coverAliases[gameID] = alias;
    if (c.thumbnailFolder.empty()) backCovers.setBackCover(serial, "aliased");
    else thumbnails.setImage(c.thumbnailFolder, alias, "aliased");

    Response res = cover(c.kind);
    if (c.thumbnailFolder.empty()) {
        EXPECT_EQ(res.status, 404);
        EXPECT_EQ(requestsToServices(), 0u);
        return;
    }
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "aliased");
    EXPECT_FALSE(hasCoverFile(c.stem + ".none"));
    EXPECT_EQ(readFile(coverFile(c.stem + ".png")), "aliased");
}

TEST_F(Covers, AGameWithoutASerialGetsABackMarkerWithoutAnyRequest) {
    backCoverSerials.erase(gameID);
    EXPECT_EQ(cover("back").status, 404);
    EXPECT_EQ(readFile(coverFile(safeStem + ".back.none")), "1");
    EXPECT_EQ(requestsToServices(), 0u);
}

TEST_F(Covers, WithoutARepositoryAddressBackCoversAreNotFetchedAndNothingIsMarked) {
    settings.backCoverBase = "";
    EXPECT_EQ(cover("back").status, 404);
    EXPECT_EQ(requestsToServices(), 0u);
    EXPECT_FALSE(hasCoverFile(safeStem + ".back.none"));
}

namespace {

std::string oversizedImage() { return std::string(12 * 1024 * 1024 + 1, 'x'); }

// A service that cannot deliver, and the same service put right.
struct OutageCase {
    const char *name;
    std::string kind;
    void (*breakIt)(Covers &);
    void (*mendIt)(Covers &);
};

const OutageCase outages[] = {
    {"ThumbnailServerDown", "", [](Covers &) { settings.thumbnailBase = testnet::closedURL(); },
     [](Covers &t) {
         settings.thumbnailBase = t.thumbnails.baseURL();
         t.thumbnails.setImage("Named_Boxarts", gameName, "mended");
     }},
    {"ThumbnailOver12MiB", "snap", [](Covers &t) { t.thumbnails.setImage("Named_Snaps", gameName, oversizedImage()); },
     [](Covers &t) { t.thumbnails.setImage("Named_Snaps", gameName, "mended"); }},
    {"RepositoryDown", "back", [](Covers &) { settings.backCoverBase = testnet::closedURL(); },
     [](Covers &t) {
         settings.backCoverBase = t.backCovers.baseURL();
         t.backCovers.setBackCover(serial, "mended");
     }},
    {"CoverArtServiceDown", "",
     [](Covers &) {
         settings.coverArtKey = "k";
         settings.coverArtBase = testnet::closedURL();
     },
     [](Covers &t) {
         settings.coverArtBase = t.coverArt.baseURL();
         t.coverArt.addGame(gameTitle, 7, "mended");
     }},
    {"CoverArtImageOver12MiB", "",
     [](Covers &t) {
         settings.coverArtKey = "k";
         t.coverArt.addGame(gameTitle, 7, oversizedImage());
     },
     [](Covers &t) { t.coverArt.addGame(gameTitle, 7, "mended"); }},
};

void PrintTo(const OutageCase &c, std::ostream *out) { *out << c.name; }

class CoverOutages : public Covers, public ::testing::WithParamInterface<OutageCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(, CoverOutages, ::testing::ValuesIn(outages),
                         [](const ::testing::TestParamInfo<OutageCase> &info) { return info.param.name; });

TEST_P(CoverOutages, Answer502AndLeaveNothingSoTheNextRequestAsksAgain) {
    const OutageCase &c = GetParam();
    c.breakIt(*this);
    Response res = cover(c.kind);
    EXPECT_EQ(res.status, 502);
    EXPECT_EQ(res.body, "fetch error\n");
    for (const auto &entry : std::filesystem::directory_iterator(config + "/covers"))
        ADD_FAILURE() << "left " << entry.path();

    c.mendIt(*this);
    res = cover(c.kind);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "mended");
}

TEST_F(Covers, AnImageOfExactly12MiBIsKeptWhole) {
    const std::string image(12 * 1024 * 1024, 'p');
    thumbnails.setImage("Named_Boxarts", gameName, image);
    Response res = cover("");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body.size(), image.size());
    EXPECT_EQ(readFile(coverFile(safeStem + ".png")).size(), image.size());
}

TEST_F(Covers, BoxArtFallsBackToTheCoverArtServiceWithItsKey) {
    settings.coverArtKey = "0123456789abcdef0123456789abcdef";
    coverArt.addGame(gameTitle, 4242, "jpeg bytes", "image/jpeg");

    Response res = cover("");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "jpeg bytes");
    EXPECT_EQ(res.get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(res.get_header_value("Cache-Control"), "max-age=604800");

    auto search = coverArt.requestsTo("GET", FakeCoverArtService::searchPath(gameTitle));
    auto grids = coverArt.requestsTo("GET", FakeCoverArtService::gridsPath(4242));
    auto image = coverArt.requestsTo("GET", "/images/4242.png");
    ASSERT_EQ(search.size(), 1u);
    ASSERT_EQ(grids.size(), 1u);
    ASSERT_EQ(image.size(), 1u);
    for (const RecordedRequest &r : {search[0], grids[0]}) {
        EXPECT_EQ(r.header("Authorization"), "Bearer 0123456789abcdef0123456789abcdef");
        EXPECT_EQ(r.header("User-Agent"), "TheOrvaneProject/1.0");
    }
    EXPECT_EQ(grids[0].query, "dimensions=600x900&types=static&nsfw=false&limit=8");
    EXPECT_FALSE(image[0].hasHeader("Authorization"));  // the key stays with the service
    EXPECT_EQ(image[0].header("User-Agent"), "TheOrvaneProject/1.0");

    // Cached as the box art, and from then on served as PNG.
    res = cover("");
    EXPECT_EQ(res.body, "jpeg bytes");
    EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(coverArt.requests().size(), 3u);
}

TEST_F(Covers, ACoverArtImageThatIsNoImageTypeIsServedAsPNG) {
    settings.coverArtKey = "k";
    coverArt.addGame(gameTitle, 5, "bytes", "application/octet-stream");
    Response res = cover("");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
}

TEST_F(Covers, ScreenshotsAndTitleScreensNeverAskTheCoverArtService) {
    settings.coverArtKey = "k";
    coverArt.addGame(gameTitle, 5, "bytes");
    EXPECT_EQ(cover("snap").status, 404);
    EXPECT_EQ(cover("title").status, 404);
    EXPECT_EQ(coverArt.requests().size(), 0u);
}

namespace {

// A cover-art service that answers, but with no image for the game.
struct EmptyHandedCase {
    const char *name;
    void (*script)(FakeCoverArtService &);
};

const EmptyHandedCase emptyHanded[] = {
    {"SearchFails", [](FakeCoverArtService &s) {
         s.answer("GET", FakeCoverArtService::searchPath(gameTitle), 500, {{"data", {{{"id", 5}}}}});
     }},
    {"SearchIsNoJSON", [](FakeCoverArtService &s) {
         serveBytes(s, FakeCoverArtService::searchPath(gameTitle), 200, "<html>", "text/html");
     }},
    {"SearchFindsNothing", [](FakeCoverArtService &s) {
         s.answer("GET", FakeCoverArtService::searchPath(gameTitle), 200, {{"data", nlohmann::json::array()}});
     }},
    {"GameNumberIsText", [](FakeCoverArtService &s) {
         s.answer("GET", FakeCoverArtService::searchPath(gameTitle), 200, {{"data", {{{"id", "5"}}}}});
     }},
    {"NoGrids", [](FakeCoverArtService &s) {
         s.addGame(gameTitle, 5, "bytes");
         s.answer("GET", FakeCoverArtService::gridsPath(5), 200, {{"data", nlohmann::json::array()}});
     }},
    {"ImageMissing", [](FakeCoverArtService &s) {
         s.addGame(gameTitle, 5, "bytes");
         serveBytes(s, "/images/5.png", 404, "", "text/plain");
     }},
};

void PrintTo(const EmptyHandedCase &c, std::ostream *out) { *out << c.name; }

class CoverArtWithNothing : public Covers, public ::testing::WithParamInterface<EmptyHandedCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(, CoverArtWithNothing, ::testing::ValuesIn(emptyHanded),
                         [](const ::testing::TestParamInfo<EmptyHandedCase> &info) { return info.param.name; });

TEST_P(CoverArtWithNothing, LeavesTheBoxArtMarker) {
    settings.coverArtKey = "k";
    GetParam().script(coverArt);
    EXPECT_EQ(cover("").status, 404);
    EXPECT_EQ(readFile(coverFile(safeStem + ".none")), "1");
}

TEST_F(Covers, AnEmptyCoverArtKeyNeverAsksTheService) {
    coverArt.addGame(gameTitle, 5, "bytes");
    EXPECT_EQ(cover("").status, 404);
    EXPECT_EQ(readFile(coverFile(safeStem + ".none")), "1");
    EXPECT_EQ(coverArt.requests().size(), 0u);
}

TEST_F(Covers, UnsafeIdsAreRefusedBeforeAnythingIsFetched) {
    for (const char *id : {"", "a/b.iso", "../x.iso", "a\\b.iso", ".hidden.iso", ".."}) {
        Response res = cover("", id);
        EXPECT_EQ(res.status, 400) << id;
        EXPECT_EQ(res.body, "that is not a valid game\n") << id;
    }
    EXPECT_EQ(requestsToServices(), 0u);
}

using CoverNames = InProcessTest;

TEST_F(CoverNames, SafeNamesKeepOnlyPlainCharacters) {
    struct Case {
        std::string id, safe;
    } cases[] = {
        {"Game (USA).iso", "Game _USA_.iso"},
        {"A-b_c.d e.iso", "A-b_c.d e.iso"},
        {"a/b", "a_b"},
        {"..\\..\\x", ".._.._x"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"Caf\xC3\xA9.iso", "Caf_.iso"},  // one character, one "_"
        {"Bad\xFF" "byte", "Bad_byte"},  // not UTF-8
        {std::string("nul\0byte", 8), "nul_byte"},
        {"[!]&'", "_____"},
    };
    for (const Case &c : cases) EXPECT_EQ(coverSafeName(c.id), c.safe) << c.id;
}

TEST_F(Covers, ConcurrentRequestsForOneCoverAllGetTheWholeImage) {
    std::string image;
    for (int i = 0; i < 256 * 1024; ++i) image += static_cast<char>('a' + i % 26);
    thumbnails.setImage("Named_Boxarts", gameName, image, std::chrono::milliseconds(150));

    // A reader of the cache file beside the requests: it must never see a
    // part of the image.
    std::atomic<bool> done{false};
    std::atomic<int> tornReads{0};
    std::thread reader([&] {
        std::string path = coverFile(safeStem + ".png");
        while (!done) {
            std::string bytes;
            if (std::filesystem::exists(path) && (bytes = readFile(path)) != image) ++tornReads;
        }
    });
    std::vector<Response> answers(8);
    std::vector<std::thread> requests;
    for (Response &answer : answers) requests.emplace_back([&] { answer = cover(""); });
    for (std::thread &t : requests) t.join();
    done = true;
    reader.join();

    for (const Response &res : answers) {
        EXPECT_EQ(res.status, 200);
        EXPECT_TRUE(res.body == image);
    }
    EXPECT_EQ(tornReads, 0);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(config + "/covers"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{safeStem + ".png"});
}

TEST(CoversInTheLauncher, TheServicesAreTheOnesTheSettingsName) {
    FakeThumbnailServer thumbnails;
    FakeBackCoverRepository backCovers;
    FakeEncyclopedia wiki;
    thumbnails.setImage("Named_Boxarts", "Kite (USA)", "box art");
    wiki.setSearch(nlohmann::json::array());
    wiki.setSummary("Kite", "A bird.");
    int port = testnet::freePort();
    LauncherProcess launcher({{"KD_PORT", std::to_string(port)},
                              {"KD_THUMBNAILS", thumbnails.baseURL()},
                              {"KD_BACK_COVERS", backCovers.baseURL()},
                              {"KD_WIKI", wiki.baseURL()}});
    ASSERT_TRUE(launcher.waitServing(port));

    std::string answer = testnet::get(port, "/api/cover?id=Kite%20(USA).iso");
    EXPECT_EQ(testnet::statusOf(answer), 200);
    EXPECT_EQ(testnet::bodyOf(answer), "box art");
    EXPECT_EQ(testnet::statusOf(testnet::get(port, "/api/cover?id=Kite%20(USA).iso&kind=back")), 404);
    answer = testnet::get(port, "/api/info?id=Kite");
    EXPECT_EQ(testnet::bodyOf(answer), R"({"desc":"A bird."})");
    EXPECT_EQ(testnet::bodyOf(testnet::get(port, "/api/info")), "missing id\n");
    // The default covers folder is in the config folder.
    EXPECT_EQ(readFile(launcher.configFolder() + "/covers/Kite _USA_.iso.png"), "box art");
}
