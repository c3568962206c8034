// Crate types and behaviour; see crate_type.h.
#include "demogame/crate_type.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_query.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/kaboom.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/surface.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "khmath/khmtx.h"
#include "khmath/khvec.h"

#include <cmath>

// Decides what a crate currently counts as and how it reacts to hits, bounces, fuses and falling.
// ResetCrates derives centres, rails, flags and ground from the layout, and UpdateCrates then
// steps each record through its clip, its type's timer and its motion. GetCrateType merges the
// placed, fixed and shown types, and the reactions branch on its answer. Breaking goes through
// CrateOff, while callers such as BreakCrate add the hop of the crates above. The timer field is
// shared: a fuse for TNT, a window for bouncy crates, a phase clock for changers.
CrateType crate_list[CRATE_TYPES] = {
    {{}, 0, "wireframe_crate", -1},
    {{}, 1, "crate", -1},
    {{}, 2, "vromp_crate", -1},
    {{}, 3, "oru_oru_crate", 74},
    {{}, 4, "uparrow_crate", 72},
    {{}, 5, "question_crate", -1},
    {{}, 6, "bouncy_crate", 71},
    {{}, 7, "checkpoint_crate", 75},
    {{}, 8, "changer_crate", -1},
    {{}, 9, "tnt_crate", -1},
    {{}, 10, "time1_crate", -1},
    {{}, 11, "time2_crate", -1},
    {{}, 12, "time3_crate", -1},
    {{}, 13, "uparrow_steel_crate", 73},
    {{}, 14, "exclamation_crate", 76},
    {{}, 15, "steel_crate", -1},
    {{}, 16, "nitro_crate", -1},
    {{}, 17, "nitro_exploder_crate", 77},
    {{}, 18, "proximity_crate", -1},
    {{}, 19, "reinforced_crate", 78},
    {{}, 20, "crate_open", -1},
    {{}, 21, "tnt3_crate", -1},
    {{}, 22, "tnt2_crate", -1},
    {{}, 23, "tnt1_crate", -1},
    {{}, 24, "pella_crate", -1},
    {{}, 25, "construction1", -1},
    {{}, 26, "construction3", -1},
    {{}, 27, "construction2", -1},
};

int extra_life_crates, mask_crates;
int DESTRUCTIBLEBONUSCRATECOUNT;
unsigned int crate_kinds_broken;
int temp_crate_bounce;
float CRATEGRAVITY = -0.005f, CRATEHOPSPEED = 0.045f, METALCRATEBOUNCESPEED = 0.14f, JUMPONCRATEBREAKSPEED = 0.0f,
      FALLONCRATEBREAKSPEED = 1.0f / 12;

enum {
    SFX_CRATE_BOUNCE = 0,
    SFX_CRATE_BREAK = 1,
    SFX_CRATE_LIFE = 2,
    SFX_CRATE_TRIGGER = 13,
    SFX_NITRO_RATTLE = 14,
    SFX_CRATE_BLAST = 15,
    SFX_CHECKPOINT = 52,
    SFX_NITRO_EXPLODER = 62,
    SFX_EXCLAMATION = 64,
    GDEB_CRATE_R = 5,
    GDEB_CRATE_G = 6,
    HEAVY_ATTACK = 0x200,
    BONUS_OVER = 4, // the bonus state in which bonus-rail crates stay broken
    CRATE_HOP_CHANCE = 4096, // of 65536
    NITRO_RATTLE_CHANCE = 255,
    BOUNCY_BOUNCES = 10,
    GLIDER_HIT_POINTS = 25,
};

// Timers grow by this fixed step per update, not by measured time, so 60 updates make one second
// of fuse or window.
static const float STEP = 1.0f / 60;
static const float TNT_FUSE = 3.0f, BOUNCY_WINDOW = 5.0f, CHANGER_PERIOD = 1.0f, CHANGER_SHRINK = 0.9f;
static const float CHANGER_TRIGGER_DISTANCE2 = 25.0f;
static const float BOB_HEIGHT = 0.25f;
static const float GROUND_TOLERANCE = 0.1f, SPACE_REACH = 1.5f, SPACE_HEIGHT = 4.0f, SPACE_CAST_LIFT = 0.2f;

static bool FlyingLevel(void) { return LDATA->flags & LEVEL_FLYING; }
static bool PlayerDead(void) { return player->obj.dead; }

// The type the crate was placed as for the current play.
static int BaseType(const CrateRecord *crate) { return TimeTrial ? crate->type[1] : crate->type[0]; }

// y is the crate's underside, hence the added half; cx and cz are the middle already.
static KHVEC Centre(const CrateRecord *crate) { return {crate->cx, crate->y + CRATE_HALF, crate->cz}; }

static bool IsType(int t, int a, int b) { return t == a || t == b; }

