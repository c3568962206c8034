// The state log's checks; see statecheck.h.
#include "demogame/tests/statecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

enum { HUB_LEVEL = 20, GAME_OVER_LEVEL = 21, CONTINUE_LIVES = 4 };
enum { CHASE_ARMED = 1, CHASE_RUNNING = 2 }; // a chase record's states in the chases column
enum { ITEM_CRYSTAL = 0x01 };                   // the items column's crystal bit
enum { RELIC_BITS = 0x000e };                   // the progress flags of the three relic grades
static const float RESTART_REACH = 1.5f;

const std::string &StateLog::Text(size_t line, const std::string &name) const
{
    static const std::string none;
    auto column = columns.find(name);
    return column == columns.end() ? none : lines[line][column->second];
}

double StateLog::Number(size_t line, const std::string &name) const { return atof(Text(line, name).c_str()); }

bool ReadStateLog(const char *path, StateLog *log)
{
    std::ifstream file(path);
    if (!file) {
        fprintf(stderr, "no state log at %s\n", path);
        return false;
    }
    std::string text;
    bool header = false;
    while (std::getline(file, text)) {
        std::istringstream words(text);
        std::vector<std::string> values;
        for (std::string word; words >> word;)
            values.push_back(word);
        if (values.empty())
            continue;
        if (values[0] == "#") {
            for (size_t i = 1; i < values.size(); i++)
                log->columns[values[i]] = i - 1;
            header = true;
            continue;
        }
        if (!header || values.size() != log->columns.size()) {
            fprintf(stderr, "%s: line %zu does not match the header\n", path, log->lines.size() + 1);
            return false;
        }
        log->lines.push_back(values);
    }
    if (!header)
        fprintf(stderr, "%s: no header\n", path);
    return header;
}

// The lines of the level that it played (not its load), in order.
static std::vector<size_t> PlayedLines(const StateLog &log, int level)
{
    std::vector<size_t> played;
    for (size_t i = 0; i < log.lines.size(); i++)
        if ((int)log.Number(i, "level") == level && log.Number(i, "play") != 0)
            played.push_back(i);
    return played;
}

static double Distance(const StateLog &log, size_t a, size_t b)
{
    double dx = log.Number(a, "x") - log.Number(b, "x"), dy = log.Number(a, "y") - log.Number(b, "y"),
           dz = log.Number(a, "z") - log.Number(b, "z");
    return sqrt(dx * dx + dy * dy + dz * dz);
}

// The rise of a column between successive played lines of one mode.
template <typename Test> static bool AnyStep(const std::vector<size_t> &played, Test test)
{
    for (size_t k = 1; k < played.size(); k++)
        if (played[k] == played[k - 1] + 1 && test(played[k - 1], played[k]))
            return true;
    return false;
}

static bool Moved(const StateLog &log, const std::vector<size_t> &played, double reach)
{
    for (size_t i : played)
        if (Distance(log, played[0], i) >= reach)
            return true;
    return false;
}

static bool Finished(const StateLog &log, const std::vector<size_t> &played)
{
    for (size_t i : played)
        if ((int)log.Number(i, "new_level") == HUB_LEVEL && log.Text(i, "player") != "dying") {
            for (size_t j = i + 1; j < log.lines.size(); j++)
                if ((int)log.Number(j, "level") != (int)log.Number(i, "level"))
                    return (int)log.Number(j, "level") == HUB_LEVEL;
            return false;
        }
    return false;
}

// The first line after the level's lines (its lines need not be played); the
// log's size when none follows.
static size_t NextLevelLine(const StateLog &log, size_t from)
{
    int level = (int)log.Number(from, "level");
    size_t next = from + 1;
    while (next < log.lines.size() && (int)log.Number(next, "level") == level)
        next++;
    return next;
}

// When the level asked for the target and the game went there next, the
// target's first line; else the log's size.
static size_t ArrivalFrom(const StateLog &log, const std::vector<size_t> &played, int target)
{
    for (size_t i : played)
        if ((int)log.Number(i, "new_level") == target) {
            size_t next = NextLevelLine(log, i);
            return next < log.lines.size() && (int)log.Number(next, "level") == target ? next : log.lines.size();
        }
    return log.lines.size();
}

