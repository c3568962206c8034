// The character roster, its animation lists and the heroes' move tunings,
// and the per-level loader of character models from "chars.dat".
#include "demogame/roster.h"

#include "demogame/inst.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/shadcom.h"
#include "kh3d/khanim.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khstream.h"
#include "khcore/khfile.h"
#include "khmath/khsatfloat.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Has all 32 bits set, so a row built without its own mask passes the level test in LoadAnimations
// on whatever level is loaded.
enum : unsigned int { ALL_LEVELS = 0xFFFFFFFFu };

// Packs level numbers into a mask with one bit per level: Levels({0, 5, 7}) is 1 + 32 + 128 =
// 0xA1. Level numbers must stay within 0 to 31, because a larger shift does not fit the 32-bit
// word.
static constexpr unsigned int Levels(std::initializer_list<int> levels)
{
    unsigned int bits = 0;
    for (int level : levels)
        bits |= 1u << level;
    return bits;
}

// The complement also covers level numbers that no row mentions: AllBut({4}) is ~0x10 =
// 0xFFFFFFEF, so a level added later gets the row unless it is excluded here.
static constexpr unsigned int AllBut(std::initializer_list<int> levels) { return ~Levels(levels); }

// A list entry on the levels given; filler bytes 0xff as in every row.
static constexpr AnimList Clip(const char *file, int action, int blend_in, int blend_out, float speed, int flags,
                               unsigned int levbits = ALL_LEVELS)
{
    // The casts are required: brace initialisation rejects narrowing from int parameters, even in
    // a constexpr function. They also cut silently, so blends must fit in 0 to 255 and flags in 16
    // bits.
    return {file, (short)action, (unsigned char)blend_in, (unsigned char)blend_out, speed, (unsigned short)flags,
            0xff, 0xff, levbits};
}

// Every list must finish with this row, since the lists carry no length. LoadAnimations stops on
// the null file name, and the action of -1 would stop it as well because ValidAction compares as
// unsigned.
static constexpr AnimList END = {nullptr, -1, 0, 0, 0.0f, 0, 0xff, 0xff, 0};

