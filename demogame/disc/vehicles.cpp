// The vehicles' models in the character archive, each a still model of
// coloured boxes about one joint at its origin, told apart by colour and
// outline: the rolling sphere, a cage of three bead rings about its centre;
// the farm level's glider, zeppelin, blimp and the four enemy craft, each
// nose towards -z as the game flies them, and the blimp's balloon again as
// the icon beside the HUD's blimp count.
#include "demogame/disc/disc.h"
#include "demogame/disc/figures.h"
#include "demogame/roster.h"
#include "writers/datwrite.h"
#include "writers/scenewrite.h"

#include <algorithm>
#include <cmath>

enum { ZEPPELIN = 82, HUD_BLIMP = 99, FULL = 128 };
static const int CRAFT[4] = {93, 94, 95, 96};

struct ColouredBox {
    KHVEC lo, hi;
    unsigned char colour[4];
};

// points: the model's points of interest, in id order.
static std::string StillModel(const std::vector<ColouredBox> &boxes, float radius,
                              const std::vector<KHVEC> &points = {}, float diffuse = 1.0f)
{
    std::string names = std::string("root") + '\0';
    std::vector<SourceVertex> vertices;
    std::vector<int> triangles;
    std::vector<std::string> geoms;
    for (const ColouredBox &box : boxes)
        AddBox(&vertices, &triangles, box.lo, box.hi, box.colour);
    HgoBody body;
    body.joints.push_back({{0, 0, 0}, {0, 0, 0}, 255, 1, 0});
    body.joint_map.push_back(0);
    body.layers = {{1, {ObjectRecord({MeshGeom(0, vertices, triangles)})}, "", {}, ""}};
    for (size_t i = 0; i < points.size(); i++) {
        body.poi_map.push_back((int)i);
        body.points.push_back(PointRecord(0, points[i].x, points[i].y, points[i].z, 1));
    }
    body.bounds = {radius, radius, -radius, -radius, -radius, radius, radius, radius, 0, radius, radius};
    return ModelFile(VertexColourMaterialSet(diffuse) + NameTable(names) + HgoBlock(body));
}

// Beads round the three great circles, each ring its own colour, so the
// ball's roll shows and the rider inside stays in view.
static std::string SphereModel(void)
{
    const float radius = 0.65f, bead = 0.07f;
    const int beads = 16;
    const unsigned char colours[3][4] = {{230, 120, 20, FULL}, {40, 90, 220, FULL}, {235, 235, 235, FULL}};
    std::vector<ColouredBox> boxes;
    for (int ring = 0; ring < 3; ring++)
        for (int i = 0; i < beads; i++) {
            float a = 6.2831853f * (float)i / beads, c = radius * std::cos(a), s = radius * std::sin(a);
            KHVEC at = ring == 0 ? KHVEC{c, 0, s} : ring == 1 ? KHVEC{0, c, s} : KHVEC{c, s, 0};
            ColouredBox box = {{at.x - bead, at.y - bead, at.z - bead}, {at.x + bead, at.y + bead, at.z + bead}, {}};
            for (int k = 0; k < 4; k++)
                box.colour[k] = colours[ring][k];
            boxes.push_back(box);
        }
    return StillModel(boxes, radius);
}

static ColouredBox Box(KHVEC lo, KHVEC hi, const unsigned char (&colour)[4])
{
    return {lo, hi, {colour[0], colour[1], colour[2], colour[3]}};
}

// A body of revolution along z from -half to +half, as slices of boxes
// whose half width follows an ellipse of the given radius.
static void Hull(std::vector<ColouredBox> *boxes, float half, float radius, int slices, float lift,
                 const unsigned char (&a)[4], const unsigned char (&b)[4])
{
    for (int i = 0; i < slices; i++) {
        float z0 = -half + 2 * half * (float)i / slices, z1 = z0 + 2 * half / slices, mid = (z0 + z1) / 2 / half;
        float r = radius * std::sqrt(std::max(0.05f, 1 - mid * mid));
        boxes->push_back(Box({-r, lift - r, z0}, {r, lift + r, z1}, i % 2 ? a : b));
    }
}

// A hang-glider's wing over a keel, the bar below; the gun at the nose and
// points along the wing where damage smokes. A banked wing sweeps under the
// HUD's white health number, so the sail is a mid blue on the figures'
// diffuse, which the light leaves dark enough for the number to read over.
static std::string GliderModel(void)
{
    const unsigned char sail[4] = {30, 60, 170, FULL}, tip[4] = {200, 40, 30, FULL}, frame[4] = {50, 50, 60, FULL};
    std::vector<ColouredBox> boxes;
    const int strips = 5;
    for (int i = 0; i < strips; i++) {
        float x0 = 0.5f * (float)i, x1 = x0 + 0.5f, front = -1.2f + 0.3f * (float)i;
        const unsigned char(&colour)[4] = i == strips - 1 ? tip : sail;
        boxes.push_back(Box({x0, 0, front}, {x1, 0.06f, 0.5f}, colour));
        boxes.push_back(Box({-x1, 0, front}, {-x0, 0.06f, 0.5f}, colour));
    }
    boxes.push_back(Box({-0.05f, -0.05f, -1.4f}, {0.05f, 0.05f, 0.7f}, frame));
    boxes.push_back(Box({-0.6f, -0.9f, -0.05f}, {0.6f, -0.8f, 0.05f}, frame));
    const std::vector<KHVEC> points = {{0, -0.3f, -1.4f}, {1.5f, 0, 0}, {-1.5f, 0, 0}, {0.8f, 0, 0.2f}, {-0.8f, 0, 0.2f}};
    return StillModel(boxes, 2.5f, points, FIGURE_DIFFUSE);
}

