// The level's named splines, sampling along splines, and the game's shared
// operations on 16-bit angles (65536 to a turn), ground-plane distances and
// lines, and its cheap random numbers.
#pragma once

#include "kh3d/khgscn.h"

typedef struct SPLTAB {
    KHGSPLINE *spline; // filled at level load, null when missing
    const char *name;
    short min; // at least this many points when above 0
    short max; // at most this many when 1 or more and not below min
} SPLTAB;

enum {
    SPL_START_FINISH,
    SPL_PLOPCAM,
    SPL_EARTH_HUB,
    SPL_WATER_HUB,
    SPL_FIRE_HUB,
    SPL_WEATHER_HUB,
    SPL_SPACE_HUB,
    SPL_SMACKO_CAM,
    SPL_CAMSPLINE,
    SPL_LOOKSPLINE,
    SPLTAB_ROWS
};

extern SPLTAB SplTab[SPLTAB_ROWS];
extern int iTEMP; // the point index of the last PointAlongSpline
extern int qseed;

void InitSplineTable(void);
unsigned short PointAlongSpline(const KHGSPLINE *spline, KHVEC *out, int wantangle, float t);
// Point i of the spline, i from 0 to point_count - 1 (the points are strided by point_size).
KHVEC *SplinePoint(const KHGSPLINE *spline, int i);
unsigned short SplinePointAngle(const KHGSPLINE *spline, int i);
float SplineDistance(const KHGSPLINE *spline);
// The first spline whose name begins with prefix, letter case aside; its
// name is copied to name_out unless that is null.
KHGSPLINE *KhSplineFindPartial(const KHGSCENE *scene, const char *prefix, char *name_out);

int qrand(void);
int RotDiff(int a, int b);
unsigned short SeekRot(int a, int b, int shift);
unsigned short TurnRot(int a, int b, int step);

float DistanceToLine(const KHVEC *p, const KHVEC *a, const KHVEC *b);
float RatioAlongLine(const KHVEC *p, const KHVEC *a, const KHVEC *b);
float VecXZDist(const KHVEC *a, const KHVEC *b);
float VecXZDist2(const KHVEC *a, const KHVEC *b);
void AnglesBetweenPoints(const KHVEC *a, const KHVEC *b, unsigned short *xrot_out, unsigned short *yrot_out);
// The ground-plane side of p from u to v: negative on the one side.
float LineSide(float px, float pz, float ux, float uz, float vx, float vz);
int LineCrossed(float px, float pz, float qx, float qz, float ax, float az, float bx, float bz);
