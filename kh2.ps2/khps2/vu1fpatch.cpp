// The patch program: recursive subdivision of one patch on its stack of
// 40-quadword frames, Hermite heights plus seeded relief (or heights from a
// height-field array), geomorphing and stitching, three fans per leaf.
#include "khps2/vu1fpatch.h"

#include <cstring>

#include "khmath/khmidpoint.h"
#include "khps2/vu1rndr.h"

#include <initializer_list>

// Run copies the context and GIF tags into the output buffer once, builds the root patch in screen
// space and hands it to Process. Process takes a stitch slot, drops the patch if its sphere is out
// of view, then either draws it through DrawLeaf or splits it through Subdivide, which calls
// Process again for four quadrants. All levels share one PATCHRUN, so Subdivide must put back the
// depth and height-field base it found. Heights stay apart from positions: corners interpolate
// linearly, and a point moves along its vector by its height only for the cull, the depth test and
// the final vertices.
enum {
    FRAME_RETURN = 0, FRAME_LEFT = 1, FRAME_RIGHT = 7, FRAME_POSITIONS = 13, FRAME_UVS = 22, FRAME_VECTORS = 31,
    FPATCH_STOP = 0x540, // an end: MSCNT after a run does nothing
    FPATCH_RETURN_PAIR = 0x100,
    PASS_VERTICES = 10,
};

static_assert(FPATCH_STACKSTEP * (FPATCH_MAXDEPTH + 1) <= FPATCH_CONTEXTSWITCH1, "the stack ends below the output");
static_assert(FPATCH_CONTEXTSWITCH1 + FPATCH_OUTPUT_QWORDS <= FPATCH_ROOT, "the output ends below the constants");

// Rows of the half-patch height rows in a frame: value row 0, half v-slope
// row 1, mid-slope, mid-value, half v-slope row 2, value row 3.
enum { HALF_ROW0, HALF_SLOPE0, HALF_MIDSLOPE, HALF_MIDVALUE, HALF_SLOPE1, HALF_ROW3 };

typedef float VEC4[4];

// One point's three values: u-slope, v-slope, height.
typedef struct POINTVALUE {
    float du, dv, h;
} POINTVALUE;

// One object serves the whole recursion. depth, slot and hfbase describe the patch being processed
// at the moment, so a level that still needs its own values after a child has run must keep them
// in locals.
typedef struct PATCHRUN {
    HOSTVU *vu;
    bool heightfield;
    int depth;
    unsigned int stitch[4]; // jump slots, consumed first to last
    unsigned int slot;
    int hfbase;
} PATCHRUN;

// A patch as it is processed: corners in screen space, vectors, uvs and
// its height matrix.
typedef struct PATCHDATA {
    // Lane 3 of uv is no coordinate: its bit pattern is the seed that picks the relief entry. Lane
    // 3 of c and n gives a corner's depth and how that depth changes per unit of height.
    VEC4 c[4], n[4], uv[4];
    // Rows 0 and 3 hold u-slope and height for the left corner, then for the right one; rows 1 and
    // 2 hold the v-slopes in columns 1 and 3. The corner heights are therefore h[0][1], h[0][3],
    // h[3][1] and h[3][3].
    float h[4][4];
    bool main_diagonal;
} PATCHDATA;

static const float *Row(HOSTVU *vu, unsigned int address) { return VuFloats(vu, address); }

// The row number is the mask of near corners from Process, 0 to 15. Loading replaces all four
// slots, including those not yet consumed.
static void LoadStitchRow(PATCHRUN *run, unsigned int row)
{
    memcpy(run->stitch, VuWords(run->vu, FPATCH_STITCHFLAGS + row), sizeof run->stitch);
}

static void Mid4(VEC4 d, const VEC4 a, const VEC4 b)
{
    for (int i = 0; i < 4; i++)
        d[i] = KhMidpoint(a[i], b[i]);
}

static void Copy4(VEC4 d, const float *s) { memcpy(d, s, 16); }

