// The creatures' command scripts: the command set, the interpreter that runs
// a creature's script once per update step, and the line and lookup helpers
// the commands share.
#pragma once

#include "demogame/creature.h"

// Command codes. 49, 58 and codes outside 0 to 86 have no command of their
// own and block like AI_GO.
enum AIOpcode {
    AI_INIT = 0,
    AI_POS_POINT = 1,
    AI_POS_GROUND = 2,
    AI_POS_ADDY = 3,
    AI_POS_LINE = 4,
    AI_POS_PLAYERLINE = 5,
    AI_TARGET_POINT = 6,
    AI_TARGET_HERE = 7,
    AI_TARGET_GROUND = 8,
    AI_TARGET_ADDY = 9,
    AI_TARGET_LINE = 10,
    AI_TARGET_PLAYERLINE = 11,
    AI_TARGET_BETWEEN = 12, // arg: the from point in the high byte, the to point in the low byte
    AI_FACE_POINT = 13,
    AI_FACE_PLAYER = 14,
    AI_FACE_RANDOM = 15,
    AI_TURN = 16,
    AI_ROTSPEED = 17,
    AI_ROTSPEED_RANDOM = 18,
    AI_ROTSPEED_FLIP = 19,
    AI_GROUND_CLEAR = 20,
    AI_GROUND_SAMPLE = 21,
    AI_TILT_APPLY = 22,
    AI_ATTACK = 23,
    AI_DEFENCE = 24,
    AI_HAZARD = 25,
    AI_TIME = 26,
    AI_TIME_SPEED = 27,
    AI_TIME_ANIM = 28,
    AI_TIME_FRAMES = 29,
    AI_TIME_ANIMREST = 30,
    AI_TIME_CLEAR = 31,
    AI_TIME_RANDOM = 32,
    AI_TIME_ADD = 33,
    AI_ACTION = 34,
    AI_ACTION_BLEND = 35,
    AI_ANGLE = 36,
    AI_ANGLE_RANDOM = 37,
    AI_SPEED = 38,
    AI_SPEED_RANDOM = 39,
    AI_SPEED_ADD = 40,
    AI_DIRECTION = 41,
    AI_DIRECTION_RANDOM = 42,
    AI_DISTANCE = 43,
    AI_RADIUS = 44,
    AI_HEIGHT = 45,
    AI_MOVEFLAGS = 46,
    AI_ROTFLAGS = 47,
    AI_TERRFLAGS = 48,
    AI_ANIMTIME = 50,
    AI_HIDE = 51,
    AI_SHOW = 52,
    AI_LINE_FROM = 53,
    AI_LINE_TO = 54,
    AI_OBJFLAGS_SET = 55,
    AI_OBJFLAGS_CLEAR = 56,
    AI_SHOT_TYPE = 57,
    AI_SOUND = 59,
    AI_KABOOM = 60,
    AI_SHOOT = 61,
    AI_DEBRIS = 62,
    AI_GONG_RESET = 63,
    AI_GONG_START = 64,
    AI_SCALE = 65,
    AI_EVENT0 = 66,
    AI_EVENT1 = 67,
    AI_EVENT0_BRANCH = 68,
    AI_EVENT1_BRANCH = 69,
    AI_EVENT0_LABEL = 70,
    AI_EVENT1_LABEL = 71,
    AI_EVENT0_POINT = 72,
    AI_EVENT1_POINT = 73,
    AI_EVENT0_FLAGS = 74,
    AI_EVENT1_FLAGS = 75,
    AI_IF = 76,
    AI_GO = 77,
    AI_LABEL = 78,
    AI_GOTO = 79,
    AI_GOTO_LABEL = 80,
    AI_IF_GOTO = 81,
    AI_IF_GOTO_LABEL = 82,
    AI_IFNOT_GOTO = 83,
    AI_IFNOT_GOTO_LABEL = 84,
    AI_KILL = 85,
    AI_END = 86,
};

