/*
 * Turns one lift description into a drawn block, its collision and a waypoint path. Block and
 * collision use the same local frame, top at y 0 and low-z edge at z 0, so they line up.
 */
#include "demogame/disc/lift.h"

#include "demogame/surface.h"

ScenePiece LiftPiece(const LiftDesc &lift, int picture)
{
    const KHVEC parked = {lift.down.x, lift.down.y - 200.0f, lift.down.z};
    const float w = lift.half_width;
    return {lift.name, parked, {{{-w, -lift.rise, 0}, {w, 0, lift.length}, picture, 1.0f}}};
}

TerRecordDesc LiftCollision(const LiftDesc &lift, int instance)
{
    // The front wall stands at local z 0 when facing is -1 and at z length when it is 1.
    const float w = lift.half_width, front_z = lift.facing < 0 ? 0.0f : lift.length;
    TerPolyDesc front = TerWallQuad(-w, front_z, w, front_z, -lift.rise, 0, 0, (float)lift.facing);
    front.surface = SURFACE_GROUND;
    TerRecordDesc record = TerPiece({GroundQuad(-w, 0, w, lift.length, 0.0f), front}, {0, 0, 0}, TER_PLATFORM);
    record.inst = (unsigned short)instance;
    return record;
}

ObjectDesc LiftObject(const LiftDesc &lift)
{
    // A path's times are at most 31 frames, so it plays at a fraction of a
    // frame an update.
    enum { PATH_FRAMES = 30 };
    // travel must not be 0; 60 updates give a speed of 0.5.
    const float speed = (float)PATH_FRAMES / lift.travel;
    ObjectDesc object;
    object.name = lift.name;
    object.anim_speed = speed;
    object.oscillate = 1;
    object.loop = 1;
    // Turns updates into path frames: a hold of 40 at speed 0.5 becomes 20.
    object.anim_pause = lift.hold * speed;
    WaypointDesc down, up; // speed 0 eases into each end
    down.pos = lift.down;
    down.time = PATH_FRAMES;
    up.pos = {lift.down.x, lift.down.y + lift.rise, lift.down.z};
    object.waypoints = {down, up};
    return object;
}
