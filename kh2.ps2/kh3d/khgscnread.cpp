// Game-scene reader: the converted file is loaded whole into the caller's
// scene buffer and used where it stands; the reader only turns indices and
// offsets into addresses and carves the few tables it needs behind it.
// A first pass checks the whole image, so a damaged file registers nothing.
#include "kh3d/khgscn.h"

#include "kh3d/khanim.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "kh3d/khsceneids.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/rnc.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Loads a scene file into the caller's buffer, checks its block tree and then converts it where it
// lies, so most scene tables end up as pointers into the loaded image. KhGScnRead drives it:
// CheckSceneImage walks the blocks with bounded cursors and gathers counts in a SCENECHECK, then
// ReadImage walks them again and ReadBlock fills gscene. The readers do no bounds tests of their
// own on indices and offsets, so a new field needs its check in the first pass. Block order
// matters, because later blocks resolve indices through tables set by earlier ones. The state is
// global, so one scene is read at a time, and the buffer must live as long as the scene.
static const char khgscn_path[] = "..\\kh2.ps2\\kh3d\\khgscn";

unsigned char *buffer_start;
int buffer_size;
unsigned char *buffer_freeptr;
// Upper limit for allocations. It normally stands at the buffer's end; ReadSplineSet lowers it for
// a while to shield its temporary copy.
unsigned char *buffer_tmpptr;
unsigned char *readfile_base;
KHGSCENE *gscene;
const KHSPLINECFG *khgscn_cfg;
// ReadImage wants exactly this version: a lower number in the file and a higher one are both
// errors.
int scene_version = 6;

// Strides of the records as stored in the file. Where a reader steps over the same records through
// a struct pointer, the struct's size has to equal the stride used here.
enum {
    BLOCK_HEADER = 8,
    MATERIAL_IMAGE = 464,
    BATCH_RECORD = 160,
    BATCH_HEADER = 16,
    SPECIAL_RECORD = 80,
    INSTANCE_RECORD = 80,
    INSTANIM_RECORD = 96,
    TEXANIM_RECORD = 32,
    POINT_BYTES = 12,
};


// Copies the bytes instead of dereferencing an int pointer, so p may have any alignment.
static int Word(const unsigned char *p)
{
    int value;
    memcpy(&value, p, sizeof value);
    return value;
}

// The writer may store a size negated.
static int64_t BlockSize(const unsigned char *header)
{
    // Widened before the sign is turned, so even the lowest int, -2147483648, has a positive
    // counterpart. The size includes the 8-byte header.
    int64_t size = Word(header + 4);
    return size < 0 ? -size : size;
}

// Stores four bytes, the width of an address in the file's records; p needs no alignment.
static void PutAddress(unsigned char *p, const void *address)
{
    uintptr_t value = (uintptr_t)address;
    memcpy(p, &value, 4);
}

// ---- the scene buffer

void *KhGScnBufferAllocAligned(int size, int alignment)
{
    // Rounds up to the next multiple of alignment, which must be a power of two for the mask to
    // work. With the free pointer at 0x1005 and alignment 16: 0x1005 + 15 = 0x1014, masked to
    // 0x1010.
    uintptr_t aligned = ((uintptr_t)buffer_freeptr + alignment - 1) & ~(uintptr_t)(alignment - 1);
    // An allocation that would end exactly at buffer_tmpptr is refused too, so the two pointers
    // never meet here.
    if ((int64_t)aligned + size >= (int64_t)(uintptr_t)buffer_tmpptr)
        KhErrorProlog(khgscn_path, __LINE__)("KhGScnBufferAllocAligned failed, scene buffer overrun. ");
    buffer_freeptr = (unsigned char *)aligned + size;
    return (void *)aligned;
}

// Keeps the pointer, not a copy: the table must be set before KhGScnRead and stay valid while
// scenes are read.
void KhGScnSetCfg(const KHSPLINECFG *table) { khgscn_cfg = table; }

// The first entry whose name_part occurs anywhere in the name wins, so narrower parts belong
// before wider ones. The comparison is case-sensitive and ReadBlock has lower-cased the scene's
// names by then, so a name_part with capitals matches none of them.
int FindSplinePtSize(const char *name)
{
    for (const KHSPLINECFG *entry = khgscn_cfg; entry && entry->name_part; entry++)
        if (strstr(name, entry->name_part))
            return entry->point_size;
    return POINT_BYTES;
}

// ---- the checking pass

// A stretch of the image still to be checked.
typedef struct CURSOR {
    // Checks that take a CURSOR by value move their own copy; CheckGeoms and CheckFaceOnGeoms take
    // a pointer, so CheckObjects carries on behind what they consumed.
    const unsigned char *p;
    int64_t left;
} CURSOR;

