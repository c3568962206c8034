// One-slot wake-ups. Signals are rare, so all of them share one lock and one
// condition, which lets a task wait for the first of several.
#include "wakeup.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex signalLock;
std::condition_variable signalSent;

} // namespace

OneSlotSignal ovWake;
OneSlotSignal ovLayoutReq;
OneSlotSignal ovHideReq;

void OneSlotSignal::send() {
    {
        std::lock_guard lock(signalLock);
        if (pending) return;
        pending = true;
    }
    signalSent.notify_all();
}

bool OneSlotSignal::take() {
    std::lock_guard lock(signalLock);
    bool was = pending;
    pending = false;
    return was;
}

size_t waitAnySignal(std::initializer_list<OneSlotSignal *> signals) {
    std::unique_lock lock(signalLock);
    for (;;) {
        size_t index = 0;
        for (OneSlotSignal *signal : signals) {
            if (signal->pending) {
                signal->pending = false;
                return index;
            }
            ++index;
        }
        signalSent.wait(lock);
    }
}
