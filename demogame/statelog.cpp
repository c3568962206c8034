// The game's state log: a table of named columns written once a V-blank.
#include "demogame/statelog.h"

#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "host/hostpad.h"
#include "host/hoststate.h"
#include "khps2/ps2video.h"

#include <cstdio>

static const char *PlayerState(void)
{
    if (!PLAYERCOUNT || !player->used)
        return "none";
    if (player->obj.dead)
        return "dying";
    return player->obj.vehicle != -1 ? "vehicle" : "alive";
}

static int CreaturesAlive(void)
{
    int alive = 0;
    for (int i = 1; i < MAXCREATURES; i++)
        alive += Character[i].used && !Character[i].obj.dead;
    return alive;
}

static int MaskLevel(void)
{
    return PLAYERCOUNT && player->obj.mask ? player->obj.mask->level : 0;
}

typedef void StateValue(char *out, int size);

struct StateColumn {
    const char *name;
    StateValue *value;
};

#define INT_COLUMN(name, expression) \
    {name, [](char *out, int size) { snprintf(out, size, "%d", (int)(expression)); }}
#define FLOAT_COLUMN(name, expression) \
    {name, [](char *out, int size) { snprintf(out, size, "%.3f", (double)(expression)); }}

// The blank and play columns come first; the rest in this order.
static const StateColumn COLUMNS[] = {
    INT_COLUMN("level", Level),
    INT_COLUMN("mode", GameMode),
    INT_COLUMN("demo", Demo),
    INT_COLUMN("trial", TimeTrial),
    INT_COLUMN("lives", plr_lives.count),
    INT_COLUMN("fruit", plr_berrixs.count),
    INT_COLUMN("crates", plr_crates.count),
    INT_COLUMN("crates_total", DESTRUCTIBLECRATECOUNT),
    {"crate_kinds", [](char *out, int size) { snprintf(out, size, "%x", crate_kinds_broken); }},
    INT_COLUMN("creatures", CreaturesAlive()),
    FLOAT_COLUMN("x", player->obj.pos.x),
    FLOAT_COLUMN("y", player->obj.pos.y),
    FLOAT_COLUMN("z", player->obj.pos.z),
    {"player", [](char *out, int size) { snprintf(out, size, "%s", PlayerState()); }},
    INT_COLUMN("mask", MaskLevel()),
    INT_COLUMN("cp_rail", cpRAIL),
    INT_COLUMN("cp_along", cpALONG),
    FLOAT_COLUMN("cp_x", cpPOS.x),
    FLOAT_COLUMN("cp_y", cpPOS.y),
    FLOAT_COLUMN("cp_z", cpPOS.z),
    INT_COLUMN("bonus", Bonus),
    INT_COLUMN("new_level", new_level),
    INT_COLUMN("new_mode", new_mode),
    INT_COLUMN("pad_reads", HostPadReads(0)), // where a pad script stands
};

std::string StateLogHeader(void)
{
    std::string header = "# blank play";
    for (const StateColumn &column : COLUMNS)
        header += std::string(" ") + column.name;
    return header;
}

std::string StateLogLine(long long blank, int playing)
{
    std::string line = std::to_string(blank) + " " + std::to_string(playing);
    char value[64];
    for (const StateColumn &column : COLUMNS) {
        column.value(value, sizeof value);
        line += " ";
        line += value;
    }
    return line;
}

static long long logged = -1; // the last V-blank logged; -1 before the header

void StateLogFrame(long long frame_loop_began)
{
    if (!HostStateOn())
        return;
    if (logged < 0) {
        HostStateWrite(StateLogHeader().c_str());
        logged = 0;
    }
    long long now = khvideo_global_vbcnt;
    for (long long blank = logged + 1; blank <= now; blank++)
        HostStateWrite(StateLogLine(blank, blank > frame_loop_began).c_str());
    if (now > logged)
        logged = now;
}
