#include "platform/event.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

TEST(Event, ManualResetAndFirstSignalledWins) {
    Event a, b;
    ASSERT_TRUE(a.Valid() && b.Valid());
    Event* both[] = {&a, &b};
    EXPECT_EQ(WaitAny(both, 2, 0), kWaitTimeout);
    b.Set();
    b.Set();
    EXPECT_EQ(WaitAny(both, 2, 0), 1);
    EXPECT_EQ(WaitAny(both, 2, 0), 1) << "a manual-reset event stays signalled";
    a.Set();
    EXPECT_EQ(WaitAny(both, 2, 0), 0) << "the first event in the list wins";
    a.Reset();
    b.Reset();
    EXPECT_FALSE(a.IsSet());
    EXPECT_EQ(WaitAny(both, 2, 10), kWaitTimeout);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    Event e;
    Event* list[] = {&e};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.Set();
    });
    EXPECT_EQ(WaitAny(list, 1, kInfinite), 0);
    t.join();
}
