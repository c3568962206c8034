// The scan-line clock: the stepped clock, fields and their V-blanks, the
// V-sync wait, and the timers on the bus.
#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostintc.h"
#include "host/testsupport/consoletest.h"

#include <string>
#include <vector>

// Compares the V-blank interrupts that arrive, each with its scan line, against lines worked out
// by hand. WatchBlanks selects the stepped clock and attaches Record to both causes; the tests
// then move the clock by safe points, jumps or V-sync waits and check the shared event list. Tests
// that set a video standard run in a fresh process, because the clock, handlers and masks are
// process-wide.
typedef struct BlankEvent {
    int cause;
    unsigned long long line;
    bool operator==(const BlankEvent &) const = default;
} BlankEvent;

// GoogleTest finds this by argument lookup and uses it in failure messages, which would otherwise
// show raw bytes.
static void PrintTo(const BlankEvent &e, std::ostream *out)
{
    *out << (e.cause == INTC_VBLANK_START ? "start" : "end") << " at " << e.line;
}

static std::vector<BlankEvent> events;

static int Record(int cause)
{
    events.push_back({cause, HostClockLine()});
    return 1;
}

// The stepped clock and handlers that record each blank's start and end.
static void WatchBlanks(void)
{
    HostClockUse(HOST_CLOCK_STEPPED);
    for (int cause : {INTC_VBLANK_START, INTC_VBLANK_END}) {
        HostAddIntcHandler(cause, Record, -1);
        HostEnableIntc(cause);
    }
}

TEST(HostClock, EverySafePointIsOneHBlankOnTheSteppedClockAndTheTimersCountThem)
{
    HostClockUse(HOST_CLOCK_STEPPED);
    EXPECT_EQ(HostClockLine(), 0u);
    HostSafePoint();
    HostSafePoint();
    EXPECT_EQ(HostClockLine(), 2u);
    HostClockAdvance(10);
    EXPECT_EQ(HostClockLine(), 12u);
    HostBusWrite32(T1_MODE, 0x83);
    HostBusWrite32(T1_COUNT, 65534);
    // Each bus access moves the clock one line before it takes effect, so the first read after
    // writing 65534 gives 65535 and the next wraps to 0.
    EXPECT_EQ(HostBusRead32(T1_COUNT), 65535u) << "the read is a safe point";
    EXPECT_EQ(HostBusRead32(T1_COUNT), 0u) << "16 bits";
    EXPECT_EQ(HostBusRead32(T1_MODE), 0x83u);
    HostBusWrite32(T1_MODE, 0x03); // counting off
    unsigned int stopped = HostBusRead32(T1_COUNT);
    // Both reads still move the clock, so equal values show that the timer itself has stopped.
    EXPECT_EQ(HostBusRead32(T1_COUNT), stopped);
    HostBusWrite32(T1_COMP, 77); // not modelled: kept as written
    EXPECT_EQ(HostBusRead32(T1_COMP), 77u);
}

TEST(HostClock, ThereAreNoBlanksBeforeTheOutputStandardIsSet)
{
    InFreshProcess([] {
        WatchBlanks();
        // Longer than four NTSC fields (1050 lines) or three PAL fields (937), so a blank would
        // have shown up.
        for (int i = 0; i < 1200; i++)
            HostSafePoint();
        EXPECT_EQ(HostClockWaitVBlank(), 0);
        EXPECT_TRUE(events.empty());
    });
}

TEST(HostClock, FieldsAlternateInLengthAndEachBlankEndsTwentyTwoLinesIn)
{
    InFreshProcess([] {
        WatchBlanks();
        const struct {
            int standard;
            unsigned long long first, second; // field lengths
        } cases[] = {{HOST_VIDEO_NTSC, 262, 263}, {HOST_VIDEO_PAL, 312, 313}};
        for (const auto &c : cases) {
            events.clear();
            HostClockSetVideoStandard(c.standard);
            // Field 0 begins on the line after the one where the standard is set.
            unsigned long long base = HostClockLine() + 1;
            // Two long-short pairs and 30 lines more: for NTSC the fifth blank starts at base +
            // 1050 and ends at 1072, inside the 1080 lines run.
            while (HostClockLine() < base + 2 * (c.first + c.second) + 30)
                HostSafePoint();
            std::vector<BlankEvent> expected;
            for (unsigned long long start : {base, base + c.first, base + c.first + c.second,
                                             base + 2 * c.first + c.second, base + 2 * (c.first + c.second)}) {
                expected.push_back({INTC_VBLANK_START, start});
                expected.push_back({INTC_VBLANK_END, start + 22});
            }
            EXPECT_EQ(events, expected) << c.standard;
        }
    });
}

// The wait ends the blank under way on the way to the next one, whose
// field parity it answers.
TEST(HostClock, AVsyncWaitJumpsToTheNextBlank)
{
    InFreshProcess([] {
        WatchBlanks();
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        unsigned long long base = HostClockLine() + 1;
        // Lengths alternate between 262 and 263: 262, then 525, then 525 + 262 = 787. Even fields
        // are the short ones.
        const unsigned long long starts[] = {base, base + 262, base + 525, base + 787};
        for (int field = 0; field < 4; field++) {
            events.clear();
            EXPECT_EQ(HostClockWaitVBlank(), field & 1);
            EXPECT_EQ(HostClockLine(), starts[field]);
            std::vector<BlankEvent> expected;
            if (field > 0)
                expected.push_back({INTC_VBLANK_END, starts[field - 1] + 22});
            expected.push_back({INTC_VBLANK_START, starts[field]});
            EXPECT_EQ(events, expected) << field;
        }
    });
}

TEST(HostClock, WholeFieldsPassedOverAreMissed)
{
    InFreshProcess([] {
        WatchBlanks();
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        HostSafePoint();
        events.clear();
        // From field 0's start this passes the starts at 262 up to 1837, field 7, whose blank
        // ended at 1859. Field 8 starts at 2100, so the wait below answers parity 0.
        HostClockAdvance(2000);
        HostSafePoint();
        unsigned long long line = HostClockLine();
        EXPECT_EQ(events, (std::vector<BlankEvent>{{INTC_VBLANK_START, line}, {INTC_VBLANK_END, line}}))
            << "one start and one end, of the latest field";
        events.clear();
        EXPECT_EQ(HostClockWaitVBlank(), 0) << "field 8 begins next";
        EXPECT_EQ(events, (std::vector<BlankEvent>{{INTC_VBLANK_START, HostClockLine()}}));
    });
}

TEST(HostTimers, AGateOnTheVblankRestartsTheCountAtItsStart)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        HostBusWrite32(T0_MODE, 0x9F); // H-blanks, reset at the blank's start
        HostBusWrite32(T1_MODE, 0x83); // H-blanks, no gate
        HostClockWaitVBlank();
        HostClockWaitVBlank();
        // The read is itself a safe point, one line past the blank's start, hence 1 and not 0.
        EXPECT_EQ(HostBusRead32(T0_COUNT), 1u) << "the scan line since the blank began";
        // Without a gate the count runs on through the whole field between the two waits.
        EXPECT_GT(HostBusRead32(T1_COUNT), 262u);
    });
}
