// The creature types and their command scripts; see ai_scripts.h. A script
// sets its creature up, then runs labelled states that arm watchers, start a
// timed move and block on AI_GO. AI_INIT's argument is the spawn point.
#include "demogame/ai_scripts.h"

#include "demogame/ai.h"
#include "demogame/game_obj.h"
#include "demogame/player.h"
#include "demogame/projectile.h"
#include "demogame/roster.h"

// Set by the scripts whose creature walks, slides, tracks or comes out on the terrain:
// AI_TERR_PROBE is paired with AI_TERR_GROUND. The turtle and the bat take the probe alone, and
// the parrot swaps the ground bit for AI_TERR_RISE and then AI_TERR_HEIGHT once it takes off.
// Creatures that stay put use 0 and keep the height that AI_GROUND_SAMPLE and AI_POS_GROUND gave
// them in the set-up, so a script that adds a move over the ground must set this before its AI_GO.
enum { TERR_GROUNDED = AI_TERR_PROBE | AI_TERR_GROUND };

// the labels of the states
enum { ST_ATTACK = 97, ST_WALK = 98, ST_STAND = 100, ST_RECOVER = 105, ST_FOLLOW = 109, ST_WAIT = 119 };

// A mask with bit n for locator n: 1 is locator 0, and 1 | 2 = 3 is locators 0 and 1. AI_HAZARD
// takes the mask with a size, 0.15 for the crab and 0.1 for the others. Mask 0 with size 0 turns
// the hurting off again, which the crab, the gong bonger and the flamingo do when they go back to
// idling. A new state that follows an attack has to do the same, or the locators go on hurting.
enum { LOCATOR_0 = 1, LOCATORS_0_1 = 3 }; // hurting locator bits
// Arguments of AI_DEBRIS. The ninja scripts issue the two as a pair, smoke first, at each
// appearance and each vanishing. In NINJA_SPRING_OUT they come after AI_POS_POINT has moved the
// creature to its new point and before AI_SHOW.
enum { DEBRIS_NINJA_EXPLODE = 9, DEBRIS_NINJA_SMOKE = 10 };
// attack 1 hurts by touch; the belly slide hits as a spin does. Defence bits
// are the attacks that kill, with DEFENCE_FLIES.
enum { ATTACK_TOUCH = 1, ATTACK_BELLY_SLIDE = ATTACK_SPIN };
// Masks, so they compare bit by bit: 510 is 0x1FE, bits 1 to 8; 412 is 0x19C, bits 2, 3, 4, 7 and
// 8; 384 is 0x180, bits 7 and 8. Each smaller set lies inside the larger one, so what kills a
// sliding penguin also kills a knight, and what kills a knight also kills a creature with the
// usual defence. The turtle uses 0, which leaves no attack that kills it.
enum { DEFENCE_USUAL = 510, DEFENCE_SLIDING = 384, DEFENCE_KNIGHT = 412 };
// Arguments of AI_SOUND, which does not block: the script goes straight on to the next command.
// When a sound is heard therefore depends on which AI_GO it stands before or after, so moving one
// across an AI_GO shifts it by that whole wait.
enum {
    // Played with AI_KABOOM, after the 41 frames of the attack have passed.
    SFX_MONKEY_THROW = 17,
    // Played at the start of the attack, before the 41-frame wait, so it comes ahead of
    // SFX_MONKEY_THROW in each throw.
    SFX_MONKEY_CALL = 23,
    // Played after the last AI_GO of the parrot's script, so it marks the end of the dive,
    // together with the blast, and not its beginning.
    SFX_PARROT_DIVE = 24,
    // Played once, when the player first comes within 5 and the parrot leaves the ground.
    SFX_PARROT_CALL = 25,
    // Belongs to the swing and not to the ring: it is issued before the 41-frame wait, while
    // AI_GONG_START comes after it.
    SFX_GONG_SWING = 39,
    // Issued after the test for a dying player, so a knight that goes to ST_STAND instead of
    // swinging makes no sound.
    SFX_KNIGHT_SWING = 40,
    SFX_NINJA_APPEAR = 44,
    SFX_NINJA_VANISH = 45,
    SFX_NINJA_THROW = 46,
    // Played by the stalking ninja once its ACT_IN animation has run to the end, at the start of
    // the single idle play before it vanishes.
    SFX_NINJA_LAUGH = 47,
};
// Angles are 16-bit, with 65536 to the full turn, so a quarter is 65536 / 4 = 16384. The crab and
// the knight add it with AI_TURN right after AI_FACE_POINT, which leaves them sideways to the line
// between their points. It has to come second, since facing a point sets the angle that the turn
// is added to.
static const short QUARTER_TURN = 16384;
// The bits 0x8000 are -32768 as a short and 32768 when read unsigned, half of the 65536 values 16
// bits can hold. The cast is there because 32768 does not fit in the signed argument of a command.
// The koi carp passes it to AI_ROTSPEED_FLIP at the top of its loop, so the sense of its turning
// is drawn again on each pass.
static const short HALF_CHANCE = (short)0x8000; // read unsigned against qrand

// opcode, then the argument and the value where the command reads them
static constexpr AICommand Cmd(short opcode, short arg = 0, float value = 0.0f) { return {opcode, arg, value}; }

