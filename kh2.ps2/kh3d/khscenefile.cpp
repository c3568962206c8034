// Source scenes: the exporter's block files read to the heap. Every count
// is checked against the bytes left in its block and every index against
// its table; a damaged file is released whole and refused.
#include "kh3d/khscenefile.h"
#include "kh3d/khreadchk.h"

#include "kh3d/khanim.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "kh3d/khsceneids.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"

#include <cstdint>
#include <cstring>

static const char khscene_path[] = "..\\kh2.ps2\\kh3d\\khscene";

const char *khscene_damage;

enum { INCLUDE_DEPTH = 8, NAME_MAX = 255, TEX_SIDE_MAX = 4096 };


static int include_depth;
int gscene_names_size; // of the game scene being read

static void *Alloc(int64_t size, int line)
{
    return KhReadAlloc(size, khscene_path, line);
}

static void Free(void *data, int line)
{
    KhReadFree(data, khscene_path, line);
}


static bool IndexBelow(int index, int count, const char *what)
{
    return (index >= 0 && index < count) || KhReadDamaged(what);
}

static bool NameInTable(const char *names, int size, int offset)
{
    return names && offset >= 0 && offset < size && memchr(names + offset, 0, size - offset);
}

// ---- textures and materials

void ReadKhIFFTextureSet(KHFILE file, KHSCENE *scene)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading texture set header...");
    KhFileBeginBlkRead(file, ID_TSH0);
    int count = KhFileReadInt(file);
    KhFileEndBlkRead(file);
    if (count == 0)
        return;
    if (!KhReadFits(file, count, 24, "texture count"))
        return;
    scene->tex_count = 0;
    scene->tex_ids = (unsigned short *)Alloc(2 * (int64_t)count, __LINE__);
    for (int i = 0; i < count; i++) {
        KhFileBeginBlkRead(file, ID_TXM0);
        KHTEX desc = {};
        desc.type = KhFileReadInt(file);
        desc.width = KhFileReadInt(file);
        desc.height = KhFileReadInt(file);
        desc.mmcount = KhFileReadInt(file);
        if (desc.mmcount == 1)
            desc.mmcount = 0;
        if (desc.type < 0 || desc.type > 17 || desc.width < 1 || desc.width > TEX_SIDE_MAX || desc.height < 1 ||
            desc.height > TEX_SIDE_MAX || desc.mmcount < 0 || desc.mmcount > 7) {
            KhReadDamaged("texture header");
            return;
        }
        int image_bytes = KhTexImgSizeMM(desc.type, desc.width, desc.height, desc.mmcount);
        int pal_bytes = KhTexPalSize(desc.type);
        if (!KhReadFits(file, image_bytes + pal_bytes, 1, "texture image"))
            return;
        desc.bits = Alloc(image_bytes, __LINE__);
        KhFileRead(file, desc.bits, image_bytes);
        if (pal_bytes) {
            unsigned char *pal = (unsigned char *)Alloc(pal_bytes, __LINE__);
            KhFileRead(file, pal, pal_bytes);
            // Stored A, B, G, R with alpha 0-255; held R, G, B, A/2.
            for (int e = 0; e + 3 < pal_bytes; e += 4) {
                unsigned char a = pal[e], b = pal[e + 1], g = pal[e + 2], r = pal[e + 3];
                pal[e] = r, pal[e + 1] = g, pal[e + 2] = b, pal[e + 3] = a / 2;
            }
            desc.pal = pal;
        }
        scene->tex_ids[scene->tex_count++] = (unsigned short)KhTexCreate(&desc);
        Free(desc.pal, __LINE__);
        Free(desc.bits, __LINE__);
        KhFileEndBlkRead(file);
    }
}

void KhSceneMtlUpdate(KHSCENE *scene)
{
    for (int i = 0; i < scene->mtl_count; i++) {
        KHMTL *mtl = scene->mtls[i];
        mtl->tid = mtl->tid == -1 ? 0 : scene->tex_ids[mtl->tid];
        mtl->specref = specmtl;
        if (!KhMtlReadEvent || !KhMtlReadEvent(mtl))
            KhMtlUpdate(mtl);
    }
}

void ReadKhIFFMaterialSet(KHFILE file, KHSCENE *scene)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading Material set...");
    int count = KhFileReadInt(file);
    if (count == 0 || !KhReadFits(file, count, KHMTL_RECORD_BYTES, "material count"))
        return;
    scene->mtls = (KHMTL **)Alloc(4 * (int64_t)count, __LINE__);
    for (int i = 0; i < count; i++) {
        scene->mtls[i] = KhMtlRead(file);
        scene->mtl_count = i + 1;
        int tex = scene->mtls[i]->tid;
        if (tex != -1 && !IndexBelow(tex, scene->tex_count, "material texture index"))
            return;
    }
    KhSceneMtlUpdate(scene);
}

// ---- geometry

