// The scan-line clock and the V-blank. The GS makes no fields until the
// graphics reset sets its output standard; from then field n begins at line
// field_base + n x lines_per_frame / 2 with its V-blank, and the blank ends
// BLANK_LINES later, when the display starts reading the frame buffer.
#include "host/hostclock.h"

#include "host/hostbus.h"
#include "host/hostintc.h"
#include "host/hosttimer.h"
#include "host/hostvideo.h"

#include <ctime>

enum {
    HBLANKS_PER_SECOND = 15734,
    STEP_NS = HOST_CLOCK_STEP_NS, // a timer counts one a step for 170,000 steps from a write
    BLANK_LINES = 22,
    TIMER_GATE = 0x04, TIMER_GATE_VBLANK = 0x08, TIMER_GATE_MODE = 0x30,
    TIMER_RESET_AT_START = 0x10, TIMER_RESET_AT_END = 0x20,
    TIMER_COUNT = 0x00, TIMER_MODE = 0x10, // a timer's registers from its base
};

static int clock_kind = HOST_CLOCK_REAL;
static unsigned long long step_line;

static bool fields_running;
static unsigned int lines_per_frame = 525;
static unsigned long long field_base;
static unsigned long long next_field;    // whose blank has not begun yet
static unsigned long long current_field; // the field that began last
static bool blank_ending;                // the current blank has not ended yet

static unsigned long long MonotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long long)now.tv_sec * 1000000000ull + now.tv_nsec;
}

// From the first call, which keeps line numbers small.
static unsigned long long RealNs(void)
{
    static const unsigned long long start = MonotonicNs();
    return MonotonicNs() - start;
}

// What the timers count from.
static unsigned long long ClockNs(void)
{
    return clock_kind == HOST_CLOCK_STEPPED ? step_line * STEP_NS : RealNs();
}

// Field 0 begins at the next line.
static void RestartFields(unsigned int lines)
{
    fields_running = true;
    lines_per_frame = lines;
    field_base = HostClockLine() + 1;
    next_field = 0;
    blank_ending = false;
}

// The stepped clock starts at line 0, so that a test sees the same blanks
// at the same steps on every run.
void HostClockUse(int clock)
{
    clock_kind = clock;
    step_line = 0;
    HostTimerSetClock(ClockNs);
    if (fields_running)
        RestartFields(lines_per_frame);
}

int HostClockInUse(void) { return clock_kind; }

unsigned long long HostClockLine(void)
{
    if (clock_kind == HOST_CLOCK_STEPPED)
        return step_line;
    unsigned long long ns = RealNs();
    return ns / 1000000000ull * HBLANKS_PER_SECOND + ns % 1000000000ull * HBLANKS_PER_SECOND / 1000000000ull;
}

void HostClockAdvance(unsigned int lines) { step_line += lines; }

static unsigned long long FieldStart(unsigned long long field)
{
    return field_base + field * lines_per_frame / 2;
}

void HostClockSetVideoStandard(int standard) { RestartFields(standard == HOST_VIDEO_PAL ? 625 : 525); }

// Timers gated by the V-blank restart at its start, its end or both.
static void GateTimers(unsigned int reset_mode)
{
    for (int timer = 0; timer < HOST_TIMERS; timer++) {
        unsigned int mode = HostTimerReadMode(timer);
        if (mode & TIMER_GATE && mode & TIMER_GATE_VBLANK && mode & TIMER_GATE_MODE & reset_mode)
            HostTimerWriteCount(timer, 0);
    }
}

static unsigned long long BlankEnd(void) { return FieldStart(current_field) + BLANK_LINES; }

static void EndBlank(void)
{
    blank_ending = false;
    GateTimers(TIMER_RESET_AT_END);
    HostRaiseIntc(INTC_VBLANK_END);
    HostVideoBlankEnded();
}

// A blank whose end was passed over still ends, before the next begins.
void HostClockSafePoint(void)
{
    if (clock_kind == HOST_CLOCK_STEPPED)
        step_line++;
    unsigned long long line = HostClockLine();
    if (!fields_running)
        return;
    if (blank_ending && line >= BlankEnd())
        EndBlank();
    if (line >= FieldStart(next_field)) {
        while (FieldStart(next_field + 1) <= line) // whole fields passed over are missed
            next_field++;
        current_field = next_field++;
        blank_ending = true;
        GateTimers(TIMER_RESET_AT_START);
        HostRaiseIntc(INTC_VBLANK_START);
    }
    if (blank_ending && line >= BlankEnd())
        EndBlank();
}

// Until the next safe point finds the clock at the line: the stepped clock
// jumps to the line before it, for the safe point's step to land on it;
// real time sleeps.
static void WaitForLine(unsigned long long target)
{
    if (clock_kind == HOST_CLOCK_STEPPED) {
        if (step_line + 1 < target)
            step_line = target - 1;
        return;
    }
    for (unsigned long long line; (line = HostClockLine()) < target;) {
        unsigned long long ns = (target - line) * 1000000000ull / HBLANKS_PER_SECOND;
        struct timespec wait = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
        nanosleep(&wait, nullptr);
    }
}

// The end of the blank under way comes first, with its interrupt.
int HostClockWaitVBlank(void)
{
    if (!fields_running) { // no blank will come
        HostSafePoint();
        return 0;
    }
    unsigned long long start = FieldStart(next_field);
    do {
        WaitForLine(blank_ending && BlankEnd() < start ? BlankEnd() : start);
        HostSafePoint();
    } while (HostClockLine() < start);
    return (int)(current_field & 1);
}

void HostClockWaitLine(unsigned long long line)
{
    while (HostClockLine() < line) {
        unsigned long long next = line;
        if (fields_running && FieldStart(next_field) < next)
            next = FieldStart(next_field);
        if (fields_running && blank_ending && BlankEnd() < next)
            next = BlankEnd();
        WaitForLine(next);
        HostSafePoint();
    }
}

// Timers 0 to 3 lie 0x800 apart.
static int TimerAt(unsigned int address, unsigned int *offset)
{
    *offset = (address - T0_COUNT) % 0x800;
    return (int)((address - T0_COUNT) / 0x800);
}

int HostTimerRegisterRead(unsigned int address, uint64_t *value)
{
    unsigned int offset;
    int timer = TimerAt(address, &offset);
    if (offset == TIMER_COUNT)
        *value = HostTimerReadCount(timer);
    else if (offset == TIMER_MODE)
        *value = HostTimerReadMode(timer);
    else
        return 0;
    return 1;
}

int HostTimerRegisterWrite(unsigned int address, uint64_t value)
{
    unsigned int offset;
    int timer = TimerAt(address, &offset);
    if (offset == TIMER_COUNT)
        HostTimerWriteCount(timer, (unsigned int)value);
    else if (offset == TIMER_MODE)
        HostTimerWriteMode(timer, (unsigned int)value & 0x3FF); // bits 10 and 11 are flags
    else
        return 0;
    return 1;
}
