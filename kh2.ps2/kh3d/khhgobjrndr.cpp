// Hierarchical objects posed and drawn: joint matrices from the rest pose,
// one animation or a blend of two; blend-shape weight packets; the layers
// handed to the renderer with the skin palette, the shadow volumes stored
// for the shadow pass; the points of interest and joint queries.
#include "kh3d/khhgobj.h"

#include "kh3d/khanim.h"
#include "kh3d/khgobj.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "khmath/khmtxvu0.h"
#include "khmath/khsatfloat.h"

#include <algorithm>
#include <cstring>

// JOINTS_MAX sizes the scratch palettes and the per-joint scale arrays. A curve set carrying any
// one of the FAST_PATH_FLAGS is kept off the basic routine in KhHGobjEvalAnim and goes through
// KhAnimCurveSetApplyToJoint2.
enum { JOINTS_MAX = 256, FAST_PATH_FLAGS = KHANIMSET_ANIMATED_TRANSLATION | KHANIMSET_SCALE | KHANIMSET_COMPENSATE };

// 65536 / (2 * pi), so a quarter turn of 1.5708 radians becomes 16384.
static const float ANGLE_UNITS = 10430.378f; // 16-bit angle units a radian

// Scratch of KhHGobjRndr and the two cut-scene routines.
static KHMTX rndr_joints[JOINTS_MAX], anim_joints[JOINTS_MAX], blend_joints[JOINTS_MAX];

// The next control record when it is for joint i; the array is walked once.
static const KHJOINTCTRL *TakeCtrl(const KHHGOBJ *hgobj, int i, int count, const KHJOINTCTRL *ctrls, int *next)
{
    // With a count of 0 the array is not touched, so callers may pass null for it.
    if (*next >= count)
        return nullptr;
    // Records must be sorted by the joint they map to. One that does not match stays pending, and
    // until its joint comes up it holds back all records behind it.
    const KHJOINTCTRL *ctrl = &ctrls[*next];
    if (ctrl->joint_id >= hgobj->joint_map_count || hgobj->joint_map[ctrl->joint_id] != i)
        return nullptr;
    (*next)++;
    return ctrl;
}

// Vectors are rows, so the local matrix stands left of the parent's. out[parent] is read here,
// which means parents must come before their children in the joint array.
static void Compose(const KHHGOBJ *hgobj, int i, const KHMTX *local, KHMTX *out)
{
    int parent = hgobj->joints[i].parent;
    if (parent == KHHGOBJ_NONE)
        out[i] = *local;
    else
        KhMtxMulVU0(&out[i], local, &out[parent]);
}

// Picks the curve set of one slot in the chunk that KhAnimDataCalcTime chose. The slot is a joint
// index for poses and a layer index for deformer weights. A missing animation, chunk or set gives
// null, which callers take as "not animated".
static const KHANIMCURVESET *SetAt(const KHANIMDATA *anim, const KHANIMTIME *t, int slot)
{
    if (!anim || t->chunk < 0 || t->chunk >= anim->chunk_count)
        return nullptr;
    const KHANIMDATACHUNK *chunk = anim->chunks[t->chunk];
    return chunk && slot >= 0 && slot < chunk->set_count ? chunk->sets[slot] : nullptr;
}

