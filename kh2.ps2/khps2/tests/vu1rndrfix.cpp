// Fixture writers for the VU1 program tests.
#include "khps2/tests/vu1rndrfix.h"

#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/tests/bustest.h"
#include "host/hostvram.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/vu1.h"

#include <gtest/gtest.h>

// Builds VU1 test input as one DMA chain and turns what reaches the GS back into values a test can
// compare. The Put functions append VIF codes and data to a Vu1Chain, whose write pointer moves on
// with each call, so the order of calls is the order in which the VIF sees them. Set-up goes in
// first, as it uploads the matrices and lights and starts the set-up program; batches follow, and
// Send closes the chain and waits. GsWrites then picks the path-1 writes out of the trace, while
// SetUpFrame and FramePixel work on the frame itself.
GifTagWords GifTag(unsigned int nloop, unsigned int prim, unsigned int nreg, uint64_t regs)
{
    // NLOOP is not masked, so it must stay below 0x8000 or it would run into the EOP bit. NREG has
    // four bits, in which the GIF reads 0 as 16 registers.
    uint64_t low = nloop | 1ull << 15 | 1ull << 46 | (uint64_t)prim << 47 | (uint64_t)(nreg & 0xF) << 60;
    return {{(uint32_t)low, (uint32_t)(low >> 32), (uint32_t)regs, (uint32_t)(regs >> 32)}};
}

Vu1Chain::Vu1Chain() : p(vpDmaTag_CntEx(words, VIF_NOP, VIF_NOP)) {}

Vu1Chain &Vu1Chain::Code(uint32_t code)
{
    *p++ = code;
    return *this;
}

Vu1Chain &Vu1Chain::Words(const void *data, unsigned int count)
{
    memcpy(p, data, 4 * count);
    p += count;
    return *this;
}

Vu1Chain &Vu1Chain::Unpack(uint32_t code, const void *data, unsigned int bytes)
{
    Code(code);
    // Rounds up to whole words, since the VIF expects its next code on a word boundary: 6 bytes
    // take 2 words, and the memset leaves the last 2 bytes zero.
    unsigned int count = (bytes + 3) / 4;
    memset(p, 0, 4 * count);
    memcpy(p, data, bytes);
    p += count;
    return *this;
}

Vu1Chain &Vu1Chain::Quadwords(unsigned int address, const void *data, unsigned int count)
{
    // The address goes in as it stands, without UNPACK_TO_BUFFER, so the data lands at a fixed
    // place in VU memory and not relative to TOPS.
    return Unpack(UNPACK_V4_32 | (count & 0xFF) << 16 | address, data, 16 * count);
}

void Vu1Chain::Send()
{
    vpDmaTag_EndEx(vpDmaTag_Close(p), VIF_NOP, VIF_NOP);
    VU1_DmaWrite(words);
    // The DMA reads straight from this object's own array, so returning before it ends would let
    // the caller destroy the data in mid-transfer.
    while (VU1_DmaGetStatus())
        ;
}

const Lights test_lights = {
    {{0, 1, 0, 0}, {0, 0, 0, 0}, {-1, 0, -1, 0}},
    {{0.5f, 0.25f, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 0.5f}},
    {0.25f, 0.25f, 0.25f, 0.5f},
};

const float test_material[2][4] = {{128, 64, 32, 100}, {0.25f, 0.5f, 0, 0}};
const float test_fx[4][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 0, 0}, {0.5f, 0.25f, 0, 1}};

static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Screen x = 32768 + 1600 x / z in GS units, depth 1e6 / z.
static const float view[4][4] = {{1600, 0, 0, 0}, {0, 1600, 0, 0}, {CENTRE, CENTRE, 0, 1}, {0, 0, 1e6f, 0}};
// Inside when |x| <= 3.2 z, |y| <= z / 0.875 and z >= 0.5.
static const float clip[4][4] = {{0.3125f, 0, 0, 0}, {0, 0.875f, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0}};

