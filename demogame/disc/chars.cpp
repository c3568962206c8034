// The character archive: the jointed figures of boxes with arms and legs,
// each with its shadow file and its clips (both heroes in every move they
// make, hero 0's spin model and the arms he hangs by while spinning, level
// 17's chaser to run, skid, lose and win), then the vehicles and the
// courses' characters (figures.cpp).
#include "demogame/creature.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/figures.h"
#include "demogame/level.h"
#include "demogame/roster.h"
#include "kh3d/khanim.h"
#include "writers/datwrite.h"
#include "writers/scenewrite.h"
#include "writers/shdwrite.h"

#include <algorithm>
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

// The second hero: slimmer and a little shorter, green and white with grey
// arms.
static const FigureJoint pella_joints[] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 0.72f, 0}, ROOT, {-0.17f, -0.05f, -0.11f}, {0.17f, 0.14f, 0.11f}, {115, 115, 110, FULL}},
    {"chest", {0, 0.14f, 0}, HIPS, {-0.18f, 0, -0.12f}, {0.18f, 0.45f, 0.12f}, {30, 110, 50, FULL}},
    {"head", {0, 0.5f, 0}, CHEST, {-0.13f, 0, -0.13f}, {0.13f, 0.26f, 0.13f}, {120, 110, 90, FULL}},
    {"arm_l", {0.25f, 0.4f, 0}, CHEST, {-0.065f, -0.45f, -0.065f}, {0.065f, 0.05f, 0.065f}, {110, 110, 110, FULL}},
    {"arm_r", {-0.25f, 0.4f, 0}, CHEST, {-0.065f, -0.45f, -0.065f}, {0.065f, 0.05f, 0.065f}, {110, 110, 110, FULL}},
    {"leg_l", {0.09f, 0, 0}, HIPS, {-0.075f, -0.72f, -0.075f}, {0.075f, 0, 0.075f}, {20, 80, 35, FULL}},
    {"leg_r", {-0.09f, 0, 0}, HIPS, {-0.075f, -0.72f, -0.075f}, {0.075f, 0, 0.075f}, {20, 80, 35, FULL}},
};

// The arms hero 0 hangs by while he spins: his own arms, raised, and
// nothing else.
static const FigureJoint spin_arms_joints[] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 0.8f, 0}, ROOT, {}, {}, {}},
    {"chest", {0, 0.15f, 0}, HIPS, {}, {}, {}},
    {"head", {0, 0.55f, 0}, CHEST, {}, {}, {}},
    {"arm_l", {0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.05f, -0.07f}, {0.07f, 0.5f, 0.07f}, {110, 85, 60, FULL}},
    {"arm_r", {-0.3f, 0.45f, 0}, CHEST, {-0.07f, -0.05f, -0.07f}, {0.07f, 0.5f, 0.07f}, {110, 85, 60, FULL}},
    {"leg_l", {0.1f, 0, 0}, HIPS, {}, {}, {}},
    {"leg_r", {-0.1f, 0, 0}, HIPS, {}, {}, {}},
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

// A clip's pose: each channel at frames 1, 9 and 17, straight between, in
// radians but for the drop. Limbs swing about x (negative carries a hanging
// limb forward), left and right against each other unless together; spread
// and straddle take arms and legs out to the sides; the chest leans forward
// and banks to the hero's left; the hips tilt the whole body forward, turn
// it about its height and drop it (units).
typedef float Keys[3];

struct ClipPose {
    int action;
    Keys arm = {}, leg = {}, lean = {};
    bool together = false;
    Keys spread = {}, straddle = {}, bank = {}, tilt = {}, turn = {}, drop = {};
};

static constexpr float TAU = 6.2831853f;

