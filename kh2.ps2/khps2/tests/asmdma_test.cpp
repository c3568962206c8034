// The packet writers: the quadword each tag writer leaves, closes at every
// padding offset, GIF and DIRECT lengths, and the scratchpad stack.
#include "host/hostmem.h"
#include "host/testsupport/consoletest.h"
#include "khps2/asmdma.h"

#include <array>
#include <cstdint>
#include <functional>

// Checks the packet writers and the scratchpad stack against literal words and addresses. The
// writers share state: opening a DMA tag, GIF tag or DIRECT code leaves its address in
// vpdmatag_curr, gt_curr or vt_curr, and the matching close measures from there to the end pointer
// it is given. Each test therefore opens before it closes, and looks at both the returned pointer
// and the words in the buffer. Filler values in several buffers show whether a writer wrote too
// little or too much.
typedef std::array<unsigned int, 4> Quadword;

// Narrows a pointer to 32 bits, the width of ps2_scratch_free and the scratchpad base it is
// compared with.
static unsigned int A(const void *p) { return (unsigned int)(uintptr_t)p; }

static Quadword At(const unsigned int *p) { return {p[0], p[1], p[2], p[3]}; }

TEST(DmaTagWriters, EachWritesItsQuadwordAndOpensItOrNot)
{
    alignas(16) unsigned int buffer[8];
    alignas(16) static const unsigned int source[4] = {0x3005AAAA, 0x1234, 0x11000000, 0x50000000};
    const void *addr = (const void *)0x00ABCDE0;
    // Set gets oversized arguments on purpose: count 0x12345 must be cut to 16 bits, 0x2345, and
    // id 0x13 must come out as 3. RepointCopy replaces only the address word of the source tag,
    // ChangeCopy the first two words; both keep the VIF codes in words 2 and 3.
    const struct {
        const char *name;
        std::function<unsigned int *(unsigned int *)> write;
        Quadword written;
        bool opens;
    } cases[] = {
        {"Cnt", [](unsigned int *p) { return vpDmaTag_Cnt(p); }, {0x10000000, 0, 0, 0}, true},
        {"CntEx", [](unsigned int *p) { return vpDmaTag_CntEx(p, 7, 8); }, {0x10000000, 0, 7, 8}, true},
        {"Next", [&](unsigned int *p) { return vpDmaTag_Next(p, addr); }, {0x20000000, 0xABCDE0, 0, 0}, true},
        {"NextEx", [&](unsigned int *p) { return vpDmaTag_NextEx(p, addr, 7, 8); }, {0x20000000, 0xABCDE0, 7, 8}, true},
        {"Ref", [&](unsigned int *p) { return vpDmaTag_Ref(p, addr); }, {0x30000000, 0xABCDE0, 0, 0}, true},
        {"RefEx", [&](unsigned int *p) { return vpDmaTag_RefEx(p, addr, 7, 8); }, {0x30000000, 0xABCDE0, 7, 8}, true},
        {"Call", [&](unsigned int *p) { return vpDmaTag_Call(p, addr); }, {0x50000000, 0xABCDE0, 0, 0}, true},
        {"CallEx", [&](unsigned int *p) { return vpDmaTag_CallEx(p, addr, 7, 8); }, {0x50000000, 0xABCDE0, 7, 8}, true},
        {"Ret", [](unsigned int *p) { return vpDmaTag_Ret(p); }, {0x60000000, 0, 0, 0}, true},
        {"RetEx", [](unsigned int *p) { return vpDmaTag_RetEx(p, 7, 8); }, {0x60000000, 0, 7, 8}, true},
        {"End", [](unsigned int *p) { return vpDmaTag_End(p); }, {0x70000000, 0, 0, 0}, true},
        {"EndEx", [](unsigned int *p) { return vpDmaTag_EndEx(p, 7, 8); }, {0x70000000, 0, 7, 8}, true},
        {"Set", [&](unsigned int *p) { return vpDmaTag_Set(p, 0x12345, 0x13, addr); }, {0x30002345, 0xABCDE0, 0, 0}, false},
        {"Copy", [](unsigned int *p) { return vpDmaTag_Copy(p, source); }, {0x3005AAAA, 0x1234, 0x11000000, 0x50000000}, false},
        {"RepointCopy", [&](unsigned int *p) { return vpDmaTag_RepointCopy(p, source, addr); },
         {0x3005AAAA, 0xABCDE0, 0x11000000, 0x50000000}, false},
        {"ChangeCopy", [&](unsigned int *p) { return vpDmaTag_ChangeCopy(p, source, 0x70000003, addr); },
         {0x70000003, 0xABCDE0, 0x11000000, 0x50000000}, false},
    };
    for (const auto &test : cases) {
        buffer[4] = 0xEEEEEEEE;
        // Cleared for each case, so that a writer that opens its tag is told apart from one that
        // writes a finished tag and must leave the pointer alone.
        vpdmatag_curr = nullptr;
        EXPECT_EQ(test.write(buffer), buffer + 4) << test.name;
        EXPECT_EQ(At(buffer), test.written) << test.name;
        EXPECT_EQ(buffer[4], 0xEEEEEEEEu) << test.name;
        EXPECT_EQ(vpdmatag_curr, test.opens ? buffer : nullptr) << test.name;
    }
}

