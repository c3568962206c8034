// Solid pieces thrown into the world: the volcano's rocks and boulder, the
// huts' explosion and falling fire, burning coals, and the wreckage of the
// flying levels. Each piece is a scene object that flies under gravity,
// spins, bounces off the collision world by a ray cast eight steps ahead and
// leaves a trail of particle effects. Times count update steps of 1/60 s.
#pragma once

#include "khmath/khmtx.h"

enum { DEB3_PIECES = 64, DEB3_KINDS = 9, DEB3_PROFILES = 5, RBODY_CLASSES = 5, FIRE_DROPS = 16, HUTS = 26 };

// GDeb rows the pieces' trails and impacts start
enum {
    NO_TRAIL = -1,
    ROCK_FLAME = 30,
    ROCK_IMPACT = 31,
    COAL_SMOKE = 32,
    COAL_IMPACT = 33,
    COAL_BREAK = 34,
    ROCK_SMOKE = 36,
    FIRE_DROP = 37,
    FIRE_IMPACT = 38,
    FIRE_STEAM = 39,
    TREE_BURN = 40,
    HUT_EXPLODE = 41,
    FLAME1 = 45,
};

// Deb3Kind flags
enum {
    DEB3_BREAKS = 1,        // dies when it settles instead of resting
    DEB3_HITS_PLAYER = 2,   // 2 and 4: tested against the player
    DEB3_HITS_PLAYER_2 = 4,
    DEB3_NO_COLLISION = 8,
};

// Deb3Piece flags
enum { DEB3_RESTING = 1, DEB3_IN_AIR = 2, DEB3_TOUCHED_PLAYER = 4 };

typedef struct Deb3Piece Deb3Piece;
typedef void (*Deb3Callback)(Deb3Piece *piece);

typedef struct Deb3Kind {
    short object; // ObjTab row
    short body;   // rbclass row
    unsigned short flags;
    float life; // seconds
    float radius;
    short trail;      // GDeb row, -1 none
    short trail_rate; // n > 0: n emissions a step; -n: one every n steps
    Deb3Callback impact, death;
    int sparks; // impacts that make sparks
} Deb3Kind;

// A throw: speeds in units per second, scaled by random numbers in
// [-128, 127].
typedef struct Deb3Profile {
    float up, half_gravity;
    float spread_x, spread_y, spread_z; // of the position
    float horizontal_x;                 // below 0: a throw along the y angle
    float up_spread, horizontal_z;
    float spin;
} Deb3Profile;

// A class with mass 0 is massless: it spins freely and bounces by reflection.
typedef struct RBodyClass {
    KHMTX inverse_inertia; // body space
    float mass, restitution;
    float spin_scale;
} RBodyClass;

struct Deb3Piece {
    KHMTX mtx; // translation = position
    KHMTX world_inverse_inertia;
    KHVEC vel; // units per second
    KHVEC angular_vel;
    KHVEC spin; // massless: 16-bit angle units a step about x, y, z; rigid: angular momentum
    KHVEC target;         // where the look-ahead met the world
    KHVEC contact_normal; // y = DEB3_NO_CONTACT: nothing ahead
    KHVEC offset;         // drawing correction after a snap, halved every step
    float gravity;        // units per second squared
    unsigned short flags;
    short life; // steps left; 0 a free slot
    short countdown; // steps to the contact ahead
    short rest_count; // consecutive steps at a contact
    const Deb3Kind *kind;
    int sparks; // impacts left that make sparks
};

#define DEB3_NO_CONTACT 100.0f

// A vent: every period steps it throws count pieces, spacing steps apart,
// while the player is within the trigger radius (below 0: always). Stored as
// floats throughout; a first float of DEB3_VENT_END ends a list.
typedef struct Deb3Vent {
    KHVEC pos;
    float timer, period, count, spacing;
    float kind, profile;
    float pitch, yaw; // 16-bit angle units
    float radius;
} Deb3Vent;

#define DEB3_VENT_END 9999.0f

typedef struct FireDrop {
    KHVEC pos;
    float timer; // steps until its landing effect; 0 idle
    int effect;  // GDeb row
} FireDrop;

extern Deb3Piece deb3[DEB3_PIECES];
extern int debpt;
extern Deb3Kind Deb3Info[DEB3_KINDS];
extern Deb3Profile Deb3Emit[DEB3_PROFILES];
extern RBodyClass rbclass[RBODY_CLASSES];
extern Deb3Vent HotRocks[], HotCoals[];
extern Deb3Vent *rockpt; // the level's vents, null none
extern const char *const HutList[HUTS];
extern int hutexplode, hutframe, exkey, exroty;
extern FireDrop firedrop[FIRE_DROPS];
extern int firedroppt, dropfire;

void InitDeb3(void);
void ProcDeb3(void);
void DrawDeb3(void);
// Null when all pieces fly.
Deb3Piece *AddDeb3(const KHVEC *pos, int kind, int profile, const KHANGVEC *angles);
Deb3Piece *AddDeb3Ang(const KHVEC *pos, int kind, int profile, const KHANGVEC *angles, int pitch, int yaw);
void RBodyInitClasses(void);
void RBodyMove(Deb3Piece *piece, float dt);
void RBodyImpact(Deb3Piece *piece, const KHVEC *point, const KHVEC *normal);

void RockSpark(Deb3Piece *piece);
void CoalSpark(Deb3Piece *piece);
void RockBreak(Deb3Piece *piece);
void CoalBreak(Deb3Piece *piece);
