// The one clock of the co-play drives and the relay probes: every wait, pause
// and deadline of theirs goes through it, so that a test can divide them all
// (KD_TEST_TIME_DIVISOR) and run minutes of waiting in seconds. Measured
// times (round trips) stay real.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

using PacedClock = std::chrono::steady_clock;

// The duration as this run waits it: divided by the test divisor, 1 in use.
PacedClock::duration paced(PacedClock::duration d);
// Sleeps for d on the paced clock.
void pacedSleep(PacedClock::duration d);

// A moment d from now on the paced clock.
class PacedDeadline {
  public:
    explicit PacedDeadline(PacedClock::duration d) : end(PacedClock::now() + paced(d)) {}
    bool passed() const { return PacedClock::now() >= end; }
    // What is left of it in real time; zero once passed.
    PacedClock::duration left() const;
    PacedClock::time_point at() const { return end; }

  private:
    PacedClock::time_point end;
};

// Waits on the condition until ready() or the paced time-out; the result of
// ready() at the end.
template <typename Ready>
bool pacedWait(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, PacedClock::duration timeout,
               Ready ready) {
    return cv.wait_until(lock, PacedDeadline(timeout).at(), ready);
}