TEST(DmaTagClose, PadsToTheQuadwordWithNopsAndCountsTheQuadwordsBehindTheTag)
{
    // The count leaves out the tag's own quadword. With 13 words the close adds 3 to reach 16,
    // which is 4 quadwords, so QWC is 3; with 4 words nothing follows the tag and QWC is 0.
    const struct {
        int end_words; // behind the tag's start
        int padding;
        unsigned int qwc;
    } cases[] = {{4, 0, 0}, {5, 3, 1}, {6, 2, 1}, {7, 1, 1}, {8, 0, 1}, {13, 3, 3}};
    for (const auto &test : cases) {
        alignas(16) unsigned int buffer[20];
        // Non-zero filler proves that the padding NOPs, which are zero, are really written, and
        // that the word after them is not.
        for (unsigned int &word : buffer)
            word = 0xEEEEEEEE;
        unsigned int *tag = buffer;
        vpDmaTag_CntEx(tag, 1, 2);
        tag[0] |= 9 << 16 | 0xFFFF; // a mark, and a count the close must replace
        unsigned int *end = tag + test.end_words;
        EXPECT_EQ(vpDmaTag_Close(end), end + test.padding) << test.end_words;
        EXPECT_EQ(tag[0], 0x10090000u | test.qwc) << test.end_words;
        for (int i = 0; i < test.padding; i++)
            EXPECT_EQ(end[i], 0u) << test.end_words;
        EXPECT_EQ(end[test.padding], 0xEEEEEEEEu) << test.end_words;
    }
}

TEST(VifAlign, PadsWithNopsToSixteenOrEightBytes)
{
    alignas(16) unsigned int buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (int start = 0; start < 4; start++) {
        EXPECT_EQ(vpVifAlign128(buffer + start), buffer + (start ? 4 : 0)) << start;
        // Only an odd word offset needs padding here: starts 1 and 3 add one NOP and end at 2 and
        // 4, while 0 and 2 stay put. That is why word 6 still holds 9 below.
        EXPECT_EQ(vpVifAlign64(buffer + 4 + start), buffer + 4 + (start + 1) / 2 * 2) << start;
    }
    EXPECT_EQ(buffer[0], 9u);
    EXPECT_EQ(buffer[1] | buffer[2] | buffer[3], 0u);
    EXPECT_EQ(buffer[4], 9u);
    EXPECT_EQ(buffer[5], 0u);
    EXPECT_EQ(buffer[6], 9u);
}

