// The I/O processor's kernel as its modules call it: threads, semaphores,
// interrupts, hard timers, memory and console output, in namespace iop so that
// a module written inside it reaches these and not the C library's.
//
// IOP threads are host threads that take turns holding one "IOP CPU" baton:
// the ready thread of best priority (lowest number) runs, first come first
// served among equals, and keeps the baton until it blocks (a semaphore wait,
// the remote-call loop's wait, the disc's waits) or ends. Interrupt-context
// callbacks (hard timers, transfer and disc completions) run under the baton
// too, ahead of any thread. A module's unlocked shared state is therefore as
// safe as on the console, and runs under a deterministic clock repeat exactly.
//
// The layer lives as long as the process; only the reboot resets it, and only
// before any IOP thread has started.
#pragma once

namespace iop {

enum {
    IOP_KERNEL_ERROR = -1,    // a failed call: unknown id, no room, bad argument
    IOP_THREAD_ATTR_C = 0x02000000, // an ordinary compiled thread
    IOP_PRIORITY_HIGHEST = 1,
    IOP_PRIORITY_LOWEST = 126,
};

// Threads. The stack size asked for is only recorded: each thread gets a host
// stack. CreateThread answers a positive id.
int CreateThread(unsigned int attribute, void (*entry)(void *argument), int priority, int stack_size);
int StartThread(int thread, void *argument);
int GetThreadId(void); // the calling IOP thread's id, negative elsewhere

// Semaphores: CreateSema answers a positive id. WaitSema blocks while the
// count is 0; a signal wakes the first waiter or raises the count up to its
// maximum (a signal beyond it fails).
int CreateSema(int initial, int maximum);
int WaitSema(int sema);
int SignalSema(int sema);
int iSignalSema(int sema); // from interrupt context

// Recorded only: interrupts are always delivered.
int CpuEnableIntr(void);
int EnableIntr(int line);

// Hard timers on the 36.864 MHz system clock. The handler runs in interrupt
// context; its result is the interval to the next expiry in clock cycles,
// 0 stops the timer.
enum { IOP_SYSCLOCK_HZ = 36864000, IOP_TIMER_SYSCLOCK = 1 };
typedef struct IOPSYSCLOCK {
    unsigned int low, high;
} IOPSYSCLOCK;
void USec2SysClock(unsigned int usec, IOPSYSCLOCK *clock);
int AllocHardTimer(int source, int size, int prescale); // a positive timer id
int SetTimerHandler(int timer, unsigned int compare, unsigned int (*handler)(void *common), void *common);
int SetupHardTimer(int timer, int source, int mode, int prescale);
int StartHardTimer(int timer); // the first expiry comes compare x prescale cycles later

// 2 MB of IOP memory: first fit, 16-byte aligned blocks, null when no block
// is free that is large enough.
enum { IOP_ALLOC_FIRST = 0, IOP_RAM_SIZE = 2 * 1024 * 1024 };
void *AllocSysMemory(int mode, int size, void *address);
int FreeSysMemory(void *block); // only a block's start frees it
void FlushDcache(void);

// To the console output.
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace iop

// What tests and the other host layers drive.

// The IOP's time in system-clock cycles, from one source:
// IOP_CLOCK_GAME follows the game's clock (HostClockUse): on the real clock
// a pump thread runs what falls due as wall time passes; on the stepped clock
// IOP time is HostClockLine()'s and each game safe point runs what fell due.
// IOP_CLOCK_TEST moves only when a test advances it.
enum { IOP_CLOCK_GAME, IOP_CLOCK_TEST };
void IopClockUse(int clock);
unsigned long long IopNow(void);

// Test clock: runs every instant up to usec later, or up to count timer
// expiries later (answering how many came). At each instant the completions
// due run first, then the timer handlers, then IOP threads until all block.
void IopAdvanceTime(unsigned int usec);
int IopAdvanceTimerExpiries(int count);
// Runs what is due now and IOP threads until all block (any clock).
void IopRun(void);

// An interrupt-context completion (a transfer's or the drive's end): runs
// at the next instant the clock runs, never inside the call that asks.
void IopScheduleCompletion(void (*callback)(void *argument), void *argument);

// Makes each call of one kind fail while set.
enum { IOP_TIMER_ALLOC, IOP_TIMER_HANDLER, IOP_TIMER_SETUP, IOP_TIMER_START, IOP_TIMER_CALLS };
void IopFailTimerCall(int call, int failing);

// The reboot with a new IOP image starts the layer afresh; once IOP threads
// have started it halts the program instead, as nothing could stop them.
void IopReboot(void);

int IopCpuIntrEnabled(void);
int IopIntrEnabled(int line);
