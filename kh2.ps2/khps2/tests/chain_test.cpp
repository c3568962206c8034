// Chains built with the packet writers and kicked through the DMA registers
// arrive in VU1 memory, at the GS registers and in video memory exactly as
// written, and the trace shows their way.
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"

#include <cstring>

// Builds DMA chains and blocks in memory, sends them to VU1, the GS or the scratchpad, waits until
// the channel is idle and compares what arrived with what was built. The VU1 test registers a host
// function as a microprogram, which the chain loads and starts and which kicks a GIF packet;
// static variables carry what it saw back to the checks. Each trace starts after its chain is
// built and before it is sent, so that the checks can count its entries.
enum {
    VIF_NOP = 0, VIF_FLUSH = 0x11000000, VIF_DIRECT = 0x50000000, GIF_AD = 14,
    UNPACK_V4_32 = 0x6C000000,
};
// A VIF code has its immediate in the low 16 bits, a count in bits 16 to 23 and the command in the
// top byte. Stcycl(4, 4) gives 0x01000404; equal cycle and write lengths make UNPACK fill
// consecutive quadwords.
static unsigned int Stcycl(unsigned int cl, unsigned int wl) { return 0x01000000 | wl << 8 | cl; }
static unsigned int Mscal(unsigned int pc) { return 0x14000000 | pc; }
static unsigned int Mpg(unsigned int pairs, unsigned int address) { return 0x4A000000 | pairs << 16 | address; }

static unsigned int program_runs, program_base, program_saw;

// Kicks the GIF packet the chain left at quadword 20.
static unsigned int KickAt20(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    program_runs++;
    program_base = base;
    // Read while the program runs, so finding 0xA0 proves that the first UNPACK was done before
    // MSCAL started it.
    program_saw = vu->data[10][0];
    HostVuXgKick(vu, 20);
    return pc + 1;
}

CONSOLE_TEST(Vu1Chain, ArrivesInVu1MemoryAndAtTheGsAsTheTraceShows)
{
    InFreshProcess([] {
        StartPlatform();
        HostVuRegisterProgram("kick_at_20", KickAt20);
        alignas(16) unsigned int chain[4 * 24] = {}, program[4 * 4] = {};

        // The program packet, called from the chain as the renderer calls its loads.
        unsigned int *p = vpDmaTag_RetEx(program, VIF_NOP, Mpg(4, 0x300));
        for (unsigned int i = 0; i < 4; i++, p += 2) {
            // Each instruction pair is 64 bits, stored low word first. Four pairs fill two
            // quadwords from program + 4, just behind the tag and its two VIF codes.
            uint64_t pair = HostVuProgramCode("kick_at_20", i);
            p[0] = (unsigned int)pair;
            p[1] = (unsigned int)(pair >> 32);
        }
        vpDmaTag_Close(p);

        // Two quadwords to 10, a GIF packet to 20.
        unsigned int *a = chain;
        // The tag and two codes take words 0 to 3, the data words 4 to 11, the second UNPACK word
        // 12 and the GIF packet words 13 to 20. Closing pads words 21 to 23, since DMA moves whole
        // quadwords and the next tag must start on one.
        p = vpDmaTag_CntEx(a, Stcycl(4, 4), UNPACK_V4_32 | 2 << 16 | 10);
        for (unsigned int i = 0; i < 8; i++)
            *p++ = 0xA0 + i;
        *p++ = UNPACK_V4_32 | 2 << 16 | 20;
        p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
        p = gsAddressData(p, GS_TEST_2, 0x3000D);
        p = gsCloseGifPacket(p);
        p = vpDmaTag_Close(p);
        unsigned int *b = p;
        p = vpDmaTag_Call(b, program);
        unsigned int *c = p;
        p = vpDmaTag_Close(vpDmaTag_CntEx(c, VIF_NOP, Mscal(0x300)));
        // The texture-select recipe, ending the chain.
        unsigned int *d = p;
        // FLUSH holds the VIF until the microprogram and its kick are finished, which fixes the
        // order of the two GS writes checked below. DIRECT stands in the last word of the tag's
        // quadword so that its data starts on a quadword, as the VIF requires.
        p = vpDmaTag_EndEx(d, VIF_FLUSH, VIF_DIRECT);
        d[0] |= 2 << 16;
        vtBeginDirect(d + 3, 0);
        p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
        p = gsAddressData(p, GS_TEX0_1, 0x0123456789ABCDEFull);
        vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));

        HostTraceStart();
        VU1_DmaWrite(chain);
        while (VU1_DmaGetStatus())
            ;

        EXPECT_EQ(memcmp(HostVu(1)->data[10], a + 4, 32), 0);
        EXPECT_EQ(memcmp(HostVu(1)->data[20], a + 13, 32), 0);
        EXPECT_EQ(memcmp(HostVu(1)->code + 0x300, program + 4, 32), 0);
        EXPECT_EQ(program_runs, 1u);
        EXPECT_EQ(program_base, 0x300u);
        EXPECT_EQ(program_saw, 0xA0u);

        std::vector<unsigned int> tags;
        for (const HOSTTRACEENTRY &tag : Traced(HOST_TRACE_DMA_TAG))
            tags.push_back(tag.address);
        // CNT goes on behind its own data, CALL jumps to the program packet, and RET comes back to
        // the quadword after the CALL, which is c.
        EXPECT_EQ(tags, (std::vector<unsigned int>{Address(a), Address(b), Address(program), Address(c), Address(d)}));

        std::vector<HOSTTRACEENTRY> codes = Traced(HOST_TRACE_VIF_CODE);
        // The upper half of each tag goes to the VIF as well, so even the CALL tag adds two codes.
        // The data words of UNPACK, MPG and DIRECT are not codes and must not show up here.
        const unsigned int code_sources[] = {Address(a + 2), Address(a + 3), Address(a + 12),
                                             Address(a + 21), Address(a + 22), Address(a + 23), // padding
                                             Address(b + 2), Address(b + 3), Address(program + 2),
                                             Address(program + 3), Address(c + 2), Address(c + 3),
                                             Address(d + 2), Address(d + 3)};
        ASSERT_EQ(codes.size(), std::size(code_sources));
        for (size_t i = 0; i < codes.size(); i++) {
            EXPECT_EQ(codes[i].address, code_sources[i]) << i;
            // The 32-bit address is turned back into a pointer, so both buffers must lie where 32
            // bits reach.
            EXPECT_EQ(codes[i].value, *(const unsigned int *)(uintptr_t)code_sources[i]) << i;
        }

        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        ASSERT_EQ(writes.size(), 2u);
        // The unit is the GIF path: 1 for the kick from VU1, 2 for DIRECT, and 3 for the GIF's own
        // DMA channel in the next test.
        EXPECT_EQ(writes[0].unit, 1);
        EXPECT_EQ(writes[0].address, (unsigned int)GS_TEST_2);
        EXPECT_EQ(writes[0].value, 0x3000Du);
        EXPECT_EQ(writes[1].unit, 2);
        EXPECT_EQ(writes[1].address, (unsigned int)GS_TEX0_1);
        EXPECT_EQ(HostGsRegisterValue(GS_TEX0_1), 0x0123456789ABCDEFull);
    });
}

