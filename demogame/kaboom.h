// Explosions: spheres that grow to their full radius in a fraction of a
// second and break crates, fling creatures, hurt the player and knock or
// collect fruit on every update of their growth; drawn as shock waves or,
// for crate chains, as exclamation marks flying outwards.
#pragma once

#include "khmath/khvec.h"

enum { KABOOMS = 32 };

// explosion kinds, the value of a record's type
enum {
    KABOOM_TNT = 1,
    KABOOM_NITRO = 2,
    KABOOM_PELLA_SLAM = 4, // the second hero's attack
    KABOOM_SUPER_SLAM = 8, // both heroes' attacks
    KABOOM_CREATURE = 16,  // AI creatures, with their own radius
    KABOOM_CRATE_WAVE = 32, // crate chains: reveals linked outline crates
};

struct Kaboom {
    unsigned char type;
    short crate; // type 32: the causing crate's running number, -1 reveals nothing
    KHVEC pos;
    float r0, r1;     // radius at the start and the full radius
    float time, span; // active while time < span
    unsigned short angle; // type 32: the crate group's angle, for the marks
};

typedef struct KaboomKind {
    int type;
    float radius, speed; // units, units per second
    float judder;        // seconds of camera judder, 0 none
} KaboomKind;

enum { KABOOM_KINDS = 6 };
extern const KaboomKind KaboomKinds[KABOOM_KINDS];
// The table shares the record's name: the record is struct Kaboom.
extern struct Kaboom Kaboom[KABOOMS];
extern int i_kaboom; // the next record of the ring

// type 32: temp_pCrate and temp_pGroup name the causing crate first.
// radius above 0 replaces the kind's full radius.
void AddKaboom(int type, KHVEC *at, float radius);
void UpdateKabooms(void);
void DrawKabooms(void);
void ResetKabooms(void);
