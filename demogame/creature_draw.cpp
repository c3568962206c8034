// Drawing the creatures.
#include "demogame/creature_draw.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/shadcom.h"
#include "demogame/vehicle.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "kh3d/khhgobj.h"
#include "khmath/khsatfloat.h"

// Poses the creatures near the camera and renders them with their reflections and shadows.
// DrawCreatures culls the records, DrawCreature settles the matrices and the models to show, and
// DrawCharacterModel evaluates the pose and draws it. The joints array is shared by these steps,
// so a pose has to be rendered before the next model is evaluated. With draw 0 the posing still
// runs, because it refreshes the locators and feeds the animation debris. A spinning hero takes
// its own path while drawing, and a ridden vehicle can replace the hero's model altogether.
int DRAWCREATURESHADOWS = 1;
int SKELETALVROMP;

enum { LEVEL_MECH = 4 };
// Angles are 16-bit with 65536 to a full turn, so -5461 is about a twelfth of a turn, or 30
// degrees, per spin count.
enum { SPIN_TURN_PER_FRAME = -5461, HALF_TURN = 32768 };

static const float NEAR_RANGE = 25.0f, FAR_RANGE = 100.0f;
static const float SHADOW_RANGE_SQ = 12.5f * 12.5f;
static const float SHADOW_LIFT = 0.025f;

// Scratch for one pose at a time; every evaluation overwrites the one before.
static KHMTX joints[KHHGOBJ_NONE + 1];

// A negative or too large slot, or one without a loaded object, gives null, which callers take as
// no model to draw.
static CharacterModel *ModelSlot(int slot)
{
    if (slot < 0 || slot >= MAXMODELS || !CModel[slot].obj)
        return nullptr;
    return &CModel[slot];
}

// A flash of 0 means not flashing. Otherwise the low two bits decide: 4 and 5 hide the creature, 6
// and 7 show it, so a running count blinks two on, two off.
static bool ShownThisFrame(const GameObject *obj) { return !obj->flash || (obj->flash & 3) >= 2; }

static bool UnderVehicleControl(const Creature *c)
{
    return c == player && c->obj.vehicle != -1 && VEHICLECONTROL;
}

// The whirl stops spin_recover counts before the spin ends: with spin_end 20 and spin_recover 4 it
// covers counts up to 15. A true result also guarantees that moveinfo is not null, which
// DrawSpinningHero relies on.
static bool SpinActive(const Creature *c)
{
    return c->spin && c->moveinfo && c->spin_count < c->spin_end - c->moveinfo->spin_recover;
}

// scale x rotate-y x rotate-z x rotate-x x translate, as points are rows.
static void PlaceMatrix(KHMTX *m, float scale, int yaw, int zrot, int xrot, const KHVEC *pos)
{
    KHVEC scales = {scale, scale, scale};
    KhMtxSetScale(m, &scales);
    // The cast wraps negative or oversized angles into one turn; a yaw of 0 less HALF_TURN becomes
    // 32768.
    KhMtxRotateY(m, (unsigned short)yaw);
    KhMtxRotateZ(m, zrot);
    KhMtxRotateX(m, xrot);
    KhMtxTranslate(m, pos);
}

// Uses the full distance including height, unlike the culling in DrawCreatures, and needs ground
// to have been found under the object.
static bool ShadowInReach(const GameObject *obj)
{
    const KHVEC *camera = &pCam->pos;
    float dx = obj->pos.x - camera->x, dy = obj->pos.y - camera->y, dz = obj->pos.z - camera->z;
    return obj->shadow_y != TERR_NO_HEIGHT && dx * dx + dy * dy + dz * dz < SHADOW_RANGE_SQ;
}

