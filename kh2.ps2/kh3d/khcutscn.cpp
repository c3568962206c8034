// Cut scenes: the CUTS file read to the heap, the time line with its
// camera cuts, and drawing of the cut's camera, the instances and the
// actors. Counts, slots and indices are checked as they are read; a
// damaged file is released whole and refused.
#include "kh3d/khcutscn.h"

#include "kh3d/khanim.h"
#include "kh3d/khfont.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khreadchk.h"
#include "kh3d/khscenefile.h"
#include "kh3d/khsceneids.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khmtxvu0.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Loads a cut scene from nested blocks, steps its clock and draws the result. KhCutSceneLoad makes
// an empty KHCUTSCENE and ReadBlock fills it block by block; the void readers report failure
// through khscene_damage, which the block loop checks after each block. KhCutSceneUpdate turns the
// time into cut_camera and camera_set, and KhCutSceneRender draws from these, so an update belongs
// before the first drawing. Pointers and counts are stored as soon as they exist, which lets
// KhCutSceneDestroy release a half-read scene.
static const char khcutscn_path[] = "..\\kh2.ps2\\kh3d\\khcutscn";

// ReadCharacters passes the KHCUTSCENE cast to a KHHGOBJ, so these four fields must sit at the
// same offsets in both types. Moving one in either type alone would make a character take other
// data for its tables.
static_assert(offsetof(KHCUTSCENE, tex_ids) == offsetof(KHHGOBJ, tex_ids) &&
                  offsetof(KHCUTSCENE, tex_count) == offsetof(KHHGOBJ, tex_count) &&
                  offsetof(KHCUTSCENE, mtls) == offsetof(KHHGOBJ, mtls) &&
                  offsetof(KHCUTSCENE, mtl_count) == offsetof(KHHGOBJ, mtl_count),
              "characters share the cut scene's tables through these fields");

enum : unsigned int {
    ID_CUTS = KH_BLKID('C', 'U', 'T', 'S'),
    ID_IANI = KH_BLKID('I', 'A', 'N', 'I'),
    ID_CAME = KH_BLKID('C', 'A', 'M', 'E'),
    ID_CSCH = KH_BLKID('C', 'S', 'C', 'H'),
    ID_AUDI = KH_BLKID('A', 'U', 'D', 'I'),
};

// Bytes a record takes in the file at least: a camera is a slot byte and a matrix, an actor a
// character index, a matrix and two presence bytes. 4 + 64 + 2 = 70, so a count of 10 actors asks
// KhReadFits for 700 bytes before anything is allocated.
enum { CAMERA_BYTES = 1 + 64, ACTOR_BYTES = 4 + 64 + 2 };

static const float CAMERA_NEAR = 0.1f, CAMERA_FAR = 10000.0f;

static void *Alloc(int64_t size, int line)
{
    return KhReadAlloc(size, khcutscn_path, line);
}

static void Free(void *data, int line)
{
    KhReadFree(data, khcutscn_path, line);
}

// An animation stream inside the block.
static bool ReadAnimation(KHFILE file, KHANIMDATA **anim, const char *what)
{
    *anim = KhAnimDataRead(file);
    // A stream that ran past the end of its block is refused even when KhAnimDataRead returned
    // something. The pointer stays in *anim, so the destroy call still finds it.
    return (*anim && KhReadBytesLeft(file) >= 0) || KhReadDamaged(what);
}

static bool ReadOptionalAnimation(KHFILE file, KHANIMDATA **anim, const char *what)
{
    if (!KhReadFits(file, 1, 1, what))
        return false;
    // The leading byte tells whether a stream follows. A zero counts as success and leaves *anim
    // as it was.
    return !KhReadByte(file) || ReadAnimation(file, anim, what);
}

// ---- blocks

