// The texture table and its video memory: slots, queries, reservations from
// the bottom, uploads streamed downward from the top with a wrap, assigned
// and temporary addresses, the selection and switch packets, palettes, and
// the frame's stream memory.
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/tests/firstreport.h"
#include "khps2/asmdma.h"
#include "khps2/tests/platform.h"

#include <cstdint>
#include <utility>
#include <vector>

// A fresh table with the free bottom at a block of the test's choosing.
static void StartTable(int botfree)
{
    KhTexInit();
    gs_botfree = botfree;
}

static int Create(int kind, int width, int height, std::vector<unsigned char> &bits)
{
    bits.assign((size_t)width * height * 4, 0x5A);
    static unsigned int pal[256];
    KHTEX desc = {kind, width, height, 0, bits.data(), pal};
    return KhTexCreate(&desc);
}

TEST(KhTexReserve, TakesPagesFromTheBottomAndGivesThemBackInTurn)
{
    InFreshProcess([] {
        StartTable(13440);
        EXPECT_EQ(KhTexReserve(1), 13440);
        EXPECT_EQ(KhTexReserve(1), 13472);
        EXPECT_EQ(gs_botfree, 13473);
        KhTexUnReserve();
        EXPECT_EQ(gs_botfree, 13441);
        KhTexUnReserve();
        EXPECT_EQ(gs_botfree, 13440);
        KhTexUnReserve();
        EXPECT_EQ(gs_botfree, 13440) << "none held: nothing";

        for (int i = 0; i < KHTEX_RESERVATIONS; i++)
            KhTexReserve(256);
        int full = gs_botfree;
        EXPECT_EQ(KhTexReserve(256), 0) << "the 257th";
        EXPECT_EQ(gs_botfree, full);
        EXPECT_EQ(khtex_reserve_sp, KHTEX_RESERVATIONS);
    });
}

TEST(KhTexCreate, HandsOutIdsFromOneAndReusesFreedOnes)
{
    InFreshProcess([] {
        StartTable(0);
        std::vector<unsigned char> bits;
        int id = Create(5, 16, 16, bits);
        EXPECT_EQ(id, 1);
        EXPECT_EQ(ntex, 1);
        KHTEXINFO *entry;
        KHPS2TEX *gs;
        ASSERT_EQ(KhTexGetPointers(id, &entry, &gs), 1);
        EXPECT_EQ(entry->tex.bits, nullptr) << "the pixels stay the caller's";
        EXPECT_EQ(gs->total_blocks, 32 + 32);
        KhTexDestroy(id);
        EXPECT_EQ(ntex, 0);
        EXPECT_EQ(KhTexGetPointers(id, nullptr, nullptr), 0);
        EXPECT_EQ(Create(3, 8, 8, bits), 1);
    });
}

TEST(KhTexCreate, ReportsAFullTable)
{
    InFreshProcess([] {
        StartTable(0);
        for (int i = 0; i < tex_allocmax; i++)
            KhTexCreate(nullptr);
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhTexCreate(nullptr), HostHalted);
        EXPECT_NE(console.Text().find("Unable to allocate texture"), std::string::npos);
    });
}

CONSOLE_TEST(KhTexAccomodate, StreamsTexturesDownwardAndWrapsToTheTop)
{
    InFreshProcess([] {
        StartTable(16384 - 400);
        std::vector<unsigned char> a_bits, b_bits;
        int a = Create(5, 256, 256, a_bits); // 288 blocks
        int b = Create(3, 64, 64, b_bits);   // 64 blocks
        KHPS2TEX *a_gs, *b_gs;
        KhTexGetPointers(a, nullptr, &a_gs);
        KhTexGetPointers(b, nullptr, &b_gs);
        alignas(16) unsigned int chain[4 * 16];

        EXPECT_EQ(KhTexAccomodate(chain, 0), chain);
        EXPECT_NE(KhTexAccomodate(chain, a), chain);
        EXPECT_EQ(a_gs->top_block, 16384);
        EXPECT_EQ(gs_ptr, 16384 - 288);
        KhTexAccomodate(chain, b);
        EXPECT_EQ(b_gs->top_block, 16384 - 288);
        EXPECT_EQ(gs_ptr, 16384 - 352);
        // 288 more blocks would reach below the free bottom: back to the top.
        KhTexAccomodate(chain, a);
        EXPECT_EQ(a_gs->top_block, 16384);
        EXPECT_EQ(gs_ptr, 16384 - 288);
    });
}

