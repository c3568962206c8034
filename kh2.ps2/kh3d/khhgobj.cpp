// Hierarchical objects from model files: the HGOF block file read piece by
// piece to the heap with its geometry converted on the way, the cut-scene
// form of the body reader, destruction, and the bounding-volume tests.
// Every count is checked against its block and every index against its
// table; a damaged file is released whole and refused.
#include "kh3d/khhgobj.h"

#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khreadchk.h"
#include "kh3d/khscenefile.h"
#include "kh3d/khsceneids.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khplane.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

static const char khhgobj_path[] = "..\\kh2.ps2\\kh3d\\khhgobj";

// Bytes a record takes in the file, which differ from its size in memory. A joint is flags, three
// matrices, pivot, parent and name reference: 1 + 192 + 12 + 1 + 4 = 210. A point is joint, matrix
// and name reference: 1 + 64 + 4 = 69.
enum { JOINT_BYTES = 1 + 3 * 64 + 12 + 1 + 4, POINT_BYTES = 1 + 64 + 4 };

// Release after a refused read walks pointers that were not filled in yet and takes them as null,
// so this memory has to arrive zeroed.
static void *Alloc(int64_t size, int line)
{
    return KhReadAlloc(size, khhgobj_path, line);
}

static void Free(void *data, int line)
{
    KhReadFree(data, khhgobj_path, line);
}

// Serves the shadow arrays, where a failed allocation is reported with the caller's message; the
// other readers use Alloc directly.
static void *AllocOrHalt(int64_t size, const char *message, int line)
{
    void *data = Alloc(size, line);
    if (!data)
        KhErrorProlog(khhgobj_path, line)("%s", message);
    return data;
}

// With limit 3 the entries 0, 1, 2 and 255 pass and 3 fails. The limits come from byte counts, so
// a real index ends at 254 and cannot be mistaken for 255.
static bool MapValid(const unsigned char *map, int count, int limit)
{
    for (int i = 0; i < count; i++)
        if (map[i] != KHHGOBJ_NONE && map[i] >= limit)
            return false;
    return true;
}

// Offset + 1 in the name table; 0 is no name.
static bool ReadName(KHFILE file, const KHHGOBJ *hgobj, char **name)
{
    // Reference 1 is the name at offset 0. A zero reference leaves *name as it was, which is null
    // in a new record.
    int reference = KhFileReadInt(file);
    if (reference == 0)
        return true;
    int offset = reference - 1;
    // The name must also end inside the table, or a later string read would run past it. The
    // result points into the table, so the table has to be read before the names and live as long
    // as the record.
    if (!hgobj->names || offset < 0 || offset >= hgobj->names_size ||
        !memchr(hgobj->names + offset, 0, hgobj->names_size - offset))
        return KhReadDamaged("name reference");
    *name = hgobj->names + offset;
    return true;
}

// The polygon count in the first point's word and the points the polygons
// use must lie within the arrays stored.
bool KhHGobjShadowMeshValid(const KHSHADOWPOLY *polys, int64_t poly_count, const KHSHADOWPOINT *points,
                            int64_t point_count)
{
    // The polygon count is stored in points[0], so a mesh without points has no count to read and
    // is refused.
    if (point_count < 1)
        return false;
    int polygons = points[0].word;
    if (polygons < 0 || polygons > poly_count)
        return false;
    // Summed in 64 bits so that large counts cannot wrap and pass. Polygons of 4 and 3 points need
    // 7 stored points; with 6 the mesh fails. When the polygon count is 0 the loop does not run,
    // so polys may be null.
    int64_t used = 0;
    for (int i = 0; i < polygons; i++) {
        if (polys[i].point_count < 0)
            return false;
        used += polys[i].point_count;
    }
    return used <= point_count;
}

// ---- the HGO0 body

void KhHGobjDestroyGeometry(KHGOBJ *gobj)
{
    // The link is saved first because KhGobjDestroy releases the part that holds it. The cntrl
    // blocks are freed here and cleared, so the destroy call finds no stale address. A null gobj
    // is accepted and does nothing.
    while (gobj) {
        KHGOBJ *next = gobj->next_part;
        for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
            Free(geom->cntrl, __LINE__);
            geom->cntrl = nullptr;
        }
        KhGobjDestroy(gobj);
        gobj = next;
    }
}

// Walks the geoms of the whole part chain and checks both places that hold joint numbers: the skin
// list and the three joint slots of each vertex weight. A slot is checked whatever its weight, so
// unused slots need a valid joint too.
static bool SkinJointsValid(const KHGOBJ *gobj, int joint_count)
{
    for (; gobj; gobj = gobj->next_part)
        for (const KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
            for (const KHSKIN *skin = (const KHSKIN *)geom->skins; skin; skin = skin->next)
                for (int j = 0; j < skin->joint_count; j++)
                    if (skin->joints[j] < 0 || skin->joints[j] >= joint_count)
                        return false;
            const KHSKINWEIGHT *weights = (const KHSKINWEIGHT *)geom->skin_weights;
            for (int v = 0; weights && v < geom->vtx_count; v++)
                for (int k = 0; k < 3; k++)
                    if (weights[v].joint[k] >= joint_count)
                        return false;
        }
    return true;
}