// Rest pose with optional offsets. out needs room for joint_count matrices and ends up in model
// space; the world matrix is applied later, when drawing.
void KhHGobjEval(const KHHGOBJ *hgobj, int ctrl_count, const KHJOINTCTRL *ctrls, KHMTX *out)
{
    int next = 0;
    for (int i = 0; i < hgobj->joint_count; i++) {
        const KHJOINTCTRL *ctrl = TakeCtrl(hgobj, i, ctrl_count, ctrls, &next);
        if (!ctrl) {
            Compose(hgobj, i, &hgobj->rest_mtx[i], out);
            continue;
        }
        // Offsets come in radians. The saturating conversion keeps a huge value from overflowing
        // the integer.
        const KHANGVEC angles = {KhSatInt(ctrl->orient_offset.x * ANGLE_UNITS),
                                 KhSatInt(ctrl->orient_offset.y * ANGLE_UNITS),
                                 KhSatInt(ctrl->orient_offset.z * ANGLE_UNITS)};
        KHMTX rotation, local;
        KhMtxSetRotateXYZVU0(&rotation, &angles);
        // Row 3 holds the translation in this row-vector layout.
        rotation.m[3][0] = ctrl->trans_offset.x;
        rotation.m[3][1] = ctrl->trans_offset.y;
        rotation.m[3][2] = ctrl->trans_offset.z;
        // The offset goes on the left, so it acts in the joint's own frame before the rest matrix
        // places the joint under its parent.
        KhMtxMulVU0(&local, &rotation, &hgobj->rest_mtx[i]);
        Compose(hgobj, i, &local, out);
    }
}

// Entry 255 stands for a root's missing parent.
static void StartScales(KHVEC *scales) { scales[KHHGOBJ_NONE] = {1, 1, 1}; }

// Poses the skeleton from one animation at one time. Each joint's scale is kept in a side array,
// because the apply routines take the parent's scale separately from its matrix; joint order again
// has to be parent first.
void KhHGobjEvalAnim(const KHHGOBJ *hgobj, const KHANIMDATA *anim, int ctrl_count, const KHJOINTCTRL *ctrls,
                     KHMTX *out, float time)
{
    KHVEC scales[JOINTS_MAX];
    StartScales(scales);
    KHANIMTIME t;
    KhAnimDataCalcTime(anim, &t, time);
    int next = 0;
    for (int i = 0; i < hgobj->joint_count; i++) {
        // Taken before the curve set is looked at, so the walk through the records stays in step
        // even when this joint has no set and falls back to its rest matrix.
        const KHJOINTCTRL *ctrl = TakeCtrl(hgobj, i, ctrl_count, ctrls, &next);
        const KHJOINT *joint = &hgobj->joints[i];
        const KHANIMCURVESET *set = SetAt(anim, &t, i);
        KHMTX local;
        if (!set) {
            // No set writes no scale: the joint carries its parent's.
            scales[i] = scales[joint->parent];
            Compose(hgobj, i, &hgobj->rest_mtx[i], out);
            continue;
        }
        // The basic routine is used only when the set has none of the excluded flags and the joint
        // has no pivot; either one calls for the full routine.
        if (!(set->flags & FAST_PATH_FLAGS) && !(joint->flags & KHJOINT_PIVOT))
            KhAnimCurveSetApplyToJointBasic(set, &t, joint, &scales[i], &scales[joint->parent], &local, ctrl);
        else
            KhAnimCurveSetApplyToJoint2(set, &t, joint, &scales[i], &scales[joint->parent], &local, ctrl);
        Compose(hgobj, i, &local, out);
    }
}

// Same walk as KhHGobjEvalAnim with two clocks, one per animation, which may stand in different
// chunks. The weight w is handed on to the joint routine as it is.
void KhHGobjEvalAnimBlend(const KHHGOBJ *hgobj, const KHANIMDATA *a, const KHANIMDATA *b, int ctrl_count,
                          const KHJOINTCTRL *ctrls, KHMTX *out, float time_a, float time_b, float w)
{
    KHVEC scales[JOINTS_MAX];
    StartScales(scales);
    KHANIMTIME ta, tb;
    KhAnimDataCalcTime(a, &ta, time_a);
    KhAnimDataCalcTime(b, &tb, time_b);
    int next = 0;
    for (int i = 0; i < hgobj->joint_count; i++) {
        const KHJOINTCTRL *ctrl = TakeCtrl(hgobj, i, ctrl_count, ctrls, &next);
        const KHJOINT *joint = &hgobj->joints[i];
        const KHANIMCURVESET *set_a = SetAt(a, &ta, i), *set_b = SetAt(b, &tb, i);
        KHMTX local;
        // A blend needs both sides. If either animation lacks this joint, the joint takes its rest
        // matrix, not the pose of the other one.
        if (!set_a || !set_b) {
            scales[i] = scales[joint->parent];
            Compose(hgobj, i, &hgobj->rest_mtx[i], out);
            continue;
        }
        KhAnimCurveSetApplyBlendToJoint2(set_a, &ta, set_b, &tb, joint, &scales[i], &scales[joint->parent], &local,
                                         ctrl, w);
        Compose(hgobj, i, &local, out);
    }
}

