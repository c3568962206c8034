// A crate file built field by field, little-endian as the console writes,
// apart from the game's own writer.
#pragma once

#include "khmath/khvec.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

struct CrateBytes {
    std::string s;
    template <typename T> CrateBytes &Put(T value)
    {
        s.append((const char *)&value, sizeof value);
        return *this;
    }
};

struct FileCrate {
    KHVEC pos;
    float floory;
    short cell[3];
    signed char type[4];
    short neighbour[6]; // above, below, zplus, zminus, xplus, xminus
    short link;
};

struct FileGroup {
    KHVEC pos;
    short first;
    unsigned short angle;
    std::vector<FileCrate> crates;
};

// narrow: cells and neighbours as single bytes, as the card's version 1
inline std::string CrateFile(int version, const std::vector<FileGroup> &groups, bool narrow = false)
{
    CrateBytes b;
    b.Put<int>(version).Put<short>((short)groups.size());
    for (const FileGroup &g : groups) {
        b.Put(g.pos).Put(g.first).Put((short)g.crates.size()).Put(g.angle);
        for (const FileCrate &c : g.crates) {
            b.Put(c.pos).Put(c.floory);
            for (short cell : c.cell)
                narrow ? b.Put((signed char)cell) : b.Put(cell);
            b.Put(c.type[0]);
            if (version >= 3)
                b.Put(c.type[1]).Put(c.type[2]).Put(c.type[3]);
            for (short n : c.neighbour)
                narrow ? b.Put((signed char)n) : b.Put(n);
            if (version >= 4)
                b.Put(c.link);
        }
    }
    return b.s;
}

// The file under the folder whose name matches, whatever its case (a host
// folder the game wrote its crate files into).
inline std::filesystem::path FoundFile(const std::filesystem::path &folder, const std::string &lower_name)
{
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        for (char &c : name)
            c = (char)tolower((unsigned char)c);
        if (name == lower_name)
            return entry.path();
    }
    return {};
}