CONSOLE_TEST(KhTexAccomodate, UploadsOnlyPalettesWhileUploadsAreOff)
{
    InFreshProcess([] {
        StartTable(0);
        std::vector<unsigned char> bits;
        int indexed = Create(5, 16, 16, bits);
        KHTEX target_desc = {9, 64, 64, 0, nullptr, nullptr};
        int target = KhTexCreate(&target_desc);
        alignas(16) unsigned int chain[4 * 16];
        gs_ptr = 9000;
        txupload_on = 0;
        unsigned int *end = KhTexAccomodate(chain, indexed);
        EXPECT_EQ(end - chain, 4 * 5) << "the palette's packet and call";
        EXPECT_EQ(gs_ptr, 16384);
        KHPS2TEX *gs;
        KhTexGetPointers(indexed, nullptr, &gs);
        EXPECT_EQ(gs->cbp, 16384 - 32);
        EXPECT_EQ(KhTexAccomodate(chain, target), chain);
        txupload_on = 1;
        EXPECT_EQ(KhTexAccomodate(chain, target), chain) << "render targets are in place already";
    });
}

TEST(KhTexAssignAddr, GivesTheRecordAnAddressForSelection)
{
    InFreshProcess([] {
        StartTable(0);
        KHTEX desc = {12, 64, 64, 0, nullptr, nullptr};
        int id = KhTexCreate(&desc);
        KhTexAssignAddr(id, 4000);
        KhTexAssignAddr(0, 5000);
        KhTexAssignAddr(-1, 5000);
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        EXPECT_EQ(gs->assigned_tbp, 4000);
        EXPECT_EQ(Ps2TxGetTex0(gs) & 0x3FFF, 0u);
    });
}

TEST(KhRndrStreamAlloc, HandsOutQuadwordsOfTheFrameBeingBuilt)
{
    InFreshProcess([] {
        KhRndrStreamInit(4096);
        const int opening = 64; // the frame's opening packet and its link tag
        unsigned char *first = (unsigned char *)KhRndrStreamAlloc(2);
        EXPECT_EQ(first, rndrstream_a + opening);
        EXPECT_EQ(KhRndrStreamAlloc(1), first + 32);
        KhRndrSwapStreamBuffers();
        EXPECT_EQ(KhRndrStreamAlloc(1), (void *)(rndrstream_b + opening));
        KhRndrSwapStreamBuffers();
        EXPECT_EQ(KhRndrStreamAlloc(1), (void *)(rndrstream_a + opening));
    });
}