// showtype is the passing look, newtype a lasting change, and -1 in either means unset. With
// CRATETYPE_CHANGER a changer that has not been fixed answers as a changer: while it shows type 3,
// how 0 gives 3 but this flag gives CRATE_CHANGER.
int GetCrateType(const CrateRecord *crate, int how)
{
    int base = BaseType(crate);
    if (how & CRATETYPE_CHANGER && base == CRATE_CHANGER && crate->newtype == -1)
        return CRATE_CHANGER;
    int t;
    // An outline puts the lasting change first, the reverse of the order for other crates.
    if (base == CRATE_OUTLINE)
        t = crate->newtype != -1 ? crate->newtype : crate->showtype != -1 ? crate->showtype : base;
    else
        t = crate->showtype != -1 ? crate->showtype : crate->newtype != -1 ? crate->newtype : base;
    // The three countdown looks are kept for drawing alone. For behaviour they fold back into
    // CRATE_TNT, so a burning crate is still handled as TNT.
    if (how & CRATETYPE_DRAWN) {
        if (t == CRATE_LIFE && LDATA->character == 1)
            t = CRATE_LIFE_PELLA;
    } else if (t >= CRATE_TNT3 && t <= CRATE_TNT1) {
        t = CRATE_TNT;
    }
    return t;
}

// Type -1 is included, which also keeps the shift by type in CrateOff from going negative.
static bool Unbreakable(int t)
{
    return t == -1 || t == CRATE_OUTLINE || t == CRATE_STEEL_ARROW || t == CRATE_EXCLAMATION || t == CRATE_STEEL ||
           t == CRATE_NITRO_EXPLODER;
}

static bool Idle(const CrateRecord *crate) { return crate->animaction == -1; }

// The fruit a plain crate gives: one to the counter when another crate sits
// on it, else a pop of pieces.
static void FruitAward(struct CrateGroup *group, CrateRecord *crate, int t, const KHVEC *p)
{
    if (CrateOnTop(group, crate)) {
        if (!TimeTrial && !PlayerDead())
            AddScreenBerrix(p->x, p->y, p->z);
        return;
    }
    if (FlyingLevel())
        return;
    // qrand runs from 0 to 65535, so this gives 1 to 5 pieces: 13107 / 13108 is 0, giving 1, and
    // 65535 / 13108 is 4, giving 5.
    int n = qrand() / 13108 + 1;
    if (t == CRATE_REINFORCED) {
        n = 1;
        if (Idle(crate))
            NewCrateAnimation(crate, t, ACT_UP, 0);
    }
    AddTempBerrix(crate, n, p->x, p->y, p->z);
}

// Returns 0 and changes nothing for an unbreakable type, else 1. It does not move the crates
// above; callers that want the hop call HopCratesAbove afterwards. The withheld test stops the
// award, but sound, burst and blast still happen.
int CrateOff(struct CrateGroup *group, CrateRecord *crate, int cause, int quiet)
{
    int t = GetCrateType(crate, 0);
    if (Unbreakable(t))
        return 0;
    // The type was read before this point and is used from here on. With the record off, Solid no
    // longer sees it and UpdateCrate stops moving it.
    crate->on = 0;
    crate_kinds_broken |= 1u << t;
    if (crate->item)
        crate->item->on = 0;
    KHVEC p = Centre(crate);
    if (t != CRATE_CHECKPOINT) {
        // The burst takes the middle of the underside, not the cube's centre that sounds and
        // blasts use. A checkpoint crate gets no shards because it plays its opening clip instead.
        const KHVEC base = {crate->cx, crate->y, crate->cz};
        AddCrateExplosion(&base, t, group->angle, &crate->spacemin, &crate->spacemax);
    }

    // crates' own blasts award nothing; slams' and creatures' blasts do
    bool withheld = (cause & (CRATE_CAUSE_TNT | CRATE_CAUSE_NITRO)) || PlayerDead() || quiet;
    int sound = SFX_CRATE_BREAK;
    switch (t) {
    case CRATE_LIFE:
        if (!withheld) {
            if (crate->flags & CRATE_FLAG_BONUS)
                bonus_lives++;
            else
                extra_life_crates++;
        }
        sound = SFX_CRATE_LIFE;
        break;
    case CRATE_MASK:
        if (!withheld) {
            mask_crates++;
            vNEWMASK = crate->item ? crate->item->pos : p;
        }
        break;
    case CRATE_BOUNCY:
    case CRATE_CHANGER:
        break;
    case CRATE_CHECKPOINT: {
        KHVEC at = {crate->cx, crate->y, crate->cz};
        ResetCheckpoint(crate->rail, crate->along, &at);
        NewCrateAnimation(crate, t, ACT_OPEN, 0);
        sound = SFX_CHECKPOINT;
        break;
    }
    case CRATE_TNT:
    case CRATE_NITRO:
        AddKaboom(t == CRATE_TNT ? KABOOM_TNT : KABOOM_NITRO, &p, 0.0f);
        AddGameDebris(t == CRATE_TNT ? GDEB_CRATE_R : GDEB_CRATE_G, &p);
        sound = SFX_CRATE_BLAST;
        break;
    case CRATE_TIME1:
    case CRATE_TIME2:
    case CRATE_TIME3:
        // The three time crates are consecutive types, so the wait grows by 1, 2 or 3.
        if (!withheld)
            TimeTrialWait += (float)(t - CRATE_TIME1 + 1);
        break;
    default:
        if (!withheld)
            FruitAward(group, crate, t, &p);
        break;
    }
    GameSfx(sound, FlyingLevel() ? nullptr : &p);
    return 1;
}

