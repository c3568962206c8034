// Model images: a hierarchical object with all its geometry converted,
// loaded whole into a caller's buffer and turned from offsets into
// addresses in place; and the writer that makes them. The whole image is
// checked before anything is registered: a record whose addresses are
// turned is claimed once, so no two records share a word.
#include "kh3d/khhgobj.h"

#include "kh3d/khcvtskn.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/rnc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

static const char khhgobjimg_path[] = "..\\kh2.ps2\\kh3d\\khhgobjimg";

// The version this code reads and writes. KhGHGRead compares it with the header both ways, so a
// change to any record layout here calls for a new number, and files made under the old one must
// be converted again.
int ghg_version = 0;

// The TAG values are compared with the top byte of a DMA tag's first word, whose low 16 bits count
// the quadwords that follow. LOAD_LIMIT is the largest signed 32-bit number and stands in for the
// room when the end of the buffer is not known.
enum { TAG_CNT = 0x10, TAG_REF = 0x30, TAG_CALL = 0x50, TAG_RET = 0x60, LOAD_LIMIT = 0x7FFFFFFF };

// Rounds up to the next multiple of 16 and leaves a multiple alone: 1000 becomes 1008, 1008 stays.
// The overload below does the same for byte counts.
static unsigned char *Align16(unsigned char *p) { return (unsigned char *)(((uintptr_t)p + 15) & ~(uintptr_t)15); }
static int64_t Align16(int64_t n) { return (n + 15) & ~(int64_t)15; }