// Several actions have two rows with masks that do not overlap, so one level sees one of them:
// ACT_RUN is a\run everywhere but level 4, where c\mechrun takes over. Keep such masks disjoint
// when adding levels, or the earlier row hides the later one. Flags are the ANIM_ bits: 0x7 is a
// looping clip with both a skeletal and a blend shape file, and 0xe is a random idle with both
// files that does not loop.
AnimList VrompAnim[] = {
    Clip("a\\bodyslam", ACT_SLAM, 6, 6, 1, 0x6),
    Clip("a\\crawl", ACT_CRAWL, 6, 6, 1, 0x7),
    Clip("a\\crchdwn", ACT_CROUCHDOWN, 6, 6, 1, 0x2),
    Clip("a\\crchidle", ACT_CROUCHIDLE, 6, 6, 1, 0x3),
    Clip("a\\crchstnd", ACT_CROUCHUP, 6, 6, 1, 0x2),
    Clip("a\\land", ACT_LAND, 0, 6, 1, 0x6),
    Clip("a\\run", ACT_RUN, 6, 6, 1.6f, 0x7, AllBut({4})),
    Clip("a\\runjump", ACT_SOMERSAULT, 6, 6, 1, 0x2),
    Clip("a\\slidattk", ACT_SLIDE, 6, 6, 1, 0x6),
    Clip("a\\sprint", ACT_SPRINT, 6, 6, 1, 0x7),
    Clip("a\\starjump", ACT_STARJUMP, 6, 6, 1, 0x6),
    Clip("a\\tiptoe", ACT_TIPTOE, 6, 6, 1.6f, 0x3),
    Clip("a\\walk", ACT_WALK, 6, 6, 1.2f, 0x3, AllBut({4})),
    Clip("b\\angelbsc", ACT_FLY, 6, 6, 1, 0x6),
    Clip("b\\die", ACT_DIE, 6, 6, 1, 0x6, AllBut({0})),
    Clip("b\\hngabout", ACT_HANG, 6, 6, 1, 0x7),
    Clip("b\\hngpulup", ACT_PULL, 6, 6, 1.2f, 0x7),
    Clip("b\\hngwalk", ACT_SWING, 6, 6, 1, 0x7),
    Clip("b\\idle", ACT_IDLE, 6, 6, 1, 0x7, AllBut({4})),
    Clip("b\\itch", ACT_IDLE00, 6, 6, 1, 0xe, AllBut({0, 4, 5, 7})),
    Clip("b\\jump", ACT_JUMP, 0, 6, 1, 0x6),
    Clip("b\\sbdyslam", ACT_SUPERSLAM, 6, 6, 1, 0x2),
    Clip("b\\scratch", ACT_IDLE01, 6, 6, 1, 0xe, AllBut({0, 4, 5, 7})),
    Clip("b\\sigh", ACT_IDLE02, 6, 6, 1, 0xe, AllBut({0, 4, 5, 7})),
    Clip("b\\splatup", ACT_GETUP, 0, 6, 1, 0x6),
    Clip("b\\wade", ACT_WADE, 6, 6, 1, 0x7),
    Clip("b\\berrixtrk", ACT_IDLE03, 6, 6, 1, 0xe, AllBut({0, 4, 5, 7})),
    Clip("c\\orvixrun", ACT_RUN2, 6, 6, 1, 0x17),
    Clip("c\\coldfing", ACT_IDLE05, 6, 6, 1, 0xf, Levels({0, 5, 7})),
    Clip("c\\cptrdown", ACT_DOWN, 6, 6, 1, 0x3, Levels({15})),
    Clip("c\\cptridle", ACT_IDLE06, 6, 6, 1, 0x7, Levels({15})),
    Clip("c\\cptrleft", ACT_LEFT, 6, 6, 1, 0x3, Levels({15})),
    Clip("c\\cptrrght", ACT_RIGHT, 6, 6, 1, 0x3, Levels({15})),
    Clip("c\\cptrup", ACT_UP, 6, 6, 1, 0x3, Levels({15})),
    Clip("c\\gldridle", ACT_IDLE06, 6, 6, 1, 0x7, Levels({13, 18})),
    Clip("c\\gldrleft", ACT_LEFT, 6, 6, 1, 0x7, Levels({13, 18})),
    Clip("c\\gldrrght", ACT_RIGHT, 6, 6, 1, 0x7, Levels({13, 18})),
    Clip("c\\iceskid", ACT_SKID, 6, 6, 1.2f, 0x7),
    Clip("c\\iceslide", ACT_SKATE, 6, 6, 1.2f, 0x7),
    Clip("c\\mechrun", ACT_RUN, 6, 6, 1.6f, 0x7, Levels({4})),
    Clip("c\\mechwalk", ACT_WALK, 6, 6, 1.6f, 0x7, Levels({4})),
    Clip("c\\shiver", ACT_IDLE04, 6, 6, 1.6f, 0xf, Levels({0, 5, 7})),
    Clip("d\\orvxfall", ACT_DIE, 6, 6, 0.7f, 0x6, Levels({0})),
    Clip("d\\clddeath", ACT_DIE2, 6, 6, 0.7f, 0x6, Levels({0, 5, 7})),
    Clip("d\\cptrspin", ACT_SPIN2, 6, 6, 1, 0x7, Levels({15})),
    Clip("d\\drown", ACT_DROWN, 6, 6, 1, 0x6),
    Clip("d\\mechidle", ACT_IDLE, 6, 6, 1, 0x7, Levels({4})),
    END,
};

// These rows need no level mask, because LevelAnimList has already picked the list by level.
// Actions left out here have no clip, so ModelAnimDuration gives 0 for them.
AnimList VrompAnim_GLIDER[] = {
    Clip("c\\gldridle", ACT_IDLE06, 6, 6, 1, 0x7),
    Clip("c\\gldrleft", ACT_LEFT, 6, 6, 1, 0x7),
    Clip("c\\gldrrght", ACT_RIGHT, 6, 6, 1, 0x7),
    END,
};

// 0x17 is 0x7 plus ANIM_SPEEDVAL, so the run's rate also follows the speed value its caller
// supplies, while the fall plays at a fixed 0.7.
AnimList VrompAnim_ORVIXSPHERE[] = {
    Clip("c\\orvixrun", ACT_RUN2, 6, 6, 1, 0x17),
    Clip("d\\orvxfall", ACT_DIE, 6, 6, 0.7f, 0x6),
    END,
};

