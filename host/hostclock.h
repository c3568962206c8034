// Time on the console: the scan-line clock behind the hardware timers, the
// fields with their V-blanks, and timers 0 to 3 on the bus. Two clocks:
// real time, and a stepped clock for tests in which every safe point is one
// H-blank later and a V-sync wait jumps to the next blank.
#pragma once

#include <cstdint>

enum { HOST_CLOCK_REAL, HOST_CLOCK_STEPPED };
enum { HOST_CLOCK_STEP_NS = 63557 }; // a stepped line, an H-blank rounded up
enum { HOST_VIDEO_NTSC, HOST_VIDEO_PAL };

// Switches clock; the timers keep their counts across the switch.
void HostClockUse(int clock);
int HostClockInUse(void);

// H-blanks since the clock started.
unsigned long long HostClockLine(void);

// Moves the stepped clock on without a safe point: blanks passed over are
// missed, as a console busy with its interrupts masked misses them.
void HostClockAdvance(unsigned int lines);

// The output standard from the graphics reset: 525 or 625 lines a frame,
// fields alternating from the even one at the next line. Until the first
// call there are no fields and no V-blanks.
void HostClockSetVideoStandard(int standard);

// Waits for the next V-blank to begin and lets its interrupt in; returns
// the parity of the field that begins (0 even, 1 odd); 0 at once when there
// are no fields.
int HostClockWaitVBlank(void);

// Waits until the clock reaches line, with a safe point at each V-blank
// start and end on the way so that none is missed; the stepped clock jumps
// from one to the next. Other devices (the I/O processor) wait this way for
// their own next event.
void HostClockWaitLine(unsigned long long line);

// Moves the stepped clock, raises the V-blank interrupts that fell due and
// restarts the timers gated by them. Called by every safe point.
void HostClockSafePoint(void);

// The timers' COUNT and MODE registers on the bus.
int HostTimerRegisterRead(unsigned int address, uint64_t *value);
int HostTimerRegisterWrite(unsigned int address, uint64_t value);
