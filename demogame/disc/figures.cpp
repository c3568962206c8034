// Figures of boxes for the courses' characters: a body, a head and a pair of
// limbs (legs, arms or wings) that each clip swings its own way; and two
// built joint by joint: the menu character, a crowned figure with arms and
// legs, and the mask that guards the hero and watches over the hub.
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
#include <functional>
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

// The model of the joints' boxes with the bounds given, and when asked a
// locator named "hand" at the given height below a joint.
struct Locator {
    int joint;
    float y;
};

static std::string JointedModel(const std::vector<Joint> &joints, const std::vector<float> &bounds,
                                const Locator *hand)
{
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
    if (hand) {
        int name = (int)names.size() + 1;
        names += std::string("hand") + '\0';
        body.poi_map = {0};
        body.points = {PointRecord(hand->joint, 0, hand->y, 0, name)};
    }
    body.bounds = bounds;
    return ModelFile(VertexColourMaterialSet(FIGURE_DIFFUSE) + NameTable(names) + HgoBlock(body));
}

static std::string FigureModel(const FigureBuild &build)
{
    float height = build.body_y + build.body_hi.y + build.head_size, reach = build.body_hi.x + build.limb_width;
    const Locator hand = {LIMB_R, -build.limb_length};
    return JointedModel(FigureJoints(build),
                        {height, reach, -reach, -reach, 0, reach, reach, height, 0, height / 2, height / 2},
                        build.throws ? &hand : nullptr);
}

// The bounds of a figure that turns about y: its boxes at rest, as wide in
// z as in x; sphere, box, then upright cylinder.
static std::vector<float> TurningBounds(const std::vector<Joint> &joints)
{
    std::vector<KHVEC> world(joints.size());
    float reach = 0, low = 0, high = 0;
    for (size_t j = 0; j < joints.size(); j++) {
        const Joint &joint = joints[j];
        KHVEC from = joint.parent == NO_PARENT ? KHVEC{0, 0, 0} : world[joint.parent];
        world[j] = {from.x + joint.rest.x, from.y + joint.rest.y, from.z + joint.rest.z};
        if (!joint.colour)
            continue;
        for (float v : {world[j].x + joint.lo.x, world[j].x + joint.hi.x, world[j].z + joint.lo.z, world[j].z + joint.hi.z})
            reach = std::fmax(reach, std::fabs(v));
        low = std::fmin(low, world[j].y + joint.lo.y);
        high = std::fmax(high, world[j].y + joint.hi.y);
    }
    float middle = (low + high) / 2, half = (high - low) / 2;
    float radius = std::sqrt(half * half + 2 * reach * reach);
    return {radius, middle, -reach, low, -reach, reach, high, reach, low, high - low, reach};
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
        return {{0, -1.6f, 0}, true, 0.3f};
    case ACT_DIE:
    case ACT_EXPLODE:
    case ACT_FALL:
        return {{0, 1.2f, 1.5f}, true, -1.2f};
    default:
        return {{0, 0.1f, 0}, false, 0};
    }
}

// The keys at evenly spaced whole frames from 1 to end; each key's slope
// follows its neighbours, flat where the values turn or rest, so that a
// part set down stays on the ground instead of dipping through it.
static KHANIMCURVE *KeyCurve(float end, const std::vector<float> &values)
{
    int n = (int)values.size();
    float step = (end - 1.0f) / (float)(n - 1);
    KHANIMCURVE *curve = KhAnimCurveCreate(n);
    curve->mask = 0;
    for (int k = 0; k < n; k++) {
        float time = 1.0f + step * (float)k;
        curve->mask |= 1u << (int)(time - 1.0f);
        float slope = 0.0f;
        if (k > 0 && k < n - 1) {
            float in = values[k] - values[k - 1], out = values[k + 1] - values[k];
            if (in * out > 0.0f)
                slope = (values[k + 1] - values[k - 1]) / (2.0f * step);
        }
        curve->keys[k] = {time, k < n - 1 ? 1.0f / step : 0.0f, slope, values[k]};
    }
    return curve;
}

