// The game-scene converter: a source scene turned into the game-scene file,
// textures as native images, materials as their in-memory images, geometry
// as prebuilt VU1 packets, the node tree as instances, specials and
// world-space splines; a source game scene's own blocks mostly copied.
#include "kh3d/khgscn.h"

#include "kh3d/khanim.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khmtl.h"
#include "kh3d/khscenefile.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khsceneids.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"

#include <cstdint>
#include <cstring>
#include <vector>

static const char khgscn_path[] = "..\\kh2.ps2\\kh3d\\khgscn";

enum {
    DMA_BUFFER = 0x400000,
    TEXTURE_BUFFER = 0x120000,
    INSTANCE_SLOTS = 4000,
    SPECIAL_SLOTS = 4000,
    SPLINE_BUFFER = 0x80000,
    NAME_TABLE = 16384,
    CHUNK_INDICES = 6000,
    MATERIAL_IMAGE = 464,
    VIF_NOP = 0,
};


KHFILE fhout;
unsigned char *cvtmtls;
KHVTX *cvtvtx;
int cvtvtxcnt;
unsigned int *dmabase, *dmabuff;
unsigned int *tristream_header;
KHVEC gobj_min, gobj_max;
KHINSTANCE *instances;
int refcnt;
KHSPECIAL *fspecials;
int speccnt;
unsigned char *splout, *sploutptr;
int splcnt;
char *nametable_base, *nametable_free;
int sc_nnodes;
char **sc_names;
char *sc_strings;
KHSPLINEREC *cvt_splines;
int cvt_numsplines;
KHVEC *cvt_spline_cvs;
int info_texturecount, info_texturesize, info_colourrefsize;

static int cvtmtl_count;

static void *Alloc(int size) { return KhMemAllocFn(size > 0 ? size : 1, khgscn_path, __LINE__); }
static void Free(void *data)
{
    if (data)
        KhMemFreeFn(data, khgscn_path, __LINE__);
}

static int Pad16(int size) { return (size + 15) & ~15; }

static void WriteZeros(int words)
{
    for (int i = 0; i < words; i++)
        KhFileWriteInt(fhout, 0);
}

static void WriteHeaderWords(int first, int second)
{
    KhFileWriteInt(fhout, first);
    KhFileWriteInt(fhout, second);
}

// ---- textures and materials

static void CvtKhIFFTextureSet(KHFILE file)
{
    KHSCENE source = {};
    ReadKhIFFTextureSet(file, &source);
    info_texturecount += source.tex_count;
    KhFileBeginBlkWrite(fhout, ID_TST0, 0);
    WriteHeaderWords(source.tex_count, 0);
    unsigned char *work = (unsigned char *)Alloc(TEXTURE_BUFFER);
    for (int i = 0; i < source.tex_count; i++) {
        int size = KhTexRecoverNativeData(source.tex_ids[i], work, TEXTURE_BUFFER);
        if (size == 0)
            KhErrorProlog(khgscn_path, __LINE__)("Native Texture has no size");
        int padded = Pad16(size);
        memset(work + size, 0, padded - size);
        KhFileWriteInt(fhout, padded);
        WriteZeros(3);
        KhFileWrite(fhout, work, padded);
        info_texturesize += padded;
        KhTexDestroy(source.tex_ids[i]);
    }
    Free(work);
    Free(source.tex_ids);
    KhFileEndBlkWrite(fhout);
}

static void CvtKhIFFMaterialSet(KHFILE file)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Material set...");
    int count = KhFileReadInt(file);
    Free(cvtmtls);
    cvtmtls = (unsigned char *)Alloc(count * MATERIAL_IMAGE);
    cvtmtl_count = count;
    for (int i = 0; i < count; i++) {
        KHMTL *mtl = KhMtlRead(file);
        KhMtlUpdate(mtl);
        KHMTL *image = (KHMTL *)(cvtmtls + i * MATERIAL_IMAGE);
        memcpy(image, mtl, MATERIAL_IMAGE);
        KhMtlDestroy(mtl);
        // This run's addresses and stream state mean nothing to the reader:
        // the image's stream starts as a new material's does.
        unsigned int stream_flags = image->rstream.flags;
        image->rstream = {};
        image->rstream.flags = stream_flags;
        image->rstream.local_mtx_id = image->rstream.view_mtx_id = image->rstream.dir_light_id = -2;
        image->uvdata = nullptr;
        image->next = image->prev = image->specref = image->linkmtl = nullptr;
    }
    KhFileBeginBlkWrite(fhout, ID_MS00, 0);
    WriteHeaderWords(count, 0);
    KhFileWrite(fhout, cvtmtls, count * MATERIAL_IMAGE);
    KhFileEndBlkWrite(fhout);
}