// The flat shadow under obj, turned by yaw and the ground's tilt.
static void ShadowMatrix(KHMTX *m, const GameObject *obj, int yaw)
{
    KHVEC flat;
    ScaleFlatShadow(&flat, obj->pos.y, obj->shadow_y, obj->scale);
    KhMtxSetScale(m, &flat);
    KhMtxRotateY(m, (unsigned short)yaw);
    KhMtxRotateZ(m, obj->zrot_sample);
    KhMtxRotateX(m, obj->xrot_sample);
    // A creature knocked flying carries its shadow with it, offset by the ground height relative
    // to oldpos: pos.y 5, oldpos.y 4.5 and shadow_y 1 give 1.5. Otherwise the shadow lies just
    // above the ground, so that the two surfaces do not coincide.
    float y = obj->dead == KILL_FLYING ? obj->pos.y + (obj->shadow_y - obj->oldpos.y) : obj->shadow_y + SHADOW_LIFT;
    KHVEC at = {obj->pos.x, y, obj->pos.z};
    KhMtxTranslate(m, &at);
}

// The hero whirling in a spin, drawn as its spin model, and the arms it
// hangs by.
static void DrawSpinningHero(Creature *c, int shadows)
{
    GameObject *obj = &c->obj;
    KHMTX world, mirror, shadow;
    bool mirrored = obj->reflect_y != TERR_NO_HEIGHT;
    bool shadowed = shadows && ShadowInReach(obj);
    float shadow_scale = CData[obj->character].shadow_scale;

    if (CharacterModel *spin = LoadedModel(SPINVROMP)) {
        int turn = SPIN_TURN_PER_FRAME * c->spin_count;
        PlaceMatrix(&world, obj->scale, turn, obj->zrot, obj->xrot, &obj->pos);
        const MoveInfo *mi = c->moveinfo;
        if (KHANIMDATA *clip = spin->anmdata[ACT_SPIN]) {
            // Spreads the clip over the whole spin, with clip times starting at 1. For end_time
            // 31, spin_frames 14 and spin_chain 2 the spin is 20 counts long, so count 10 gives 30
            // * 10 / 20 + 1 = 16.
            float t = KhSatDiv((clip->end_time - 1.0f) * c->spin_count, mi->spin_frames + 3 * mi->spin_chain) + 1.0f;
            KhHGobjEvalAnim(spin->obj, clip, 0, nullptr, joints, t);
        } else {
            KhHGobjEval(spin->obj, 0, nullptr, joints);
        }
        KhHGobjRndrMtx(spin->obj, &world, 0, nullptr, joints);
        if (mirrored) {
            MirrorMatrix(&mirror, &world, obj->reflect_y);
            KhHGobjRndrMtx(spin->obj, &mirror, 0, nullptr, joints);
        }
        if (shadowed && spin->shaddatarest) {
            ShadowMatrix(&shadow, obj, turn);
            ShadRndr(&shadow, spin->shaddatarest, 1.0f, shadow_scale);
        }
    }

    CharacterModel *arms = obj->hang ? LoadedModel(SPINVROMPARMS) : nullptr;
    if (!arms)
        return;
    // The arms keep the hero's own facing and do not take the spin's turn.
    int yaw = obj->yaw - HALF_TURN;
    PlaceMatrix(&world, obj->scale, yaw, obj->zrot, obj->xrot, &obj->pos);
    KhHGobjRndr(arms->obj, &world, 0, nullptr);
    if (mirrored) {
        MirrorMatrix(&mirror, &world, obj->reflect_y);
        KhHGobjRndr(arms->obj, &mirror, 0, nullptr);
    }
    if (shadowed) {
        ShadowMatrix(&shadow, obj, yaw);
        // The arms' shadow is the model itself flattened by the shadow matrix, so it needs the
        // shadow lights. The level lights must be put back, or whatever is drawn next would be lit
        // as a shadow.
        SetShadowLights();
        KhHGobjRndr(arms->obj, &shadow, 0, nullptr);
        SetLevelLights();
    }
}

// What the hero carries or is accompanied by, drawn over its own model.
static CharacterModel *ExtraModel(const Creature *c)
{
    const GameObject *obj = &c->obj;
    if (obj->character == MONKEY)
        return LoadedModel(BANANA);
    if (obj->character != VROMP)
        return nullptr;
    // DrawCreature sends a drawn spin to DrawSpinningHero, so this case is reached only when
    // posing without drawing or when a vehicle is shown.
    if (!obj->dead && SpinActive(c) && obj->hang)
        return LoadedModel(SPINVROMPARMS);
    if (Level == LEVEL_MECH && !VEHICLECONTROL)
        return LoadedModel(MECH);
    if (obj->anim.new_action == ACT_IDLE03)
        return LoadedModel(BERRIX);
    return nullptr;
}

