// The title rules and the game-id guard.
#include "gamefiles.h"
#include "support/inprocess.h"
#include "titles.h"

#include <gtest/gtest.h>

using TitleRules = InProcessTest;

// One file ending goes first, then the bracketed groups, and only then is a trailing ", The" moved
// to the front: in "Game, The (Europe) (En,Fr).ISO" the article is not at the end until the groups
// are gone. "&" becomes "and" without added blanks, and each run of other characters becomes one
// blank.
TEST_F(TitleRules, BaseTitlesMatchEditionsOfOneGame) {
    struct Case {
        std::string name, base;
    } cases[] = {
        {"Adventures of Cookie & Cream, The (USA).iso", "the adventures of cookie and cream"},
        {"Game, The (Europe) (En,Fr).ISO", "the game"},
        {"A & B [SLUS-12345].bin", "a and b"},
        {"Track Pack.Cue", "track pack"},
        {".iso", ""},
        {"(USA).iso", ""},
        {"Game.iso.iso", "game iso"},  // one ending only
        {"Game.chd", "game chd"},
        {"Game, the (USA)", "the game"},
        {", the", "the"},
        {"Game,The", "game the"},            // no blank: not an article
        {"Game, The Sequel", "game the sequel"},  // not at the end
        {"Salt&Pepper", "saltandpepper"},
        {"Midnight Club 3 - DUB Edition Remix (USA).iso", "midnight club 3 dub edition remix"},
        {"  Spaced\t\tOut  [!] ", "spaced out"},
        {"Game (a [b] c)", "game c"},  // a group ends at the first closing bracket
        {"Game (USA", "game usa"},     // an unclosed group is text
        {"Game ( (x) y", "game y"},    // a group opens at the first bracket
        {"Game [a) (b]", "game"},      // either closing bracket ends either kind
        {"Game (USA) Extra (v1.1)", "game extra"},
        {"Caf\xC3\xA9 Racer", "caf racer"},
        {"Bad\xFF" "Byte", "bad byte"},  // not UTF-8: still a separator
        {"Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso", "vromp wistlebun the brask of quenix"},
    };
    for (const Case &c : cases) EXPECT_EQ(baseTitle(c.name), c.base) << c.name;
}

// Meant for reading, so unlike the base title it keeps case and punctuation: "A & B" stays as it
// is. Runs of blanks still shrink to one.
TEST_F(TitleRules, DisplayTitlesDropGroupsAndFrontTheArticle) {
    struct Case {
        std::string name, title;
    } cases[] = {
        {"Game, The (USA)", "The Game"},
        {"Game, the (USA)", "Game, the"},  // only the capitalised article moves
        {"(USA)", "(USA)"},                // nothing left: the name as it was
        {"[Beta] (USA)", "[Beta] (USA)"},
        {"  Two   Spaced\tWords (Europe) (En,Fr) ", "Two Spaced Words"},
        {"Lanterns of Oskarvale (USA) (Disc 2)", "Lanterns of Oskarvale"},
        {"A & B", "A & B"},
    };
    for (const Case &c : cases) EXPECT_EQ(displayTitle(c.name), c.title) << c.name;
}

// Without a language group the region decides, so Japan gives Japanese, but a language group wins
// over it: "(Japan) (En)" is English. Within a group the first entry counts, as in "(Fr,De)". An
// unknown region leaves the region empty, and an unknown language falls back to English.
TEST_F(TitleRules, RegionAndLanguageComeFromTheFirstMatchingGroups) {
    struct Case {
        std::string name, region, language;
    } cases[] = {
        {"Game (Japan)", "Japan", "Japanese"},
        {"Game (Korea)", "Korea", "Korean"},
        {"Game (Europe) (Fr,De)", "Europe", "French"},
        {"Game (Europe) (En,Fr,Es)", "Europe", "English"},
        {"Game (Japan) (En)", "Japan", "English"},
        {"Game (USA, Europe)", "USA", "English"},
        {"Game (World) (En+Ja)", "World", "English"},
        {"Game (Asia) (Zh)", "Asia", "Chinese"},
        {"Game (Australia)", "Australia", "English"},
        {"Game (Canada)", "", "English"},
        {"Game (Europe) (Xx)", "Europe", "English"},
        {"Game", "", "English"},
    };
    for (const Case &c : cases) {
        RegionLang found = parseRegionLang(c.name);
        EXPECT_EQ(found.region, c.region) << c.name;
        EXPECT_EQ(found.language, c.language) << c.name;
    }
}

// Two dots in a row are refused anywhere in the name, and so is a leading dot. The longest id
// accepted is 200 bytes. The case with the zero byte passes its length of 6, because the string
// would otherwise end at "x" and be accepted.
TEST(GameIDs, OnlyPlainFileNamesInsideTheGamesFolderAreSafe) {
    struct Case {
        std::string id;
        bool safe;
    } cases[] = {
        {"Game (USA) [SLUS-12345].iso", true},
        {"a", true},
        {"Game.v1..iso", false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden.iso", false},
        {"../games/x.iso", false},
        {"dir/x.iso", false},
        {"dir\\x.iso", false},
        {"/etc/passwd", false},
        {std::string("x\0.iso", 6), false},
        {std::string(200, 'a'), true},
        {std::string(201, 'a'), false},
    };
    for (const Case &c : cases) EXPECT_EQ(safeGameID(c.id), c.safe) << c.id;
}

// True means refused, with the response already filled in, so a caller has to return at once.
// False leaves the body empty for the caller to write.
TEST(GameIDs, TheGuardRefusesAnUnsafeIdLoudly) {
    Response refused;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(badGameID(refused, "../x\n.iso"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "that is not a valid game\n");
    // The newline in the id appears as \n in the log, so an id cannot start a log line of its own.
    EXPECT_NE(log.find("[security] refused a request for game id \"../x\\n.iso\": not a plain name inside the games "
                       "folder"),
              std::string::npos)
        << log;

    Response passed;
    EXPECT_FALSE(badGameID(passed, "Game (USA).iso"));
    EXPECT_TRUE(passed.body.empty());
}
