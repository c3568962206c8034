// Fixture writers for the VU1 programs: a VU1 chain sent by DMA, the
// camera, lights and material the set-up programs read, and packets in the
// byte forms the geometry and skin converters write: triangle strips with
// texture through the VIF's offset mode, S4 and S5 skinned batches, face-on
// and face-Y sprites.
#pragma once

#include "host/hosttrace.h"
#include "khps2/ps2dma.h"
#include "khps2/vu1.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The GS's view of it all: 100 pixels per unit at distance 1 about the
// screen centre, depth 1e6 / distance; clip space the screen's width and a
// little more than its height, near plane at 0.5.
enum { SCREEN_W = 640, SCREEN_H = 224, CENTRE = 32768 };
static const float right_edge = CENTRE + 16 * 320; // GS x of the clip plane at x = w

enum {
    VIF_NOP = 0, VIF_STCYCL = 0x01000000, VIF_STMOD = 0x05000000, VIF_MSCAL = 0x14000000,
    VIF_MSCNT = 0x17000000, VIF_STROW = 0x30000000,
    UNPACK_V2_32 = 0x64000000, UNPACK_V3_32 = 0x68000000, UNPACK_V4_32 = 0x6C000000,
    UNPACK_V4_16 = 0x6D000000, UNPACK_V4_8 = 0x6E000000, UNPACK_UNSIGNED = 0x4000, UNPACK_TO_BUFFER = 0x8000,
};

static inline uint32_t Mscal(unsigned int entry) { return VIF_MSCAL | entry; }

// GIF primitives and register lists of the packets.
enum { PRIM_STRIP = 4, PRIM_FAN = 5, PRIM_SPRITE = 6, PRIM_IIP = 8, PRIM_TME = 16 };
static const uint64_t REGS_STRIP = 0x512, REGS_FACEON = 0x52512, REGS_FACEY = 0x512512512512ull;

static inline uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

static inline float FloatOf(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// A float word whose low bits carry a small integer field.
static inline uint32_t WithLow(float f, uint32_t low, uint32_t mask) { return (Bits(f) & ~mask) | low; }

typedef struct GifTagWords {
    uint32_t w[4];
} GifTagWords;

// PACKED, EOP, PRE set.
GifTagWords GifTag(unsigned int nloop, unsigned int prim, unsigned int nreg, uint64_t regs);

// VIF codes and their data behind one CNT tag, then END; lives on the
// console stack, where DMA reaches.
class Vu1Chain {
public:
    Vu1Chain();
    Vu1Chain &Code(uint32_t code);
    Vu1Chain &Words(const void *data, unsigned int count);
    // An UNPACK code with its data, padded to a word.
    Vu1Chain &Unpack(uint32_t code, const void *data, unsigned int bytes);
    Vu1Chain &Quadwords(unsigned int address, const void *data, unsigned int count);
    void Send();

private:
    alignas(16) unsigned int words[4 * 4096];
    unsigned int *p;
};

typedef struct Lights {
    float dirs[3][4];   // as uploaded: quadword i holds component i of lights 0-2
    float colours[3][4];
    float ambient[4];
} Lights;

// Light 0 along -z with colour (0.5, 0.25, 1), light 1 along +x, light 2
// along -z with only a fourth component; ambient 0.25 with alpha 0.5.
extern const Lights test_lights;
extern const float test_material[2][4]; // colour (128, 64, 32, 100), uv offset (0.25, 0.5)
extern const float test_fx[4][4];

// The camera, lights or effect rows, material, an object matrix (identity
// unless given), then the set-up with or without clipping.
void PutSetUp(Vu1Chain &chain, bool clipping, unsigned int control, const float (*object)[4] = nullptr);

typedef struct StripVtx {
    float x, y, z, nx, ny, nz, u, v;
    uint32_t rgba[4];
    uint32_t flag; // low 16 bits of normal x
} StripVtx;

// A strip batch as geometry conversion writes it: fan tag to 86, output
// tag to 210*, header, positions with the flag in normal x, texture words
// through the offset mode, colours as bytes (or as words, for colours past
// a byte), then MSCAL entry.
void PutStripPacket(Vu1Chain &chain, const std::vector<StripVtx> &vertices, unsigned int entry,
                    unsigned int force_clip = 0, bool word_colours = false);

// Skinned vertices in the S4 and S5 forms. Weights name their joint slot.
typedef struct SkinWeight {
    float weight;
    unsigned int joint;
} SkinWeight;

typedef struct SkinVtx {
    float x, y, z, nx, ny, nz, s, t;
    unsigned int normal_joint;
    std::vector<SkinWeight> weights;
    float rgba[4];       // S5 only
    unsigned int repeat; // 1 + the output vertex repeated
    unsigned int start;  // the strip-start field
} SkinVtx;

// Eight joints interleaved into 24-55.
void PutJoints(Vu1Chain &chain, const float (*joints)[4][4], unsigned int count);
// The S4 batch: output tag to 210*, then MSCAL or MSCNT as given.
void PutS4Packet(Vu1Chain &chain, const std::vector<SkinVtx> &vertices, uint32_t call);
// The S5 batch: the same with colours.
void PutS5Packet(Vu1Chain &chain, const std::vector<SkinVtx> &vertices, uint32_t call);

typedef struct SpriteVtx {
    float x, y, z, half_w, half_h;
    uint8_t rgba[4];
} SpriteVtx;

// Face-on and face-Y batches as geometry conversion writes them, the
// face-Y one behind the fan tag.
void PutFaceOnPacket(Vu1Chain &chain, const std::vector<SpriteVtx> &sprites, unsigned int entry = MPG_FACEONRNDR);
void PutFaceYPacket(Vu1Chain &chain, const std::vector<SpriteVtx> &sprites);

// The GS register values of the trace entries.
uint64_t GsSt(float s, float t);
uint64_t GsRgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q);
uint64_t GsXyz(uint32_t x, uint32_t y, uint32_t z);

// A GS register write that reached the GS on path 1.
typedef struct GsWrite {
    unsigned int reg;
    uint64_t value;
} GsWrite;

inline bool operator==(const GsWrite &a, const GsWrite &b) { return a.reg == b.reg && a.value == b.value; }

// The path-1 writes traced since HostTraceStart.
std::vector<GsWrite> GsWrites(void);

// Loads the packet, then runs the chain the test built and returns what
// reached the GS on path 1.
template <typename Build> std::vector<GsWrite> Draw(unsigned int *load, Build build)
{
    VU1_DmaWrite(load);
    while (VU1_DmaGetStatus())
        ;
    Vu1Chain chain;
    build(chain);
    HostTraceStart();
    chain.Send();
    return GsWrites();
}

// The GS drawing into a 640 x 224 frame at 0, depth test off, the offset
// putting GS 32768 at the screen's centre; the frame cleared.
void SetUpFrame(void);
uint32_t FramePixel(unsigned int x, unsigned int y);
void WriteFramePng(const std::string &path);
