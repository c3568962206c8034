// The creature types a level's AI placements name, and the command scripts
// that give each type its behaviour.
#pragma once

#include "demogame/creature.h"

// Each script ends with AI_END; the sized ones are fixed command for command.
extern AICommand CMD_TEST[15];
extern AICommand CMD_POLARTEMP[];
extern AICommand CMD_PENGUINP[];
extern AICommand CMD_PENGUINTEMP[];
extern AICommand CMD_CRAB[44];
extern AICommand CMD_KNIGHT[];
extern AICommand CMD_SEAL[];
extern AICommand CMD_SEALTEMP[];
extern AICommand CMD_PARROT[];
extern AICommand CMD_NARWHAL[];
extern AICommand CMD_WIZARD[];
extern AICommand CMD_MONKEYBANANA[];
extern AICommand CMD_KOICARP[];
extern AICommand CMD_TURTLE[];
extern AICommand CMD_NINJASTALK[];
extern AICommand CMD_NINJASWORD[];
extern AICommand CMD_BAT[16];
extern AICommand CMD_GONGBONGER[29];
extern AICommand CMD_FLAMINGO[];
extern AICommand CMD_NROOK[];
extern AICommand CMD_SCALEBRUTE[];
extern AICommand CMD_GORILLA[];
extern AICommand CMD_BRAKKA[];
extern AICommand CMD_STUCKPIG[];
extern AICommand CMD_LIZARD[];
extern AICommand CMD_LIZARDAB[];