// The result goes into the caller's slot before it is checked, so geometry that fails is still
// reachable from the record and is freed with it. Materials must be read by now, since the
// conversion is given the material table.
static bool ReadGeometry(KHFILE file, KHHGOBJ *hgobj, KHGOBJ **gobj)
{
    *gobj = ReadKhIFFGeom(file, hgobj->mtls, hgobj->mtl_count);
    if (khscene_damage || !*gobj)
        return KhReadDamaged("layer geometry");
    // The readers use KhReadDamaged as a false value: it notes the reason and its result makes the
    // whole expression fail.
    return SkinJointsValid(*gobj, hgobj->joint_count) || KhReadDamaged("skin joint");
}

// One byte tells whether the set exists, then one byte per joint whether that joint has geometry.
// The caller must have checked that the first byte is there. Without a set the table stays null; a
// joint without geometry keeps a null entry.
static bool ReadRigid(KHFILE file, KHHGOBJ *hgobj, KHGOBJ ***rigid)
{
    if (!KhReadByte(file))
        return true;
    *rigid = (KHGOBJ **)Alloc(4 * (int64_t)hgobj->joint_count, __LINE__);
    // The table already hangs on the layer here, so a failure at joint 5 still lets DestroyLayers
    // free the parts of joints 0 to 4.
    for (int j = 0; j < hgobj->joint_count; j++) {
        if (!KhReadFits(file, 1, 1, "rigid flags"))
            return false;
        if (KhReadByte(file) && !ReadGeometry(file, hgobj, &(*rigid)[j]))
            return false;
    }
    return true;
}

// Unlike ReadRigid it checks for its own flag byte, so callers need not.
static bool ReadSkin(KHFILE file, KHHGOBJ *hgobj, KHGOBJ **skin)
{
    if (!KhReadFits(file, 1, 1, "skin flag"))
        return false;
    return !KhReadByte(file) || ReadGeometry(file, hgobj, skin);
}

static bool ReadJoints(KHFILE file, KHHGOBJ *hgobj, int count)
{
    // Checked before anything is allocated: two joints need 420 bytes left in the block.
    if (!KhReadFits(file, count, JOINT_BYTES, "joint count"))
        return false;
    hgobj->joints = (KHJOINT *)Alloc((int64_t)count * sizeof(KHJOINT), __LINE__);
    hgobj->rest_mtx = (KHMTX *)Alloc((int64_t)count * sizeof(KHMTX), __LINE__);
    hgobj->inv_bind_mtx = (KHMTX *)Alloc((int64_t)count * sizeof(KHMTX), __LINE__);
    // Later readers and DestroyLayers take the length of the rigid tables from this count, so it
    // is set before any layer is read.
    hgobj->joint_count = (unsigned char)count;
    for (int i = 0; i < count; i++) {
        KHJOINT *joint = &hgobj->joints[i];
        joint->flags = (unsigned char)KhReadByte(file);
        // The matrices go to arrays of their own, parallel to joints: index i means the same joint
        // in the three of them.
        KhFileRead(file, &hgobj->rest_mtx[i], sizeof(KHMTX));
        KhFileRead(file, &hgobj->inv_bind_mtx[i], sizeof(KHMTX));
        KhFileRead(file, &joint->orient, sizeof(KHMTX));
        KhFileRead(file, &joint->pivot, sizeof(KHVEC));
        // Joint 0 can only be a root, since any parent other than 255 is at least 0 and so
        // refused. Joint 2 may name 0 or 1.
        joint->parent = (unsigned char)KhReadByte(file);
        // Parents come first, so one forward pass poses the tree.
        if (joint->parent != KHHGOBJ_NONE && joint->parent >= i)
            return KhReadDamaged("joint parent");
        if (!ReadName(file, hgobj, &joint->name))
            return false;
    }
    return true;
}

// A count byte followed by that many index bytes. The indices are not checked here; the caller
// runs MapValid once it knows how many joints or points there are.
static bool ReadMap(KHFILE file, unsigned char **map, unsigned char *count, const char *what)
{
    if (!KhReadFits(file, 1, 1, what))
        return false;
    *count = (unsigned char)KhReadByte(file);
    if (!KhReadFits(file, *count, 1, what))
        return false;
    *map = (unsigned char *)Alloc(*count, __LINE__);
    KhFileRead(file, *map, *count);
    return true;
}

