// The texture table's video memory: reservations from the bottom, uploads
// streamed downward from the top with a wrap, assigned addresses, and the
// frame's stream memory.
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/tests/firstreport.h"
#include "khps2/tests/platform.h"

#include <vector>

// A fresh table with the free bottom at a block of the test's choosing.
static void StartTable(int botfree)
{
    // The bottom is set after KhTexInit so that the test's value stands, whatever the
    // initialisation leaves there.
    KhTexInit();
    gs_botfree = botfree;
}

// The pixel buffer belongs to the caller and the palette is static, so both outlive this call.
// Four bytes a pixel are enough for the formats used here.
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
        // A reservation starts on a page of 32 blocks. After one block at 13440 the bottom is
        // 13441, which is rounded up to 13472.
        EXPECT_EQ(KhTexReserve(1), 13472);
        EXPECT_EQ(gs_botfree, 13473);
        KhTexUnReserve();
        // Giving back restores the bottom from before the reservation, not the rounded start:
        // 13441 rather than 13472. Reservations are therefore undone in reverse order.
        EXPECT_EQ(gs_botfree, 13441);
        KhTexUnReserve();
        EXPECT_EQ(gs_botfree, 13440);
        KhTexUnReserve();
        EXPECT_EQ(gs_botfree, 13440) << "none held: nothing";

        for (int i = 0; i < KHTEX_RESERVATIONS; i++)
            KhTexReserve(256);
        int full = gs_botfree;
        // The limit is on the number of reservations held. A refused one returns 0 and changes
        // neither the bottom nor the count.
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
        // The test stops here on failure, because both pointers are uninitialised until the lookup
        // fills them.
        ASSERT_EQ(KhTexGetPointers(id, &entry, &gs), 1);
        EXPECT_EQ(entry->tex.bits, nullptr) << "the pixels stay the caller's";
        // The 256 pixels take a full page of 32 blocks, and the palette takes 32 more.
        EXPECT_EQ(gs->total_blocks, 32 + 32);
        KhTexDestroy(id);
        EXPECT_EQ(ntex, 0);
        EXPECT_EQ(KhTexGetPointers(id, nullptr, nullptr), 0);
        // The freed id 1 is handed out again, even for a texture of another kind and size.
        EXPECT_EQ(Create(3, 8, 8, bits), 1);
    });
}

TEST(KhTexCreate, ReportsAFullTable)
{
    InFreshProcess([] {
        StartTable(0);
        // A null description takes up an entry too, which fills the table without any pixels.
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
        // Only 400 blocks are free, from 15984 to 16384. The two textures need 288 + 64 = 352 and
        // fit once; a second upload of the large one does not.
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
        // The pointer stood at 16032, and 16032 - 288 = 15744 is below 15984. The texture gets a
        // new place at the top, over what was streamed there before.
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
        // A value away from the top, so that the check below can see the pointer move.
        gs_ptr = 9000;
        txupload_on = 0;
        unsigned int *end = KhTexAccomodate(chain, indexed);
        EXPECT_EQ(end - chain, 4 * 5) << "the palette's packet and call";
        // The pointer returns to the top itself and is not lowered by the palette, which lies in
        // the 32 blocks underneath.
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
        // The ids 0 and -1 name no texture; the calls must leave the record made above at 4000.
        KhTexAssignAddr(0, 5000);
        KhTexAssignAddr(-1, 5000);
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        EXPECT_EQ(gs->assigned_tbp, 4000);
        // The low 14 bits of TEX0 are the texture's base address. They stay 0 because the assigned
        // address is kept in a field of its own.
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
        // Two quadwords are 32 bytes, so the next allocation follows without a gap.
        EXPECT_EQ(KhRndrStreamAlloc(1), first + 32);
        KhRndrSwapStreamBuffers();
        EXPECT_EQ(KhRndrStreamAlloc(1), (void *)(rndrstream_b + opening));
        KhRndrSwapStreamBuffers();
        // Swapping back starts the first buffer over behind its opening, at the address handed out
        // first. Memory from an earlier frame must not be used after that.
        EXPECT_EQ(KhRndrStreamAlloc(1), (void *)(rndrstream_a + opening));
    });
}
