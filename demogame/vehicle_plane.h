// The starts of the two glider levels: the fire-fly level puts the glider at
// a fixed point over its arena; on the farm level a zeppelin carries the
// glider in on a straight line, lets it go and flies off.
#pragma once

#include "khmath/khmtx.h"

enum { PLANE_CARRYING, PLANE_RELEASE, PLANE_FLYING_OFF, PLANE_GONE };

typedef struct Plane {
    KHVEC pos;
    KHVEC vel;   // units per second
    float timer; // seconds
    int state;   // PLANE_*
    int active;
} Plane;

extern Plane PlayerPlane;
extern int LevelResetTimer;
extern int GliderCamHighTimer;

void FireFlyReset(void);
void MovePlane(Plane *plane); // one update step
void InitPlane(const KHVEC *position, float speed, float time); // starts PlayerPlane
void DrawPlane(Plane *plane);
void ProcessFireFlyLevel(void); // the fire-fly start, once
