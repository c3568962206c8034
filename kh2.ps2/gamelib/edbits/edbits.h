// What the game library's editors share: the registered level name and
// file-name scheme, the game's sound-effect table, and the wire cube and
// diagonal cross that mark selected objects and emitters.
#pragma once

typedef struct KHMTL KHMTL;

enum {
    EDBITS_LEVEL_NAME_BYTES = 256,
    // The game's sound-effect table: rows of 24 bytes, one per sound file.
    EDBITS_SFX_ROWS = 80,
    EDBITS_SFX_ROW_BYTES = 24,
    EDBITS_SFX_PITCH_AT = 16,  // u16
    EDBITS_SFX_VOLUME_AT = 18, // u16
};

extern char edbits_level_filename[EDBITS_LEVEL_NAME_BYTES];
extern signed char edbits_what_game; // 1 a file per editor in the level folder, 2 a file per level
extern const unsigned char *edSfxTab; // null until the level start registers it

void edbitsRegisterLevel(const char *name, signed char scheme); // null: the empty name; longer names are cut
void edbitsRegisterSfxTab(const void *table);
// The row's pitch and volume; false for a row outside the table or with no table.
bool edbitsSfxRow(int row, int *pitch, int *volume);

// Colours are 32-bit, red in the low byte. Angles are 16-bit.
void edbitsDrawCube(int angle_z, int angle_y, unsigned int colour, KHMTL *material, float x, float y, float z,
                    float scale_x, float scale_y, float scale_z);
void edbitsDrawDiagonalCross(unsigned int colour, KHMTL *material, float x, float y, float z, float size);