static const KHMTL *CvtMaterial(int index)
{
    if (index < 0 || index >= cvtmtl_count)
        KhErrorProlog(khgscn_path, __LINE__)("material %d not defined before geometry", index);
    return (const KHMTL *)(cvtmtls + index * MATERIAL_IMAGE);
}

// ---- geometry

static void WidenBounds(const KHVEC *p, float r)
{
    const float lo[3] = {p->x - r, p->y - r, p->z - r}, hi[3] = {p->x + r, p->y + r, p->z + r};
    float *min = &gobj_min.x, *max = &gobj_max.x;
    for (int a = 0; a < 3; a++) {
        if (lo[a] < min[a])
            min[a] = lo[a];
        if (hi[a] > max[a])
            max[a] = hi[a];
    }
}

static void ReadKhIFFGeomVtx(KHFILE file)
{
    cvtvtxcnt = KhFileReadInt(file);
    if (cvtvtxcnt < 3)
        KhDebugMsgProlog(khgscn_path, __LINE__)("vtx cnt < 3");
    cvtvtx = (KHVTX *)Alloc(cvtvtxcnt * (int)sizeof(KHVTX));
    if (!cvtvtx)
        KhErrorProlog(khgscn_path, __LINE__)("Allocation error");
    KhFileRead(file, cvtvtx, cvtvtxcnt * (int)sizeof(KHVTX));
    for (int i = 0; i < cvtvtxcnt; i++) {
        WidenBounds((const KHVEC *)&cvtvtx[i].x, 0.0f);
        unsigned char blue = cvtvtx[i].rgba[0];
        cvtvtx[i].rgba[0] = cvtvtx[i].rgba[2];
        cvtvtx[i].rgba[2] = blue;
    }
}

static void ReadKhIFFGeomSkin(KHFILE file)
{
    int count = KhFileReadInt(file);
    if (count == 0)
        return;
    if (KhFileReadChar(file))
        KhErrorProlog(khgscn_path, __LINE__)("Skin in a scene !");
    for (int i = 0; i < count; i++) {
        KhFileReadInt(file);
        int vertices = KhFileReadInt(file), joints = KhFileReadInt(file);
        KhFileSeek(file, 4 * joints + 4 * joints * vertices, KHFILE_FROM_CURRENT);
    }
}

static void SkipBlendShapes(KHFILE file)
{
    int count = KhFileReadInt(file);
    if (count == 0)
        return;
    KhFileSeek(file, 4 * count, KHFILE_FROM_CURRENT);
    int size = KhFileReadInt(file);
    KhFileSeek(file, size + count, KHFILE_FROM_CURRENT);
}

static void CheckPacketSize(void)
{
    if (Pad16((int)((char *)dmabuff - (char *)dmabase)) >= DMA_BUFFER)
        KhErrorProlog(khgscn_path, __LINE__)("dmabuff overflow");
}

static void BeginTriStream(void)
{
    if (tristream_header)
        return;
    tristream_header = dmabuff;
    memset(dmabuff, 0, 16);
    dmabuff += 4;
}

static void CvtKhIFFGeomTri(KHFILE file, const KHMTL *mtl)
{
    int count = KhFileReadInt(file);
    short *cvtpd = (short *)Alloc(2 * count);
    KhFileRead(file, cvtpd, 2 * count);
    if (mtl->attrib2.arefcut) {
        BeginTriStream();
        tristream_header[0] += KhCvtTriStreamCFromIdx(&dmabuff, cvtvtx, cvtpd, count, mtl);
    } else {
        for (int first = 0; first < count; first += CHUNK_INDICES) {
            int chunk = count - first < CHUNK_INDICES ? count - first : CHUNK_INDICES;
            if (chunk < 3 || chunk % 3)
                KhErrorProlog(khgscn_path, __LINE__)("dodgy makecnt");
            KhCvtDmaTriCFromIdx(&dmabuff, cvtvtx, cvtpd + first, chunk, mtl);
        }
    }
    CheckPacketSize();
    Free(cvtpd);
}