// Steps over bytes if that many are left. On failure the cursor stays put and at is not written.
// The 64-bit parameter lets callers pass count * record size without overflow, and negative sizes
// read from the file are refused here.
static bool Take(CURSOR *c, int64_t bytes, const unsigned char **at = nullptr)
{
    if (bytes < 0 || bytes > c->left)
        return false;
    if (at)
        *at = c->p;
    c->p += bytes;
    c->left -= bytes;
    return true;
}

// Leaves value unset on failure, so callers must test the result before using it; their || chains
// rely on stopping at the first failure.
static bool TakeWord(CURSOR *c, int *value)
{
    const unsigned char *at;
    if (!Take(c, 4, &at))
        return false;
    *value = Word(at);
    return true;
}

// What the blocks read so far declare.
typedef struct SCENECHECK {
    // Starts zeroed in CheckSceneImage. A block that refers to a table not yet seen therefore
    // meets a count of 0 or a null names pointer and is refused, which enforces the order the
    // readers need.
    const unsigned char *image;
    int image_size;
    int tex_count, mtl_count, obj_count, inst_count, alib_count;
    const unsigned char *mtl_images;
    const unsigned char *names;
    int names_size;
    // marked counts instances with a non-zero anim field, and so the KHINSTANIM records that must
    // follow. max_anim_index is the highest library index among those records.
    int marked, max_anim_index;
} SCENECHECK;

// With a count of 0 every index fails.
static bool Below(int index, int count) { return index >= 0 && index < count; }

static bool NameValid(const SCENECHECK *s, int offset)
{
    // The terminating zero must lie inside the table as well, or string functions would run past
    // its end. The null test comes first because the name table may not have been read yet.
    return s->names && Below(offset, s->names_size) && memchr(s->names + offset, 0, s->names_size - offset);
}

// Reads the same field that ReadGeoms tests to choose between batches and a plain packet, here
// straight from the file's material image.
static bool DepthSorted(const unsigned char *mtl_image)
{
    return ((const KHMTL *)mtl_image)->attrib2.arefcut;
}

static const char *CheckTextures(SCENECHECK *s, CURSOR c)
{
    int count, reserved;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &reserved) || count < 0)
        return "texture count";
    for (int i = 0; i < count; i++) {
        int size;
        const unsigned char *image;
        // Each texture has a 16-byte header, of which the size word is used, followed by size
        // bytes of image. A count that is too large fails here once the bytes run out.
        if (!TakeWord(&c, &size) || !Take(&c, 12) || !Take(&c, size, &image) || !KhTexNativeValid(image, size))
            return "texture image";
    }
    s->tex_count = count;
    return nullptr;
}

static const char *CheckMaterials(SCENECHECK *s, CURSOR c)
{
    int count, reserved;
    const unsigned char *images;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &reserved) || count < 0 ||
        !Take(&c, (int64_t)count * MATERIAL_IMAGE, &images))
        return "material count";
    for (int i = 0; i < count; i++) {
        int tex = Word(images + i * MATERIAL_IMAGE + offsetof(KHMTL, tid));
        // -1 stands for no texture; ReadMaterialSet turns it into id 0.
        if (tex != -1 && !Below(tex, s->tex_count))
            return "material texture index";
    }
    s->mtl_count = count;
    // Kept for CheckGeoms, which needs each geom's material to know the layout of its data.
    s->mtl_images = images;
    return nullptr;
}

// Walks groups of an address, a count and count * 8 bytes until a count of 0. That end mark must
// lie within the trailer, since KhCvtGeoFixup is given no length.
static const char *CheckColourRefs(const SCENECHECK *s, CURSOR list)
{
    for (;;) {
        int address, count;
        if (!TakeWord(&list, &address) || !TakeWord(&list, &count) || count < 0)
            return "colour-reference list";
        if (count == 0)
            return nullptr;
        // Addresses are offsets into the image, and a whole 4-byte word must fit at each: in an
        // image of 100 bytes, 96 is the last one accepted.
        if (!Below(address, s->image_size - 3) || !Take(&list, (int64_t)count * 8))
            return "colour-reference list";
    }
}

static const char *CheckGeoms(const SCENECHECK *s, CURSOR *c, int count)
{
    for (int i = 0; i < count; i++) {
        int mtl, size;
        const unsigned char *data;
        if (!Take(c, 8) || !TakeWord(c, &mtl) || !TakeWord(c, &size))
            return "geom header";
        if (!Below(mtl, s->mtl_count))
            return "geom material index";
        if (!Take(c, size, &data))
            return "geom data";
        // Depth-sorted data starts with a batch count that ReadGeoms loops over, writing into
        // every record. The size test must come first, since it makes the count readable. With
        // size 336, 16 + 2 * 160 fits exactly, so 2 batches pass and 3 are refused.
        if (DepthSorted(s->mtl_images + mtl * MATERIAL_IMAGE) &&
            (size < BATCH_HEADER || (int64_t)Word(data) * BATCH_RECORD > size - BATCH_HEADER || Word(data) < 0))
            return "batch count";
    }
    return nullptr;
}

