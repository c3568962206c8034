// Crate drawing and the shard bursts of broken crates; see crate_draw.h.
#include "demogame/crate_draw.h"

#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature_anim.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/spline.h"
#include "gamelib/terrain/terrain.h"
#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "khmath/khmtx.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khmath/khvecvu0.h"
#include "khps2/asmdma.h"

#include <algorithm>
#include <cstring>

// Draws the crates of the live tables, and the shard bursts that broken crates leave behind.
// DrawCrates picks a posed character model or a plain scene object for each visible crate and adds
// balloon, reflection and shadow. Bursts live in the ring BoxExpList: AddCrateExplosion fills a
// slot, UpdateCrateExplosions moves it one frame and DrawCrateExplosions sends its shards through
// AddQuad3DrotXYZ. Filling and drawing must agree on the order of shards, four sides first and
// then the top.
CrateExplosion BoxExpList[CRATE_EXPLOSIONS];
// The slot the next burst will take, not the newest one.
int iBOXEXP;
int DRAWCRATESHADOWS = 1;

// Three columns of the face texture's grid, two rows; corners in strip order.
const float uvs[CRATE_FACE_SHARDS][4][2] = {
    {{0.01f, 0.01f}, {0.24f, 0.01f}, {0.01f, 0.24f}, {0.24f, 0.24f}},
    {{0.25f, 0.01f}, {0.49f, 0.01f}, {0.25f, 0.24f}, {0.49f, 0.24f}},
    {{0.50f, 0.01f}, {0.74f, 0.01f}, {0.50f, 0.24f}, {0.74f, 0.24f}},
    {{0.01f, 0.25f}, {0.24f, 0.25f}, {0.01f, 0.50f}, {0.24f, 0.50f}},
    {{0.25f, 0.25f}, {0.49f, 0.25f}, {0.25f, 0.50f}, {0.49f, 0.50f}},
    {{0.50f, 0.25f}, {0.74f, 0.25f}, {0.50f, 0.50f}, {0.74f, 0.50f}},
};

// Corners in the same strip order as uvs. A shard is as large as a whole crate face, though it
// shows only one cell of the texture.
static const KHVEC SHARD_QUAD[4] = {
    {-CRATE_HALF, CRATE_HALF, 0}, {CRATE_HALF, CRATE_HALF, 0}, {-CRATE_HALF, -CRATE_HALF, 0}, {CRATE_HALF, -CRATE_HALF, 0}};

enum {
    OBJ_CRATE_SHADOW = 28,
    OBJ_BALLOON = 62,
    OBJ_QUESTION_BALLOON = 64,
    CRATE_SIDES = 4,
    FADE_FRAMES = 7,
    JOINT_SLOTS = 256, // a model's joint count is a byte
    VIF_FLUSHE = 0x10000000,
    VIF_DIRECT = 0x50000000,
    // Must equal the quadwords AddQuad3DrotXYZ writes, 1 + 4 * 3, because the DIRECT code
    // announces this number.
    QUAD_QWORDS = 13, // the GIF tag and three registers for each of four corners
    PRIM_TRISTRIP = 4,
    GS_COORD_MAX = 65535,
};

static const float FAR_LIMIT = 25.0f, NEAR_LIMIT = 12.5f, SHADOW_LIFT = 0.025f;
// A crate whose middle comes this near the camera would fill the view and
// hide the hero: the camera trails him past crates beside his way.
static const float CAMERA_CLEARANCE = 1.0f;
static const float SHARD_GRAVITY = 0.004f, SHARD_BOUNCE = 0.8f;

static void DrawHandleAt(const KHSPECIALHANDLE *handle, const KHMTX *m)
{
    if (!handle->scene || !handle->special)
        return;
    if (const KHGOBJ *object = SpecialObject(handle->scene, handle->special))
        KhRndrGScnObj(object, m);
}

