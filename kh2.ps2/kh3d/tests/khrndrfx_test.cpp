// Fx code, particle groups, the starfield and the immediate 3D primitives:
// the packets they append, read back word by word, and a frame of them
// drawn through VU1 and the GS.
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "kh3d/khcamera.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khrndrfx.h"
#include "kh3d/tests/scenetest.h"
#include "khps2/ptl.h"

#include <cmath>
#include <cstring>
#include <vector>

// Calls the effect and primitive writers, then reads their packets back from the streams: relative
// to the end for the newest packet, or along the DMA chain by mark where other packets may follow.
// StartFx gives the packet tests an open scene and a camera, and writers that must refuse their
// input are checked by an unchanged stream and free pointer. DecodeClipPacket turns the VIF codes
// of a clipped primitive into batches that can be compared with a table. The last test sends a
// whole frame through VU1 and the GS and looks for lit pixels where ScreenPixel projects the same
// points.
static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// As a vector, a quadword compares in one step and a failure prints all four words.
static std::vector<unsigned int> Quadword(const unsigned int *p) { return {p[0], p[1], p[2], p[3]}; }

static void SetCamera(float z = 0)
{
    KHCAMERA *made = KhCameraCreate();
    KHCAMERA camera = *made;
    KhCameraDestroy(made);
    // Row 3 of the matrix holds the position. SetCamera(10) puts the camera at z 10, still looking
    // along +z, so a point at z 5 ends up behind it.
    camera.mtx.m[3][2] = z;
    KhCameraSet(&camera);
}

static void StartFx(void)
{
    StartRenderer();
    KhRndrBeginScene(-1);
    SetCamera();
}

// Each field that is set has its own value and the rest stay zero, so a value packed into the
// wrong word is noticed.
static KHFXSPRITESET OneBlockSet(void)
{
    KHFXSPRITESET set = {};
    set.header = {5.0f, 1, 1, {1, 2, 3, 4}};
    set.sprites[0] = 7;
    set.colour[0] = 0x80C0A020;
    set.start.x[0] = 10, set.start.y[0] = 11, set.start.u[0] = 12, set.start.v[0] = 13;
    set.extent.x[0] = 20, set.step.v[0] = 33;
    return set;
}

// The DMA tag keeps its id in bits 28 to 30, and a VIF code keeps its command in the top byte, so
// a quadword count or a program address can be or-ed into the low bits.
enum { DMA_RET = 6u << 28, DMA_CALL = 5u << 28, FLUSHA = 0x13000000, MSCAL = 0x14000000 };