// Same 16-byte header length as in CheckGeoms, but the material index comes first; the size stays
// at byte 12.
static const char *CheckFaceOnGeoms(const SCENECHECK *s, CURSOR *c, int count)
{
    for (int i = 0; i < count; i++) {
        int mtl, size;
        if (!TakeWord(c, &mtl) || !Take(c, 8) || !TakeWord(c, &size))
            return "face-on geom header";
        if (!Below(mtl, s->mtl_count))
            return "face-on material index";
        if (!Take(c, size))
            return "face-on packet";
    }
    return nullptr;
}

static const char *CheckObjects(SCENECHECK *s, CURSOR c)
{
    int count, colour_refs;
    // Every object needs at least a 16-byte header, so a count above a sixteenth of the remaining
    // bytes cannot be true.
    if (!TakeWord(&c, &count) || !TakeWord(&c, &colour_refs) || count < 0 || count > c.left / 16)
        return "object count";
    for (int i = 0; i < count; i++) {
        int parts;
        // An object without parts is refused because ReadObjSet stores per-object data in the
        // first part.
        if (!TakeWord(&c, &parts) || !Take(&c, 12) || parts < 1)
            return "part count";
        for (int p = 0; p < parts; p++) {
            int type, geoms;
            if (!TakeWord(&c, &type))
                return "part type";
            const char *failed = nullptr;
            if (type == 0) {
                // With type and count, this makes the 32-byte part header that ReadObjSet skips;
                // the face-on header below makes 16 bytes.
                if (!TakeWord(&c, &geoms) || !Take(&c, 24) || geoms < 0)
                    return "geom count";
                failed = CheckGeoms(s, &c, geoms);
            } else if (type == 1) {
                if (!TakeWord(&c, &geoms) || !Take(&c, 8) || geoms < 0)
                    return "face-on geom count";
                failed = CheckFaceOnGeoms(s, &c, geoms);
            } else {
                return nullptr; // the reader stops on it
            }
            if (failed)
                return failed;
            if (!Take(&c, 32))
                return "part bounds";
        }
        // When the block's flag is 1, every object ends with this 16-byte header, even if its list
        // is empty and the size is 0.
        if (colour_refs == 1) {
            int size;
            const unsigned char *list;
            if (!TakeWord(&c, &size) || !Take(&c, 12) || !Take(&c, size, &list))
                return "colour-reference trailer";
            if (size) {
                const char *failed = CheckColourRefs(s, CURSOR{list, size});
                if (failed)
                    return failed;
            }
        }
    }
    s->obj_count = count;
    return nullptr;
}

static const char *CheckInstances(SCENECHECK *s, CURSOR c)
{
    int count, reserved;
    const unsigned char *records;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &reserved) || count < 0 ||
        !Take(&c, (int64_t)count * INSTANCE_RECORD, &records))
        return "instance count";
    s->marked = 0;
    for (int i = 0; i < count; i++) {
        const unsigned char *record = records + i * INSTANCE_RECORD;
        if (!Below(Word(record + offsetof(KHINSTANCE, obj_index)), s->obj_count))
            return "instance object index";
        // In the file the anim field is only a mark; its value does not matter beyond being
        // non-zero.
        s->marked += Word(record + offsetof(KHINSTANCE, anim)) != 0;
    }
    s->inst_count = count;
    return nullptr;
}

// There must be one record for each marked instance, so CheckInstances has to run first. The
// library index is only remembered here, as the library block may come later.
static const char *CheckInstanceAnims(SCENECHECK *s, CURSOR c)
{
    const unsigned char *records;
    if (!Take(&c, 8) || !Take(&c, (int64_t)s->marked * INSTANIM_RECORD, &records))
        return "instance animation records";
    for (int i = 0; i < s->marked; i++) {
        int index = records[i * INSTANIM_RECORD + offsetof(KHINSTANIM, anim_index)];
        if (index > s->max_anim_index)
            s->max_anim_index = index;
    }
    return nullptr;
}

static const char *CheckSpecials(const SCENECHECK *s, CURSOR c)
{
    int count, reserved;
    const unsigned char *records;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &reserved) || count < 0 ||
        !Take(&c, (int64_t)count * SPECIAL_RECORD, &records))
        return "special count";
    for (int i = 0; i < count; i++) {
        const unsigned char *record = records + i * SPECIAL_RECORD;
        // The field holds an index in the file and becomes a pointer in ReadSpecials.
        if (!Below(Word(record + offsetof(KHSPECIAL, instance)), s->inst_count))
            return "special instance index";
        if (!NameValid(s, Word(record + offsetof(KHSPECIAL, name))))
            return "special name offset";
    }
    return nullptr;
}