static void ReadCameras(KHFILE file, KHCUTSCENE *cutscene)
{
    if (!KhReadFits(file, 1, 1, "camera count"))
        return;
    int count = KhReadByte(file);
    // A camera count of 0 ends the block here: no animation and no cut list are read, and
    // cut_count stays 0.
    if (count == 0 || !KhReadFits(file, count, CAMERA_BYTES, "camera count"))
        return;
    for (int i = 0; i < count; i++) {
        int slot = KhReadByte(file);
        // A slot used twice is refused, since a second holder would overwrite the pointer to the
        // first and leak it.
        if (slot >= KHCUTSCENE_CAMERAS || cutscene->cameras[slot])
            return (void)KhReadDamaged("camera slot");
        KHCUTCAMERA *holder = (KHCUTCAMERA *)Alloc(sizeof(KHCUTCAMERA), __LINE__);
        // Stored before the camera is made and its matrix read, so a later failure in this block
        // still leaves the holder where KhCutSceneDestroy looks.
        cutscene->cameras[slot] = holder;
        holder->camera = KhCameraCreate();
        if (!holder->camera)
            KhErrorProlog(khcutscn_path, __LINE__)("KhCutSceneLoad : no camera");
        holder->camera->nearclip = CAMERA_NEAR;
        holder->camera->farclip = CAMERA_FAR;
        KhFileRead(file, &holder->camera->mtx, sizeof(KHMTX));
    }
    if (!ReadAnimation(file, &cutscene->camera_anim, "camera animation") || !KhReadFits(file, 1, 1, "cut count"))
        return;
    int cuts = KhReadByte(file);
    // Five bytes a cut: a float time and a camera slot. The file keeps them as two runs, so 3 cuts
    // are 12 bytes of times and then 3 bytes of slots.
    if (!KhReadFits(file, cuts, 5, "cut count"))
        return;
    cutscene->cut_times = (float *)Alloc(4 * (int64_t)cuts, __LINE__);
    cutscene->cut_cameras = (unsigned char *)Alloc(cuts, __LINE__);
    KhFileRead(file, cutscene->cut_times, 4 * cuts);
    KhFileRead(file, cutscene->cut_cameras, cuts);
    cutscene->cut_count = (unsigned char)cuts;
    // Checks the range only. A cut may name a slot that has no camera; KhCutSceneRender tests for
    // that.
    for (int i = 0; i < cuts; i++)
        if (cutscene->cut_cameras[i] >= KHCUTSCENE_CAMERAS)
            return (void)KhReadDamaged("cut camera slot");
}

static void ReadCharacters(KHFILE file, KHCUTSCENE *cutscene)
{
    if (!KhReadFits(file, 1, 4, "character count"))
        return;
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, 5, "character count"))
        return;
    cutscene->chars = (KHHGOBJ **)Alloc(4 * (int64_t)count, __LINE__);
    // Set before the characters are read, so the destroy loop covers those already loaded when a
    // later one fails. Entries not reached must be null.
    cutscene->char_count = count;
    for (int i = 0; i < count; i++) {
        if (!KhReadFits(file, 1, 5, "character"))
            return;
        KhFileReadInt(file);
        // A zero presence byte leaves the entry null and the index in use, so later actor indices
        // keep their meaning. The character is given the texture and material tables the cut scene
        // holds at this moment, so their blocks must come before this one.
        if (KhReadByte(file) && !(cutscene->chars[i] = KhHGobjReadForCutScene(file, (const KHHGOBJ *)cutscene)))
            return (void)KhReadDamaged("character");
    }
    if (!KhReadFits(file, 1, 4, "actor count"))
        return;
    int actors = KhFileReadInt(file);
    if (!KhReadFits(file, actors, ACTOR_BYTES, "actor count"))
        return;
    cutscene->actors = (KHCUTACTOR *)Alloc((int64_t)actors * sizeof(KHCUTACTOR), __LINE__);
    cutscene->actor_count = actors;
    for (int i = 0; i < actors; i++) {
        KHCUTACTOR *actor = &cutscene->actors[i];
        if (!KhReadFits(file, 1, ACTOR_BYTES, "actor"))
            return;
        int character = KhFileReadInt(file);
        if (character < 0 || character >= count)
            return (void)KhReadDamaged("actor character index");
        // Borrowed: several actors may point to one character, which is released through chars and
        // not through its actors. The pointer is null when the character was absent.
        actor->character = cutscene->chars[character];
        KhFileRead(file, &actor->mtx, sizeof(KHMTX));
        if (!ReadOptionalAnimation(file, &actor->anim, "actor animation") ||
            !ReadOptionalAnimation(file, &actor->weight_anim, "actor weight animation"))
            return;
    }
}

