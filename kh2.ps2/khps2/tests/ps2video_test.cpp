// The user stopwatch over timer 0.
#include "host/hosttimer.h"
#include "host/testsupport/consoletest.h"
#include "khps2/ps2video.h"

static unsigned long long now_ns;
static unsigned long long TestClock(void) { return now_ns; }

TEST(TimeUser, CountsBusClockTicksFromTheResetIn16Bits)
{
    now_ns = 1000000000ull;
    HostTimerSetClock(TestClock);
    HostTimerWriteMode(0, HOST_TIMER_COUNTING | HOST_TIMER_HBLANK); // scan lines until the reset
    HostTimerWriteCount(0, 200);
    timeUserReset();
    EXPECT_EQ(HostTimerReadMode(0), (unsigned int)(HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK));
    EXPECT_EQ(timeUserRead(), 0);
    now_ns += 100000; // 100 microseconds
    EXPECT_EQ(timeUserRead(), 14745);
    now_ns += 900000;
    EXPECT_EQ(timeUserRead(), 147456 & 0xFFFF);
    timeUserReset();
    EXPECT_EQ(timeUserRead(), 0);
    HostTimerSetClock(nullptr);
}
