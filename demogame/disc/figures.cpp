// Figures of boxes for the courses' characters: a body, a head and a pair of
// limbs (legs, arms or wings) that each clip swings its own way.
#include "demogame/disc/figures.h"

#include "demogame/creature.h"
#include "demogame/disc/disc.h"
#include "demogame/roster.h"
#include "kh3d/khanim.h"
#include "khcore/khfile.h"
#include "writers/scenewrite.h"
#include "writers/shdwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

enum { CLIP_END = 17, NO_PARENT = 255, FULL = 128 };
enum { ROOT, BODY, HEAD, LIMB_L, LIMB_R, JOINTS };

// A figure's build: body and head boxes about their joints, limbs hanging
// from the body's sides; all in units at scale 1.
struct FigureBuild {
    int character;
    KHVEC body_lo, body_hi;
    float body_y, head_size, limb_length, limb_width;
    unsigned char body[3], head[3], limbs[3];
    bool throws = false; // a locator at the right limb's end, where its shots leave
};

static const FigureBuild builds[] = {
    // the second hero: slim, green and white
    {1, {-0.18f, 0, -0.12f}, {0.18f, 0.45f, 0.12f}, 0.75f, 0.26f, 0.7f, 0.13f, {30, 110, 50}, {120, 110, 90}, {110, 110, 110}},
    // crab: wide, low, red with pale claws
    {24, {-0.35f, 0, -0.2f}, {0.35f, 0.2f, 0.2f}, 0.1f, 0.1f, 0.25f, 0.12f, {120, 20, 10}, {128, 60, 40}, {128, 110, 90}},
    // parrot: small, bright, long wings
    {15, {-0.12f, 0, -0.2f}, {0.12f, 0.25f, 0.2f}, 0.2f, 0.16f, 0.35f, 0.06f, {10, 110, 30}, {128, 20, 10}, {20, 40, 128}},
    // monkey: brown, long arms
    {17, {-0.18f, 0, -0.12f}, {0.18f, 0.4f, 0.12f}, 0.45f, 0.24f, 0.5f, 0.09f, {70, 40, 15}, {110, 80, 50}, {60, 35, 12}},
    // banana (thrown): a yellow bar
    {18, {-0.05f, 0, -0.15f}, {0.05f, 0.08f, 0.15f}, 0.0f, 0.0f, 0.0f, 0.0f, {128, 120, 10}, {0, 0, 0}, {0, 0, 0}},
    // turtle: flat green shell
    {22, {-0.3f, 0, -0.35f}, {0.3f, 0.25f, 0.35f}, 0.05f, 0.14f, 0.2f, 0.1f, {20, 80, 20}, {90, 110, 50}, {90, 110, 50}},
    // lizard: long, low, purple
    {98, {-0.12f, 0, -0.35f}, {0.12f, 0.15f, 0.35f}, 0.1f, 0.14f, 0.18f, 0.07f, {80, 20, 100}, {100, 60, 120}, {60, 10, 70}},
    // level 12's creatures: ninja (black), bat (grey), gong bonger (orange)
    {61, {-0.17f, 0, -0.11f}, {0.17f, 0.45f, 0.11f}, 0.5f, 0.22f, 0.5f, 0.08f, {15, 15, 20}, {30, 30, 40}, {100, 10, 10},
     true},
    {62, {-0.1f, 0, -0.1f}, {0.1f, 0.15f, 0.1f}, 0.1f, 0.12f, 0.4f, 0.05f, {50, 50, 60}, {70, 70, 80}, {40, 40, 50}},
    {63, {-0.25f, 0, -0.15f}, {0.25f, 0.5f, 0.15f}, 0.4f, 0.25f, 0.5f, 0.1f, {128, 70, 10}, {128, 100, 60}, {100, 50, 10}},
    // the menu character: a round purple body, a gold head and short arms,
    // standing on the ground so that its place is its feet
    {2, {-0.26f, 0, -0.2f}, {0.26f, 0.55f, 0.2f}, 0.05f, 0.34f, 0.42f, 0.11f, {70, 30, 110}, {128, 100, 20}, {90, 50, 128}},
};

