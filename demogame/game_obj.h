// The registry of live game objects (creatures, the player, projectiles),
// the collision passes the actors run against each other, crates and fruit,
// the ground and tilt helpers they share, and the kill rules.
#pragma once

#include "demogame/creature.h"

enum { GAMEOBJECTS = 64 };

extern GameObject *pObj[GAMEOBJECTS]; // null: free
extern int GAMEOBJECTCOUNT;           // one above the highest used slot

// flags
enum {
    OBJ_PLAYER = 0x01,
    OBJ_CREATURE = 0x08,
    OBJ_PROJECTILE = 0x40,
    OBJ_LANDS_ON_TOP = 0x100, // always lands on a creature it touches from above
    OBJ_PLATFORM = 0x200,     // carries what stands on it; what touches it from below hangs
    OBJ_CASTS_SHADOW = 0x400,
    OBJ_HURTS_PLAYER = 0x800,
    OBJ_NO_CONTACT = 0x1000,
    OBJ_AT_LOCATOR = 0x2000, // touched at its locator rather than its position
    OBJ_NO_SHADOW = 0x4000,
};

// defence holds the attack bits (player.h) that kill the object, besides
enum { DEFENCE_FLIES = 0x100 }; // HitCreatures may knock it flying

// kill causes, the value of `dead`
enum {
    KILL_FLYING = 1,   // knocked flying
    KILL_VEHICLE = 2,  // killed riding a vehicle
    KILL_ON_FOOT = 3,
    KILL_SILENT = 4,   // no animation
    KILL_FALLS_APART = 5,
    KILL_BLOWN_UP = 6,
    KILL_QUIET = 7,
    KILL_FROZEN = 8,
    KILL_DROWNED = 9,
};

// touch_kind
enum { TOUCH_SIDE = 1, TOUCH_LANDED = 2, TOUCH_BELOW = 4 };

// Scratch results: set by the crate pass when it moved the object, the angle
// of the last GameObjectOverlap, and the angles of the last FindAnglesZX.
extern int temp_crate_y_floor_adjust, temp_crate_y_ceiling_adjust, temp_crate_xz_adjust;
extern unsigned short temp_yrot, temp_xrot, temp_zrot;

void ClearGameObjects(void);
void CountGameObjects(void);
int AddGameObject(GameObject *obj, Creature *owner); // 0: the registry is full
void RemoveGameObject(int slot);

float GameObjectRadius(const GameObject *obj); // with the attack's reach
int GameObjectOverlap(const GameObject *a, const GameObject *b, int wantangle);
void GetTopBot(Creature *creature);
void NewTopBot(GameObject *obj);
void OldTopBot(GameObject *obj);
void FlyGameObject(GameObject *obj, unsigned short angle);

int KillPlayer(GameObject *obj, int cause);
int KillGameObject(GameObject *obj, int cause); // 0: refused
int HitCreatures(GameObject *obj);
int ObjectCylinderCollision(GameObject *a, GameObject *b, int snap, float scale); // TOUCH_* or 0
void PlayerCreatureCollisions(GameObject *player);
void CrateCollisions(GameObject *obj);
void BerrixCollisions(GameObject *obj);

// Works vel towards in_speed forward with in_f_friction and towards rest
// sideways with in_s_friction (player.h), which the caller sets.
void MoveLoop(GameObject *obj, const unsigned short *angle); // null: the object's yaw

void GetSurfaceInfo(GameObject *obj, int set, float ground_y);
void ObjectRotation(GameObject *obj, int mode, int soften);
void FindAnglesZX(const KHVEC *normal);
void ScaleFlatShadow(KHVEC *out, float height, float ground, float size);