static bool ReadKhIFFGeomVtx(KHFILE file, KHGEOM *geom)
{
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, sizeof(KHVTX), "vertex count"))
        return false;
    if (count == 0)
        return true;
    geom->vtx = Alloc((int64_t)count * sizeof(KHVTX), __LINE__);
    if (!geom->vtx)
        KhErrorProlog(khscene_path, __LINE__)("ReadKhIFFGeomVtx : Lock VB failed!");
    geom->vtx_count = geom->vtx_alloc = count;
    KhFileRead(file, geom->vtx, count * (int)sizeof(KHVTX));
    // Stored blue first, held red first.
    for (int i = 0; i < count; i++) {
        unsigned char *rgba = ((KHVTX *)geom->vtx)[i].rgba;
        unsigned char blue = rgba[0];
        rgba[0] = rgba[2];
        rgba[2] = blue;
    }
    return true;
}

static bool ReadKhIFFGeomCntrl(KHFILE file, KHGEOM *geom)
{
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, sizeof(KHVEC), "control point count"))
        return false;
    geom->cntrl_count = count;
    if (count) {
        geom->cntrl = (KHVEC *)Alloc((int64_t)count * sizeof(KHVEC), __LINE__);
        KhFileRead(file, geom->cntrl, count * (int)sizeof(KHVEC));
    }
    return true;
}

// Strips are runs of a length and that many indices.
static bool IndicesValid(const KHPRIM *prim, int vtx_count)
{
    for (int i = 0; i < prim->count; i++) {
        if (prim->type == 6) {
            int length = prim->idx[i];
            if (length > prim->count - i - 1)
                return false;
            for (int k = 1; k <= length; k++)
                if (prim->idx[i + k] >= vtx_count)
                    return false;
            i += length;
        } else if (prim->idx[i] >= vtx_count) {
            return false;
        }
    }
    return true;
}

static bool ReadKhIFFGeomPrim(KHFILE file, KHGEOM *geom)
{
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, 8, "primitive count"))
        return false;
    for (int i = 0; i < count; i++) {
        int type = KhFileReadInt(file);
        if (type != 5 && type != 6 && type != 8)
            KhErrorProlog(khscene_path, __LINE__)("Unknown primitive type");
        int indices = KhFileReadInt(file);
        if (!KhReadFits(file, indices, 2, "index count"))
            return false;
        KHPRIM *prim = KhPrimCreate(indices, type);
        KhGeomAddPrim(geom, prim);
        KhFileRead(file, prim->idx, 2 * indices);
        if (!IndicesValid(prim, geom->vtx_count))
            return KhReadDamaged("vertex index");
    }
    return true;
}

static bool ReadKhIFFGeomSkin(KHFILE file, KHGEOM *geom)
{
    int count = KhFileReadInt(file);
    if (count == 0)
        return true;
    if (!KhReadFits(file, count, 12, "skin count"))
        return false;
    if (KhFileReadChar(file)) {
        if (!KhReadFits(file, geom->vtx_count, sizeof(KHSKINWEIGHT), "skin weights"))
            return false;
        geom->skin_weights = Alloc((int64_t)geom->vtx_count * sizeof(KHSKINWEIGHT), __LINE__);
        KhFileRead(file, geom->skin_weights, geom->vtx_count * (int)sizeof(KHSKINWEIGHT));
        return true;
    }
    for (int i = 0; i < count; i++) {
        int first = KhFileReadInt(file), vertices = KhFileReadInt(file), joints = KhFileReadInt(file);
        if (first < 0 || vertices < 0 || (int64_t)first + vertices > geom->vtx_count)
            return KhReadDamaged("skin record range");
        if (!KhReadFits(file, joints, 4 + 4 * (int64_t)vertices, "skin joint count"))
            return false;
        KHSKIN *skin = (KHSKIN *)Alloc(sizeof(KHSKIN), __LINE__);
        skin->first_vid = first;
        skin->vtx_count = vertices;
        skin->joint_count = joints;
        skin->joints = (int *)Alloc(4 * (int64_t)joints, __LINE__);
        skin->weights = (float *)Alloc(4 * (int64_t)joints * vertices, __LINE__);
        KhGeomAddSkin(geom, skin);
        KhFileRead(file, skin->joints, 4 * joints);
        KhFileRead(file, skin->weights, 4 * joints * vertices);
    }
    return true;
}

static bool ReadKhIFFBlendShape(KHFILE file, KHGEOM *geom)
{
    int count = KhFileReadInt(file);
    if (count == 0)
        return true;
    if (!KhReadFits(file, count, 5, "blend shape count"))
        return false;
    KHBLEND *blend = (KHBLEND *)Alloc(sizeof(KHBLEND), __LINE__);
    geom->blend = blend;
    blend->shape_count = count;
    blend->shapes = (KHVEC **)Alloc(4 * (int64_t)count, __LINE__);
    blend->values = (int *)Alloc(4 * (int64_t)count, __LINE__);
    KhFileRead(file, blend->values, 4 * count);
    int size = KhFileReadInt(file);
    if (!KhReadFits(file, size, 1, "blend data size"))
        return false;
    if ((int64_t)size + count > KhReadBytesLeft(file))
        return KhReadDamaged("blend flags");
    blend->data = Alloc(size, __LINE__);
    KhFileRead(file, blend->data, size);
    int64_t offset = 0;
    for (int i = 0; i < count; i++) {
        if (!KhFileReadChar(file))
            continue;
        if (offset + 12 * (int64_t)geom->vtx_count > size)
            return KhReadDamaged("blend data");
        blend->shapes[i] = (KHVEC *)((unsigned char *)blend->data + offset);
        offset += 12 * (int64_t)geom->vtx_count;
    }
    return true;
}

