// The IOP kernel: the baton, threads, semaphores, hard timers, the clock's
// instants and the device pump, memory and console output.
#include "host/iop/iopkernel.h"

#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostconsole.h"
#include "host/iop/iopcore.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Runs each IOP thread on a host thread of its own, but lets only the holder of one baton go on.
// Whoever blocks, ends or finishes an instant frees the baton and calls Dispatch, which picks the
// next thread. Time is counted in system clock cycles, and completions and timer expiries are its
// instants: AdvanceTo steps through them for a caller, PumpMain follows them in wall time, and
// both take the baton while callbacks run. The shared state sits in one KERNEL under one lock,
// which is let go while a thread waits or module code runs.
enum { MAX_THREADS = 64, MAX_SEMAS = 64, MAX_TIMERS = 4 };
// Any positive baton is the id of the thread that holds it.
enum { BATON_FREE = 0, BATON_PUMP = -1 };
// CreateThread makes a slot dormant, StartThread and IopWake make it ready, Dispatch running,
// IopBlock waiting. CreateThread takes free slots only, so an ended thread's id is not given out
// again.
enum { THREAD_FREE, THREAD_DORMANT, THREAD_READY, THREAD_RUNNING, THREAD_WAITING, THREAD_ENDED };
// A run of a deterministic clock that a thread never lets go of is a fault of
// the module; the run stops rather than hang.
static const std::chrono::seconds WAIT_LIMIT(60);

typedef struct THREAD {
    int state;
    unsigned int attribute;
    void (*entry)(void *argument);
    void *argument;
    int priority;
    int stack_size;
    unsigned long long ready_order; // first come first served among equals
} THREAD;

typedef struct SEMA {
    bool used;
    // The count stays from 0 to maximum, and is 0 while a thread waits, since a signal then goes
    // to the waiter instead.
    int count, maximum;
    std::deque<int> waiters;
} SEMA;

typedef struct TIMER {
    bool allocated, running;
    int prescale;
    // In timer ticks; times prescale it gives cycles.
    unsigned int compare;
    unsigned int (*handler)(void *common);
    void *common;
    // An absolute time in cycles, with meaning only while running is set.
    unsigned long long expiry;
} TIMER;

typedef struct COMPLETION {
    unsigned long long due, order;
    void (*callback)(void *argument);
    void *argument;
} COMPLETION;

typedef struct KERNEL {
    std::mutex lock;
    std::condition_variable turn[MAX_THREADS + 1]; // a thread's: the baton is its
    std::condition_variable rest;     // host threads outside the IOP: the baton is free, a reply came
    std::condition_variable schedule; // the real clock's pump: the instants to come changed
    int baton = BATON_FREE;
    // While this is not 0, Dispatch gives the baton to no thread, so busy threads cannot keep a
    // pump out.
    int pumps_waiting = 0;
    // One counter stamps both ready threads and completions; stamps are compared only within their
    // own kind.
    unsigned long long order = 0;
    THREAD threads[MAX_THREADS + 1] = {}; // by id
    bool threads_started = false;
    SEMA semas[MAX_SEMAS + 1] = {};       // by id
    TIMER timers[MAX_TIMERS + 1] = {};    // by id
    std::vector<COMPLETION> completions;
    // The clock asked for; source below is what IopEnterFromGame makes of it.
    int clock = IOP_CLOCK_GAME;
    int source = IOP_SOURCE_REAL;
    unsigned long long now = 0; // the instant last run
    bool failing[IOP_TIMER_CALLS] = {};
    bool cpu_interrupts = false;
    unsigned long long interrupt_lines = 0;
    bool hooked = false, pumping = false;
    std::chrono::steady_clock::time_point real_start = std::chrono::steady_clock::now();
    std::map<unsigned int, unsigned int> blocks; // IOP memory in use: offset to size
} KERNEL;

// Never destroyed: IOP threads may still be blocked on it when the program exits.
static KERNEL &k = *new KERNEL;
// Set once by ThreadMain. It stays 0 on the game's thread and the pump, which is how calls that
// would block tell them apart.
static thread_local int self_thread;
alignas(16) static unsigned char iop_ram[iop::IOP_RAM_SIZE];

