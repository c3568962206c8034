// The editors' shared bits: level name and scheme, the sound table's
// registration, and the wire markers drawn with the renderer's 3D lines.
#include "gamelib/edbits/edbits.h"

#include "kh3d/khfont.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khvec.h"

#include <cstdio>
#include <cstring>

// The name and the scheme are set together by edbitsRegisterLevel and read together by
// edbitsFileName. Until a level is registered the scheme is 0, and no file name is made.
char edbits_level_filename[EDBITS_LEVEL_NAME_BYTES];
signed char edbits_what_game;
// Only the pointer is kept, so the table has to stay in memory for as long as rows are read from
// it.
const unsigned char *edSfxTab;

// Four closed loops of five corners; the x faces' edges along y are drawn
// twice, which costs four lines and keeps the table simple.
static const KHVEC cube_loops[4][5] = {
    {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}},
    {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}},
    {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
};

// One end of each body diagonal is enough, since the other is its negative. With z at 1
// throughout, no two entries name the same diagonal.
static const KHVEC diagonals[4] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};

void edbitsRegisterLevel(const char *name, signed char scheme)
{
    // Emptying the field first lets strncat append to nothing and always end the text with a null:
    // of 300 characters, 255 are kept. The name must not point into this field, because it would
    // be cleared before the copy.
    edbits_level_filename[0] = 0;
    if (name)
        strncat(edbits_level_filename, name, EDBITS_LEVEL_NAME_BYTES - 1);
    edbits_what_game = scheme;
}

bool edbitsFileName(char *name, int size, const char *per_folder, const char *per_level)
{
    // The scheme is checked before anything is written, so on false the caller's buffer is
    // unchanged.
    if (edbits_what_game != EDBITS_FILE_PER_EDITOR && edbits_what_game != EDBITS_FILE_PER_LEVEL)
        return false;
    // The level name is the only argument, so a pattern may hold at most one %s. For example,
    // levels\town with a per_level of %s.anm gives levels\town.anm under scheme 2.
    snprintf(name, size, edbits_what_game == EDBITS_FILE_PER_EDITOR ? per_folder : per_level, edbits_level_filename);
    return true;
}

void edbitsRegisterSfxTab(const void *table) { edSfxTab = (const unsigned char *)table; }

// Reading byte by byte, low byte first, works at any alignment: 0xAD then 0x03 gives 0x3AD, or
// 941.
static int ReadU16(const unsigned char *at) { return at[0] | at[1] << 8; }

bool edbitsSfxRow(int row, int *pitch, int *volume)
{
    if (!edSfxTab || row < 0 || row >= EDBITS_SFX_ROWS)
        return false;
    // Row 79, the last, starts at byte 1896, with its pitch at 1912 and its volume at 1914. On a
    // false return neither output is touched.
    const unsigned char *at = edSfxTab + row * EDBITS_SFX_ROW_BYTES;
    *pitch = ReadU16(at + EDBITS_SFX_PITCH_AT);
    *volume = ReadU16(at + EDBITS_SFX_VOLUME_AT);
    return true;
}

void edbitsDrawLine(const KHVEC *p, const KHVEC *q, unsigned int colour, KHMTL *material)
{
    // The zero fill covers the vertex fields that are not set below.
    KHVTX ends[2] = {};
    const KHVEC *points[2] = {p, q};
    for (int i = 0; i < 2; i++) {
        ends[i].x = points[i]->x;
        ends[i].y = points[i]->y;
        ends[i].z = points[i]->z;
        // On the little-endian console the low byte lands first, so 0x80604020 is stored as 0x20,
        // 0x40, 0x60, 0x80, with red in front.
        memcpy(ends[i].rgba, &colour, 4);
    }
    KhRndrLine3d(ends, material, nullptr);
}

static void CubeCorner(KHVEC *d, const KHVEC *corner, int angle_z, int angle_y, const KHVEC *centre,
                       const KHVEC *scale)
{
    // The order matters: scaling first keeps it along the cube's own axes, and adding the centre
    // last makes the turns go about the centre, not the origin. The corners lie at 1 and -1, so a
    // scale is half an edge.
    KHVEC p = {corner->x * scale->x, corner->y * scale->y, corner->z * scale->z};
    KhVecRotateZ(&p, &p, angle_z);
    KhVecRotateY(&p, &p, angle_y);
    KhVecAdd(d, &p, centre);
}

