// The mask power-up and feathers, see mask.h.
#include "demogame/mask.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/shadcom.h"
#include "demogame/spline.h"
#include "demogame/surface.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "kh3d/khhgobj.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdlib>

// Moves, animates and draws masks that follow an owner, and plays a burst of feathers when one is
// lost. UpdateMask picks a look and a side of the owner, sets a goal there, eases the mask towards
// it, and builds the matrices last; DrawMask later draws from those stored matrices, so they must
// be made first. The ground height kept in the record decides whether a reflection and a shadow
// are drawn. A lost mask's matrices are copied into a small ring of bursts, which then run apart
// from the mask. All the posing goes through one shared joint array, so each pose has to be drawn
// before the next is evaluated.
MaskData Mask[PLAYER_MASKS];
MaskData CutMask[CUT_MASKS];
MaskFeather MaskFeathers[MASK_FEATHERS];
int i_maskfeathers;
KHVEC vNEWMASK;

enum {
    SFX_NEW_MASK = 16,
    INVINCIBLE = 3,         // levels from here on count the invincibility down
    INVINCIBLE_START = 602, // 600 updates until it is back at 2
    HALF_TURN = 32768,
    QUARTER_TURN = 16384,
    EIGHTH_TURN = 8192,
    SIDE_OFFSET = 5461,      // a twelfth of a turn off the rail's side
    // 1092 of the 65536 units in a full turn is about 6 degrees; FACE_TURN is half of that and
    // FACE_TURN_IDLE a quarter.
    ORBIT_TURN = 1092,       // per update
    FACE_TURN = 546,         // per update
    FACE_TURN_IDLE = 273,
    TILT_MOVING = -2731,     // the pitch of a mask racing after its owner
    SHAKE_TILT = 8192,
    SHAKE_FRAMES = 16,
    SHAKE_STEP = 4096,
    LOSS_FLASH = 180,        // updates the owner blinks after a loss
    LOOK_DRAW = 21846,       // qrand / this: a look mode 0 to 2
};

static const float STEP = 1.0f / 60;
static const float ORBIT_RADIUS = 0.7f;
static const float NEAR = 1.0f, MIDDLE = 1.5f;
static const float LOW_DROP = 0.1f, FAR_DROP = 0.3f, DROP_RATE = 0.4f;
static const float WOBBLE = 0.1f, WOBBLE_RATE = 0.4f;
static const float EASE = 0.05f;
static const float FAST = 0.05f, TILT_PER_SPEED = 20.0f;
static const float LOOK_MIN = 3.0f, LOOK_SPREAD = 2.0f;
static const float ANIM_STEP = 0.5f;
static const float FEATHERS_WITHOUT_CLIP = 30.0f;
static const float SHADOW_LIFT = 0.025f;

static const unsigned short WOBBLE_NEAR[3] = {180, 260, 225};
static const unsigned short WOBBLE_FAR[3] = {720, 1040, 900};

// The locator of the heroes' models that an invincible mask rides on.
enum { HEAD_LOCATOR = 0 };

// Scratch for the pose being drawn; the next evaluation overwrites it, so nothing may be kept here
// between models.
static KHMTX joints[KHHGOBJ_NONE + 1];

// The action is checked before it indexes the table. Null covers both an invalid action and a
// model without that clip, so callers need one test.
static KHANIMDATA *Clip(const CharacterModel *model, int action)
{
    return ValidAction(action) ? model->anmdata[action] : nullptr;
}

static KHANIMDATA *FaceClip(const CharacterModel *model, int action)
{
    return ValidAction(action) ? model->fanmdata[action] : nullptr;
}

// Climbs one step per pickup: 0 to 1, 1 to 2, and from 2 or more to 602, so a pickup while
// invincible restarts the countdown.
void NewMask(MaskData *mask, KHVEC *at)
{
    if (mask->level == 0) {
        // The position is taken just when the mask first appears; a mask already out stays where
        // it is, and at then serves the sound alone.
        if (at)
            mask->pos = *at;
        mask->face_anim = mask->anim = ACT_IDLE;
        mask->char_id = GUARDIAN;
        mask->face_time = mask->anim_time = 1.0f;
        mask->level = 1;
    } else if (mask->level == 1) {
        mask->level = 2;
    } else {
        mask->level = INVINCIBLE_START;
    }
    GameSfx(SFX_NEW_MASK, at);
}

