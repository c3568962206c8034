// The levels' scenery as a source scene converted into a game scene: a
// texture and a lit material per picture, each piece a mesh under a
// transform to its place, the splines as spline nodes.
#include "demogame/disc/scenery.h"

#include "demogame/disc/course.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/font5x7.h"
#include "demogame/surface.h"
#include "writers/scenewrite.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

enum { FULL = 128, OPAQUE = 0x80, TEXTURE_32BIT = 3 };

// A steady value in [0, 1) for each lattice point and seed.
static float LatticeValue(int x, int y, int seed)
{
    unsigned int h = (unsigned int)x * 374761393u + (unsigned int)y * 668265263u + (unsigned int)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Smooth noise that wraps at the picture's side, so that tiles join.
static float SmoothNoise(float x, float y, int cells, int seed)
{
    const float side = SCENE_PICTURE_SIDE;
    float fx = x * (float)cells / side, fy = y * (float)cells / side;
    int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
    float tx = fx - (float)x0, ty = fy - (float)y0;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int x, int y) { return LatticeValue((x % cells + cells) % cells, (y % cells + cells) % cells, seed); };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

// How far each texel lies from the dark colour towards the light one.
static float PatternShade(ScenePattern pattern, int x, int y)
{
    const float side = SCENE_PICTURE_SIDE;
    float grain = 0.15f * SmoothNoise((float)x, (float)y, 16, 7);
    switch (pattern) {
    case PATTERN_CHECKS: {
        bool light = ((x / 16) + (y / 16)) & 1;
        float slope = 0.25f * (float)(x + y) / (2 * side);
        return (light ? 0.6f : 0.1f) + slope + grain;
    }
    case PATTERN_NOISE:
        return 0.55f * SmoothNoise((float)x, (float)y, 4, 1) + 0.3f * SmoothNoise((float)x, (float)y, 8, 2) + grain;
    case PATTERN_BRICKS: {
        constexpr int BRICK_W = 32, BRICK_H = 16, MORTAR = 2;
        int row = y / BRICK_H, shifted = x + (row & 1) * BRICK_W / 2;
        int brick = (shifted / BRICK_W) % (SCENE_PICTURE_SIDE / BRICK_W);
        if (y % BRICK_H < MORTAR || shifted % BRICK_W < MORTAR)
            return 0.9f - grain;
        return 0.15f + 0.35f * LatticeValue(brick, row, 3) + 0.15f * (float)(y % BRICK_H) / (float)BRICK_H + grain;
    }
    case PATTERN_RINGS: {
        float dx = (float)x - side / 2 + 0.5f, dy = (float)y - side / 2 + 0.5f;
        float r = std::sqrt(dx * dx + dy * dy) / (side / 2);
        return 0.5f + 0.35f * std::cos(r * 9.0f) - 0.3f * r + grain;
    }
    }
    return 0;
}

std::string PictureTexels(const ScenePicture &picture)
{
    std::string texels;
    for (int y = 0; y < SCENE_PICTURE_SIDE; y++)
        for (int x = 0; x < SCENE_PICTURE_SIDE; x++) {
            float t = std::clamp(PatternShade(picture.pattern, x, y), 0.0f, 1.0f);
            texels += (char)OPAQUE;
            for (int c = 2; c >= 0; c--)
                texels += (char)(int)std::lround(picture.dark[c] + (picture.light[c] - picture.dark[c]) * t);
        }
    return texels;
}

static std::string PictureTextureSet(const std::vector<ScenePicture> &pictures)
{
    std::string blocks = Block("TSH0", Bytes().Int((int)pictures.size()).data);
    for (const ScenePicture &picture : pictures)
        blocks += Block("TXM0", Bytes().Int(TEXTURE_32BIT).Int(SCENE_PICTURE_SIDE).Int(SCENE_PICTURE_SIDE).Int(0).data +
                                    PictureTexels(picture));
    return Block("TST0", blocks);
}

// The picture's coordinates from the place on the face: the two axes across
// the face's normal.
static void MapByPlace(SourceVertex *vertex, float tile)
{
    const KHVEC &p = vertex->pos, &n = vertex->normal;
    float a, b;
    if (n.y != 0)
        a = p.x, b = p.z;
    else if (n.x != 0)
        a = p.z, b = p.y;
    else
        a = p.x, b = p.y;
    vertex->u = a / tile;
    vertex->v = -b / tile;
}

KHVEC ShearedPoint(const SceneBox &box, KHVEC p)
{
    KHVEC q = p;
    if (box.rise_x != 0)
        q.y += box.rise_x * (p.x - box.lo.x) / (box.hi.x - box.lo.x);
    if (box.rise_z != 0)
        q.y += box.rise_z * (p.z - box.lo.z) / (box.hi.z - box.lo.z);
    if (box.lean_x != 0)
        q.x += box.lean_x * (p.z - box.lo.z) / (box.hi.z - box.lo.z);
    return q;
}

// One geom per picture the piece uses, on that picture's material.
static std::string PieceGeomDef(const ScenePiece &piece, int pictures)
{
    static const unsigned char white[4] = {FULL, FULL, FULL, FULL};
    std::vector<std::string> geoms;
    for (int picture = 0; picture < pictures; picture++) {
        std::vector<SourceVertex> vertices;
        std::vector<int> triangles;
        for (const SceneBox &box : piece.boxes) {
            if (box.picture != picture)
                continue;
            size_t first = vertices.size();
            AddBox(&vertices, &triangles, box.lo, box.hi, white);
            for (size_t v = first; v < vertices.size(); v++) {
                MapByPlace(&vertices[v], box.tile);
                vertices[v].pos = ShearedPoint(box, vertices[v].pos);
            }
        }
        if (!vertices.empty())
            geoms.push_back(MeshGeom(picture, vertices, triangles));
    }
    return GeomDef(geoms);
}

// The source's spline records: each its point count, a word the reader
// fills and the bytes carried through, then all the points.
static std::string SourceSplines(const std::vector<NamedSpline> &splines)
{
    enum { CARRIED = 52 };
    Bytes records, points;
    int total = 0;
    for (const NamedSpline &spline : splines) {
        records.Int((int)spline.points.size()).Int(0).data.append(CARRIED, '\0');
        for (const KHVEC &p : spline.points)
            points.Float(p.x).Float(p.y).Float(p.z);
        total += (int)spline.points.size();
    }
    return Block("SST0", Bytes().Int((int)splines.size()).data + records.data + Bytes().Int(total).data + points.data);
}

static size_t ReadWord(const std::string &bytes, size_t at)
{
    unsigned int word;
    memcpy(&word, &bytes[at], sizeof word);
    return word;
}

// The block of that id among the root's blocks, as its offset; npos when
// there is none. The root holds its two header words before its blocks.
static size_t FindBlock(const std::string &image, const char *id)
{
    enum { HEADER = 8, ROOT_WORDS = 8 };
    for (size_t at = HEADER + ROOT_WORDS; at + HEADER <= image.size();) {
        size_t size = ReadWord(image, at + 4);
        if (size < HEADER || at + size > image.size())
            break;
        if (image.compare(at, 4, id) == 0)
            return at;
        at += size;
    }
    return std::string::npos;
}

// The converter places no animation on a node scene's instances: the pieces
// with a motion get their animation records and the library after the
// converted blocks, each stopped at its first frame. Piece k is instance k.
static std::string AnimatePieces(std::string image, const std::vector<ScenePiece> &pieces)
{
    enum { HEADER = 8, INSTANCE_BYTES = sizeof(KHINSTANCE), MARKER = offsetof(KHINSTANCE, anim) };
    std::vector<std::string> streams, records;
    for (const ScenePiece &piece : pieces)
        if (!piece.motion.empty()) {
            records.push_back(InstAnimRecord(1.0f, 0, (int)streams.size()));
            streams.push_back(piece.motion);
        }
    if (streams.empty())
        return image;
    const std::string library = ConvertScene(SourceGameScene(SourceAnimLibrary(streams)));
    size_t instances = FindBlock(image, "INST"), alib = FindBlock(library, "ALIB");
    if (instances == std::string::npos || alib == std::string::npos ||
        ReadWord(image, instances + HEADER) < pieces.size()) {
        fprintf(stderr, "disc: the scene's moving pieces could not be animated\n");
        return "";
    }
    const unsigned int marked = 1;
    for (size_t k = 0; k < pieces.size(); k++)
        if (!pieces[k].motion.empty())
            memcpy(&image[instances + HEADER + 8 + k * INSTANCE_BYTES + MARKER], &marked, sizeof marked);
    image += InstAnimBlock(records) + library.substr(alib, ReadWord(library, alib + 4));
    const unsigned int root_size = (unsigned int)image.size();
    memcpy(&image[4], &root_size, sizeof root_size);
    return image;
}

std::string SceneryScene(const std::vector<ScenePicture> &pictures, const std::vector<ScenePiece> &pieces,
                         const std::vector<NamedSpline> &splines)
{
    std::string materials = Bytes().Int((int)pictures.size()).data;
    for (int i = 0; i < (int)pictures.size(); i++)
        materials += MaterialRecord(i);
    std::vector<std::string> names, defs, nodes;
    unsigned int node_id = 1;
    for (size_t k = 0; k < pieces.size(); k++) {
        names.push_back(pieces[k].name);
        defs.push_back(PieceGeomDef(pieces[k], (int)pictures.size()));
        std::string mesh = Node("NM00", Bytes().Int((int)k).data, node_id++, (int)names.size());
        const KHVEC &at = pieces[k].pos;
        std::string place = Block("NTD0", Matrix(at.x, at.y, at.z) + Bytes().Int(0).data);
        nodes.push_back(Node("NT00", place, node_id++, 0, {mesh}));
    }
    for (size_t s = 0; s < splines.size(); s++) {
        names.push_back(splines[s].name);
        nodes.push_back(Node("NS00", Block("NSD0", Bytes().Int(1).Int((int)s).data), node_id++, (int)names.size()));
    }
    std::string root = Node("NN00", "", 0, 0, nodes);
    std::string scene = ConvertScene(SourceScene(PictureTextureSet(pictures) + Block("MS00", materials) +
                                                 NameSet(names) + SourceSplines(splines) + GeomSet(defs) +
                                                 Block("NNR0", root)));
    return scene.empty() ? scene : AnimatePieces(scene, pieces);
}

std::vector<ScenePiece> PiecesAlongRun(const std::string &name, const std::vector<SceneBox> &boxes, float step)
{
    float near = INFINITY, far = -INFINITY;
    for (const SceneBox &box : boxes) {
        near = std::min(near, box.lo.z);
        far = std::max(far, box.hi.z);
    }
    std::vector<ScenePiece> pieces;
    for (float z = near; z < far; z += step) {
        ScenePiece piece = {pieces.empty() ? name : name + "_" + std::to_string(pieces.size()), {0, 0, 0}, {}};
        for (const SceneBox &box : boxes) {
            if (box.hi.z <= z || box.lo.z >= z + step)
                continue;
            SceneBox slice = box;
            slice.lo.z = std::fmax(box.lo.z, z);
            slice.hi.z = std::fmin(box.hi.z, z + step);
            piece.boxes.push_back(slice);
        }
        if (!piece.boxes.empty())
            pieces.push_back(piece);
    }
    return pieces;
}

std::vector<SceneBox> BlockLetters(const char *text, float dot, float height, int picture, float tile)
{
    std::vector<SceneBox> boxes;
    const int advance = FONT5X7_COLUMNS + 1, length = (int)strlen(text);
    const float left = -dot * (float)(advance * length - 1) / 2;
    for (int i = 0; i < length; i++) {
        const unsigned char *rows = Font5x7Rows((unsigned char)text[i]);
        if (!rows)
            continue;
        for (int row = 0; row < FONT5X7_ROWS; row++)
            for (int column = 0; column < FONT5X7_COLUMNS; column++)
                if (rows[row] & 0x10 >> column) {
                    float x = left + dot * (float)(i * advance + column), z = -dot * (float)row;
                    boxes.push_back({{x, 0, z - dot}, {x + dot, height, z}, picture, tile});
                }
    }
    return boxes;
}

// A hero (radius 0.225) held off the gate's posts stands within 0.675 of
// its middle, inside the finish test's reach of 0.725.
static const float GATE_HALF_WIDTH = 0.9f;
// The posts run along the finish line no further than that reach, so that
// a hero anywhere in the gate is within it along the run too.
static const float GATE_NEAR = 0.7f, GATE_FAR = 0.7f;
// The slant leaves the run's line by about 28 degrees, so that a hero
// running up along the side wall slides along it into the gate at nearly
// his full speed.
static const float GATE_SLANT = 1.9f; // units along the run for each unit in
static const float GATE_WALL_THICKNESS = 0.5f;

std::vector<SceneBox> FinishGate(const FinishGateDesc &gate)
{
    const KHVEC &f = gate.finish;
    const float w = gate.half_width, g = GATE_HALF_WIDTH, t = GATE_WALL_THICKNESS;
    const float near = f.z - GATE_NEAR, far = f.z + GATE_FAR, slant_from = near - GATE_SLANT * (w - g);
    // Each slanting wall begins inside its side wall, so that a hero
    // running up along the side wall meets no blunt end but the slant.
    SceneBox left_slant = {{f.x - w - t, gate.bottom, slant_from}, {f.x - w, gate.top, near}, gate.picture, gate.tile};
    left_slant.lean_x = w - g;
    SceneBox right_slant = {{f.x + w, gate.bottom, slant_from}, {f.x + w + t, gate.top, near}, gate.picture, gate.tile};
    right_slant.lean_x = -(w - g);
    return {
        left_slant,
        right_slant,
        {{f.x - w, gate.bottom, near}, {f.x - g, gate.top, far}, gate.picture, gate.tile},
        {{f.x + g, gate.bottom, near}, {f.x + w, gate.top, far}, gate.picture, gate.tile},
    };
}

SceneBox FinishGateMark(const KHVEC &finish, float y, int picture)
{
    const float inset = 0.01f, g = GATE_HALF_WIDTH;
    return {{finish.x - g, y - inset, finish.z - GATE_NEAR}, {finish.x + g, y + inset, finish.z + GATE_FAR}, picture,
            2 * g};
}

// Each quad's first edge and its second, crossed, point out of the box; all
// of it plain ground.
std::vector<TerPolyDesc> BoxCollision(const KHVEC &lo, const KHVEC &hi)
{
    auto quad = [](KHVEC a, KHVEC b, KHVEC c, KHVEC d) {
        TerPolyDesc poly;
        poly.v[0] = a;
        poly.v[1] = b;
        poly.v[2] = c;
        poly.v[3] = d;
        poly.surface = SURFACE_GROUND;
        return poly;
    };
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    return {
        quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z0}, {x1, y1, z1}), // top
        quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z0}, {x0, y1, z1}), // -x
        quad({x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {x1, y1, z1}), // +x
        quad({x0, y0, z0}, {x0, y1, z0}, {x1, y0, z0}, {x1, y1, z0}), // -z
        quad({x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}), // +z
    };
}

std::vector<TerPolyDesc> BoxCollision(const SceneBox &box)
{
    std::vector<TerPolyDesc> polys = BoxCollision(box.lo, box.hi);
    for (TerPolyDesc &poly : polys)
        for (KHVEC &v : poly.v)
            v = ShearedPoint(box, v);
    return polys;
}

std::vector<TerPolyDesc> FloorAndWallsPolys(const FloorDesc &floor, const std::vector<SceneBox> &walls)
{
    std::vector<TerPolyDesc> polys = {GroundQuad(floor.x0, floor.z0, floor.x1, floor.z1, floor.y)};
    for (const SceneBox &wall : walls)
        for (const TerPolyDesc &poly : BoxCollision(wall))
            polys.push_back(poly);
    return polys;
}

std::string FloorAndWallsCollision(const FloorDesc &floor, const std::vector<SceneBox> &walls)
{
    return TerFileBytes({TerPiece(FloorAndWallsPolys(floor, walls))});
}
