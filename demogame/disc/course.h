// What the on-foot courses share beside the scenery: the crate file, the
// AI placement file and the camera rails that follow a run through its
// turns.
#pragma once

#include "demogame/disc/scenery.h"
#include "writers/terwrite.h"

#include <string>
#include <vector>

// A crate of a stack, by its cell in the stack's grid of half units; the
// types are those of normal play and of a time trial (-1: not shown), and an
// outline crate's solid type once its exclamation crate is hit.
struct CoursePlacedCrate {
    short gx, gy, gz;
    signed char type, trial_type, solid_type = -1;
    short link = -1; // index in the file of the exclamation crate it answers to
};

// A stack of crates on one grid, its base corner at base.
struct CourseCrateStack {
    KHVEC base;
    std::vector<CoursePlacedCrate> crates;
};

// The crate file (version 4): the stacks in order, their neighbours found
// from the grid cells.
std::string CourseCrateFile(const std::vector<CourseCrateStack> &stacks);
// A crate that shows in normal play and in a time trial alike.
inline CoursePlacedCrate Crate(short gx, short gy, short gz, int type)
{
    return {gx, gy, gz, (signed char)type, (signed char)type};
}

// The AI placement file: per placement its type's name and its points.
struct CourseCreature {
    const char *type;
    std::vector<KHVEC> points;
};
std::string CourseAIFile(const std::vector<CourseCreature> &creatures);
