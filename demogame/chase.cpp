// Chases: the levels' chase tables, the set-up from the world scene, the
// chase clock, the catch, the checkpoint reset and the drawing.
#include "demogame/chase.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate_query.h"
#include "demogame/creature_anim.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "kh3d/khhgobj.h"
#include "khmath/khrand.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Six chasers of three kinds in each of two chases of their own.
ChaseDef Level08Chases[] = {
    {0, -1, -1, {43, 53, 53, 44, 53, 43, -1, -1}, {ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, -1, -1}, 45.0f},
    {1, -1, -1, {43, 53, 53, 44, 53, 43, -1, -1}, {ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, ACT_RUN, -1, -1}, 60.0f},
    {-1, -1, -1, {}, {}, 0.0f},
};

// One dragon through three chases, each taking over where the last ended.
ChaseDef Level17Chases[] = {
    {0, -1, 1, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {1, 0, 2, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {2, 1, 99, {DRAGON, -1, -1, -1, -1, -1, -1, -1}, {ACT_RUN, -1, -1, -1, -1, -1, -1, -1}, 15.0f},
    {-1, -1, -1, {}, {}, 0.0f},
};

// A record goes from CHASE_UNUSED to CHASE_ARMED in SetUpChase, to CHASE_RUNNING when the player
// crosses its trigger and to CHASE_FINISHED when its clock runs out. ResetChases puts it back to
// CHASE_ARMED. A table entry's index picks its slot here, and prev and next are slots of this
// array too.
ChaseRecord Chase[CHASES];

// Levels whose chases follow rules of their own.
enum { DUST_LEVEL = 8, DRAGON_LEVEL = 17 };

// Game sounds of the chases.
enum { SFX_EVENT = 27, SFX_EVENT_OTHER = 28, SFX_DRAGON_FIRST = 29, SFX_DRAGON_END = 33, SFX_DRAGON_AGAIN = 49 };

enum { DUST_DEBRIS = 7 }; // GDeb row
enum { CHASER_ATTACK = 0x200 }; // breaks crates as a heavy blow does

// The clock runs at a fifth of the distance to the nearest chaser times
// real time, counted at most 10 units, and at half time nearer than 2.5.
static constexpr float FAR_DISTANCE_SQUARED = 100.0f, NEAR_DISTANCE = 2.5f, NEAR_RATE = 0.5f,
                       DISTANCE_PER_RATE = 5.0f;
// The clock advances by this fixed step per update, so durations hold in seconds only at 60
// updates a second.
static constexpr float UPDATE_SECONDS = 1.0f / 60.0f;
static constexpr float ANIM_STEP = 0.5f;
static constexpr float END_JUDDER = 0.5f;
static constexpr int TILT_SHIFT = 3;

// Room for a scene name built from a prefix; longer names are no chase's.
enum { NAME_BYTES = 64 };

// The id indexes CRemap and CData, so this must hold before a slot's model or character row is
// looked up. SetUpChase fills an id only with a loaded model and a found path, which makes the
// path non-null as well.
static bool HasChaser(const ChaseRecord *chase, int j) { return chase->char_id[j] != -1; }

static CharacterModel *ChaserModel(const ChaseRecord *chase, int j)
{
    return &CModel[(int)CRemap[chase->char_id[j]]];
}

static const ChaseRecord *PrevChase(const ChaseRecord *chase)
{
    // A table prev of -1 is stored as 255, which fails this range test just as any other value
    // from 4 up does, so the chase counts as unchained.
    return chase->prev < CHASES ? &Chase[chase->prev] : nullptr;
}

// A chained chase stands still until the one before it has finished.
static bool Waiting(const ChaseRecord *chase)
{
    const ChaseRecord *prev = PrevChase(chase);
    return prev && prev->state != CHASE_FINISHED;
}

// LineCrossedBy reads points 0 and 1 without checking, so a spline with any other point count is
// dropped here and treated as missing.
static KHGSPLINE *TwoPoints(KHGSPLINE *line) { return line && line->point_count == 2 ? line : nullptr; }

// Works in the horizontal plane only: the y of the line and of the step plays no part.
static bool LineCrossedBy(const KHGSPLINE *line, const KHVEC *from, const KHVEC *to)
{
    const KHVEC *a = SplinePoint(line, 0), *b = SplinePoint(line, 1);
    return LineCrossed(from->x, from->z, to->x, to->z, a->x, a->z, b->x, b->z);
}

// The specials an event line names after its prefix, split at each x.
static void FindEventObjects(ChaseEvent *event, const char *names)
{
    memset(event->objects, 0, sizeof event->objects);
    int found = 0;
    while (found < CHASE_EVENT_OBJECTS) {
        // For "gatexrock" this gives 4, then 4 again for "rock". An object name can't hold an x
        // itself, since it would be cut there.
        size_t length = strcspn(names, "x");
        char name[NAME_BYTES];
        if (length > 0 && length < sizeof name) {
            memcpy(name, names, length);
            name[length] = '\0';
            // The result is added to the count, so a lookup that returns 0 leaves the slot free
            // for the next name.
            found += KhSpecialFind(world_scene, &event->objects[found], name);
        }
        // The end of the string has to stop the loop here, as the step below would otherwise pass
        // the terminator.
        if (!names[length])
            break;
        names += length + 1;
    }
}

// Arms the chase unless it lacks a trigger of two points or a chaser whose
// model is loaded and whose path is in the scene.
static void SetUpChase(ChaseRecord *chase, const ChaseDef *def)
{
    char prefix[16], name[NAME_BYTES];
    // Index 1 gives "chase_01_", so its trigger is "chase_01_trigger" and the path of slot 3 is
    // "chase_01_03".
    snprintf(prefix, sizeof prefix, "chase_%.2i_", def->index);
    snprintf(name, sizeof name, "%strigger", prefix);
    chase->trigger = TwoPoints(KhSplineFind(world_scene, name));
    // Leaving early keeps the state at CHASE_UNUSED, which the update, reset and draw loops pass
    // over.
    if (!chase->trigger)
        return;
    int chasers = 0;
    for (int j = 0; j < CHASERS; j++) {
        chase->char_id[j] = -1;
        int character = def->char_id[j];
        if (character == -1 || (unsigned)character >= MAXCHARACTERS || CRemap[character] == -1)
            continue;
        snprintf(name, sizeof name, "%s%.2i", prefix, j);
        chase->path[j] = KhSplineFind(world_scene, name);
        if (!chase->path[j])
            continue;
        // Written only once every test has passed, so a slot skipped above stays at -1. Slots keep
        // their table positions, which matters because slot 0 is the lead chaser and chained
        // chases compare ids slot by slot.
        chase->char_id[j] = def->char_id[j];
        chase->action[j] = def->action[j];
        chasers++;
    }
    if (!chasers)
        return;

    const KHVEC *a = SplinePoint(chase->trigger, 0), *b = SplinePoint(chase->trigger, 1);
    const KHVEC middle = {(a->x + b->x) * 0.5f, (a->y + b->y) * 0.5f, (a->z + b->z) * 0.5f};
    // With a null output the place is left in the temp_ globals, so they must be read before
    // another rail search. ResetChases compares this place with the checkpoint.
    GetALONG(&middle, nullptr, -1, -1, 0);
    chase->rail = (signed char)temp_iRAIL;
    chase->along = (short)temp_iALONG;
    chase->duration = def->duration;
    chase->index = (unsigned char)def->index;
    chase->prev = (unsigned char)def->prev;
    chase->next = (unsigned char)def->next;
    chase->state = CHASE_ARMED;

    char event_prefix[32];
    snprintf(event_prefix, sizeof event_prefix, "%strigger_event_", prefix);
    for (int k = 0; k < CHASE_EVENTS; k++) {
        ChaseEvent *event = &chase->events[k];
        snprintf(name, sizeof name, "%s%.2i_", event_prefix, k);
        // The spline's name goes on after this prefix with the names of the objects to animate, so
        // only the beginning can be matched. The rest is read from just past the prefix.
        event->line = TwoPoints(KhSplineFindPartial(world_scene, name, nullptr));
        if (event->line)
            FindEventObjects(event, event->line->name + strlen(name));
    }
    for (int k = 0; k < CHASE_MISC_LINES; k++) {
        snprintf(name, sizeof name, "%strigger_misc_%.2i", prefix, k);
        chase->misc_lines[k] = TwoPoints(KhSplineFind(world_scene, name));
    }
}

void InitChases(void)
{
    memset(Chase, 0, sizeof Chase);
    // Zero is not the empty mark for a slot, so the ids need -1 after the clearing.
    for (ChaseRecord &chase : Chase)
        memset(chase.char_id, -1, sizeof chase.char_id);
    // The records are cleared before this test, so a level without a table keeps no chases from
    // the level before.
    const ChaseDef *def = (const ChaseDef *)LDATA->chase;
    if (!def || !world_scene)
        return;
    for (; def->index != -1; def++)
        if ((unsigned)def->index < CHASES)
            SetUpChase(&Chase[def->index], def);
}

// The tilt of the ground below a chaser, and its height but on the dragon's
// level, whose paths carry their own heights.
static void GroundChaser(ChaseRecord *chase, int j, unsigned short *xrot, unsigned short *zrot)
{
    KHVEC *pos = &chase->cpos[j];
    float ground = NewShadowMask(pos, -1);
    // Without ground below, the chaser stands level and keeps the height its path gave it.
    if (ground == TERR_NO_HEIGHT) {
        *xrot = *zrot = 0;
        return;
    }
    FindAnglesZX(&ShadNorm);
    *xrot = temp_xrot;
    *zrot = temp_zrot;
    if (Level != DRAGON_LEVEL)
        pos->y = ground;
}

static void StartChaserAnim(ChaseRecord *chase, int j)
{
    AnimPacket *packet = &chase->canim[j];
    const ChaseRecord *prev = PrevChase(chase);
    // A chained chase with the same character in the slot goes on from the earlier animation, so
    // the dragon's stride does not jump when one chase takes over from another.
    if (prev && prev->char_id[j] == chase->char_id[j]) {
        *packet = prev->canim[j];
        return;
    }
    int action = chase->action[j];
    memset(packet, 0, sizeof *packet);
    packet->action = packet->old_action = packet->new_action = (short)action;
    packet->time = 1.0f;
    // A random start keeps chasers with the same action from all running in step. With an end_time
    // of 31 and a draw of 32768, the time is 1 + 0.5 * 30 = 16. Without a clip it stays at 1.
    const KHANIMDATA *clip = ValidAction(action) ? ChaserModel(chase, j)->anmdata[action] : nullptr;
    if (clip)
        packet->time = 1.0f + (float)qrand() / 65536.0f * (clip->end_time - 1.0f);
}

// The chase is marked as running even if the one before it has not finished. Waiting then holds
// its clock at 0 and keeps it from being drawn.
void InitChase(ChaseRecord *chase)
{
    for (int j = 0; j < CHASERS; j++) {
        if (!HasChaser(chase, j))
            continue;
        StartChaserAnim(chase, j);
        chase->cyaw[j] = PointAlongSpline(chase->path[j], &chase->cpos[j], 1, 0.0f);
        GroundChaser(chase, j, &chase->cxrot[j], &chase->czrot[j]);
        // No earlier rail place exists yet, so this searches every rail; MoveChaser later starts
        // from the place stored here.
        GetALONG(&chase->cpos[j], &chase->crail[j], -1, -1, 1);
    }
    chase->time = 0.0f;
    chase->state = CHASE_RUNNING;
    if (Level == DRAGON_LEVEL)
        GameSfx(chase->index == 0 ? SFX_DRAGON_FIRST : SFX_DRAGON_AGAIN, nullptr);
}

float NearestChaserDistance(const ChaseRecord *chase, const GameObject *body)
{
    // Distances are compared squared and the root is taken once at the end. Starting from 100
    // gives the cap of 10.
    float d2 = FAR_DISTANCE_SQUARED;
    for (int j = 0; j < CHASERS; j++) {
        if (!HasChaser(chase, j))
            continue;
        // The rail test uses best_cRPos and not body, so it is skipped while best_cRPos is null.
        // One chaser further along is enough to return 0, which stops the clock in RunClock.
        if (best_cRPos && FurtherALONG(&chase->crail[j], best_cRPos))
            return 0.0f;
        float to_chaser = VecXZDist2(&body->pos, &chase->cpos[j]);
        if (to_chaser < d2)
            d2 = to_chaser;
    }
    return sqrtf(d2);
}

static void RunClock(ChaseRecord *chase, float d)
{
    // A finished chase also leaves here, so the judder and the end sound below come only once per
    // run.
    if (StepTimeCompare(chase->time, chase->duration) >= 0 || d <= 0.0f)
        return;
    // At 10 units the rate is 2, so a 60 second chase would take 30; at 5 units it is 1. The
    // formula gives 0.5 at 2.5 units, so the rate does not jump where the fixed one takes over.
    float rate = d < NEAR_DISTANCE ? NEAR_RATE : d / DISTANCE_PER_RATE;
    chase->time += UPDATE_SECONDS * rate;
    if (StepTimeCompare(chase->time, chase->duration) < 0)
        return;
    // The step can overshoot, so the time is held at the duration and the path ratio never passes
    // 1.
    chase->time = chase->duration;
    chase->state = CHASE_FINISHED;
    JudderGameCamera(&GameCam, END_JUDDER);
    if (Level == DRAGON_LEVEL)
        GameSfx(SFX_DRAGON_END, nullptr);
}

static void MoveChaser(ChaseRecord *chase, int j, float ratio)
{
    chase->cyaw[j] = PointAlongSpline(chase->path[j], &chase->cpos[j], 1, ratio);
    unsigned short xrot, zrot;
    GroundChaser(chase, j, &xrot, &zrot);
    // The tilts are eased from their last values, while the yaw is taken straight from the path.
    chase->cxrot[j] = SeekRot(chase->cxrot[j], xrot, TILT_SHIFT);
    chase->czrot[j] = SeekRot(chase->czrot[j], zrot, TILT_SHIFT);
    RailPosition *rail = &chase->crail[j];
    // The search starts from the last rail and quad, as a chaser moves only a little between
    // updates.
    GetALONG(&chase->cpos[j], rail, rail->rail, rail->seg, 1);
}

// The lead chaser's crossings start the event lines' scene animations and
// mark the misc lines.
static void LeadChaserLines(ChaseRecord *chase, const KHVEC *from, const KHVEC *to)
{
    for (ChaseEvent &event : chase->events) {
        if (!event.line || !LineCrossedBy(event.line, from, to))
            continue;
        for (KHSPECIALHANDLE &object : event.objects)
            if (object.special)
                StartHGobjAnim(&object);
        // One sound per crossed line, however many objects it starts, with an even chance between
        // the two.
        GameSfx(qrand() > 32767 ? SFX_EVENT_OTHER : SFX_EVENT, nullptr);
    }
    // Stored as k + 1 so that 0 can mean none. If one step crosses several lines, the highest k
    // wins.
    for (int k = 0; k < CHASE_MISC_LINES; k++)
        if (chase->misc_lines[k] && LineCrossedBy(chase->misc_lines[k], from, to))
            chase->misc = (unsigned char)(k + 1);
}

// A chaser knocks crates and fruit aside as it runs.
static void ChaserHits(const ChaseRecord *chase, int j)
{
    const CharacterData *row = &CData[chase->char_id[j]];
    // The crate and fruit tests take a GameObject, which a chaser is not, so a zeroed one is
    // filled with its place, size and attack for these calls.
    GameObject probe = {};
    probe.pos = probe.oldpos = chase->cpos[j];
    probe.y_top = row->y_top;
    probe.y_bot = row->y_bot;
    probe.scale = row->scale;
    probe.radius_eff = row->radius * row->scale;
    probe.attack = CHASER_ATTACK;
    HitCrates(&probe);
    HitBerrix(&probe);
    // On average one update in 16 drops debris for each running chaser.
    if (Level == DUST_LEVEL && (KhRand(&game_rand) & 15) == 0)
        AddGameDebris(DUST_DEBRIS, &chase->cpos[j]);
}

// Caught by a chaser past the player along the rails, or near one: the
// nearest distance d itself, not its square, is held against the squared
// reach.
static bool Catches(const ChaseRecord *chase, int j, const GameObject *body, float d)
{
    if (best_cRPos && FurtherALONG(&chase->crail[j], best_cRPos))
        return true;
    const CharacterData *row = &CData[chase->char_id[j]];
    float reach = row->radius * row->scale + body->radius_eff;
    return d < reach * reach;
}

static void CatchPlayer(GameObject *body)
{
    // The kill comes first in the condition so that it runs on every level; the level only decides
    // about the sound.
    if (KillGameObject(body, body->vehicle != -1 ? KILL_VEHICLE : KILL_ON_FOOT) && Level == DRAGON_LEVEL)
        GameSfx(SFX_DRAGON_END, nullptr);
    if (body->mask && body->mask->level > 0 && !(LDATA->flags & LEVEL_VEHICLE)) {
        LoseMask(body);
        body->mask->level = 0;
    }
    body->flash = 0;
}

// Only the dragon reacts to events. The finished state is tested before the player's death, so it
// wins when both hold. The skid lasts while misc is 1, until another misc line is crossed.
static int ChaserAction(const ChaseRecord *chase, int j, const GameObject *body)
{
    if (chase->char_id[j] != DRAGON)
        return chase->action[j];
    if (chase->state == CHASE_FINISHED)
        return chase->index == 2 ? ACT_WIN : ACT_LOSE;
    if (body->dead)
        return ACT_WIN;
    return chase->misc == 1 ? ACT_SKID : ACT_RUN;
}

void UpdateChase(ChaseRecord *chase, GameObject *body)
{
    // Taken before the clock runs and kept for the whole update. A dead player or an unfinished
    // earlier chase stops both the clock and the catching.
    bool active = !body->dead && !Waiting(chase);
    float d = 0.0f;
    if (active) {
        d = NearestChaserDistance(chase, body);
        RunClock(chase, d);
    }
    // The duration divides here, so a table entry in use needs one above zero.
    float ratio = chase->time / chase->duration;
    for (int j = 0; j < CHASERS; j++) {
        if (!HasChaser(chase, j))
            continue;
        // The state is read after RunClock, so the update that finishes the chase no longer moves
        // its chasers. A waiting chase does come through here, but with ratio 0 it stays at the
        // start of its paths.
        if (chase->state == CHASE_RUNNING) {
            KHVEC from = chase->cpos[j];
            MoveChaser(chase, j, ratio);
            if (j == 0)
                LeadChaserLines(chase, &from, &chase->cpos[j]);
            ChaserHits(chase, j);
        }
        // The death is tested again because a chaser earlier in this loop may have just killed the
        // player.
        if (!body->dead && active && Catches(chase, j, body, d))
            CatchPlayer(body);
        AnimPacket *packet = &chase->canim[j];
        packet->old_action = packet->action;
        packet->new_action = (short)ChaserAction(chase, j, body);
        UpdateAnimPacket(ChaserModel(chase, j), packet, ANIM_STEP, 0.0f);
    }
}

void UpdateChases(void)
{
    if (!PLAYERCOUNT)
        return;
    GameObject *body = &player->obj;
    for (ChaseRecord &chase : Chase) {
        if (chase.state == CHASE_ARMED) {
            // The player's last step is tested against the trigger, and not while riding. The
            // first UpdateChase follows on the next update.
            if (!body->riding && LineCrossedBy(chase.trigger, &body->oldpos, &body->pos))
                InitChase(&chase);
        } else if (chase.state == CHASE_RUNNING || chase.state == CHASE_FINISHED) {
            UpdateChase(&chase, body);
        }
    }
}

void ResetChases(void)
{
    for (ChaseRecord &chase : Chase) {
        // Unused records must be skipped, since arming one could hand LineCrossedBy a null
        // trigger. Chases not ahead of the checkpoint keep their state.
        if (chase.state == CHASE_UNUSED || !AheadOfCheckpoint(chase.rail, chase.along))
            continue;
        bool has_events = false;
        for (ChaseEvent &event : chase.events) {
            if (!event.line)
                continue;
            has_events = true;
            for (KHSPECIALHANDLE &object : event.objects)
                if (object.special)
                    ResetHGobjAnim(&object);
        }
        if (has_events)
            chase.misc = 0;
        // The clock and positions are left alone here, as InitChase sets them when the trigger is
        // crossed again.
        chase.state = CHASE_ARMED;
    }
}

// Finished chasers stay in view until the next chase of their chain runs.
static bool Shown(const ChaseRecord *chase)
{
    if (chase->state == CHASE_RUNNING)
        return !Waiting(chase);
    // A chase with no next vanishes as soon as it finishes, as both chases of Level08Chases do.
    if (chase->state != CHASE_FINISHED || chase->next == CHASE_NONE)
        return false;
    // A next of 99 lies outside the array, so the last chase of a chain stays in view. In
    // Level17Chases, chase 0 is shown until chase 1 runs and draws the dragon itself, so the two
    // are not drawn together.
    return chase->next >= CHASES || Chase[chase->next].state <= CHASE_ARMED;
}

static void DrawChaser(ChaseRecord *chase, int j, int render)
{
    // These buffers are shared by all chasers and overwritten by each, so a chaser must be drawn
    // before the next one is posed.
    static KHMTX joints[KHHGOBJ_NONE + 1];
    static KHMTX locators[CREATURE_POIS];
    CharacterModel *model = ChaserModel(chase, j);
    float scale = CData[chase->char_id[j]].scale;
    const KHVEC scales = {scale, scale, scale};
    KHMTX world;
    // The scale comes first and the translation last, so the model is sized and turned about its
    // own origin before it is placed.
    KhMtxSetScale(&world, &scales);
    // Half of the 16-bit angle range is added, turning the model round from the yaw its path
    // gives.
    KhMtxRotateY(&world, chase->cyaw[j] + 32768);
    KhMtxRotateZ(&world, chase->czrot[j]);
    KhMtxRotateX(&world, chase->cxrot[j]);
    KhMtxTranslate(&world, &chase->cpos[j]);
    unsigned int **weights = nullptr;
    EvalModelAnim(model, &chase->canim[j], &world, joints, &weights, locators);
    // This stands before the render test, so animation debris is added even when the chaser is
    // only posed.
    if (temp_action != -1)
        AddAnimDebris(model, locators, temp_action, nullptr, temp_time);
    if (render)
        KhHGobjRndrMtxDwa(model->obj, &world, 0, nullptr, joints, weights);
}

void DrawChases(int render)
{
    for (ChaseRecord &chase : Chase) {
        if (!Shown(&chase))
            continue;
        for (int j = 0; j < CHASERS; j++)
            if (HasChaser(&chase, j))
                DrawChaser(&chase, j, render);
    }
}
