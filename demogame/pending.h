// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"

typedef struct Rumble Rumble;

// The level loop.
extern KHGSCENE *world_scene; // null: the level has no world scene

// Game state.
void ResetGame(void);

// Creatures: the player's pad rumble.
void NewRumble(Rumble *rumble, int strength);
void NewBuzz(Rumble *rumble, int frames);
