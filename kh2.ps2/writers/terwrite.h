// Builds ".ter" collision files for tests and fixture levels: pieces of
// quads and plain triangles, wall splines and character data, laid out as
// the reader expects. Boxes, list extents and normals are worked out here.
#pragma once

#include "gamelib/terrain/terrain.h"

#include <string>
#include <vector>

struct TerPolyDesc {
    KHVEC v[4];            // a quad's outline runs 0, 1, 3, 2
    bool triangle = false; // vertex 3 ignored
    unsigned char surface = 1;
    unsigned char layers = 0;
};

enum { TER_RECORD_NONE = -1, TER_STATIC = 0, TER_PLATFORM = 1, TER_WALL = 2, TER_CHARDATA = 3 };

struct TerRecordDesc {
    int type = TER_STATIC;
    KHVEC pos = {0, 0, 0};
    unsigned short inst = 0;
    unsigned int flags = 0;
    std::vector<std::vector<TerPolyDesc>> lists; // pieces: one poly list each
    std::vector<KHVEC> points;                   // wall splines
    std::string raw;  // character data, or any payload given as it stands
    bool use_raw = false;
};

// A piece of one poly list.
TerRecordDesc TerPiece(std::vector<TerPolyDesc> polys, KHVEC pos = {0, 0, 0}, int type = TER_STATIC);
// A horizontal quad at height y over [x0, x1] x [z0, z1], facing up.
TerPolyDesc TerFloorQuad(float x0, float z0, float x1, float z1, float y);
// An upright quad on the foot (x0, z0) to (x1, z1), from y0 up to y1,
// facing the side (nx, nz) points to.
TerPolyDesc TerWallQuad(float x0, float z0, float x1, float z1, float y0, float y1, float nx, float nz);
// Its unit normals as the reader sees them.
void TerPolyNormals(const TerPolyDesc &poly, KHVEC norm[2]);

// The payload of a piece (its chain of lists, closed) or of a wall spline.
std::string TerPayload(const TerRecordDesc &record);
// The whole file; line_count goes into record 1 (when there is one).
std::string TerFileBytes(const std::vector<TerRecordDesc> &records, int line_count = 0);
// A file from payloads and directory records given as bytes, for broken files.
std::string TerFileFromParts(const std::vector<std::string> &payloads, const std::string &directory);
std::string TerDirRecordBytes(int word0, unsigned int size_units, const TerRecordDesc &record);
