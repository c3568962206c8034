// The pad scripts played from the disc. The road: power-on, Start on the
// titles, the walk across the hub's doorway onto level 1's pad and the run
// through level 1's first fruit up to its first crate. Level 1's run below.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "host/hostpad.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sstream>
#include <vector>

// From which read of pad 0 on: the buttons held and the left stick (x, y; y
// up), each line holding until the next. The first 60 reads settle the pads.
// The pad is read once a V-blank while a level plays and not while one
// loads; the state log's pad_reads column tells which read a blank took.
static const char ROAD[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
200     -        0  127
775     -        0  0
)";

static bool ParseButtons(const std::string &word, unsigned *buttons)
{
    if (word == "-")
        *buttons = 0;
    else if (word == "start")
        *buttons = PAD_BUTTON_START;
    else if (word == "cross")
        *buttons = PAD_BUTTON_CROSS;
    else if (word == "square")
        *buttons = PAD_BUTTON_SQUARE;
    else if (word == "down")
        *buttons = PAD_BUTTON_DOWN;
    else
        return false;
    return true;
}

// One line of a pad script: from which read on the buttons and stick held.
struct PadLine {
    int read;
    unsigned buttons;
    int x, y;
};

static bool ParseRoad(const char *text, std::vector<PadLine> *script)
{
    std::istringstream lines(text);
    std::string line;
    int previous_read = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        PadLine parsed;
        std::string word;
        if (!(fields >> parsed.read >> word >> parsed.x >> parsed.y) || parsed.read < previous_read ||
            !ParseButtons(word, &parsed.buttons)) {
            fprintf(stderr, "disc: bad road line \"%s\"\n", line.c_str());
            return false;
        }
        script->push_back(parsed);
        previous_read = parsed.read;
    }
    return true;
}

// The records up to the last line's read, the last line's once.
static std::string Records(const std::vector<PadLine> &script)
{
    std::string records;
    int previous_read = 0;
    std::string held = PadRecord(0);
    for (const PadLine &line : script) {
        for (int r = previous_read; r < line.read; r++)
            records += held;
        held = PadRecord(line.buttons, line.x, line.y);
        previous_read = line.read;
    }
    return records + held;
}

static bool RoadRecords(const char *text, std::string *records)
{
    std::vector<PadLine> script;
    if (!ParseRoad(text, &script))
        return false;
    *records = Records(script);
    return true;
}

// Level 1 played from the hub's pad to its finish: the road's start, then in
// level 1 (its play begins at read 333) the run down the line spinning the
// plain, question, mask and life crates open, the crab that takes the mask,
// the jump over the pit, the checkpoint crate spun open and a spin at the
// TNT between plain crates that blows them and the hero up. From the
// checkpoint (read 1766; the stick counts a second later): the restored TNT
// jumped over, the second crab spun away, the ledge climbed, the ninja's
// sword thrown across the run behind the hero, the jump onto the bonus
// transporter and its ride (the stick let go); in the yard the bouncy and
// life crates spun open and the jump onto the transporter out; set down on
// the run, the fruit row, the jump onto the turtle and the ride across the
// last pit (the stick let go), then off it, the plain stack spun open and
// the finish.
static const char LEVEL1_RUN[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
200     -        0  127
586     square   0  127
598     -        0  127
652     square   0  127
664     -        0  127
718     square   0  127
730     -        0  127
785     square   0  127
797     -        0  127
1078    cross    0  127
1100    -        0  127
1488    square   0  127
1508    -        0  127
1628    square   0  127
1648    -        0  127
1938    cross    0  127
1956    -        0  127
2044    square   0  127
2056    -        0  127
2101    cross    0  127
2118    -        0  127
2472    cross    0  127
2489    -        0  127
2514    -        0  0
2834    -        0  127
2889    square   0  127
2901    -        0  127
2942    square   0  127
2954    -        0  127
2964    cross    0  127
2981    -        0  127
3019    -        0  0
3334    -        0  127
3441    cross    0  127
3458    -        0  127
3484    -        0  0
3609    -        0  127
3639    square   0  127
3651    -        0  127
3884    -        0  0
)";