// Reads through memcpy, so the address needs no alignment and the bytes may belong to a record of
// another type. It checks no bounds; the caller must have passed the offset through Inside or
// Claim first.
static uint32_t Word(const unsigned char *p)
{
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

// ---- the check

typedef struct IMAGECHECK {
    unsigned char *base;
    // The size stated in the header, which may be smaller than the number of bytes loaded. Every
    // bound is measured against this one.
    int64_t size;
    unsigned char *claimed; // a bit per word
    // The texture and material counts stay 0 until their tables have passed, so a check that runs
    // too early would refuse every index. The joint and point counts are taken from the header
    // before the checks start.
    int tex_count, mtl_count, joint_count, poi_count;
    // Kept in 64 bits, so that the sum of the two cannot wrap before it is compared with the image
    // size.
    int64_t names, names_size;
    // Null as long as the image is good; otherwise a string literal, which outlives this struct.
    const char *damage;
} IMAGECHECK;

// Keeps only the first reason, so an outer check can report in general terms after an inner one
// has failed. If Claim has recorded "texture table", the "texture count" that TexturesValid adds
// afterwards is dropped. It returns false so that callers can fail in one statement.
static bool Damaged(IMAGECHECK *c, const char *what)
{
    if (!c->damage)
        c->damage = what;
    return false;
}

// The header is out of bounds for records, so offset 0 fails here, and callers for which 0 means
// "none" must test for it first. Offsets arrive as 64-bit values, so a 32-bit offset near its
// maximum plus a length cannot wrap back into range. Zero bytes are accepted, even exactly at the
// end of the image.
static bool Inside(const IMAGECHECK *c, int64_t offset, int64_t bytes, int alignment)
{
    return offset >= KHGHG_HEADER_BYTES && bytes >= 0 && offset + bytes <= c->size && offset % alignment == 0;
}

// A record whose words are rewritten: inside the image and shared with no
// other such record.
static bool Claim(IMAGECHECK *c, int64_t offset, int64_t bytes, int alignment, const char *what)
{
    if (!Inside(c, offset, bytes, alignment))
        return Damaged(c, what);
    // The range is widened to whole words: bytes 130 to 135 take words 32 and 33, and word 33 is
    // bit 1 of byte 4 in the map. Claims also end the walks over linked lists, because a link back
    // to an earlier record meets words that are already taken.
    for (int64_t w = offset / 4; w < (offset + bytes + 3) / 4; w++) {
        if (c->claimed[w / 8] & 1 << w % 8)
            return Damaged(c, what);
        c->claimed[w / 8] |= (unsigned char)(1 << w % 8);
    }
    return true;
}

// Offset 0 means no name and passes. Any other name must start inside the name table and have its
// terminating zero before the table ends, so that later string reads stay within it. Names are not
// claimed, so several records may share one.
static bool NameValid(IMAGECHECK *c, uint32_t offset)
{
    if (offset == 0)
        return true;
    int64_t end = c->names + c->names_size;
    if (c->names && offset >= c->names && offset < end && memchr(c->base + offset, 0, (size_t)(end - offset)))
        return true;
    return Damaged(c, "name offset");
}

// A map holds one byte per entry, either KHHGOBJ_NONE or an index below limit. Nothing in it is
// rewritten on load, so being inside the image is enough and no claim is made.
static bool MapValid(IMAGECHECK *c, uint32_t offset, int count, int limit, const char *what)
{
    if (!Inside(c, offset, count, 1))
        return Damaged(c, what);
    for (int i = 0; i < count; i++)
        if (c->base[offset + i] != KHHGOBJ_NONE && c->base[offset + i] >= limit)
            return Damaged(c, what);
    return true;
}

// A packet CALLed in place: CNT blocks up to its RET, inside the image.
static bool PacketValid(IMAGECHECK *c, int64_t offset, const char *what)
{
    int64_t at = offset;
    for (;;) {
        if (!Inside(c, at, 16, 16))
            return Damaged(c, what);
        uint32_t tag = Word(c->base + at);
        // The count leaves out the tag itself: a tag with 3 quadwords of data takes 64 bytes, so
        // the next tag lies 64 bytes on. The step is at least 16 bytes, so the walk must end at a
        // RET or at the edge of the image.
        int64_t next = at + 16 * (1 + (int64_t)(tag & 0xFFFF));
        if (tag >> 24 != TAG_CNT && tag >> 24 != TAG_RET)
            return Damaged(c, what);
        if (next > c->size)
            return Damaged(c, what);
        // The length is known only at the RET, so the whole packet is claimed here in one piece,
        // including data carried by the RET itself. A second CALL to the same packet fails on this
        // claim.
        if (tag >> 24 == TAG_RET)
            return Claim(c, offset, next - offset, 16, what);
        at = next;
    }
}

// A skin chain: single-quadword tags up to its RET; REFs inside the joint
// palette, CALLs to packets inside the image relative to the chain.
static bool SkinChainValid(IMAGECHECK *c, int64_t offset)
{
    // Nothing of the chain is claimed until its RET is found. The CALLed packets are claimed on
    // the way, so a packet that overlaps the chain makes the final claim fail.
    for (int64_t at = offset;; at += 16) {
        if (!Inside(c, at, 16, 16))
            return Damaged(c, "skin chain without RET");
        uint32_t tag = Word(c->base + at), address = Word(c->base + at + 4);
        int qwords = (int)(tag & 0xFFFF);
        switch (tag >> 24) {
        case TAG_RET:
            return Claim(c, offset, at + 16 - offset, 16, "skin chain");
        case TAG_CNT:
            // The walk advances one quadword per tag. Data behind a CNT would be taken for tags,
            // so a CNT must be empty here.
            if (qwords)
                return Damaged(c, "skin chain header");
            break;
        case TAG_REF:
            // A REF address is a byte offset into a palette of 64 bytes per joint. With 2 joints
            // the palette is 128 bytes: a REF of 4 quadwords at 64 ends at 128 and passes, while
            // the same REF at 80 ends at 144 and fails.
            if ((int64_t)address + 16 * qwords > 64 * (int64_t)c->joint_count)
                return Damaged(c, "skin palette reference");
            break;
        case TAG_CALL:
            if (!PacketValid(c, offset + address, "skin chain packet"))
                return false;
            break;
        default:
            return Damaged(c, "skin chain tag");
        }
    }
}

static bool GeomsValid(IMAGECHECK *c, uint32_t offset)
{
    // The first word of a geom is the offset of the next one, and 0 ends the list. The step reads
    // it only after the body has claimed the record, so the read is in bounds, and a list that
    // loops fails at its second visit.
    for (; offset; offset = Word(c->base + offset)) {
        if (!Claim(c, offset, sizeof(KHGHGGEOM), 4, "geom"))
            return false;
        KHGHGGEOM geom;
        memcpy(&geom, c->base + offset, sizeof geom);
        // There is no value for "no material", so an image without materials cannot hold a geom.
        // This needs c->mtl_count, so MaterialsValid must have run before.
        if (geom.mtl_index < 0 || geom.mtl_index >= c->mtl_count)
            return Damaged(c, "geom material index");
        if (geom.packet && !PacketValid(c, geom.packet, "geom packet"))
            return false;
        if (geom.skin_chain && !SkinChainValid(c, geom.skin_chain))
            return false;
    }
    return true;
}

static bool GobjValid(IMAGECHECK *c, uint32_t offset)
{
    // Offset 0 is an absent object and passes without a step. The body claims each part before the
    // loop follows its next_part, which bounds the read and stops a circular list.
    for (; offset; offset = Word(c->base + offset + offsetof(KHGOBJ, next_part))) {
        if (!Claim(c, offset, KHGHG_PART_BYTES, 4, "part"))
            return false;
        // KhGHGFixupGobj does not turn this field into an address, so an offset here would stay
        // behind as a bad pointer. KhGHGWriteGobj always stores zero.
        if (Word(c->base + offset + offsetof(KHGOBJ, faceon_geom)))
            return Damaged(c, "face-on geom in an image");
        if (!GeomsValid(c, Word(c->base + offset + offsetof(KHGOBJ, geom))))
            return false;
    }
    return true;
}

// The table has one offset per joint, and a zero entry is a joint without an object of its own.
// The table is claimed because each entry is turned into an address in place.
static bool RigidValid(IMAGECHECK *c, uint32_t table)
{
    if (!table)
        return true;
    if (!Claim(c, table, 4 * (int64_t)c->joint_count, 4, "rigid table"))
        return false;
    for (int j = 0; j < c->joint_count; j++)
        if (!GobjValid(c, Word(c->base + table + 4 * j)))
            return false;
    return true;
}

static bool TexturesValid(IMAGECHECK *c, const uint32_t *h)
{
    int count = (int)h[GHG_TEX_COUNT];
    // Without a table the count in the header is ignored and c->tex_count stays 0.
    // FixupTexturesAndMaterials makes the same test, so the check and the load agree on how many
    // textures there are.
    if (!h[GHG_TEXS])
        return true;
    if (count < 0 || !Claim(c, h[GHG_TEXS], 4 * (int64_t)count, 4, "texture table"))
        return Damaged(c, "texture count");
    for (int i = 0; i < count; i++) {
        uint32_t image = Word(c->base + h[GHG_TEXS] + 4 * i);
        // At least one quadword must be present before KhTexNativeValid looks at the image. It is
        // also given the number of bytes left in the image.
        if (!Inside(c, image, 16, 16) || !KhTexNativeValid(c->base + image, (int)(c->size - image)))
            return Damaged(c, "texture image");
    }
    c->tex_count = count;
    return true;
}

static bool MaterialsValid(IMAGECHECK *c, const uint32_t *h)
{
    int count = (int)h[GHG_MTL_COUNT];
    if (!h[GHG_MTLS])
        return true;
    if (count < 0 || !Claim(c, h[GHG_MTLS], 4 * (int64_t)count, 4, "material table"))
        return Damaged(c, "material count");
    for (int i = 0; i < count; i++) {
        uint32_t mtl = Word(c->base + h[GHG_MTLS] + 4 * i);
        if (!Claim(c, mtl, sizeof(KHMTL), 16, "material"))
            return false;
        int tex = (int)Word(c->base + mtl + offsetof(KHMTL, tid));
        // Texture numbers in materials start at 1, with 0 for untextured, so the count itself is
        // allowed: with 3 textures, 0 to 3 pass. The frames of texture animations count from 0
        // instead.
        if (tex < 0 || tex > c->tex_count)
            return Damaged(c, "material texture index");
    }
    c->mtl_count = count;
    return true;
}

static bool JointsValid(IMAGECHECK *c, const uint32_t *h)
{
    int count = c->joint_count;
    if (!count)
        return true;
    // Only the joints are claimed, because their name fields are rewritten. The two matrix arrays
    // are used as they lie in the file, so they need only be inside and aligned.
    if (!Claim(c, h[GHG_JOINTS], (int64_t)count * sizeof(KHJOINT), 16, "joints") ||
        !Inside(c, h[GHG_REST], (int64_t)count * sizeof(KHMTX), 16) ||
        !Inside(c, h[GHG_INV_BIND], (int64_t)count * sizeof(KHMTX), 16))
        return Damaged(c, "joints");
    for (int i = 0; i < count; i++) {
        const unsigned char *joint = c->base + h[GHG_JOINTS] + i * sizeof(KHJOINT);
        unsigned char parent = joint[offsetof(KHJOINT, parent)];
        // A parent must come before its child: joint 2 may hang from 0, 1 or nothing. That rules
        // out loops, and one pass in array order meets every parent before its children.
        if (parent != KHHGOBJ_NONE && parent >= i)
            return Damaged(c, "joint parent");
        if (!NameValid(c, Word(joint + offsetof(KHJOINT, name))))
            return false;
    }
    return true;
}

static bool PointsValid(IMAGECHECK *c, const uint32_t *h)
{
    if (!h[GHG_POI_COUNT])
        return true;
    if (!Claim(c, h[GHG_POIS], (int64_t)c->poi_count * sizeof(KHPOINTOFINTEREST), 16, "points"))
        return false;
    for (int i = 0; i < c->poi_count; i++) {
        const unsigned char *poi = c->base + h[GHG_POIS] + i * sizeof(KHPOINTOFINTEREST);
        if (poi[offsetof(KHPOINTOFINTEREST, joint)] >= c->joint_count)
            return Damaged(c, "point joint");
        if (!NameValid(c, Word(poi + offsetof(KHPOINTOFINTEREST, name))))
            return false;
    }
    return true;
}

static bool LayersValid(IMAGECHECK *c, const uint32_t *h)
{
    int count = h[GHG_LAYER_COUNT] & 0xFF;
    if (!count)
        return true;
    if (!Claim(c, h[GHG_LAYERS], count * (int64_t)sizeof(KHHGOBJLAYER), 4, "layers"))
        return false;
    for (int i = 0; i < count; i++) {
        const unsigned char *layer = c->base + h[GHG_LAYERS] + i * sizeof(KHHGOBJLAYER);
        // The layer's first word is its name; the other four fields are two pairs of a per-joint
        // table and a single object. FixupLayers visits the same five fields, so a field added to
        // one function must be added to the other.
        if (!NameValid(c, Word(layer)) || !RigidValid(c, Word(layer + offsetof(KHHGOBJLAYER, rigid))) ||
            !GobjValid(c, Word(layer + offsetof(KHHGOBJLAYER, skin))) ||
            !RigidValid(c, Word(layer + offsetof(KHHGOBJLAYER, rigid2))) ||
            !GobjValid(c, Word(layer + offsetof(KHHGOBJLAYER, skin2))))
            return false;
    }
    return true;
}

static bool MeshValid(IMAGECHECK *c, uint32_t offset)
{
    if (!Claim(c, offset, sizeof(KHSHADOWMESH), 4, "shadow mesh"))
        return false;
    uint32_t polys = Word(c->base + offset), points = Word(c->base + offset + 4);
    // The polygon count is stored in the word of the first point, so that point must be inside the
    // image before the count can be read.
    if (!Inside(c, points, sizeof(KHSHADOWPOINT), 16))
        return Damaged(c, "shadow points");
    int polygons = ((const KHSHADOWPOINT *)(c->base + points))->word;
    if (polygons < 0 || !Inside(c, polys, polygons * (int64_t)sizeof(KHSHADOWPOLY), 16))
        return Damaged(c, "shadow polygons");
    // The points have no count of their own; their number is the sum over all polygons. Polygons
    // of 4 and 3 points need 7. A mesh with no polygons still needs 1 point, the one that carries
    // the count.
    int64_t used = 0;
    for (int i = 0; i < polygons; i++)
        used += ((const KHSHADOWPOLY *)(c->base + polys))[i].point_count;
    if (!Inside(c, points, used * (int64_t)sizeof(KHSHADOWPOINT), 16) ||
        !KhHGobjShadowMeshValid((const KHSHADOWPOLY *)(c->base + polys), polygons,
                                (const KHSHADOWPOINT *)(c->base + points), used > 0 ? used : 1))
        return Damaged(c, "shadow points");
    return true;
}

static bool ShadowsValid(IMAGECHECK *c, const uint32_t *h)
{
    // The array has no count and ends at an entry whose joint is KHSHADOWDATA_END. Each entry is
    // claimed before it is read, so an array without an end marker stops at the edge of the image.
    for (uint32_t offset = h[GHG_SHADOWS]; offset; offset += sizeof(KHSHADOWVOL)) {
        if (!Claim(c, offset, sizeof(KHSHADOWVOL), 4, "shadow entry"))
            return false;
        KHSHADOWVOL entry;
        memcpy(&entry, c->base + offset, sizeof entry);
        if (entry.joint == KHSHADOWDATA_END)
            return true;
        uint32_t ellipsoids = (uint32_t)(uintptr_t)entry.ellipsoids, cylinders = (uint32_t)(uintptr_t)entry.cylinders,
                 meshes = (uint32_t)(uintptr_t)entry.meshes;
        if (entry.joint >= c->joint_count)
            return Damaged(c, "shadow joint");
        // An ellipsoid takes 48 bytes and a cylinder 64. They hold nothing that is turned into an
        // address, so they are not claimed. An offset with a zero count is not looked at, and
        // FixupShadows stores null for it.
        if ((entry.ellipsoid_count && !Inside(c, ellipsoids, 48 * entry.ellipsoid_count, 16)) ||
            (entry.cylinder_count && !Inside(c, cylinders, 64 * entry.cylinder_count, 16)))
            return Damaged(c, "shadow shapes");
        for (int m = 0; m < entry.mesh_count; m++)
            if (!MeshValid(c, meshes + 8 * m))
                return false;
    }
    return true;
}

static bool CollideValid(IMAGECHECK *c, const uint32_t *h)
{
    uint32_t offset = h[GHG_COLLIDE];
    if (!offset)
        return true;
    if (!Claim(c, offset, 8, 4, "collide data"))
        return false;
    int64_t count = Word(c->base + offset);
    uint32_t entries = Word(c->base + offset + 4);
    // With no entries their offset goes unchecked. FixupCollide still turns it into an address,
    // but its loop then reads nothing through it.
    if (!count)
        return true;
    if (!Claim(c, entries, 8 * count, 4, "collide entries"))
        return false;
    for (int64_t i = 0; i < count; i++) {
        // An entry is 8 bytes and its second word is the offset of its data, with 0 for none.
        uint32_t data = Word(c->base + entries + 8 * i + 4);
        if (data && !Inside(c, data, 1, 1))
            return Damaged(c, "collide entry data");
    }
    return true;
}

static bool TexAnimsValid(IMAGECHECK *c, const uint32_t *h)
{
    int count = (int)h[GHG_TEXANIM_COUNT];
    if (!count)
        return true;
    if (count < 0 || !Claim(c, h[GHG_TEXANIMS], count * (int64_t)sizeof(KHTEXANIM), 4, "texture animations"))
        return Damaged(c, "texture animation count");
    for (int i = 0; i < count; i++) {
        KHTEXANIM anim;
        memcpy(&anim, c->base + h[GHG_TEXANIMS] + i * sizeof(KHTEXANIM), sizeof anim);
        uint32_t frames = (uint32_t)(uintptr_t)anim.frames;
        if (anim.frame_count < 0 || !Claim(c, frames, 2 * (int64_t)anim.frame_count, 2, "texture animation frames"))
            return Damaged(c, "texture animation frames");
        // Frames are texture numbers counted from 0, so the texture count itself is out of range
        // here, unlike in a material.
        for (int f = 0; f < anim.frame_count; f++)
            if (((const unsigned short *)(c->base + frames))[f] >= c->tex_count)
                return Damaged(c, "texture animation frame texture");
        // The field holds a material index, and the unsigned comparison also refuses what would be
        // a negative one. An animation must have a material, so an image without materials cannot
        // hold one.
        if ((uint32_t)(uintptr_t)anim.material >= (uint32_t)c->mtl_count)
            return Damaged(c, "texture animation material");
        // NameValid accepts 0 as "no name", but both names are required here, so zero is refused
        // separately.
        if (!anim.name || !anim.prog_name || !NameValid(c, (uint32_t)(uintptr_t)anim.name) ||
            !NameValid(c, (uint32_t)(uintptr_t)anim.prog_name))
            return Damaged(c, "texture animation name");
    }
    return true;
}

static const char *CheckImage(unsigned char *base, int64_t size)
{
    IMAGECHECK c = {};
    c.base = base;
    c.size = size;
    // One bit per 4-byte word makes one byte per 32 bytes of image, plus one for the remainder. An
    // image of 100 bytes has 25 words and gets 100 / 32 + 1 = 4 bytes, which is room for 32 bits.
    c.claimed = (unsigned char *)KhMemAllocFn((int)(size / 32 + 1), khhgobjimg_path, __LINE__);
    memset(c.claimed, 0, (size_t)(size / 32 + 1));
    const uint32_t *h = (const uint32_t *)base;
    // The object keeps these counts in single bytes, so the check uses the same low byte that the
    // load will use.
    c.joint_count = h[GHG_JOINT_COUNT] & 0xFF;
    c.poi_count = h[GHG_POI_COUNT] & 0xFF;
    c.names = h[GHG_NAMES];
    c.names_size = h[GHG_NAMES_SIZE];
    // The order matters: materials are measured against the texture count, geoms in the layers
    // against the material count, and texture animations against both. The first failure skips the
    // rest. The result of TexAnimsValid can be ignored because c.damage already records it.
    if (c.names && !Inside(&c, c.names, c.names_size, 1))
        Damaged(&c, "name table");
    else if (TexturesValid(&c, h) && MaterialsValid(&c, h) && JointsValid(&c, h) &&
             (!(h[GHG_JOINT_MAP_COUNT] & 0xFF) ||
              MapValid(&c, h[GHG_JOINT_MAP], h[GHG_JOINT_MAP_COUNT] & 0xFF, c.joint_count, "joint map")) &&
             (!h[GHG_POI_MAP_COUNT] || MapValid(&c, h[GHG_POI_MAP], h[GHG_POI_MAP_COUNT] & 0xFF, c.poi_count,
                                                "point map")) &&
             PointsValid(&c, h) && LayersValid(&c, h) && ShadowsValid(&c, h) && CollideValid(&c, h))
        TexAnimsValid(&c, h);
    KhMemFreeFn(c.claimed, khhgobjimg_path, __LINE__);
    return c.damage;
}

// ---- relocation, on a checked image

template <typename T> static T *At(unsigned char *base, uint32_t offset) { return offset ? (T *)(base + offset) : nullptr; }
// The field holds an offset in the space of a pointer and becomes an address, or null for 0. A
// second call on the same field would add the base twice, so each field must be visited exactly
// once.
template <typename T> static void Relocate(unsigned char *base, T **field)
{
    *field = At<T>(base, (uint32_t)(uintptr_t)*field);
}

static void KhGHGFixupGobj(unsigned char *base, KHGOBJ **slot, KHMTL **mtls)
{
    Relocate(base, slot);
    // The body turns next_part, and below it geom->next, before the loop steps along them. Moving
    // those calls, or leaving the body early, would follow a raw offset as if it were an address.
    for (KHGOBJ *part = *slot; part; part = part->next_part) {
        part->next = part->prev = nullptr;
        Relocate(base, &part->geom);
        Relocate(base, &part->next_part);
        for (KHGEOM *geom = part->geom; geom; geom = geom->next) {
            Relocate(base, &geom->next);
            // The field holds an index until this line, so the material table must already contain
            // addresses. FixupTexturesAndMaterials therefore has to run before any layer.
            geom->mtl = mtls[(uintptr_t)geom->mtl];
            Relocate(base, &geom->packet);
            Relocate(base, &geom->skin_chain);
            // This comes after the chain's own address is set, because KhCvtSknInstFix is handed
            // the chain where it finally lies. WriteGeom undoes this step before it copies a
            // chain.
            if (geom->skin_chain)
                KhCvtSknInstFix(geom->skin_chain);
        }
    }
}

static void FixupLayers(unsigned char *base, KHHGOBJ *hgobj)
{
    for (int i = 0; i < hgobj->layer_count; i++) {
        KHHGOBJLAYER *layer = &hgobj->layers[i];
        Relocate(base, &layer->name);
        for (KHGOBJ ***rigid : {&layer->rigid, &layer->rigid2}) {
            Relocate(base, rigid);
            // A layer may lack either table, hence the test of *rigid. The joint count comes from
            // FixupJointsAndPoints, so that must have run first or no entry would be turned.
            for (int j = 0; *rigid && j < hgobj->joint_count; j++)
                KhGHGFixupGobj(base, &(*rigid)[j], hgobj->mtls);
        }
        KhGHGFixupGobj(base, &layer->skin, hgobj->mtls);
        KhGHGFixupGobj(base, &layer->skin2, hgobj->mtls);
    }
}

static void FixupTexturesAndMaterials(unsigned char *base, const uint32_t *h, KHHGOBJ *hgobj)
{
    if (h[GHG_TEXS]) {
        // The ids share the memory of the offset table: 4-byte offsets are replaced by 2-byte ids
        // from the front. Entry 3 is read from bytes 12 to 15 and its id goes to bytes 6 and 7, so
        // entry 4 at byte 16 is still whole. Each offset must be read before its id is stored, as
        // entry 0 overlaps itself.
        hgobj->tex_ids = At<unsigned short>(base, h[GHG_TEXS]);
        hgobj->tex_count = (int)h[GHG_TEX_COUNT];
        // The 16-bit ids overwrite the table behind the entry being read.
        for (int i = 0; i < hgobj->tex_count; i++) {
            uint32_t image = ((const uint32_t *)hgobj->tex_ids)[i];
            hgobj->tex_ids[i] = (unsigned short)KhTexCreateNative(base + image);
        }
    }
    if (!h[GHG_MTLS])
        return;
    hgobj->mtl_count = (int)h[GHG_MTL_COUNT];
    hgobj->mtls = At<KHMTL *>(base, h[GHG_MTLS]);
    for (int i = 0; i < hgobj->mtl_count; i++) {
        Relocate(base, &hgobj->mtls[i]);
        KHMTL *mtl = hgobj->mtls[i];
        // Turns the file's number, counted from 1, into the id just created: 2 takes tex_ids[1].
        // Zero stays zero and means no texture.
        if (mtl->tid)
            mtl->tid = (short)hgobj->tex_ids[mtl->tid - 1];
        mtl->linkmtl = nullptr; // an address of the writer's memory
        KhMtlAdd(mtl);
        // A read event that returns true takes the place of the default update. KhMtlUpdate runs
        // when no event is set or when it returns false.
        if (!KhMtlReadEvent || !KhMtlReadEvent(mtl))
            KhMtlUpdate(mtl);
    }
}

static void FixupJointsAndPoints(unsigned char *base, const uint32_t *h, KHHGOBJ *hgobj)
{
    hgobj->names = At<char>(base, h[GHG_NAMES]);
    hgobj->names_size = (int)h[GHG_NAMES_SIZE];
    hgobj->joint_count = (unsigned char)h[GHG_JOINT_COUNT];
    hgobj->joints = At<KHJOINT>(base, h[GHG_JOINTS]);
    hgobj->rest_mtx = At<KHMTX>(base, h[GHG_REST]);
    hgobj->inv_bind_mtx = At<KHMTX>(base, h[GHG_INV_BIND]);
    hgobj->joint_map_count = (unsigned char)h[GHG_JOINT_MAP_COUNT];
    hgobj->joint_map = At<unsigned char>(base, h[GHG_JOINT_MAP]);
    for (int i = 0; i < hgobj->joint_count; i++)
        Relocate(base, &hgobj->joints[i].name);
    // When there is no map or no points, the fields keep the zeros that KhGHGRead put into the
    // object.
    if (h[GHG_POI_MAP_COUNT]) {
        hgobj->poi_map_count = (unsigned char)h[GHG_POI_MAP_COUNT];
        hgobj->poi_map = At<unsigned char>(base, h[GHG_POI_MAP]);
    }
    if (h[GHG_POI_COUNT]) {
        hgobj->poi_count = (unsigned char)h[GHG_POI_COUNT];
        hgobj->pois = At<KHPOINTOFINTEREST>(base, h[GHG_POIS]);
        for (int i = 0; i < hgobj->poi_count; i++)
            Relocate(base, &hgobj->pois[i].name);
    }
}

static void FixupCollide(unsigned char *base, const uint32_t *h, KHHGOBJ *hgobj)
{
    hgobj->collide = At<KHCOLLIDEDATA>(base, h[GHG_COLLIDE]);
    if (!hgobj->collide)
        return;
    Relocate(base, &hgobj->collide->entries);
    for (unsigned int i = 0; hgobj->collide->entries && i < hgobj->collide->count; i++)
        Relocate(base, &hgobj->collide->entries[i].data);
}

static void FixupShadows(unsigned char *base, const uint32_t *h, KHHGOBJ *hgobj)
{
    hgobj->shadows = At<KHSHADOWVOL>(base, h[GHG_SHADOWS]);
    for (KHSHADOWVOL *entry = hgobj->shadows; entry && entry->joint != KHSHADOWDATA_END; entry++) {
        // Offsets with a zero count were not checked, so they become null instead of an address.
        // The end marker stops the loop and its own fields are left as they are.
        entry->ellipsoids = entry->ellipsoid_count ? At<KHSHADOWELLIPSOID>(base, (uint32_t)(uintptr_t)entry->ellipsoids) : nullptr;
        entry->cylinders = entry->cylinder_count ? At<KHSHADOWCYLINDER>(base, (uint32_t)(uintptr_t)entry->cylinders) : nullptr;
        entry->meshes = entry->mesh_count ? At<KHSHADOWMESH>(base, (uint32_t)(uintptr_t)entry->meshes) : nullptr;
        for (int m = 0; m < entry->mesh_count; m++) {
            Relocate(base, &entry->meshes[m].polys);
            Relocate(base, &entry->meshes[m].points);
        }
    }
}

// Environments go at the local cursor, 16-byte aligned.
static void FixupTexAnims(unsigned char *base, const uint32_t *h, KHHGOBJ *hgobj, unsigned char **local)
{
    int count = (int)h[GHG_TEXANIM_COUNT];
    if (!count)
        return;
    KHTEXANIM *anims = At<KHTEXANIM>(base, h[GHG_TEXANIMS]);
    hgobj->texanim_count = count;
    hgobj->texanims = anims;
    for (int i = 0; i < count; i++) {
        KHTEXANIM *anim = &anims[i];
        anim->next = anim->prev = nullptr;
        anim->flags &= ~KHTEXANIM_ENGINE;
        Relocate(base, &anim->frames);
        // Each frame changes from an index into tex_ids to the texture id itself, so the textures
        // must have been created first. The index is read as unsigned, as in the check.
        for (int f = 0; f < anim->frame_count; f++)
            anim->frames[f] = (short)hgobj->tex_ids[(unsigned short)anim->frames[f]];
        anim->material = hgobj->mtls[(uintptr_t)anim->material];
        Relocate(base, &anim->name);
        Relocate(base, &anim->prog_name);
        *local = Align16(*local);
        // The program is looked up by name, so prog_name must already be an address, and the
        // material and the frames must be final too. The environment is taken from the local
        // cursor, for which KhGHGRead has checked the room.
        anim->env = KhTexAnimEnvCreate((void **)local, anim->material, anim->frames, KhTexAnimProgFind(anim->prog_name));
        anim->env->frame_count = anim->frame_count;
    }
    // Links the array in file order, leaving the first prev and the last next null. The list is
    // handed over in one call only when every animation is complete.
    for (int i = 0; i + 1 < count; i++) {
        anims[i].next = &anims[i + 1];
        anims[i + 1].prev = &anims[i];
    }
    KhTexAnimAddList(anims);
}

// Copies the bits of the header words as they are; a plain assignment would convert them as
// integers. Each box corner takes three words in a row.
static void ReadBounds(const uint32_t *h, KHHGOBJ *hgobj)
{
    memcpy(&hgobj->scale, &h[GHG_SCALE], 4);
    memcpy(&hgobj->sphere_radius, &h[GHG_SPHERE_RADIUS], 4);
    memcpy(&hgobj->sphere_y, &h[GHG_SPHERE_Y], 4);
    memcpy(&hgobj->box_min, &h[GHG_BOX_MIN], 12);
    memcpy(&hgobj->box_max, &h[GHG_BOX_MAX], 12);
    memcpy(&hgobj->cyl_y, &h[GHG_CYL_Y], 4);
    memcpy(&hgobj->cyl_height, &h[GHG_CYL_HEIGHT], 4);
    memcpy(&hgobj->cyl_radius, &h[GHG_CYL_RADIUS], 4);
}

// Where the cursor may go: the skinning buffer's end when it lies inside.
static unsigned char *BufferEnd(const unsigned char *cursor)
{
    // A cursor exactly at the end still counts as inside and leaves no room. Null means the limit
    // is unknown, and then the caller must provide enough space.
    if (skinbuffer_base && cursor >= skinbuffer_base && cursor <= skinbuffer_base + skinbuffer_size)
        return skinbuffer_base + skinbuffer_size;
    return nullptr;
}

static int64_t LoadImage(unsigned char *base, const unsigned char *end, const char *name)
{
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file)
        return 0;
    // Negative when aligning the base has moved it past the end; the comparison below then refuses
    // the file. The result is 0 both for a file that cannot be opened and for one that does not
    // fit, and the file is closed in either case once it was open.
    int64_t room = end ? end - base : LOAD_LIMIT;
    int64_t need = KhPPGetSize(file);
    // A packed file unpacks with slack behind its data.
    int64_t slack = need != KhFileOpenSize(file) ? KHPP_SLACK : 0;
    int loaded = 0;
    if (need > 0 && need + slack <= room)
        loaded = KhPPLoadBuffer(file, base, (int)std::min<int64_t>(room, LOAD_LIMIT));
    else
        KhDebugMsgProlog(khhgobjimg_path, __LINE__)("KhGHGRead : %s does not fit the buffer", name);
    KhFileClose(file);
    return loaded;
}

