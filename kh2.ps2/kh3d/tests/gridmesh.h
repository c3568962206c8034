// A grid of quads as two triangles each over column-major vertices, as the
// skinned and benchmark meshes lay them out.
#pragma once

#include "kh3d/khcvtskn.h"
#include "khcore/khmem.h"
#include <cstring>

inline void GridTriangles(unsigned short *idx, int columns, int rows)
{
    for (int c = 0; c + 1 < columns; c++)
        for (int r = 0; r + 1 < rows; r++) {
            unsigned short a = (unsigned short)(c * rows + r), b = (unsigned short)(a + rows);
            const unsigned short quad[6] = {a, b, (unsigned short)(a + 1), (unsigned short)(a + 1), b,
                                            (unsigned short)(b + 1)};
            memcpy(idx, quad, sizeof quad);
            idx += 6;
        }
}

// The grid's triangles added to geom, its first `left` vertices on joint 0
// and the rest on joint 1, as a skinned object ready to draw.
inline KHGOBJ *TwoJointGrid(KHGEOM *geom, int columns, int rows, int left)
{
    KHPRIM *prim = KhPrimCreate(6 * (columns - 1) * (rows - 1), 5);
    GridTriangles(prim->idx, columns, rows);
    KhGeomAddPrim(geom, prim);
    for (int side = 0; side < 2; side++) {
        KHSKIN *skin = (KHSKIN *)KhMemAllocFn(sizeof(KHSKIN), "test", __LINE__);
        skin->first_vid = side ? left : 0;
        skin->vtx_count = side ? columns * rows - left : left;
        skin->joint_count = 1;
        skin->joints = (int *)KhMemAllocFn(4, "test", __LINE__);
        skin->joints[0] = side;
        skin->weights = (float *)KhMemAllocFn(4 * skin->vtx_count, "test", __LINE__);
        for (int v = 0; v < skin->vtx_count; v++)
            skin->weights[v] = 1.0f;
        KhGeomAddSkin(geom, skin);
    }
    KHGOBJ *gobj = KhGobjCreate();
    KhGobjAddGeom(gobj, geom);
    KhGobjCalcDims(gobj);
    KhPs2CreateSkin(gobj);
    return gobj;
}
