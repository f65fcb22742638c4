#include "core/DeferredMessageThreadAction.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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
    ASSERT_TRUE (TestEnvironment::runRequestedActions());   // a second run would have come first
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

TEST (DeferredMessageThreadAction, AnActionDestroyedOnAnotherThreadWhileItRunsWaitsForTheRun)
{
    // A host may destroy its plug-in on a thread of its own while the message thread runs one of
    // its actions: the destruction waits for the run to end.
    std::atomic<bool> running { false }, destroyed { false };
    bool destroyedDuringTheRun = true;

    auto action = std::make_unique<DeferredMessageThreadAction> ([&]
    {
        running = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        destroyedDuringTheRun = destroyed.load();
    });

    std::thread host ([&]
    {
        for (int i = 0; i < 5000 && ! running.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        action.reset();
        destroyed = true;
    });

    action->request();
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return destroyed.load(); }));
    host.join();
    EXPECT_TRUE (running.load());
    EXPECT_FALSE (destroyedDuringTheRun);
}

TEST (DeferredMessageThreadAction, AStoppedActionNeverRunsAgainAndItsStopWaitsForARunningRun)
{
    // An owner stops its actions before it destroys what they use, on whichever thread the host
    // destroys it: a request made before or after the stop never runs, and a run in progress on
    // the message thread ends before the stop returns.
    enum class When { requestedBefore, requestedAfter, runningDuringTheStop };

    for (const auto when : { When::requestedBefore, When::requestedAfter, When::runningDuringTheStop })
    {
        SCOPED_TRACE ((int) when);
        std::atomic<int> runs { 0 };
        std::atomic<bool> stopping { false }, stopped { false }, stoppedDuringTheRun { false };

        DeferredMessageThreadAction action ([&]
        {
            ++runs;

            if (when != When::runningDuringTheStop)
                return;

            while (! stopping.load())
                std::this_thread::yield();

            stoppedDuringTheRun = stopped.load();
        });

        // Once the run has begun when one is to be running.
        auto stopOnAnotherThread = [&]
        {
            return std::thread ([&]
            {
                while (when == When::runningDuringTheStop && runs.load() == 0)
                    std::this_thread::yield();

                stopping = true;
                action.stop();
                stopped = true;
            });
        };

        std::thread stopper;

        if (when == When::requestedBefore)
        {
            action.request();
            stopper = stopOnAnotherThread();
            stopper.join();
        }
        else if (when == When::requestedAfter)
        {
            stopper = stopOnAnotherThread();
            stopper.join();
            action.request();
            action.runIfRequested();
        }
        else
        {
            stopper = stopOnAnotherThread();
            std::thread ([&] { action.request(); }).join();
        }

        if (stopper.joinable())
        {
            // A running run is let go once the stop has begun; the stop returns after it.
            EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return stopped.load(); }, 5000));
            stopper.join();
        }

        auto flushed = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([flushed] { *flushed = true; });
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return flushed->load(); }, 5000));

        EXPECT_EQ (runs.load(), when == When::runningDuringTheStop ? 1 : 0);
        EXPECT_FALSE (stoppedDuringTheRun.load());
    }
}

TEST (DeferredMessageThreadAction, ARequestRacingTheStopOfTheLastActionTouchesNothingFreed)
{
    // A room loader's thread may report on an action while the processor's destructor stops it;
    // with no other action in the process, that stop ends the relay's thread. Under the address
    // or thread sanitizer a relay freed under the request shows.
    for (int round = 0; round < 200; ++round)
    {
        DeferredMessageThreadAction action ([] {});
        std::atomic<bool> go { false };
        std::thread requester ([&]
        {
            while (! go.load()) {}
            for (int i = 0; i < 200; ++i)
                action.request();
        });

        go = true;
        action.stop();
        requester.join();
    }
}