static bool ReadKhIFFFaceOnGeom(KHFILE file, KHFACEONGEOM *geom)
{
    int count = KhFileReadInt(file);
    geom->faceon_type = KhFileReadInt(file);
    geom->spare = KhFileReadFloat(file);
    if (!KhReadFits(file, count, sizeof(KHFACEONSPRITE), "sprite count"))
        return false;
    geom->sprite_count = count;
    geom->sprites = (KHFACEONSPRITE *)Alloc((int64_t)count * sizeof(KHFACEONSPRITE), __LINE__);
    KhFileRead(file, geom->sprites, count * (int)sizeof(KHFACEONSPRITE));
    return true;
}

static bool ReadGeomPart(KHFILE file, KHGOBJ *part, KHMTL **mtls, int mtl_count)
{
    KhFileRead(file, &part->origin, sizeof(KHVEC));
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, 24, "geom count"))
        return false;
    for (int g = 0; g < count; g++) {
        KHGEOM *geom = KhGeomCreate();
        KhGobjAddGeom(part, geom);
        geom->mtl_index = KhFileReadInt(file);
        if (!IndexBelow(geom->mtl_index, mtl_count, "geom material index"))
            return false;
        geom->mtl = mtls[geom->mtl_index];
        if (!ReadKhIFFGeomVtx(file, geom) || !ReadKhIFFGeomCntrl(file, geom) || !ReadKhIFFGeomPrim(file, geom) ||
            !ReadKhIFFGeomSkin(file, geom) || !ReadKhIFFBlendShape(file, geom))
            return false;
    }
    return true;
}

static bool ReadFaceOnPart(KHFILE file, KHGOBJ *part, KHMTL **mtls, int mtl_count)
{
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, 16, "face-on geom count"))
        return false;
    for (int g = 0; g < count; g++) {
        part->origin = KHVEC{0.0f, 0.0f, 0.0f};
        KHFACEONGEOM *geom = KhFaceOnGeomCreate();
        KhGobjAddFaceOnGeom(part, geom);
        geom->mtl_index = KhFileReadInt(file);
        if (!IndexBelow(geom->mtl_index, mtl_count, "face-on material index"))
            return false;
        geom->mtl = mtls[geom->mtl_index];
        if (!ReadKhIFFFaceOnGeom(file, geom))
            return false;
    }
    return true;
}

static void BuildPartPackets(KHGOBJ *part)
{
    if (!part->geom) {
        KhPs2CreateFaceOn(part);
        return;
    }
    if (!part->geom->skins) {
        KhPs2CreateRenderStream(part);
        KhPs2CreateFaceOn(part);
        return;
    }
    KhPs2CreateSkin(part);
}

KHGOBJ *ReadKhIFFGeom(KHFILE file, KHMTL **mtls, int mtl_count)
{
    int count = KhFileReadInt(file);
    if (count < 1 || !KhReadFits(file, count, 4, "part count"))
        return KhReadDamaged("part count"), nullptr;
    KHGOBJ *first = nullptr, *previous = nullptr;
    for (int i = 0; i < count; i++) {
        KHGOBJ *part = KhGobjCreate();
        if (previous)
            previous->next_part = part;
        else
            first = part;
        previous = part;
        part->part_count = i == 0 ? count : 0;
        part->type = KhFileReadInt(file);
        bool whole = part->type == 0   ? ReadGeomPart(file, part, mtls, mtl_count)
                     : part->type == 1 ? ReadFaceOnPart(file, part, mtls, mtl_count)
                                       : true;
        if (!whole)
            break;
        KhGobjCalcDims(part);
        BuildPartPackets(part);
    }
    return first;
}

KHGOBJ *ReadKhIFFGeomDef(KHFILE file, KHSCENE *scene)
{
    KHGOBJ *gobj = ReadKhIFFGeom(file, scene->mtls, scene->mtl_count);
    if (gobj)
        scene->gobjs[scene->gobj_count++] = gobj;
    return gobj;
}

void ReadKhIFFGobjSet(KHFILE file, KHSCENE *scene)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading geometry set header...");
    if (scene->gobjs)
        KhErrorProlog(khscene_path, __LINE__)("ReadKhIFFGobjSet : Object already defined!");
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, 8, "object count"))
        return;
    scene->gobjs = (KHGOBJ **)Alloc(4 * (int64_t)count, __LINE__);
    scene->gobj_count = 0;
    for (int i = 0; i < count && !khscene_damage; i++)
        ReadKhIFFGeomDef(file, scene);
}

// ---- names, splines, nodes

