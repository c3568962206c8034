// The hardware timers over a clock the test moves.
#include "host/hosttimer.h"
#include "host/testsupport/consoletest.h"

// Holds the time that TestClock gives the timers, so a test lets time pass by adding nanoseconds
// and reads counts that are exact. SetUp restarts it at one second and installs the clock before
// each test; TearDown takes the clock out again.
static unsigned long long now_ns;
static unsigned long long TestClock(void) { return now_ns; }

class HostTimer : public testing::Test {
protected:
    void SetUp() override
    {
        now_ns = 1000000000ull;
        HostTimerSetClock(TestClock);
    }
    void TearDown() override { HostTimerSetClock(nullptr); }
};

TEST_F(HostTimer, CountsItsSourceFromTheValueWritten)
{
    // The bus clock runs at 147.456 MHz, so 1000 ns give 147.456 ticks, read as 147: a part of a
    // tick is dropped.
    const struct {
        unsigned int mode;
        unsigned long long elapsed_ns;
        unsigned int count;
    } cases[] = {
        {HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK, 1000, 147},
        {HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK, 400000, 58982},
        {HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK, 500000, 73728 - 65536}, // 16 bits wrap
        {HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK_16, 1000000, 9216},
        {HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK_256, 1000000, 576},
        {HOST_TIMER_COUNTING | HOST_TIMER_HBLANK, 1000000000, 15734},
        {HOST_TIMER_BUS_CLOCK, 1000000, 0}, // counting off
    };
    for (const auto &c : cases) {
        HostTimerWriteMode(0, c.mode);
        // Time is not set back between cases, so this write makes each count start from zero at
        // the present moment.
        HostTimerWriteCount(0, 0);
        now_ns += c.elapsed_ns;
        EXPECT_EQ(HostTimerReadCount(0), c.count) << c.mode << " " << c.elapsed_ns;
        EXPECT_EQ(HostTimerReadMode(0), c.mode);
    }
}

TEST_F(HostTimer, TimersRunApartAndKeepTheirCountAcrossAModeChange)
{
    HostTimerWriteMode(1, HOST_TIMER_COUNTING | HOST_TIMER_HBLANK);
    HostTimerWriteCount(1, 100);
    HostTimerWriteMode(0, HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK);
    HostTimerWriteCount(0, 0);
    now_ns += 1000000; // 15.7 H-blanks
    EXPECT_EQ(HostTimerReadCount(1), 115u);
    HostTimerWriteMode(1, HOST_TIMER_HBLANK); // stopped where it stood
    now_ns += 1000000;
    EXPECT_EQ(HostTimerReadCount(1), 115u);
    // Timer 0 ran through both milliseconds: 294912 ticks, less four wraps of 65536, leave 32768.
    EXPECT_EQ(HostTimerReadCount(0), (2 * 147456u) & 0xFFFF);
    EXPECT_EQ(HostTimerReadCount(HOST_TIMERS), 0u);
}