TEST(GifTagWriters, BeginPacksTheFieldsAndTheDescriptors)
{
    alignas(16) unsigned int tag[4];
    // The arguments carry bits beyond their fields, which must not spill into the neighbours:
    // NLOOP 0x18005 becomes 5, EOP and PRE 3 become 1, PRIM 0x1806 becomes 6 and FLG 5 becomes 1.
    // Descriptors fill nibbles from the lowest up, so 1, 2, 14 read 0xE21.
    EXPECT_EQ(gsBeginGifPacket(tag, 0x18005, 3, 3, 0x1806, 5, 3, 1, 2, 14), tag + 4);
    EXPECT_EQ(gt_curr, tag);
    const uint64_t low = 0x5 | 1ull << 15 | 1ull << 46 | 0x006ull << 47 | 1ull << 58 | 3ull << 60;
    EXPECT_EQ(At(tag), (Quadword{(unsigned int)low, (unsigned int)(low >> 32), 0xE21, 0}));
    gsBeginGifPacket(tag, 0, 1, 0, 0, GIF_IMAGE, 0);
    EXPECT_EQ(At(tag), (Quadword{0x8000, 0x08000000, 0, 0}));
    // Sixteen registers do not fit the 4-bit NREG field and are stored as 0, which the GIF reads
    // as 16; the descriptors then fill both upper words.
    gsBeginGifPacket(tag, 0, 0, 0, 0, 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14);
    EXPECT_EQ(At(tag), (Quadword{0, 0, 0x87654321, 0xEFEDCBA9}));
}

TEST(GifTagWriters, CloseSetsNloopFromTheDataAndKeepsTheRestOfTheTag)
{
    // PACKED uses a quadword per register, so 9 quadwords of 3 registers make 3 loops. REGLIST
    // holds two registers per quadword, so 4 quadwords of 2 make 4. IMAGE counts quadwords
    // directly. 0x8001 loops wrap to 1 in the 15-bit field, and FLG 3 keeps the NLOOP given at the
    // start.
    const struct {
        const char *name;
        int flg, nreg, data_qwords;
        unsigned int nloop;
    } cases[] = {
        {"PACKED NREG 3", GIF_PACKED, 3, 9, 3},
        {"REGLIST NREG 2", GIF_REGLIST, 2, 4, 4},
        {"IMAGE", GIF_IMAGE, 0, 256, 256},
        {"PACKED NREG 0 is 16 registers", GIF_PACKED, 0, 32, 2},
        {"REGLIST NREG 0 is 16 registers", GIF_REGLIST, 0, 16, 2},
        {"PACKED past the field", GIF_PACKED, 1, 0x8001, 1},
        {"disabled", 3, 1, 5, 0x7FFF},
    };
    // Room for the tag and the longest case of 0x8001 quadwords, about 512 KB, hence static rather
    // than on the stack.
    alignas(16) static unsigned int buffer[4 * 0x8002];
    for (const auto &test : cases) {
        gsBeginGifPacket(buffer, 0x7FFF, 1, 1, 0x7FF, test.flg, test.nreg, 1, 2, 3);
        unsigned int high = buffer[1], upper[2] = {buffer[2], buffer[3]};
        unsigned int *end = buffer + 4 + 4 * test.data_qwords;
        EXPECT_EQ(gsCloseGifPacket(end), end) << test.name;
        EXPECT_EQ(buffer[0], 0x8000u | test.nloop) << test.name;
        EXPECT_EQ(buffer[1], high) << test.name;
        EXPECT_EQ(buffer[2], upper[0]) << test.name;
        EXPECT_EQ(buffer[3], upper[1]) << test.name;
    }
}

TEST(DirectWriters, BeginWritesTheCodeAndCloseCountsTheQuadwordsBehindIt)
{
    alignas(16) unsigned int buffer[4 + 4 * 5];
    for (unsigned int k : {0u, 1u, 5u}) {
        // The code goes into the last word of a quadword because the data of a DIRECT must start
        // on a 16-byte boundary.
        EXPECT_EQ(vtBeginDirect(buffer + 3, 0), buffer + 4);
        EXPECT_EQ(buffer[3], 0x50000000u);
        EXPECT_EQ(vt_curr, buffer + 3);
        EXPECT_EQ(vtCloseDirect(buffer + 4 + 4 * k), buffer + 4 + 4 * k);
        EXPECT_EQ(buffer[3], 0x50000000u | k);
    }
    // The second argument sets bit 31, the interrupt bit of a VIF code.
    vtBeginDirect(buffer, 1);
    EXPECT_EQ(buffer[0], 0xD0000000u);
}

