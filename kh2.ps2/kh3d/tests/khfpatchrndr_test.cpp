// The patch renderer's packets: the stream and its light upload, the
// constant block, the per-patch packet in its forms, the pass's end, the
// light texture and the water table.
#include "kh3d/khfpatchrndr.h"

#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/khmem.h"
#include "khps2/vu1man.h"

#include <cmath>
#include <cstring>

static const KHVEC overhead = {0, 0, 1};

// Reads a packet word's bits as a float; the copy avoids a cast between pointer types, which the
// aliasing rules forbid.
static float F(const unsigned int *w) { float f; memcpy(&f, w, 4); return f; }

// The CNT packets of the patch stream, in order.
static std::vector<const unsigned int *> Packets(void) { return StreamTagsWith(KhFPatchGetStream(), DMATAG_CNT); }

// The low 16 bits of a DMA tag count the quadwords behind it, without the tag itself.
static unsigned int Qwc(const unsigned int *tag) { return tag[0] & 0xFFFF; }

// Where the UNPACK to address lands in a packet: the data behind the code.
static const unsigned int *UnpackData(const unsigned int *tag, unsigned int address)
{
    // One quadword for the tag plus its count, at four words each.
    const unsigned int *end = tag + 4 * (1 + Qwc(tag));
    // Starts at word 2 because the tag's upper half carries VIF codes. The 0x60 bits mark an
    // UNPACK in any format, and the low ten bits are its address: 0x70F302FF is one to 0x2FF. The
    // first match is returned.
    for (const unsigned int *p = tag + 2; p < end; p++)
        if ((*p >> 24 & 0x60) == 0x60 && (*p & 0x3FF) == address)
            return p + 1;
    return nullptr;
}

static KHFPATCH TestPatch(KHMTL *m0, KHMTL *m1)
{
    int count;
    // Copies the first of the six faces, so the tests can change the patch without touching the
    // world.
    KHFPATCH patch = KhFPatchGenerateWorld(1, &count, 10)[0];
    KhFPatchSetTidsN(&patch, 1, m0->tid, m1->tid, m0, m1);
    return patch;
}

TEST(KhRndrFPatchBegin, AllocatesTheStreamOnceAndReservesEachFrame)
{
    InFreshProcess([] {
        StartDrawing();
        // With no stream yet, the call must return without creating one.
        KhRndrFPatchInit(0, 0, 1, 1, 1); // before Begin: nothing
        EXPECT_EQ(KhFPatchGetStream(), nullptr);
        int before = khtex_reserve_sp;
        KhRndrFPatchBegin(&overhead, 255, 0);
        KHRNDRSTREAM *rs = KhFPatchGetStream();
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->drawpri, 0x7FFFFFFDu);
        EXPECT_EQ(rs->mpg, patch_vu0_mpg);
        EXPECT_EQ(rs->flags, 0xFFFFFFFFu);
        ASSERT_NE(randomTable, nullptr);
        // Taken between the two Begins, so the difference below is the second reservation alone.
        // Its start is first rounded up to a multiple of 32: from 40 it would start at 64 and end
        // at 96.
        int free_before = gs_botfree;
        KhRndrFPatchBegin(&overhead, 0, 0);
        EXPECT_EQ(KhFPatchGetStream(), rs);
        EXPECT_EQ(khtex_reserve_sp, before + 2);
        // The whole VRAM area the texture takes: a page, wider than the picture.
        EXPECT_EQ(gs_botfree - ((free_before + 31) & ~31), 32);
        // One End for each of the two Begins above, which left the reservation stack two deeper.
        KhRndrFPatchEnd();
        KhRndrFPatchEnd();
        // An unpaired End leaves other modules' reservations alone.
        KhTexReserve(256);
        KhRndrFPatchEnd();
        // The one level left is the KhTexReserve above; an End that popped without a matching
        // Begin would have taken it.
        EXPECT_EQ(khtex_reserve_sp, before + 1);
        const void *last = Called(rs).back();
        EXPECT_EQ(last, vu_load_xform_mpg);
    });
}

