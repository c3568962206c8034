// The level table: one compiled-in record per level the game can load, and
// the current level's state, read through LDATA.
#pragma once

#include "khmath/khvec.h"

enum { LEVEL_PLAY_LEVELS = 19, LEVEL_TITLES = 19, LEVEL_HUB = 20, LEVEL_GAMEOVER = 21, LEVEL_TEST = 22, LEVELS = 23 };

// flags: what the level has
enum {
    LEVEL_PLAYER = 0x0001,
    LEVEL_PROGRESS = 0x0002,
    LEVEL_SCENE = 0x0004,
    LEVEL_TERRAIN = 0x0008,
    LEVEL_PARTICLES = 0x0010,
    LEVEL_CRATES = 0x0040,
    LEVEL_BERRIX_FILE = 0x0080,
    LEVEL_BERRIX_SCENE = 0x0100,
    LEVEL_ANIM_EFFECTS = 0x0200,
    LEVEL_FLYING = 0x0400,
    LEVEL_VEHICLE = 0x1C00, // any of these: a vehicle for the whole level
};

typedef struct LevelData {
    const char *path; // below "levels\", without extension
    void *critters;   // null: none
    const signed char *models; // character ids, ended by -1
    void *chase;      // null: none
    signed char hub;  // -1: in no hub
    unsigned short flags;
    float relic_time[3]; // seconds, lowest grade first
    signed char character; // -1: no player
    signed char vehicle;   // -1: none
    unsigned short draw_distance;
    KHVEC clock_pos, crategem_pos, crystal_pos, bonus_pos; // zero: none
    KHVEC ambient, light_col;
    unsigned int grad_top, grad_bottom;
    unsigned short fog_near, fog_far;
    unsigned char fog_col[4];  // red, green, blue, opacity
    unsigned char haze_col[4]; // red, green, blue, wobble
} LevelData;

extern LevelData LData[LEVELS];
extern LevelData *LDATA; // the current level's; the titles' before the first level
extern int Level, last_level, new_level, new_mode, Hub; // -1: none