// Set-up of the creatures that stand on their first point.
#define STAND_ON_POINT_0                                                                                               \
    Cmd(AI_INIT, 0), Cmd(AI_POS_POINT, 0), Cmd(AI_GROUND_SAMPLE), Cmd(AI_TILT_APPLY), Cmd(AI_POS_GROUND)

// Stands on its point in the idle action and keeps turning to the player.
AICommand CMD_TEST[] = {
    STAND_ON_POINT_0,
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_FACE_PLAYER),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// As CMD_TEST at twice the size.
AICommand CMD_POLARTEMP[] = {
    STAND_ON_POINT_0,
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_FACE_PLAYER),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_SCALE, 0, 2.0f),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// Walks to its second point, turns, belly-slides back spinning, recovers and
// turns again; the loop starts at command 6.
#define PENGUIN_SET_UP                                                                                                 \
    Cmd(AI_INIT, 0), Cmd(AI_POS_POINT, 0), Cmd(AI_FACE_POINT, 1), Cmd(AI_ATTACK, ATTACK_TOUCH),                        \
        Cmd(AI_DEFENCE, DEFENCE_USUAL), Cmd(AI_TERRFLAGS, TERR_GROUNDED)
// AI_GOTO takes a command index, not a label. PENGUIN_SET_UP fills commands 0 to 5, so index 6 is
// the first command after it; adding or removing a set-up command means changing that 6 as well.
// The loop must put back what it changes, as the set-up is not run again: the slide's attack and
// defence are set just before the slide, after the half second of ACT_SPIN, and the usual ones
// return as soon as it ends. Apart from the two glides, a round takes 1 + 0.5 + 1.5 + 0.5 + 1 =
// 4.5 seconds.
#define PENGUIN_LOOP                                                                                                   \
    Cmd(AI_ACTION_BLEND, ACT_WALK), Cmd(AI_TARGET_POINT, 1), Cmd(AI_TIME_SPEED, 0, 1.0f),                              \
        Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE), Cmd(AI_ROTFLAGS, 0), Cmd(AI_GO), Cmd(AI_ACTION_BLEND, ACT_TURN),             \
        Cmd(AI_TARGET_POINT, 0), Cmd(AI_MOVEFLAGS, 0), Cmd(AI_ROTFLAGS, AI_ROT_TO_TARGET | AI_ROT_NEGATIVE),           \
        Cmd(AI_TIME, 0, 1.0f), Cmd(AI_GO), Cmd(AI_ACTION_BLEND, ACT_SPIN), Cmd(AI_ROTFLAGS, 0),                        \
        Cmd(AI_TIME, 0, 0.5f), Cmd(AI_GO), Cmd(AI_ATTACK, ATTACK_BELLY_SLIDE), Cmd(AI_DEFENCE, DEFENCE_SLIDING),       \
        Cmd(AI_TARGET_POINT, 0), Cmd(AI_TIME_SPEED, 0, 2.0f), Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),                        \
        Cmd(AI_ROTFLAGS, AI_ROT_SPIN | AI_ROT_NEGATIVE, 8.0f), Cmd(AI_GO), Cmd(AI_ATTACK, ATTACK_TOUCH),               \
        Cmd(AI_DEFENCE, DEFENCE_USUAL), Cmd(AI_ACTION_BLEND, ACT_WAIT), Cmd(AI_MOVEFLAGS, 0), Cmd(AI_ROTFLAGS, 0),     \
        Cmd(AI_TIME, 0, 1.5f), Cmd(AI_GO), Cmd(AI_ACTION_BLEND, ACT_SHAKE), Cmd(AI_TIME, 0, 0.5f), Cmd(AI_GO),         \
        Cmd(AI_ACTION_BLEND, ACT_TURN), Cmd(AI_TARGET_POINT, 1),                                                       \
        Cmd(AI_ROTFLAGS, AI_ROT_TO_TARGET | AI_ROT_NEGATIVE), Cmd(AI_TIME, 0, 1.0f), Cmd(AI_GO), Cmd(AI_GOTO, 6),      \
        Cmd(AI_END, 0)

// Here command 6 is the ACT_WALK blend at the head of PENGUIN_LOOP, so each round begins with the
// walk to point 1. The turn that closes the loop has already faced the penguin that way, as
// AI_FACE_POINT did for the first round.
AICommand CMD_PENGUINP[] = {PENGUIN_SET_UP, PENGUIN_LOOP};

// As CMD_PENGUINP at twice the size, set again at the top of each loop.
AICommand CMD_PENGUINTEMP[] = {PENGUIN_SET_UP, Cmd(AI_SCALE, 0, 2.0f), PENGUIN_LOOP};