// Hero 0 at every move his routine and the game's flow ask for: standing,
// moving, in the air, crouched, hanging, dying, idling and riding.
static const ClipPose hero_poses[] = {
    {.action = ACT_IDLE, .arm = {0, 0.1f, 0}},
    {.action = ACT_WALK, .arm = {-0.4f, 0.4f, -0.4f}, .leg = {0.5f, -0.5f, 0.5f}},
    {.action = ACT_RUN, .arm = {-0.8f, 0.8f, -0.8f}, .leg = {0.9f, -0.9f, 0.9f}, .lean = {0.2f, 0.2f, 0.2f}},
    {.action = ACT_SPRINT, .arm = {-1.3f, 1.2f, -1.3f}, .leg = {1.2f, -1.2f, 1.2f}, .lean = {0.5f, 0.5f, 0.5f}},
    {.action = ACT_TIPTOE, .arm = {-0.9f, -1.0f, -0.9f}, .leg = {0.3f, -0.3f, 0.3f}, .lean = {-0.15f, -0.15f, -0.15f},
     .together = true, .spread = {0.5f, 0.6f, 0.5f}, .drop = {0.06f, 0.06f, 0.06f}},
    {.action = ACT_WADE, .arm = {-0.3f, 0.3f, -0.3f}, .leg = {0.4f, -0.4f, 0.4f}, .lean = {0.25f, 0.25f, 0.25f},
     .spread = {0.9f, 1.0f, 0.9f}},
    {.action = ACT_RUN2, .arm = {-1.0f, 1.0f, -1.0f}, .leg = {1.1f, -1.1f, 1.1f}, .lean = {0.4f, 0.4f, 0.4f}},
    {.action = ACT_JUMP, .arm = {-1.5f, -2.5f, -2.5f}, .leg = {0, -0.4f, -0.3f}, .together = true},
    {.action = ACT_LAND, .arm = {-0.5f, -0.3f, 0}, .leg = {0, -0.6f, 0}, .together = true},
    {.action = ACT_STARJUMP, .spread = {1.5f, 2.4f, 2.4f}, .straddle = {0.3f, 0.6f, 0.6f}},
    {.action = ACT_SOMERSAULT, .arm = {-1.2f, -1.2f, -1.2f}, .leg = {-1.3f, -1.3f, -1.3f}, .together = true,
     .tilt = {0, TAU / 2, TAU}},
    {.action = ACT_SLAM, .arm = {-2.6f, -2.8f, -2.8f}, .leg = {-1.3f, -1.5f, -1.5f}, .lean = {0.3f, 0.3f, 0.3f},
     .together = true},
    {.action = ACT_SUPERSLAM, .leg = {-1.3f, -1.5f, -1.5f}, .lean = {0.3f, 0.3f, 0.3f}, .together = true,
     .spread = {1.4f, 2.2f, 2.2f}, .turn = {0, TAU / 2, TAU}},
    {.action = ACT_GETUP, .leg = {-1.0f, -0.5f, 0}, .lean = {0.5f, 0.25f, 0}, .together = true,
     .spread = {1.2f, 0.6f, 0}, .drop = {-0.4f, -0.2f, 0}},
    {.action = ACT_CROUCHDOWN, .arm = {0, -0.5f, -0.8f}, .leg = {0, -0.6f, -1.0f}, .lean = {0, 0.3f, 0.5f},
     .together = true, .drop = {0, -0.2f, -0.4f}},
    {.action = ACT_CROUCHIDLE, .arm = {-0.8f, -0.9f, -0.8f}, .leg = {-1.0f, -1.0f, -1.0f}, .lean = {0.5f, 0.55f, 0.5f},
     .together = true, .drop = {-0.4f, -0.42f, -0.4f}},
    {.action = ACT_CROUCHUP, .arm = {-0.8f, -0.5f, 0}, .leg = {-1.0f, -0.6f, 0}, .lean = {0.5f, 0.3f, 0},
     .together = true, .drop = {-0.4f, -0.2f, 0}},
    {.action = ACT_CRAWL, .arm = {-1.6f, -0.8f, -1.6f}, .leg = {0.3f, -0.3f, 0.3f}, .tilt = {1.2f, 1.2f, 1.2f},
     .drop = {-0.35f, -0.35f, -0.35f}},
    {.action = ACT_SLIDE, .arm = {0.8f, 1.0f, 1.0f}, .leg = {-0.3f, -0.3f, -0.3f}, .lean = {0.4f, 0.4f, 0.4f},
     .together = true, .tilt = {-1.2f, -1.2f, -1.2f}, .drop = {-0.5f, -0.5f, -0.5f}},
    {.action = ACT_HANG, .arm = {-3.0f, -3.0f, -3.0f}, .leg = {0.15f, -0.15f, 0.15f}, .together = true},
    {.action = ACT_PULL, .arm = {-3.0f, -3.0f, -3.0f}, .leg = {-1.4f, -1.5f, -1.4f}, .together = true},
    {.action = ACT_SWING, .arm = {-2.8f, -3.1f, -2.8f}, .leg = {0.4f, -0.4f, 0.4f}, .together = true},
    {.action = ACT_SKATE, .arm = {-0.3f, 0.3f, -0.3f}, .leg = {0.4f, -0.4f, 0.4f}, .lean = {0.3f, 0.3f, 0.3f},
     .spread = {1.1f, 1.2f, 1.1f}},
    {.action = ACT_SKID, .leg = {-0.4f, -0.4f, -0.4f}, .lean = {-0.4f, -0.4f, -0.4f}, .together = true,
     .spread = {1.4f, 1.8f, 1.4f}},
    // deaths: knocked off his feet (or out of the ball), drowning, and
    // rising away flapping
    {.action = ACT_DIE, .leg = {-0.2f, -0.3f, -0.3f}, .together = true, .spread = {0.3f, 1.2f, 1.4f},
     .tilt = {0, -0.9f, -1.5f}, .drop = {0, -0.3f, -0.62f}},
    {.action = ACT_DROWN, .arm = {-2.6f, -3.0f, -2.6f}, .leg = {0.3f, -0.3f, 0.3f}, .lean = {-0.2f, -0.2f, -0.2f}},
    {.action = ACT_FLY, .leg = {0.3f, 0.3f, 0.3f}, .together = true, .spread = {0.9f, 1.6f, 0.9f},
     .drop = {0, 0.3f, 0.6f}},
    // idles: an itch, a scratch, a sigh and watching the fruit
    {.action = ACT_IDLE00, .arm = {0, -0.6f, 0}, .lean = {0, 0.4f, 0}, .together = true, .spread = {0, 0.4f, 0}},
    {.action = ACT_IDLE01, .arm = {0, -1.2f, 0}, .bank = {0, 0.3f, 0}},
    {.action = ACT_IDLE02, .lean = {0, -0.3f, 0}, .together = true, .spread = {0, 0.4f, 0}, .drop = {0, -0.06f, 0}},
    {.action = ACT_IDLE03, .arm = {-1.3f, -1.3f, -1.3f}, .lean = {0, 0.2f, 0}, .together = true,
     .turn = {0, 0.6f, 0}},
    // on the glider: hanging from its bar, legs trailing, banking with it
    {.action = ACT_IDLE06, .arm = {-2.8f, -2.8f, -2.8f}, .leg = {0.4f, 0.4f, 0.4f}, .together = true},
    {.action = ACT_LEFT, .arm = {-2.8f, -2.8f, -2.8f}, .leg = {0.4f, 0.4f, 0.4f}, .together = true,
     .bank = {0.35f, 0.35f, 0.35f}},
    {.action = ACT_RIGHT, .arm = {-2.8f, -2.8f, -2.8f}, .leg = {0.4f, 0.4f, 0.4f}, .together = true,
     .bank = {-0.35f, -0.35f, -0.35f}},
};

