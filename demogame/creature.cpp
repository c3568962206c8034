// The actor tables.
#include "demogame/creature.h"

// Shared storage for the actors; player starts at slot 0.
Creature Character[MAXCREATURES];
Creature *player = &Character[0];
int PLAYERCOUNT;
CharacterModel CModel[MAXMODELS];
signed char CRemap[MAXCHARACTERS];
