// The creature pool, its per-update order and the player's pad rumble.
#include "demogame/creatures.h"

#include "demogame/ai.h"
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/hub.h"
#include "demogame/items.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/startup.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khhgobj.h"
#include "khcore/kherror.h"
#include "khmath/khmtx.h"
#include "khmath/khsatfloat.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"

#include <cstring>

// Runs the creature pool through creation, movement, death and removal, and also drives the pad's
// rumble motors. ManageCreatures times the player's death, retires creatures that are far away or
// done dying, and adds at most one new creature per call through AddCreature. ProcessCreatures
// then has the separate job of moving the pool and after it the player. A record is used while it
// holds a game object and on while it takes part in play; retiring clears on first and frees the
// slot a little later. The pool's loops leave slot 0 alone, so 0 can stand for no free slot.
static const char creatures_path[] = "creatures";

// The pool slot considered for spawning. It stays within 1 to MAXCREATURES - 1.
int c_slot = 1;

enum { FIRST_POOL_SLOT = 1, POOL_SLOTS = MAXCREATURES - 1 };
// A slot switched off in one retiring pass is counted down by the next and freed by the one after.
enum { OFF_WAIT_FRAMES = 2 };
// timing-bar slot of the player's move; the frame loop's slot 2 holds the whole pool
enum { TB_PLAYER = 3 };
enum { OBJ_ALWAYS = 0x2 };
enum { INPUT_NONE = 0, INPUT_DIGITAL = 1 };
enum { LEVEL_FAR_RANGE = 13 };
enum { BONUS_STAGE = 2 };

static const float STEP_SECONDS = 1.0f / 60.0f;
static const float NEAR_RANGE = 25.0f, FAR_RANGE = 100.0f;
static const float START_DIE_DURATION = 0.5f;
static const float RAIL_BLEND_SECONDS = 0.5f;

// Levels whose player always starts at one place.
static const struct FixedStart {
    int level;
    KHVEC pos;
} FixedStarts[] = {
    {0, {-35.97f, 6.8f, -142.73f}},
    {1, {-34.99f, 1.82f, -90.98f}},
    {12, {7.22f, 0.75f, 10.12f}},
    {LEVEL_HUB, {0.0f, 7.85f, 2.5f}},
};

static bool HasClip(const CharacterModel *m, int action) { return m->anmdata[action] || m->fanmdata[action]; }

// Prefers the idle, then the lowest-numbered action that has a clip. A model with no clips still
// gets ACT_IDLE, so the result is a valid action number.
static int FirstAction(const CharacterModel *m)
{
    if (HasClip(m, ACT_IDLE))
        return ACT_IDLE;
    for (int action = 0; action < MAXACTIONS; action++)
        if (HasClip(m, action))
            return action;
    return ACT_IDLE;
}

// Where a placement's creature appears: the path point its script starts at.
static KHVEC PlacementStart(const AIPlacement *placement, const struct AIType *type)
{
    int point = type->script ? type->script[0].arg : 0;
    // The cast turns a negative argument into a huge number, so one test catches both ends and
    // falls back to the first point.
    if ((unsigned)point >= AI_PATH_POINTS)
        point = 0;
    return placement->points[point];
}

// Coming back to the hub from a level with a pad, the player stands in
// front of that pad; otherwise (the titles, game over) at the level's start.
static KHVEC PlayerStart(GameObject *obj)
{
    KHVEC start = {0.0f, 0.0f, 0.0f};
    // The range test on last_level comes before it is used as an index into LData.
    if (Level == LEVEL_HUB && (unsigned)last_level < LEVELS && LData[last_level].hub != -1) {
        HubStart(obj, 0, &start);
        if (HubLevelHasPad(last_level))
            return start;
    }
    if (pos_START)
        start = *pos_START;
    // A fixed start overrides pos_START. The hub is in the table, so a position left by HubStart
    // for a level without a pad is replaced here.
    for (const FixedStart &fixed : FixedStarts)
        if (Level == fixed.level)
            start = fixed.pos;
    return start;
}

