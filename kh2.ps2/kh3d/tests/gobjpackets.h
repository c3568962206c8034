// Prebuilt packets as the geometry converters leave them, for drawing
// objects end to end: a triangle list with its texture words through the
// VIF's offset mode, face-on and face-Y sprites, each one CNT of VIF codes
// closed and followed by a RET, in main memory where DMA reads.
#pragma once

#include "khcore/khmem.h"
#include "khps2/asmdma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

enum {
    PACKET_MARK_GOBJDATA = 5,
    VIFCODE_STCYCL_3_1 = 0x01000103, VIFCODE_STCYCL_1_1 = 0x01000101,
    VIFCODE_STMOD_OFFSET = 0x05000001, VIFCODE_STMOD_NORMAL = 0x05000000,
    GIFREGS_STRIP = 0x512, GIFREGS_FACEON = 0x52512, // face-on: ST first, so the sprite's Q is its own
};

class VIFPACKET {
public:
    explicit VIFPACKET(int qwords, unsigned int mark)
    {
        start = (unsigned int *)KhMemAllocFn(16 * qwords, "test", __LINE__);
        end = start + 4 * qwords;
        p = vpDmaTag_CntEx(start, 0, 0);
        start[0] |= mark << 16;
    }
    VIFPACKET &Code(uint32_t code)
    {
        *p++ = code;
        return *this;
    }
    VIFPACKET &Unpack(uint32_t code, const void *data, unsigned int bytes)
    {
        Code(code);
        memcpy(p, data, bytes);
        p += (bytes + 3) / 4;
        return *this;
    }
    VIFPACKET &GifTag(uint32_t code, unsigned int nloop, unsigned int prim, unsigned int nreg, uint64_t regs)
    {
        const uint32_t tag[4] = {nloop | 1u << 15, 1u << 14 | prim << 15 | nreg << 28, (uint32_t)regs,
                                 (uint32_t)(regs >> 32)};
        return Unpack(code, tag, 16);
    }
    // Closes the CNT and appends the RET.
    unsigned int *Finish(void)
    {
        vpdmatag_curr = start;
        vpDmaTag_Ret(vpDmaTag_Close(p));
        EXPECT_LE(p + 4, end);
        return start;
    }

private:
    unsigned int *start, *end, *p;
};

static inline uint32_t Count(unsigned int n) { return n << 16; }

static inline uint32_t FloatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// A 36-byte vertex as scenes store it.
typedef struct MODELVTX {
    float x, y, z, nx, ny, nz;
    unsigned char rgba[4];
    float u, v;
} MODELVTX;

// One strip-program vertex: which, its no-kick flag, the floor its s and
// t are taken from.
typedef struct STRIPPOINT {
    int index;
    uint32_t flag;
    float ubase, vbase;
} STRIPPOINT;

// One batch: positions with the flag in normal x, texture words through the
// VIF's offset mode (or NOPs where the program adds the offset itself),
// colour words as given.
inline void StripBatch(VIFPACKET &packet, const std::vector<MODELVTX> &vertices, const std::vector<STRIPPOINT> &points,
                       bool offset_mode = true)
{
    unsigned int n = (unsigned int)points.size();
    packet.GifTag(0x6C0180D2, n, 4, 3, GIFREGS_STRIP);
    const uint16_t header[4] = {(uint16_t)(3 * n), 0, 0, 0};
    packet.Unpack(0x6D018002, header, 8).Code(VIFCODE_STCYCL_3_1);
    std::vector<uint32_t> positions, colours;
    std::vector<int16_t> texture;
    for (const STRIPPOINT &point : points) {
        const MODELVTX &v = vertices[point.index];
        positions.insert(positions.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z),
                                           (FloatBits(v.nx) & ~0xFFFFu) | point.flag});
        texture.insert(texture.end(), {(int16_t)((v.u - point.ubase) * 4096.0f), (int16_t)((v.v - point.vbase) * 4096.0f),
                                       (int16_t)(v.ny * 4096.0f), (int16_t)(v.nz * 4096.0f)});
        uint32_t rgba;
        memcpy(&rgba, v.rgba, 4);
        colours.push_back(rgba);
    }
    packet.Unpack(0x6C008003 | Count(n), positions.data(), 16 * n);
    packet.Code(offset_mode ? VIFCODE_STMOD_OFFSET : 0).Unpack(0x6D008004 | Count(n), texture.data(), 8 * n);
    packet.Code(offset_mode ? VIFCODE_STMOD_NORMAL : 0).Unpack(0x6E00C005 | Count(n), colours.data(), 4 * n);
    packet.Code(VIFCODE_STCYCL_1_1).Code(0x14000300);
}