// Expects a level of 1 or more, because the level is lowered without a test: 2 becomes 1, and 1
// becomes 0, which DrawMask skips. An owner without a mask is left untouched, with no blink and no
// stop.
void LoseMask(GameObject *body)
{
    MaskData *mask = body->mask;
    if (!mask)
        return;
    AddMaskFeathers(mask);
    mask->level--;
    body->vel.x = body->vel.z = 0.0f;
    body->flash = LOSS_FLASH;
}

// Seconds until the next look: half the random range gives 3 + 2 * 0.5 = 4.
static float NewLookSpan(void) { return LOOK_MIN + LOOK_SPREAD * ((float)qrand() / 65536.0f); }

static void ChooseLook(MaskData *mask, const GameObject *body)
{
    // While the owner is moving, the timer restarts on every update, so each rest begins with a
    // full span of looking where the owner looks.
    if (body->idle_secs <= 0.0f) {
        mask->look_mode = 0;
        mask->look_time = 0.0f;
        mask->look_span = NewLookSpan();
        return;
    }
    mask->look_time += STEP;
    if (StepTimeCompare(mask->look_time, mask->look_span) < 0)
        return;
    int mode;
    // Draws again until the mode differs from the present one, so the end of a span is a visible
    // change of look.
    do
        mode = qrand() / LOOK_DRAW;
    while (mode == mask->look_mode);
    mask->look_mode = (unsigned char)mode;
    mask->look_time = 0.0f;
    mask->look_span = NewLookSpan();
}

// Angle 0 points along +z, which matches the sine for x and cosine for z that SetGoal uses.
static int DirectionTo(const KHVEC *from, const KHVEC *to) { return KhAtan2D(to->x - from->x, to->z - from->z); }

// The side of its owner the mask keeps to: the side facing the camera.
static int SideAngle(const MaskData *mask, const GameObject *body)
{
    const RailPosition *best = best_cRPos;
    if (best) {
        int r = best->angle;
        int e = std::abs(RotDiff(body->yaw, r)); // how far the owner turns from the rail
        // The offset widens or narrows the quarter turn. With rail angle 0, across 0.4 and the
        // owner facing along the rail, e is 0 and the result is 16384 + 5461 = 21845; across 0.6
        // gives -21845.
        if (best->view & (VIEW_AHEAD | VIEW_BEHIND)) {
            if (best->across > 0.5f)
                return (r - QUARTER_TURN) + (e > QUARTER_TURN ? SIDE_OFFSET : -SIDE_OFFSET);
            return (r + QUARTER_TURN) + (e <= QUARTER_TURN ? SIDE_OFFSET : -SIDE_OFFSET);
        }
        if (best->view & VIEW_LEFT)
            return (r + QUARTER_TURN) + (e >= QUARTER_TURN ? -EIGHTH_TURN : EIGHTH_TURN);
        if (best->view & VIEW_RIGHT)
            return (r - QUARTER_TURN) + (e < QUARTER_TURN ? -EIGHTH_TURN : EIGHTH_TURN);
    }
    // Without a usable rail view the side comes from the camera direction, moved an eighth of a
    // turn by which way the owner is turned from the camera.
    int c = DirectionTo(&mask->pos, &GameCam.pos);
    return RotDiff(GameCam.yaw, body->yaw) >= 0 ? c + EIGHTH_TURN : c - EIGHTH_TURN;
}

