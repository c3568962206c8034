// Geometry objects: creation and release of objects, geoms, face-on geoms
// and primitives, the list of heap-built objects, bounds, triangle planes,
// strides, the starfield packet and an object's colour cross fade.
#include "kh3d/khgobj.h"

#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khmath.h"
#include "khmath/khrand.h"
#include "khps2/asmdma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Builds, links, measures and frees the objects the renderer draws. Objects made by KhGobjCreate
// sit on the doubly linked list headed by sysgobj; each holds singly linked geoms, which hold
// primitives and skins, and KhGobjDestroy frees that tree from the top down. The bounds code works
// in two passes, first the box and its centre, then the radius about that centre, so vertices or
// sprites must be filled in beforehand.
static const char khgobj_path[] = "..\\kh2.ps2\\kh3d\\khgobj";

// Newest object first, since KhGobjCreate pushes at the head.
KHGOBJ *sysgobj;
int sysinit;
// Id for the next KhGeomCreate. KhGobjInit does not wind it back, so numbering runs on across a
// restart.
int geomid;

static void *Alloc(int size) { return KhMemAllocFn(size, khgobj_path, __LINE__); }

// Accepts null, so the destroy functions can pass optional fields without testing them.
static void Free(void *data)
{
    if (data)
        KhMemFreeFn(data, khgobj_path, __LINE__);
}

void KhGobjInit(void)
{
    // A repeated call first destroys the objects still on the list.
    if (sysinit)
        KhGobjClose();
    sysgobj = nullptr;
    sysinit = 1;
}

void KhGobjClose(void)
{
    if (!sysinit)
        return;
    // The loop ends because KhGobjDestroy moves sysgobj on whenever it removes the head.
    while (sysgobj)
        KhGobjDestroy(sysgobj);
}

KHGOBJ *KhGobjCreate(void)
{
    KHGOBJ *gobj = (KHGOBJ *)Alloc(sizeof(KHGOBJ));
    gobj->next = sysgobj;
    if (sysgobj)
        sysgobj->prev = gobj;
    sysgobj = gobj;
    return gobj;
}

// The record goes last because it holds the other three pointers. The shapes are not freed one by
// one, as their deltas lie in the data block.
static void KhBlendDestroy(KHBLEND *blend)
{
    Free(blend->shapes);
    Free(blend->data);
    Free(blend->values);
    Free(blend);
}

void KhGobjDestroy(KHGOBJ *gobj)
{
    KhPs2DestroyRenderStream(gobj);
    for (KHGEOM *geom = gobj->geom, *next; geom; geom = next) {
        // The link is read before the geom is freed; afterwards it can no longer be followed.
        next = geom->next;
        // KhGeomDestroy does not touch blend, so it has to be released here while the geom can
        // still be read.
        if (geom->blend)
            KhBlendDestroy((KHBLEND *)geom->blend);
        KhGeomDestroy(geom);
    }
    // One packet serves the whole face-on list.
    if (gobj->faceon_geom)
        Free(gobj->faceon_geom->packet);
    for (KHFACEONGEOM *geom = gobj->faceon_geom, *next; geom; geom = next) {
        next = geom->next;
        KhFaceOnGeomDestroy(geom);
    }
    if (gobj->next)
        gobj->next->prev = gobj->prev;
    // An object with neither a prev nor the head position is not on the list, and sysgobj then
    // stays as it is.
    if (gobj->prev)
        gobj->prev->next = gobj->next;
    else if (sysgobj == gobj)
        sysgobj = gobj->next;
    Free(gobj);
}

// Appends by walking the links themselves, so an empty list needs no special case. geom->next
// should be null on entry, or whatever follows it joins the list too.
void KhGobjAddGeom(KHGOBJ *gobj, KHGEOM *geom)
{
    KHGEOM **at = &gobj->geom;
    while (*at)
        at = &(*at)->next;
    *at = geom;
}

void KhGobjAddFaceOnGeom(KHGOBJ *gobj, KHFACEONGEOM *geom)
{
    KHFACEONGEOM **at = &gobj->faceon_geom;
    while (*at)
        at = &(*at)->next;
    *at = geom;
}

KHGEOM *KhGeomCreate(void)
{
    KHGEOM *geom = (KHGEOM *)Alloc(sizeof(KHGEOM));
    geom->id = geomid++;
    return geom;
}