// Loads at the cursor and returns an object that lives in the same buffer, behind the image. The
// cursor moves only on success, past the image, the object and the animation environments. On
// failure the result is null and the cursor is unchanged, though the bytes behind it may have been
// overwritten. The buffer must stay in place as long as the object is used, since its pointers
// lead into it.
KHHGOBJ *KhGHGRead(unsigned char **cursor, const char *name)
{
    // The base must be a multiple of 16, because the checks test the alignment of offsets and that
    // carries over to addresses only from an aligned base.
    unsigned char *base = Align16(*cursor);
    const unsigned char *end = BufferEnd(*cursor);
    int64_t loaded = LoadImage(base, end, name);
    if (loaded == 0)
        return nullptr;
    // The header must be fully loaded before any of its words is read below.
    if (loaded < KHGHG_HEADER_BYTES) {
        KhWarningProlog(khhgobjimg_path, __LINE__)("KhGHGRead : damaged file %s (%s)", name, "image size");
        return nullptr;
    }
    const uint32_t *h = (const uint32_t *)base;
    int version = (int)h[GHG_VERSION];
    if (version < ghg_version)
        KhErrorProlog(khhgobjimg_path, __LINE__)(
            "GHG file is out of date - needs to be reconverted (FILE VER:%d SYS VER:%d)", version, ghg_version);
    if (version > ghg_version)
        KhErrorProlog(khhgobjimg_path, __LINE__)(
            "GHG loader is out of date - need newer 3d system (FILE VER:%d SYS VER:%d)", version, ghg_version);
    int64_t size = h[GHG_SIZE];
    const char *damage = size < KHGHG_HEADER_BYTES || size > loaded ? "image size" : CheckImage(base, size);
    if (damage) {
        KhWarningProlog(khhgobjimg_path, __LINE__)("KhGHGRead : damaged file %s (%s)", name, damage);
        return nullptr;
    }
    KhDebugMsgProlog(khhgobjimg_path, __LINE__)("Reading %s", name);
    // The object goes to the first 16-byte boundary behind the image: an image of 1000 bytes puts
    // it 1008 bytes after the base. Loaded bytes beyond the stated size may be overwritten.
    KHHGOBJ *hgobj = (KHHGOBJ *)Align16(base + size);
    const unsigned char *limit = end ? end : (const unsigned char *)UINTPTR_MAX;
    // The room for the object and all environments is tested before the fixups begin. From there
    // on textures, materials and animations are registered with the engine, and there is no path
    // that takes them back.
    if ((const unsigned char *)(hgobj + 1) > limit ||
        Align16((unsigned char *)(hgobj + 1)) + (int64_t)h[GHG_TEXANIM_COUNT] * Align16((int64_t)sizeof(KHTEXANIMENV)) >
            limit) {
        KhDebugMsgProlog(khhgobjimg_path, __LINE__)("KhGHGRead : %s does not fit the buffer", name);
        return nullptr;
    }
    // The fixups leave the fields of absent parts alone, so these must start as zero.
    memset(hgobj, 0, sizeof *hgobj);
    // Marks the object as part of an image, which makes KhGHGWrite refuse it.
    hgobj->in_image = 1;
    unsigned char *local = (unsigned char *)(hgobj + 1);
    // Textures and materials come first because geoms and animations look them up, and joints come
    // before layers because the rigid tables are as long as the joint count. The header is read
    // throughout, so it must not be overwritten until the end.
    FixupTexturesAndMaterials(base, h, hgobj);
    FixupJointsAndPoints(base, h, hgobj);
    hgobj->layer_count = (unsigned char)h[GHG_LAYER_COUNT];
    hgobj->layers = hgobj->layer_count ? At<KHHGOBJLAYER>(base, h[GHG_LAYERS]) : nullptr;
    FixupLayers(base, hgobj);
    ReadBounds(h, hgobj);
    FixupCollide(base, h, hgobj);
    FixupTexAnims(base, h, hgobj, &local);
    FixupShadows(base, h, hgobj);
    local = Align16(local);
    // The figure is taken from the old cursor, so it includes the bytes skipped to align the base.
    KhDebugMsgProlog(khhgobjimg_path, __LINE__)("Read %s Used %d bytes", name, (int)(local - *cursor));
    *cursor = local;
    return hgobj;
}

