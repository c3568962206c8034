// The resident VU1 programs as the renderer's chains drive them: the set-up
// state left in the register file, the trivial reject, the clipper and its
// fan in the GS, the face direction, the morph targets, entries with
// nothing behind them, and a frame of the render streams handed over.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"
#include "khps2/vu1.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Runs the VU1 programs on the host's VU and compares registers, data memory and GS writes with
// values worked out here. Tests that start the engine send VIF packets through Vu1Chain, or the
// renderer's own streams, in a fresh process. The others load the resident code with Resident, put
// their input straight into VU memory and run one entry with HostVuRun. The same object, view,
// clip and light blocks serve the set-up test and the closing frame test, so both expect the same
// register contents.
enum {
    VIF_NOP = 0, VIF_MSCNT = 0x17000000, UNPACK_V4_32 = 0x6C000000, UNPACK_V4_16 = 0x6D000000,
    UNPACK_TO_BUFFER = 0x8000,
};

// MSCAL starts the microprogram at the address in its low bits, counted in 64-bit instruction
// pairs.
static unsigned int Mscal(unsigned int pc) { return 0x14000000 | pc; }

static uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Packets for VU1: VIF codes and their data behind one CNT tag, then END.
// File-local: the renderer fixtures linked into this program have a larger
// chain of the same name.
namespace {
class Vu1Chain {
public:
    // Opens the CNT tag with NOPs in its two VIF code slots and keeps p at the place for the next
    // word.
    Vu1Chain() : p(vpDmaTag_CntEx(words, VIF_NOP, VIF_NOP)) {}
    Vu1Chain &Code(unsigned int code)
    {
        *p++ = code;
        return *this;
    }
    // Count goes into the UNPACK code's 8-bit NUM field. Adding UNPACK_TO_BUFFER to the address
    // makes it relative to the current half of the double buffer instead of absolute.
    Vu1Chain &Unpack(unsigned int address, const void *quadwords, unsigned int count)
    {
        Code(UNPACK_V4_32 | count << 16 | address);
        memcpy(p, quadwords, 16 * count);
        // p steps in words, four to a quadword.
        p += 4 * count;
        return *this;
    }
    // Waits for the transfer to end, because the DMA reads words inside this object and the caller
    // looks at the results straight afterwards.
    void Send()
    {
        vpDmaTag_EndEx(vpDmaTag_Close(p), VIF_NOP, VIF_NOP);
        VU1_DmaWrite(words);
        while (VU1_DmaGetStatus())
            ;
    }

private:
    // Must stay declared before p: members are initialised in this order, and the constructor
    // writes the CNT tag into words while initialising p. The other way round, the zero fill would
    // wipe that tag. Callers have 128 quadwords, tags included.
    alignas(16) unsigned int words[4 * 128] = {};
    unsigned int *p;
};
} // namespace

CONSOLE_TEST(Vu1Arithmetic, ConvertsAndJudgesAsTheVuDoes)
{
    // Conversion cuts towards zero, so -1.9 gives -1, and what does not fit sticks at the nearest
    // 32-bit limit. 2147483520 is the largest float below 2^31 and must still pass unchanged.
    const struct {
        float f;
        int32_t integer;
    } conversions[] = {
        {1.9f, 1}, {-1.9f, -1}, {127.5f, 127}, {2147483520.0f, 2147483520}, {3e9f, INT32_MAX},
        {FLT_MAX, INT32_MAX}, {-3e9f, INT32_MIN}, {-FLT_MAX, INT32_MIN},
    };
    for (const auto &c : conversions)
        EXPECT_EQ(VuFtoi(c.f), c.integer) << c.f;
    EXPECT_EQ(VuItof12(4096), 1.0f);
    EXPECT_EQ(VuItof12(-2048), -0.5f);
    // 0x8001 is 32769 / 4096, a positive number: the input is taken as a 32-bit integer, not
    // sign-extended from 16 bits.
    EXPECT_EQ(VuItof12(0x8001), 8.000244140625f);

    // Each axis has two bits, beyond +|w| and beyond -|w|, for x, y, z from the lowest up. In the
    // last case |w| is 1, so x gives 0x1, y 0x4 and z 0x20, together 0x25.
    const struct {
        float v[4];
        unsigned int bits;
    } judgements[] = {
        {{0.5f, -0.5f, 0.9f, 1.0f}, 0},
        {{1.5f, 0, 0, 1}, 0x1},   {{-1.5f, 0, 0, 1}, 0x2}, {{0, 1.5f, 0, 1}, 0x4},
        {{0, -1.5f, 0, 1}, 0x8},  {{0, 0, 1.5f, 1}, 0x10}, {{0, 0, -1.5f, 1}, 0x20},
        {{1.0f, -1.0f, 1.0f, 1}, 0}, // on the planes is inside
        {{0.5f, 0, 0, -1}, 0},       // against |w|
        {{2, 2, -2, -1}, 0x25},
    };
    HOSTVU vu = {};
    for (const auto &j : judgements) {
        vu.clip = 0;
        EXPECT_EQ(VuClip(&vu, j.v), j.bits) << j.v[0] << " " << j.v[1] << " " << j.v[2] << " " << j.v[3];
        EXPECT_EQ(vu.clip, j.bits);
    }
    // Newest lowest; the fifth judgement pushes the first out of 24 bits.
    vu.clip = 0;
    const float right[4] = {2, 0, 0, 1}, left[4] = {-2, 0, 0, 1}, inside[4] = {0, 0, 0, 1};
    VuClip(&vu, right);
    VuClip(&vu, left);
    VuClip(&vu, inside);
    // Each judgement shifts the older ones up by 6 bits. After three, right's 0x1 stands at bit 12
    // and left's 0x2 at bit 6; CLIP0 names the oldest of the three.
    EXPECT_EQ(vu.clip, (unsigned int)(CLIP0_RIGHT | CLIP1_LEFT));
    VuClip(&vu, inside);
    VuClip(&vu, inside);
    // Two judgements later left has moved up to bit 18, while right's bit would stand at 24 and is
    // gone.
    EXPECT_EQ(vu.clip, 0x2u << 18);
}