std::string KeyedClip(const std::vector<KHVEC> &rest, float end, const std::vector<ChannelKeys> &keyed)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = end;
    data->chunks[0] = KhAnimDataChunkCreate((int)rest.size());
    for (size_t j = 0; j < rest.size(); j++) {
        KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
        set->flags = KHANIMSET_ROTATE;
        const KHVEC &r = rest[j];
        const float constants[KHANIM_JOINT_CHANNELS] = {r.x, r.y, r.z, 0, 0, 0, 1, 1, 1};
        memcpy(set->constants, constants, sizeof constants);
        for (const ChannelKeys &k : keyed) {
            if (k.joint != (int)j)
                continue;
            const unsigned int marker = 0x7F7FFFFF;
            memcpy(&set->constants[k.channel], &marker, sizeof marker);
            set->curves[k.channel] = KeyCurve(end, k.keys);
            if (k.channel < KHANIM_ROTATE)
                set->flags |= KHANIMSET_ANIMATED_TRANSLATION;
        }
        data->chunks[0]->sets[j] = set;
    }
    KHFILE file = KhFileOpen("figclip.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return WorkFileBytes("figclip.ani");
}

// One joint's turn about one axis (0 x, 1 y, 2 z) at a clip's first, middle
// and last frame, in radians.
struct JointTurn {
    int joint, axis;
    float keys[3];
};

// A clip from frame 1 to end of the joints at rest but for the turns.
static std::string JointClip(const std::vector<Joint> &joints, float end, const std::vector<JointTurn> &turns)
{
    std::vector<KHVEC> rest;
    for (const Joint &joint : joints)
        rest.push_back(joint.rest);
    std::vector<ChannelKeys> keyed;
    for (const JointTurn &t : turns)
        keyed.push_back({t.joint, KHANIM_ROTATE + t.axis, {t.keys[0], t.keys[1], t.keys[2]}});
    return KeyedClip(rest, end, keyed);
}

static std::string FigureClip(const FigureBuild &build, int action)
{
    Swing swing = ActionSwing(action);
    std::vector<JointTurn> turns;
    for (int limb : {LIMB_L, LIMB_R}) {
        float sign = limb == LIMB_R && !swing.together ? -1.0f : 1.0f;
        turns.push_back({limb, 0, {sign * swing.limb[0], sign * swing.limb[1], sign * swing.limb[2]}});
    }
    if (swing.lean != 0)
        turns.push_back({BODY, 0, {0, swing.lean, swing.lean}});
    return JointClip(FigureJoints(build), CLIP_END, turns);
}

// A block facing -z made of rows of cells from the top down, each cell its
// own joint under parent, as deep as the block: the colours of its front lie
// side by side in one plane with nothing close behind, so none fights
// another for the depth buffer, however far off it is drawn.
struct BlockCell {
    float width;
    const unsigned char *colour;
};

struct BlockRow {
    float height;
    std::vector<BlockCell> cells;
};

static void AddBlock(std::vector<Joint> *joints, int parent, KHVEC top_left, float depth,
                     const std::vector<BlockRow> &rows)
{
    float y = top_left.y;
    for (const BlockRow &row : rows) {
        float x = top_left.x;
        for (const BlockCell &cell : row.cells) {
            joints->push_back({"cell", {x, y, top_left.z}, parent, {0, -row.height, 0}, {cell.width, 0, depth},
                               cell.colour});
            x += cell.width;
        }
        y -= row.height;
    }
}

static const unsigned char ROBE[3] = {60, 40, 120}, SLEEVE[3] = {84, 64, 128}, GOLD[3] = {128, 104, 24},
                           SKIN[3] = {118, 88, 62}, EYES[3] = {10, 10, 20}, LIPS[3] = {90, 20, 20},
                           HOSE[3] = {40, 30, 70};

// The menu character: a robed figure with a crown, facing -z towards the
// views that show it (they look along +z), standing on the ground so that
// its place is its feet. At the hub's scale of 5 it stands three units tall
// on the doorway's wall.
enum { M_BODY = 1, M_BELT, M_HEAD, M_CROWN, M_ARM_L, M_HAND_L, M_ARM_R, M_HAND_R, M_LEG_L, M_LEG_R };