static const char *CheckSplines(const SCENECHECK *s, CURSOR c)
{
    int count, size;
    const unsigned char *data;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &size) || count < 0 || !Take(&c, size, &data))
        return "spline count";
    CURSOR records = {data, size};
    for (int i = 0; i < count; i++) {
        int points, name;
        // Only the low 16 bits count, as ReadSplineSet stores them in a short. A word of 65537
        // means 1 point, while 40000 becomes -25536 and is refused.
        if (!TakeWord(&records, &points) || !TakeWord(&records, &name) || (short)points < 0 ||
            !Take(&records, (int64_t)(short)points * POINT_BYTES))
            return "spline record";
        if (!NameValid(s, name))
            return "spline name offset";
    }
    return nullptr;
}

static const char *CheckTexAnims(const SCENECHECK *s, CURSOR c)
{
    int count, reserved, total;
    const unsigned char *records;
    if (!TakeWord(&c, &count) || !TakeWord(&c, &reserved) || count < 0 ||
        !Take(&c, (int64_t)count * TEXANIM_RECORD, &records) || !TakeWord(&c, &total))
        return "texture animation count";
    // The frame table follows the records and one more word, the place ReadTexAnimSet computes as
    // p + 8 + count * 32 + 4. All animations index into this one table.
    const unsigned char *frames = c.p;
    int64_t frame_total = c.left / 2;
    for (int i = 0; i < count; i++) {
        const KHTEXANIM *anim = (const KHTEXANIM *)(records + i * TEXANIM_RECORD);
        int first = (int)(uintptr_t)anim->frames;
        if (first < 0 || anim->frame_count < 0 || first + anim->frame_count > frame_total)
            return "texture animation frames";
        for (int f = 0; f < anim->frame_count; f++) {
            unsigned short tex;
            memcpy(&tex, frames + 2 * (first + f), 2);
            if (!Below(tex, s->tex_count))
                return "texture animation frame texture";
        }
        if (!Below((int)(uintptr_t)anim->material, s->mtl_count))
            return "texture animation material";
        if (!NameValid(s, (int)(uintptr_t)anim->name) || !NameValid(s, (int)(uintptr_t)anim->prog_name))
            return "texture animation name offset";
    }
    return nullptr;
}

// Runs the check that matches the block's id. Unknown ids pass, and ReadBlock skips them likewise.
static const char *CheckBlock(SCENECHECK *s, unsigned int id, unsigned char *payload, int size)
{
    CURSOR c = {payload, size};
    int count;
    switch (id) {
    case ID_TST0:
    case ID_TST2:
        return CheckTextures(s, c);
    case ID_MS00:
    case ID_MS02:
        return CheckMaterials(s, c);
    case ID_OBJ0:
        return CheckObjects(s, c);
    case ID_INID:
        return TakeWord(&c, &count) && count >= 0 && Take(&c, 4) && Take(&c, (int64_t)count * 2) ? nullptr
                                                                                                : "INID count";
    case ID_ALIB:
        // Fixed up here in place: the reading pass only takes the table.
        if (size < 8 || !KhAnimLibFixup(payload, size))
            return "animation library";
        s->alib_count = Word(payload);
        return nullptr;
    case ID_SPEC:
        return CheckSpecials(s, c);
    case ID_NTBL:
        // The characters start right behind the count, at byte 4, unlike the other tables, whose
        // data starts at byte 8.
        if (!TakeWord(&c, &count) || !Take(&c, count, &s->names))
            return "name table size";
        s->names_size = count;
        return nullptr;
    case ID_INST:
        return CheckInstances(s, c);
    case ID_IABL:
        return CheckInstanceAnims(s, c);
    case ID_SST0:
        return CheckSplines(s, c);
    case ID_TAS0:
        return CheckTexAnims(s, c);
    }
    return nullptr;
}

