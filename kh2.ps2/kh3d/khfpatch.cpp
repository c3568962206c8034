// Fractal patch records: Hermite half-interval splits with seeded random
// relief, grid tesselation, height-field cells and the sphere world.
#include "kh3d/khfpatch.h"

#include <cstring>

#include "khcore/khmem.h"
#include "khmath/khmidpoint.h"
#include "khmath/khrand.h"

// Cuts bicubic height patches into quarters and builds sets of them. KhFPatchSplit is the core: it
// halves the height matrix, averages corners, normals and uvs, then adds relief looked up by the
// seed each grid point carries in uvs.w, so patches that meet with equal seeds get equal relief.
// The grid and sphere recursions call it down to their leaves and append those through a shared
// cursor into room the caller supplies. KhFPatchHeightFieldIndex takes its matrix from an array of
// samples instead. Splitting writes neither texture ids nor materials into the children, so
// KhFPatchSetTidsN has to run after tesselation.
static const char khfpatch_path[] = "..\\kh2.ps2\\kh3d\\khfpatch";

// Exact cubic Hermite halves, the slopes over the half's own range.
const KHMTX subLeft = {{{0.5f, 0, -0.125f, 0.125f}, {0, 1, -0.75f, 0.5f}, {0, 0, -0.125f, -0.125f},
                        {0, 0, 0.75f, 0.5f}}};
// The u matrices multiply from the right, on rows of slope, value, slope, value. The midpoint
// value is (h0 + h1) / 2 + (s0 - s1) / 8 and its slope 0.75 (h1 - h0) - (s0 + s1) / 8: heights 0
// and 8 with flat ends give 4 and a slope of 6 per half.
const KHMTX subRight = {{{-0.125f, 0.125f, 0, 0}, {-0.75f, 0.5f, 0, 0}, {-0.125f, -0.125f, 0.5f, 0},
                         {0.75f, 0.5f, 0, 1}}};