CONSOLE_TEST(KhRndrFxData, PacksEachRecordForItsProgram)
{
    InFreshProcess([] {
        StartFx();
        KHFXBGDATA bg = {1, 2, 3, 4, 5000};
        unsigned int *p = KhRndrFxBlueOrGreenData(0x302, &bg);
        // The RET tag counts the five quadwords behind it: four that the UNPACK sends (the 04 in
        // 0x6C048000) and one with MSCAL. FLUSHA in front makes the upload wait until earlier
        // programs and transfers are done. The program address passed in, 0x302, comes back in the
        // MSCAL.
        const std::vector<std::vector<unsigned int>> bg_words = {
            {DMA_RET | 5, 0, FLUSHA, 0x6C048000},     {0x8001, 0x10030000, 1, 0},
            {0x8001, 0x44034000, 0x5252, 0},          {Bits(1), Bits(2), Bits(3), Bits(4)},
            {Bits(5000), 0, 0, 0},                     {MSCAL | 0x302, FLUSHA, 0, 0},
        };
        for (size_t i = 0; i < bg_words.size(); i++)
            EXPECT_EQ(Quadword(p + 4 * i), bg_words[i]) << "blue-or-green quadword " << i;

        p = KhRndrFxBlueAndGreenData(0x304);
        // 22 quadwords: 21 (0x15) to unpack, which are 5 of set-up and 16 origins, and the one
        // with MSCAL. The origins therefore start at quadword 6.
        EXPECT_EQ(Quadword(p), (std::vector<unsigned int>{DMA_RET | 22, 0, FLUSHA, 0x6C158000}));
        EXPECT_EQ(Quadword(p + 12), (std::vector<unsigned int>{0x0A, 0, GS_ALPHA_1, 0})) << "first pass: source";
        // 0x68 selects (source - 0) * FIX + destination. FIX is 0x80, which the GS takes as 1.0,
        // so the second pass adds its colour in full, where 0x0A above writes the source alone.
        EXPECT_EQ(Quadword(p + 16), (std::vector<unsigned int>{0x68, 0x80, GS_ALPHA_1, 0})) << "then added";
        // Two origins belong to each i, left before right, so the index is 2 * i plus the half: 2
        // * 1 + 1 = 3 here, 2 * 7 + 0 = 14 below.
        EXPECT_EQ(Quadword(p + 4 * 6 + 4 * 3), (std::vector<unsigned int>{Bits(0.015625f), Bits(0.1875f),
                                                                          Bits(6144), Bits(0)}))
            << "origin 3: i = 1, the right half";
        EXPECT_EQ(Quadword(p + 4 * 6 + 4 * 14), (std::vector<unsigned int>{0, Bits(0.9375f), Bits(5120), Bits(1536)}))
            << "origin 14: i = 7, the left of its pair";

        KHFXSPRITESET set = OneBlockSet();
        // Without blocks the packet is still complete: four header quadwords and the MSCAL.
        set.header.blocks = 0;
        p = KhRndrFxSpriteSet(0x306, &set);
        EXPECT_EQ(Quadword(p), (std::vector<unsigned int>{DMA_RET | 5, 0, FLUSHA, 0x6C048000})) << "n = 0";
        EXPECT_EQ(Quadword(p + 4), (std::vector<unsigned int>{0x8001, 0x10034000, 1, 0}));
        EXPECT_EQ(Quadword(p + 12), (std::vector<unsigned int>{Bits(5), 0, 1, 0}));
        EXPECT_EQ(Quadword(p + 16), (std::vector<unsigned int>{Bits(3), Bits(4), Bits(1), Bits(2)})) << "u, v, x, y";
        EXPECT_EQ(Quadword(p + 20), (std::vector<unsigned int>{MSCAL | 0x306, FLUSHA, 0, 0}));

        set.header.blocks = 1;
        p = KhRndrFxSpriteSet(0x306, &set);
        const std::vector<std::vector<unsigned int>> block = {
            {0, 0, 0, 7},
            {0x80C0A020, 0xFF80C0A0, 0xFFFF80C0, 0xFFFFFF80}, // shifted, the upper two sign-extended
            {Bits(12), Bits(13), Bits(10), Bits(11)},
            {0, 0, Bits(20), 0},
            {0, Bits(33), 0, 0},
        };
        // Four header quadwords, five for the block and one for MSCAL. The block follows the tag
        // and the header, hence quadword 5 below.
        EXPECT_EQ(p[0] & 0xFFFF, 10u);
        for (size_t i = 0; i < block.size(); i++)
            EXPECT_EQ(Quadword(p + 4 * (5 + i)), block[i]) << "sprite-set block quadword " << i;

        KHFXSPRITE2SET pairs = {};
        pairs.header = {5.0f, 1, 1, {}};
        pairs.sprites[0] = 3;
        pairs.start_b.x[0] = 40;
        pairs.step_a.u[0] = 50;
        p = KhRndrFxSprite2Set(0x30A, &pairs);
        EXPECT_EQ(p[0] & 0xFFFF, 13u) << "8 per block, 4 header, MSCAL";
        EXPECT_EQ(Quadword(p + 4 * (5 + 4)), (std::vector<unsigned int>{Bits(50), 0, 0, 0})) << "step of A";
        EXPECT_EQ(Quadword(p + 4 * (5 + 5)), (std::vector<unsigned int>{0, 0, Bits(40), 0})) << "start of B";
        EXPECT_EQ(p[4 * 13], MSCAL | 0x30A);
    });
}

