// What the fruit and item tests catch at the link: the sounds started and
// the objects drawn, with their matrices.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

#include <vector>

struct FruitDraw {
    const KHGOBJ *object;
    KHMTX m;
};
extern std::vector<int> fruit_sounds;
extern std::vector<FruitDraw> fruit_draws;