// The 3 x 3 grid of one quantity: edge middles, and the centre given.
static void Grid(VEC4 g[9], const VEC4 c[4])
{
    // Corners go to 0, 2, 6 and 8 of a row-major grid. Entry 4 is left unset here, so each caller
    // must fill it before the grid is used.
    Copy4(g[0], c[0]), Copy4(g[2], c[1]), Copy4(g[6], c[2]), Copy4(g[8], c[3]);
    Mid4(g[1], c[0], c[1]);
    Mid4(g[3], c[0], c[2]);
    Mid4(g[5], c[1], c[3]);
    Mid4(g[7], c[2], c[3]);
}

static void UvGrid(VEC4 g[9], const VEC4 uv[4])
{
    Grid(g, uv);
    // The seed is read from the low bits of lane 3, so averaging in another order could round
    // differently and pick another relief entry.
    Mid4(g[4], g[1], g[7]); // the seeds of the processor's split
}

static void PositionGrid(VEC4 g[9], const VEC4 c[4])
{
    Grid(g, c);
    for (int i = 0; i < 4; i++)
        g[4][i] = (c[0][i] + c[1][i] + c[2][i] + c[3][i]) * 0.25f;
}

static void VectorGrid(VEC4 g[9], const VEC4 n[4])
{
    Grid(g, n);
    for (int i = 0; i < 4; i++)
        g[4][i] = (g[1][i] + g[3][i] + g[5][i] + g[7][i]) * 0.25f;
}

static void RowTimes(float d[4], const float v[4], const float m[4][4]) { VuMulRow(d, v, m); }

// The twelve half rows: H x subLeft then H x subRight, each as rows 0, 1/2
// row 1, mid-slope, mid-value, 1/2 row 2, row 3.
static void HalfRows(HOSTVU *vu, const float h[4][4], float rows[12][4])
{
    // Each half takes six quadwords: a 4 x 4 matrix for the split in u, then two weight rows that
    // evaluate the slope and the value halfway down in v.
    const float (*sub)[4] = (const float (*)[4])Row(vu, FPATCH_SUBDIVMTX);
    for (int half = 0; half < 2; half++) {
        float m[4][4];
        const float (*s)[4] = sub + 6 * half;
        for (int r = 0; r < 4; r++)
            RowTimes(m[r], h[r], s);
        float (*out)[4] = rows + 6 * half;
        memcpy(out[HALF_ROW0], m[0], 16);
        memcpy(out[HALF_ROW3], m[3], 16);
        for (int c = 0; c < 4; c++) {
            // A child covers half the patch in v, so a slope measured over the child's own range
            // is half the parent's.
            out[HALF_SLOPE0][c] = 0.5f * m[1][c];
            out[HALF_SLOPE1][c] = 0.5f * m[2][c];
        }
        RowTimes(out[HALF_MIDSLOPE], sub[4 + 6 * half], m);
        RowTimes(out[HALF_MIDVALUE], sub[5 + 6 * half], m);
    }
}

static const float *RandomEntry(HOSTVU *vu, float seed)
{
    uint32_t bits;
    // The bits are taken as they stand, not converted: a seed with bits 0x3F800012 picks entry
    // 0x12, that is 18. Equal seeds give equal relief.
    memcpy(&bits, &seed, sizeof bits);
    return Row(vu, FPATCH_RANDOM + (bits & 0xFF));
}

static const int value_rows[3] = {HALF_ROW0, HALF_MIDVALUE, HALF_ROW3};
static const int slope_rows[3] = {HALF_SLOPE0, HALF_MIDSLOPE, HALF_SLOPE1};

// The point in grid row r, column c as the half rows hold it: column 0 in
// the left half's first pair, 1 in its second, 2 in the right's second.
static POINTVALUE PointFromRows(const float rows[12][4], int r, int c)
{
    // Column 1 lies in both halves and is read from the left one. For r = 1, c = 2 the height
    // comes from rows[9][3], the u-slope from rows[9][2] and the v-slope from rows[8][3].
    int half = c == 2 ? 6 : 0, pair = c == 0 ? 0 : 2;
    return {rows[half + value_rows[r]][pair], rows[half + slope_rows[r]][pair + 1],
            rows[half + value_rows[r]][pair + 1]};
}