CONSOLE_TEST(KhRndrFxCode, OddOrUnknownCodesAndOversizedSetsAppendNothing)
{
    InFreshProcess([] {
        StartFx();
        KHFXSPRITESET too_many = OneBlockSet();
        too_many.header.blocks = 17;
        KHFXSPRITE2SET too_many_pairs = {};
        too_many_pairs.header.blocks = 9;
        // A record that is accepted under a good code, so the first three cases can be refused for
        // their code alone.
        KHFXSPRITESET fine = OneBlockSet();
        const struct {
            const char *name;
            int code;
            const void *record;
        } cases[] = {
            {"odd", 0x301, &fine},
            {"past the table", 0x30C, &fine},
            {"below it", 0x2FE, &fine},
            {"a sprite set of 17 blocks", 0x306, &too_many},
            {"a pair set of 9 blocks", 0x308, &too_many_pairs},
        };
        for (const auto &c : cases) {
            // Both are needed: a call could take memory for a data packet and then not link it,
            // which would move the free pointer but leave the stream as it was.
            KHRNDRSTREAM before = *rndrstream_fx;
            unsigned char *free = rndrstream_free;
            KhRndrFxCode(c.code, c.record, nullptr, nullptr);
            EXPECT_EQ(memcmp(&before, rndrstream_fx, sizeof before), 0) << c.name;
            EXPECT_EQ(rndrstream_free, free) << c.name;
        }
    });
}

CONSOLE_TEST(KhRndrFxCode, RunsTheEntryWithTheOffsetAtZeroAndRestoresIt)
{
    InFreshProcess([] {
        StartFx();
        alignas(16) static unsigned int setup[4] = {DMA_RET, 0, 0, 0};
        KHFXSPRITESET set = OneBlockSet();
        KhRndrFxCode(0x306, &set, setup, nullptr);
        // Behind the offset of 0: CALL the caller's packet, CALL the data,
        // the offset of the current target; then the stream's link tag.
        const unsigned int *end = rndrstream_fx->ptr;
        // Read backwards, the stream holds the restored offset at -4, its tag at -12, the data
        // call at -16, the caller's call at -20 and the zero offset at -24. The restored offset
        // puts pixel (0, 0) at (1728, 1936), so that the middle of the 640 x 224 target lies at
        // 2048, 2048.
        EXPECT_EQ(Quadword(end - 4), (std::vector<unsigned int>{(2048 - 320) * 16, (2048 - 112) * 16,
                                                                 GS_XYOFFSET_1, 0}));
        // The restore has to wait for the program to finish drawing; without the flush the new
        // offset could reach the GS while sprites meant for offset 0 are still on their way.
        EXPECT_EQ(end[-12 + 2], FLUSHA) << "after the program";
        const unsigned int *data = end - 16, *caller = end - 20;
        EXPECT_EQ(caller[0] >> 28 << 28, DMA_CALL);
        EXPECT_EQ(caller[1], Address(setup));
        EXPECT_EQ(data[0] >> 28 << 28, DMA_CALL);
        const unsigned int *packet = (const unsigned int *)(uintptr_t)data[1];
        // One block makes the packet 4 + 5 + 1 quadwords long behind its tag, so the MSCAL is at
        // quadword 10.
        EXPECT_EQ(packet[4 * 10], MSCAL | 0x306u) << "the sprite-set packet";
        EXPECT_EQ(Quadword(end - 24), (std::vector<unsigned int>{0, 0, GS_XYOFFSET_1, 0}));
    });
}

