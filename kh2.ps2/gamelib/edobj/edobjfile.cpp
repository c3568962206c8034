// The object tables, the object file and the specials objects name. Older
// versions lack fields; every version keeps the order of version 10's
// record, so one reader walks them all and fills what is absent.
#include "gamelib/edobj/edobj.h"

#include "gamelib/edobj/edobjedit.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khmath/khsatfloat.h"

#include <algorithm>
#include <cstring>

// Keeps the object tables and moves them to and from a binary file. A load first measures every
// record against the file's size, so a malformed file is refused before a slot changes; it then
// reads the records in sequence into slots from 0 up and converts the resolved paths to
// animations. Objects name their special, which is looked up in the registered base scene, so that
// scene must be registered before a load if anything is to resolve. A save writes the slots whose
// special is set, in the newest layout.
static const char edobj_path[] = "..\\kh2.ps2\\gamelib\\edobj";

// These four tables run in parallel: one slot number picks an object's path, instance, playback
// state and animation data.
ObjectPathData ObjectPath[EDOBJ_OBJECTS];
KHINSTANCE ObjectInstance[EDOBJ_OBJECTS];
KHINSTANIM ObjectInstAnim[EDOBJ_OBJECTS];
KHANIMDATA *ObjectAnim[EDOBJ_OBJECTS];
KHGSCENE *edobj_base_scene;
int edobj_next_instance;
int edobj_waypoint_mode, edobj_copy_mode, edobj_particle_mode;
int edobj_nearest = -1;

// The versions from which the record's fields are stored.
enum {
    NAMED_FROM = 2, // before: an s32 special index
    ROTATIONS_FROM = 3,
    TIMES_FROM = 4,
    START_OFFSET_FROM = 5,
    SWITCHES_FROM = 6, // with loop
    ONE_EMITTER_FROM = 7,
    SWITCH_DELAY_FROM = 8,
    EMITTERS_FROM = 9,
    SOUNDS_FROM = 10,
};

// An old emitter is a 16-byte name, rate and switch, with no offset: 16 + 4 + 4 = 24. A sound is
// an id, a trigger and a three-float offset, five words or 20 bytes.
enum { OLD_EMITTER_BYTES = 24, SOUND_BYTES = 20, DEFAULT_WP_TIME = 2 };

void edobjRegisterBaseScene(KHGSCENE *scene) { edobj_base_scene = scene; }

// Only the two markers of an unused slot are set. Nothing is released here and the other fields
// keep their contents, so whatever the slots hold must be destroyed first.
void edobjObjectReset(void)
{
    for (int i = 0; i < EDOBJ_OBJECTS; i++) {
        ObjectPath[i].special = -1;
        ObjectInstance[i].obj_index = -1;
    }
    edobj_next_instance = 0;
}

int edobjFindSpecial(const KHGSCENE *scene, const char *name)
{
    if (!scene)
        return -1;
    // Specials without a name are passed over, and the first match wins if names repeat. The last
    // byte of the name field is left out of the comparison, so names that differ only from there
    // on count as equal.
    for (int i = 0; i < scene->special_count; i++)
        if (scene->specials[i].name && strncmp(scene->specials[i].name, name, EDOBJ_SPECIAL_NAME_BYTES - 1) == 0)
            return i;
    return -1;
}

int edobjLookupInstance(const char *name) { return edobjFindSpecial(edobj_base_scene, name); }

// Turns a special into the index of its scene instance by comparing addresses. A special with no
// instance matches nothing and gives -1, like a special out of range.
int edobjLookupInstanceIndex(int special)
{
    const KHGSCENE *scene = edobj_base_scene;
    if (!scene || special < 0 || special >= scene->special_count)
        return -1;
    for (int i = 0; i < scene->inst_count; i++)
        if (&scene->insts[i] == scene->specials[special].instance)
            return i;
    return -1;
}