// Relief at a grid point, as the processor's split adds it, on every half
// pair holding the point.
static void AddGridRelief(float rows[12][4], int r, int c, const float *e, float z)
{
    float ex = e[0] * z, ey = e[1] * z, ez = e[2] * z;
    // The middle column must change in both halves, or the quadrants left and right of it would
    // disagree along their common edge. For r = 1, c = 1 the height goes to rows[3][3] and
    // rows[9][1].
    auto add = [&](int half, int pair) {
        rows[half + value_rows[r]][pair] += ex;
        rows[half + value_rows[r]][pair + 1] += ez;
        rows[half + slope_rows[r]][pair + 1] += ey;
    };
    if (c < 2)
        add(0, c * 2);
    if (c > 0)
        add(6, c == 1 ? 0 : 2);
}

static void Process(PATCHRUN *run, const PATCHDATA *patch);

// The child quadrants: grid points of corners 0-3, height rows in the
// frame, diagonal.
static const struct Quadrant {
    int grid[4];
    int rows[4];
    bool main_diagonal;
} quadrants[4] = {
    {{0, 1, 3, 4}, {1, 2, 3, 4}, true},
    {{3, 4, 6, 7}, {4, 3, 5, 6}, false},
    {{1, 2, 4, 5}, {7, 8, 9, 10}, false},
    {{4, 5, 7, 8}, {10, 9, 11, 12}, true},
};

// The array is three 9 x 9 layers, height, u-slope and v-slope, in lane 3 of the same quadwords
// whose first three lanes hold the relief. e is the index of corner 0 and s the distance to the
// next corner.
static void HeightFieldMatrix(HOSTVU *vu, int e, int s, float h[4][4])
{
    auto layer = [vu](int l, int index) { return Row(vu, FPATCH_RANDOM + 81 * l + index)[3]; };
    const int at[4] = {e, e + s, e + 9 * s, e + 10 * s};
    const float rows[4][4] = {{layer(1, at[0]), layer(0, at[0]), layer(1, at[1]), layer(0, at[1])},
                              {0, layer(2, at[0]), 0, layer(2, at[1])},
                              {0, layer(2, at[2]), 0, layer(2, at[3])},
                              {layer(1, at[2]), layer(0, at[2]), layer(1, at[3]), layer(0, at[3])}};
    memcpy(h, rows, sizeof rows);
}

