// Reads the game's state log (KH_STATE) and proves what a run did on a
// level, without its pictures.
#pragma once

#include <map>
#include <string>
#include <vector>

// The log's lines by the header's column names; a column the header lacks
// reads as an empty text.
struct StateLog {
    std::map<std::string, size_t> columns;
    std::vector<std::vector<std::string>> lines;
    bool Has(const std::string &name) const { return columns.count(name) != 0; }
    const std::string &Text(size_t line, const std::string &name) const;
    double Number(size_t line, const std::string &name) const;
};

// False (with a message) when the file is missing, has no header or a line
// whose count of values differs from the header's.
bool ReadStateLog(const char *path, StateLog *log);

// The checks a run may be held to on a level (the level table's number):
//   moved=D     the player went at least D units from where the level began
//   finish      the finish sent the game to the hub
//   crates      the crate count rose
//   kinds=HEX   crates of each type whose bit is set broke
//   blast       one blank broke two or more crates (a TNT or nitro blast)
//   checkpoint  the checkpoint was set
//   creature    a creature died
//   shot        a creature's shot flew
//   hurt        the player lost a mask level or died
//   mask        the player held a mask
//   bonus       the bonus section was entered and left
//   restart     after a death the player began again at the checkpoint
//   vehicle=N   the player rode vehicle N
//   track=N     the sphere's track held N points on the ground
//   platform    a moving platform carried the sphere up or down
//   died        the player died
//   restart=start  after a death the player began again at the level's start
//   released    the zeppelin let the glider go
//   blimps=A-B  the level began with A blimps and came down to B
//   craft_down  an enemy craft went down
//   glider_hit  the glider lost health
//   gameover    the lives ran out and the last death sent the game to game over
//   menu=C:A    the menu character C played its clip for action A
//   continue    game over's continue: back on the hub with 4 lives
//   left=N      the level asked for level N and the game went there next
//   chase=K     chase record K began to run (its trigger crossed)
//   objects     a scene object's own animation started (a chase's event)
//   crystal     the player took the level's crystal
//   progress=HEX  a visit of the level ended holding these progress flags
//   relic=K     a time trial's finish earned relic grade K (1 the lowest, 3 the best)
//   crystals=N, relics=N  the game's totals reached N (counted on the hub)
//   within=X0:X1:Z0:Z1  the player, alive, stayed inside that box in x and z
//   outside=X0:X1:Z0:Z1  the player, alive, never stood inside that box in x and z
//   walks=A-B   from pad read A up to read B the player walked or ran on plain ground
//   stops=R-S:N  from N V-blanks after pad read R up to read S the player stood still
//   falls=N     the player, alive, was in the air and never kept his height there N V-blanks in a row
//   camera_within=X0:X1:Z0:Z1  the camera stayed inside that box in x and z
//   camera_near=D  the camera stayed within D of the player, alive or dying
// Any check followed by @A-B holds over the lines from pad read A up to
// read B alone (moved=D then from where the player stood at read A).
// Returns the faults, one a line; empty when every check holds.
std::string StateChecks(const StateLog &log, int level, const std::vector<std::string> &checks);

// framecheck state <state log> <level> <check>...
int CheckState(int argc, char **argv);