static bool ReadLayers(KHFILE file, KHHGOBJ *hgobj)
{
    int count = KhReadByte(file);
    // The smallest layer takes 8 bytes: a 4-byte name reference and four flags, one for each rigid
    // set and skin.
    if (!KhReadFits(file, count, 8, "layer count"))
        return false;
    hgobj->layers = (KHHGOBJLAYER *)Alloc((int64_t)count * sizeof(KHHGOBJLAYER), __LINE__);
    // Set before the loop so that release also covers a layer that was only partly read.
    hgobj->layer_count = (unsigned char)count;
    for (int i = 0; i < count; i++) {
        KHHGOBJLAYER *layer = &hgobj->layers[i];
        // The 5 bytes are the name reference and the first rigid flag, which ReadRigid reads
        // unchecked; the flag of the second set gets its own check for the same reason. The order
        // of the calls is the order in the file.
        if (!KhReadFits(file, 1, 5, "layer") || !ReadName(file, hgobj, &layer->name) ||
            !ReadRigid(file, hgobj, &layer->rigid) || !ReadSkin(file, hgobj, &layer->skin) ||
            !KhReadFits(file, 1, 1, "rigid2 flag") || !ReadRigid(file, hgobj, &layer->rigid2) ||
            !ReadSkin(file, hgobj, &layer->skin2))
            return false;
    }
    return true;
}

static bool ReadPoints(KHFILE file, KHHGOBJ *hgobj)
{
    if (!KhReadFits(file, 1, 1, "point count"))
        return false;
    int count = KhReadByte(file);
    if (!KhReadFits(file, count, POINT_BYTES, "point count"))
        return false;
    hgobj->pois = (KHPOINTOFINTEREST *)Alloc((int64_t)count * sizeof(KHPOINTOFINTEREST), __LINE__);
    hgobj->poi_count = (unsigned char)count;
    for (int i = 0; i < count; i++) {
        KHPOINTOFINTEREST *poi = &hgobj->pois[i];
        poi->joint = (unsigned char)KhReadByte(file);
        // A point must have a real joint. 255 is refused here as well, because joint_count is at
        // most 255.
        if (poi->joint >= hgobj->joint_count)
            return KhReadDamaged("point joint");
        KhFileRead(file, &poi->offset, sizeof(KHMTX));
        if (!ReadName(file, hgobj, &poi->name))
            return false;
    }
    return true;
}

template <typename T> static bool ReadArray(KHFILE file, T **array, int64_t count, const char *what, const char *fail)
{
    // Elements are copied straight from the file, so the layout of T in memory has to match the
    // stored one. The size check also keeps the byte count within the block before it is narrowed
    // to int.
    if (!KhReadFits(file, count, sizeof(T), what))
        return false;
    // An empty array leaves the pointer null and does not reach the halting allocator, which would
    // take a null result for a failure.
    if (count == 0)
        return true;
    *array = (T *)AllocOrHalt(count * (int64_t)sizeof(T), fail, __LINE__);
    KhFileRead(file, *array, (int)(count * (int64_t)sizeof(T)));
    return true;
}

// Stored as polygon count, polygons, point count, points. Both arrays are hung on the mesh as they
// are read, so a mesh refused at the end is still freed with its entry.
static bool ReadMesh(KHFILE file, KHSHADOWMESH *mesh)
{
    if (!KhReadFits(file, 4, 1, "shadow polygons"))
        return false;
    int polys = KhFileReadInt(file);
    if (!ReadArray(file, &mesh->polys, polys, "shadow polygons", "failed to alloc shadow_meshes") ||
        !KhReadFits(file, 4, 1, "shadow points"))
        return false;
    int points = KhFileReadInt(file);
    if (!ReadArray(file, &mesh->points, points, "shadow points", "failed to alloc shadow_meshes"))
        return false;
    return KhHGobjShadowMeshValid(mesh->polys, polys, mesh->points, points) || KhReadDamaged("shadow mesh");
}