// ---- the writer

typedef struct IMAGEWRITER {
    unsigned char *base;
    // The capacity of the buffer and the offset of its first free byte. The latter starts behind
    // the header, so no piece can have offset 0.
    int64_t size, used;
    // Once set it stays set, and the file is not written.
    bool overflow;
} IMAGEWRITER;

// Room for bytes at the next multiple of alignment; its offset, or 0 when
// the work buffer is full.
static uint32_t Put(IMAGEWRITER *w, const void *data, int64_t bytes, int alignment)
{
    // With 130 bytes used and an alignment of 16 the piece goes to 144, and the gap stays zero
    // because the buffer was cleared. A piece that does not fit leaves used as it was.
    int64_t at = (w->used + alignment - 1) / alignment * alignment;
    if (bytes < 0 || at + bytes > w->size) {
        w->overflow = true;
        return 0;
    }
    // Without data the space is only reserved and reads as zeros, for tables and records that are
    // filled in once the offsets of their parts are known.
    if (data)
        memcpy(w->base + at, data, (size_t)bytes);
    w->used = at + bytes;
    return (uint32_t)at;
}

static void PutWord(IMAGEWRITER *w, uint32_t offset, uint32_t value)
{
    // Offset 0 means there is no field to fill, as for the first part of a list. After an overflow
    // offsets may be derived from a failed Put, so nothing more is stored.
    if (offset && !w->overflow)
        memcpy(w->base + offset, &value, 4);
}