TEST(KhTexInitEx, CarvesTheTableFromTheCallersBufferAtA16ByteBoundary)
{
    InFreshProcess([] {
        EXPECT_EQ(KhTexGetSysBuffSize(3), 3 * 256);
        alignas(16) static unsigned char memory[16 + 3 * 256 + 16];
        void *free_memory = memory + 4;
        EXPECT_EQ(KhTexInitEx(&free_memory, 3), 1);
        EXPECT_EQ((void *)tinfo, (void *)(memory + 16));
        EXPECT_EQ(free_memory, (void *)(memory + 16 + 3 * 256));
        EXPECT_EQ(tex_allocmax, 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(KhTexCreate(nullptr), i + 1);
        KHTEX desc = {12, 8, 8, 0, nullptr, nullptr};
        ConsoleCapture console;
        EXPECT_EQ(KhTexCreateStream(&desc), 0) << "a full table, silently";
        EXPECT_EQ(console.Text(), "");
        EXPECT_EQ(ntex, 3);
    });
}

TEST(KhTexSizes, FollowTheTypesBitsAndPalettes)
{
    const struct {
        int type, pixel_size, pal_size, alpha_bits;
    } types[] = {{0, 16, 0, 0}, {1, 16, 0, 4}, {2, 24, 0, 0},  {3, 32, 0, 8},
                 {4, 4, 64, 0}, {5, 8, 1024, 0}, {6, 0, 0, 0}, {17, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto &t : types) {
        EXPECT_EQ(KhTexPixelSize(t.type), t.pixel_size) << t.type;
        EXPECT_EQ(KhTexPalSize(t.type), t.pal_size) << t.type;
        EXPECT_EQ(KhTexAlphaBits(t.type), t.alpha_bits) << t.type;
    }
    EXPECT_EQ(KhTexImgSizeMM(2, 8, 8, 2), 192 + 48 + 12);
    EXPECT_EQ(KhTexImgSize(4, 3, 3), 4) << "36 bits rounded down";
    EXPECT_EQ(KhTexImgSize(9, 64, 64), 0) << "render targets are not images";
}

TEST(KhTexQueries, AnswerForTheSlotAndGiveZeroOutsideTheTable)
{
    InFreshProcess([] {
        StartTable(0);
        KHTEX desc = {3, 64, 32, 0, nullptr, nullptr};
        int id = KhTexCreate(&desc);
        EXPECT_EQ(KhTexWidth(id), 64);
        EXPECT_EQ(KhTexHeight(id), 32);
        EXPECT_EQ(KhTexType(id), 3);
        EXPECT_EQ(KhTexHasAlpha(id), 1);
        EXPECT_EQ(KhTexRef(id), 1);
        EXPECT_EQ(KhTexRef(id), 2);
        EXPECT_EQ(KhTexUnRef(id), 1);
        KhTexDestroy(id);
        EXPECT_EQ(KhTexWidth(id), 64) << "a free slot still answers";
        EXPECT_EQ(KhTexGetTex0(id), 0u) << "but has no GS record";
        for (int outside : {0, -1, 1025}) {
            EXPECT_EQ(KhTexType(outside), 0) << outside;
            EXPECT_EQ(KhTexWidth(outside), 0) << outside;
            EXPECT_EQ(KhTexHeight(outside), 0) << outside;
            EXPECT_EQ(KhTexHasAlpha(outside), 0) << outside;
            EXPECT_EQ(KhTexRef(outside), 0) << outside;
            EXPECT_EQ(KhTexUnRef(outside), 0) << outside;
            EXPECT_EQ(KhTexGetReqSize(outside, 0), 0) << outside;
            EXPECT_EQ(KhTexGetTex0(outside), 0u) << outside;
        }
        KHTEX target = {12, 32, 20, 0, nullptr, nullptr}; // 2,560 bytes
        int rt = KhTexCreate(&target);
        EXPECT_EQ(KhTexGetReqSize(rt, 0), 10 * 256);
        EXPECT_EQ(KhTexGetReqSize(rt, 7), 0) << "past the levels";
    });
}

TEST(KhTexCreateStream, LetsTheGsLayerRewriteTheCallersDescriptor)
{
    InFreshProcess([] {
        StartTable(0);
        std::vector<unsigned char> bits(8 * 8 * 3, 0x40);
        KHTEX desc = {2, 8, 8, 0, bits.data(), nullptr};
        khtex_force_quantisation = 1;
        int id = KhTexCreateStream(&desc);
        khtex_force_quantisation = 0;
        ASSERT_EQ(id, 1);
        EXPECT_EQ(desc.type, 5) << "quantised: the caller's descriptor";
        EXPECT_EQ(KhTexType(id), 2) << "the slot keeps what was asked for";
        EXPECT_EQ(KhTexRef(id), 1) << "new textures start unreferenced";
    });
}

TEST(KhTexAssignTempAddr, GivesRenderTargetsPagesUpFromTheFreeBottom)
{
    InFreshProcess([] {
        StartTable(13440);
        KHTEX target = {12, 32, 20, 0, nullptr, nullptr}; // 10 blocks
        int a = KhTexCreate(&target), b = KhTexCreate(&target), c = KhTexCreate(&target);
        KhTexFlushTemp();
        KhTexAssignTempAddr(a);
        KhTexAssignTempAddr(b);
        KhTexAssignTempAddr(1025); // outside the table: nothing
        KhTexCloneTempAddr(c, a);
        KhTexCloneTempAddr(1025, b);
        KhTexCloneTempAddr(c, 0);
        const struct {
            int id, block;
        } expected[] = {{a, 13440}, {b, 13472}, {c, 13440}};
        for (const auto &e : expected) {
            KHPS2TEX *gs;
            KhTexGetPointers(e.id, nullptr, &gs);
            EXPECT_EQ(gs->assigned_tbp, e.block) << e.id;
        }
        EXPECT_EQ(gs_tempaddr, 13482);
        KhTexFlushTemp();
        EXPECT_EQ(gs_tempaddr, 13440);
    });
}

CONSOLE_TEST(KhTexAccomodate, LeavesATextureLargerThanTheWholeRingOut)
{
    InFreshProcess([] {
        StartTable(16384 - 100);
        std::vector<unsigned char> bits;
        int big = Create(3, 64, 64, bits); // 64 blocks, fits
        int bigger = Create(3, 128, 64, bits); // 128 blocks
        alignas(16) unsigned int chain[4 * 16];
        gs_ptr = 16384 - 50;
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_EQ(KhTexAccomodate(chain, bigger), chain);
        EXPECT_EQ(gs_ptr, 16384 - 50);
        ASSERT_EQ(console.Messages().size(), 1u);
        EXPECT_NE(console.Messages()[0].find("128 blocks"), std::string::npos);
        EXPECT_NE(KhTexAccomodate(chain, big), chain);
        EXPECT_EQ(gs_ptr, 16384 - 64) << "wrapped to the top";
        EXPECT_EQ(KhTexAccomodate(chain, 1025), chain);
    });
}

// The quadwords of a settings packet: DMA tag, GIF tag, then A+D pairs.
static uint64_t Low64(const unsigned int *q) { return q[0] | (uint64_t)q[1] << 32; }

static std::vector<std::pair<unsigned int, uint64_t>> Pairs(const unsigned int *packet, const unsigned int *end)
{
    std::vector<std::pair<unsigned int, uint64_t>> pairs;
    for (const unsigned int *q = packet + 8; q < end; q += 4)
        pairs.push_back({q[2], Low64(q)});
    return pairs;
}

static void ExpectSettingsTag(const unsigned int *packet, const unsigned int *end, unsigned int mark,
                              unsigned int flush, const char *what)
{
    unsigned int qwords = (unsigned int)(end - packet) / 4 - 1;
    EXPECT_EQ(packet[0], 0x10000000u | mark << 16 | qwords) << what << ": CNT with the count";
    EXPECT_EQ(packet[2], flush) << what;
    EXPECT_EQ(packet[3], 0x50000000u | qwords) << what << ": DIRECT over the GIF packet";
    EXPECT_EQ(packet[4], (qwords - 1) | 0x8000u) << what << ": NLOOP and EOP";
    EXPECT_EQ(packet[5], 0x10000000u) << what << ": PACKED, one register";
    EXPECT_EQ(packet[6], 0xEu) << what << ": A+D";
}

CONSOLE_TEST(KhTexSet, SelectsTexturesAndSurfacesInTheirOwnPackets)
{
    InFreshProcess([] {
        StartTable(0);
        std::vector<unsigned char> bits;
        int indexed = Create(5, 16, 16, bits);
        int other = Create(4, 16, 16, bits);
        KHPS2TEX *gs, *other_gs;
        KhTexGetPointers(indexed, nullptr, &gs);
        KhTexGetPointers(other, nullptr, &other_gs);
        alignas(16) unsigned int chain[4 * 32];
        unsigned int *end = KhTexSet(chain, indexed, 1);
        ExpectSettingsTag(chain, end, 2, 0x13000000, "texture");
        std::vector<std::pair<unsigned int, uint64_t>> pairs = Pairs(chain, end);
        ASSERT_EQ(pairs.size(), 3u);
        EXPECT_EQ(pairs[0].first, (unsigned int)GS_TEXCLUT);
        EXPECT_EQ(pairs[2].first, (unsigned int)GS_TEX0_2) << "context 2";
        EXPECT_EQ(pairs[2].second >> 37 & 0x3FFF, (uint64_t)gs->cbp);

        other_gs->cbp = 1234;
        KhTexDestroy(other); // a palette's texture need not be in use
        end = KhTexSetPal(chain, indexed, other, 0);
        pairs = Pairs(chain, end);
        ASSERT_EQ(pairs.size(), 3u);
        EXPECT_EQ(pairs[2].first, (unsigned int)GS_TEX0_1);
        EXPECT_EQ(pairs[2].second >> 37 & 0x3FFF, 1234u);

        end = KhTexSet(chain, -1, 0);
        ExpectSettingsTag(chain, end, 0, 0x11000000, "back buffer");
        pairs = Pairs(chain, end);
        ASSERT_EQ(pairs.size(), 3u);
        EXPECT_EQ(pairs[1].first, (unsigned int)GS_TEX0_1);
        end = KhTexSet(chain, -4, 0);
        EXPECT_EQ(end - chain, 8) << "an empty GIF packet";
        EXPECT_EQ(chain[4] & 0x7FFF, 0u);

        for (int id : {0, 1025})
            EXPECT_EQ(KhTexSet(chain, id, 0), chain) << id;
        const struct {
            int id, palid;
        } no_palette[] = {{indexed, 0}, {0, indexed}, {-1, indexed}, {1025, indexed}, {indexed, 1025}};
        for (const auto &n : no_palette)
            EXPECT_EQ(KhTexSetPal(chain, n.id, n.palid, 0), chain) << n.id << " " << n.palid;
    });
}

CONSOLE_TEST(KhTexSet, ReportsAReleasedTexture)
{
    InFreshProcess([] {
        StartTable(0);
        std::vector<unsigned char> bits;
        int id = Create(5, 16, 16, bits);
        KhTexDestroy(id);
        alignas(16) unsigned int chain[4 * 16];
        for (int palette_too : {0, 1}) {
            MakeTheFirstReport();
            ConsoleCapture console;
            EXPECT_THROW(palette_too ? KhTexSetPal(chain, id, id, 0) : KhTexSet(chain, id, 0), HostHalted);
            EXPECT_NE(console.Text().find("Attempted to set released texture"), std::string::npos);
        }
    });
}

CONSOLE_TEST(KhTexSetRenderTarget, SwitchesTheFrameBufferAndThePixelSize)
{
    InFreshProcess([] {
        StartPlatform();
        StartTable(1000);
        KHTEX own = {9, 128, 64, 0, nullptr, nullptr};    // 128 blocks reserved at 1024
        KHTEX shallow = {11, 64, 32, 0, nullptr, nullptr}; // 16 blocks at the next page
        KHTEX borrowed = {12, 256, 128, 0, nullptr, nullptr};
        int own_id = KhTexCreate(&own), shallow_id = KhTexCreate(&shallow), borrowed_id = KhTexCreate(&borrowed);
        KhTexAssignAddr(borrowed_id, 4096);
        const struct {
            int id;
            uint64_t frame;
            int width, height, p2w, p2h;
        } cases[] = {
            {own_id, 1024 / 32 | 2 << 16 | (uint64_t)PSMCT32 << 24, 128, 64, 7, 6},
            {shallow_id, (1024 + 128) / 32 | 1 << 16 | (uint64_t)PSMCT16 << 24, 64, 32, 6, 5},
            {borrowed_id, 4096 / 32 | 4 << 16 | (uint64_t)PSMCT32 << 24, 256, 128, 8, 7},
        };
        for (const auto &c : cases) {
            MainMemory chain(16);
            unsigned int *end = KhTexSetRenderTarget(chain.Quadword(0), c.id);
            ExpectSettingsTag(chain.Quadword(0), end, 10, 0x13000000, "render target");
            std::vector<std::pair<unsigned int, uint64_t>> pairs = Pairs(chain.Quadword(0), end);
            std::vector<std::pair<unsigned int, uint64_t>> expected = {{GS_TEXFLUSH, 0}, {GS_FRAME_1, c.frame}};
            EXPECT_EQ(pairs, expected) << c.id;
            EXPECT_EQ(cur_rt, c.frame);
            EXPECT_EQ(khrndr_pixel_width, c.width);
            EXPECT_EQ(khrndr_pixel_height, c.height);
            EXPECT_EQ(khrndr_pixel_p2w, c.p2w);
            EXPECT_EQ(khrndr_pixel_p2h, c.p2h);
            vpDmaTag_End(end);
            VU1_DmaWrite(chain.Quadword(0));
            while (VU1_DmaGetStatus())
                ;
            EXPECT_EQ(HostGsRegisterValue(GS_FRAME_1), c.frame) << "the GS takes the switch";
        }
        KhTexDestroy(borrowed_id);
        alignas(16) unsigned int chain[4 * 8];
        for (int id : {0, -1, 1025, borrowed_id})
            EXPECT_EQ(KhTexSetRenderTarget(chain, id), chain) << id;
        EXPECT_EQ(khrndr_pixel_width, 256) << "nothing switched";
    });
}

CONSOLE_TEST(KhTexSetZBuffer, SwitchesToTheTexturesOwnBlocksOrTheFreeBottom)
{
    InFreshProcess([] {
        StartTable(2000);
        KHTEX own = {9, 64, 64, 0, nullptr, nullptr};
        KHTEX depth = {16, 64, 64, 0, nullptr, nullptr};
        int own_id = KhTexCreate(&own), depth_id = KhTexCreate(&depth);
        KhTexAssignAddr(depth_id, 8192); // not looked at
        const struct {
            int id;
            uint64_t zbuf;
        } cases[] = {
            {own_id, 2016 / 32 | (uint64_t)PSMCT32 << 24},
            {depth_id, (2016 + 64) / 32 | (uint64_t)PSMZ24 << 24},
        };
        alignas(16) unsigned int chain[4 * 8];
        for (const auto &c : cases) {
            unsigned int *end = KhTexSetZBuffer(chain, c.id);
            ASSERT_EQ(end - chain, 12) << c.id;
            EXPECT_EQ(chain[10], (unsigned int)GS_ZBUF_1);
            EXPECT_EQ(Low64(chain + 8), c.zbuf) << c.id << ": written, z updates on";
        }
        for (int id : {0, -2, 1025})
            EXPECT_EQ(KhTexSetZBuffer(chain, id), chain) << id;
    });
}

CONSOLE_TEST(KhTexPalChange, ReachesVideoMemoryAtTheNextUpload)
{
    InFreshProcess([] {
        StartPlatform();
        StartTable(0);
        std::vector<unsigned char> bits;
        int id = Create(4, 16, 16, bits);
        unsigned int lasting[16], this_frame[16];
        for (unsigned int i = 0; i < 16; i++) {
            lasting[i] = 0x11000000u + i;
            this_frame[i] = 0x22000000u + i;
        }
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        auto upload_and_read = [&](unsigned int entry) {
            MainMemory chain(32);
            vpDmaTag_End(KhTexAccomodate(chain.Quadword(0), id));
            VU1_DmaWrite(chain.Quadword(0));
            while (VU1_DmaGetStatus())
                ;
            return HostVramRead(gs->cbp, 1, PSMCT32, entry % 8, entry / 8);
        };
        KhTexPalChange(id, lasting);
        KhTexPalChange(1025, this_frame);
        EXPECT_EQ(upload_and_read(5), lasting[5]);
        KhRndrStreamInit(4096);
        KhTexPalChangeStreamTemp(id, this_frame);
        txupload_on = 0; // the frame's copy goes up with palette-only uploads
        EXPECT_EQ(upload_and_read(9), this_frame[9]);
        txupload_on = 1;
    });
}