void edobjWriteSpecialName(KHFILE file, const KHGSCENE *scene, int special)
{
    // Zero filling pads a short name and writes an unresolved special as all zeros. A name that
    // fills the field goes out without a terminator, which ReadSpecial allows for.
    char field[EDOBJ_SPECIAL_NAME_BYTES] = {};
    if (scene && special >= 0 && special < scene->special_count && scene->specials[special].name)
        memcpy(field, scene->specials[special].name, strnlen(scene->specials[special].name, sizeof field));
    KhFileWrite(file, field, sizeof field);
}

static void ReadVec(KHFILE file, KHVEC *v)
{
    v->x = KhFileReadFloat(file);
    v->y = KhFileReadFloat(file);
    v->z = KhFileReadFloat(file);
}

static void WriteVec(KHFILE file, const KHVEC *v)
{
    KhFileWriteFloat(file, v->x);
    KhFileWriteFloat(file, v->y);
    KhFileWriteFloat(file, v->z);
}

// The name is the effect type's, which holds at most 15 characters.
static void ReadEmitterName(KHFILE file, char *name)
{
    KhFileRead(file, name, DEB_NAME_BYTES);
    name[DEB_NAME_BYTES - 1] = 0;
}

// What is consumed here must stay equal to EDOBJ_EMITTER_BYTES, by which RecordsFit measures and
// ReadEmitters skips, and must keep the order edobjWriteEmitter uses.
void edobjReadEmitter(KHFILE file, char *name, int *rate, int *on_switch, KHVEC *offset)
{
    ReadEmitterName(file, name);
    *rate = KhFileReadInt(file);
    *on_switch = KhFileReadInt(file);
    ReadVec(file, offset);
}

void edobjWriteEmitter(KHFILE file, const char *name, int rate, int on_switch, const KHVEC *offset)
{
    KhFileWrite(file, name, DEB_NAME_BYTES);
    KhFileWriteInt(file, rate);
    KhFileWriteInt(file, on_switch);
    WriteVec(file, offset);
}

// Record layout by version.

static int HeadBytes(int version)
{
    // Size of the fixed part that ReadObject reads ahead of the emitters. Version 1 gives 4 + 16 =
    // 20 bytes; version 10 gives the name plus 44. The start offset comes later in the record and
    // is counted by RecordsFit.
    int bytes = (version >= NAMED_FROM ? EDOBJ_SPECIAL_NAME_BYTES : 4) + 4 * 4; // speed, oscillate, pause, W
    if (version >= SWITCHES_FROM)
        bytes += 4 * 4; // loop, switch type, id and distance
    if (version >= SWITCH_DELAY_FROM)
        bytes += 4;
    if (version >= EMITTERS_FROM)
        bytes += 4;
    if (version >= SOUNDS_FROM)
        bytes += 4;
    return bytes;
}

static int WaypointBytes(int version)
{
    // Position and speed take 16 bytes, rotations bring that to 28 and times to 32.
    return 16 + (version >= ROTATIONS_FROM ? 12 : 0) + (version >= TIMES_FROM ? 4 : 0);
}

static int ReadWord(const unsigned char *at)
{
    // Assembles a little-endian word byte by byte, so the address need not be aligned. The shifts
    // are unsigned because a top byte of 0x80 or more would not fit a signed int.
    return (int)((unsigned int)at[0] | (unsigned int)at[1] << 8 | (unsigned int)at[2] << 16 |
                 (unsigned int)at[3] << 24);
}

