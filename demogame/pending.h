// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct Creature Creature;
typedef struct GameObject GameObject;
typedef struct KHPAD KHPAD;

// Farm bullets
typedef struct Glider Glider;
int AddFarmBullet(const KHMTX *matrix, const KHVEC *position, const KHVEC *direction, int enemy);
int CollideFarmBullets(const KHVEC *position, int enemy, int debris, float radius, float height_factor);
void GliderBulletsHitThings(Glider *glider);
void ResetFarmBullets(void);
void ProcessFarmBullets(void);
void DrawFarmBullets(void);

// Fire-fly start and the zeppelin
typedef struct Plane Plane;
void FireFlyReset(void);
void MovePlane(Plane *plane);
void InitPlane(const KHVEC *position, float speed, float time);
void DrawPlane(Plane *plane);

// Enemy craft
typedef struct Zoffa Zoffa;
Zoffa *InitZoffa(Zoffa *z, const float *point);
const float *FindZoffaRestartPoint(void);
void TeleportManager(void);
void MoveZoffa(Zoffa *z);
void DrawZoffa(Zoffa *z);

// Mid-air collision tests
void CheckFarmCollisions(void);
void CheckForPotentialMidAirCollisions(void);