static void ReadBlock(KHFILE file, unsigned int id, KHCUTSCENE *cutscene, KHSCENE *temp)
{
    switch (id) {
    case ID_TST0:
        if (temp->tex_ids)
            return (void)KhReadDamaged("second texture set");
        ReadKhIFFTextureSet(file, temp);
        // The shared scene readers fill temp, and the tables are handed over even if the read
        // failed, because temp itself is never released.
        cutscene->tex_ids = temp->tex_ids;
        cutscene->tex_count = temp->tex_count;
        break;
    case ID_MS00:
        if (temp->mtls)
            return (void)KhReadDamaged("second material set");
        ReadKhIFFMaterialSet(file, temp);
        cutscene->mtls = temp->mtls;
        cutscene->mtl_count = temp->mtl_count;
        break;
    case ID_GST0:
        ReadKhIFFGobjSet(file, temp);
        cutscene->gobjs = temp->gobjs;
        cutscene->gobj_count = temp->gobj_count;
        break;
    case ID_NTBL:
        if (cutscene->names)
            return (void)KhReadDamaged("second name table");
        cutscene->names = ReadKhIFFNameTable(file, nullptr);
        break;
    case ID_INST:
        if (cutscene->insts)
            return (void)KhReadDamaged("second instance set");
        // Geometry may follow: object indices are checked at the end.
        cutscene->inst_count = ReadKhIFFInstSet(file, &cutscene->insts, nullptr, INT_MAX);
        break;
    case ID_IANI:
        if (cutscene->inst_anim)
            return (void)KhReadDamaged("second instance animation");
        ReadOptionalAnimation(file, &cutscene->inst_anim, "instance animation");
        break;
    case ID_CAME:
        // A block with a camera count of 0 sets neither pointer, so a further camera block is
        // still accepted after it.
        if (cutscene->camera_anim || cutscene->cut_times)
            return (void)KhReadDamaged("second camera block");
        ReadCameras(file, cutscene);
        break;
    case ID_CSCH:
        if (cutscene->chars)
            return (void)KhReadDamaged("second character block");
        ReadCharacters(file, cutscene);
        break;
    case ID_AUDI:
        if (KhReadFits(file, 1, 1, "audio block"))
            KhReadByte(file);
        break;
    default:
        ReadKhIFFUnknown(file, id);
    }
}

static void ReadKhIFFCutScene(KHFILE file, KHCUTSCENE *cutscene)
{
    if (!KhReadFits(file, 1, 4, "duration"))
        return;
    cutscene->duration = KhFileReadFloat(file);
    KHSCENE temp = {};
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        ReadBlock(file, id, cutscene, &temp);
        // Leaves without ending the open block; KhCutSceneLoad puts blkcnt back.
        if (khscene_damage)
            return;
        KhFileEndBlkRead(file);
    }
    // Instances may come before the geometry set in the file, so their indices can be judged only
    // now that gobj_count is final. KhCutSceneRender indexes gobjs without another check.
    for (int i = 0; i < cutscene->inst_count; i++)
        if (cutscene->insts[i].obj_index < 0 || cutscene->insts[i].obj_index >= cutscene->gobj_count)
            return (void)KhReadDamaged("instance object index");
    KhSceneSetLightsOnSkinnedMtls(cutscene);
}

static void LightSkin(const KHGOBJ *gobj)
{
    for (const KHGEOM *geom = gobj ? gobj->geom : nullptr; geom; geom = geom->next)
        if (geom->mtl && geom->mtl->attrib.lighting) {
            // Clearing the field also marks the material as done: a material shared by several
            // geoms is updated once, as the test above skips it afterwards.
            geom->mtl->attrib.lighting = 0;
            KhMtlUpdate(geom->mtl);
        }
}

void KhSceneSetLightsOnSkinnedMtls(KHCUTSCENE *cutscene)
{
    // The global switch is held at 0 while the materials are updated and then put back, so the
    // caller's setting survives the load.
    int kept = khmtl_lighting_disabled;
    khmtl_lighting_disabled = 0;
    for (int i = 0; i < cutscene->char_count; i++) {
        const KHHGOBJ *character = cutscene->chars[i];
        for (int l = 0; character && l < character->layer_count; l++) {
            LightSkin(character->layers[l].skin);
            LightSkin(character->layers[l].skin2);
        }
    }
    khmtl_lighting_disabled = kept;
}

// Nothing is filled in here, yet the block readers test pointers for null before they set them.
// The allocation must therefore come back zeroed.
KHCUTSCENE *KhCutSceneCreate(void) { return (KHCUTSCENE *)Alloc(sizeof(KHCUTSCENE), __LINE__); }

