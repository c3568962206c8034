// The picture-quality ladder: the first guess, the choice and state files,
// the moves after each game, the ini keys, the picture routes, and the
// ladder on the launch road.
#include "enginedata.h"
#include "fakes/account_server.h"
#include "files.h"
#include "gfxprofile.h"
#include "launch.h"
#include "settings.h"
#include "support/engine_folder.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using json = nlohmann::json;
using Facts = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// A config folder of its own, the machine facts the test names, and an
// emulator data folder beside the emulator executable.
class PictureTest : public InProcessTest {
  protected:
    // The base class goes first because the paths below are built on its config folder. The hook
    // reads the facts field at each call, so a test can reassign facts halfway and the next guess
    // sees the new machine.
    void SetUp() override {
        InProcessTest::SetUp();
        savedFacts = gfxHostFacts;
        gfxHostFacts = [this] { return facts; };
        engineDir = config + "/engine";
        fs::create_directories(engineDir + "/inis");
        settings.enginePath = engineDir + "/emulator";
    }
    // The hook captures this fixture, so it has to be put back before the fixture is destroyed.
    // Otherwise a later call would read a dead object.
    void TearDown() override {
        gfxHostFacts = savedFacts;
        settings.enginePath.clear();
        InProcessTest::TearDown();
    }

    // None of these three files exists after SetUp. A test that writes none starts with no stored
    // choice, no ladder and no emulator ini.
    std::string choiceFile() const { return configFilePath("picture.txt"); }
    std::string stateFile() const { return configFilePath("picture-auto.json"); }
    std::string iniFile() const { return engineDir + "/inis/PCSX2.ini"; }
    // Binary mode keeps newlines and odd bytes exactly as given, and opening the stream replaces
    // whatever the file held before.
    void writeText(const std::string &path, const std::string &text) const {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The state file as written, or null when there is none.
    json stateJSON() const {
        // A file that exists but holds bad JSON makes the parse throw, so tests call this only
        // once a valid state has been written.
        if (!fs::exists(stateFile())) return nullptr;
        return json::parse(readFile(stateFile()));
    }
    // A game of that many wall seconds whose processor time makes the load
    // on the facts' processor count.
    void playGame(int load, double wallSeconds = 600) const {
        // Without a "cores" fact the game counts on one processor. With 8 processors, a load of 50
        // and 600 seconds this records 600 * 8 * 50 / 100 = 2400 processor seconds. A "cores" text
        // that is no number would make stoi throw here.
        int processors = facts.count("cores") ? std::stoi(facts.at("cores")) : 1;
        gfxRecordSession(wallSeconds * processors * load / 100.0, wallSeconds);
    }

    // These defaults lead to a first guess of "balanced", which several tests below count on when
    // they set no facts of their own.
    Facts facts = {{"cpu", "Chipco Z5-1035u"}, {"cores", "8"}, {"ram", "16"}};
    std::string engineDir;

  private:
    std::function<Facts()> savedFacts;
};

// Note, last processor time and update time keep their defaults. An empty string for rung or
// ceiling means that it is unset.
gfxAutoState ladderAt(const char *rung, const char *ceiling, std::vector<int64_t> loads, int64_t drops) {
    gfxAutoState state;
    state.rung = rung;
    state.ceiling = ceiling;
    state.loads = std::move(loads);
    state.drops = drops;
    return state;
}

// The mask keeps the nine read, write and execute bits, so the result compares directly with an
// octal mode such as 0644.
int permissions(const std::string &path) { return static_cast<int>(fs::status(path).permissions()) & 0777; }

} // namespace