// No row has the 0x4 bit, so no ".bsa" file is looked for and this character's blend shape slots
// stay null. There is also no slide or crouch clip, which is why SetMoveTimings does not derive
// those two timings for her.
AnimList PellaAnim[] = {
    Clip("die", ACT_DIE, 6, 6, 1, 0x2),
    Clip("drown", ACT_DROWN, 6, 6, 1, 0x2),
    Clip("flckhair", ACT_IDLE01, 6, 6, 1, 0xa),
    Clip("idle", ACT_IDLE, 6, 6, 1, 0x3),
    Clip("jmpuplnd", ACT_LAND2, 6, 6, 1, 0x2),
    Clip("jump", ACT_JUMP, 6, 6, 1, 0x2),
    Clip("jumpup", ACT_JUMP2, 6, 6, 1, 0x2),
    Clip("land", ACT_LAND, 0, 6, 1, 0x2),
    Clip("lkatnail", ACT_IDLE00, 6, 6, 1, 0xa),
    Clip("run", ACT_RUN, 6, 6, 2, 0x3),
    Clip("slam", ACT_SLAM, 6, 6, 1, 0x2),
    Clip("slamland", ACT_GETUP, 0, 6, 1, 0x2),
    Clip("smrsault", ACT_SOMERSAULT, 6, 0, 1, 0x2),
    Clip("roundhse", ACT_SPIN, 0, 6, 1, 0x2),
    Clip("trpidle", ACT_TRAPPED, 6, 6, 1, 0x3),
    Clip("trpshake", ACT_TRAPPEDSHAKE, 6, 6, 1, 0x3),
    Clip("walk", ACT_WALK, 6, 6, 1.2f, 0x3),
    END,
};

// The other characters' lists: the actions their creature scripts, deaths,
// crates, vehicles and companion models play.
enum { LOOP = ANIM_LOOP | ANIM_SKELETAL, ONCE = ANIM_SKELETAL };

// File names are relative to the folder of the character being loaded, so one list can serve many
// rows of CData, each finding its own "idle". A change to a shared list reaches every character
// that uses it.
static AnimList IdleAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), END};
static AnimList AttackIdleAnim[] = {Clip("attack", ACT_ATTACK, 6, 6, 1, ONCE), Clip("idle", ACT_IDLE, 6, 6, 1, LOOP),
                                    END};
// Zero blends on both sides make each crate clip cut straight to the next, unlike the creature
// lists, which mostly use 6.
static AnimList CrateAnim[] = {
    Clip("idle", ACT_IDLE, 0, 0, 1, LOOP), Clip("up", ACT_UP, 0, 0, 1, ONCE),
    Clip("down", ACT_DOWN, 0, 0, 1, ONCE), Clip("open", ACT_OPEN, 0, 0, 1, ONCE),
    Clip("out", ACT_OUT, 0, 0, 1, ONCE),   END,
};
static AnimList PilotAnim[] = {Clip("fly", ACT_FLYZOFFA, 6, 6, 1, LOOP), END};
static AnimList SpinAnim[] = {Clip("spin", ACT_SPIN, 0, 0, 1, LOOP), END};
static AnimList AngelAnim[] = {Clip("fly", ACT_FLY, 6, 6, 1, ONCE), END};
static AnimList BodyPartsAnim[] = {Clip("fall", ACT_FALL, 0, 0, 1, ONCE), Clip("explode", ACT_EXPLODE, 0, 0, 1, ONCE),
                                   END};
static AnimList ExplodeAnim[] = {Clip("explode", ACT_EXPLODE, 0, 0, 1, ONCE), END};
// The action, blends and speed equal those of d\clddeath in VrompAnim. Changing the speed in one
// list alone would make the two clips run at different rates.
static AnimList IceCubeAnim[] = {Clip("freeze", ACT_DIE2, 6, 6, 0.7f, ONCE), END};
// Speeds 1, 1.2 and 1 repeat those of the hang, pull and swing rows in VrompAnim, so a change
// there belongs here too.
static AnimList ArmsAnim[] = {Clip("hang", ACT_HANG, 6, 6, 1, LOOP), Clip("pull", ACT_PULL, 6, 6, 1.2f, LOOP),
                              Clip("swing", ACT_SWING, 6, 6, 1, LOOP), END};
// Run, walk and idle carry the same speeds as the three level 4 rows of VrompAnim, c\mechrun,
// c\mechwalk and d\mechidle. Keep the two sets equal.
static AnimList MechAnim[] = {Clip("run", ACT_RUN, 6, 6, 1.6f, LOOP), Clip("walk", ACT_WALK, 6, 6, 1.6f, LOOP),
                              Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), END};
// Plays under ACT_IDLE03, the action of b\berrixtrk in VrompAnim, with the same blends and speed.
static AnimList BerrixAnim[] = {Clip("track", ACT_IDLE03, 6, 6, 1, ONCE), END};
static AnimList CritterAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), Clip("fly", ACT_FLY, 6, 6, 1, LOOP), END};
static AnimList PenguinAnim[] = {
    Clip("walk", ACT_WALK, 6, 6, 1, LOOP), Clip("turn", ACT_TURN, 6, 6, 1, LOOP),
    Clip("belly", ACT_SPIN, 6, 6, 1, LOOP), Clip("wait", ACT_WAIT, 6, 6, 1, LOOP),
    Clip("shake", ACT_SHAKE, 6, 6, 1, ONCE), END,
};
static AnimList WalkAnim[] = {Clip("walk", ACT_WALK, 6, 6, 1, LOOP), END};
static AnimList ParrotAnim[] = {Clip("walk", ACT_WALK, 6, 6, 1, LOOP), Clip("fly", ACT_FLY, 6, 6, 1, LOOP),
                                Clip("dive", ACT_ATTACK, 6, 6, 1, ONCE), Clip("die", ACT_DIE, 6, 6, 1, ONCE), END};
