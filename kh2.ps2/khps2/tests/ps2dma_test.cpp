// Kicks, status polls and the chain sum, and the chain decoders' lines and
// halts.
#include "host/testsupport/consoletest.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

// Checks the DMA kicks, the status polls, the chain sum and the chain decoders by running them on
// small chains built in local arrays. What they leave behind is then compared: traced register
// writes, flags, sums, console text or a HostHalted exception. Kick tests restart the host trace,
// make the call and read the trace back through Writes(). Decoder tests set debug_dma_level, open
// a ConsoleCapture before the call and filter its text through DecoderLines(), while Line() and
// At() build the text expected. The debug globals outlive a call, so a test sets the level it
// needs before decoding.
typedef struct Access {
    unsigned int address, value;
    // EXPECT_EQ on whole vectors of Access needs this; it makes order and length part of the
    // comparison as well as the values.
    bool operator==(const Access &) const = default;
} Access;

// GoogleTest finds this by the argument's type and uses it in failure messages, so addresses and
// values print in hex instead of as raw bytes.
static void PrintTo(const Access &a, std::ostream *out)
{
    *out << std::hex << a.address << " = " << a.value;
}

static std::vector<Access> Writes()
{
    // Keeps the trace order and drops entries that are not writes; the value is cut to the 32 bits
    // a register list holds.
    std::vector<Access> writes;
    for (const HOSTTRACEENTRY &write : Traced(HOST_TRACE_WRITE))
        writes.push_back({write.address, (unsigned int)write.value});
    return writes;
}

CONSOLE_TEST(DmaKicks, WriteTheChannelRegistersInTheirOrder)
{
    InFreshProcess([] {
        StartPlatform();
        alignas(16) unsigned int chain[4], data[8] = {};
        // An END tag with QWC 0 is a complete chain by itself, so a chain kick has something valid
        // to run and nothing to transfer. The zeroed data words read as VIF NOPs.
        vpDmaTag_End(chain);
        // The 0x20000000 bit is put on the pointers passed in but is absent from the MADR and TADR
        // values expected, so the kicks must strip it. Scratchpad pointers are reduced likewise:
        // 0x70000100 becomes SADR 0x100.
        const unsigned int c = Address(chain), d = Address(data), uncached = 0x20000000;
        const void *uncached_data = (const void *)(uintptr_t)(d | uncached);
        const struct {
            const char *name;
            std::function<void()> kick;
            // Counts and addresses come first, then D_STAT with the bit of the channel's own
            // number, then CHCR. Channel 1 writes 1 << 1 = 2 and channel 9 writes 1 << 9 = 0x200.
            // CHCR has to be last because it starts the transfer, which would otherwise run with
            // stale registers.
            std::vector<Access> writes;
        } cases[] = {
            {"VU0_DmaWrite", [&] { VU0_DmaWrite(chain); },
             {{D0_QWC, 0}, {D0_TADR, c}, {D_STAT, 1}, {D0_CHCR, 0x145}}},
            {"VU1_DmaWrite", [&] { VU1_DmaWrite(chain); },
             {{D1_QWC, 0}, {D1_TADR, c}, {D_STAT, 2}, {D1_CHCR, 0x145}}},
            {"VU1_DmaWriteN", [&] { VU1_DmaWriteN(uncached_data, 2); },
             {{D1_QWC, 2}, {D1_MADR, d}, {D_STAT, 2}, {D1_CHCR, 0x141}}},
            {"VU1_DmaRead", [&] { VU1_DmaRead(uncached_data, 1); },
             {{D1_QWC, 0}, {D1_TADR, d}, {D_STAT, 2}, {D1_CHCR, 0x141}}},
            {"SPR_DmaWriteN", [&] { SPR_DmaWriteN((void *)0x70000100, uncached_data, 2); },
             {{D9_QWC, 2}, {D9_MADR, d}, {D9_SADR, 0x100}, {D_STAT, 0x200}, {D9_CHCR, 0x101}}},
            {"SPR_DmaReadN", [&] { SPR_DmaReadN(data, (void *)0x70000200, 1); },
             {{D8_QWC, 1}, {D8_MADR, d}, {D8_SADR, 0x200}, {D_STAT, 0x100}, {D8_CHCR, 0x100}}},
            {"GS_DmaWriteN", [&] { GS_DmaWriteN(uncached_data, 1); },
             {{D2_QWC, 1}, {D2_MADR, d}, {D_STAT, 4}, {D2_CHCR, 0x101}}},
            {"GS_DmaWrite", [&] { GS_DmaWrite((const void *)(uintptr_t)(c | uncached)); },
             {{D2_QWC, 0}, {D2_TADR, c}, {D_STAT, 4}, {D2_CHCR, 0x105}}},
        };
        for (const auto &test : cases) {
            // Restarting the trace here leaves Writes() with the current kick's writes, so a case
            // is not compared with those of the cases before it.
            HostTraceStart();
            test.kick();
            EXPECT_EQ(Writes(), test.writes) << test.name;
        }
        // The remembered pointer is the one passed in, 0x20000000 bit included, unlike the
        // stripped address that went to D1_MADR.
        EXPECT_EQ(vu1_last_write, (const void *)uncached_data) << "VU1_DmaWriteN remembers its block";
    });
}