// Walks every record's counts; false when one is negative or a record runs
// past the end.
static bool RecordsFit(const unsigned char *data, int size, int version, int count)
{
    // Starts behind the version and count words. It is 64 bits wide because a hostile-looking
    // count such as 2147483647 waypoints of 32 bytes would overflow an int and seem to fit.
    long long at = 8;
    // The counts follow the special, speed, oscillate and pause, and also loop from version 6:
    // offset 16 in version 1, name plus 16 from version 6.
    int counts_at = (version >= NAMED_FROM ? EDOBJ_SPECIAL_NAME_BYTES : 4) + 12 + (version >= SWITCHES_FROM ? 4 : 0);
    for (int k = 0; k < count; k++) {
        // The counts lie inside the head, so the head must be known to fit before they are read.
        if (at + HeadBytes(version) > size)
            return false;
        const unsigned char *head = data + at + counts_at;
        long long waypoints = ReadWord(head);
        long long emitters = version >= EMITTERS_FROM ? ReadWord(head + 4) : 0;
        long long sounds = version >= SOUNDS_FROM ? ReadWord(head + 8) : 0;
        if (waypoints < 0 || emitters < 0 || sounds < 0)
            return false;
        at += HeadBytes(version);
        if (version >= EMITTERS_FROM)
            at += emitters * EDOBJ_EMITTER_BYTES;
        else if (version >= ONE_EMITTER_FROM)
            at += OLD_EMITTER_BYTES;
        at += (version >= START_OFFSET_FROM ? 4 : 0) + waypoints * WaypointBytes(version) + sounds * SOUND_BYTES;
        if (at > size)
            return false;
    }
    return true;
}

static void ClearEmitter(ObjectPathData *path, int j)
{
    path->particle_name[j][0] = 0;
    path->particle_type[j] = -1;
    path->particle_rate[j] = 0;
    path->particle_switch[j] = 0;
    path->particle_offset[j] = khvec_zero;
}

static void ReadEmitters(KHFILE file, int version, ObjectPathData *path)
{
    if (version < ONE_EMITTER_FROM) {
        ClearEmitter(path, 0);
        return;
    }
    if (version < EMITTERS_FROM) {
        // The old record has neither a type nor an offset, so clearing first supplies them. One
        // emitter is stored even when unused; its empty name then makes the count 0.
        ClearEmitter(path, 0);
        ReadEmitterName(file, path->particle_name[0]);
        path->particle_rate[0] = KhFileReadInt(file);
        path->particle_switch[0] = KhFileReadInt(file);
        path->particle_count = path->particle_name[0][0] ? 1 : 0;
        return;
    }
    int stored = path->particle_count;
    // Emitters beyond the table are dropped, but the seek below still steps over them, or the
    // start offset would be read from the middle of an emitter.
    path->particle_count = std::min(stored, (int)EDOBJ_EMITTERS);
    for (int j = 0; j < path->particle_count; j++) {
        edobjReadEmitter(file, path->particle_name[j], &path->particle_rate[j], &path->particle_switch[j],
                         &path->particle_offset[j]);
        // The file carries the effect's name and no type number, so the type begins at -1.
        path->particle_type[j] = -1;
    }
    KhMemFileSeek(file, (stored - path->particle_count) * EDOBJ_EMITTER_BYTES, KHFILE_FROM_CURRENT);
}

static void ReadWaypoints(KHFILE file, int version, ObjectPathData *path)
{
    int stored = path->waypoint_count;
    path->waypoint_count = std::min(stored, (int)EDOBJ_WAYPOINTS);
    path->total_time = 0;
    for (int j = 0; j < path->waypoint_count; j++) {
        ReadVec(file, &path->wp_pos[j]);
        path->wp_speed[j] = KhFileReadFloat(file);
        path->wp_rot[j] = khvec_zero;
        if (version >= ROTATIONS_FROM)
            ReadVec(file, &path->wp_rot[j]);
        if (version >= TIMES_FROM)
            path->wp_time[j] = KhFileReadInt(file);
        else
            path->wp_time[j] = j == path->waypoint_count - 1 ? 0 : DEFAULT_WP_TIME;
        // Times from a file can overflow the sum; it wraps as the console adds.
        path->total_time = (int)((unsigned)path->total_time + (unsigned)path->wp_time[j]);
    }
    // Steps over the waypoints that had no room, at this version's size, so that the sounds are
    // read from the right place.
    KhMemFileSeek(file, (stored - path->waypoint_count) * WaypointBytes(version), KHFILE_FROM_CURRENT);
}

