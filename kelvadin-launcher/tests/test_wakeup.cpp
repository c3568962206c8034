// One-slot wake-ups: a send never waits and a burst wakes once.
#include "wakeup.h"

#include <gtest/gtest.h>

#include <future>

TEST(OneSlotSignal, ASendWhileOneIsPendingIsDropped) {
    OneSlotSignal signal;
    EXPECT_FALSE(signal.take());
    for (int i = 0; i < 3; ++i) signal.send();
    EXPECT_TRUE(signal.take());
    EXPECT_FALSE(signal.take());
    signal.send();
    EXPECT_TRUE(signal.take());
}

TEST(OneSlotSignal, AWaiterTakesWhicheverSignalIsSent) {
    OneSlotSignal wake, layout, hide;
    // Pending before the wait: taken at once, the others left pending.
    hide.send();
    wake.send();
    EXPECT_EQ(waitAnySignal({&wake, &layout, &hide}), 0u);
    EXPECT_EQ(waitAnySignal({&wake, &layout, &hide}), 2u);
    EXPECT_FALSE(hide.take());

    // Sent from another task while the waiter sleeps.
    auto waiter = std::async(std::launch::async, [&] { return waitAnySignal({&wake, &layout, &hide}); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    layout.send();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1u);
    EXPECT_FALSE(layout.take());
}