static void Subdivide(PATCHRUN *run, const PATCHDATA *patch)
{
    HOSTVU *vu = run->vu;
    int k = run->depth;
    // Level k writes frame k + 1 and deeper levels only higher frames, so the height rows stay
    // intact until the fourth child has been read from them.
    unsigned int frame = FPATCH_STACKSTEP * (unsigned int)(k + 1);
    VEC4 positions[9], uvs[9], vectors[9];
    PositionGrid(positions, patch->c);
    UvGrid(uvs, patch->uv);
    VectorGrid(vectors, patch->n);
    memcpy(VuFloats(vu, frame + FRAME_POSITIONS), positions, sizeof positions);
    memcpy(VuFloats(vu, frame + FRAME_UVS), uvs, sizeof uvs);
    memcpy(VuFloats(vu, frame + FRAME_VECTORS), vectors, sizeof vectors);
    VuWords(vu, frame + FRAME_RETURN)[0] = FPATCH_RETURN_PAIR;

    // From depth 3 on the matrix handed down by the last array level is subdivided like any other,
    // with relief added.
    bool from_array = run->heightfield && k < 3;
    float (*rows)[4] = (float (*)[4])VuFloats(vu, frame + FRAME_LEFT);
    if (!from_array) {
        float computed[12][4];
        HalfRows(vu, patch->h, computed);
        float z = Row(vu, FPATCH_DEPTHTABLE + k)[2];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                AddGridRelief(computed, r, c, RandomEntry(vu, uvs[3 * r + c][3]), z);
        memcpy(rows, computed, sizeof computed);
    }
    // With base 0 and s = 2 the children start at 0, 18, 2 and 20, in the order of the quadrants
    // table: upper left, lower left, upper right, lower right.
    int s = (int)VuWords(vu, FPATCH_HEIGHTTABLE + k + 1)[1], base = run->hfbase;
    const int child_base[4] = {base, base + 9 * s, base + s, base + 10 * s};
    run->depth = k + 1;
    for (int q = 0; q < 4; q++) {
        PATCHDATA child;
        for (int i = 0; i < 4; i++) {
            Copy4(child.c[i], positions[quadrants[q].grid[i]]);
            Copy4(child.uv[i], uvs[quadrants[q].grid[i]]);
            Copy4(child.n[i], vectors[quadrants[q].grid[i]]);
        }
        if (from_array) {
            run->hfbase = child_base[q];
            HeightFieldMatrix(vu, child_base[q], s, child.h);
        } else {
            for (int r = 0; r < 4; r++)
                memcpy(child.h[r], rows[quadrants[q].rows[r] - 1], 16);
        }
        child.main_diagonal = quadrants[q].main_diagonal;
        Process(run, &child);
    }
    run->hfbase = base;
    // The children have consumed or replaced the slots, so whatever patch comes next starts from
    // row 0.
    LoadStitchRow(run, 0);
    run->slot = FPATCH_NOSTITCH;
    run->depth = k;
}

// Output vertices in fan order: centre, corner 0, top middle, corner 1,
// right middle, corner 3, bottom middle, corner 2, left middle, corner 0.
static const int fan_points[PASS_VERTICES] = {4, 0, 1, 2, 5, 8, 7, 6, 3, 0};

static VUOUTVTX *PassVertices(HOSTVU *vu, unsigned int tag) { return (VUOUTVTX *)VuWords(vu, tag + 1); }

static void Stitch(HOSTVU *vu, unsigned int slot)
{
    static const struct {
        unsigned int slot;
        int edges; // bits: top, right, bottom, left
    } routines[] = {{FPATCH_STITCHBOTTOMLEFT, 12}, {FPATCH_STITCHLEFTTOP, 9}, {FPATCH_STITCHLEFT, 8},
                    {FPATCH_STITCHRIGHTBOTTOM, 6}, {FPATCH_STITCHBOTTOM, 4}, {FPATCH_STITCHTOPRIGHT, 3},
                    {FPATCH_STITCHTOP, 1},         {FPATCH_STITCHRIGHT, 2}};
    int edges = 0;
    for (const auto &routine : routines)
        if (routine.slot == slot)
            edges = routine.edges;
    const unsigned int tags[3] = {FPATCH_GIFPKT, FPATCH_GIFPKT3, FPATCH_GIFPKT2};
    // Edges 12 means bottom and left: vertex 6 takes the place of vertex 5 and vertex 8 that of
    // vertex 7. One triangle of the edge collapses and the other spans it from corner to corner,
    // as a neighbour without that middle point draws it.
    for (int edge = 0; edge < 4; edge++) {
        if (!(edges & 1 << edge))
            continue;
        // The edge middle collapses onto the corner before it in the fan.
        for (unsigned int tag : tags) {
            VUOUTVTX *v = PassVertices(vu, tag);
            memcpy(v[2 + 2 * edge].stq, v[1 + 2 * edge].stq, 16);
            memcpy(v[2 + 2 * edge].xyz, v[1 + 2 * edge].xyz, 16);
        }
    }
}

static float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// With e = 0 the point is the plain average of a and b, with e = 1 it keeps its own value. For
// heights 2 and 4, an own height of 5 and e = 0.25 the result is 0.375 x 6 + 0.25 x 5 = 3.5.
static void Blend(POINTVALUE *m, const POINTVALUE &a, const POINTVALUE &b, float e)
{
    float keep = (1.0f - e) * 0.5f;
    m->du = keep * (a.du + b.du) + e * m->du;
    m->dv = keep * (a.dv + b.dv) + e * m->dv;
    m->h = keep * (a.h + b.h) + e * m->h;
}