// The crate resting exactly on top of this one, or null.
static CrateRecord *CrateRestingOn(struct CrateGroup *group, const CrateRecord *crate)
{
    for (int i = group->first; i < group->first + group->count; i++) {
        CrateRecord *other = &Crate[i];
        // Goes by position and ignores whether either crate is on, so it still finds the crate
        // above one that was just broken.
        if (other != crate && other->gx == crate->gx && other->gz == crate->gz && other->y == crate->y + CRATE_SIZE)
            return other;
    }
    return nullptr;
}

void HopCratesAbove(struct CrateGroup *group, CrateRecord *crate, float speed)
{
    // Climbs the stack one crate at a time and stops at the first gap. Each step goes strictly
    // upwards, so the loop ends.
    for (CrateRecord *up = CrateRestingOn(group, crate); up; up = CrateRestingOn(group, up))
        up->vy = speed;
}

static void AnnounceWave(struct CrateGroup *group, CrateRecord *crate)
{
    KHVEC p = Centre(crate);
    // Set before AddKaboom, so the globals name this crate while the wave is being added.
    temp_pGroup = group;
    temp_pCrate = crate;
    AddKaboom(KABOOM_CRATE_WAVE, &p, 0.0f);
    // From here on the crate answers as steel, so it cannot be set off a second time.
    crate->newtype = CRATE_STEEL;
}

void StartExclamationCrateSequence(struct CrateGroup *group, CrateRecord *crate)
{
    AnnounceWave(group, crate);
    KHVEC p = Centre(crate);
    GameSfx(SFX_EXCLAMATION, &p);
}

void DestroyAllNitroCrates(struct CrateGroup *group, CrateRecord *crate)
{
    // Each nitro crate goes through CrateOff, and so gets its own blast and debris, before the
    // wave starts from the exploder.
    for (int g = 0; g < CRATEGROUPCOUNT; g++)
        for (int i = CrateGroup[g].first; i < CrateGroup[g].first + CrateGroup[g].count; i++)
            if (Crate[i].on && GetCrateType(&Crate[i], 0) == CRATE_NITRO)
                CrateOff(&CrateGroup[g], &Crate[i], 0, 0);
    AnnounceWave(group, crate);
    if (pCam)
        JudderGameCamera(pCam, 0.5f);
    KHVEC p = Centre(crate);
    GameSfx(SFX_NITRO_EXPLODER, &p);
}

static void TriggerSequence(struct CrateGroup *group, CrateRecord *crate, int t)
{
    if (t == CRATE_EXCLAMATION)
        StartExclamationCrateSequence(group, crate);
    else
        DestroyAllNitroCrates(group, crate);
}

// An idle trigger crate plays its clip first; the sequence follows when the
// clip ends, or at once without one.
static void SetOffTrigger(struct CrateGroup *group, CrateRecord *crate, int t)
{
    // A running clip means the sequence is already pending, so a second hit must not restart it.
    if (!Idle(crate))
        return;
    if (!NewCrateAnimation(crate, t, ACT_OUT, 0))
        TriggerSequence(group, crate, t);
}

void BreakCrate(struct CrateGroup *group, CrateRecord *crate, int type, int attack)
{
    int heavy = attack & HEAVY_ATTACK ? 1 : 0;
    if (type == CRATE_REINFORCED && !heavy) {
        if (Idle(crate))
            NewCrateAnimation(crate, type, ACT_UP, 0);
        return;
    }
    // Trigger crates are unbreakable for CrateOff, so they have to be branched off before it is
    // called.
    if (IsType(type, CRATE_EXCLAMATION, CRATE_NITRO_EXPLODER)) {
        SetOffTrigger(group, crate, type);
        return;
    }
    if (CrateOff(group, crate, 0, heavy))
        HopCratesAbove(group, crate, CRATEHOPSPEED);
}

// Gives 1 for a broken crate or one without a type, 2 for a trigger crate, and 0 when the crate
// withstands the attack. Breaking TNT or nitro this way also kills the attacking object.
int AttackCrate(GameObject *obj, struct CrateGroup *group, CrateRecord *crate)
{
    int t = GetCrateType(crate, 0);
    if (t == -1)
        return 1;
    if (IsType(t, CRATE_EXCLAMATION, CRATE_NITRO_EXPLODER)) {
        SetOffTrigger(group, crate, t);
        return 2;
    }
    int broken = CrateOff(group, crate, 0, obj->attack & HEAVY_ATTACK ? 1 : 0);
    if (broken && IsType(t, CRATE_TNT, CRATE_NITRO))
        KillPlayer(obj, obj->vehicle != -1 ? KILL_VEHICLE : KILL_BLOWN_UP);
    return broken;
}

static void BouncyFruit(const CrateRecord *crate)
{
    if (TimeTrial || PlayerDead())
        return;
    KHVEC p = Centre(crate);
    AddScreenBerrix(p.x, p.y, p.z);
    // A crate outside a bouncy column gives two fruits a bounce. It also starts with half the
    // bounces, so the totals match; see the end of ResetCrates.
    if (!(crate->flags & CRATE_FLAG_ON_BOUNCY))
        AddScreenBerrix(p.x, p.y, p.z);
}