// The name must point into hgobj->names, since its distance from the start of that table is kept:
// 12 bytes into a table written at 400 gives 412. The table must be written before any record that
// refers to it.
static uint32_t NameOffset(const KHHGOBJ *hgobj, uint32_t names, const char *name)
{
    return name ? names + (uint32_t)(name - hgobj->names) : 0;
}

static uint32_t WriteGeom(IMAGEWRITER *w, const KHHGOBJ *hgobj, const KHGEOM *geom)
{
    KHGHGGEOM record = {0, 0, 0, 0};
    for (int i = 0; i < hgobj->mtl_count; i++)
        if (hgobj->mtls[i] == geom->mtl)
            record.mtl_index = i;
    // The record is reserved ahead of its packet and chain and filled in at the end, when their
    // offsets are known. Its first word stays 0 until KhGHGWriteGobj stores the next geom there.
    uint32_t at = Put(w, nullptr, sizeof record, 4);
    if (geom->packet)
        record.packet = Put(w, geom->packet, geom->packet_size, 16);
    if (geom->skin_chain) {
        // The live chain is put into its file form, copied and restored, so the object must not be
        // in use meanwhile even though it is passed as const. An overflow in Put does not skip the
        // restoring call.
        KhCvtSknInstUnFix(geom->skin_chain);
        record.skin_chain = Put(w, geom->skin_chain, geom->packet_size, 16);
        KhCvtSknInstFix(geom->skin_chain);
    }
    if (at && !w->overflow)
        memcpy(w->base + at, &record, sizeof record);
    return at;
}