static void ReadNames(KHFILE file, KHSCENE *scene)
{
    int count = KhFileReadInt(file), size = KhFileReadInt(file);
    if (!KhReadFits(file, size, 1, "name data size") || !KhReadFits(file, count, 4, "name count") ||
        (int64_t)size + 4 * (int64_t)count > KhReadBytesLeft(file)) {
        KhReadDamaged("name count");
        return;
    }
    scene->name_data = (char *)Alloc(size, __LINE__);
    KhFileRead(file, scene->name_data, size);
    scene->name_table = (char **)Alloc(4 * (int64_t)count, __LINE__);
    scene->name_nodes = (KHNODE **)Alloc(4 * (int64_t)count, __LINE__);
    for (int i = 0; i < count; i++) {
        int offset = KhFileReadInt(file);
        if (!NameInTable(scene->name_data, size, offset)) {
            KhReadDamaged("name offset");
            return;
        }
        scene->name_table[i] = scene->name_data + offset;
        scene->name_count = i + 1;
    }
}

static void ReadSplines(KHFILE file, KHSCENE *scene)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading Spline set...");
    int count = KhFileReadInt(file);
    if (count == 0 || !KhReadFits(file, count, sizeof(KHSPLINEREC), "spline count"))
        return;
    scene->spline_recs = (KHSPLINEREC *)Alloc((int64_t)count * sizeof(KHSPLINEREC), __LINE__);
    KhFileRead(file, scene->spline_recs, count * (int)sizeof(KHSPLINEREC));
    scene->spline_count = count;
    int total = KhFileReadInt(file);
    if (total == 0 || !KhReadFits(file, total, sizeof(KHVEC), "spline point total"))
        return;
    scene->spline_points = (KHVEC *)Alloc((int64_t)total * sizeof(KHVEC), __LINE__);
    KhFileRead(file, scene->spline_points, total * (int)sizeof(KHVEC));
    int64_t first = 0;
    for (int i = 0; i < count; i++) {
        KHSPLINEREC *record = &scene->spline_recs[i];
        if (record->point_count < 0 || first + record->point_count > total) {
            KhReadDamaged("spline point count");
            return;
        }
        record->points = scene->spline_points + first;
        first += record->point_count;
    }
}

static KHNODE *CreateNode(KHFILE file, unsigned int id, KHSCENE *scene)
{
    KHNODE *node = nullptr;
    if (id == ID_NN00) {
        node = KhNodeCreate();
    } else if (id == ID_NM00) {
        int index = KhFileReadInt(file);
        if (IndexBelow(index, scene->gobj_count, "mesh object index"))
            node = KhMeshNodeCreate(scene->gobjs[index]);
    } else if (id == ID_NT00) {
        KhFileBeginBlkRead(file, ID_NTD0);
        KHMTX local;
        KhFileRead(file, &local, sizeof local);
        node = KhTransformNodeCreate(&local);
        KHTRANSFORMNODE *transform = (KHTRANSFORMNODE *)node;
        transform->flags = KhFileReadUnsignedInt(file);
        if (transform->flags & KHTRANSFORM_REFERENCE)
            node->data = KhFileReadUnsignedInt(file);
        KhFileEndBlkRead(file);
    } else if (id == ID_NJ00) {
        KhFileBeginBlkRead(file, ID_NJD0);
        KHMTX local;
        KhFileRead(file, &local, sizeof local);
        node = KhJointNodeCreate(&local);
        KHJOINTNODE *joint = (KHJOINTNODE *)node;
        KhFileRead(file, &joint->orient, sizeof(KHMTX));
        joint->joint_flags = (unsigned char)KhFileReadChar(file);
        KhFileRead(file, &joint->pivot, sizeof(KHVEC));
        KhFileEndBlkRead(file);
    } else if (id == ID_NS00) {
        KhFileBeginBlkRead(file, ID_NSD0);
        int count = KhFileReadInt(file);
        if (KhReadFits(file, count, 4, "spline reference count")) {
            node = KhSplineNodeCreate(count);
            KHSPLINENODE *spline = (KHSPLINENODE *)node;
            for (int i = 0; i < count; i++) {
                int index = KhFileReadInt(file);
                if (!IndexBelow(index, scene->spline_count, "spline record index"))
                    break;
                spline->spline_refs[i] = &scene->spline_recs[index];
            }
        }
        KhFileEndBlkRead(file);
    } else if (id == ID_NSK0) {
        KhFileBeginBlkRead(file, ID_NSD0);
        int index = KhFileReadInt(file), count = KhFileReadInt(file);
        if (IndexBelow(index, scene->gobj_count, "skin object index") && KhReadFits(file, count, 4, "skin joint count")) {
            node = KhSkinNodeCreate(count);
            KHSKINNODE *skin = (KHSKINNODE *)node;
            skin->gobj = scene->gobjs[index];
            for (int i = 0; i < count; i++)
                skin->joints[i].id = KhFileReadUnsignedInt(file);
        }
        KhFileEndBlkRead(file);
    } else {
        KhErrorProlog(khscene_path, __LINE__)("KhNodeRead: Unknown node type.");
    }
    return node;
}

