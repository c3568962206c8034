// The shared object scenes: the 3D letters, the fruit and the crates, each
// object built of coloured blocks and found by its name as the game looks
// it up.
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/font5x7.h"
#include "demogame/font3d.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "writers/scenewrite.h"

#include <cstring>

enum { FULL = 128 };

// Letters 0.7 units high, a dot a seventh of it, centred on the origin as
// the game lays a line of letters out about its middle, a little deep. At
// that height a menu's chosen line, drawn half as large again as the
// others, stays clear of the lines beside it. Each run of dots along a row
// is one block, grown down over the rows below that hold the same run:
// that keeps the scene within the game's letter buffer.
static std::string LetterGeom(unsigned char code)
{
    const float height = 0.7f;
    const unsigned char *rows = Font5x7Rows(code);
    const float dot = height / FONT5X7_ROWS, depth = dot;
    const unsigned char colour[4] = {FULL, FULL, FULL, FULL};
    unsigned char left[FONT5X7_ROWS] = {}; // dots not yet in a block
    if (rows)
        memcpy(left, rows, sizeof left);
    std::vector<SourceVertex> vertices;
    std::vector<int> triangles;
    for (int row = 0; row < FONT5X7_ROWS; row++)
        for (int column = 0; column < FONT5X7_COLUMNS; column++) {
            if (!(left[row] & 0x10 >> column))
                continue;
            int end = column;
            while (end + 1 < FONT5X7_COLUMNS && left[row] & 0x10 >> (end + 1))
                end++;
            unsigned char run = (unsigned char)((0x1F >> column) & ~(0x1F >> (end + 1)));
            bool alone = (column == 0 || !(rows[row] & 0x10 >> (column - 1))) &&
                         (end + 1 == FONT5X7_COLUMNS || !(rows[row] & 0x10 >> (end + 1)));
            int bottom = row;
            while (alone && bottom + 1 < FONT5X7_ROWS && (left[bottom + 1] & run) == run)
                bottom++;
            for (int r = row; r <= bottom; r++)
                left[r] &= (unsigned char)~run;
            float x0 = (column - FONT5X7_COLUMNS / 2.0f) * dot, x1 = (end + 1 - FONT5X7_COLUMNS / 2.0f) * dot;
            float y0 = (FONT5X7_ROWS - 1 - bottom) * dot - height / 2, y1 = (FONT5X7_ROWS - row) * dot - height / 2;
            AddBox(&vertices, &triangles, {x0, y0, -depth / 2}, {x1, y1, depth / 2}, colour);
            column = end;
        }
    return GeomDef({MeshGeom(0, vertices, triangles)});
}

// Half way from the colour to full.
static void Lighter(const unsigned char (&colour)[4], unsigned char (&light)[4])
{
    for (int c = 0; c < 3; c++)
        light[c] = (unsigned char)((colour[c] + FULL) / 2);
    light[3] = FULL;
}

// A block of the given half size and colour about the origin, with a
// lighter cap so that its top reads apart from its sides.
static std::string BlockGeom(float half, const unsigned char (&colour)[4])
{
    std::vector<SourceVertex> vertices;
    std::vector<int> triangles;
    AddBox(&vertices, &triangles, {-half, -half, -half}, {half, half * 0.6f, half}, colour);
    unsigned char cap[4];
    Lighter(colour, cap);
    AddBox(&vertices, &triangles, {-half, half * 0.6f, -half}, {half, half, half}, cap);
    return GeomDef({MeshGeom(0, vertices, triangles)});
}

// The opened crate: a board the crate's size lying where it stood (a crate
// is drawn about a point half its height up), with a lighter rim, flat so
// that nothing of it stands where the hero walks or restarts.
static std::string OpenedCrateGeom(float half, const unsigned char (&colour)[4])
{
    const float board = 0.04f, rim = 0.03f, foot = -half;
    unsigned char light[4];
    Lighter(colour, light);
    std::vector<SourceVertex> vertices;
    std::vector<int> triangles;
    AddBox(&vertices, &triangles, {-half + rim, foot, -half + rim}, {half - rim, foot + board, half - rim}, colour);
    for (float side : {-1.0f, 1.0f}) {
        float edge = side * (half - rim / 2);
        AddBox(&vertices, &triangles, {edge - rim / 2, foot, -half}, {edge + rim / 2, foot + board, half}, light);
        AddBox(&vertices, &triangles, {-half + rim, foot, edge - rim / 2}, {half - rim, foot + board, edge + rim / 2},
               light);
    }
    return GeomDef({MeshGeom(0, vertices, triangles)});
}