void edbitsDrawCube(int angle_z, int angle_y, unsigned int colour, KHMTL *material, float x, float y, float z,
                    float scale_x, float scale_y, float scale_z)
{
    const KHVEC centre = {x, y, z}, scale = {scale_x, scale_y, scale_z};
    // Each loop stops at the fourth corner because i + 1 reads the fifth, which gives sixteen
    // lines in all.
    for (const auto &loop : cube_loops)
        for (int i = 0; i < 4; i++) {
            KHVEC p, q;
            CubeCorner(&p, &loop[i], angle_z, angle_y, &centre, &scale);
            CubeCorner(&q, &loop[i + 1], angle_z, angle_y, &centre, &scale);
            edbitsDrawLine(&p, &q, colour, material);
        }
}

void edbitsDrawDiagonalCross(unsigned int colour, KHMTL *material, float x, float y, float z, float size)
{
    const KHVEC centre = {x, y, z};
    for (const KHVEC &d : diagonals) {
        KHVEC p, q;
        KhVecScale(&p, &d, size);
        // p still holds the bare arm here, so q has to be worked out before the next line turns p
        // into an end point.
        KhVecSub(&q, &centre, &p);
        KhVecAdd(&p, &centre, &p);
        edbitsDrawLine(&p, &q, colour, material);
    }
}

KHMTL *edbitsCreateLineMaterial(int zoff)
{
    KHMTL *mtl = KhMtlCreate(1);
    if (!mtl)
        return nullptr;
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 0.5f;
    mtl->alpha = 1.0f;
    mtl->attrib.alpha = 0;
    mtl->attrib.reserved_a = 2;
    mtl->attrib.zmode = zoff ? 3 : 0;
    KhMtlUpdate(mtl);
    return mtl;
}

void edbitsDrawAxisCursor(const KHVEC *centre, KHMTL *material)
{
    // Each half axis is added and subtracted, so the lines are one unit long with the centre in
    // the middle.
    static const KHVEC half_axes[3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}};
    for (const KHVEC &half : half_axes) {
        KHVEC p, q;
        KhVecAdd(&p, centre, &half);
        KhVecSub(&q, centre, &half);
        edbitsDrawLine(&p, &q, EDBITS_WHITE, material);
    }
}

// The renderer's 2D integer units: sixteenths of a pixel.
enum { BOX_LEFT = 5904, BOX_RIGHT = 9456, BOX_TOP = 2640, BOX_BOTTOM = 3528, TITLE_Y = 2600, CAMERA_Y = 3440 };

void edbitsDrawInfoBox(KHMTL *material, KHFONT *font)
{
    // The fill is inset by 16, one pixel, on each side: it runs from 5920 to 9440 between borders
    // at 5904 and 9456.
    KhRndrRect2di(BOX_LEFT + 16, BOX_TOP, 3520, 880, EDBITS_GREY, material);
    // The title bar ends where the box starts, as 2448 + 192 is 2640.
    KhRndrRect2di(BOX_LEFT, 2448, BOX_RIGHT - BOX_LEFT, 192, EDBITS_BLACK, material);
    KhRndrLine2di(BOX_LEFT, BOX_TOP, BOX_LEFT, BOX_BOTTOM, EDBITS_BLACK, material);
    KhRndrLine2di(BOX_RIGHT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, EDBITS_BLACK, material);
    KhRndrLine2di(BOX_LEFT, BOX_BOTTOM, BOX_RIGHT, BOX_BOTTOM, EDBITS_BLACK, material);
    KhFntSet(font);
    KhFntSetPen(EDBITS_GREY);
    KhFntPrintEx(EDBITS_INFO_X, TITLE_Y, 0, "Info Box");
    KhFntSetPen(EDBITS_BLACK);
}

void edbitsPrintCameraPos(const KHVEC *position)
{
    // The three columns are 1120 units, or 70 pixels, apart. The text uses whichever font and pen
    // are current, so the info box is drawn first.
    KhFntPrintEx(EDBITS_INFO_X, CAMERA_Y, 0, "%5.2f", position->x);
    KhFntPrintEx(7200, CAMERA_Y, 0, "%5.2f", position->y);
    KhFntPrintEx(8320, CAMERA_Y, 0, "%5.2f", position->z);
}
