// The level's crate layout: the live tables the game plays on, the editable
// crate list the editor works on, the conversions between the two, and the
// crate file ".crt" on disc and on the memory card.
#pragma once

#include "khmath/khvec.h"

typedef struct KHLST KHLST;

enum {
    CRATE_GROUPS = 128,
    CRATE_RECORDS = 256,
    CRATE_ITEMS = 256,
    CRATE_FILE_VERSION = 4, // the one written; 0 to 4 are read
};

extern int DESTRUCTIBLECRATECOUNT; // breakable crates of the level

// A crate is a cube of edge 0.5 sitting on a grid of half-unit cells.
#define CRATE_SIZE 0.5f
#define CRATE_HALF 0.25f

// crate flags
enum {
    CRATE_FLAG_FALLS = 0x01, // subject to gravity and hops
    CRATE_FLAG_ON_GROUND = 0x02, // rests on the ground within 0.1
    CRATE_FLAG_SUNK = 0x04, // its base lies more than 0.1 below the ground
    CRATE_FLAG_TRIGGERED = 0x08, // a changer crate the player came near
    CRATE_FLAG_DESTRUCTIBLE = 0x10, // counts towards the level's crate total
    CRATE_FLAG_ON_BOUNCY = 0x20, // a bouncy crate on another bouncy or arrow crate
    CRATE_FLAG_BONUS = 0x40, // lies on a bonus rail
    CRATE_FLAG_MIRRORED = 0x80, // the ground under it reflects
    CRATE_FLAG_FLOATING = 0x100, // hangs from a balloon and bobs
};

// A stack or row of crates sharing one Y rotation and one grid.
struct CrateGroup {
    KHVEC pos;        // base corner of the group's first crate
    short first;      // index in Crate of the first crate
    short count;
    unsigned short angle;
    KHVEC min, max;   // crate centres widened by 0.5: the early rejection box
};

typedef struct CrateItem CrateItem;

typedef struct CrateRecord {
    CrateItem *item;      // its crate-list item, null none
    KHVEC pos;            // base corner; the turned half-extent leads to the centre
    float cx, y, cz;      // centre x and z, base height
    float oldy;           // y of the previous frame
    float floory;         // ground under the crate, 2000000.0 none
    float vy;             // units per frame
    float timer;          // seconds: TNT fuse, bounce window, changer cycle
    float period;         // changer cycle time
    unsigned short flags; // CRATE_FLAG_*
    signed char on;       // 1 present, 0 broken
    signed char rail;     // camera rail at the base corner, -1 none
    short along;          // quad of that rail
    signed char type[4];  // normal play, time trial, two alternates; -1 none
    signed char newtype;  // what the crate turned into in play, -1 none
    signed char showtype; // what it shows or acts as now, -1 none; wins over newtype
    signed char phase;    // changer face 0, 1 or 2
    short gx, gy, gz;     // grid cell in the group
    short above, below, zplus, zminus, xplus, xminus; // neighbours' indices in Crate, -1 none
    short link;           // the exclamation crate an outline crate answers to, -1 none
    signed char bounces;  // left on a bouncy crate
    signed char animloop;
    short serial;         // running number over all groups, given at reset
    float animtime, animend, animspeed;
    short tiltx, tiltz;     // resting tilt chosen at reset
    short rotx, rotz;       // the tilt drawn
    short groundx, groundz; // angles of the ground normal under the crate
    short animchar, animaction; // -1 none
    KHVEC spacemin, spacemax;   // free space found at reset, which confines the shards
} CrateRecord;

// An editable crate of the crate list.
struct CrateItem {
    int type;               // the editor's working type
    signed char types[4];
    short index;            // in Crate after the last conversion
    KHVEC pos;              // centre
    CrateItem *leader;      // the group's first item; its own leader starts a group
    CrateItem *linked;      // the item its crate's link names, null none
    unsigned short angle;   // the group's Y rotation
    short gx, gy, gz;
    signed char on;         // mirrors the crate's on
};

// The table shares the record's name: the record is struct CrateGroup.
extern struct CrateGroup CrateGroup[CRATE_GROUPS];
extern CrateRecord Crate[CRATE_RECORDS];
extern KHLST *crates; // newest item first in every walk
extern int CRATEGROUPCOUNT, CRATECOUNT, num_crates_used;

// The editor's marker crates and what it points at.
extern CrateItem MarkerCrate, FlashCrate, LockCrate, HighlightCrate;
extern CrateItem *marker_crate, *flash_crate, *lock_crate, *highlight_crate;
extern CrateItem *locked_crate, *triggerorigin_crate, *triggerdest_crate, *highlighted_crate;
extern int current_selected_crate; // the type the editor adds next

void InitCrates(void);
int ReadCrateData(void);  // 1 read; 0 missing, newer or damaged
int WriteCrateData(void); // 1 every byte written
void ReadInCrateData(void);  // tables to list
void ConvertCrateData(void); // list to tables; callers zero both counts first
void ResetAllCrates(void);
void CloseCrates(void);
CrateItem *NextCrate(CrateItem *item); // null gives the newest
CrateItem *AddCrate(int type, KHVEC *centre); // null when the list is full
void DestroyCrate(CrateItem *item);

// The memory-card copy: the same layout through a card file the editor opened.
int ReadCardCrateData(int fd);  // 1 read; 0 newer or damaged
int WriteCardCrateData(int fd); // 1 every value written