const KHMTX subTop = {{{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {-0.75f, -0.125f, -0.125f, 0.75f},
                       {0.5f, 0.125f, -0.125f, 0.5f}}};
// The v matrices multiply from the left. Rows 0 and 1 here repeat rows 3 and 2 of subTop, so both
// halves agree on their common edge.
const KHMTX subBottom = {{{0.5f, 0.125f, -0.125f, 0.5f}, {-0.75f, -0.125f, -0.125f, 0.75f}, {0, 0, 0.5f, 0},
                          {0, 0, 0, 1}}};

KHVEC4 *randomTable;

enum { RANDOM_ENTRIES = 256, RANDOM_SEED = 17 };

void KhFPatchCreateRandomTable(void)
{
    if (randomTable)
        return;
    randomTable = (KHVEC4 *)KhMemAllocFn(RANDOM_ENTRIES * sizeof(KHVEC4), khfpatch_path, __LINE__);
    // The generator is shared, so this restarts the sequence for its other users too; the check
    // above limits that to the first call.
    KhRandSeed(RANDOM_SEED);
    // Four draws per entry keep the sequence the table was tuned with.
    for (int i = 0; i < RANDOM_ENTRIES; i++) {
        float r0 = KhRandFloat(), r1 = KhRandFloat(), r2 = KhRandFloat(), r3 = KhRandFloat();
        // The products with 0.0f leave x, y and w at zero. A third draw of 0.5 gives no relief,
        // and one of 1.0 would give 0.35.
        randomTable[i] = {r0 * 0.0f, r1 * 0.0f, (r2 - 0.5f) * 0.7f, r3 * 0.0f};
    }
}

unsigned int KhFPatchRandomIndex(float seed)
{
    // The mask keeps the index inside the 256 entries. Seeds with few mantissa bits all land on
    // entry 0: 1.0f is 0x3F800000.
    uint32_t bits;
    memcpy(&bits, &seed, sizeof bits);
    return bits & 0xFF;
}

void KhMtxBilinear(const KHVEC4 block[4], KHVEC4 q0[4], KHVEC4 q1[4], KHVEC4 q2[4], KHVEC4 q3[4])
{
    // The corners are copied first, so an output may overlap the block. Quarters are numbered u *
    // 2 + v, and shared points are computed once, which makes touching quarters match bit for bit.
    KHVEC4 c0 = block[0], c1 = block[1], c2 = block[2], c3 = block[3], m01, m02, m13, m23, centre;
    KhVec4Midpoint(&m01, &c0, &c1);
    KhVec4Midpoint(&m02, &c0, &c2);
    KhVec4Midpoint(&m13, &c1, &c3);
    KhVec4Midpoint(&m23, &c2, &c3);
    KhVec4Midpoint(&centre, &m01, &m23);
    q0[0] = c0, q0[1] = m01, q0[2] = m02, q0[3] = centre;
    q1[0] = m02, q1[1] = centre, q1[2] = c2, q1[3] = m23;
    q2[0] = m01, q2[1] = c1, q2[2] = centre, q2[3] = m13;
    q3[0] = centre, q3[1] = m13, q3[2] = m23, q3[3] = c3;
}

// Where a corner's u-slope, height and v-slope sit in the height matrix.
static const struct CornerEntries {
    int du_row, du_col, h_row, h_col, dv_row, dv_col;
} corner_entries[4] = {{0, 0, 0, 1, 1, 1}, {0, 2, 0, 3, 1, 3}, {3, 0, 3, 1, 2, 1}, {3, 2, 3, 3, 2, 3}};

// The nine grid points of a split: the child corner that gives the seed,
// then every child corner on the point, as (child, corner) pairs.
static const struct GridPoint {
    int count;
    int at[4][2];
} split_points[9] = {
    {1, {{0, 0}}},                         {2, {{0, 1}, {2, 0}}}, {1, {{2, 1}}},
    {2, {{0, 2}, {1, 0}}},                 {4, {{0, 3}, {1, 1}, {2, 2}, {3, 0}}},
    {2, {{2, 3}, {3, 1}}},                 {1, {{1, 2}}},         {2, {{1, 3}, {3, 2}}},
    {1, {{3, 3}}},
};

static void AddRelief(KHFPATCH *patch, int corner, const KHVEC4 *e, float scale)
{
    // The entry's x and y go to the slopes and z to the height; with the table's x and y at zero,
    // only heights move.
    const CornerEntries &at = corner_entries[corner];
    patch->hmtx.m[at.du_row][at.du_col] += scale * e->x;
    patch->hmtx.m[at.h_row][at.h_col] += scale * e->z;
    patch->hmtx.m[at.dv_row][at.dv_col] += scale * e->y;
}

void KhFPatchSplit(const KHFPATCH *parent, KHFPATCH children[4], float scale)
{
    KhFPatchCreateRandomTable();
    KHMTX left, right;
    // Children 0 and 1 come from the low u half, 2 and 3 from the high one. KhMtxBilinear and
    // split_points use the same numbering, so the three have to change together.
    KhMtxMulH(&left, &parent->hmtx, &subLeft);
    KhMtxMulH(&right, &parent->hmtx, &subRight);
    KhMtxMulH(&children[0].hmtx, &subTop, &left);
    KhMtxMulH(&children[1].hmtx, &subBottom, &left);
    KhMtxMulH(&children[2].hmtx, &subTop, &right);
    KhMtxMulH(&children[3].hmtx, &subBottom, &right);
    KhMtxBilinear(parent->corners, children[0].corners, children[1].corners, children[2].corners,
                  children[3].corners);
    KhMtxBilinear(parent->normals, children[0].normals, children[1].normals, children[2].normals,
                  children[3].normals);
    KhMtxBilinear(parent->uvs, children[0].uvs, children[1].uvs, children[2].uvs, children[3].uvs);
    // This has to follow the uvs step, which averages the parent's seeds into the children. One
    // table entry serves every child corner on a point, so the four pieces stay joined. The
    // parent's own corners are among the nine points and gain relief again at each split.
    for (const GridPoint &point : split_points) {
        float seed = children[point.at[0][0]].uvs[point.at[0][1]].w;
        const KHVEC4 *e = &randomTable[KhFPatchRandomIndex(seed)];
        for (int i = 0; i < point.count; i++)
            AddRelief(&children[point.at[i][0]], point.at[i][1], e, scale);
    }
}

KHFPATCH *KhFPatchTesselateGrid(int levels, KHFPATCH *patch, KHFPATCH **cursor, float scale, float amplitude,
                                float factor)
{
    if (levels < 1)
        return *cursor;
    // The leaf is scaled in place, so a call with levels 1 changes the caller's patch before
    // copying it out.
    if (levels == 1) {
        for (int i = 0; i < 4; i++) {
            KhVec4Scale(&patch->corners[i], &patch->corners[i], scale);
            KhVec4Scale(&patch->normals[i], &patch->normals[i], scale);
        }
        memcpy(*cursor, patch, sizeof(KHFPATCH));
        return ++*cursor;
    }
    // The factor applies to the first split alone, as the recursion passes 0.5. Amplitude 1,
    // factor 1 and levels 3 split with 1, then 0.5, and append 16 patches.
    float a = amplitude * factor;
    KHFPATCH children[4];
    KhFPatchSplit(patch, children, a);
    for (KHFPATCH &child : children)
        KhFPatchTesselateGrid(levels - 1, &child, cursor, scale, a, 0.5f);
    return *cursor;
}

// The quarter of block a u bit and a v bit select, in place.
static void KeepQuarter(KHVEC4 block[4], int u, int v)
{
    KHVEC4 q[4][4];
    KhMtxBilinear(block, q[0], q[1], q[2], q[3]);
    memcpy(block, q[u * 2 + v], sizeof q[0]);
}

void KhFPatchHeightFieldIndex(const KHFPATCH *patch, const float *heights, int index, KHFPATCH *out)
{
    KHFPATCH work;
    memcpy(&work, patch, sizeof work);
    // Seeds are narrowed in a block of their own so that u and v keep the values of the whole
    // patch; only w goes back into the uvs.
    KHVEC4 seeds[4];
    for (int i = 0; i < 4; i++)
        seeds[i] = {work.uvs[i].w, 0, 0, 0};
    // Bits 0 to 2 of index are the column and bits 3 to 5 the row, taken from the highest down, so
    // each pass halves the region towards the cell. Index 37 is x = 5, y = 4: u bits 1, 0, 1 and v
    // bits 1, 0, 0.
    for (int level = 0; level < 3; level++) {
        int u = index >> (2 - level) & 1, v = index >> (5 - level) & 1;
        KeepQuarter(work.corners, u, v);
        KeepQuarter(work.normals, u, v);
        KeepQuarter(seeds, u, v);
    }
    for (int i = 0; i < 4; i++)
        work.uvs[i].w = seeds[i].x;
    int x = index & 7, y = index >> 3 & 7;
    auto at = [heights](int layer, int cx, int cy) {
        return heights[layer * FPATCH_HEIGHTFIELD_SIDE * FPATCH_HEIGHTFIELD_SIDE + cy * FPATCH_HEIGHTFIELD_SIDE + cx];
    };
    // For index 37 the first corner reads height 41, u-slope 122 and v-slope 203. As x and y end
    // at 7, the + 1 neighbours stay inside the side of 9. The zeros are the mixed u-v slopes, for
    // which the array has no layer.
    work.hmtx = {{{at(1, x, y), at(0, x, y), at(1, x + 1, y), at(0, x + 1, y)},
                  {0, at(2, x, y), 0, at(2, x + 1, y)},
                  {0, at(2, x, y + 1), 0, at(2, x + 1, y + 1)},
                  {at(1, x, y + 1), at(0, x, y + 1), at(1, x + 1, y + 1), at(0, x + 1, y + 1)}}};
    // Working on a copy lets out be the same record as patch; its texture ids and materials pass
    // through.
    memcpy(out, &work, sizeof work);
}

void KhFPatchSetTidsN(KHFPATCH *patches, int n, int tid0, int tid1, KHMTL *mtl0, KHMTL *mtl1)
{
    for (int i = 0; i < n; i++) {
        patches[i].tid0 = tid0;
        patches[i].tid1 = tid1;
        patches[i].mtl0 = mtl0;
        patches[i].mtl1 = mtl1;
    }
}

// Four units in the last place below the float nearest 1/sqrt(3), so the
// generated worlds keep their exact corners.
static const float face_c = 0.57735002f;

// Corner signs (x, y, z) of the six faces in corner order.
static const signed char face_corners[6][4][3] = {
    {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},         {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    {{1, -1, -1}, {1, 1, -1}, {1, -1, 1}, {1, 1, 1}},         {{-1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},         {{-1, -1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1}},
};

// One seed per cube vertex, indexed x > 0 (1), y > 0 (2), z < 0 (4), so a
// vertex shared by three faces seeds them alike.
static const float vertex_seeds[8] = {0.0530984774f, 0.198769644f, 0.20987545f, 0.338935494f,
                                      0.619875193f,  0.719816327f, 0.487656742f, 0.555587649f};

static void MakeFacePatch(KHFPATCH *patch, int face)
{
    // A zero matrix is a flat surface, so the shape comes from the corners alone until relief is
    // added.
    memset(&patch->hmtx, 0, sizeof patch->hmtx);
    for (int i = 0; i < 4; i++) {
        const signed char *s = face_corners[face][i];
        KHVEC4 corner = {s[0] * face_c, s[1] * face_c, s[2] * face_c, 1.0f};
        // Corner (1, 1, -1) takes seed 1 + 2 + 4 = 7.
        float seed = vertex_seeds[(s[0] > 0) | (s[1] > 0) << 1 | (s[2] < 0) << 2];
        patch->corners[i] = corner;
        patch->uvs[i] = {(float)(i & 1), (float)(i >> 1), 1.0f, seed};
        patch->normals[i] = {corner.x, corner.y, corner.z, 0.0f};
    }
}

KHFPATCH *KhFPatchTesselateSphereRec(int levels, const KHFPATCH *patch, KHFPATCH **cursor, float radius, float k)
{
    if (levels < 1)
        return *cursor;
    if (levels == 1) {
        KHFPATCH *out = *cursor;
        memcpy(out, patch, sizeof(KHFPATCH));
        // Points are pushed out to the sphere only at the leaves; until then the splits run along
        // the flat cube face. The uvs restart at 0 to 1 on each patch, while w keeps the seed.
        for (int i = 0; i < 4; i++) {
            KHVEC direction = {patch->corners[i].x, patch->corners[i].y, patch->corners[i].z}, v;
            KhVecNorm(&v, &direction);
            KhVecScale(&v, &v, radius);
            out->corners[i].x = v.x, out->corners[i].y = v.y, out->corners[i].z = v.z;
            direction = {patch->normals[i].x, patch->normals[i].y, patch->normals[i].z};
            KhVecNorm(&v, &direction);
            KhVecScale(&v, &v, radius * k);
            out->normals[i].x = v.x, out->normals[i].y = v.y, out->normals[i].z = v.z;
            out->uvs[i].x = (float)(i & 1);
            out->uvs[i].y = (float)(i >> 1);
        }
        return ++*cursor;
    }
    KHFPATCH children[4];
    // Scale 0 still averages positions and seeds but adds no height. With k halving per level,
    // three levels leave normals a quarter of the radius long.
    KhFPatchSplit(patch, children, 0.0f);
    for (const KHFPATCH &child : children)
        KhFPatchTesselateSphereRec(levels - 1, &child, cursor, radius, k * 0.5f);
    return *cursor;
}

KHFPATCH *KhFPatchTesselateSphere(int levels, const KHFPATCH *patch, KHFPATCH **cursor, float radius)
{
    return KhFPatchTesselateSphereRec(levels, patch, cursor, radius, 1.0f);
}

KHFPATCH *KhFPatchGenerateWorld(int levels, int *count, int radius)
{
    if (levels < 1) {
        *count = 0;
        return nullptr;
    }
    // Levels 3 gives 16 patches per face, 96 in all and 26112 bytes. Eleven levels is the most
    // whose byte count fits an int.
    int per_face = 1 << 2 * (levels - 1);
    *count = 6 * per_face;
    KHFPATCH *world = (KHFPATCH *)KhMemAllocFn(*count * (int)sizeof(KHFPATCH), khfpatch_path, __LINE__);
    // The count is already set here, so a failed allocation shows in the null result and not in
    // the count.
    if (!world)
        return nullptr;
    KHFPATCH *cursor = world, face = {};
    for (int f = 0; f < 6; f++) {
        MakeFacePatch(&face, f);
        KhFPatchTesselateSphereRec(levels, &face, &cursor, (float)radius, 1.0f);
    }
    return world;
}