AICommand CMD_CRAB[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_TURN, QUARTER_TURN),
    Cmd(AI_LINE_FROM, 0),
    Cmd(AI_LINE_TO, 1),
    Cmd(AI_POS_LINE, 0, 0.5f),
    Cmd(AI_GROUND_SAMPLE),
    Cmd(AI_TILT_APPLY),
    Cmd(AI_POS_GROUND),
    Cmd(AI_ACTION, ACT_ATTACK),
    Cmd(AI_SPEED, 0, 1.0f),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_HAZARD, LOCATORS_0_1, 0.15f),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_GO),
    Cmd(AI_IF, AI_COND_LATERAL_OUT, 0.25f),
    Cmd(AI_IF_GOTO_LABEL, ST_FOLLOW),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_HAZARD, 0, 0.0f),
    Cmd(AI_TIME_RANDOM, 0, 2.0f),
    Cmd(AI_TIME_ADD, 0, 1.0f),
    Cmd(AI_EVENT0, AI_WATCH_LATERAL_OUT, 0.25f),
    Cmd(AI_EVENT0_LABEL, ST_FOLLOW),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_LABEL, ST_FOLLOW),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_HAZARD, 0, 0.0f),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_MOVEFLAGS, AI_MOVE_TRACK),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    Cmd(AI_EVENT0, AI_WATCH_LATERAL_IN, 0.05f),
    Cmd(AI_EVENT0_LABEL, ST_ATTACK),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// Sideways on the line between its points: waits for the player, follows
// along the line, swings, and stands for good once the player is dying.
AICommand CMD_KNIGHT[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_TURN, QUARTER_TURN),
    Cmd(AI_LINE_FROM, 0),
    Cmd(AI_LINE_TO, 1),
    Cmd(AI_POS_LINE, 0, 0.5f),
    Cmd(AI_GROUND_SAMPLE),
    Cmd(AI_TILT_APPLY),
    Cmd(AI_POS_GROUND),
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_SPEED, 0, 2.0f),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_KNIGHT),
    Cmd(AI_HAZARD, LOCATOR_0, 0.1f),
    Cmd(AI_ROTFLAGS, 0),

    Cmd(AI_LABEL, ST_WAIT),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_IF, AI_COND_NEAR_XZ, 5.0f),
    Cmd(AI_IF_GOTO_LABEL, ST_FOLLOW),
    Cmd(AI_EVENT0, AI_WATCH_NEAR_XZ, 5.0f),
    Cmd(AI_EVENT0_LABEL, ST_FOLLOW),
    Cmd(AI_GO),

    Cmd(AI_LABEL, ST_FOLLOW),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_MOVEFLAGS, AI_MOVE_TRACK),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_LATERAL_IN, 0.05f),
    Cmd(AI_EVENT0_LABEL, ST_ATTACK),
    Cmd(AI_EVENT1, AI_WATCH_DYING),
    Cmd(AI_EVENT1_LABEL, ST_STAND),
    Cmd(AI_GO),

    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_SOUND, SFX_KNIGHT_SWING),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),

    Cmd(AI_LABEL, ST_RECOVER),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_IF, AI_COND_LATERAL_OUT, 0.25f),
    Cmd(AI_IF_GOTO_LABEL, ST_WAIT),
    Cmd(AI_IF, AI_COND_FAR_XZ, 5.0f),
    Cmd(AI_IF_GOTO_LABEL, ST_WAIT),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_TIME_RANDOM, 0, 2.0f),
    Cmd(AI_TIME_ADD, 0, 1.0f),
    Cmd(AI_EVENT0, AI_WATCH_LATERAL_OUT, 0.25f),
    Cmd(AI_EVENT0_LABEL, ST_WAIT),
    Cmd(AI_EVENT1, AI_WATCH_FAR_XZ, 5.0f),
    Cmd(AI_EVENT1_LABEL, ST_WAIT),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_ATTACK),

    Cmd(AI_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// Slides from its first point to its second and vanishes there.
#define SEAL_SET_UP                                                                                                    \
    STAND_ON_POINT_0, Cmd(AI_FACE_POINT, 1), Cmd(AI_ACTION, ACT_WALK), Cmd(AI_ATTACK, ATTACK_TOUCH),                   \
        Cmd(AI_DEFENCE, DEFENCE_USUAL)
// AI_GO holds the script until the glide to point 1 is over, so AI_KILL takes effect on arrival;
// ahead of that AI_GO it would remove the seal at its start. There is no loop: seals come again
// through the respawn delay in the type table, 3.0 for the plain seal. Nothing here jumps by
// index, so commands may be put in front of this part without renumbering.
#define SEAL_SLIDE                                                                                                     \
    Cmd(AI_TARGET_POINT, 1), Cmd(AI_TIME_SPEED, 0, 0.75f), Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE), Cmd(AI_ROTFLAGS, 0),      \
        Cmd(AI_TERRFLAGS, TERR_GROUNDED), Cmd(AI_GO), Cmd(AI_KILL, KILL_QUIET), Cmd(AI_END, 0)

// The set-up expands to nine commands, five of them from STAND_ON_POINT_0, and the slide to eight.
// The seal is on the ground and facing point 1 before the slide turns on TERR_GROUNDED and the
// glide.
AICommand CMD_SEAL[] = {SEAL_SET_UP, SEAL_SLIDE};
// The scale is set once, between set-up and slide, so the seal has its double size before the
// first AI_GO lets it move. Unlike the big penguin's, it is not set again, as this script runs
// through once.
AICommand CMD_SEALTEMP[] = {SEAL_SET_UP, Cmd(AI_SCALE, 0, 2.0f), SEAL_SLIDE};