// Null sends the caller to the plain scene object: the type has no character, the character has no
// slot in CModel, or the slot has no object.
static CharacterModel *CrateModel(int type)
{
    if (type < 0 || type >= CRATE_TYPES)
        return nullptr;
    int character = crate_list[type].character;
    if (character < 0 || character >= MAXCHARACTERS || CRemap[character] == -1)
        return nullptr;
    CharacterModel *model = &CModel[CRemap[character]];
    return model->obj ? model : nullptr;
}

// Posed by the running clip of its character, else at rest.
static void DrawCrateModel(CharacterModel *model, const CrateRecord *crate, const KHMTX *m)
{
    // Static to keep 256 matrices off the stack; the next crate model drawn overwrites them.
    static KHMTX joints[JOINT_SLOTS];
    unsigned int **weights = nullptr;
    // A crate can change its type while a clip is set, so the clip is used only if it belongs to
    // the character being drawn.
    if (crate->animaction != -1 && crate->animchar == model->character) {
        AnimPacket packet = {};
        packet.action = crate->animaction;
        packet.time = crate->animtime;
        EvalModelAnim(model, &packet, m, joints, &weights, nullptr);
    } else {
        KhHGobjEval(model->obj, 0, nullptr, joints);
    }
    KhHGobjRndrMtxDwa(model->obj, m, 0, nullptr, joints, weights);
}

// The type indexes crate_list directly in the fallback, so the caller must have checked its range.
static void DrawCrateObject(int type, const CrateRecord *crate, const KHMTX *m)
{
    if (CharacterModel *model = CrateModel(type))
        DrawCrateModel(model, crate, m);
    else
        DrawHandleAt(&crate_list[type].handle, m);
}

static void CrateMatrix(KHMTX *m, const struct CrateGroup *group, const CrateRecord *crate)
{
    KhMtxSetRotationY(m, group->angle);
    if (crate->rotx || crate->rotz) {
        KhMtxRotateZ(m, crate->rotz);
        KhMtxRotateX(m, crate->rotx);
    }
    // The record's y is the base, while the object is placed by its centre: base 1.0 gives 1.25.
    const KHVEC at = {crate->cx, crate->y + CRATE_HALF, crate->cz};
    KhMtxTranslate(m, &at);
}

static void DrawCrateShadow(const struct CrateGroup *group, const CrateRecord *crate)
{
    KHMTX m;
    KhMtxSetRotationY(&m, group->angle);
    KhMtxRotateZ(&m, crate->groundz);
    KhMtxRotateX(&m, crate->groundx);
    // Lifted a little off the ground so the two surfaces do not fight over depth.
    const KHVEC at = {crate->cx, crate->floory + SHADOW_LIFT, crate->cz};
    KhMtxTranslate(&m, &at);
    DrawHandleAt(&ObjTab[OBJ_CRATE_SHADOW].handle, &m);
}

static bool CastsShadow(struct CrateGroup *group, CrateRecord *crate, int type, float distance2, float near2)
{
    // The no-ground value has to be ruled out, and the ground must lie below the base. CrateLowest
    // is asked last, once the other tests have passed.
    return DRAWCRATESHADOWS && type != CRATE_CHECKPOINT && crate->floory != TERR_NO_HEIGHT &&
           crate->floory < crate->y && distance2 <= near2 && ObjTab[OBJ_CRATE_SHADOW].handle.special &&
           CrateLowest(group, crate);
}