// The return value says whether the crate broke. How the object should rebound is left in
// temp_crate_bounce, which is cleared on entry, so 0 means no rebound.
int CrateBounceReaction(struct CrateGroup *group, CrateRecord *crate, int t, int side)
{
    temp_crate_bounce = 0;
    int result = 0, sound = -1;
    switch (t) {
    case CRATE_STEEL:
        break;
    case CRATE_TNT:
        if (crate->timer > 0 && crate->newtype != -1)
            break;
        // A changer's timer is already running as its phase clock, so a nonzero value does not
        // mean a lit fuse. Fixing newtype to TNT stops the phase changes, and the timer restarts
        // as the fuse.
        if (BaseType(crate) == CRATE_CHANGER && crate->showtype == CRATE_TNT && crate->newtype == -1) {
            crate->newtype = CRATE_TNT;
            crate->timer = STEP;
        } else if (crate->timer == 0) {
            // Zero means unlit, so the fuse starts one step in to mark it as burning.
            crate->timer = STEP;
        } else {
            break; // the fuse runs already
        }
        temp_crate_bounce = CRATE_BOUNCE;
        sound = SFX_CRATE_BOUNCE;
        break;
    case CRATE_EXCLAMATION:
    case CRATE_NITRO_EXPLODER:
        if (!Idle(crate))
            break;
        temp_crate_bounce = CRATE_BOUNCE;
        sound = SFX_CRATE_TRIGGER;
        SetOffTrigger(group, crate, t);
        break;
    case CRATE_REINFORCED:
        NewCrateAnimation(crate, t, ACT_UP, 0);
        break;
    case CRATE_ARROW:
    case CRATE_STEEL_ARROW:
        temp_crate_bounce = CRATE_BOUNCE | CRATE_LAUNCH;
        NewCrateAnimation(crate, t, ACT_UP, 0);
        sound = t == CRATE_ARROW ? SFX_CRATE_BOUNCE : SFX_CRATE_TRIGGER;
        break;
    case CRATE_BOUNCY:
        // The first bounce opens the window; later ones do not extend it.
        if (crate->timer == 0)
            crate->timer = STEP;
        temp_crate_bounce = CRATE_BOUNCE;
        // With 10 bounces, nine landings count down to 1 and the tenth breaks the crate. Once
        // BouncyWindow has set the count to 0, the next landing breaks it without fruit.
        if (crate->bounces >= 2) {
            crate->bounces--;
            BouncyFruit(crate);
            NewCrateAnimation(crate, t, side == CRATE_LANDED_ON ? ACT_UP : ACT_DOWN, 0);
            sound = SFX_CRATE_BOUNCE;
        } else {
            if (StepTimeCompare(crate->timer, BOUNCY_WINDOW) < 0)
                BouncyFruit(crate);
            result = CrateOff(group, crate, 0, 0);
        }
        break;
    default:
        result = CrateOff(group, crate, 0, 0);
        temp_crate_bounce = CRATE_BOUNCE;
        sound = SFX_CRATE_BOUNCE;
        break;
    }
    if (sound >= 0) {
        KHVEC p = Centre(crate);
        GameSfx(sound, &p);
    }
    return result;
}

// Returns 1 when a clip was started. On 0 the crate is left idle, because the old clip is cleared
// before the checks; SetOffTrigger relies on the result to run its sequence at once.
int NewCrateAnimation(CrateRecord *crate, int type, int action, int random)
{
    crate->animchar = crate->animaction = -1;
    if (type < 0 || type >= CRATE_OPENED || !ValidAction(action))
        return 0;
    int character = crate_list[type].character;
    if (character < 0 || character >= MAXCHARACTERS || CRemap[character] == -1)
        return 0;
    CharacterModel *model = &CModel[CRemap[character]];
    if (!model->obj)
        return 0;
    KHANIMDATA *clip = model->anmdata[action];
    AnimList *list = model->animlist[action];
    // Clip and list entry are replaced together, so the speed and loop flag belong to the clip
    // that plays.
    if (!clip) {
        clip = model->fanmdata[action];
        list = model->fanimlist[action];
    }
    if (!clip || !list)
        return 0;
    crate->animend = clip->end_time;
    crate->animloop = list->flags & ANIM_LOOP;
    crate->animspeed = list->speed;
    crate->animtime = 1.0f;
    // Clip time starts at 1, so the random part covers the length less 1: with an end of 31 and
    // qrand at 32768, the clip starts at 16. Crates with the same clip then do not move in step.
    if (random)
        crate->animtime += (crate->animend - 1.0f) * (float)qrand() / 65536.0f;
    crate->animaction = (short)action;
    crate->animchar = (short)character;
    return 1;
}