static void SetGoal(MaskData *mask, const GameObject *body, float d)
{
    // The pieces join without a jump: the drop is 0.1 up to distance 1, 0.2 at 1.25, and reaches
    // 0.3 at 1.5.
    float drop = d < NEAR ? LOW_DROP : d < MIDDLE ? LOW_DROP + DROP_RATE * (d - NEAR) : FAR_DROP;
    mask->goal.x = body->pos.x + ORBIT_RADIUS * KhTrigSin(mask->orbit);
    mask->goal.z = body->pos.z + ORBIT_RADIUS * KhTrigCos(mask->orbit);
    mask->goal.y = body->pos.y + body->y_top * body->scale - drop;

    // a mask left behind wobbles faster and wider on its way back
    const unsigned short *rates = d < NEAR ? WOBBLE_NEAR : WOBBLE_FAR;
    float w = d < NEAR ? WOBBLE : WOBBLE + WOBBLE_RATE * (d - NEAR);
    // The phases are accumulated rather than computed from a clock, so a change of rates does not
    // make the mask jump. Each wraps at 65536, a full turn, and the differing rates keep the three
    // axes out of step.
    for (int i = 0; i < 3; i++)
        mask->wobble[i] = (unsigned short)(mask->wobble[i] + rates[i]);
    mask->goal.x += w * KhTrigSin(mask->wobble[0]);
    mask->goal.y += 0.5f * w * KhTrigSin(mask->wobble[1]);
    mask->goal.z += w * KhTrigSin(mask->wobble[2]);
}

static void Face(MaskData *mask, const GameObject *body)
{
    int target = mask->look_mode == 1   ? DirectionTo(&mask->pos, &GameCam.pos)
                 : mask->look_mode == 2 ? DirectionTo(&mask->pos, &body->pos)
                                        : body->yaw;
    // Turns by a limited step, slower while the owner rests.
    mask->yaw = TurnRot(mask->yaw, target, body->idle_secs > 0.0f ? FACE_TURN_IDLE : FACE_TURN);
}

static void FindMaskGround(MaskData *mask)
{
    mask->shadow_y = NewShadowPlat(&mask->pos);
    // Without ground the old slope angles stay in the record; they do no harm because the shadow
    // is skipped on the same height test.
    if (mask->shadow_y == TERR_NO_HEIGHT) {
        mask->mirror = 0;
        return;
    }
    // ShadowInfo and ShadNorm describe the latest ground query, so they must be read before
    // another query is made.
    int surface = ShadowInfo();
    FindAnglesZX(&ShadNorm);
    mask->surf_xrot = temp_xrot;
    mask->surf_zrot = temp_zrot;
    mask->mirror = (TerSurfaceOf(surface)->flags & SURF_MIRROR) ? 1 : 0;
}

static void Move(MaskData *mask)
{
    int tilt = 0;
    // On the first frame the mask starts at its goal instead of gliding in from an old position.
    if (GameTimer.frames == 0) {
        mask->pos = mask->goal;
    } else {
        float dx = (mask->goal.x - mask->pos.x) * EASE, dz = (mask->goal.z - mask->pos.z) * EASE;
        mask->pos.x += dx;
        mask->pos.y += (mask->goal.y - mask->pos.y) * EASE;
        mask->pos.z += dz;
        // This is the length of the step just taken, not the distance left. A step of 0.025 gives
        // 0.025 * 20 = half the full tilt, and at 0.05 the full tilt is reached, where the cap
        // takes over smoothly.
        float v = sqrtf(dx * dx + dz * dz);
        tilt = v > FAST ? TILT_MOVING : (int)(v * TILT_PER_SPEED * (float)TILT_MOVING);
    }
    mask->pitch = SeekRot(mask->pitch, (unsigned short)tilt, 2);
}

// Null sends an invincible mask to the shaking branch of MakeMaskMatrix: for an owner other than
// the player, or a model lacking the head locator.
static KHMTX *HeadMatrix(const GameObject *body)
{
    Creature *owner = body->owner;
    if (owner != player)
        return nullptr;
    if (!body->model || !body->model->pLOCATOR[HEAD_LOCATOR])
        return nullptr;
    return &owner->poi_mtx[HEAD_LOCATOR];
}

// The distance and the ground are taken at the position before this update's move. The orbit has
// to turn before the goal is set, and the matrices come last because they use the new position,
// yaw and pitch.
void UpdateMask(MaskData *mask, GameObject *body)
{
    ChooseLook(mask, body);
    float d = VecXZDist(&body->pos, &mask->pos);
    mask->orbit = TurnRot(mask->orbit, SideAngle(mask, body), ORBIT_TURN);
    SetGoal(mask, body, d);
    Face(mask, body);
    FindMaskGround(mask);
    Move(mask);
    AnimateMask(mask);
    MakeMaskMatrix(mask, &mask->matrix, &mask->shadow_matrix, HeadMatrix(body), 1.0f);
}

