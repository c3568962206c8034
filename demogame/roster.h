// The character roster: every animated thing by character id, the action
// ids its animation lists play, the heroes' move tunings, and the loader
// that reads a level's characters from the character archive.
#pragma once

#include "demogame/creature.h"

// The character ids that code names.
enum {
    VROMP = 0,
    PELLA = 1,
    QUENIX = 2,
    GUARDIAN = 3, // the mask
    ANGEL = 7,    // carries hero 0 away when he is killed on foot
    SPINVROMP = 8,
    SPINVROMPARMS = 9,
    BODY_PARTS = 10, // hero 0 blown up or fallen apart
    FEATHERS = 11,
    MONKEY = 17,
    BANANA = 18,
    CRAB = 24,
    SUBMARINE = 32,
    GLIDER = 54,
    KNIGHT = 57,
    GYRO = 59,
    KOICARP = 60,
    FLAMINGO = 64,
    DRAGON = 66,
    HOVABLIMP = 67,
    MECH = 68,
    BERRIX = 69,
    ICECUBE = 79,
    ORVIXSPHERE = 85,
    VROMPSKELETON = 86,
};

enum {
    ACT_ATTACK,
    ACT_ATTACK2,
    ACT_CRAWL,
    ACT_CROUCHDOWN,
    ACT_CROUCHIDLE,
    ACT_CROUCHUP,
    ACT_DIE,
    ACT_DIE2,
    ACT_DOWN,
    ACT_DROWN,
    ACT_EXPLODE,
    ACT_FALL,
    ACT_FILL,
    ACT_FLY,
    ACT_GETUP,
    ACT_HANG,
    ACT_HOP,
    ACT_IDLE,
    ACT_IDLE00,
    ACT_IDLE01,
    ACT_IDLE02,
    ACT_IDLE03,
    ACT_IDLE04,
    ACT_IDLE05,
    ACT_IDLE06,
    ACT_IDLE07,
    ACT_IN,
    ACT_JUMP,
    ACT_JUMP2,
    ACT_LAND,
    ACT_LAND2,
    ACT_LEFT,
    ACT_LOSE,
    ACT_OPEN,
    ACT_OUT,
    ACT_PULL,
    ACT_PUSH,
    ACT_RIGHT,
    ACT_RUN,
    ACT_RUN2,
    ACT_RUNNINGJUMP,
    ACT_SHAKE,
    ACT_SIT,
    ACT_SKATE,
    ACT_SKID,
    ACT_SLAM,
    ACT_SLEEP,
    ACT_SLIDE,
    ACT_SOMERSAULT,
    ACT_SPENT,
    ACT_SPIN,
    ACT_SPIN2,
    ACT_SPRINT,
    ACT_STARJUMP,
    ACT_SUPERSLAM,
    ACT_SWIM,
    ACT_SWING,
    ACT_TIPTOE,
    ACT_TRAPPED,
    ACT_TRAPPEDSHAKE,
    ACT_TURN,
    ACT_UP,
    ACT_WADE,
    ACT_WAIT,
    ACT_WALK,
    ACT_WIN,
    ACT_FLYZOFFA,
};
static_assert(ACT_FLYZOFFA == MAXACTIONS - 1, "the last action id");

enum { JUMP_STAR = 0, JUMP_NORMAL = 1, JUMP_STANDING = 2, JUMP_HIGH = 3 };

// AnimList flags
enum {
    ANIM_LOOP = 0x1,
    ANIM_SKELETAL = 0x2,  // a ".ani" file
    ANIM_BLENDSHAPE = 0x4, // a ".bsa" file
    ANIM_IDLE = 0x8,      // may be chosen as a random idle
    ANIM_SPEEDVAL = 0x10, // the rate also follows the caller's speed value
};

extern AnimList VrompAnim[], VrompAnim_GLIDER[], VrompAnim_ORVIXSPHERE[], PellaAnim[];
extern MoveInfo DefaultMoveInfo, VrompMoveInfo, PellaMoveInfo;

static inline bool ValidAction(int action) { return (unsigned)action < MAXACTIONS; }
// The action's name in lower case ("idle", "walk", "skate"), "none" for an
// id outside the list.
const char *ActionName(int action);

// The current level's characters into CModel and CRemap, with the
// animations the level needs; then the heroes' move timings from them.
void LoadCharacterModels(void);
// The list the character's animations come from on the level: hero 0 has
// his own on the glider and the sphere levels.
AnimList *LevelAnimList(int character, int level);
// The character's loaded model, null when it is not loaded.
CharacterModel *LoadedModel(int character);
// Seconds of the action's skeletal clip; 0 without one.
float ModelAnimDuration(int character, int action);