// Circles its point on the ground until the player comes near, takes off
// and circles above, then dives onto the ground and blows up.
AICommand CMD_PARROT[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_ANGLE_RANDOM),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_TARGET_POINT, 0),
    Cmd(AI_ACTION, ACT_WALK),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_DIRECTION_RANDOM, 2),
    Cmd(AI_SPEED, 0, 0.1f),
    Cmd(AI_RADIUS, 0, 0.5f),
    Cmd(AI_MOVEFLAGS, AI_MOVE_CIRCLE),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_NEAR_XZ, 5.0f),
    Cmd(AI_GO),

    Cmd(AI_SOUND, SFX_PARROT_CALL),
    Cmd(AI_ACTION_BLEND, ACT_FLY),
    Cmd(AI_SPEED, 0, 1.35f),
    Cmd(AI_HEIGHT, 0, 2.0f),
    Cmd(AI_TERRFLAGS, AI_TERR_PROBE | AI_TERR_RISE),
    Cmd(AI_TIME_ANIM, 0, 3.0f),
    Cmd(AI_GO),
    Cmd(AI_TERRFLAGS, AI_TERR_PROBE | AI_TERR_HEIGHT),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_NEAR_XZ, 2.5f),
    Cmd(AI_GO),

    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TIME_FRAMES, 0, 8.0f),
    Cmd(AI_GO),
    Cmd(AI_TARGET_HERE),
    Cmd(AI_TARGET_GROUND),
    Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_ANIMREST),
    Cmd(AI_GO),
    Cmd(AI_SOUND, SFX_PARROT_DIVE),
    Cmd(AI_KABOOM, 0, 1.5f),
    Cmd(AI_KILL, KILL_BLOWN_UP),
    Cmd(AI_END, 0),
};

// Stays in the water at its point, turning to the player between plays of
// its one animation.
AICommand CMD_NARWHAL[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_GROUND_CLEAR),
    Cmd(AI_OBJFLAGS_SET, OBJ_AT_LOCATOR),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_FACE_PLAYER),
    Cmd(AI_ACTION, ACT_JUMP),
    Cmd(AI_ANIMTIME, 0, 0.0f),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),
    Cmd(AI_TIME, 0, 2.0f),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_END, 0),
};

// Waits for the player within 7.5, then casts homing spells while the player
// stays that near.
AICommand CMD_WIZARD[] = {
    STAND_ON_POINT_0,
    Cmd(AI_FACE_PLAYER),
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),

    Cmd(AI_LABEL, ST_WAIT),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_IF, AI_COND_NEAR_XZ, 7.5f),
    Cmd(AI_IF_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_EVENT0, AI_WATCH_NEAR_XZ, 7.5f),
    Cmd(AI_EVENT0_LABEL, ST_ATTACK),
    Cmd(AI_GO),

    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_IF, AI_COND_PLAYER_DYING),
    Cmd(AI_IF_GOTO_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TIME_FRAMES, 0, 21.0f),
    Cmd(AI_EVENT0, AI_WATCH_DYING),
    Cmd(AI_EVENT0_LABEL, ST_STAND),
    Cmd(AI_GO),
    Cmd(AI_SHOT_TYPE, PROJECTILE_SPELL),
    Cmd(AI_SHOOT, 0),
    Cmd(AI_TIME_ANIMREST),
    Cmd(AI_EVENT0, AI_WATCH_DYING),
    Cmd(AI_EVENT0_LABEL, ST_STAND),
    Cmd(AI_GO),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),
    Cmd(AI_TIME_RANDOM, 0, 1.0f),
    Cmd(AI_TIME_ADD, 0, 2.0f),
    Cmd(AI_EVENT0, AI_WATCH_FAR_XZ, 7.5f),
    Cmd(AI_EVENT0_LABEL, ST_WAIT),
    Cmd(AI_GO),
    Cmd(AI_IF, AI_COND_NEAR_XZ, 7.5f),
    Cmd(AI_IF_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_GOTO_LABEL, ST_WAIT),

    Cmd(AI_LABEL, ST_STAND),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// Walks from its first point to its second, over and over; a player within 2
// gets a banana thrown at the ground before the walk goes on.
AICommand CMD_MONKEYBANANA[] = {
    STAND_ON_POINT_0,
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    Cmd(AI_LABEL, ST_WALK),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_LABEL, ST_FOLLOW),
    Cmd(AI_ACTION_BLEND, ACT_WALK),
    Cmd(AI_TARGET_POINT, 1),
    Cmd(AI_TIME_SPEED, 0, 1.0f),
    Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),
    Cmd(AI_EVENT0, AI_WATCH_NEAR_XZ, 2.0f),
    Cmd(AI_EVENT0_LABEL, ST_ATTACK),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_WALK),
    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_SOUND, SFX_MONKEY_CALL),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_TIME_FRAMES, 0, 41.0f),
    Cmd(AI_GO),
    Cmd(AI_KABOOM, 0, 0.0f),
    Cmd(AI_SOUND, SFX_MONKEY_THROW),
    Cmd(AI_TIME_ANIMREST),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_FOLLOW),
    Cmd(AI_END, 0),
};