static void CvtKhIFFGeomTriStrip(KHFILE file, const KHMTL *mtl)
{
    int words = KhFileReadInt(file);
    short *cvtpd = (short *)Alloc(2 * words);
    KhFileRead(file, cvtpd, 2 * words);
    if (mtl->attrib2.arefcut) {
        BeginTriStream();
        tristream_header[0] += KhCvtTriStripStreamCFromIdx(&dmabuff, cvtvtx, cvtpd, words, mtl);
    } else {
        // Whole strips, as many as fit one packet's index limit.
        for (int first = 0; first < words;) {
            int run = 0;
            while (first + run < words) {
                int length = cvtpd[first + run];
                if (length > CHUNK_INDICES - 1)
                    KhErrorProlog(khgscn_path, __LINE__)("strip too long (%d)", length);
                if (run + length + 1 > CHUNK_INDICES)
                    break;
                run += length + 1;
            }
            KhCvtDmaTriStripCFromIdx(&dmabuff, cvtvtx, cvtpd + first, run, mtl);
            first += run;
        }
    }
    CheckPacketSize();
    Free(cvtpd);
}

// One packet for all the geom's primitives; with nothing to draw, 16 bytes
// that draw nothing keep the size word.
static void CvtKhIFFGeomPrim(KHFILE file, const KHMTL *mtl)
{
    int count = KhFileReadInt(file);
    dmabuff = dmabase;
    KhCvtGeoSetColourRefOffset((unsigned int)(KhFilePos(fhout) + 4));
    tristream_header = nullptr;
    for (int i = 0; i < count; i++) {
        int type = KhFileReadInt(file);
        if (type == 5)
            CvtKhIFFGeomTri(file, mtl);
        else if (type == 6)
            CvtKhIFFGeomTriStrip(file, mtl);
        else
            KhErrorProlog(khgscn_path, __LINE__)("Unknown primitive type");
    }
    if (cvtvtxcnt == 0 || count == 0) {
        dmabuff = dmabase;
        memset(dmabuff, 0, 16);
        if (!mtl->attrib2.arefcut)
            vpDmaTag_RetEx(dmabuff, VIF_NOP, VIF_NOP);
        dmabuff += 4;
    } else if (!tristream_header) {
        dmabuff = vpDmaTag_RetEx(dmabuff, VIF_NOP, VIF_NOP);
    }
    CheckPacketSize();
    int size = Pad16((int)((char *)dmabuff - (char *)dmabase));
    KhFileWriteInt(fhout, size);
    KhFileWrite(fhout, dmabase, size);
}

static void CvtKhIFFGeom(KHFILE file)
{
    WriteHeaderWords(0, 0);
    int index = KhFileReadInt(file);
    KhFileWriteInt(fhout, index);
    const KHMTL *mtl = CvtMaterial(index);
    ReadKhIFFGeomVtx(file);
    int control = KhFileReadInt(file);
    KhFileSeek(file, 12 * control, KHFILE_FROM_CURRENT);
    CvtKhIFFGeomPrim(file, mtl);
    ReadKhIFFGeomSkin(file);
    SkipBlendShapes(file);
    Free(cvtvtx);
    cvtvtx = nullptr;
}

static void CvtKhIFFFaceOnGeom(KHFILE file)
{
    int index = KhFileReadInt(file);
    KhFileWriteInt(fhout, index);
    const KHMTL *mtl = CvtMaterial(index);
    int count = KhFileReadInt(file), type = KhFileReadInt(file);
    KhFileReadFloat(file);
    WriteHeaderWords(0, 0);
    std::vector<KHFACEONSPRITE> sprites(count > 0 ? count : 0);
    KhFileRead(file, sprites.data(), count * (int)sizeof(KHFACEONSPRITE));
    dmabuff = dmabase;
    KhCvtGeoSetColourRefOffset((unsigned int)(KhFilePos(fhout) + 4));
    if (type == 0)
        KhCvtDmaFaceOn(&dmabuff, sprites.data(), count, mtl);
    else if (type == 1)
        KhCvtDmaFaceY(&dmabuff, sprites.data(), count, mtl);
    else
        KhErrorProlog(khgscn_path, __LINE__)("Unknown faceon type");
    dmabuff = vpDmaTag_RetEx(dmabuff, VIF_NOP, VIF_NOP);
    CheckPacketSize();
    int size = Pad16((int)((char *)dmabuff - (char *)dmabase));
    KhFileWriteInt(fhout, size);
    KhFileWrite(fhout, dmabase, size);
    for (const KHFACEONSPRITE &sprite : sprites)
        WidenBounds(&sprite.pos, sprite.width > sprite.height ? sprite.width : sprite.height);
}

