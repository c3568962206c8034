// The hazes' working state: the frame's haze points with the sprite they
// are stamped with, and the swing of the wandering grid's corners.
#pragma once

#include "kh3d/khlight.h"

// The foot of a shimmer in world space and its size in world units.
typedef struct KHHAZEPOLY {
    KHVEC position;
    float halfwidth;
    float height;
} KHHAZEPOLY;
static_assert(sizeof(KHHAZEPOLY) == 20, "five 32-bit words");

enum { KHLIGHT_HAZEPOLYS = 32 };

extern KHHAZEPOLY KhLgtPolyHazeData[KHLIGHT_HAZEPOLYS];
extern int KhLightHazePolyCnt;
extern KHMTL *KhLightHazePolymtl;
// The sprite's corners: top left, top right, bottom left, bottom right.
extern float KhLightHazePolyus[4], KhLightHazePolyvs[4];

// 1/16 pixel.
extern float Hazeampx, Hazeampy;
