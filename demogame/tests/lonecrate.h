// A crate standing alone in a crate group of its own, for tests that shoot
// or fly into single crates.
#pragma once

#include "demogame/crate.h"

// Its centre at (x, y + 0.25, z); the caller empties the tables first.
inline CrateRecord *AddLoneCrate(int type, float x, float y, float z)
{
    struct CrateGroup *group = &CrateGroup[CRATEGROUPCOUNT++];
    group->first = (short)CRATECOUNT;
    group->count = 1;
    group->pos = {x - CRATE_HALF, y, z - CRATE_HALF};
    group->min = {x - 0.5f, y - 0.25f, z - 0.5f}; // the centre widened by 0.5
    group->max = {x + 0.5f, y + 0.75f, z + 0.5f};
    CrateRecord *c = &Crate[CRATECOUNT++];
    c->pos = group->pos;
    c->type[0] = c->type[1] = (signed char)type;
    c->type[2] = c->type[3] = -1;
    c->y = c->oldy = y;
    c->cx = x;
    c->cz = z;
    c->on = 1;
    c->newtype = c->showtype = -1;
    c->animaction = c->animchar = -1;
    c->above = c->below = c->zplus = c->zminus = c->xplus = c->xminus = c->link = -1;
    c->spacemin = {-2, 0, -2};
    c->spacemax = {2, 4, 2};
    return c;
}