// Two characters share this list, the monkey and the banana, so each folder is searched for walk,
// throw and idle clips under the same names.
static AnimList MonkeyAnim[] = {Clip("walk", ACT_WALK, 6, 6, 1, LOOP), Clip("throw", ACT_ATTACK, 6, 6, 1, ONCE),
                                Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), END};
static AnimList NarwhalAnim[] = {Clip("jump", ACT_JUMP, 12, 12, 1, ONCE), END};
static AnimList TurtleAnim[] = {Clip("swim", ACT_SWIM, 6, 6, 1, LOOP), END};
static AnimList NinjaAnim[] = {Clip("in", ACT_IN, 0, 6, 1, ONCE), Clip("idle", ACT_IDLE, 6, 6, 1, ONCE),
                               Clip("attack", ACT_ATTACK, 6, 6, 1, ONCE), END};
static AnimList BatAnim[] = {Clip("fly", ACT_FLY, 6, 6, 1, LOOP), END};
static AnimList NrookAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), Clip("attack", ACT_ATTACK, 6, 6, 1, ONCE),
                               Clip("jump", ACT_JUMP, 6, 6, 1, ONCE), Clip("wait", ACT_WAIT, 6, 6, 1, LOOP), END};
static AnimList ScalebruteAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), Clip("attack", ACT_ATTACK, 6, 6, 1, ONCE),
                                    Clip("attack2", ACT_ATTACK2, 6, 6, 1, ONCE), END};
static AnimList GorillaAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), Clip("attack", ACT_ATTACK, 6, 6, 1, ONCE),
                                 Clip("fall", ACT_FALL, 6, 6, 1, ONCE), END};
static AnimList BrakkaAnim[] = {
    Clip("idle00", ACT_IDLE00, 6, 6, 1, ONCE), Clip("idle01", ACT_IDLE01, 6, 6, 1, ONCE),
    Clip("push", ACT_PUSH, 6, 6, 1, ONCE),     Clip("left", ACT_LEFT, 6, 6, 1, ONCE),
    Clip("right", ACT_RIGHT, 6, 6, 1, ONCE),   END,
};
static AnimList PigAnim[] = {Clip("idle", ACT_IDLE, 6, 6, 1, LOOP), Clip("stuck", ACT_TRAPPED, 6, 6, 1, LOOP), END};
// The menu character: idle on the hub, waiting on game over, the continue
// and quit clips that end the game-over screen when they have played.
static AnimList MenuCharacterAnim[] = {
    Clip("idle", ACT_IDLE, 6, 6, 1, LOOP),
    Clip("gameover", ACT_WAIT, 6, 6, 0.5f, LOOP),
    Clip("continue", ACT_LOSE, 6, 6, 0.5f, ONCE),
    Clip("quit", ACT_WIN, 6, 6, 0.5f, ONCE),
    END,
};
static AnimList LizardAnim[] = {Clip("run", ACT_RUN, 6, 6, 1, LOOP), Clip("idle", ACT_IDLE, 6, 6, 1, ONCE), END};
// The chaser of level 17: it runs, skids at the misc line, and loses or
// wins at the end of a chase.
static AnimList ChaserAnim[] = {Clip("run", ACT_RUN, 6, 6, 1.6f, LOOP), Clip("skid", ACT_SKID, 6, 6, 1, LOOP),
                                Clip("lose", ACT_LOSE, 6, 6, 1, ONCE), Clip("win", ACT_WIN, 6, 6, 1, LOOP), END};

// A row with the common cylinder; the content's names are placeholders.
static constexpr CharacterData Char(const char *path, const char *file, const char *name, AnimList *anim,
                                    float y_bot = 0.0f, float y_top = 0.5f, float radius = 0.25f, float scale = 1.0f)
{
    // Rows that give no sizes get a cylinder from 0 to 0.5 in height with radius 0.25 at scale 1.
    // The last value is the same for every row.
    return {path, file, name, anim, y_bot, y_top, radius, scale, 0.55f};
}

// The argument is only turned into text, so its leading zero survives: UNNAMED(04) yields the path
// x\char04 and the file name char04. The null list is legal and means that the model loads without
// clips.
#define UNNAMED(n) Char("x\\char" #n, "char" #n, "char" #n, nullptr)