void PutSetUp(Vu1Chain &chain, bool clipping, unsigned int control, const float (*object)[4])
{
    chain.Quadwords(VU_WORLDMTX, object ? object : identity, 4);
    // In clip space z is z - 1 and w is z, so the near test -w <= z - 1 gives z >= 0.5.
    chain.Quadwords(VU_VIEWMTX, view, 4).Quadwords(VU_CLIPMTX, clip, 4);
    // The control word picks one of two uploads: the four effect rows, or the seven quadwords of
    // Lights (three directions, three colours, one ambient), sent as one block because the struct
    // has no padding.
    if (control & VU_MCCTL_FX)
        chain.Quadwords(VU_FXMTX, test_fx, 4);
    else
        chain.Quadwords(VU_LITEDIRS, &test_lights, 7);
    chain.Quadwords(VU_AMBMTL, test_material, 2);
    const uint16_t mcctl[4] = {(uint16_t)control, 0, 0, 0};
    chain.Unpack(UNPACK_V4_16 | 1 << 16 | VU_MCCTL, mcctl, 8);
    // The control word must be uploaded before this starts the set-up program. MSCNT then resumes
    // the microprogram from where it stopped.
    chain.Code(Mscal(clipping ? MPG_CLIPINITMTX : MPG_INITMTX)).Code(VIF_MSCNT);
}

// The NUM field of an UNPACK is eight bits wide and the VIF reads 0 as 256, so a batch must hold
// at least one vertex.
static uint32_t Count(unsigned int n) { return (n & 0xFF) << 16; }

void PutStripPacket(Vu1Chain &chain, const std::vector<StripVtx> &vertices, unsigned int entry,
                    unsigned int force_clip, bool word_colours)
{
    unsigned int n = (unsigned int)vertices.size();
    GifTagWords fan = GifTag(0, PRIM_FAN | PRIM_IIP, 3, REGS_STRIP);
    GifTagWords strip = GifTag(n, PRIM_STRIP | PRIM_IIP, 3, REGS_STRIP);
    chain.Unpack(0x6C010056, fan.w, 16).Unpack(0x6C0180D2, strip.w, 16);
    // The count is in quadwords, three to a vertex: 5 vertices give 15.
    const uint16_t header[4] = {(uint16_t)(3 * n), (uint16_t)force_clip, 0, 0};
    // A cycle of 3 with a write length of 1 stores one quadword and skips two. The three unpacks
    // below, starting at 3, 4 and 5, thus interleave into position, texture and colour for each
    // vertex.
    chain.Unpack(0x6D018002, header, 8).Code(VIF_STCYCL | 0x0103);
    std::vector<uint32_t> positions, colours;
    std::vector<int16_t> texture;
    for (const StripVtx &v : vertices) {
        // The flag takes the low half of the normal's x, which keeps its sign, exponent and top
        // seven mantissa bits. The flag must fit in 16 bits.
        positions.insert(positions.end(), {Bits(v.x), Bits(v.y), Bits(v.z), (Bits(v.nx) & ~0xFFFFu) | v.flag});
        // Fixed point with 12 fraction bits: 0.5 becomes 2048, and values must stay within -8 to
        // just under 8 to fit.
        texture.insert(texture.end(), {(int16_t)(v.u * 4096.0f), (int16_t)(v.v * 4096.0f),
                                       (int16_t)(v.ny * 4096.0f), (int16_t)(v.nz * 4096.0f)});
        if (word_colours)
            colours.insert(colours.end(), v.rgba, v.rgba + 4);
        else
            colours.push_back(v.rgba[0] | v.rgba[1] << 8 | v.rgba[2] << 16 | v.rgba[3] << 24);
    }
    chain.Unpack(0x6C008003 | Count(n), positions.data(), 16 * n);
    // Offset mode adds the VIF's row registers to the unpacked values. They are not loaded here,
    // so they must be set beforehand, and the mode goes back to 0 so that the colours are not
    // shifted too.
    chain.Code(VIF_STMOD | 1).Unpack(0x6D008004 | Count(n), texture.data(), 8 * n).Code(VIF_STMOD);
    if (word_colours)
        chain.Unpack(0x6C008005 | Count(n), colours.data(), 16 * n);
    else
        chain.Unpack(0x6E00C005 | Count(n), colours.data(), 4 * n);
    // Back to a plain cycle before the program starts, or later uploads would be spread out with
    // gaps.
    chain.Code(VIF_STCYCL | 0x0101).Code(Mscal(entry));
}

void PutJoints(Vu1Chain &chain, const float (*joints)[4][4], unsigned int count)
{
    float store[32][4] = {};
    for (unsigned int j = 0; j < count; j++)
        for (unsigned int r = 0; r < 4; r++)
            memcpy(store[8 * r + j], joints[j][r], 16);
    chain.Quadwords(IDX_MTXSTORE, store, 32);
}