// Advances a running clip; one that finished by the frame's start ends,
// setting off what waited for it.
static void AnimateCrate(struct CrateGroup *group, CrateRecord *crate, int t)
{
    if (crate->animaction == -1)
        return;
    if (crate->animtime < crate->animend) {
        // A loop keeps its overshoot: with an end of 31, a step from 30.75 to 31.25 continues at
        // 1.25. Other clips stop on the end frame for one update, and the branch below acts in the
        // next.
        crate->animtime += crate->animspeed * 0.5f;
        if (crate->animtime >= crate->animend)
            crate->animtime = crate->animloop ? crate->animtime - (crate->animend - 1.0f) : crate->animend;
        return;
    }
    if (IsType(t, CRATE_EXCLAMATION, CRATE_NITRO_EXPLODER))
        TriggerSequence(group, crate, t);
    else if (t == CRATE_CHECKPOINT && !TimeTrial)
        return; // stays open
    crate->animaction = -1;
}

static void TntFuse(struct CrateGroup *group, CrateRecord *crate)
{
    // Shows the unlit look until a bounce starts the timer.
    if (crate->timer == 0) {
        crate->showtype = CRATE_TNT;
        return;
    }
    crate->timer += STEP;
    // Lit at 1/60, the fuse reaches 3 seconds after 179 more updates. The look changes at 1 and 2
    // seconds on the way.
    if (StepTimeCompare(crate->timer, TNT_FUSE) >= 0) {
        crate->timer = TNT_FUSE;
        CrateOff(group, crate, 0, 0);
        // Works although the crate is already off, since the crates above are found by position.
        HopCratesAbove(group, crate, CRATEHOPSPEED);
        return;
    }
    crate->showtype = StepTimeCompare(crate->timer, 1.0f) < 0   ? CRATE_TNT3
                      : StepTimeCompare(crate->timer, 2.0f) < 0 ? CRATE_TNT2
                                                                : CRATE_TNT1;
}

static bool PlayerNear(const CrateRecord *crate)
{
    if (!PLAYERCOUNT || !player->used)
        return false;
    KHVEC centre = Centre(crate), d;
    KhVecSub(&d, &player->obj.pos, &centre);
    // Compares squares, so the 25 stands for a distance of 5 from the crate's centre.
    return d.x * d.x + d.y * d.y + d.z * d.z < CHANGER_TRIGGER_DISTANCE2;
}

static void ChangerStep(CrateRecord *crate)
{
    crate->timer += STEP;
    if (StepTimeCompare(crate->timer, crate->period) >= 0) {
        // Phase 0 is the changer's own look; phases 1 and 2 show type[2] and type[3]. A -1 entry
        // sends the cycle straight back to 0, so an empty type[2] means type[3] is not reached.
        int phase = (crate->phase + 1) % 3;
        if (phase && crate->type[phase + 1] == -1)
            phase = 0;
        crate->phase = (signed char)phase;
        crate->timer = 0;
        if (crate->flags & CRATE_FLAG_TRIGGERED) {
            // From a period of 1 second, 0.9 to the power 38 is about 0.0183 and to the power 39
            // about 0.0164, so the 39th shrink falls below one step and the crate turns to steel
            // for good.
            crate->period *= CHANGER_SHRINK;
            // two lengths, not a timer: a plain compare
            if (crate->period < STEP) {
                crate->newtype = CRATE_STEEL;
                crate->showtype = -1;
            }
        } else if (PlayerNear(crate)) {
            crate->flags |= CRATE_FLAG_TRIGGERED;
        }
    }
    // Skipped once the type is fixed; otherwise showtype would hide the steel, as it comes first
    // in GetCrateType.
    if (crate->newtype == -1)
        crate->showtype = crate->phase == 0 ? (signed char)CRATE_CHANGER : crate->type[crate->phase + 1];
}

static void BouncyWindow(CrateRecord *crate)
{
    if (crate->timer == 0)
        return;
    crate->timer += STEP;
    if (StepTimeCompare(crate->timer, BOUNCY_WINDOW) >= 0) {
        crate->timer = BOUNCY_WINDOW;
        // Out of time, the crate stays standing, but its next bounce breaks it.
        crate->bounces = 0;
    }
}

static void MaybeHop(struct CrateGroup *group, CrateRecord *crate, int t)
{
    // A chance of 4096 in 65536 is one in 16 for each update at rest. The crates above take the
    // same speed, so the stack moves off together.
    if (!IsType(t, CRATE_MASK, CRATE_NITRO) || qrand() >= CRATE_HOP_CHANCE)
        return;
    crate->vy = (float)qrand() / 65535.0f * CRATEHOPSPEED;
    HopCratesAbove(group, crate, crate->vy);
}

// The present crate nearest below in the crate's column, or null.
static CrateRecord *CrateUnder(struct CrateGroup *group, const CrateRecord *crate)
{
    CrateRecord *under = nullptr;
    for (int i = group->first; i < group->first + group->count; i++) {
        CrateRecord *other = &Crate[i];
        // Order in the column comes from the layout cell gy, so a crate in mid-hop still knows
        // which one is beneath it. Broken crates are skipped, which lets the ones above drop.
        if (other->on && other->gx == crate->gx && other->gz == crate->gz && other->gy < crate->gy &&
            (!under || other->gy > under->gy))
            under = other;
    }
    return under;
}

