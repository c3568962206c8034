// The sound file table, held identically by the game and the sound module:
// both copies are made from this one list so that they cannot drift.
// Resident effects have ids from 4096 (row + 4096), streams from 0
// (row - 70); the row of id -1 ends the table.
#pragma once

// Describes one sound file and supplies the whole list of them as a macro of initialisers. The
// header defines no array itself: each side that includes it expands ADPCM_FILE_TABLE_ROWS inside
// the braces of its own ADPCM_FILENAME_INFO array. The rows come in two blocks, 70 resident
// effects at 11025 Hz and then 10 streams at 44100 Hz, of which the seven music files loop and the
// three voice files play once. Since a row's place follows from its ID, the order of the rows is
// part of the data.
typedef struct ADPCM_FILENAME_INFO {
    const char *Filename; // "cdrom0:" or "host0:" and the file's path
    int Pitch;            // sample rate in Hz
    int LoopInfo;         // 0 the file loops, 1 it plays once
    // Turns into a row without a search: 4096 is row 0 and 4165 is row 69, then 0 is row 70 and 9
    // is row 79. Within each block the IDs rise by one with no gaps, and a gap or a swapped pair
    // would make that sum land on another file. The final -1 lies outside both ranges, so a loop
    // can stop on it; that row's Filename is not a path and its Pitch is 0.
    int ID;
} ADPCM_FILENAME_INFO;

// These counts are written by hand and must change together with the rows. A new effect goes after
// ID 4165 and before the first stream, and raises both ADPCM_FILE_ROWS and ADPCM_RESIDENT_ROWS,
// because it moves each stream down one row; a new stream goes before the terminator and raises
// only ADPCM_FILE_ROWS. The 80 leaves out the terminator, so the list has 81 entries, and an array
// declared with ADPCM_FILE_ROWS elements would be one too short for it.
enum { ADPCM_FILE_ROWS = 80, ADPCM_RESIDENT_ROWS = 70, ADPCM_FIRST_RESIDENT_ID = 4096 };

