// What the parts of the IOP layer share: one lock over all of its state, the
// baton's blocking and waking, the clock's instants. Not for modules.
#pragma once

#include <functional>
#include <mutex>

typedef std::unique_lock<std::mutex> IOPHOLD;

IOPHOLD IopHold(void);

// The calling IOP thread's id; 0 on any other host thread.
int IopSelf(void);

// The calling IOP thread gives up the baton until IopWake makes it ready
// and its turn comes again.
void IopBlock(IOPHOLD &hold);
void IopWake(int thread);

// Wakes host threads that wait on the layer (the game's waiting call, the
// pump); called after a change they may wait for.
void IopNotify(void);
// Waits for a condition with the lock, at most the layer's limit; false when
// the limit passed.
bool IopWaitLimited(IOPHOLD &hold, const std::function<bool()> &done);

enum { IOP_SOURCE_TEST, IOP_SOURCE_STEPPED, IOP_SOURCE_REAL };
int IopSourceLocked(void);
unsigned long long IopNowLocked(void);
void IopScheduleLocked(void (*callback)(void *argument), void *argument);
// The earliest completion or timer expiry; IOP_NEVER when none.
enum : unsigned long long { IOP_NEVER = ~0ull };
unsigned long long IopNextDueLocked(void);
// The first stepped line at or after an IOP time.
unsigned long long IopLineOf(unsigned long long cycles);

// A game-thread entry into the layer: takes the game clock's kind, installs
// the safe-point hook and, on the real clock, the pump.
void IopEnterFromGame(void);

// The remote-call link's and the drive's parts of the reboot and the game's
// safe point.
void IopSifResetLocked(void);
void IopSifDeliver(void);
void IopCdResetLocked(void);