static void CvtKhIFFGeomDef(KHFILE file)
{
    int parts = KhFileReadInt(file);
    KhFileWriteInt(fhout, parts);
    WriteZeros(3);
    unsigned int *colour_refs = nullptr;
    if (khgscn_generate_colourref) {
        colour_refs = (unsigned int *)Alloc(0x100000);
        KhCvtGeoBeginColourRef(colour_refs);
    }
    for (int p = 0; p < parts; p++) {
        int type = KhFileReadInt(file);
        KhFileWriteInt(fhout, type);
        gobj_min = KHVEC{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        gobj_max = KHVEC{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        if (type == 0) {
            KHVEC origin;
            KhFileRead(file, &origin, sizeof origin);
            int geoms = KhFileReadInt(file);
            KhFileWriteInt(fhout, geoms);
            KhFileWrite(fhout, &origin, sizeof origin);
            WriteZeros(3);
            for (int g = 0; g < geoms; g++)
                CvtKhIFFGeom(file);
        } else if (type == 1) {
            int geoms = KhFileReadInt(file);
            KhFileWriteInt(fhout, geoms);
            WriteZeros(2);
            for (int g = 0; g < geoms; g++)
                CvtKhIFFFaceOnGeom(file);
        }
        KhFileWrite(fhout, &gobj_min, sizeof gobj_min);
        KhFileWrite(fhout, &gobj_max, sizeof gobj_max);
        WriteZeros(2);
    }
    if (colour_refs) {
        int size = (int)((char *)KhCvtGeoEndColourRef() - (char *)colour_refs);
        int padded = Pad16(size);
        memset((char *)colour_refs + size, 0, padded - size);
        KhFileWriteInt(fhout, padded);
        WriteZeros(3);
        KhFileWrite(fhout, colour_refs, padded);
        info_colourrefsize += padded;
        Free(colour_refs);
    }
}

static void CvtKhIFFGobjSet(KHFILE file)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading geometry set header...");
    int count = KhFileReadInt(file);
    KhFileBeginBlkWrite(fhout, ID_OBJ0, 0);
    WriteHeaderWords(count, khgscn_generate_colourref ? 1 : 0);
    for (int i = 0; i < count; i++)
        CvtKhIFFGeomDef(file);
    KhFileEndBlkWrite(fhout);
}

// ---- names, splines and the node tree

static int AddName(const char *name)
{
    int length = (int)strlen(name) + 1;
    if (nametable_free + length > nametable_base + NAME_TABLE)
        KhErrorProlog(khgscn_path, __LINE__)("name table overflow while converting scene");
    memcpy(nametable_free, name, length);
    nametable_free += length;
    return (int)(nametable_free - length - nametable_base);
}

static void ReadSourceNames(KHFILE file)
{
    Free(sc_names);
    Free(sc_strings);
    sc_nnodes = KhFileReadInt(file);
    int size = KhFileReadInt(file);
    sc_strings = (char *)Alloc(size);
    KhFileRead(file, sc_strings, size);
    sc_names = (char **)Alloc(4 * sc_nnodes);
    for (int i = 0; i < sc_nnodes; i++)
        sc_names[i] = sc_strings + KhFileReadInt(file);
}

static void ReadSourceSplines(KHFILE file)
{
    KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Spline set...");
    Free(cvt_splines);
    Free(cvt_spline_cvs);
    cvt_splines = nullptr;
    cvt_spline_cvs = nullptr;
    cvt_numsplines = KhFileReadInt(file);
    if (cvt_numsplines == 0)
        return;
    cvt_splines = (KHSPLINEREC *)Alloc(cvt_numsplines * (int)sizeof(KHSPLINEREC));
    KhFileRead(file, cvt_splines, cvt_numsplines * (int)sizeof(KHSPLINEREC));
    int total = KhFileReadInt(file);
    cvt_spline_cvs = (KHVEC *)Alloc(total * (int)sizeof(KHVEC));
    KhFileRead(file, cvt_spline_cvs, total * (int)sizeof(KHVEC));
    int first = 0;
    for (int i = 0; i < cvt_numsplines; i++) {
        cvt_splines[i].points = cvt_spline_cvs + first;
        first += cvt_splines[i].point_count;
    }
}

// The converter's own node: a mesh keeps its object index, a spline its
// first record index.
typedef struct CVTNODE {
    unsigned int type;
    KHMTX local;
    bool transform;
    int index; // object or spline record; -1 for none
    const char *name;
    std::vector<struct CVTNODE> children;
} CVTNODE;

static bool KhNodeRead(KHFILE file, CVTNODE *node)
{
    node->type = KhFileBeginBlkRead(file, 0);
    node->transform = false;
    node->index = -1;
    node->name = nullptr;
    if (node->type == ID_NM00) {
        node->index = KhFileReadInt(file);
    } else if (node->type == ID_NT00 || node->type == ID_NJ00) {
        KhFileBeginBlkRead(file, node->type == ID_NT00 ? ID_NTD0 : ID_NJD0);
        KhFileRead(file, &node->local, sizeof(KHMTX));
        node->transform = node->type == ID_NT00;
        if (node->transform && KhFileReadInt(file) & KHTRANSFORM_REFERENCE)
            KhDebugMsgProlog(khgscn_path, __LINE__)("its a reference node");
        KhFileEndBlkRead(file);
    } else if (node->type == ID_NS00 || node->type == ID_NSK0) {
        KhFileBeginBlkRead(file, ID_NSD0);
        int count = KhFileReadInt(file);
        if (node->type == ID_NS00 && count > 0)
            node->index = KhFileReadInt(file);
        KhFileEndBlkRead(file);
    } else if (node->type != ID_NN00) {
        KhErrorProlog(khgscn_path, __LINE__)("KhNodeRead: Unknown node type.");
    }
    KhFileBeginBlkRead(file, ID_NND0);
    KhFileReadInt(file);
    int name = KhFileReadInt(file);
    KhFileEndBlkRead(file);
    if (name > 0 && name <= sc_nnodes)
        node->name = sc_names[name - 1];
    KhFileEndBlkRead(file);
    KhFileBeginBlkRead(file, ID_NNC0);
    int children = KhFileReadInt(file);
    KhFileEndBlkRead(file);
    node->children.resize(children > 0 ? children : 0);
    for (CVTNODE &child : node->children)
        KhNodeRead(file, &child);
    return true;
}

static void ConvertSpline(const CVTNODE *node, const KHMTX *world)
{
    const KHSPLINEREC *record = &cvt_splines[node->index];
    int bytes = 8 + 12 * record->point_count;
    if (sploutptr + bytes > splout + SPLINE_BUFFER)
        KhErrorProlog(khgscn_path, __LINE__)("spline buffer overflow while converting scene");
    int header[2] = {record->point_count, AddName(node->name)};
    memcpy(sploutptr, header, 8);
    sploutptr += 8;
    for (int i = 0; i < record->point_count; i++, sploutptr += 12) {
        const KHVEC *p = &record->points[i];
        float out[3];
        for (int c = 0; c < 3; c++)
            out[c] = p->x * world->m[0][c] + p->y * world->m[1][c] + p->z * world->m[2][c] + world->m[3][c];
        memcpy(sploutptr, out, 12);
    }
    splcnt++;
}

static KHINSTANCE *NextInstanceSlot(void)
{
    if (refcnt >= INSTANCE_SLOTS)
        KhErrorProlog(khgscn_path, __LINE__)("instance buffer overflow while converting scene");
    KHINSTANCE *slot = &instances[refcnt];
    memset(slot, 0, sizeof *slot);
    return slot;
}

// world: the transform ancestors' local matrices composed, nearest first.
static void CvtNodes(const std::vector<CVTNODE> &siblings, const KHMTX *world)
{
    for (const CVTNODE &node : siblings) {
        if (node.type == ID_NM00) {
            KHINSTANCE *slot = NextInstanceSlot();
            slot->mtx = *world;
            slot->obj_index = node.index;
            slot->flags = KHINSTANCE_ENABLED;
            if (node.name) {
                if (speccnt >= SPECIAL_SLOTS)
                    KhErrorProlog(khgscn_path, __LINE__)("special buffer overflow while converting scene");
                KHSPECIAL *special = &fspecials[speccnt++];
                memset(special, 0, sizeof *special);
                special->instance = (KHINSTANCE *)(uintptr_t)refcnt;
                special->name = (char *)(uintptr_t)AddName(node.name);
            }
            refcnt++;
        } else if (node.type == ID_NS00) {
            if (node.name && node.index >= 0)
                ConvertSpline(&node, world);
            NextInstanceSlot();
            refcnt++;
        }
        KHMTX child_world = *world;
        if (node.transform)
            KhMtxMul(&child_world, &node.local, world);
        CvtNodes(node.children, &child_world);
    }
}

static void CvtKhIFFNodeHierarchy(KHFILE file)
{
    std::vector<CVTNODE> root(1);
    KhNodeRead(file, &root[0]);
    CvtNodes(root, &khmtx_identity);
    KhFileBeginBlkWrite(fhout, ID_INST, 0);
    WriteHeaderWords(refcnt, 0);
    KhFileWrite(fhout, instances, refcnt * (int)sizeof(KHINSTANCE));
    KhFileEndBlkWrite(fhout);
}

static void WriteSceneTables(void)
{
    int names = (int)(nametable_free - nametable_base);
    if (names) {
        for (char *c = nametable_base; c < nametable_free; c++)
            if (*c >= 'A' && *c <= 'Z')
                *c += 'a' - 'A';
        KhFileBeginBlkWrite(fhout, ID_NTBL, 0);
        KhFileWriteInt(fhout, names);
        KhFileWrite(fhout, nametable_base, names);
        KhFileEndBlkWrite(fhout);
    }
    if (speccnt) {
        KhFileBeginBlkWrite(fhout, ID_SPEC, 0);
        WriteHeaderWords(speccnt, 0);
        KhFileWrite(fhout, fspecials, speccnt * (int)sizeof(KHSPECIAL));
        KhFileEndBlkWrite(fhout);
    }
    if (splcnt) {
        KhFileBeginBlkWrite(fhout, ID_SST0, 0);
        WriteHeaderWords(splcnt, (int)(sploutptr - splout));
        KhFileWrite(fhout, splout, (int)(sploutptr - splout));
        KhFileEndBlkWrite(fhout);
    }
}

static void CvtKhIFFScene(KHFILE file)
{
    instances = (KHINSTANCE *)Alloc(INSTANCE_SLOTS * (int)sizeof(KHINSTANCE));
    fspecials = (KHSPECIAL *)Alloc(SPECIAL_SLOTS * (int)sizeof(KHSPECIAL));
    splout = sploutptr = (unsigned char *)Alloc(SPLINE_BUFFER);
    refcnt = speccnt = splcnt = 0;
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        if (id == ID_TST0)
            CvtKhIFFTextureSet(file);
        else if (id == ID_MS00)
            CvtKhIFFMaterialSet(file);
        else if (id == ID_GST0)
            CvtKhIFFGobjSet(file);
        else if (id == ID_NST0)
            ReadSourceNames(file);
        else if (id == ID_SST0)
            ReadSourceSplines(file);
        else if (id == ID_NNR0)
            CvtKhIFFNodeHierarchy(file);
        KhFileEndBlkRead(file);
    }
    WriteSceneTables();
    Free(instances);
    Free(fspecials);
    Free(splout);
    Free(sc_names);
    Free(sc_strings);
    Free(cvt_splines);
    Free(cvt_spline_cvs);
    sc_names = nullptr;
    sc_strings = nullptr;
    cvt_splines = nullptr;
    cvt_spline_cvs = nullptr;
    sc_nnodes = cvt_numsplines = 0;
}