KHNODE *KhNodeRead(KHFILE file, KHSCENE *scene)
{
    unsigned int id = KhFileBeginBlkRead(file, 0);
    if (!id)
        return KhReadDamaged("node block"), nullptr;
    KHNODE *node = CreateNode(file, id, scene);
    if (!node)
        return nullptr;
    KhFileBeginBlkRead(file, ID_NND0);
    node->id = KhFileReadUnsignedInt(file);
    int name = KhFileReadInt(file);
    KhFileEndBlkRead(file);
    if (name && IndexBelow(name - 1, scene->name_count, "node name index")) {
        node->name = scene->name_table[name - 1];
        scene->name_nodes[name - 1] = node;
    }
    KhFileEndBlkRead(file);
    KhFileBeginBlkRead(file, ID_NNC0);
    int children = KhFileReadInt(file);
    KhFileEndBlkRead(file);
    if (!KhReadFits(file, children, 16, "child count"))
        return node;
    for (int i = 0; i < children && !khscene_damage; i++)
        if (KHNODE *child = KhNodeRead(file, scene))
            KhNodeAddChild(node, child);
    return node;
}

// Reference transforms and skin joints name nodes of the tree by id.
static void CheckNodeIds(KHNODE *root, KHNODE *node)
{
    for (; node && !khscene_damage; node = node->sibling) {
        if (node->type == KHNODE_TRANSFORM && ((KHTRANSFORMNODE *)node)->flags & KHTRANSFORM_REFERENCE &&
            !KhNodeFindByID(root, node->data))
            KhReadDamaged("referenced node id");
        if (node->type == KHNODE_SKIN) {
            const KHSKINNODE *skin = (const KHSKINNODE *)node;
            for (int i = 0; i < skin->joint_count; i++)
                if (!KhNodeFindByID(root, skin->joints[i].id))
                    KhReadDamaged("skin joint node id");
        }
        if (node->type != KHNODE_TRANSFORM || !(((KHTRANSFORMNODE *)node)->flags & KHTRANSFORM_REFERENCE))
            CheckNodeIds(root, node->child);
    }
}

static void ReadInclude(KHFILE file, KHSCENE *scene)
{
    int length = KhFileReadInt(file);
    if (length == 0)
        return;
    if (length < 0 || length > NAME_MAX || length > KhReadBytesLeft(file)) {
        KhReadDamaged("include name length");
        return;
    }
    char name[NAME_MAX + 1] = {};
    KhFileRead(file, name, length);
    for (char *c = name; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c += 'a' - 'A';
    KHFILE included = include_depth < INCLUDE_DEPTH ? KhFileOpen(name, KHFILE_READ) : 0;
    if (!included) {
        KhDebugMsgProlog(khscene_path, __LINE__)("Failed to include file %s!", name);
        return;
    }
    include_depth++;
    KhFileBeginBlkRead(included, ID_KH20);
    ReadKhIFFScene(included, scene);
    KhFileEndBlkRead(included);
    include_depth--;
    KhFileClose(included);
}

void ReadKhIFFUnknown(KHFILE, unsigned int id)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Unknown block type %c%c%c%c", id & 0xFF, id >> 8 & 0xFF, id >> 16 & 0xFF,
                                             id >> 24);
}

void ReadKhIFFScene(KHFILE file, KHSCENE *scene)
{
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        switch (id) {
        case ID_GST0:
            ReadKhIFFGobjSet(file, scene);
            break;
        case ID_MS00:
            ReadKhIFFMaterialSet(file, scene);
            break;
        case ID_INC0:
            ReadInclude(file, scene);
            break;
        case ID_NNR0:
            scene->root = KhNodeRead(file, scene);
            CheckNodeIds(scene->root, scene->root);
            if (!khscene_damage)
                KhNodeGraphInit(scene->root);
            break;
        case ID_NST0:
            ReadNames(file, scene);
            break;
        case ID_SST0:
            ReadSplines(file, scene);
            break;
        case ID_TST0:
            ReadKhIFFTextureSet(file, scene);
            break;
        default:
            ReadKhIFFUnknown(file, id);
        }
        KhFileEndBlkRead(file);
        if (khscene_damage)
            return;
    }
}

// ---- source game scenes

char *ReadKhIFFNameTable(KHFILE file, int *size)
{
    int bytes = KhFileReadInt(file);
    if (!KhReadFits(file, bytes, 1, "name table size"))
        return nullptr;
    char *names = (char *)Alloc(bytes, __LINE__);
    KhFileRead(file, names, bytes);
    if (size)
        *size = bytes;
    return names;
}

