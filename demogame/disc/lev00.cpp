// Level 0: the rolling sphere's course (demogame/disc/lev00.h) as scenery
// and collision, the lift as a scene object on its path, its crates and
// fruit, a light set and the cloud layer's picture overhead.
#include "demogame/disc/disc.h"
#include "demogame/disc/lev00.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/lift.h"
#include "demogame/disc/scenery.h"
#include "demogame/surface.h"
#include "gamelib/edobj/edobj.h"
#include "writers/bmpwrite.h"
#include "writers/bytes.h"
#include "writers/terwrite.h"

#include <algorithm>
#include <cmath>
#include <string>

// Turns one set of course tables into the level's files. The slabs and walls are each read twice,
// once into textured boxes for the scene and once into quads for the collision, so what is seen
// and what is solid come from the same numbers. The lift's description likewise feeds its scene
// piece, its collision and its object, and its index in the piece list ties the collision to the
// scene. WriteLevel0 gathers the parts, builds the scene first and writes the files one after
// another.
static const char *const LEVEL0 = "levels\\a\\lev00\\lev00";

// Indices into WriteLevel0's picture list, so both must keep the same order.
enum { GROUND_PICTURE, DEADLY_PICTURE, WALL_PICTURE, MARK_PICTURE, BANK_PICTURE, LIFT_PICTURE };

static const float SLAB_DEPTH = 3.0f, WALL_THICKNESS = 0.3f, TILE = 2.0f;

static int SlabPicture(const CourseSlab &slab)
{
    // The surface is tested before the name: a deadly slab gets the deadly picture even if it is
    // called "bank".
    if (slab.surface == LEVEL0_SURFACE_DEADLY)
        return DEADLY_PICTURE;
    return std::string(slab.name) == "bank" ? BANK_PICTURE : GROUND_PICTURE;
}

static SceneBox SlabBox(const CourseSlab &s)
{
    SceneBox box = {{s.x0, s.y0 - SLAB_DEPTH, s.z0}, {s.x1, s.y0, s.z1}, SlabPicture(s), TILE};
    // The box's top is given at z0; rise_z carries the slope to z1, negative where the slab
    // descends along z.
    box.rise_z = s.y1 - s.y0;
    return box;
}

// The walls shown low beside the floor they bound, on the side away from
// the ball; the collision's walls stand higher, unseen.
static std::vector<SceneBox> WallBoxes(void)
{
    std::vector<SceneBox> boxes;
    for (const CourseWall &w : Level0Walls()) {
        const float shown = Level0WallShown(w);
        if (shown == 0.0f)
            continue;
        // A wall's ends may come in either order, while a box needs its lower corner first.
        float x0 = std::min(w.x0, w.x1), x1 = std::max(w.x0, w.x1), z0 = std::min(w.z0, w.z1), z1 = std::max(w.z0, w.z1);
        // The normal points to the ball's side, so the thickness goes the other way: a wall at x =
        // 4 with nx > 0 becomes a box from 3.7 to 4, its face still at 4.
        x0 -= w.nx > 0 ? WALL_THICKNESS : 0, x1 += w.nx < 0 ? WALL_THICKNESS : 0;
        z0 -= w.nz > 0 ? WALL_THICKNESS : 0, z1 += w.nz < 0 ? WALL_THICKNESS : 0;
        // Along z a wall follows the floor beside it, slab by slab.
        float inside = w.nx != 0 ? x0 + (w.nx > 0 ? WALL_THICKNESS + 0.1f : -0.1f) : 0;
        // A wall facing along z is one level box, its height taken from the floor 0.1 to the
        // ball's side of its middle, but from no lower than 5 above the origin.
        if (w.nx == 0) {
            float y = std::max(Level0FloorY(0.5f * (x0 + x1), w.nz > 0 ? z1 + 0.1f : z0 - 0.1f), LEVEL0_ORIGIN.y + 5.0f);
            boxes.push_back({{x0, y - SLAB_DEPTH, z0}, {x1, y + shown, z1}, WALL_PICTURE, TILE});
            continue;
        }
        for (const CourseSlab &s : Level0Slabs()) {
            float from = std::max(z0, s.z0), to = std::min(z1, s.z1);
            // Slabs that merely touch the wall's z range are dropped here, which also keeps the
            // divisions below from a zero-length slab. The 0.2 of slack in x still accepts a slab
            // whose edge falls just short of the probe.
            if (to <= from || inside < s.x0 - 0.2f || inside > s.x1 + 0.2f || std::string(s.name) == "pit")
                continue;
            // The slab's height at each end of the overlap: with z 0 to 10, y 2 to 4 and a wall
            // starting at z = 5, y_from is 3, y_to is 4 and the box rises by 1.
            float y_from = s.y0 + (s.y1 - s.y0) * (from - s.z0) / (s.z1 - s.z0);
            float y_to = s.y0 + (s.y1 - s.y0) * (to - s.z0) / (s.z1 - s.z0);
            if (std::string(s.name) == "well") // beside the lift, low enough to show the ball on it
                y_from = y_to = LEVEL0_LIFT_DOWN.y;
            SceneBox box = {{x0, y_from - SLAB_DEPTH, from}, {x1, y_from + shown, to}, WALL_PICTURE, TILE};
            box.rise_z = y_to - y_from;
            boxes.push_back(box);
        }
    }
    return boxes;
}