IOPHOLD IopHold(void) { return IOPHOLD(k.lock); }

bool IopRamHolds(const void *address, unsigned int size)
{
    const unsigned char *at = (const unsigned char *)address;
    // The size is compared with the room left rather than added to the address, so a huge size
    // cannot wrap round and pass.
    return at >= iop_ram && at <= iop_ram + iop::IOP_RAM_SIZE && size <= (unsigned int)(iop_ram + iop::IOP_RAM_SIZE - at);
}

int IopSelf(void) { return self_thread; }

void IopNotify(void) { k.rest.notify_all(); }

// In slices, as a condition may turn on the time alone.
bool IopWaitLimited(IOPHOLD &hold, const std::function<bool()> &done)
{
    auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!k.rest.wait_for(hold, std::chrono::milliseconds(1), done))
        if (std::chrono::steady_clock::now() > limit)
            return false;
    return true;
}

// A limit passed while the IOP had to come to rest: stop the program.
[[noreturn]] static void Stuck(IOPHOLD &hold)
{
    // FreezeAtExit takes this lock too, so it must be free should the halt run the exit handlers.
    hold.unlock();
    HostConsolePrint("IOP: a thread kept the CPU and never blocked\n");
    HostHalt();
}

static bool AnyReady(void)
{
    for (const THREAD &thread : k.threads)
        if (thread.state == THREAD_READY)
            return true;
    return false;
}

// Hands a free baton on: to a waiting pump first, else to the best ready
// thread; with none, the IOP is at rest.
static void Dispatch(void)
{
    if (k.baton != BATON_FREE)
        return;
    int best = 0;
    // With a pump waiting the loop does not run at all, best stays 0 and the pump is notified
    // through rest.
    for (int id = 1; id <= MAX_THREADS && !k.pumps_waiting; id++) {
        const THREAD &thread = k.threads[id];
        if (thread.state != THREAD_READY)
            continue;
        // A lower number is the better priority. Of priority 20 with order 5, 20 with order 3 and
        // 10 with order 9, the last wins; without it, order 3 does.
        if (!best || thread.priority < k.threads[best].priority ||
            (thread.priority == k.threads[best].priority && thread.ready_order < k.threads[best].ready_order))
            best = id;
    }
    if (!best) {
        k.rest.notify_all();
        return;
    }
    // Marked here and not by the thread itself, which may take a while to wake: until then
    // AnyReady would still count it.
    k.threads[best].state = THREAD_RUNNING;
    k.baton = best;
    k.turn[best].notify_one();
}

// Needs the lock held. Dispatch does nothing while the baton is taken, so waking a better thread
// does not interrupt the running one; it waits until that one blocks or ends.
void IopWake(int thread)
{
    k.threads[thread].state = THREAD_READY;
    k.threads[thread].ready_order = ++k.order;
    Dispatch();
}

// Only for the IOP thread that holds the baton. The lock is let go during the wait, so what the
// caller read before may have changed on return.
void IopBlock(IOPHOLD &hold)
{
    int self = self_thread;
    k.threads[self].state = THREAD_WAITING;
    k.baton = BATON_FREE;
    Dispatch();
    // Testing the baton guards against wakes without cause.
    k.turn[self].wait(hold, [self] { return k.baton == self; });
}

static void ThreadMain(int id)
{
    IOPHOLD hold(k.lock);
    self_thread = id;
    // The first turn comes through Dispatch like any later one, so the entry does not run before
    // the baton is this thread's.
    k.turn[id].wait(hold, [id] { return k.baton == id; });
    void (*entry)(void *) = k.threads[id].entry;
    void *argument = k.threads[id].argument;
    // Module code runs with the baton but without the lock, as the kernel calls it makes take the
    // lock themselves.
    hold.unlock();
    entry(argument);
    hold.lock();
    k.threads[id].state = THREAD_ENDED;
    k.baton = BATON_FREE;
    Dispatch();
}