CONSOLE_TEST(KhRndrParticleGroup, TheForcedHeaderReplacesTheArgumentAndGetsTheTime)
{
    InFreshProcess([] {
        StartFx();
        alignas(16) static unsigned char header[PTL_EFFECT_HEADER_BYTES], forced[PTL_EFFECT_HEADER_BYTES];
        alignas(16) static KHDMAPTLSET set;
        int bytes;
        CreateDmaPartEffectList(header, &bytes);
        CreateDmaPartEffectList(forced, &bytes);
        CreateDmaParticleSet(&set, &bytes);
        KHMTX matrix = khmtx_identity;
        // The order matters: the first round leaves 2.25 in the argument's header, and the second,
        // writing 7.5 to the forced one, must not disturb it.
        for (unsigned char *forcing : {(unsigned char *)nullptr, forced}) {
            testforcepart = forcing;
            unsigned char *used = forcing ? forced : header;
            float time = forcing ? 7.5f : 2.25f;
            unsigned char *free = KhRndrParticleGroup(&set, header, nullptr, &matrix, time);
            EXPECT_EQ(free, rndrstream_free);
            float written;
            // The time is the last word of the header's first 32 bytes. Those go into the stream
            // as a copy, so a call keeps its own time even if the header is used again, while the
            // rest is sent from where it lies.
            memcpy(&written, used + 28, 4);
            EXPECT_EQ(written, time);
            const unsigned int *end = rndrstream_ptl->ptr;
            EXPECT_EQ(end[-4 + 2], FLUSHA);
            EXPECT_EQ(end[-8 + 1], Address(&set)) << "the caller's particles";
            EXPECT_EQ(end[-12 + 1], Address(used + 32)) << "the rest of the header in place";
            const unsigned char *copy = (const unsigned char *)(uintptr_t)end[-16 + 1];
            EXPECT_EQ(memcmp(copy, used, 32), 0) << "the time packet copied";
        }
        float kept;
        memcpy(&kept, header + 28, 4);
        EXPECT_EQ(kept, 2.25f) << "the argument's header is left alone while forced";
        testforcepart = nullptr;
    });
}

// The clip writers' packet, decoded: each batch's tag count, header, kick
// values, and the entry it calls.
typedef struct Batch {
    // Taken from the batch's GIF tag and from the unpack behind it; the header is three times the
    // vertex count in each expected row, such as 126 for 42.
    unsigned int nloop, header;
    std::vector<unsigned int> kicks;
    // The whole VIF code, so the command byte 0x14 is compared along with the entry.
    unsigned int mscal;
} Batch;

// Walks the VIF codes one after another and skips the data each UNPACK carries. A batch's tag must
// come before its header, vertices and MSCAL, because those are stored into the batch opened last.
// A code that matches no branch, such as STCYCL, is taken as one word without data.
static std::vector<Batch> DecodeClipPacket(const unsigned int *tag, bool quads)
{
    std::vector<Batch> batches;
    const unsigned int *p = tag + 4, *end = tag + 4 + 4 * (tag[0] & 0xFFFF);
    EXPECT_EQ(p[0], 0x6C010056u) << "the fan tag first";
    EXPECT_EQ(p[1], 0x8000u);
    p += 5;
    // A zero word is a VIF NOP, here the padding that fills up the last quadword, so it ends the
    // walk before the tag's count does.
    while (p < end && *p) {
        unsigned int code = *p++;
        unsigned int count = code >> 16 & 0xFF;
        if (code == 0x6C0180D2) {
            batches.push_back({p[0] & 0x7FFF, 0, {}, 0});
            p += 4;
        } else if (code == 0x6D018002) {
            batches.back().header = p[0];
            p += 2;
        } else if ((code & 0xFF00FFFF) == 0x6C00C005) {
            // Colours come in two sizes: four words a vertex in this form, one word of packed
            // bytes in the next.
            p += 4 * count;
        } else if ((code & 0xFF00FFFF) == 0x6E00C005) {
            p += count;
        } else if ((code & 0xFF00FFFF) == 0x6C008003) {
            // Two quadwords make a vertex, with the kick in the fourth word of the first. Lists
            // and strips keep it in the low byte, quads as 0x8000 or 0x7FFF, which the subtraction
            // turns into the same 1 or 0.
            for (unsigned int i = 0; i < count / 2; i++, p += 8)
                batches.back().kicks.push_back(quads ? p[3] - 0x7FFF : p[3] & 0xFF);
        } else if (code >> 24 == 0x14) {
            batches.back().mscal = code;
        }
    }
    return batches;
}

static std::vector<KHVTX> Vertices(int n)
{
    // At least one vertex, so that data() gives a real pointer even for a count of 0.
    std::vector<KHVTX> v(n > 0 ? n : 1);
    for (int i = 0; i < (int)v.size(); i++)
        v[i] = {(float)i, 1, 5, 0.5f, 0.25f, -0.5f, {10, 20, 30, 40}, 1.5f, 0.75f};
    return v;
}