CONSOLE_TEST(DmaKicks, TheVu1FlagRunsFromTheKickToTheEndInterrupt)
{
    InFreshProcess([] {
        StartPlatform();
        alignas(16) unsigned int chain[4];
        vpDmaTag_End(chain);
        HostTraceStart();
        VU1_DmaWrite(chain);
        EXPECT_EQ(vu1_dma_status, 1);
        EXPECT_EQ(vu1_last_write, (const void *)chain);
        // The flag still reads 1 straight after the kick. The end interrupt has been handled by
        // the time the poll reads D1_CHCR, so the poll finds both flag and channel idle and gives
        // 0.
        EXPECT_EQ(VU1_DmaGetStatus(), 0);
        int count;
        const HOSTTRACEENTRY *trace = HostTraceEntries(&count);
        // The entries are indexed back from the end, so a shorter trace must stop the test here
        // rather than read before the array.
        ASSERT_GE(count, 3);
        EXPECT_EQ(trace[count - 3].kind, HOST_TRACE_INTERRUPT);   // after the last write
        EXPECT_EQ(trace[count - 2].address, (unsigned)T1_COUNT);  // the handler ends timing slot 1
        EXPECT_EQ(trace[count - 1].address, (unsigned)D1_CHCR);   // the poll's read
    });
}

CONSOLE_TEST(DmaKicks, ABusyWaitOnTheStatusEnds)
{
    InFreshProcess([] {
        StartPlatform();
        alignas(16) unsigned int first[4], second[4];
        vpDmaTag_End(first);
        vpDmaTag_End(second);
        HostTraceStart();
        VU1_DmaWrite(first);
        VU1_DmaWrite(second); // waits for the first
        // Ends only if completion of the second chain arrives while the loop does nothing but
        // poll; without that the test would hang here.
        while (VU1_DmaGetStatus())
            ;
        // Each chain is a lone END tag, so two tags in the trace mean both chains ran, and the
        // second entry shows the order.
        std::vector<HOSTTRACEENTRY> tags = Traced(HOST_TRACE_DMA_TAG);
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_EQ(tags[1].address, Address(second));
        EXPECT_EQ(VU1_DmaGetStatusI(), 0);
    });
}

CONSOLE_TEST(DmaKicks, PollingWhileTheChannelRunsWithoutTheFlagHalts)
{
    InFreshProcess([] {
        // DMA held off: the block sent by VU1_DmaWriteN stays on the channel.
        alignas(16) unsigned int data[4] = {};
        ConsoleCapture console;
        VU1_DmaWriteN(data, 1);
        // The channel is busy but vu1_dma_status was not raised by VU1_DmaWriteN. The poll treats
        // that combination as an error and halts instead of returning a status.
        EXPECT_THROW(VU1_DmaGetStatus(), HostHalted);
        EXPECT_NE(console.Text().find(" : bad status\n"), std::string::npos) << console.Text();
    });
}