// The 80 rows and the terminator, as an initialiser list.
#define ADPCM_FILE_TABLE_ROWS \
    {"cdrom0:\\SFX\\A\\SFX000.VAG;1", 11025, 1, 4096}, \
    {"cdrom0:\\SFX\\A\\SFX001.VAG;1", 11025, 1, 4097}, \
    {"cdrom0:\\SFX\\A\\SFX002.VAG;1", 11025, 1, 4098}, \
    {"cdrom0:\\SFX\\A\\SFX003.VAG;1", 11025, 1, 4099}, \
    {"cdrom0:\\SFX\\A\\SFX004.VAG;1", 11025, 1, 4100}, \
    {"cdrom0:\\SFX\\A\\SFX005.VAG;1", 11025, 1, 4101}, \
    {"cdrom0:\\SFX\\A\\SFX006.VAG;1", 11025, 1, 4102}, \
    {"cdrom0:\\SFX\\A\\SFX007.VAG;1", 11025, 1, 4103}, \
    {"cdrom0:\\SFX\\A\\SFX008.VAG;1", 11025, 1, 4104}, \
    {"cdrom0:\\SFX\\A\\SFX009.VAG;1", 11025, 1, 4105}, \
    {"cdrom0:\\SFX\\A\\SFX010.VAG;1", 11025, 1, 4106}, \
    {"cdrom0:\\SFX\\A\\SFX011.VAG;1", 11025, 1, 4107}, \
    {"cdrom0:\\SFX\\A\\SFX012.VAG;1", 11025, 1, 4108}, \
    {"cdrom0:\\SFX\\A\\SFX013.VAG;1", 11025, 1, 4109}, \
    {"cdrom0:\\SFX\\A\\SFX014.VAG;1", 11025, 1, 4110}, \
    {"cdrom0:\\SFX\\A\\SFX015.VAG;1", 11025, 1, 4111}, \
    {"cdrom0:\\SFX\\A\\SFX016.VAG;1", 11025, 1, 4112}, \
    {"cdrom0:\\SFX\\B\\SFX017.VAG;1", 11025, 1, 4113}, \
    {"cdrom0:\\SFX\\B\\SFX018.VAG;1", 11025, 1, 4114}, \
    {"cdrom0:\\SFX\\B\\SFX019.VAG;1", 11025, 1, 4115}, \
    {"cdrom0:\\SFX\\B\\SFX020.VAG;1", 11025, 1, 4116}, \
    {"cdrom0:\\SFX\\B\\SFX021.VAG;1", 11025, 1, 4117}, \
    {"cdrom0:\\SFX\\B\\SFX022.VAG;1", 11025, 1, 4118}, \
    {"cdrom0:\\SFX\\B\\SFX023.VAG;1", 11025, 1, 4119}, \
    {"cdrom0:\\SFX\\B\\SFX024.VAG;1", 11025, 1, 4120}, \
    {"cdrom0:\\SFX\\B\\SFX025.VAG;1", 11025, 1, 4121}, \
    {"cdrom0:\\SFX\\B\\SFX026.VAG;1", 11025, 1, 4122}, \
    {"cdrom0:\\SFX\\C\\SFX027.VAG;1", 11025, 1, 4123}, \
    {"cdrom0:\\SFX\\C\\SFX028.VAG;1", 11025, 1, 4124}, \
    {"cdrom0:\\SFX\\C\\SFX029.VAG;1", 11025, 1, 4125}, \
    {"cdrom0:\\SFX\\C\\SFX030.VAG;1", 11025, 1, 4126}, \
    {"cdrom0:\\SFX\\C\\SFX031.VAG;1", 11025, 1, 4127}, \
    {"cdrom0:\\SFX\\C\\SFX032.VAG;1", 11025, 1, 4128}, \
    {"cdrom0:\\SFX\\C\\SFX033.VAG;1", 11025, 1, 4129}, \
    {"cdrom0:\\SFX\\C\\SFX034.VAG;1", 11025, 1, 4130}, \
    {"cdrom0:\\SFX\\C\\SFX035.VAG;1", 11025, 1, 4131}, \
    {"cdrom0:\\SFX\\C\\SFX036.VAG;1", 11025, 1, 4132}, \
    {"cdrom0:\\SFX\\C\\SFX037.VAG;1", 11025, 1, 4133}, \
    {"cdrom0:\\SFX\\C\\SFX038.VAG;1", 11025, 1, 4134}, \
    {"cdrom0:\\SFX\\C\\SFX039.VAG;1", 11025, 1, 4135}, \
    {"cdrom0:\\SFX\\C\\SFX040.VAG;1", 11025, 1, 4136}, \
    {"cdrom0:\\SFX\\C\\SFX041.VAG;1", 11025, 1, 4137}, \
    {"cdrom0:\\SFX\\C\\SFX042.VAG;1", 11025, 1, 4138}, \
    {"cdrom0:\\SFX\\C\\SFX043.VAG;1", 11025, 1, 4139}, \
    {"cdrom0:\\SFX\\C\\SFX044.VAG;1", 11025, 1, 4140}, \
    {"cdrom0:\\SFX\\C\\SFX045.VAG;1", 11025, 1, 4141}, \
    {"cdrom0:\\SFX\\C\\SFX046.VAG;1", 11025, 1, 4142}, \
    {"cdrom0:\\SFX\\C\\SFX047.VAG;1", 11025, 1, 4143}, \
    {"cdrom0:\\SFX\\C\\SFX048.VAG;1", 11025, 1, 4144}, \
    {"cdrom0:\\SFX\\C\\SFX049.VAG;1", 11025, 1, 4145}, \
    {"cdrom0:\\SFX\\C\\SFX050.VAG;1", 11025, 1, 4146}, \
    {"cdrom0:\\SFX\\D\\SFX051.VAG;1", 11025, 1, 4147}, \
    {"cdrom0:\\SFX\\D\\SFX052.VAG;1", 11025, 1, 4148}, \
    {"cdrom0:\\SFX\\D\\SFX053.VAG;1", 11025, 1, 4149}, \
    {"cdrom0:\\SFX\\D\\SFX054.VAG;1", 11025, 1, 4150}, \
    {"cdrom0:\\SFX\\D\\SFX055.VAG;1", 11025, 1, 4151}, \
    {"cdrom0:\\SFX\\D\\SFX056.VAG;1", 11025, 1, 4152}, \
    {"cdrom0:\\SFX\\D\\SFX057.VAG;1", 11025, 1, 4153}, \
    {"cdrom0:\\SFX\\D\\SFX058.VAG;1", 11025, 1, 4154}, \
    {"cdrom0:\\SFX\\D\\SFX059.VAG;1", 11025, 1, 4155}, \
    {"cdrom0:\\SFX\\D\\SFX060.VAG;1", 11025, 1, 4156}, \
    {"cdrom0:\\SFX\\D\\SFX061.VAG;1", 11025, 1, 4157}, \
    {"cdrom0:\\SFX\\D\\SFX062.VAG;1", 11025, 1, 4158}, \
    {"cdrom0:\\SFX\\D\\SFX063.VAG;1", 11025, 1, 4159}, \
    {"cdrom0:\\SFX\\D\\SFX064.VAG;1", 11025, 1, 4160}, \
    {"cdrom0:\\SFX\\D\\SFX065.VAG;1", 11025, 1, 4161}, \
    {"cdrom0:\\SFX\\D\\SFX066.VAG;1", 11025, 1, 4162}, \
    {"cdrom0:\\SFX\\D\\SFX067.VAG;1", 11025, 1, 4163}, \
    {"cdrom0:\\SFX\\D\\SFX068.VAG;1", 11025, 1, 4164}, \
    {"cdrom0:\\SFX\\D\\SFX069.VAG;1", 11025, 1, 4165}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC000.VAG;1", 44100, 0, 0}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC001.VAG;1", 44100, 0, 1}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC002.VAG;1", 44100, 0, 2}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC003.VAG;1", 44100, 0, 3}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC004.VAG;1", 44100, 0, 4}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC005.VAG;1", 44100, 0, 5}, \
    {"cdrom0:\\SFX\\MUSIC\\MUSIC006.VAG;1", 44100, 0, 6}, \
    {"cdrom0:\\SFX\\VOICE\\VOICE000.VAG;1", 44100, 1, 7}, \
    {"cdrom0:\\SFX\\VOICE\\VOICE001.VAG;1", 44100, 1, 8}, \
    {"cdrom0:\\SFX\\VOICE\\VOICE002.VAG;1", 44100, 1, 9}, \
    {"END OF LIST", 0, 1, -1}
