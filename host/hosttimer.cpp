// The hardware timers over one clock: a count is the value last written plus
// the ticks of its source since then, cut to 16 bits as the register is.
#include "host/hosttimer.h"

#include <ctime>

typedef struct TIMER {
    unsigned int mode;
    unsigned int count;          // at the moment of the last write
    unsigned long long since_ns; // that moment
} TIMER;

static TIMER timers[HOST_TIMERS];

static unsigned long long RealTime(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long long)now.tv_sec * 1000000000ull + now.tv_nsec;
}

static unsigned long long (*clock_ns)(void) = RealTime;

// Ticks a second of each clock source.
static const unsigned long long source_rates[] = {147456000, 147456000 / 16, 147456000 / 256, 15734};

static TIMER *Timer(int timer) { return timer >= 0 && timer < HOST_TIMERS ? &timers[timer] : nullptr; }

static unsigned int CountNow(const TIMER *t)
{
    if (!(t->mode & HOST_TIMER_COUNTING))
        return t->count;
    unsigned long long elapsed = clock_ns() - t->since_ns;
    unsigned long long rate = source_rates[t->mode & HOST_TIMER_CLOCK_MASK];
    // Split so that the product cannot overflow over long runs.
    unsigned long long ticks = elapsed / 1000000000ull * rate + elapsed % 1000000000ull * rate / 1000000000ull;
    return (unsigned int)((t->count + ticks) & 0xFFFF);
}

static void Restart(TIMER *t, unsigned int mode, unsigned int count)
{
    t->mode = mode;
    t->count = count & 0xFFFF;
    t->since_ns = clock_ns();
}

void HostTimerWriteMode(int timer, unsigned int mode)
{
    if (TIMER *t = Timer(timer))
        Restart(t, mode, CountNow(t));
}

void HostTimerWriteCount(int timer, unsigned int count)
{
    if (TIMER *t = Timer(timer))
        Restart(t, t->mode, count);
}

unsigned int HostTimerReadMode(int timer)
{
    TIMER *t = Timer(timer);
    return t ? t->mode : 0;
}

unsigned int HostTimerReadCount(int timer)
{
    TIMER *t = Timer(timer);
    return t ? CountNow(t) : 0;
}

void HostTimerSetClock(unsigned long long (*nanoseconds)(void))
{
    // Counts carry over to the new clock.
    for (TIMER &t : timers)
        t.count = CountNow(&t);
    clock_ns = nanoseconds ? nanoseconds : RealTime;
    for (TIMER &t : timers)
        t.since_ns = clock_ns();
}
