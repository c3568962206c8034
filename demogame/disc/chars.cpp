// The character archive: the jointed figures of boxes with arms and legs,
// each with its shadow file and its clips (both heroes in every move they
// make, hero 0's spin model and the arms he hangs by while spinning, the
// angel and the pieces his deaths show, level 17's chaser to run, skid,
// lose and win), then the vehicles and the courses' characters
// (figures.cpp).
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
#include <cmath>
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

// The angel that carries hero 0 away when he is killed on foot: the hero's
// skeleton bare but for white wings on his back and a golden halo over his
// head, drawn over his body on the same place and clip time.
enum { WING_L = LEG_R + 1, WING_R };
static const FigureJoint angel_joints[] = {
    {"root", {0, 0, 0}, NO_PARENT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    {"hips", {0, 0.8f, 0}, ROOT, {}, {}, {}},
    {"chest", {0, 0.15f, 0}, HIPS, {}, {}, {}},
    {"head", {0, 0.55f, 0}, CHEST, {}, {}, {}},
    {"arm_l", {0.3f, 0.45f, 0}, CHEST, {}, {}, {}},
    {"arm_r", {-0.3f, 0.45f, 0}, CHEST, {}, {}, {}},
    {"leg_l", {0.1f, 0, 0}, HIPS, {}, {}, {}},
    {"leg_r", {-0.1f, 0, 0}, HIPS, {}, {}, {}},
    {"wing_l", {0.06f, 0.38f, -0.16f}, CHEST, {0, -0.12f, -0.02f}, {0.6f, 0.3f, 0.02f}, {125, 125, 128, FULL}},
    {"wing_r", {-0.06f, 0.38f, -0.16f}, CHEST, {-0.6f, -0.12f, -0.02f}, {0, 0.3f, 0.02f}, {125, 125, 128, FULL}},
    {"halo_front", {0, 0.42f, 0.13f}, HEAD, {-0.17f, 0, 0}, {0.17f, 0.035f, 0.04f}, {128, 105, 15, FULL}},
    {"halo_back", {0, 0.42f, -0.17f}, HEAD, {-0.17f, 0, 0}, {0.17f, 0.035f, 0.04f}, {128, 105, 15, FULL}},
    {"halo_left", {0.13f, 0.42f, 0}, HEAD, {0, 0, -0.13f}, {0.04f, 0.035f, 0.13f}, {128, 105, 15, FULL}},
    {"halo_right", {-0.17f, 0.42f, 0}, HEAD, {0, 0, -0.13f}, {0.04f, 0.035f, 0.13f}, {128, 105, 15, FULL}},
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

// A clip's pose: each channel keyed evenly from frame 1 to 17 (three keys,
// or more for a faster rhythm: 5, 9 or 17), smoothly between, in radians
// but for the drop. Limbs swing about x (negative carries a hanging limb
// forward), left and right against each other unless together; spread and
// straddle take arms and legs out to the sides; the chest leans forward and
// banks to the hero's left; the hips tilt the whole body forward, roll it
// over to his left, turn it about its height and drop it (units); wings
// beat up (the angel's only).
typedef std::vector<float> Keys;

struct ClipPose {
    int action;
    Keys arm = {}, leg = {}, lean = {};
    bool together = false;
    Keys spread = {}, straddle = {}, bank = {}, tilt = {}, roll = {}, turn = {}, drop = {}, beat = {};
};

static constexpr float TAU = 6.2831853f;

// Killed on foot, hero 0 rises away beating his arms, four beats, with the
// angel's wings (character 7) beating on his back in step: the angel's clip
// is this one with the wings keyed too.
static const ClipPose ANGEL_RISING = {.action = ACT_FLY,
                                      .leg = {0.3f, 0.3f, 0.3f},
                                      .together = true,
                                      .spread = {0.9f, 1.7f, 0.9f, 1.7f, 0.9f, 1.7f, 0.9f, 1.7f, 0.9f},
                                      .drop = {0, 0.45f, 0.9f}};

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
    // deaths: knocked off his feet (the ball's: thrown over sideways onto
    // his side, clear of the floor, since a fall back towards the camera
    // behind the ball reads as him standing on his head), drowning, and
    // rising away as an angel
    {.action = ACT_DIE, .leg = {-0.2f, -0.3f, -0.3f}, .together = true, .spread = {0.3f, 1.7f, 0.6f, 1.5f, 0.3f},
     .straddle = {0, 0.3f, 0.35f}, .roll = {0, 0.8f, 1.5f}, .drop = {0, -0.3f, -0.56f}},
    {.action = ACT_DROWN, .arm = {-2.6f, -3.0f, -2.6f}, .leg = {0.3f, -0.3f, 0.3f}, .lean = {-0.2f, -0.2f, -0.2f}},
    ANGEL_RISING,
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
    // killed he is thrown over sideways, arms flailing, and lies on his side:
    // the on-foot death faces the camera, so a fall back would be lost to it
    {.action = ACT_DIE, .leg = {-0.2f, -0.3f, -0.3f}, .together = true, .spread = {0.3f, 1.7f, 0.6f, 1.5f, 0.3f},
     .straddle = {0, 0.3f, 0.35f}, .roll = {0, 0.8f, 1.5f}, .drop = {0, -0.3f, -0.55f}},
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

static ClipPose WithBeat(ClipPose pose, const Keys &beat)
{
    pose.beat = beat;
    return pose;
}

// The wings up as his arms come up.
static const ClipPose angel_poses[] = {
    WithBeat(ANGEL_RISING, {-0.25f, 0.6f, -0.25f, 0.6f, -0.25f, 0.6f, -0.25f, 0.6f, -0.25f}),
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

struct JointedFigure;
// The figure's clip of an action; empty when it has none.
typedef std::string (*FigureClip)(const JointedFigure &figure, int action);
static std::string PosedClip(const JointedFigure &figure, int action);

struct JointedFigure {
    int character;
    const FigureJoint *joints;
    int joint_count;
    const ClipPose *poses;
    int pose_count;
    std::vector<float> bounds;
    FigureClip clip = PosedClip;
};

static const std::vector<float> HERO_BOUNDS = {1.8f, 0.4f, -0.3f, -0.3f, 0, 0.3f, 0.3f, 1.8f, 0, 0.9f, 0.9f};
// Room for the parts thrown about and the angel risen with its wings.
static const std::vector<float> SCATTER_BOUNDS = {3.0f, 1.0f, -2.0f, -0.1f, -2.0f, 2.0f, 2.6f, 2.0f, -0.1f, 2.7f, 2.0f};

// Hero 0 in pieces (character 10): each of his boxes a joint of its own
// off the root, at its place in his standing figure, so that the pieces
// start as him and then go their own ways.
static std::vector<FigureJoint> LooseParts(const FigureJoint *joints, int count)
{
    std::vector<FigureJoint> parts(joints, joints + count);
    std::vector<KHVEC> world(count);
    for (int j = 0; j < count; j++) {
        KHVEC from = joints[j].parent == NO_PARENT ? KHVEC{0, 0, 0} : world[joints[j].parent];
        world[j] = {from.x + joints[j].rest.x, from.y + joints[j].rest.y, from.z + joints[j].rest.z};
        if (joints[j].parent != NO_PARENT) {
            parts[j].parent = ROOT;
            parts[j].rest = world[j];
        }
    }
    return parts;
}

static const std::vector<FigureJoint> body_parts_joints = LooseParts(hero_joints, std::size(hero_joints));

// A piece's flight: its speed at the start (units a clip frame), the axis
// it turns about (0 x, 2 z) and its whole turn (radians), done when it
// lands.
struct PieceFlight {
    KHVEC vel;
    int axis;
    float turn;
};

// The pieces' flights from hips to right leg (hero_joints' order).
struct Scatter {
    int action;
    float end, gravity; // gravity: units a clip frame squared
    PieceFlight pieces[LEG_R];
};

static constexpr float QUARTER = TAU / 4;

static const Scatter scatters[] = {
    // blown up: thrown up and wide, tumbling, down by the end of the clip
    {ACT_EXPLODE,
     17,
     0.024f,
     {{{0, 0.05f, -0.035f}, 0, -QUARTER},
      {{0.01f, 0.07f, -0.05f}, 0, -QUARTER - TAU},
      {{-0.02f, 0.1f, 0.04f}, 2, QUARTER + TAU},
      {{0.08f, 0.07f, 0.02f}, 2, QUARTER + TAU},
      {{-0.08f, 0.065f, -0.02f}, 2, -QUARTER - TAU},
      {{0.05f, 0.05f, 0.05f}, 0, -QUARTER - TAU},
      {{-0.05f, 0.05f, -0.04f}, 0, QUARTER + TAU}}},
    // falls apart: the pieces drop where he stood, chest on its back, head
    // rolled over, limbs flat
    {ACT_FALL,
     17,
     0.016f,
     {{{0, 0, 0}, 0, 0},
      {{0, 0.005f, -0.012f}, 0, -QUARTER},
      {{0.012f, 0.01f, 0.015f}, 2, -QUARTER},
      {{0.015f, 0, 0}, 2, QUARTER},
      {{-0.015f, 0, 0}, 2, -QUARTER},
      {{0.005f, 0, 0.01f}, 0, -QUARTER},
      {{-0.005f, 0, 0.01f}, 0, -QUARTER}}},
};

// The height of a joint whose box, turned by angle about axis, rests on the
// ground.
static float RestingHeight(const FigureJoint &joint, int axis, float angle)
{
    float c = std::cos(angle), s = std::sin(angle), lowest = 0;
    bool first = true;
    for (int corner = 0; corner < 8; corner++) {
        KHVEC p = {corner & 1 ? joint.hi.x : joint.lo.x, corner & 2 ? joint.hi.y : joint.lo.y,
                   corner & 4 ? joint.hi.z : joint.lo.z};
        float y = axis == 0 ? p.y * c - p.z * s : axis == 2 ? p.x * s + p.y * c : p.y;
        lowest = first ? y : std::fmin(lowest, y);
        first = false;
    }
    return -lowest;
}

// The pieces each thrown from its place and falling to rest on the ground,
// turning as they fly; keyed every few frames.
static std::string ScatterClip(const JointedFigure &figure, int action)
{
    const Scatter *scatter = nullptr;
    for (const Scatter &s : scatters)
        if (s.action == action)
            scatter = &s;
    if (!scatter)
        return "";
    enum { KEYS = 9 };
    float step = (scatter->end - 1.0f) / (KEYS - 1);
    std::vector<KHVEC> rest;
    for (int j = 0; j < figure.joint_count; j++)
        rest.push_back(figure.joints[j].rest);
    std::vector<ChannelKeys> keyed;
    for (int j = HIPS; j <= LEG_R; j++) {
        const PieceFlight &f = scatter->pieces[j - HIPS];
        const KHVEC &from = rest[j];
        float ground = RestingHeight(figure.joints[j], f.axis, f.turn), g = scatter->gravity;
        // the frames until it lands: from + vel t - g t^2 / 2 = ground
        float landed = (f.vel.y + std::sqrt(f.vel.y * f.vel.y + 2 * g * (from.y - ground))) / g;
        ChannelKeys x = {j, KHANIM_TRANSLATE + 0, {}}, y = {j, KHANIM_TRANSLATE + 1, {}},
                    z = {j, KHANIM_TRANSLATE + 2, {}}, turn = {j, KHANIM_ROTATE + f.axis, {}};
        for (int k = 0; k < KEYS; k++) {
            float t = std::fmin(step * (float)k, landed);
            x.keys.push_back(from.x + f.vel.x * t);
            y.keys.push_back(t < landed ? from.y + f.vel.y * t - g * t * t / 2 : ground);
            z.keys.push_back(from.z + f.vel.z * t);
            turn.keys.push_back(f.turn * t / landed);
        }
        keyed.insert(keyed.end(), {x, y, z});
        if (f.turn != 0)
            keyed.push_back(turn);
    }
    return KeyedClip(rest, scatter->end, keyed);
}

static const JointedFigure jointed_figures[] = {
    {HERO, hero_joints, std::size(hero_joints), hero_poses, std::size(hero_poses), HERO_BOUNDS},
    {PELLA, pella_joints, std::size(pella_joints), pella_poses, std::size(pella_poses), HERO_BOUNDS},
    {SPINVROMP, hero_joints, std::size(hero_joints), spin_poses, std::size(spin_poses), HERO_BOUNDS},
    {SPINVROMPARMS, spin_arms_joints, std::size(spin_arms_joints), spin_arms_poses, std::size(spin_arms_poses),
     HERO_BOUNDS},
    {DRAGON, chaser_joints, std::size(chaser_joints), chaser_poses, std::size(chaser_poses),
     {2.5f, 0.9f, -0.9f, -0.9f, 0, 0.9f, 0.9f, 2.5f, 0, 1.25f, 1.25f}},
    {ANGEL, angel_joints, std::size(angel_joints), angel_poses, std::size(angel_poses), SCATTER_BOUNDS},
    {BODY_PARTS, body_parts_joints.data(), (int)body_parts_joints.size(), nullptr, 0, SCATTER_BOUNDS, ScatterClip},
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

static bool Moves(const Keys &keys)
{
    return std::any_of(keys.begin(), keys.end(), [](float k) { return k != 0; });
}

static std::string ClipBytes(const JointedFigure &figure, const ClipPose &pose)
{
    std::vector<KHVEC> rest;
    for (int j = 0; j < figure.joint_count; j++)
        rest.push_back(figure.joints[j].rest);
    const int X = 0, Y = 1, Z = 2;
    std::vector<ChannelKeys> keyed;
    // sign -1 mirrors the channel on the right side
    auto key = [&keyed](int joint, int channel, const Keys &keys, float sign = 1.0f, float offset = 0.0f) {
        if (!Moves(keys))
            return;
        Keys values;
        for (float k : keys)
            values.push_back(offset + sign * k);
        keyed.push_back({joint, channel, values});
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
    key(HIPS, KHANIM_ROTATE + Z, pose.roll);
    key(HIPS, KHANIM_ROTATE + Y, pose.turn);
    key(HIPS, KHANIM_TRANSLATE + Y, pose.drop, 1.0f, rest[HIPS].y);
    if (Moves(pose.beat)) {
        key(WING_L, KHANIM_ROTATE + Z, pose.beat);
        key(WING_R, KHANIM_ROTATE + Z, pose.beat, -1.0f);
    }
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

static std::string PosedClip(const JointedFigure &figure, int action)
{
    for (int k = 0; k < figure.pose_count; k++)
        if (figure.poses[k].action == action)
            return ClipBytes(figure, figure.poses[k]);
    return "";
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
        std::string clip = figure.clip(figure, entry->action);
        if (clip.empty()) {
            fprintf(stderr, "disc: no clip for character %d's action %d\n", figure.character, entry->action);
            return false;
        }
        members->push_back({folder + entry->file + ".ani", clip});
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