// ---- source game scenes

// Copies the rest of the source block: count words first, then raw bytes.
static void CopyRest(KHFILE file)
{
    const KHBLKINFO *block = &blkinfo[blkcnt - 1];
    int left = block->start + block->size - KhFilePos(file);
    std::vector<unsigned char> bytes(left > 0 ? left : 0);
    KhFileRead(file, bytes.data(), (int)bytes.size());
    KhFileWrite(fhout, bytes.data(), (int)bytes.size());
}

static void CopyBlock(KHFILE file, unsigned int id, int count, bool reserved)
{
    KhFileBeginBlkWrite(fhout, id, 0);
    KhFileWriteInt(fhout, count);
    if (reserved)
        KhFileWriteInt(fhout, 0);
    CopyRest(file);
    KhFileEndBlkWrite(fhout);
}

static void CvtKhIFFInstSet(KHFILE file)
{
    int count = KhFileReadInt(file);
    std::vector<KHINSTANCE> insts(count > 0 ? count : 0);
    KhFileRead(file, insts.data(), count * (int)sizeof(KHINSTANCE));
    KhFileBeginBlkWrite(fhout, ID_INST, 0);
    WriteHeaderWords(count, 0);
    KhFileWrite(fhout, insts.data(), count * (int)sizeof(KHINSTANCE));
    KhFileEndBlkWrite(fhout);
    int records = KhFileReadInt(file);
    if (records)
        CopyBlock(file, ID_IABL, records, true);
}