// Batches of 14 triangles; s and t are taken from the floor of each
// triangle's smallest u and v, and the first two vertices of a triangle
// carry the no-kick flag.
inline unsigned int *TriangleListPacket(const std::vector<MODELVTX> &vertices, const std::vector<int> &indices,
                                        bool offset_mode = true)
{
    VIFPACKET packet(64 + 4 * (int)indices.size(), PACKET_MARK_GOBJDATA);
    packet.GifTag(0x6C010056, 0, 5, 3, GIFREGS_STRIP);
    for (size_t first = 0; first < indices.size(); first += 42) {
        size_t n = std::min<size_t>(42, indices.size() - first);
        std::vector<STRIPPOINT> points;
        for (size_t k = 0; k < n; k += 3) {
            float umin = INFINITY, vmin = INFINITY;
            for (size_t c = k; c < k + 3; c++) {
                umin = std::min(umin, vertices[indices[first + c]].u);
                vmin = std::min(vmin, vertices[indices[first + c]].v);
            }
            for (size_t c = k; c < k + 3; c++)
                points.push_back({indices[first + c], c - k < 2 ? 0x8001u : 0, std::floor(umin), std::floor(vmin)});
        }
        StripBatch(packet, vertices, points, offset_mode);
    }
    return packet.Finish();
}

typedef struct SPRITE {
    float x, y, z, width, height;
    unsigned char rgba[4];
} SPRITE;

// Face-on batches of 20, face-Y batches of 10 behind the clipper's fan tag;
// the sizes go as the converters scale them.
inline unsigned int *SpritePacket(const std::vector<SPRITE> &sprites, bool face_y)
{
    VIFPACKET packet(16 + 4 * (int)sprites.size(), face_y ? PACKET_MARK_GOBJDATA : 0);
    if (face_y)
        packet.GifTag(0x6C010056, 0, 5, 3, GIFREGS_STRIP);
    size_t batch = face_y ? 10 : 20;
    for (size_t first = 0; first < sprites.size(); first += batch) {
        unsigned int n = (unsigned int)std::min(batch, sprites.size() - first);
        if (face_y)
            packet.GifTag(0x6C018000, n, 4, 12, 0x512512512512ull);
        else
            packet.GifTag(0x6C018000, n, 6, 5, GIFREGS_FACEON);
        const uint16_t header[4] = {(uint16_t)(3 * n), 0, 0, 0};
        packet.Unpack(0x6D018001, header, 8).Code(VIFCODE_STCYCL_3_1);
        std::vector<uint32_t> centres, sizes, colours;
        for (size_t i = first; i < first + n; i++) {
            const SPRITE &s = sprites[i];
            centres.insert(centres.end(), {FloatBits(s.x), FloatBits(s.y), FloatBits(s.z)});
            if (face_y)
                sizes.insert(sizes.end(), {FloatBits(s.width * 0.5f), FloatBits(s.height * 0.5f)});
            else
                sizes.insert(sizes.end(), {FloatBits(-s.width * 1960.0f * 640.0f * 0.00390625f),
                                           FloatBits(-s.height * 2300.0f)});
            uint32_t rgba;
            memcpy(&rgba, s.rgba, 4);
            colours.push_back(rgba);
        }
        packet.Unpack(0x68008004 | Count(n), centres.data(), 12 * n);
        packet.Unpack(0x64008005 | Count(n), sizes.data(), 8 * n);
        packet.Unpack(0x6E00C006 | Count(n), colours.data(), 4 * n);
        packet.Code(VIFCODE_STCYCL_1_1).Code(face_y ? 0x14000306 : 0x14000304);
    }
    return packet.Finish();
}