// The stream's last tag with the given mark, found along its chain.
static const unsigned int *MarkedTag(const KHRNDRSTREAM *stream, unsigned int mark)
{
    // NEXT continues at the address in the tag. REF and REFS send data from elsewhere, so the
    // following tag is directly behind them; the other ids have their quadwords in between. The
    // walk goes on after a match, because the stream still holds the packets of earlier cases and
    // the newest is wanted.
    enum { DMA_NEXT = 2, DMA_REF = 3, DMA_REFS = 4 };
    const unsigned int *found = nullptr;
    for (const unsigned int *p = stream->base; p && p != stream->ptr;) {
        if ((p[0] >> 16 & 0xFF) == mark)
            found = p;
        unsigned int id = p[0] >> 28 & 7;
        if (id == DMA_NEXT)
            p = (const unsigned int *)(uintptr_t)p[1];
        else
            p += 4 + (id == DMA_REF || id == DMA_REFS ? 0 : 4 * (p[0] & 0xFFFF));
    }
    return found;
}

// A kick of 1 only stores the vertex, and 0 completes a triangle, hence 1, 1, 0 for a list and 1,
// 1, 0, 0 for a quad. Batches hold 42 vertices, or 40 for quads, since 42 would split one. A count
// that is no multiple is cut down: 5 vertices give one triangle, 6 give one quad.
CONSOLE_TEST(KhRndrClip3d, WritersSendWholePrimitivesInBatchesWithTheirKickValues)
{
    InFreshProcess([] {
        StartFx();
        const std::vector<unsigned int> list3 = {1, 1, 0}, quad4 = {1, 1, 0, 0};
        std::vector<unsigned int> list42, strip42 = {1, 1}, quad40;
        for (int i = 0; i < 14; i++)
            list42.insert(list42.end(), list3.begin(), list3.end());
        strip42.resize(42, 0);
        for (int i = 0; i < 10; i++)
            quad40.insert(quad40.end(), quad4.begin(), quad4.end());
        enum { LIST, STRIP, QUADS };
        const struct {
            const char *name;
            int kind, n;
            std::vector<Batch> batches;
        } cases[] = {
            {"a list of 3", LIST, 3, {{3, 9, list3, 0x14000300}}},
            {"a list of 45", LIST, 45, {{42, 126, list42, 0x14000300}, {3, 9, list3, 0x14000300}}},
            {"a list of 5 draws its whole triangle", LIST, 5, {{3, 9, list3, 0x14000300}}},
            {"a list of 0", LIST, 0, {}},
            {"a strip of 43", STRIP, 43, {{42, 126, strip42, 0x14000300}, {1, 3, {1}, 0x14000300}}},
            {"quads, 44", QUADS, 44, {{40, 120, quad40, 0x14000306}, {4, 12, quad4, 0x14000306}}},
            {"quads, 6: one whole", QUADS, 6, {{4, 12, quad4, 0x14000306}}},
            {"quads, 3: none", QUADS, 3, {}},
        };
        for (const auto &c : cases) {
            std::vector<KHVTX> v = Vertices(c.n);
            const unsigned int *tag;
            if (c.kind == QUADS) {
                KHRNDRSTREAM *stream = rndrstream_3d_u;
                // The quad writer works on a bare stream, so the test links it before and closes
                // it after. The packet then starts at the pointer read in between.
                KhRndrStreamLink(stream);
                unsigned int *at = stream->ptr;
                unsigned char *free = rndrstream_free;
                EXPECT_EQ(KhRndrStreamQuad3dClip(v.data(), c.n, nullptr, stream), 1);
                EXPECT_EQ(stream->ptr, at + 4 + 4 * (at[0] & 0xFFFF)) << c.name << ": behind the packet";
                EXPECT_EQ(rndrstream_free, free) << c.name << ": the caller closes";
                KhRndrStreamClose(stream);
                tag = at;
                EXPECT_EQ(tag[0] >> 16 & 0xFF, 18u) << c.name;
            } else {
                KHMTL *mtl = khmtl_defaultmtl3d;
                if (c.kind == LIST)
                    KhRndrTri3dClip(v.data(), c.n, nullptr, nullptr);
                else
                    KhRndrTriStrip3dClip(v.data(), c.n, nullptr, nullptr);
                // An empty list must still leave a marked packet without batches; otherwise the
                // search would return the one from the case before, and the batch count would not
                // match.
                tag = MarkedTag(&mtl->rstream, c.kind == LIST ? 17 : 19);
                ASSERT_TRUE(tag) << c.name;
            }
            std::vector<Batch> got = DecodeClipPacket(tag, c.kind == QUADS);
            ASSERT_EQ(got.size(), c.batches.size()) << c.name;
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(got[i].nloop, c.batches[i].nloop) << c.name << " batch " << i;
                EXPECT_EQ(got[i].header, c.batches[i].header) << c.name << " batch " << i;
                EXPECT_EQ(got[i].kicks, c.batches[i].kicks) << c.name << " batch " << i;
                EXPECT_EQ(got[i].mscal, c.batches[i].mscal) << c.name << " batch " << i;
            }
        }
    });
}