// Moves by the present speed first, then settles on the floor, on the crate beneath, or in free
// fall with gravity added for the next update.
static void Fall(struct CrateGroup *group, CrateRecord *crate, int t)
{
    float y = crate->y + crate->vy;
    if (y <= crate->floory) {
        // In a flying level a falling crate breaks on the ground instead of landing; the test for
        // downward speed spares one that merely sits there.
        if (FlyingLevel() && crate->vy < 0) {
            BreakCrate(group, crate, t, 0);
            if (t == CRATE_QUESTION)
                AddGliderHitPoints();
            return;
        }
        crate->y = crate->floory;
        crate->vy = 0;
        MaybeHop(group, crate, t);
        return;
    }
    crate->y = y;
    CrateRecord *under = CrateUnder(group, crate);
    // Seats the crate exactly on the lower one. The compare below and CrateRestingOn depend on
    // this exact value.
    if (under && crate->y < under->y + CRATE_SIZE)
        crate->y = under->y + CRATE_SIZE;
    if (!under || crate->y != under->y + CRATE_SIZE) {
        crate->vy += CRATEGRAVITY;
        return;
    }
    if (t == CRATE_STEEL && GetCrateType(under, 0) == CRATE_STEEL_ARROW) {
        crate->vy = METALCRATEBOUNCESPEED;
        NewCrateAnimation(under, CRATE_STEEL_ARROW, ACT_UP, 0);
    } else {
        // Averaging damps a landing and passes on movement from below: -0.02 on a crate at rest
        // becomes -0.01, then -0.005, and a lower crate hopping at 0.045 gives a resting one
        // 0.0225.
        crate->vy = (crate->vy + under->vy) * 0.5f;
    }
    MaybeHop(group, crate, t);
}

static void UpdateCrate(struct CrateGroup *group, CrateRecord *crate, float bob)
{
    int t = GetCrateType(crate, 0);
    // A broken crate does nothing more, except that a checkpoint crate still has to finish its
    // opening clip.
    if (!crate->on) {
        crate->timer = 0;
        if (t == CRATE_CHECKPOINT && !TimeTrial)
            AnimateCrate(group, crate, t);
        return;
    }
    AnimateCrate(group, crate, t);
    crate->oldy = crate->y;

    int sound = -1;
    // The type is read again because a clip that just ended may have turned a trigger crate into
    // steel.
    switch (GetCrateType(crate, CRATETYPE_CHANGER)) {
    case CRATE_TNT:
        TntFuse(group, crate);
        break;
    case CRATE_CHANGER:
        ChangerStep(crate);
        break;
    case CRATE_BOUNCY:
        BouncyWindow(crate);
        break;
    case CRATE_NITRO:
        // This is 256 chances in 65536, one update in 256.
        if (qrand() <= NITRO_RATTLE_CHANCE)
            sound = SFX_NITRO_RATTLE;
        break;
    }
    if (crate->item)
        crate->item->on = crate->on;

    bool flying = FlyingLevel();
    // Asked again because the fuse above may have broken the crate in this same update.
    if (crate->on) {
        if (flying && crate->flags & CRATE_FLAG_FLOATING) {
            crate->y = crate->pos.y + bob;
            // The speed is the distance just moved, so Fall carries on from the balloon's motion
            // if the floating flag is cleared.
            crate->vy = crate->y - crate->oldy;
        } else if (crate->flags & CRATE_FLAG_FALLS || flying) {
            Fall(group, crate, GetCrateType(crate, 0));
        }
    }
    if (sound >= 0) {
        KHVEC p = Centre(crate);
        GameSfx(sound, &p);
    }
}

void UpdateCrates(void)
{
    float bob = 0;
    // One swing takes 60 frames: 0 at frame 0, +0.25 at 15 and -0.25 at 45. The same offset goes
    // to every crate, so they float in step.
    if (FlyingLevel())
        bob = BOB_HEIGHT * sinf(2.0f * (float)M_PI * (float)(GameTimer.frames % 60) / 60.0f);
    for (int g = 0; g < CRATEGROUPCOUNT; g++)
        for (int i = CrateGroup[g].first; i < CrateGroup[g].first + CrateGroup[g].count; i++)
            UpdateCrate(&CrateGroup[g], &Crate[i], bob);
}

// Puts back height, types and bounces but leaves on to the caller. It also drops the running clip,
// so a clip meant to play after a reset has to be started afterwards.
void ResetCrate(CrateRecord *crate)
{
    crate->y = crate->oldy = crate->pos.y;
    crate->vy = 0;
    crate->newtype = crate->showtype = -1;
    crate->bounces = BaseType(crate) == CRATE_BOUNCY ? BOUNCY_BOUNCES : 0;
    crate->animaction = -1;
}

static bool LinkedToExclamation(const CrateRecord *crate)
{
    return crate->link >= 0 && crate->link < CRATE_RECORDS && BaseType(&Crate[crate->link]) == CRATE_EXCLAMATION;
}