static std::vector<Joint> MenuCharacterJoints(void)
{
    const KHVEC arm_lo = {-0.03f, -0.17f, -0.03f}, arm_hi = {0.03f, 0.02f, 0.03f};
    const KHVEC hand_lo = {-0.032f, -0.05f, -0.032f}, hand_hi = {0.032f, 0, 0.032f};
    const KHVEC leg_lo = {-0.035f, -0.19f, -0.04f}, leg_hi = {0.035f, 0, 0.04f};
    std::vector<Joint> joints = {
        {"root", {0, 0, 0}, NO_PARENT, {}, {}, nullptr},
        {"body", {0, 0.19f, 0}, ROOT, {-0.11f, 0, -0.07f}, {0.11f, 0.22f, 0.07f}, ROBE},
        {"belt", {0, 0.08f, 0}, M_BODY, {-0.125f, 0, -0.085f}, {0.125f, 0.03f, 0.085f}, GOLD},
        {"head", {0, 0.22f, 0}, M_BODY, {}, {}, nullptr}, // its block below
        {"crown", {0, 0.14f, 0}, M_HEAD, {-0.08f, 0, -0.08f}, {0.08f, 0.04f, 0.08f}, GOLD},
        // the arms hang from the shoulders, the legs from the hips, not the
        // body, so that a bow bends there
        {"arm_l", {0.14f, 0.2f, 0}, M_BODY, arm_lo, arm_hi, SLEEVE},
        {"hand_l", {0, -0.17f, 0}, M_ARM_L, hand_lo, hand_hi, SKIN},
        {"arm_r", {-0.14f, 0.2f, 0}, M_BODY, arm_lo, arm_hi, SLEEVE},
        {"hand_r", {0, -0.17f, 0}, M_ARM_R, hand_lo, hand_hi, SKIN},
        {"leg_l", {0.05f, 0.19f, 0}, ROOT, leg_lo, leg_hi, HOSE},
        {"leg_r", {-0.05f, 0.19f, 0}, ROOT, leg_lo, leg_hi, HOSE},
    };
    // the head, its face two eyes and a mouth
    AddBlock(&joints, M_HEAD, {-0.07f, 0.14f, -0.07f}, 0.14f,
             {{0.045f, {{0.14f, SKIN}}},
              {0.03f, {{0.025f, SKIN}, {0.03f, EYES}, {0.03f, SKIN}, {0.03f, EYES}, {0.025f, SKIN}}},
              {0.025f, {{0.14f, SKIN}}},
              {0.015f, {{0.045f, SKIN}, {0.05f, LIPS}, {0.045f, SKIN}}},
              {0.02f, {{0.14f, SKIN}}}});
    // the crown's three points
    for (float x : {-0.06f, -0.01f, 0.04f})
        joints.push_back({"point", {x, 0.04f, -0.08f}, M_CROWN, {0, 0, 0}, {0.02f, 0.035f, 0.02f}, GOLD});
    return joints;
}

// Its idle swings the arms and rocks the head, over a second at the hub's
// pace; the game-over wait bows the head with the arms hanging, the continue
// throws the arms up, the quit is a bow. A turn about x by a positive angle
// tips a joint back, away from the face.
static std::string MenuCharacterClip(int action)
{
    std::vector<JointTurn> turns;
    float end = CLIP_END;
    switch (action) {
    case ACT_IDLE:
        end = 2 * CLIP_END - 1;
        turns = {{M_ARM_L, 0, {-0.35f, 0.35f, -0.35f}}, {M_ARM_R, 0, {0.35f, -0.35f, 0.35f}},
                 {M_HEAD, 2, {0.14f, -0.14f, 0.14f}}, {M_BODY, 2, {0.05f, -0.05f, 0.05f}}};
        break;
    case ACT_WAIT:
        turns = {{M_ARM_L, 0, {-0.1f, -0.35f, -0.1f}}, {M_ARM_R, 0, {-0.1f, -0.35f, -0.1f}},
                 {M_HEAD, 0, {-0.2f, -0.4f, -0.2f}}};
        break;
    case ACT_LOSE:
        turns = {{M_ARM_L, 0, {0, 2.8f, 2.6f}}, {M_ARM_R, 0, {0, 2.8f, 2.6f}}, {M_HEAD, 0, {0, 0.3f, 0.3f}}};
        break;
    case ACT_WIN:
        turns = {{M_ARM_L, 0, {0, -0.4f, -0.4f}}, {M_ARM_R, 0, {0, -0.4f, -0.4f}}, {M_BODY, 0, {0, -0.9f, -0.9f}}};
        break;
    }
    return JointClip(MenuCharacterJoints(), end, turns);
}

// The mask: a painted face with dark eyes, a nose and a mouth, three plumes
// above, its place the middle of the face. Its face looks along -z, the way
// the mask's matrices turn it to look.
enum { K_FACE = 1, K_NOSE, K_PLUME_L, K_PLUME_M, K_PLUME_R };