CONSOLE_TEST(KhRndrClip3d, VertexWordsCarryFixedPointTextureAndNormalAndTheColour)
{
    InFreshProcess([] {
        StartFx();
        std::vector<KHVTX> v = Vertices(3);
        KhRndrTri3dClip(v.data(), 3, nullptr, nullptr);
        const unsigned int *tag = MarkedTag(&khmtl_defaultmtl3d->rstream, 17);
        ASSERT_TRUE(tag);
        const unsigned int *colours = tag + 4 + 5 + 5 + 3 + 1 + 1; // fan, batch tag, header, STCYCL, UNPACK
        EXPECT_EQ(Quadword(colours), (std::vector<unsigned int>{10, 20, 30, 40}));
        const unsigned int *vertex = colours + 4 * 3 + 2; // STCYCL, UNPACK
        // The normal's x stays a float but gives up its low byte to the kick, here 1 for the first
        // vertex of the triangle.
        EXPECT_EQ(Quadword(vertex), (std::vector<unsigned int>{0, Bits(1), Bits(5), (Bits(0.5f) & ~0xFFu) | 1}));
        // Fixed point with 12 fraction bits: 1.5 * 4096 = 6144 and 0.75 * 4096 = 3072 for the
        // texture, then 1024 and -2048 for the normal's y and z.
        EXPECT_EQ(Quadword(vertex + 4), (std::vector<unsigned int>{6144, 3072, 1024, (unsigned int)-2048}));
    });
}

// The last packet of the 2D stream: tag, VIF codes, GIF tag, then ST,
// RGBAQ and XYZ2 of each end, the link tag behind.
static const unsigned int *LineXyz(int end) { return rndrstream_2d->ptr - 4 * (4 - 3 * end); }

CONSOLE_TEST(KhRndrLine3d, ClipsAnEndBehindTheCameraOntoTheNearPlaneAndDropsALineOutside)
{
    InFreshProcess([] {
        StartFx();
        // One end behind the camera and one in front, both on the axis: wherever the line is cut,
        // x and y must stay at the centre, 2048 * 16 = 32768.
        KHVTX ends[2] = {{0, 0, -1, 0, 0, 0, {255, 0, 0, 128}, 0, 0}, {0, 0, 5, 0, 0, 0, {0, 255, 0, 128}, 0, 0}};
        EXPECT_EQ(KhRndrLine3d(ends, nullptr, nullptr), 1);
        const unsigned int *near = LineXyz(0), *far = LineXyz(1);
        EXPECT_EQ(near[0], 32768u) << "on the line of sight";
        EXPECT_EQ(near[1], 32768u);
        EXPECT_NEAR((double)near[2], 8388608.0, 64.0) << "the clipped end lies on the near plane";
        EXPECT_LT(far[2], near[2]) << "the visible end stays further away";
        EXPECT_EQ(Quadword(near - 4), (std::vector<unsigned int>{255, 0, 0, 128})) << "the colour stays";

        KHRNDRSTREAM before = *rndrstream_2d;
        unsigned char *free = rndrstream_free;
        // At z 5 the view reaches about 2.6 to the side, so both ends lie far beyond the same
        // plane and nothing of the line can be visible.
        KHVTX right[2] = {{100, 0, 5, 0, 0, 0, {}, 0, 0}, {200, 0, 6, 0, 0, 0, {}, 0, 0}};
        EXPECT_EQ(KhRndrLine3d(right, nullptr, nullptr), 0) << "both ends right of the view";
        EXPECT_EQ(memcmp(&before, rndrstream_2d, sizeof before), 0);
        EXPECT_EQ(rndrstream_free, free);
    });
}

