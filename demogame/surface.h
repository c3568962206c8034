// The collision surfaces' kinds: how much grip each gives and what it does
// to what stands on it. Kind 9 is the top of a crate or a creature, which
// the actors set.
#pragma once

enum {
    SURFACE_KINDS = 10,
    SURFACE_GROUND = 0,
    SURFACE_ICE = 1,
    SURFACE_MARKING = 2, // also kind 8
    SURFACE_SPHERE_KILL = 3,
    SURFACE_DEADLY = 4,
    SURFACE_BOUNCY = 5,
    SURFACE_SLIDE = 6,
    SURFACE_MIRROR = 7,
    SURFACE_MARKING2 = 8,
    SURFACE_ACTOR_TOP = 9,
};

// flags
enum { SURF_DEADLY = 0x1, SURF_BOUNCY = 0x2, SURF_MIRROR = 0x4 };

typedef struct TERSURFACE {
    float friction; // 1.0 full grip
    unsigned short reserved;
    unsigned short flags;
} TERSURFACE;
static_assert(sizeof(TERSURFACE) == 8, "the flags are at byte 6");

extern const TERSURFACE TerSurface[SURFACE_KINDS];

// The entry of a kind; a kind outside the table reads kind 0.
const TERSURFACE *TerSurfaceOf(int kind);
