// The state log: the game's lines match its header, and the checker proves
// each check from small logs that show it and refuses those that do not.
#include "demogame/statelog.h"
#include "demogame/tests/statecheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

static size_t Words(const std::string &text)
{
    std::istringstream words(text);
    size_t count = 0;
    for (std::string word; words >> word;)
        count++;
    return count;
}

TEST(StateLog, LineHasAValueForEveryHeaderName)
{
    std::string header = StateLogHeader();
    ASSERT_EQ(header.rfind("# blank play ", 0), 0u);
    for (const char *name : {" level ", " lives ", " fruit ", " crates ", " crates_total ", " creatures ", " shots ", " x ",
                             " player ", " mask ", " cp_rail ", " bonus ", " new_level ", " vehicle ", " sphere_speed ",
                             " sphere ", " track ", " glider_health ", " glider ", " blimps ", " craft ", " zeppelin ",
                             " game_lives ", " menu_character ", " menu_action ", " menu_time ", " chases ",
                             " objects_moved", " items ", " progress ", " new_flags ", " crystals ", " relics ",
                             " trial_time ", " camera_x ", " camera_y ", " camera_z", " surface ", " action "})
        EXPECT_NE(header.find(name), std::string::npos) << name;
    std::string line = StateLogLine(1234, 1);
    EXPECT_EQ(Words(line), Words(header) - 1);
    EXPECT_EQ(line.rfind("1234 1 ", 0), 0u);
}