TEST(KhRndrFPatchInit, WritesTheConstantBlock)
{
    // Water raises the last element of the depth rows by half: 4 becomes 6, and 8 becomes 12.
    const struct {
        bool water;
        float w0, w3;
    } cases[] = {{false, 4, 8}, {true, 6, 12}};
    // A process for each case, since the animated water table would otherwise carry over into the
    // next one.
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartDrawing();
            KhRndrFPatchBegin(&overhead, 255, 0);
            if (c.water)
                KhFPatchAnimateWaterTable(1.5f);
            KhRndrFPatchInit(2, 1, 1.5f, 2, 3);
            const unsigned int *tag = Packets().back();
            EXPECT_EQ(Qwc(tag), 477u);
            const unsigned int *block = UnpackData(tag, FPATCH_ROOT);
            ASSERT_NE(block, nullptr);
            const float scales[4] = {1, 0.125f, 0.866f, 0};
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(F(block + i), scales[i], 1e-6);
            // Three rows further on, at four words a row.
            const unsigned int *row0 = block + 4 * (FPATCH_DEPTHTABLE - FPATCH_ROOT), *row3 = row0 + 12;
            // Over the three rows x halves three times, from 0.75 to 0.09375. The second element
            // is -1 / (3x) for the last argument 3, so it grows eightfold, and the third falls by
            // 0.47 a row, from 0.47 cubed to its sixth power.
            const float expected[2][4] = {{0.75f, -0.4444f, 0.103823f, c.w0}, {0.09375f, -3.5556f, 0.0107792f, c.w3}};
            for (int i = 0; i < 4; i++) {
                EXPECT_NEAR(F(row0 + i), expected[0][i], 1e-4) << i;
                EXPECT_NEAR(F(row3 + i), expected[1][i], 1e-4) << i;
            }
            EXPECT_EQ(block[4 * (FPATCH_STITCHFLAGS + 1 - FPATCH_ROOT)], 8u);
            EXPECT_EQ(F(block + 4 * (FPATCH_ZRANGE - FPATCH_ROOT)), 1.5f);
            const unsigned int *random = UnpackData(tag, FPATCH_RANDOM);
            ASSERT_NE(random, nullptr);
            // The dry packet carries randomTable's heights as they are. With water at least one
            // differs, so the animated heights are sent without replacing those in randomTable.
            bool moved = false;
            for (int i = 0; i < 256; i++)
                moved |= F(random + 4 * i + 2) != randomTable[i].z;
            EXPECT_EQ(moved, c.water);
        });
}

TEST(KhRndrFPatchHeightField, SendsThePatchWithOrWithoutTheArray)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *m0, *m1;
        KhFPatchMakeMaterial(&m0, &m1);
        EXPECT_EQ(m0->mipk, -175);
        EXPECT_EQ(m1->attrib.alpha, 6u);
        EXPECT_EQ(m1->context, 1);
        KHFPATCH patch = TestPatch(m0, m1);
        // Must do nothing, since no stream exists before Begin.
        KhRndrFPatch(&patch); // before Begin: nothing
        KhRndrFPatchBegin(&overhead, 255, 0);
        KhRndrFPatchInit(0, 0, 1, 1, 1);
        float heights[FPATCH_HEIGHTFIELD_SIZE] = {};
        // Marks the last of the 243 entries, so a transfer that stops short is noticed.
        heights[242] = 7;
        const struct {
            const float *heights;
            int debug;
            unsigned int qwc, flag, mscal;
        } cases[] = {{nullptr, 0, 51, 0, 0x14000000}, {heights, 0, 113, 1, 0x14000000}, {nullptr, 1, 51, 0, 0x14000002}};
        for (const auto &c : cases) {
            vu_debug = c.debug;
            KhRndrFPatchHeightField(&patch, c.heights);
            const unsigned int *tag = Packets().back();
            EXPECT_EQ(Qwc(tag), c.qwc);
            const unsigned int *block = UnpackData(tag, FPATCH_PATCH);
            EXPECT_EQ(block[4 * (FPATCH_HEIGHTFIELDFLAG - FPATCH_PATCH)], c.flag);
            // Corners take slots 0, 1, 3 and 4 of a grid three wide, so corner 3 is at slot 4;
            // word 3 there is its seed.
            EXPECT_EQ(F(block + 4 * (FPATCH_UVS + 4 - FPATCH_PATCH) + 3), patch.uvs[3].w);
            const unsigned int *end = tag + 4 * (1 + Qwc(tag));
            const unsigned int *mscal = std::find(tag + 2, end, c.mscal);
            EXPECT_NE(mscal, end);
            const unsigned int *stmask = std::find(tag + 2, end, 0x20000000u);
            EXPECT_EQ(stmask != end, c.heights != nullptr);
            if (c.heights) {
                // The mask shields x, y and z and lets data into w alone, so the heights can share
                // quadwords with other values.
                EXPECT_EQ(stmask[1], 0x3Fu);
                // An UNPACK of 0xF3 = 243 single words with masking on. Each word fills a
                // quadword, of which the mask above keeps the w.
                EXPECT_EQ(stmask[3], 0x70F302FFu);
                EXPECT_EQ(F(stmask + 4 + 242), 7.0f);
            }
        }
        vu_debug = 0;
        // A count of 0 must not even open a packet, so the stream's free pointer stays put.
        const unsigned char *free = rndrstream_free;
        KhRndrFPatchN(&patch, 0);
        EXPECT_EQ(rndrstream_free, free);
    });
}