// The texture-select recipe: a CNT tag with FLUSH and DIRECT, a PACKED tag
// of one A+D register, two writes, closed innermost first.
TEST(PacketRecipe, ClosesInnermostFirstWithAllLengthsFilledIn)
{
    alignas(16) unsigned int buffer[24] = {};
    unsigned int *p = vpDmaTag_CntEx(buffer, 0x11000000, 0x50000000);
    // A mark above the count, which the final close must preserve.
    buffer[0] |= 2 << 16;
    // Writes the same DIRECT code again, this time through its writer, so that vt_curr points at
    // it for the close. The result is the p already held.
    vtBeginDirect(buffer + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, 14);
    for (unsigned int i = 0; i < 2; i++, p += 4) {
        p[0] = 0x100 + i;
        p[1] = 0;
        p[2] = 0x06; // TEX0_1
        p[3] = 0;
    }
    // Each close returns the end for the next one. The two writes give NLOOP 2; DIRECT counts them
    // plus the GIF tag, 3 quadwords, and so does the DMA tag.
    p = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    EXPECT_EQ(p, buffer + 16);
    EXPECT_EQ(At(buffer), (Quadword{0x10020003, 0, 0x11000000, 0x50000003}));
    EXPECT_EQ(At(buffer + 4), (Quadword{0x8002, 0x10000000, 14, 0}));
}

TEST(KhScratch, BlocksAlignKeepABackLinkAndReleaseInReverseOrder)
{
    const unsigned int base = HOST_SCRATCHPAD;
    KhScratchReset();
    EXPECT_EQ(A(KhScratchAlloc32(0)), base);
    EXPECT_EQ(ps2_scratch_free, base + 4);
    // Starts at the next multiple of 16 above base + 4. The 5 bytes are rounded up to 8 and a
    // 4-byte link follows, so the top is 16 + 8 + 4 = 28.
    void *block = KhScratchAlloc128(5);
    EXPECT_EQ(A(block), base + 16);
    EXPECT_EQ(ps2_scratch_free, base + 28);
    EXPECT_EQ(A(KhScratchAlloc64(1)), base + 32);
    EXPECT_EQ(ps2_scratch_free, base + 40);
    EXPECT_EQ(A(KhScratchAlloc32(6)), base + 40);
    EXPECT_EQ(ps2_scratch_free, base + 52);
    // Each release restores the top from before its allocation, alignment gap included: undoing
    // the 64-bit block goes back to 28, not to its start at 32.
    const unsigned int tops[] = {base + 40, base + 28, base + 4, base};
    for (unsigned int top : tops) {
        KhScratchRelease();
        EXPECT_EQ(ps2_scratch_free, top);
    }
}

TEST(KhScratch, ABlockMustEndInsideTheScratchpad)
{
    KhScratchReset();
    KhScratchAlloc32(HOST_SCRATCHPAD_SIZE - 4); // exactly full
    EXPECT_EQ(ps2_scratch_free, (unsigned int)(HOST_SCRATCHPAD + HOST_SCRATCHPAD_SIZE));
    EXPECT_THROW(KhScratchAlloc32(0), HostHalted);
    KhScratchReset();
    KhScratchAlloc128(100);
    // After 100 bytes and a link the top is 104, so this block starts at 112 and would itself fit
    // exactly; the 4 bytes of its link do not.
    EXPECT_THROW(KhScratchAlloc128(HOST_SCRATCHPAD_SIZE - 112), HostHalted);
    // A negative size must halt rather than move the top back into the block before.
    EXPECT_THROW(KhScratchAlloc32(-8), HostHalted);
    KhScratchReset();
    EXPECT_THROW(KhScratchRelease(), HostHalted);
}