static std::vector<SceneBox> Marks(void)
{
    const KHVEC &s = LEVEL0_START, &f = LEVEL0_FINISH, &o = LEVEL0_ORIGIN;
    // Each mark's top lies 0.01 above its point's y, since a face level with the floor's would
    // flicker against it.
    const float half = 0.8f, inset = 0.01f, end_x = o.x + LEVEL0_END_X;
    return {
        {{s.x - half, s.y - inset, s.z - half}, {s.x + half, s.y + inset, s.z + half}, MARK_PICTURE, 2 * half},
        {{end_x, f.y - inset, o.z + LEVEL0_CORNER_Z},
         {end_x + LEVEL0_FINISH_PATCH, f.y + inset, o.z + LEVEL0_BAY_Z},
         MARK_PICTURE,
         2 * half},
    };
}

static TerPolyDesc SlabQuad(const CourseSlab &s)
{
    TerPolyDesc q = TerFloorQuad(s.x0, s.z0, s.x1, s.z1, 0.0f);
    // The quad is laid flat, then its corners are raised. The exact comparison relies on z0 coming
    // back unchanged from TerFloorQuad; a corner at any other z takes y1.
    for (KHVEC &v : q.v)
        v.y = v.z == s.z0 ? s.y0 : s.y1;
    q.surface = (unsigned char)s.surface;
    return q;
}

static TerPolyDesc WallQuad(const CourseWall &w)
{
    // The collision uses the wall's full y0 to y1, whatever height is shown, and includes walls
    // that WallBoxes leaves out.
    TerPolyDesc wall = TerWallQuad(w.x0, w.z0, w.x1, w.z1, w.y0, w.y1, w.nx, w.nz);
    wall.surface = SURFACE_GROUND;
    return wall;
}

static const LiftDesc LIFT = {"lift", LEVEL0_LIFT_DOWN, LEVEL0_HALF_WIDTH, LEVEL0_LIFT_Z1 - LEVEL0_LIFT_Z0,
                               LEVEL0_LIFT_RISE, -1, LEVEL0_LIFT_TRAVEL, LEVEL0_LIFT_HOLD};

static std::string CourseCollision(int lift_instance)
{
    std::vector<TerPolyDesc> polys;
    for (const CourseSlab &s : Level0Slabs())
        polys.push_back(SlabQuad(s));
    for (const CourseWall &w : Level0Walls())
        polys.push_back(WallQuad(w));
    // The lift is a piece of its own, apart from the fixed course, and carries the scene instance
    // it belongs to.
    return TerFileBytes({TerPiece(polys), LiftCollision(LIFT, lift_instance)});
}

// One group of crates standing alone, each its own cell: the file's
// version 4 records (corner, floor, cells, types, neighbours, link).
static std::string CrateFile(const std::vector<KHVEC> &centres)
{
    enum { VERSION = 4, NONE = -1, PLAIN = 1 };
    const float half = 0.25f; // a crate's half side
    // Low byte first; NONE (-1) comes out as FF FF. Counts and indices must fit in 16 bits.
    auto put_short = [](Bytes &b, int v) { b.Byte(v & 0xFF).Byte((v >> 8) & 0xFF); };
    Bytes b;
    b.Int(VERSION);
    put_short(b, (int)centres.size());
    for (size_t i = 0; i < centres.size(); i++) {
        const KHVEC &c = centres[i];
        KHVEC corner = {c.x - half, c.y - half, c.z - half};
        b.Float(corner.x).Float(corner.y).Float(corner.z);
        // With one crate to a group, the group's first crate has the group's own index, and the
        // count after it is 1.
        put_short(b, (int)i);
        put_short(b, 1);
        put_short(b, 0);
        // The fourth float is the floor height, here the crate's own underside.
        b.Float(corner.x).Float(corner.y).Float(corner.z).Float(corner.y);
        for (int cell = 0; cell < 3; cell++)
            put_short(b, 0);
        b.Byte(PLAIN).Byte(NONE).Byte(NONE).Byte(NONE);
        for (int n = 0; n < 7; n++) // six neighbours and the link
            put_short(b, NONE);
    }
    return b.data;
}

