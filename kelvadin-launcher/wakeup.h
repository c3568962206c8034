// One-slot wake-ups between launcher tasks: a send never waits, and a send
// while one is pending is dropped, so a burst of changes costs one redraw.
#pragma once

#include <cstddef>
#include <initializer_list>

class OneSlotSignal {
  public:
    void send();
    // Takes the pending signal; false when none was pending.
    bool take();

  private:
    friend size_t waitAnySignal(std::initializer_list<OneSlotSignal *> signals);
    bool pending = false;
};

// Waits until one of the signals is pending, takes it and answers its
// position in the list.
size_t waitAnySignal(std::initializer_list<OneSlotSignal *> signals);

// The overlay's wake-ups: redraw the strip and chip, switch to the next key
// layout, hide or show the strip.
extern OneSlotSignal ovWake;
extern OneSlotSignal ovLayoutReq;
extern OneSlotSignal ovHideReq;