static bool Destructible(const CrateRecord *crate)
{
    // Off the rails a crate lies off the route, unless the level has no
    // rails at all: then every crate is on the player's way.
    if (crate->rail == -1 && nRAILS > 0 && !FlyingLevel())
        return false;
    int t = BaseType(crate);
    // An outline counts when the type it is to become, type[2], can be broken and an exclamation
    // crate is linked to fill it in.
    if (t == CRATE_OUTLINE) {
        int solid = crate->type[2];
        return solid != -1 && solid != CRATE_OUTLINE && solid != CRATE_STEEL_ARROW && solid != CRATE_STEEL &&
               LinkedToExclamation(crate);
    }
    return (t >= CRATE_PLAIN && t <= CRATE_TNT) || t == CRATE_EXCLAMATION ||
           (t >= CRATE_NITRO && t <= CRATE_REINFORCED);
}

// Whether a restart brings the crate back: bonus-rail crates unless the
// bonus is over, a reached checkpoint crate never, others ahead of the
// checkpoint.
static bool Restored(const CrateRecord *crate)
{
    // Reads the bonus flag, which ResetCrates therefore has to set first.
    if (crate->flags & CRATE_FLAG_BONUS)
        return Bonus != BONUS_OVER;
    if (BaseType(crate) == CRATE_CHECKPOINT && !TimeTrial && cpRAIL != -1 && cpALONG != -1)
        return false;
    return AheadOfCheckpoint(crate->rail, crate->along);
}

// The cast shortens the reach to the first wall.
static float SpaceTowards(unsigned int *set, const KHVEC *start, float dx, float dz)
{
    // One of dx and dz must be zero, as the nonzero one picks the axis returned. From x = 10 with
    // a reach of -1.5, a wall 0.8 away gives 9.2.
    KHVEC reach = {dx, 0, dz};
    NewRayCastSetHandel(start, &reach, set, 0, 0, 0);
    return dx ? start->x + reach.x : start->z + reach.z;
}

static void FindGround(CrateRecord *crate)
{
    KHVEC probe = {crate->cx, crate->pos.y, crate->cz};
    crate->floory = NewShadowMaskPlat(&probe, -1);
    // Without ground the method ends early, so the crate gets no sunk, on-ground or mirror flag.
    if (crate->floory == TERR_NO_HEIGHT) {
        // shards of a crate over nothing keep to the reach around it
        crate->groundx = crate->groundz = 0;
        crate->spacemin = {crate->cx - SPACE_REACH, crate->pos.y - SPACE_HEIGHT, crate->cz - SPACE_REACH};
        crate->spacemax = {crate->cx + SPACE_REACH, crate->pos.y + SPACE_HEIGHT, crate->cz + SPACE_REACH};
        return;
    }
    // Surface and normal belong to the height probe just made, so they are read before the wall
    // casts below.
    int surface = ShadowInfo();
    FindAnglesZX(&ShadNorm);
    crate->groundx = (short)temp_xrot;
    crate->groundz = (short)temp_zrot;
    if (TerSurfaceOf(surface)->flags & SURF_MIRROR)
        crate->flags |= CRATE_FLAG_MIRRORED;

    crate->spacemin.y = crate->floory;
    crate->spacemax.y = crate->floory + SPACE_HEIGHT;
    KHVEC corner = {crate->cx - SPACE_REACH, crate->floory + SPACE_CAST_LIFT, crate->cz - SPACE_REACH};
    KHVEC size = {2 * SPACE_REACH, 0, 2 * SPACE_REACH};
    NewScanInit();
    unsigned int *set = NewScanHandel(&corner, &size, 1, nullptr, 0.0f);
    // The casts run slightly above the floor, from the crate's middle out to each side, to find
    // how much room the shards have.
    KHVEC start = {crate->cx, crate->floory + SPACE_CAST_LIFT, crate->cz};
    crate->spacemin.x = SpaceTowards(set, &start, -SPACE_REACH, 0);
    crate->spacemin.z = SpaceTowards(set, &start, 0, -SPACE_REACH);
    crate->spacemax.x = SpaceTowards(set, &start, SPACE_REACH, 0);
    crate->spacemax.z = SpaceTowards(set, &start, 0, SPACE_REACH);

    // Placed at 2.0 over ground at 2.05, the depth is -0.05 and the crate stands on the ground;
    // over ground at 2.3 it is -0.3 and the crate counts as sunk.
    float depth = crate->pos.y - crate->floory;
    if (depth < -GROUND_TOLERANCE) {
        crate->flags |= CRATE_FLAG_SUNK;
    } else if (depth < GROUND_TOLERANCE) {
        crate->flags |= CRATE_FLAG_ON_GROUND;
        // Both placed types are checked, whichever play is on. Without this flag Fall would not
        // run for these crates in a walking level, and they would not hop.
        for (int mode = 0; mode < 2; mode++)
            if (IsType(crate->type[mode], CRATE_MASK, CRATE_NITRO))
                crate->flags |= CRATE_FLAG_FALLS;
    }
}

static CrateRecord *Neighbour(short index)
{
    return index >= 0 && index < CRATE_RECORDS ? &Crate[index] : nullptr;
}

static bool StandsOnGroundedColumn(const CrateRecord *crate)
{
    const CrateRecord *below = Neighbour(crate->below);
    // The count bounds the walk, so links that form a ring cannot hang it.
    for (int n = 0; below && n < CRATE_RECORDS; n++, below = Neighbour(below->below))
        if (below->flags & (CRATE_FLAG_ON_GROUND | CRATE_FLAG_SUNK))
            return true;
    return false;
}

