// Visibility: which world instances the camera can see. A level's ".vis"
// file gives, per knot of its camera splines, the set of visible instances,
// built at load from zones and knot ranges and switched when the camera
// reaches another knot; without one, the scene's "vis" splines are zones and
// the camera's zone shows only the instances inside it.
#pragma once

#include "kh3d/khgscn.h"

enum { MAX_VISI_ZONES = 50 };

// Loaded visibility data, carved from the scene buffer. A knot's set is
// nwords 64-bit words, bit b of word w instance 64w + b; a knot repeating
// the knot before it has none.
typedef struct VISIDATA {
    KHGSCENE *scene;
    unsigned long long ***knots; // per scene spline its knots' sets, null without data
    int nwords;
    int cur_spline, cur_knot; // the last knot applied, -1 none
} VISIDATA;

// A zone of the zone table: a "vis" spline and the instances inside it.
typedef struct VISIZONE {
    KHGSPLINE *spline;
    int count;
    KHINSTANCE **instances;
} VISIZONE;

extern int vscnt;
extern VISIZONE *visidat[MAX_VISI_ZONES];
extern unsigned char *vsdata;

// Point-in-zone: P is inside when an odd number of the polygon's edges cross
// the line through P along x at an x of at least P.x; y is not looked at.
int VisiPointInZone(const KHVEC *p, const KHVEC *points, int stride, int count);
int VisiInstanceInZone(const KHGSCENE *scene, const KHINSTANCE *instance, const KHVEC *points, int stride,
                       int count);

// Null when the file cannot be read or is damaged; halts with "Scene Buffer
// overflow" before carving past end.
VISIDATA *visiLoadData(const char *name, KHGSCENE *scene, unsigned char **free_pointer, unsigned char *end);
void visiSetSplineKnot(VISIDATA *data, int spline, int knot);
void visiReset(VISIDATA *data);

void BuildVisiTable(KHGSCENE *scene);
void ApplyVisiTable(KHGSCENE *scene, const KHVEC *camera); // camera null: every instance visible
void ReleaseVisiTable(void);
int VSAddObjs(KHINSTANCE **out, const KHGSCENE *scene, const KHGSPLINE *spline);
