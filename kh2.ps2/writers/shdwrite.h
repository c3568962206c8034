// Small ".shd" shadow files: each record's picture a 4-bit texture of 8 by 8
// texels a cell, in the renderer's native layout (the renderer must be
// started, as it makes the texture to read the layout back).
#pragma once

#include "kh3d/khtex.h"

#include <string>
#include <vector>

inline void PutInt(std::string *bytes, size_t at, unsigned int value)
{
    if (bytes->size() < at + 4)
        bytes->resize(at + 4);
    for (int i = 0; i < 4; i++)
        (*bytes)[at + i] = (char)(value >> 8 * i);
}

// The native image of a 4-bit texture of the given cells.
inline std::string NativePicture(int columns, int rows)
{
    alignas(16) static unsigned char bits[64 * 64 / 2];
    alignas(16) static unsigned int pal[16];
    alignas(16) static unsigned char image[16 * 1024];
    KHTEX desc = {4, 8 * (columns > 0 ? columns : 1), 8 * (rows > 0 ? rows : 1), 0, bits, pal};
    int id = KhTexCreate(&desc);
    int bytes = KhTexRecoverNativeData(id, image, sizeof image);
    KhTexDestroy(id);
    return std::string((const char *)image, bytes);
}

struct ShdRecord {
    std::string name;
    short columns, rows;
};

// The tables, each record on 16 bytes with its picture, then the names.
inline std::string ShdFile(const std::vector<ShdRecord> &records)
{
    std::string file;
    int n = (int)records.size();
    PutInt(&file, 0, n);
    file.resize((4 + 8 * n + 15) / 16 * 16);
    for (int i = 0; i < n; i++) {
        PutInt(&file, 4 + 4 * i, (unsigned int)file.size());
        std::string record(16, '\0');
        record[0] = (char)records[i].columns;
        record[1] = (char)(records[i].columns >> 8);
        record[2] = (char)records[i].rows;
        record[3] = (char)(records[i].rows >> 8);
        file += record + NativePicture(records[i].columns, records[i].rows);
    }
    for (int i = 0; i < n; i++) {
        PutInt(&file, 4 + 4 * (n + i), (unsigned int)file.size());
        file += records[i].name + '\0';
    }
    return file;
}