// Turns slowly in the water at its point, its sense flipped at random.
AICommand CMD_KOICARP[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_GROUND_CLEAR),
    Cmd(AI_OBJFLAGS_SET, OBJ_AT_LOCATOR | OBJ_NO_SHADOW),
    Cmd(AI_FACE_RANDOM),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_ROTSPEED, 273),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_STEADY),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_LABEL, ST_WAIT),
    Cmd(AI_ROTSPEED_FLIP, HALF_CHANCE),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_TIME_RANDOM, 0, 2.0f),
    Cmd(AI_TIME_ADD, 0, 1.0f),
    Cmd(AI_GO),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_WAIT),
    Cmd(AI_END, 0),
};

// A ferry: waits at its first point until the player lands on it, then goes
// back and forth between its points for ever.
AICommand CMD_TURTLE[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_ACTION, ACT_SWIM),
    Cmd(AI_ATTACK, 0),
    Cmd(AI_DEFENCE, 0),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, AI_TERR_PROBE),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_LANDED_ON),
    Cmd(AI_GO),
    Cmd(AI_LABEL, ST_WALK),
    Cmd(AI_TARGET_POINT, 1),
    Cmd(AI_TIME_SPEED, 0, 2.0f),
    Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_GO),
    Cmd(AI_TARGET_POINT, 0),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_TO_TARGET | AI_ROT_POSITIVE),
    Cmd(AI_TIME, 0, 2.0f),
    Cmd(AI_GO),
    Cmd(AI_TIME_SPEED, 0, 2.0f),
    Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_GO),
    Cmd(AI_TARGET_POINT, 1),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_TO_TARGET | AI_ROT_POSITIVE),
    Cmd(AI_TIME, 0, 2.0f),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_WALK),
    Cmd(AI_END, 0),
};

// Hidden at its first point until the player nears its second; then appears,
// taunts once and vanishes for good.
AICommand CMD_NINJASTALK[] = {
    STAND_ON_POINT_0,
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_HIDE),
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_POINT_NEAR_XZ, 3.0f),
    Cmd(AI_EVENT0_POINT, 1),
    Cmd(AI_GO),
    Cmd(AI_SOUND, SFX_NINJA_APPEAR),
    Cmd(AI_DEBRIS, DEBRIS_NINJA_SMOKE),
    Cmd(AI_DEBRIS, DEBRIS_NINJA_EXPLODE),
    Cmd(AI_SHOW),
    Cmd(AI_ACTION, ACT_IN),
    Cmd(AI_ANIMTIME, 0, 0.0f),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),
    Cmd(AI_SOUND, SFX_NINJA_LAUGH),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),
    Cmd(AI_SOUND, SFX_NINJA_VANISH),
    Cmd(AI_DEBRIS, DEBRIS_NINJA_SMOKE),
    Cmd(AI_DEBRIS, DEBRIS_NINJA_EXPLODE),
    Cmd(AI_KILL, KILL_QUIET),
    Cmd(AI_END, 0),
};

// Out at point `at` facing point `from`, up to the throw.
#define NINJA_SPRING_OUT(at, from)                                                                                     \
    Cmd(AI_POS_POINT, at), Cmd(AI_FACE_POINT, from), Cmd(AI_SOUND, SFX_NINJA_APPEAR),                                  \
        Cmd(AI_DEBRIS, DEBRIS_NINJA_SMOKE), Cmd(AI_DEBRIS, DEBRIS_NINJA_EXPLODE), Cmd(AI_GROUND_SAMPLE),               \
        Cmd(AI_TILT_APPLY), Cmd(AI_POS_GROUND), Cmd(AI_TERRFLAGS, TERR_GROUNDED), Cmd(AI_SHOW),                        \
        Cmd(AI_ACTION, ACT_IN), Cmd(AI_ANIMTIME, 0, 0.0f), Cmd(AI_TIME_ANIM, 0), Cmd(AI_GO),                           \
        Cmd(AI_ACTION_BLEND, ACT_ATTACK), Cmd(AI_TIME_FRAMES, 0, 25.0f), Cmd(AI_GO)
// Throws, hides again and re-arms once the player is more than 1 from `from`.
#define NINJA_THROW_AND_HIDE(from)                                                                                     \
    Cmd(AI_SHOT_TYPE, PROJECTILE_SWORD), Cmd(AI_SHOOT, 0), Cmd(AI_TIME_ANIMREST), Cmd(AI_GO), Cmd(AI_HIDE),            \
        Cmd(AI_SOUND, SFX_NINJA_VANISH), Cmd(AI_DEBRIS, DEBRIS_NINJA_SMOKE), Cmd(AI_DEBRIS, DEBRIS_NINJA_EXPLODE),     \
        Cmd(AI_TERRFLAGS, 0), Cmd(AI_TIME_CLEAR), Cmd(AI_EVENT0, AI_WATCH_POINT_FAR_XZ, 1.0f),                         \
        Cmd(AI_EVENT0_POINT, from), Cmd(AI_GO), Cmd(AI_GOTO_LABEL, ST_WAIT)