// The spin seen: power-on, Start on the titles, Square held for 8 reads in
// the hub with the hero standing, once it has faded in (read 190 is V-blank
// 526), the walk onto level 1's pad as level 1's run walks it, let go in
// level 1's first second (its play begins at read 333), when the stick counts
// for nothing, and Square held for 8 reads again (read 460, V-blank 1008).
static const char SPIN_RUN[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
190     square   0  0
198     -        0  0
200     -        0  127
380     -        0  0
460     square   0  0
468     -        0  0
)";

// The hub walked: power-on, Start on the titles, the stick held down from
// the start (a run towards the camera) and let go, then pushed half up (a
// walk away from it) and let go.
static const char HUB_WALK[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
200     -        0  -127
340     -        0  0
400     -        0  60
520     -        0  0
)";

// The hub's walls: from the start left into the left-hand wall, up along it
// into the doorway's wall, then down along it to the kerb at the back,
// held against each for a second.
static const char HUB_WALLS[] = R"(# read  buttons  x     y
0       -        0     0
120     start    0     0
130     -        0     0
200     -        -127  0
470     -        0     127
600     -        0     -127
900     -        0     0
)";

// The hub's kerb at the back: from the start down to it, a jump at it with
// the stick held towards it, and another once standing there.
static const char HUB_KERB[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
200     -        0  -127
360     cross    0  -127
378     -        0  -127
420     cross    0  -127
438     -        0  -127
600     -        0  0
)";

// Behind the hub's doorway wall: up-left through the opening, up past the
// wall, left along its far side into the left-hand wall, then right along
// it into the right-hand wall.
static const char HUB_DOORWAY[] = R"(# read  buttons  x     y
0       -        0     0
120     start    0     0
130     -        0     0
200     -        -90   90
280     -        0     127
330     -        -127  0
700     -        0     0
720     -        127   -50
1400    -        0     0
)";

// The hub's walls with the stick held at a slant into each: from the start
// right to the right-hand wall and on along it, then down to the kerb at
// the back and along it.
static const char HUB_SLANTS[] = R"(# read  buttons  x     y
0       -        0     0
120     start    0     0
130     -        0     0
200     -        127   0
600     -        0     -127
900     -        0     0
)";


// Level 0's road: right, through the doorway right of the middle and up
// past level 17's pad, then right onto level 0's; on level 0 (its play
// begins at read 555) the ball rolled left onto the deadly ground beside the
// start, then, after the restart, down the slope through the crates, over
// the pit, up on the lift (which the ball meets at the bottom, about to
// rise) and round the banked turn to the finish; the stick let go as the
// level closes.
static const char ROAD_LEVEL0[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        127  0
240     -        0    127
530     -        127  0
600     -        0    0
602     -        -90  90
652     -        0    0
862     -        90   90
1382    -        -90  90
1862    -        0    0
)";

// Level 13's road: left, through the doorway left of the middle, up past
// level 1's pad and left onto level 13's; on the farm level, from the
// zeppelin's release (read 602) on, the gun firing (Cross) throughout: the
// glider turns onto the nearest blimp, climbs to its height and holds its
// nose on it until it bursts, then turns onto the next. A craft crossing the
// gun is shot down on the way (read 1671) and the craft's fire hits the
// glider. The last blimp bursts at read 2522, the finish sends the game to
// the hub, and the stick is let go as the level closes. The flight is the
// same on every run, so the stick's exact values count: they were found by
// steering the glider onto the blimps, and a change to the farm level's
// rules may ask for a new flight.
static const char ROAD_LEVEL13[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        -127 0
240     -        0    127
401     -        -127 0
480     -        0    0
602     cross    126  1
632     cross    122  -30
650     cross    -124 -30
674     cross    -114 -56
710     cross    -102 -75
728     cross    -114 -56
746     cross    -71  -69
752     cross    -1   -79
758     cross    37   -75
764     cross    69   -69
770     cross    97   -64
788     cross    69   -69
794     cross    37   -75
800     cross    -1   -79
812     cross    -39  -75
830     cross    -1   -79
854     cross    37   -75
872     cross    -1   -79
926     cross    37   -75
932     cross    -124 -30
956     cross    126  1
998     cross    102  1
1004    cross    55   1
1010    cross    -57  1
1016    cross    -81  1
1022    cross    -104 1
1034    cross    -81  1
1040    cross    -57  1
1046    cross    0    0
1058    cross    55   1
1088    cross    0    0
1106    cross    -57  1
1118    cross    0    0
1328    cross    126  1
1358    cross    102  1
1364    cross    55   1
1370    cross    -57  1
1376    cross    -81  1
1400    cross    -57  1
1406    cross    0    0
1418    cross    55   1
1448    cross    0    0
1544    cross    -1   -55
1568    cross    0    0
1604    cross    126  1
1622    cross    102  1
1628    cross    79   1
1634    cross    0    0
1640    cross    -57  1
1646    cross    -81  1
1664    cross    -57  1
1676    cross    0    0
1688    cross    55   1
1712    cross    0    0
1736    cross    -57  1
1748    cross    0    0
2012    cross    126  1
2060    cross    102  1
2066    cross    55   1
2072    cross    -57  1
2078    cross    -81  1
2108    cross    -57  1
2114    cross    0    0
2120    cross    55   1
2150    cross    0    0
2174    cross    -57  1
2180    cross    0    0
2366    cross    55   1
2372    cross    0    0
2702    -        0    0
)";