// Clock conversions: the system clock counts 36,864 cycles a millisecond.
// Split so that no product overflows in the life of a process.
static unsigned long long UsecCycles(unsigned long long usec) { return usec * 36864 / 1000; }

static unsigned long long NsCycles(unsigned long long ns)
{
    // Whole milliseconds and the rest are converted apart. 1,500,000 ns give 36,864 + 18,432 =
    // 55,296 cycles.
    return ns / 1000000 * 36864 + ns % 1000000 * 36864 / 1000000;
}

static unsigned long long CyclesNs(unsigned long long cycles)
{
    // Rounds down, so converting back can fall short: 1 cycle gives 27 ns, and 27 ns give 0
    // cycles.
    return cycles / 36864 * 1000000 + cycles % 36864 * 1000000 / 36864;
}

static unsigned long long LineCycles(unsigned long long line) { return NsCycles(line * HOST_CLOCK_STEP_NS); }

unsigned long long IopLineOf(unsigned long long cycles)
{
    unsigned long long line = CyclesNs(cycles) / HOST_CLOCK_STEP_NS;
    // The division may land on a line before the wanted cycle, because both conversions round
    // down; step on until it is reached.
    while (LineCycles(line) < cycles)
        line++;
    return line;
}

static unsigned long long RealCycles(void)
{
    auto since = std::chrono::steady_clock::now() - k.real_start;
    return NsCycles((unsigned long long)std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

static std::chrono::steady_clock::time_point RealTimeOf(unsigned long long cycles)
{
    // The extra nanosecond makes up for the rounding. Cycle 1 is 27 ns, which is still cycle 0,
    // while 28 ns reach it; without it the pump could wake just too early.
    return k.real_start + std::chrono::nanoseconds(CyclesNs(cycles) + 1);
}

int IopSourceLocked(void) { return k.source; }

unsigned long long IopNowLocked(void)
{
    if (k.source == IOP_SOURCE_REAL) {
        unsigned long long real = RealCycles();
        // An advance by hand can put k.now ahead of the wall clock; time then stands still until
        // the wall clock catches up, and does not run back.
        return real > k.now ? real : k.now;
    }
    return k.now;
}

void IopScheduleLocked(void (*callback)(void *argument), void *argument)
{
    // Due one cycle on, so a callback that schedules another leaves it to a later instant and
    // RunDue's loop comes to an end.
    k.completions.push_back({IopNowLocked() + 1, ++k.order, callback, argument});
    // The pump may be asleep until a later instant, or without one.
    k.schedule.notify_all();
}

void IopScheduleCompletion(void (*callback)(void *argument), void *argument)
{
    IOPHOLD hold(k.lock);
    IopScheduleLocked(callback, argument);
}

unsigned long long IopNextDueLocked(void)
{
    unsigned long long due = IOP_NEVER;
    for (const COMPLETION &completion : k.completions)
        if (completion.due < due)
            due = completion.due;
    for (const TIMER &timer : k.timers)
        if (timer.running && timer.expiry < due)
            due = timer.expiry;
    return due;
}

// The pump's share of an instant: the completions due, in the order they
// were asked for, then the timer handlers. The lock is let go around each
// callback, which may call the kernel.
static void RunDue(IOPHOLD &hold)
{
    // The search starts over after each callback, since the callback may add completions and so
    // invalidate the iterators. For the same reason the entry is copied and erased before the
    // call.
    for (;;) {
        auto first = k.completions.end();
        for (auto at = k.completions.begin(); at != k.completions.end(); ++at)
            if (at->due <= k.now && (first == k.completions.end() || at->order < first->order))
                first = at;
        if (first == k.completions.end())
            break;
        COMPLETION completion = *first;
        k.completions.erase(first);
        hold.unlock();
        completion.callback(completion.argument);
        hold.lock();
    }
    for (TIMER &timer : k.timers) {
        if (!timer.running || timer.expiry > k.now)
            continue;
        hold.unlock();
        // The handler answers the ticks to its next expiry, or 0 to stop. The interval is added to
        // the old expiry, not to the present, so lateness does not build up: expiry 1,000,
        // interval 100 and prescale 8 give 1,800 even when run at 1,030.
        unsigned int interval = timer.handler(timer.common);
        hold.lock();
        if (interval == 0)
            timer.running = false;
        else
            timer.expiry += (unsigned long long)interval * timer.prescale;
    }
}

static bool TakeBaton(IOPHOLD &hold)
{
    // Raised before the wait, so a baton freed meanwhile is kept for the pump.
    k.pumps_waiting++;
    bool taken = k.rest.wait_for(hold, WAIT_LIMIT, [] { return k.baton == BATON_FREE; });
    k.pumps_waiting--;
    if (taken)
        k.baton = BATON_PUMP;
    return taken;
}

static void RunInstant(IOPHOLD &hold, unsigned long long instant)
{
    if (!TakeBaton(hold))
        Stuck(hold);
    // An overdue instant runs at the present time; the clock does not go back for it.
    if (instant > k.now)
        k.now = instant;
    RunDue(hold);
    k.baton = BATON_FREE;
    // Handlers only made threads ready while the pump held the baton; this starts the first of
    // them.
    Dispatch();
}

static void Settle(IOPHOLD &hold)
{
    // A pump still waiting counts as unrest, as its callbacks may wake more threads.
    auto at_rest = [] { return k.baton == BATON_FREE && !k.pumps_waiting && !AnyReady(); };
    if (!k.rest.wait_for(hold, WAIT_LIMIT, at_rest))
        Stuck(hold);
}

// Every instant up to target, each with the threads it wakes run to rest.
static void AdvanceTo(IOPHOLD &hold, unsigned long long target)
{
    // The next instant is looked up anew each round, because callbacks and woken threads may add
    // or stop some. Settling in between lets those threads see the time of the instant that woke
    // them.
    for (unsigned long long due; (due = IopNextDueLocked()) <= target;) {
        RunInstant(hold, due);
        Settle(hold);
    }
    if (target > k.now)
        k.now = target;
    Settle(hold);
}

// The real clock's device pump: runs each instant as wall time reaches it.
static void PumpMain(void)
{
    IOPHOLD hold(k.lock);
    for (;;) {
        unsigned long long due = IopNextDueLocked();
        // Each wake only leads back to the top, where source and next instant are read again, so a
        // wake too early does no harm.
        if (k.source != IOP_SOURCE_REAL || due == IOP_NEVER)
            k.schedule.wait(hold);
        else if (due > RealCycles())
            k.schedule.wait_until(hold, RealTimeOf(due));
        else {
            k.pumps_waiting++;
            // No limit here, unlike TakeBaton: on the real clock a thread may run for as long as
            // it likes.
            k.rest.wait(hold, [] { return k.baton == BATON_FREE; });
            k.pumps_waiting--;
            k.baton = BATON_PUMP;
            if (due > k.now)
                k.now = due;
            RunDue(hold);
            k.baton = BATON_FREE;
            Dispatch();
        }
    }
}

static void SafePoint(void)
{
    {
        IOPHOLD hold(k.lock);
        // The other clocks need nothing here: a test moves its own by calls, and PumpMain follows
        // the real one.
        if (k.source == IOP_SOURCE_STEPPED)
            AdvanceTo(hold, LineCycles(HostClockLine()));
    }
    // Called after the inner block has let the lock go.
    IopSifDeliver();
}

void IopEnterFromGame(void)
{
    IOPHOLD hold(k.lock);
    int source = k.clock == IOP_CLOCK_TEST                    ? IOP_SOURCE_TEST
                 : HostClockInUse() == HOST_CLOCK_STEPPED ? IOP_SOURCE_STEPPED
                                                           : IOP_SOURCE_REAL;
    if (source != k.source) {
        k.source = source;
        // Lets a sleeping pump notice that the source changed.
        k.schedule.notify_all();
    }
    if (!k.hooked) {
        k.hooked = true;
        HostBusAddSafePointHook(SafePoint);
    }
    // The hook and the pump are set up once and stay; under another source the pump merely sleeps.
    if (k.source == IOP_SOURCE_REAL && !k.pumping) {
        k.pumping = true;
        std::thread(PumpMain).detach();
    }
}

void IopClockUse(int clock)
{
    {
        // The block frees the lock before IopEnterFromGame, which takes it again.
        IOPHOLD hold(k.lock);
        k.clock = clock;
    }
    IopEnterFromGame();
}

unsigned long long IopNow(void)
{
    IOPHOLD hold(k.lock);
    return IopNowLocked();
}

void IopRun(void)
{
    IopEnterFromGame();
    IOPHOLD hold(k.lock);
    if (k.source == IOP_SOURCE_STEPPED)
        AdvanceTo(hold, LineCycles(HostClockLine()));
    else if (k.source == IOP_SOURCE_TEST)
        AdvanceTo(hold, k.now);
    else
        Settle(hold);
}

void IopAdvanceTime(unsigned int usec)
{
    IopEnterFromGame();
    IOPHOLD hold(k.lock);
    // Each call rounds down by itself: 1 microsecond moves the clock 36 cycles, 1,000 move it
    // 36,864.
    AdvanceTo(hold, k.now + UsecCycles(usec));
}

int IopAdvanceTimerExpiries(int count)
{
    IopEnterFromGame();
    IOPHOLD hold(k.lock);
    for (int expiry = 0; expiry < count; expiry++) {
        // Only timers count here; completions due on the way are run by AdvanceTo. Two timers that
        // expire in the same cycle make one step, as one instant runs both.
        unsigned long long next = IOP_NEVER;
        for (const TIMER &timer : k.timers)
            if (timer.running && timer.expiry < next)
                next = timer.expiry;
        if (next == IOP_NEVER)
            return expiry;
        AdvanceTo(hold, next > k.now ? next : k.now);
    }
    return count;
}

// The reboot starts the IOP afresh; with its threads running it cannot.
void IopReboot(void)
{
    IOPHOLD hold(k.lock);
    if (k.threads_started) {
        hold.unlock();
        HostConsolePrint("IOP reboot refused: IOP threads are running\n");
        HostHalt();
    }
    // The clock, its source, the time reached and the timer failure switches outlast a reboot.
    for (THREAD &thread : k.threads)
        thread = THREAD{};
    for (SEMA &sema : k.semas)
        sema = SEMA{};
    for (TIMER &timer : k.timers)
        timer = TIMER{};
    k.completions.clear();
    k.blocks.clear();
    k.cpu_interrupts = false;
    k.interrupt_lines = 0;
    IopSifResetLocked();
    IopCdResetLocked();
}

void IopFailTimerCall(int call, int failing)
{
    IOPHOLD hold(k.lock);
    if (call >= 0 && call < IOP_TIMER_CALLS)
        k.failing[call] = failing != 0;
}

int IopCpuIntrEnabled(void)
{
    IOPHOLD hold(k.lock);
    return k.cpu_interrupts;
}

int IopIntrEnabled(int line)
{
    IOPHOLD hold(k.lock);
    // The range is tested first, as shifting a 64-bit value by 64 or more is undefined.
    return line >= 0 && line < 64 && (k.interrupt_lines >> line & 1);
}

// At exit the IOP stops where it is: the pump keeps the baton for good, so
// no thread or interrupt runs into the program's static data as it is torn
// down. A thread running on the real clock has a moment to block first.
static void FreezeAtExit(void)
{
    IOPHOLD hold(k.lock);
    // Not lowered again, so Dispatch starts no further thread even if the wait below runs out.
    k.pumps_waiting++;
    if (k.rest.wait_for(hold, std::chrono::seconds(1), [] { return k.baton == BATON_FREE; }))
        k.baton = BATON_PUMP;
}

namespace iop {

int CreateThread(unsigned int attribute, void (*entry)(void *argument), int priority, int stack_size)
{
    if (!entry || priority < IOP_PRIORITY_HIGHEST || priority > IOP_PRIORITY_LOWEST || stack_size <= 0)
        return IOP_KERNEL_ERROR;
    IOPHOLD hold(k.lock);
    for (int id = 1; id <= MAX_THREADS; id++)
        if (k.threads[id].state == THREAD_FREE) {
            k.threads[id] = {THREAD_DORMANT, attribute, entry, nullptr, priority, stack_size, 0};
            return id;
        }
    return IOP_KERNEL_ERROR;
}

int StartThread(int thread, void *argument)
{
    IOPHOLD hold(k.lock);
    if (thread < 1 || thread > MAX_THREADS || k.threads[thread].state != THREAD_DORMANT)
        return IOP_KERNEL_ERROR;
    k.threads[thread].argument = argument;
    // Registered with the first thread only; from then on IopReboot refuses.
    if (!k.threads_started)
        atexit(FreezeAtExit);
    k.threads_started = true;
    // The new host thread needs the lock held here, so it cannot look at its slot before IopWake
    // has made it ready. Started by an IOP thread, it runs only when the starter gives up the
    // baton.
    std::thread(ThreadMain, thread).detach();
    IopWake(thread);
    return 0;
}

int GetThreadId(void) { return self_thread ? self_thread : IOP_KERNEL_ERROR; }

int CreateSema(int initial, int maximum)
{
    if (maximum < 1 || initial < 0 || initial > maximum)
        return IOP_KERNEL_ERROR;
    IOPHOLD hold(k.lock);
    for (int id = 1; id <= MAX_SEMAS; id++)
        if (!k.semas[id].used) {
            k.semas[id].used = true;
            k.semas[id].count = initial;
            k.semas[id].maximum = maximum;
            return id;
        }
    return IOP_KERNEL_ERROR;
}

static SEMA *Sema(int id) { return id >= 1 && id <= MAX_SEMAS && k.semas[id].used ? &k.semas[id] : nullptr; }

// Only an IOP thread can wait; any other caller gets an error instead of a
// count it did not have.
int WaitSema(int sema)
{
    IOPHOLD hold(k.lock);
    SEMA *waited = Sema(sema);
    if (!waited)
        return IOP_KERNEL_ERROR;
    // A count at hand is taken by any caller, IOP thread or not; only waiting needs one.
    if (waited->count > 0) {
        waited->count--;
        return 0;
    }
    if (!self_thread)
        return IOP_KERNEL_ERROR;
    waited->waiters.push_back(self_thread);
    // SignalSema takes this thread off the list and leaves the count alone, so on return the
    // signal is already this thread's and needs no second test.
    IopBlock(hold);
    return 0;
}

// A woken thread takes the signal; it runs once the baton is free.
int SignalSema(int sema)
{
    IOPHOLD hold(k.lock);
    SEMA *signalled = Sema(sema);
    if (!signalled)
        return IOP_KERNEL_ERROR;
    if (!signalled->waiters.empty()) {
        int woken = signalled->waiters.front();
        signalled->waiters.pop_front();
        IopWake(woken);
        return 0;
    }
    if (signalled->count >= signalled->maximum)
        return IOP_KERNEL_ERROR;
    signalled->count++;
    return 0;
}

// The same call serves interrupt callbacks, as they run with the lock free; the baton held by the
// pump keeps the woken thread back until they are done.
int iSignalSema(int sema) { return SignalSema(sema); }

int CpuEnableIntr(void)
{
    IOPHOLD hold(k.lock);
    k.cpu_interrupts = true;
    return 0;
}

int EnableIntr(int line)
{
    if (line < 0 || line >= 64)
        return IOP_KERNEL_ERROR;
    IOPHOLD hold(k.lock);
    k.interrupt_lines |= 1ull << line;
    return 0;
}

void USec2SysClock(unsigned int usec, IOPSYSCLOCK *clock)
{
    unsigned long long cycles = UsecCycles(usec);
    // The high word stays 0 up to about 116.5 seconds, where the cycles pass 32 bits.
    clock->low = (unsigned int)cycles;
    clock->high = (unsigned int)(cycles >> 32);
}

static TIMER *Timer(int id) { return id >= 1 && id <= MAX_TIMERS && k.timers[id].allocated ? &k.timers[id] : nullptr; }

int AllocHardTimer(int, int, int prescale)
{
    IOPHOLD hold(k.lock);
    if (k.failing[IOP_TIMER_ALLOC] || prescale < 1)
        return IOP_KERNEL_ERROR;
    for (int id = 1; id <= MAX_TIMERS; id++)
        if (!k.timers[id].allocated) {
            // Clears the handler too, so StartHardTimer refuses until SetTimerHandler has been
            // called.
            k.timers[id] = TIMER{};
            k.timers[id].allocated = true;
            k.timers[id].prescale = prescale;
            return id;
        }
    return IOP_KERNEL_ERROR;
}

int SetTimerHandler(int timer, unsigned int compare, unsigned int (*handler)(void *common), void *common)
{
    IOPHOLD hold(k.lock);
    TIMER *set = Timer(timer);
    if (k.failing[IOP_TIMER_HANDLER] || !set || !handler)
        return IOP_KERNEL_ERROR;
    // A running timer keeps the expiry it has; the new compare counts from the next
    // StartHardTimer.
    set->compare = compare;
    set->handler = handler;
    set->common = common;
    return 0;
}

int SetupHardTimer(int timer, int, int, int prescale)
{
    IOPHOLD hold(k.lock);
    TIMER *set = Timer(timer);
    if (k.failing[IOP_TIMER_SETUP] || !set || prescale < 1)
        return IOP_KERNEL_ERROR;
    set->prescale = prescale;
    return 0;
}

int StartHardTimer(int timer)
{
    IOPHOLD hold(k.lock);
    TIMER *started = Timer(timer);
    if (k.failing[IOP_TIMER_START] || !started || !started->handler)
        return IOP_KERNEL_ERROR;
    started->running = true;
    // Compare 4,608 with prescale 8 expires 36,864 cycles on, one millisecond. The cast keeps the
    // product in 64 bits.
    started->expiry = IopNowLocked() + (unsigned long long)started->compare * started->prescale;
    k.schedule.notify_all();
    return 0;
}

void *AllocSysMemory(int mode, int size, void *)
{
    if (mode != IOP_ALLOC_FIRST || size <= 0 || size > IOP_RAM_SIZE)
        return nullptr;
    // Sizes go up to a multiple of 16, 40 to 48, so each block starts aligned like iop_ram itself.
    unsigned int need = ((unsigned int)size + 15) & ~15u;
    IOPHOLD hold(k.lock);
    unsigned int at = 0;
    // The map is sorted by offset, so this finds the first gap that fits. With blocks of 32 at 0
    // and 16 at 64, a need of 32 stops at offset 32.
    for (const auto &[start, length] : k.blocks) {
        if (start - at >= need)
            break;
        at = start + length;
    }
    if (IOP_RAM_SIZE - at < need)
        return nullptr;
    k.blocks[at] = need;
    return iop_ram + at;
}

int FreeSysMemory(void *block)
{
    unsigned char *at = (unsigned char *)block;
    if (at < iop_ram || at >= iop_ram + IOP_RAM_SIZE)
        return IOP_KERNEL_ERROR;
    IOPHOLD hold(k.lock);
    // Only the exact start of a block frees it; a pointer into its middle is an error.
    return k.blocks.erase((unsigned int)(at - iop_ram)) ? 0 : IOP_KERNEL_ERROR;
}

void FlushDcache(void) {}

int printf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length < 0)
        return length;
    std::string text(length + 1, '\0');
    // Started a second time because the measuring pass used the arguments up.
    va_start(arguments, format);
    vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    // Drops the extra character that gave vsnprintf room for its terminator.
    text.pop_back();
    HostConsolePrint(text.c_str());
    return length;
}

} // namespace iop