// Hidden; a player near one point brings it out at the other.
AICommand CMD_NINJASWORD[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_LABEL, ST_WAIT),
    Cmd(AI_HIDE),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_POINT_NEAR_XZ, 1.0f),
    Cmd(AI_EVENT0_POINT, 0),
    Cmd(AI_EVENT0_LABEL, ST_WALK),
    Cmd(AI_EVENT1, AI_WATCH_POINT_NEAR_XZ, 1.0f),
    Cmd(AI_EVENT1_POINT, 1),
    Cmd(AI_EVENT1_LABEL, ST_STAND),
    Cmd(AI_GO),
    Cmd(AI_LABEL, ST_WALK),
    NINJA_SPRING_OUT(1, 0),
    Cmd(AI_SOUND, SFX_NINJA_THROW),
    NINJA_THROW_AND_HIDE(0),
    Cmd(AI_LABEL, ST_STAND),
    NINJA_SPRING_OUT(0, 1),
    NINJA_THROW_AND_HIDE(1),
    Cmd(AI_END, 0),
};

// Circles its point at radius 0.5, a third of a turn a second, bobbing.
AICommand CMD_BAT[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_ANGLE_RANDOM),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_ACTION, ACT_FLY),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_TARGET_POINT, 0),
    Cmd(AI_DIRECTION_RANDOM, 2),
    Cmd(AI_SPEED, 0, 0.333333f),
    Cmd(AI_RADIUS, 0, 0.5f),
    Cmd(AI_MOVEFLAGS, AI_MOVE_CIRCLE | AI_MOVE_BOB),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, AI_TERR_PROBE),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// Idles, then swings at its gong, which rings at frame 41 of the swing.
AICommand CMD_GONGBONGER[] = {
    Cmd(AI_INIT, 0),
    Cmd(AI_POS_POINT, 0),
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_GROUND_SAMPLE),
    Cmd(AI_TILT_APPLY),
    Cmd(AI_POS_GROUND),
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_HAZARD, 0, 0.0f),
    Cmd(AI_TIME_RANDOM, 0, 1.0f),
    Cmd(AI_TIME_ADD, 0, 2.0f),
    Cmd(AI_GO),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_HAZARD, LOCATORS_0_1, 0.1f),
    Cmd(AI_TIME_FRAMES, 0, 41.0f),
    Cmd(AI_SOUND, SFX_GONG_SWING),
    Cmd(AI_GO),
    Cmd(AI_GONG_RESET),
    Cmd(AI_GONG_START),
    Cmd(AI_TIME_ANIMREST),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_END, 0),
};

// Idles, waits for the player near its point, pecks; over and over.
AICommand CMD_FLAMINGO[] = {
    STAND_ON_POINT_0,
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_OBJFLAGS_SET, OBJ_NO_SHADOW),
    Cmd(AI_ACTION, ACT_IDLE),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, 0),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_LABEL, ST_ATTACK),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    Cmd(AI_HAZARD, 0, 0.0f),
    Cmd(AI_TIME_RANDOM, 0, 2.0f),
    Cmd(AI_TIME_ADD, 0, 1.0f),
    Cmd(AI_GO),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_EVENT0, AI_WATCH_POINT_NEAR_XZ, 3.0f),
    Cmd(AI_EVENT0_POINT, 0),
    Cmd(AI_GO),
    Cmd(AI_ACTION_BLEND, ACT_ATTACK),
    Cmd(AI_HAZARD, LOCATOR_0, 0.1f),
    Cmd(AI_TIME_ANIM, 0),
    Cmd(AI_GO),
    Cmd(AI_GOTO_LABEL, ST_ATTACK),
    Cmd(AI_END, 0),
};

// Set-up of the creatures that stand turning to the player and cycle their
// actions; the cycle starts at the label.
#define FACE_PLAYER_SET_UP                                                                                             \
    STAND_ON_POINT_0, Cmd(AI_FACE_PLAYER), Cmd(AI_ACTION, ACT_IDLE), Cmd(AI_ATTACK, ATTACK_TOUCH),                     \
        Cmd(AI_DEFENCE, DEFENCE_USUAL), Cmd(AI_MOVEFLAGS, 0), Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),                    \
        Cmd(AI_TERRFLAGS, 0), Cmd(AI_LABEL, ST_WAIT)
// Holds an action for a fixed time however long its animation is; PLAYS instead takes its time
// from the animation. Neither touches the move, rotation or terrain flags, so what
// FACE_PLAYER_SET_UP chose, turning to the player included, stays in force through the whole
// cycle. Each expands to three commands without a trailing comma, which the script adds.
#define FOR_SECONDS(action, seconds) Cmd(AI_ACTION_BLEND, action), Cmd(AI_TIME, 0, seconds), Cmd(AI_GO)
// value 0: once; above 1: that many plays
#define PLAYS(action, times) Cmd(AI_ACTION_BLEND, action), Cmd(AI_TIME_ANIM, 0, times), Cmd(AI_GO)

// Two halves that differ in their rest, ACT_IDLE in the first and ACT_WAIT in the second: 3
// seconds of rest, one attack, three jumps. A full cycle is 6 seconds of rest plus 1 + 3 + 1 + 3 =
// 8 plays. ACT_JUMP is just an animation here, as the move flags stay 0 and the creature keeps to
// its point.
AICommand CMD_NROOK[] = {
    FACE_PLAYER_SET_UP,
    FOR_SECONDS(ACT_IDLE, 3.0f),
    PLAYS(ACT_ATTACK, 0.0f),
    PLAYS(ACT_JUMP, 3.0f),
    FOR_SECONDS(ACT_WAIT, 3.0f),
    PLAYS(ACT_ATTACK, 0.0f),
    PLAYS(ACT_JUMP, 3.0f),
    Cmd(AI_GOTO_LABEL, ST_WAIT),
    Cmd(AI_END, 0),
};