// ---- deformer weights

static int ChannelCount(const KHANIMCURVESET *set) { return set ? std::max(0, (int)set->curve_count) : 0; }

// Value of channel k: the curve at time t if there is one, otherwise the set's constant. Channels
// past the end, or of a null set, read as 0, which lets sets of different lengths be blended.
static float Channel(const KHANIMCURVESET *set, int k, const KHANIMTIME *t)
{
    if (k >= ChannelCount(set))
        return 0.0f;
    return set->curves[k] ? KhAnimCurveCalcVal2(set->curves[k], t) : set->constants[k];
}

// The floats start after six header words, 24 bytes into the packet.
static float *Weights(unsigned int *packet) { return (float *)(packet + 6); }

// Stream memory is counted in 16-byte units and pointers take 4 bytes: n = 5 gives (20 + 15) / 16
// = 2 units. The array is cleared because skipped positions must read as null.
static unsigned int **NewWeightArray(int n)
{
    unsigned int **array = (unsigned int **)KhRndrStreamAlloc((4 * n + 15) / 16);
    memset(array, 0, 4 * (size_t)n);
    return array;
}

// With no second animation and w = 0, the blend reduces to the first animation's weights times 1.
unsigned int **KhHGobjEvalDwa(int n, const short *list, const KHANIMDATA *anim, float time)
{
    return KhHGobjEvalDwaBlend(n, list, anim, nullptr, time, 0.0f, 0.0f);
}

// Returns one packet per list position, not per layer number, so KhHGobjRndrMtxDwa must be given
// the same list. Null comes back when there is no animation at all or n is not positive.
unsigned int **KhHGobjEvalDwaBlend(int n, const short *list, const KHANIMDATA *a, const KHANIMDATA *b,
                                   float time_a, float time_b, float w)
{
    if ((!a && !b) || n <= 0)
        return nullptr;
    KHANIMTIME ta = {}, tb = {};
    if (a)
        KhAnimDataCalcTime(a, &ta, time_a);
    if (b)
        KhAnimDataCalcTime(b, &tb, time_b);
    // Without a list only layer 0 is meant, whatever n says.
    if (!list)
        n = 1;
    unsigned int **array = NewWeightArray(n);
    for (int i = 0; i < n; i++) {
        int layer = list ? list[i] : 0;
        if (layer < 0)
            continue;
        const KHANIMCURVESET *set_a = SetAt(a, &ta, layer), *set_b = SetAt(b, &tb, layer);
        // The longer set decides the count; the shorter one adds 0 for the channels it lacks.
        int count = std::max(ChannelCount(set_a), ChannelCount(set_b));
        array[i] = KhRndrCreateBlendShapeDeformerWeightsArray(count);
        // Weights 0.8 and 0.4 at w = 0.25 give 0.6 + 0.1 = 0.7. Only negative results are cut off;
        // values above 1 pass. If no packet was made, the loop does not run and the entry stays
        // null.
        for (int k = 0; array[i] && k < count; k++)
            Weights(array[i])[k] = std::max(0.0f, Channel(set_a, k, &ta) * (1.0f - w) + Channel(set_b, k, &tb) * w);
    }
    return array;
}

// ---- drawing