static void ReadSounds(KHFILE file, ObjectPathData *path)
{
    int stored = path->sound_count;
    path->sound_count = std::min(stored, (int)EDOBJ_SOUNDS);
    for (int j = 0; j < path->sound_count; j++) {
        path->sfx_id[j] = KhSatInt(KhFileReadFloat(file)); // stored as a float
        path->sfx_trigger[j] = KhFileReadFloat(file);
        ReadVec(file, &path->sfx_offset[j]);
    }
    KhMemFileSeek(file, (stored - path->sound_count) * SOUND_BYTES, KHFILE_FROM_CURRENT);
    // Slots without a stored sound get id -1 and neutral values. Before version 10 the count is 0,
    // so this fills the whole table.
    for (int j = path->sound_count; j < EDOBJ_SOUNDS; j++) {
        path->sfx_id[j] = -1;
        path->sfx_trigger[j] = 1.0f;
        path->sfx_offset[j] = khvec_zero;
    }
}

static int ReadSpecial(KHFILE file, int version)
{
    if (version < NAMED_FROM) {
        // An index is only meaningful for the scene it was saved with, so it is checked against
        // the current scene's range.
        int special = KhFileReadInt(file);
        const KHGSCENE *scene = edobj_base_scene;
        return scene && special >= 0 && special < scene->special_count ? special : -1;
    }
    // The extra byte keeps the name terminated when it fills the whole field.
    char name[EDOBJ_SPECIAL_NAME_BYTES + 1] = {};
    KhFileRead(file, name, EDOBJ_SPECIAL_NAME_BYTES);
    return edobjLookupInstance(name);
}

static void ReadObject(KHFILE file, int version, int slot)
{
    ObjectPathData *path = &ObjectPath[slot];
    path->special = ReadSpecial(file, version);
    // ReadSpecial returns something other than -1 only when there is a base scene, so the pointer
    // can be followed here.
    const KHINSTANCE *instance = path->special == -1 ? nullptr : edobj_base_scene->specials[path->special].instance;
    // A special without an instance counts as unresolved. The rest of the record is read all the
    // same, to leave the stream at the next record; the slot is then neither converted nor saved.
    if (!instance)
        path->special = -1;
    ObjectInstance[slot].obj_index = instance ? instance->obj_index : -1;
    path->anim_speed = KhFileReadFloat(file);
    path->oscillate = KhFileReadInt(file);
    path->loop = version >= SWITCHES_FROM ? KhFileReadInt(file) : 1;
    path->anim_pause = KhFileReadFloat(file);
    path->waypoint_count = KhFileReadInt(file);
    path->particle_count = version >= EMITTERS_FROM ? KhFileReadInt(file) : 0;
    path->sound_count = version >= SOUNDS_FROM ? KhFileReadInt(file) : 0;
    path->switch_type = version >= SWITCHES_FROM ? KhFileReadInt(file) : 0;
    path->switch_id = version >= SWITCHES_FROM ? KhFileReadInt(file) : -1;
    path->switch_var = version >= SWITCHES_FROM ? KhFileReadFloat(file) : 0.0f;
    path->switch_delay = version >= SWITCH_DELAY_FROM ? KhFileReadFloat(file) : 0.0f;
    // No platform exists yet; RegisterPlatform creates one when it finds -1.
    path->platform = -1;
    ReadEmitters(file, version, path);
    path->start_offset = version >= START_OFFSET_FROM ? KhFileReadInt(file) : 0;
    ReadWaypoints(file, version, path);
    path->prev_time = 0.99f; // a trigger at 1.0 fires in the first update
    ReadSounds(file, path);
}