void DrawCrates(void)
{
    bool flying = LDATA->flags & LEVEL_FLYING;
    // The level can shorten these limits but not extend them: a draw distance of 20 gives far 20
    // and near 12.5. They are squared to compare without a square root.
    float far = std::min((float)LDATA->draw_distance, FAR_LIMIT), near = std::min((float)LDATA->draw_distance, NEAR_LIMIT);
    float far2 = far * far, near2 = near * near;
    KHVEC camera;
    KhCameraGetTrans(&camera);
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        for (int i = group->first; i < group->first + group->count; i++) {
            CrateRecord *crate = &Crate[i];
            int type = GetCrateType(crate, CRATETYPE_DRAWN);
            // A broken crate is skipped, except a checkpoint, which is still drawn after it has
            // been opened.
            if (type < 0 || type >= CRATE_TYPES || (!crate->on && type != CRATE_CHECKPOINT))
                continue;
            float dx = crate->cx - camera.x, dz = crate->cz - camera.z, distance2 = dx * dx + dz * dz;
            // Distance is measured flat, in x and z, so height does not hide a crate. Flying
            // levels and the editor have no far limit.
            if (!flying && !editor_active && distance2 > far2)
                continue;
            float dy = crate->y + CRATE_HALF - camera.y;
            if (!editor_active && distance2 + dy * dy < CAMERA_CLEARANCE * CAMERA_CLEARANCE)
                continue;
            KHMTX m;
            CrateMatrix(&m, group, crate);
            if (flying && crate->flags & CRATE_FLAG_FLOATING)
                DrawHandleAt(&ObjTab[type == CRATE_QUESTION ? OBJ_QUESTION_BALLOON : OBJ_BALLOON].handle, &m);
            // Without a model whose clip opens it, an opened checkpoint crate
            // would stand whole where the hero walks and restarts.
            int shown = !crate->on && !CrateModel(type) ? CRATE_OPENED : type;
            DrawCrateObject(shown, crate, &m);
            if (crate->flags & CRATE_FLAG_MIRRORED) {
                KHMTX mirrored;
                MirrorMatrix(&mirrored, &m, crate->floory);
                DrawCrateObject(shown, crate, &mirrored);
            }
            if (!flying && CastsShadow(group, crate, type, distance2, near2))
                DrawCrateShadow(group, crate);
        }
    }
}

// Draws an editor item. Its position is already the centre, so no half edge is added as in
// CrateMatrix.
void DrawCrate(CrateItem *item)
{
    if (!crate_scene || item->type < 0 || item->type >= CRATE_TYPES)
        return;
    KHMTX m;
    KhMtxSetRotationY(&m, item->angle);
    KhMtxTranslate(&m, &item->pos);
    DrawHandleAt(&crate_list[item->type].handle, &m);
}

static void StartShard(CrateShard *shard)
{
    // The delay does not hold the shard back; it is taken off the remaining frames when drawing,
    // so the shard vanishes that much sooner. A draw of 40960 gives delay 10 and spin 640.
    shard->delay = qrand() / 4096;
    for (int axis = 0; axis < 3; axis++)
        shard->spin[axis] = qrand() / 64;
}

void AddCrateExplosion(const KHVEC *centre, int type, unsigned short angle, const KHVEC *spacemin,
                       const KHVEC *spacemax)
{
    // Takes the next slot in the ring even if its burst is still running, so the oldest one gives
    // way.
    CrateExplosion *burst = &BoxExpList[iBOXEXP];
    burst->frames = CRATEEXPLOSIONFRAMES;
    burst->type = (unsigned short)type;
    burst->lo = *spacemin;
    burst->hi = *spacemax;
    CrateShard *shard = burst->shards;
    for (int side = 0; side < CRATE_SIDES; side++) {
        // Quarter turns around the crate, kept to 16 bits: 0xF000 plus 0x4000 becomes 0x3000.
        int face = (angle + side * 0x4000) & 0xFFFF;
        for (int j = 0; j < CRATE_FACE_SHARDS; j++, shard++) {
            shard->rot[0] = 0;
            shard->rot[1] = face;
            shard->rot[2] = 0;
            StartShard(shard);
            // The shards of a side start together at the middle of its face and part through their
            // speeds. Here centre->y acts as the base height: sides start 0.25 above it and the
            // top 0.5.
            shard->pos = {centre->x - CRATE_HALF * KhTrigSin(face), centre->y + CRATE_HALF,
                          centre->z - CRATE_HALF * KhTrigCos(face)};
            // Spreads the direction around the face's normal; a draw of 32768 adds 8192 - 8192 and
            // flies straight out. The minus in the speeds matches the one in the position, so
            // shards leave the crate.
            int d = face + qrand() / 4 - 8192;
            shard->vel.x = KhTrigSin(d) * 0.25f * -0.12f;
            shard->vel.y = (float)qrand() / 1966080.0f + 0.035f;
            shard->vel.z = KhTrigCos(d) * 0.25f * -0.12f;
        }
    }
    for (int j = 0; j < CRATE_FACE_SHARDS; j++, shard++) {
        // A quarter turn about x lays the upright quad flat for the top face.
        shard->rot[0] = 16384;
        shard->rot[1] = angle;
        shard->rot[2] = 0;
        StartShard(shard);
        shard->pos = {centre->x, centre->y + CRATE_SIZE, centre->z};
        int d = qrand();
        shard->vel.x = KhTrigSin(d) * 0.125f * -0.1f;
        shard->vel.y = (float)qrand() / 3276800.0f + 0.035f;
        shard->vel.z = KhTrigCos(d) * 0.125f * -0.1f;
    }
    iBOXEXP = (iBOXEXP + 1) % CRATE_EXPLOSIONS;
}