static bool ReadShadowEntry(KHFILE file, const KHHGOBJ *hgobj, KHSHADOWVOL *entry)
{
    if (!KhReadFits(file, 1, 1, "shadow entry"))
        return false;
    entry->ellipsoid_count = (unsigned char)KhReadByte(file);
    if (!ReadArray(file, &entry->ellipsoids, entry->ellipsoid_count, "shadow ellipsoids",
                   "failed to alloc shadow ellipsoids") ||
        !KhReadFits(file, 1, 1, "shadow entry"))
        return false;
    entry->cylinder_count = (unsigned char)KhReadByte(file);
    if (!ReadArray(file, &entry->cylinders, entry->cylinder_count, "shadow cylinders",
                   "failed to alloc shadow cylinders") ||
        !KhReadFits(file, 1, 1, "shadow entry"))
        return false;
    int meshes = KhReadByte(file);
    // A mesh takes at least its two 4-byte counts. The 8 in the allocation below is another
    // quantity: the size in memory of the two 32-bit addresses.
    if (!KhReadFits(file, meshes, 8, "shadow mesh count"))
        return false;
    if (meshes)
        entry->meshes = (KHSHADOWMESH *)AllocOrHalt(meshes * 8, "failed to alloc shadow_meshes", __LINE__);
    // Set after the array exists, because FreeShadows indexes meshes by this count. Meshes not yet
    // read hold null arrays.
    entry->mesh_count = (unsigned char)meshes;
    for (int m = 0; m < meshes; m++)
        if (!ReadMesh(file, &entry->meshes[m]))
            return false;
    if (!KhReadFits(file, 1, 1, "shadow joint"))
        return false;
    // The joint comes last and is stored only when valid. Until then the entry keeps its end mark,
    // and a file cannot write an end mark of its own, as 255 is not below joint_count.
    int joint = KhReadByte(file);
    if (joint >= hgobj->joint_count)
        return KhReadDamaged("shadow joint");
    entry->joint = (unsigned char)joint;
    return true;
}

static bool ReadShadows(KHFILE file, KHHGOBJ *hgobj)
{
    if (!KhReadFits(file, 1, 1, "shadow count"))
        return false;
    int count = KhReadByte(file);
    // The smallest entry is 4 bytes: three zero counts and a joint.
    if (!KhReadFits(file, count, 4, "shadow count"))
        return false;
    // One more entry ends the list; an entry is counted in only when whole.
    hgobj->shadows =
        (KHSHADOWVOL *)AllocOrHalt((count + 1) * (int64_t)sizeof(KHSHADOWVOL), "failed to alloc shadow data", __LINE__);
    // Marking the whole list first makes it well ended at any moment. If entry 1 of 3 fails, entry
    // 0 has its joint and entry 1 still the end mark, so FreeShadows frees both and stops there.
    for (int i = 0; i <= count; i++)
        hgobj->shadows[i].joint = KHSHADOWDATA_END;
    for (int i = 0; i < count; i++)
        if (!ReadShadowEntry(file, hgobj, &hgobj->shadows[i]))
            return false;
    return true;
}

static bool ReadBounds(KHFILE file, KHHGOBJ *hgobj)
{
    // Eleven floats, 44 bytes: two for the sphere, three for each box corner, three for the
    // cylinder.
    if (!KhReadFits(file, 11, 4, "bounds"))
        return false;
    hgobj->sphere_radius = KhFileReadFloat(file);
    hgobj->sphere_y = KhFileReadFloat(file);
    KhFileRead(file, &hgobj->box_min, sizeof(KHVEC));
    KhFileRead(file, &hgobj->box_max, sizeof(KHVEC));
    hgobj->cyl_y = KhFileReadFloat(file);
    hgobj->cyl_height = KhFileReadFloat(file);
    hgobj->cyl_radius = KhFileReadFloat(file);
    // A corner stored as zero bytes gets a default of one unit, and the two corners are judged
    // apart. A minimum of 0, 0, 0 with a maximum of 2, 3, 2 gives a box from -1, -1, -1 to 2, 3,
    // 2.
    const KHVEC zero = {0, 0, 0};
    if (!memcmp(&hgobj->box_min, &zero, sizeof zero))
        hgobj->box_min = {-1, -1, -1};
    if (!memcmp(&hgobj->box_max, &zero, sizeof zero))
        hgobj->box_max = {1, 1, 1};
    return true;
}

static void ReadKhIFFHGobjSet(KHFILE file, KHHGOBJ *hgobj)
{
    if (!KhReadFits(file, 1, 1, "joint count"))
        return;
    int joints = KhReadByte(file);
    // With no joints the maps, layers, points and shadows are absent from the file too, and the
    // bounds follow at once.
    if (joints) {
        // The order is that of the file, and joints come first because the later steps check
        // against joint_count. The joint map can be checked at once; the point map is stored
        // before the points, so its check waits until poi_count is known.
        if (!ReadJoints(file, hgobj, joints) ||
            !ReadMap(file, &hgobj->joint_map, &hgobj->joint_map_count, "joint map count") ||
            (!MapValid(hgobj->joint_map, hgobj->joint_map_count, joints) && !KhReadDamaged("joint map entry")) ||
            !ReadMap(file, &hgobj->poi_map, &hgobj->poi_map_count, "point map count") ||
            !KhReadFits(file, 1, 1, "layer count") || !ReadLayers(file, hgobj) || !ReadPoints(file, hgobj) ||
            (!MapValid(hgobj->poi_map, hgobj->poi_map_count, hgobj->poi_count) && !KhReadDamaged("point map entry")) ||
            !ReadShadows(file, hgobj))
            return;
    }
    ReadBounds(file, hgobj);
}

