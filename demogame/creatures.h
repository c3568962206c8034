// The creature pool: the player in record 0 and up to eight AI creatures
// brought to life near the player, their per-update order, and the pad
// rumble of the player.
#pragma once

#include "demogame/creature.h"

typedef struct KHPAD KHPAD;

extern int c_slot; // the pool slot the next spawn uses when none is free, 1 to 8

// 1 created, 0 refused. ai: an AITab index, or -1 for the player.
int AddCreature(int character, int slot, int ai);
// Once per update step, before ProcessCreatures: retires creatures out of
// range or done dying and spawns the nearest waiting placement.
void ManageCreatures(void);
// Once per update step: moves every live creature.
void ProcessCreatures(void);
void RemoveCreature(Creature *c);
// At level end: frees every record and destroys every loaded model.
void CloseCreatures(void);
// No ground found: rests the object on the lowest allowed ground.
void TerrainFailsafe(GameObject *obj);

void NewRumble(Rumble *rumble, int strength);
void NewBuzz(Rumble *rumble, int frames);
// Counts the buzz and the rumble down by one frame.
void UpdateRumble(Rumble *rumble);
// Once per frame for the player: counts down and sets the pad's motors;
// a null pad only counts.
void DriveRumble(Rumble *rumble, KHPAD *pad);
