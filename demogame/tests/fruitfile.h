// The fruit file: the count, then x, y and z of each piece, little-endian.
#pragma once

#include "khmath/khmtx.h"

#include <string>
#include <vector>

inline std::string BerrixFileOf(int count, const std::vector<KHVEC> &pieces)
{
    std::string bytes((const char *)&count, 4);
    for (const KHVEC &p : pieces) {
        const float xyz[3] = {p.x, p.y, p.z};
        bytes.append((const char *)xyz, sizeof xyz);
    }
    return bytes;
}