static bool LeftFor(const StateLog &log, const std::vector<size_t> &played, int target)
{
    return ArrivalFrom(log, played, target) < log.lines.size();
}

// The last life lost sent the game to game over.
static bool WentToGameOver(const StateLog &log, const std::vector<size_t> &played)
{
    bool no_lives = false;
    for (size_t i : played)
        no_lives = no_lives || (int)log.Number(i, "lives") == 0;
    return no_lives && LeftFor(log, played, GAME_OVER_LEVEL);
}

// Game over's continue: back on the hub with the lives a continue gives.
static bool Continued(const StateLog &log, const std::vector<size_t> &played)
{
    size_t hub = ArrivalFrom(log, played, HUB_LEVEL);
    return hub < log.lines.size() && (int)log.Number(hub, "game_lives") == CONTINUE_LIVES;
}

// C:A: the menu character C played its clip for action A (its time moved).
static bool MenuCharacterPlayed(const StateLog &log, const std::vector<size_t> &played, const char *pair)
{
    int character = atoi(pair), action = atoi(strchr(pair, ':') ? strchr(pair, ':') + 1 : "-2");
    auto showing = [&](size_t i) {
        return (int)log.Number(i, "menu_character") == character && (int)log.Number(i, "menu_action") == action;
    };
    return AnyStep(played, [&](size_t a, size_t b) {
        return showing(a) && showing(b) && log.Number(b, "menu_time") != log.Number(a, "menu_time");
    });
}

static unsigned Hex(const StateLog &log, size_t line, const char *name)
{
    return (unsigned)strtoul(log.Text(line, name).c_str(), nullptr, 16);
}

static unsigned KindsBroken(const StateLog &log, const std::vector<size_t> &played)
{
    unsigned kinds = 0;
    for (size_t i : played)
        kinds |= Hex(log, i, "crate_kinds");
    return kinds;
}

static bool BonusEnteredAndLeft(const StateLog &log, const std::vector<size_t> &played)
{
    enum { PLAYING = 2, RIDING_OUT = 3 };
    bool entered = false;
    for (size_t i : played) {
        int bonus = (int)log.Number(i, "bonus");
        entered = entered || bonus == PLAYING;
        if (entered && bonus >= RIDING_OUT)
            return true;
    }
    return false;
}

// The first played line after each death begins at the checkpoint set then.
static bool RestartedAtCheckpoint(const StateLog &log, const std::vector<size_t> &played)
{
    for (size_t k = 1; k < played.size(); k++) {
        size_t before = played[k - 1], now = played[k];
        bool new_mode = now != before + 1 || (int)log.Number(before, "new_mode") != -1;
        if (!new_mode || log.Text(before, "player") != "dying" || (int)log.Number(before, "cp_rail") < 0)
            continue;
        double dx = log.Number(now, "x") - log.Number(before, "cp_x"),
               dz = log.Number(now, "z") - log.Number(before, "cp_z");
        if (sqrt(dx * dx + dz * dz) <= RESTART_REACH)
            return true;
    }
    return false;
}

// After a death the player began again where the level first put it.
static bool RestartedAtStart(const StateLog &log, const std::vector<size_t> &played)
{
    bool died = false;
    for (size_t i : played) {
        died = died || log.Text(i, "player") == "dying";
        if (died && log.Text(i, "player") != "dying" && Distance(log, played[0], i) <= RESTART_REACH)
            return true;
    }
    return false;
}

// FROM-TO: the column stood at FROM when the level began and reached TO.
static bool WentFromTo(const StateLog &log, const std::vector<size_t> &played, const char *name, const char *range)
{
    int from = atoi(range), to = atoi(strchr(range, '-') ? strchr(range, '-') + 1 : range);
    if ((int)log.Number(played[0], name) != from)
        return false;
    for (size_t i : played)
        if ((int)log.Number(i, name) == to)
            return true;
    return false;
}