static void StoreShadows(const KHHGOBJ *hgobj, const KHMTX *world, const KHMTX *joints)
{
    if (!hgobj->shadows || hgobj->no_shadow)
        return;
    // The list ends at a KHSHADOWDATA_END joint. Once the shared store is full, the remaining
    // volumes are dropped.
    for (const KHSHADOWVOL *volume = hgobj->shadows;
         volume->joint != KHSHADOWDATA_END && shadstorecnt < KHSHADOW_STORE_MAX; volume++) {
        // Entries point at the object's own shape data, so the object must outlive the shadow pass
        // that reads them.
        KHSHADOWENTRY *entry = &shadstore[shadstorecnt++];
        KhMtxMulVU0(&entry->mtx, &joints[volume->joint], world);
        entry->ellipsoids = volume->ellipsoids;
        entry->cylinders = volume->cylinders;
        entry->mesh = volume->mesh_count ? volume->meshes : nullptr;
        entry->ellipsoid_count = volume->ellipsoid_count;
        entry->cylinder_count = volume->cylinder_count;
        entry->mesh_count = volume->mesh_count;
    }
}

// The table has one slot per joint; a null table or slot draws nothing. Results are ORed together,
// here and up through all the drawing routines.
static int DrawRigid(const KHHGOBJ *hgobj, KHGOBJ *const *rigid, const KHMTX *world, const KHMTX *joints)
{
    int result = 0;
    for (int k = 0; rigid && k < hgobj->joint_count; k++) {
        if (!rigid[k])
            continue;
        KHMTX mtx;
        KhMtxMulVU0(&mtx, &joints[k], world);
        result |= KhRndrGobj(rigid[k], &mtx);
    }
    return result;
}

// The palette lives in this frame's buffer, valid for this draw.
static void BuildPalette(const KHHGOBJ *hgobj, const KHMTX *joints)
{
    // Four 16-byte units a matrix, and at least one matrix so the request is never zero.
    skinjointmtx = (KHMTX *)KhRndrStreamAlloc(4 * std::max(1, (int)hgobj->joint_count));
    // Inverse bind times joint takes a vertex from the bind pose to the current one, still in
    // model space; world goes to KhRndrGobjSkin separately.
    KhMtxMulArrayVU0(skinjointmtx, hgobj->inv_bind_mtx, joints, hgobj->joint_count);
}

// Rigid parts go first, then up to two skins sharing one palette. skinjointmtx must be set before
// KhRndrGobjSkin, and a layer without skins spares the allocation.
static int DrawLayer(const KHHGOBJ *hgobj, int index, const KHMTX *world, const KHMTX *joints,
                     const unsigned int *skin_weights, const unsigned int *skin2_weights)
{
    const KHHGOBJLAYER *layer = &hgobj->layers[index];
    int result = DrawRigid(hgobj, layer->rigid, world, joints) | DrawRigid(hgobj, layer->rigid2, world, joints);
    if (!layer->skin && !layer->skin2)
        return result;
    BuildPalette(hgobj, joints);
    if (layer->skin)
        result |= KhRndrGobjSkin(layer->skin, world, hgobj->joint_count, joints, skin_weights);
    if (layer->skin2)
        result |= KhRndrGobjSkin(layer->skin2, world, hgobj->joint_count, joints, skin2_weights);
    return result;
}

// Shadows are stored once per call, before and apart from the layers, so an empty list still casts
// them. Joints must already be evaluated, in model space.
int KhHGobjRndrMtxDwa(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list, const KHMTX *joints,
                      unsigned int *const *weights)
{
    StoreShadows(hgobj, world, joints);
    int result = 0;
    int positions = list ? n : 1;
    for (int i = 0; i < positions; i++) {
        int layer = list ? list[i] : 0;
        // Negative or too large entries are skipped, but still use up their position in the
        // weights array.
        if (layer < 0 || layer >= hgobj->layer_count)
            continue;
        const unsigned int *packet = weights ? weights[i] : nullptr;
        result |= DrawLayer(hgobj, layer, world, joints, packet, packet);
    }
    return result;
}

int KhHGobjRndrMtx(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list, const KHMTX *joints)
{
    return KhHGobjRndrMtxDwa(hgobj, world, n, list, joints, nullptr);
}

