// What the game-scene tests share: block files built byte by byte, so that a
// test can damage any field, and the scene's records laid out as the
// converter writes them.
#pragma once

#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/tests/animtest.h"

#include <cstring>
#include <string>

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

inline std::string GameScene(const std::string &blocks, int version = 6)
{
    return Block("KH20", Bytes().Int(version).Int(0).data + blocks);
}

// A 464-byte material image with its scene texture index.
inline std::string MaterialImage(int texture, bool depth_sorted)
{
    std::string image(sizeof(KHMTL), '\0');
    memcpy(&image[offsetof(KHMTL, tid)], &texture, 4);
    if (depth_sorted)
        image[offsetof(KHMTL, attrib2)] = 8;
    return image;
}

inline std::string Matrix(float x, float y, float z)
{
    Bytes b;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            b.Float(r == 3 ? (c == 0 ? x : c == 1 ? y : c == 2 ? z : 1.0f) : (r == c ? 1.0f : 0.0f));
    return b.data;
}

inline std::string InstanceRecord(float x, int object, int marker, unsigned int flags = KHINSTANCE_ENABLED)
{
    return Matrix(x, 0, 0) + Bytes().Int(object).Int((int)flags).Int(marker).Int(0).data;
}

inline std::string SpecialRecord(int instance, int name)
{
    return std::string(64, '\0') + Bytes().Int(instance).Int(name).Int(0).Int(0).data;
}

inline std::string InstAnimRecord(float speed, unsigned int flags, int anim_index)
{
    Bytes b;
    b.data.assign(64, '\0');
    b.Float(speed).Float(0).Float(0).Float(1.0f).Int((int)flags).Int(0).Int(0).Byte(anim_index).Byte(0).Byte(0).Byte(0);
    return b.data;
}

// Bounds, then two reserved words.
inline std::string PartBox(void)
{
    return Bytes().Float(-1).Float(-2).Float(-3).Float(1).Float(2).Float(3).Int(0).Int(0).data;
}
