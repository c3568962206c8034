// The paced clock.
#include "pacing.h"
#include "settings.h"

#include <thread>

// Divides waits by the configured divisor, with zero or less counting as 1, so 60 s at 20 takes 3
// s; nonpositive sleeps return immediately.
PacedClock::duration paced(PacedClock::duration d) { return d / (settings.timeDivisor > 0 ? settings.timeDivisor : 1); }

void pacedSleep(PacedClock::duration d) {
    if (d > PacedClock::duration::zero()) std::this_thread::sleep_for(paced(d));
}

PacedClock::duration PacedDeadline::left() const {
    PacedClock::duration rest = end - PacedClock::now();
    return rest > PacedClock::duration::zero() ? rest : PacedClock::duration::zero();
}
