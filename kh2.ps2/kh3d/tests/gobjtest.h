// What the object-drawing tests share: the renderer started with a camera
// at the origin looking along +z, geometry objects built from fixtures,
// and a render stream read back as its DMA tags.
#pragma once

#include "kh3d/khcamera.h"
#include "kh3d/khgobj.h"
#include "kh3d/tests/scenetest.h"

#include <cstdint>
#include <vector>

// A lit material with a 16 x 16 texture of 4 x 4 squares in two colours,
// 32-bit words as the texture lays them (red high, alpha low).
inline KHMTL *CheckerMaterial(unsigned int one, unsigned int other)
{
    static unsigned int pixels[16 * 16];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            pixels[y * 16 + x] = (x / 4 + y / 4) % 2 ? one : other;
    KHTEX desc = {3, 16, 16, 0, pixels, nullptr};
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = KhTexCreate(&desc);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 1.0f;
    KhMtlUpdate(mtl);
    return mtl;
}

inline void StartDrawing(void)
{
    StartRenderer();
    KhCameraSet(KhCameraCreate());
    KhRndrDeformerWeightsArrayInit();
    KhRndrBeginScene(-1);
}

// A part whose box of half size half lies about centre.
inline KHGOBJ Part(KHVEC centre, float half, KHGEOM *geom, KHFACEONGEOM *faceon = nullptr, KHVEC origin = {})
{
    KHGOBJ part = {};
    part.geom = geom;
    part.faceon_geom = faceon;
    part.bound_min = {centre.x - half, centre.y - half, centre.z - half};
    part.bound_max = {centre.x + half, centre.y + half, centre.z + half};
    part.origin = origin;
    return part;
}

// Ahead a box of half size 1 is seen whole and one of 200 crosses the
// view's edges; aside nothing is seen.
inline const KHVEC ahead = {0, 0, 10}, aside = {1000, 0, 10};

inline unsigned int Mark(const unsigned int *tag) { return tag[0] >> 16 & 0xFF; }
inline unsigned int TagId(const unsigned int *tag) { return tag[0] >> 28 & 7; }
inline const void *TagAddress(const unsigned int *tag) { return (const void *)(uintptr_t)tag[1]; }

// A stream's tags from its first segment to its open link, following the
// links between segments and stepping over CNT data.
inline std::vector<const unsigned int *> StreamTags(const KHRNDRSTREAM *stream)
{
    std::vector<const unsigned int *> tags;
    const unsigned int *p = stream->base;
    while (p && p != stream->ptr) {
        if (TagId(p) == DMATAG_NEXT) {
            p = (const unsigned int *)TagAddress(p);
            continue;
        }
        tags.push_back(p);
        p += TagId(p) == DMATAG_CNT ? 4 * (1 + (p[0] & 0xFFFF)) : 4;
    }
    return tags;
}

inline std::vector<const unsigned int *> StreamTagsWith(const KHRNDRSTREAM *stream, unsigned int id)
{
    std::vector<const unsigned int *> found;
    for (const unsigned int *tag : StreamTags(stream))
        if (TagId(tag) == id)
            found.push_back(tag);
    return found;
}

// The addresses CALLed from a stream, in order.
inline std::vector<const void *> Called(const KHRNDRSTREAM *stream)
{
    std::vector<const void *> called;
    for (const unsigned int *tag : StreamTagsWith(stream, DMATAG_CALL))
        called.push_back(TagAddress(tag));
    return called;
}

// The local matrices a stream was sent, each as its set-up packet.
inline std::vector<const unsigned int *> LocalPackets(const KHRNDRSTREAM *stream)
{
    enum { MARK_MTXLOAD = 20 };
    std::vector<const unsigned int *> packets;
    for (const unsigned int *tag : StreamTags(stream))
        if (Mark(tag) == MARK_MTXLOAD)
            packets.push_back(tag);
    return packets;
}

inline const KHMTX *LocalMatrix(const unsigned int *packet) { return (const KHMTX *)(packet + 4); }