// Rows come in pairs around a limit. An i7 with the H suffix is "sharpest" at 12 processors and
// "sharper" at 11. A brand without a model suffix needs both 8 processors and 16 GiB for
// "sharper", so 15 GiB or 7 processors give "balanced".
TEST(PictureGuess, TheFirstMatchingRuleDecides) {
    // A memory of 0 means unknown, not tiny: an M1 with 4 GiB is "smoothest", but with 0 it goes
    // on to the brand rule and gets "sharper". Unknown memory does not satisfy a minimum either,
    // so the plain 5800 with 8 processors stays "balanced".
    struct Case {
        const char *brand;
        int processors, memory;
        const char *rung;
    } cases[] = {
        // Low-power families lose before anything else.
        {"Chipco Celeron N4020", 16, 32, "smoothest"},
        {"Chipco PENTIUM Gold 7505", 16, 32, "smoothest"},
        {"Chipco Atom x5-Z8350", 16, 32, "smoothest"},
        // Little memory, known.
        {"Apple M1", 8, 4, "smoothest"},
        {"Chipco i7-9750H", 16, 7, "smoothest"},
        {"", 16, 4, "smoothest"},
        // Memory that could not be read passes on.
        {"Apple M1", 8, 0, "sharper"},
        {"Apple M2", 8, 16, "sharper"},
        {"Apple M2 Pro", 10, 16, "sharpest"},
        {"Apple M3 Max", 16, 64, "sharpest"},
        {"Chipco m3-8100Y", 4, 8, "smoothest"},
        {"Chipco i7-9750H", 12, 16, "sharpest"},
        {"Chipco i7-9750H", 16, 8, "sharpest"},
        {"Chipco i7-9750H", 11, 16, "sharper"},
        {"Chipco i9-13980HX", 32, 64, "sharpest"},
        {"Chipco i7-6820HK", 8, 16, "sharper"},
        {"Chipco i7-7700K", 8, 16, "sharper"},
        {"Chipco Z7 5800X 8-Core Processor", 16, 32, "sharpest"},
        {"Chipco i5-8250U", 8, 16, "balanced"},
        {"Chipco i7-1165G7", 8, 16, "balanced"},
        {"Chipco i3-1005G4", 4, 8, "balanced"},
        // No model word with a suffix: processors and memory decide.
        {"Chipco Xeon(R) CPU @ 2.20GHz", 8, 16, "sharper"},
        {"Chipco Xeon(R) CPU @ 2.20GHz", 8, 15, "balanced"},
        {"Chipco Xeon(R) CPU @ 2.20GHz", 7, 16, "balanced"},
        {"Chipco Z7 5800", 8, 0, "balanced"},
        {"Chipco Xeon(R) CPU @ 2.20GHz", 2, 16, "smoothest"},
        {"", 1, 0, "smoothest"},
        {"", 3, 8, "balanced"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gfxGuess(c.brand, c.processors, c.memory), c.rung)
            << c.brand << ", " << c.processors << " processors, " << c.memory << " GiB";
}

// What stands before the suffix must be digits and at least one of them. "9750hx" fails for "x"
// because "9750h" is left, and passes for "hx" because "9750" is left. A bare "x" fails too.
// Spaces and "@" end a word, and the part after its last dash is what counts, so "i7-9750h-" has
// nothing to match.
TEST(PictureGuess, AModelWordIsDigitsBeforeTheSuffix) {
    struct Case {
        const char *brand;
        std::vector<std::string_view> suffixes;
        bool ends;
    } cases[] = {
        {"core i7-9750h cpu", {"h"}, true},
        {"1135g7", {"g7"}, true},
        {"5800x", {"x"}, true},
        {"5800", {"x", "h", "u"}, false},
        {"x", {"x"}, false},
        {"9750hx", {"x"}, false},
        {"9750hx", {"hx"}, true},
        {"i7-9750h@@ 2.6ghz", {"h"}, true},
        {"a-b-300u", {"u"}, true},
        {"8-core processor", {"e", "r"}, false},
        {"i7-9750h-", {"h"}, false},
        {"  \t5800x\n", {"x"}, true},
        {"", {"x"}, false},
    };
    // The brands in this table are already in lower case, so the test says nothing about how
    // capitals are matched.
    for (const Case &c : cases) EXPECT_EQ(gfxHasSuffix(c.brand, c.suffixes), c.ends) << c.brand;
}

// A name that is no rung, "ultra" or the empty string here, gets the same values as "smoothest",
// so a bad name leads to the lightest picture and not to missing keys.
TEST(PictureGuess, EachRungHasItsLookAndTheFiveCommonKeys) {
    struct Case {
        const char *rung, *upscale, *blending, *anisotropy, *queue;
    } cases[] = {
        {"smoothest", "1", "0", "0", "3"}, {"balanced", "2", "1", "4", "2"}, {"sharper", "3", "1", "8", "2"},
        {"sharpest", "4", "1", "16", "2"}, {"ultra", "1", "0", "0", "3"},    {"", "1", "0", "0", "3"},
    };
    for (const Case &c : cases) {
        // The first four values come from the row and the other five are constants. "balanced" and
        // "sharper" differ only in upscale (2 and 3) and anisotropy (4 and 8).
        IniPairs expected = {{"upscale_multiplier", c.upscale}, {"accurate_blending_unit", c.blending},
                             {"MaxAnisotropy", c.anisotropy},   {"VsyncQueueSize", c.queue},
                             {"TriFilter", "-1"},               {"filter", "2"},
                             {"CASMode", "0"},                  {"fxaa", "false"},
                             {"ShadeBoost", "false"}};
        EXPECT_EQ(gfxSettings(c.rung), expected) << c.rung;
    }
}

// Reading forgives blanks around the key but not its case: " smoothest\n" is "smoothest", while
// "Sharper" falls back to "auto", as does a missing or empty file.
TEST_F(PictureTest, TheChoiceIsOneOfFiveKeysAndAutoOtherwise) {
    EXPECT_EQ(gfxChoice(), "auto");
    struct Case {
        const char *stored, *choice;
    } cases[] = {
        {"sharper", "sharper"}, {" smoothest\n", "smoothest"}, {"Sharper", "auto"},
        {"ultra", "auto"},      {"", "auto"},                  {"auto", "auto"},
    };
    for (const Case &c : cases) {
        writeText(choiceFile(), c.stored);
        EXPECT_EQ(gfxChoice(), c.choice) << c.stored;
    }
}

// Storing is stricter than reading. A key with a blank or newline around it is refused here,
// although the same text in the file would be read as that key.
TEST_F(PictureTest, StoringAChoiceWritesItsKeyAlone) {
    for (const char *key : {"auto", "smoothest", "balanced", "sharper", "sharpest"}) {
        EXPECT_EQ(setGfxChoice(key), "") << key;
        EXPECT_EQ(readFile(choiceFile()), key);
        EXPECT_EQ(permissions(choiceFile()), 0644);
        EXPECT_EQ(gfxChoice(), key);
    }
    // The loop above ends with "sharpest", so finding that in the file after each refusal shows
    // that a bad key overwrites nothing.
    for (const char *key : {"", "ultra", "Auto", " sharper", "sharper\n", "../sharper"}) {
        EXPECT_EQ(setGfxChoice(key), "unknown picture setting") << key;
        EXPECT_EQ(readFile(choiceFile()), "sharpest");
    }
}

TEST_F(PictureTest, TheStateIsWrittenWholeAndReadBack) {
    // A default state has no loads, and the file holds null for them, not an empty array. Later
    // tests compare "loads" with nullptr for this reason.
    gfxAutoSave({});
    json empty = stateJSON();
    EXPECT_EQ(empty.size(), 7u);
    EXPECT_EQ(empty["loads"], nullptr);
    // The state passed in names no time, so the save itself must have stamped it. The bound is low
    // enough for any present Unix time in seconds.
    EXPECT_GT(empty["updated"].get<int64_t>(), 1700000000);
    EXPECT_EQ(permissions(stateFile()), 0644);

    // The loads 40 and 95 are only stored. Saving does not judge them, so the 95 causes no drop
    // here.
    gfxAutoState state = ladderAt("balanced", "sharper", {40, 95}, 1);
    state.note = "a note";
    // 812.5 has an exact binary form, so the round trip through JSON text can be compared for
    // equality.
    state.lastCPU = 812.5;
    gfxAutoSave(state);
    // The JSON is written on one line with no newline at its end.
    EXPECT_EQ(readFile(stateFile()).find('\n'), std::string::npos);
    gfxAutoState back = gfxAutoLoad();
    EXPECT_EQ(back.rung, "balanced");
    EXPECT_EQ(back.ceiling, "sharper");
    EXPECT_EQ(back.loads, (std::vector<int64_t>{40, 95}));
    EXPECT_EQ(back.drops, 1);
    EXPECT_EQ(back.note, "a note");
    EXPECT_EQ(back.lastCPU, 812.5);
    EXPECT_EQ(back.updated, stateJSON()["updated"].get<int64_t>());
}

// One field of the wrong type discards the whole state, even next to a valid rung. Fractions are
// refused where whole numbers belong, and 18446744073709551615 is refused for "updated" because it
// does not fit a signed 64-bit integer.
TEST_F(PictureTest, ABrokenStateReadsAsEmptyAndTheLadderGuessesAgain) {
    const char *broken[] = {
        "",
        "{",
        "null",
        "[]",
        "\"sharper\"",
        "{\"rung\": 3}",
        "{\"rung\": \"sharper\", \"loads\": [50.5]}",
        "{\"rung\": \"sharper\", \"loads\": \"50\"}",
        "{\"rung\": \"sharper\", \"loads\": [\"50\"]}",
        "{\"rung\": \"sharper\", \"drops\": \"1\"}",
        "{\"rung\": \"sharper\", \"drops\": 1.5}",
        "{\"rung\": \"sharper\", \"updated\": 18446744073709551615}",
        "{\"rung\": \"sharper\", \"last_cpu\": \"12\"}",
        "{\"rung\": \"sharper\", \"note\": false}",
        "{\"rung\": \"sharper\"} trailing",
        "\xff\xfe{}",
    };
    // This machine guesses "balanced", while the broken texts with a readable rung say "sharper".
    // A rung rescued from a broken file would therefore show up in the checks.
    facts = {{"cpu", "Chipco i5-8250U"}, {"cores", "8"}, {"ram", "16"}};
    for (const char *text : broken) {
        writeText(stateFile(), text);
        gfxAutoState state = gfxAutoLoad();
        EXPECT_EQ(state.rung, "") << text;
        EXPECT_TRUE(state.loads.empty()) << text;
        EXPECT_EQ(state.drops, 0) << text;
        // Asking for the rung makes the guess and also saves it. The next line can parse the file
        // only because this call has replaced the broken text.
        EXPECT_EQ(gfxRung(), "balanced") << text;
        EXPECT_EQ(stateJSON()["ceiling"], "balanced") << text;
    }
}

// An unknown name is treated more mildly than a wrong type: only that field becomes empty and the
// rest is kept. Case counts, so "Sharpest" is no rung. The unknown member "extra" does not spoil
// the read.
TEST_F(PictureTest, NamesThatAreNotRungsReadAsEmpty) {
    writeText(stateFile(), R"({"rung":"ultra","ceiling":"Sharpest","loads":[10,20],"drops":1,"note":"n",)"
                           R"("updated":5,"last_cpu":30,"extra":{"kept":"out"}})");
    gfxAutoState state = gfxAutoLoad();
    EXPECT_EQ(state.rung, "");
    EXPECT_EQ(state.ceiling, "");
    EXPECT_EQ(state.loads, (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(state.drops, 1);
    EXPECT_EQ(state.note, "n");
    EXPECT_EQ(state.lastCPU, 30);
}

// The order of precedence is the fixed choice, then the stored ladder rung, then a guess from the
// facts.
TEST_F(PictureTest, TheRungIsTheFixedChoiceTheLadderOrAFirstGuess) {
    EXPECT_EQ(gfxRung(), "balanced");
    // The first guess is stored as both rung and ceiling, so the ladder can later climb back to it
    // but not past it.
    json guessed = stateJSON();
    EXPECT_EQ(guessed["rung"], "balanced");
    EXPECT_EQ(guessed["ceiling"], "balanced");
    EXPECT_EQ(guessed["loads"], nullptr);
    EXPECT_EQ(guessed["drops"], 0);

    // The stored rung differs from the "balanced" guess for these facts, so a fresh guess in place
    // of the stored rung would fail the next check.
    gfxAutoSave(ladderAt("smoothest", "balanced", {}, 1));
    EXPECT_EQ(gfxRung(), "smoothest");
    setGfxChoice("sharpest");
    EXPECT_EQ(gfxRung(), "sharpest");
}

// Numbers must be whole to count. "16GiB" and a value too big for an integer both become unknown
// memory, so 8 processors give "balanced" and not the "sharper" that 16 would earn. An M2 with
// "ten" processors stays "sharper", while "10" makes it "sharpest" even with unreadable memory.
TEST_F(PictureTest, FactsThatCannotBeReadCountAsUnknown) {
    struct Case {
        Facts facts;
        const char *rung;
    } cases[] = {
        {{}, "smoothest"},
        {{{"cpu", "Apple M2"}}, "sharper"},
        {{{"cpu", "Apple M2"}, {"cores", "ten"}, {"ram", "16"}}, "sharper"},
        {{{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "lots"}}, "sharpest"},
        {{{"cores", "8"}, {"ram", "16GiB"}}, "balanced"},
        {{{"cores", "8"}, {"ram", "99999999999999999999"}}, "balanced"},
        {{{"cores", "-8"}, {"ram", "16"}}, "smoothest"},
    };
    for (const Case &c : cases) {
        // The first guess is saved, so without removing the file the second case would read back
        // the rung of the first.
        fs::remove(stateFile());
        facts = c.facts;
        EXPECT_EQ(gfxRung(), c.rung);
    }
}

// Each case starts from a state file (none when rung and ceiling are null),
// plays games of the given loads and run lengths, and reads the state.
TEST_F(PictureTest, TheLadderMovesAfterGames) {
    // The load is a percentage of all processors together. The default of 600 seconds is long
    // enough to count, so only the cases about run length name their own.
    struct Game {
        int load;
        double wall = 600;
    };
    // The loads column holds what is left after the last game. A move up or down empties the list,
    // so an empty list beside a changed rung means that the last game caused the move.
    struct Case {
        const char *name;
        Facts facts;
        std::optional<gfxAutoState> start;
        std::vector<Game> games;
        const char *rung, *ceiling;
        std::vector<int64_t> loads;
        int64_t drops;
        const char *note;
    } cases[] = {
        {"first game at an m-series guess", {{"cpu", "Apple M2"}, {"cores", "8"}, {"ram", "16"}}, {}, {{50}},
         "sharper", "sharper", {50}, 0, ""},
        {"first game at a low guess", {{"cores", "2"}, {"ram", "16"}}, {}, {{40}},
         "smoothest", "smoothest", {40}, 0, ""},
        {"first game at 90 drops at once", {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}}, {}, {{90}},
         "sharper", "sharpest", {}, 1,
         "Lowered to Sharper after your last game, because this computer was working too hard."},
        {"first game at 89 stays", {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}}, {}, {{89}},
         "sharpest", "sharpest", {89}, 0, ""},
        {"two of three at 80 or more", {}, ladderAt("sharper", "sharper", {70, 85}, 0), {{88}},
         "balanced", "sharper", {}, 1,
         "Lowered to Balanced after your last game, because this computer was working too hard."},
        {"two at 80 among fewer than three stay", {}, ladderAt("sharper", "sharper", {85}, 0), {{80}},
         "sharper", "sharper", {85, 80}, 0, ""},
        {"only the last three loads count", {}, ladderAt("sharper", "sharper", {85, 40, 40}, 0), {{80}},
         "sharper", "sharper", {40, 40, 80}, 0, ""},
        {"three light games climb", {}, ladderAt("balanced", "sharper", {40, 50}, 1), {{55}},
         "sharper", "sharper", {}, 1, "Raised to Sharper, because this computer had room to spare."},
        {"a load of 56 is not light", {}, ladderAt("balanced", "sharper", {40, 50}, 1), {{56}},
         "balanced", "sharper", {40, 50, 56}, 1, ""},
        {"no climb after two drops", {}, ladderAt("balanced", "sharper", {40, 50}, 2), {{55}},
         "balanced", "sharper", {40, 50, 55}, 2, ""},
        {"never above the first guess", {}, ladderAt("balanced", "balanced", {}, 0), {{10}, {10}, {10}, {10}},
         "balanced", "balanced", {10, 10, 10}, 0, ""},
        {"an empty ceiling is the lowest rung", {}, ladderAt("smoothest", "", {}, 0), {{10}, {10}, {10}},
         "smoothest", "", {10, 10, 10}, 0, ""},
        {"the lowest rung keeps any load", {}, ladderAt("smoothest", "sharper", {95, 95}, 1), {{100}},
         "smoothest", "sharper", {95, 95, 100}, 1, ""},
        {"a 60-second game changes nothing", {}, ladderAt("sharper", "sharper", {85, 85}, 0), {{100, 60}},
         "sharper", "sharper", {85, 85}, 0, ""},
        {"a game of 90 seconds counts", {}, ladderAt("sharper", "sharper", {}, 0), {{95, 90}},
         "balanced", "sharper", {}, 1,
         "Lowered to Balanced after your last game, because this computer was working too hard."},
        {"a game without processor time changes nothing", {}, ladderAt("sharper", "sharper", {40}, 0), {{0}},
         "sharper", "sharper", {40}, 0, ""},
        {"climb back after a drop and three light games", {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}},
         {}, {{95}, {30}, {30}, {30}, {30}, {30}, {30}},
         "sharpest", "sharpest", {30, 30, 30}, 1, "Raised to Sharpest, because this computer had room to spare."},
        {"no climb back after two drops", {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}}, {},
         {{95}, {95}, {30}, {30}, {30}, {30}},
         "balanced", "sharpest", {30, 30, 30}, 2,
         "Lowered to Balanced after your last game, because this computer was working too hard."},
        {"an unset rung takes the guess", {{"cores", "8"}, {"ram", "16"}}, ladderAt("", "", {40, 45}, 0), {{30}},
         "sharper", "sharper", {40, 45, 30}, 0, ""},
    };
    // One load of 90 drops a rung at once, and so do 70, 85, 88, where two of three are high.
    // Three loads up to 55 climb a rung, but only below the ceiling and with fewer than two drops
    // so far. In the climb-back case 95 lowers to "sharper", three 30s raise to "sharpest", and
    // three more stay in the list because the ceiling is reached.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stateFile());
        // The facts are set anew in each case so that the processors of the last one do not carry
        // over. Game and ladder must see the same count, or the recorded load would not be the one
        // in the table.
        if (!c.facts.empty()) facts = c.facts;
        else facts = {{"cores", "4"}};
        if (c.start) gfxAutoSave(*c.start);
        // With 4 processors a load of 55 becomes 600 * 4 * 55 / 100 = 1320 processor seconds,
        // which the ladder turns back into 1320 / (600 * 4) = 55 percent.
        for (const Game &game : c.games) playGame(game.load, game.wall);
        gfxAutoState state = gfxAutoLoad();
        EXPECT_EQ(state.rung, c.rung);
        EXPECT_EQ(state.ceiling, c.ceiling);
        EXPECT_EQ(state.loads, c.loads);
        EXPECT_EQ(state.drops, c.drops);
        EXPECT_EQ(state.note, c.note);
    }
}