// Returns 1 on success and 0 on refusal. An ai of -1 means no placement; otherwise the placement's
// type must be for this same character. The character's model must be loaded and the slot free,
// and these checks come before the record is touched.
int AddCreature(int character, int slot, int ai)
{
    if ((unsigned)slot >= MAXCREATURES || (unsigned)character >= MAXCHARACTERS)
        return 0;
    const AIPlacement *placement = nullptr;
    const struct AIType *type = nullptr;
    if (ai != -1) {
        if ((unsigned)ai >= AI_PLACEMENTS || AITab[ai].type >= AI_TYPES)
            return 0;
        placement = &AITab[ai];
        type = &AIType[placement->type];
        if (type->character != character)
            return 0;
    }
    int model_slot = CRemap[character];
    if (model_slot < 0 || model_slot >= MAXMODELS || !CModel[model_slot].obj)
        return 0;
    Creature *c = &Character[slot];
    if (c->used)
        return 0;

    // Everything not set below starts at zero. If AddGameObject then fails, used is still 0 and
    // the slot remains free.
    memset(c, 0, sizeof *c);
    GameObject *obj = &c->obj;
    if (!AddGameObject(obj, c))
        return 0;
    obj->poi = c->poi_mtx;
    c->on = 1;
    c->off_wait = OFF_WAIT_FRAMES;
    c->used = 1;

    KHVEC start;
    if (placement) {
        start = PlacementStart(placement, type);
        c->script = c->pc = type->script;
    } else {
        start = PlayerStart(obj);
        c->script = c->pc = nullptr;
    }

    // The -1 for no placement has to be stored, as the zero left by the clearing would name
    // placement 0.
    c->ai_slot = (signed char)ai;
    obj->character = (short)character;
    c->moveinfo = character == VROMP ? &VrompMoveInfo : character == PELLA ? &PellaMoveInfo : &DefaultMoveInfo;
    CharacterModel *m = &CModel[model_slot];
    obj->model = m;
    const CharacterData *row = &CData[character];
    obj->y_bot = obj->cyl_bot = row->y_bot;
    obj->y_top = obj->cyl_top = row->y_top;
    obj->radius = obj->radius_eff = row->radius;
    // With all three positions equal, the first move does not see a jump from the origin.
    obj->startpos = obj->oldpos = obj->pos = start;
    // Until it is first posed its locators stand at its feet; blank ones
    // would put its hurting test and its shots at the world's origin.
    for (KHMTX &locator : c->poi_mtx)
        KhMtxSetTranslation(&locator, &start);

    obj->flags = OBJ_ALWAYS;
    if (Adventure && c == player) {
        obj->vehicle = vehicle_ok ? LDATA->vehicle : -1;
        obj->flags |= OBJ_PLAYER;
        plr_lives.count = plr_lives.shown = Game.lives;
        plr_berrixs.count = plr_berrixs.shown = Game.fruit;
        obj->mask = &Mask[0];
        c->input_mode = INPUT_DIGITAL;
    } else {
        obj->vehicle = -1;
        c->input_mode = INPUT_NONE;
        obj->flags |= OBJ_CREATURE;
        obj->mask = nullptr;
    }

    obj->die_duration = START_DIE_DURATION;
    c->ai_move.oldpos = obj->pos;
    // Full size until the creature's script says otherwise.
    c->ai_move.scale = 1.0f;

    AnimPacket *anim = &obj->anim;
    // Old, current and requested action agree, so the packet starts with no change of action
    // pending.
    anim->action = anim->old_action = anim->new_action = (short)FirstAction(m);
    return 1;
}

static float DistanceXZSquared(const KHVEC *a, const KHVEC *b)
{
    float dx = a->x - b->x, dz = a->z - b->z;
    return dx * dx + dz * dz;
}

// Measured from the placement's first path point, not from where its creature has wandered.
// Spawning and retiring both use it, so they agree on what is in range.
static float PlacementDistanceSquared(int ai)
{
    return DistanceXZSquared(&AITab[ai].points[0], &player->obj.pos);
}

// True once the counts, delays and waits of the bonus tally have run out and enough frames have
// passed: 10 destroyed crates need bonus_finish_frame to reach 66.
static bool BonusStageSettled(void)
{
    return plr_bonus_berrixs.count == 0 && bonus_berrix_delay <= 0 && bonus_crate_delay <= 0 &&
           bonus_life_delay <= 0 && bonus_berrix_wait <= 0.0f && bonus_crates_wait <= 0.0f &&
           bonus_lives_wait <= 0.0f && bonus_lives == 0 &&
           bonus_finish_frame >= 6 * save_bonus_crates_destroyed + 6;
}