void AnimateMask(MaskData *mask)
{
    const CharacterModel *model = LoadedModel(mask->char_id);
    if (!model)
        return;
    if (const KHANIMDATA *clip = Clip(model, mask->anim))
        StepClipTime(clip, true, ANIM_STEP, &mask->anim_time);
    if (const KHANIMDATA *clip = FaceClip(model, mask->face_anim))
        StepClipTime(clip, true, ANIM_STEP, &mask->face_time);
}

// Level and head choose between following, riding and shaking; the shadow is then laid out from
// the resulting position. shadow may be null, and without ground its matrix is left as it was.
void MakeMaskMatrix(MaskData *mask, KHMTX *matrix, KHMTX *shadow, KHMTX *head, float scale)
{
    int yaw = mask->yaw - HALF_TURN;
    KHVEC scales = {scale, scale, scale};
    if (mask->level < INVINCIBLE) {
        KhMtxSetScale(matrix, &scales);
        KhMtxRotateX(matrix, mask->pitch);
        KhMtxRotateY(matrix, yaw);
    } else if (head) {
        // invincible: the mask rides on the head
        *matrix = *head;
        // Storing the head's position means the mask starts from there once it follows its owner
        // again.
        mask->pos = {head->m[3][0], head->m[3][1], head->m[3][2]};
        // The shared translation below adds the position back, so leaving it in the copied matrix
        // would apply it twice.
        matrix->m[3][0] = matrix->m[3][1] = matrix->m[3][2] = 0.0f;
    } else {
        // invincible without a head to ride on: it shakes on the spot
        int p = GameTimer.frames % SHAKE_FRAMES * SHAKE_STEP;
        KhMtxSetScale(matrix, &scales);
        KhMtxRotateX(matrix, (int)((float)SHAKE_TILT * KhTrigSin(p)));
        KhMtxRotateZ(matrix, (int)((float)SHAKE_TILT * KhTrigCos(p)));
        KhMtxRotateY(matrix, yaw);
    }
    KhMtxTranslate(matrix, &mask->pos);

    if (!shadow || mask->shadow_y == TERR_NO_HEIGHT)
        return;
    KHVEC flat;
    ScaleFlatShadow(&flat, mask->pos.y, mask->shadow_y, scale);
    KhMtxSetScale(shadow, &flat);
    // The yaw comes before the slope, so the shadow turns while flat and is then tilted onto the
    // ground.
    KhMtxRotateY(shadow, yaw);
    KhMtxRotateZ(shadow, mask->surf_zrot);
    KhMtxRotateX(shadow, mask->surf_xrot);
    KHVEC at = {mask->pos.x, mask->shadow_y + SHADOW_LIFT, mask->pos.z};
    KhMtxTranslate(shadow, &at);
}

// Aims the mask at the middle of the player's body, halfway between its scaled top and bottom, and
// adds the panel's head angles on top.
void MakeCutMaskMatrix(MaskData *mask, float scale)
{
    const GameObject *body = &player->obj;
    KHVEC middle = body->pos;
    middle.y += (body->y_top + body->y_bot) / 2 * body->scale;
    unsigned short pitch, yaw;
    AnglesBetweenPoints(&mask->pos, &middle, &pitch, &yaw);
    KHVEC scales = {scale, scale, scale};
    KhMtxSetScale(&mask->matrix, &scales);
    KhMtxRotateX(&mask->matrix, pitch + panel_head_xrot);
    KhMtxRotateY(&mask->matrix, yaw + panel_head_yrot - HALF_TURN);
    KhMtxTranslate(&mask->matrix, &mask->pos);
    // Marks the mask as having no ground, so DrawMask stops after the model, without reflection or
    // shadow.
    mask->shadow_y = TERR_NO_HEIGHT;
}

// The model posed by action at time, or at rest without the action.
static void Pose(const CharacterModel *model, int action, float time)
{
    if (const KHANIMDATA *clip = Clip(model, action))
        KhHGobjEvalAnim(model->obj, clip, 0, nullptr, joints, time);
    else
        KhHGobjEval(model->obj, 0, nullptr, joints);
}