// 200 processor seconds over 100 seconds on 4 processors are 200 / 400 = 50. The result is cut,
// not rounded: 179.99 / 200 is 89.995 percent and counts as 89, just short of an immediate drop.
// It is capped at 100, and a missing or zero processor count is taken as one.
TEST_F(PictureTest, TheLoadIsProcessorTimeOverAllProcessors) {
    struct Case {
        Facts facts;
        double cpu, wall;
        int64_t load;
    } cases[] = {
        {{{"cores", "4"}}, 200, 100, 50},
        {{{"cores", "2"}}, 179.99, 100, 89},
        {{{"cores", "2"}}, 1000, 100, 100},
        {{}, 50, 100, 50},
        {{{"cores", "0"}}, 50, 100, 50},
        {{{"cores", "8"}}, 1, 3600, 0},
        {{{"cores", "4"}}, std::numeric_limits<double>::infinity(), 100, 100},
        {{{"cores", "4"}}, 100, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case &c : cases) {
        // At the lowest rung with the lowest ceiling no load causes a move. A move would empty the
        // very list that is checked below.
        gfxAutoSave(ladderAt("smoothest", "smoothest", {}, 0));
        facts = c.facts;
        gfxRecordSession(c.cpu, c.wall);
        gfxAutoState state = gfxAutoLoad();
        EXPECT_EQ(state.loads, std::vector<int64_t>{c.load}) << c.cpu << " s over " << c.wall << " s";
        // JSON has no way to write infinity, so the stored processor time is compared only for
        // finite input.
        if (std::isfinite(c.cpu)) {
            EXPECT_EQ(state.lastCPU, c.cpu);
        }
    }
    gfxAutoSave(ladderAt("smoothest", "smoothest", {}, 0));
    // A NaN compares false with everything, so a simple check for a game that is too short would
    // let it pass. NaN on either side and negative processor time must leave the loads empty.
    gfxRecordSession(std::nan(""), 100);
    gfxRecordSession(100, std::nan(""));
    gfxRecordSession(-5, 100);
    EXPECT_TRUE(gfxAutoLoad().loads.empty());
}

// From "smoothest" to "sharpest" are three climbs of three light games each, so all nine games are
// needed. If two threads read the same state and one overwrote the other, the rung would end lower
// or loads would be left over.
TEST_F(PictureTest, GamesEndingTogetherAllCount) {
    gfxAutoSave(ladderAt("smoothest", "sharpest", {}, 0));
    std::vector<std::thread> watchers;
    for (int i = 0; i < 9; ++i) watchers.emplace_back([this] { playGame(10); });
    // The state is read only after every thread has ended, so the checks see the result of all
    // nine games.
    for (std::thread &watcher : watchers) watcher.join();
    gfxAutoState state = gfxAutoLoad();
    EXPECT_EQ(state.rung, "sharpest");
    EXPECT_TRUE(state.loads.empty());
}

TEST_F(PictureTest, AFixedChoiceLeavesTheLadderAlone) {
    // With 85, 85 already stored, a game at 100 would drop the rung if the ladder were in charge,
    // so an unchanged file is a real result.
    gfxAutoSave(ladderAt("sharper", "sharper", {85, 85}, 0));
    std::string before = readFile(stateFile());
    // This call stores the choice without touching the ladder. Only the set route, tested further
    // down, also empties the state.
    setGfxChoice("balanced");
    playGame(100);
    EXPECT_EQ(readFile(stateFile()), before);
}

// A missing ini counts as success, and the call must not create one.
TEST_F(PictureTest, NoIniNoPictureKeys) {
    EXPECT_EQ(applyPictureSettings(), "");
    EXPECT_FALSE(fs::exists(iniFile()));
}

TEST_F(PictureTest, AnIniThatCannotBeReadIsReported) {
    // A folder in place of the ini makes the path exist but not readable as a file, which sets
    // this case apart from the missing ini above.
    fs::create_directories(iniFile());
    std::string error = applyPictureSettings();
    EXPECT_NE(error.find(iniFile()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(iniFile()));
}

TEST_F(PictureTest, TheIniGetsTheFixedAndRungKeys) {
    // The starting ini holds two values that must be replaced, upscale 8 and fxaa true, and one
    // unrelated key that must survive.
    writeText(iniFile(), "[UI]\nStartFullscreen = true\n\n[EmuCore/GS]\nupscale_multiplier = 8\nfxaa = true\n");
    // vuThread follows the processor count and not the rung: 4 and 16 turn it on, 3 and an
    // unreadable count turn it off. The rows switch it off and on again, so both directions are
    // written over an existing value.
    struct Case {
        const char *choice, *cores, *upscale, *anisotropy, *vuThread;
    } cases[] = {
        {"sharpest", "4", "4", "16", "true"},
        {"smoothest", "3", "1", "0", "false"},
        {"balanced", "", "2", "4", "false"},
        {"sharper", "16", "3", "8", "true"},
    };
    for (const Case &c : cases) {
        setGfxChoice(c.choice);
        facts = {{"cores", c.cores}};
        EXPECT_EQ(applyPictureSettings(), "");
        std::string ini = iniFile();
        EXPECT_EQ(iniValue(ini, "EmuCore/GS", "upscale_multiplier"), c.upscale) << c.choice;
        EXPECT_EQ(iniValue(ini, "EmuCore/GS", "MaxAnisotropy"), c.anisotropy) << c.choice;
        EXPECT_EQ(iniValue(ini, "EmuCore/Speedhacks", "vuThread"), c.vuThread) << c.choice;
    }
    // The loop ended with "sharper", so the rung keys in the table below carry the values of that
    // rung, such as a VsyncQueueSize of 2.
    std::string ini = iniFile();
    struct Key {
        const char *section, *key, *value;
    } keys[] = {
        {"EmuCore", "WarnAboutUnsafeSettings", "false"},
        {"EmuCore/GS", "UserHacks", "false"},
        {"EmuCore/GS", "texture_preloading", "2"},
        {"EmuCore/GS", "hw_mipmap", "true"},
        {"EmuCore/GS", "DisableShaderCache", "false"},
        {"EmuCore/GS", "Renderer", "-1"},
        {"EmuCore/GS", "accurate_blending_unit", "1"},
        {"EmuCore/GS", "VsyncQueueSize", "2"},
        {"EmuCore/GS", "TriFilter", "-1"},
        {"EmuCore/GS", "filter", "2"},
        {"EmuCore/GS", "CASMode", "0"},
        {"EmuCore/GS", "fxaa", "false"},
        {"EmuCore/GS", "ShadeBoost", "false"},
        {"UI", "StartFullscreen", "true"},
    };
    for (const Key &k : keys) EXPECT_EQ(iniValue(ini, k.section, k.key), k.value) << k.key;
}

TEST_F(PictureTest, TheNextStartCarriesTheRungAfterADrop) {
    writeText(iniFile(), "[EmuCore/GS]\n");
    // An M2 with 10 processors guesses "sharpest", which has an upscale of 4. The game at 95
    // percent then lowers it to "sharper" with 3, and the second apply must put that into the ini.
    facts = {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}};
    EXPECT_EQ(applyPictureSettings(), "");
    EXPECT_EQ(iniValue(iniFile(), "EmuCore/GS", "upscale_multiplier"), "4");
    playGame(95);
    EXPECT_EQ(applyPictureSettings(), "");
    EXPECT_EQ(iniValue(iniFile(), "EmuCore/GS", "upscale_multiplier"), "3");
}

// The state carries a note and a rung that differs from the first guess, so the reply has to come
// from the stored ladder.
TEST_F(PictureTest, TheRouteListsTheChoicesAndTheRungNow) {
    gfxAutoState state = ladderAt("sharper", "sharpest", {}, 1);
    state.note = "Lowered to Sharper after your last game, because this computer was working too hard.";
    gfxAutoSave(state);
    json body = json::parse(callRoute(apiPicture).body);
    json expectedList = json::array({
        {{"id", "auto"}, {"name", "Best for this computer"},
         {"about", "Picks the right setting for your machine, and lowers it by itself if a game struggles."}},
        {{"id", "smoothest"}, {"name", "Smoothest"},
         {"about", "Lowest detail, best speed. Use this on older or very thin laptops."}},
        {{"id", "balanced"}, {"name", "Balanced"}, {"about", "Sharper picture, still fast on most laptops."}},
        {{"id", "sharper"}, {"name", "Sharper"},
         {"about", "A cleaner, higher detail picture. Needs a decent graphics chip."}},
        {{"id", "sharpest"}, {"name", "Sharpest"},
         {"about", "The best picture the game can show. For gaming desktops."}},
    });
    // The whole body is compared, so an extra member or another order of the list fails the test.
    EXPECT_EQ(body, (json{{"choice", "auto"}, {"now", "Sharper"}, {"note", state.note}, {"list", expectedList}}));

    // The ladder file still says "sharper" here. With a fixed choice "now" must follow the choice
    // instead.
    setGfxChoice("smoothest");
    body = json::parse(callRoute(apiPicture).body);
    EXPECT_EQ(body["choice"], "smoothest");
    EXPECT_EQ(body["now"], "Smoothest");
}

TEST_F(PictureTest, TheSetRouteTakesOnlyTheFiveKeys) {
    // No value means that the query has no "v" at all, which is a different request from an empty
    // "v". The length given with "auto\0x" keeps the zero byte and what follows it; without the
    // length the string would end at "auto" and be accepted.
    struct Case {
        std::optional<std::string> value;
        int status;
        const char *choice, *now;
    } cases[] = {
        {"sharper", 200, "sharper", "Sharper"},
        {" smoothest\n", 200, "smoothest", "Smoothest"},
        {"\tsharpest ", 200, "sharpest", "Sharpest"},
        {"auto", 200, "auto", "Balanced"},
        {"balanced", 200, "balanced", "Balanced"},
        {std::nullopt, 400, "", ""},
        {"", 400, "", ""},
        {"Auto", 400, "", ""},
        {"SHARPER", 400, "", ""},
        {"ultra", 400, "", ""},
        {"sharp", 400, "", ""},
        {"sharpest2", 400, "", ""},
        {"auto smoothest", 400, "", ""},
        {"../picture.txt", 400, "", ""},
        {std::string("auto\0x", 6), 400, "", ""},
        {std::string(5000, 'a'), 400, "", ""},
    };
    for (const Case &c : cases) {
        std::string label = c.value ? *c.value : "(none)";
        // Choice and state are reset for each case, so a refused value is always checked against
        // "balanced" and not against what the last accepted case stored.
        writeText(choiceFile(), "balanced");
        gfxAutoSave(ladderAt("balanced", "sharper", {40}, 1));
        std::string stateBefore = readFile(stateFile());
        std::map<std::string, std::string> query;
        if (c.value) query["v"] = *c.value;
        Response res = callRoute(apiPictureSet, query);
        EXPECT_EQ(res.status, c.status) << label;
        // A refused value must leave both files byte for byte as they were, so the check of the
        // key has to come before the ladder is emptied.
        if (c.status != 200) {
            EXPECT_EQ(res.body, "unknown picture setting\n") << label;
            EXPECT_EQ(readFile(choiceFile()), "balanced") << label;
            EXPECT_EQ(readFile(stateFile()), stateBefore) << label;
            continue;
        }
        EXPECT_EQ(json::parse(res.body), (json{{"ok", true}, {"now", c.now}})) << label;
        // The route trims the value before it stores it: " smoothest\n" ends up in the file as
        // "smoothest".
        EXPECT_EQ(readFile(choiceFile()), c.choice) << label;
    }
}

TEST_F(PictureTest, AChoiceThatCannotBeStoredIsNoUnknownSetting) {
    // The games folder now lies below a folder that does not exist, and this is what makes the
    // store fail. The key itself is valid, so the reply is 500 and not the 400 of an unknown
    // setting.
    settings.gamesDir = config + "/gone/games";
    Response res = callRoute(apiPictureSet, {{"v", "sharper"}});
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "could not store the picture setting\n");
    // The state cannot be written either; the rung is still guessed.
    EXPECT_EQ(gfxRung(), "balanced");
    // A counted game whose state cannot be saved must pass without an exception. The choice still
    // reads "auto" because the failed store left nothing behind.
    playGame(95);
    EXPECT_EQ(gfxChoice(), "auto");
}