// The COLL body with its self-relative words made addresses.
static void ReadKhIFFCollideData(KHFILE file, KHHGOBJ *hgobj)
{
    int64_t size = KhReadBytesLeft(file);
    if (size < 8)
        return (void)KhReadDamaged("collide block");
    unsigned char *block = (unsigned char *)Alloc(size, __LINE__);
    // Attached before the checks so that a refused block is freed with the record. Entries and
    // their data stay inside this one allocation and are not freed apart.
    hgobj->collide = (KHCOLLIDEDATA *)block;
    KhFileRead(file, block, (int)size);
    int32_t count, entries;
    memcpy(&count, block, 4);
    memcpy(&entries, block + 4, 4);
    // An offset counts from the word that holds it, and this word lies at 4. A value of 4 thus
    // means byte 8, just after the two header words. With two entries there, the block must have
    // at least 8 + 16 = 24 bytes.
    int64_t first = 4 + (int64_t)entries;
    if (count < 0 || (count && (entries == 0 || first < 8 || first + 8 * (int64_t)count > size)))
        return (void)KhReadDamaged("collide entries");
    // This pass only checks, so no offset is replaced until the whole list has passed. The data
    // word of entry 0 in a list at byte 8 lies at 12; a value of 12 there leads to byte 24, which
    // must be inside the block.
    for (int64_t i = 0; i < count; i++) {
        int32_t data;
        memcpy(&data, block + first + 8 * i + 4, 4);
        int64_t target = first + 8 * i + 4 + data;
        if (data && (target < 0 || target >= size))
            return (void)KhReadDamaged("collide entry data");
    }
    hgobj->collide->entries = entries ? (KHCOLLIDEENTRY *)(block + first) : nullptr;
    // The address replaces the offset in the same four bytes, so the offset is copied out first. A
    // zero offset becomes null.
    for (unsigned int i = 0; i < (unsigned int)count; i++) {
        int32_t data;
        memcpy(&data, &hgobj->collide->entries[i].data, 4);
        hgobj->collide->entries[i].data = data ? (unsigned char *)&hgobj->collide->entries[i].data + data : nullptr;
    }
}

static void ReadTextures(KHFILE file, KHHGOBJ *hgobj)
{
    // The scene reader fills a KHSCENE, so a temporary one carries the result. The table passes to
    // the object even after damage, so that destruction can release what was read.
    KHSCENE temp = {};
    ReadKhIFFTextureSet(file, &temp);
    hgobj->tex_ids = temp.tex_ids;
    hgobj->tex_count = temp.tex_count;
}

static void ReadMaterials(KHFILE file, KHHGOBJ *hgobj)
{
    KHSCENE temp = {};
    // The texture table is lent to the material reader, so the texture set has to come before the
    // materials that use it.
    temp.tex_ids = hgobj->tex_ids;
    temp.tex_count = hgobj->tex_count;
    ReadKhIFFMaterialSet(file, &temp);
    hgobj->mtls = temp.mtls;
    hgobj->mtl_count = temp.mtl_count;
}

static void ReadTexAnims(KHFILE file, KHHGOBJ *hgobj)
{
    if (hgobj->texanims)
        return (void)KhReadDamaged("second texture animation set");
    KHGSCENE temp = {};
    temp.names = hgobj->names;
    temp.mtls = hgobj->mtls;
    temp.mtl_count = hgobj->mtl_count;
    // The size of the name table reaches the reader through this global and not through temp, so
    // it must be set before the call.
    gscene_names_size = hgobj->names_size;
    ReadKhIFFTexAnimSet(file, &temp, hgobj->tex_ids, hgobj->tex_count);
    hgobj->texanims = temp.texanims;
    hgobj->texanim_frames = temp.texanim_frames;
    hgobj->texanim_count = temp.texanim_count;
}

static void ReadKhIFFHGobj(KHFILE file, KHHGOBJ *hgobj)
{
    // Blocks are taken in file order until an id of 0. Names and materials have to come before the
    // object body, and names, textures and materials before the texture animations, because those
    // readers use the tables as they stand.
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        // Each table once: a second would leave the first unowned.
        switch (id) {
        case ID_MS00:
            if (hgobj->mtls)
                KhReadDamaged("second material set");
            else
                ReadMaterials(file, hgobj);
            break;
        case ID_TST0:
            if (hgobj->tex_ids)
                KhReadDamaged("second texture set");
            else
                ReadTextures(file, hgobj);
            break;
        case ID_NTBL:
            if (hgobj->names)
                KhReadDamaged("second name table");
            else
                hgobj->names = ReadKhIFFNameTable(file, &hgobj->names_size);
            break;
        case ID_TAS0:
            ReadTexAnims(file, hgobj);
            break;
        case ID_HGO0:
            // A body without joints allocates nothing, so another one after it is accepted and
            // replaces its bounds.
            if (hgobj->joints || hgobj->shadows)
                KhReadDamaged("second object body");
            else
                ReadKhIFFHGobjSet(file, hgobj);
            break;
        case ID_COLL:
            if (hgobj->collide)
                KhReadDamaged("second collide block");
            else
                ReadKhIFFCollideData(file, hgobj);
            break;
        default:
            ReadKhIFFUnknown(file, id);
        }
        KhFileEndBlkRead(file);
        // Reading stops at the first damaged block; the caller looks at khscene_damage and
        // releases the record.
        if (khscene_damage)
            return;
    }
}