static void DrawCreature(Creature *c, int draw, int shadows)
{
    GameObject *obj = &c->obj;
    KHMTX world, mirror, shadow;
    bool vehicle_mode = false;

    if (draw && UnderVehicleControl(c)) {
        int vehicle = obj->vehicle;
        if (vehicle == GLIDER || vehicle == GYRO) {
            DrawVehicleCharacterModel(c, vehicle);
            // DrawVehicleCharacterModel has placed the model itself; its matrix is picked up here
            // so that the hero is drawn in the same place.
            world = mTEMP;
        } else if (vehicle == ORVIXSPHERE) {
            DrawVehicle(c);
            KhMtxSetRotationY(&world, obj->yaw);
            KhMtxTranslate(&world, &obj->pos);
        } else {
            // For the remaining vehicles the vehicle is the whole picture: no hero, no pose and no
            // locator refresh.
            DrawVehicle(c);
            return;
        }
        vehicle_mode = true;
    }

    // Only when drawing. With draw 0 a spinning hero goes through the ordinary path below, which
    // keeps its locators up to date.
    if (draw && obj->character == VROMP && !obj->dead && SpinActive(c) && !vehicle_mode) {
        DrawSpinningHero(c, shadows);
        return;
    }

    if (!vehicle_mode)
        PlaceMatrix(&world, obj->scale, obj->yaw - HALF_TURN, obj->zrot, obj->xrot, &obj->pos);

    // A null matrix tells DrawCharacterModel to leave out that reflection or shadow.
    const KHMTX *mirror_mtx = nullptr, *shadow_mtx = nullptr;
    if (draw) {
        if (obj->reflect_y != TERR_NO_HEIGHT) {
            MirrorMatrix(&mirror, &world, obj->reflect_y);
            mirror_mtx = &mirror;
        }
        if (shadows && ShadowInReach(obj) && !(obj->flags & OBJ_NO_SHADOW) && !vehicle_mode &&
            obj->dead != KILL_FROZEN) {
            ShadowMatrix(&shadow, obj, obj->yaw - HALF_TURN);
            shadow_mtx = &shadow;
        }
    }
    mTEMP = world;

    // The model's index in CModel, so obj->model must point into that array. A death model equal
    // to it needs no special case, and one that is not loaded falls back to the creature's own
    // model.
    int own = (int)(obj->model - CModel);
    CharacterModel *death = obj->dead && obj->death_model != own ? ModelSlot(obj->death_model) : nullptr;
    if (death) {
        DrawCharacterModel(death, c, &world, shadow_mtx, draw, mirror_mtx, 1);
    } else {
        CharacterModel *m = obj->model;
        if (obj->character == VROMP && SKELETALVROMP)
            if (CharacterModel *skeleton = LoadedModel(VROMPSKELETON))
                m = skeleton;
        DrawCharacterModel(m, c, &world, shadow_mtx, draw, mirror_mtx, !vehicle_mode);
        if (CharacterModel *extra = ExtraModel(c))
            DrawCharacterModel(extra, c, &world, shadow_mtx, draw, mirror_mtx, 0);
    }

    // Skipped when it would repeat a model already drawn. Like the extra model it passes locators
    // 0, so the main model's locators stand.
    if (obj->dead && obj->death_model2 != own && obj->death_model2 != obj->death_model)
        if (CharacterModel *second = ModelSlot(obj->death_model2))
            DrawCharacterModel(second, c, &world, shadow_mtx, draw, mirror_mtx, 0);
}