TEST_F(PictureTest, AFixedChoiceEmptiesTheLadderAndAutoGuessesAfresh) {
    // Two drops would block every later climb. Going through a fixed choice and back to "auto"
    // clears them, as the zero drops at the end show.
    gfxAutoSave(ladderAt("smoothest", "sharper", {40, 50}, 2));
    EXPECT_EQ(callRoute(apiPictureSet, {{"v", "sharper"}}).status, 200);
    EXPECT_EQ(readFile(choiceFile()), "sharper");
    json emptied = stateJSON();
    // The update time comes from the clock, so it is copied from the document itself. All the
    // other members are compared with fixed values.
    EXPECT_EQ(emptied, (json{{"rung", ""}, {"ceiling", ""}, {"loads", nullptr}, {"drops", 0}, {"note", ""},
                             {"updated", emptied["updated"]}, {"last_cpu", 0.0}}));

    facts = {{"cpu", "Apple M2"}, {"cores", "8"}, {"ram", "16"}};
    // The reply has to name the current rung, and working it out makes and saves the fresh guess
    // that is loaded below.
    json body = json::parse(callRoute(apiPictureSet, {{"v", "auto"}}).body);
    EXPECT_EQ(body["now"], "Sharper");
    gfxAutoState guessed = gfxAutoLoad();
    EXPECT_EQ(guessed.rung, "sharper");
    EXPECT_EQ(guessed.ceiling, "sharper");
    EXPECT_EQ(guessed.drops, 0);
}