// Null when every block lies inside its parent and every count, index and
// offset it holds names something that is there; else the failed check.
static const char *CheckSceneImage(unsigned char *image, int image_size)
{
    if (image_size < 2 * BLOCK_HEADER)
        return "root block";
    // A root the block layer cannot enter, whatever its id, would leave the
    // blocks behind it read unchecked.
    int64_t root_end = BlockSize(image);
    if (root_end < 2 * BLOCK_HEADER || root_end > image_size)
        return "root block";
    // The block layer halts on a root of another id: refused here instead.
    if (Word(image) != (int)ID_KH20)
        return "root block";
    SCENECHECK s = {};
    s.image = image;
    s.image_size = image_size;
    s.alib_count = -1; // no library: the runtime leaves the instances unposed
    bool instances_seen = false;
    // The first block starts behind the root's header and the two words, version included, that
    // ReadImage reads before its loop.
    int64_t at = 2 * BLOCK_HEADER;
    while (at < root_end) {
        if (root_end - at < BLOCK_HEADER)
            return "block past its parent";
        unsigned int id = (unsigned int)Word(image + at);
        int64_t size = BlockSize(image + at);
        // The lower limit also guarantees progress: a size of 0 would keep the loop on the same
        // block forever.
        if (size < BLOCK_HEADER || at + size > root_end)
            return "block past its parent";
        // Before the instances are counted, marked is 0, so any record block would pass unchecked.
        if (id == ID_IABL && !instances_seen)
            return "instance animations before instances";
        instances_seen |= id == ID_INST;
        const char *failed = CheckBlock(&s, id, image + at + BLOCK_HEADER, (int)size - BLOCK_HEADER);
        if (failed)
            return failed;
        at += size;
    }
    // Tested after the loop because the library may stand before or behind the records. The test
    // on marked matters for an empty library: with nothing marked, the highest index is still 0,
    // and 0 >= 0 would refuse a good file.
    if (s.marked && s.alib_count >= 0 && s.max_anim_index >= s.alib_count)
        return "animation index";
    return nullptr;
}

// ---- the reading pass

static void ReadTextureSet(unsigned char *p)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading type 2 texture set header...");
    gscene->tex_count = Word(p);
    // Maps the file's texture indices to engine ids; materials and texture animations translate
    // theirs through it, so it must be filled before they are read.
    gscene->tex_ids = (int *)KhGScnBufferAllocAligned(4 * gscene->tex_count, 4);
    p += 8;
    for (int i = 0; i < gscene->tex_count; i++) {
        int size = Word(p);
        gscene->tex_ids[i] = KhTexCreateNative(p + 16);
        p += 16 + size;
    }
}

static void ReadMaterialSet(unsigned char *p)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Type 2 Material set...");
    gscene->mtl_count = Word(p);
    gscene->mtls = (KHMTL **)KhGScnBufferAllocAligned(4 * gscene->mtl_count, 4);
    // The materials stay in the image and are registered from there. The pointer steps by
    // sizeof(KHMTL), which must equal MATERIAL_IMAGE, the stride used by the check.
    KHMTL *mtl = (KHMTL *)(p + 8);
    for (int i = 0; i < gscene->mtl_count; i++, mtl++) {
        gscene->mtls[i] = mtl;
        mtl->tid = mtl->tid == -1 ? 0 : gscene->tex_ids[mtl->tid];
        KhMtlAdd(mtl);
        // KhMtlReadEvent is an optional hook; when it returns non-zero, KhMtlUpdate is skipped for
        // that material.
        if (!KhMtlReadEvent || !KhMtlReadEvent(mtl))
            KhMtlUpdate(mtl);
    }
}

// The three low bits of corner choose max or min per axis: corner 5, binary 101, takes max.x,
// min.y and max.z. Distances stay squared, so the caller takes a single root.
static float LargestCornerDistanceSq(const KHVEC *min, const KHVEC *max, const KHVEC *from)
{
    float largest = 0.0f;
    for (int corner = 0; corner < 8; corner++) {
        float x = (corner & 1 ? max->x : min->x) - from->x;
        float y = (corner & 2 ? max->y : min->y) - from->y;
        float z = (corner & 4 ? max->z : min->z) - from->z;
        float d = x * x + y * y + z * z;
        if (d > largest)
            largest = d;
    }
    return largest;
}

// Gives two spheres around the box, one about the object's origin and one about the box centre.
// For min (-1, 0, 0) and max (3, 4, 0) the first has squared radius 9 + 16 = 25, radius 5; the
// centre is (1, 2, 0), with squared radius 4 + 4 = 8.
static void CalcPartBounds(KHGOBJ *part)
{
    part->bound_centre.x = (part->bound_min.x + part->bound_max.x) * 0.5f;
    part->bound_centre.y = (part->bound_min.y + part->bound_max.y) * 0.5f;
    part->bound_centre.z = (part->bound_min.z + part->bound_max.z) * 0.5f;
    const KHVEC origin = {0.0f, 0.0f, 0.0f};
    part->bound_radius_sq = LargestCornerDistanceSq(&part->bound_min, &part->bound_max, &origin);
    part->bound_radius = sqrtf(part->bound_radius_sq);
    part->centre_radius_sq = LargestCornerDistanceSq(&part->bound_min, &part->bound_max, &part->bound_centre);
    part->centre_radius = sqrtf(part->centre_radius_sq);
}