// The second hero: his own moves, a roundhouse kick for his spin.
static const ClipPose pella_poses[] = {
    {.action = ACT_IDLE, .arm = {0, 0.1f, 0}},
    {.action = ACT_WALK, .arm = {-0.4f, 0.4f, -0.4f}, .leg = {0.5f, -0.5f, 0.5f}},
    {.action = ACT_RUN, .arm = {-0.8f, 0.8f, -0.8f}, .leg = {0.9f, -0.9f, 0.9f}, .lean = {0.2f, 0.2f, 0.2f}},
    {.action = ACT_JUMP, .arm = {-1.5f, -2.5f, -2.5f}, .leg = {0, -0.4f, -0.3f}, .together = true},
    {.action = ACT_JUMP2, .arm = {-2.8f, -2.8f, -2.8f}, .leg = {0, -0.3f, 0}, .together = true},
    {.action = ACT_LAND, .arm = {-0.5f, -0.3f, 0}, .leg = {0, -0.6f, 0}, .together = true},
    {.action = ACT_LAND2, .arm = {-0.6f, -0.4f, 0}, .leg = {-0.9f, -0.5f, 0}, .lean = {0.4f, 0.2f, 0},
     .together = true, .drop = {-0.35f, -0.15f, 0}},
    {.action = ACT_SOMERSAULT, .arm = {-1.2f, -1.2f, -1.2f}, .leg = {-1.3f, -1.3f, -1.3f}, .together = true,
     .tilt = {0, TAU / 2, TAU}},
    {.action = ACT_SPIN, .together = true, .spread = {1.3f, 1.4f, 1.3f}, .straddle = {0.7f, 0.8f, 0.7f},
     .turn = {0, TAU / 2, TAU}},
    {.action = ACT_SLAM, .arm = {-2.6f, -2.8f, -2.8f}, .leg = {-1.3f, -1.5f, -1.5f}, .lean = {0.3f, 0.3f, 0.3f},
     .together = true},
    {.action = ACT_GETUP, .leg = {-1.0f, -0.5f, 0}, .lean = {0.5f, 0.25f, 0}, .together = true,
     .spread = {1.2f, 0.6f, 0}, .drop = {-0.4f, -0.2f, 0}},
    {.action = ACT_DIE, .leg = {-0.2f, -0.3f, -0.3f}, .together = true, .spread = {0.3f, 1.2f, 1.4f},
     .tilt = {0, -0.9f, -1.5f}, .drop = {0, -0.3f, -0.55f}},
    {.action = ACT_DROWN, .arm = {-2.6f, -3.0f, -2.6f}, .leg = {0.3f, -0.3f, 0.3f}, .lean = {-0.2f, -0.2f, -0.2f}},
    {.action = ACT_IDLE00, .arm = {0, -1.4f, 0}, .lean = {0, 0.3f, 0}, .together = true},
    {.action = ACT_IDLE01, .arm = {0, -2.6f, 0}, .bank = {0, -0.25f, 0}},
    {.action = ACT_TRAPPED, .arm = {-2.8f, -2.8f, -2.8f}, .together = true},
    {.action = ACT_TRAPPEDSHAKE, .arm = {-2.8f, -2.8f, -2.8f}, .leg = {0.3f, -0.3f, 0.3f}, .together = true,
     .bank = {0.2f, -0.2f, 0.2f}},
};