static void DrawLeaf(PATCHRUN *run, const PATCHDATA *patch, const float depth[4])
{
    HOSTVU *vu = run->vu;
    int k = run->depth;
    const float *row = Row(vu, FPATCH_DEPTHTABLE + k), *next = Row(vu, FPATCH_DEPTHTABLE + k + 1);
    float m[4];
    // The weight is 0 for a corner exactly at the threshold that made the parent split, so new
    // detail starts from the parent's shape instead of popping in.
    for (int i = 0; i < 4; i++)
        m[i] = Clamp01((depth[i] - row[0]) * next[1]);
    VEC4 uvs[9];
    UvGrid(uvs, patch->uv);

    // Grid order: 0 corner 0, 1 top, 2 corner 1, 3 left, 4 centre, 5 right,
    // 6 corner 2, 7 bottom, 8 corner 3.
    POINTVALUE values[9];
    bool from_array = run->heightfield && k < 3;
    if (from_array) {
        int s = (int)VuWords(vu, FPATCH_HEIGHTTABLE + k + 1)[1], b = run->hfbase;
        // A leaf needs all nine points, so it spans two steps each way: with b = 0 and s = 2 it
        // reads 0, 2, 4, 18, 20, 22, 36, 38 and 40.
        static const int offsets[9] = {0, 1, 2, 9, 10, 11, 18, 19, 20};
        for (int i = 0; i < 9; i++) {
            int at = b + offsets[i] * s;
            values[i] = {Row(vu, FPATCH_RANDOM + 81 + at)[3], Row(vu, FPATCH_RANDOM + 162 + at)[3],
                         Row(vu, FPATCH_RANDOM + at)[3]};
        }
    } else {
        float rows[12][4];
        HalfRows(vu, patch->h, rows);
        for (int i = 0; i < 9; i++)
            values[i] = PointFromRows(rows, i / 3, i % 3);
        // Middles get their full relief before the blend, which then scales it away together with
        // the rest of their own value.
        for (int i : {4, 7, 1, 5, 3}) {
            const float *e = RandomEntry(vu, uvs[i][3]);
            values[i].du += e[0] * row[2];
            values[i].dv += e[1] * row[2];
            values[i].h += e[2] * row[2];
        }
    }
    Blend(&values[1], values[0], values[2], (m[0] + m[1]) * 0.5f);
    Blend(&values[5], values[2], values[8], (m[1] + m[3]) * 0.5f);
    Blend(&values[7], values[6], values[8], (m[2] + m[3]) * 0.5f);
    Blend(&values[3], values[0], values[6], (m[0] + m[2]) * 0.5f);
    float centre = (m[0] + m[1] + m[2] + m[3]) * 0.25f;
    // The parent's fan cuts this quadrant along the diagonal from the parent's centre to its
    // corner. Blending along that same diagonal puts the centre on the parent's surface when the
    // weight is 0.
    if (patch->main_diagonal)
        Blend(&values[4], values[0], values[8], centre);
    else
        Blend(&values[4], values[2], values[6], centre);
    static const int corner_points[4] = {0, 2, 6, 8};
    // This must follow the blends, which need the corners without this level's relief. At weight 1
    // a corner gets the same relief that Subdivide would add.
    if (!from_array)
        for (int i = 0; i < 4; i++) {
            const float *e = RandomEntry(vu, uvs[corner_points[i]][3]);
            float scale = row[2] * m[i];
            values[corner_points[i]].du += e[0] * scale;
            values[corner_points[i]].dv += e[1] * scale;
            values[corner_points[i]].h += e[2] * scale;
        }

    VEC4 base[9], vectors[9];
    PositionGrid(base, patch->c);
    Grid(vectors, patch->n);
    for (int i = 0; i < 4; i++)
        vectors[4][i] = (patch->n[0][i] + patch->n[1][i] + patch->n[2][i] + patch->n[3][i]) * 0.25f;

    VUOUTVTX *pass1 = PassVertices(vu, FPATCH_GIFPKT), *pass2 = PassVertices(vu, FPATCH_GIFPKT3),
             *pass3 = PassVertices(vu, FPATCH_GIFPKT2);
    float light_scale = row[3];
    for (int v = 0; v < PASS_VERTICES; v++) {
        int i = fan_points[v];
        float p[4], q;
        for (int c = 0; c < 4; c++)
            p[c] = base[i][c] + vectors[i][c] * values[i].h;
        q = KhSatRecip(p[3]);
        uint32_t xyz[4];
        for (int c = 0; c < 4; c++)
            xyz[c] = (uint32_t)VuFtoi(KhSatMul(p[c], q));
        // S, T and Q are scaled by 1/w for perspective-correct texturing; the seed in lane 3 is
        // not passed on.
        const float st[4] = {uvs[i][0] * q, uvs[i][1] * q, uvs[i][2] * q, 0.0f};
        // The slopes act as offsets from the middle of a texture, with Q fixed at 1, so this pass
        // is not perspective-corrected.
        const float light[4] = {0.5f + values[i].du * light_scale, 0.5f + values[i].dv * light_scale, 1.0f, 0.0f};
        for (VUOUTVTX *pass : {pass1, pass2, pass3})
            memcpy(pass[v].xyz, xyz, 16);
        memcpy(pass1[v].stq, st, 16);
        memcpy(pass2[v].stq, st, 16);
        memcpy(pass3[v].stq, light, 16);
    }
    // Stitching edits finished vertices, so it has to come after the loop and before the kick.
    Stitch(vu, run->slot);
    HostVuXgKick(vu, FPATCH_CONTEXTSWITCH1);
    HostVuXgKick(vu, FPATCH_NOPGIFTAG);
}

