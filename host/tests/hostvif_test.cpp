// VIF codes carried out on the vector units, and host microprograms placed
// by MPG, started by MSCAL and continued by MSCNT.
#include "host/hostbus.h"
#include "host/hostgs.h"
#include "host/hostintc.h"
#include "host/hostvif.h"
#include "host/hostvu.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/bustest.h"

#include <cstring>

// Streams of VIF codes, built as words by small helpers, go to VIF1, and the tests then look at
// VU1 data memory, the VIF registers, the trace of GS writes or the runs a host microprogram
// recorded. A stream often ends in a MARK code, whose value reaches its register only if the codes
// before it took exactly their own data. Tests either reset VIF1 first or run in a fresh process,
// because VIF and VU state outlasts a send.
typedef std::vector<uint32_t> Words;

static void Vif1(const Words &words) { HostVifSend(1, words.data(), words.size(), 0); }

static const uint32_t NOP = 0x00000000, MSCNT = 0x17000000;
static uint32_t Mark(unsigned int value) { return 0x07000000 | value; }
static uint32_t Stcycl(unsigned int cl, unsigned int wl) { return 0x01000000 | wl << 8 | cl; }
static uint32_t Mscal(unsigned int pc) { return 0x14000000 | pc; }
static uint32_t Unpack(unsigned int command, unsigned int num, unsigned int address)
{
    // The count field has eight bits, so 256 is sent as 0. Callers OR their flags into the low
    // half: 0x4000 for zero extension, 0x8000 to add TOPS to the address.
    return command << 24 | (num & 0xFF) << 16 | address;
}

// Points into the live data memory, counted in quadwords; the address is not checked or wrapped
// here, and 1023 is the last.
static uint32_t *Vu1(unsigned int address) { return HostVu(1)->data[address]; }

static void Fill(unsigned int address, unsigned int qwords, uint32_t value)
{
    for (unsigned int i = 0; i < qwords; i++)
        for (int f = 0; f < 4; f++)
            Vu1(address + i)[f] = value;
}

static Words Quad(unsigned int address) { return Words(Vu1(address), Vu1(address) + 4); }

// Background put down by Fill, so that a field an UNPACK leaves alone can be told from one it
// wrote.
static const uint32_t E = 0xEEEEEEEE;

// Each case starts from VIF1 as reset: its cycle, mode, row, mask and a code
// left halfway outlast the case that set them.
class ResetVif1 : public testing::Test {
protected:
    void SetUp() override { HostBusWrite32(VIF1_FBRST, 1); }
};
class HostVifUnpack : public ResetVif1 {};
class HostVifCodes : public ResetVif1 {};