// Reference sum for CrcChain: two 64-bit halves a quadword, low word first, added with wraparound
// at 64 bits. One quadword gives (q[0] | q[1] << 32) + (q[2] | q[3] << 32).
static uint64_t Halves(const unsigned int *q, int qwords)
{
    uint64_t sum = 0;
    for (int i = 0; i < 2 * qwords; i++)
        sum += q[2 * i] | (uint64_t)q[2 * i + 1] << 32;
    return sum;
}

CONSOLE_TEST(CrcChain, SumsEveryTagAndTheQuadwordsItTransfers)
{
    alignas(16) unsigned int m[4 * 24];
    // The 96 words all differ, so a quadword that is skipped, counted twice or taken from the
    // wrong place changes the sum.
    for (int i = 0; i < 4 * 24; i++)
        m[i] = 0x89ABCDEF + 0x01010101 * i; // halves that overflow when added
    unsigned int *q = m;
    auto Q = [&](int i) { return q + 4 * i; };

    vpDmaTag_Set(Q(0), 1, DMATAG_CNT, nullptr);
    vpDmaTag_Set(Q(2), 0, DMATAG_END, nullptr);
    // The CNT tag is quadword 0, its data quadword 1, and the END tag follows at quadword 2: three
    // in a row.
    uint64_t expected = Halves(Q(0), 3);
    EXPECT_EQ(CrcChain(Q(0), 0), expected);
    EXPECT_EQ(CrcChain(Q(0), 1), expected);
    EXPECT_EQ(CrcChain(nullptr, 1), 0u);

    // REF data at its address; CALL and RET through a subroutine.
    vpDmaTag_Set(Q(0), 2, DMATAG_REF, Q(20));
    vpDmaTag_Set(Q(1), 1, DMATAG_CALL, Q(10));
    vpDmaTag_Set(Q(3), 0, DMATAG_END, nullptr);
    vpDmaTag_Set(Q(10), 1, DMATAG_RET, nullptr);
    // In walking order: the REF tag at 0, its data at 20 and 21, then the CALL tag at 1 with its
    // data at 2, the RET tag at 10 with its data at 11, and back to the END at 3. The return point
    // is after the CALL's data, which is why quadwords 1 to 3 can be summed as one run.
    expected = Halves(Q(0), 1) + Halves(Q(20), 2) + Halves(Q(1), 3) + Halves(Q(10), 2);
    EXPECT_EQ(CrcChain(Q(0), 0), expected);

    // A RET with no CALL open ends the sum.
    vpDmaTag_Set(Q(0), 1, DMATAG_RET, nullptr);
    // The RET's own quadword of data still counts: tag plus one makes two.
    EXPECT_EQ(CrcChain(Q(0), 0), Halves(Q(0), 2));

    // Five CALLs deep: the fifth ends the sum with its own tag counted.
    for (int i = 0; i < 5; i++)
        vpDmaTag_Set(Q(i), 0, DMATAG_CALL, Q(i + 1));
    // Four open calls are accepted and the fifth stops the sum without a halt, so the tag at
    // quadword 5 is not reached. TagWalk has a smaller limit, two.
    EXPECT_EQ(CrcChain(Q(0), 0), Halves(Q(0), 5));
}

// The debug messages of the decoders, each line's text after "ps2dma(n) : ".
static std::vector<std::string> DecoderLines(const std::string &text, const char *reporter = "KhDebugMsg")
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The reporter name separates listing and warning lines (KhDebugMsg) from the message printed
    // before a halt (KhError). The number inside the parentheses is left unmatched.
    const std::string from = std::string(reporter) + " - ps2dma(";
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find(from);
        if (start == std::string::npos)
            continue;
        // getline removes the line feed only, so a carriage return before it would spoil the
        // comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cuts at the first " : " after the reporter, so a later one, as in "TAG CNT : QWC 2",
        // stays. Leading spaces are kept too, because they show the call depth.
        lines.push_back(line.substr(line.find(" : ", start) + 3));
    }
    return lines;
}