// The object placement scaled by 2, 3, 0.5 and turned about z, and the
// view, clip and light blocks as the stream state writes them.
static const float object[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 0.5f, 0}, {10, 20, 30, 1}};
static const float view[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 1}, {4, 5, 6, 7}};
static const float clipping[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 1, 1}, {0, 0, -2, 0}};
// The transposed directions let one vector times these rows give its dot product with all three
// lights at once, one per lane. Rows 3 to 5 are the colours and row 6 the ambient light.
static const float lights[7][4] = {
    {0.6f, 0, 1, 0}, {0.8f, 1, 0, 0}, {0, 0, 0, 0}, // directions 0-2 transposed: (0.6, 0.8, 0), y, x
    {1, 0.5f, 0.25f, 0}, {0.1f, 0.2f, 0.3f, 0}, {0.7f, 0.8f, 0.9f, 1}, {0.2f, 0.2f, 0.2f, 1},
};
static const float fx[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0.5f, 0.25f, 0, 1}};

// A row vector times a matrix, worked in double so that the expected values do not share the
// single-precision rounding of the program under test.
static void Product(double d[4], const float v[4], const float m[4][4])
{
    for (int c = 0; c < 4; c++)
        d[c] = (double)v[0] * m[0][c] + (double)v[1] * m[1][c] + (double)v[2] * m[2][c] + (double)v[3] * m[3][c];
}

// Normalised object row k (w 0) times the three or four rows m.
static void InObjectSpace(double d[4], int k, const float (*m)[4])
{
    // Dividing by the length takes out the object's scale. Row 1 is (-3, 0, 0), which becomes (-1,
    // 0, 0) and so gives the negative of m's first row.
    double length = sqrt((double)object[k][0] * object[k][0] + (double)object[k][1] * object[k][1] +
                         (double)object[k][2] * object[k][2]);
    for (int c = 0; c < 4; c++)
        d[c] = (object[k][0] * m[0][c] + object[k][1] * m[1][c] + object[k][2] * m[2][c]) / length;
}

// For computed values: the tolerance grows with the size of the number, about 0.001 for an
// expected 100.
static void ExpectRegister(const float *reg, const double expected[4], const char *what)
{
    for (int c = 0; c < 4; c++)
        EXPECT_NEAR(reg[c], expected[c], 1e-5 * (1 + fabs(expected[c]))) << what << " lane " << c;
}

// For values that are copied or must stay untouched, compared bit for bit. The type of the
// expected array picks between the two overloads.
static void ExpectRegister(const float *reg, const float expected[4], const char *what)
{
    EXPECT_EQ(memcmp(reg, expected, 16), 0) << what;
}

