// Little-endian words and the engine's block files, built byte by byte.
#pragma once

#include <cstring>
#include <string>

struct Bytes {
    std::string data;
    Bytes &Int(int value)
    {
        for (int i = 0; i < 4; i++)
            data += (char)(value >> 8 * i);
        return *this;
    }
    Bytes &Float(float value)
    {
        int bits;
        memcpy(&bits, &value, sizeof bits);
        return Int(bits);
    }
    Bytes &Byte(int value)
    {
        data += (char)value;
        return *this;
    }
    Bytes &Key(float time, float inv_dt, float slope, float value)
    {
        return Float(time).Float(inv_dt).Float(slope).Float(value);
    }
};

// One block: id, size with the header and padding, payload, zeros to 16.
inline std::string Block(const char *id, const std::string &payload)
{
    size_t padding = (16 - (8 + payload.size()) % 16) % 16;
    Bytes b;
    b.data.assign(id, 4);
    b.Int((int)(8 + payload.size() + padding));
    b.data += payload;
    b.data.append(padding, '\0');
    return b.data;
}

inline std::string Matrix(float x, float y, float z)
{
    Bytes b;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            b.Float(r == 3 ? (c == 0 ? x : c == 1 ? y : c == 2 ? z : 1.0f) : (r == c ? 1.0f : 0.0f));
    return b.data;
}