// Weights group g of a vertex: up to four words with their joint slots.
static void WeightWords(uint32_t words[4], const SkinVtx &v, unsigned int group)
{
    for (unsigned int k = 0; k < 4; k++) {
        unsigned int i = 4 * group + k;
        // The joint replaces the weight's lowest three mantissa bits and must be 0 to 7. Words
        // past the last weight are zero.
        words[k] = i < v.weights.size() ? WithLow(v.weights[i].weight, v.weights[i].joint, 7) : 0;
    }
}

static unsigned int GroupCount(const SkinVtx &v, unsigned int group)
{
    unsigned int n = (unsigned int)v.weights.size();
    // Six weights split into 4 and 2. The packet has room for two groups, so a vertex may have at
    // most eight weights.
    return group == 0 ? (n < 4 ? n : 4) : (n > 4 ? n - 4 : 0);
}

static void PutSkinPacket(Vu1Chain &chain, const std::vector<SkinVtx> &vertices, uint32_t call, bool s5)
{
    // Quadwords per vertex: position, texture with normal, two weight groups, and a colour for S5.
    // As the unpack below counts them in eight bits, a batch holds at most 64 S4 or 51 S5
    // vertices.
    unsigned int n = (unsigned int)vertices.size(), stride = s5 ? 5 : 4;
    GifTagWords tag = GifTag(n, PRIM_STRIP | PRIM_IIP, 3, REGS_STRIP);
    chain.Unpack(0x6C0180D2, tag.w, 16);
    const uint16_t header[4] = {(uint16_t)(stride * n), 0, 0, 0};
    chain.Unpack(0x6D018002, header, 8);
    std::vector<uint32_t> data;
    for (const SkinVtx &v : vertices) {
        data.insert(data.end(), {Bits(v.x), Bits(v.y), Bits(v.z), WithLow(v.nx, v.repeat, 0xFF)});
        // Small fields ride in the low three bits of these floats: the normal's joint, the two
        // group sizes and the strip start.
        data.insert(data.end(), {WithLow(v.s, v.normal_joint, 7), WithLow(v.t, GroupCount(v, 0), 7),
                                 WithLow(v.ny, GroupCount(v, 1), 7), WithLow(v.nz, v.start, 7)});
        if (s5)
            for (int c = 0; c < 4; c++)
                data.push_back(Bits(v.rgba[c]));
        uint32_t words[4];
        for (unsigned int group = 0; group < 2; group++) {
            WeightWords(words, v, group);
            data.insert(data.end(), words, words + 4);
        }
    }
    chain.Unpack(UNPACK_V4_32 | Count(stride * n) | UNPACK_TO_BUFFER | IDX_DATA, data.data(), 4 * data.size());
    chain.Code(call);
}

void PutS4Packet(Vu1Chain &chain, const std::vector<SkinVtx> &vertices, uint32_t call)
{
    PutSkinPacket(chain, vertices, call, false);
}

void PutS5Packet(Vu1Chain &chain, const std::vector<SkinVtx> &vertices, uint32_t call)
{
    PutSkinPacket(chain, vertices, call, true);
}

static void PutSpritePacket(Vu1Chain &chain, const std::vector<SpriteVtx> &sprites, GifTagWords tag,
                            unsigned int entry)
{
    unsigned int n = (unsigned int)sprites.size();
    chain.Unpack(0x6C018000, tag.w, 16);
    const uint16_t header[4] = {(uint16_t)(3 * n), 0, 0, 0};
    chain.Unpack(0x6D018001, header, 8).Code(VIF_STCYCL | 0x0103);
    std::vector<uint32_t> centres, sizes, colours;
    for (const SpriteVtx &s : sprites) {
        centres.insert(centres.end(), {Bits(s.x), Bits(s.y), Bits(s.z)});
        sizes.insert(sizes.end(), {Bits(s.half_w), Bits(s.half_h)});
        colours.push_back(s.rgba[0] | s.rgba[1] << 8 | s.rgba[2] << 16 | (uint32_t)s.rgba[3] << 24);
    }
    chain.Unpack(0x68008004 | Count(n), centres.data(), 12 * n);
    chain.Unpack(0x64008005 | Count(n), sizes.data(), 8 * n);
    chain.Unpack(0x6E00C006 | Count(n), colours.data(), 4 * n);
    chain.Code(VIF_STCYCL | 0x0101).Code(Mscal(entry));
}