// A long slate-grey hull with fins at the tail and a gondola below, high
// over the glider it carries at its origin on a cable: the glider's camera,
// above and behind the glider, stays under the hull and sees the glider.
// The hull fills the top of that picture, behind the HUD's white numbers,
// so the light does not wash it to white (the figures' diffuse).
static std::string ZeppelinModel(void)
{
    const unsigned char hull[4] = {70, 74, 90, FULL}, band[4] = {56, 60, 76, FULL}, fin[4] = {40, 60, 140, FULL},
                        car[4] = {90, 60, 30, FULL};
    const float radius = 2.5f, axis = 8.5f, belly = axis - radius, cable = 0.04f;
    std::vector<ColouredBox> boxes;
    Hull(&boxes, 8.0f, radius, 12, axis, hull, band);
    boxes.push_back(Box({-0.1f, axis, 5.5f}, {0.1f, axis + 3.5f, 8.0f}, fin));
    boxes.push_back(Box({-3.5f, axis - 0.1f, 5.5f}, {3.5f, axis + 0.1f, 8.0f}, fin));
    boxes.push_back(Box({-0.6f, belly - 0.7f, -2.0f}, {0.6f, belly + 0.2f, 2.0f}, car));
    boxes.push_back(Box({-cable, 0.1f, -cable}, {cable, belly - 0.7f, cable}, car));
    return StillModel(boxes, axis + 3.5f, {}, FIGURE_DIFFUSE);
}

// A red-and-white striped balloon standing upright, from -half to +half,
// with a small car below.
static void Balloon(std::vector<ColouredBox> *boxes, float half, float radius, int slices)
{
    const unsigned char red[4] = {220, 30, 40, FULL}, white[4] = {235, 235, 235, FULL}, car[4] = {60, 40, 20, FULL};
    for (int i = 0; i < slices; i++) {
        float y0 = -half + 2 * half * (float)i / slices, y1 = y0 + 2 * half / slices, mid = (y0 + y1) / 2 / half;
        float r = radius * std::sqrt(std::max(0.05f, 1 - mid * mid));
        boxes->push_back(Box({-r, y0, -r}, {r, y1, r}, i % 2 ? red : white));
    }
    boxes->push_back(Box({-0.08f, -half - 0.2f, -0.1f}, {0.08f, -half - 0.08f, 0.1f}, car));
}

// The balloon with a grey rotor disc round its upper part, drawn six times
// its size: as wide and tall as the glider and its bullets meet it (a body
// 2 units in radius and 7.6 high either side of its middle; a rotor 8 units
// in radius, 0.8 thick either side at its middle, 4 units up), so that
// nothing unseen brings the glider down.
static std::string BlimpModel(void)
{
    const unsigned char rotor[4] = {70, 70, 80, FULL};
    const float half = 7.6f / 6, rotor_y = 4.0f / 6, rotor_radius = 8.0f / 6, rotor_half = 0.8f / 6;
    const int strips = 12;
    std::vector<ColouredBox> boxes;
    Balloon(&boxes, half, 2.0f / 6, 12);
    // Strips across the disc, each as thick as the disc along its middle.
    for (int i = 0; i < strips; i++) {
        float x0 = -rotor_radius + 2 * rotor_radius * (float)i / strips, x1 = x0 + 2 * rotor_radius / strips;
        float mid = (x0 + x1) / 2 / rotor_radius, across = std::sqrt(1 - mid * mid);
        float z = rotor_radius * across, thick = rotor_half * across;
        boxes.push_back(Box({x0, rotor_y - thick, -z}, {x1, rotor_y + thick, z}, rotor));
    }
    return StillModel(boxes, half + 0.2f);
}

// The blimp beside the HUD's blimp count: the balloon alone, small enough
// to stand clear of the count.
static std::string BlimpIconModel(void)
{
    std::vector<ColouredBox> boxes;
    Balloon(&boxes, 0.6f, 0.35f, 8);
    return StillModel(boxes, 0.8f);
}

// A small plane: fuselage, straight wings and a tail, one colour a craft.
static std::string CraftModel(int k)
{
    const unsigned char colours[4][4] = {
        {40, 160, 60, FULL}, {150, 50, 170, FULL}, {30, 170, 190, FULL}, {40, 40, 40, FULL}};
    const unsigned char(&body)[4] = colours[k];
    const unsigned char wing[4] = {220, 220, 200, FULL};
    std::vector<ColouredBox> boxes = {
        Box({-0.2f, -0.2f, -0.9f}, {0.2f, 0.2f, 0.9f}, body),
        Box({-1.3f, -0.04f, -0.3f}, {1.3f, 0.04f, 0.2f}, wing),
        Box({-0.5f, -0.03f, 0.6f}, {0.5f, 0.03f, 0.9f}, wing),
        Box({-0.03f, 0.0f, 0.6f}, {0.03f, 0.5f, 0.9f}, body),
    };
    return StillModel(boxes, 1.3f);
}

static std::string ModelPath(int character)
{
    const CharacterData &row = CData[character];
    return std::string("chars\\") + row.path + "\\" + row.file + ".hgo";
}

void AddVehicleModels(std::vector<std::pair<std::string, std::string>> *members)
{
    members->push_back({ModelPath(ORVIXSPHERE), SphereModel()});
    members->push_back({ModelPath(GLIDER), GliderModel()});
    members->push_back({ModelPath(ZEPPELIN), ZeppelinModel()});
    members->push_back({ModelPath(HOVABLIMP), BlimpModel()});
    members->push_back({ModelPath(HUD_BLIMP), BlimpIconModel()}); // the glider level's HUD icon
    for (int k = 0; k < 4; k++)
        members->push_back({ModelPath(CRAFT[k]), CraftModel(k)});
}
