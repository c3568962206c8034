// Chases: the levels' chase tables, the set-up from the world scene, the
// chase clock, the catch, the checkpoint reset and the drawing.
#include "demogame/chase.h"

#include "demogame/roster.h"

// Six chasers of three kinds in each of two chases of their own.
ChaseDef Level08Chases[] = {
    {0, -1, -1, {43, 53, 53, 44, 53, 43, -1, -1}, {ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, -1, -1}, 45.0f},
    {1, -1, -1, {43, 53, 53, 44, 53, 43, -1, -1}, {ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, -1, -1}, 60.0f},
    {-1, -1, -1, {}, {}, 0.0f},
};

// One dragon through three chases, each taking over where the last ended.
ChaseDef Level17Chases[] = {
    {0, -1, 1, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {1, 0, 2, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {2, 1, 99, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {-1, -1, -1, {}, {}, 0.0f},
};

ChaseRecord Chase[CHASES];