// AI_IF conditions, all against the player's position; the value is the
// distance or range.
enum AICondition {
    AI_COND_NEAR = 0,         // nearer than value
    AI_COND_FAR = 1,          // farther than value
    AI_COND_NEAR_XZ = 2,      // nearer than value in x and z
    AI_COND_FAR_XZ = 3,       // farther than value in x and z
    AI_COND_LATERAL_IN = 4,   // the player's place along the line is within value of the creature's
    AI_COND_LATERAL_OUT = 5,  // farther than value from it
    AI_COND_PLAYER_DYING = 6,
};

// Watcher types (AIMovement.event); the distance is the watcher's and the
// point is its path point.
enum AIWatch {
    AI_WATCH_NONE = -1,
    AI_WATCH_NEAR_CENTRE = 0,   // centres nearer than the distance
    AI_WATCH_NEAR_FEET = 1,     // the creature's ground and the player's feet nearer
    AI_WATCH_LATERAL_IN = 2,    // as AI_COND_LATERAL_IN
    AI_WATCH_LATERAL_OUT = 3,   // as AI_COND_LATERAL_OUT
    AI_WATCH_POINT_NEAR_XZ = 4, // the player near the point in x and z
    AI_WATCH_POINT_NEAR = 5,    // the player's centre near the point
    AI_WATCH_POINT_FAR_XZ = 6,
    AI_WATCH_POINT_FAR = 7,
    AI_WATCH_LANDED_ON = 8, // the player landed on the creature
    AI_WATCH_DYING = 9,     // the creature started dying
    AI_WATCH_NEAR = 10,
    AI_WATCH_FAR = 11,
    AI_WATCH_NEAR_XZ = 12,
    AI_WATCH_FAR_XZ = 13,
};
enum { AI_WATCH_DEFER = 1 }; // event_flags: mark the watcher pending instead of branching

// AIMovement.movflags: the first of circle, glide and track that is set moves
// the creature; the bob adds to any of them.
enum {
    AI_MOVE_GLIDE = 0x01,
    AI_MOVE_CIRCLE = 0x02,
    AI_MOVE_TRACK = 0x04, // follows the player along the line from i0 to i1
    AI_MOVE_FAST_START = 0x08,
    AI_MOVE_SLOW_START = 0x10,
    AI_MOVE_BOB = 0x20,
};

// AIMovement.rotflags: the first of spin, to target, face player and steady
// that is set turns the creature.
enum {
    AI_ROT_SPIN = 0x01,
    AI_ROT_TO_TARGET = 0x02,
    AI_ROT_FACE_PLAYER = 0x04,
    AI_ROT_SEEK = 0x08, // face the player by easing rather than at a fixed rate
    AI_ROT_STEADY = 0x10,
    AI_ROT_FAST_START = 0x20,
    AI_ROT_SLOW_START = 0x40,
    AI_ROT_POSITIVE = 0x80, // to target: always the way the angle grows
    AI_ROT_NEGATIVE = 0x100,
};

// AIMovement.terflags: the probe finds the ground; the others place the
// creature on it and apply only when a ground was found.
enum {
    AI_TERR_PROBE = 0x01,
    AI_TERR_GROUND = 0x02,
    AI_TERR_HEIGHT = 0x04, // at the movement's height above it
    AI_TERR_RISE = 0x08,   // rising to that height over the command
};

// The types whose character the level has loaded, for the AI editor.
extern unsigned char LevelAIType[AI_TYPES];
extern int LEVELAITYPES;

// One update step of a live creature with an AI slot.
void MoveCreature(Creature *c);

int FindAIType(const char *name, int points); // -1 none
int FindAILabel(const AICommand *script, int label); // command index, 0 when missing
// The gong within 5 units of point in x and z; handle is left alone when none is.
void FindGongBongerAnim(const KHVEC *point, KHSPECIALHANDLE *handle);
// (r2 - r1) times the ground-plane length from a to b.
float RatioDifferenceAlongLine(const KHVEC *a, const KHVEC *b, float r1, float r2);
// Whether the player's place along a to b is within, or beyond, range units of lateral.
int PlayerLateralInRange(const KHVEC *player, const KHVEC *a, const KHVEC *b, float lateral, float range);
int PlayerLateralOutOfRange(const KHVEC *player, const KHVEC *a, const KHVEC *b, float lateral, float range);
