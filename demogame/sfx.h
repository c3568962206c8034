// The game's one way to play a sound: a row of the sound-effect table, held
// off for a while after it played, flat or placed in the world, with the
// pad's buzz and rumble when the level has a player.
#pragma once

#include "khmath/khvec.h"

typedef struct SFXTAB {
    char name[16]; // the row's label for the editors
    unsigned short pitch;  // 4096 = 48 kHz
    unsigned short volume; // both channels, 0x3FFF full
    unsigned char buzz;    // small-motor frames, 0 none
    unsigned char rumble;  // large-motor strength, 0 none
    unsigned char hold;    // updates before the row may play again
    unsigned char wait;    // updates left of the hold-off
} SFXTAB;
static_assert(sizeof(SFXTAB) == 24, "the editors read the table by its rows");

enum { SFXTAB_ROWS = 80 }; // one per row of the sound file table

extern SFXTAB SfxTab[SFXTAB_ROWS];

void GameSfx(int row, const KHVEC *position); // null position: flat
void UpdateGameSfx(void);
void ResetGameSfx(void);