// The shape of the video set-up's GS-only packets: an END tag with GIF tags
// straight behind it, here register writes and then an image.
CONSOLE_TEST(GsChain, SetsRegistersAndUploadsAnImageThroughPath3)
{
    InFreshProcess([] {
        EnableDma();
        alignas(16) unsigned int chain[4 * 16] = {};
        unsigned int *p = vpDmaTag_EndEx(chain, 0, 0);
        p = gsBeginGifPacket(p, 0, 0, 0, 0, GIF_PACKED, 1, GIF_AD);
        p = gsAddressData(p, GS_FRAME_1, 0x100000);
        p = gsAddressData(p, GS_BITBLTBUF, (uint64_t)0x40 << 32 | (uint64_t)2 << 48 | (uint64_t)PSMCT32 << 56);
        p = gsAddressData(p, GS_TRXPOS, (uint64_t)8 << 32 | (uint64_t)3 << 48);
        p = gsAddressData(p, GS_TRXREG, 4 | (uint64_t)2 << 32);
        // Writing TRXDIR starts the transfer, so it has to follow the registers that describe it;
        // 0 means from host to video memory.
        p = gsAddressData(p, GS_TRXDIR, 0);
        p = gsCloseGifPacket(p);
        p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_IMAGE, 0);
        for (unsigned int i = 0; i < 8; i++)
            *p++ = 0xC0DE0000 + i;
        vpDmaTag_Close(gsCloseGifPacket(p));

        HostTraceStart();
        GS_DmaWrite(chain);
        while (GS_DmaGetWriteStatus())
            ;
        EXPECT_EQ(HostGsRegisterValue(GS_FRAME_1), 0x100000u);
        // The rectangle is 4 by 2 pixels at (8, 3), filled row by row: word 5 lands at (9, 4).
        for (unsigned int i = 0; i < 8; i++)
            EXPECT_EQ(HostVramRead(0x40, 2, PSMCT32, 8 + i % 4, 3 + i / 4), 0xC0DE0000 + i) << i;
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        ASSERT_EQ(writes.size(), 5u);
        EXPECT_EQ(writes[0].unit, 3);
        EXPECT_EQ(writes[4].address, (unsigned int)GS_TRXDIR);
    });
}

CONSOLE_TEST(ScratchpadTransfers, CarryBlocksThereAndBack)
{
    InFreshProcess([] {
        EnableDma();
        KhScratchReset();
        unsigned int *block = (unsigned int *)KhScratchAlloc128(32);
        alignas(16) unsigned int out[8], back[8] = {};
        for (unsigned int i = 0; i < 8; i++)
            out[i] = 0x5000 + i;
        SPR_DmaWriteN(block, out, 2);
        while (SPR_DmaGetWriteStatus())
            ;
        EXPECT_EQ(memcmp(block, out, sizeof out), 0);
        SPR_DmaReadN(back, block, 2);
        while (SPR_DmaGetReadStatus())
            ;
        EXPECT_EQ(memcmp(back, out, sizeof out), 0);
        KhScratchRelease();
    });
}