// Level 12's road: left, through the doorway left of the middle and up past
// level 13's pad, then left onto level 12's. The second hero (its play
// begins at read 554) spins the plain crate and the checkpoint crate open,
// jumps onto the step and is bitten by the lizard; after the restart at the
// checkpoint it jumps the step again, spins the lizard away and the mask
// crate open, and runs past the ninja to the finish, which sends the game
// back to the hub.
static const char ROAD_LEVEL12[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        -127 0
240     -        0    127
530     -        -127 0
600     -        0    127
711     square   0    127
723     -        0    127
896     square   0    127
908     -        0    127
991     cross    0    127
1011    -        0    127
1406    cross    0    127
1426    -        0    127
1541    square   0    127
1553    -        0    127
1766    square   0    127
1778    -        0    127
2061    -        0    0
)";

// Game over: the road's walk onto level 1's pad, then on level 1 every life
// lost in its pit: from the start to the right-hand wall, along it past the
// crates and the crab and into the pit; the level starts again at its start
// 992 reads after its play begins (read 333), then every 1004 reads. The
// last death leads to game over (its play begins at read 5341), where Cross
// takes the continue on the hub.
static const char GAMEOVER_RUN[] = R"(# read  buttons  x   y
0       -        0   0
120     start    0   0
130     -        0   0
200     -        0   127
333     -        90  90
546     -        0   127
1337    -        90  90
1550    -        0   127
2341    -        90  90
2554    -        0   127
3345    -        90  90
3558    -        0   127
4349    -        90  90
4562    -        0   127
5316    -        0   0
5374    cross    0   0
5384    -        0   0
)";

// A level missing from the disc: the road's walk onto level 1's pad, then,
// once the level has failed to load, the pause menu's warp room (Start,
// Down twice, Cross) back to the hub.
static const char MISSING_LEVEL_RUN[] = R"(# read  buttons  x   y
0       -        0   0
120     start    0   0
130     -        0   0
200     -        0   127
360     -        0   0
600     start    0   0
610     -        0   0
640     down     0   0
650     -        0   0
670     down     0   0
680     -        0   0
700     cross    0   0
710     -        0   0
)";

// Level 17's road: right, through the doorway right of the middle, up and
// right onto level 17's pad, which lies behind the doorway's wall. On level
// 17 (its play begins at read 453) the camera runs ahead looking back, so
// the run along the course pulls the stick down: the first leg started, the
// checkpoint crate spun open, a stop beyond the third leg's trigger until
// the second leg ends, a few steps back, and a wait there for the third
// chaser, which catches the hero; after the restart at the checkpoint (read
// 1904) a side step onto the crystal beside the way and back, then the run
// ahead of the third chaser to the finish.
static const char ROAD_LEVEL17[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        127  0
240     -        0    127
400     -        127  0
452     -        0    0
472     -        0    -127
1007    square   0    -127
1019    -        0    -127
1262    -        0    0
1502    -        0    127
1562    -        0    0
1964    -        90   -90
2035    -        40   -127
2075    -        -90  -90
2134    -        0    -127
2530    -        0    0
)";

