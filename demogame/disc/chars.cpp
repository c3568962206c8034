// The character archive: the jointed figures of boxes with arms and legs,
// each with its shadow file and its clips (hero 0, to stand, walk, run, jump
// and land; level 17's chaser, to run, skid, lose and win), then the
// vehicles and the courses' characters (figures.cpp).
#include "demogame/creature.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/figures.h"
#include "demogame/roster.h"
#include "kh3d/khanim.h"
#include "khcore/khfile.h"
#include "writers/datwrite.h"
#include "writers/scenewrite.h"
#include "writers/shdwrite.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

enum { HERO = 0, CLIP_END = 17, NO_PARENT = 255, FULL = 128 };

// A figure's joints in hierarchy order: each placed from its parent, its
// box about the joint.
struct FigureJoint {
    const char *name;
    KHVEC rest;
    int parent;
    KHVEC lo, hi;
    unsigned char colour[4];
};

// The joints every jointed figure has first, in this order; a figure may
// add its own after them.
enum { ROOT, HIPS, CHEST, HEAD, ARM_L, ARM_R, LEG_L, LEG_R };

static const FigureJoint hero_joints[] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 0.8f, 0}, ROOT, {-0.2f, -0.05f, -0.12f}, {0.2f, 0.15f, 0.12f}, {40, 50, 110, FULL}},
    {"chest", {0, 0.15f, 0}, HIPS, {-0.22f, 0, -0.13f}, {0.22f, 0.5f, 0.13f}, {120, 60, 20, FULL}},
    {"head", {0, 0.55f, 0}, CHEST, {-0.14f, 0, -0.14f}, {0.14f, 0.3f, 0.14f}, {110, 85, 60, FULL}},
    {"arm_l", {0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.5f, -0.07f}, {0.07f, 0.05f, 0.07f}, {110, 85, 60, FULL}},
    {"arm_r", {-0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.5f, -0.07f}, {0.07f, 0.05f, 0.07f}, {110, 85, 60, FULL}},
    {"leg_l", {0.1f, 0, 0}, HIPS, {-0.08f, -0.8f, -0.08f}, {0.08f, 0, 0.08f}, {30, 30, 90, FULL}},
    {"leg_r", {-0.1f, 0, 0}, HIPS, {-0.08f, -0.8f, -0.08f}, {0.08f, 0, 0.08f}, {30, 30, 90, FULL}},
};

// Level 17's chaser: a head taller than the hero and broad, a bright green
// hide that stands out against the dusk, a snout ahead and a tail behind
// that show which way it runs; limbs and tail darker, head and snout paler.
static const FigureJoint chaser_joints[] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 1.1f, 0}, ROOT, {-0.3f, -0.05f, -0.18f}, {0.3f, 0.2f, 0.18f}, {40, 110, 40, FULL}},
    {"chest", {0, 0.2f, 0}, HIPS, {-0.34f, 0, -0.2f}, {0.34f, 0.7f, 0.22f}, {40, 110, 40, FULL}},
    {"head", {0, 0.75f, 0.05f}, CHEST, {-0.2f, 0, -0.2f}, {0.2f, 0.38f, 0.2f}, {100, 125, 100, FULL}},
    {"arm_l", {0.44f, 0.6f, 0}, CHEST, {-0.1f, -0.75f, -0.1f}, {0.1f, 0.05f, 0.1f}, {20, 70, 20, FULL}},
    {"arm_r", {-0.44f, 0.6f, 0}, CHEST, {-0.1f, -0.75f, -0.1f}, {0.1f, 0.05f, 0.1f}, {20, 70, 20, FULL}},
    {"leg_l", {0.16f, 0, 0}, HIPS, {-0.12f, -1.1f, -0.12f}, {0.12f, 0, 0.12f}, {20, 70, 20, FULL}},
    {"leg_r", {-0.16f, 0, 0}, HIPS, {-0.12f, -1.1f, -0.12f}, {0.12f, 0, 0.12f}, {20, 70, 20, FULL}},
    {"snout", {0, 0.06f, 0.2f}, HEAD, {-0.13f, 0, 0}, {0.13f, 0.18f, 0.32f}, {100, 125, 100, FULL}},
    {"tail", {0, 0.05f, -0.18f}, HIPS, {-0.08f, -0.08f, -0.7f}, {0.08f, 0.08f, 0}, {20, 70, 20, FULL}},
};

