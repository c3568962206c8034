// The game's state log: a table of named columns written once a V-blank.
#include "demogame/statelog.h"

#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/projectile.h"
#include "demogame/roster.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_orvix.h"
#include "demogame/vehicle_plane.h"
#include "demogame/vehicle_zoffa.h"
#include "host/hostpad.h"
#include "host/hoststate.h"
#include "khps2/ps2video.h"

#include <cmath>
#include <cstdio>

static const char *PlayerState(void)
{
    if (!PLAYERCOUNT || !player->used)
        return "none";
    if (player->obj.dead)
        return "dying";
    return player->obj.vehicle != -1 ? "vehicle" : "alive";
}

enum { GROUND_STANDING = 0x2 };

// The surface kind underfoot while the player stands, -1 in the air.
static int SurfaceUnderfoot(void)
{
    if (!PLAYERCOUNT || !player->used || !(player->obj.ground & GROUND_STANDING))
        return -1;
    return player->obj.surface;
}

// Hero 0's spin whirls his spin model in place of his own clips, which
// go on asking for what his feet do.
static const char *PlayerAction(void)
{
    if (!PLAYERCOUNT || !player->used)
        return "none";
    if (!player->obj.dead && SpinActive(player))
        return ActionName(ACT_SPIN);
    return ActionName(player->obj.anim.new_action);
}

static int CreaturesAlive(void)
{
    int alive = 0;
    for (int i = 1; i < MAXCREATURES; i++)
        alive += Character[i].used && !Character[i].obj.dead;
    return alive;
}

static int ProjectilesFlying(void)
{
    int flying = 0;
    for (const struct Projectile &shot : Projectile)
        flying += shot.active != 0;
    return flying;
}

static int MaskLevel(void)
{
    return PLAYERCOUNT && player->obj.mask ? player->obj.mask->level : 0;
}

static float SphereSpeed(void)
{
    const KHVEC &v = PlayerOrvix.vel;
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The sphere on the ground, in the air, on a platform or dying.
static const char *SphereState(void)
{
    if (!PLAYERCOUNT || player->obj.vehicle != ORVIXSPHERE || player->vehicle_data != &PlayerOrvix)
        return "none";
    if (player->obj.dead)
        return "dying";
    if (PlayerOrvix.platform != -1)
        return "platform";
    return PlayerOrvix.contact & 3 ? "rolling" : "air";
}

// The track's points on the ground (the gaps left out).
static int TrackPoints(void)
{
    int points = 0;
    for (const KHTRAILPOINT &point : trail)
        points += point.p1[0] != KHTRAIL_EMPTY;
    return points;
}

static const char *GliderState(void)
{
    if (!PLAYERCOUNT || player->obj.vehicle != GLIDER || player->vehicle_data != &PlayerGlider)
        return "none";
    const Glider *g = &PlayerGlider;
    return g->wreck ? "wreck" : g->dead ? "falling" : g->carried ? "carried" : "flying";
}

static int CraftAlive(void)
{
    int alive = 0;
    for (const Zoffa &craft : EnemyZoffa)
        alive += craft.state != 0;
    return alive;
}

// Each chase record's state, a digit each (0 unused, 1 armed, 2 running,
// 3 finished).
static void ChaseStates(char *out, int size)
{
    int at = 0;
    for (const ChaseRecord &chase : Chase)
        at += snprintf(out + at, size - at, "%d", chase.state);
}

// World-scene objects whose own animation has been started.
static int SceneObjectsMoved(void)
{
    int moved = 0;
    for (int i = 0; world_scene && i < world_scene->inst_count; i++) {
        const KHINSTANIM *anim = world_scene->insts[i].anim;
        moved += anim && (anim->flags & KHINSTANIM_PLAYING || anim->time > 1.0f);
    }
    return moved;
}

// The running level's progress flags; levels past the playable ones hold none.
static unsigned LevelProgressFlags(void)
{
    return Level >= 0 && Level < PROGRESS_LEVELS ? Game.level[Level].progress : 0;
}

typedef void StateValue(char *out, int size);

struct StateColumn {
    const char *name;
    StateValue *value;
};

#define INT_COLUMN(name, expression) \
    {name, [](char *out, int size) { snprintf(out, size, "%d", (int)(expression)); }}
#define HEX_COLUMN(name, expression) \
    {name, [](char *out, int size) { snprintf(out, size, "%x", (unsigned)(expression)); }}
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
    HEX_COLUMN("crate_kinds", crate_kinds_broken),
    INT_COLUMN("creatures", CreaturesAlive()),
    INT_COLUMN("shots", ProjectilesFlying()),
    FLOAT_COLUMN("x", player->obj.pos.x),
    FLOAT_COLUMN("y", player->obj.pos.y),
    FLOAT_COLUMN("z", player->obj.pos.z),
    {"player", [](char *out, int size) { snprintf(out, size, "%s", PlayerState()); }},
    INT_COLUMN("surface", SurfaceUnderfoot()),
    {"action", [](char *out, int size) { snprintf(out, size, "%s", PlayerAction()); }},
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
    INT_COLUMN("vehicle", PLAYERCOUNT ? player->obj.vehicle : -1),
    FLOAT_COLUMN("sphere_speed", SphereSpeed()),
    {"sphere", [](char *out, int size) { snprintf(out, size, "%s", SphereState()); }},
    INT_COLUMN("track", TrackPoints()),
    INT_COLUMN("glider_health", PlayerGlider.health),
    {"glider", [](char *out, int size) { snprintf(out, size, "%s", GliderState()); }},
    INT_COLUMN("blimps", GetCurrentHovaBlimp()),
    INT_COLUMN("craft", CraftAlive()),
    INT_COLUMN("zeppelin", PlayerPlane.active ? PlayerPlane.state : -1), // -1 gone
    INT_COLUMN("game_lives", Game.lives), // carried between levels
    INT_COLUMN("menu_character", temp_character),
    INT_COLUMN("menu_action", temp_character == -1 ? -1 : TempAnim.action),
    FLOAT_COLUMN("menu_time", TempAnim.time), // moves only while its clip plays
    {"chases", ChaseStates},
    INT_COLUMN("objects_moved", SceneObjectsMoved()),
    HEX_COLUMN("items", PLAYERCOUNT ? player->finish_bits : 0), // taken in this attempt
    HEX_COLUMN("progress", LevelProgressFlags()),
    HEX_COLUMN("new_flags", new_flags), // gained by the last finish
    INT_COLUMN("crystals", Game.crystals), // the game's totals, counted on the hub
    INT_COLUMN("relics", Game.relics),
    FLOAT_COLUMN("trial_time", TimeTrialTimer.seconds),
    FLOAT_COLUMN("camera_x", GameCam.pos.x),
    FLOAT_COLUMN("camera_y", GameCam.pos.y),
    FLOAT_COLUMN("camera_z", GameCam.pos.z),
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
