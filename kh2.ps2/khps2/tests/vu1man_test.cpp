// VU1 start-up: the two microprogram packets, where they land, the double
// buffer they set, and the register dumps through VU0's window.
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "khcore/tests/firstreport.h"
#include "khps2/tests/platform.h"
#include "khps2/vu1man.h"

#include <cstring>

// Checks the VU1 program uploads by tracing what passes through DMA and VIF1, then reading VU1
// code memory back, and checks the text of the register dumps. VifCodes lists the VIF codes traced
// since the last HostTraceStart, so a test has to start the trace just before the transfer it
// looks at. The upload tests compare those codes with the ones Mpg builds, or walk them block by
// block. The later tests check the order of kicks and end interrupts, and the console lines.
static std::vector<unsigned int> VifCodes(void)
{
    std::vector<unsigned int> codes;
    for (const HOSTTRACEENTRY &code : Traced(HOST_TRACE_VIF_CODE))
        codes.push_back((unsigned int)code.value);
    return codes;
}

// An MPG code has its count of pairs in bits 16 to 23 and the load address below. A full block of
// 256 does not fit in eight bits and is stored as 0: Mpg(256, 0x100) is 0x4A000100, while Mpg(102,
// 0x200) is 0x4A660200.
static unsigned int Mpg(unsigned int count, unsigned int address) { return 0x4A000000 | (count & 0xFF) << 16 | address; }

CONSOLE_TEST(KhPs2InitVU, UploadsTheResidentAndTheDefaultProgramAndSetsTheDoubleBuffer)
{
    InFreshProcess([] {
        // Tracing starts before the engine does, since the uploads under test are part of the
        // start-up.
        HostTraceStart();
        StartEngineBase();
        EXPECT_EQ(VifCodes(), (std::vector<unsigned int>{
                                  0, Mpg(256, 0), 0, Mpg(256, 0x100), 0, Mpg(102, 0x200),
                                  0x03000100, 0x02000180, 0, 0, // BASE, OFFSET, NOPs
                                  0, Mpg(256, 0x300), 0, Mpg(256, 0x400), 0, Mpg(152, 0x500),
                              }));
        std::vector<HOSTTRACEENTRY> tags;
        // Channel 1 is VIF1; tags of other channels started by the engine are left out.
        for (const HOSTTRACEENTRY &tag : Traced(HOST_TRACE_DMA_TAG))
            if (tag.unit == 1)
                tags.push_back(tag);
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_EQ(tags[0].address, (unsigned int)(uintptr_t)vu_load_xform_mpg);
        EXPECT_EQ(tags[0].value & 0xFFFFFFFF, 0x60000000u | 309) << "RET over the whole packet";
        // 664 pairs fill 332 quadwords, and three NOP and MPG pairs add 24 bytes. The count of 333
        // holds because the first of these pairs travels in the upper half of the tag, which is
        // not counted.
        EXPECT_EQ(tags[1].value & 0xFFFFFFFF, 0x60000000u | 333);
        const HOSTVU *vu1 = HostVu(1);
        // Samples both ends of each program and the pairs just past them, so a block that is
        // short, long or misplaced shows up. The index given to HostVuProgramCode counts from the
        // program's own start: 0x597 - 0x300 is 0x297.
        const struct {
            unsigned int pair;
            uint64_t code;
        } placed[] = {
            {0, HostVuProgramCode("xform", 0)},      {0x265, HostVuProgramCode("xform", 0x265)},
            {0x266, 0},                              {0x2FF, 0},
            {0x300, HostVuProgramCode("tric", 0)},   {0x597, HostVuProgramCode("tric", 0x297)},
            {0x598, 0},
        };
        for (const auto &p : placed)
            EXPECT_EQ(vu1->code[p.pair], p.code) << std::hex << p.pair;
        EXPECT_EQ(HostBusRead32(VIF1_BASE), 0x100u);
        EXPECT_EQ(HostBusRead32(VIF1_OFST), 0x180u);
    });
}