// Draws the rest pose. The static scratch is overwritten by the next call, so its matrices must
// not be kept.
int KhHGobjRndr(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list)
{
    KhHGobjEval(hgobj, 0, nullptr, rndr_joints);
    return KhHGobjRndrMtx(hgobj, world, n, list, rndr_joints);
}

// Draws one layer with its own pose and weight clocks. It goes straight to DrawLayer, so no shadow
// volumes are stored, and the weight packet reaches only the layer's second skin.
int KhHGobjRndrAnim(const KHHGOBJ *hgobj, const KHMTX *world, int layer, const KHANIMDATA *anim,
                    const KHANIMDATA *weight_anim, float time, float weight_time)
{
    if (anim)
        KhHGobjEvalAnim(hgobj, anim, 0, nullptr, anim_joints, time);
    else
        KhHGobjEval(hgobj, 0, nullptr, anim_joints);
    unsigned int *packet = nullptr;
    if (weight_anim) {
        KHANIMTIME t;
        KhAnimDataCalcTime(weight_anim, &t, weight_time);
        const KHANIMCURVESET *set = SetAt(weight_anim, &t, layer);
        int count = ChannelCount(set);
        packet = KhRndrCreateBlendShapeDeformerWeightsArray(count);
        // Here weights are held to 0..1, unlike KhHGobjEvalDwaBlend, which has no upper limit.
        for (int k = 0; packet && k < count; k++)
            Weights(packet)[k] = std::clamp(Channel(set, k, &t), 0.0f, 1.0f);
    }
    if (layer < 0 || layer >= hgobj->layer_count)
        return 0;
    return DrawLayer(hgobj, layer, world, anim_joints, nullptr, packet);
}

// Blended counterpart of KhHGobjRndrAnim, with no weight packet and likewise no stored shadows.
int KhHGobjRndrAnimBlend(const KHHGOBJ *hgobj, const KHMTX *world, int layer, const KHANIMDATA *a,
                         const KHANIMDATA *b, float time_a, float time_b, float w)
{
    KhHGobjEvalAnimBlend(hgobj, a, b, 0, nullptr, blend_joints, time_a, time_b, w);
    if (layer < 0 || layer >= hgobj->layer_count)
        return 0;
    return DrawLayer(hgobj, layer, world, blend_joints, nullptr, nullptr);
}

// ---- queries

KHPOINTOFINTEREST *KhHGobjGetPOI(const KHHGOBJ *hgobj, int id)
{
    // Ids go through a map to an index, and KHHGOBJ_NONE marks an id this object does not have.
    if (id < 0 || id >= hgobj->poi_map_count || hgobj->poi_map[id] == KHHGOBJ_NONE)
        return nullptr;
    return &hgobj->pois[hgobj->poi_map[id]];
}

// Does no checks: the id must be known to exist. The result is offset, then joint, then world.
void KhHGobjPOIMtx(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out)
{
    const KHPOINTOFINTEREST *poi = &hgobj->pois[hgobj->poi_map[id]];
    KHMTX on_joint;
    KhMtxMulVU0(&on_joint, &poi->offset, &joints[poi->joint]);
    KhMtxMulVU0(out, &on_joint, world);
}

// Returns 0 and leaves out untouched when the id is not there.
int KhHGobjPOIMtxWithCheck(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out)
{
    if (!KhHGobjGetPOI(hgobj, id))
        return 0;
    KhHGobjPOIMtx(hgobj, id, world, joints, out);
    return 1;
}

// Unchecked too; id is the mapped joint id, not an index into joints.
void KhHGobjJointMtx(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out)
{
    KhMtxMulVU0(out, &joints[hgobj->joint_map[id]], world);
}

// Tests range and map entry first; on 0, out is not written.
int KhHGobjJointMtxWithCheck(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out)
{
    if (id < 0 || id >= hgobj->joint_map_count || hgobj->joint_map[id] == KHHGOBJ_NONE)
        return 0;
    KhHGobjJointMtx(hgobj, id, world, joints, out);
    return 1;
}