// The player's death ran its length: restart, lose a life or end the game.
static void PlayerDeathOver(void)
{
    // The death stays over on every later update until the restart happens. Without this test each
    // of those updates would take another life.
    if (new_mode != -1 || new_level != -1)
        return;
    if (Demo) {
        new_level = LEVEL_TITLES;
    } else if (Bonus == BONUS_STAGE) {
        // Until the tally has settled nothing is requested, and the question is asked again on the
        // next update.
        if (BonusStageSettled()) {
            bonus_restart = 1;
            new_mode = GameMode;
        }
    } else if (TimeTrial) {
        // A time trial restarts without costing a life.
        new_mode = GameMode;
    } else if (plr_lives.count <= 0) {
        new_level = LEVEL_GAMEOVER;
    } else {
        plr_lives.count--;
        if (Adventure) {
            Game.lives = (unsigned char)plr_lives.count;
            LivesLost++;
        }
        new_mode = GameMode;
    }
}

static void TimePlayerDeath(void)
{
    GameObject *obj = &player->obj;
    if (!PLAYERCOUNT || !player->used || !obj->dead)
        return;
    obj->die_time += STEP_SECONDS;
    if (StepTimeCompare(obj->die_time, obj->die_duration) < 0)
        return;
    // Held at the full duration so that ShrinkFactor does not go below zero while the restart is
    // pending.
    obj->die_time = obj->die_duration;
    PlayerDeathOver();
}

static void SwitchOff(Creature *c)
{
    c->on = 0;
    c->off_wait = OFF_WAIT_FRAMES;
}

static void FreeSlot(Creature *c)
{
    RemoveGameObject(c->obj.obj_index);
    c->used = 0;
}

// Retires what is out of range or done dying; the first free slot, 0 none.
static int RetireCreatures(float range_sq)
{
    int free_slot = 0;
    // Each used slot is in one of three states: switched off and counting down, alive and checked
    // for range, or dying and timed. A creature without a placement is not retired by distance.
    for (int i = FIRST_POOL_SLOT; i < MAXCREATURES; i++) {
        Creature *c = &Character[i];
        if (c->used && !c->on) {
            if (c->off_wait)
                c->off_wait--;
            if (!c->off_wait)
                FreeSlot(c);
        } else if (c->used && !c->obj.dead) {
            if (c->ai_slot >= 0 && PlacementDistanceSquared(c->ai_slot) > range_sq)
                SwitchOff(c);
        } else if (c->used) {
            GameObject *obj = &c->obj;
            obj->die_time += STEP_SECONDS;
            if (StepTimeCompare(obj->die_time, obj->die_duration) >= 0) {
                SwitchOff(c);
                // Without a respawn delay the placement is spent, and SpawnCandidate passes over
                // it from now on.
                if (c->ai_slot >= 0 && AITab[c->ai_slot].respawn_delay <= 0.0f)
                    AITab[c->ai_slot].active = 0;
            }
        }
        // Tested last, so a slot freed in this same pass can be reused at once.
        if (!c->used && !free_slot)
            free_slot = i;
    }
    return free_slot;
}

// A creature that is switched off but not yet freed still counts.
static bool PlacementInPool(int ai)
{
    for (int i = FIRST_POOL_SLOT; i < MAXCREATURES; i++)
        if (Character[i].used && Character[i].ai_slot == ai)
            return true;
    return false;
}

static bool Respawning(const AIPlacement *p) { return p->respawn_delay > 0.0f && p->respawn_timer > 0.0f; }

// The tests run in this order because each one guards the index used by the next.
static bool PlacementLoaded(const AIPlacement *p)
{
    return p->type < AI_TYPES && AIType[p->type].character < MAXCHARACTERS &&
           CRemap[AIType[p->type].character] != -1;
}