// The cloud layer's picture: soft white puffs on clear, 64 by 64, 8-bit,
// the palette a ramp of white from clear to half opaque.
static std::string CloudPicture(void)
{
    const int SIDE = 64, ENTRIES = 256, SHADES = 64;
    std::string palette;
    for (int i = 0; i < ENTRIES; i++) {
        // Alpha climbs by 2 an entry, so entry 10 has 20 and entry 63 has 126. The rows use no
        // entry above 63; the rest just fill the palette.
        int alpha = i < SHADES ? i * 0x80 / SHADES : 0x80;
        palette += std::string{(char)0xF0, (char)0xF0, (char)0xF0, (char)alpha};
    }
    std::string rows;
    const float middle = (SIDE - 1) / 2.0f;
    // Rows go bottom first, as a BMP stores them; at 64 bytes each they need no padding to a
    // multiple of four.
    for (int y = SIDE - 1; y >= 0; y--)
        for (int x = 0; x < SIDE; x++) {
            // Distance from the middle: near 0 at the centre, 1 at 32 pixels and about 1.39 in the
            // corners, where the clamp below keeps the shade from going negative.
            float rim = std::hypot((float)x - middle, (float)y - middle) / (SIDE / 2.0f);
            float lumps = 0.15f * std::sin((float)x * 0.45f) * std::cos((float)y * 0.35f);
            float shade = std::clamp(1.0f - rim + lumps, 0.0f, 1.0f);
            // Truncated to a palette index: a shade of 0.5 gives 31, which has alpha 62.
            rows += (char)(int)(shade * (SHADES - 1));
        }
    return BmpFile(8, SIDE, SIDE, palette, rows);
}

bool WriteLevel0(const std::string &disc)
{
    const KHVEC &s = LEVEL0_START, &o = LEVEL0_ORIGIN;
    // The third point lies straight above or below the start, at LEVEL0_SAFE_Y.
    std::vector<NamedSpline> splines = {{"start_finish", {s, LEVEL0_FINISH, {s.x, LEVEL0_SAFE_Y, s.z}}}};
    const std::vector<ScenePicture> pictures = {
        {PATTERN_CHECKS, {0x28, 0x48, 0x28}, {0x90, 0xC8, 0x70}},
        {PATTERN_NOISE, {0x50, 0x08, 0x00}, {0xF0, 0x50, 0x10}},
        {PATTERN_BRICKS, {0x40, 0x38, 0x50}, {0xB8, 0xB0, 0xD0}},
        {PATTERN_CHECKS, {0x20, 0x20, 0x20}, {0xF0, 0xF0, 0xE0}},
        {PATTERN_RINGS, {0x18, 0x30, 0x70}, {0x70, 0xB0, 0xF0}},
        {PATTERN_CHECKS, {0x30, 0x28, 0x00}, {0xF0, 0xC8, 0x20}},
    };
    std::vector<SceneBox> floors;
    for (const CourseSlab &slab : Level0Slabs())
        floors.push_back(SlabBox(slab));
    const std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, floors},
        {"walls", {0, 0, 0}, WallBoxes()},
        {"marks", {0, 0, 0}, Marks()},
        LiftPiece(LIFT, LIFT_PICTURE),
    };
    // Holds only while the lift is the last piece; one added after it would give the lift's
    // collision the wrong instance.
    const int lift_instance = (int)pieces.size() - 1; // the converter makes piece k instance k
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x40, 0x40, 0x48}},
        {1, {o.x + 12, o.y + 30, o.z + 10}, {o.x - 10, o.y + 5, o.z + 40}, {0xE0, 0xD8, 0xC0}},
    };
    std::string path = LEVEL0;
    // An empty scene stops everything before the first write. A failed write skips the rest but
    // leaves the files already written in place.
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", CourseCollision(lift_instance)) &&
           WriteDiscFile(disc, path + ".obj", ObjectFileBytes(EDOBJ_FILE_VERSION, {LiftObject(LIFT)})) &&
           WriteDiscFile(disc, path + ".crt", CrateFile(Level0Crates())) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Level0Fruit())) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights)) &&
           WriteDiscFile(disc, "gfx\\cloudslo.bmp", CloudPicture());
}