// The progress flags held on the last played line of some visit of the level.
static bool VisitEndedWith(const StateLog &log, const std::vector<size_t> &played, unsigned flags)
{
    for (size_t k = 0; k < played.size(); k++) {
        bool last = k + 1 == played.size() || NextLevelLine(log, played[k]) <= played[k + 1];
        if (last && Hex(log, played[k], "progress") == flags)
            return true;
    }
    return false;
}

// Grade K (1 the lowest to 3 the best) sets its relic bit and those below
// it: a finish that gained relic bits and left the level holding grade K's,
// whether or not a lower grade was held before.
static bool RelicEarned(const StateLog &log, const std::vector<size_t> &played, int grade)
{
    if (grade < 1 || grade > 3)
        return false;
    unsigned bits = (0x2u << grade) - 0x2u;
    return std::any_of(played.begin(), played.end(), [&](size_t i) {
        return Hex(log, i, "new_flags") & RELIC_BITS && (Hex(log, i, "progress") & RELIC_BITS) == bits;
    });
}

// X0:X1:Z0:Z1: the place in the columns PREFIX x and PREFIX z lies inside that
// box on every played line the test picks.
template <typename Picked>
static bool StayedWithin(const StateLog &log, const std::vector<size_t> &played, const std::string &prefix,
                         const char *box, Picked picked)
{
    double x0, x1, z0, z1;
    if (sscanf(box, "%lf:%lf:%lf:%lf", &x0, &x1, &z0, &z1) != 4)
        return false;
    return std::all_of(played.begin(), played.end(), [&](size_t i) {
        double x = log.Number(i, prefix + "x"), z = log.Number(i, prefix + "z");
        return !picked(i) || (x >= x0 && x <= x1 && z >= z0 && z <= z1);
    });
}

// X0:X1:Z0:Z1:Y: whenever the player, alive, stands over that box in x and
// z (a low block), his place is at least at height Y (its top): he is on
// it or over it, never in it.
static bool KeptOver(const StateLog &log, const std::vector<size_t> &played, const char *spec)
{
    double x0, x1, z0, z1, top;
    if (sscanf(spec, "%lf:%lf:%lf:%lf:%lf", &x0, &x1, &z0, &z1, &top) != 5)
        return false;
    return std::none_of(played.begin(), played.end(), [&](size_t i) {
        double x = log.Number(i, "x"), z = log.Number(i, "z");
        return log.Text(i, "player") == "alive" && x >= x0 && x <= x1 && z >= z0 && z <= z1 &&
               log.Number(i, "y") < top;
    });
}

// A-B: on every played line from pad read A up to (not with) read B the
// player, alive, walks or runs on plain ground.
static bool WalkedOnGround(const StateLog &log, const std::vector<size_t> &played, const char *range)
{
    int from = atoi(range), to = atoi(strchr(range, '-') ? strchr(range, '-') + 1 : range);
    bool any = false;
    for (size_t i : played) {
        int read = (int)log.Number(i, "pad_reads");
        if (read < from || read >= to)
            continue;
        any = true;
        const std::string &action = log.Text(i, "action");
        if (log.Text(i, "player") != "alive" || log.Text(i, "surface") != "0" || (action != "walk" && action != "run"))
            return false;
    }
    return any;
}

// R-S:N: from N V-blanks after pad read R up to read S the player stands
// still in x and z; with legs_still, not in his walk or run clip either (no
// running on the spot).
static bool StoodStill(const StateLog &log, const std::vector<size_t> &played, const char *reads, bool legs_still)
{
    int from = atoi(reads), to = atoi(strchr(reads, '-') ? strchr(reads, '-') + 1 : "0");
    int within = atoi(strchr(reads, ':') ? strchr(reads, ':') + 1 : "0");
    auto first = std::find_if(played.begin(), played.end(),
                              [&](size_t i) { return (int)log.Number(i, "pad_reads") >= from; });
    if (played.end() - first <= within)
        return false;
    size_t still = *(first + within);
    const double slack = 0.001;
    return std::all_of(first + within, played.end(), [&](size_t i) {
        const std::string &action = log.Text(i, "action");
        return (int)log.Number(i, "pad_reads") >= to ||
               (fabs(log.Number(i, "x") - log.Number(still, "x")) <= slack &&
                fabs(log.Number(i, "z") - log.Number(still, "z")) <= slack &&
                !(legs_still && (action == "walk" || action == "run")));
    });
}

