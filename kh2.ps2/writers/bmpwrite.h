// BMP files as the texture readers take them: the two headers,
// then the palette and the rows exactly as given (bottom row first).
#pragma once

#include <cstddef>
#include <string>

inline void BmpPut32(std::string &bytes, size_t at, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = (char)(value >> 8 * i);
}

inline std::string BmpFile(int bit_count, int width, int height, const std::string &palette, const std::string &rows)
{
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    BmpPut32(bmp, 2, (unsigned int)(54 + palette.size() + rows.size()));
    BmpPut32(bmp, 10, (unsigned int)(54 + palette.size()));
    BmpPut32(bmp, 14, 40);
    BmpPut32(bmp, 18, (unsigned int)width);
    BmpPut32(bmp, 22, (unsigned int)height);
    bmp[26] = 1;
    bmp[28] = (char)bit_count;
    return bmp + palette + rows;
}
