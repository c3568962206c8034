// Level 17's course, shared by the disc program that writes it and the tests
// that read it back: a long walled run along +z with three chase legs, each
// started by a trigger line across the run and run by one chaser along the
// middle behind the player, a checkpoint crate between the second and third.
#pragma once

#include "khmath/khvec.h"

constexpr KHVEC LEVEL17_START = {0.0f, 2.0f, 0.0f};
constexpr KHVEC LEVEL17_FINISH = {0.0f, 2.0f, 60.0f};
constexpr float LEVEL17_SAFE_Y = -8.0f;
constexpr float LEVEL17_HALF_WIDTH = 4.0f;
constexpr float LEVEL17_NEAR_Z = -8.0f, LEVEL17_FAR_Z = 66.0f; // the floor's ends
enum { LEVEL17_CHASES = 3, LEVEL17_CHASER = 66 }; // the chaser's character
// Each leg: where its trigger crosses the run, and its chaser's path along
// the middle, from behind the trigger to short of the next.
constexpr float LEVEL17_TRIGGER_Z[LEVEL17_CHASES] = {3.0f, 20.0f, 40.0f};
constexpr float LEVEL17_PATH_FROM_Z[LEVEL17_CHASES] = {-7.0f, 14.0f, 34.0f};
constexpr float LEVEL17_PATH_TO_Z[LEVEL17_CHASES] = {16.0f, 36.0f, 56.0f};
constexpr float LEVEL17_CHECKPOINT_Z = 30.0f;
// The row's items, beside the run clear of the chasers' line.
constexpr KHVEC LEVEL17_CLOCK = {-3.0f, 3.0f, 2.0f}, LEVEL17_CRATEGEM = {3.0f, 3.0f, 56.0f},
                LEVEL17_CRYSTAL = {-3.0f, 3.0f, 46.0f};
