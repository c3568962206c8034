// Small geometric questions about the crate layout: which crate a cylinder,
// a point, a cube, a sphere or a segment meets. Results that are more than
// the return value go through the temp_ globals, read right after the call.
#pragma once

#include "demogame/crate.h"

typedef struct GameObject GameObject;

// face codes, low and high in the box's own axes
enum {
    CRATE_FACE_HIGH_Z = 0x01,
    CRATE_FACE_LOW_Z = 0x02,
    CRATE_FACE_HIGH_X = 0x04,
    CRATE_FACE_LOW_X = 0x08,
    CRATE_FACE_TOP = 0x10,
    CRATE_FACE_BOTTOM = 0x20,
};

extern struct CrateGroup *temp_pGroup;
extern CrateRecord *temp_pCrate;
extern int temp_crate_type;
extern int temp_face;    // CRATE_FACE_*
extern float temp_ratio; // 0..1 along the segment
extern float CRATEBALLOONOFFSET, CRATEBALLOONRADIUS;

CrateRecord *InCrate(float x, float z, float top, float bottom, float radius); // null none
int HitCrates(GameObject *obj); // 1 when a crate was hit and broken
int CrateAbove(GameObject *obj, struct CrateGroup *group, CrateRecord *crate);
int CrateBelow(GameObject *obj, struct CrateGroup *group, CrateRecord *crate);
int CrateOnTop(struct CrateGroup *group, CrateRecord *crate);
int CrateLowest(struct CrateGroup *group, CrateRecord *crate);
int CrateInTheWay(GameObject *obj, struct CrateGroup *group, CrateRecord *crate, int x, int z,
                  const unsigned char *kinds); // kinds: this pass's contact by index in Crate, 1 side contact
CrateRecord *CrateInSlot(struct CrateGroup *group, int x, int y, int z);
CrateItem *FindLocalCrate(KHVEC *pos);
CrateItem *FindOverlap(CrateItem *item);
CrateRecord *HitCrateBalloons(KHVEC *pos, float radius);
int RayIntersectCuboid(const KHVEC *start, const KHVEC *end, const KHVEC *lo, const KHVEC *hi);
int CrateRayCast(const KHVEC *start, const KHVEC *end);