// Frees the vertices, primitives, skins and weights, then the record. It does not unlink the geom,
// so the caller must drop any list pointer to it.
void KhGeomDestroy(KHGEOM *geom)
{
    Free(geom->vtx);
    for (KHPRIM *prim = geom->prims, *next; prim; prim = next) {
        next = prim->next;
        KhPrimDestroy(prim);
    }
    for (KHSKIN *skin = (KHSKIN *)geom->skins, *next; skin; skin = next) {
        next = skin->next;
        Free(skin->joints);
        Free(skin->weights);
        Free(skin);
    }
    Free(geom->skin_weights);
    Free(geom);
}

void KhGeomAddPrim(KHGEOM *geom, KHPRIM *prim)
{
    KHPRIM **at = &geom->prims;
    while (*at)
        at = &(*at)->next;
    *at = prim;
}

void KhGeomAddSkin(KHGEOM *geom, KHSKIN *skin)
{
    KHSKIN **at = (KHSKIN **)&geom->skins;
    while (*at)
        at = &(*at)->next;
    *at = skin;
}

KHFACEONGEOM *KhFaceOnGeomCreate(void) { return (KHFACEONGEOM *)Alloc(sizeof(KHFACEONGEOM)); }

void KhFaceOnGeomDestroy(KHFACEONGEOM *geom)
{
    Free(geom->sprites);
    Free(geom);
}

// Types 3 and up get room for count 16-bit indices, which the caller fills in.
KHPRIM *KhPrimCreate(int count, int type)
{
    KHPRIM *prim = (KHPRIM *)Alloc(sizeof(KHPRIM));
    prim->type = type;
    prim->count = prim->count_alloc = count;
    if (type >= 3)
        prim->idx = (unsigned short *)Alloc(count * (int)sizeof(unsigned short));
    return prim;
}

void KhPrimDestroy(KHPRIM *prim)
{
    if (!prim)
        return;
    Free(prim->idx);
    Free(prim->planes);
    Free(prim);
}

static const float BIG = 3.4028235e38f;

// Starts with the box inside out, so the first point given to Widen becomes both its minimum and
// its maximum.
static void StartBounds(KHGOBJ *gobj)
{
    gobj->bound_min = {BIG, BIG, BIG};
    gobj->bound_max = {-BIG, -BIG, -BIG};
    gobj->bound_radius_sq = 0.0f;
}

static void Widen(KHGOBJ *gobj, float x, float y, float z)
{
    gobj->bound_min = {std::min(gobj->bound_min.x, x), std::min(gobj->bound_min.y, y), std::min(gobj->bound_min.z, z)};
    gobj->bound_max = {std::max(gobj->bound_max.x, x), std::max(gobj->bound_max.y, y), std::max(gobj->bound_max.z, z)};
}

// Needs the finished box and bound_radius_sq. If nothing widened the box, BIG and -BIG cancel and
// the centre is the origin. Clearing centre_radius_sq here prepares the second pass.
static void CentreBounds(KHGOBJ *gobj)
{
    gobj->bound_radius = KhFsqrt(gobj->bound_radius_sq);
    gobj->bound_centre = {(gobj->bound_min.x + gobj->bound_max.x) / 2, (gobj->bound_min.y + gobj->bound_max.y) / 2,
                          (gobj->bound_min.z + gobj->bound_max.z) / 2};
    gobj->centre_radius_sq = 0.0f;
}

static const KHVEC *VertexPos(const KHGEOM *geom, int i, int stride)
{
    return (const KHVEC *)((const char *)geom->vtx + i * stride);
}

// A geom without vertices adds nothing to the bounds (a source scene may
// hold one; it draws nothing); one that counts vertices it lacks is fatal.
static void CheckVertices(const KHGEOM *geom)
{
    if (geom->vtx_count > 0 && !geom->vtx)
        KhErrorProlog(khgobj_path, __LINE__)("KhGobjCalcDims : Lock VB failed!");
}