static void WriteLibraryImage(KHANIMDATA *const *slots, int count);

static void CvtKhIFFAnimationLibrary(KHFILE file)
{
    KhFileResetAddress();
    int count = (unsigned char)KhFileReadChar(file);
    if (count == 0)
        return;
    std::vector<KHANIMDATA *> slots(count);
    for (int i = 0; i < count; i++)
        slots[i] = KhFileReadChar(file) ? KhAnimDataRead(file) : nullptr;
    KhFileBeginBlkWrite(fhout, ID_ALIB, 0);
    WriteLibraryImage(slots.data(), count);
    KhFileEndBlkWrite(fhout);
    for (KHANIMDATA *data : slots)
        if (data)
            KhAnimDataDestroy(data);
    KhFilePatchAddress(fhout);
}

static void CvtKhIFFGScene(KHFILE file)
{
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        if (id == ID_TST0) {
            CvtKhIFFTextureSet(file);
        } else if (id == ID_MS00) {
            CvtKhIFFMaterialSet(file);
        } else if (id == ID_GST0) {
            CvtKhIFFGobjSet(file);
        } else if (id == ID_NTBL) {
            CopyBlock(file, ID_NTBL, KhFileReadInt(file), false);
        } else if (id == ID_INST) {
            CvtKhIFFInstSet(file);
        } else if (id == ID_INID) {
            CopyBlock(file, ID_INID, KhFileReadInt(file), true);
        } else if (id == ID_SST0) {
            KhDebugMsgProlog(khgscn_path, __LINE__)("Converting Spline set...");
            CopyBlock(file, ID_SST0, KhFileReadInt(file), false);
        } else if (id == ID_TAS0) {
            KhDebugMsgProlog(khgscn_path, __LINE__)("Reading Animated texture set...");
            int count = KhFileReadInt(file);
            KhFileReadInt(file);
            CopyBlock(file, ID_TAS0, count, true);
        } else if (id == ID_ALIB) {
            CvtKhIFFAnimationLibrary(file);
        } else if (id == ID_SPEC) {
            int count = KhFileReadInt(file);
            KhFileReadInt(file);
            if (count)
                CopyBlock(file, ID_SPEC, count, true);
        }
        KhFileEndBlkRead(file);
    }
}