// The position of a row is its character id: GLIDER is 54, so the glider must stay at index 54.
// Inserting or removing a row shifts every later id away from the enum and from the level model
// lists, so unnamed rows must stay in place as well.
CharacterData CData[MAXCHARACTERS] = {
    Char("h\\vromp", "vromp", "vromp", VrompAnim, 0.0f, 0.9f, 0.225f, 1.0f),
    Char("h\\pella", "pella", "pella", PellaAnim, 0.0f, 0.8f, 0.225f, 1.0f),
    Char("v\\quenix", "quenix", "quenix", MenuCharacterAnim),
    Char("m\\guardian", "guardian", "guardian", IdleAnim),
    UNNAMED(04),
    Char("e\\nrook", "nrook", "nrook", NrookAnim),
    Char("e\\nvexla", "nvexla", "nvexla", IdleAnim),
    Char("h\\angel", "angel", "angel", AngelAnim),
    Char("h\\spin", "spin", "spinvromp", SpinAnim),
    Char("h\\spinarms", "spinarms", "spin arms", ArmsAnim),
    Char("h\\bodyparts", "bodyparts", "body parts", BodyPartsAnim),
    Char("m\\feathers", "feathers", "feathers", IdleAnim),
    Char("e\\penguin", "penguin", "penguin", PenguinAnim),
    UNNAMED(13),
    Char("e\\polar", "polar", "polar", IdleAnim),
    Char("e\\parrot", "parrot", "parrot", ParrotAnim),
    Char("e\\parrotbits", "parrotbits", "parrot parts", ExplodeAnim),
    Char("e\\monkey", "monkey", "monkey", MonkeyAnim),
    Char("p\\banana", "banana", "banana", MonkeyAnim),
    UNNAMED(19),
    UNNAMED(20),
    Char("e\\gorilla", "gorilla", "gorilla", GorillaAnim),
    Char("e\\turtle", "turtle", "turtle", TurtleAnim),
    UNNAMED(23),
    Char("e\\crab", "crab", "crab", AttackIdleAnim),
    UNNAMED(25),
    UNNAMED(26),
    UNNAMED(27),
    Char("k\\bird", "bird", "bird", CritterAnim),
    UNNAMED(29),
    UNNAMED(30),
    UNNAMED(31),
    Char("w\\submarine", "submarine", "submarine", nullptr),
    UNNAMED(33),
    UNNAMED(34),
    UNNAMED(35),
    UNNAMED(36),
    UNNAMED(37),
    UNNAMED(38),
    UNNAMED(39),
    UNNAMED(40),
    UNNAMED(41),
    UNNAMED(42),
    UNNAMED(43),
    UNNAMED(44),
    UNNAMED(45),
    UNNAMED(46),
    UNNAMED(47),
    Char("k\\butterfly", "butterfly", "butterfly", CritterAnim),
    Char("k\\moth", "moth", "moth", CritterAnim),
    Char("k\\dragonfly", "dragonfly", "dragonfly", CritterAnim),
    Char("k\\beetle", "beetle", "beetle", CritterAnim),
    UNNAMED(52),
    UNNAMED(53),
    Char("w\\glider", "glider", "glider", nullptr, -0.5f, 0.5f, 1.0f, 1.0f),
    Char("e\\seal", "seal", "seal", WalkAnim),
    Char("e\\narwhal", "narwhal", "narwhal", NarwhalAnim),
    Char("e\\knight", "knight", "knight", AttackIdleAnim),
    Char("e\\wizard", "wizard", "wizard", AttackIdleAnim),
    Char("w\\gyro", "gyro", "gyro", nullptr),
    Char("e\\koicarp", "koicarp", "koi carp", AttackIdleAnim),
    Char("e\\ninja", "ninja", "ninja", NinjaAnim),
    Char("e\\bat", "bat", "bat", BatAnim),
    Char("e\\gongbonger", "gongbonger", "gong bonger", AttackIdleAnim),
    Char("e\\flamingo", "flamingo", "flamingo", AttackIdleAnim),
    UNNAMED(65),
    Char("e\\chaser", "chaser", "chaser", ChaserAnim, 0.0f, 1.2f, 0.3f, 1.0f),
    Char("w\\blimp", "blimp", "blimp", SpinAnim),
    Char("h\\mech", "mech", "mech", MechAnim),
    Char("p\\berrix", "berrix", "berrix", BerrixAnim),
    Char("e\\mammoth", "mammoth", "mammoth", IdleAnim),
    Char("c\\crate1", "crate1", "crate 1", CrateAnim),
    Char("c\\crate2", "crate2", "crate 2", CrateAnim),
    Char("c\\crate3", "crate3", "crate 3", CrateAnim),
    Char("c\\crate4", "crate4", "crate 4", CrateAnim),
    Char("c\\crate5", "crate5", "crate 5", CrateAnim),
    Char("c\\crate6", "crate6", "crate 6", CrateAnim),
    Char("c\\crate7", "crate7", "crate 7", CrateAnim),
    Char("c\\crate8", "crate8", "crate 8", CrateAnim),
    Char("h\\icecube", "icecube", "ice cube", IceCubeAnim),
    Char("e\\scalebrute", "scalebrute", "scalebrute", ScalebruteAnim),
    UNNAMED(81),
    UNNAMED(82),
    UNNAMED(83),
    Char("e\\brakka", "brakka", "brakka", BrakkaAnim),
    Char("w\\orvixsphere", "orvixsphere", "orvix sphere", nullptr, 0.0f, 1.3f, 0.65f, 1.0f),
    Char("h\\skeleton", "skeleton", "skeleton", nullptr),
    UNNAMED(87),
    UNNAMED(88),
    UNNAMED(89),
    UNNAMED(90),
    Char("e\\pig", "pig", "pig", PigAnim),
    Char("e\\cow", "cow", "cow", IdleAnim),
    Char("w\\pilot1", "pilot1", "pilot 1", PilotAnim),
    Char("w\\pilot2", "pilot2", "pilot 2", PilotAnim),
    Char("w\\pilot3", "pilot3", "pilot 3", PilotAnim),
    Char("w\\pilot4", "pilot4", "pilot 4", PilotAnim),
    Char("t\\title", "title", "title", IdleAnim),
    Char("e\\lizard", "lizard", "lizard", LizardAnim),
    UNNAMED(99),
};