// The reads level 17's play begins on, and the hub's after its finish.
static const int LEVEL17_PLAY_FROM = 453, LEVEL17_HUB_FROM = 2588;

// The tour: level 13's script whole, then from each level's finish back
// on the hub, where the player stands in front of that level's pad facing
// away, a walk onto the next level's pad, and the next level's
// part of its own script from the read its play begins on, moved to where
// the walk brings it. Level 13 comes first: its flight depends on the exact
// state the game starts with. After level 1 the walk back onto its pad and
// game over's part: its pit death repeated until the lives run out, game
// over and its continue back to the hub.
struct WalkLine {
    int read; // from the walk's start
    int x, y;
};
struct TourLeg {
    const char *script; // the level's own script
    int play_from;      // the read its play begins on there
    int hub_from;       // the read the hub's play begins on after its finish
    WalkLine walk[2];   // from its pad onto the next level's, clear of the pads between
    int walk_reads;     // from the walk's start to the next level's play
};
// The hub's camera turns as the player walks, so the sticks were found by
// walking, clear of the pads on the way, whose range would start their
// levels; a walk of one stick gives it twice.
static const TourLeg TOUR_LEGS[] = {
    {ROAD_LEVEL13, 0, 2734, {{0, 110, 64}, {140, 71, 105}}, 289},
    {ROAD_LEVEL0, 555, 1900, {{0, -117, 50}, {0, -117, 50}}, 252},
    {ROAD_LEVEL12, 554, 2154, {{0, 111, -62}, {0, 111, -62}}, 224},
    {ROAD_LEVEL17, LEVEL17_PLAY_FROM, LEVEL17_HUB_FROM, {{0, -123, 31}, {0, -123, 31}}, 108},
    {LEVEL1_RUN, 333, 3764, {{0, 0, 127}, {0, 0, 127}}, 71},
};
// The hub's camera settles before each walk starts.
static const int TOUR_SETTLE_READS = 60;
// Game over's script: level 1's play begins at read 333, a death every 1004
// reads; its fifth and last death ends the lives it starts with.
static const int GAMEOVER_PLAY_FROM = 333, GAMEOVER_DEATH_READS = 1004, GAMEOVER_DEATHS = 5;
// The game-over part starts with 3 lives: the new game's 4, one lost on
// each of levels 0, 12 and 17 and to level 1's TNT, two won from level 1's
// life crates and one from its hundredth fruit. All 3 lost and one more.
static const int TOUR_GAMEOVER_DEATHS = 4;

// The script's lines from read `from` up to `to`, moved to begin at `at`.
static void AppendPart(const std::vector<PadLine> &script, int from, int to, int at, std::vector<PadLine> *tour)
{
    size_t first = 0;
    while (first + 1 < script.size() && script[first + 1].read <= from)
        first++;
    for (size_t i = first; i < script.size() && script[i].read < to; i++) {
        PadLine moved = script[i];
        moved.read = std::max(moved.read, from) - from + at;
        tour->push_back(moved);
    }
}

static bool TourScript(std::vector<PadLine> *tour)
{
    int at = 0;
    for (const TourLeg &leg : TOUR_LEGS) {
        std::vector<PadLine> script;
        if (!ParseRoad(leg.script, &script))
            return false;
        AppendPart(script, leg.play_from, leg.hub_from, at, tour);
        int hub = at + leg.hub_from - leg.play_from, walk = hub + TOUR_SETTLE_READS;
        tour->push_back({hub, 0, 0, 0});
        for (const WalkLine &line : leg.walk)
            tour->push_back({walk + line.read, 0, line.x, line.y});
        at = walk + leg.walk_reads;
    }
    std::vector<PadLine> gameover;
    if (!ParseRoad(GAMEOVER_RUN, &gameover))
        return false;
    const int last_death = GAMEOVER_PLAY_FROM + (GAMEOVER_DEATHS - 1) * GAMEOVER_DEATH_READS;
    for (int death = 0; death + 1 < TOUR_GAMEOVER_DEATHS; death++)
        AppendPart(gameover, GAMEOVER_PLAY_FROM, GAMEOVER_PLAY_FROM + GAMEOVER_DEATH_READS,
                   at + death * GAMEOVER_DEATH_READS, tour);
    AppendPart(gameover, last_death, INT_MAX, at + (TOUR_GAMEOVER_DEATHS - 1) * GAMEOVER_DEATH_READS, tour);
    return true;
}