// The bounding sphere against the four side planes and the near distance.
static bool Culled(PATCHRUN *run, const PATCHDATA *patch, const float h[4])
{
    HOSTVU *vu = run->vu;
    float centre[4], view[4];
    float hsum = h[0] + h[1] + h[2] + h[3];
    for (int c = 0; c < 4; c++) {
        float corners = (patch->c[0][c] + patch->c[1][c] + patch->c[2][c] + patch->c[3][c]) * 0.25f;
        // 0.0625 is a quarter for the mean vector times a quarter for the mean height: heights 1,
        // 2, 3 and 4 move the centre by 2.5 mean vectors.
        float vectors = (patch->n[0][c] + patch->n[1][c] + patch->n[2][c] + patch->n[3][c]) * 0.0625f;
        centre[c] = corners + vectors * hsum;
    }
    RowTimes(view, centre, (const float (*)[4])Row(vu, FPATCH_INV_PCSMTX));
    // The radius depends on depth alone and halves with each split; a root radius of 8 is 1 at
    // depth 3.
    float r = Row(vu, FPATCH_SCALES)[2];
    for (int i = 0; i < run->depth; i++)
        r *= 0.5f;
    // The planes are stored by component: four x, then four y, then four z. They have no constant
    // term, so each passes through the view origin.
    const float *planes = Row(vu, FPATCH_CLIPPINGMTX);
    for (int j = 0; j < 4; j++) {
        float d = planes[j] * view[0];
        d += planes[4 + j] * view[1];
        d += planes[8 + j] * view[2];
        if (d + r < 0.0f)
            return true;
    }
    return view[2] + r - Row(vu, FPATCH_NEARFARCLIP)[0] < 0.0f;
}