// Values are matched to MoveInfo's members by position, so a reordered member changes their
// meaning without an error. SetMoveTimings never writes this set, which keeps these numbers
// through every level load.
MoveInfo DefaultMoveInfo = {0.00667f, 0.01167f, 0.025f, 0.05833f, 0.075f, 0.075f, 0.00833f, 0.025f, 0.01167f, 1.1f,
                            6, 12, 18, 24, 60, 20, 15, 40, 20, 60, 30, 30, 30};
// The heroes' landing, get-up, somersault, slide, crouch and spin timings are
// set from their clips at every level load.
MoveInfo VrompMoveInfo = {0.00625f, 0.0125f, 0.025f, 0.06f, 0.08f, 0.08f, 0.01f, 0.025f, 0.01167f, 1.1f,
                          6, 12, 18, 24, 60, 20, 15, 40, 20, 60, 30, 30, 60};
// The land, get-up, somersault and spin counts given here last only until the first level load,
// when SetMoveTimings replaces them. To change those, change the clip or its speed in PellaAnim.
MoveInfo PellaMoveInfo = {0.00625f, 0.01f, 0.02f, 0.05f, 0.075f, 0.08f, 0.01f, 0.025f, 0.01167f, 1.1f,
                          6, 12, 18, 24, 20, 20, 12, 40, 20, 60, 30, 30, 60};

// Sizes both the member name buffer and the loading text. snprintf cuts anything longer and still
// terminates it, so an overlong path turns into a wrong name, not an overrun.
enum { CHARACTER_PATH_BYTES = 256 };

// "chars\" + path + "\" + file + extension, as the archive names members.
static const char *MemberName(const CharacterData *row, const char *file, const char *extension)
{
    // The buffer is shared by all calls, so the result holds only until the next one. Each caller
    // passes it straight to a loader; two names can't be held at once without copying the first.
    static char name[CHARACTER_PATH_BYTES];
    // For hero 0 and the entry a\run with ".ani" this gives chars\h\vromp\a\run.ani. The entry's
    // own subfolder is part of the file argument.
    snprintf(name, sizeof name, "chars\\%s\\%s%s", row->path, file, extension);
    return name;
}

// The character indexes CData without a check, so callers must pass a valid id. The result may be
// null, which LoadAnimations accepts as an empty list.
AnimList *LevelAnimList(int character, int level)
{
    // Level 18 is not diverted: there hero 0 keeps the full list, whose glider rows are masked for
    // levels 13 and 18.
    if (character == VROMP && level == 13)
        return VrompAnim_GLIDER;
    if (character == VROMP && level == 0)
        return VrompAnim_ORVIXSPHERE;
    return CData[character].anim;
}