// Level 17's time trial: its road whole, the crystal won, then, counted
// from the read the hub's play begins on after that finish, where the
// player stands in front of level 17's pad facing away: back onto the pad,
// level 17 again (its play begins at read 134), a step aside onto the clock
// beside the start, which starts the trial, back to the middle, the run
// down it with the checkpoint crate spun open on the way, ahead of all three
// chasers to the finish under the best relic time, and back to the hub.
static const char TRIAL17_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        0    0
60      -        0    127
130     -        0    0
194     -        110  -60
249     -        -90  -90
315     -        0    -127
742     square   0    -127
754     -        0    -127
1300    -        0    0
)";

// A level's road up to read `from`, then the lines of `after` counted from
// there.
static bool RoadThen(const char *road_text, int from, const char *after_text, std::vector<PadLine> *script)
{
    std::vector<PadLine> road, after;
    if (!ParseRoad(road_text, &road) || !ParseRoad(after_text, &after))
        return false;
    AppendPart(road, 0, from, 0, script);
    AppendPart(after, 0, INT_MAX, from, script);
    return true;
}

// Level 17's walls: its road onto the level, then, counted from the read
// its play begins on, the hero walked from the start into the wall on one
// side, held against it, and across into the other; along that wall over
// the first leg's trigger, and waiting there for its chaser, which catches
// him as it draws level.
static const char WALLS17_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        0    0
20      -        -127 0
220     -        127  0
520     -        0    -127
620     -        0    0
)";

// Level 17's pillars: its road onto the level, then, counted from the read
// its play begins on, up the middle to the first leg's pillars and sideways
// into the standing one on the left, held there until it falls and the
// first chaser catches him; after the restart at the start up the middle
// again and aside to stand short of that pillar's place, until it has
// fallen across the way, then into it, a jump over it and on ahead of the
// chaser.
static const char PILLARS17_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        0    0
20      -        0    -127
230     -        127  0
400     -        0    0
671     -        0    -127
885     -        127  0
920     -        0    0
1253    -        0    -127
1275    cross    0    -127
1293    -        0    -127
1463    -        0    0
)";

// Level 1's bonus yard: level 1's run up to the yard (read 2834), then,
// counted from there, right to the yard's right-hand wall and a jump at it
// with the stick held, left across the yard to its open side and held
// there, then up along that side.
static const int LEVEL1_YARD_FROM = 2834;
static const char YARD_AFTER_ROAD[] = R"(# read  buttons  x     y
0       -        127   0
60      cross    127   0
78      -        127   0
200     -        -127  0
400     -        0     127
550     -        0     0
)";

// Behind level 1's start: its road onto the level, then, counted from the
// read its play begins on, the stick held down and right, back past the
// lift into the corner of the near wall, and let go.
static const int LEVEL1_PLAY_FROM = 333;
static const char BEHIND1_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        0    0
67      -        90   -90
967     -        0    0
)";

// The finish met off the middle of the way: level 1's run to where the
// hero lands from the turtle, then to the side and straight up, into the
// slanting wall before the finish, which leads him into its gate.
static const int LEVEL1_LANDED_FROM = 3620;
static const char FINISH1_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        127  0
46      -        0    127
300     -        0    0
)";

// The same on level 12: its run to where the second hero has passed the
// mask crate, then off to the side and up along the wall.
static const int LEVEL12_PAST_MASK_FROM = 1860;
static const char FINISH12_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        90   90
120     -        0    127
400     -        0    0
)";

// The stick held at a slant into the walls before the finish: level 1's
// run to where the hero lands from the turtle, then up and to the right
// held, into the right-hand wall and along it into the wall slanting in
// before the finish, along which he slides into its gate.
static const char SLANT1_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        127  127
340     -        0    0
)";