static uint32_t KhGHGWriteGobj(IMAGEWRITER *w, const KHHGOBJ *hgobj, const KHGOBJ *gobj)
{
    uint32_t first = 0, previous_next = 0;
    for (const KHGOBJ *part = gobj; part; part = part->next_part) {
        KHGOBJ record;
        memcpy(&record, part, KHGHG_PART_BYTES);
        record.next = record.prev = nullptr;
        record.faceon_geom = nullptr;
        record.geom = nullptr;
        record.next_part = nullptr;
        uint32_t at = Put(w, &record, KHGHG_PART_BYTES, 4);
        if (!first)
            first = at;
        PutWord(w, previous_next, at);
        // Remembers where the link of this part lies, so the next round can fill it with the
        // offset of the following part. For the first part it was 0 and PutWord did nothing.
        previous_next = at + offsetof(KHGOBJ, next_part);
        // Starts at the part's geom field and then moves to each geom written, whose first word is
        // its link. With geoms at 300 and 340 the part gets 300 and the word at 300 gets 340; the
        // last link stays 0.
        uint32_t geom_field = at + offsetof(KHGOBJ, geom);
        for (const KHGEOM *geom = part->geom; geom; geom = geom->next) {
            uint32_t g = WriteGeom(w, hgobj, geom);
            PutWord(w, geom_field, g);
            geom_field = g;
        }
    }
    return first;
}

static uint32_t WriteRigid(IMAGEWRITER *w, const KHHGOBJ *hgobj, KHGOBJ *const *rigid)
{
    if (!rigid)
        return 0;
    // The cleared table already says "no object" for every joint, so only joints with one are
    // filled in.
    uint32_t table = Put(w, nullptr, 4 * (int64_t)hgobj->joint_count, 4);
    for (int j = 0; j < hgobj->joint_count; j++)
        if (rigid[j])
            PutWord(w, table + 4 * j, KhGHGWriteGobj(w, hgobj, rigid[j]));
    return table;
}