// The first entry per action wins; entries for other levels are skipped.
static void LoadAnimations(CharacterModel *model, const CharacterData *row, AnimList *list)
{
    // Masking with 31 keeps the shift inside the word. Level 18 gives 0x40000, and level numbers
    // from 32 up would wrap round to share the bits of the low ones.
    unsigned int level_bit = 1u << (Level & 31);
    // A null list, the END row or an action out of range ends the walk, so a bad action in
    // mid-list also drops every row behind it.
    for (AnimList *entry = list; entry && entry->file && ValidAction(entry->action); entry++) {
        if (!(entry->levbits & level_bit))
            continue;
        int a = entry->action;
        // The slot is tested for loaded data, not for an earlier attempt. If the first matching
        // row's file fails to load, a later row for the same action can still fill the slot.
        if ((entry->flags & ANIM_SKELETAL) && !model->anmdata[a]) {
            model->anmdata[a] = InstAnimDataLoad(MemberName(row, entry->file, ".ani"));
            if (model->anmdata[a]) {
                // Set only together with anmdata, so a non-null anmdata guarantees a valid
                // animlist entry. ModelAnimDuration relies on this when it reads the speed without
                // a test.
                model->animlist[a] = entry;
                // Shadow data is found by the entry's file name inside the one shadow file of the
                // character, so that file must be loaded before the animations.
                if (model->shadhdr)
                    model->shaddata[a] = ShadFindData(model->shadhdr, entry->file);
            }
        }
        // The blend shape half is filled independently of the skeletal half. A row may supply
        // either or both, and one action can end up with its two halves from different rows.
        if ((entry->flags & ANIM_BLENDSHAPE) && !model->fanmdata[a]) {
            model->fanmdata[a] = InstAnimDataLoad(MemberName(row, entry->file, ".bsa"));
            if (model->fanmdata[a])
                model->fanimlist[a] = entry;
        }
    }
}

// Into slot; false when neither model file loads, which leaves the slot free.
static bool LoadCharacter(int character, CharacterModel *model)
{
    const CharacterData *row = &CData[character];
    // Clears what the previous level left in the slot. LoadAnimations treats a non-null pointer as
    // already loaded, so a stale one would keep the new character's clip from being read.
    memset(model, 0, sizeof *model);
    // A prebuilt image needs no conversion, so it is tried first.
    model->obj = KhGHGRead(&skinbuffer_free, MemberName(row, row->file, ".ghg"));
    if (!model->obj)
        model->obj = KhHGobjLoad(MemberName(row, row->file, ".hgo"));
    // The shadow file is optional. Without it the shadow pointers stay null from the clearing
    // above and the character still loads.
    model->shadhdr = InstShadDataLoad(MemberName(row, row->file, ".shd"));
    if (model->shadhdr)
        model->shaddatarest = ShadFindData(model->shadhdr, nullptr);
    // Leaving here keeps obj null, and the caller does not advance its slot counter, so the next
    // character reuses and clears this slot.
    if (!model->obj)
        return false;
    // Locators are looked up once per load and kept by index, so later code can read them from the
    // model without searching the object again.
    for (int k = 0; k < CREATURE_POIS; k++)
        model->pLOCATOR[k] = KhHGobjGetPOI(model->obj, k);
    LoadAnimations(model, row, LevelAnimList(character, Level));
    model->character = (short)character;
    return true;
}

// Update steps of the clip: truncate((end - 1) x speed / 30 x 60).
static short MoveFrames(int character, int action)
{
    // At speed 1 every clip frame lasts two steps: an end_time of 21 gives 20 / 30 seconds, and
    // times 60 that is 40 steps. A clip that is not loaded gives 0.
    return (short)KhSatInt(ModelAnimDuration(character, action) * 60.0f);
}

// Must run after the models and CRemap are in place, since the durations come from the loaded
// clips. Hero 0's spin_frames is not written because his lists have no ACT_SPIN row. A hero who is
// absent, or whose level list lacks the clip, gets 0: on level 13 the glider list has no ACT_LAND,
// so land_frames becomes 0.
static void SetMoveTimings(void)
{
    VrompMoveInfo.land_frames = MoveFrames(VROMP, ACT_LAND);
    VrompMoveInfo.getup_frames = MoveFrames(VROMP, ACT_GETUP);
    VrompMoveInfo.somersault_frames = MoveFrames(VROMP, ACT_SOMERSAULT);
    VrompMoveInfo.slide_frames = MoveFrames(VROMP, ACT_SLIDE);
    VrompMoveInfo.crouch_frames = MoveFrames(VROMP, ACT_CROUCHDOWN);
    PellaMoveInfo.land_frames = MoveFrames(PELLA, ACT_LAND);
    PellaMoveInfo.getup_frames = MoveFrames(PELLA, ACT_GETUP);
    PellaMoveInfo.somersault_frames = MoveFrames(PELLA, ACT_SOMERSAULT);
    // Of the two heroes only this one has an ACT_SPIN clip to measure, the roundhse row.
    PellaMoveInfo.spin_frames = MoveFrames(PELLA, ACT_SPIN);
}

