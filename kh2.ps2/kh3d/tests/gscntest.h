// What the game-scene tests share: block files built byte by byte, so that a
// test can damage any field, and the scene's records laid out as the
// converter writes them.
#pragma once

#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/tests/animtest.h"
#include "writers/scenewrite.h"

#include <cstring>
#include <string>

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

inline std::string SpecialRecord(int instance, int name)
{
    return std::string(64, '\0') + Bytes().Int(instance).Int(name).Int(0).Int(0).data;
}

// Bounds, then two reserved words.
inline std::string PartBox(void)
{
    return Bytes().Float(-1).Float(-2).Float(-3).Float(1).Float(2).Float(3).Int(0).Int(0).data;
}