CONSOLE_TEST(Vu1SetUp, LeavesTheObjectSpaceStateInTheRegisterFile)
{
    InFreshProcess([] {
        StartEngineBase();
        const struct {
            unsigned int entry;
            unsigned int control;
        } cases[] = {
            {MPG_CLIPINITMTX, VU_MCCTL_LIGHT}, {MPG_INITMTX, VU_MCCTL_LIGHT}, {MPG_INITMTX, VU_MCCTL_FX},
            {MPG_CLIPINITMTX, VU_MCCTL_FX},    {MPG_INITMTX, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "entry " << c.entry << " control " << c.control);
            HOSTVU *vu = HostVu(1);
            const float untouched[4] = {-7, -7, -7, -7};
            // Every register but vf0, which is constant on the VU, gets a marker value, so the
            // test can tell a register the entry leaves alone from one it writes.
            for (int r = 1; r < 32; r++)
                memcpy(vu->vf[r], untouched, 16);
            bool fx_block = c.control == VU_MCCTL_FX;
            Vu1Chain chain;
            chain.Unpack(VU_WORLDMTX, object, 4).Unpack(VU_VIEWMTX, view, 4).Unpack(VU_CLIPMTX, clipping, 4);
            // Both blocks go to the same address, and the control word tells the program which one
            // it finds there: four rows of fx, or seven of lights.
            chain.Unpack(VU_LITEDIRS, fx_block ? fx : lights, fx_block ? 4 : 7);
            // The control word as four 16-bit values.
            chain.Code(UNPACK_V4_16 | 1 << 16 | VU_MCCTL).Code(c.control).Code(0);
            chain.Code(Mscal(c.entry)).Code(VIF_MSCNT).Send();

            bool clip = c.entry == MPG_CLIPINITMTX;
            double expected[4];
            // Both entries build the object-to-screen matrix. The object-to-clip matrix is built
            // only by MPG_CLIPINITMTX; after MPG_INITMTX the marker must still be there.
            for (int i = 0; i < 4; i++) {
                Product(expected, object[i], view);
                ExpectRegister(vu->vf[VU1_VF_OBJSCREEN + i], expected, "object to screen");
                Product(expected, object[i], clipping);
                if (clip)
                    ExpectRegister(vu->vf[VU1_VF_OBJCLIP + i], expected, "object to clip");
                else
                    ExpectRegister(vu->vf[VU1_VF_OBJCLIP + i], untouched, "object to clip");
            }
            // The directions are turned into object space, but the colours and the ambient light
            // are copied exactly.
            if (c.control == VU_MCCTL_LIGHT) {
                for (int k = 0; k < 3; k++) {
                    InObjectSpace(expected, k, lights);
                    ExpectRegister(vu->vf[VU1_VF_OBJLIGHTS + k], expected, "light row");
                    ExpectRegister(vu->vf[VU1_VF_LIGHTCOLS + k], lights[3 + k], "light colour, alpha kept");
                }
                ExpectRegister(vu->vf[VU1_VF_AMBIENT], lights[6], "ambient");
            } else if (fx_block) {
                // Three fx rows are turned like the light directions, and the fourth is copied as
                // it stands. The ambient register belongs to the light block alone and keeps its
                // marker.
                for (int k = 0; k < 3; k++) {
                    InObjectSpace(expected, k, fx);
                    ExpectRegister(vu->vf[VU1_VF_FXROWS + k], expected, "fx row");
                }
                ExpectRegister(vu->vf[VU1_VF_FXROWS + 3], fx[3], "fx row 3");
                ExpectRegister(vu->vf[VU1_VF_AMBIENT], untouched, "ambient");
            } else {
                for (int r = VU1_VF_OBJLIGHTS; r <= VU1_VF_AMBIENT; r++)
                    ExpectRegister(vu->vf[r], untouched, "no lights");
            }
            // The set-up also leaves a record of which of the two entries ran.
            EXPECT_EQ(vu->vi[VU1_VI_CLIPMODE], clip ? 1u : 0u);
        }
    });
}

CONSOLE_TEST(Vu1SetUp, FaceInitTurnsTheFaceDirectionIntoObjectSpace)
{
    InFreshProcess([] {
        StartEngineBase();
        for (unsigned int entry : {MPG_FACEINIT, MPG_CLIPRNDRTRISD}) {
            const float face[4] = {0.6f, 0, -0.8f, 0};
            // Cleared for each entry, or the second would pass on the direction the first left
            // behind.
            memset(HostVu(1)->vf[VU1_VF_FACEDIR], 0, 16);
            Vu1Chain chain;
            chain.Unpack(VU_WORLDMTX, object, 4).Unpack(VU_FACEYDIR, face, 1);
            chain.Code(Mscal(MPG_INITMTX)).Code(VIF_MSCNT).Code(Mscal(entry)).Code(VIF_MSCNT).Send();
            // Rows 0 and 1 are y and -x: (0.6, 0, -0.8) is (0, -0.6, -0.8) in object space.
            const double expected[4] = {0, -0.6, -0.8, 0};
            ExpectRegister(HostVu(1)->vf[VU1_VF_FACEDIR], expected, "face direction");
        }
    });
}

// The resident program at pair 0, as its load packet leaves it.
static HOSTVU *Resident(void)
{
    HOSTVU *vu = HostVu(1);
    HostVuRegisterProgram("xform", VU1_Xform);
    // The bound is inclusive because MPG_SKINMOD is itself an entry that a test runs.
    for (unsigned int pair = 0; pair <= MPG_SKINMOD; pair++)
        vu->code[pair] = HostVuProgramCode("xform", pair);
    return vu;
}