// ---- the animation library image: every pointer an address placeholder,
// every record's position recorded, 0xFE padding to 16.

static void Pad(void) { KhFileAlign(fhout, 15); }

static void WriteCurveSet(const KHANIMCURVESET *set)
{
    KhFileSetAddress(fhout, set);
    KhFileWriteUnsignedInt(fhout, set->flags);
    KhFileWriteAddress(fhout, set->constants);
    KhFileWriteAddress(fhout, set->curves);
    KhFileWrite(fhout, &set->curve_count, 4);
    KhFileSetAddress(fhout, set->curves);
    for (int c = 0; c < set->curve_count; c++)
        KhFileWriteAddress(fhout, set->curves[c]);
    Pad();
    for (int c = 0; c < set->curve_count; c++) {
        const KHANIMCURVE *curve = set->curves[c];
        if (!curve)
            continue;
        KhFileSetAddress(fhout, curve);
        KhFileWriteUnsignedInt(fhout, curve->mask);
        KhFileWriteAddress(fhout, curve->keys);
        KhFileWriteInt(fhout, curve->key_count);
        KhFileWriteUnsignedInt(fhout, curve->flags);
    }
    Pad();
    for (int c = 0; c < set->curve_count; c++) {
        const KHANIMCURVE *curve = set->curves[c];
        if (!curve)
            continue;
        KhFileSetAddress(fhout, curve->keys);
        for (int k = 0; k < curve->key_count; k++)
            KhAnimKeyWrite(fhout, &curve->keys[k]);
    }
    KhFileSetAddress(fhout, set->constants);
    for (int c = 0; c < set->curve_count; c++)
        KhFileWriteFloat(fhout, set->constants[c]);
    Pad();
}