KHCUTSCENE *KhCutSceneLoad(const char *name)
{
    char lower[KHREAD_NAME_CHARS + 1];
    KhReadLowerCopy(lower, name);
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file) {
        KhDebugMsgProlog(khcutscn_path, __LINE__)("Failed to open HGO file %s!", lower);
        return nullptr;
    }
    KhDebugMsgProlog(khcutscn_path, __LINE__)("Reading scene file %s...", lower);
    int depth = blkcnt;
    // Clears what an earlier refused file left behind; otherwise this load would stop after its
    // first block.
    khscene_damage = nullptr;
    KhFileBeginBlkRead(file, ID_CUTS);
    KHCUTSCENE *cutscene = KhCutSceneCreate();
    ReadKhIFFCutScene(file, cutscene);
    blkcnt = depth; // a refused file may leave blocks open
    KhFileClose(file);
    if (khscene_damage) {
        KhWarningProlog(khcutscn_path, __LINE__)("KhCutSceneLoad : damaged file %s (%s)", lower, khscene_damage);
        // The destroy call takes the partly filled scene, so nothing read before the damage is
        // kept.
        KhCutSceneDestroy(cutscene);
        return nullptr;
    }
    return cutscene;
}

// ---- the time line

void KhCutSceneUpdate(KHCUTSCENE *cutscene, float step)
{
    if (cutscene->flags & KHCUTSCENE_PLAYING) {
        // With a duration of 100, a time of 99 and a step of 2, the time stops at 100 and FINISHED
        // is set. PLAYING stays set, so later updates with a positive step hold the same end time.
        cutscene->time += step;
        if (cutscene->duration <= cutscene->time) {
            cutscene->time = cutscene->duration;
            cutscene->flags |= KHCUTSCENE_FINISHED;
        }
    } else {
        cutscene->flags |= KHCUTSCENE_PLAYING | KHCUTSCENE_RESTART;
    }
    // Tested after the step so that a restart wins: the step just added is dropped and a FINISHED
    // set above is cleared. The first update comes through here too, so it shows time 1 whatever
    // its step is.
    if (cutscene->flags & KHCUTSCENE_RESTART) {
        cutscene->time = 1.0f;
        cutscene->flags &= ~(KHCUTSCENE_RESTART | KHCUTSCENE_FINISHED);
        cutscene->cut_index = cutscene->cut_camera = cutscene->camera_set = 0;
    }
    // The cut index moves forward only and goes back through a restart. With cut times 0, 50 and
    // 80, time 50 still shows cut 0, time 51 cut 1 and time 90 cut 2.
    if (!cutscene->cut_count || !cutscene->cut_times || !cutscene->cut_cameras)
        return;
    // A cut starting exactly now still shows the one before.
    while (cutscene->cut_index < cutscene->cut_count - 1 && cutscene->cut_times[cutscene->cut_index + 1] < cutscene->time)
        cutscene->cut_index++;
    cutscene->cut_camera = cutscene->cut_cameras[cutscene->cut_index];
    // The animation has sets only for slots that hold a camera. With cameras in slots 0, 2 and 5,
    // a cut to slot 5 uses set 2.
    cutscene->camera_set = 0;
    for (int slot = 0; slot < cutscene->cut_camera; slot++)
        cutscene->camera_set += cutscene->cameras[slot] != nullptr;
}

// Gives the flag bit itself, so a finished scene returns 2 and not 1; test it against zero.
int KhCutSceneIsFinished(const KHCUTSCENE *cutscene) { return cutscene->flags & KHCUTSCENE_FINISHED; }

// Only leaves a mark: time and camera stay as they are until the next KhCutSceneUpdate.
void KhCutSceneRestart(KHCUTSCENE *cutscene) { cutscene->flags |= KHCUTSCENE_RESTART; }

// ---- drawing

// The set's matrix at time; a missing set keeps the matrix as it is.
static void Animate(const KHANIMDATA *anim, int slot, float time, KHMTX *mtx)
{
    if (!anim)
        return;
    KHANIMTIME t;
    KhAnimDataCalcTime(anim, &t, time);
    // The time may fall in no chunk, or in one that is null; the matrix then keeps its last value.
    if (t.chunk < 0 || t.chunk >= anim->chunk_count || !anim->chunks[t.chunk])
        return;
    const KHANIMDATACHUNK *chunk = anim->chunks[t.chunk];
    if (slot < chunk->set_count && chunk->sets[slot])
        KhAnimCurveSetApplyToMatrix(chunk->sets[slot], &t, mtx);
}

static const KHMTX *Placed(const KHMTX *mtx, const KHMTX *world, KHMTX *scratch)
{
    if (!world)
        return mtx;
    // The result lives in scratch, so it holds only until the next call with the same scratch.
    // Without a world matrix the caller gets mtx itself.
    KhMtxMulVU0(scratch, mtx, world);
    return scratch;
}