// A part without geometry gets none: a pointer to an empty allocation would
// point at whatever the reader places next.
static unsigned char *ReadGeoms(KHGOBJ *part, unsigned char *p, int count)
{
    part->geom = count > 0 ? (KHGEOM *)KhGScnBufferAllocAligned(count * (int)sizeof(KHGEOM), 4) : nullptr;
    for (int g = 0; g < count; g++) {
        KHGEOM *geom = &part->geom[g];
        // The geoms lie side by side but are also chained; the last one ends the chain with null.
        geom->next = g + 1 < count ? geom + 1 : nullptr;
        geom->mtl = gscene->mtls[Word(p + 8)];
        int size = Word(p + 12);
        // Packet data must be a whole number of 16-byte quadwords.
        if (size % 16)
            KhErrorProlog(khgscn_path, __LINE__)("invalid qwc");
        unsigned char *data = p + 16;
        if (geom->mtl->attrib2.arefcut) {
            geom->batches = data;
            for (int b = 0; b < Word(data); b++) {
                unsigned char *record = data + BATCH_HEADER + b * BATCH_RECORD;
                // Points the word at byte 4 of each batch record to the record's own data, 16
                // bytes in. For batch 1 the record is at data + 176 and the address stored is data
                // + 192.
                PutAddress(record + 4, record + 16);
            }
        } else {
            geom->packet = (unsigned int *)data;
        }
        p = data + size;
    }
    return p;
}

static unsigned char *ReadFaceOnGeoms(KHGOBJ *part, unsigned char *p, int count)
{
    part->faceon_geom =
        count > 0 ? (KHFACEONGEOM *)KhGScnBufferAllocAligned(count * (int)sizeof(KHFACEONGEOM), 4) : nullptr;
    for (int g = 0; g < count; g++) {
        KHFACEONGEOM *geom = &part->faceon_geom[g];
        geom->next = g + 1 < count ? geom + 1 : nullptr;
        geom->mtl = gscene->mtls[Word(p)];
        geom->packet = (unsigned int *)(p + 16);
        // Moves over the header and the packet, whose size is at byte 12, to the next geom; the
        // last step leaves p at the part's bounds.
        p += 16 + Word(p + 12);
    }
    return p;
}

static void ReadObjSet(unsigned char *p)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Objset set...");
    gscene->obj_count = Word(p);
    int colour_refs = Word(p + 4);
    gscene->objs = (KHGOBJ **)KhGScnBufferAllocAligned(4 * gscene->obj_count, 4);
    p += 8;
    for (int o = 0; o < gscene->obj_count; o++) {
        int part_count = Word(p);
        p += 16;
        // The parts of an object form one array, and objs points to its first element. The part
        // count and colour references are set on that first part only.
        KHGOBJ *parts = (KHGOBJ *)KhGScnBufferAllocAligned(part_count * (int)sizeof(KHGOBJ), 4);
        gscene->objs[o] = parts;
        parts->part_count = part_count;
        for (int i = 0; i < part_count; i++) {
            KHGOBJ *part = &parts[i];
            part->type = Word(p);
            int count = Word(p + 4);
            if (part->type == 0) {
                memcpy(&part->origin, p + 8, sizeof(KHVEC));
                p = ReadGeoms(part, p + 32, count);
            } else if (part->type == 1) {
                part->origin = KHVEC{0.0f, 0.0f, 0.0f};
                p = ReadFaceOnGeoms(part, p + 16, count);
            } else {
                KhErrorProlog(khgscn_path, __LINE__)("Unknown geom type");
            }
            memcpy(&part->bound_min, p, sizeof(KHVEC));
            memcpy(&part->bound_max, p + 12, sizeof(KHVEC));
            // The bounds take 32 bytes, of which the two corners fill 24; the rest is not read.
            p += 32;
            CalcPartBounds(part);
        }
        parts->colour_refs = nullptr;
        parts->colour_refs_2 = nullptr;
        if (colour_refs == 1) {
            int size = Word(p);
            parts->colour_refs_size = size;
            if (size) {
                parts->colour_refs = p + 16;
                // Gets the image's start as base, because the list's addresses are offsets from
                // there. This changes the list in place, so it must run once per load.
                KhCvtGeoFixup((unsigned int *)(p + 16), (unsigned int)(uintptr_t)readfile_base);
            }
            p += 16 + size;
        }
    }
}

// Needs the instances and names to be in place. The index in the instance field is used before the
// pointer overwrites it, and the matrix stored in the file is replaced by the instance's.
static void ReadSpecials(unsigned char *p)
{
    gscene->special_count = Word(p);
    gscene->specials = (KHSPECIAL *)(p + 8);
    for (int i = 0; i < gscene->special_count; i++) {
        KHSPECIAL *special = &gscene->specials[i];
        KHINSTANCE *instance = &gscene->insts[(uintptr_t)special->instance];
        special->mtx = instance->mtx;
        special->instance = instance;
        special->name = gscene->names + (uintptr_t)special->name;
    }
}