// A skinned vertex of the coloured form, five quadwords: position and
// normal, s and t, the colour, two groups of four weights. Small integers
// ride in the low bits of the float words; the vertices go as a strip
// whose every triangle starts anew.
typedef struct SKINVTX {
    float x, y, z;
    float rgba[4];
    std::vector<std::pair<float, unsigned int>> weights; // weight, palette slot
} SKINVTX;

static inline uint32_t WithLowBits(float f, uint32_t low) { return (FloatBits(f) & ~7u) | low; }

// A skin chain of one palette group: the header that uploads the palette
// slots' joints (REF addresses are byte offsets into the palette) and CALLs
// the data block, a RET that ends the header; then the data block, a RET
// whose count covers one batch of triangles.
inline unsigned int *SkinChain(const std::vector<int> &joints, const std::vector<SKINVTX> &vertices)
{
    unsigned int n = (unsigned int)vertices.size();
    unsigned int *chain = (unsigned int *)KhMemAllocFn(16 * (int)(8 + joints.size() + 8 + 5 * n), "test", __LINE__);
    unsigned int *p = chain;
    p = vpQuadword(p, 0x10070000, 0, 0x01000108, 0);
    for (size_t k = 0; k < joints.size(); k++)
        p = vpQuadword(p, 0x30080004, (unsigned int)joints[k] * 64, k == 0 ? 0x10000000 : 0,
                       0x6C040018 + (unsigned int)k);
    unsigned int *call = p;
    p = vpDmaTag_Ret(p + 4);
    unsigned int *data = p;
    vpDmaTag_Call(call, data);
    p = vpDmaTag_RetEx(p, VIFCODE_STCYCL_1_1, 0);
    data[0] |= 6u << 16;
    const uint32_t tag[4] = {n | 1u << 15, 1u << 14 | (4u | 8u) << 15 | 3u << 28, GIFREGS_STRIP, 0};
    *p++ = 0x6C0180D2;
    memcpy(p, tag, 16);
    p += 4;
    *p++ = 0x6D018002;
    *p++ = 5 * n;
    *p++ = 0;
    *p++ = 0x6C008003 | Count(5 * n);
    for (size_t i = 0; i < vertices.size(); i++) {
        const SKINVTX &v = vertices[i];
        unsigned int counts[2] = {(unsigned int)std::min<size_t>(4, v.weights.size()),
                                  (unsigned int)(v.weights.size() > 4 ? v.weights.size() - 4 : 0)};
        const uint32_t words[12] = {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z), FloatBits(0.0f),
                                    WithLowBits(0.0f, v.weights.empty() ? 0 : v.weights[0].second),
                                    WithLowBits(0.0f, counts[0]), WithLowBits(0.0f, counts[1]),
                                    WithLowBits(-1.0f, i % 3 < 2),
                                    FloatBits(v.rgba[0]), FloatBits(v.rgba[1]), FloatBits(v.rgba[2]),
                                    FloatBits(v.rgba[3])};
        memcpy(p, words, sizeof words);
        p += 12;
        for (unsigned int i = 0; i < 8; i++)
            *p++ = i < v.weights.size() ? WithLowBits(v.weights[i].first, v.weights[i].second) : 0;
    }
    *p++ = 0x14000302;
    vpdmatag_curr = data;
    vpDmaTag_Close(p);
    return chain;
}