// Swing of each limb about x at frames 1, 9 and 17, radians (negative
// carries a hanging limb forward), and the chest's lean (positive forward).
// Left and right limbs swing against each other unless together.
struct ClipPose {
    int action;
    float arm[3], leg[3], lean[3];
    bool together;
};

static const ClipPose hero_poses[] = {
    {ACT_IDLE, {0, 0.1f, 0}, {0, 0, 0}, {}, false},
    {ACT_WALK, {-0.4f, 0.4f, -0.4f}, {0.5f, -0.5f, 0.5f}, {}, false},
    {ACT_RUN, {-0.8f, 0.8f, -0.8f}, {0.9f, -0.9f, 0.9f}, {}, false},
    {ACT_JUMP, {-1.5f, -2.5f, -2.5f}, {0, -0.4f, -0.3f}, {}, true},
    {ACT_LAND, {-0.5f, -0.3f, 0}, {0, -0.6f, 0}, {}, true},
};

// The chaser runs leaning into its stride, skids braced and leaning back
// with its arms flung out, slumps when it loses and throws its arms up,
// rocking, when it wins.
static const ClipPose chaser_poses[] = {
    {ACT_RUN, {-0.8f, 0.8f, -0.8f}, {1.0f, -1.0f, 1.0f}, {0.3f, 0.4f, 0.3f}, false},
    {ACT_SKID, {-1.2f, -1.7f, -1.2f}, {-0.5f, -0.7f, -0.5f}, {-0.25f, -0.45f, -0.25f}, true},
    {ACT_LOSE, {0, -0.3f, 0.1f}, {0, -0.3f, -0.4f}, {0, 0.7f, 1.0f}, true},
    {ACT_WIN, {-2.4f, -3.0f, -2.4f}, {0, 0, 0}, {-0.1f, -0.3f, -0.1f}, true},
};

struct JointedFigure {
    int character;
    const FigureJoint *joints;
    int joint_count;
    const ClipPose *poses;
    int pose_count;
    std::vector<float> bounds;
};

static const JointedFigure jointed_figures[] = {
    {HERO, hero_joints, std::size(hero_joints), hero_poses, std::size(hero_poses),
     {1.8f, 0.4f, -0.3f, -0.3f, 0, 0.3f, 0.3f, 1.8f, 0, 0.9f, 0.9f}},
    {DRAGON, chaser_joints, std::size(chaser_joints), chaser_poses, std::size(chaser_poses),
     {2.5f, 0.9f, -0.9f, -0.9f, 0, 0.9f, 0.9f, 2.5f, 0, 1.25f, 1.25f}},
};

static std::string FigureModel(const JointedFigure &figure)
{
    std::string names;
    std::vector<int> name_refs;
    for (int j = 0; j < figure.joint_count; j++) {
        name_refs.push_back((int)names.size() + 1);
        names += std::string(figure.joints[j].name) + '\0';
    }
    HgoBody body;
    std::vector<KHVEC> world(figure.joint_count);
    std::vector<std::string> rigid;
    for (int j = 0; j < figure.joint_count; j++) {
        const FigureJoint &joint = figure.joints[j];
        KHVEC from = joint.parent == NO_PARENT ? KHVEC{0, 0, 0} : world[joint.parent];
        world[j] = {from.x + joint.rest.x, from.y + joint.rest.y, from.z + joint.rest.z};
        body.joints.push_back({joint.rest, {-world[j].x, -world[j].y, -world[j].z}, joint.parent, name_refs[j], 0});
        body.joint_map.push_back(j);
        std::vector<SourceVertex> vertices;
        std::vector<int> triangles;
        if (joint.colour[3])
            AddBox(&vertices, &triangles, joint.lo, joint.hi, joint.colour);
        rigid.push_back(vertices.empty() ? "" : ObjectRecord({MeshGeom(0, vertices, triangles)}));
    }
    body.layers = {{name_refs[ROOT], rigid, "", {}, ""}};
    body.bounds = figure.bounds;
    return ModelFile(VertexColourMaterialSet(FIGURE_DIFFUSE) + NameTable(names) + HgoBlock(body));
}