CONSOLE_TEST(Vu1SkinMod, AddsTheWeightedOffsetsToTheUploadedVertices)
{
    // Deltas are applied only if the index is below the count, the weight is not zero and there is
    // a list. The list runs from IDX_BLENDDATA up to, but not including, end.
    const struct {
        const char *name;
        int32_t index, count, end;
        float weight;
        bool applied;
    } cases[] = {
        {"two deltas", 1, 2, IDX_BLENDDATA + 2, 0.5f, true},
        {"index past the count", 2, 2, IDX_BLENDDATA + 2, 0.5f, false},
        {"zero weight", 1, 2, IDX_BLENDDATA + 2, 0.0f, false},
        {"no list", 1, 2, 0, 0.5f, false},
    };
    HOSTVU *vu = Resident();
    // The vertex numbers in the deltas count from here, so 5 and 8 mean top + 5 and top + 8.
    vu->top = UPLOAD_BASE + UPLOAD_OFFSET;
    for (const auto &c : cases) {
        const float vertex[4] = {1, 2, 3, 99};
        memcpy(vu->data[vu->top + 5], vertex, 16);
        memcpy(vu->data[vu->top + 8], vertex, 16);
        const int32_t header[4] = {c.index, c.end, 0, 0}, weights[4] = {c.count, 0, 0, 0};
        memcpy(vu->data[IDX_BLENDHDR], header, 16);
        memcpy(vu->data[IDX_BLENDWTHDR], weights, 16);
        // Weight 0 is a decoy: if the program ignored the index, x of vertex 5 would come out as 1
        // + 100 * 2 = 201.
        const float weight[4] = {c.weight, 0, 0, 0}, other[4] = {100, 0, 0, 0};
        memcpy(vu->data[IDX_BLENDWTS], other, 16);
        memcpy(vu->data[IDX_BLENDWTS + 1], weight, 16);
        // Offsets, and the vertex each moves in the w word.
        const float deltas[2][4] = {{2, 4, 6, 0}, {-2, 0, 8, 0}};
        memcpy(vu->data[IDX_BLENDDATA], deltas, sizeof deltas);
        // The vertex number is an integer in the w word, so it is written after the copy above,
        // which puts a float zero there.
        vu->data[IDX_BLENDDATA][3] = 5;
        vu->data[IDX_BLENDDATA + 1][3] = 8;
        HostVuRun(vu, MPG_SKINMOD);

        // With weight 0.5, (1, 2, 3) plus half of (2, 4, 6) is (2, 4, 6), and plus half of (-2, 0,
        // 8) is (0, 2, 7). The vertex's own w of 99 must survive.
        const float moved5[4] = {2, 4, 6, 99}, moved8[4] = {0, 2, 7, 99};
        ExpectRegister(VuFloats(vu, vu->top + 5), c.applied ? moved5 : vertex, c.name);
        ExpectRegister(VuFloats(vu, vu->top + 8), c.applied ? moved8 : vertex, c.name);
    }
}

// Three clip positions, judged in turn as a strip renderer judges its vertices.
static void JudgeTriangle(HOSTVU *vu, const float clip[3][4])
{
    for (int i = 0; i < 3; i++) {
        memcpy(vu->data[VU_CLIPCOORD0 + i], clip[i], 16);
        VuClip(vu, clip[i]);
    }
}