static void WriteTextures(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    h[GHG_TEX_COUNT] = (uint32_t)hgobj->tex_count;
    if (!hgobj->tex_count)
        return;
    h[GHG_TEXS] = Put(w, nullptr, 4 * (int64_t)hgobj->tex_count, 4);
    for (int i = 0; i < hgobj->tex_count && !w->overflow; i++) {
        // A Put of 0 bytes only aligns the position. The texture is then written straight into the
        // buffer with all the remaining room on offer, and used is moved on by the length
        // returned.
        uint32_t at = Put(w, nullptr, 0, 16);
        int bytes = KhTexRecoverNativeData(hgobj->tex_ids[i], w->base + at, (int)(w->size - at));
        w->used = at + bytes;
        PutWord(w, h[GHG_TEXS] + 4 * i, at);
    }
}

static void WriteMaterials(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    h[GHG_MTL_COUNT] = (uint32_t)hgobj->mtl_count;
    if (!hgobj->mtl_count)
        return;
    h[GHG_MTLS] = Put(w, nullptr, 4 * (int64_t)hgobj->mtl_count, 4);
    for (int i = 0; i < hgobj->mtl_count; i++) {
        KHMTL mtl;
        memcpy((void *)&mtl, hgobj->mtls[i], sizeof mtl);
        // The reverse of the step on load: with ids 7 and 9 in the table, a material with id 9
        // gets number 2. Zero remains for an untextured material.
        int index = 0;
        for (int t = 0; t < hgobj->tex_count && mtl.tid; t++)
            if (hgobj->tex_ids[t] == (unsigned short)mtl.tid)
                index = t + 1;
        mtl.tid = index;
        // These pointers are addresses of the running program and mean nothing in a file. They are
        // cleared in a copy, so the live material is untouched.
        mtl.next = mtl.prev = mtl.specref = mtl.linkmtl = nullptr;
        mtl.uvdata = nullptr;
        mtl.rstream.base = mtl.rstream.ptr = nullptr;
        mtl.rstream.mtl = nullptr;
        PutWord(w, h[GHG_MTLS] + 4 * i, Put(w, &mtl, sizeof mtl, 16));
    }
}

static void WriteJoints(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    int count = hgobj->joint_count;
    h[GHG_JOINT_COUNT] = (uint32_t)count;
    h[GHG_JOINT_MAP_COUNT] = hgobj->joint_map_count;
    if (!count)
        return;
    h[GHG_JOINTS] = Put(w, hgobj->joints, count * (int64_t)sizeof(KHJOINT), 16);
    // The joints were copied whole, live name pointers included, so each name field in the copy is
    // overwritten with its offset here.
    for (int i = 0; i < count; i++)
        PutWord(w, h[GHG_JOINTS] + i * sizeof(KHJOINT) + offsetof(KHJOINT, name),
                NameOffset(hgobj, h[GHG_NAMES], hgobj->joints[i].name));
    h[GHG_REST] = Put(w, hgobj->rest_mtx, count * (int64_t)sizeof(KHMTX), 16);
    h[GHG_INV_BIND] = Put(w, hgobj->inv_bind_mtx, count * (int64_t)sizeof(KHMTX), 16);
    h[GHG_JOINT_MAP] = Put(w, hgobj->joint_map, hgobj->joint_map_count, 4);
}

static void WritePoints(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    h[GHG_POI_COUNT] = hgobj->poi_count;
    if (hgobj->poi_count) {
        h[GHG_POIS] = Put(w, hgobj->pois, hgobj->poi_count * (int64_t)sizeof(KHPOINTOFINTEREST), 16);
        for (int i = 0; i < hgobj->poi_count; i++)
            PutWord(w, h[GHG_POIS] + i * sizeof(KHPOINTOFINTEREST) + offsetof(KHPOINTOFINTEREST, name),
                    NameOffset(hgobj, h[GHG_NAMES], hgobj->pois[i].name));
    }
    h[GHG_POI_MAP_COUNT] = hgobj->poi_map_count;
    if (hgobj->poi_map_count)
        h[GHG_POI_MAP] = Put(w, hgobj->poi_map, hgobj->poi_map_count, 4);
}

static void WriteLayers(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    h[GHG_LAYER_COUNT] = hgobj->layer_count;
    if (!hgobj->layer_count)
        return;
    h[GHG_LAYERS] = Put(w, nullptr, hgobj->layer_count * (int64_t)sizeof(KHHGOBJLAYER), 4);
    for (int i = 0; i < hgobj->layer_count; i++) {
        const KHHGOBJLAYER *layer = &hgobj->layers[i];
        // The layer records are reserved first and the objects follow behind them. Each field is
        // filled when its object has been written, and the absent ones keep 0.
        uint32_t at = h[GHG_LAYERS] + i * (uint32_t)sizeof(KHHGOBJLAYER);
        PutWord(w, at, NameOffset(hgobj, h[GHG_NAMES], layer->name));
        PutWord(w, at + offsetof(KHHGOBJLAYER, rigid), WriteRigid(w, hgobj, layer->rigid));
        if (layer->skin)
            PutWord(w, at + offsetof(KHHGOBJLAYER, skin), KhGHGWriteGobj(w, hgobj, layer->skin));
        PutWord(w, at + offsetof(KHHGOBJLAYER, rigid2), WriteRigid(w, hgobj, layer->rigid2));
        if (layer->skin2)
            PutWord(w, at + offsetof(KHHGOBJLAYER, skin2), KhGHGWriteGobj(w, hgobj, layer->skin2));
        KhDebugMsgProlog(khhgobjimg_path, __LINE__)("Written Layer(%d) %d", i, (int)w->used);
    }
}

static void WriteCollide(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    const KHCOLLIDEDATA *collide = hgobj->collide;
    if (!collide)
        return;
    // The length comes from the memory block header directly in front of the data, so collide must
    // point to the start of its own allocation. The block is copied in one piece, and its entries
    // and their data must lie within it.
    int size = ((const KHMEMBLKHDR *)collide - 1)->size;
    uint32_t at = Put(w, collide, size, 4);
    h[GHG_COLLIDE] = at;
    const unsigned char *block = (const unsigned char *)collide;
    if (!collide->entries)
        return;
    // Distances within the block are kept: entries that start 8 bytes into a block written at 512
    // get offset 520. The same holds for the data of each entry.
    uint32_t entries = at + (uint32_t)((const unsigned char *)collide->entries - block);
    PutWord(w, at + 4, entries);
    for (unsigned int i = 0; i < collide->count; i++) {
        const unsigned char *data = (const unsigned char *)collide->entries[i].data;
        PutWord(w, entries + 8 * i + 4, data ? at + (uint32_t)(data - block) : 0);
    }
}

