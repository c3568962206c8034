// Hierarchical objects: jointed, skinned models. Their joint records are
// read in place from prebuilt model images, so the layout is fixed.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHJOINT {
    KHMTX orient; // multiplied after the animated rotation by sets that ask for it
    KHVEC pivot;
    char *name;           // in the object's name table, or null
    unsigned char parent; // 255: the root
    unsigned char flags;  // KHJOINT_PIVOT
} KHJOINT;
static_assert(sizeof(KHJOINT) == 96, "a matrix, a vector, a name, two bytes, in 16-byte units");

// KHJOINT flags
enum { KHJOINT_PIVOT = 8 }; // the joint turns about its pivot
