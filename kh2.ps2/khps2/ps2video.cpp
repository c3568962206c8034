// The video module: the user stopwatch.
#include "khps2/ps2video.h"

#include "host/hosttimer.h"

enum { STOPWATCH_TIMER = 0 };

void timeUserReset(void)
{
    HostTimerWriteMode(STOPWATCH_TIMER, HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK);
    HostTimerWriteCount(STOPWATCH_TIMER, 0);
}

int timeUserRead(void) { return (int)HostTimerReadCount(STOPWATCH_TIMER); }