static void SetCutCamera(const KHCUTSCENE *cutscene, const KHMTX *world)
{
    KHCAMERA *camera = cutscene->cameras[cutscene->cut_camera]->camera;
    Animate(cutscene->camera_anim, cutscene->camera_set, cutscene->time, &camera->mtx);
    // Taken after the animation and before the world matrix. Putting it back below keeps the
    // stored matrix local; otherwise a camera without a set would gather another world matrix on
    // each drawing.
    KHMTX kept = camera->mtx;
    if (world)
        KhMtxMulVU0(&camera->mtx, &kept, world);
    KhCameraSet(camera);
    KhFntPrintEx(480, 720, 0, "Camera IX = %d", cutscene->cut_camera);
    camera->mtx = kept;
}

void KhCutSceneRender(KHCUTSCENE *cutscene, const KHMTX *world)
{
    KhFntScale(16, 16);
    KhFntSetPen(0x80808080);
    KhFntPrintEx(480, 480, 0, "Cutscene time = %f", cutscene->time);
    if (cutscene->cut_count && cutscene->cameras[cutscene->cut_camera])
        SetCutCamera(cutscene, world);
    KHMTX scratch;
    // Counts the animated instances met so far, which is their set number. If instances 0 and 3
    // carry the flag, they use sets 0 and 1.
    int animated = 0;
    for (int i = 0; i < cutscene->inst_count; i++) {
        KHINSTANCE *inst = &cutscene->insts[i];
        if (inst->flags & KHCUTSCENE_INST_ANIMATED)
            Animate(cutscene->inst_anim, animated++, cutscene->time, &inst->mtx);
        // The animated matrix stays in the instance, but the world matrix goes only into scratch
        // and so does not build up.
        KhRndrGobj(cutscene->gobjs[inst->obj_index], Placed(&inst->mtx, world, &scratch));
    }
    for (int i = 0; i < cutscene->actor_count; i++) {
        const KHCUTACTOR *actor = &cutscene->actors[i];
        if (!actor->character)
            continue;
        const KHMTX *placed = Placed(&actor->mtx, world, &scratch);
        // One of the two animations is enough for the animated path; the other is then passed as
        // null.
        if (actor->anim || actor->weight_anim)
            KhHGobjRndrAnim(actor->character, placed, 0, actor->anim, actor->weight_anim, cutscene->time,
                            cutscene->time);
        else
            KhHGobjRndr(actor->character, placed, 1, nullptr);
    }
}

// ---- destruction

void KhCutSceneDestroy(KHCUTSCENE *cutscene)
{
    if (!cutscene)
        return;
    Free(cutscene->names, __LINE__);
    for (KHCUTCAMERA *holder : cutscene->cameras)
        if (holder) {
            KhCameraDestroy(holder->camera);
            Free(holder, __LINE__);
        }
    if (cutscene->camera_anim)
        KhAnimDataDestroy(cutscene->camera_anim);
    Free(cutscene->cut_times, __LINE__);
    Free(cutscene->cut_cameras, __LINE__);
    for (int i = 0; i < cutscene->gobj_count; i++)
        KhHGobjDestroyGeometry(cutscene->gobjs[i]);
    Free(cutscene->gobjs, __LINE__);
    Free(cutscene->insts, __LINE__);
    if (cutscene->inst_anim)
        KhAnimDataDestroy(cutscene->inst_anim);
    // The characters' tables are the cut scene's, released once below.
    for (int i = 0; i < cutscene->char_count; i++) {
        KHHGOBJ *character = cutscene->chars[i];
        if (!character)
            continue;
        character->tex_ids = nullptr;
        character->tex_count = 0;
        character->mtls = nullptr;
        character->mtl_count = 0;
        KhHGobjDestroy(character);
    }
    Free(cutscene->chars, __LINE__);
    // An actor owns its two animations but not its character, which the loop above has already
    // released.
    for (int i = 0; i < cutscene->actor_count; i++) {
        if (cutscene->actors[i].anim)
            KhAnimDataDestroy(cutscene->actors[i].anim);
        if (cutscene->actors[i].weight_anim)
            KhAnimDataDestroy(cutscene->actors[i].weight_anim);
    }
    Free(cutscene->actors, __LINE__);
    // Materials and textures go last, after the geometry and characters that use them.
    for (int i = 0; i < cutscene->mtl_count; i++)
        KhMtlDestroy(cutscene->mtls[i]);
    Free(cutscene->mtls, __LINE__);
    for (int i = 0; i < cutscene->tex_count; i++)
        KhTexDestroy(cutscene->tex_ids[i]);
    Free(cutscene->tex_ids, __LINE__);
    Free(cutscene, __LINE__);
}
