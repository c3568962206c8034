// Settings read once from the KD_ environment variables, the config folder,
// and the built-in tables the rest of the launcher looks things up in.
#pragma once

#include <re2/re2.h>

#include <map>
#include <memory>
#include <set>
#include <string>

struct Settings {
    std::string accountsBase;  // KD_ACCOUNTS
    std::string benchBase;     // KD_BENCH
    std::string gamesDir;      // KD_GAMES_DIR
    std::string enginePath;    // KD_PCSX2
    std::string appName;       // KD_APP_NAME
    std::string port;          // KD_PORT
    bool portSet = false;      // KD_PORT was given: the only port tried
    std::string coversDir;     // KD_COVERS_DIR
    bool noBrowser = false;    // KD_NO_BROWSER
    std::string coverArtKey;   // KD_SGDB_KEY
    std::string thumbnailBase; // KD_THUMBNAILS
    std::string coverArtBase;  // KD_SGDB
    std::string backCoverBase; // KD_BACK_COVERS; empty: back covers are not fetched
    std::string wikiBase;      // KD_WIKI
    std::string hubBase;       // KD_HUB
    std::string onlineServer;  // KD_ONLINE_SERVER
    bool fakeInput = false;    // KD_FAKE_INPUT
    std::string ffmpeg;        // KD_FFMPEG; empty: ffmpegPath looks for it
    std::string lanProbeAddr;  // KD_LAN_PROBE_ADDR
    int timeDivisor = 1;       // KD_TEST_TIME_DIVISOR; tests only
};

// Written once by loadSettings before any task starts; read-only afterwards.
extern Settings settings;

// Reads the environment into `settings` and builds the built-in tables.
void loadSettings();

// gamesDir without its trailing "/" and "\", then its parent folder.
std::string configDir();

// The value of an environment variable, empty when unset.
std::string envValue(const char *name);

struct BuiltinPatterns {
    LazyRE2 bracketGroup;
    LazyRE2 nonAlnum;
    LazyRE2 spaceRun;
    LazyRE2 region;
    LazyRE2 language;
    LazyRE2 preRelease;
    LazyRE2 version;
    LazyRE2 disc;
    LazyRE2 unsafeFileChar;
};

// Each compiled on its first use: none is needed before the service answers.
extern BuiltinPatterns patterns;
extern const std::set<std::string> excludedGames;
extern const std::map<std::string, std::string> languageNames;
extern const std::set<std::string> trackedKinds;
