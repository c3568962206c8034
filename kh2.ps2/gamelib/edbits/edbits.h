// What the game library's editors share: the registered level name and
// file-name scheme, the game's sound-effect table, and the wire cube and
// diagonal cross that mark selected objects and emitters.
#pragma once

typedef struct KHMTL KHMTL;
typedef struct KHFONT KHFONT;
typedef struct KHVEC KHVEC;

enum {
    EDBITS_LEVEL_NAME_BYTES = 256,
    // The game's sound-effect table: rows of 24 bytes, one per sound file.
    EDBITS_SFX_ROWS = 80,
    EDBITS_SFX_ROW_BYTES = 24,
    EDBITS_SFX_PITCH_AT = 16,  // u16
    EDBITS_SFX_VOLUME_AT = 18, // u16
};

// The editors' file-name schemes.
enum { EDBITS_FILE_PER_EDITOR = 1, EDBITS_FILE_PER_LEVEL = 2 };

extern char edbits_level_filename[EDBITS_LEVEL_NAME_BYTES];
extern signed char edbits_what_game; // EDBITS_FILE_PER_EDITOR in the level folder or EDBITS_FILE_PER_LEVEL
extern const unsigned char *edSfxTab; // null until the level start registers it

void edbitsRegisterLevel(const char *name, signed char scheme); // null: the empty name; longer names are cut
// The editors' file name by the scheme: the level folder formatted with
// per_folder (1) or the level name with per_level (2); false for any other.
bool edbitsFileName(char *name, int size, const char *per_folder, const char *per_level);
void edbitsRegisterSfxTab(const void *table);
// The row's pitch and volume; false for a row outside the table or with no table.
bool edbitsSfxRow(int row, int *pitch, int *volume);

// Colours are 32-bit, red in the low byte. Angles are 16-bit.
void edbitsDrawCube(int angle_z, int angle_y, unsigned int colour, KHMTL *material, float x, float y, float z,
                    float scale_x, float scale_y, float scale_z);
void edbitsDrawLine(const KHVEC *p, const KHVEC *q, unsigned int colour, KHMTL *material);
void edbitsDrawDiagonalCross(unsigned int colour, KHMTL *material, float x, float y, float z, float size);

// The object and anim editors' drawing: their line material (depth tested
// or, with zoff, drawn over everything), the three white axis lines of the
// cursor, and the info box's frame with its title; the box's text lines
// are printed black at these places, the camera's coordinates last.
KHMTL *edbitsCreateLineMaterial(int zoff); // null when no material is free
void edbitsDrawAxisCursor(const KHVEC *centre, KHMTL *material);
void edbitsDrawInfoBox(KHMTL *material, KHFONT *font); // leaves the black pen set
void edbitsPrintCameraPos(const KHVEC *position);
enum {
    EDBITS_INFO_X = 6080,
    EDBITS_INFO_INDENT_X = 6160,
    EDBITS_INFO_LINE_Y = 2800, // then 2960, 3120, 3280 by EDBITS_INFO_STEP
    EDBITS_INFO_STEP = 160,
};
#define EDBITS_BLACK 0x80000000u
#define EDBITS_GREY 0x80808080u
#define EDBITS_WHITE 0xFFFFFFFFu