static void Process(PATCHRUN *run, const PATCHDATA *patch)
{
    HOSTVU *vu = run->vu;
    // The slot is taken before the cull, so a culled quadrant still uses up its own and its
    // siblings keep theirs.
    run->slot = run->stitch[0];
    unsigned int first = run->stitch[0];
    memmove(run->stitch, run->stitch + 1, 3 * sizeof run->stitch[0]);
    run->stitch[3] = first;

    const float h[4] = {patch->h[0][1], patch->h[0][3], patch->h[3][1], patch->h[3][3]};
    if (Culled(run, patch, h))
        return;
    int k = run->depth;
    float depth[4], threshold = Row(vu, FPATCH_DEPTHTABLE + k + 1)[0];
    // The bits form the stitch row number: with only corners 0 and 1 near, 4 + 2 selects row 6.
    static const unsigned int near_bits[4] = {4, 2, 8, 1};
    unsigned int mask = 0;
    for (int i = 0; i < 4; i++) {
        depth[i] = patch->c[i][3] + h[i] * patch->n[i][3];
        if (depth[i] <= threshold)
            mask |= near_bits[i];
    }
    if (k == FPATCH_MAXDEPTH || mask == 0) {
        DrawLeaf(run, patch, depth);
        return;
    }
    // With all four corners near, the slots in hand are kept for the children.
    if (mask != 15)
        LoadStitchRow(run, mask);
    Subdivide(run, patch);
}

static void Run(HOSTVU *vu)
{
    PATCHRUN run = {vu, VuWords(vu, FPATCH_HEIGHTFIELDFLAG)[0] != 0, 0, {}, FPATCH_NOSTITCH, 0};
    LoadStitchRow(&run, 0);
    // Contexts and tags are laid down once per run; DrawLeaf rewrites only the coordinates between
    // them for each leaf.
    memcpy(VuWords(vu, FPATCH_CONTEXTSWITCH1), VuWords(vu, FPATCH_CONTEXT1), 3 * 16);
    memcpy(VuWords(vu, FPATCH_GIFPKT), VuWords(vu, FPATCH_GIFTAG), 16);
    memcpy(VuWords(vu, FPATCH_CONTEXTSWITCH2), VuWords(vu, FPATCH_CONTEXT2), 4 * 16);
    memcpy(VuWords(vu, FPATCH_GIFPKT2), VuWords(vu, FPATCH_GIFTAG2), 16);
    memcpy(VuWords(vu, FPATCH_CONTEXTSWITCH3), VuWords(vu, FPATCH_CONTEXT3), 4 * 16);
    memcpy(VuWords(vu, FPATCH_GIFPKT3), VuWords(vu, FPATCH_GIFTAG), 16);

    // Corners to screen space as points; vectors as directions, their w
    // telling how far they move a point in depth.
    const float (*vpsc)[4] = (const float (*)[4])Row(vu, FPATCH_VPSC);
    // Frame 0 is laid out like the frames Subdivide builds, and the root takes the grid points and
    // height rows of its first quadrant.
    static const int grid[4] = {0, 1, 3, 4};
    PATCHDATA root;
    for (int i = 0; i < 4; i++) {
        RowTimes(root.c[i], Row(vu, FPATCH_CORNERS + grid[i]), vpsc);
        const float *n = Row(vu, FPATCH_NORMALS + grid[i]);
        const float direction[4] = {n[0], n[1], n[2], 0.0f};
        RowTimes(root.n[i], direction, vpsc);
        // The transformed vector overwrites the uploaded one, so the normals must be uploaded
        // afresh before another run.
        memcpy(VuFloats(vu, FPATCH_NORMALS + grid[i]), root.n[i], 16);
        Copy4(root.uv[i], Row(vu, FPATCH_UVS + grid[i]));
        memcpy(root.h[i], Row(vu, FPATCH_PATCH + i), 16);
    }
    root.main_diagonal = false;
    Process(&run, &root);
}

unsigned int VU1_FPatch(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    // The difference is unsigned, so a pc below base wraps to a large value and is returned
    // unchanged by the default case.
    switch (pc - base) {
    case 0:
    case 2: // after a debug break, which the host does not stop at
        Run(vu);
        return base + FPATCH_STOP;
    default: // the stitch routines' slots are reached only inside a run
        return pc;
    }
}