static KHANIMCURVE *SwingCurve(const float (&angles)[3], float sign)
{
    KHANIMCURVE *curve = KhAnimCurveCreate(3);
    curve->mask = 1u << 0 | 1u << 8 | 1u << 16;
    const float times[3] = {1, 9, 17};
    for (int k = 0; k < 3; k++)
        curve->keys[k] = {times[k], k < 2 ? 1.0f / (times[k + 1] - times[k]) : 0.0f, 0.0f, sign * angles[k]};
    return curve;
}

static bool Moves(const float (&angles)[3]) { return angles[0] != 0 || angles[1] != 0 || angles[2] != 0; }

static std::string ClipBytes(const JointedFigure &figure, const ClipPose &pose)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = CLIP_END;
    data->chunks[0] = KhAnimDataChunkCreate(figure.joint_count);
    for (int j = 0; j < figure.joint_count; j++) {
        KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
        set->flags = KHANIMSET_ROTATE;
        const KHVEC &rest = figure.joints[j].rest;
        const float constants[KHANIM_JOINT_CHANNELS] = {rest.x, rest.y, rest.z, 0, 0, 0, 1, 1, 1};
        memcpy(set->constants, constants, sizeof constants);
        bool arm = j == ARM_L || j == ARM_R, leg = j == LEG_L || j == LEG_R, leans = j == CHEST && Moves(pose.lean);
        float sign = (j == ARM_R || j == LEG_R) && !pose.together ? -1.0f : 1.0f;
        if (arm || leg || leans) {
            unsigned int marker = 0x7F7FFFFF;
            memcpy(&set->constants[KHANIM_ROTATE], &marker, sizeof marker);
            set->curves[KHANIM_ROTATE] = SwingCurve(leans ? pose.lean : arm ? pose.arm : pose.leg, sign);
        }
        data->chunks[0]->sets[j] = set;
    }
    KHFILE file = KhFileOpen("clip.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return WorkFileBytes("clip.ani");
}

// The clip file the character's list names for the action.
static const char *ClipFile(int character, int action)
{
    for (const AnimList *entry = CData[character].anim;
         entry && entry->file && entry->action >= 0 && entry->action < MAXACTIONS; entry++)
        if (entry->action == action && (entry->flags & ANIM_SKELETAL))
            return entry->file;
    return nullptr;
}

// The figure's model, a clip for each pose and the shadow file: one record
// at rest, then one a clip.
static bool JointedFigureMembers(const JointedFigure &figure, DatMembers *members)
{
    const CharacterData &row = CData[figure.character];
    std::string folder = std::string("chars\\") + row.path + "\\";
    members->push_back({folder + row.file + ".hgo", FigureModel(figure)});
    std::vector<ShdRecord> shadows = {{"rest", 1, 1}};
    for (int k = 0; k < figure.pose_count; k++) {
        const ClipPose &pose = figure.poses[k];
        const char *file = ClipFile(figure.character, pose.action);
        std::string clip = file ? ClipBytes(figure, pose) : "";
        if (clip.empty()) {
            fprintf(stderr, "disc: no clip for character %d's action %d\n", figure.character, pose.action);
            return false;
        }
        members->push_back({folder + file + ".ani", clip});
        shadows.push_back({file, 1, 1});
    }
    members->push_back({folder + row.file + ".shd", ShdFile(shadows)});
    return true;
}

bool WriteCharacters(const std::string &disc)
{
    DatMembers members;
    for (const JointedFigure &figure : jointed_figures)
        if (!JointedFigureMembers(figure, &members))
            return false;
    AddVehicleModels(&members);
    if (!CourseCharacterMembers(&members))
        return false;
    return WriteDiscFile(disc, "chars.dat", DatArchive(members));
}