// Takes its two attacks in turn, each after 3 seconds of idling, so a cycle lasts 6 seconds plus
// one play of each. The label is the last command of the set-up, so the jump back repeats the
// actions without placing the creature or snapping it to the player again.
AICommand CMD_SCALEBRUTE[] = {
    FACE_PLAYER_SET_UP,
    FOR_SECONDS(ACT_IDLE, 3.0f),
    PLAYS(ACT_ATTACK, 0.0f),
    FOR_SECONDS(ACT_IDLE, 3.0f),
    PLAYS(ACT_ATTACK2, 0.0f),
    Cmd(AI_GOTO_LABEL, ST_WAIT),
    Cmd(AI_END, 0),
};

// The same rhythm as CMD_SCALEBRUTE, with ACT_FALL in place of the second attack. It is played
// once like the other actions and moves nothing: with move and terrain flags at 0 the creature
// stays on point 0, still turning to the player. No watcher is armed, so the cycle runs on whether
// the player is near or not.
AICommand CMD_GORILLA[] = {
    FACE_PLAYER_SET_UP,
    FOR_SECONDS(ACT_IDLE, 3.0f),
    PLAYS(ACT_ATTACK, 0.0f),
    FOR_SECONDS(ACT_IDLE, 3.0f),
    PLAYS(ACT_FALL, 0.0f),
    Cmd(AI_GOTO_LABEL, ST_WAIT),
    Cmd(AI_END, 0),
};

// Timed wholly by play counts, 3 + 1 + 5 + 3 + 1 + 5 = 18 plays a cycle, so changing the length of
// an animation changes the rhythm. The halves mirror each other: ACT_IDLE00 leads to ACT_LEFT and
// ACT_IDLE01 to ACT_RIGHT, with one ACT_PUSH between. The 0.0f of the push means one play, not
// none.
AICommand CMD_BRAKKA[] = {
    FACE_PLAYER_SET_UP,
    PLAYS(ACT_IDLE00, 3.0f),
    PLAYS(ACT_PUSH, 0.0f),
    PLAYS(ACT_LEFT, 5.0f),
    PLAYS(ACT_IDLE01, 3.0f),
    PLAYS(ACT_PUSH, 0.0f),
    PLAYS(ACT_RIGHT, 5.0f),
    Cmd(AI_GOTO_LABEL, ST_WAIT),
    Cmd(AI_END, 0),
};

// Stands stuck on its point, turning to the player.
AICommand CMD_STUCKPIG[] = {
    STAND_ON_POINT_0,
    Cmd(AI_ACTION, ACT_TRAPPED),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_FACE_PLAYER),
    Cmd(AI_MOVEFLAGS, 0),
    Cmd(AI_ROTFLAGS, AI_ROT_FACE_PLAYER),
    Cmd(AI_TERRFLAGS, 0),
    Cmd(AI_TIME_CLEAR),
    Cmd(AI_GO),
    Cmd(AI_END, 0),
};

// The target is passed as a whole command, so a run can end at a point (AI_TARGET_POINT) or part
// of the way between two (AI_TARGET_BETWEEN); the brackets of Cmd keep its commas inside one macro
// argument. It stands before AI_TIME_SPEED because the time of the move is set from a speed and
// needs to know where the move ends. Clearing the rotation flags stops the turn that TURN_TO
// leaves switched on. The glide flag is still set afterwards, and the next step has to clear it.
#define RUN_TO(target_command, speed)                                                                                  \
    Cmd(AI_ACTION_BLEND, ACT_RUN), target_command, Cmd(AI_TIME_SPEED, 0, speed), Cmd(AI_MOVEFLAGS, AI_MOVE_GLIDE),     \
        Cmd(AI_ROTFLAGS, 0), Cmd(AI_GO)
// Clears the glide flag that RUN_TO leaves behind, so the creature stands still while it idles.
// The rotation flags are not touched: the scripts use this after a RUN_TO, which has already set
// them to 0. AI_TIME_ANIM with value 0 makes the pause one play long, so it follows the length of
// the idle animation.
#define PAUSE_ONE_IDLE Cmd(AI_ACTION_BLEND, ACT_IDLE), Cmd(AI_MOVEFLAGS, 0), Cmd(AI_TIME_ANIM, 0), Cmd(AI_GO)
// Turns on the spot towards a point in a fixed time. It blends in no action, so the script must
// have left a fitting one running: CMD_LIZARD sets ACT_IDLE just before it, and LIZARD_AB_LEG
// relies on PAUSE_ONE_IDLE. The flags must include AI_ROT_TO_TARGET; CMD_LIZARD adds
// AI_ROT_POSITIVE to fix the sense of its turns. They stay set after the turn until the next
// RUN_TO clears them.
#define TURN_TO(point, flags, seconds)                                                                                 \
    Cmd(AI_TARGET_POINT, point), Cmd(AI_MOVEFLAGS, 0), Cmd(AI_ROTFLAGS, flags), Cmd(AI_TIME, 0, seconds), Cmd(AI_GO)