struct Joint {
    const char *name;
    KHVEC rest;
    int parent;
    KHVEC lo, hi;
    const unsigned char *colour; // null: no box
};

static std::vector<Joint> FigureJoints(const FigureBuild &b)
{
    float half_w = b.body_hi.x, top = b.body_hi.y, h = b.head_size, w = b.limb_width;
    return {
        {"root", {0, 0, 0}, NO_PARENT, {}, {}, nullptr},
        {"body", {0, b.body_y, 0}, ROOT, b.body_lo, b.body_hi, b.body},
        {"head", {0, top, b.body_hi.z * 0.5f}, BODY, {-h / 2, 0, -h / 2}, {h / 2, h, h / 2}, h > 0 ? b.head : nullptr},
        {"limb_l", {half_w + w / 2, top * 0.8f, 0}, BODY, {-w / 2, -b.limb_length, -w / 2}, {w / 2, 0, w / 2},
         b.limb_length > 0 ? b.limbs : nullptr},
        {"limb_r", {-half_w - w / 2, top * 0.8f, 0}, BODY, {-w / 2, -b.limb_length, -w / 2}, {w / 2, 0, w / 2},
         b.limb_length > 0 ? b.limbs : nullptr},
    };
}

static std::string FigureModel(const FigureBuild &build)
{
    std::vector<Joint> joints = FigureJoints(build);
    std::string names;
    std::vector<int> name_refs;
    for (const Joint &joint : joints) {
        name_refs.push_back((int)names.size() + 1);
        names += std::string(joint.name) + '\0';
    }
    HgoBody body;
    std::vector<KHVEC> world(joints.size());
    std::vector<std::string> rigid;
    for (size_t j = 0; j < joints.size(); j++) {
        const Joint &joint = joints[j];
        KHVEC from = joint.parent == NO_PARENT ? KHVEC{0, 0, 0} : world[joint.parent];
        world[j] = {from.x + joint.rest.x, from.y + joint.rest.y, from.z + joint.rest.z};
        body.joints.push_back({joint.rest, {-world[j].x, -world[j].y, -world[j].z}, joint.parent, name_refs[j], 0});
        body.joint_map.push_back((int)j);
        std::vector<SourceVertex> vertices;
        std::vector<int> triangles;
        if (joint.colour) {
            const unsigned char colour[4] = {joint.colour[0], joint.colour[1], joint.colour[2], FULL};
            AddBox(&vertices, &triangles, joint.lo, joint.hi, colour);
        }
        rigid.push_back(vertices.empty() ? "" : ObjectRecord({MeshGeom(0, vertices, triangles)}));
    }
    body.layers = {{name_refs[ROOT], rigid, "", {}, ""}};
    if (build.throws) {
        int hand = (int)names.size() + 1;
        names += std::string("hand") + '\0';
        body.poi_map = {0};
        body.points = {PointRecord(LIMB_R, 0, -build.limb_length, 0, hand)};
    }
    float height = build.body_y + build.body_hi.y + build.head_size, reach = build.body_hi.x + build.limb_width;
    body.bounds = {height, reach, -reach, -reach, 0, reach, reach, height, 0, height / 2, height / 2};
    return ModelFile(VertexColourMaterialSet(FIGURE_DIFFUSE) + NameTable(names) + HgoBlock(body));
}

// The limbs' swing about x at frames 1, 9 and 17 (radians), against each
// other or together, and the body's lean.
struct Swing {
    float limb[3];
    bool together;
    float lean;
};

static Swing ActionSwing(int action)
{
    switch (action) {
    case ACT_WALK:
    case ACT_SWIM:
        return {{-0.5f, 0.5f, -0.5f}, false, 0};
    case ACT_RUN:
        return {{-0.9f, 0.9f, -0.9f}, false, 0.15f};
    case ACT_FLY:
        return {{-1.2f, 0.2f, -1.2f}, true, 0};
    case ACT_ATTACK:
    case ACT_ATTACK2:
    case ACT_SPIN:
        return {{0, -1.6f, 0}, true, 0.3f};
    case ACT_DIE:
    case ACT_DROWN:
    case ACT_EXPLODE:
    case ACT_FALL:
        return {{0, 1.2f, 1.5f}, true, -1.2f};
    case ACT_JUMP:
    case ACT_JUMP2:
    case ACT_SOMERSAULT:
        return {{-1.5f, -2.5f, -2.5f}, true, 0};
    default:
        return {{0, 0.1f, 0}, false, 0};
    }
}