// The same on level 12: its run to where the second hero has passed the
// mask crate, then up and to the left held, along the left-hand wall and
// the slant into the gate.
static const char SLANT12_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        -127 127
1300    -        0    0
)";

// Level 13 rammed: its road to the zeppelin's release, then the glider
// flown at the nearest craft, its gun silent so that the craft stays whole,
// the stick eight reads at a time, until the craft rams it (read 1703).
// The stick's values were found by steering at the craft as the flight
// went; like lev13.pad's they hold for this flight alone.
static const int LEVEL13_RELEASE_FROM = 602;
static const char RAM13_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        -128 97
8       -        -128 -127
64      -        -33  -127
72      -        95   -127
80      -        127  -127
120     -        127  -95
176     -        127  -63
192     -        127  65
200     -        127  128
208     -        -128 65
216     -        -128 33
224     -        -128 1
296     -        -65  1
304     -        63   1
312     -        127  1
328     -        127  -31
336     -        127  1
344     -        127  -31
352     -        127  1
368     -        127  -31
376     -        127  1
400     -        -128 -31
480     -        -128 1
592     -        -65  1
600     -        63   1
608     -        127  1
616     -        127  -31
624     -        127  1
640     -        127  -31
648     -        95   1
656     -        63   1
664     -        31   -31
680     -        31   1
688     -        63   -31
696     -        127  -31
704     -        127  1
712     -        127  -31
752     -        127  1
816     -        -128 1
824     -        -128 -31
832     -        -128 1
848     -        -128 -31
856     -        -128 1
864     -        31   -31
872     -        127  -31
880     -        127  1
888     -        127  -31
896     -        127  1
904     -        127  -31
912     -        127  1
920     -        127  -31
928     -        127  1
976     -        63   -31
984     -        -1   1
992     -        -33  1
1000    -        -65  1
1008    -        -33  -31
1016    -        -1   1
1024    -        63   -31
1032    -        95   1
1040    -        127  -31
1048    -        95   1
1056    -        127  -31
1072    -        127  1
1080    -        127  -31
1096    -        127  -63
1104    -        -128 65
1112    -        -128 1
1128    -        -65  1
1136    -        31   -31
1144    -        127  1
1152    -        127  -31
1160    -        127  1
1161    -        0    0
)";

// Level 0's pit: its road to where the ball, after the restart, rolls onto
// the crate run (read 1060), then braked and pushed left against the wall,
// so that it rolls slowly off the ramp's lip and falls into the pit.
static const int LEVEL0_CRATE_RUN_FROM = 1060;
static const char PIT0_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        -90  -90
40      -        -60  60
60      -        0    0
)";

// Level 0's finish held against its walls: its road to where the ball
// rolls along the second leg (read 1560), then pushed on towards the bank
// and the end wall, into the corner of the finish's bay, and held there.
static const int LEVEL0_SECOND_LEG_FROM = 1560;
static const char FINISH0_AFTER_ROAD[] = R"(# read  buttons  x    y
0       -        0    127
400     -        0    0
)";