// The nearest placement waiting to spawn, or the spawn slot's own.
static int SpawnCandidate(const Creature *spawn)
{
    // Starting from the slot's own occupant means that only a strictly nearer placement can
    // displace it.
    int best = spawn->used ? spawn->ai_slot : -1;
    float best_sq = best >= 0 ? PlacementDistanceSquared(best) : 0.0f;
    int count = LEVELAICOUNT < AI_PLACEMENTS ? LEVELAICOUNT : AI_PLACEMENTS;
    for (int i = 0; i < count; i++) {
        AIPlacement *p = &AITab[i];
        // The respawn timers are counted down here as a side effect, so this function has to run
        // exactly once per update.
        if (Respawning(p))
            p->respawn_timer = StepTimeCountDown(p->respawn_timer, STEP_SECONDS);
        bool timer_done = p->respawn_delay > 0.0f && p->respawn_timer == 0.0f;
        if (PlacementInPool(i) && !timer_done)
            continue;
        if (!p->active || !PlacementLoaded(p))
            continue;
        float sq = PlacementDistanceSquared(i);
        if (best < 0 || sq < best_sq) {
            best = i;
            best_sq = sq;
        }
    }
    return best;
}

void ManageCreatures(void)
{
    float range = Level == LEVEL_FAR_RANGE ? FAR_RANGE : NEAR_RANGE;
    if (range > LDATA->draw_distance)
        range = LDATA->draw_distance;
    float range_sq = range * range;

    TimePlayerDeath();

    int free_slot = RetireCreatures(range_sq);
    // With no free slot the choice moves round the pool: for eight pool slots, 3 goes to 4 and 8
    // wraps to 1, never reaching 0.
    c_slot = free_slot ? free_slot : c_slot % POOL_SLOTS + 1;
    Creature *spawn = &Character[c_slot];
    int own = spawn->used ? spawn->ai_slot : -1;
    int best = SpawnCandidate(spawn);
    // Nothing to do when there is no candidate, when the slot's occupant is itself the nearest, or
    // when the chosen placement is still waiting out its delay.
    if (best < 0 || best == own || Respawning(&AITab[best]))
        return;
    AIPlacement *p = &AITab[best];
    // A nearer placement wants an occupied slot. The occupant is only switched off now; the spawn
    // has to wait for a later update, when the slot has been freed.
    if (spawn->used) {
        if (spawn->on)
            SwitchOff(spawn);
        return;
    }
    // The same limit as in RetireCreatures, so a creature is not spawned only to be retired for
    // distance on the next pass.
    if (PlacementDistanceSquared(best) > range_sq)
        return;
    int character = AIType[p->type].character;
    KhDebugMsgProlog(creatures_path, __LINE__)("ManageCreatures - new character = %s", CData[character].name);
    // The delay runs from the moment of spawning, not from the creature's death.
    if (AddCreature(character, c_slot, best) && p->respawn_delay > 0.0f)
        p->respawn_timer = p->respawn_delay;
}

static void ScaleBySize(GameObject *obj)
{
    // For size 0.5, a table scale of 0.8 and radius 1, both the scale and the effective radius
    // come to 0.4.
    obj->scale = obj->size * CData[obj->character].scale;
    obj->radius_eff = obj->radius * obj->scale;
}

// A creature knocked flying shrinks until it is gone.
static float ShrinkFactor(const GameObject *obj)
{
    // A die_time of 0.125 in a duration of 0.5 gives 0.75. Other kinds of death keep full size.
    return obj->dead == KILL_FLYING ? 1.0f - KhSatDiv(obj->die_time, obj->die_duration) : 1.0f;
}

static void MovePoolCreatures(void)
{
    for (int i = FIRST_POOL_SLOT; i < MAXCREATURES; i++) {
        Creature *c = &Character[i];
        if (!c->on)
            continue;
        GameObject *obj = &c->obj;
        // Cleared before the move, so that afterwards they describe this update alone.
        obj->pushed = obj->ground_locked = 0;
        obj->old_scale = obj->scale;
        MoveCreature(c);
        // Must follow MoveCreature, since the creature's script may have changed ai_move.scale.
        obj->size = c->ai_move.scale * ShrinkFactor(obj);
        ScaleBySize(obj);
    }
}

static void MovePlayerCreature(void)
{
    GameObject *obj = &player->obj;
    obj->pushed = obj->ground_locked = 0;
    obj->old_scale = obj->scale;
    MovePlayer(player, Pad[0]);
    int candidates = cRPosCOUNT;
    ComplexRailPosition(&obj->pos, obj->railpos.rail, obj->railpos.seg, &obj->railpos);
    // A changed cRPosCOUNT shows that the rail lookup altered the candidates, so the camera eases
    // over half a second instead of cutting. Riding suppresses this.
    if (cRPosCOUNT != candidates && nRAILS > 0 && !obj->riding)
        BlendGameCamera(&GameCam, RAIL_BLEND_SECONDS);
}

