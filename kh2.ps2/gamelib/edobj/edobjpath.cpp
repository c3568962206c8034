// A path of waypoints turned into the engine's own keyframe animation: one
// 32-frame chunk, one curve set of nine channels whose translations and
// rotations run through the waypoints as Hermite curves.
#include "gamelib/edobj/edobj.h"

#include "gamelib/terrain/terrain.h"
#include "khcore/kherror.h"

#include <cfloat>

// Converts a slot's waypoints into keyframes and hooks the result to the slot's instance. The rest
// matrix and the collision platform are set up first, so a path too short or too long to animate
// still leaves a placed, motionless object. The animation data is allocated once per slot and
// refilled afterwards, which lets the editor convert again after each change.
static const char edobj_path[] = "..\\kh2.ps2\\gamelib\\edobj";

// Channels 0 to 2 are position x, y, z and 3 to 5 rotation x, y, z. The set's remaining channels
// are not written here.
enum { PATH_CHANNELS = 6, SET_CHANNELS = KHANIM_JOINT_CHANNELS };

// Channel c's source component of waypoint j.
static float Component(const ObjectPathData *path, int c, int j)
{
    const KHVEC &v = c < KHANIM_ROTATE ? path->wp_pos[j] : path->wp_rot[j];
    switch (c % 3) {
    case 0: return v.x;
    case 1: return v.y;
    default: return v.z;
    }
}

// Translations are relative to the rest position, which the runtime adds;
// z is negated because a curve set's matrix mirrors it.
static float KeyValue(const ObjectPathData *path, int c, int j)
{
    if (c >= KHANIM_ROTATE)
        return Component(path, c, j);
    // Positions x of 10 and 14 become keys 0 and 4; the same positions in z become 0 and -4.
    // Rotations are used as they stand, since the rest matrix holds none.
    float value = Component(path, c, j) - Component(path, c, 0);
    return c == 2 ? -value : value;
}

// Every key must own a bit of one chunk's mask, and every gap a time.
static bool PathFitsOneChunk(const ObjectPathData *path)
{
    int sum = 0;
    for (int j = 0; j < path->waypoint_count - 1; j++) {
        // A gap of 0 would put two keys on one mask bit and make FillCurve divide by zero. The
        // last waypoint's time is ignored, as no segment follows it.
        if (path->wp_time[j] < 1)
            return false;
        sum += path->wp_time[j];
        if (sum > EDOBJ_MAX_PATH_FRAMES)
            return false;
    }
    return true;
}

static KHANIMCURVESET *PathCurveSet(int slot)
{
    if (!ObjectAnim[slot]) {
        KHANIMDATA *data = KhAnimDataCreate(1);
        KHANIMDATACHUNK *chunk = KhAnimDataChunkCreate(1);
        data->chunks[0] = chunk;
        data->chunk_count = 1;
        chunk->sets[0] = KhAnimCurveSetCreate(SET_CHANNELS);
        chunk->sets[0]->flags = KHANIMSET_ROTATE;
        ObjectAnim[slot] = data;
    }
    return ObjectAnim[slot]->chunks[0]->sets[0];
}

static bool ChannelIsConstant(const ObjectPathData *path, int c)
{
    for (int j = 1; j < path->waypoint_count; j++)
        if (Component(path, c, j) != Component(path, c, 0))
            return false;
    return true;
}

static float KeySlope(const ObjectPathData *path, int c, int j)
{
    int last = path->waypoint_count - 1;
    // The end keys have one neighbour and take half the difference to it; inner keys take the
    // whole difference between both neighbours. Values 0, 4, 10 at speed 0.5 give slopes 1, 5 and
    // 1.5. Needs at least two waypoints.
    if (j == 0)
        return (float)((double)(KeyValue(path, c, 1) - KeyValue(path, c, 0)) * 0.5 * path->wp_speed[0]);
    if (j == last)
        return (float)((double)(KeyValue(path, c, last) - KeyValue(path, c, last - 1)) * 0.5 * path->wp_speed[last]);
    return (KeyValue(path, c, j + 1) - KeyValue(path, c, j - 1)) * path->wp_speed[j];
}