TEST_F(PictureTest, ChoosingAutoAgainKeepsTheLadder) {
    // There is no choice file yet, so the choice is already "auto". The stored "smoothest" differs
    // from the "balanced" guess for these facts, so an emptied ladder would show in the reply.
    gfxAutoSave(ladderAt("smoothest", "sharper", {40, 50}, 1));
    EXPECT_EQ(json::parse(callRoute(apiPictureSet, {{"v", "auto"}}).body)["now"], "Smoothest");
    EXPECT_EQ(gfxAutoLoad().loads, (std::vector<int64_t>{40, 50}));
}

TEST_F(PictureTest, SeeingTheNoteClearsItAlone) {
    // Every field that the test sets gets a value other than its default, so one lost while the
    // note is cleared would be noticed.
    gfxAutoState state = ladderAt("balanced", "sharper", {20}, 1);
    state.note = "Raised to Balanced, because this computer had room to spare.";
    state.lastCPU = 300;
    gfxAutoSave(state);
    EXPECT_EQ(json::parse(callRoute(apiPictureSeen).body), (json{{"ok", true}}));
    gfxAutoState seen = gfxAutoLoad();
    EXPECT_EQ(seen.note, "");
    EXPECT_EQ(seen.rung, "balanced");
    EXPECT_EQ(seen.ceiling, "sharper");
    EXPECT_EQ(seen.loads, std::vector<int64_t>{20});
    EXPECT_EQ(seen.drops, 1);
    EXPECT_EQ(seen.lastCPU, 300);
    EXPECT_EQ(json::parse(callRoute(apiPicture).body)["note"], "");
}