// Objects side by side along x, two units apart.
static std::string ObjectRow(std::vector<NamedObject> objects)
{
    for (size_t k = 0; k < objects.size(); k++)
        objects[k].pos = {2.0f * k, 0, 0};
    return ConvertScene(NamedObjectsScene(VertexColourMaterialSet(), objects));
}

// A colour of its own for each object, from its name.
static void NameColour(const char *name, unsigned char (&colour)[4])
{
    unsigned int hash = 2166136261u;
    for (const char *c = name; *c; c++)
        hash = (hash ^ (unsigned char)*c) * 16777619u;
    for (int i = 0; i < 3; i++)
        colour[i] = (unsigned char)(32 + (hash >> 8 * i) % 96);
    colour[3] = FULL;
}

static std::string LetterScene(void)
{
    std::vector<NamedObject> letters;
    for (int i = 0; Font3DTab[i].code; i++)
        letters.push_back({Font3DTab[i].name, {}, LetterGeom((unsigned char)Font3DTab[i].code)});
    return ObjectRow(letters);
}

// The relics in the metals of their grades, bright enough to stand out on
// the finish screen from the hero behind them.
static bool RelicColour(const char *name, unsigned char (&colour)[4])
{
    static const struct {
        const char *name;
        unsigned char colour[4];
    } relics[] = {
        {"relic_p", {40, 44, 64, FULL}}, // platinum, a cold slate
        {"relic_g", {FULL, 80, 0, FULL}},  // gold
        {"relic_s", {48, 48, 48, FULL}},   // silver
    };
    for (const auto &relic : relics)
        if (!strcmp(name, relic.name)) {
            memcpy(colour, relic.colour, sizeof colour);
            return true;
        }
    return false;
}

// ObjTab's rows looked up in the scene.
static std::vector<NamedObject> ObjTabObjects(KHGSCENE **scene, float half)
{
    std::vector<NamedObject> objects;
    for (const ObjectTable &row : ObjTab) {
        if (row.scene_var != scene || !row.name)
            continue;
        unsigned char colour[4];
        if (!RelicColour(row.name, colour))
            NameColour(row.name, colour);
        objects.push_back({row.name, {}, BlockGeom(half, colour)});
    }
    return objects;
}

// A crate's shadow: a dark square its size, flat on the ground.
static std::string ShadowGeom(float half)
{
    const float thin = 0.005f;
    const unsigned char dark[4] = {8, 8, 12, FULL};
    std::vector<SourceVertex> vertices;
    std::vector<int> triangles;
    AddBox(&vertices, &triangles, {-half, -thin, -half}, {half, thin, half}, dark);
    return GeomDef({MeshGeom(0, vertices, triangles)});
}

// The crates the size of the cells the game keeps them in and collides
// with, each about its middle, where the game draws it.
static std::string CrateScene(void)
{
    const float half = CRATE_HALF;
    std::vector<NamedObject> crates = ObjTabObjects(&crate_scene, 0.5f);
    for (NamedObject &object : crates)
        if (object.name == "shadow")
            object.geom_def = ShadowGeom(half);
    for (const CrateType &row : crate_list) {
        unsigned char colour[4];
        NameColour(row.name, colour);
        std::string geom = row.id == CRATE_OPENED ? OpenedCrateGeom(half, colour) : BlockGeom(half, colour);
        crates.push_back({row.name, {}, geom});
    }
    return ObjectRow(crates);
}

bool WriteObjectScenes(const std::string &disc)
{
    std::string letters = LetterScene(), fruit = ObjectRow(ObjTabObjects(&berrix_scene, 0.25f)), crates = CrateScene();
    if (letters.empty() || fruit.empty() || crates.empty())
        return false;
    return WriteDiscFile(disc, "fonts\\font.gsc", letters) && WriteDiscFile(disc, "stuff\\berrix.gsc", fruit) &&
           WriteDiscFile(disc, "stuff\\crates.gsc", crates);
}
