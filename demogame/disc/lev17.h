// Level 17's course, shared by the disc program that writes it and the tests
// that read it back: a long walled run along +z with three chase legs, each
// started by a trigger line across the run and run by one chaser along its
// own line right of the middle behind the player, a checkpoint crate between
// the second and third.
#pragma once

#include "khmath/khvec.h"

constexpr KHVEC LEVEL17_START = {0.0f, 2.0f, 0.0f};
constexpr KHVEC LEVEL17_FINISH = {0.0f, 2.0f, 60.0f};
constexpr float LEVEL17_SAFE_Y = -8.0f;
constexpr float LEVEL17_HALF_WIDTH = 4.0f;
constexpr float LEVEL17_NEAR_Z = -8.0f, LEVEL17_FAR_Z = 66.0f; // the floor's ends
enum { LEVEL17_CHASES = 3, LEVEL17_CHASER = 66 }; // the chaser's character
// Each leg: where its trigger crosses the run, and its chaser's path along
// the chasers' line, from behind the trigger to short of the next. The
// player's way is the middle, where the camera keeps it.
constexpr float LEVEL17_CHASER_X = 1.5f;
constexpr float LEVEL17_TRIGGER_Z[LEVEL17_CHASES] = {3.0f, 20.0f, 40.0f};
constexpr float LEVEL17_PATH_FROM_Z[LEVEL17_CHASES] = {-7.0f, 14.0f, 34.0f};
// A finished leg's chaser stays at its path's end, still catching a player
// behind it: the second leg ends short of the checkpoint that restarts the
// third.
constexpr float LEVEL17_PATH_TO_Z[LEVEL17_CHASES] = {16.0f, 28.0f, 56.0f};
constexpr float LEVEL17_CHECKPOINT_Z = 30.0f;
// Each leg's event line, crossed by its chaser, topples the two pillars
// standing just beyond it either side of the run ("pillar_Na" right of the
// middle, "pillar_Nb" left), each falling inwards across the run.
constexpr float LEVEL17_EVENT_Z[LEVEL17_CHASES] = {9.0f, 25.0f, 46.0f};
constexpr float LEVEL17_PILLAR_X = 3.4f, LEVEL17_PILLAR_BEYOND = 2.0f, LEVEL17_PILLAR_HEIGHT = 2.6f;
// Where each chaser begins to skid to a stop, short of its path's end.
constexpr float LEVEL17_SKID_BEFORE_END = 2.0f;
// The row's items, beside the run clear of the chasers' line. The crystal
// stands a side step off the way between the checkpoint and the third
// leg's trigger: further on, a run ahead of the third chaser has no room to
// turn in beside the plain crate and the falling pillar and out again.
constexpr KHVEC LEVEL17_CLOCK = {-3.0f, 3.0f, 2.0f}, LEVEL17_CRATEGEM = {2.0f, 3.0f, 54.0f},
                LEVEL17_CRYSTAL = {-2.5f, 3.0f, 35.0f};