static void DrawShadow(const CharacterModel *model, int character, int action, float time, const KHMTX *at)
{
    if (!model->shadhdr)
        return;
    // Without the clip the rest shadow is used at time 1. A clip that has no shadow data leaves
    // frame null and draws nothing.
    const SHADDATA *frame = model->shaddatarest;
    if (Clip(model, action))
        frame = model->shaddata[action];
    else
        time = 1.0f;
    if (frame)
        ShadRndr(at, frame, time, CData[character].shadow_scale);
}

void DrawMask(MaskData *mask)
{
    if (mask->level == 0)
        return;
    const CharacterModel *model = LoadedModel(mask->char_id);
    if (!model)
        return;
    Pose(model, mask->anim, mask->anim_time);
    const KHANIMDATA *face = FaceClip(model, mask->face_anim);
    unsigned int **weights = face ? KhHGobjEvalDwa(0, nullptr, face, mask->face_time) : nullptr;
    KhHGobjRndrMtxDwa(model->obj, &mask->matrix, 0, nullptr, joints, weights);
    if (mask->shadow_y == TERR_NO_HEIGHT)
        return;
    // The reflection reuses the joints and face weights just evaluated and changes the matrix
    // alone.
    if (mask->mirror) {
        KHMTX mirrored;
        MirrorMatrix(&mirrored, &mask->matrix, mask->shadow_y);
        KhHGobjRndrMtxDwa(model->obj, &mirrored, 0, nullptr, joints, weights);
    }
    DrawShadow(model, mask->char_id, mask->anim, mask->anim_time, &mask->shadow_matrix);
}

// Unlike NewMask, at must not be null. The record is zeroed, matrices included, so a matrix must
// be built before the mask is drawn.
void SetMask(MaskData *mask, int char_id, KHVEC *at)
{
    *mask = {};
    mask->pos = mask->goal = *at;
    mask->char_id = (short)char_id;
    mask->level = 1;
    mask->anim = mask->face_anim = ACT_IDLE;
    mask->anim_time = mask->face_time = 1.0f;
    mask->shadow_y = TERR_NO_HEIGHT;
}

static const KHANIMDATA *FeatherClip(void)
{
    const CharacterModel *model = LoadedModel(FEATHERS);
    return model ? Clip(model, ACT_DIE) : nullptr;
}

// Takes the next slot of the ring; after slot 3 comes slot 0, so a fifth burst replaces the oldest
// even if it is still playing.
void AddMaskFeathers(MaskData *mask)
{
    MaskFeather *f = &MaskFeathers[i_maskfeathers];
    i_maskfeathers = (i_maskfeathers + 1) % MASK_FEATHERS;
    // Copies, so the burst stays where the mask was lost while the mask itself moves on.
    f->matrix = mask->matrix;
    f->shadow_matrix = mask->shadow_matrix;
    f->shadow_y = mask->shadow_y;
    f->time = 0.0f;
    const KHANIMDATA *clip = FeatherClip();
    f->end = clip ? clip->end_time - 1.0f : FEATHERS_WITHOUT_CLIP;
}

// Half a frame per update: an end of 30 takes 60 updates. The clamp lands exactly on end, which is
// the value that marks a burst as done.
void UpdateMaskFeathers(void)
{
    for (MaskFeather &f : MaskFeathers)
        if (f.time < f.end)
            f.time = std::fmin(f.time + ANIM_STEP, f.end);
}

void DrawMaskFeathers(void)
{
    const CharacterModel *model = LoadedModel(FEATHERS);
    const KHANIMDATA *clip = model ? Clip(model, ACT_DIE) : nullptr;
    if (!clip)
        return;
    for (const MaskFeather &f : MaskFeathers) {
        // A zeroed record has time and end both 0, so unused slots count as finished.
        if (f.time >= f.end)
            continue;
        KhHGobjEvalAnim(model->obj, clip, 0, nullptr, joints, f.time);
        KhHGobjRndrMtx(model->obj, &f.matrix, 0, nullptr, joints);
        if (f.shadow_y != TERR_NO_HEIGHT)
            DrawShadow(model, FEATHERS, ACT_DIE, f.time, &f.shadow_matrix);
    }
}

void ResetMaskFeathers(void)
{
    for (MaskFeather &f : MaskFeathers)
        f = {};
    i_maskfeathers = 0;
}