void DrawCreatures(Creature *first, int count, int draw, int shadows)
{
    float range = LDATA->flags & LEVEL_FLYING ? FAR_RANGE : NEAR_RANGE;
    if (range > LDATA->draw_distance)
        range = LDATA->draw_distance;
    float range_sq = range * range;
    if (!DRAWCREATURESHADOWS)
        shadows = 0;

    for (Creature *c = first; c < first + count; c++) {
        const GameObject *obj = &c->obj;
        // A creature skipped here or by the range test is not posed either, so its locators keep
        // their last values.
        if (!c->used || !c->on || obj->hidden || !ShownThisFrame(obj))
            continue;
        bool on_glider = c == player && obj->vehicle == GLIDER && VEHICLECONTROL;
        if (!editor_active && !on_glider) {
            // Horizontal distance only, so height never culls a creature.
            float dx = obj->pos.x - pCam->pos.x, dz = obj->pos.z - pCam->pos.z;
            if (dx * dx + dz * dz > range_sq)
                continue;
        }
        DrawCreature(c, draw, shadows);
    }
    DrawExtraCreatures();
}

// The skeleton plays hero 0's clips on its own bones.
static const CharacterModel *ClipSource(const CharacterModel *m)
{
    if (m->character != VROMPSKELETON)
        return m;
    const CharacterModel *hero = LoadedModel(VROMP);
    return hero ? hero : m;
}

// During a blend the shadow follows the clip being blended to. The result may be null for an
// action without shadow data, and the caller then draws no shadow.
static const SHADDATA *ShadowFrame(const CharacterModel *m, const AnimPacket *p, float *time)
{
    if (p->blending && ValidAction(p->blend_action2)) {
        *time = p->blend_time2;
        return m->shaddata[p->blend_action2];
    }
    if (ValidAction(p->action) && m->anmdata[p->action]) {
        *time = p->time;
        return m->shaddata[p->action];
    }
    *time = 1.0f;
    return m->shaddatarest;
}

int DrawCharacterModel(CharacterModel *m, Creature *c, const KHMTX *world, const KHMTX *shadow_mtx, int draw,
                       const KHMTX *mirror_mtx, int locators)
{
    if (!world || !m || !m->obj)
        return 0;
    // A copy, so that the skeleton can borrow the hero's clip tables without changing the shared
    // CModel entry. It keeps its own object, locators and shadow data.
    CharacterModel posed = *m;
    const CharacterModel *clips = ClipSource(m);
    if (clips != m) {
        for (int action = 0; action < MAXACTIONS; action++) {
            posed.anmdata[action] = clips->anmdata[action];
            posed.animlist[action] = clips->animlist[action];
            posed.fanmdata[action] = clips->fanmdata[action];
            posed.fanimlist[action] = clips->fanimlist[action];
        }
    }

    GameObject *obj = &c->obj;
    // The locator positions must be saved before the evaluation overwrites the matrices; poi_delta
    // is the movement between the two poses.
    KHVEC before[CREATURE_POIS];
    for (int i = 0; i < CREATURE_POIS; i++)
        before[i] = {c->poi_mtx[i].m[3][0], c->poi_mtx[i].m[3][1], c->poi_mtx[i].m[3][2]};
    unsigned int **weights = nullptr;
    EvalModelAnim(&posed, &obj->anim, world, joints, &weights, locators ? c->poi_mtx : nullptr);
    if (locators)
        for (int i = 0; i < CREATURE_POIS; i++)
            if (m->pLOCATOR[i]) {
                const KHMTX *now = &c->poi_mtx[i];
                c->poi_delta[i] = {now->m[3][0] - before[i].x, now->m[3][1] - before[i].y, now->m[3][2] - before[i].z};
            }

    // temp_action and temp_time were just set by EvalModelAnim, so this must follow it directly.
    // It also runs when nothing is drawn.
    if (temp_action != -1)
        AddAnimDebris(obj->model, c->poi_mtx, temp_action, obj, temp_time);

    if (!draw)
        return 0;
    int result = KhHGobjRndrMtxDwa(m->obj, world, 0, nullptr, joints, weights);
    // The reflection reuses the same joints and weights; only the matrix differs.
    if (mirror_mtx)
        result |= KhHGobjRndrMtxDwa(m->obj, mirror_mtx, 0, nullptr, joints, weights);
    if (shadow_mtx && m->shadhdr) {
        float time;
        if (const SHADDATA *frame = ShadowFrame(&posed, &obj->anim, &time))
            ShadRndr(shadow_mtx, frame, time, CData[obj->character].shadow_scale);
    }
    return result;
}