static void FillCurve(KHANIMCURVESET *set, const ObjectPathData *path, int c, unsigned int mask)
{
    int count = path->waypoint_count;
    KHANIMCURVE *&curve = set->curves[c];
    // A curve is allocated for a fixed number of keys, so it is kept only while the waypoint count
    // is the same.
    if (curve && curve->key_count != count) {
        KhAnimCurveDestroy(curve);
        curve = nullptr;
    }
    if (!curve)
        curve = KhAnimCurveCreate(count);
    set->constants[c] = FLT_MAX; // marks an animated channel
    curve->mask = mask;
    // Key times count from 1, mask bits from 0: gaps of 3 and 5 give times 1, 4 and 9 for bits 0,
    // 3 and 8.
    float time = 1.0f;
    for (int j = 0; j < count; j++) {
        KHANIMKEY *key = &curve->keys[j];
        key->time = time;
        key->inv_dt = j == count - 1 ? 0.0f : 1.0f / (float)path->wp_time[j];
        key->slope = KeySlope(path, c, j);
        key->value = KeyValue(path, c, j);
        if (j < count - 1)
            time += (float)path->wp_time[j];
    }
}

static void SetConstant(KHANIMCURVESET *set, const ObjectPathData *path, int c)
{
    // An unmoving translation is 0, not the position, because the rest matrix already supplies the
    // position.
    set->constants[c] = c < KHANIM_ROTATE ? 0.0f : Component(path, c, 0);
    if (set->curves[c])
        KhAnimCurveDestroy(set->curves[c]);
    set->curves[c] = nullptr;
}

static void RegisterPlatform(int slot)
{
    ObjectPathData *path = &ObjectPath[slot];
    KHMTX *rest = &ObjectInstance[slot].mtx;
    if (path->platform == -1) {
        path->platform = NewPlatInst(rest, edobjLookupInstanceIndex(path->special));
        return;
    }
    // An existing platform is tied back to the rest matrix and stops rotating, which undoes an
    // earlier conversion's animated setup.
    UpdatePlatinst(path->platform, rest);
    PlatInstRotate(path->platform, 0);
}

static void SetAnimState(int slot)
{
    const ObjectPathData *path = &ObjectPath[slot];
    KHINSTANIM *anim = &ObjectInstAnim[slot];
    anim->speed = path->anim_speed;
    unsigned int flags = anim->flags & ~(KHINSTANIM_PLAYING | KHINSTANIM_LOOPING | KHINSTANIM_PINGPONG);
    if (path->loop & 1)
        flags |= KHINSTANIM_LOOPING;
    if (path->oscillate & 1)
        flags |= KHINSTANIM_PINGPONG;
    // An animation caught on its backward pass would otherwise keep running backwards once
    // oscillation is off.
    if (!path->oscillate)
        flags &= ~KHINSTANIM_REVERSED;
    anim->flags = flags;
    anim->anim_index = (unsigned char)slot;
    anim->end_hold = path->anim_pause;
}

void edobjConvertPathToAnim(int slot)
{
    ObjectPathData *path = &ObjectPath[slot];
    KHINSTANCE *instance = &ObjectInstance[slot];
    // Cleared first, so that both early returns below leave the object without an animation.
    instance->anim = nullptr;
    KhMtxSetIdentity(&instance->mtx);
    KhMtxSetTranslation(&instance->mtx, &path->wp_pos[0]);
    RegisterPlatform(slot);
    int count = path->waypoint_count;
    if (count < 2)
        return;
    if (!PathFitsOneChunk(path)) {
        KhDebugMsgProlog(edobj_path, __LINE__)("Object %d: waypoint times do not fit one chunk", slot);
        return;
    }

    KHANIMCURVESET *set = PathCurveSet(slot);
    // Bit 0 is the first key, and each gap moves on to the next: gaps of 3 and 5 set bits 0, 3 and
    // 8, or 0x109. PathFitsOneChunk has bounded the sum, which keeps the shift within the mask.
    unsigned int mask = 1;
    int frames = 0;
    for (int j = 0; j < count - 1; j++) {
        frames += path->wp_time[j];
        mask |= 1u << frames;
    }
    // Comes out equal to the last key's time, 9 in the same example.
    float end_time = 1.0f;
    for (int j = 0; j < count - 1; j++)
        end_time += (float)path->wp_time[j];
    ObjectAnim[slot]->end_time = end_time;

    bool rotates = false;
    for (int c = 0; c < PATH_CHANNELS; c++) {
        bool constant = ChannelIsConstant(path, c);
        if (constant)
            SetConstant(set, path, c);
        else
            FillCurve(set, path, c, mask);
        // A constant rotation other than zero counts too, since it still turns the platform away
        // from the unrotated rest matrix.
        if (c >= KHANIM_ROTATE && (!constant || Component(path, c, 0) != 0.0f))
            rotates = true;
    }

    KHINSTANIM *anim = &ObjectInstAnim[slot];
    instance->anim = anim;
    if (path->platform != -1) {
        // The platform now follows the animated matrix instead of the rest matrix RegisterPlatform
        // gave it.
        UpdatePlatinst(path->platform, &anim->mtx);
        if (rotates)
            PlatInstRotate(path->platform, 1);
    }
    SetAnimState(slot);
}