static std::string Line(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The decoders print addresses in decimal with %08d, which takes an int.
static int At(const void *p) { return (int)Address(p); }

static const unsigned int VIF_NOP = 0, VIF_DIRECT = 0x50000000;

// CNT (QWC 2; NOP and DIRECT n) with two quadwords, then END.
static unsigned int *DirectChain(unsigned int *m, unsigned int direct)
{
    // The tag takes words 0 and 1, the two VIF codes words 2 and 3, and the data words 4 to 11.
    // Closing at p + 8 sets QWC to 2, and the END tag lands at word 12. A direct count of 2
    // therefore fits the packet exactly.
    unsigned int *p = vpDmaTag_CntEx(m, VIF_NOP, VIF_DIRECT | direct);
    p = vpDmaTag_Close(p + 8);
    vpDmaTag_End(p);
    return m;
}

CONSOLE_TEST(TagWalk, AGoodChainListsItsTagsAndVifCodesAndPasses)
{
    alignas(16) unsigned int m[16];
    DirectChain(m, 2);
    debug_dma_level = 1;
    ConsoleCapture console;
    TagWalk(m, VifTagWalk);
    // A tag is listed first and then its two VIF codes. The DIRECT moves the decoder past its 8
    // data words, so they are not taken for codes.
    EXPECT_EQ(DecoderLines(console.Text()),
              (std::vector<std::string>{
                  Line("%08d TAG CNT : QWC 2 NEXT 00000000 MK 0 (unknown)", At(m)),
                  Line("%08d VT NOP", At(m + 2)), Line("%08d VT DIRECT 2", At(m + 3)),
                  Line("%08d TAG END : QWC 0 NEXT 00000000 MK 0 (unknown)", At(m + 12)),
                  Line("%08d VT NOP", At(m + 14)), Line("%08d VT NOP", At(m + 15))}));
}

CONSOLE_TEST(TagWalk, AVifLengthPastThePacketHaltsEvenWhenSilent)
{
    alignas(16) unsigned int m[16];
    // DIRECT 3 claims 12 data words where the CNT packet holds 8, so decoding runs past the
    // packet's end.
    DirectChain(m, 3);
    for (int level : {0, 1}) {
        debug_dma_level = level;
        ConsoleCapture console;
        EXPECT_THROW(TagWalk(m, VifTagWalk), HostHalted);
        EXPECT_EQ(DecoderLines(console.Text(), "KhError"),
                  std::vector<std::string>{"VIF code decoded length does not match dmatag length"});
        // At level 1 the CNT tag, the NOP and the DIRECT are listed before the length check halts.
        // Level 0 drops those three lines, but the check and its error remain.
        EXPECT_EQ(DecoderLines(console.Text()).size(), level ? 3u : 0u);
    }
}

CONSOLE_TEST(TagWalk, CallsGoTwoDeepAndARetWithoutACallEndsTheWalk)
{
    alignas(16) unsigned int m[4 * 8] = {};
    vpDmaTag_Call(m, m + 8);
    vpDmaTag_Call(m + 8, m + 16);
    vpDmaTag_Call(m + 16, m + 24);
    vpDmaTag_End(m + 24);
    debug_dma_level = 1;
    {
        ConsoleCapture console;
        TagWalk(m, VifTagDummy);
        std::vector<std::string> lines = DecoderLines(console.Text());
        // Three CALL tags and the overflow message. The third CALL is listed, at eight spaces for
        // depth two, before the walk finds no room for its return address; the END is not reached
        // and nothing halts.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], Line("        %08d TAG CALL: QWC 0 NEXT %08d MK 0 (unknown)", At(m + 16), At(m + 24)));
        EXPECT_EQ(lines[3], "***** Stack overflow ******");
    }
    // Now the walk goes m, m + 8, m + 16, then returns to m + 12 and to m + 4. The indent drops by
    // four spaces at each return, and the RET at m + 4 has no call left to close.
    vpDmaTag_Ret(m + 16);
    vpDmaTag_Ret(m + 12);
    vpDmaTag_Ret(m + 4);
    {
        ConsoleCapture console;
        TagWalk(m, VifTagDummy);
        std::vector<std::string> lines = DecoderLines(console.Text());
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[3], Line("    %08d TAG RET : QWC 0 NEXT 00000000 MK 0 (unknown)", At(m + 12)));
        EXPECT_EQ(lines[4], Line("%08d TAG RET : QWC 0 NEXT 00000000 MK 0 (unknown)", At(m + 4)));
        EXPECT_EQ(lines[5], "***** Stack underflow ******");
    }
}