// Vertices at x = 2 and x = 6 on the X axis give bound_radius 6 about the origin, centre 4 and
// centre_radius 2. The second radius needs its own pass because the centre is known only after all
// vertices are seen.
void KhGobjCalcDims(KHGOBJ *gobj)
{
    if (gobj->type == 1) {
        KhGobjCalcFaceOnDims(gobj);
        return;
    }
    StartBounds(gobj);
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        int stride = KhVtxStride(geom->vtx_type);
        CheckVertices(geom);
        for (int i = 0; i < geom->vtx_count; i++) {
            const KHVEC *p = VertexPos(geom, i, stride);
            Widen(gobj, p->x, p->y, p->z);
            // Squared lengths are compared, so a single square root in CentreBounds is enough.
            gobj->bound_radius_sq = std::max(gobj->bound_radius_sq, KhVecDot(p, p));
        }
    }
    CentreBounds(gobj);
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next) {
        int stride = KhVtxStride(geom->vtx_type);
        for (int i = 0; i < geom->vtx_count; i++) {
            KHVEC d;
            KhVecSub(&d, VertexPos(geom, i, stride), &gobj->bound_centre);
            gobj->centre_radius_sq = std::max(gobj->centre_radius_sq, KhVecDot(&d, &d));
        }
    }
    gobj->centre_radius = KhFsqrt(gobj->centre_radius_sq);
}

// The larger side pads the box equally on all axes, whichever way the sprite turns.
static float Reach(const KHFACEONSPRITE *sprite) { return std::max(sprite->width, sprite->height); }

void KhGobjCalcFaceOnDims(KHGOBJ *gobj)
{
    StartBounds(gobj);
    float most = 0.0f;
    for (KHFACEONGEOM *geom = gobj->faceon_geom; geom; geom = geom->next)
        for (int i = 0; i < geom->sprite_count; i++) {
            const KHFACEONSPRITE *s = &geom->sprites[i];
            float r = Reach(s);
            most = std::max(most, r);
            Widen(gobj, s->pos.x - r, s->pos.y - r, s->pos.z - r);
            Widen(gobj, s->pos.x + r, s->pos.y + r, s->pos.z + r);
            // This radius covers the sprite positions only; the reach goes into the box and into
            // centre_radius.
            gobj->bound_radius_sq = std::max(gobj->bound_radius_sq, KhVecDot(&s->pos, &s->pos));
        }
    CentreBounds(gobj);
    for (KHFACEONGEOM *geom = gobj->faceon_geom; geom; geom = geom->next)
        for (int i = 0; i < geom->sprite_count; i++) {
            const KHFACEONSPRITE *s = &geom->sprites[i];
            float r = Reach(s);
            // Adding the reach on each axis measures to the far corner of the sprite's cube. A
            // lone offset of 3 in X with reach 1 gives 4, 1, 1 and a square of 18.
            float dx = fabsf(s->pos.x - gobj->bound_centre.x) + r;
            float dy = fabsf(s->pos.y - gobj->bound_centre.y) + r;
            float dz = fabsf(s->pos.z - gobj->bound_centre.z) + r;
            gobj->centre_radius_sq = std::max(gobj->centre_radius_sq, dx * dx + dy * dy + dz * dz);
        }
    // The box grows by the reach a second time, as the loaders have always had it.
    Widen(gobj, gobj->bound_min.x - most, gobj->bound_min.y - most, gobj->bound_min.z - most);
    // One sprite at the origin with reach 2 ends with a box from -4 to 4. The centre found earlier
    // still holds, as both sides move by the same amount.
    Widen(gobj, gobj->bound_max.x + most, gobj->bound_max.y + most, gobj->bound_max.z + most);
    gobj->centre_radius = KhFsqrt(gobj->centre_radius_sq);
}

void KhGobjCalcPlanes(KHGOBJ *gobj)
{
    for (KHGEOM *geom = gobj->geom; geom; geom = geom->next)
        KhGeomCalcPlanes(geom);
}

void KhGeomCalcPlanes(KHGEOM *geom)
{
    for (KHPRIM *prim = geom->prims; prim; prim = prim->next)
        KhPrimCalcPlanes(prim, geom);
}

static const KHVEC *Position(const KHVTX *v) { return (const KHVEC *)&v->x; }

// Corner i of triangle t; strips swap the last two corners of odd
// triangles so every triangle faces the same way.
static int Corner(const KHPRIM *prim, int t, int i)
{
    bool strip = prim->type == 3 || prim->type == 6;
    // Triangle 0 of a strip takes 0, 1, 2; triangle 1 takes 1, 3, 2. Triangle 1 of a list takes 3,
    // 4, 5. Types 5 and up then look the result up in idx.
    int at = strip ? t + (t % 2 && i ? 3 - i : i) : 3 * t + i;
    return prim->type >= 5 ? prim->idx[at] : at;
}