TEST_F(HostVifUnpack, EachFormatFillsItsFieldsAndTakesExactlyItsData)
{
    // One quadword is unpacked in each case. Data is padded to whole words, so the three halfwords
    // of 0x69 take two. In the last case 0xC11F splits into 5, 5, 5 and 1 bits, 31, 8, 16 and 1,
    // which are shifted up to 0xF8, 0x40, 0x80 and 0x80.
    const struct {
        unsigned int command;
        uint32_t flags;
        Words data;
        Words written;
    } cases[] = {
        {0x60, 0, {0x11223344}, {0x11223344, 0x11223344, 0x11223344, 0x11223344}},
        {0x61, 0, {0xFFFE}, {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}},
        {0x61, 0x4000, {0xFFFE}, {0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE}},
        {0x62, 0, {0x80}, {0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80}},
        {0x62, 0x4000, {0x80}, {0x80, 0x80, 0x80, 0x80}},
        {0x64, 0, {1, 2}, {1, 2, E, E}},
        {0x65, 0, {0x00020001}, {1, 2, E, E}},
        {0x66, 0, {0x0201}, {1, 2, E, E}},
        {0x68, 0, {1, 2, 3}, {1, 2, 3, E}},
        {0x69, 0, {0x00020001, 0x0003}, {1, 2, 3, E}},
        {0x6A, 0, {0x030201}, {1, 2, 3, E}},
        {0x6C, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {0x6D, 0, {0x00020001, 0x00040003}, {1, 2, 3, 4}},
        {0x6E, 0, {0x04030201}, {1, 2, 3, 4}},
        {0x6F, 0, {0xC11F}, {0xF8, 0x40, 0x80, 0x80}},
    };
    for (const auto &test : cases) {
        Fill(5, 1, E);
        Words stream = {Unpack(test.command, 1, 5) | test.flags};
        stream.insert(stream.end(), test.data.begin(), test.data.end());
        // Too long a read would swallow this code as data, and too short a one would run leftover
        // data as a code.
        stream.push_back(Mark(test.command));
        Vif1(stream);
        EXPECT_EQ(Quad(5), test.written) << std::hex << "command " << test.command;
        EXPECT_EQ(HostBusRead32(VIF1_MARK), test.command) << std::hex << "command " << test.command;
    }
}

TEST_F(HostVifUnpack, SkippingCyclesLeaveGapsAndFillingCyclesWriteTheColumn)
{
    Fill(0, 32, E);
    // With CL 4 and WL 1 one quadword is written and three are skipped, so the three land at 0, 4
    // and 8.
    Vif1({Stcycl(4, 1), Unpack(0x6C, 3, 0), 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    EXPECT_EQ(Quad(0), Words(4, 1));
    EXPECT_EQ(Quad(1), Words(4, E));
    EXPECT_EQ(Quad(4), Words(4, 2));
    EXPECT_EQ(Quad(8), Words(4, 3));

    // CL 2, WL 3: two of every three writes take data, the third the column
    // its mask row names; six writes take four data words.
    Vif1({Stcycl(2, 3), 0x20000000, 0x00AA0000, 0x31000000, 70, 71, 72, 73,
          Unpack(0x70, 6, 20), 10, 11, 12, 13, Mark(6)});
    // The third write of a cycle uses the third mask row, 0xAA, which is 2 (column) in all four
    // fields, and with it the third column word, 72.
    const uint32_t expected[] = {10, 11, 72, 12, 13, 72};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(Quad(20 + i), Words(4, expected[i])) << i;
    EXPECT_EQ(HostBusRead32(VIF1_MARK), 6u);
}

TEST_F(HostVifUnpack, MasksChooseDataRowColumnOrProtectionAndModesAddTheRow)
{
    Fill(30, 4, E);
    // Mask 0xE4 reads from the low bits as 0, 1, 2, 3: x takes data 1, y row 20, z the first
    // column word 70, and w is protected and stays E.
    Vif1({Stcycl(1, 1), 0x30000000, 10, 20, 30, 40, 0x31000000, 70, 71, 72, 73,
          0x20000000, 0xE4, Unpack(0x7C, 1, 30), 1, 2, 3, 4});
    EXPECT_EQ(Quad(30), (Words{1, 20, 70, E}));

    // Mode 1 adds the row 10, 20, 30, 40 and leaves it unchanged. Command 0x6C lacks the mask bit
    // of 0x7C, so the mask set above has no effect.
    Vif1({0x05000001, Unpack(0x6C, 1, 31), 1, 2, 3, 4});
    EXPECT_EQ(Quad(31), (Words{11, 22, 33, 44}));
    // Mode 2 also stores each sum back in the row, so the second quadword adds to the first one's
    // result: 11 + 1 = 12, and 44 + 4 = 48 is left in the last row register.
    Vif1({0x05000002, Unpack(0x6C, 2, 32), 1, 2, 3, 4, 1, 2, 3, 4});
    EXPECT_EQ(Quad(32), (Words{11, 22, 33, 44}));
    EXPECT_EQ(Quad(33), (Words{12, 24, 36, 48}));
    EXPECT_EQ(HostBusRead32(VIF1_R0 + 0x30), 48u);
}

TEST_F(HostVifUnpack, DataMayArriveInALaterTransfer)
{
    // The eight data words come as two, four and two, so the second transfer crosses from one
    // quadword to the next and the third goes on to a new code.
    Vif1({Stcycl(1, 1), Unpack(0x6C, 2, 40), 1, 2});
    Vif1({3, 4, 5, 6});
    Vif1({7, 8, Mark(9)});
    EXPECT_EQ(Quad(40), (Words{1, 2, 3, 4}));
    EXPECT_EQ(Quad(41), (Words{5, 6, 7, 8}));
    EXPECT_EQ(HostBusRead32(VIF1_MARK), 9u);
}

TEST(HostVifDoubleBuffer, FlaggedUnpacksFillTheBufferTheNextProgramReads)
{
    InFreshProcess([] {
        // BASE 0x100 and OFFSET 0x180 make buffers at 0x100 and 0x280. OFFSET points TOPS at the
        // first, so the flagged address 2 becomes 0x102.
        Vif1({0x03000100, 0x02000180, Stcycl(4, 4), Unpack(0x6C, 1, 2) | 0x8000, 1, 1, 1, 1});
        EXPECT_EQ(Quad(0x102), Words(4, 1));
        // Starting a program hands TOPS to TOP and moves TOPS to the other buffer, so the same
        // address 2 now lands at 0x282.
        Vif1({Mscal(0x300), Unpack(0x6C, 1, 2) | 0x8000, 2, 2, 2, 2});
        EXPECT_EQ(Quad(0x282), Words(4, 2));
        EXPECT_EQ(HostBusRead32(VIF1_TOP), 0x100u);
        EXPECT_EQ(HostBusRead32(VIF1_TOPS), 0x280u);
        EXPECT_EQ(HostBusRead32(VIF1_STAT), 0x80u);
        Vif1({MSCNT});
        EXPECT_EQ(HostVu(1)->top, 0x280u);
        EXPECT_EQ(HostBusRead32(VIF1_TOPS), 0x100u);
        // MSCAL alone would leave TOPS at 0x280; the OFFSET after it returns TOPS to BASE and
        // clears the buffer flag in STAT.
        Vif1({Mscal(0x300), 0x02000180});
        EXPECT_EQ(HostBusRead32(VIF1_TOPS), 0x100u);
        EXPECT_EQ(HostBusRead32(VIF1_STAT), 0u);
    });
}

TEST_F(HostVifCodes, DirectSendsItsQuadwordsToPath2)
{
    HostTraceStart();
    // Three NOPs put DIRECT in the fourth word, so its data starts on a quadword. That data is a
    // GIF tag for one A+D write, then the value, low word first, and its register.
    Vif1({NOP, NOP, NOP, 0x50000002, 0x8001, 0x10000000, 14, 0, 0x55, 0x66, GS_TEST_1, 0, Mark(1)});
    std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].unit, 2);
    EXPECT_EQ(writes[0].address, (unsigned int)GS_TEST_1);
    EXPECT_EQ(writes[0].value, 0x0000006600000055u);
    EXPECT_EQ(HostBusRead32(VIF1_MARK), 1u);
}

TEST_F(HostVifCodes, UnknownCodesAndVif1CodesOnVif0Halt)
{
    EXPECT_THROW(Vif1({0x08000000}), HostHalted);
    const uint32_t direct = 0x50000001;
    EXPECT_THROW(HostVifSend(0, &direct, 1, 0), HostHalted);
    // A single component with the 5-bit size names no UNPACK format; only the four-component 0x6F
    // uses that size.
    const uint32_t s5 = 0x63010000;
    EXPECT_THROW(HostVifSend(0, &s5, 1, 0), HostHalted);
}

TEST_F(HostVifCodes, TheInterruptBitRaisesTheVifsCause)
{
    InFreshProcess([] {
        Vif1({0x80000000});
        // Comparing the whole register also shows that no other cause was raised.
        EXPECT_EQ(HostBusRead32(I_STAT), 1u << INTC_VIF1);
    });
}

TEST_F(HostVifCodes, ResetDropsTheCodeInProgressAndTheRegisters)
{
    InFreshProcess([] {
        // The UNPACK gets one of its four words. If the reset did not drop it, the MARK sent below
        // would be taken as data.
        Vif1({Stcycl(4, 1), 0x03000100, Unpack(0x6C, 1, 0), 1});
        HostBusWrite32(VIF1_FBRST, 1);
        EXPECT_EQ(HostBusRead32(VIF1_CYCLE), 0u);
        EXPECT_EQ(HostBusRead32(VIF1_BASE), 0u);
        Vif1({Mark(5)});
        EXPECT_EQ(HostBusRead32(VIF1_MARK), 5u);
    });
}

static Words Mpg(const char *name, unsigned int address, unsigned int pairs, unsigned int first)
{
    // The NOP makes the header two words long, so the 64-bit pairs start on a doubleword. A count
    // of 256 goes out as 0.
    Words words = {NOP, 0x4A000000 | (pairs & 0xFF) << 16 | address};
    for (unsigned int i = 0; i < pairs; i++) {
        uint64_t pair = HostVuProgramCode(name, first + i);
        words.push_back((uint32_t)pair);
        words.push_back((uint32_t)(pair >> 32));
    }
    return words;
}

// Shared by the microprograms below, which are plain functions and cannot capture a test's
// variables.
static std::vector<std::pair<unsigned int, unsigned int>> runs;

// Stops two pairs on; its own registers show the previous run's.
static unsigned int Recorder(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    runs.push_back({base, pc});
    vu->vi[3] += 1;
    // The returned address is where MSCNT goes on: a start at 0x302 continues at 0x304.
    return pc + 2;
}

static unsigned int Other(HOSTVU *, unsigned int base, unsigned int pc)
{
    // The added 0x10000 tells this program's runs from Recorder's.
    runs.push_back({base + 0x10000, pc});
    return pc;
}

TEST(HostVu, MscalRunsWhatWasUploadedThereAndMscntContinues)
{
    InFreshProcess([] {
        HostVuRegisterProgram("recorder", Recorder);
        HostVuRegisterProgram("other", Other);
        Words upload = Mpg("recorder", 0x300, 8, 0);
        upload.push_back(Mscal(0x302));
        upload.push_back(MSCNT);
        upload.push_back(Mscal(0x500)); // nothing there
        Vif1(upload);
        // The base is where pair 0 of the program lies, not where the run starts; the start at
        // 0x500 records nothing but still moves tpc.
        EXPECT_EQ(runs, (std::vector<std::pair<unsigned int, unsigned int>>{{0x300, 0x302}, {0x300, 0x304}}));
        EXPECT_EQ(HostVu(1)->vi[3], 2u);
        EXPECT_EQ(HostVu(1)->tpc, 0x500u);

        runs.clear();
        // Replaces a single pair inside the recorder: 0x302 now starts the other program, while
        // 0x303 still belongs to the recorder at 0x300.
        Vif1(Mpg("other", 0x302, 1, 0));
        Vif1({Mscal(0x302), Mscal(0x303), Mscal(0x7FF)});
        EXPECT_EQ(runs, (std::vector<std::pair<unsigned int, unsigned int>>{{0x10302, 0x302}, {0x300, 0x303}}));
    });
}

TEST(HostVu, MpgWrapsAtTheEndOfProgramMemoryAndCountZeroMeans256)
{
    InFreshProcess([] {
        HostVuRegisterProgram("recorder", Recorder);
        // The first pair goes to 0x7FF, the last place, and the second to 0.
        Vif1(Mpg("recorder", 0x7FF, 2, 0));
        EXPECT_EQ(HostVu(1)->code[0], HostVuProgramCode("recorder", 1));
        Words upload = Mpg("recorder", 0x100, 256, 0);
        upload.push_back(Mark(3));
        Vif1(upload);
        EXPECT_EQ(HostVu(1)->code[0x1FF], HostVuProgramCode("recorder", 255));
        EXPECT_EQ(HostBusRead32(VIF1_MARK), 3u);
    });
}

static unsigned int Kicker(HOSTVU *vu, unsigned int, unsigned int pc)
{
    // The packet's address comes from ITOP, so the stream must set it before MSCAL.
    HostVuXgKick(vu, vu->itop);
    return pc;
}

TEST(HostVu, XgkickSendsAPacketFromDataMemoryWrappingAtItsEnd)
{
    InFreshProcess([] {
        HostVuRegisterProgram("kicker", Kicker);
        const uint32_t tag[4] = {0x8001, 0x10000000, 14, 0}, ad[4] = {7, 0, GS_TEST_2, 0};
        // The tag fills the last quadword, so its A+D data has to be read from address 0.
        memcpy(Vu1(1023), tag, 16);
        memcpy(Vu1(0), ad, 16);
        HostTraceStart();
        Words program = Mpg("kicker", 0, 1, 0);
        program.push_back(0x040003FF); // ITOP 1023
        program.push_back(Mscal(0));
        Vif1(program);
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].unit, 1);
        EXPECT_EQ(HostGsRegisterValue(GS_TEST_2), 7u);
    });
}