CONSOLE_TEST(Vu1TrivialReject, DropsOnlyATriangleWhollyBeyondOnePlane)
{
    // A triangle is dropped only when all three vertices share the bit of one plane. In the first
    // case the other two are also beyond top and bottom, but left is the only plane common to all
    // three. The far plane does not count.
    const struct {
        const char *name;
        float clip[3][4];
        uint32_t rejected;
    } cases[] = {
        {"beyond left", {{-2, 0, 0, 1}, {-3, 5, 0, 1}, {-1.5f, -5, 0, 1}}, 1},
        {"beyond right", {{2, 0, 0, 1}, {3, 5, 0, 1}, {1.5f, -5, 0, 1}}, 1},
        {"beyond top", {{0, 2, 0, 1}, {5, 3, 0, 1}, {-5, 1.5f, 0, 1}}, 1},
        {"beyond bottom", {{0, -2, 0, 1}, {5, -3, 0, 1}, {-5, -1.5f, 0, 1}}, 1},
        {"beyond near", {{0, 0, -2, 1}, {5, 0, -3, 1}, {0, 5, -1.5f, 1}}, 1},
        {"beyond far is not tested", {{0, 0, 2, 1}, {0.5f, 0, 3, 1}, {0, 0.5f, 1.5f, 1}}, 0},
        {"beyond different planes", {{-2, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}, 0},
        {"two of three beyond left", {{-2, 0, 0, 1}, {-3, 0, 0, 1}, {0, 0, 0, 1}}, 0},
        {"inside", {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, 0},
    };
    HOSTVU *vu = Resident();
    for (const auto &c : cases) {
        JudgeTriangle(vu, c.clip);
        // From the second case on, bits 18 to 23 still hold the last vertex of the previous
        // triangle, which must not affect the answer.
        uint32_t flags = vu->clip;
        // Neither answer is 7, so the program has to write the register in both outcomes.
        vu->vi[VU1_VI_TRIVREJECT] = 7;
        HostVuRun(vu, MPG_CLIPTRIV);
        EXPECT_EQ(vu->vi[VU1_VI_TRIVREJECT], c.rejected) << c.name;
        EXPECT_EQ(vu->clip, flags) << c.name << ": the test only reads the flags";
    }
}

// A strip vertex as the renderers hand it to the clipper: clip position,
// s, t, and colour. Its screen position maps clip x and y in [-1, 1] to
// 2560 GS units either side of the centre at depth 1000, in homogeneous
// form with w = 2 w, so q halves s and t.
typedef struct Vertex {
    // The three arrays are three quadwords in VU memory: a test unpacks them as they are and
    // HandTriangle casts them back, so their order and size are fixed.
    float clip[4];
    float st[4];
    float rgba[4];
} Vertex;

static void PutTriangle(HOSTVU *vu, const Vertex v[3])
{
    float clip[3][4];
    for (int i = 0; i < 3; i++) {
        const float *c = v[i].clip;
        // Dividing by 2w gives 32768 + 2560 * x / w. At w = 1 and x = -1 that is 65536 - 5120 =
        // 60416 over 2, or 30208.
        const float screen[4] = {2 * (32768 * c[3] + 2560 * c[0]), 2 * (32768 * c[3] + 2560 * c[1]), 2000 * c[3],
                                 2 * c[3]};
        unsigned int point = VU_CLIPBUFF0 + VU_CLIP_PNTSIZE * i;
        memcpy(vu->data[point + VU_CLIP_PNT], screen, 16);
        memcpy(vu->data[point + VU_CLIP_STQ], v[i].st, 16);
        memcpy(vu->data[point + VU_CLIP_RGBA], v[i].rgba, 16);
        memcpy(vu->data[point + VU_CLIP_CPNT], c, 16);
        memcpy(clip[i], c, 16);
    }
    // Judged last and in vertex order, so that the clip flags stand as they would after a strip
    // renderer's third vertex.
    JudgeTriangle(vu, clip);
}

// For tests of geometry alone: texture coordinates and colours stay zero.
static void PutTriangle(HOSTVU *vu, const float clip[3][4])
{
    Vertex v[3] = {};
    for (int i = 0; i < 3; i++)
        memcpy(v[i].clip, clip[i], 16);
    PutTriangle(vu, v);
}

// The fan tag every object packet writes to 86: a triangle fan, PACKED,
// STQ, RGBAQ, XYZ2.
static void PutFanTag(uint32_t tag[4])
{
    // Bit 15 is EOP, bit 46 enables PRIM, 5 is the triangle fan and 3 the number of registers. The
    // point count stays 0, as it depends on the clipping.
    const uint64_t low = 1ull << 15 | 1ull << 46 | 5ull << 47 | 3ull << 60;
    tag[0] = (uint32_t)low;
    tag[1] = (uint32_t)(low >> 32);
    // One register per nibble from the lowest: 2 is STQ, 1 RGBAQ, 5 XYZ2.
    tag[2] = 0x512;
    tag[3] = 0;
}

CONSOLE_TEST(Vu1Clipper, ClipsAgainstThePlanesItsVerticesCross)
{
    // Each plane that cuts off one vertex adds a point, so crossing left and then right turns 3
    // into 5. In the second case no single plane rejects the triangle, yet its long edge, x + y =
    // 2.5, passes outside the corner (1, 1) and nothing remains.
    const struct {
        const char *name;
        float clip[3][4];
        unsigned int points; // 0: nothing drawn
        // Near is the lowest bit. Crossing it gives 0x1F even if the vertices lie within all four
        // sides.
        uint32_t planes;     // near, left, right, top, bottom clipped against, a bit each
    } cases[] = {
        {"one vertex beyond left", {{-2, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}}, 4, 0x02},
        {"beyond top and right, nothing inside", {{-0.5f, 3, 0, 1}, {3, -0.5f, 0, 1}, {3, 3, 0, 1}}, 0, 0x0C},
        {"across left and right", {{-3, 0, 0, 1}, {3, 0.5f, 0, 1}, {0, -0.5f, 0, 1}}, 5, 0x06},
        {"crossing the near plane, clipped against all five",
         {{0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}, {0, -0.5f, -3, 1}}, 4, 0x1F},
        // Past the near plane a quad is left whose corners each poke beyond one side.
        {"eight points", {{1.4f, 0.3f, 0.6f, 1}, {0.3f, 1.4f, 0.6f, 1}, {-7.95f, -7.95f, -8.2f, 1}}, 8, 0x1F},
    };
    HOSTVU *vu = Resident();
    for (const auto &c : cases) {
        PutFanTag(vu->data[VU_CLIPKICKBUFF]);
        PutTriangle(vu, c.clip);
        HostTraceStart();
        HostVuRun(vu, MPG_CLIPRNDRTRI);

        uint32_t planes = 0;
        // The first four flags share one quadword and the bottom plane's has its own.
        for (int plane = 0; plane < 5; plane++)
            if (plane < 4 ? vu->data[VU_CLIPFLAGS_ZLRT][plane] : vu->data[VU_CLIPFLAGS_B][0])
                planes |= 1 << plane;
        EXPECT_EQ(planes, c.planes) << c.name;
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        if (c.points == 0) {
            EXPECT_TRUE(writes.empty()) << c.name;
        } else {
            // PRIM from each tag, then STQ, RGBAQ, XYZ2 per point.
            ASSERT_EQ(writes.size(), 2 + 3 * c.points) << c.name;
            EXPECT_EQ(vu->data[VU_CLIPVARS][2], c.points) << c.name;
            for (unsigned int i = 0; i < c.points; i++) {
                // The clipper leaves the address of its final points in lane 0 of VU_CLIPVARS and
                // their number in lane 2.
                const float *p = VuFloats(vu, vu->data[VU_CLIPVARS][0] + VU_CLIP_PNTSIZE * i + VU_CLIP_CPNT);
                // A little slack, since a point cut on a plane may land just beyond it through
                // rounding. z has only a lower bound because the far plane is not clipped against.
                float w = fabsf(p[3]) * (1 + 1e-5f);
                EXPECT_TRUE(fabsf(p[0]) <= w && fabsf(p[1]) <= w && p[2] >= -w)
                    << c.name << " point " << i << ": " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
                EXPECT_EQ(writes[2 + 3 * i + 2].address, (unsigned int)GS_XYZ2) << c.name << " point " << i;
            }
        }
        // The renderer's flags describe its last two vertices again.
        unsigned int last = VuClip(vu, c.clip[1]) << 6;
        last |= VuClip(vu, c.clip[2]);
        // The two judgements just made for comparison pushed the clipper's flags up by 12 bits, so
        // they are read from there. The strip's next triangle needs these two vertices' flags, and
        // the clipper must put them back after judging points of its own.
        EXPECT_EQ(vu->clip >> 12 & 0xFFF, last) << c.name;
    }
}

CONSOLE_TEST(Vu1Clipper, AVertexAtWZeroGivesTheLargestValuesNotInfinities)
{
    HOSTVU *vu = Resident();
    const Vertex inside[3] = {
        {{0, 0, 0, 1}, {1, 1, 1, 0}, {10, 20, 30, 40}},
        {{0.5f, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {{0, 0.5f, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}},
    };
    PutFanTag(vu->data[VU_CLIPKICKBUFF]);
    PutTriangle(vu, inside);
    // Changed only after the triangle was judged, and its clip position keeps w = 1, so the
    // triangle still counts as inside and reaches the perspective divide with this zero.
    VuFloats(vu, VU_CLIPBUFF0)[3] = 0.0f; // the first point's screen w
    HostVuRun(vu, MPG_CLIPRNDRTRI);

    const uint32_t *tag = vu->data[VU_CLIPFANPKT];
    EXPECT_EQ(tag[0] & 0xFFFF, 0x8003u) << "EOP, three points";
    const float *stq = VuFloats(vu, VU_CLIPFANPKT + 1);
    EXPECT_EQ(stq[0], FLT_MAX);
    EXPECT_EQ(stq[2], FLT_MAX);
    // The divide gives FLT_MAX instead of infinity, and the products of the positive coordinates
    // then stop at the largest integer. The colour takes no part in the divide and arrives as
    // plain integers.
    const uint32_t colour[4] = {10, 20, 30, 40}, xyz[4] = {INT32_MAX, INT32_MAX, INT32_MAX, 0};
    EXPECT_EQ(memcmp(vu->data[VU_CLIPFANPKT + 2], colour, 16), 0);
    EXPECT_EQ(memcmp(vu->data[VU_CLIPFANPKT + 3], xyz, 16), 0);
}

// Stands in for a strip renderer: the triangle at the upload buffer's data
// into clip buffer 0, the reject test, then the clipper.
static unsigned int HandTriangle(HOSTVU *vu, unsigned int, unsigned int pc)
{
    PutTriangle(vu, (const Vertex *)VuWords(vu, vu->top + IDX_DATA));
    HostVuRun(vu, MPG_CLIPTRIV);
    // The clipper runs only when the reject test has left 0.
    if (!vu->vi[VU1_VI_TRIVREJECT])
        HostVuRun(vu, MPG_CLIPRNDRTRI);
    return pc;
}

static uint64_t St(float s, float t) { return Bits(s) | (uint64_t)Bits(t) << 32; }
// Q fills the upper half of the register as raw float bits, above four 8-bit colours.
static uint64_t Rgbaq(uint64_t r, uint64_t g, uint64_t b, uint64_t a, float q)
{
    return r | g << 8 | b << 16 | a << 24 | (uint64_t)Bits(q) << 32;
}
static uint64_t Xyz(uint64_t x, uint64_t y, uint64_t z) { return x | y << 16 | z << 32; }

CONSOLE_TEST(Vu1Clipper, ATriangleHandedToItComesOutAsAClippedFanInTheGs)
{
    InFreshProcess([] {
        StartEngineBase();
        HostVuRegisterProgram("hand_triangle", HandTriangle);
        alignas(16) unsigned int load[4 * 2] = {};
        // The second VIF code is an MPG that loads one instruction pair at MPG_TRIRNDR, so an
        // MSCAL there enters HandTriangle.
        unsigned int *p = vpDmaTag_RetEx(load, VIF_NOP, 0x4A000000 | 1 << 16 | MPG_TRIRNDR);
        uint64_t pair = HostVuProgramCode("hand_triangle", 0);
        p[0] = (unsigned int)pair;
        p[1] = (unsigned int)(pair >> 32);
        vpDmaTag_Close(p + 2);
        VU1_DmaWrite(load);

        // Beyond the left plane at x = -2, so both its edges leave it halfway.
        const Vertex triangle[3] = {
            {{-2, 0, 0, 1}, {0, 0, 1, 0}, {255, 0, 0, 128}},
            {{0, 0.5f, 0, 1}, {1, 0, 1, 0}, {0, 255, 0, 128}},
            {{0, -0.5f, 0, 1}, {0, 1, 1, 0}, {0, 0, 255, 128}},
        };
        uint32_t fan_tag[4];
        PutFanTag(fan_tag);
        HostTraceStart();
        Vu1Chain chain;
        chain.Unpack(VU_CLIPKICKBUFF, fan_tag, 1);
        // Goes to the half of the double buffer being filled; the MSCAL makes that half the
        // program's top, where HandTriangle reads it.
        chain.Unpack(UNPACK_TO_BUFFER + (unsigned int)IDX_DATA, triangle, sizeof triangle / 16);
        chain.Code(Mscal(MPG_TRIRNDR)).Send();

        // The cut from (-2, 0) to (0, 0.5) leaves at (-1, 0.25), which is 32768 - 2560 = 30208
        // across and 32768 + 640 = 33408 down. Halfway between red and green is 127.5, cut to 127,
        // and s = 0.5 times q = 0.5 is 0.25.
        const struct {
            unsigned int reg;
            uint64_t value;
        } expected[] = {
            {GS_PRIM, 5}, {GS_PRIM, 5},
            {GS_ST, St(0.25f, 0)}, {GS_RGBAQ, Rgbaq(127, 127, 0, 128, 0.5f)}, {GS_XYZ2, Xyz(30208, 33408, 1000)},
            {GS_ST, St(0.5f, 0)},  {GS_RGBAQ, Rgbaq(0, 255, 0, 128, 0.5f)},   {GS_XYZ2, Xyz(32768, 34048, 1000)},
            {GS_ST, St(0, 0.5f)},  {GS_RGBAQ, Rgbaq(0, 0, 255, 128, 0.5f)},   {GS_XYZ2, Xyz(32768, 31488, 1000)},
            {GS_ST, St(0, 0.25f)}, {GS_RGBAQ, Rgbaq(127, 0, 127, 128, 0.5f)}, {GS_XYZ2, Xyz(30208, 32128, 1000)},
        };
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        ASSERT_EQ(writes.size(), std::size(expected));
        for (size_t i = 0; i < writes.size(); i++) {
            EXPECT_EQ(writes[i].unit, HOST_GIF_PATH1) << i;
            EXPECT_EQ(writes[i].address, expected[i].reg) << i;
            EXPECT_EQ(writes[i].value, expected[i].value) << std::hex << i << ": " << writes[i].value;
        }
    });
}

CONSOLE_TEST(Vu1Entries, AMissingEntryDrawsNothing)
{
    InFreshProcess([] {
        StartEngineBase();
        HOSTVU *vu = HostVu(1);
        const struct {
            const char *name;
            unsigned int pc;
        } entries[] = {
            {"a resident pair past the table", 0xE},
            {"the end entry of the default renderer", MPG_DUMMY},
            {"past the loaded renderer", 0x600},
        };
        for (const auto &e : entries) {
            static uint32_t before[HOST_VU1_DATA_QWORDS][4];
            // Taken anew for each entry, so that a change is charged to the entry that made it.
            memcpy(before, vu->data, sizeof before);
            HOSTVU registers = *vu;
            HostTraceStart();
            Vu1Chain chain;
            chain.Code(Mscal(e.pc)).Code(VIF_MSCNT).Send();
            EXPECT_TRUE(Traced(HOST_TRACE_GS_WRITE).empty()) << e.name;
            EXPECT_EQ(memcmp(before, vu->data, sizeof before), 0) << e.name;
            EXPECT_EQ(memcmp(registers.vf, vu->vf, sizeof vu->vf), 0) << e.name;
            EXPECT_EQ(memcmp(registers.vi, vu->vi, sizeof vu->vi), 0) << e.name;
        }
    });
}

static KHMTX Matrix(const float rows[4][4])
{
    KHMTX m;
    memcpy(m.m, rows, sizeof m.m);
    return m;
}

// The renderer's own way in: state set, one lit stream set up, flushed and
// handed over; the set-up it starts finds everything where it reads it.
CONSOLE_TEST(KhRndrVu1Draw, AFrameLandsInVu1AtItsAddressesAndInTheGs)
{
    InFreshProcess([] {
        StartEngineBase();
        KhTrigInit();
        KhRndrStreamInit(0x100000);
        const KHMTX local = Matrix(object), world_view = Matrix(view), clip_viewport = Matrix(clipping);
        KHMTX clip_scissor = clip_viewport;
        // The two clip matrices differ in this one element, so the comparison at VU_CLIPMTX shows
        // which of them was uploaded.
        clip_scissor.m[0][0] = 9;
        KhRndrSetViewMtx(&world_view, &clip_viewport, &clip_scissor);
        KhRndrSetLocalMtx(&local, 2);
        // Given here as plain vectors; the renderer has to transpose them to match the first rows
        // of lights.
        const KHVEC dir0 = {0.6f, 0.8f, 0}, dir1 = {0, 1, 0}, dir2 = {1, 0, 0};
        const KHVEC col0 = {1, 0.5f, 0.25f}, col1 = {0.1f, 0.2f, 0.3f}, col2 = {0.7f, 0.8f, 0.9f};
        const KHVEC ambient = {0.2f, 0.2f, 0.2f};
        KhRndrSetDirectionalLights(&dir0, &col0, &dir1, &col1, &dir2, &col2);
        KhRndrSetAmbientLight(&ambient);
        KhRndrSetXYOffset(0x6C00, 0x7900);
        KhRndrSetScissor(1, 2, 638, 221);
        FaceYDirStream(0x2000); // an eighth of a turn

        KHRNDRSTREAM *stream = rndrstream_3d_l;
        // The stream is linked first, filled, then closed and flushed before the draw call hands
        // it to VU1.
        KhRndrStreamLink(stream);
        KhRndrStreamSetViewMtx(stream);
        KhRndrStreamSetMisc(stream);
        KhRndrStreamSetLocalMtx(stream);
        KhRndrStreamClose(stream);
        KhRndrStreamFlush();
        HostTraceStart();
        KhRndrVu1Draw();
        while (VU1_DmaGetStatus())
            ;

        HOSTVU *vu = HostVu(1);
        EXPECT_EQ(memcmp(vu->data[VU_WORLDMTX], object, 64), 0) << "local matrix at 0";
        EXPECT_EQ(memcmp(vu->data[VU_VIEWMTX], view, 64), 0) << "view matrix at 4";
        EXPECT_EQ(memcmp(vu->data[VU_CLIPMTX], clipping, 64), 0) << "viewport clip matrix at 8";
        // The match covers the fourth lanes too: the third colour and the ambient light must
        // arrive with 1 there, the first two colours with 0.
        EXPECT_EQ(memcmp(vu->data[VU_LITEDIRS], lights, sizeof lights), 0) << "light block at 12-18";
        const double face[4] = {sqrt(0.5), 0, -sqrt(0.5), 0};
        ExpectRegister(VuFloats(vu, VU_FACEYDIR), face, "face-Y direction at 22");
        EXPECT_EQ(vu->data[VU_MCCTL][0], (uint32_t)VU_MCCTL_LIGHT) << "control word at 23";

        // The clipping set-up ran on them.
        EXPECT_EQ(vu->vi[VU1_VI_CLIPMODE], 1u);
        double expected[4];
        for (int i = 0; i < 4; i++) {
            Product(expected, object[i], view);
            ExpectRegister(vu->vf[VU1_VF_OBJSCREEN + i], expected, "object to screen");
            Product(expected, object[i], clipping);
            ExpectRegister(vu->vf[VU1_VF_OBJCLIP + i], expected, "object to clip");
        }
        for (int k = 0; k < 3; k++) {
            InObjectSpace(expected, k, lights);
            ExpectRegister(vu->vf[VU1_VF_OBJLIGHTS + k], expected, "light row");
            ExpectRegister(vu->vf[VU1_VF_LIGHTCOLS + k], lights[3 + k], "light colour");
        }
        ExpectRegister(vu->vf[VU1_VF_AMBIENT], lights[6], "ambient");

        EXPECT_EQ(HostGsRegisterValue(GS_XYOFFSET_1), 0x6C00ull | 0x7900ull << 32);
        // The call takes left, top, right, bottom, but the register packs both x limits below both
        // y limits, hence 1, 638, 2, 221.
        EXPECT_EQ(HostGsRegisterValue(GS_SCISSOR_1), 1ull | 638ull << 16 | 2ull << 32 | 221ull << 48);
    });
}