namespace {

// What the watcher handed over last.
struct Handed {
    // The sink writes the two numbers under this lock and the test reads them under it, so a pair
    // never mixes two games.
    std::mutex mutex;
    double cpu = 0, wall = 0;
} handed;

// Hands the ladder the same game stretched to ten minutes at the same load,
// so that a short test game counts as a long one.
void stretchToTenMinutes(double cpuSeconds, double wallSeconds) {
    {
        // The inner block releases the lock before the ladder is fed, so it is not held during the
        // file work.
        std::lock_guard lock(handed.mutex);
        handed.cpu = cpuSeconds;
        handed.wall = wallSeconds;
    }
    // Both times grow by the same factor, so the load stays the same: 0.5 processor seconds over 2
    // seconds become 150 over 600, still 25 percent on one processor. The wall time must be above
    // zero for the division to make sense.
    double stretch = 600 / wallSeconds;
    gfxRecordSession(cpuSeconds * stretch, wallSeconds * stretch);
}

// The whole launch road inside the test process with the stand-in emulator.
class PicturePlayTest : public PictureTest {
  protected:
    // The settings are saved after the base SetUp and before the changes here, so TearDown returns
    // to what the base class set and the base can then clean up its own part.
    void SetUp() override {
        PictureTest::SetUp();
        saved = settings;
        savedSink = gameLoadSink;
        settings.enginePath = engine.executable();
        settings.accountsBase = accounts.baseURL();
        writeGame(game, 16);
    }
    // Background work has to end first, because it may still use the sink and the settings that
    // are put back next. The base TearDown comes last, as it restores the facts hook.
    void TearDown() override {
        waitForBackgroundWork();
        gameLoadSink = savedSink;
        settings = saved;
        PictureTest::TearDown();
    }

