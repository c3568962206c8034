// The DMA controller and the bus around it: the source-chain walk, the end
// of a transfer at the next safe point, interrupt status and masks, handler
// chains, the scratchpad, and registers without a model.
#include "host/hostbus.h"
#include "host/hostdma.h"
#include "host/hostintc.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/bustest.h"

#include <cstring>
#include <string>

// Builds chains of tags in main memory or the scratchpad, starts them through the channel
// registers and reads the trace to see which tags were walked and what reached VIF1. Tags and data
// carry numbered MARK codes, so the numbers received give the order of transfer. With DMA enabled
// the data moves during the CHCR write, but the channel's end, its status bit and its handlers
// wait for a later safe point, and a bus access is one. Tests that depend on handlers, masks or
// pending status run in a fresh process.
enum { CNT = 1, NEXT = 2, REF = 3, REFS = 4, CALL = 5, RET = 6, END = 7, REFE = 0 };
// CHAIN_TTE is CHAIN plus 0x40, which sends the tags' upper halves along. 0x100 starts a transfer
// and reads back as set while the channel is busy.
enum { CHAIN_TTE = 0x145, CHAIN = 0x105, NORMAL = 0x101 };

// The low 16 bits are free for the number, which MarksSeen cuts out again.
static const uint32_t VIF_MARK = 0x07000000;

// A tag whose upper half holds two MARK codes numbered after it.
static void Tag(uint32_t *q, unsigned int id, unsigned int qwc, unsigned int addr, unsigned int mark)
{
    // The id goes in from bit 28 and the quadword count at the bottom: CNT with one quadword is
    // 0x10000001.
    q[0] = id << 28 | qwc;
    q[1] = addr;
    q[2] = VIF_MARK | mark;
    q[3] = VIF_MARK | (mark + 1);
}

// Data quadwords of four MARK codes each.
static void Marks(uint32_t *q, unsigned int qwc, unsigned int first)
{
    for (unsigned int i = 0; i < 4 * qwc; i++)
        q[i] = VIF_MARK | (first + i);
}

// The MARK values VIF1 received, in order.
static std::vector<unsigned int> MarksSeen()
{
    std::vector<unsigned int> marks;
    for (const HOSTTRACEENTRY &code : Traced(HOST_TRACE_VIF_CODE))
        marks.push_back(code.value & 0xFFFF);
    return marks;
}

// Tag addresses in the order the walk read them; those in the scratchpad keep bit 31 set.
static std::vector<unsigned int> TagsSeen()
{
    std::vector<unsigned int> tags;
    for (const HOSTTRACEENTRY &tag : Traced(HOST_TRACE_DMA_TAG))
        tags.push_back(tag.address);
    return tags;
}

static void Kick(int chcr, unsigned int tadr)
{
    HostBusWrite32(D1_QWC, 0);
    HostBusWrite32(D1_TADR, tadr);
    // Written last, because this write starts the transfer with the QWC and TADR already in place.
    HostBusWrite32(D1_CHCR, chcr);
}

