// Crate types and what they do: awards when broken, reactions to landings,
// head bumps and attacks, the TNT fuse, changer faces, bouncy, trigger and
// nitro crates, and the per-update falling, stacking, hopping and floating,
// with the level reset of every crate.
#pragma once

#include "kh3d/khgscn.h"

typedef struct CrateRecord CrateRecord;
struct CrateGroup;
typedef struct GameObject GameObject;

enum { CRATE_TYPES = 28 };

// crate type ids, rows of crate_list
enum {
    CRATE_OUTLINE = 0,
    CRATE_PLAIN = 1,
    CRATE_LIFE = 2,
    CRATE_MASK = 3,
    CRATE_ARROW = 4,
    CRATE_QUESTION = 5,
    CRATE_BOUNCY = 6,
    CRATE_CHECKPOINT = 7,
    CRATE_CHANGER = 8,
    CRATE_TNT = 9,
    CRATE_TIME1 = 10,
    CRATE_TIME2 = 11,
    CRATE_TIME3 = 12,
    CRATE_STEEL_ARROW = 13,
    CRATE_EXCLAMATION = 14,
    CRATE_STEEL = 15,
    CRATE_NITRO = 16,
    CRATE_NITRO_EXPLODER = 17,
    CRATE_PROXIMITY = 18,
    CRATE_REINFORCED = 19,
    CRATE_OPENED = 20,
    CRATE_TNT3 = 21, // the countdown faces, acting as TNT
    CRATE_TNT2 = 22,
    CRATE_TNT1 = 23,
    CRATE_LIFE_PELLA = 24,
    CRATE_MARKER = 25,
    CRATE_LOCK_MARKER = 26,
    CRATE_HIGHLIGHT_MARKER = 27,
};

// GetCrateType options
enum {
    CRATETYPE_DRAWN = 1,   // countdown faces as they are, the life crate as the hero's
    CRATETYPE_CHANGER = 2, // a running changer as a changer, whatever it shows
};

// temp_crate_bounce bits
enum { CRATE_BOUNCE = 1, CRATE_LAUNCH = 2 };

// CrateBounceReaction sides
enum { CRATE_LANDED_ON = 2, CRATE_BUMPED_UNDER = 4 };

// CrateOff causes: 0 a player or a creature, else an explosion's kind, of
// which these two are crates' own blasts
enum { CRATE_CAUSE_TNT = 1, CRATE_CAUSE_NITRO = 2 };

typedef struct CrateType {
    KHSPECIALHANDLE handle; // filled at level load
    int id;
    const char *name; // the object in the crate scene
    int character;    // animated crate character, -1 none
} CrateType;

extern CrateType crate_list[CRATE_TYPES];

extern int extra_life_crates, mask_crates; // turned into lives and masks by the HUD
extern int DESTRUCTIBLEBONUSCRATECOUNT;
extern unsigned int crate_kinds_broken; // a bit per type broken since the crates were reset, for the state log
extern int temp_crate_bounce; // CRATE_BOUNCE, CRATE_LAUNCH
extern float CRATEGRAVITY, CRATEHOPSPEED, METALCRATEBOUNCESPEED, JUMPONCRATEBREAKSPEED, FALLONCRATEBREAKSPEED;

int GetCrateType(const CrateRecord *crate, int how); // -1 none
int CrateOff(struct CrateGroup *group, CrateRecord *crate, int cause, int quiet); // 1 broken
void BreakCrate(struct CrateGroup *group, CrateRecord *crate, int type, int attack);
int AttackCrate(GameObject *obj, struct CrateGroup *group, CrateRecord *crate); // 0 nothing, 1 broken, 2 triggered
int CrateBounceReaction(struct CrateGroup *group, CrateRecord *crate, int type, int side);
void DestroyAllNitroCrates(struct CrateGroup *group, CrateRecord *crate);
void StartExclamationCrateSequence(struct CrateGroup *group, CrateRecord *crate);
void HopCratesAbove(struct CrateGroup *group, CrateRecord *crate, float speed);
int NewCrateAnimation(CrateRecord *crate, int type, int action, int random); // 1 started
void ResetCrate(CrateRecord *crate);
void ResetCrates(void);
void UpdateCrates(void);
