/*
 * Environment variables go in, loadSettings reads them, and the tests compare the global settings
 * object and configDir with the expected values. The fixture notes what each variable held before
 * changing it and puts everything back after the test, so one test's environment does not reach
 * the next. Most tests walk a table, and each row sets its variable, loads again and only then
 * checks. The last test leaves the environment alone and tries the compiled patterns on sample
 * names.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets the environment for one test and restores it after.
class Environment : public ::testing::Test {
  protected:
    void set(const char *name, const char *value) {
        const char *old = std::getenv(name);
        // An unset variable is kept as nullopt, so that restoring it does not turn it into an
        // empty one. The text is copied here because setenv may change the storage getenv points
        // to.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // Null removes the variable, while "" leaves it defined but empty; the tests rely on the
        // difference.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    void TearDown() override {
        // Newest first, because a name set several times has one entry for each call. The oldest
        // entry, with the value from before the test, must be applied last; going forwards would
        // leave the value of the next-to-last call.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

using SettingsTest = Environment;

TEST_F(SettingsTest, ConfigFolderIsTheParentOfTheGamesFolder) {
    // Trailing slashes and backslashes are dropped in any mix before the last name is removed. A
    // bare name has "." as its parent, and "/games" keeps the root.
    struct Case {
        const char *games;
        const char *config;
    } cases[] = {
        {"/home/u/TheOrvaneProject/games", "/home/u/TheOrvaneProject"},
        {"/home/u/TheOrvaneProject/games/", "/home/u/TheOrvaneProject"},
        {"/home/u/TheOrvaneProject/games\\", "/home/u/TheOrvaneProject"},
        {"/home/u/TheOrvaneProject/games/\\//", "/home/u/TheOrvaneProject"},
        {"TheOrvaneProject/games", "TheOrvaneProject"},
        {"games", "."},
        {"/games", "/"},
    };
    for (const Case &c : cases) {
        set("KD_GAMES_DIR", c.games);
        loadSettings();
        EXPECT_EQ(configDir(), c.config) << c.games;
    }
}

TEST_F(SettingsTest, EmptyVariablesMeanTheDefaults) {
    for (const char *name : {"KD_ACCOUNTS", "KD_BENCH", "KD_APP_NAME", "KD_PORT", "KD_NO_BROWSER", "KD_HUB",
                             "KD_SGDB_KEY", "KD_ONLINE_SERVER", "KD_FAKE_INPUT", "KD_COVERS_DIR", "KD_THUMBNAILS",
                             "KD_SGDB", "KD_BACK_COVERS", "KD_WIKI", "KD_LAN_PROBE_ADDR"})
        set(name, "");
    set("KD_GAMES_DIR", "/x/games");
    loadSettings();
    EXPECT_EQ(settings.appName, "The Orvane Project");
    EXPECT_EQ(settings.port, "8777");
    EXPECT_FALSE(settings.portSet);
    EXPECT_FALSE(settings.noBrowser);
    EXPECT_FALSE(settings.fakeInput);
    // Compared with the loaded accounts address, so this checks the derivation and not a fixed
    // host.
    EXPECT_EQ(settings.hubBase, settings.accountsBase + "/ow/v1");
    // Derived from the games folder: the parent of /x/games is /x, which gives /x/covers.
    EXPECT_EQ(settings.coversDir, "/x/covers");
    EXPECT_EQ(settings.coverArtKey, "");
    EXPECT_EQ(settings.thumbnailBase, "https://thumbnails.libretro.com");
    EXPECT_EQ(settings.coverArtBase, "https://www.steamgriddb.com");
    EXPECT_EQ(settings.backCoverBase, "");
    EXPECT_EQ(settings.wikiBase, "https://en.wikipedia.org");
    EXPECT_EQ(settings.lanProbeAddr, "192.0.2.1");
    // The .invalid top-level domain is reserved and does not resolve, so these defaults name no
    // real host.
    for (const std::string &server : {settings.accountsBase, settings.benchBase, settings.onlineServer})
        EXPECT_NE(server.find(".invalid"), std::string::npos) << server;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(settings.accountsBase.rfind("https://", 0), 0u);
    EXPECT_EQ(settings.benchBase.rfind("http://", 0), 0u);
}

TEST_F(SettingsTest, DerivedDefaultsFollowWhatTheyDependOn) {
    struct Case {
        const char *name;
        const char *value;  // null: unset
        std::string Settings::*setting;
        const char *expected;
    } cases[] = {
        {"HOME", nullptr, &Settings::gamesDir, "TheOrvaneProject/games"},
        {"HOME", "/home/u", &Settings::gamesDir, "/home/u/TheOrvaneProject/games"},
        {"KD_HUB", nullptr, &Settings::hubBase, "http://127.0.0.1:9/ow/v1"},
        {"KD_HUB", "http://hub.test", &Settings::hubBase, "http://hub.test"},
    };
    set("KD_GAMES_DIR", nullptr);
    set("KD_ACCOUNTS", "http://127.0.0.1:9");
    // Rows build on each other, since a variable keeps its value until a later row changes it.
    // With KD_HUB unset the hub follows KD_ACCOUNTS and gains /ow/v1; an explicit KD_HUB is taken
    // as it stands, without the suffix.
    for (const Case &c : cases) {
        set(c.name, c.value);
        loadSettings();
        EXPECT_EQ(settings.*c.setting, c.expected) << c.name;
    }
}

TEST_F(SettingsTest, TheTestTimeDivisorIsAPositiveIntegerElseOne) {
    struct Case {
        const char *value;  // null: unset
        int divisor;
    } cases[] = {{nullptr, 1}, {"", 1}, {"40", 40}, {"0", 1}, {"-5", 1}, {"2x", 1}, {"99999999999999999999", 1}};
    // The whole text must be a positive number that fits an int. "2x" fails despite its leading
    // digit, and the long row of nines overflows; both fall back to 1.
    for (const Case &c : cases) {
        set("KD_TEST_TIME_DIVISOR", c.value);
        loadSettings();
        EXPECT_EQ(settings.timeDivisor, c.divisor) << (c.value ? c.value : "unset");
    }
}

TEST(BuiltinTables, PatternsMatchAsWritten) {
    loadSettings();
    struct Case {
        const RE2 *pattern;
        const char *text;
        bool matches;
    } cases[] = {
        {patterns.bracketGroup.get(), "Game  (USA)", true},
        {patterns.bracketGroup.get(), "Game [SLUS-1]", true},
        {patterns.region.get(), "(Europe, Australia)", true},
        {patterns.region.get(), "(Canada)", false},
        {patterns.language.get(), "(En,Fr,De)", true},
        {patterns.language.get(), "(En+Ja)", true},
        {patterns.preRelease.get(), "Game (Not For Resale)", true},
        {patterns.preRelease.get(), "Demolition", false},
        {patterns.version.get(), "(v1.04)", true},
        {patterns.disc.get(), "(DISC 2)", true},
        {patterns.unsafeFileChar.get(), "ok name-1.iso", false},
        {patterns.unsafeFileChar.get(), "a/b", true},
        {patterns.spaceRun.get(), "a \t b", true},
        {patterns.nonAlnum.get(), "abc123", false},
    };
    // PartialMatch looks for the pattern anywhere in the text, so "a/b" matches through its slash
    // alone, and a false row means that no part of the text fits.
    for (const Case &c : cases) EXPECT_EQ(RE2::PartialMatch(c.text, *c.pattern), c.matches) << c.text;
}