CONSOLE_TEST(GlobalCam3DNClip, ItsSignTellsTheCameraSideOfTheTriangle)
{
    InFreshProcess([] {
        StartFx();
        // The cross product of the two edges is (0, 0, 1), so the result is the depth of the plane
        // as seen from the camera: 5 - 0 = 5, or 5 - 10 = -5 from z 10. Swapping a and b turns the
        // normal round and flips the sign.
        const KHVEC p = {0, 0, 5}, a = {1, 0, 5}, b = {0, 1, 5};
        const struct {
            const char *name;
            float camera_z;
            const KHVEC *a, *b;
            float expected;
        } cases[] = {
            {"facing", 0, &a, &b, 5},
            {"wound the other way", 0, &b, &a, -5},
            {"seen from behind", 10, &a, &b, -5},
        };
        for (const auto &c : cases) {
            SetCamera(c.camera_z);
            EXPECT_EQ(GlobalCam3DNClip(&p, c.a, c.b), c.expected) << c.name;
        }
    });
}

// Where a world point lands on the 640 x 224 target, in pixels.
static void ScreenPixel(const KHVEC *point, int *x, int *y)
{
    // The projection gives sixteenths of a pixel around 2048, so a point on the axis becomes 2048
    // - 1728 = 320 across and 2048 - 1936 = 112 down.
    KHVEC screen;
    KhVecMtxTransformH(&screen, point, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (2048 - 320);
    *y = (int)(screen.y / 16.0f) - (2048 - 112);
}

// Whether any pixel within r of (x, y) is lit.
template <typename Pixel> static bool LitNear(Pixel pixel, int x, int y, int r)
{
    // Neighbours off the target are skipped, so a point near an edge is safe to ask for, and the
    // mask leaves alpha out of the decision.
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
            if (x + dx >= 0 && x + dx < 640 && y + dy >= 0 && y + dy < 224 && (pixel(x + dx, y + dy) & 0xFFFFFF))
                return true;
    return false;
}

CONSOLE_TEST(KhRndrEffects, StarsParticlesClippedStripsAndASpriteSetDrawInOneFrame)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        uint64_t frame;
        // Fetched before the swap, while the back buffer is still the one this frame draws into;
        // the pixels are read from it at the end.
        KhPs2GetCurrentBackBuffer(&frame);
        SetCamera();
        KhRndrClear(0, 0, 1.0f);

        // Stars on a row across the upper screen, 50 away.
        enum { STARS = 8 };
        alignas(16) unsigned int stars[4 * (STARS + 6)];
        // The unpack carries STARS + 3 quadwords: two copies of the GIF tag, the count and the
        // stars. The tag in front and the MSCAL behind make 13 in all, which fits the 14 reserved.
        unsigned int *p = vpDmaTag_RetEx(stars, 0, 0x6C0080D2 | (STARS + 3) << 16);
        for (int copy = 0; copy < 2; copy++)
            p = vpQuadword(p, 0x8000 | STARS, 0x20004000, 0x51, 0);
        p = vpQuadword(p, STARS, 0, 0, 0);
        KHVEC star_at[STARS];
        for (int i = 0; i < STARS; i++) {
            star_at[i] = {-20.0f + 5.0f * (float)i, 12, 50};
            p = vpQuadword(p, Bits(star_at[i].x), Bits(star_at[i].y), Bits(star_at[i].z), Bits(1.5f));
        }
        *p++ = MSCAL | 0x300;
        vpDmaTag_Close(p);
        KhRndrStarfield(stars, khmtl_defaultmtl3d);

        // A row of particles 10 away, at frame 10 of the default table.
        // On the console stack, where DMA reaches.
        alignas(16) unsigned char header[PTL_EFFECT_HEADER_BYTES];
        alignas(16) KHDMAPTLSET set;
        int bytes;
        CreateDmaPartEffectList(header, &bytes);
        CreateDmaParticleSet(&set, &bytes);
        KHVEC particle_at[4];
        for (int i = 0; i < 4; i++) {
            particle_at[i] = {-3.0f + 2.0f * (float)i, -2, 10};
            set.slot[i] = {{particle_at[i].x, particle_at[i].y, particle_at[i].z, 0, 0, 0, 0, 10}};
        }
        KhRndrParticleGroup(&set, header, khmtl_defaultmtl3d, &khmtx_identity, 1.0f);

        // A band from beyond the left edge to x = -4, in 43 vertices: the
        // last goes alone as a second strip and draws nothing.
        std::vector<KHVTX> band;
        // Vertices 40 and 41 stand at -9 + 0.25 * 20 = -4, the end of the first batch of 42.
        // Vertex 42 would reach -3.75 if it were joined to them.
        for (int i = 0; i < 43; i++)
            band.push_back({-9.0f + 0.25f * (float)(i / 2), i % 2 ? 1.0f : 0.0f, 10, 0, 0, 0, {40, 60, 250, 128}, 0, 0});
        KhRndrTriStrip3dClip(band.data(), (int)band.size(), nullptr, nullptr);

        // Five green squares in absolute GS units (the program runs with the
        // offset at 0): 20 pixels, 30 apart.
        KHFXSPRITESET squares = {};
        squares.header = {8000000.0f, 1, 1, {}};
        squares.sprites[0] = 5;
        squares.colour[0] = 0x8000E000;
        // Positions count sixteenths of a pixel. Square i covers x from 400 + 30 * i to 420 + 30 *
        // i and y from 150 to 170, so the samples below at + 10 and + 25 hit its middle and the
        // gap behind it.
        squares.start.x[0] = 16 * 400, squares.start.y[0] = 16 * 150;
        squares.extent.x[0] = 16 * 20, squares.extent.y[0] = 16 * 20;
        squares.step.x[0] = 16 * 30;
        KhRndrFxCode(0x306, &squares, nullptr, khmtl_defaultmtl3d);

        KhRndrEndScene();
        EXPECT_EQ(KhRndrSwapScreen(-1), 1);
        while (VU1_DmaGetStatus())
            ;
        // Only after the DMA has gone idle and the path is synchronised does video memory hold the
        // finished frame; reading earlier could miss drawing.
        HostGsSyncPath(0, 0);
        auto pixel = [&](int x, int y) {
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, (unsigned int)x, (unsigned int)y);
        };
        std::vector<unsigned char> rgb(640 * 224 * 3);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 640; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(y * 640 + x) * 3 + c] = (unsigned char)(pixel(x, y) >> (8 * c));
        EXPECT_EQ(HostPngWrite(PicturePath("kh3d-effects.png").c_str(), rgb.data(), 640, 224), 1);

        for (const KHVEC &at : star_at) {
            int x, y;
            ScreenPixel(&at, &x, &y);
            EXPECT_TRUE(LitNear(pixel, x, y, 1)) << "a star at " << x << ", " << y;
        }
        for (const KHVEC &at : particle_at) {
            int x, y;
            ScreenPixel(&at, &x, &y);
            EXPECT_TRUE(LitNear(pixel, x, y, 2)) << "a particle at " << x << ", " << y;
        }
        KHVEC band_mid = {-4.5f, 0.5f, 10}, band_end = {-4, 0.5f, 10};
        int x, y, end_x, end_y;
        ScreenPixel(&band_mid, &x, &y);
        ScreenPixel(&band_end, &end_x, &end_y);
        EXPECT_GT(pixel(0, y) >> 16 & 0xFF, 100u) << "the band is clipped at the left edge, not dropped";
        EXPECT_GT(pixel(x, y) >> 16 & 0xFF, 100u);
        // A quarter unit at this depth is about 15 pixels, so 4 pixels past the end would be lit
        // if the 43rd vertex had continued the strip.
        EXPECT_EQ(pixel(end_x + 4, y) & 0xFFFFFF, 0u) << "and ends with its first strip";
        for (int i = 0; i < 5; i++) {
            EXPECT_GT(pixel(400 + 30 * i + 10, 160) >> 8 & 0xFF, 100u) << "square " << i;
            EXPECT_EQ(pixel(400 + 30 * i + 25, 160) & 0xFFFFFF, 0u) << "between squares " << i;
        }
    });
}