static void ReadGSplineSet(KHFILE file, KHGSCENE *gscene)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading Spline set...");
    int count = KhFileReadInt(file), size = KhFileReadInt(file);
    if (count == 0)
        return;
    if (!KhReadFits(file, size, 1, "spline data size") || !KhReadFits(file, count, 8, "spline count"))
        return;
    gscene->spline_data = Alloc(size, __LINE__);
    KhFileRead(file, gscene->spline_data, size);
    gscene->splines = (KHGSPLINE *)Alloc((int64_t)count * sizeof(KHGSPLINE), __LINE__);
    gscene->spline_count = count;
    const unsigned char *at = (const unsigned char *)gscene->spline_data, *end = at + size;
    for (int i = 0; i < count; i++) {
        KHGSPLINE *spline = &gscene->splines[i];
        int points, name;
        if (end - at < 8)
            return (void)KhReadDamaged("spline record");
        memcpy(&points, at, 4);
        memcpy(&name, at + 4, 4);
        at += 8;
        spline->point_count = (short)points;
        if (spline->point_count < 0 || spline->point_count * (int64_t)sizeof(KHVEC) > end - at)
            return (void)KhReadDamaged("spline record");
        if (!NameInTable(gscene->names, gscene_names_size, name))
            return (void)KhReadDamaged("spline name offset");
        spline->name = gscene->names + name;
        spline->point_size = (short)FindSplinePtSize(spline->name);
        spline->points = (KHVEC *)Alloc((int64_t)spline->point_count * spline->point_size, __LINE__);
        for (int k = 0; k < spline->point_count; k++, at += sizeof(KHVEC))
            memcpy((unsigned char *)spline->points + k * spline->point_size, at, sizeof(KHVEC));
    }
}

static bool TexAnimValid(const KHTEXANIM *anim, int frame_total, const unsigned short *frames, int tex_count,
                         int mtl_count, const char *names)
{
    int first = (int)(uintptr_t)anim->frames;
    if (first < 0 || anim->frame_count < 0 || first + anim->frame_count > frame_total)
        return KhReadDamaged("texture animation frames");
    for (int f = 0; f < anim->frame_count; f++)
        if (!IndexBelow(frames[first + f], tex_count, "texture animation frame texture"))
            return false;
    if (!IndexBelow((int)(uintptr_t)anim->material, mtl_count, "texture animation material"))
        return false;
    if (!NameInTable(names, gscene_names_size, (int)(uintptr_t)anim->name) ||
        !NameInTable(names, gscene_names_size, (int)(uintptr_t)anim->prog_name))
        return KhReadDamaged("texture animation name offset");
    return true;
}

void ReadKhIFFTexAnimSet(KHFILE file, KHGSCENE *gscene, const unsigned short *tex_ids, int tex_count)
{
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading Animated texture set...");
    int count = KhFileReadInt(file);
    KhFileReadInt(file);
    if (!KhReadFits(file, count, sizeof(KHTEXANIM), "texture animation count"))
        return;
    KHTEXANIM *anims = (KHTEXANIM *)Alloc((int64_t)count * sizeof(KHTEXANIM), __LINE__);
    KhFileRead(file, anims, count * (int)sizeof(KHTEXANIM));
    int total = KhFileReadInt(file);
    if (!KhReadFits(file, total, 2, "texture animation frame total")) {
        Free(anims, __LINE__);
        return;
    }
    unsigned short *frames = (unsigned short *)Alloc(2 * (int64_t)total, __LINE__);
    KhFileRead(file, frames, 2 * total);
    gscene->texanims = anims;
    gscene->texanim_frames = frames;
    for (int i = 0; i < count; i++)
        if (!TexAnimValid(&anims[i], total, frames, tex_count, gscene->mtl_count, gscene->names))
            return;
    gscene->texanim_count = count;
    for (int i = 0; i < count; i++) {
        KHTEXANIM *anim = &anims[i];
        anim->frames = (short *)frames + (uintptr_t)anim->frames;
        for (int f = 0; f < anim->frame_count; f++)
            anim->frames[f] = (short)tex_ids[(unsigned short)anim->frames[f]];
        anim->flags &= ~KHTEXANIM_ENGINE;
        anim->name = gscene->names + (uintptr_t)anim->name;
        anim->prog_name = gscene->names + (uintptr_t)anim->prog_name;
        anim->material = gscene->mtls[(uintptr_t)anim->material];
        anim->env = KhTexAnimEnvCreate(nullptr, anim->material, anim->frames, KhTexAnimProgFind(anim->prog_name));
        anim->env->frame_count = anim->frame_count;
        anim->next = i + 1 < count ? &anims[i + 1] : nullptr;
        anim->prev = i ? &anims[i - 1] : nullptr;
    }
    if (count)
        KhTexAnimAddList(anims);
}

int ReadKhIFFInstSet(KHFILE file, KHINSTANCE **insts, KHINSTANIM **records, int obj_count)
{
    int count = KhFileReadInt(file);
    if (!KhReadFits(file, count, sizeof(KHINSTANCE), "instance count"))
        return 0;
    *insts = (KHINSTANCE *)Alloc((int64_t)count * sizeof(KHINSTANCE), __LINE__);
    KhFileRead(file, *insts, count * (int)sizeof(KHINSTANCE));
    int marked = 0;
    for (int i = 0; i < count; i++) {
        if (!IndexBelow((*insts)[i].obj_index, obj_count, "instance object index"))
            return count;
        marked += (*insts)[i].anim != nullptr;
    }
    int record_count = KhFileReadInt(file);
    if (!KhReadFits(file, record_count, sizeof(KHINSTANIM), "instance animation count"))
        return count;
    // A marker without its record would be followed as an address.
    if (record_count < marked)
        return KhReadDamaged("instance animation records"), count;
    if (record_count == 0 || !records)
        return count;
    *records = (KHINSTANIM *)Alloc((int64_t)record_count * sizeof(KHINSTANIM), __LINE__);
    KhFileRead(file, *records, record_count * (int)sizeof(KHINSTANIM));
    KHINSTANIM *next = *records;
    for (int i = 0; i < count; i++) {
        KHINSTANCE *instance = &(*insts)[i];
        if (!instance->anim)
            continue;
        instance->anim = next++;
        instance->anim->mtx = instance->mtx;
    }
    return count;
}

