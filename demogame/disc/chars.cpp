// The character archive: hero 0, a jointed figure of boxes with its shadow
// file and the clips it needs to stand, walk, run, jump and land, then the
// courses' characters (figures.cpp).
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

enum { HERO = 0, CLIP_END = 17, NO_PARENT = 255, FULL = 128 };

// The figure's joints in hierarchy order: each placed from its parent, its
// box about the joint.
struct FigureJoint {
    const char *name;
    KHVEC rest;
    int parent;
    KHVEC lo, hi;
    unsigned char colour[4];
};

enum { ROOT, HIPS, CHEST, HEAD, ARM_L, ARM_R, LEG_L, LEG_R, JOINTS };

static const FigureJoint figure[JOINTS] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 0.8f, 0}, ROOT, {-0.2f, -0.05f, -0.12f}, {0.2f, 0.15f, 0.12f}, {40, 50, 110, FULL}},
    {"chest", {0, 0.15f, 0}, HIPS, {-0.22f, 0, -0.13f}, {0.22f, 0.5f, 0.13f}, {120, 60, 20, FULL}},
    {"head", {0, 0.55f, 0}, CHEST, {-0.14f, 0, -0.14f}, {0.14f, 0.3f, 0.14f}, {110, 85, 60, FULL}},
    {"arm_l", {0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.5f, -0.07f}, {0.07f, 0.05f, 0.07f}, {110, 85, 60, FULL}},
    {"arm_r", {-0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.5f, -0.07f}, {0.07f, 0.05f, 0.07f}, {110, 85, 60, FULL}},
    {"leg_l", {0.1f, 0, 0}, HIPS, {-0.08f, -0.8f, -0.08f}, {0.08f, 0, 0.08f}, {30, 30, 90, FULL}},
    {"leg_r", {-0.1f, 0, 0}, HIPS, {-0.08f, -0.8f, -0.08f}, {0.08f, 0, 0.08f}, {30, 30, 90, FULL}},
};

static std::string FigureModel(void)
{
    std::string names;
    std::vector<int> name_refs;
    for (const FigureJoint &joint : figure) {
        name_refs.push_back((int)names.size() + 1);
        names += std::string(joint.name) + '\0';
    }
    HgoBody body;
    KHVEC world[JOINTS];
    std::vector<std::string> rigid;
    for (int j = 0; j < JOINTS; j++) {
        const FigureJoint &joint = figure[j];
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
    body.bounds = {1.8f, 0.4f, -0.3f, -0.3f, 0, 0.3f, 0.3f, 1.8f, 0, 0.9f, 0.9f};
    return ModelFile(VertexColourMaterialSet() + NameTable(names) + HgoBlock(body));
}

// Swing of each limb about x at frames 1, 9 and 17, radians.
struct ClipPose {
    int action;
    float arm[3], leg[3];
};

static const ClipPose poses[] = {
    {ACT_IDLE, {0, 0.1f, 0}, {0, 0, 0}},
    {ACT_WALK, {-0.4f, 0.4f, -0.4f}, {0.5f, -0.5f, 0.5f}},
    {ACT_RUN, {-0.8f, 0.8f, -0.8f}, {0.9f, -0.9f, 0.9f}},
    {ACT_JUMP, {-1.5f, -2.5f, -2.5f}, {0, -0.4f, -0.3f}},
    {ACT_LAND, {-0.5f, -0.3f, 0}, {0, -0.6f, 0}},
};

static KHANIMCURVE *SwingCurve(const float (&angles)[3], float sign)
{
    KHANIMCURVE *curve = KhAnimCurveCreate(3);
    curve->mask = 1u << 0 | 1u << 8 | 1u << 16;
    const float times[3] = {1, 9, 17};
    for (int k = 0; k < 3; k++)
        curve->keys[k] = {times[k], k < 2 ? 1.0f / (times[k + 1] - times[k]) : 0.0f, 0.0f, sign * angles[k]};
    return curve;
}

static std::string ClipBytes(const ClipPose &pose)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = CLIP_END;
    data->chunks[0] = KhAnimDataChunkCreate(JOINTS);
    for (int j = 0; j < JOINTS; j++) {
        KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
        set->flags = KHANIMSET_ROTATE;
        const float constants[KHANIM_JOINT_CHANNELS] = {figure[j].rest.x, figure[j].rest.y, figure[j].rest.z, 0, 0, 0, 1, 1, 1};
        memcpy(set->constants, constants, sizeof constants);
        // Left and right limbs swing against each other.
        bool arm = j == ARM_L || j == ARM_R, leg = j == LEG_L || j == LEG_R;
        float sign = j == ARM_R || j == LEG_R ? -1.0f : 1.0f;
        if (arm || leg) {
            unsigned int marker = 0x7F7FFFFF;
            memcpy(&set->constants[KHANIM_ROTATE], &marker, sizeof marker);
            set->curves[KHANIM_ROTATE] = SwingCurve(arm ? pose.arm : pose.leg, pose.action == ACT_JUMP || pose.action == ACT_LAND ? 1.0f : sign);
        }
        data->chunks[0]->sets[j] = set;
    }
    KHFILE file = KhFileOpen("clip.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return WorkFileBytes("clip.ani");
}

// The clip file the hero's list names for the action.
static const char *ClipFile(int action)
{
    for (const AnimList *entry = CData[HERO].anim; entry && entry->file && entry->action >= 0 && entry->action < MAXACTIONS;
         entry++)
        if (entry->action == action && (entry->flags & ANIM_SKELETAL))
            return entry->file;
    return nullptr;
}

bool WriteCharacters(const std::string &disc)
{
    const CharacterData &hero = CData[HERO];
    std::string folder = std::string("chars\\") + hero.path + "\\";
    DatMembers members = {{folder + hero.file + ".hgo", FigureModel()}};
    // The shadow: one record at rest, then one a clip.
    std::vector<ShdRecord> shadows = {{"rest", 1, 1}};
    for (const ClipPose &pose : poses) {
        const char *file = ClipFile(pose.action);
        std::string clip = file ? ClipBytes(pose) : "";
        if (clip.empty()) {
            fprintf(stderr, "disc: no clip for action %d\n", pose.action);
            return false;
        }
        members.push_back({folder + file + ".ani", clip});
        shadows.push_back({file, 1, 1});
    }
    members.push_back({folder + hero.file + ".shd", ShdFile(shadows)});
    AddVehicleModels(&members);
    if (!CourseCharacterMembers(&members))
        return false;
    return WriteDiscFile(disc, "chars.dat", DatArchive(members));
}