    // Plays the game to its end and returns the ini the emulator started
    // with.
    std::string playedIni() {
        size_t played = engine.starts().size();
        Response res = callRoute(apiPlay, {{"id", game}});
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_TRUE(engine.waitForStarts(played + 1));
        // "playend" goes out after the ladder was fed; the emulator is
        // marked gone right after.
        EXPECT_TRUE(accounts.waitForEvent("playend", played + 1, 20000));
        // Claiming succeeds only when no launch is held, so this polls until the last game has let
        // go. The claim is given back at once so that the next game can take it.
        EXPECT_TRUE(eventually([] {
            if (!claimLaunch()) return false;
            releaseLaunch();
            return true;
        }, 20000));
        // The checks above do not stop the function when they fail, so an empty list is handled
        // here to keep back() from being called on it.
        std::vector<nlohmann::json> starts = engine.starts();
        return starts.empty() ? "" : starts.back().value("ini", "");
    }

    const std::string game = "Ladder Test (USA).iso";
    EngineFolder engine;
    FakeAccountServer accounts;

  private:
    Settings saved;
    void (*savedSink)(double, double) = nullptr;
};

} // namespace

TEST_F(PicturePlayTest, TheLadderGetsTheProcessorTimeOfTheEmulator) {
    // With one processor the load is simply processor time over wall time, which the expected
    // value below relies on.
    facts = {{"cores", "1"}};
    // The lowest rung with the lowest ceiling: whatever the load, nothing moves.
    gfxAutoSave(ladderAt("smoothest", "smoothest", {}, 0));
    gameLoadSink = stretchToTenMinutes;
    engine.behave("run burn 0.5");
    playedIni();
    // The numbers are shared with the sink, so they are read under the same lock.
    std::lock_guard lock(handed.mutex);
    // The stand-in stops after half a second of its own processor time; the
    // launcher's own is not counted.
    EXPECT_GE(handed.cpu, 0.5);
    EXPECT_LT(handed.cpu, 5.0);
    gfxAutoState state = gfxAutoLoad();
    ASSERT_EQ(state.loads.size(), 1u);
    // The recorded load is cut to a whole number, hence the tolerance of 1: 0.5 over 0.8 seconds
    // is 62.5 percent and is stored as 62. The cap at 100 matches the one in the ladder.
    EXPECT_NEAR(state.loads[0], std::min(100.0, 100 * handed.cpu / handed.wall), 1.0);
    EXPECT_GT(state.loads[0], 0);
    // The stretched time is stored, not the measured one. The sink multiplies in another order
    // than this line, so the comparison allows for rounding in the last digits.
    EXPECT_DOUBLE_EQ(state.lastCPU, handed.cpu * 600 / handed.wall);
}

