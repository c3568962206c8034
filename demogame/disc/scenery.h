// The levels' visible scenery: boxes textured with pictures drawn here
// (checks, noise, bricks, rings; many tones each), lit by the level's
// lights, as named objects of one world scene beside the level's splines.
#pragma once

#include "demogame/disc/levelfiles.h"

#include <string>
#include <vector>

enum ScenePattern { PATTERN_CHECKS, PATTERN_NOISE, PATTERN_BRICKS, PATTERN_RINGS };

struct ScenePicture {
    ScenePattern pattern;
    unsigned char dark[3], light[3];
};

constexpr int SCENE_PICTURE_SIDE = 64;

// A picture's texels, top row first, each stored alpha (0x80 opaque), blue,
// green, red.
std::string PictureTexels(const ScenePicture &picture);

// A box from lo to hi with the picture mapped on its faces by place, one
// picture every `tile` units, so that boxes side by side join seamlessly.
struct SceneBox {
    KHVEC lo, hi;
    int picture; // into the scene's pictures
    float tile;
    // A slope or bank: the whole box sheared up by rise_z from its lo.z side
    // to its hi.z side and by rise_x from lo.x to hi.x.
    float rise_x = 0, rise_z = 0;
    // A wall standing aslant: the whole box sheared along x by lean_x from
    // its lo.z side to its hi.z side.
    float lean_x = 0;
};

// A point of the box's unsheared outline moved as the box is sheared.
KHVEC ShearedPoint(const SceneBox &box, KHVEC p);

// The visible floor over a collision floor: its top at the floor's height,
// `depth` thick.
inline SceneBox FloorBox(const FloorDesc &floor, float depth, int picture, float tile)
{
    return {{floor.x0, floor.y - depth, floor.z0}, {floor.x1, floor.y, floor.z1}, picture, tile};
}

// The finish test answers only within a hero's reach of the finish point,
// so the way narrows there to a gate no wider than that reach: from each
// side wall a wall slants in, which leads a hero running up along it to
// the gate, and a block closes the rest of the line. `half_width` is the
// course's either side of the finish's x; the walls stand from bottom to
// top.
struct FinishGateDesc {
    KHVEC finish;
    float half_width, bottom, top;
    int picture;
    float tile;
};
std::vector<SceneBox> FinishGate(const FinishGateDesc &gate);
// The finish's mark on the floor at height y: the gate's floor.
SceneBox FinishGateMark(const KHVEC &finish, float y, int picture);

// The collision of a solid box: its top and its four sides.
std::vector<TerPolyDesc> BoxCollision(const KHVEC &lo, const KHVEC &hi);
// The same of a scenery box, sheared as it is drawn.
std::vector<TerPolyDesc> BoxCollision(const SceneBox &box);

// The collision file of a floor and the walls standing on it as solid
// boxes, which hold a body off by its radius where the floor's edge alone
// would stop only its centre.
std::string FloorAndWallsCollision(const FloorDesc &floor, const std::vector<SceneBox> &walls);
// Its polys, for a file that holds more pieces.
std::vector<TerPolyDesc> FloorAndWallsPolys(const FloorDesc &floor, const std::vector<SceneBox> &walls);

// One object of the world scene, its boxes about its own origin, placed at
// pos; the game finds it by its name (held lower-case).
struct ScenePiece {
    std::string name;
    KHVEC pos;
    std::vector<SceneBox> boxes;
    // An animation stream (KhAnimDataWrite's bytes) the piece plays about
    // its place once the game starts it; empty for a piece that stays put.
    std::string motion = {};
};

// A world scene of the pieces over the pictures, with the splines; empty
// (with a message) when it does not convert.
std::string SceneryScene(const std::vector<ScenePicture> &pictures, const std::vector<ScenePiece> &pieces,
                         const std::vector<NamedSpline> &splines = {});

// The boxes (not sheared) cut across a run along z into pieces at the
// origin, each `step` units long: the renderer leaves out an object that
// reaches past the far clip, which a floor or wall as long as the run would
// do wherever the camera stands short of its far end. The first piece keeps
// the name, the others add their number.
std::vector<ScenePiece> PiecesAlongRun(const std::string &name, const std::vector<SceneBox> &boxes, float step);

// The dot letters of text as blocks standing `height` up from y = 0, a dot
// `dot` across: the text runs along +x centred on x = 0, its top row at
// z = 0 and the rows below it towards -z, so that it reads from above with
// +z up the picture.
std::vector<SceneBox> BlockLetters(const char *text, float dot, float height, int picture, float tile);
