// Settings from the environment and the built-in tables.
#include "settings.h"
#include "playable.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

// Fills one shared settings record from the environment and holds the constant lookup tables
// beside it. loadSettings reads the variables through orDefault, or through envValue where an
// empty value has its own meaning. Later fields build on earlier ones, so the order of its lines
// matters. configDir is worked out from the games folder in that record and follows KD_GAMES_DIR
// only once loadSettings has set it.
Settings settings;
// Listed in the order of the struct's fields, since the initialisers carry no names. The language
// pattern checks only the first code against its list: "(En,Cs)" matches although "Cs" is not in
// it. The version pattern captures "1" and "04" from "(v1.04)".
BuiltinPatterns patterns = {
    {R"(\s*[\(\[][^\)\]]*[\)\]])"},
    {"[^a-z0-9]+"},
    {R"(\s+)"},
    {R"(\((USA|Europe|Japan|World|Asia|Korea|Australia)[^)]*\))"},
    {R"(\((En|Ja|Fr|De|Es|It|Nl|Pt|Sv|Ko|Zh|Da|No|Fi|Pl|Ru)(?:[,+][A-Za-z]{2})*\))"},
    {R"((?i)\b(demo|beta|proto|sample|kiosk|trade|preview|not for resale)\b)"},
    {R"(\(v(\d+)\.(\d+)\))"},
    {R"((?i)\(disc\s*(\d+))"},
    {"[^A-Za-z0-9._ -]"},
};

const std::set<std::string> excludedGames = {
    "Midnight Club 3 - DUB Edition (USA) (v1.04).iso",
    "Midnight Club 3 - DUB Edition (USA) [SLUS-21029].iso",
};

const std::map<std::string, std::string> languageNames = {
    {"En", "English"}, {"Fr", "French"},    {"De", "German"},    {"Es", "Spanish"},
    {"It", "Italian"}, {"Ja", "Japanese"},  {"Nl", "Dutch"},     {"Pt", "Portuguese"},
    {"Sv", "Swedish"}, {"Ko", "Korean"},    {"Zh", "Chinese"},   {"Da", "Danish"},
    {"No", "Norwegian"}, {"Fi", "Finnish"}, {"Pl", "Polish"},    {"Ru", "Russian"},
};

const std::set<std::string> trackedKinds = {
    "screen", "search", "funnel", "dlend", "voice", "neterr", "pageerr", "voicebeat",
};

namespace {

// Deployment defaults: names under the reserved ".invalid" domain, so a fresh
// build never reaches a stranger's host. The cover-art key has no default.
const char *const defaultAccountsBase = "https://accounts.orvane.invalid";
const char *const defaultBenchBase = "http://catalogue.orvane.invalid:8900";
const char *const defaultOnlineServer = "online.orvane.invalid";
const char *const defaultCoverArtKey = "";

// A variable set to an empty string counts as unset, so it cannot blank out a default.
std::string orDefault(const char *name, const std::string &fallback) {
    std::string value = envValue(name);
    return value.empty() ? fallback : value;
}

// Takes the whole text or nothing: "10" gives 10, while "", "0", "-5", "10x" and a number too
// large for int give 1, so the result can be divided by.
int positiveOrOne(const std::string &text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 1;
}

} // namespace

std::string envValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

void loadSettings() {
    settings.accountsBase = orDefault("KD_ACCOUNTS", defaultAccountsBase);
    settings.benchBase = orDefault("KD_BENCH", defaultBenchBase);
    settings.gamesDir = orDefault("KD_GAMES_DIR", defaultGamesDir());
    settings.enginePath = orDefault("KD_PCSX2", defaultPCSX2());
    settings.appName = orDefault("KD_APP_NAME", "The Orvane Project");
    // Asked of the variable itself, because port is filled in either way.
    settings.portSet = !envValue("KD_PORT").empty();
    settings.port = orDefault("KD_PORT", "8777");
    // configDir reads settings.gamesDir, so this must come after it: games in "/data/games/" put
    // the covers in "/data/covers".
    settings.coversDir = orDefault("KD_COVERS_DIR", (std::filesystem::path(configDir()) / "covers").string());
    // Any non-empty value turns this on, even "0".
    settings.noBrowser = !envValue("KD_NO_BROWSER").empty();
    settings.coverArtKey = orDefault("KD_SGDB_KEY", defaultCoverArtKey);
    settings.thumbnailBase = orDefault("KD_THUMBNAILS", "https://thumbnails.libretro.com");
    settings.coverArtBase = orDefault("KD_SGDB", "https://www.steamgriddb.com");
    settings.backCoverBase = envValue("KD_BACK_COVERS");
    settings.wikiBase = orDefault("KD_WIKI", "https://en.wikipedia.org");
    settings.hubBase = orDefault("KD_HUB", settings.accountsBase + "/ow/v1");
    settings.onlineServer = orDefault("KD_ONLINE_SERVER", defaultOnlineServer);
    settings.fakeInput = !envValue("KD_FAKE_INPUT").empty();
    settings.ffmpeg = envValue("KD_FFMPEG");
    // A documentation address: routing to it picks the outgoing interface.
    settings.lanProbeAddr = orDefault("KD_LAN_PROBE_ADDR", "192.0.2.1");
    settings.timeDivisor = positiveOrOne(envValue("KD_TEST_TIME_DIVISOR"));
}

std::string configDir() {
    // Trailing separators must go first: the parent path of "/data/games/" is "/data/games", not
    // "/data".
    std::string games = settings.gamesDir;
    while (!games.empty() && (games.back() == '/' || games.back() == '\\')) games.pop_back();
    std::filesystem::path parent = std::filesystem::path(games).parent_path();
    // A bare folder name's parent is the working folder.
    return parent.empty() ? "." : parent.string();
}