// Planes may be built once per primitive: a second call with planes present raises the error.
// Types other than the lists and strips leave planes null.
void KhPrimCalcPlanes(KHPRIM *prim, KHGEOM *geom)
{
    if (prim->planes)
        KhErrorProlog(khgobj_path, __LINE__)("assert");
    int triangles;
    switch (prim->type) {
    case 2:
    case 5:
        triangles = prim->count / 3;
        break;
    case 3:
    case 6:
        // Each index after the first two adds a triangle, so 5 give 3; fewer than 3 give none and
        // the function returns without allocating.
        triangles = prim->count - 2;
        break;
    default:
        return;
    }
    if (triangles <= 0)
        return;
    const KHVTX *vtx = (const KHVTX *)geom->vtx;
    prim->planes = (KHPLANE *)Alloc(triangles * (int)sizeof(KHPLANE));
    for (int t = 0; t < triangles; t++)
        KhPlnEqn(&prim->planes[t], Position(&vtx[Corner(prim, t, 0)]), Position(&vtx[Corner(prim, t, 1)]),
                 Position(&vtx[Corner(prim, t, 2)]));
}

int KhVtxStride(int vtx_type)
{
    switch (vtx_type) {
    case 0:
        return 36;
    case 1:
        return 28;
    default:
        return 0;
    }
}

int KhPrimStride(int prim_type)
{
    switch (prim_type) {
    case 4:
        return 4;
    case 5:
        return 6;
    case 7:
        return 32;
    default:
        return 0;
    }
}

// A full batch is 42 stars of 16 bytes plus 56 bytes of codes and header quadwords: 672 + 56 =
// 728.
enum { STARS_PER_BATCH = 42, STAR_BATCH_BYTES = 728 };

// The count is rounded up to batches, so 50 stars take two, of 42 and 8. A count of zero or less
// yields a chain without stars. The caller owns the returned packet.
unsigned int *KhCreateStarfield(int count, float radius)
{
    int batches = count > 0 ? (count + STARS_PER_BATCH - 1) / STARS_PER_BATCH : 0;
    // 8 more: an odd number of full batches closes 8 bytes past the batches.
    unsigned int *packet = (unsigned int *)Alloc(batches * STAR_BATCH_BYTES + 16 + 8);
    if (!packet)
        return nullptr;
    unsigned int *p = vpDmaTag_RetEx(packet, 0, 0);
    const KHVEC far = {0.0f, 0.0f, radius};
    for (int left = count; left > 0; left -= STARS_PER_BATCH) {
        // The m + 3 below counts the quadwords that follow: two from the copy loop, one holding m,
        // and one for each star.
        unsigned int m = (unsigned int)std::min(left, (int)STARS_PER_BATCH);
        *p++ = 0x6C0080D2 | (m + 3) << 16;
        for (int copy = 0; copy < 2; copy++)
            p = vpQuadword(p, 0x00008000 | m, 0x20004000, 0x51, 0);
        p = vpQuadword(p, m, 0, 0, 0);
        for (unsigned int i = 0; i < m; i++) {
            KHVEC star;
            int about_x = (int)KhRand(&global_rand);
            // Doubled as unsigned, so a large random value wraps instead of overflowing a signed
            // int.
            int about_y = (int)(2 * (uint32_t)KhRand(&global_rand));
            // The point starts on the Z axis at radius; turning it about X and then Y moves it
            // over the sphere without changing its distance.
            KhVecRotateX(&star, &far, about_x);
            KhVecRotateY(&star, &star, about_y);
            memcpy(p, &star, sizeof star);
            const float bright = 255.0f;
            // The fourth word of the star's quadword, after its three coordinates, carries the
            // brightness.
            memcpy(p + 3, &bright, 4);
            p += 4;
        }
        *p++ = 0x14000300;
    }
    vpDmaTag_Close(p);
    return packet;
}

// Either reference block may be absent and then adds nothing. KhGSceneProcessCrossFade sums the
// result into verts_this_frame.
int KhGobjApplyCrossFade(KHGOBJ *gobj, short level)
{
    int written = 0;
    if (gobj->colour_refs)
        written += KhGobjColourBlendGobj(gobj->colour_refs, level);
    if (gobj->colour_refs_2)
        written += KhGobjColourBlendGobj(gobj->colour_refs_2, level);
    return written;
}