TEST(HostDmaChain, FollowsEveryTagIdWithTheTagsUpperHalfToTheVif)
{
    MainMemory m(32);
    Tag(m.Quadword(0), CNT, 1, 0, 100);            // data follows
    Marks(m.Quadword(1), 1, 110);
    Tag(m.Quadword(2), NEXT, 1, m.AddressOf(10), 200);
    Marks(m.Quadword(3), 1, 210);
    Tag(m.Quadword(10), REF, 1, m.AddressOf(20), 300); // data at ADDR, then the next quadword
    Tag(m.Quadword(11), REFS, 1, m.AddressOf(21), 400);
    // Sends its data at quadword 13, then goes on at 24; the return address is 14, the quadword
    // after that data.
    Tag(m.Quadword(12), CALL, 1, m.AddressOf(24), 500);
    Marks(m.Quadword(13), 1, 510);
    Tag(m.Quadword(14), REFE, 1, m.AddressOf(22), 600); // ends after its data
    Tag(m.Quadword(15), END, 0, 0, 999);               // never reached
    Marks(m.Quadword(20), 1, 310);
    Marks(m.Quadword(21), 1, 410);
    Marks(m.Quadword(22), 1, 610);
    // Its own data at 25 is sent before the walk returns to 14.
    Tag(m.Quadword(24), RET, 1, 0, 700);
    Marks(m.Quadword(25), 1, 710);

    EnableDma();
    HostTraceStart();
    Kick(CHAIN_TTE, m.AddressOf(0));
    const std::vector<unsigned int> tags = {m.AddressOf(0), m.AddressOf(2), m.AddressOf(10),
                                            m.AddressOf(11), m.AddressOf(12), m.AddressOf(24),
                                            m.AddressOf(14)};
    EXPECT_EQ(TagsSeen(), tags);
    // Each tag's two codes come before its data. The 700s precede the 600s because the called tag
    // runs before the one returned to.
    const std::vector<unsigned int> marks = {
        100, 101, 110, 111, 112, 113, 200, 201, 210, 211, 212, 213, 300, 301, 310, 311, 312, 313,
        400, 401, 410, 411, 412, 413, 500, 501, 510, 511, 512, 513, 700, 701, 710, 711, 712, 713,
        600, 601, 610, 611, 612, 613};
    EXPECT_EQ(MarksSeen(), marks);
}

TEST(HostDmaChain, WithoutTagTransferOnlyTheDataReachesTheVif)
{
    MainMemory m(4);
    Tag(m.Quadword(0), END, 1, 0, 100);
    Marks(m.Quadword(1), 1, 110);
    EnableDma();
    HostTraceStart();
    Kick(CHAIN, m.AddressOf(0));
    // Marks 100 and 101, held in the tag itself, must be missing.
    EXPECT_EQ(MarksSeen(), (std::vector<unsigned int>{110, 111, 112, 113}));
}

TEST(HostDmaChain, CallsNestTwoDeepAndAThirdEndsTheTransfer)
{
    MainMemory m(16);
    Tag(m.Quadword(0), CALL, 0, m.AddressOf(4), 1);
    Tag(m.Quadword(1), END, 0, 0, 2);
    Tag(m.Quadword(4), CALL, 0, m.AddressOf(8), 3);
    Tag(m.Quadword(5), RET, 0, 0, 4);
    // The third call: returns to 1 and 5 are already open, so the walk stops after reading this
    // tag and never reaches quadword 12.
    Tag(m.Quadword(8), CALL, 0, m.AddressOf(12), 5);
    Tag(m.Quadword(12), RET, 0, 0, 6);
    EnableDma();
    HostTraceStart();
    Kick(CHAIN_TTE, m.AddressOf(0));
    EXPECT_EQ(TagsSeen(), (std::vector<unsigned int>{m.AddressOf(0), m.AddressOf(4), m.AddressOf(8)}));

    // Two deep returns through both.
    Tag(m.Quadword(8), RET, 0, 0, 5);
    // Lets the first transfer end, so that the channel is free for the second kick.
    HostSafePoint();
    HostTraceStart();
    Kick(CHAIN_TTE, m.AddressOf(0));
    // The RET at 8 goes back to 5, the quadword after the second CALL, and the RET there to 1,
    // where END stops the walk.
    EXPECT_EQ(TagsSeen(), (std::vector<unsigned int>{m.AddressOf(0), m.AddressOf(4), m.AddressOf(8),
                                                      m.AddressOf(5), m.AddressOf(1)}));
}

TEST(HostDmaChain, ARetWithNoCallOpenEndsTheChain)
{
    MainMemory m(4);
    Tag(m.Quadword(0), RET, 1, 0, 1);
    // A walk that ran on past the RET and its one data quadword would read this tag, so its
    // absence from the trace shows the stop.
    Tag(m.Quadword(2), END, 0, 0, 2);
    EnableDma();
    HostTraceStart();
    Kick(CHAIN_TTE, m.AddressOf(0));
    EXPECT_EQ(TagsSeen(), (std::vector<unsigned int>{m.AddressOf(0)}));
}