static void ReadInstances(unsigned char *p)
{
    gscene->inst_count = Word(p);
    gscene->insts = (KHINSTANCE *)(p + 8);
    for (int i = 0; i < gscene->inst_count; i++)
        gscene->insts[i].flags |= KHINSTANCE_VISIBLE;
}

// Hands out records in instance order, advancing only on marked instances: if 0 and 2 of three are
// marked, they get records 0 and 1. The mark is replaced by the record's address, and the animated
// matrix starts as the instance's own.
static void ReadInstanceAnims(unsigned char *p)
{
    KHINSTANIM *record = (KHINSTANIM *)(p + 8);
    gscene->inst_anims = record;
    for (int i = 0; i < gscene->inst_count; i++) {
        KHINSTANCE *instance = &gscene->insts[i];
        if (!instance->anim)
            continue;
        instance->anim = record;
        record->mtx = instance->mtx;
        record++;
    }
}

// Spreads the file's packed 12-byte points to the spacing the game wants for each spline. The
// block's data is first copied to the top of the buffer, while the spline and point arrays are
// carved from below.
static void ReadSplineSet(unsigned char *p)
{
    gscene->spline_count = Word(p);
    int size = Word(p + 4);
    gscene->splines = (KHGSPLINE *)KhGScnBufferAllocAligned(gscene->spline_count * (int)sizeof(KHGSPLINE), 4);
    // The extra 4 bytes cover rounding the copy's address down to a multiple of 4, which can cost
    // up to 3.
    if ((int64_t)(uintptr_t)buffer_freeptr + size + 4 >= (int64_t)(uintptr_t)buffer_tmpptr)
        KhErrorProlog(khgscn_path, __LINE__)("KhGScnBufferAllocAligned failed, scene buffer overrun. ");
    unsigned char *data = (unsigned char *)(((uintptr_t)buffer_tmpptr - size) & ~(uintptr_t)3);
    // Lowered before the point arrays are allocated, so that an allocation reaching the copy
    // counts as an overrun.
    buffer_tmpptr = data;
    memcpy(data, p + 8, size);
    for (int i = 0; i < gscene->spline_count; i++) {
        KHGSPLINE *spline = &gscene->splines[i];
        spline->point_count = (short)Word(data);
        spline->name = gscene->names + Word(data + 4);
        spline->point_size = (short)FindSplinePtSize(spline->name);
        data += 8;
        spline->points = (KHVEC *)KhGScnBufferAllocAligned(spline->point_count * spline->point_size, 4);
        // With a point_size of 20, point 2 is read from byte 24 and written to byte 40. Just the
        // position is filled in; the other 8 bytes are left alone.
        for (int k = 0; k < spline->point_count; k++, data += POINT_BYTES)
            memcpy((unsigned char *)spline->points + k * spline->point_size, data, POINT_BYTES);
    }
    // Gives the copy's space back; nothing may still point into it.
    buffer_tmpptr = buffer_start + buffer_size;
}

static void ReadTexAnimSet(unsigned char *p)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Animated texture set...");
    gscene->texanim_count = Word(p);
    gscene->texanims = (KHTEXANIM *)(p + 8);
    short *frames = (short *)(p + 8 + gscene->texanim_count * TEXANIM_RECORD + 4);
    for (int i = 0; i < gscene->texanim_count; i++) {
        KHTEXANIM *anim = &gscene->texanims[i];
        anim->next = anim->prev = nullptr;
        anim->frames = frames + (uintptr_t)anim->frames;
        for (int f = 0; f < anim->frame_count; f++)
            anim->frames[f] = (short)gscene->tex_ids[(unsigned short)anim->frames[f]];
        anim->name = gscene->names + (uintptr_t)anim->name;
        anim->prog_name = gscene->names + (uintptr_t)anim->prog_name;
        // The record lies in the scene buffer, so it must not carry the mark that has an animation
        // freed as an engine allocation.
        anim->flags &= ~KHTEXANIM_ENGINE;
        anim->material = gscene->mtls[(uintptr_t)anim->material];
        void *env_space = KhGScnBufferAllocAligned(sizeof(KHTEXANIMENV), 16);
        // The material, frames and program name must already be real addresses here, which is why
        // they are converted first.
        anim->env = KhTexAnimEnvCreate(&env_space, anim->material, anim->frames, KhTexAnimProgFind(anim->prog_name));
        anim->env->frame_count = anim->frame_count;
    }
    // Links neighbours both ways. The outer ends stay null from the loop above, and a single
    // animation needs no links.
    for (int i = 0; i + 1 < gscene->texanim_count; i++) {
        gscene->texanims[i].next = &gscene->texanims[i + 1];
        gscene->texanims[i + 1].prev = &gscene->texanims[i];
    }
    // With no animations there is no first record to hand over as the head of the list.
    if (gscene->texanim_count)
        KhTexAnimAddList(gscene->texanims);
}

