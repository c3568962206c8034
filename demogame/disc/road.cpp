// The pad scripts played from the disc. The road: power-on, Start on the
// titles, the walk across the hub's doorway onto level 1's pad and the run
// through level 1's first fruit up to its first crate. Level 1's run below.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "host/hostpad.h"

#include <cstdio>
#include <sstream>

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
    else
        return false;
    return true;
}

// The records up to the last line's read, the last line's once.
static bool RoadRecords(const char *text, std::string *records)
{
    std::istringstream lines(text);
    std::string line;
    int previous_read = 0;
    std::string held = PadRecord(0);
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int read, x, y;
        std::string word;
        unsigned buttons;
        if (!(fields >> read >> word >> x >> y) || read < previous_read || !ParseButtons(word, &buttons)) {
            fprintf(stderr, "disc: bad road line \"%s\"\n", line.c_str());
            return false;
        }
        for (int r = previous_read; r < read; r++)
            *records += held;
        held = PadRecord(buttons, x, y);
        previous_read = read;
    }
    *records += held;
    return true;
}

// Level 1 played from the hub's pad: the road's start, then in level 1 (its
// play begins at read 387) the run down the line spinning the plain,
// question, mask and life crates open, the crab that takes the mask, the
// jump over the pit, the checkpoint crate spun open and jumped over, and a
// spin at the TNT between plain crates that blows them and the hero up; the
// restart at the checkpoint ends it.
static const char LEVEL1_RUN[] = R"(# read  buttons  x  y
0       -        0  0
120     start    0  0
130     -        0  0
200     -        0  127
700     square   0  127
712     -        0  127
766     square   0  127
778     -        0  127
832     square   0  127
844     -        0  127
899     square   0  127
911     -        0  127
1230    cross    0  127
1252    -        0  127
1640    square   0  127
1660    -        0  127
1780    square   0  127
1800    -        0  127
1830    cross    0  127
1850    -        0  127
1975    square   0  127
1995    -        0  127
)";

// Level 0's road: across the hub's doorway and up between level 1's and
// level 17's pads onto level 0's; on level 0 the ball rolled left onto the
// deadly ground beside the start, then, after the restart, down the slope
// through the crates, over the pit and round the banked turn to the finish;
// the stick let go as the level closes.
static const char ROAD_LEVEL0[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        90   90
300     -        0    127
540     -        0    0
640     -        -90  90
690     -        0    0
900     -        90   90
1420    -        -90  90
1900    -        0    0
)";

// Level 13's road: across the doorway, up past level 1's pad and left onto
// level 13's; on the farm level the glider carried in by the zeppelin and
// let go, then flown with the gun firing: climbing towards the blimps'
// height, then circling right, which brings the hunting craft across the
// gun.
static const char ROAD_LEVEL13[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        -90  90
327     -        0    127
430     -        -127 0
500     -        0    0
700     cross    0    -60
1000    cross    127  0
)";

// Level 17's road: through the doorway right of the middle, then right
// and up onto level 17's pad, which lies behind the doorway's wall. On level
// 17 (its play begins at read 489) the camera runs ahead looking back, so
// the run along the course pulls the stick down: the first leg started, the
// checkpoint crate spun open, a stop beyond the third leg's trigger until
// the second leg ends, a few steps back into the third chaser, which
// catches the hero; after the restart at the checkpoint the run ahead of
// the third chaser to the finish.
static const char ROAD_LEVEL17[] = R"(# read  buttons  x    y
0       -        0    0
120     start    0    0
130     -        0    0
200     -        90   90
300     -        0    127
360     -        127  0
420     -        0    127
480     -        0    0
500     -        0    -127
1095    square   0    -127
1107    -        0    -127
1290    -        0    0
1590    -        0    127
1650    -        0    0
1940    -        0    -127
2600    -        0    0
)";

bool WriteRoadScripts(const std::string &disc, const std::string &scripts)
{
    (void)disc;
    std::string road, level1, level0, level13, level17;
    return RoadRecords(ROAD, &road) && WriteHostFile(scripts + "/road.pad", road) &&
           RoadRecords(LEVEL1_RUN, &level1) && WriteHostFile(scripts + "/level1.pad", level1) &&
           RoadRecords(ROAD_LEVEL0, &level0) && WriteHostFile(scripts + "/lev00.pad", level0) &&
           RoadRecords(ROAD_LEVEL13, &level13) && WriteHostFile(scripts + "/lev13.pad", level13) &&
           RoadRecords(ROAD_LEVEL17, &level17) && WriteHostFile(scripts + "/lev17.pad", level17);
}