// Puts a coordinate past a wall back on it, moving away at 0.8 of its speed.
static bool Bounce(float *at, float *speed, float wall, int outward)
{
    // Acts only on a shard that is past the wall and still moving outwards; one already on its way
    // back is not reversed again. A speed of -0.05 at a low wall becomes 0.04.
    if (outward < 0 ? !(*at < wall && *speed < 0) : !(*at > wall && *speed > 0))
        return false;
    *at = wall;
    *speed = -*speed * SHARD_BOUNCE;
    return true;
}

static void MoveShard(CrateShard *shard, const KHVEC *lo, const KHVEC *hi)
{
    shard->pos.y += shard->vel.y;
    shard->vel.y -= SHARD_GRAVITY;
    shard->pos.z += shard->vel.z;
    for (int axis = 0; axis < 3; axis++)
        shard->rot[axis] += shard->spin[axis];
    shard->pos.x += shard->vel.x;
    bool bounced = Bounce(&shard->pos.x, &shard->vel.x, lo->x, -1);
    // Joined with |= because || would skip the remaining walls after the first hit. The upper y
    // limit is not tested, so shards may rise above the box.
    bounced |= Bounce(&shard->pos.y, &shard->vel.y, lo->y, -1);
    bounced |= Bounce(&shard->pos.z, &shard->vel.z, lo->z, -1);
    bounced |= Bounce(&shard->pos.x, &shard->vel.x, hi->x, 1);
    bounced |= Bounce(&shard->pos.z, &shard->vel.z, hi->z, 1);
    // The spin turns round once per frame, even when a corner stops the shard on two walls.
    if (bounced)
        for (int axis = 0; axis < 3; axis++)
            shard->spin[axis] = -shard->spin[axis];
}

void UpdateCrateExplosions(void)
{
    for (CrateExplosion &burst : BoxExpList) {
        // An idle slot stays at zero, and a burst whose count reaches zero here is finished
        // without another move.
        if (!burst.frames || !--burst.frames)
            continue;
        for (int i = 0; i < CRATE_SHARDS; i++)
            MoveShard(&burst.shards[i], &burst.lo, &burst.hi);
    }
}

static unsigned int BurstColour(int type, bool top)
{
    // Colours have red in the lowest byte, so 0x000080 is red. The top is lighter than the sides.
    if (type == CRATE_TNT)
        return top ? 0x000080 : 0x000040;
    if (type >= CRATE_TIME1 && type <= CRATE_TIME3)
        return top ? 0x00FF90 : 0x00E880;
    if (type == CRATE_NITRO)
        return top ? 0x10C020 : 0x108020;
    return top ? 0x808080 : 0x606060;
}