// No reader here sets a scale, so it starts at 1. in_image stays 0, which sends KhHGobjDestroy
// down the path for heap objects.
static KHHGOBJ *NewRecord(void)
{
    KHHGOBJ *hgobj = (KHHGOBJ *)Alloc(sizeof(KHHGOBJ), __LINE__);
    hgobj->scale = 1.0f;
    return hgobj;
}

KHHGOBJ *KhHGobjLoad(const char *name)
{
    char lower[KHREAD_NAME_CHARS + 1];
    KhReadLowerCopy(lower, name);
    // Not in a stream buffer: skin conversion takes both as scratch while
    // the file is still being read. The stream buffer's size stays the bound.
    int size = KhFileSize(name);
    // An empty, missing or too large file gives null data, and a failed load gives a zero length;
    // both end at the one failure branch below.
    void *data = size > 0 && size <= khrndr_maxstreamsize ? Alloc(size, __LINE__) : nullptr;
    int loaded = data ? KhFileLoadBuffer(name, data, size) : 0;
    KHFILE file = loaded ? KhMemFileOpen(data, loaded, KHFILE_READ) : 0;
    if (!file) {
        Free(data, __LINE__);
        KhDebugMsgProlog(khhgobj_path, __LINE__)("Failed to open HGO file %s!", lower);
        return nullptr;
    }
    KhDebugMsgProlog(khhgobj_path, __LINE__)("Reading scene file %s...", lower);
    int depth = blkcnt;
    // Cleared so that damage noted for an earlier file does not refuse this one.
    khscene_damage = nullptr;
    KhFileBeginBlkRead(file, ID_HGOF);
    KHHGOBJ *hgobj = NewRecord();
    ReadKhIFFHGobj(file, hgobj);
    blkcnt = depth; // a refused file may leave blocks open
    // The raw file can go before the result is judged: names, tables and geometry were read into
    // memory of their own, and nothing in the record points into data.
    KhMemFileClose(file);
    Free(data, __LINE__);
    if (khscene_damage) {
        KhWarningProlog(khhgobj_path, __LINE__)("KhHGobjLoad : damaged file %s (%s)", lower, khscene_damage);
        // The warning comes first, since it prints the noted reason; then the partly filled record
        // is released like a complete one.
        KhHGobjDestroy(hgobj);
        return nullptr;
    }
    return hgobj;
}

// The caller owns the shared tables: on damage they are detached before
// the record is released, and the caller refuses its file.
KHHGOBJ *KhHGobjReadForCutScene(KHFILE file, const KHHGOBJ *shared)
{
    KHHGOBJ *hgobj = NewRecord();
    // Borrowed, also after success: KhHGobjDestroy would release these textures and materials
    // together with the object, so they must be detached before it is called. The name table is
    // not taken over, so a body with a nonzero name reference is refused.
    hgobj->tex_ids = shared->tex_ids;
    hgobj->tex_count = shared->tex_count;
    hgobj->mtls = shared->mtls;
    hgobj->mtl_count = shared->mtl_count;
    int depth = blkcnt;
    if (KhFileBeginBlkRead(file, 0) != ID_HGO0)
        KhReadDamaged("character block");
    else
        ReadKhIFFHGobjSet(file, hgobj);
    // khscene_damage is not cleared in this function, so damage the caller's file already had
    // refuses the character too.
    if (!khscene_damage) {
        KhFileEndBlkRead(file);
        return hgobj;
    }
    blkcnt = depth;
    hgobj->tex_ids = nullptr;
    hgobj->tex_count = 0;
    hgobj->mtls = nullptr;
    hgobj->mtl_count = 0;
    KhHGobjDestroy(hgobj);
    return nullptr;
}

// ---- destruction

static void DestroyTexAnims(KHHGOBJ *hgobj)
{
    if (hgobj->texanim_count)
        KhTexAnimRemoveList(hgobj->texanims);
    for (int i = 0; i < hgobj->texanim_count; i++)
        KhTexAnimDestroy(&hgobj->texanims[i]);
}