// A log written from a header and rows of values; each case its own file.
class StateCheck : public ::testing::Test {
protected:
    std::string path = (fs::temp_directory_path() /
                        ("statecheck-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                           .string();
    void TearDown() override { fs::remove(path); }
    StateLog Read(const std::string &text)
    {
        std::ofstream(path) << text;
        StateLog log;
        EXPECT_TRUE(ReadStateLog(path.c_str(), &log));
        return log;
    }
    // Each check alone: the holding ones pass, the failing ones are named.
    static void ExpectChecks(const StateLog &log, int level, const std::vector<const char *> &holding,
                             const std::vector<const char *> &failing)
    {
        for (const char *check : holding)
            EXPECT_EQ(StateChecks(log, level, {check}), "") << check;
        for (const char *check : failing)
            EXPECT_NE(StateChecks(log, level, {check}), "") << check;
    }
};

static const char HEADER[] = "# blank play level lives crates crate_kinds creatures x y z player mask cp_rail "
                             "cp_along cp_x cp_y cp_z bonus new_level new_mode\n";

// A line of level 1 in play: blank, then the fields that vary.
static std::string Line(int blank, int crates, const char *kinds, int creatures, float z, const char *player,
                        int mask, int cp_rail, int bonus, int new_level, int new_mode = -1, int level = 1)
{
    char text[256];
    snprintf(text, sizeof text, "%d 1 %d 4 %d %s %d 0 0 %.2f %s %d %d 3 0 0 40 %d %d %d\n", blank, level, crates, kinds,
             creatures, z, player, mask, cp_rail, bonus, new_level, new_mode);
    return text;
}

TEST_F(StateCheck, EveryCheckHoldsOnARunThatShowsIt)
{
    std::string text = HEADER;
    text += Line(1, 0, "0", 3, 0, "alive", 0, -1, 0, -1);
    text += Line(2, 1, "2", 3, 5, "alive", 1, -1, 0, -1);      // a plain crate and the mask
    text += Line(3, 4, "202", 3, 10, "alive", 1, -1, 0, -1);   // a TNT blast takes two more
    text += Line(4, 5, "282", 2, 20, "alive", 0, 7, 0, -1);    // the checkpoint; a creature dies; hurt
    text += Line(5, 5, "282", 2, 30, "alive", 0, 7, 2, -1);    // in the bonus section
    text += Line(6, 5, "282", 2, 31, "alive", 0, 7, 4, -1);    // out of it
    text += Line(7, 5, "282", 2, 35, "dying", 0, 7, 4, -1, 0); // a death
    text += Line(9, 5, "0", 3, 40.5f, "alive", 0, 7, 4, -1);   // restarted by the checkpoint
    text += Line(10, 5, "0", 3, 90, "alive", 0, 7, 4, 20);     // the finish
    text += "11 0 20 4 0 0 0 0 0 0 alive 0 -1 -1 0 0 0 0 -1 -1\n";
    StateLog log = Read(text);
    EXPECT_EQ(StateChecks(log, 1,
                          {"moved=80", "finish", "crates", "kinds=282", "blast", "checkpoint", "creature", "hurt",
                           "mask", "bonus", "restart"}),
              "");
}

TEST_F(StateCheck, EveryCheckFailsOnARunThatDoesNotShowIt)
{
    std::string text = HEADER;
    text += Line(1, 0, "0", 3, 0, "alive", 0, -1, 0, -1);
    text += Line(2, 1, "2", 4, 5, "alive", 0, -1, 1, -1);
    text += Line(3, 2, "2", 4, 10, "dying", 0, -1, 1, -1, 0); // a death with no checkpoint
    text += Line(5, 2, "2", 4, 0, "alive", 0, -1, 1, 20);     // back at the start; "finished" while the next
    text += Line(6, 2, "2", 4, 0, "alive", 0, -1, 1, -1, -1, 19); // level is not the hub
    StateLog log = Read(text);
    for (const char *check : {"moved=20", "finish", "kinds=200", "blast", "checkpoint", "creature", "mask", "bonus",
                              "restart", "no_such_check"})
        EXPECT_NE(StateChecks(log, 1, {check}), "") << check;
    EXPECT_EQ(StateChecks(log, 1, {"hurt", "crates", "moved=10"}), "");
    EXPECT_NE(StateChecks(log, 13, {}), "") << "a level never played";
}

// The vehicle levels' columns: the sphere's level 0 and the glider's 13.
static const char VEHICLE_HEADER[] = "# blank play level x y z player new_level new_mode vehicle track glider "
                                     "glider_health blimps craft sphere\n";

TEST_F(StateCheck, VehicleChecksHoldOnARunThatShowsThemAndFailOnOneThatDoesNot)
{
    std::string sphere = VEHICLE_HEADER;
    sphere += "1 1 0 0 7 0 vehicle -1 -1 85 0 none 0 0 0 rolling\n";
    sphere += "2 1 0 -2 7 0 dying -1 -1 85 3 none 0 0 0 dying\n";     // onto deadly ground
    sphere += "4 1 0 0.5 7 0 vehicle -1 -1 85 0 none 0 0 0 rolling\n"; // back at the start
    sphere += "5 1 0 0 5 40 vehicle -1 -1 85 30 none 0 0 0 platform\n";
    sphere += "6 1 0 0 5.5 40 vehicle -1 -1 85 30 none 0 0 0 platform\n"; // the lift carries it up
    std::string farm = VEHICLE_HEADER;
    farm += "1 1 13 -50 50 -44 vehicle -1 -1 54 0 carried 100 6 4 none\n";
    farm += "2 1 13 -50 40 -90 vehicle -1 -1 54 0 flying 99 6 3 none\n"; // let go, hit, a craft down
    farm += "3 1 13 0 40 0 vehicle -1 -1 54 0 flying 99 0 3 none\n";
    std::string rammed = VEHICLE_HEADER;
    rammed += "1 1 13 0 40 0 vehicle -1 -1 54 0 flying 98 6 4 none\n";
    rammed += "2 1 13 0 40 1 vehicle -1 -1 54 0 flying 73 6 4 none\n"; // a craft flew into it
    rammed += "3 1 13 0 40 2 vehicle -1 -1 54 0 flying 73 6 3 none\n"; // and blew up
    std::string knocked = VEHICLE_HEADER; // a storm's knock costs as much, but no craft goes
    knocked += "1 1 13 0 40 0 vehicle -1 -1 54 0 flying 100 6 4 none\n";
    knocked += "2 1 13 0 40 1 vehicle -1 -1 54 0 flying 75 6 4 none\n";
    knocked += "3 1 13 0 40 2 vehicle -1 -1 54 0 flying 75 6 4 none\n";
    std::string standing = VEHICLE_HEADER; // on a platform that stands still
    standing += "1 1 0 0 5 40 vehicle -1 -1 85 0 none 0 0 0 platform\n";
    standing += "2 1 0 0 5 40 vehicle -1 -1 85 0 none 0 0 0 platform\n";
    standing += "3 1 0 0 5.5 40 vehicle -1 -1 85 0 none 0 0 0 rolling\n";
    const struct {
        const char *what;
        std::string text;
        int level;
        std::vector<const char *> holding, failing;
    } runs[] = {
        {"the sphere", sphere, 0, {"vehicle=85", "track=30", "died", "restart=start", "moved=40", "platform"},
         {"vehicle=54", "track=31", "released", "glider_hit"}},
        {"the glider", farm, 13, {"vehicle=54", "released", "blimps=6-0", "craft_down", "glider_hit"},
         {"vehicle=85", "died", "blimps=5-0", "restart=start", "track=1", "platform", "rammed"}},
        {"the glider rammed", rammed, 13, {"rammed", "glider_hit", "craft_down"}, {}},
        {"the glider knocked by a storm", knocked, 13, {"glider_hit"}, {"rammed", "craft_down"}},
        {"the sphere on a platform standing still", standing, 0, {"vehicle=85"}, {"platform"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        StateLog log = Read(run.text);
        ExpectChecks(log, run.level, run.holding, run.failing);
    }
}

// Game over and its two ways out, with the menu character's columns, and
// the level left for another.
static const char GAME_OVER_HEADER[] = "# blank play level lives new_level game_lives menu_character menu_action "
                                       "menu_time\n";

TEST_F(StateCheck, GameOverChecksHoldOnTheRunsThatShowThemAndFailOnOthers)
{
    std::string lost = GAME_OVER_HEADER;
    lost += "1 1 1 0 -1 0 -1 -1 1.000\n";
    lost += "2 1 1 0 21 0 -1 -1 1.000\n"; // the last life lost
    lost += "3 0 21 0 -1 0 2 63 1.000\n";  // loading game over
    std::string stalled = lost + "4 1 21 0 -1 0 2 63 1.000\n5 1 21 0 20 4 2 32 1.000\n"; // no clips: time stands
    stalled += "6 0 20 0 -1 4 2 17 1.000\n";
    std::string continued = lost;
    continued += "4 1 21 0 -1 0 2 63 1.250\n5 1 21 0 -1 0 2 63 1.500\n";
    continued += "6 1 21 0 -1 0 2 32 1.250\n7 1 21 0 20 4 2 32 1.500\n";
    continued += "8 0 20 0 -1 4 2 17 1.000\n";
    std::string quit = lost;
    quit += "4 1 21 0 -1 0 2 63 1.250\n5 1 21 0 -1 0 2 63 1.500\n";
    quit += "6 1 21 0 -1 0 2 65 1.250\n7 1 21 0 19 0 2 65 1.500\n8 0 19 0 -1 0 97 26 1.000\n";
    std::string finished = GAME_OVER_HEADER;
    finished += "1 1 1 3 -1 3 -1 -1 1.000\n2 1 1 3 20 3 -1 -1 1.000\n3 0 20 3 -1 3 2 17 1.000\n";
    const struct {
        const char *what;
        std::string text;
        int level;
        std::vector<const char *> holding, failing;
    } runs[] = {
        {"the lives lost", continued, 1, {"gameover", "left=21"}, {"continue", "left=20"}},
        {"continue", continued, 21, {"menu=2:63", "menu=2:32", "continue", "left=20"},
         {"left=19", "menu=2:65", "gameover"}},
        {"quit", quit, 21, {"menu=2:63", "menu=2:65", "left=19"}, {"continue", "menu=2:32", "left=20"}},
        {"a character without its clips", stalled, 21, {"continue"}, {"menu=2:63", "menu=2:32"}},
        {"a level finished with lives left", finished, 1, {"finish"}, {"gameover"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        StateLog log = Read(run.text);
        ExpectChecks(log, run.level, run.holding, run.failing);
    }
}

// A shot counts when the count of shots in flight rose within the level's
// play, one already flying as the level began does not; the attract mode
// counts only where the level itself played in it.
TEST_F(StateCheck, ShotAndDemoHoldOnlyWhenSeenInTheLevelsOwnPlay)
{
    const struct {
        const char *check, *column, *what, *lines;
        bool holds;
    } runs[] = {
        {"shot", "shots", "one fired", "1 1 1 0\n2 1 1 1\n3 1 1 0\n", true},
        {"shot", "shots", "none fired", "1 1 1 0\n2 1 1 0\n", false},
        {"shot", "shots", "flying from the start", "1 1 1 1\n2 1 1 0\n", false},
        {"shot", "shots", "fired on another level", "1 1 1 0\n2 1 12 1\n", false},
        {"shot", "shots", "fired before play began", "1 0 1 0\n2 0 1 1\n3 1 1 1\n", false},
        {"demo", "demo", "played in it", "1 1 19 1\n2 0 1 1\n3 1 1 1\n", true},
        {"demo", "demo", "played by a person", "1 1 19 0\n2 1 1 0\n", false},
        {"demo", "demo", "only while loading", "1 0 1 1\n2 1 1 0\n", false},
        {"demo", "demo", "another level in it", "1 1 19 1\n2 1 1 0\n", false},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string(run.check) + ": " + run.what);
        StateLog log = Read(std::string("# blank play level ") + run.column + "\n" + run.lines);
        EXPECT_EQ(StateChecks(log, 1, {run.check}).empty(), run.holds);
    }
}

// Level 17's chase: each record's state a digit, and the scene objects its
// event lines started.
TEST_F(StateCheck, ChaseChecksHoldForTheRecordsThatRanAndTheObjectsThatMoved)
{
    std::string run = "# blank play level z player new_level new_mode chases objects_moved\n";
    run += "1 1 17 0 alive -1 -1 1110 0\n";
    run += "2 1 17 4 alive -1 -1 2110 0\n";  // the first leg starts
    run += "3 1 17 21 alive -1 -1 2210 2\n"; // the second waits; its chaser toppled two pillars
    run += "4 1 17 30 alive -1 -1 3310 2\n";
    StateLog log = Read(run);
    for (const char *check : {"chase=0", "chase=1", "objects"})
        EXPECT_EQ(StateChecks(log, 17, {check}), "") << check;
    for (const char *check : {"chase=2", "chase=3", "chase=9"})
        EXPECT_NE(StateChecks(log, 17, {check}), "") << check;
    StateLog still = Read("# blank play level z player new_level new_mode chases objects_moved\n"
                          "1 1 17 0 alive -1 -1 2110 1\n"
                          "2 1 17 0 alive -1 -1 2110 1\n");
    EXPECT_NE(StateChecks(still, 17, {"chase=0"}), "") << "running from the first line: never seen to start";
    EXPECT_NE(StateChecks(still, 17, {"objects"}), "");
}

// The player's and the camera's places against a box, and the camera's
// distance from the player: a dead player's place counts for none of the
// boxes, a dying one's for the distance.
TEST_F(StateCheck, PlaceChecksHoldWhileThePlayerAndCameraStayInsideAndNear)
{
    std::string run = "# blank play level x y z player new_level new_mode camera_x camera_y camera_z\n";
    run += "1 1 17 0 2 0 alive -1 -1 0 5.5 6\n";
    run += "2 1 17 -3.7 2 1 alive -1 -1 -3 5.5 7\n";   // against the left wall, his radius off it
    run += "3 1 17 -3.7 2.5 1 dying -1 -1 -3 5.5 7.3\n"; // dying, the camera 7.01 from him
    run += "4 1 17 -20 2 0 none -1 0 -1 5.5 7\n";      // gone
    StateLog log = Read(run);
    ExpectChecks(log, 17, {"within=-3.775:3.775:-8:66", "camera_within=-4:4:-8:66", "camera_near=7.1"},
                 {"within=-3.5:3.775:-8:66", "within=-4:4:2:66", "camera_within=-0.5:4:-8:66",
                  "camera_within=-4:4:-8:6.5", "camera_near=7", "within=-4:4", "camera_within=nothing"});
}

// The line from the camera to the player's head against a wall's box: it
// holds while the line passes over or beside the box, a dying player's
// lines count, a gone player's do not.
TEST_F(StateCheck, SeesHoldsWhileTheLineToTheHeadMissesTheBox)
{
    const char *header = "# blank play level x y z player new_level new_mode camera_x camera_y camera_z\n";
    const char *wall = "sees=1:-12:-4:7.85:10.85:6:6.5";
    const struct {
        const char *what, *line;
        bool holds;
    } cases[] = {
        {"over the wall's top", "1 1 20 -6 7.85 7 alive -1 -1 -6 15 6.2", true},
        {"beside the wall", "1 1 20 0 7.85 7 alive -1 -1 0 13.85 -2", true},
        {"the wall between", "1 1 20 -6 7.85 8 alive -1 -1 -6 13.85 -1", false},
        {"dying behind it", "1 1 20 -6 7.85 8 dying -1 -1 -6 13.85 -1", false},
        {"gone behind it", "1 1 20 -6 7.85 8 none -1 -1 -6 13.85 -1", true},
        {"the camera level, along the wall", "1 1 20 -11 7.85 7 alive -1 -1 -5 8.85 7", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StateLog log = Read(std::string(header) + c.line + "\n");
        EXPECT_EQ(StateChecks(log, 20, {wall}).empty(), c.holds);
    }
    StateLog log = Read(std::string(header) + cases[0].line + "\n");
    EXPECT_NE(StateChecks(log, 20, {"sees=1:-12:-4"}), "") << "a box cut short";
}

// The doorway's wall beside the player's way: a box he never stands in.
TEST_F(StateCheck, OutsideHoldsWhileTheLivingPlayerStaysOutOfTheBox)
{
    StateLog log = Read("# blank play level x z player new_level new_mode\n"
                        "1 1 20 -5 5.7 alive -1 -1\n"
                        "2 1 20 -5 6.2 dying -1 -1\n" // a death's fall counts for nothing
                        "3 1 20 -3.7 6.2 alive -1 -1\n");
    ExpectChecks(log, 20, {"outside=-12:-3.78:5.78:6.72"}, {"outside=-12:-3.6:5.78:6.72", "outside=-6:-4:5:6"});
}

// A run at a low block across the way, stopped at its face, then over it
// in a jump and on beyond: never in it.
TEST_F(StateCheck, OverHoldsWhileTheLivingPlayerIsNeverInsideALowBlock)
{
    std::string run = "# blank play level x y z player new_level new_mode\n";
    run += "1 1 17 -2 2.0 10.47 alive -1 -1\n";  // at its face
    run += "2 1 17 -2 2.5 10.9 alive -1 -1\n";   // over it
    run += "3 1 17 -2 2.0 11.6 alive -1 -1\n";   // beyond it
    run += "4 1 17 -2 1.0 11.0 dying -1 -1\n";   // a death's fall counts for nothing
    StateLog log = Read(run);
    ExpectChecks(log, 17, {"over=-3.3:-0.9:10.75:11.25:2.25", "over=-3.3:-2.1:10.75:11.25:3"},
                 {"over=-3.3:-0.9:10.75:11.25:2.6", "over=-3.3:-0.9:10.4:11.25:2.25", "over=-3.3:-0.9:10.75"});
}

// A walk held from read 200 to 340 and let go: the walk's lines on plain
// ground in the walk or run clip, then standing still within so many blanks
// until the next walk; in the run clip on the spot he stops but does not
// stand.
TEST_F(StateCheck, AWalkOnGroundThenAStopWithinSoManyBlanks)
{
    std::string run = "# blank play level x z player pad_reads surface action new_level new_mode\n";
    run += "1 1 20 0 2.5 alive 199 0 idle -1 -1\n";
    run += "2 1 20 0 2.4 alive 200 0 walk -1 -1\n";
    run += "3 1 20 0 2.3 alive 201 0 run -1 -1\n";
    run += "4 1 20 0 2.25 alive 340 0 idle -1 -1\n"; // let go: slowing
    run += "5 1 20 0 2.24 alive 341 0 idle -1 -1\n";
    run += "6 1 20 0 2.24 alive 342 0 idle -1 -1\n";
    run += "7 1 20 0 2.3 alive 400 0 walk -1 -1\n"; // the next walk
    StateLog log = Read(run);
    ExpectChecks(log, 20, {"walks=200-340", "stops=340-400:1", "stops=340-400:2", "stands=340-400:1", "action=run"},
                 {"walks=199-340", "walks=200-341", "walks=500-600", "stops=340-400:0", "stops=340-401:1",
                  "stops=340-400:9", "stands=340-400:0", "action=spin", "action=ru"});
    std::string on_the_spot = run;
    on_the_spot.replace(on_the_spot.find("342 0 idle"), 10, "342 0 run");
    ExpectChecks(Read(on_the_spot), 20, {"stops=340-400:1", "stands=340-342:1"}, {"stands=340-400:1"});
    std::string skating = run;
    skating.replace(skating.find("0 run"), 5, "1 skate");
    EXPECT_NE(StateChecks(Read(skating), 20, {"walks=200-340"}), "") << "on ice";
    std::string airborne = run;
    airborne.replace(airborne.find("0 run"), 5, "-1 run");
    EXPECT_NE(StateChecks(Read(airborne), 20, {"walks=200-340"}), "") << "in the air";
}

// A jump at the kerb that falls back onto it, then one held in the air at
// one height; a check given pad reads holds over their lines alone.
TEST_F(StateCheck, AJumpFallsBackAndChecksHoldOverTheReadsGiven)
{
    std::string run = "# blank play level x y z player pad_reads surface new_level new_mode\n";
    run += "1 1 20 0 7.85 -7 alive 300 0 -1 -1\n";
    run += "2 1 20 0 8.5 -7.5 alive 301 -1 -1 -1\n";
    run += "3 1 20 0 8.9 -7.8 alive 302 -1 -1 -1\n"; // the top of the jump, two blanks alike
    run += "4 1 20 0 8.9 -7.8 alive 303 -1 -1 -1\n";
    run += "5 1 20 0 8.6 -7.8 alive 304 -1 -1 -1\n";
    run += "6 1 20 0 8.45 -7.8 alive 305 0 -1 -1\n"; // standing on the kerb
    run += "7 1 20 0 8.45 -7.8 alive 306 0 -1 -1\n";
    run += "8 1 20 0 8.45 -7.8 alive 307 0 -1 -1\n";
    for (int read = 400; read < 404; read++) // held in the air
        run += std::to_string(read - 392) + " 1 20 0 9.05 -7.995 alive " + std::to_string(read) + " -1 -1 -1\n";
    StateLog log = Read(run);
    ExpectChecks(log, 20, {"falls=5", "falls=3@300-400", "within=-1:1:-8:-7.5@301-400", "moved=0.6@305-500"},
                 {"falls=4", "falls=2@300-400", "within=-1:1:-8:-7.5", "within=-1:1:-8:-7.5@300-302",
                  "moved=0.7@305-500", "moved=0@500-600", "falls=9@0-0", "falls=9@305-308"});
}

TEST_F(StateCheck, FindsColumnsByNameWhereverTheyStand)
{
    StateLog log = Read("# z extra blank play level x y new_level new_mode player\n"
                        "0 a 1 1 1 0 0 -1 -1 alive\n"
                        "12 b 2 1 1 0 0 -1 -1 alive\n");
    EXPECT_EQ(StateChecks(log, 1, {"moved=12"}), "");
}

TEST_F(StateCheck, RefusesALogItCannotRead)
{
    StateLog log;
    EXPECT_FALSE(ReadStateLog((path + ".missing").c_str(), &log));
    for (const char *text : {"", "1 1 1\n", "# blank play level\n1 1\n", "# blank play\n1 1 1\n"}) {
        std::ofstream(path) << text;
        StateLog bad;
        EXPECT_FALSE(ReadStateLog(path.c_str(), &bad)) << text;
    }
}

// Progress: level 17 played twice, the crystal taken and won on the first
// visit, a time trial's relic on the second; the hub counts the totals.
static const char PROGRESS_HEADER[] = "# blank play level player new_level new_mode items progress new_flags crystals "
                                      "relics\n";

TEST_F(StateCheck, ProgressChecksHoldForTheFlagsAVisitEndedWithAndTheGradeEarned)
{
    std::string both = PROGRESS_HEADER;
    both += "1 1 17 alive -1 -1 0 0 0 0 0\n";
    both += "2 1 17 alive -1 -1 1 0 0 0 0\n";   // the crystal taken
    both += "3 1 17 alive 20 -1 1 10 10 0 0\n"; // won at the finish
    both += "4 0 20 alive -1 -1 0 0 0 0 0\n";
    both += "5 1 20 alive -1 -1 0 0 0 1 0\n"; // the hub counts it
    both += "6 1 17 alive -1 -1 0 10 0 1 0\n";
    both += "7 1 17 alive 20 -1 0 1e e 1 0\n"; // the trial's best grade
    both += "8 1 20 alive -1 -1 0 0 0 1 1\n";
    std::string again = PROGRESS_HEADER; // a trial under a grade already held
    again += "1 1 17 alive -1 -1 0 1e 0 1 1\n";
    again += "2 1 17 alive -1 -1 0 1e 0 1 1\n";
    std::string lowest = PROGRESS_HEADER;
    lowest += "1 1 17 alive -1 -1 0 10 0 1 0\n";
    lowest += "2 1 17 alive 20 -1 0 12 2 1 0\n";
    std::string better = PROGRESS_HEADER; // the best grade over the lowest held
    better += "1 1 17 alive -1 -1 0 12 0 1 1\n";
    better += "2 1 17 alive 20 -1 0 1e c 1 1\n";
    const struct {
        const char *what;
        std::string text;
        int level;
        std::vector<const char *> holding, failing;
    } runs[] = {
        {"both visits", both, 17, {"crystal", "progress=10", "progress=1e", "relic=3"},
         {"progress=0", "progress=1a", "relic=1", "relic=2", "relic=0", "relic=4"}},
        {"the hub's totals", both, 20, {"crystals=1", "relics=1"}, {"crystals=2", "relics=2"}},
        {"a grade already held", again, 17, {"progress=1e"}, {"crystal", "relic=1", "relic=2", "relic=3"}},
        {"the lowest grade", lowest, 17, {"relic=1", "progress=12"}, {"relic=2", "relic=3", "progress=10"}},
        {"a better grade over a lower", better, 17, {"relic=3", "progress=1e"}, {"relic=1", "relic=2"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        StateLog log = Read(run.text);
        ExpectChecks(log, run.level, run.holding, run.failing);
    }
}