static void WriteLibraryImage(KHANIMDATA *const *slots, int count)
{
    WriteHeaderWords(count, 0);
    int present = 0;
    for (int i = 0; i < count; i++) {
        KhFileWriteAddress(fhout, slots[i]);
        present += slots[i] != nullptr;
    }
    Pad();
    KhFileWriteInt(fhout, present);
    for (int i = 0; i < count; i++) {
        const KHANIMDATA *data = slots[i];
        if (!data)
            continue;
        KhFileSetAddress(fhout, data);
        KhFileWriteFloat(fhout, data->end_time);
        KhFileWriteInt(fhout, 0);
        KhFileWriteInt(fhout, data->chunk_count);
        KhFileWriteAddress(fhout, data->chunks);
        KhFileSetAddress(fhout, data->chunks);
        for (int c = 0; c < data->chunk_count; c++)
            KhFileWriteAddress(fhout, data->chunks[c]);
        Pad();
        for (int c = 0; c < data->chunk_count; c++) {
            const KHANIMDATACHUNK *chunk = data->chunks[c];
            KhFileSetAddress(fhout, chunk);
            KhFileWriteInt(fhout, chunk->set_count);
            KhFileWriteInt(fhout, chunk->curve_count);
            KhFileWriteAddress(fhout, chunk->sets);
            WriteHeaderWords(0, 0);
            Pad();
            KhFileSetAddress(fhout, chunk->sets);
            for (int s = 0; s < chunk->set_count; s++)
                KhFileWriteAddress(fhout, chunk->sets[s]);
            Pad();
            for (int s = 0; s < chunk->set_count; s++)
                if (chunk->sets[s])
                    WriteCurveSet(chunk->sets[s]);
        }
    }
}

// ---- the conversion

// A damaged or missing source converts to the empty scene.
static bool SourceSound(const char *source)
{
    char name[KHFILE_PATH_MAX + 1] = {};
    strncpy(name, source, KHFILE_PATH_MAX);
    KHSCENE *scene = KhSceneLoad(name);
    if (!scene)
        return false;
    KhSceneDestroy(scene);
    return true;
}

int KhGScnConvertScene(const char *output, const char *source)
{
    bool sound = SourceSound(source); // before the statistics: the check builds packets too
    info_tristripcount = info_tricount = info_stripcount = info_pktcnt = 0;
    info_texturecount = info_texturesize = info_colourrefsize = 0;
    cvtmtls = nullptr;
    cvtmtl_count = 0;
    nametable_base = nametable_free = (char *)Alloc(NAME_TABLE);
    dmabase = (unsigned int *)Alloc(DMA_BUFFER);
    if ((fhout = KhFileOpen(output, KHFILE_WRITE))) {
        KhFileBeginBlkWrite(fhout, ID_KH20, 1);
        WriteHeaderWords(scene_version, 0);
        KHFILE file = sound ? KhFileOpen(source, KHFILE_READ) : 0;
        if (file) {
            unsigned int root = KhFileBeginBlkRead(file, 0);
            if (root == ID_KH20)
                CvtKhIFFScene(file);
            else if (root == ID_GSC0)
                CvtKhIFFGScene(file);
            KhFileEndBlkRead(file);
            KhFileClose(file);
        }
        KhFileEndBlkWrite(fhout);
        KhFileClose(fhout);
    }
    Free(cvtmtls);
    cvtmtls = nullptr;
    Free(dmabase);
    Free(nametable_base);
    static const char stars[] = "***************************************************************";
    KhDebugMsgProlog(khgscn_path, __LINE__)("%s", stars);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total strips in scene: %d", info_stripcount);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total triangles in strips in scene: %d", info_tristripcount);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total individual triangles in scene: %d", info_tricount);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total textures in scene: %d", info_texturecount);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total texture memory used by scene: %d", info_texturesize);
    KhDebugMsgProlog(khgscn_path, __LINE__)("Total memory used by colourrefs: %d", info_colourrefsize);
    KhDebugMsgProlog(khgscn_path, __LINE__)("%s", stars);
    return 1;
}
