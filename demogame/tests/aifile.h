// A level's .ai file as bytes: a count, then per placement a type name
// padded to 16 bytes, a point count and the points.
#pragma once

#include "khmath/khvec.h"

#include <string>
#include <vector>

struct FilePlacement {
    std::string name;
    std::vector<KHVEC> points;
};

inline std::string AIFileWord(int value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

// One placement record whose point count reads count, whatever points it holds.
inline std::string AIFileRecord(const FilePlacement &p, int count)
{
    std::string bytes = p.name;
    bytes.resize(16, '\0');
    bytes += AIFileWord(count);
    for (const KHVEC &v : p.points)
        bytes += std::string(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

inline std::string AIFile(const std::vector<FilePlacement> &placements)
{
    std::string bytes = AIFileWord((int)placements.size());
    for (const FilePlacement &p : placements)
        bytes += AIFileRecord(p, (int)p.points.size());
    return bytes;
}
