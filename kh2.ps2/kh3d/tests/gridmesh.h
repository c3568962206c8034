// A grid of quads as two triangles each over column-major vertices, as the
// skinned and benchmark meshes lay them out.
#pragma once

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