CONSOLE_TEST(TagWalk, ASuppressedPacketShowsItsTagOnlyAndSuppressesWhatItCalls)
{
    alignas(16) unsigned int m[4 * 8] = {};
    vpDmaTag_CallEx(m, m + 8, VIF_NOP, VIF_NOP);
    // The mark is held from bit 16 of the tag's first word. Mark 4 suppresses the VIF code lines
    // of this packet, though the CALL is still followed.
    m[0] |= 4 << 16; // GEOMCALL
    vpDmaTag_EndEx(m + 4, VIF_NOP, VIF_NOP);
    m[4] |= 30 << 16; // no such mark
    vpDmaTag_RetEx(m + 8, VIF_NOP, VIF_NOP);
    debug_dma_level = 1;
    ConsoleCapture console;
    TagWalk(m, VifTagWalk);
    // The RET has mark 0 yet is suppressed, since it inherits that from its caller. Back at depth
    // zero the END lists its VIF codes again.
    EXPECT_EQ(DecoderLines(console.Text()),
              (std::vector<std::string>{
                  Line("%08d TAG CALL: QWC 0 NEXT %08d MK 4 (GEOMCALL)<suppressed>", At(m), At(m + 8)),
                  Line("    %08d TAG RET : QWC 0 NEXT 00000000 MK 0 (unknown)<suppressed>", At(m + 8)),
                  Line("%08d TAG END : QWC 0 NEXT 00000000 MK 30 (unknown)", At(m + 4)),
                  Line("%08d VT NOP", At(m + 6)), Line("%08d VT NOP", At(m + 7))}));
}

CONSOLE_TEST(TagWalk, ReportsBadTagsAndHaltsOnTheOnesItCannotFollow)
{
    alignas(16) unsigned int m[4 * 4];
    // Level 0 silences the listing, not the reports of bad tags, so the expected lines hold the
    // reports alone.
    debug_dma_level = 0;
    {
        ConsoleCapture console;
        TagWalk(nullptr, VifTagDummy);
        EXPECT_EQ(DecoderLines(console.Text()), std::vector<std::string>{"Duff frame pointer"});
    }
    // m + 9 is four bytes past a quadword boundary. For a REF that is only where the data lies,
    // and the next tag is still at m + 4. For a NEXT it is where the next tag would be, so the
    // walk has to halt.
    vpDmaTag_Ref(m, m + 9); // misaligned data: reported, the walk goes on
    vpDmaTag_Next(m + 4, m + 9);
    {
        ConsoleCapture console;
        EXPECT_THROW(TagWalk(m, VifTagDummy), HostHalted);
        EXPECT_EQ(DecoderLines(console.Text()), std::vector<std::string>{"** Misaligned DMATAG reference **"});
        EXPECT_EQ(DecoderLines(console.Text(), "KhError"), std::vector<std::string>{"** Misaligned DMATAG **"});
    }
    vpDmaTag_End(m);
    // The decoder takes the ID from the top four bits, so END's 7 plus the IRQ bit's 8 gives 15,
    // which matches no tag.
    m[0] |= 0x80000000; // IRQ: ID 15
    ConsoleCapture console;
    EXPECT_THROW(TagWalk(m, VifTagDummy), HostHalted);
    EXPECT_EQ(DecoderLines(console.Text(), "KhError"), std::vector<std::string>{"Unknown tag id"});
}