void ProcessCreatures(void)
{
    // Read once, so the timing slot's begin and end stay paired.
    bool first = FRAME == 0;
    GameObject *obj = &player->obj;
    // The player's extents are refreshed before the pool moves, and the player itself moves after
    // the pool.
    GetTopBot(player);
    NewTopBot(obj);

    MovePoolCreatures();

    bool playing = PLAYERCOUNT && player->on;
    if (first)
        tbslotBegin(app_tbset, TB_PLAYER);
    if (playing)
        MovePlayerCreature();
    if (first)
        tbslotEnd(app_tbset, TB_PLAYER);

    if (obj->mask && obj->mask->level > 0 && !(LDATA->flags & LEVEL_VEHICLE))
        UpdateMask(obj->mask, obj);
    if (Level == LEVEL_HUB) {
        HubSelect(obj);
        HubLevelSelect(obj, Hub);
        HubMoveVR();
    } else if (Level < LEVEL_TITLES) {
        CheckFinish(player);
        CollectItems(player);
    }
    // The player has no script scale, so its size depends on the death shrink alone.
    obj->size = ShrinkFactor(obj);
    ScaleBySize(obj);
}

void RemoveCreature(Creature *c)
{
    if (c->used)
        FreeSlot(c);
}

void CloseCreatures(void)
{
    for (Creature &c : Character)
        RemoveCreature(&c);
    // The models go after the creatures that point at them. Clearing obj marks the slot as
    // unloaded and keeps a second call from destroying it again.
    for (CharacterModel &m : CModel)
        if (m.obj) {
            KhHGobjDestroy(m.obj);
            m.obj = nullptr;
        }
}

// Acts only when no ground was found. It lifts the object until its bottom rests at SAFEY, and
// never lowers it: with SAFEY -2, pos.y -3, y_bot -0.5 and scale 1, the bottom is at -3.5 and
// pos.y becomes -1.5.
void TerrainFailsafe(GameObject *obj)
{
    if (obj->shadow_y != TERR_NO_HEIGHT)
        return;
    obj->shadow_y = SAFEY;
    float bottom = obj->pos.y + obj->y_bot * obj->scale;
    if (bottom < SAFEY)
        obj->pos.y += SAFEY - bottom;
}

enum { RUMBLE_FRAMES_PER_255 = 60 };

static int RumbleNow(const Rumble *r)
{
    // Fades in a straight line: strength 200 lasts 46 frames and is down to 100 with 23 left.
    // Testing rumble_left first also avoids dividing by a zero total.
    return r->rumble_left ? r->rumble_strength * r->rumble_left / r->rumble_total : 0;
}

void NewRumble(Rumble *r, int strength)
{
    strength = strength < 0 ? 0 : strength > 255 ? 255 : strength;
    // Compared with the faded strength, so a weaker request can take over once the running rumble
    // has died down far enough.
    if (r->rumble_left && strength <= RumbleNow(r))
        return;
    // Stronger rumbles last longer: 255 gives 59 frames and 128 gives 30, while 4 or less rounds
    // down to none.
    int frames = (strength * RUMBLE_FRAMES_PER_255) >> 8;
    r->rumble_strength = (unsigned char)strength;
    r->rumble_left = r->rumble_total = (unsigned char)frames;
}

// The longer buzz wins; requests do not add up. The count is kept in a byte, so frames must not
// exceed 255.
void NewBuzz(Rumble *r, int frames)
{
    if (frames > r->buzz)
        r->buzz = (unsigned char)frames;
}

void UpdateRumble(Rumble *r)
{
    if (r->buzz)
        r->buzz--;
    if (r->rumble_left)
        r->rumble_left--;
}

void DriveRumble(Rumble *r, KHPAD *pad)
{
    // The counters run down even without a pad. They do so before the motors are set, so the
    // values sent are those after this step.
    UpdateRumble(r);
    if (pad)
        KhPs2PadSetMotors(pad, r->buzz > 0, RumbleNow(r));
}