CONSOLE_TEST(Vu1LoadPackets, EachLoadsItsProgramsPairsInOneReturningPacket)
{
    InFreshProcess([] {
        StartEngineBase();
        const struct {
            unsigned int *const *packet;
            const char *program;
            unsigned int first, last, qwc;
        } packets[] = {
            {&vu_load_xform_mpg, "xform", 0x000, 0x265, 309},  {&vu_load_tri_mpg, "tri", 0x300, 0x465, 180},
            {&vu_load_tric_mpg, "tric", 0x300, 0x597, 333},    {&vu_load_tricu_mpg, "tricu", 0x300, 0x5B2, 347},
            {&vu_load_tricdv_mpg, "tricdv", 0x300, 0x3CB, 102}, {&vu_load_trica_mpg, "trica", 0x300, 0x584, 324},
            {&vu_load_xformuv_mpg, "xformuv", 0x300, 0x5C3, 355}, {&vu_load_faceon_mpg, "faceon", 0x300, 0x35F, 48},
            {&vu_load_stars_mpg, "stars", 0x300, 0x33C, 31},   {&vu_load_ptl_mpg, "ptl", 0x300, 0x3A5, 83},
            {&vu_load_fx_mpg, "fx", 0x300, 0x6A3, 468},        {&vu_load_fx2_mpg, "fx2", 0x300, 0x5AF, 345},
            {&vu_load_water_mpg, "water", 0x300, 0x537, 285},  {&patch_vu0_mpg, "fpatch", 0x000, 0x542, 676},
        };
        // Fills the code memory before each upload, so that pairs the packet did not write can be
        // told from those it did, including ones left by the packet before.
        const uint64_t unwritten = 0xDEAD;
        HOSTVU *vu1 = HostVu(1);
        for (const auto &l : packets) {
            SCOPED_TRACE(l.program);
            const unsigned int *packet = *l.packet;
            ASSERT_NE(packet, nullptr);
            EXPECT_EQ(packet[0], 0x60000000u | l.qwc) << "RET over the whole packet";
            for (unsigned int pair = 0; pair < HOST_VU1_CODE_PAIRS; pair++)
                vu1->code[pair] = unwritten;
            HostTraceStart();
            VU1_DmaWrite(packet);
            // The transfer has to be over before the codes and the code memory are read.
            while (VU1_DmaGetStatus())
                ;
            // Blocks of at most 256 pairs, each behind a NOP, one after another.
            std::vector<unsigned int> codes = VifCodes();
            unsigned int next = l.first;
            // Starts at 1 because each MPG is checked against the code before it. An MPG at index
            // 0 would be passed over and the final address would then be wrong.
            for (size_t i = 1; i < codes.size(); i++) {
                if (codes[i] >> 24 != 0x4A)
                    continue;
                EXPECT_EQ(codes[i - 1], 0u);
                EXPECT_EQ(codes[i] & 0xFFFF, next);
                // A count field of 0 means 256 pairs. For tri, 0x300 + 256 + 102 gives 0x466, one
                // past its last pair.
                next += codes[i] >> 16 & 0xFF ? codes[i] >> 16 & 0xFF : 256;
            }
            EXPECT_EQ(next, l.last + 1);
            EXPECT_EQ(vu1->code[l.first], HostVuProgramCode(l.program, 0));
            EXPECT_EQ(vu1->code[l.last], HostVuProgramCode(l.program, l.last - l.first));
            EXPECT_EQ(vu1->code[l.last + 1], unwritten);
            // A program that starts at 0 has no pair before it, and the unsigned index would wrap.
            if (l.first > 0) {
                EXPECT_EQ(vu1->code[l.first - 1], unwritten);
            }
        }
    });
}

CONSOLE_TEST(KhPs2InitVU, ASecondCallWaitsForTheFirstsTransfersAndReportsAgain)
{
    InFreshProcess([] {
        StartEngineBase();
        // Done before the capture begins, so that its output is not among the messages compared
        // below.
        MakeTheFirstReport();
        HostTraceStart();
        ConsoleCapture console;
        KhPs2InitVU();
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"Loaded default mpg"});
        // Each kick follows the end interrupt of the chain before it.
        std::vector<std::string> events;
        int count;
        const HOSTTRACEENTRY *trace = HostTraceEntries(&count);
        // Each upload is a chain of a single tag, so one traced tag stands for one kick.
        for (int i = 0; i < count; i++)
            if (trace[i].kind == HOST_TRACE_DMA_TAG)
                events.push_back("kick");
            else if (trace[i].kind == HOST_TRACE_INTERRUPT && trace[i].unit == HOST_TRACE_DMAC && trace[i].address == 1)
                events.push_back("end");
        // The first end belongs to the last transfer of the start-up, which was still open when
        // the trace began. The last kick has no end, which agrees with the status of 1 below.
        EXPECT_EQ(events, (std::vector<std::string>{"end", "kick", "end", "kick"}));
        EXPECT_EQ(vu1_dma_status, 1) << "the second transfer is not waited for";
    });
}

CONSOLE_TEST(VU1_DisplayRegs, ReportVu1sRegistersThroughVu0sWindow)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        HOSTVU *vu1 = HostVu(1);
        // The last register of each file is filled, so that a dump that stops early or shifts its
        // lines fails. The values are exact in binary and print without rounding.
        const float vf31[4] = {1.5f, -2.0f, 0.25f, 1000.0f};
        memcpy(vu1->vf[31], vf31, sizeof vf31);
        vu1->vi[15] = 0xBEEF;
        {
            // The inner scope ends this capture before the next one starts, so each holds the
            // lines of one dump.
            ConsoleCapture console;
            VU1_DisplayFRegs();
            std::vector<std::string> lines = console.Messages();
            ASSERT_EQ(lines.size(), 32u);
            // vf00 is fixed at 0, 0, 0, 1 by the hardware and needs no setting up.
            EXPECT_EQ(lines[0], "vf00:0.000000 0.000000 0.000000 1.000000");
            EXPECT_EQ(lines[31], "vf31:1.500000 -2.000000 0.250000 1000.000000");
        }
        ConsoleCapture console;
        VU1_DisplaySRegs();
        std::vector<std::string> lines = console.Messages();
        ASSERT_EQ(lines.size(), 16u);
        EXPECT_EQ(lines[0], "vs00 : 00000000 00000000 00000000 00000000");
        EXPECT_EQ(lines[15], "vs15 : 0000beef 00000000 00000000 00000000");
    });
}