CONSOLE_TEST(VTDecode, EachCodeHasItsLineAndSkipsItsData)
{
    alignas(16) static unsigned int code[1 + 1024];
    // The data words count up from 1, so the STMASK, STROW and STCOL lines show which words were
    // read.
    for (unsigned int i = 1; i <= 1024; i++)
        code[i] = i;
    const struct {
        unsigned int code;
        // MPG data is two words a unit: 3 gives 1 + 6 = 7, and a count of 0 stands for 256, giving
        // 513. DIRECT is four words a unit, and there 0 means none. UNPACK data is rounded up to
        // whole words: five V3-16 are 30 bytes, so 8 words and 9 with the code. V4-32 with count 0
        // gives 1025, the size of the array.
        int words; // moved past, the code included
        // The code's top bit does not change the decoding: 0x94 prints as MSCAL. An UNPACK address
        // is the low ten bits, so 0xC005 gives 5, and the two highest bits of that half print as R
        // and (U).
        const char *text; // after the address; null for no line
    } cases[] = {
        {0x00000000, 1, " VT NOP"},
        {0x01000104, 1, " VT STCYCL(1,4)"},
        {0x02000180, 1, " VT OFFSET"},
        {0x03000100, 1, " VT BASE"},
        {0x04000010, 1, " VT ITOP"},
        {0x05000001, 1, " VT STMOD"},
        {0x06008000, 1, " VT MSKPATH3"},
        {0x07001234, 1, " VT MARK"},
        {0x10000000, 1, " VT FLUSHE"},
        {0x11000000, 1, " VT FLUSH"},
        {0x13000000, 1, " VT FLUSHA"},
        {0x94000302, 1, " VT MSCAL(00000302)"},
        {0x15000300, 1, " VT MSCALF(00000300)"},
        {0x17000000, 1, " VT MSCNT"},
        {0x20000000, 2, " VT STMASK 00000001"},
        {0x30000000, 5, " VT STROW 00000001 00000002 00000003 00000004"},
        {0x31000000, 5, " VT STCOL 00000001 00000002 00000003 00000004"},
        {0x4A030300, 7, " VT MPG(768,3)"},
        {0x4A000000, 513, " VT MPG(0,0)"},
        {0x50000000, 1, " VT DIRECT 0"},
        {0x51000002, 9, " VT DIRECT HL 2"},
        {0x6C00C005, 1025, " VT UNPACKR(U) V4-32 256 to 5"},
        {0x62030000, 2, " VT UNPACK S-8 3 to 0"},
        {0x69050010, 9, " VT UNPACK V3-16 5 to 16"},
        {0x7F0103FF, 2, " VT UNPACK V4-5 1 to 1023"},
        {0x63010000, 1, nullptr},
    };
    debug_dma_level = 1;
    for (const auto &test : cases) {
        code[0] = test.code;
        ConsoleCapture console;
        EXPECT_EQ(VTDecode(code, "  "), code + test.words) << std::hex << test.code;
        std::vector<std::string> expected;
        if (test.text)
            expected.push_back(Line("  %08d%s", At(code), test.text));
        EXPECT_EQ(DecoderLines(console.Text()), expected) << std::hex << test.code;
    }
    code[0] = 0x08000001;
    ConsoleCapture console;
    // An unknown code has no known length, so the next code cannot be found and the decoder halts.
    // The message prints the code in decimal, 134217729 here.
    EXPECT_THROW(VTDecode(code, "  "), HostHalted);
    EXPECT_EQ(DecoderLines(console.Text(), "KhError"),
              std::vector<std::string>{Line("  %08d Unknown Viftag (%08d)- stopping decode", At(code), 0x08000001)});
}

