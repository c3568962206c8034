// A lift that a level's object file moves: a block whose top rises from
// a floor's height to a raised one, holds there, sinks back and holds
// again, for ever; what rests on its top rides with it.
#pragma once

#include "demogame/disc/scenery.h"
#include "writers/objwrite.h"
#include "writers/terwrite.h"

struct LiftDesc {
    const char *name; // of its scene piece and of its object
    // The middle of its top's edge at its low z, when down; its top runs
    // length along +z from there, half_width either side.
    KHVEC down;
    float half_width, length, rise;
    // Where its front face looks (-1 along -z, 1 along +z): the side a
    // rider comes from, which stops it while the lift is up. The block is
    // as deep as it rises, so that face closes the gap below it.
    int facing;
    int travel, hold; // updates rising or sinking, and held at each end
};

// The scene's own copy, which never moves, parked far below the course:
// every instance of a converted scene is shown, and the object's copy is
// the one where the lift works.
ScenePiece LiftPiece(const LiftDesc &lift, int picture);
// Its collision, a platform bound to the scene's instance of its piece.
TerRecordDesc LiftCollision(const LiftDesc &lift, int instance);
// Its object: up and down for ever, easing in and out of each end.
ObjectDesc LiftObject(const LiftDesc &lift);