static void ChooseTilt(CrateRecord *crate)
{
    short x = 0, z = 0;
    if (BaseType(crate) == CRATE_CHECKPOINT && crate->floory != TERR_NO_HEIGHT) {
        x = crate->groundx;
        z = crate->groundz;
    } else if (crate->flags & CRATE_FLAG_SUNK && crate->above == -1) {
        // Gives a random lean from -2048 to 2047, for a sunk crate with nothing linked above it
        // that the tilt would show against.
        x = (short)((qrand() - 32768) / 16);
        z = (short)((qrand() - 32768) / 16);
    }
    crate->tiltx = crate->rotx = x;
    crate->tiltz = crate->rotz = z;
}

static bool BouncyOnBouncy(struct CrateGroup *group, const CrateRecord *crate)
{
    for (int i = group->first; i < group->first + group->count; i++) {
        const CrateRecord *other = &Crate[i];
        if (other == crate || other->gx != crate->gx || other->gz != crate->gz)
            continue;
        int t = BaseType(other);
        // Another bouncy crate counts at any height in the column, an arrow crate just when it
        // lies lower.
        if (t == CRATE_BOUNCY || (other->gy < crate->gy && IsType(t, CRATE_ARROW, CRATE_STEEL_ARROW)))
            return true;
    }
    return false;
}

// Works in two passes, because the second asks about other crates' ground flags, which the first
// has to have set for the whole layout. Crates that are not restored keep their state, but their
// position data and flags are still rebuilt.
void ResetCrates(void)
{
    DESTRUCTIBLECRATECOUNT = DESTRUCTIBLEBONUSCRATECOUNT = 0;
    crate_kinds_broken = 0;
    bool restored[CRATE_RECORDS] = {};
    int serial = 0;
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        KHMTX turn;
        KhMtxSetRotationY(&turn, group->angle);
        const KHVEC half = {CRATE_HALF, 0, CRATE_HALF};
        KHVEC offset;
        // A crate's pos is its corner, so half a crate is turned with the group and added to reach
        // the centre. The turn is the same for the whole group.
        KhVecMtxRotate(&offset, &half, &turn);
        for (int i = group->first; i < group->first + group->count; i++) {
            CrateRecord *crate = &Crate[i];
            crate->serial = (short)serial++;
            crate->cx = crate->pos.x + offset.x;
            crate->cz = crate->pos.z + offset.z;
            // Leaves its answer in temp_iRAIL and temp_iALONG. Destructible and Restored both read
            // the stored copies, so this has to come before them.
            GetALONG(&crate->pos, nullptr, -1, -1, 0);
            crate->rail = (signed char)temp_iRAIL;
            crate->along = (short)temp_iALONG;
            crate->timer = 0;
            if (BaseType(crate) == CRATE_CHANGER) {
                crate->phase = 0;
                crate->period = CHANGER_PERIOD;
            }
            // Cleared before the flags below are built up; FindGround only adds to them.
            crate->flags = 0;
            bool destructible = Destructible(crate);
            if (destructible) {
                crate->flags |= CRATE_FLAG_DESTRUCTIBLE;
                DESTRUCTIBLECRATECOUNT++;
            }
            if (FlyingLevel())
                crate->flags |= CRATE_FLAG_FLOATING;
            if (crate->rail >= 0 && crate->rail < RAILS && Rail[crate->rail].kind == RAIL_BONUS) {
                crate->flags |= CRATE_FLAG_BONUS;
                if (destructible)
                    DESTRUCTIBLEBONUSCRATECOUNT++;
            }
            if (Restored(crate)) {
                ResetCrate(crate);
                crate->on = 1;
                restored[i] = true;
            }
            // Comes after ResetCrate, which would stop the clip again.
            if (crate->type[0] == CRATE_MASK)
                NewCrateAnimation(crate, CRATE_MASK, ACT_IDLE, 1);
            FindGround(crate);
        }
    }
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        for (int i = group->first; i < group->first + group->count; i++) {
            CrateRecord *crate = &Crate[i];
            // Crates already on or in the ground are left out; those higher up may fall if their
            // column reaches the ground.
            if (!(crate->flags & (CRATE_FLAG_ON_GROUND | CRATE_FLAG_SUNK)) && StandsOnGroundedColumn(crate))
                crate->flags |= CRATE_FLAG_FALLS;
            ChooseTilt(crate);
            if (BaseType(crate) != CRATE_BOUNCY)
                continue;
            // Evens out the fruit: a crate in a bouncy column keeps 10 bounces at one fruit each,
            // while a lone one gets 5 at two each, so both can give 10.
            if (BouncyOnBouncy(group, crate))
                crate->flags |= CRATE_FLAG_ON_BOUNCY;
            else if (restored[i])
                crate->bounces /= 2; // a crate left standing keeps what it has left
        }
    }
    ResetKabooms();
    // One step right away fills in the shown types and switches on the items of standing crates.
    UpdateCrates();
}
