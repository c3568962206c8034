// The level's AI placements (AITab) and the .ai file that holds them.
#pragma once

#include "demogame/creature.h"

// Once per level, after the characters are loaded: the level's types, then
// the placements loaded and reset.
void InitAI(void);
void LoadAI(void);
int SaveAI(void); // 1 when every byte was written
// Every placement made ready for a (re)start of the level; every AI creature
// is removed so that it spawns afresh.
void ResetAI(void);