static void ReadBlock(unsigned int id, unsigned char *p)
{
    switch (id) {
    case ID_TST0:
    case ID_TST2:
        ReadTextureSet(p);
        break;
    case ID_MS00:
    case ID_MS02:
        ReadMaterialSet(p);
        break;
    case ID_OBJ0:
        ReadObjSet(p);
        break;
    case ID_INID:
        gscene->inid_count = Word(p);
        gscene->inid = (unsigned short *)(p + 8);
        break;
    case ID_ALIB:
        gscene->anim_lib = (KHANIMDATA **)(p + 8); // fixed up by the checking pass
        break;
    case ID_SPEC:
        ReadSpecials(p);
        break;
    case ID_NTBL:
        gscene->names = (char *)p + 4;
        // Lower-cases A to Z in place, so lengths and name offsets stay valid. The names are
        // shared by specials, splines and texture animations, all of which point into this table.
        for (int i = 0; i < Word(p); i++)
            if (gscene->names[i] >= 'A' && gscene->names[i] <= 'Z')
                gscene->names[i] += 'a' - 'A';
        break;
    case ID_INST:
        ReadInstances(p);
        break;
    case ID_IABL:
        ReadInstanceAnims(p);
        break;
    case ID_SST0:
        ReadSplineSet(p);
        break;
    case ID_TAS0:
        ReadTexAnimSet(p);
        break;
    }
}

// False when the image is refused.
static bool ReadImage(const char *name, unsigned char *image, int size)
{
    // Must come before any block is read: textures and materials are registered with the engine as
    // they are read, and a refusal here leaves nothing to undo.
    const char *failed = CheckSceneImage(image, size);
    if (failed) {
        KhWarningProlog(khgscn_path, __LINE__)("KhGScnRead : damaged file %s (%s)", name, failed);
        return false;
    }
    KHFILE file = KhMemFileOpen(image, size, KHFILE_READ);
    if (!file)
        return true;
    KhFileBeginBlkRead(file, ID_KH20);
    int version = KhFileReadInt(file);
    KhFileReadInt(file);
    if (version < scene_version)
        KhErrorProlog(khgscn_path, __LINE__)("GSC File out of date - need newer \"%s\" file", name);
    if (version > scene_version)
        KhErrorProlog(khgscn_path, __LINE__)("Loader out of date - need newer 3D");
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        // The file is used just to walk the blocks. The data is handled by address, from the
        // image's start plus the current position, so ReadBlock never moves the file.
        ReadBlock(id, image + KhFilePos(file));
        KhFileEndBlkRead(file);
    }
    KhFileEndBlkRead(file);
    KhMemFileClose(file);
    return true;
}

// Carves the scene record first and the image behind it, then lets ReadImage fill the record. The
// previous buffering setting is put back on both ways out, so a new early return must restore it
// as well.
KHGSCENE *KhGScnRead(const char *name, void *buffer, int *size)
{
    int buffering = khfile_buffering_enabled;
    khfile_buffering_enabled = 0;
    buffer_start = buffer_freeptr = (unsigned char *)buffer;
    buffer_size = *size;
    buffer_tmpptr = buffer_start + buffer_size;
    // The cleared buffer is what makes the empty scene: all counts 0 and all tables null until a
    // block sets them.
    memset(buffer, 0, buffer_size);
    gscene = (KHGSCENE *)KhGScnBufferAllocAligned(sizeof(KHGSCENE), 4);
    if (KHFILE file = KhFileOpen(name, KHFILE_READ)) {
        int image_size = KhPPGetSize(file);
        if (image_size <= 0) {
            KhFileClose(file);
            khfile_buffering_enabled = buffering;
            return nullptr;
        }
        readfile_base = (unsigned char *)KhGScnBufferAllocAligned(image_size, 16);
        // A packed file unpacks in place with the free space behind the image as slack.
        int loaded = KhPPLoadBuffer(file, readfile_base, (int)(buffer_tmpptr - readfile_base));
        KhFileClose(file);
        // A refused file leaves the empty scene, as a missing one does.
        if (loaded > 0 && !ReadImage(name, readfile_base, image_size))
            buffer_freeptr = (unsigned char *)gscene + sizeof(KHGSCENE);
    }
    *size = (int)(buffer_freeptr - buffer_start);
    khfile_buffering_enabled = buffering;
    // Runs for an empty scene as well, after the buffer's used size has been fixed.
    KhRndrSplineSearch(gscene);
    return gscene;
}