// N: the player, alive, was in the air and never kept his height there for
// N V-blanks in a row (something held him up).
static bool FellBack(const StateLog &log, const std::vector<size_t> &played, int blanks)
{
    const double slack = 0.0005;
    int held = 0;
    bool aloft_once = false;
    for (size_t k = 0; k < played.size(); k++) {
        size_t i = played[k];
        bool aloft = log.Text(i, "player") == "alive" && log.Text(i, "surface") == "-1";
        bool same = k > 0 && played[k - 1] + 1 == i && fabs(log.Number(i, "y") - log.Number(i - 1, "y")) <= slack;
        held = !aloft ? 0 : same && held ? held + 1 : 1;
        aloft_once = aloft_once || aloft;
        if (held >= blanks)
            return false;
    }
    return aloft_once;
}

static double CameraDistance(const StateLog &log, size_t line)
{
    double dx = log.Number(line, "camera_x") - log.Number(line, "x"),
           dy = log.Number(line, "camera_y") - log.Number(line, "y"),
           dz = log.Number(line, "camera_z") - log.Number(line, "z");
    return sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether the segment from a to b passes through the box lo to hi (slabs).
static bool SegmentCrossesBox(const double a[3], const double b[3], const double lo[3], const double hi[3])
{
    double enter = 0.0, leave = 1.0;
    for (int axis = 0; axis < 3; axis++) {
        double d = b[axis] - a[axis];
        if (fabs(d) < 1e-12) {
            if (a[axis] <= lo[axis] || a[axis] >= hi[axis])
                return false;
            continue;
        }
        double t0 = (lo[axis] - a[axis]) / d, t1 = (hi[axis] - a[axis]) / d;
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
        if (enter >= leave)
            return false;
    }
    return true;
}

// H:X0:X1:Y0:Y1:Z0:Z1: on every line with the player alive or dying, the
// line from the camera to the point H over his place (his head) passes
// clear of that box.
static bool SawPast(const StateLog &log, const std::vector<size_t> &played, const char *spec)
{
    double head, lo[3], hi[3];
    if (sscanf(spec, "%lf:%lf:%lf:%lf:%lf:%lf:%lf", &head, &lo[0], &hi[0], &lo[1], &hi[1], &lo[2], &hi[2]) != 7)
        return false;
    return std::none_of(played.begin(), played.end(), [&](size_t i) {
        const std::string &player = log.Text(i, "player");
        if (player != "alive" && player != "dying")
            return false;
        const double eye[3] = {log.Number(i, "camera_x"), log.Number(i, "camera_y"), log.Number(i, "camera_z")};
        const double top[3] = {log.Number(i, "x"), log.Number(i, "y") + head, log.Number(i, "z")};
        return SegmentCrossesBox(eye, top, lo, hi);
    });
}

static bool Holds(const StateLog &log, const std::vector<size_t> &played, const std::string &check)
{
    auto rose = [&](const char *name) {
        return [&log, name](size_t a, size_t b) { return log.Number(b, name) > log.Number(a, name); };
    };
    auto fell = [&](const char *name) {
        return [&log, name](size_t a, size_t b) { return log.Number(b, name) < log.Number(a, name); };
    };
    if (check.rfind("moved=", 0) == 0)
        return Moved(log, played, atof(check.c_str() + 6));
    if (check == "finish")
        return Finished(log, played);
    if (check == "crates")
        return AnyStep(played, rose("crates"));
    if (check.rfind("kinds=", 0) == 0) {
        unsigned wanted = (unsigned)strtoul(check.c_str() + 6, nullptr, 16);
        return (KindsBroken(log, played) & wanted) == wanted;
    }
    if (check == "blast")
        return AnyStep(played,
                       [&](size_t a, size_t b) { return log.Number(b, "crates") >= log.Number(a, "crates") + 2; });
    if (check == "checkpoint")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Number(b, "cp_rail") != log.Number(a, "cp_rail") ||
                   log.Number(b, "cp_along") != log.Number(a, "cp_along");
        });
    if (check == "creature")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Number(b, "creatures") < log.Number(a, "creatures") && (int)log.Number(a, "new_mode") == -1;
        });
    if (check == "shot")
        return AnyStep(played, rose("shots"));
    if (check == "hurt")
        return AnyStep(played, fell("mask")) ||
               AnyStep(played, [&](size_t a, size_t b) {
                   return log.Text(a, "player") == "alive" && log.Text(b, "player") == "dying";
               });
    if (check == "mask")
        return AnyStep(played, [&](size_t, size_t b) { return log.Number(b, "mask") > 0; });
    if (check == "bonus")
        return BonusEnteredAndLeft(log, played);
    if (check == "restart")
        return RestartedAtCheckpoint(log, played);
    if (check.rfind("vehicle=", 0) == 0)
        return AnyStep(played, [&](size_t, size_t b) {
            return log.Text(b, "player") == "vehicle" && log.Number(b, "vehicle") == atof(check.c_str() + 8);
        });
    if (check.rfind("track=", 0) == 0)
        return AnyStep(played, [&](size_t, size_t b) { return log.Number(b, "track") >= atof(check.c_str() + 6); });
    if (check == "platform")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Text(a, "sphere") == "platform" && log.Text(b, "sphere") == "platform" &&
                   log.Number(b, "y") != log.Number(a, "y");
        });
    if (check == "died")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Text(a, "player") != "dying" && log.Text(b, "player") == "dying";
        });
    if (check == "restart=start")
        return RestartedAtStart(log, played);
    if (check == "released")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Text(a, "glider") == "carried" && log.Text(b, "glider") == "flying";
        });
    if (check.rfind("blimps=", 0) == 0)
        return WentFromTo(log, played, "blimps", check.c_str() + 7);
    if (check == "craft_down")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Number(b, "craft") < log.Number(a, "craft") && (int)log.Number(a, "new_mode") == -1;
        });
    if (check == "rammed") {
        // a quarter of the glider's health gone at once, and a craft with it
        // then or on the next blank
        auto craft_fell_by = [&](size_t k, size_t from) {
            return log.Number(played[k], "craft") < log.Number(from, "craft");
        };
        for (size_t k = 1; k < played.size(); k++) {
            size_t a = played[k - 1], b = played[k];
            if (b != a + 1 || (int)log.Number(a, "new_mode") != -1 ||
                log.Number(b, "glider_health") > log.Number(a, "glider_health") - 25)
                continue;
            if (craft_fell_by(k, a) || (k + 1 < played.size() && craft_fell_by(k + 1, a)))
                return true;
        }
        return false;
    }
    if (check == "glider_hit")
        return AnyStep(played, [&](size_t a, size_t b) {
            return log.Number(b, "glider_health") < log.Number(a, "glider_health") &&
                   (int)log.Number(a, "new_mode") == -1;
        });
    if (check == "gameover")
        return WentToGameOver(log, played);
    if (check.rfind("menu=", 0) == 0)
        return MenuCharacterPlayed(log, played, check.c_str() + 5);
    if (check == "continue")
        return Continued(log, played);
    if (check == "demo")
        return std::any_of(played.begin(), played.end(), [&](size_t i) { return log.Number(i, "demo") != 0; });
    if (check.rfind("left=", 0) == 0)
        return LeftFor(log, played, atoi(check.c_str() + 5));
    if (check.rfind("chase=", 0) == 0) {
        size_t record = (size_t)atoi(check.c_str() + 6);
        auto state = [&](size_t line) {
            const std::string &states = log.Text(line, "chases");
            return record < states.size() ? states[record] - '0' : 0;
        };
        return AnyStep(played, [&](size_t a, size_t b) { return state(a) == CHASE_ARMED && state(b) == CHASE_RUNNING; });
    }
    if (check == "objects")
        return AnyStep(played, rose("objects_moved"));
    if (check == "crystal")
        return std::any_of(played.begin(), played.end(), [&](size_t i) { return Hex(log, i, "items") & ITEM_CRYSTAL; });
    if (check.rfind("progress=", 0) == 0)
        return VisitEndedWith(log, played, (unsigned)strtoul(check.c_str() + 9, nullptr, 16));
    if (check.rfind("relic=", 0) == 0)
        return RelicEarned(log, played, atoi(check.c_str() + 6));
    if (check.rfind("within=", 0) == 0)
        return StayedWithin(log, played, "", check.c_str() + 7,
                            [&](size_t i) { return log.Text(i, "player") == "alive"; });
    if (check.rfind("outside=", 0) == 0)
        return !std::any_of(played.begin(), played.end(), [&](size_t i) {
            std::vector<size_t> line = {i};
            return log.Text(i, "player") == "alive" &&
                   StayedWithin(log, line, "", check.c_str() + 8, [](size_t) { return true; });
        });
    if (check.rfind("over=", 0) == 0)
        return KeptOver(log, played, check.c_str() + 5);
    if (check.rfind("walks=", 0) == 0)
        return WalkedOnGround(log, played, check.c_str() + 6);
    if (check.rfind("action=", 0) == 0)
        return std::any_of(played.begin(), played.end(), [&](size_t i) {
            return log.Text(i, "player") == "alive" && log.Text(i, "action") == check.substr(7);
        });
    if (check.rfind("stops=", 0) == 0)
        return StoodStill(log, played, check.c_str() + 6, false);
    if (check.rfind("stands=", 0) == 0)
        return StoodStill(log, played, check.c_str() + 7, true);
    if (check.rfind("falls=", 0) == 0)
        return FellBack(log, played, atoi(check.c_str() + 6));
    if (check.rfind("camera_within=", 0) == 0)
        return StayedWithin(log, played, "camera_", check.c_str() + 14, [](size_t) { return true; });
    if (check.rfind("camera_near=", 0) == 0) {
        double reach = atof(check.c_str() + 12);
        return std::all_of(played.begin(), played.end(), [&](size_t i) {
            const std::string &player = log.Text(i, "player");
            return (player != "alive" && player != "dying") || CameraDistance(log, i) <= reach;
        });
    }
    if (check.rfind("sees=", 0) == 0)
        return SawPast(log, played, check.c_str() + 5);
    for (const char *total : {"crystals", "relics"})
        if (check.rfind(std::string(total) + "=", 0) == 0)
            return std::any_of(played.begin(), played.end(), [&](size_t i) {
                return (int)log.Number(i, total) == atoi(check.c_str() + strlen(total) + 1);
            });
    fprintf(stderr, "no check named %s\n", check.c_str());
    return false;
}

std::string StateChecks(const StateLog &log, int level, const std::vector<std::string> &checks)
{
    std::vector<size_t> played = PlayedLines(log, level);
    if (played.empty())
        return "level " + std::to_string(level) + " was never played\n";
    std::string faults;
    for (const std::string &check : checks) {
        // CHECK@A-B: held over the lines from pad read A up to read B alone
        size_t at = check.find('@');
        std::vector<size_t> span = played;
        if (at != std::string::npos) {
            const char *reads = check.c_str() + at + 1;
            int from = atoi(reads), to = atoi(strchr(reads, '-') ? strchr(reads, '-') + 1 : "0");
            span.clear();
            for (size_t i : played) {
                int read = (int)log.Number(i, "pad_reads");
                if (read >= from && read < to)
                    span.push_back(i);
            }
        }
        if (span.empty() || !Holds(log, span, check.substr(0, at)))
            faults += "level " + std::to_string(level) + ": " + check + " does not hold\n";
    }
    return faults;
}

int CheckState(int argc, char **argv)
{
    StateLog log;
    if (!ReadStateLog(argv[2], &log))
        return 1;
    std::string faults = StateChecks(log, atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
    fputs(faults.c_str(), stderr);
    return faults.empty() ? 0 : 1;
}