// The spin model is the hero's own figure whirling with his arms out; the
// arms he hangs by while he spins are his arms alone, raised.
static const ClipPose spin_poses[] = {
    {.action = ACT_SPIN, .lean = {0.1f, 0.1f, 0.1f}, .together = true, .spread = {1.45f, 1.35f, 1.45f},
     .straddle = {0.2f, 0.25f, 0.2f}},
};

static const ClipPose spin_arms_poses[] = {
    {.action = ACT_HANG},
    {.action = ACT_PULL},
    {.action = ACT_SWING, .arm = {0, 0.15f, 0}},
};

// The chaser runs leaning into its stride, skids braced and leaning back
// with its arms flung out, slumps when it loses and throws its arms up,
// rocking, when it wins.
static const ClipPose chaser_poses[] = {
    {.action = ACT_RUN, .arm = {-0.8f, 0.8f, -0.8f}, .leg = {1.0f, -1.0f, 1.0f}, .lean = {0.3f, 0.4f, 0.3f}},
    {.action = ACT_SKID, .arm = {-1.2f, -1.7f, -1.2f}, .leg = {-0.5f, -0.7f, -0.5f}, .lean = {-0.25f, -0.45f, -0.25f},
     .together = true},
    {.action = ACT_LOSE, .arm = {0, -0.3f, 0.1f}, .leg = {0, -0.3f, -0.4f}, .lean = {0, 0.7f, 1.0f},
     .together = true},
    {.action = ACT_WIN, .arm = {-2.4f, -3.0f, -2.4f}, .leg = {0, 0, 0}, .lean = {-0.1f, -0.3f, -0.1f},
     .together = true},
};

struct JointedFigure {
    int character;
    const FigureJoint *joints;
    int joint_count;
    const ClipPose *poses;
    int pose_count;
    std::vector<float> bounds;
};

static const std::vector<float> HERO_BOUNDS = {1.8f, 0.4f, -0.3f, -0.3f, 0, 0.3f, 0.3f, 1.8f, 0, 0.9f, 0.9f};