void ReadKhIFFSpecialObjects(KHFILE file, KHGSCENE *gscene)
{
    gscene->special_count = KhFileReadInt(file);
    if (gscene->special_count == 0)
        return;
    if (!KhReadFits(file, gscene->special_count, sizeof(KHSPECIAL), "special count")) {
        gscene->special_count = 0;
        return;
    }
    int count = gscene->special_count;
    KHSPECIAL *read = (KHSPECIAL *)Alloc((int64_t)count * sizeof(KHSPECIAL), __LINE__);
    KhFileRead(file, read, count * (int)sizeof(KHSPECIAL));
    gscene->specials = (KHSPECIAL *)Alloc((int64_t)count * sizeof(KHSPECIAL), __LINE__);
    for (int i = 0; i < count; i++) {
        gscene->specials[i] = read[i];
        int instance = (int)(uintptr_t)read[i].instance, name = (int)(uintptr_t)read[i].name;
        if (!IndexBelow(instance, gscene->inst_count, "special instance index") ||
            (!NameInTable(gscene->names, gscene_names_size, name) && !KhReadDamaged("special name offset")))
            break;
        gscene->specials[i].instance = &gscene->insts[instance];
        gscene->specials[i].name = gscene->names + name;
    }
    Free(read, __LINE__);
}

static int alib_count; // of the game scene being read

static void ReadAnimationLibrary(KHFILE file, KHGSCENE *gscene)
{
    int count = (unsigned char)KhFileReadChar(file);
    if (count == 0)
        return;
    gscene->anim_lib = (KHANIMDATA **)Alloc(4 * (int64_t)count, __LINE__);
    alib_count = count;
    for (int i = 0; i < count; i++) {
        if (!KhFileReadChar(file))
            continue;
        gscene->anim_lib[i] = KhAnimDataRead(file);
        if (!gscene->anim_lib[i] || KhReadBytesLeft(file) < 0)
            return (void)KhReadDamaged("animation stream");
    }
}

static void ReleaseAnimationLibrary(KHGSCENE *gscene)
{
    for (int i = 0; gscene->anim_lib && i < alib_count; i++)
        if (gscene->anim_lib[i])
            KhAnimDataDestroy(gscene->anim_lib[i]);
}

// The temporary scene's tables pass to the game scene as they are read.
static void TakeTemporaryTables(KHGSCENE *gscene, KHSCENE *temp)
{
    gscene->mtls = temp->mtls;
    gscene->mtl_count = temp->mtl_count;
    gscene->objs = temp->gobjs;
    gscene->obj_count = temp->gobj_count;
    if (gscene->tex_count != temp->tex_count) {
        Free(gscene->tex_ids, __LINE__);
        gscene->tex_ids = (int *)Alloc(4 * (int64_t)temp->tex_count, __LINE__);
        for (int i = 0; i < temp->tex_count; i++)
            gscene->tex_ids[i] = temp->tex_ids[i];
        gscene->tex_count = temp->tex_count;
    }
}

static void ReleaseTemporaryScene(KHSCENE *temp)
{
    Free(temp->tex_ids, __LINE__);
    Free(temp->name_table, __LINE__);
    Free(temp->name_nodes, __LINE__);
    Free(temp->name_data, __LINE__);
    Free(temp->spline_recs, __LINE__);
    Free(temp->spline_points, __LINE__);
    if (temp->root)
        KhNodeDestroyHierarchy(temp->root);
}

void ReadKhIFFGScene(KHFILE file, KHGSCENE *gscene)
{
    KHSCENE temp = {};
    gscene_names_size = 0;
    alib_count = 0;
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        switch (id) {
        case ID_TST0:
            ReadKhIFFTextureSet(file, &temp);
            break;
        case ID_MS00:
            ReadKhIFFMaterialSet(file, &temp);
            break;
        case ID_GST0:
            ReadKhIFFGobjSet(file, &temp);
            break;
        case ID_INC0:
            ReadInclude(file, &temp);
            break;
        case ID_NTBL:
            Free(gscene->names, __LINE__);
            gscene->names = ReadKhIFFNameTable(file, &gscene_names_size);
            break;
        case ID_SST0:
            ReadGSplineSet(file, gscene);
            break;
        case ID_TAS0:
            ReadKhIFFTexAnimSet(file, gscene, temp.tex_ids, temp.tex_count);
            break;
        case ID_INID: {
            int count = KhFileReadInt(file);
            if (count && KhReadFits(file, count, 2, "INID count")) {
                gscene->inid = (unsigned short *)Alloc(2 * (int64_t)count, __LINE__);
                KhFileRead(file, gscene->inid, 2 * count);
                gscene->inid_count = count;
            }
            break;
        }
        case ID_ALIB:
            ReadAnimationLibrary(file, gscene);
            break;
        case ID_INST:
            gscene->inst_count = ReadKhIFFInstSet(file, &gscene->insts, &gscene->inst_anims, gscene->obj_count);
            break;
        default:
            ReadKhIFFUnknown(file, id);
        }
        KhFileEndBlkRead(file);
        TakeTemporaryTables(gscene, &temp);
        if (khscene_damage)
            break;
    }
    for (int i = 0; i < gscene->inst_count && !khscene_damage; i++)
        if (gscene->insts[i].anim && !IndexBelow(gscene->insts[i].anim->anim_index, alib_count, "animation index"))
            break;
    if (khscene_damage)
        ReleaseAnimationLibrary(gscene);
    ReleaseTemporaryScene(&temp);
}