// the high byte names the point run from, the low byte the point run to
enum { BETWEEN_0_TO_1 = 0x0001, BETWEEN_1_TO_0 = 0x0100 };

// Runs between its points, pausing at the middle, turning at each end.
AICommand CMD_LIZARD[] = {
    STAND_ON_POINT_0,
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    Cmd(AI_LABEL, ST_WALK),
    RUN_TO(Cmd(AI_TARGET_BETWEEN, BETWEEN_0_TO_1, 0.5f), 2.0f),
    PAUSE_ONE_IDLE,
    RUN_TO(Cmd(AI_TARGET_POINT, 1), 2.0f),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    TURN_TO(0, AI_ROT_TO_TARGET | AI_ROT_POSITIVE, 1.0f),
    RUN_TO(Cmd(AI_TARGET_BETWEEN, BETWEEN_1_TO_0, 0.5f), 2.0f),
    PAUSE_ONE_IDLE,
    RUN_TO(Cmd(AI_TARGET_POINT, 0), 2.0f),
    Cmd(AI_ACTION_BLEND, ACT_IDLE),
    TURN_TO(1, AI_ROT_TO_TARGET | AI_ROT_POSITIVE, 1.0f),
    Cmd(AI_GOTO_LABEL, ST_WALK),
    Cmd(AI_END, 0),
};

// One leg from wherever the last run ended: a pause, half a second to turn, then the run, with
// `next` as the target of both turn and run so that the lizard goes the way it faces. CMD_LIZARDAB
// reaches point 1 with a plain RUN_TO, as its set-up already faces that point, and then uses legs
// 2, 3 and 4. Because the pause opens the leg and does not close it, the lizard vanishes on
// reaching point 4 without idling there first. A longer path needs one more leg per point and a
// higher point count in the type table.
#define LIZARD_AB_LEG(next)                                                                                            \
    PAUSE_ONE_IDLE, TURN_TO(next, AI_ROT_TO_TARGET, 0.5f), RUN_TO(Cmd(AI_TARGET_POINT, next), 2.5f)

// Runs once through its five points and vanishes at the last.
AICommand CMD_LIZARDAB[] = {
    STAND_ON_POINT_0,
    Cmd(AI_FACE_POINT, 1),
    Cmd(AI_ATTACK, ATTACK_TOUCH),
    Cmd(AI_DEFENCE, DEFENCE_USUAL),
    Cmd(AI_TERRFLAGS, TERR_GROUNDED),
    RUN_TO(Cmd(AI_TARGET_POINT, 1), 2.5f),
    LIZARD_AB_LEG(2),
    LIZARD_AB_LEG(3),
    LIZARD_AB_LEG(4),
    Cmd(AI_KILL, KILL_QUIET),
    Cmd(AI_END, 0),
};

// character, path points, script, name, respawn delay
struct AIType AIType[AI_TYPES] = {
    {12, 2, CMD_PENGUINP, "penguin pooof", 0.0f},
    {24, 2, CMD_CRAB, "crab", 0.0f},
    {55, 2, CMD_SEAL, "seal", 3.0f},
    {15, 1, CMD_PARROT, "parrot", 0.0f},
    {56, 1, CMD_NARWHAL, "narwhal", 0.0f},
    {17, 2, CMD_MONKEYBANANA, "monkey banana", 0.0f},
    {17, 1, CMD_TEST, "monkey melon", 0.0f},
    {57, 2, CMD_KNIGHT, "knight", 0.0f},
    {58, 1, CMD_WIZARD, "wizard", 0.0f},
    {60, 1, CMD_KOICARP, "koi carp", 0.0f},
    {22, 2, CMD_TURTLE, "turtle", 0.0f},
    {61, 2, CMD_NINJASTALK, "ninja stalk", 0.0f},
    {61, 2, CMD_NINJASWORD, "ninja sword", 0.0f},
    {62, 1, CMD_BAT, "bat", 0.0f},
    {63, 2, CMD_GONGBONGER, "gong bonger", 0.0f},
    {64, 2, CMD_FLAMINGO, "flamingo", 0.0f},
    {5, 1, CMD_NROOK, "nrook", 0.0f},
    {6, 1, CMD_TEST, "nvexla", 0.0f},
    {80, 1, CMD_SCALEBRUTE, "scalebrute", 0.0f},
    {21, 4, CMD_GORILLA, "gorilla", 0.0f},
    {70, 1, CMD_TEST, "mammoth", 0.0f},
    {84, 1, CMD_BRAKKA, "brakka", 0.0f},
    {91, 1, CMD_TEST, "pig", 0.0f},
    {91, 1, CMD_STUCKPIG, "stuck pig", 0.0f},
    {92, 1, CMD_TEST, "cow", 0.0f},
    {98, 2, CMD_LIZARD, "lizard", 0.0f},
    {98, 5, CMD_LIZARDAB, "lizard a-b", 30.0f},
    {12, 2, CMD_PENGUINTEMP, "penguin temp", 0.0f},
    {55, 2, CMD_SEALTEMP, "seal temp", 0.0f},
    {14, 1, CMD_POLARTEMP, "polar temp", 0.0f},
};