static void WriteTexAnims(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    int count = hgobj->texanim_count;
    h[GHG_TEXANIM_COUNT] = (uint32_t)count;
    if (!count)
        return;
    h[GHG_TEXANIMS] = Put(w, nullptr, count * (int64_t)sizeof(KHTEXANIM), 4);
    for (int i = 0; i < count && !w->overflow; i++) {
        const KHTEXANIM *anim = &hgobj->texanims[i];
        // Starts from zeros, so the environment and the list links do not reach the file.
        // FixupTexAnims makes new ones on load.
        KHTEXANIM record = {};
        record.frame_count = anim->frame_count;
        record.flags = anim->flags & ~KHTEXANIM_ENGINE;
        uint32_t frames = Put(w, nullptr, 2 * (int64_t)anim->frame_count, 2);
        for (int f = 0; f < anim->frame_count && !w->overflow; f++) {
            unsigned short index = 0;
            for (int t = 0; t < hgobj->tex_count; t++)
                if (hgobj->tex_ids[t] == (unsigned short)anim->frames[f])
                    index = (unsigned short)t;
            memcpy(w->base + frames + 2 * f, &index, 2);
        }
        // Pointer fields carry plain numbers in the file: an offset for the frames and names, an
        // index for the material. Relocation and the material lookup on load turn them back.
        record.frames = (short *)(uintptr_t)frames;
        for (int m = 0; m < hgobj->mtl_count; m++)
            if (hgobj->mtls[m] == anim->material)
                record.material = (KHMTL *)(uintptr_t)m;
        record.name = (char *)(uintptr_t)NameOffset(hgobj, h[GHG_NAMES], anim->name);
        record.prog_name = (char *)(uintptr_t)NameOffset(hgobj, h[GHG_NAMES], anim->prog_name);
        if (!w->overflow)
            memcpy(w->base + h[GHG_TEXANIMS] + i * sizeof(KHTEXANIM), &record, sizeof record);
    }
}

static uint32_t WriteMeshes(IMAGEWRITER *w, const KHSHADOWVOL *entry)
{
    uint32_t table = Put(w, nullptr, 8 * (int64_t)entry->mesh_count, 4);
    for (int m = 0; m < entry->mesh_count; m++) {
        const KHSHADOWMESH *mesh = &entry->meshes[m];
        // The polygon count and the number of points are found just as in MeshValid, including the
        // single point kept for a mesh without polygons. The two must stay in step.
        int polygons = mesh->points[0].word;
        int64_t used = 0;
        for (int i = 0; i < polygons; i++)
            used += mesh->polys[i].point_count;
        PutWord(w, table + 8 * m, Put(w, mesh->polys, polygons * (int64_t)sizeof(KHSHADOWPOLY), 16));
        PutWord(w, table + 8 * m + 4, Put(w, mesh->points, (used > 0 ? used : 1) * (int64_t)sizeof(KHSHADOWPOINT), 16));
    }
    return table;
}

static void WriteShadows(IMAGEWRITER *w, const KHHGOBJ *hgobj, uint32_t *h)
{
    if (!hgobj->shadows)
        return;
    // Counts up to the end marker, which the array must therefore have. One more entry is reserved
    // so that the marker is written as well.
    int count = 0;
    while (hgobj->shadows[count].joint != KHSHADOWDATA_END)
        count++;
    uint32_t entries = Put(w, nullptr, (count + 1) * (int64_t)sizeof(KHSHADOWVOL), 4);
    h[GHG_SHADOWS] = entries;
    for (int i = 0; i <= count && !w->overflow; i++) {
        const KHSHADOWVOL *entry = &hgobj->shadows[i];
        KHSHADOWVOL record = *entry;
        record.ellipsoids = (KHSHADOWELLIPSOID *)(uintptr_t)(
            entry->ellipsoid_count ? Put(w, entry->ellipsoids, 48 * entry->ellipsoid_count, 16) : 0);
        record.cylinders = (KHSHADOWCYLINDER *)(uintptr_t)(
            entry->cylinder_count ? Put(w, entry->cylinders, 64 * entry->cylinder_count, 16) : 0);
        record.meshes = (KHSHADOWMESH *)(uintptr_t)(entry->mesh_count ? WriteMeshes(w, entry) : 0);
        // The last entry is replaced by a plain end marker with zero counts, whatever else the
        // live one holds.
        if (i == count)
            record = {nullptr, nullptr, nullptr, 0, 0, 0, KHSHADOWDATA_END};
        if (!w->overflow)
            memcpy(w->base + entries + i * sizeof(KHSHADOWVOL), &record, sizeof record);
    }
}

static void Written(const IMAGEWRITER *w, const char *what)
{
    KhDebugMsgProlog(khhgobjimg_path, __LINE__)("Written %s %d", what, (int)w->used);
}

// Builds the whole image in a temporary buffer of work_size bytes and writes the file in one go.
// It returns nothing: failures are seen only as warnings, and a work_size that does not exceed the
// header ends the call silently.
void KhGHGWrite(const KHHGOBJ *hgobj, const char *name, int work_size)
{
    if (hgobj->in_image) {
        KhWarningProlog(khhgobjimg_path, __LINE__)("KhGHGWrite : %s : an image object cannot be written", name);
        return;
    }
    unsigned char *buffer = work_size > KHGHG_HEADER_BYTES
                                ? (unsigned char *)KhMemAllocFn(work_size, khhgobjimg_path, __LINE__)
                                : nullptr;
    if (!buffer)
        return;
    // Reserved tables, absent fields and alignment gaps all rely on being zero.
    memset(buffer, 0, (size_t)work_size);
    IMAGEWRITER w = {buffer, work_size, (int64_t)KHGHG_HEADER_BYTES, false};
    uint32_t h[KHGHG_HEADER_WORDS] = {};
    h[GHG_VERSION] = (uint32_t)ghg_version;
    memcpy(&h[GHG_SCALE], &hgobj->scale, 4);
    WriteTextures(&w, hgobj, h);
    Written(&w, "Textures");
    WriteMaterials(&w, hgobj, h);
    Written(&w, "Materials");
    if (hgobj->names) {
        // The names go out before joints, points, layers and animations, because NameOffset needs
        // the table's offset in the header to compute theirs.
        h[GHG_NAMES] = Put(&w, hgobj->names, hgobj->names_size, 4);
        h[GHG_NAMES_SIZE] = (uint32_t)hgobj->names_size;
    }
    Written(&w, "String");
    WriteJoints(&w, hgobj, h);
    Written(&w, "Joints");
    WritePoints(&w, hgobj, h);
    Written(&w, "Points of interest");
    WriteLayers(&w, hgobj, h);
    WriteCollide(&w, hgobj, h);
    WriteTexAnims(&w, hgobj, h);
    Written(&w, "animated textures");
    WriteShadows(&w, hgobj, h);
    Written(&w, "shadow data");
    // Copies neighbouring fields together: radius and y of the sphere, then both box corners, then
    // the three cylinder values. This needs the same order, without gaps, in the object and in the
    // header words; ReadBounds copies them one at a time.
    memcpy(&h[GHG_SPHERE_RADIUS], &hgobj->sphere_radius, 8);
    memcpy(&h[GHG_BOX_MIN], &hgobj->box_min, 24);
    memcpy(&h[GHG_CYL_Y], &hgobj->cyl_y, 12);
    h[GHG_SIZE] = (uint32_t)w.used;
    // The header is built apart and copied last, when all offsets and the final size are known.
    memcpy(buffer, h, sizeof h);
    // After an overflow the file is not opened at all, so an existing file of that name is left as
    // it was.
    KHFILE file = w.overflow ? 0 : KhFileOpen(name, KHFILE_WRITE);
    if (w.overflow)
        KhWarningProlog(khhgobjimg_path, __LINE__)("KhGHGWrite : %s does not fit %d bytes", name, work_size);
    if (file) {
        KhFileWrite(file, buffer, (int)w.used);
        KhFileClose(file);
    }
    KhMemFreeFn(buffer, khhgobjimg_path, __LINE__);
}