TEST(HostDmaChain, TagsAndDataMayLieInTheScratchpad)
{
    uint32_t *spr = (uint32_t *)(uintptr_t)(HOST_SCRATCHPAD + 0x100);
    MainMemory m(4);
    Tag(m.Quadword(0), NEXT, 0, 0x80000100, 1); // bit 31: the scratchpad
    Tag(spr, REF, 1, 0x80000200, 10);
    // The pointer counts 32-bit words: 0x40 words are 0x100 bytes, which makes offset 0x200, the
    // address in the REF tag.
    Marks(spr + 0x40, 1, 20);
    // One quadword on, at offset 0x110: REF has its data elsewhere, so the next tag follows it
    // directly.
    Tag(spr + 4, END, 0, 0, 30);
    EnableDma();
    HostTraceStart();
    Kick(CHAIN_TTE, m.AddressOf(0));
    EXPECT_EQ(TagsSeen(), (std::vector<unsigned int>{m.AddressOf(0), 0x80000100, 0x80000110}));
    EXPECT_EQ(MarksSeen(), (std::vector<unsigned int>{1, 2, 10, 11, 20, 21, 22, 23, 30, 31}));
}

TEST(HostDmaChain, ATagOutsideMemoryEndsTheTransferAndTheChannelStillEnds)
{
    MainMemory m(2);
    Tag(m.Quadword(0), NEXT, 0, 0x00010000, 1); // below main memory
    EnableDma();
    Kick(CHAIN_TTE, m.AddressOf(0));
    // This read is a safe point and delivers the end; a busy bit left set would keep a caller that
    // polls it waiting for ever.
    EXPECT_EQ(HostBusRead32(D1_CHCR) & 0x100, 0u);
}

TEST(HostDmaNormal, SendsQwcFromMadrAndLeavesMadrBehindIt)
{
    MainMemory m(4);
    Marks(m.Quadword(0), 2, 1);
    EnableDma();
    HostTraceStart();
    HostBusWrite32(D1_QWC, 2);
    HostBusWrite32(D1_MADR, m.AddressOf(0));
    HostBusWrite32(D1_CHCR, 0x141);
    EXPECT_EQ(MarksSeen().size(), 8u);
    // MADR has moved by 2 * 16 = 32 bytes, just past the last quadword sent.
    EXPECT_EQ(HostBusRead32(D1_MADR), m.AddressOf(2));
    EXPECT_EQ(HostBusRead32(D1_QWC), 0u);
}

TEST(HostDmaScratchpad, Channels9And8CopyToAndFromTheScratchpad)
{
    MainMemory m(4);
    for (int i = 0; i < 8; i++)
        m.Quadword(0)[i] = 0x1000 + i;
    EnableDma();
    HostBusWrite32(D9_QWC, 2);
    HostBusWrite32(D9_MADR, m.AddressOf(0));
    HostBusWrite32(D9_SADR, 0x3FF0); // wraps to the start
    HostBusWrite32(D9_CHCR, NORMAL);
    const uint32_t *spr = (const uint32_t *)(uintptr_t)HOST_SCRATCHPAD;
    // 0x3FF0 is the last quadword of the 16K: it takes words 0x1000 to 0x1003, and the second
    // quadword lands at offset 0.
    EXPECT_EQ(spr[0x3FF0 / 4], 0x1000u);
    EXPECT_EQ(spr[0], 0x1004u);

    HostBusWrite32(D8_QWC, 1);
    HostBusWrite32(D8_MADR, m.AddressOf(2));
    HostBusWrite32(D8_SADR, 0);
    HostBusWrite32(D8_CHCR, 0x100);
    // The quadword that wrapped, 0x1004 to 0x1007, has come back to main memory; this is its last
    // word.
    EXPECT_EQ(m.Quadword(2)[3], 0x1007u);
}

// A transfer without data, for tests that care only about its end. With DMA on, the walk is over
// when Kick returns and the end is still to be delivered.
static void RunEmptyChain(MainMemory &m)
{
    Tag(m.Quadword(0), END, 0, 0, 1);
    Kick(CHAIN_TTE, m.AddressOf(0));
}