bool WriteRoadScripts(const std::string &disc, const std::string &scripts)
{
    (void)disc;
    std::string road, level1, level0, level13, level12, gameover, missing, level17, spin, hub_walk, hub_walls,
        hub_kerb, hub_doorway, hub_slants;
    std::vector<PadLine> tour, trial17, walls17, pillars17, yard, behind1, finish1, finish12, slant1, slant12, ram13, pit0,
        finish0;
    return RoadRecords(ROAD, &road) && WriteHostFile(scripts + "/road.pad", road) &&
           RoadRecords(LEVEL1_RUN, &level1) && WriteHostFile(scripts + "/level1.pad", level1) &&
           RoadRecords(ROAD_LEVEL0, &level0) && WriteHostFile(scripts + "/lev00.pad", level0) &&
           RoadRecords(ROAD_LEVEL13, &level13) && WriteHostFile(scripts + "/lev13.pad", level13) &&
           RoadRecords(ROAD_LEVEL12, &level12) && WriteHostFile(scripts + "/lev12.pad", level12) &&
           RoadRecords(GAMEOVER_RUN, &gameover) && WriteHostFile(scripts + "/gameover.pad", gameover) &&
           RoadRecords(MISSING_LEVEL_RUN, &missing) && WriteHostFile(scripts + "/missing.pad", missing) &&
           RoadRecords(ROAD_LEVEL17, &level17) && WriteHostFile(scripts + "/lev17.pad", level17) &&
           RoadRecords(SPIN_RUN, &spin) && WriteHostFile(scripts + "/spin.pad", spin) &&
           RoadRecords(HUB_WALK, &hub_walk) && WriteHostFile(scripts + "/hubwalk.pad", hub_walk) &&
           RoadRecords(HUB_WALLS, &hub_walls) && WriteHostFile(scripts + "/hubwalls.pad", hub_walls) &&
           RoadRecords(HUB_KERB, &hub_kerb) && WriteHostFile(scripts + "/hubkerb.pad", hub_kerb) &&
           RoadRecords(HUB_DOORWAY, &hub_doorway) && WriteHostFile(scripts + "/hubdoor.pad", hub_doorway) &&
           RoadRecords(HUB_SLANTS, &hub_slants) && WriteHostFile(scripts + "/hubslant.pad", hub_slants) &&
           TourScript(&tour) && WriteHostFile(scripts + "/tour.pad", Records(tour)) &&
           RoadThen(ROAD_LEVEL17, LEVEL17_HUB_FROM, TRIAL17_AFTER_ROAD, &trial17) &&
           WriteHostFile(scripts + "/trial17.pad", Records(trial17)) &&
           RoadThen(ROAD_LEVEL17, LEVEL17_PLAY_FROM, WALLS17_AFTER_ROAD, &walls17) &&
           WriteHostFile(scripts + "/walls17.pad", Records(walls17)) &&
           RoadThen(ROAD_LEVEL17, LEVEL17_PLAY_FROM, PILLARS17_AFTER_ROAD, &pillars17) &&
           WriteHostFile(scripts + "/pillars17.pad", Records(pillars17)) &&
           RoadThen(LEVEL1_RUN, LEVEL1_YARD_FROM, YARD_AFTER_ROAD, &yard) &&
           WriteHostFile(scripts + "/yard.pad", Records(yard)) &&
           RoadThen(ROAD, LEVEL1_PLAY_FROM, BEHIND1_AFTER_ROAD, &behind1) &&
           WriteHostFile(scripts + "/behind1.pad", Records(behind1)) &&
           RoadThen(LEVEL1_RUN, LEVEL1_LANDED_FROM, FINISH1_AFTER_ROAD, &finish1) &&
           WriteHostFile(scripts + "/finish1.pad", Records(finish1)) &&
           RoadThen(ROAD_LEVEL12, LEVEL12_PAST_MASK_FROM, FINISH12_AFTER_ROAD, &finish12) &&
           WriteHostFile(scripts + "/finish12.pad", Records(finish12)) &&
           RoadThen(LEVEL1_RUN, LEVEL1_LANDED_FROM, SLANT1_AFTER_ROAD, &slant1) &&
           WriteHostFile(scripts + "/slant1.pad", Records(slant1)) &&
           RoadThen(ROAD_LEVEL12, LEVEL12_PAST_MASK_FROM, SLANT12_AFTER_ROAD, &slant12) &&
           WriteHostFile(scripts + "/slant12.pad", Records(slant12)) &&
           RoadThen(ROAD_LEVEL13, LEVEL13_RELEASE_FROM, RAM13_AFTER_ROAD, &ram13) &&
           WriteHostFile(scripts + "/ram13.pad", Records(ram13)) &&
           RoadThen(ROAD_LEVEL0, LEVEL0_CRATE_RUN_FROM, PIT0_AFTER_ROAD, &pit0) &&
           WriteHostFile(scripts + "/pit0.pad", Records(pit0)) &&
           RoadThen(ROAD_LEVEL0, LEVEL0_SECOND_LEG_FROM, FINISH0_AFTER_ROAD, &finish0) &&
           WriteHostFile(scripts + "/finish0.pad", Records(finish0));
}