static const unsigned char FACE[3] = {122, 98, 46}, BROW[3] = {120, 24, 14}, NOSE[3] = {96, 66, 30},
                           MOUTH[3] = {56, 8, 8}, CHEEK[3] = {18, 96, 108}, PLUME_SIDE[3] = {20, 110, 40},
                           PLUME_MIDDLE[3] = {128, 36, 20};

// The mask's size beside the hero, a little taller than the hero's head; the
// hub draws it 7.5 times over.
static const float MASK_SIZE = 0.8f;

static std::vector<Joint> MaskJoints(void)
{
    const KHVEC plume_lo = {-0.02f, 0, -0.01f}, plume_hi = {0.02f, 0.15f, 0.01f};
    std::vector<Joint> joints = {
        {"root", {0, 0, 0}, NO_PARENT, {}, {}, nullptr},
        {"face", {0, 0, 0}, ROOT, {}, {}, nullptr}, // its block below
        {"nose", {0, -0.07f, -0.02f}, K_FACE, {-0.02f, 0, -0.07f}, {0.02f, 0.07f, 0}, NOSE},
        {"plume_l", {0.06f, 0.12f, 0.005f}, K_FACE, plume_lo, plume_hi, PLUME_SIDE},
        {"plume_m", {0, 0.12f, 0.005f}, K_FACE, {-0.022f, 0, -0.01f}, {0.022f, 0.18f, 0.01f}, PLUME_MIDDLE},
        {"plume_r", {-0.06f, 0.12f, 0.005f}, K_FACE, plume_lo, plume_hi, PLUME_SIDE},
    };
    AddBlock(&joints, K_FACE, {-0.11f, 0.12f, -0.02f}, 0.04f,
             {{0.05f, {{0.22f, BROW}}},
              {0.05f, {{0.035f, FACE}, {0.06f, EYES}, {0.03f, FACE}, {0.06f, EYES}, {0.035f, FACE}}},
              {0.08f, {{0.03f, CHEEK}, {0.16f, FACE}, {0.03f, CHEEK}}},
              {0.035f, {{0.06f, FACE}, {0.1f, MOUTH}, {0.06f, FACE}}},
              {0.045f, {{0.22f, FACE}}}});
    for (Joint &joint : joints)
        for (KHVEC *v : {&joint.rest, &joint.lo, &joint.hi})
            *v = {v->x * MASK_SIZE, v->y * MASK_SIZE, v->z * MASK_SIZE};
    return joints;
}

// Its idle fans the plumes out and back and sways the middle one.
static std::string MaskClip(int)
{
    return JointClip(MaskJoints(), 2 * CLIP_END - 1,
                     {{K_PLUME_L, 2, {-0.3f, -0.5f, -0.3f}}, {K_PLUME_R, 2, {0.3f, 0.5f, 0.3f}},
                      {K_PLUME_M, 0, {-0.15f, 0.15f, -0.15f}}});
}

// A character's model, then a clip for every skeletal entry of its list and
// the shadow file naming them.
static bool AddCharacter(DatMembers *members, int character, const std::string &model,
                         const std::function<std::string(int)> &clip_of)
{
    const CharacterData &row = CData[character];
    std::string folder = std::string("chars\\") + row.path + "\\";
    members->push_back({folder + row.file + ".hgo", model});
    std::vector<ShdRecord> shadows = {{"rest", 1, 1}};
    for (const AnimList *entry = row.anim; entry && entry->file && entry->action >= 0; entry++) {
        if (!(entry->flags & ANIM_SKELETAL))
            continue;
        std::string clip = clip_of(entry->action);
        if (clip.empty()) {
            fprintf(stderr, "disc: no clip %s for character %d\n", entry->file, character);
            return false;
        }
        members->push_back({folder + entry->file + ".ani", clip});
        shadows.push_back({entry->file, 1, 1});
    }
    members->push_back({folder + row.file + ".shd", ShdFile(shadows)});
    return true;
}

bool CourseCharacterMembers(DatMembers *members)
{
    for (const FigureBuild &build : builds)
        if (!AddCharacter(members, build.character, FigureModel(build),
                          [&build](int action) { return FigureClip(build, action); }))
            return false;
    return AddCharacter(members, QUENIX, JointedModel(MenuCharacterJoints(), TurningBounds(MenuCharacterJoints()), nullptr),
                        MenuCharacterClip) &&
           AddCharacter(members, GUARDIAN, JointedModel(MaskJoints(), TurningBounds(MaskJoints()), nullptr), MaskClip);
}