TEST(HostDmaEnd, TheChannelStaysBusyUntilTheNextSafePoint)
{
    InFreshProcess([] {
        MainMemory m(1);
        uint64_t chcr, stat;
        EnableDma();
        RunEmptyChain(m);
        HostDmaRegisterRead(D1_CHCR, &chcr); // the model itself: no safe point
        HostDmaRegisterRead(D_STAT, &stat);
        EXPECT_EQ(chcr & 0x100, 0x100u);
        // Bit 1 is channel 1's status. Reading it through the bus would be a safe point and would
        // end the transfer before the check.
        EXPECT_EQ(stat & 2, 0u);
        HostSafePoint();
        HostDmaRegisterRead(D1_CHCR, &chcr);
        HostDmaRegisterRead(D_STAT, &stat);
        EXPECT_EQ(chcr & 0x100, 0u);
        EXPECT_EQ(stat & 2, 2u); // masked: stays pending
    });
}

TEST(HostDmaEnd, DStatClearsWrittenStatusBitsAndTogglesWrittenMaskBits)
{
    InFreshProcess([] {
        MainMemory m(1);
        EnableDma();
        RunEmptyChain(m);
        EXPECT_EQ(HostBusRead32(D_STAT), 0x2u);
        // The low half clears status bit 1 and the high half flips channel 1's mask bit from 0 to
        // 1, leaving 0x20000.
        HostBusWrite32(D_STAT, 0x20002);
        EXPECT_EQ(HostBusRead32(D_STAT), 0x20000u);
        // Writing the same mask bit again flips it back to 0.
        HostBusWrite32(D_STAT, 0x20000);
        EXPECT_EQ(HostBusRead32(D_STAT), 0u);
    });
}

// A fresh process is needed here, since D_CTRL stays on once another test has enabled it.
TEST(HostDmaEnd, AStartWaitsWhileDCtrlHoldsDmaOff)
{
    InFreshProcess([] {
        MainMemory m(2);
        Tag(m.Quadword(0), END, 0, 0, 1);
        HostTraceStart();
        Kick(CHAIN_TTE, m.AddressOf(0));
        EXPECT_EQ(HostBusRead32(D1_CHCR) & 0x100, 0x100u);
        EXPECT_TRUE(TagsSeen().empty());
        // The write to D_CTRL releases the waiting start by itself, with no second kick.
        EnableDma();
        EXPECT_EQ(TagsSeen().size(), 1u);
        EXPECT_EQ(HostBusRead32(D1_CHCR) & 0x100, 0u);
    });
}

// The handlers are lambdas without captures, so they log through a static.
static std::string calls;

TEST(HostInterrupts, HandlersOfAnUnmaskedChannelRunInTheirOrderOnceAtTheNextSafePoint)
{
    InFreshProcess([] {
        MainMemory m(1);
        HostAddDmacHandler(1, [](int ch) { calls += "b" + std::to_string(ch); return 0; }, -1);
        // Position 0 puts a handler at the front and -1 at the back: b, then a before it, then c
        // behind, which gives a, b, c. Its return of 1 does not keep the others from running.
        HostAddDmacHandler(1, [](int ch) { calls += "a" + std::to_string(ch); return 1; }, 0);
        HostAddDmacHandler(1, [](int) { calls += "c"; return 0; }, -1);
        HostEnableDmac(1);
        EnableDma();
        HostTraceStart();
        RunEmptyChain(m);
        EXPECT_EQ(calls, "");
        HostSafePoint();
        // The second safe point shows that a delivered interrupt is not delivered again.
        HostSafePoint();
        EXPECT_EQ(calls, "a1b1c");
        EXPECT_EQ(HostBusRead32(D_STAT), 0x20000u); // acknowledged
        // One entry for the interrupt, however many handlers it ran.
        std::vector<HOSTTRACEENTRY> delivered = Traced(HOST_TRACE_INTERRUPT);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].unit, HOST_TRACE_DMAC);
        EXPECT_EQ(delivered[0].address, 1u);
    });
}

static MainMemory *second_chain;