// The menu character's own clips: the game-over wait with its arms hanging,
// the continue with them thrown up, the quit as a bow.
static Swing MenuCharacterSwing(int action)
{
    switch (action) {
    case ACT_WAIT:
        return {{0.1f, 0.35f, 0.1f}, true, 0};
    case ACT_LOSE:
        return {{0, -2.8f, -2.6f}, true, 0};
    case ACT_WIN:
        return {{0, 0.4f, 0.4f}, true, 0.9f};
    default:
        return ActionSwing(action);
    }
}

static KHANIMCURVE *KeyCurve(const float (&values)[3])
{
    KHANIMCURVE *curve = KhAnimCurveCreate(3);
    curve->mask = 1u << 0 | 1u << 8 | 1u << 16;
    const float times[3] = {1, 9, 17};
    for (int k = 0; k < 3; k++)
        curve->keys[k] = {times[k], k < 2 ? 1.0f / (times[k + 1] - times[k]) : 0.0f, 0.0f, values[k]};
    return curve;
}

static std::string ClipBytes(const FigureBuild &build, int action)
{
    std::vector<Joint> joints = FigureJoints(build);
    bool menu_character = build.character == QUENIX;
    Swing swing = menu_character ? MenuCharacterSwing(action) : ActionSwing(action);
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = CLIP_END;
    data->chunks[0] = KhAnimDataChunkCreate((int)joints.size());
    for (size_t j = 0; j < joints.size(); j++) {
        KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
        set->flags = KHANIMSET_ROTATE;
        const KHVEC &r = joints[j].rest;
        // The figures face +z; the menu character is turned to face the
        // views that show it, which look along +z.
        float turn = menu_character && j == ROOT ? (float)M_PI : 0.0f;
        const float constants[KHANIM_JOINT_CHANNELS] = {r.x, r.y, r.z, 0, turn, 0, 1, 1, 1};
        memcpy(set->constants, constants, sizeof constants);
        float sign = j == LIMB_R && !swing.together ? -1.0f : 1.0f;
        float keys[3] = {};
        bool moves = false;
        if (j == LIMB_L || j == LIMB_R) {
            for (int k = 0; k < 3; k++)
                keys[k] = sign * swing.limb[k];
            moves = true;
        } else if (j == BODY && swing.lean != 0) {
            keys[1] = keys[2] = swing.lean;
            moves = true;
        }
        if (moves) {
            unsigned int marker = 0x7F7FFFFF;
            memcpy(&set->constants[KHANIM_ROTATE], &marker, sizeof marker);
            set->curves[KHANIM_ROTATE] = KeyCurve(keys);
        }
        data->chunks[0]->sets[j] = set;
    }
    KHFILE file = KhFileOpen("figclip.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return WorkFileBytes("figclip.ani");
}

bool CourseCharacterMembers(DatMembers *members)
{
    for (const FigureBuild &build : builds) {
        const CharacterData &row = CData[build.character];
        std::string folder = std::string("chars\\") + row.path + "\\";
        members->push_back({folder + row.file + ".hgo", FigureModel(build)});
        std::vector<ShdRecord> shadows = {{"rest", 1, 1}};
        for (const AnimList *entry = row.anim; entry && entry->file && entry->action >= 0; entry++) {
            if (!(entry->flags & ANIM_SKELETAL))
                continue;
            std::string clip = ClipBytes(build, entry->action);
            if (clip.empty()) {
                fprintf(stderr, "disc: no clip %s for character %d\n", entry->file, build.character);
                return false;
            }
            members->push_back({folder + entry->file + ".ani", clip});
            shadows.push_back({entry->file, 1, 1});
        }
        members->push_back({folder + row.file + ".shd", ShdFile(shadows)});
    }
    return true;
}