TEST(KhFPatchLightTexture, MapsSlopeToBrightness)
{
    InFreshProcess([] {
        StartDrawing();
        // Brightness by texel, brightest at the centre and falling off evenly to the corners.
        const unsigned char lit[16] = {44, 58, 58, 44, 58, 119, 119, 58, 58, 119, 119, 58, 44, 58, 58, 44};
        const struct {
            KHVEC light;
            float b;
        } cases[] = {{{0, 0, 1}, 0}, {{0, 0, -1}, 9}};
        for (const auto &c : cases) {
            KHTEX tex = {};
            KhFPatchLightTexture(&tex, 4, &c.light, 4, 255, c.b);
            ASSERT_EQ(tex.width, 4);
            const unsigned char *bytes = (const unsigned char *)tex.bits;
            // Four equal bytes make a texel, so i / 4 finds it. With the light reversed no slope
            // is lit, and the whole picture stays at the base value 9.
            for (int i = 0; i < 64; i++)
                ASSERT_EQ(bytes[i], c.b ? 9 : lit[i / 4]) << i;
        }
        KHTEX untouched = {};
        // A size of 1 is refused, and the caller's texture is left as it was.
        KhFPatchLightTexture(&untouched, 1, &overhead, 4, 255, 0);
        EXPECT_EQ(untouched.bits, nullptr);
        EXPECT_EQ(untouched.width, 0);
    });
}

TEST(KhFPatchUpdateLight, RewritesTheUploadedPixels)
{
    InFreshProcess([] {
        StartDrawing();
        KhRndrFPatchBegin(&overhead, 255, 0);
        const KHVEC away = {0, 0, -1};
        // This light reaches no slope, so the whole picture must take the base value 33, whatever
        // the 100 is.
        KhFPatchUpdateLight(&away, 100, 33);
        KHPS2TEX *gs = nullptr;
        int tid = 0;
        // The texture's id is not handed out, so it is looked up by its format and a width of 2^5
        // = 32. Clearing gs on a mismatch keeps the loop going.
        for (int id = 1; id < 64 && !gs; id++)
            if (KhTexGetPointers(id, nullptr, &gs) && gs->psm == 0 && gs->tw == 5)
                tid = id;
            else
                gs = nullptr;
        ASSERT_NE(tid, 0);
        // The pixels start seven quadwords into the packet, the seventh being the IMAGE tag read
        // back below.
        const unsigned char *pixels = (const unsigned char *)gs->level_packet[0] + 112;
        // 32 * 32 pixels of 4 bytes are 4096 bytes, which the tag counts as 256 quadwords.
        for (int i = 0; i < 32 * 32 * 4; i++)
            ASSERT_EQ(pixels[i], 33) << i;
        // The image data starts there, behind the IMAGE tag.
        EXPECT_EQ(((const unsigned int *)pixels)[-4] & 0x7FFF, 32u * 32u * 4 / 16);
    });
}

TEST(KhFPatchAnimateWaterTable, CreatesTheTableWhenMissing)
{
    InFreshProcess([] {
        StartDrawing();
        // No Begin or split has run here, so the water call has to create the table itself.
        ASSERT_EQ(randomTable, nullptr);
        KhFPatchAnimateWaterTable(0.5f);
        ASSERT_NE(randomTable, nullptr);
    });
}