void PutFaceOnPacket(Vu1Chain &chain, const std::vector<SpriteVtx> &sprites, unsigned int entry)
{
    // Five registers per sprite, read from the low nibble up: ST, RGBAQ, XYZ2, ST, XYZ2, which is
    // two corners sharing one colour.
    PutSpritePacket(chain, sprites, GifTag((unsigned int)sprites.size(), PRIM_SPRITE, 5, REGS_FACEON), entry);
}

void PutFaceYPacket(Vu1Chain &chain, const std::vector<SpriteVtx> &sprites)
{
    GifTagWords fan = GifTag(0, PRIM_FAN, 3, REGS_STRIP);
    chain.Unpack(0x6C010056, fan.w, 16);
    // Twelve registers per loop are four strip vertices of ST, RGBAQ and XYZ2, so NLOOP counts
    // sprites and not vertices.
    PutSpritePacket(chain, sprites, GifTag((unsigned int)sprites.size(), PRIM_STRIP, 12, REGS_FACEY),
                    MPG_FACEYRNDR);
}

uint64_t GsSt(float s, float t) { return Bits(s) | (uint64_t)Bits(t) << 32; }

uint64_t GsRgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (uint64_t)(a & 0xFF) << 24 | (uint64_t)Bits(q) << 32;
}

uint64_t GsXyz(uint32_t x, uint32_t y, uint32_t z) { return (x & 0xFFFF) | (uint64_t)(y & 0xFFFF) << 16 | (uint64_t)z << 32; }

std::vector<GsWrite> GsWrites(void)
{
    std::vector<GsWrite> writes;
    for (const HOSTTRACEENTRY &e : Traced(HOST_TRACE_GS_WRITE))
        if (e.unit == HOST_GIF_PATH1)
            writes.push_back({e.address, e.value});
    return writes;
}

void SetUpFrame(void)
{
    HostGsWrite(HOST_GIF_PATH2, GS_FRAME_1, 0 | (uint64_t)(SCREEN_W / 64) << 16);
    // Bit 32 masks depth writes, so a depth buffer filled by a test stays as it was while
    // primitives are drawn.
    HostGsWrite(HOST_GIF_PATH2, GS_ZBUF_1, 1ull << 32 | 0x100);
    // Offsets are in sixteenths of a pixel: 32768 - 5120 = 27648 across and 32768 - 1792 = 30976
    // down, which puts 32768 at pixel (320, 112).
    HostGsWrite(HOST_GIF_PATH2, GS_XYOFFSET_1, (uint64_t)(CENTRE - 16 * SCREEN_W / 2) |
                                                   (uint64_t)(CENTRE - 16 * SCREEN_H / 2) << 32);
    HostGsWrite(HOST_GIF_PATH2, GS_SCISSOR_1, (uint64_t)(SCREEN_W - 1) << 16 | (uint64_t)(SCREEN_H - 1) << 48);
    HostGsWrite(HOST_GIF_PATH2, GS_TEST_1, 0);
    HostGsWrite(HOST_GIF_PATH2, GS_PRMODECONT, 1);
    for (unsigned int y = 0; y < SCREEN_H; y++)
        for (unsigned int x = 0; x < SCREEN_W; x++)
            HostVramWrite(0, SCREEN_W / 64, PSMCT32, x, y, 0);
}

uint32_t FramePixel(unsigned int x, unsigned int y) { return HostVramRead(0, SCREEN_W / 64, PSMCT32, x, y); }

void WriteFramePng(const std::string &path)
{
    std::vector<unsigned char> rgb(SCREEN_W * SCREEN_H * 3);
    for (unsigned int y = 0; y < SCREEN_H; y++)
        for (unsigned int x = 0; x < SCREEN_W; x++)
            for (int c = 0; c < 3; c++)
                rgb[(y * SCREEN_W + x) * 3 + c] = (unsigned char)(FramePixel(x, y) >> (8 * c));
    ASSERT_EQ(HostPngWrite(path.c_str(), rgb.data(), SCREEN_W, SCREEN_H), 1) << path;
}