// Destroys what the two tables refer to but not the tables, so it serves heap and image objects
// alike.
static void DestroyTexturesAndMaterials(KHHGOBJ *hgobj)
{
    for (int i = 0; i < hgobj->mtl_count; i++)
        KhMtlDestroy(hgobj->mtls[i]);
    for (int i = 0; i < hgobj->tex_count; i++)
        KhTexDestroy(hgobj->tex_ids[i]);
}

static void FreeShadows(KHSHADOWVOL *shadows)
{
    // The terminator has no arrays unless reading stopped inside it.
    for (KHSHADOWVOL *entry = shadows; entry; entry++) {
        Free(entry->ellipsoids, __LINE__);
        Free(entry->cylinders, __LINE__);
        for (int m = entry->mesh_count - 1; m >= 0; m--) {
            Free(entry->meshes[m].polys, __LINE__);
            Free(entry->meshes[m].points, __LINE__);
        }
        Free(entry->meshes, __LINE__);
        // Tested after the frees, because an entry whose reading was cut short holds arrays and
        // still carries the end mark.
        if (entry->joint == KHSHADOWDATA_END)
            break;
    }
    Free(shadows, __LINE__);
}

static void DestroyLayers(KHHGOBJ *hgobj)
{
    for (int i = 0; i < hgobj->layer_count; i++) {
        KHHGOBJLAYER *layer = &hgobj->layers[i];
        // A layer may lack either rigid set. The loop needs joint_count, which stays valid in the
        // record although the joints array is freed by then.
        for (KHGOBJ **rigid : {layer->rigid, layer->rigid2})
            for (int j = 0; rigid && j < hgobj->joint_count; j++)
                KhHGobjDestroyGeometry(rigid[j]);
        KhHGobjDestroyGeometry(layer->skin);
        KhHGobjDestroyGeometry(layer->skin2);
        Free(layer->rigid, __LINE__);
        Free(layer->rigid2, __LINE__);
    }
    Free(hgobj->layers, __LINE__);
}

// The order matters: animations go first, and layers go before the materials their geometry was
// built with. The material and texture tables are freed after the loops that read them, and the
// record last.
static void KhHGobjDestroyDynamic(KHHGOBJ *hgobj)
{
    DestroyTexAnims(hgobj);
    if (hgobj->shadows)
        FreeShadows(hgobj->shadows);
    Free(hgobj->names, __LINE__);
    Free(hgobj->joints, __LINE__);
    Free(hgobj->rest_mtx, __LINE__);
    Free(hgobj->inv_bind_mtx, __LINE__);
    DestroyLayers(hgobj);
    DestroyTexturesAndMaterials(hgobj);
    Free(hgobj->mtls, __LINE__);
    Free(hgobj->tex_ids, __LINE__);
    Free(hgobj->texanims, __LINE__);
    Free(hgobj->texanim_frames, __LINE__);
    Free(hgobj->poi_map, __LINE__);
    Free(hgobj->joint_map, __LINE__);
    Free(hgobj->pois, __LINE__);
    Free(hgobj->collide, __LINE__);
    Free(hgobj, __LINE__);
}

void KhHGobjDestroy(KHHGOBJ *hgobj)
{
    if (!hgobj)
        return;
    // An image object lies in its caller's buffer, so its animations, materials and textures are
    // destroyed but no memory is freed.
    if (!hgobj->in_image) {
        KhHGobjDestroyDynamic(hgobj);
        return;
    }
    DestroyTexAnims(hgobj);
    DestroyTexturesAndMaterials(hgobj);
}

// ---- bounding volumes

static void SphereCentre(const KHHGOBJ *hgobj, const KHMTX *mtx, KHVEC *centre)
{
    KhMtxGetTranslation(mtx, centre);
    // sphere_y moves the centre along the object's own y axis, so it has to go through the matrix;
    // when it is 0 the translation is already the centre.
    if (hgobj->sphere_y != 0.0f) {
        const KHVEC up = {0, hgobj->sphere_y, 0};
        KhVecMtxTransform(centre, &up, mtx);
    }
}

int KhHGobjBoundingSphereToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius)
{
    KHVEC centre, diff;
    SphereCentre(hgobj, mtx, &centre);
    // Squares are compared to spare a root. Radii 2 and 1 give a limit of 9, and a distance of
    // exactly 3 counts as a hit. The stored radius is used as it is: scaling in mtx does not
    // change it.
    float reach = hgobj->sphere_radius + radius;
    return KhVecDistSqr(point, &centre, &diff) <= reach * reach;
}