TEST_F(PicturePlayTest, AShortGameLeavesTheLadderAlone) {
    // Two high loads are already stored, so if the short game counted, the file would change. No
    // sink is set here, so the real run length reaches the launcher's own handling.
    gfxAutoSave(ladderAt("sharper", "sharper", {85, 85}, 0));
    std::string before = readFile(stateFile());
    engine.behave("run burn 0.3");
    playedIni();
    EXPECT_EQ(readFile(stateFile()), before);
}

TEST_F(PicturePlayTest, TheNextGameStartsWithTheRungTheLastOneLeft) {
    // These facts guess "sharpest", which gives the first start an upscale of 4. The short games
    // played here do not move the ladder; only the directly recorded ten-minute game does.
    facts = {{"cpu", "Apple M2"}, {"cores", "10"}, {"ram", "32"}};
    engine.behave("run exit 0");
    std::string ini = playedIni();
    EXPECT_NE(ini.find("upscale_multiplier = 4"), std::string::npos) << ini;

    // An overloaded ten-minute game steps the ladder down.
    gfxRecordSession(10 * 600 * 0.95, 600);
    // 5700 processor seconds over 600 seconds on 10 processors are 95 percent, so the rung falls
    // to "sharper" and the emulator starts with an upscale of 3.
    ini = playedIni();
    EXPECT_NE(ini.find("upscale_multiplier = 3"), std::string::npos) << ini;
    // The old value must be gone, which shows that the key was replaced and not added a second
    // time.
    EXPECT_EQ(ini.find("upscale_multiplier = 4"), std::string::npos) << ini;

    // The fixed choice overrides the ladder's "sharper". vuThread is still on at the lowest rung
    // because it depends on the 10 processors.
    setGfxChoice("smoothest");
    ini = playedIni();
    for (const char *line : {"upscale_multiplier = 1", "VsyncQueueSize = 3", "vuThread = true",
                             "WarnAboutUnsafeSettings = false"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
}