TEST(HostInterrupts, ASafePointInsideAHandlerDeliversNothing)
{
    InFreshProcess([] {
        MainMemory m(1), n(1);
        second_chain = &n;
        HostAddDmacHandler(1, [](int) {
            calls += "[";
            RunEmptyChain(*second_chain); // its end waits for a safe point outside
            // A safe point outside a handler would deliver the end of the chain just started; here
            // that would nest a second "[" before the "]".
            HostBusRead32(D_STAT);
            calls += "]";
            return 0;
        }, 0);
        HostEnableDmac(1);
        EnableDma();
        RunEmptyChain(m);
        HostSafePoint();
        EXPECT_EQ(calls, "[]");
        HostSafePoint();
        // Each run of the handler starts another chain, so each safe point outside adds exactly
        // one pair.
        EXPECT_EQ(calls, "[][]");
    });
}

TEST(HostInterrupts, ARaisedCauseWaitsInIStatUntilUnmasked)
{
    InFreshProcess([] {
        HostAddIntcHandler(INTC_VBLANK_END, [](int cause) { calls += std::to_string(cause); return 1; }, -1);
        HostRaiseIntc(INTC_VBLANK_END);
        HostSafePoint();
        EXPECT_EQ(calls, "");
        // The cause number is the bit number: cause 3 shows as 8.
        EXPECT_EQ(HostBusRead32(I_STAT), 1u << INTC_VBLANK_END);
        HostEnableIntc(INTC_VBLANK_END);
        HostSafePoint();
        EXPECT_EQ(calls, "3");
        EXPECT_EQ(HostBusRead32(I_STAT), 0u);
        HostBusWrite32(I_MASK, 1u << INTC_VBLANK_END); // toggles it off
        HostRaiseIntc(INTC_VBLANK_END);
        HostSafePoint();
        EXPECT_EQ(calls, "3");
        // Writing the bit drops the pending cause without running its handler.
        HostBusWrite32(I_STAT, 1u << INTC_VBLANK_END);
        EXPECT_EQ(HostBusRead32(I_STAT), 0u);
    });
}

static uint64_t timer_register;
static int hook_calls;

TEST(HostBus, RoutesToMappedDevicesAndKeepsUnclaimedRegistersAsWritten)
{
    InFreshProcess([] {
        const HOSTDEVICE timer = {
            T0_COUNT, T0_COUNT + 0x40,
            [](unsigned int address, uint64_t *value) {
                *value = timer_register;
                // The value is filled in for any address, but 0 tells the bus that the register is
                // not claimed, so T0_MODE reads back the 0x83 the bus kept.
                return address == T0_COUNT ? 1 : 0;
            },
            [](unsigned int address, uint64_t value) {
                if (address != T0_COUNT)
                    return 0;
                // Stores one more than was written, so reading 42 after writing 41 proves that the
                // device answered and not the bus's own copy.
                timer_register = value + 1;
                return 1;
            },
        };
        HostBusMapDevice(&timer);
        HostBusAddSafePointHook([] { hook_calls++; });
        HostTraceStart();
        HostBusWrite32(T0_COUNT, 41);
        HostBusWrite32(T0_MODE, 0x83); // in the range, not claimed
        HostBusWrite64(0x10001234, 0x123456789ull);
        EXPECT_EQ(HostBusRead32(T0_COUNT), 42u);
        EXPECT_EQ(HostBusRead32(T0_MODE), 0x83u);
        EXPECT_EQ(HostBusRead64(0x10001234), 0x123456789ull);
        // The 64-bit value is kept under its own address alone: four bytes on, the read gives 0
        // and not its upper half, 1.
        EXPECT_EQ(HostBusRead32(0x10001238), 0u);
        // Three writes and four reads, each a safe point that runs the hook once.
        EXPECT_EQ(hook_calls, 7);
        std::vector<HOSTTRACEENTRY> reads = Traced(HOST_TRACE_READ), writes = Traced(HOST_TRACE_WRITE);
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[2].address, 0x10001234u);
        // For bus accesses the unit is the width in bytes.
        EXPECT_EQ(writes[2].unit, 8);
        EXPECT_EQ(writes[2].value, 0x123456789ull);
        ASSERT_EQ(reads.size(), 4u);
        EXPECT_EQ(reads[0].value, 42u);
        EXPECT_EQ(reads[0].unit, 4);
    });
}