int KhHGobjBoundingSphereToLine(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *start, const KHVEC *end,
                                float radius)
{
    KHVEC centre;
    SphereCentre(hgobj, mtx, &centre);
    float reach = radius + hgobj->sphere_radius;
    // Strict, unlike the sphere test above: a line that just touches is no hit.
    return KhLineToPointDistSqr(start, end, &centre) < reach * reach;
}

int KhHGobjBoundingBoxToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius)
{
    KHVEC p;
    // The point is taken into object space, where the box is aligned to the axes. The radius is
    // not converted, so it counts in object units.
    KhVecInvMtxTransform(&p, point, mtx);
    const float at[3] = {p.x, p.y, p.z}, low[3] = {hgobj->box_min.x, hgobj->box_min.y, hgobj->box_min.z},
                high[3] = {hgobj->box_max.x, hgobj->box_max.y, hgobj->box_max.z};
    // The box is grown by the radius on each axis, so its corners are not rounded. For a box from
    // -1 to 1 and radius 1, the point 1.9, 1.9, 1.9 is a hit although it lies about 1.56 from the
    // corner.
    for (int axis = 0; axis < 3; axis++)
        if (at[axis] > high[axis] + radius || at[axis] < low[axis] - radius)
            return 0;
    return 1;
}

int KhHGobjBoundingCylinderToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius)
{
    KHVEC p;
    KhVecInvMtxTransform(&p, point, mtx);
    float reach = radius + hgobj->cyl_radius;
    if (p.x * p.x + p.z * p.z > reach * reach)
        return 0;
    // The cylinder stands on cyl_y and rises by cyl_height along object y. With base 0, height 2
    // and radius 0.5, y may run from -0.5 to 2.5, both ends included.
    if (p.y > hgobj->cyl_y + hgobj->cyl_height + radius || p.y < hgobj->cyl_y - radius)
        return 0;
    return 1;
}

// The face plane on axis at value cut by the line p + t d; true when the
// cut point lies strictly inside the box on the two other axes.
static bool FaceHit(const float p[3], const float d[3], int axis, float value, const float low[3],
                    const float high[3])
{
    // A line parallel to the face does not cut it, and the division below would be by zero.
    if (d[axis] == 0.0f)
        return false;
    // From p = -5 with d = 1, the plane at -1 is reached at t = 4. t is not limited here; the
    // caller picks faces for which the cut lies between its two ends.
    float t = (value - p[axis]) / d[axis];
    for (int other = 0; other < 3; other++) {
        if (other == axis)
            continue;
        float c = p[other] + t * d[other];
        if (c <= low[other] || c >= high[other])
            return false;
    }
    return true;
}

int KhHGobjBoundingBoxToLine(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *start, const KHVEC *end,
                             float radius)
{
    KHVEC a, b, dir;
    KhVecInvMtxTransform(&a, start, mtx);
    KhVecInvMtxTransform(&b, end, mtx);
    KHVEC grown_min = {hgobj->box_min.x - radius, hgobj->box_min.y - radius, hgobj->box_min.z - radius};
    KHVEC grown_max = {hgobj->box_max.x + radius, hgobj->box_max.y + radius, hgobj->box_max.z + radius};
    int code_a = KhPointRelToBoundingBox(&a, &grown_max, &grown_min);
    int code_b = KhPointRelToBoundingBox(&b, &grown_max, &grown_min);
    // A code of 0 means the end lies inside the grown box, which is a hit without any face test.
    if (code_a == 0 || code_b == 0)
        return 1;
    // Both ends lie beyond the same face, so the segment cannot reach the box.
    if (code_a & code_b)
        return 0;
    KhVecSub(&dir, &b, &a);
    // The ends differ here, because their codes are nonzero and share no bit, so the direction has
    // a length to divide by.
    KhVecNorm(&dir, &dir);
    const float p[3] = {a.x, a.y, a.z}, d[3] = {dir.x, dir.y, dir.z};
    const float low[3] = {grown_min.x, grown_min.y, grown_min.z}, high[3] = {grown_max.x, grown_max.y, grown_max.z};
    static const int max_bits[3] = {KH_BOX_MAX_X, KH_BOX_MAX_Y, KH_BOX_MAX_Z};
    static const int min_bits[3] = {KH_BOX_MIN_X, KH_BOX_MIN_Y, KH_BOX_MIN_Z};
    // Only faces that the start lies beyond are tried, since the segment must enter through one of
    // them. The end is not beyond that same face, or the test above would have returned, so the
    // cut falls between start and end. With the face at 2, a start at 5 and an end at -3 cross it
    // on the way.
    for (int axis = 0; axis < 3; axis++) {
        if (code_a & max_bits[axis]) {
            if (FaceHit(p, d, axis, high[axis], low, high))
                return 1;
        } else if (code_a & min_bits[axis]) {
            if (FaceHit(p, d, axis, low[axis], low, high))
                return 1;
        }
    }
    return 0;
}
