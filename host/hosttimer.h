// The Emotion Engine's four hardware timers: a 16-bit count per timer that
// runs from its clock source while counting is on. The clock behind them is
// real time unless a test chooses its own.
#pragma once

enum {
    HOST_TIMERS = 4,
    HOST_TIMER_CLOCK_MASK = 0x03, // mode bits 0-1: the clock source
    HOST_TIMER_BUS_CLOCK = 0,     // 147.456 MHz
    HOST_TIMER_BUS_CLOCK_16 = 1,  // the bus clock divided by 16
    HOST_TIMER_BUS_CLOCK_256 = 2, // the bus clock divided by 256
    HOST_TIMER_HBLANK = 3,        // H-blanks, 15,734 a second (NTSC)
    HOST_TIMER_COUNTING = 0x80,   // mode bit 7: counting on
};

// The mode and count registers of timer 0 to 3. Writing either restarts the
// count from the value it holds. The gate bits of the mode are kept but do
// not act.
void HostTimerWriteMode(int timer, unsigned int mode);
void HostTimerWriteCount(int timer, unsigned int count);
unsigned int HostTimerReadMode(int timer);
unsigned int HostTimerReadCount(int timer);

// The clock in nanoseconds that the counts follow; null restores real time.
void HostTimerSetClock(unsigned long long (*nanoseconds)(void));