void DrawCrateExplosions(void)
{
    for (const CrateExplosion &burst : BoxExpList) {
        if (!burst.frames)
            continue;
        for (int face = 0; face <= CRATE_SIDES; face++) {
            unsigned int colour = BurstColour(burst.type, face == CRATE_SIDES);
            for (int j = 0; j < CRATE_FACE_SHARDS; j++) {
                // Follows the order AddCrateExplosion filled: with six shards a face, shard 2 of
                // the top, face 4, is number 26.
                const CrateShard *shard = &burst.shards[face * CRATE_FACE_SHARDS + j];
                int fade = burst.frames - shard->delay;
                if (fade <= 0)
                    continue;
                // Full alpha on the GS is 0x80. The last six visible frames step down from 96 to
                // 16 in steps of 16.
                unsigned int alpha = fade < FADE_FRAMES ? (unsigned int)fade << 4 : 0x80;
                AddQuad3DrotXYZ(&shard->pos, SHARD_QUAD, CrateMat, shard->rot, uvs[j], colour | alpha << 24);
            }
        }
    }
}

void InitCrateExplosions(void)
{
    for (CrateExplosion &burst : BoxExpList)
        burst.frames = 0;
}

static unsigned int Word(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

// Screen position of a corner; false when it lies behind the eye or off the
// GS's coordinate range, where the quad is not drawn.
static bool ScreenCorner(const KHVEC *corner, const KHMTX *world, int xyz[3])
{
    KHVEC at;
    KhVecMtxTransform(&at, corner, world);
    KHVEC4 c = {at.x, at.y, at.z, 1.0f};
    KhVec4MtxTransformVU0(&c, &c, KhCameraGetVPCSMtx());
    // Written as a negated test so that a w that is not a number is refused along with zero and
    // negative ones.
    if (!(c.w > 0))
        return false;
    xyz[0] = KhSatInt(KhSatDiv(c.x, c.w));
    xyz[1] = KhSatInt(KhSatDiv(c.y, c.w));
    xyz[2] = KhSatInt(KhSatDiv(c.z, c.w));
    // XYZ2 has 16 bits for x and for y; a larger value would wrap to another part of the screen.
    return xyz[0] >= 0 && xyz[0] <= GS_COORD_MAX && xyz[1] >= 0 && xyz[1] <= GS_COORD_MAX;
}

void AddQuad3DrotXYZ(const KHVEC *pos, const KHVEC corners[4], KHMTL *material, const int rot[3],
                     const float uv[4][2], unsigned int colour)
{
    // The centre alone decides this early test; the corners are checked one by one further down.
    if (KhCameraClipTestPoints(pos, 1, nullptr) != 0)
        return;
    KHMTX world;
    const KHANGVEC angles = {rot[0], rot[1], rot[2]};
    KhMtxSetRotateXYZ(&world, &angles);
    KhMtxTranslate(&world, pos);
    int xyz[4][3];
    // The four corners are worked out before the stream is touched, so giving up here leaves no
    // half-written packet.
    for (int i = 0; i < 4; i++)
        if (!ScreenCorner(&corners[i], &world, xyz[i]))
            return;

    KHRNDRSTREAM *stream = &(material ? material : khmtl_defaultmtl3d)->rstream;
    KhRndrStreamLink(stream);
    // FLUSHE waits for the running VU1 program to end before DIRECT passes the quad on to the GS.
    unsigned int *out = vpDmaTag_CntEx(stream->ptr, VIF_FLUSHE, VIF_DIRECT | QUAD_QWORDS);
    out = gsBeginGifPacket(out, 4, 1, 1, PRIM_TRISTRIP, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    for (int i = 0; i < 4; i++) {
        // ST first: a PACKED RGBAQ takes its Q from the ST before it
        out = vpQuadword(out, Word(uv[i][0]), Word(uv[i][1]), Word(1.0f), 0);
        out = vpQuadword(out, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24);
        // Writing XYZ2 completes the vertex, so it comes last of the three registers. The zero
        // fourth word leaves the bit clear that would suppress drawing.
        out = vpQuadword(out, (unsigned int)xyz[i][0], (unsigned int)xyz[i][1], (unsigned int)xyz[i][2], 0);
    }
    stream->ptr = vpDmaTag_Close(out);
    KhRndrStreamClose(stream);
}