// ---- load, destroy, find

KHSCENE *KhSceneLoad(char *name)
{
    // Messages use a lower-cased copy: the caller's name may be a constant.
    char lower[NAME_MAX + 1] = {};
    strncpy(lower, name, NAME_MAX);
    for (char *c = lower; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c += 'a' - 'A';
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file) {
        KhDebugMsgProlog(khscene_path, __LINE__)("Failed to open scene file %s!", lower);
        return nullptr;
    }
    KhDebugMsgProlog(khscene_path, __LINE__)("Reading scene file %s...", lower);
    int depth = blkcnt;
    khscene_damage = nullptr;
    include_depth = 0;
    KHSCENE *scene = (KHSCENE *)Alloc(sizeof(KHSCENE), __LINE__);
    unsigned int root = KhFileBeginBlkRead(file, 0);
    if (root == ID_KH20) {
        ReadKhIFFScene(file, scene);
    } else if (root == ID_GSC0) {
        scene->game_scene = (KHGSCENE *)Alloc(sizeof(KHGSCENE), __LINE__);
        ReadKhIFFGScene(file, scene->game_scene);
    }
    blkcnt = depth; // a refused file may leave blocks open
    KhFileClose(file);
    if (khscene_damage) {
        KhWarningProlog(khscene_path, __LINE__)("KhSceneLoad : damaged file %s (%s)", lower, khscene_damage);
        KhSceneDestroy(scene);
        return nullptr;
    }
    return scene;
}

static void DestroyTexturesAndMaterials(const int *tex32, const unsigned short *tex16, int tex_count, KHMTL **mtls,
                                        int mtl_count)
{
    for (int i = 0; i < tex_count; i++)
        KhTexDestroy(tex32 ? tex32[i] : tex16[i]);
    for (int i = 0; i < mtl_count; i++)
        KhMtlDestroy(mtls[i]);
}

void KhSceneDestroy(KHSCENE *scene)
{
    Free(scene->name_table, __LINE__);
    Free(scene->name_nodes, __LINE__);
    Free(scene->name_data, __LINE__);
    DestroyTexturesAndMaterials(nullptr, scene->tex_ids, scene->tex_count, scene->mtls, scene->mtl_count);
    Free(scene->tex_ids, __LINE__);
    Free(scene->mtls, __LINE__);
    for (int i = 0; i < scene->gobj_count; i++)
        KhHGobjDestroyGeometry(scene->gobjs[i]);
    Free(scene->gobjs, __LINE__);
    Free(scene->spline_recs, __LINE__);
    Free(scene->spline_points, __LINE__);
    if (scene->root)
        KhNodeDestroyHierarchy(scene->root);
    if (scene->game_scene)
        KhGSceneDestroy(scene->game_scene);
    Free(scene, __LINE__);
}

void KhGSceneDestroy(KHGSCENE *gscene)
{
    DestroyTexturesAndMaterials(gscene->tex_ids, nullptr, gscene->tex_count, gscene->mtls, gscene->mtl_count);
    Free(gscene->tex_ids, __LINE__);
    Free(gscene->mtls, __LINE__);
    for (int i = 0; i < gscene->obj_count; i++)
        KhHGobjDestroyGeometry(gscene->objs[i]);
    Free(gscene->objs, __LINE__);
    Free(gscene->insts, __LINE__);
    Free(gscene->inst_anims, __LINE__);
    Free(gscene->anim_lib, __LINE__);
    for (int i = 0; i < gscene->spline_count; i++)
        Free(gscene->splines[i].points, __LINE__);
    Free(gscene->spline_data, __LINE__);
    Free(gscene->splines, __LINE__);
    Free(gscene->names, __LINE__);
    Free(gscene->inid, __LINE__);
    if (gscene->texanim_count)
        KhTexAnimRemoveList(gscene->texanims);
    for (int i = 0; i < gscene->texanim_count; i++)
        KhTexAnimDestroy(&gscene->texanims[i]);
    Free(gscene->texanims, __LINE__);
    Free(gscene->texanim_frames, __LINE__);
    Free(gscene->specials, __LINE__);
    Free(gscene, __LINE__);
}

KHNODE *KhSceneFindNodeByName(const KHSCENE *scene, const char *name)
{
    int low = 0, high = scene->name_count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = strcmp(name, scene->name_table[middle]);
        if (order == 0)
            return scene->name_nodes[middle];
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}
