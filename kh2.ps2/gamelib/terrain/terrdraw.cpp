// Wire-frame views of the collision world for development.
#include "gamelib/terrain/terrain.h"

#include "kh3d/khrndr3d.h"
#include "khmath/khmath.h"
#include "khmath/khtrig.h"

#include <cmath>

// Turns collision polygons, spheres and wall segments into coloured debug lines. Polygon corners
// are relative to their terrain piece, so DrawCorners adds the piece's position last; TerrDrawPlat
// turns the corners of a rotating platform before that. The terrain tables are read and left
// unchanged.
static const unsigned int SPHERE_COLOUR = 0x400000, WALL_COLOUR = 0x80808080;
enum {
    SPHERE_BANDS = 8,
    SPHERE_STEPS = 32,
    // Eight bands of a sixteenth of a turn cover the half turn from the top to the bottom.
    BAND_ANGLE = KH_ANGLE_TURN / 16,
    STEP_ANGLE = KH_ANGLE_TURN / SPHERE_STEPS,
};

static void Line(unsigned int colour, const KHVEC &a, const KHVEC &b)
{
    KhRndrLine3dDbg(colour, a.x, a.y, a.z, b.x, b.y, b.z);
}

// Neighbouring pieces get visibly different colours.
static unsigned int PieceColour(int piece) { return 0x80000000u | ((unsigned int)piece * 0x00254B71u & 0x00FFFFFFu); }

static void DrawCorners(const KHVEC v[4], bool triangle, int piece)
{
    KHVEC w[4];
    for (int i = 0; i < 4; i++)
        KhVecAdd(&w[i], &v[i], &terr[piece].pos);
    // The triangle table draws 0-1 twice to fill its four entries; the quad table walks the
    // outline and leaves out the diagonal 1-2.
    static const int triangle_lines[4][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}};
    static const int quad_lines[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
    const int(*lines)[2] = triangle ? triangle_lines : quad_lines;
    for (int i = 0; i < 4; i++)
        Line(PieceColour(piece), w[lines[i][0]], w[lines[i][1]]);
}

void TerrDraw(const TerrainPoly *poly, short piece) { DrawCorners(poly->v, TerrPolyIsTriangle(poly), piece); }

void TerrDrawPlat(const TerrainPoly *poly, short piece)
{
    const PlatformData &plat = platdata[terr[piece].plat];
    if (!(plat.flags & TERR_FLAG_ROTATES) || !plat.mtx) {
        TerrDraw(poly, piece);
        return;
    }
    KHVEC v[4];
    // Just the rotation rows are used: DrawCorners adds the position, so applying row 3 here as
    // well would move the polygon twice.
    const KHMTX *m = plat.mtx;
    for (int i = 0; i < 4; i++) {
        const KHVEC &p = poly->v[i];
        v[i] = {p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0],
                p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1],
                p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2]};
    }
    DrawCorners(v, TerrPolyIsTriangle(poly), piece);
}

// A ring of the sphere at a latitude angle from the top: its radius and
// its height from the centre.
static void Ring(int angle, float r, float s, float *ring, float *height)
{
    *ring = r * KhTrigSin(angle);
    // fabsf keeps rounding from giving the root a negative argument near the equator; scale
    // stretches the height alone.
    float h = KhFsqrt(fabsf(r * r - *ring * *ring)) * s;
    *height = KhTrigCos(angle) < 0 ? -h : h;
}

void SphereDraw(const KHVEC *bottom, float radius, float scale)
{
    KHVEC c = {bottom->x, bottom->y + radius * scale, bottom->z};
    for (int band = 0; band < SPHERE_BANDS; band++) {
        float r0, h0, r1, h1;
        Ring(band * BAND_ANGLE, radius, scale, &r0, &h0);
        Ring((band + 1) * BAND_ANGLE, radius, scale, &r1, &h1);
        for (int step = 0; step < SPHERE_STEPS; step++) {
            int a = step * STEP_ANGLE, b = a + STEP_ANGLE;
            KHVEC upper = {c.x + r0 * KhTrigSin(a), c.y + h0, c.z + r0 * KhTrigCos(a)};
            KHVEC lower = {c.x + r1 * KhTrigSin(a), c.y + h1, c.z + r1 * KhTrigCos(a)};
            KHVEC next = {c.x + r0 * KhTrigSin(b), c.y + h0, c.z + r0 * KhTrigCos(b)};
            // The lower ring is left to the next band, which draws it as its upper one.
            Line(SPHERE_COLOUR, upper, lower);
            Line(SPHERE_COLOUR, upper, next);
        }
    }
}

void DrawWallSpline(float height)
{
    // Points pair up as 0-1, 2-3 and so on; an odd last point is not drawn.
    for (int i = 0; i + 1 < WallSplCount; i += 2) {
        KHVEC a = {WallSplList[i].x, height, WallSplList[i].z}, b = {WallSplList[i + 1].x, height, WallSplList[i + 1].z};
        Line(WALL_COLOUR, a, b);
    }
}
