// Critters: ambient animals placed per level that watch the player, play
// one animation, and stay, fly off when approached, or step aside.
#pragma once

#include "demogame/creature.h"

enum { MAXCRITTERS = 32 };
enum { CRITTER_STAYS = 0, CRITTER_FLIES = 1, CRITTER_AVOIDS = 2 };

// A placement of a level's table; character -1 ends the table.
typedef struct CritterPlacement {
    short character;
    short action;
    KHVEC pos;
    short mode;
    unsigned short filler;
} CritterPlacement;

struct Critter {
    CharacterModel *model;
    KHVEC pos, home;
    KHVEC target; // flown to while flying
    float time;
    unsigned short yaw;
    short action, character, mode;
    unsigned char flying;
    unsigned char line; // a line to the player is drawn
};

extern Critter CritterTab[MAXCRITTERS];
extern int CRITTERCOUNT;
extern CritterPlacement Level08Critters[];

void InitCritters(void); // from the current level's table
void MoveCritters(void);
void DrawCritters(void);
void CritterFlyAway(Critter *c);
void CritterAvoid(Critter *c);
void CritterRndrLine3d(const KHVEC *from, const KHVEC *to);