// The whole file sits in stream buffer 0, free while no frame is built;
// both ways out give the buffers back.
int edobjFileLoadObjects(const char *name)
{
    unsigned char *data = (unsigned char *)KhStreamGetOutputBuffer(0);
    int size = KhFileLoadBuffer(name, data, khrndr_maxstreamsize);
    int version = size >= 8 ? ReadWord(data) : 0;
    // A file too short for its two header words gets a count of -1 and takes the failure path
    // below.
    int count = size >= 8 ? ReadWord(data + 4) : -1;
    KHFILE file = 0;
    if (version <= EDOBJ_FILE_VERSION && count >= 0 && RecordsFit(data, size, version, count))
        file = KhMemFileOpen(data, size, KHFILE_READ);
    if (!file) {
        KhDebugMsgProlog(edobj_path, __LINE__)("Unable to read object file %s", name);
        KhRndrSwapStreamBuffers();
        return 0;
    }
    KhMemFileSeek(file, 8, KHFILE_FROM_START);
    // RecordsFit has measured all the records, but those beyond the table's size are not read.
    int read = std::min(count, (int)EDOBJ_OBJECTS);
    for (int k = 0; k < read; k++)
        ReadObject(file, version, k);
    KhMemFileClose(file);
    for (int k = 0; k < read; k++)
        if (ObjectPath[k].special != -1)
            edobjConvertPathToAnim(k);
    edobjResetAnimsToZero();
    edobj_next_instance = read;
    edobj_waypoint_mode = edobj_copy_mode = edobj_particle_mode = 0;
    edobjReselect();
    KhRndrSwapStreamBuffers();
    return 1;
}

// Must write in the order ReadObject reads for the newest version. The start offset stands between
// the emitters and the waypoints.
static void WriteObject(KHFILE file, const ObjectPathData *path)
{
    edobjWriteSpecialName(file, edobj_base_scene, path->special);
    KhFileWriteFloat(file, path->anim_speed);
    KhFileWriteInt(file, path->oscillate);
    KhFileWriteInt(file, path->loop);
    KhFileWriteFloat(file, path->anim_pause);
    KhFileWriteInt(file, path->waypoint_count);
    KhFileWriteInt(file, path->particle_count);
    KhFileWriteInt(file, path->sound_count);
    KhFileWriteInt(file, path->switch_type);
    KhFileWriteInt(file, path->switch_id);
    KhFileWriteFloat(file, path->switch_var);
    KhFileWriteFloat(file, path->switch_delay);
    for (int j = 0; j < path->particle_count; j++)
        edobjWriteEmitter(file, path->particle_name[j], path->particle_rate[j], path->particle_switch[j],
                          &path->particle_offset[j]);
    KhFileWriteInt(file, path->start_offset);
    for (int j = 0; j < path->waypoint_count; j++) {
        WriteVec(file, &path->wp_pos[j]);
        KhFileWriteFloat(file, path->wp_speed[j]);
        WriteVec(file, &path->wp_rot[j]);
        KhFileWriteInt(file, path->wp_time[j]);
    }
    for (int j = 0; j < path->sound_count; j++) {
        KhFileWriteFloat(file, (float)path->sfx_id[j]);
        KhFileWriteFloat(file, path->sfx_trigger[j]);
        WriteVec(file, &path->sfx_offset[j]);
    }
}

int edobjFileSaveObjects(const char *name)
{
    // The count precedes the records, so the used slots are counted first. Gaps are not kept:
    // objects in slots 0, 1 and 5 are saved as three records and load into 0, 1 and 2.
    int used = 0;
    for (const ObjectPathData &path : ObjectPath)
        used += path.special != -1;
    KHFILE file = KhFileOpen(name, KHFILE_WRITE);
    if (!file)
        return 0;
    KhFileWriteInt(file, EDOBJ_FILE_VERSION);
    KhFileWriteInt(file, used);
    for (const ObjectPathData &path : ObjectPath)
        if (path.special != -1)
            WriteObject(file, &path);
    KhFileClose(file);
    return 1;
}