// Rebuilds the whole character table for the level. Pointers got earlier from LoadedModel then
// refer to slots that may hold another character, so they must be fetched again afterwards.
void LoadCharacterModels(void)
{
    // Filling bytes with -1 makes every signed char entry read -1, the mark for a character that
    // is not loaded.
    memset(CRemap, -1, sizeof CRemap);
    // Slots that the new level does not reach keep this null obj, so they do not look occupied by
    // a character from the level before.
    for (CharacterModel &model : CModel)
        model.obj = nullptr;
    KHDAT *archive = KhDatOpen("chars.dat", nullptr, nullptr);
    // Made current before the loop because the loaders are given only member names, not the
    // archive itself.
    KhDatSet(archive);
    int n = 0;
    // The list is ended by -1, and a null list loads nothing. The limit counts models that loaded,
    // not ids read, so failed characters use up no slot.
    for (const signed char *id = LDATA->models; id && *id != -1 && n < MAXMODELS; id++) {
        // The unsigned comparison rejects other negative ids along with those that are too large,
        // before the id indexes CData and CRemap below.
        if ((unsigned)*id >= MAXCHARACTERS)
            continue;
        // The loaders borrow the first stream buffer.
        KhRndrSwapStreamBuffers();
        char text[CHARACTER_PATH_BYTES];
        snprintf(text, sizeof text, "loading %s", CData[*id].name);
        LoadScreen(text);
        // The map entry is written only on success. With the list 0, 1, -1 the slots are 0 and 1;
        // if character 0 fails, its entry stays -1 and character 1 takes slot 0. An id listed
        // twice is loaded twice, and the map keeps the later slot.
        if (LoadCharacter(*id, &CModel[n]))
            CRemap[(int)*id] = (signed char)n++;
    }
    // Detached before it is closed, so that no closed archive remains the current one for file
    // reads that follow.
    KhDatSet(nullptr);
    if (archive)
        KhDatClose(archive);
    SetMoveTimings();
}

// The way to reach a model by character id, as slots follow the order of the level's list and
// differ between levels. Callers must expect null.
CharacterModel *LoadedModel(int character)
{
    // The id is range checked first, because the tests after it already index CRemap.
    if ((unsigned)character >= MAXCHARACTERS || CRemap[character] < 0 || CRemap[character] >= MAXMODELS)
        return nullptr;
    CharacterModel *m = &CModel[(int)CRemap[character]];
    return m->obj ? m : nullptr;
}

// Returns 0 for a bad id, a bad action, an unloaded character or a missing skeletal clip, so
// callers need no checks of their own but must not divide by the result unguarded.
float ModelAnimDuration(int character, int action)
{
    if ((unsigned)character >= MAXCHARACTERS || !ValidAction(action) || CRemap[character] == -1)
        return 0.0f;
    const CharacterModel *model = &CModel[(int)CRemap[character]];
    if (!model->anmdata[action])
        return 0.0f;
    // Clip time runs at 30 frames per second and starts at 1, hence the subtraction: an end_time
    // of 31 at speed 1 gives 30 / 30 = 1 second.
    return (model->anmdata[action]->end_time - 1.0f) * model->animlist[action]->speed / 30.0f;
}

// The actions' names, in the ids' order: the hero's pictures and the state
// log name his moves by them.
static const char *const ACTION_NAMES[] = {
    "attack", "attack2", "crawl", "crouchdown", "crouchidle", "crouchup", "die", "die2", "down", "drown", "explode",
    "fall", "fill", "fly", "getup", "hang", "hop", "idle", "idle00", "idle01", "idle02", "idle03", "idle04", "idle05",
    "idle06", "idle07", "in", "jump", "jump2", "land", "land2", "left", "lose", "open", "out", "pull", "push",
    "right", "run", "run2", "runningjump", "shake", "sit", "skate", "skid", "slam", "sleep", "slide", "somersault",
    "spent", "spin", "spin2", "sprint", "starjump", "superslam", "swim", "swing", "tiptoe", "trapped", "trappedshake",
    "turn", "up", "wade", "wait", "walk", "win", "flyzoffa",
};
// Catches a missing or extra name but not a swapped pair. A new action needs its name at the same
// position as its id in the enum.
static_assert(sizeof ACTION_NAMES / sizeof *ACTION_NAMES == MAXACTIONS, "a name for every action");

// Accepts any integer and never returns null. The strings are constants, so the result can be kept
// but must not be freed.
const char *ActionName(int action)
{
    return ValidAction(action) ? ACTION_NAMES[action] : "none";
}
