#include "core/DeferredMessageThreadAction.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Requests from other threads reach the message thread without any timer, and requests made
// before the action runs are merged into one run; later requests run it again.
TEST (DeferredMessageThreadAction, RequestsFromAnyThreadRunTheActionOnceOnTheMessageThread)
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> ranOnMessageThread { true };

    DeferredMessageThreadAction action ([&]
    {
        ranOnMessageThread = ranOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++runs;
    });

    std::vector<std::thread> requesters;

    for (int i = 0; i < 4; ++i)
        requesters.emplace_back ([&] { for (int k = 0; k < 100; ++k) action.request(); });

    for (auto& t : requesters)
        t.join();

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return runs.load() > 0; }, 5000));
    TestEnvironment::pumpMessagesFor (100);
    EXPECT_EQ (runs.load(), 1);

    std::thread ([&] { action.request(); }).join();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return runs.load() == 2; }, 5000));
    EXPECT_TRUE (ranOnMessageThread.load());
}

TEST (DeferredMessageThreadAction, AnActionDestroyedWithAPendingRequestNeverRuns)
{
    std::atomic<int> runs { 0 };

    {
        DeferredMessageThreadAction action ([&] { ++runs; });
        action.request();
    }

    // Another action keeps the relay alive and shows that requests still get through.
    DeferredMessageThreadAction other ([&] { runs += 10; });
    other.request();

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return runs.load() >= 10; }, 5000));
    TestEnvironment::pumpMessagesFor (100);
    EXPECT_EQ (runs.load(), 10);
}