CONSOLE_TEST(VTDecode, DirectDataIsDumpedAtLevel5AndDecodedFrom7)
{
    alignas(16) unsigned int m[4 * 12] = {};
    unsigned int *p = vpDmaTag_CntEx(m, VIF_NOP, VIF_DIRECT);
    // Remembers where the DIRECT code is, written with a count of 0. vtCloseDirect fills in the
    // count later, so it must come after the last GIF packet and before the DMA tag is closed.
    vtBeginDirect(m + 3, 0);
    p = gsBeginGifPacket(p, 0, 0, 1, 6, GIF_PACKED, 2, 14, 1);
    // Register 14 takes an address and data: 0x4C in the third word selects FRAME_1 and the first
    // two words are its value. The second quadword goes to register 1, RGBAQ.
    const unsigned int writes[2][4] = {{0x11, 0x22, 0x4C, 0}, {1, 2, 3, 4}};
    for (const auto &w : writes)
        for (unsigned int word : w)
            *p++ = word;
    p = gsCloseGifPacket(p);
    p = gsBeginGifPacket(p, 0, 0, 0, 0, GIF_REGLIST, 1, 0);
    const unsigned int reglist[4] = {5, 6, 0x99, 0};
    for (unsigned int word : reglist)
        *p++ = word;
    // Closing two words early leaves 5 and 6 as the one register. The words 0x99 and 0 only fill
    // the quadword, and p is moved past them so that the next GIF tag is aligned.
    p = gsCloseGifPacket(p - 2); // one register: half a quadword
    p += 2;
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_IMAGE, 0);
    p = gsCloseGifPacket(p + 8);
    vpDmaTag_Close(vtCloseDirect(p));

    debug_dma_level = 5;
    {
        ConsoleCapture console;
        VTDecode(m + 3, "");
        std::vector<std::string> lines = DecoderLines(console.Text());
        // One line for the code and eight for its quadwords: 3 for the PACKED packet, 2 for
        // REGLIST and 3 for IMAGE, tags included.
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0], Line("%08d VT DIRECT 8", At(m + 3)));
        // Words print highest first. The 1e holds the two register numbers, 14 in the low four
        // bits and 1 above it.
        EXPECT_EQ(lines[1], "  0 - 00000000 0000001e 20034000 00000001");
        EXPECT_EQ(lines[8], "  7 - 00000000 00000000 00000000 00000000");
    }
    debug_dma_level = 7;
    ConsoleCapture console;
    VTDecode(m + 3, "");
    EXPECT_EQ(DecoderLines(console.Text()),
              (std::vector<std::string>{
                  Line("%08d VT DIRECT 8", At(m + 3)),
                  "    Giftag(PACKED,QWC=2,PRIM 00000006)",
                  "    [r]GS FRAME_1    00000022 00000011",
                  "    [p]GS RGBAQ      00000004 00000003 00000002 00000001",
                  "Giftag(REGLIST,QWC=1)",
                  "    [r]GS **UNKNOWN** 00000006 00000005",
                  "    Giftag(IMAGE,QWC=2)"}));
}

CONSOLE_TEST(VTDecode, TheVu1PollWalksTheLastChainWhenAskedOnce)
{
    InFreshProcess([] {
        StartPlatform();
        alignas(16) unsigned int m[16];
        DirectChain(m, 2);
        VU1_DmaWrite(m);
        debug_dma_level = 1;
        // Asks for one walk. The poll takes the chain from the last kick, lists it and clears the
        // request, so a loop of polls does not print the chain again and again.
        debug_dma_list = 1;
        ConsoleCapture console;
        EXPECT_EQ(VU1_DmaGetStatus(), 0);
        EXPECT_EQ(debug_dma_list, 0);
        EXPECT_EQ(DecoderLines(console.Text()).size(), 6u);
    });
}