static const JointedFigure jointed_figures[] = {
    {HERO, hero_joints, std::size(hero_joints), hero_poses, std::size(hero_poses), HERO_BOUNDS},
    {PELLA, pella_joints, std::size(pella_joints), pella_poses, std::size(pella_poses), HERO_BOUNDS},
    {SPINVROMP, hero_joints, std::size(hero_joints), spin_poses, std::size(spin_poses), HERO_BOUNDS},
    {SPINVROMPARMS, spin_arms_joints, std::size(spin_arms_joints), spin_arms_poses, std::size(spin_arms_poses),
     HERO_BOUNDS},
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

static bool Moves(const Keys &keys) { return keys[0] != 0 || keys[1] != 0 || keys[2] != 0; }

static std::string ClipBytes(const JointedFigure &figure, const ClipPose &pose)
{
    std::vector<KHVEC> rest;
    for (int j = 0; j < figure.joint_count; j++)
        rest.push_back(figure.joints[j].rest);
    const int X = 0, Y = 1, Z = 2;
    std::vector<ChannelKeys> keyed;
    // sign -1 mirrors the channel on the right side
    auto key = [&keyed](int joint, int channel, const Keys &keys, float sign = 1.0f, float offset = 0.0f) {
        if (Moves(keys))
            keyed.push_back(
                {joint, channel, {offset + sign * keys[0], offset + sign * keys[1], offset + sign * keys[2]}});
    };
    float against = pose.together ? 1.0f : -1.0f;
    key(ARM_L, KHANIM_ROTATE + X, pose.arm);
    key(ARM_R, KHANIM_ROTATE + X, pose.arm, against);
    key(LEG_L, KHANIM_ROTATE + X, pose.leg);
    key(LEG_R, KHANIM_ROTATE + X, pose.leg, against);
    key(ARM_L, KHANIM_ROTATE + Z, pose.spread);
    key(ARM_R, KHANIM_ROTATE + Z, pose.spread, -1.0f);
    key(LEG_L, KHANIM_ROTATE + Z, pose.straddle);
    key(LEG_R, KHANIM_ROTATE + Z, pose.straddle, -1.0f);
    key(CHEST, KHANIM_ROTATE + X, pose.lean);
    key(CHEST, KHANIM_ROTATE + Z, pose.bank);
    key(HIPS, KHANIM_ROTATE + X, pose.tilt);
    key(HIPS, KHANIM_ROTATE + Y, pose.turn);
    key(HIPS, KHANIM_TRANSLATE + Y, pose.drop, 1.0f, rest[HIPS].y);
    return KeyedClip(rest, CLIP_END, keyed);
}

// The levels the disc holds: the playable ones, the titles, the hub and
// game over.
static const int DISC_LEVELS[] = {0, 1, 12, 13, 17, LEVEL_TITLES, LEVEL_HUB, LEVEL_GAMEOVER};

// The skeletal entries of the character's lists that the disc's levels
// load, each file once.
static std::vector<const AnimList *> DiscEntries(int character)
{
    std::vector<const AnimList *> entries;
    for (int level : DISC_LEVELS)
        for (const AnimList *entry = LevelAnimList(character, level); entry && entry->file && ValidAction(entry->action);
             entry++) {
            bool listed = std::any_of(entries.begin(), entries.end(),
                                      [entry](const AnimList *e) { return strcmp(e->file, entry->file) == 0; });
            if ((entry->flags & ANIM_SKELETAL) && (entry->levbits & 1u << level) && !listed)
                entries.push_back(entry);
        }
    return entries;
}

static const ClipPose *PoseOf(const JointedFigure &figure, int action)
{
    for (int k = 0; k < figure.pose_count; k++)
        if (figure.poses[k].action == action)
            return &figure.poses[k];
    return nullptr;
}

// The figure's model, a clip for each skeletal entry of its list on the
// disc's levels and the shadow file: one record at rest, then one a clip.
static bool JointedFigureMembers(const JointedFigure &figure, DatMembers *members)
{
    const CharacterData &row = CData[figure.character];
    std::string folder = std::string("chars\\") + row.path + "\\";
    members->push_back({folder + row.file + ".hgo", FigureModel(figure)});
    std::vector<ShdRecord> shadows = {{"rest", 1, 1}};
    for (const AnimList *entry : DiscEntries(figure.character)) {
        const ClipPose *pose = PoseOf(figure, entry->action);
        if (!pose) {
            fprintf(stderr, "disc: no pose for character %d's action %d\n", figure.character, entry->action);
            return false;
        }
        members->push_back({folder + entry->file + ".ani", ClipBytes(figure, *pose)});
        shadows.push_back({entry->file, 1, 1});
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
